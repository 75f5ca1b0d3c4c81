// What a file system can do on POSIX systems, learnt by trying it with a
// probe file, and guessed from its type where nothing may be written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/fs/PosixAbilities.h"

namespace fsys::posix {

namespace {

constexpr unsigned long kFuse = 0x65735546, kMsdos = 0x4d44, kExfat = 0x2011BAB0, kNtfs3 = 0x7366746e,
                        kNtfs = 0x5346544e;
constexpr std::int64_t kSecond = kTicksPerSecond;

bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

// The time the probe sets: an odd second with every digit of its
// nanoseconds in use, so that any coarser grain shows.
constexpr std::int64_t kProbeTime = 1'700'000'001 * kSecond + 987'654'321;

// The finest grain on which `found` lies less than one step from `set`.
std::int64_t GrainOf(std::int64_t set, std::int64_t found) {
  if (found == set) return 1;
  for (const std::int64_t step : {std::int64_t{100}, std::int64_t{1000}, kSecond / 100, kSecond, 2 * kSecond}) {
    const std::int64_t off = found > set ? found - set : set - found;
    if (found % step == 0 && off < step) return step;
  }
  return 0;  // not kept as set: unknown
}

timespec ToTimespec(std::int64_t ticks) {
  return timespec{static_cast<time_t>(ticks / kSecond), static_cast<long>(ticks % kSecond)};
}

std::int64_t Ticks(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * kSecond + t.tv_nsec; }

std::string Swapped(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

namespace {

unsigned long TypeOf(const Path& folder) {
  struct statfs sfs;
  return ::statfs(folder.c_str(), &sfs) == 0 ? static_cast<unsigned long>(sfs.f_type) : 0;
}

Abilities GuessFor(unsigned long type) {
  Abilities a;
  a.learnt = false;
  a.timeGrain = 0;
  switch (type) {
    case kFuse:
      // Any process may serve it: assume the least, as exfat-fuse and
      // fusefat give it (sshfs, ntfs-3g give more).
      a.noReplaceRename = a.links = a.nameless = a.keepsIdentity = a.renameKeepsTimes = false;
      a.flushEachFile = true;
      break;
    case kMsdos:
    case kExfat:
      // Inode numbers made up while the file is cached, names in any case.
      a.links = a.keepsIdentity = false;
      a.ignoresCase = true;
      a.timeGrain = type == kMsdos ? 2 * kSecond : kSecond / 100;
      break;
    case kNtfs3:
    case kNtfs: a.timeGrain = 100; break;
    default: break;
  }
  return a;
}

// When this process began, near enough: set before main runs.
const timespec kStarted = [] {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}();

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Takes away the probe files that a process killed while it probed
// `folder` left there: empty, of a probe's name, last changed before this
// process began (a probe lives for a few calls). A user's folder keeps no
// hidden file of ours.
void ReclaimStaleProbes(const std::string& base, const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir.get())) {
    if (!IsProbeName(e->d_name)) continue;
    struct stat st;
    const std::string path = base + e->d_name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && Before(st.st_ctim, kStarted))
      stale.push_back(path);
  }
  for (const std::string& path : stale) ::unlink(path.c_str());
}

}  // namespace

Abilities Guess(const Path& folder) { return GuessFor(TypeOf(folder)); }

