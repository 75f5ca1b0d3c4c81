// The console glue on Windows (see Console.h): Windows' console stands in
// for the signals and the terminal.
#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "cli/Console.h"

namespace console {
namespace {

volatile std::sig_atomic_t g_stop = 0;

UINT g_savedOutputCP = 0;
HANDLE g_vtHandle = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool ConsoleMode(HANDLE h, DWORD& mode) { return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0; }

std::string Utf8(const wchar_t* w) { return utf8::FromUtf16(std::wstring_view(w)); }

void RestoreConsole() {
  if (g_savedOutputCP != 0) ::SetConsoleOutputCP(g_savedOutputCP);
  if (g_vtHandle != INVALID_HANDLE_VALUE) ::SetConsoleMode(g_vtHandle, g_savedMode);
}

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_stop = SIGINT;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Returning would end the process at once; main's return ends it
      // instead, unless Windows' timeout comes first, so that the file in
      // hand is finished.
      g_stop = SIGTERM;
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool Prepare(int& argc, char**& argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  int n = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
    for (int i = 0; i < n; ++i) args.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    argc = n;
    argv = pointers.data();
  }

  // Output written as UTF-8 bytes (printf) reads right on the console; the
  // progress line's escape sequences work on Windows 10 and later.
  if (::GetConsoleWindow() != nullptr) {
    g_savedOutputCP = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
  }
  const HANDLE err = HandleOf(kErr);
  DWORD mode = 0;
  if (ConsoleMode(err, mode) && ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    g_vtHandle = err;
    g_savedMode = mode;
  }
  std::atexit(RestoreConsole);
  return true;
}

void CatchStopRequests() { ::SetConsoleCtrlHandler(OnControl, TRUE); }

int StopRequest() { return g_stop; }

// Console events come on a thread of their own: no thread needs shielding.
void StartThreads(const std::function<void()>& start) { start(); }

bool IsTerminal(int fd) {
  DWORD mode = 0;
  return ConsoleMode(HandleOf(fd), mode);
}

std::size_t Width(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(h, &info)) return 80;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? static_cast<std::size_t>(width) : 80;
}

void Write(int fd, std::string_view text) {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  if (ConsoleMode(h, mode)) {
    const std::wstring wide = utf8::ToUtf16<wchar_t>(text);
    DWORD written = 0;
    ::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

std::tm Utc(std::time_t t) {
  std::tm utc{};
  gmtime_s(&utc, &t);
  return utc;
}

std::tm Local(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace console
