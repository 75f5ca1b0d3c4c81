// Copying one open file into another on POSIX systems: in the kernel where
// it can, keeping holes, extended attributes, the owner and the times; through
// a buffer where the bytes are hashed as they go.
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/fs/Hash128.h"
#include "engine/fs/PosixFile.h"

namespace fsys::posix {

namespace {

// Where the bytes read go: `out`, whose failure fails the copy, and the
// extra files, each dropped at its first failure.
struct Outs {
  int out;
  std::span<const int> extra;
  std::span<std::error_code> errors;

  bool Single() const { return extra.empty(); }

  // Writes `n` bytes at `at` (at the file offset with none) into each.
  std::error_code Write(const char* data, std::size_t n, const off_t* at) const {
    if (auto ec = WriteOne(out, data, n, at)) return ec;
    for (std::size_t i = 0; i < extra.size(); ++i)
      if (!errors[i]) errors[i] = WriteOne(extra[i], data, n, at);
    return {};
  }

  static std::error_code WriteOne(int fd, const char* data, std::size_t n, const off_t* at) {
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = at ? ::pwrite(fd, data + done, n - done, *at + static_cast<off_t>(done))
                           : ::write(fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return LastError();
      done += static_cast<std::size_t>(w);
    }
    return {};
  }
};

// Copies to the end of `in`. Once the `expected` bytes that fstat reported are
// copied, no call confirms the end: a source that changed meanwhile is caught
// by the state check that follows every copy. An empty file is always read to
// its end, as some file systems report 0 for files that have content. With
// `hasher`, every byte passes through the buffer to be hashed.
std::error_code CopyData(int in, const Outs& outs, std::uint64_t expected, std::uint64_t& copied,
                         ContentHasher* hasher) {
  const int out = outs.out;
  copied = 0;
  std::atomic<std::uint64_t>* const counter = CopyCounter();
  // One call per file, unless someone watches: then a few calls per large
  // file tell how far it got (a call per 8 MiB costs nothing to notice).
  const std::size_t kChunk = counter ? std::size_t{8} << 20 : std::size_t{1} << 30;
  // In-kernel copy first (a reflink where the file system has them).
  while (!hasher && outs.Single()) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      if (counter) counter->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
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
    if (hasher) hasher->Add(buffer.get(), static_cast<std::size_t>(n));
    if (auto ec = outs.Write(buffer.get(), static_cast<std::size_t>(n), nullptr)) return ec;
    copied += static_cast<std::uint64_t>(n);
    if (counter) counter->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
  }
}

// Copies [offset, offset + length) of `in` to the same place in `out`.
std::error_code CopyRange(int in, const Outs& outs, off_t offset, off_t length, ContentHasher* hasher) {
  const int out = outs.out;
  loff_t from = offset, to = offset;
  off_t left = length;
  std::atomic<std::uint64_t>* const counter = CopyCounter();
  const off_t chunk = counter ? off_t{8} << 20 : length;
  while (left > 0 && !hasher && outs.Single()) {
    const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(std::min(left, chunk)), 0);
    if (n > 0) {
      left -= n;
      if (counter) counter->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      continue;
    }
    if (n == 0) return make_error_code(FileProblem::SourceChanged);  // cut short under us
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
      return LastError();
    break;
  }
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  while (left > 0) {
    const ssize_t n = ::pread(in, buffer.get(), static_cast<std::size_t>(std::min<off_t>(left, 1 << 20)), from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return make_error_code(FileProblem::SourceChanged);
    if (hasher) hasher->Add(buffer.get(), static_cast<std::size_t>(n));
    const off_t at = static_cast<off_t>(to);
    if (auto ec = outs.Write(buffer.get(), static_cast<std::size_t>(n), &at)) return ec;
    to += n;
    from += n;
    left -= n;
    if (counter) counter->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
  }
  return {};
}

// Copies only the data of a file with holes, which stay holes, as a rename
// would keep them: a sparse disk image stays small on the other disk.
// `unsupported` when the file system cannot tell where the data is. A
// hole is hashed as the zeros a read of it gives.
std::error_code CopySparse(int in, const Outs& outs, off_t size, bool& unsupported, ContentHasher* hasher) {
  unsupported = false;
  const auto zeros = [hasher](off_t length) {
    static constexpr char kZeros[1 << 16] = {};
    for (; hasher && length > 0; length -= std::min<off_t>(length, sizeof kZeros))
      hasher->Add(kZeros, static_cast<std::size_t>(std::min<off_t>(length, sizeof kZeros)));
  };
  off_t pos = 0;
  while (pos < size) {
    const off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole up to the end
    if (data < 0) {
      unsupported = pos == 0 && (errno == EINVAL || errno == EOPNOTSUPP);
      return LastError();
    }
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0) return LastError();
    if (hole > size) hole = size;
    zeros(data - pos);
    if (auto ec = CopyRange(in, outs, data, hole - data, hasher)) return ec;
    pos = hole;
  }
  zeros(size - pos);
  if (::ftruncate(outs.out, size) != 0) return LastError();
  for (std::size_t i = 0; i < outs.extra.size(); ++i)
    if (!outs.errors[i] && ::ftruncate(outs.extra[i], size) != 0) outs.errors[i] = LastError();
  return {};
}

