#pragma once
// Drives the real window on Qt's offscreen platform as a person would:
// clicks on its buttons and answers its folder dialog. Shared by the window
// tests and the window benchmark.
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "engine/fs/FileSystem.h"
#include "window/MyForm.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace windowtest {

class WindowDriver {
 public:
  WindowDriver();   // builds MyForm and shows it
  ~WindowDriver();  // disposes it (a running job is stopped and waited for)

  QWidget* Window() const;
  QWidget* Find(const char* name) const;
  QLabel* Status() const;
  QProgressBar* Bar() const;
  std::string StatusText() const;
  bool Marquee() const;

  // A left click in the middle of the named control.
  void Click(const char* name);
  // Clicks the named "..." button and answers the folder dialog: types
  // `path` and presses Enter, or presses Escape when `path` is empty.
  // Returns the folder the dialog opened at.
  QString ChooseFolder(const char* button, const std::string& path);

  // Runs the event loop until pred() holds; false after timeoutMs.
  static bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 20000);

  // Closes the window as its title bar does, then disposes it.
  void CloseAndDispose();

 private:
  std::unique_ptr<Brindlecot::MyForm> form_;
};

// The real file system, with moves and scans that wait for the test to let
// them through, and one operation that fails.
class GatedFileSystem : public fsys::FileSystem {
 public:
  GatedFileSystem() : real_(fsys::Native()) {}
  ~GatedFileSystem() override { OpenAll(); }

  // Moves (renames) wait for permits; scans (listings) wait for OpenScan.
  void GateMoves();
  void GateScan();
  void AllowMoves(int n);
  void OpenScan();
  void OpenAll();
  // Makes every copy of a source whose path ends with `suffix` fail.
  void FailCopyOf(const std::string& suffix, std::errc reason);

  std::error_code List(const Path& folder, const std::function<void(const fsys::DirEntry&)>& each) override;
  bool IsFolder(const Path& path) override { return real_.IsFolder(path); }
  std::error_code MakeFolder(const Path& path) override { return real_.MakeFolder(path); }
  std::error_code RenameNoReplace(const Path& from, const Path& to) override;
  std::error_code Link(const Path& from, const Path& to) override { return real_.Link(from, to); }
  std::error_code CopyNew(const Path& from, const Path& to, std::uint64_t& size,
                          const fsys::CopyOptions& options) override;
  std::error_code Stat(const Path& path, fsys::FileState& state) override { return real_.Stat(path, state); }
  std::error_code Compare(const Path& a, const Path& b, fsys::Sameness& result) override {
    return real_.Compare(a, b, result);
  }
  std::error_code Digest(const Path& path, Hash128& digest) override { return real_.Digest(path, digest); }
  std::error_code Flush(const Path& folder, const std::vector<Path>& files) override {
    return real_.Flush(folder, files);
  }
  std::error_code Remove(const Path& path) override { return real_.Remove(path); }

 private:
  fsys::FileSystem& real_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool movesGated_ = false;
  int movePermits_ = 0;
  bool scanGated_ = false;
  std::string failSuffix_;
  std::errc failReason_{};
};

}  // namespace windowtest
