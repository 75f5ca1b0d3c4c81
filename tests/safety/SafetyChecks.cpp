#include "safety/SafetyChecks.h"

#include <fstream>
#include <random>
#include <sstream>

namespace safety {

std::string ModeName(Mode m) {
  return m == Mode::Copy ? "Copy" : m == Mode::MoveSameFs ? "MoveSameFs" : "MoveOtherFs";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << content;
}

bool IsTempName(const fs::path& name) {
  const std::string s = pathtext::ToUtf8(name.filename().native());
  const std::string head = ".brindlecot-", tail = ".tmp";
  if (s.size() <= head.size() + tail.size() || s.compare(0, head.size(), head) != 0 ||
      s.compare(s.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  // <token>-<n>: digits and one dash; a probe of what the file system can
  // do adds its own words.
  std::string mid = s.substr(head.size(), s.size() - head.size() - tail.size());
  if (mid.rfind("probe-", 0) == 0) {
    mid.erase(0, 6);
    for (const std::string word : {"-moved", "-linked"})
      if (mid.size() > word.size() && mid.compare(mid.size() - word.size(), word.size(), word) == 0)
        mid.resize(mid.size() - word.size());
  }
  const auto dash = mid.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == mid.size()) return false;
  for (std::size_t i = 0; i < mid.size(); ++i)
    if (i != dash && (mid[i] < '0' || mid[i] > '9')) return false;
  return true;
}

std::vector<fs::path> FilesBelow(const fs::path& root) {
  std::vector<fs::path> files;
  if (!fs::exists(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink()) files.push_back(it->path());
  return files;
}

std::vector<fs::path> TempFilesBelow(const fs::path& root) {
  std::vector<fs::path> temps;
  for (const auto& p : FilesBelow(root))
    if (IsTempName(p)) temps.push_back(p);
  return temps;
}

std::map<fs::path, std::string> Contents(const fs::path& root) {
  std::map<fs::path, std::string> m;
  for (const auto& p : FilesBelow(root))
    if (!IsTempName(p)) m[p] = ReadFile(p);
  return m;
}

std::string Show(const fs::path& p) { return pathtext::ToUtf8(p.native()); }

std::string MakeContent(const std::string& label, std::size_t size) {
  std::string s = label + "\n";
  std::mt19937_64 rng(std::hash<std::string>{}(label));
  while (s.size() < size) s += static_cast<char>(rng() & 0xFF);
  s.resize(std::max(size, label.size() + 1));
  return s;
}

}  // namespace safety
