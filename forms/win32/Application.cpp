// The application object, the posting queue that carries work onto the
// user-interface thread, and the shell's folder picker, on the Win32 API.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <utility>

#include "forms/DirtyControls.h"
#include "forms/FormsTesting.h"
#include "forms/TaskQueue.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Testing.h"

namespace forms {
namespace win32 {
namespace {

constexpr UINT kDrainMessage = WM_APP + 1;
constexpr wchar_t kPostClass[] = L"BrindlecotPostQueue";

std::exception_ptr g_error;
bool g_inRun = false;
HWND g_mainWindow = nullptr;
DirtyControls<Control::Impl> g_dirty;
testing::DrainObserver g_drainObserver;
bool g_olderFolderDialog = false;

// The posting queue, woken by one message to a message-only window of the
// user-interface thread.
class PostQueue {
 public:
  explicit PostQueue(HWND target) : queue_([target] { ::PostMessageW(target, kDrainMessage, 0, 0); }) {}

  void Post(Application::Task task) { queue_.Post(std::move(task)); }
  bool InBatch() const noexcept { return queue_.InBatch(); }

  void Drain() {
    queue_.Drain([](Application::Task& task) { Guarded(task); }, [](std::size_t count) { AfterBatch(count); });
  }

 private:
  // Text and value changes of the batch reach the windows once.
  static void AfterBatch(std::size_t count) {
    g_dirty.ApplyAll();
    if (g_drainObserver) Guarded([&] { g_drainObserver(count); });
  }

  TaskQueue queue_;
};

PostQueue* g_queue = nullptr;

LRESULT CALLBACK PostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kDrainMessage && g_queue) {
    g_queue->Drain();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

PostQueue& Queue() {
  // Lives as long as the process: workers may post until they are joined.
  static PostQueue* queue = [] {
    EnsureApplication();
    WNDCLASSW wc{};
    wc.lpfnWndProc = PostWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kPostClass;
    ::RegisterClassW(&wc);
    // A message-only window of the user-interface thread.
    HWND target = ::CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    g_queue = new PostQueue(target);
    return g_queue;
  }();
  return *queue;
}

}  // namespace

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

bool InBatch() { return g_queue && g_queue->InBatch(); }

void MarkDirty(Control::Impl& impl) { g_dirty.Mark(impl); }

void Forget(Control::Impl& impl) { g_dirty.Forget(impl); }

void Fail(std::exception_ptr error) {
  if (!g_error) g_error = std::move(error);
  if (g_inRun) ::PostQuitMessage(1);
}

bool IsMainWindow(HWND hwnd) { return hwnd != nullptr && hwnd == g_mainWindow; }

void MainWindowDestroyed() {
  g_mainWindow = nullptr;
  if (g_inRun) ::PostQuitMessage(0);
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace win32

// ---- Application ----

// The manifest selects common controls 6 (the visual styles); what is left
// is loading them.
void Application::EnableVisualStyles() { win32::EnsureApplication(); }

// GDI is the one text renderer of these controls; nothing to choose.
void Application::SetCompatibleTextRenderingDefault(bool) { win32::EnsureApplication(); }

void Application::Run(Form& mainForm) {
  win32::EnsureApplication();
  win32::Queue();
  mainForm.Show();
  HWND window = mainForm.Backend().hwnd;
  win32::g_mainWindow = window;
  win32::g_inRun = window != nullptr;
  MSG msg;
  while (win32::g_inRun && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Tab, arrows, Enter and Space among the controls, as in a dialog.
    HWND form = mainForm.Backend().hwnd;
    if (form && ::IsDialogMessageW(form, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  win32::g_inRun = false;
  win32::g_mainWindow = nullptr;
  if (auto error = std::exchange(win32::g_error, nullptr)) std::rethrow_exception(error);
}

Application::PostFunction Application::Poster() {
  auto* queue = &win32::Queue();
  return [queue](Task task) { queue->Post(std::move(task)); };
}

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

struct FolderBrowserDialog::Impl {
  std::string selectedPath;
};

FolderBrowserDialog::FolderBrowserDialog() : impl_(std::make_unique<Impl>()) { win32::EnsureApplication(); }

FolderBrowserDialog::~FolderBrowserDialog() = default;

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

std::string FolderBrowserDialog::SelectedPath() const { return impl_->selectedPath; }

// ---- test hooks ----

namespace testing {

void OnDrained(DrainObserver observer) { win32::g_drainObserver = std::move(observer); }

std::exception_ptr TakeError() { return std::exchange(win32::g_error, nullptr); }

HWND__* WindowOf(const Control& control) { return control.Backend().hwnd; }

HWND__* ToolTipsOf(const Form& form) { return form.Backend().toolTips; }

void UseOlderFolderDialog(bool older) { win32::g_olderFolderDialog = older; }

}  // namespace testing
}  // namespace forms