// Extended attributes and the owner, as a rename keeps them, where the file
// system and the rights allow: their loss alone fails no copy.
void CopyMetadata(int in, const struct stat& st, int out) {
  std::vector<char> names(4096);
  ssize_t len;
  while ((len = ::flistxattr(in, names.data(), names.size())) < 0 && errno == ERANGE) names.resize(names.size() * 4);
  std::vector<char> value(4096);
  for (ssize_t at = 0; len > 0 && at < len;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    ssize_t n;
    while ((n = ::fgetxattr(in, name, value.data(), value.size())) < 0 && errno == ERANGE) value.resize(value.size() * 4);
    if (n >= 0) ::fsetxattr(out, name, value.data(), static_cast<std::size_t>(n), 0);
  }
  // Who the process is does not change during a run: asked once, not twice a file.
  static const uid_t euid = ::geteuid();
  static const gid_t egid = ::getegid();
  if (st.st_uid != euid || st.st_gid != egid) {
    if (::fchown(out, st.st_uid, st.st_gid) != 0) {
      // Without the right to give the file away, keep at least the group.
      if (::fchown(out, static_cast<uid_t>(-1), st.st_gid) != 0) errno = 0;
    }
  }
}

}  // namespace

std::error_code CopyInto(int in, const struct stat& st, int out, const CopyOptions& options,
                         std::span<const int> extra, std::span<std::error_code> extraErrors) {
  std::optional<ContentHasher> hasher;
  if (options.hash) hasher.emplace();
  ContentHasher* const hashing = hasher ? &*hasher : nullptr;
  const Outs outs{out, extra, extraErrors};
  std::uint64_t copied = 0;
  const bool holes = st.st_size > 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < static_cast<std::uint64_t>(st.st_size);
  bool unsupported = false;
  if (holes) {
    const auto ec = CopySparse(in, outs, st.st_size, unsupported, hashing);
    if (ec && !unsupported) return ec;
    if (!ec) copied = static_cast<std::uint64_t>(st.st_size);
  }
  if (!holes || unsupported) {
    if (auto ec = CopyData(in, outs, static_cast<std::uint64_t>(st.st_size), copied, hashing)) return ec;
  }
  struct stat after;
  if (::fstat(in, &after) != 0) return LastError();
  if (copied != static_cast<std::uint64_t>(st.st_size) || !StateOf(after).Unchanged(StateOf(st)))
    return FileProblem::SourceChanged;
  CopyMetadata(in, st, out);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0) return LastError();
  for (std::size_t i = 0; i < extra.size(); ++i) {
    if (extraErrors[i]) continue;
    CopyMetadata(in, st, extra[i]);
    if (::futimens(extra[i], times) != 0) extraErrors[i] = LastError();
  }
  if (hasher) *options.hash = hasher->Value();
  return {};
}

void OpenFurtherCopy(ExtraCopy& e, mode_t mode, FurtherCopy& x) {
  x.into = &e;
  const int fd = ::open(e.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    x.fd = fd;
    x.nameless = TmpfileCopy(fd);
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    e.error = LastError();
    return;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    x.temp = TemporaryName(e.folder);
    x.named = std::make_unique<Fd>(::open(x.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (x.named->get() >= 0 || errno != EEXIST) break;
  }
  if (x.named->get() < 0) {
    e.error = LastError();
    x.temp.clear();  // never remove what another made
    return;
  }
  x.fd = x.named->get();
}

void FinishFurtherCopy(FileSystem& fs, FurtherCopy& x) {
  std::error_code& error = x.into->error;
  if (x.nameless) {
    if (!error) x.into->copy = std::move(x.nameless);
    return;
  }
  if (x.temp.empty()) return;
  if (!error) error = x.named->Close();
  FileState made;
  if (!error) error = fs.Stat(x.temp, made);
  if (error) {
    ::unlink(x.temp.c_str());
    return;
  }
  x.into->copy = TemporaryCopy(fs, std::move(x.temp), made);
}

}  // namespace fsys::posix
