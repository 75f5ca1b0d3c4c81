#pragma once
// The command under test as a child process (POSIX): started with its
// output in a file, waited for, or killed at a chosen moment.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace support {

// Starts `program` with `args`; its standard output and error go to `log`.
pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& log);

// Waits for the child: its exit status, or minus the signal that ended it.
int Wait(pid_t pid);

}  // namespace support
