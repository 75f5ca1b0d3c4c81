// A rename that never replaces, on file systems that have no such rename
// (FUSE file systems: exFAT, FAT, NTFS, sshfs).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_set>

#include "engine/fs/PosixAbilities.h"

namespace fsys::posix {

namespace {

// The times a placeholder bears, both set (libfuse 2 drops one alone).
constexpr timespec kPlaceholderTimes[2] = {{kPlaceholderSeconds, 0}, {kPlaceholderSeconds, 0}};

std::error_code Refused(int error) {
  if (error == EXDEV) return std::make_error_code(std::errc::cross_device_link);
  return {error, std::generic_category()};
}

// Whether `path` still holds the empty placeholder `mine` made: by its
// inode where the file system keeps one, else by what it keeps.
bool StillMine(const Path& path, const struct stat& mine, const Abilities& at) {
  struct stat now;
  if (::lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_size != 0) return false;
  return SameFileOn(at, StateOf(now), StateOf(mine)) && now.st_mtim.tv_sec == mine.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == mine.st_mtim.tv_nsec;
}

// The placeholders this process is about to rename over: never taken back
// as one a killed process left, where two look alike (no inodes to tell).
class InFlight {
 public:
  explicit InFlight(const Path& path) : path_(path) {
    std::lock_guard lock(mutex_);
    mine_ = paths_.insert(path_).second;
  }
  ~InFlight() {
    if (!mine_) return;
    std::lock_guard lock(mutex_);
    paths_.erase(path_);
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  // False where another thread of this process holds the name already.
  bool Mine() const { return mine_; }

 private:
  static inline std::mutex mutex_;
  static inline std::unordered_set<Path> paths_;
  const Path& path_;
  bool mine_ = false;
};

// Makes the placeholder `to` exclusively, taking back one a killed process
// left there, and stamps it; `mine` gets its state.
std::error_code MakePlaceholder(const Path& to, struct stat& mine) {
  // mknod makes the empty file in one call, with no open and close to pass
  // to a FUSE process; where it is refused, open does.
  const auto make = [&] {
    if (::mknod(to.c_str(), S_IFREG | 0600, 0) == 0) return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    const int fd = ::open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  };
  bool made = make();
  if (!made && errno == EEXIST) {
    struct stat there;
    if (::lstat(to.c_str(), &there) == 0 && IsPlaceholder(StateOf(there)) && ::unlink(to.c_str()) == 0)
      made = make();
    else
      errno = EEXIST;
  }
  if (!made) return Refused(errno);
  // Stamped by its name, made a moment before: then checked to be that
  // empty file still, and as ours it is known again later.
  if (::utimensat(AT_FDCWD, to.c_str(), kPlaceholderTimes, AT_SYMLINK_NOFOLLOW) == 0 &&
      ::lstat(to.c_str(), &mine) == 0) {
    if (IsPlaceholder(StateOf(mine))) return {};
    errno = EEXIST;  // another file took the name meanwhile
  }
  const std::error_code ec = LastError();
  struct stat now;
  // Not known as ours later without its time: not left, if still empty.
  if (::lstat(to.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0) ::unlink(to.c_str());
  return ec;
}

}  // namespace

std::error_code RenameWithoutReplacing(const Path& from, const Path& to, const Abilities& at) {
  if (at.links) {
    // A link never replaces, and keeps the file's inode: the move is whole
    // once the old name goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return {};
      const std::error_code ec = LastError();
      // Back as it was: `to` is the second name just made.
      ::unlink(to.c_str());
      return ec;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return Refused(errno);
  }
  // No link either (exFAT, FAT): the name is taken first by an empty file of
  // our own, made exclusively, and the rename replaces only that, checked to
  // be ours just before. Another program that replaced it in the moment
  // between the check and the rename would lose its file: that window is
  // one system call wide. The placeholder bears a time of its own, so that
  // one left by a process killed before its rename is known and taken back.
  const InFlight claim(to);
  if (!claim.Mine()) return std::make_error_code(std::errc::file_exists);
  struct stat mine;
  if (auto ec = MakePlaceholder(to, mine)) return ec;
  struct stat source;
  std::error_code ec;
  if (::lstat(from.c_str(), &source) != 0)
    ec = LastError();
  else if (source.st_dev != mine.st_dev)
    ec = std::make_error_code(std::errc::cross_device_link);
  if (ec) {
    if (StillMine(to, mine, at)) ::unlink(to.c_str());
    return ec;
  }
  // The placeholder stat'ed again by its name: a file system that gives
  // names new numbers on their lookup shows it here, not as a stranger.
  if (::lstat(to.c_str(), &mine) != 0) return LastError();
  if (!StillMine(to, mine, at)) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) == 0) {
    // Its times, as they were: fusefat gives a renamed file the time of
    // the rename. A failure here leaves the move done.
    if (!at.renameKeepsTimes && S_ISREG(source.st_mode)) {
      const timespec times[2] = {source.st_atim, source.st_mtim};
      ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return {};
  }
  ec = Refused(errno);
  if (StillMine(to, mine, at)) ::unlink(to.c_str());
  return ec;
}

}  // namespace fsys::posix
