#include "support/TempTree.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace support {

TempDir::TempDir(const fs::path& base) {
  std::random_device rd;
  for (;;) {
    path_ = base / ("bc-test-" + std::to_string(rd()));
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Path TempDir::native(const std::string& rel) const {
  return rel.empty() ? path_.native() : (path_ / fs::u8path(rel)).make_preferred().native();
}

void MakeTree(const fs::path& root, const Tree& files) {
  for (const auto& [rel, content] : files) {
    const fs::path p = (root / fs::u8path(rel)).make_preferred();
    if (!rel.empty() && rel.back() == '/') {
      fs::create_directories(p);
      continue;
    }
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
  }
}

Tree Photos(const fs::path& root) {
  Tree photos = Snapshot(root);
  std::erase_if(photos, [](const auto& file) {
    return file.first.rfind(".brindlecot/", 0) == 0 || file.first.find("/.brindlecot/") != std::string::npos;
  });
  return photos;
}

Tree Snapshot(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel;
    const auto u8 = fs::relative(it->path(), root).generic_u8string();
    rel.assign(u8.begin(), u8.end());
    if (it->is_directory()) {
      if (fs::is_empty(it->path())) tree[rel + "/"] = "";
    } else {
      std::ifstream f(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      tree[rel] = ss.str();
    }
  }
  return tree;
}

Path Native(std::string utf8) {
  for (auto& c : utf8)
    if (c == '/') c = static_cast<char>(pathtext::kSep);
  return pathtext::FromUtf8(utf8);
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char date[32];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  return date;
}

bool DrainUntil(TaskQueue& queue, const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    queue.Drain();
    queue.WaitFor(std::chrono::milliseconds(1));
  }
  return true;
}

RunResult Run(FileHandler& handler, bool erase) {
  TaskQueue queue;
  BackgroundWorker bw(queue.Poster());
  bw.WorkerReportsProgress = true;
  bw.WorkerSupportsCancellation = true;
  RunResult result;
  bw.ProgressChanged += [&](BackgroundWorker&, ProgressChangedEventArgs& e) {
    result.reports.push_back({e.ProgressPercentage, e.UserState});
    result.items.push_back(e.Item);
  };
  try {
    handler.StartExplore(bw);
    handler.CopyFiles(erase, bw);
  } catch (...) {
    result.error = std::current_exception();
  }
  queue.Drain();
  return result;
}

RunResult Run(const fs::path& in, const fs::path& out, bool erase) {
  FileHandler handler(in.native(), out.native());
  return Run(handler, erase);
}

std::string What(const std::exception_ptr& e) {
  if (!e) return "";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

}  // namespace support
