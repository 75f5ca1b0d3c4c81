#pragma once
// A thin seam over the file operations of the engine. The engine calls them
// through Current(), so tests can wrap the real ones and make any call fail.
// Every operation reports failure as an error code and never throws.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/FileProblem.h"
#include "engine/fs/Hash128.h"
#include "engine/fs/PathText.h"

namespace fsys {

enum class EntryType { File, Folder, Link, Other };

// One entry of a folder listing, its name without the folder.
struct DirEntry {
  PathView name;
  EntryType type;
};

// What a destination that already exists holds compared to a source.
enum class Sameness { Different, SameContent, SameFile };

// Which file a name leads to and the state it was in: a source is deleted
// only while it is still the file that was copied, unchanged since.
struct FileState {
  std::uint64_t device = 0;  // Windows: the volume serial number
  std::uint64_t inode = 0;   // Windows: the file index
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the platform's own ticks
  std::int64_t changed = 0;   // status change (Linux) or change time (Windows)
  std::uint64_t names = 1;    // the names (hard links) the file has
  bool regular = false;       // a plain file, not a link, folder, FIFO or device
  bool link = false;          // a symbolic link (Windows: a reparse point)

  bool SameFile(const FileState& o) const { return device == o.device && inode == o.inode; }
  bool Unchanged(const FileState& o) const {
    return SameFile(o) && regular == o.regular && size == o.size && modified == o.modified && changed == o.changed;
  }
};

// What the file system holding a folder can do, learnt once per file system
// by trying it there (FileSystem::AbilitiesOf). FUSE file systems differ
// from the kernel's: exFAT and FAT through FUSE have neither a rename that
// refuses to replace nor links; sshfs gives a linked name a new inode.
struct Abilities {
  bool noReplaceRename = true;  // a rename can refuse to replace (renameat2 RENAME_NOREPLACE)
  bool links = true;            // a second name for a file (link)
  bool nameless = true;         // a file made with no name, given one later (O_TMPFILE)
  // A file keeps its device and inode from one name to another (a rename,
  // a link, a lookup by another letter case) and across a reopen: only then
  // do they tell one file from another.
  bool keepsIdentity = true;
  // The step of the modification times kept, in FileState ticks: 1 where
  // every tick is kept, 100 ns on NTFS, 1 s on exFAT through FUSE and
  // sshfs, 2 s on FAT.
  std::int64_t timeGrain = 1;
  bool ignoresCase = false;
  // A renamed file keeps its times (fusefat gives it the time of the rename).
  bool renameKeepsTimes = true;
  // A file's flush must name it: the file system's own flush (syncfs)
  // does not reach where the data is kept (FUSE hands it to a process).
  bool flushEachFile = false;
  // False where nothing could be tried (a dry run, a folder that cannot be
  // written): the answers above are what the file system's type suggests.
  bool learnt = true;
};

// The seconds since 1970 that a placeholder bears: the empty file a rename
// takes a name with where the file system can neither refuse to replace
// nor link (exFAT, FAT through FUSE), replaced by the file at once. 3 January
// 1980, within every file system's range and on each one's grid.
constexpr std::int64_t kPlaceholderSeconds = 315'705'600;

// Whether `state` is such a placeholder, left by a process killed between
// making it and the rename: an empty regular file of that time (a day
// either way, for a file system that keeps local time).
bool IsPlaceholder(const FileState& state);

// Whether `name` is one of the probe files AbilitiesOf makes: empty, ours,
// and left only by a process killed while it probed.
bool IsProbeName(PathView name);

// Whether two states of `path`s on one file system are one file: by
// identity where the file system keeps it, else by what it does keep
// (type, size and modification time), which a caller that deletes on it
// backs with a comparison of the bytes.
bool SameFileOn(const Abilities& abilities, const FileState& a, const FileState& b);

// Whether a modification time found is the one recorded, kept at the grain
// of a file system: with none learnt (grain 0), any of the grains above.
bool SameTimeAt(std::int64_t grain, std::int64_t recorded, std::int64_t found);

// A copy that has no final name yet. Publish gives it one without ever
// replacing a file; a copy never published is discarded with this object.
class UnnamedCopy {
 public:
  virtual ~UnnamedCopy() = default;
  // file_exists when `to` exists: the copy stays unnamed and can try another
  // name. `linked` tells whether the last attempt was a link (else a rename).
  virtual std::error_code Publish(const Path& to, bool& linked) = 0;
  // Which file the copy is, so that it can be told apart from a file that
  // took its name later.
  virtual FileState State() const = 0;
  // Sets the copy's modification time (ticks as FileState gives them)
  // before it has its name, so that it never stands there with another.
  virtual std::error_code SetModified(std::int64_t ticks) = 0;
};

// A file that is only ever appended to, for records a later run reads back.
class LogFile {
 public:
  virtual ~LogFile() = default;
  // Appends all of `data`, so that a process killed after the call returns
  // leaves it in the file.
  virtual std::error_code Append(std::string_view data) = 0;
  // Makes what was appended durable, on whichever file system the file lies.
  virtual std::error_code Sync() = 0;
};

// A regular file open for reading pieces of it at chosen places: the
// metadata of a photo or a video, never its whole content.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The size when opened.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `size` bytes at `offset` into `out`; `got` is less only at
  // the end of the file.
  virtual std::error_code ReadAt(std::uint64_t offset, void* out, std::size_t size, std::size_t& got) = 0;
};

