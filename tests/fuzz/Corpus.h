#pragma once
// A fuzz target's checked-in corpus, read back for the ordinary suite.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fuzzcheck {

// Each input's file name and bytes; none when `folder` is missing.
inline std::vector<std::pair<std::string, std::string>> ReadCorpus(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> inputs;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    inputs.emplace_back(e.path().filename().string(), ss.str());
  }
  return inputs;
}

}  // namespace fuzzcheck
