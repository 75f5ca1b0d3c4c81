/*
 * Acts on real windows as a user would and reads their text back through Win32 calls. Later parks
 * its callback in one global slot until a thread timer fires RunLater; Poll chains such timers,
 * one per wait. Both therefore need a message loop on the calling thread.
 */
#include "Win32Driver.h"

#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <utility>

#include "forms/win32/Win32Testing.h"

namespace win32driver {

namespace {

std::function<void()> g_later;

void CALLBACK RunLater(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  // The slot is emptied before the call, so the callback can itself call Later, as Poll's does,
  // and keep the new entry.
  auto then = std::exchange(g_later, nullptr);
  if (then) then();
}

HWND Hwnd(const forms::Control& c) { return forms::testing::WindowOf(c); }

}  // namespace

void Later(std::function<void()> then, unsigned delayMs) {
  g_later = std::move(then);
  ::SetTimer(nullptr, 0, delayMs, RunLater);
}

void Poll(std::function<bool()> done, std::function<void(bool)> then, int tries, unsigned delayMs) {
  if (done()) return then(true);
  if (tries <= 0) return then(false);
  // Everything is captured by copy because this call has returned when the timer fires. With
  // `tries` at 2, done() is checked at 2, 1 and 0.
  Later([=] { Poll(done, then, tries - 1, delayMs); }, delayMs);
}

void MoveMouseTo(long x, long y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute moves run from 0 to 65535 across the screen: at a width of 1920, x = 1919 becomes
  // 65535.
  input.mi.dx = ::MulDiv(static_cast<int>(x), 65535, ::GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = ::MulDiv(static_cast<int>(y), 65535, ::GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  ::SendInput(1, &input, sizeof(INPUT));
}

std::wstring TextOf(const forms::Control& c) {
  HWND hwnd = Hwnd(c);
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  // The buffer has room for the terminating null, which the returned length leaves out.
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring TipOf(const forms::Form& form, const forms::Control& child) {
  HWND tips = forms::testing::ToolTipsOf(form);
  if (!tips) return {};
  std::wstring text(4096, L'\0');
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = Hwnd(form);
  // A tool is identified by the form's window together with the child's handle as its id.
  info.uId = reinterpret_cast<UINT_PTR>(Hwnd(child));
  info.lpszText = text.data();
  ::SendMessageW(tips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&info));
  text.resize(::wcslen(text.c_str()));
  return text;
}

}  // namespace win32driver
