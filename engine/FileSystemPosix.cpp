#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>

#include "engine/FileSystem.h"

namespace fsys {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now, reporting the error that a delayed write may surface here.
  std::error_code Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code{} : LastError();
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Copies to the end of `in`. Once the `expected` bytes that fstat reported are
// copied, no call confirms the end: a source that changed meanwhile is caught
// by the size check that follows every copy. An empty file is always read to
// its end, as some file systems report 0 for files that have content.
std::error_code CopyData(int in, int out, std::uint64_t expected, std::uint64_t& copied) {
  copied = 0;
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  // In-kernel copy first (a reflink where the file system has them).
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      if (expected > 0 && copied == expected) return {};
      continue;
    }
    if (n == 0) return {};
    if (copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM))
      break;
    return LastError();
  }
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (;;) {
    const ssize_t n = ::read(in, buffer.get(), 1 << 20);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.get() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      done += w;
    }
    copied += static_cast<std::uint64_t>(n);
  }
}

std::error_code ReadFull(int fd, char* buf, std::size_t want, std::size_t& got) {
  got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, buf + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

// Opens a source to copy: a regular file, never through a link.
std::error_code OpenSource(const Path& from, Fd& in, struct stat& st) {
  in.Reset(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) return LastError();
  if (::fstat(in.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  return {};
}

// Copies the content, then the times, of an open regular file.
std::error_code CopyInto(int in, const struct stat& st, int out, std::uint64_t& size) {
  if (auto ec = CopyData(in, out, static_cast<std::uint64_t>(st.st_size), size)) return ec;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0) return LastError();
  return {};
}

// An O_TMPFILE copy: it gets its one name by a link, which never replaces.
class NamelessCopy final : public UnnamedCopy {
 public:
  explicit NamelessCopy(int fd) : fd_(fd) {}

  std::error_code Publish(const Path& to, bool& linked) override {
    linked = true;
    if (::linkat(fd_.get(), "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return {};
    if (errno != ENOENT && errno != EPERM) return LastError();
    // Without the right to link by descriptor, through its /proc name.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    return LastError();
  }

 private:
  Fd fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  bool Concurrent() const override { return true; }

  std::error_code List(const Path& folder, const std::function<void(const DirEntry&)>& each) override {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return LastError();
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir.get());
      if (!e) {
        if (errno != 0) return LastError();
        return {};
      }
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(::dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
      }
      const EntryType kind = type == DT_REG   ? EntryType::File
                             : type == DT_DIR ? EntryType::Folder
                             : type == DT_LNK ? EntryType::Link
                                              : EntryType::Other;
      each(DirEntry{PathView(name, std::strlen(name)), kind});
    }
  }

  bool IsFolder(const Path& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::error_code MakeFolder(const Path& path) override {
    return ::mkdir(path.c_str(), 0777) == 0 ? std::error_code{} : LastError();
  }

  std::error_code RenameNoReplace(const Path& from, const Path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EINVAL || errno == ENOSYS) return std::make_error_code(std::errc::not_supported);
    return LastError();
  }

  std::error_code Link(const Path& from, const Path& to) override {
    if (::link(from.c_str(), to.c_str()) == 0) return {};
    if (errno == EPERM || errno == EOPNOTSUPP) return std::make_error_code(std::errc::not_supported);
    return LastError();
  }

  std::error_code CopyNew(const Path& from, const Path& to, std::uint64_t& size) override {
    size = 0;
    struct stat st;
    Fd in(-1);
    if (auto ec = OpenSource(from, in, st)) return ec;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) return LastError();
    if (auto ec = CopyInto(in.get(), st, out.get(), size)) return ec;
    return out.Close();
  }

  std::error_code CopyUnnamed(const Path& from, const Path& folder, std::unique_ptr<UnnamedCopy>& copy,
                              std::uint64_t& size) override {
    // A nameless file (O_TMPFILE) needs no temporary name to be made, looked
    // up and removed in the destination folder: publishing it is one link.
    if (!tmpfileWorks_) return FileSystem::CopyUnnamed(from, folder, copy, size);
    size = 0;
    struct stat st;
    Fd in(-1);
    if (auto ec = OpenSource(from, in, st)) return ec;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
    if (fd < 0) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        tmpfileWorks_ = false;  // this file system or kernel has none
        return FileSystem::CopyUnnamed(from, folder, copy, size);
      }
      return LastError();
    }
    auto nameless = std::make_unique<NamelessCopy>(fd);
    if (auto ec = CopyInto(in.get(), st, fd, size)) return ec;
    copy = std::move(nameless);
    return {};
  }

  std::error_code Size(const Path& path, std::uint64_t& size) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return LastError();
    size = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  std::error_code Compare(const Path& a, const Path& b, Sameness& result) override {
    Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    if (fa.get() < 0) return LastError();
    Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    if (fb.get() < 0) return LastError();
    struct stat sa, sb;
    if (::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0) return LastError();
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
      result = Sameness::SameFile;
      return {};
    }
    result = Sameness::Different;
    if (sa.st_size != sb.st_size) return {};
    constexpr std::size_t kChunk = 1 << 18;
    std::unique_ptr<char[]> ba(new char[kChunk]), bb(new char[kChunk]);
    for (;;) {
      std::size_t na, nb;
      if (auto ec = ReadFull(fa.get(), ba.get(), kChunk, na)) return ec;
      if (auto ec = ReadFull(fb.get(), bb.get(), kChunk, nb)) return ec;
      if (na != nb || std::memcmp(ba.get(), bb.get(), na) != 0) return {};
      if (na < kChunk) break;
    }
    result = Sameness::SameContent;
    return {};
  }

  std::error_code Flush(const Path& folder, const std::vector<Path>&) override {
    // One file-system-wide flush for the whole batch: fsync per file costs a
    // journal commit each.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return LastError();
    if (::syncfs(dir.get()) != 0) return LastError();
    return {};
  }

  std::error_code Remove(const Path& path) override {
    return ::unlink(path.c_str()) == 0 ? std::error_code{} : LastError();
  }

 private:
  std::atomic<bool> tmpfileWorks_{true};
};

}  // namespace

FileSystem& Native() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace fsys
#endif
