#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/fs/PosixAbilities.h"
#include "engine/fs/PosixFile.h"

namespace fsys {
namespace {

using namespace posix;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Calls `each(folder's fd, name, d_type)` for every entry of `folder` but .
// and .., in the order the folder gives; stops at the first error either
// the listing or `each` returns.
template <class Each>
std::error_code EachEntry(const Path& folder, const Each& each) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return LastError();
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) return errno != 0 ? LastError() : std::error_code{};
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (const std::error_code ec = each(::dirfd(dir.get()), name, e->d_type)) return ec;
  }
}

EntryType KindOf(unsigned char type) {
  return type == DT_REG   ? EntryType::File
         : type == DT_DIR ? EntryType::Folder
         : type == DT_LNK ? EntryType::Link
                          : EntryType::Other;
}

class PosixFileSystem final : public FileSystem {
 public:
  bool Concurrent() const override { return true; }

  std::error_code List(const Path& folder, const std::function<void(const DirEntry&)>& each) override {
    return EachEntry(folder, [&](int fd, const char* name, unsigned char type) -> std::error_code {
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
      }
      each(DirEntry{PathView(name, std::strlen(name)), KindOf(type)});
      return {};
    });
  }

  std::error_code ListSized(const Path& folder,
                            const std::function<void(const DirEntry&, std::uint64_t)>& each) override {
    // Stated by name within the open folder, as find does: no path to resolve per file.
    return EachEntry(folder, [&](int fd, const char* name, unsigned char type) -> std::error_code {
      const PathView view(name, std::strlen(name));
      if (type != DT_REG && type != DT_UNKNOWN) {
        each(DirEntry{view, KindOf(type)}, 0);
        return {};
      }
      struct stat st;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        each(DirEntry{view, EntryType::Other}, 0);  // gone meanwhile, or unreadable: no candidate
        return {};
      }
      const EntryType kind = S_ISREG(st.st_mode)   ? EntryType::File
                             : S_ISDIR(st.st_mode) ? EntryType::Folder
                             : S_ISLNK(st.st_mode) ? EntryType::Link
                                                   : EntryType::Other;
      each(DirEntry{view, kind}, kind == EntryType::File ? static_cast<std::uint64_t>(st.st_size) : 0);
      return {};
    });
  }

  bool IsFolder(const Path& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::error_code MakeFolder(const Path& path) override {
    return ::mkdir(path.c_str(), 0777) == 0 ? std::error_code{} : LastError();
  }

  std::error_code RenameNoReplace(const Path& from, const Path& to) override {
    // A folder known to refuse it is not asked again: FUSE passes each
    // refused rename to its process, a round trip per file.
    if (const auto known = abilities_.RefusedNoReplace(to)) return RenameWithoutReplacing(from, to, *known);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // Refused as unsupported, never for another device (told by EXDEV
    // first): within one file system a move stays a rename.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return LastError();
    return RenameWithoutReplacing(from, to, abilities_.RefuseNoReplace(to));
  }

  std::error_code Link(const Path& from, const Path& to) override {
    if (::link(from.c_str(), to.c_str()) == 0) return {};
    if (errno == EPERM || errno == EOPNOTSUPP) return std::make_error_code(std::errc::not_supported);
    return LastError();
  }

  std::error_code CopyNew(const Path& from, const Path& to, std::uint64_t& size, const CopyOptions& options) override {
    size = 0;
    struct stat st;
    Fd in(-1);
    if (auto ec = OpenRegular(from, in, st)) return ec;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) return LastError();
    // The extra files: those that could not be made are told so and skipped.
    std::vector<std::unique_ptr<Fd>> extras;
    std::vector<int> fds;
    std::vector<std::error_code> errors;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < options.alsoTo.size(); ++i) {
      ExtraFile& x = options.alsoTo[i];
      if (x.error) continue;
      auto fd = std::make_unique<Fd>(::open(x.to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
      if (fd->get() < 0) {
        x.error = LastError();
        continue;
      }
      fds.push_back(fd->get());
      extras.push_back(std::move(fd));
      which.push_back(i);
    }
    errors.resize(fds.size());
    if (auto ec = CopyInto(in.get(), st, out.get(), options, fds, errors)) return ec;
    for (std::size_t k = 0; k < extras.size(); ++k) {
      if (!errors[k]) errors[k] = extras[k]->Close();
      options.alsoTo[which[k]].error = errors[k];
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return out.Close();
  }

  std::error_code CopyUnnamed(const Path& from, const Path& folder, std::unique_ptr<UnnamedCopy>& copy,
                              FileState& source, const CopyOptions& options) override {
    // A nameless file (O_TMPFILE) needs no temporary name to be made, looked
    // up and removed in the destination folder: publishing it is one link.
    if (!tmpfileWorks_) return FileSystem::CopyUnnamed(from, folder, copy, source, options);
    struct stat st;
    Fd in(-1);
    if (auto ec = OpenRegular(from, in, st)) return ec;
    source = StateOf(st);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
    if (fd < 0) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        tmpfileWorks_ = false;  // this file system or kernel has none
        return FileSystem::CopyUnnamed(from, folder, copy, source, options);
      }
      return LastError();
    }
    auto nameless = TmpfileCopy(fd);
    std::vector<FurtherCopy> extras;
    for (ExtraCopy& e : options.also)
      if (!e.error) OpenFurtherCopy(e, st.st_mode & 0777, extras.emplace_back());
    std::vector<int> fds;
    std::vector<ExtraCopy*> which;
    for (FurtherCopy& x : extras)
      if (!x.into->error) {
        fds.push_back(x.fd);
        which.push_back(x.into);
      }
    std::vector<std::error_code> errors(fds.size());
    const auto ec = CopyInto(in.get(), st, fd, options, fds, errors);
    for (std::size_t k = 0; k < which.size(); ++k) which[k]->error = ec ? ec : errors[k];
    for (FurtherCopy& x : extras) FinishFurtherCopy(*this, x);
    if (ec) return ec;
    copy = std::move(nameless);
    return {};
  }

  std::error_code Stat(const Path& path, FileState& state) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return LastError();
    state = StateOf(st);
    return {};
  }

  std::error_code Compare(const Path& a, const Path& b, Sameness& result) override {
    result = Sameness::Different;
    // A link, FIFO or device at `a` is never the copy, and is not opened:
    // a link would compare its target, a FIFO would block, a device may act.
    struct stat la;
    if (::lstat(a.c_str(), &la) != 0) return LastError();
    if (!S_ISREG(la.st_mode)) return {};
    Fd fa(-1), fb(-1);
    struct stat sa, sb;
    if (auto ec = OpenRegular(a, fa, sa)) return ec == FileProblem::NotRegularFile ? std::error_code{} : ec;
    if (sa.st_dev != la.st_dev || sa.st_ino != la.st_ino) return {};  // swapped meanwhile
    if (auto ec = OpenRegular(b, fb, sb)) return ec;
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

  std::error_code Digest(const Path& path, Hash128& digest) override {
    Fd fd(-1);
    struct stat st;
    if (auto ec = OpenRegular(path, fd, st)) return ec;
    constexpr std::size_t kChunk = 1 << 18;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    ContentHasher hash;
    for (;;) {
      std::size_t n;
      if (auto ec = ReadFull(fd.get(), buffer.get(), kChunk, n)) return ec;
      hash.Add(buffer.get(), n);
      if (n < kChunk) break;
    }
    digest = hash.Value();
    return {};
  }

  std::error_code Flush(const Path& folder, const std::vector<Path>& files) override {
    // One file-system-wide flush for the batch's files on this file system
    // (its caller asks once for each): fsync per file costs a journal commit each.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return LastError();
    if (!AbilitiesOf(folder, false).flushEachFile) return ::syncfs(dir.get()) == 0 ? std::error_code{} : LastError();
    // syncfs never reaches a FUSE process: each file and each folder
    // holding one is flushed by its own call, which does.
    std::set<Path> folders;
    for (const Path& file : files) {
      Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
      if (fd.get() < 0 || ::fsync(fd.get()) != 0) return LastError();
      folders.insert(pathtext::Parent(file));
    }
    for (const Path& f : folders) {
      Fd d(::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (d.get() < 0) return LastError();
      // A FUSE process without a folder flush has written it with its files.
      if (::fsync(d.get()) != 0 && errno != EINVAL && errno != ENOSYS) return LastError();
    }
    return {};
  }

  std::error_code Remove(const Path& path) override {
    return ::unlink(path.c_str()) == 0 ? std::error_code{} : LastError();
  }

  std::error_code SetModified(const Path& path, std::int64_t ticks) override {
    // The access time set too, as it was: FUSE file systems on libfuse 2
    // (exfat-fuse, fusefat) silently drop a modification time set alone.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return LastError();
    const auto times = WithModified(st, ticks);
    return ::utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) == 0 ? std::error_code{}
                                                                                        : LastError();
  }

  Abilities AbilitiesOf(const Path& folder, bool mayWrite) override { return abilities_.Of(folder, mayWrite); }

  std::error_code RemoveFolder(const Path& path) override {
    if (::rmdir(path.c_str()) == 0) return {};
    // Linux says EEXIST for a folder that is not empty on some file systems.
    if (errno == EEXIST) return std::make_error_code(std::errc::directory_not_empty);
    return LastError();
  }

  std::error_code CreateLog(const Path& path, std::unique_ptr<LogFile>& log) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return LastError();
    log = AppendLog(fd);
    // The new name, durable: a journal that vanished with a crash would
    // leave its placed files unaccounted for.
    Fd dir(::open(pathtext::Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) return LastError();
    return {};
  }

  bool IgnoresCase(const Path& folder) override {
    // The nearest existing folder: the run folder is made later.
    Path at = folder;
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    struct stat st;
    while (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      const auto cut = at.find_last_of('/');
      if (at == "/" || at == ".") return false;
      if (cut == Path::npos)
        at.assign(1, '.');  // not at = ".", of which GCC 12 -O2 warns falsely (-Wrestrict)
      else
        at.resize(cut == 0 ? 1 : cut);
    }
    const dev_t device = st.st_dev;
    // A name is looked up by the folder holding it, so the probe asks a
    // folder on this file system about one of its own entries, going up
    // only while the parent is on it too: a mount point's own name belongs
    // to the file system it is mounted on.
    for (;;) {
      if (const int answer = CaseProbe(at, device); answer >= 0) return answer == 1;
      if (at.find('/') == Path::npos || at == "/") break;
      const Path parent = pathtext::Parent(at);
      struct stat up;
      if (::stat(parent.c_str(), &up) != 0 || up.st_dev != device) break;
      at = parent;
    }
    // No name with letters to ask about (an empty volume): a probe file
    // tells, made and removed at once; where none can be made, the type
    // (FAT and exFAT ignore case whatever their names).
    return AbilitiesOf(at, true).ignoresCase;
  }

  std::error_code ReadAll(const Path& path, std::string& content) override {
    Fd fd(-1);
    struct stat st;
    if (auto ec = OpenRegular(path, fd, st)) return ec;
    content.clear();
    content.reserve(static_cast<std::size_t>(st.st_size));
    std::unique_ptr<char[]> buffer(new char[1 << 18]);
    for (;;) {
      std::size_t n;
      if (auto ec = ReadFull(fd.get(), buffer.get(), 1 << 18, n)) return ec;
      content.append(buffer.get(), n);
      if (n < (1 << 18)) return {};
    }
  }

  std::error_code OpenToRead(const Path& path, std::unique_ptr<ReadableFile>& file) override {
    Fd fd(-1);
    struct stat st;
    if (auto ec = OpenRegular(path, fd, st)) return ec;
    file = PreadReader(fd.Release(), static_cast<std::uint64_t>(st.st_size));
    return {};
  }

  std::error_code LockFolder(const Path& path, std::unique_ptr<FolderLock>& lock) override {
    // flock on the folder itself: no file is left in the output, and the
    // lock goes with the descriptor when the process dies, however.
    auto held = std::make_unique<HeldFlock>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (held->fd.get() < 0) return LastError();
    if (::flock(held->fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return make_error_code(FileProblem::InUse);
      return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF
                 ? std::make_error_code(std::errc::not_supported)
                 : LastError();
    }
    lock = std::move(held);
    return {};
  }

 private:
  struct HeldFlock final : FolderLock {
    explicit HeldFlock(int d) : fd(d) {}
    Fd fd;
  };

  std::atomic<bool> tmpfileWorks_{true};
  AbilitiesCache abilities_;
};

}  // namespace

std::int64_t UnixSeconds(std::int64_t ticks) {
  // Nanoseconds, rounded down also before 1970.
  return ticks >= 0 ? ticks / 1000000000 : -((-ticks + 999999999) / 1000000000);
}

FileSystem& Native() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace fsys

