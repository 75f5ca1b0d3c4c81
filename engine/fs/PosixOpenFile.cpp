// The files the POSIX seam keeps open for a caller: a journal appended to,
// a file read from any place, a nameless copy waiting for its name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "engine/fs/PosixFile.h"

namespace fsys::posix {

namespace {

// One write per record: a record is in the file (the page cache) once
// Append returns, whatever becomes of the process after.
class AppendFile final : public LogFile {
 public:
  explicit AppendFile(int fd) : fd_(fd) {}
  std::error_code Append(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_.get(), data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  // Its own descriptor: syncfs of the output's file system would miss a
  // journal kept on another one.
  std::error_code Sync() override { return ::fdatasync(fd_.get()) == 0 ? std::error_code{} : LastError(); }

 private:
  Fd fd_;
};

// Pieces read with pread, so that one open file serves reads from any place.
class PreadFile final : public ReadableFile {
 public:
  PreadFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  std::error_code ReadAt(std::uint64_t offset, void* out, std::size_t size, std::size_t& got) override {
    return ReadFullAt(fd_.get(), static_cast<char*>(out), size, offset, got);
  }


 private:
  Fd fd_;
  std::uint64_t size_;
};

// An O_TMPFILE copy: it gets its one name by a link, which never replaces.
class NamelessCopy final : public UnnamedCopy {
 public:
  explicit NamelessCopy(int fd) : fd_(fd) {}

  FileState State() const override {
    struct stat st;
    return ::fstat(fd_.get(), &st) == 0 ? StateOf(st) : FileState{};
  }

  std::error_code SetModified(std::int64_t ticks) override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return LastError();
    const auto times = WithModified(st, ticks);
    return ::futimens(fd_.get(), times.data()) == 0 ? std::error_code{} : LastError();
  }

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

}  // namespace

std::array<timespec, 2> WithModified(const struct stat& st, std::int64_t ticks) {
  std::int64_t seconds = ticks / 1000000000, nanos = ticks % 1000000000;
  if (nanos < 0) {
    --seconds;
    nanos += 1000000000;
  }
  return {st.st_atim, timespec{static_cast<time_t>(seconds), static_cast<long>(nanos)}};
}

std::unique_ptr<LogFile> AppendLog(int fd) { return std::make_unique<AppendFile>(fd); }

std::unique_ptr<ReadableFile> PreadReader(int fd, std::uint64_t size) { return std::make_unique<PreadFile>(fd, size); }

std::unique_ptr<UnnamedCopy> TmpfileCopy(int fd) { return std::make_unique<NamelessCopy>(fd); }

}  // namespace fsys::posix
