#include "engine/fs/PosixFile.h"

#include <fcntl.h>

#include <cerrno>

namespace fsys::posix {

std::error_code LastError() { return {errno, std::generic_category()}; }

namespace {

// Reads until `want` bytes are in or the file ends; `read(buf, n)` reads once.
template <class Read>
std::error_code Fill(char* buf, std::size_t want, std::size_t& got, const Read& read) {
  got = 0;
  while (got < want) {
    const ssize_t n = read(buf + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

std::int64_t Ticks(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

std::error_code ReadFull(int fd, char* buf, std::size_t want, std::size_t& got) {
  return Fill(buf, want, got, [fd](char* to, std::size_t n) { return ::read(fd, to, n); });
}

std::error_code ReadFullAt(int fd, char* buf, std::size_t want, std::uint64_t at, std::size_t& got) {
  return Fill(buf, want, got, [&](char* to, std::size_t n) {
    return ::pread(fd, to, n, static_cast<off_t>(at + static_cast<std::uint64_t>(to - buf)));
  });
}

FileState StateOf(const struct stat& st) {
  FileState s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.modified = Ticks(st.st_mtim);
  s.changed = Ticks(st.st_ctim);
  s.names = static_cast<std::uint64_t>(st.st_nlink);
  s.regular = S_ISREG(st.st_mode);
  s.link = S_ISLNK(st.st_mode);
  return s;
}

std::error_code OpenRegular(const Path& path, Fd& fd, struct stat& st) {
  fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return errno == ELOOP ? make_error_code(FileProblem::NotRegularFile) : LastError();
  if (::fstat(fd.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return FileProblem::NotRegularFile;
  // Reads of a regular file ignore O_NONBLOCK but for some network file
  // systems: clear it. Of the flags F_SETFL changes, the open set no other,
  // so no F_GETFL is needed first.
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) return LastError();
  return {};
}

}  // namespace fsys::posix
