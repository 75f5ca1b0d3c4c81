#pragma once
// brindlecot-sort on Windows' console: what the POSIX build takes from
// signals, isatty and the terminal, and the arguments in UTF-8. Windows only;
// windows.h stays in WinConsole.cpp.
#include <unistd.h>  // STDERR_FILENO

#include <csignal>
#include <cstddef>
#include <string_view>

namespace winconsole {

// Replaces argc/argv with the UTF-16 command line's arguments in UTF-8 (the
// C runtime's argv is in the ANSI code page, which loses characters), and
// sets the console's output to UTF-8 with escape sequences, as it was again
// at exit.
void Start(int& argc, char**& argv);

// The console's control events as stop requests: Ctrl+C and Ctrl+Break call
// onStop(SIGINT); closing the console, logging off and shutting down call
// onStop(SIGTERM) and hold the process until main returns, for the few
// seconds Windows allows, so that the file in hand is finished.
void OnStopRequest(void (*onStop)(int));

// Whether `fd` is a console (the C runtime also says so of NUL).
bool IsTerminal(int fd);

// The console window's width in columns; 80 when `fd` is no console.
std::size_t Width(int fd);

// Writes UTF-8 text: as UTF-16 to a console, as bytes elsewhere.
void Write(int fd, std::string_view utf8);

}  // namespace winconsole
