#pragma once
// What the command needs of the platform around it: its arguments, the
// standard descriptors, stop requests, the terminal. One implementation per
// platform (ConsolePosix.cpp, ConsoleWin.cpp), chosen by the build.
#include <cstddef>
#include <ctime>
#include <functional>
#include <string_view>

namespace console {

inline constexpr int kOut = 1;  // standard output
inline constexpr int kErr = 2;  // standard error

// Before anything else. POSIX: descriptors 0, 1 and 2 opened on /dev/null
// where they are closed, else the first files the run opens would take their
// numbers and text meant for standard output would be written into a photo.
// Windows: the arguments in UTF-8 (the C runtime's are in the ANSI code
// page), and the console's output in UTF-8 with escape sequences. False
// when the process cannot be made safe to run.
bool Prepare(int& argc, char**& argv);

// From now on SIGINT, SIGTERM and SIGHUP (Windows: Ctrl+C, Ctrl+Break, the
// console closed, logging off) are a stop request, and a write to a closed
// pipe fails instead of killing the process.
void CatchStopRequests();

// The signal that asked to stop (SIGINT, SIGTERM, SIGHUP), or 0.
int StopRequest();

// Runs `start` with the stop signals blocked, so that the threads it starts
// never take them and the job's system calls are never interrupted.
void StartThreads(const std::function<void()>& start);

bool IsTerminal(int fd);
// The terminal's width in columns; 80 when `fd` is none.
std::size_t Width(int fd);
// Writes all of the UTF-8 `text` (a console takes it as UTF-16).
void Write(int fd, std::string_view text);

// The calendar time `t` in UTC.
std::tm Utc(std::time_t t);
// The same in the local time zone.
std::tm Local(std::time_t t);

}  // namespace console
