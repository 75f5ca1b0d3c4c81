#pragma once
// Open files on POSIX systems, as the seam's POSIX half uses them: a
// descriptor closed on every way out, a file's state, reads that fill what
// they are asked for, the one way a regular file is opened to read, the
// copy of one open file into another, and the files kept open for a caller.
// POSIX only.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <span>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>

#include "engine/fs/FileSystem.h"

namespace fsys::posix {

std::error_code LastError();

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
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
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


// Reads `want` bytes into `buf` unless the file ends first (`got` tells):
// from the file's position, or with `at` from that offset.
std::error_code ReadFull(int fd, char* buf, std::size_t want, std::size_t& got);
std::error_code ReadFullAt(int fd, char* buf, std::size_t want, std::uint64_t at, std::size_t& got);

FileState StateOf(const struct stat& st);

// Opens a regular file to read, never through a link and never waiting: a
// FIFO put in a file's place would block open() until a writer came.
std::error_code OpenRegular(const Path& path, Fd& fd, struct stat& st);

// Copies the content, then the times, of the open regular file `in` (whose
// state when opened is `st`) into `out`, and checks that the source stayed
// as it was opened: otherwise the copy may hold parts of two versions.
// With a hash asked for, the bytes go through a buffer, hashed as read.
// `extra` are further files given the same bytes, read once; a failure of
// one of them goes into its `extraErrors` entry and fails it alone.
std::error_code CopyInto(int in, const struct stat& st, int out, const CopyOptions& options,
                         std::span<const int> extra = {}, std::span<std::error_code> extraErrors = {});

// The times utimensat and futimens take: the access time as `st` has it,
// the modification time set to `ticks` (nanoseconds, before 1970 too).
// Both are set: FUSE file systems on libfuse 2 drop a modification time
// set alone (UTIME_OMIT for the other).
std::array<timespec, 2> WithModified(const struct stat& st, std::int64_t ticks);

// The files handed to a caller, each owning (closing) the descriptor `fd`.
// A journal opened with O_APPEND: one write per record, Sync by fdatasync.
std::unique_ptr<LogFile> AppendLog(int fd);
// A regular file of `size` bytes, read with pread from any place.
std::unique_ptr<ReadableFile> PreadReader(int fd, std::uint64_t size);
// An O_TMPFILE copy, published by a link that never replaces.
std::unique_ptr<UnnamedCopy> TmpfileCopy(int fd);

// A further copy's file, given the bytes of a copy into OUTPUT: nameless
// where its folder's file system has them (`nameless` owns `fd`), else
// under a temporary name.
struct FurtherCopy {
  ExtraCopy* into = nullptr;
  int fd = -1;
  std::unique_ptr<UnnamedCopy> nameless;
  std::unique_ptr<Fd> named;
  Path temp;
};
// Makes `x`'s file in `e.folder` with `mode`; a failure goes into `e.error`.
void OpenFurtherCopy(ExtraCopy& e, mode_t mode, FurtherCopy& x);
// Gives a copy made its UnnamedCopy; one that failed leaves no file.
void FinishFurtherCopy(FileSystem& fs, FurtherCopy& x);

}  // namespace fsys::posix
