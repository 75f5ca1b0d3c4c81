#include "safety/SafetyChecks.h"

#include "engine/fs/FileSystem.h"

#include <fstream>
#include <random>
#include <sstream>
#include <unordered_map>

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

Whereabouts Locate(const std::vector<Original>& originals, const fs::path& in, const fs::path& out,
                   bool emptyMayStay) {
  std::map<fs::path, std::size_t> byPath;
  std::unordered_map<std::string, std::size_t> byContent;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    byPath[originals[i].path] = i;
    byContent[originals[i].content] = i;
  }
  Whereabouts w;
  w.inInput.assign(originals.size(), false);
  for (const auto& p : FilesBelow(in)) {
    const auto it = byPath.find(p);
    fsys::FileState st;
    if (it == byPath.end() && !fsys::Native().Stat(p.native(), st) && fsys::IsPlaceholder(st)) continue;
    if (it == byPath.end()) {
      w.problems.push_back("unknown file in the input: " + Show(p));
    } else if (ReadFile(p) != originals[it->second].content) {
      w.problems.push_back("source changed: " + Show(p));
    } else {
      w.inInput[it->second] = true;
    }
  }
  for (const auto& p : FilesBelow(out)) {
    // The library's own record of its runs, which its own tests check.
    if (p.lexically_relative(out).begin()->native() == fs::path(".brindlecot").native()) continue;
    fsys::FileState st;
    if (IsTempName(p) ||
        (!fsys::Native().Stat(p.native(), st) && (fsys::IsPlaceholder(st) || (emptyMayStay && st.size == 0)))) {
      ++w.tempFiles;
      continue;
    }
    const auto it = byContent.find(ReadFile(p));
    if (it == byContent.end())
      w.problems.push_back("partial or unknown file under a final name: " + Show(p));
    else
      w.inOutput.emplace(it->second, p);
  }
  for (std::size_t i = 0; i < originals.size(); ++i)
    if (!w.inInput[i] && w.inOutput.count(i) == 0) w.problems.push_back("LOST: " + Show(originals[i].path));
  return w;
}

std::string MakeContent(const std::string& label, std::size_t size) {
  std::string s = label + "\n";
  std::mt19937_64 rng(std::hash<std::string>{}(label));
  while (s.size() < size) s += static_cast<char>(rng() & 0xFF);
  s.resize(std::max(size, label.size() + 1));
  return s;
}

}  // namespace safety
