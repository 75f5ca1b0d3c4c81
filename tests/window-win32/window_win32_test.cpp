// The program's window on Windows' own controls (under Wine on Xvfb in the
// build), driven through its controls: a run that fails on a long path
// names the failure within the window, and whole in the status line's tip.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "forms/Forms.h"
#include "forms/win32/Win32Testing.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"
#include "window/MyForm.h"

using namespace forms;

namespace {

HWND Hwnd(const Control& c) { return forms::testing::WindowOf(c); }

Control& Find(Form& form, const std::string& name) {
  for (Control* c : form.Controls().Items())
    if (c->Name() == name) return *c;
  throw std::runtime_error("no control " + name);
}

// Runs `then` from a timer of the window thread, outside any batch of
// posted tasks.
std::function<void()> g_later;

void CALLBACK RunLater(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  auto then = std::exchange(g_later, nullptr);
  if (then) then();
}

void Later(std::function<void()> then) {
  g_later = std::move(then);
  ::SetTimer(nullptr, 0, 100, RunLater);
}

// Runs `then(true)` once `done()` holds, checked every 100 ms, or
// `then(false)` after `tries` checks.
void Poll(std::function<bool()> done, std::function<void(bool)> then, int tries) {
  if (done()) return then(true);
  if (tries <= 0) return then(false);
  Later([=] { Poll(done, then, tries - 1); });
}

RECT PlaceIn(HWND parent, HWND child) {
  RECT r;
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::wstring WindowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring TipOf(const Form& form, const Control& child) {
  HWND tips = forms::testing::ToolTipsOf(form);
  if (!tips) return {};
  std::wstring text(4096, L'\0');
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = Hwnd(form);
  info.uId = reinterpret_cast<UINT_PTR>(Hwnd(child));
  info.lpszText = text.data();
  ::SendMessageW(tips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&info));
  text.resize(::wcslen(text.c_str()));
  return text;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring w(utf8.size(), L'\0');
  w.resize(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                          w.data(), static_cast<int>(w.size()))));
  return w;
}

void MoveMouseTo(POINT at) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = ::MulDiv(at.x, 65535, ::GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = ::MulDiv(at.y, 65535, ::GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  ::SendInput(1, &input, sizeof(INPUT));
}

TEST(WindowWin32, AFailedRunNamesTheFailureWithinTheWindowAndWholeInItsTip) {
  support::TempDir root;
  const std::string deep = "s/Holidays 2023 in Noirmoutier/WhatsApp/Media/WhatsApp Images/Sent/IMG-20230121-WA0046.jpg";
  support::MakeTree(root.path() / "in", {{"a.jpg", "a"}, {deep, "b"}});
  std::filesystem::create_directories(root.path() / "out");
  support::FaultyFileSystem faults;
  support::Fault diskFull;
  diskFull.call = support::Call::CopyNew;
  diskFull.every = true;
  diskFull.pathContains = L"IMG-20230121-WA0046.jpg";
  diskFull.error = std::make_error_code(std::errc::no_space_on_device);
  faults.Add(diskFull);
  fsys::ScopedFileSystem installed(faults);
  // The path as the scan composes it: the input folder, then backslashes.
  std::string failing = pathtext::ToUtf8(root.native("in")) + "\\" + deep;
  std::replace(failing.begin(), failing.end(), '/', '\\');
  const std::string whole = "failed: No space left on device (copy '" + failing + "')";

  Brindlecot::MyForm form;
  Control& status = Find(form, "CurentFileL");
  Control& start = Find(form, "StartBT");
  Control& bar = Find(form, "progressBar1");
  Find(form, "InputB").Text(pathtext::ToUtf8(root.native("in")));
  Find(form, "outputB").Text(pathtext::ToUtf8(root.native("out")));
  Application::Poster()([&] {
    // Copies only, so that the copy itself runs (a move would rename).
    ::SendMessageW(Hwnd(Find(form, "DeleteFileCB")), BM_CLICK, 0, 0);
    ::SendMessageW(Hwnd(start), BM_CLICK, 0, 0);
    Poll([&] { return ::IsWindowEnabled(Hwnd(start)) != FALSE; },
         [&](bool ended) {
           if (!ended) {
             ADD_FAILURE() << "the run did not end";
             return form.Close();
           }
           // The reason first, and the whole line within the window: it
           // ends by the bar's right edge.
           const std::wstring shown = WindowText(Hwnd(status));
           EXPECT_EQ(shown.rfind(L"failed: No space left on device (copy '", 0), 0u) << status.Text();
           EXPECT_EQ(shown.substr(shown.size() - 2), L"')");
           EXPECT_NE(shown.find(L'\u2026'), std::wstring::npos) << status.Text();
           RECT client;
           ::GetClientRect(Hwnd(form), &client);
           const RECT line = PlaceIn(Hwnd(form), Hwnd(status));
           EXPECT_LE(line.right, PlaceIn(Hwnd(form), Hwnd(bar)).right);
           EXPECT_LE(line.right, client.right);
           // The whole text is the status line's tip, shown when the mouse
           // rests on the line.
           EXPECT_EQ(TipOf(form, status), Wide(whole));
           RECT r;
           ::GetWindowRect(Hwnd(status), &r);
           MoveMouseTo(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
           Poll([&] { return ::IsWindowVisible(forms::testing::ToolTipsOf(form)) != FALSE; },
                [&](bool tipShown) {
                  EXPECT_TRUE(tipShown) << "no tip shown on hover";
                  form.Close();
                },
                50);
         },
         300);
  });
  Application::Run(form);
}

}  // namespace
