// Reads the running Brindlecot window from outside, as the end-to-end test
// cannot through X: prints one line per control, in z-order (which is the
// tab order), then the keyboard's tab order as the dialog manager walks it,
// then the program's tooltip windows with the text of the tip they show.
//   control <class> <x> <y> <width> <height> <enabled> <visible> <text>
//   tab <text> <y>
//   tip <visible> <text>
// Exits 1 when the window is not there.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// WM_GETTEXT is carried across processes; edit boxes keep their text only
// there.
std::string TextOf(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  ::SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                        &got);
  text.resize(got);
  return Utf8(text);
}

RECT PlaceIn(HWND parent, HWND child) {
  RECT r;
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

int main() {
  HWND form = ::FindWindowW(L"BrindlecotForm", L"MyForm");
  if (!form) return 1;
  RECT client;
  ::GetClientRect(form, &client);
  std::printf("client %ld %ld\n", client.right, client.bottom);
  for (HWND c = ::GetWindow(form, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    wchar_t name[64] = {};
    ::GetClassNameW(c, name, 64);
    const RECT r = PlaceIn(form, c);
    std::printf("control %s %ld %ld %ld %ld %d %d %s\n", Utf8(name).c_str(), r.left, r.top, r.right - r.left,
                r.bottom - r.top, ::IsWindowEnabled(c) ? 1 : 0, ::IsWindowVisible(c) ? 1 : 0, TextOf(c).c_str());
  }
  HWND first = ::GetNextDlgTabItem(form, nullptr, FALSE);
  HWND c = first;
  for (int i = 0; c && i < 32; ++i) {
    std::printf("tab %s %ld\n", TextOf(c).c_str(), PlaceIn(form, c).top);
    c = ::GetNextDlgTabItem(form, c, FALSE);
    if (c == first) break;
  }
  // Tooltip windows are top-level; WM_GETTEXT gives the tip shown.
  DWORD process = 0;
  ::GetWindowThreadProcessId(form, &process);
  struct Search {
    DWORD process;
    std::vector<HWND> tips;
  } search{process, {}};
  ::EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        wchar_t name[64] = {};
        ::GetClassNameW(w, name, 64);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner == s.process && std::wstring(name) == L"tooltips_class32") s.tips.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  for (HWND tip : search.tips) std::printf("tip %d %s\n", ::IsWindowVisible(tip) ? 1 : 0, TextOf(tip).c_str());
  return 0;
}
