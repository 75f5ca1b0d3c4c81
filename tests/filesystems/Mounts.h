#pragma once
// The mounted file systems the filesystems test runs on, read from the list
// that mounts.sh writes (NAME=PATH lines, in the file BRINDLECOT_MOUNTS
// names), and what each one keeps of a file.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace filesystems {

namespace fs = std::filesystem;

struct Mount {
  std::string name;  // exfat, fat32, ntfs, lowntfs, sshfs
  fs::path path;
  // The step of the modification times it keeps.
  std::chrono::nanoseconds timeGrain;
  // Two names that differ only in letter case are one file there.
  bool ignoresCase;
  // A rename keeps the file's inode number, as a test can see it.
  bool keepsInodes;
};

// The variable naming the list.
inline constexpr const char* kMountsVariable = "BRINDLECOT_MOUNTS";

// The mounts of the list BRINDLECOT_MOUNTS names; `why` says why there are
// none (the variable unset, the file unreadable or empty). Throws on a name
// this test does not know, or a path that is no folder.
std::vector<Mount> ReadMounts(std::string& why);

// The folder the tests use beside the mounts: the temporary folder's disk.
Mount LocalDisk();

}  // namespace filesystems
