// How far the window lags behind a fast job: a move of many small files
// within one file system posts one report per file, and the window must show
// the end within about a tenth of a second of the job's last file.
//
// Runs the real window on Qt's offscreen platform, chooses the folders
// through its folder dialog and clicks "Start", as the window tests do.
// Usage: window_backlog [FOLDER [FILES]]   (defaults: /tmp, 50000)
// Prints the backlog: time from the last move of the job to the moment the
// window shows "finished", which comes after every report has been handled.
#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "WindowDriver.h"
#include "engine/fs/FileSystem.h"
#include "forms/FormsTesting.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The real file system, noting when the last move returned.
class TimedFileSystem : public windowtest::GatedFileSystem {
 public:
  std::error_code RenameNoReplace(const Path& from, const Path& to) override {
    const auto ec = GatedFileSystem::RenameNoReplace(from, to);
    lastMove.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    ++moves;
    return ec;
  }
  std::atomic<Clock::rep> lastMove{0};
  std::atomic<long> moves{0};
};

// Phone-backup names: WhatsApp folders with dated names, camera folders.
void MakeTree(const fs::path& in, long files) {
  const std::string content(4096, 'x');
  const long perFolder = 20;
  for (long i = 0; i < files; ++i) {
    const long folder = i / perFolder;
    fs::path dir = (folder % 2 == 0) ? in / "WhatsApp" / "Media" / ("WhatsApp Images " + std::to_string(folder))
                                     : in / "DCIM" / ("Camera" + std::to_string(folder));
    if (i % perFolder == 0) fs::create_directories(dir);
    char name[64];
    if (folder % 2 == 0)
      std::snprintf(name, sizeof name, "IMG-2024%02ld%02ld-WA%04ld.jpg", 1 + i % 12, 1 + i % 28, i % 10000);
    else
      std::snprintf(name, sizeof name, "IMG_2023%02ld%02ld_%06ld.jpg", 1 + i % 12, 1 + i % 28, i);
    std::ofstream(dir / name, std::ios::binary) << content;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const long files = argc > 2 ? std::atol(argv[2]) : 50000;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::random_device rd;
  const fs::path root = base / ("bc-window-backlog-" + std::to_string(rd()));
  const fs::path in = root / "in", out = root / "out";
  fs::create_directories(out);
  std::printf("generating %ld files of 4 KiB in %s\n", files, in.c_str());
  MakeTree(in, files);

  TimedFileSystem timed;
  fsys::ScopedFileSystem installed(timed);
  int status = 0;
  {
    windowtest::WindowDriver w;
    w.ChooseFolder("SelectInputBT", in.string());
    w.ChooseFolder("SelectOutputBT", out.string());

    long drains = 0, tasks = 0, largest = 0;
    Clock::time_point finishedAt{};
    forms::testing::OnDrained([&](std::size_t n) {
      ++drains;
      tasks += static_cast<long>(n);
      largest = std::max(largest, static_cast<long>(n));
      if (finishedAt == Clock::time_point{} && w.StatusText().rfind("finished", 0) == 0) finishedAt = Clock::now();
    });

    const auto start = Clock::now();
    w.Click("StartBT");
    if (!windowtest::WindowDriver::WaitFor([&] { return finishedAt != Clock::time_point{}; }, 600000)) {
      std::fprintf(stderr, "window_backlog: the run did not finish (status: %s)\n", w.StatusText().c_str());
      status = 1;
    } else {
      const Clock::time_point lastMove{Clock::duration{timed.lastMove.load()}};
      const double backlog = Seconds(finishedAt - lastMove);
      std::printf("files moved:        %ld\n", timed.moves.load());
      std::printf("job (click to last move): %.3f s\n", Seconds(lastMove - start));
      std::printf("tasks delivered:    %ld (%ld reports + the end)\n", tasks, tasks - 1);
      std::printf("drains:             %ld (largest %ld tasks)\n", drains, largest);
      std::printf("backlog (last move to \"finished\" shown): %.4f s  [target <= 0.1 s]\n", backlog);
      if (tasks - 1 != files) {
        std::fprintf(stderr, "window_backlog: %ld reports for %ld files\n", tasks - 1, files);
        status = 1;
      }
    }
    forms::testing::OnDrained({});
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