std::error_code Probe(const Path& folder, Abilities& a) {
  const unsigned long type = TypeOf(folder);
  a = GuessFor(type);
  // What a FUSE process gives is tried; the kernel's FAT and exFAT make up
  // inode numbers while a file is cached, which no probe can show.
  if (type == kFuse) a.keepsIdentity = true;
  static const std::string token = std::to_string(std::random_device{}() % 1000000000u);
  static std::atomic<unsigned> serial{0};
  const std::string base = folder == "/" ? folder : folder + "/";
  const std::string stem = ".brindlecot-probe-" + token + "-" + std::to_string(serial++);
  const std::string made = base + stem + ".tmp", renamed = base + stem + "-moved.tmp",
                    linked = base + stem + "-linked.tmp";
  ReclaimStaleProbes(base, folder);
  const int fd = ::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return LastError();
  struct stat first, st;
  // Both times: FUSE file systems built on libfuse 2 drop a change of the
  // modification time alone.
  const timespec times[2] = {ToTimespec(kProbeTime), ToTimespec(kProbeTime)};
  const bool timed = ::fstat(fd, &first) == 0 && ::futimens(fd, times) == 0;
  ::close(fd);
  bool identity = true;
  const auto same = [&](const std::string& path) {
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (st.st_dev != first.st_dev || st.st_ino != first.st_ino) identity = false;
    return true;
  };
  if (same(made) && timed) a.timeGrain = GrainOf(kProbeTime, Ticks(st.st_mtim));
  // Another case of its letters finds it (and maybe under another number).
  const std::string upper = base + Swapped(stem) + ".TMP";
  a.ignoresCase = same(upper);
  a.links = ::link(made.c_str(), linked.c_str()) == 0;
  if (a.links) {
    same(linked);
    ::unlink(linked.c_str());
  }
  if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE) == 0) {
    a.noReplaceRename = true;
  } else if (Unsupported(errno)) {
    a.noReplaceRename = false;
    // The new name is this probe's own, and free: a plain rename is safe.
    if (::lstat(renamed.c_str(), &st) != 0 && errno == ENOENT) ::rename(made.c_str(), renamed.c_str());
  }
  const bool moved = same(renamed);
  // Read afresh, past what FUSE keeps of the file's state: the time the
  // file system now holds, after the rename.
  struct statx fresh;
  if (moved && timed && a.timeGrain > 0 &&
      ::statx(AT_FDCWD, renamed.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_MTIME, &fresh) == 0) {
    const std::int64_t now = static_cast<std::int64_t>(fresh.stx_mtime.tv_sec) * kSecond + fresh.stx_mtime.tv_nsec;
    a.renameKeepsTimes = GrainOf(kProbeTime, now) != 0;
  }
  ::unlink(moved ? renamed.c_str() : made.c_str());
  a.keepsIdentity = a.keepsIdentity && identity && moved;
  a.noReplaceRename = a.noReplaceRename && moved;
  const int nameless = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  a.nameless = nameless >= 0;
  if (nameless >= 0) ::close(nameless);
  a.learnt = true;
  return {};
}

// Whether `folder` finds one of its entries under that name with the case
// of its ASCII letters swapped: 1 yes, 0 no, -1 no entry to ask about. An
// entry whose swapped name is listed too tells nothing (two files). The
// listing, not the inode, decides: FUSE file systems (exfat-fuse) may give
// one file a new inode number per name it was looked up by.
int CaseProbe(const Path& folder, dev_t device) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return -1;
  std::vector<std::string> names;
  constexpr std::size_t kEnough = 4096;  // a few would do; a huge folder is not read whole
  bool whole = false;
  while (!whole && names.size() < kEnough) {
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      whole = true;
    } else if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string swapped = name;
    for (char& c : swapped) {
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    if (swapped == name || std::binary_search(names.begin(), names.end(), swapped)) continue;
    const Path base = folder == "/" ? folder : folder + "/";
    struct stat st, own;
    if (::lstat((base + swapped).c_str(), &st) != 0) {
      if (errno == ENOENT) return 0;
      continue;
    }
    if (st.st_dev != device) continue;
    // Unlisted, yet found: the same entry. Past a cut-off listing only the
    // same inode says so.
    if (whole || (::lstat((base + name).c_str(), &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino))
      return 1;
  }
  return -1;
}

Abilities AbilitiesCache::Of(const Path& folder, bool mayWrite) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return Guess(folder);
  return memo_.Of(
      st.st_dev, mayWrite, [&](Abilities& a) { return Probe(folder, a); }, [&] { return Guess(folder); });
}

std::optional<Abilities> AbilitiesCache::RefusedNoReplace(const Path& to) {
  // Nothing refused yet (every disk but FUSE): no folder to look up.
  if (!anyRefused_.load(std::memory_order_acquire)) return std::nullopt;
  const Path folder = pathtext::Parent(to);
  std::lock_guard lock(mutex_);
  const auto known = refused_.find(folder);
  if (known == refused_.end()) return std::nullopt;
  return known->second;
}

Abilities AbilitiesCache::RefuseNoReplace(const Path& to) {
  Path folder = pathtext::Parent(to);
  Abilities at = Of(folder, true);
  at.noReplaceRename = false;
  std::lock_guard lock(mutex_);
  refused_.emplace(std::move(folder), at);
  anyRefused_.store(true, std::memory_order_release);
  return at;
}

}  // namespace fsys::posix
