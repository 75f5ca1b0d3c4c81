#pragma once
// The sorting engine: collects the media files below an input folder and
// copies or moves them into a dated, sorted tree below an output folder.
#include <cstddef>
#include <functional>
#include <stack>
#include <vector>

#include "engine/FileOperationError.h"
#include "engine/PathText.h"

class BackgroundWorker;

class FileHandler {
 public:
  FileHandler(Path InPutDir, Path OutputDir);

  // Walks the whole input tree and collects the media files. With a worker,
  // a stop request ends the walk between folders. Throws FileOperationError.
  void StartExplore();
  void StartExplore(const BackgroundWorker& bw);

  // Copies (with Erase: moves) every collected file, reporting after each
  // one through bw. A stop request ends the run between files. Throws
  // FileOperationError on the first failure; files handled before stay done.
  void CopyFiles(bool Erase, BackgroundWorker& bw);

  // Writes every collected path to standard output, one per line.
  void CrateTxt();

  // The collected files, in collection order.
  const std::vector<Path>& Files() const noexcept { return FileList; }

  // Calls `each` with every collected file and the full destination a run
  // today would give it before name clashes with existing files; writes nothing.
  void Plan(const std::function<void(const Path& source, const Path& destination)>& each) const;

  // The run folder a run started now would use.
  Path RunFolder() const;

  // The folder below the run folder for `filedir`, ending with a separator.
  static Path GetCorrectDir(const Path& filedir);

  // Percentage after handling entry `index` of `total`.
  static int Percentage(std::size_t index, std::size_t total);

 private:
  void Explore();
  void CreateDirectory(const Path& dirName);

  std::vector<Path> FileList;
  std::stack<Path, std::vector<Path>> Directory;
  Path in;
  Path out;
};
