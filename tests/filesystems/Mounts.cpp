#include "Mounts.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace filesystems {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// What each file system of mounts.sh keeps, as seen through its FUSE driver:
// exfat-fuse and sshfs (SFTP) whole seconds, FAT two seconds, NTFS 100 ns;
// exFAT, FAT and NTFS mounted with ignore_case fold letter case; only
// ntfs-3g shows the volume's own file numbers as inodes.
struct Traits {
  nanoseconds grain;
  bool ignoresCase;
  bool keepsInodes;
};
const std::map<std::string, Traits>& Known() {
  static const std::map<std::string, Traits> known{
      {"exfat", {seconds(1), true, false}},    {"fat32", {seconds(2), true, false}},
      {"ntfs", {nanoseconds(100), false, true}}, {"lowntfs", {nanoseconds(100), true, true}},
      {"sshfs", {seconds(1), false, false}},
  };
  return known;
}

}  // namespace

std::vector<Mount> ReadMounts(std::string& why) {
  const char* file = std::getenv(kMountsVariable);
  if (!file || !*file) {
    why = std::string(kMountsVariable) + " is not set: run tests/filesystems/mounts.sh up DIR as root and set " +
          kMountsVariable + "=DIR/mounts.env (scripts/test.sh does both)";
    return {};
  }
  std::ifstream in(file);
  if (!in) {
    why = std::string(kMountsVariable) + "=" + file + " cannot be read";
    return {};
  }
  std::vector<Mount> mounts;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    const std::string name = line.substr(0, eq);
    const auto known = Known().find(name);
    if (eq == std::string::npos || known == Known().end())
      throw std::runtime_error(std::string("unknown line in ") + file + ": " + line);
    const fs::path path = line.substr(eq + 1);
    if (!fs::is_directory(path)) throw std::runtime_error(name + " is not mounted at " + path.string());
    mounts.push_back({name, path, known->second.grain, known->second.ignoresCase, known->second.keepsInodes});
  }
  if (mounts.empty()) why = std::string(file) + " lists no mounted file system";
  return mounts;
}

Mount LocalDisk() { return {"local", fs::temp_directory_path(), nanoseconds(1), false, true}; }

}  // namespace filesystems
