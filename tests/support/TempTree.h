#pragma once
// Temporary trees built from a table of paths, and whole-tree snapshots to
// compare after a run.
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/TaskQueue.h"
#include "engine/FileHandler.h"
#include "worker/BackgroundWorker.h"

namespace support {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const fs::path& base = fs::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  // The native text of path() / rel ("" for the folder itself).
  Path native(const std::string& rel = "") const;

 private:
  fs::path path_;
};

// Relative path with "/" (a trailing "/" makes a folder) -> file content.
using Tree = std::map<std::string, std::string>;

void MakeTree(const fs::path& root, const Tree& files);
// Every file below root, and every empty folder with a trailing "/".
Tree Snapshot(const fs::path& root);
// Snapshot, but for a library's own folders (.brindlecot/, where its runs
// are recorded): its photos.
Tree Photos(const fs::path& root);

// A path written with "/" in a test, as the platform writes it.
Path Native(std::string utf8);

// The run folder name of today, "dd-MM-yyyy".
std::string Today();

// The tests' posting queue: the test thread drains it.
using TaskQueue = base::TaskQueue;
// Runs queued tasks until pred() holds; false after `timeoutMs`.
bool DrainUntil(TaskQueue& queue, const std::function<bool()>& pred, int timeoutMs = 20000);

struct Report {
  int percent;
  std::string text;
  bool operator==(const Report&) const = default;
};

struct RunResult {
  std::vector<Report> reports;
  std::vector<ProgressItem> items;  // what each report is about
  std::exception_ptr error;
};

// Scans and copies on the calling thread, collecting the reports.
RunResult Run(const fs::path& in, const fs::path& out, bool erase);
RunResult Run(FileHandler& handler, bool erase);

// The error's text, or "" for none.
std::string What(const std::exception_ptr& e);

}  // namespace support