// A further copy of the bytes a CopyUnnamed reads, into another folder (a
// backup disk), so that the source is read once for every destination. Its
// failure (`error`) fails it alone; one whose error is set already is skipped.
struct ExtraCopy {
  Path folder;
  std::unique_ptr<UnnamedCopy> copy;  // once made
  std::error_code error;
};

// The same for a CopyNew: a new file at `to` with the bytes of the copy.
struct ExtraFile {
  Path to;
  std::error_code error;
};

// What a copy does with the bytes it reads of its source, beside writing
// them: each byte is read once, for all of it.
struct CopyOptions {
  // Gets the XXH3-128 of the bytes read from the source, set once the copy
  // succeeded; none: nothing hashed, and the copy may stay in the kernel.
  Hash128* hash = nullptr;
  // CopyUnnamed: an unnamed copy into each of these folders too.
  std::span<ExtraCopy> also = {};
  // CopyNew: a new file at each of these paths too; a failed one may be
  // left behind, as `to` may.
  std::span<ExtraFile> alsoTo = {};
};

// For the platforms' own CopyUnnamed: a temporary name of ours in `folder`,
// and a copy under such a name, published by a rename (or a link) and
// removed when it is not.
Path TemporaryName(const Path& folder);
class FileSystem;
std::unique_ptr<UnnamedCopy> TemporaryCopy(FileSystem& fs, Path temp, FileState state);

