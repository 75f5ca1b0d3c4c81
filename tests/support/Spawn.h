#pragma once
// The command under test as a child process (POSIX): started with its
// standard output and error where the test wants them, waited for, or
// killed at a chosen moment. The one way every test starts it.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace support {

// Where a standard stream goes: a descriptor of the test's (a pipe's end),
// or a file made anew (or a terminal). With the same file for both output
// and error, both go there in the order written.
struct Stdio {
  int fd = -1;
  std::filesystem::path file;
};

// Starts `program` with `args`, standard input on /dev/null.
pid_t Start(const std::string& program, const std::vector<std::string>& args, const Stdio& out, const Stdio& err);
// Both streams into the file `log`.
pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& log);

// Waits for the child: its exit status, or minus the signal that ended it.
int Wait(pid_t pid);

}  // namespace support
