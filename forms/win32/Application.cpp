// The application object's native half (common controls and COM, the
// message loop, the posting queue's wake-ups) and the shell's folder picker,
// on the Win32 API.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <utility>

#include "base/Utf8.h"
#include "forms/Backend.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Testing.h"

namespace forms {
namespace win32 {
namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr wchar_t kWakeClass[] = L"BrindlecotPostQueue";

HWND g_mainWindow = nullptr;
bool g_olderFolderDialog = false;

LRESULT CALLBACK WakeWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWakeMessage) {
    backend::RunPosted();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

bool IsMainWindow(HWND hwnd) { return hwnd != nullptr && hwnd == g_mainWindow; }

void MainWindowDestroyed() {
  g_mainWindow = nullptr;
  if (backend::InRun()) ::PostQuitMessage(0);
}

std::wstring Wide(std::string_view text) { return utf8::ToUtf16<wchar_t>(text); }

std::string Utf8(std::wstring_view wide) { return utf8::FromUtf16(wide); }

}  // namespace win32

// ---- the backend's hooks ----

namespace backend {

void EnsureApplication() {
  static const bool ready = [] {
    // The user-interface thread is a single-threaded apartment: the shell's
    // dialogs need it.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&icc);
    return true;
  }();
  (void)ready;
}

std::function<void()> MakeWaker() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = win32::WakeWindowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = win32::kWakeClass;
  ::RegisterClassW(&wc);
  // A message-only window of the user-interface thread.
  HWND target =
      ::CreateWindowExW(0, win32::kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  return [target] { ::PostMessageW(target, win32::kWakeMessage, 0, 0); };
}

void RunMessageLoop(Form& mainForm) {
  HWND window = mainForm.Backend().hwnd;
  if (!window) return;
  win32::g_mainWindow = window;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Tab, arrows, Enter and Space among the controls, as in a dialog.
    HWND form = mainForm.Backend().hwnd;
    if (form && ::IsDialogMessageW(form, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  win32::g_mainWindow = nullptr;
}

void QuitMessageLoop(int code) { ::PostQuitMessage(code); }

}  // namespace backend

// ---- FolderBrowserDialog ----

namespace {

template <typename T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// The modern folder dialog (Vista and later). False when it is missing.
bool PickWithItemDialog(HWND owner, DialogResult& result, std::wstring& path) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog))))
    return false;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  if (FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST))) return false;
  const HRESULT shown = dialog->Show(owner);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    result = DialogResult::Cancel;
    return true;
  }
  if (FAILED(shown)) return false;
  ComPtr<IShellItem> item;
  PWSTR chosen = nullptr;
  if (FAILED(dialog->GetResult(&item)) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen))) {
    result = DialogResult::Cancel;
    return true;
  }
  path = chosen;
  ::CoTaskMemFree(chosen);
  result = DialogResult::OK;
  return true;
}

// The older browse-for-folder dialog.
DialogResult PickWithBrowseDialog(HWND owner, std::wstring& path) {
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
  if (!chosen) return DialogResult::Cancel;
  // Room for the longest path, not just MAX_PATH.
  std::wstring buffer(32768, L'\0');
  const BOOL ok = ::SHGetPathFromIDListEx(chosen, buffer.data(), static_cast<DWORD>(buffer.size()), GPFIDL_DEFAULT);
  ::CoTaskMemFree(chosen);
  if (!ok) return DialogResult::Cancel;
  buffer.resize(::wcslen(buffer.c_str()));
  path = std::move(buffer);
  return DialogResult::OK;
}

}  // namespace

DialogResult FolderBrowserDialog::ShowDialog() {
  // No owner given: the active window of this thread owns the dialog, so it
  // stays modal to the window that opened it.
  HWND owner = ::GetActiveWindow();
  DialogResult result = DialogResult::Cancel;
  std::wstring path;
  if (win32::g_olderFolderDialog || !PickWithItemDialog(owner, result, path))
    result = PickWithBrowseDialog(owner, path);
  if (result == DialogResult::OK) impl_->selectedPath = win32::Utf8(path);
  return result;
}

// ---- test hooks ----

namespace testing {

HWND__* WindowOf(const Control& control) { return control.Backend().hwnd; }

HWND__* ToolTipsOf(const Form& form) { return form.Backend().toolTips; }

void UseOlderFolderDialog(bool older) { win32::g_olderFolderDialog = older; }

}  // namespace testing
}  // namespace forms