// Held while a run or an undo writes into a folder; released with the object.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when the operations may be called from several threads at once;
  // the engine then works on the next files while it finishes one.
  virtual bool Concurrent() const { return false; }

  // Calls `each` for every entry directly inside `folder` ("." and ".."
  // excluded), in the platform's listing order. Links are reported as links,
  // never followed.
  virtual std::error_code List(const Path& folder, const std::function<void(const DirEntry&)>& each) = 0;
  // List, with the size of each regular file (0 for other entries), for a
  // walk that needs every file's size: the platforms read it with the
  // listing or beside it, rather than by a path per file. By default List
  // and a Stat per file; a file whose state cannot be read is an Other.
  virtual std::error_code ListSized(const Path& folder,
                                    const std::function<void(const DirEntry&, std::uint64_t size)>& each);
  // True when `path` names an existing folder (links to folders included).
  virtual bool IsFolder(const Path& path) = 0;
  // Creates one folder; its parent must exist. file_exists when it does.
  virtual std::error_code MakeFolder(const Path& path) = 0;
  // Renames without ever replacing: file_exists when `to` exists,
  // cross_device_link when both are not on one file system. A file system
  // without such a rename gets the soundest form it allows (a link and an
  // unlink, a placeholder of our own replaced); a stand-in may still say
  // not_supported.
  virtual std::error_code RenameNoReplace(const Path& from, const Path& to) = 0;
  // Adds the name `to` for the file `from` without replacing (file_exists).
  virtual std::error_code Link(const Path& from, const Path& to) = 0;
  // Copies the content, permissions and modification time of `from` into
  // the new file `to`, which must not exist (file_exists). `size` gets the
  // bytes copied. A partly written `to` may be left behind on failure.
  virtual std::error_code CopyNew(const Path& from, const Path& to, std::uint64_t& size,
                                  const CopyOptions& options = {}) = 0;
  // Copies `from` like CopyNew into a new file in `folder` that bears no
  // final name yet. By default a temporary name, made and published with the
  // operations above; a platform may keep the copy nameless until published.
  // `source` gets the state of `from` when it was opened; a source that is
  // not a regular file, or that changed while it was copied, fails the copy.
  virtual std::error_code CopyUnnamed(const Path& from, const Path& folder, std::unique_ptr<UnnamedCopy>& copy,
                                      FileState& source, const CopyOptions& options = {});
  // The state of what `path` names, links not followed.
  virtual std::error_code Stat(const Path& path, FileState& state) = 0;
  // Compares an existing file `a` with the regular file `b`. An `a` that is
  // not a regular file (a link, a FIFO, a device, a folder) is Different and
  // never opened; opening never waits (a FIFO swapped in meanwhile).
  virtual std::error_code Compare(const Path& a, const Path& b, Sameness& result) = 0;
  // The XXH3-128 of the content of a regular file: files with different
  // digests differ, equal digests still need Compare.
  virtual std::error_code Digest(const Path& path, Hash128& digest) = 0;
  // Makes the given files, and the folders holding their names, durable.
  // `files` are on the file system of `folder`: files on several file
  // systems take a call for each.
  virtual std::error_code Flush(const Path& folder, const std::vector<Path>& files) = 0;
  // Removes a file.
  virtual std::error_code Remove(const Path& path) = 0;
  // Sets the modification time of the regular file `path` (links not
  // followed), in the platform's ticks as FileState gives them;
  // not_supported by default.
  virtual std::error_code SetModified(const Path& path, std::int64_t ticks);
  // For the journal of a run and its undo; not_supported unless a file
  // system has them (a test's stand-in needs them only for those).
  // Removes an empty folder: directory_not_empty when it holds anything.
  virtual std::error_code RemoveFolder(const Path& path);
  // Creates the new file `path` (file_exists when it does) to append to; its
  // name is durable when this returns.
  virtual std::error_code CreateLog(const Path& path, std::unique_ptr<LogFile>& log);
  // Reads the whole regular file `path`.
  virtual std::error_code ReadAll(const Path& path, std::string& content);
  // Opens the regular file `path` to read pieces of it, never through a
  // link and never waiting (a FIFO in its place); not_supported by default.
  virtual std::error_code OpenToRead(const Path& path, std::unique_ptr<ReadableFile>& file);
  // Takes the advisory lock of the existing folder `path` without waiting:
  // FileProblem::InUse while another holder has it, not_supported where its
  // file system keeps no locks. Every process that takes it agrees; nothing
  // else is kept out.
  virtual std::error_code LockFolder(const Path& path, std::unique_ptr<FolderLock>& lock);

  // What the file system holding the existing folder `folder` can do:
  // learnt the first time it is asked for that file system, by a probe file
  // made, renamed, linked and removed in `folder`; then from memory. With
  // `mayWrite` false (a dry run) nothing is written: what was learnt, else
  // what its type suggests (`learnt` false). By default everything works,
  // with every tick kept.
  virtual Abilities AbilitiesOf(const Path& folder, bool mayWrite = true);

  // Whether the file system holding `folder` (or, while it does not exist,
  // its nearest existing ancestor) finds a name whatever the case of its
  // letters, as vfat, exFAT and NTFS under Windows do: there "a.JPG" is
  // taken once "a.jpg" stands. Only looks; writes nothing. By default names
  // compare exactly.
  virtual bool IgnoresCase(const Path& folder);
};

// A rename that cannot be one because the two paths lie on different file
// systems: the file is copied. A rename unsupported within one file system
// is no reason to copy.
inline bool CrossDevice(std::error_code ec) { return ec == std::errc::cross_device_link; }

// Makes `folder` and every missing parent, parents first; `ahead` (if any)
// hears of each folder just before it is made. An existing folder is left
// as it is. On failure, `failedAt` names the folder that could not be made.
std::error_code MakeFolders(FileSystem& fs, const Path& folder, const std::function<void(const Path&)>& ahead,
                            Path& failedAt);

// A counter the native copies add their bytes to as they go, chunk by
// chunk, so that a caller can show a large file's progress while it is
// copied; none by default. Set before a job starts, cleared after it.
void SetCopyCounter(std::atomic<std::uint64_t>* counter);
std::atomic<std::uint64_t>* CopyCounter();

// FileState's ticks in a second: nanoseconds, or Windows' 100 ns steps.
#ifdef _WIN32
inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
#else
inline constexpr std::int64_t kTicksPerSecond = 1'000'000'000;
#endif

// Seconds since 1970-01-01 UTC of a FileState time in the platform's ticks.
std::int64_t UnixSeconds(std::int64_t ticks);

// The platform's own operations.
FileSystem& Native();

// The operations the engine uses now: Native() unless a test installed others.
FileSystem& Current();

// Installs `fs` for its lifetime; for tests, before a job starts.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace fsys
