/*
 * Launches a program through posix_spawn, with its standard streams redirected by a list of file
 * actions, and collects its end with waitpid. The overload taking a log passes two equal Stdio
 * values to the main Start, which notices the shared file. The pid that Start returns is what Wait
 * needs.
 */
#include "support/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace support {

pid_t Start(const std::string& program, const std::vector<std::string>& args, const Stdio& out, const Stdio& err) {
  // Everything is made before the child exists: a test may run threads.
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, so `all` must not grow from here on and must
  // outlive the spawn call.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Two opens of one file would have separate offsets and overwrite each other. Descriptor 2 is
  // opened once and then duplicated onto 1, so its action must be added first.
  const bool shared = out.fd < 0 && !out.file.empty() && out.file == err.file;
  if (err.fd >= 0) posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
  if (err.fd < 0 && !err.file.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.file.c_str(), kFlags, 0644);
  if (shared)
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  else if (out.fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
  else if (!out.file.empty())
    posix_spawn_file_actions_addopen(&actions, 1, out.file.c_str(), kFlags, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("spawn " + program);
  return pid;
}

pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& log) {
  return Start(program, args, Stdio{-1, log}, Stdio{-1, log});
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // Exit code 3 gives 3; death by SIGKILL gives -9.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace support
