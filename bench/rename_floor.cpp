// The floor for a move within one file system: walk the tree and rename
// every file into one existing folder, one rename per file and nothing else.
//   rename_floor INPUT FOLDER
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

const char* gTarget;

int Walk(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    std::perror(folder.c_str());
    return 1;
  }
  int failures = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    if (e->d_type == DT_DIR) {
      failures += Walk(path);
    } else if (e->d_type == DT_REG) {
      if (std::rename(path.c_str(), (std::string(gTarget) + "/" + name).c_str()) != 0) {
        std::perror(path.c_str());
        ++failures;
      }
    }
  }
  ::closedir(dir);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rename_floor INPUT FOLDER\n");
    return 2;
  }
  gTarget = argv[2];
  return Walk(argv[1]) == 0 ? 0 : 1;
}
