#pragma once
// A file system for tests that passes every call to another one (the real
// one by default) and makes chosen calls fail: the Nth call of one
// operation, optionally only among calls on paths holding a given text.
// CI runs as root, which ignores permissions, so faults come through here.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/fs/FileSystem.h"

namespace support {

enum class Call {
  List, IsFolder, MakeFolder, RenameNoReplace, Link, CopyNew, Stat, Compare, Digest, Flush, Remove,
  RemoveFolder, CreateLog, ReadAll, OpenToRead, SetModified,
  Append, Sync,  // on a LogFile made by CreateLog; the path is the log's
};

const char* CallName(Call c);

struct Fault {
  Call call = Call::List;
  // The Nth matching call (1 = the first) fails; with `every`, that one and
  // all later ones.
  int nth = 1;
  bool every = false;
  // Only calls whose first path holds this text count ("" = all calls).
  Path pathContains;
  // The error returned instead of doing the call; empty with `before`.
  std::error_code error;
  // CopyNew only: this many bytes of the source are written to the
  // destination before the call fails, as a copy cut off mid-file.
  std::uint64_t partialBytes = 0;
  // Runs just before the chosen call, which then goes through (or fails
  // with `error` if one is set).
  std::function<void(const Path& path)> before;
  // Renames only: calls whose second path holds `pathContains` too do not
  // count, as a rename within one file system.
  bool acrossOnly = false;
  // CopyNew only: `pathContains` is looked for in the copy's destination,
  // as a disk that fills up fails the writes into it, whatever they copy.
  bool toPath = false;
};

// One call seen, with its first path, second path (if any) and outcome.
struct CallRecord {
  Call call;
  Path path;
  Path path2;
  std::error_code result;
};

class FaultyFileSystem final : public fsys::FileSystem {
 public:
  explicit FaultyFileSystem(fsys::FileSystem& inner = fsys::Native()) : inner_(inner) {}

  void Add(Fault f);
  // Every rename of a file below `folder` to a place outside it fails as
  // across file systems, so that each file of a move takes the copy, flush,
  // check and delete road.
  void MovesAcrossDevices(const Path& folder);
  // Lets the engine call from several threads at once, as it does on the
  // real file systems; off by default so that calls keep one order.
  void SetConcurrent(bool on) { concurrent_ = on; }
  bool Concurrent() const override { return concurrent_; }
  // Says that names ignore case (or compare exactly) wherever asked,
  // instead of asking the file system below.
  void SetIgnoresCase(bool ignores) { ignoresCase_ = ignores ? 1 : 0; }
  // Says that the file system keeps modification times at `grain` (ticks),
  // or that its inodes tell nothing, wherever asked, as if learnt there.
  void SetTimeGrain(std::int64_t grain) { timeGrain_ = grain; }
  void SetKeepsIdentity(bool keeps) { keepsIdentity_ = keeps; }
  // Says whether a rename can refuse to replace there (FUSE's cannot).
  void SetNoReplaceRename(bool has) { noReplaceRename_ = has; }
  // Renames take each name with a placeholder, as on exFAT or FAT through
  // FUSE (no link, no rename that refuses to replace), and say so when asked
  // what the file system can do. POSIX only.
  void SetPlaceholders(bool on) {
    placeholders_ = on;
    noReplaceRename_ = !on;
  }
  // Stat gives a file the inode number of the name it was asked by, as
  // sshfs gives each name of a file its own (and says so when asked what
  // it can do).
  void SetRenumbers(bool on) { renumbers_ = on; }
  // Lists each folder's entries sorted by name, ascending or descending,
  // so that a test can show a result holds whichever order a disk lists.
  enum class Order { AsListed, Ascending, Descending };
  void SetListOrder(Order order) { listOrder_ = order; }
  // Every Digest that reads its file answers `digest`, as if all hashes
  // collided: only the byte comparison can then tell files apart.
  void SetDigest(std::uint64_t digest) { digest_ = Hash128{digest, digest}; }
  // Calls seen so far, in order.
  std::vector<CallRecord> Log() const;
  // How many of the faults fired.
  int Fired() const;

  std::error_code List(const Path& folder, const std::function<void(const fsys::DirEntry&)>& each) override;
  bool IsFolder(const Path& path) override;
  std::error_code MakeFolder(const Path& path) override;
  std::error_code RenameNoReplace(const Path& from, const Path& to) override;
  std::error_code Link(const Path& from, const Path& to) override;
  std::error_code CopyNew(const Path& from, const Path& to, std::uint64_t& size,
                          const fsys::CopyOptions& options) override;
  std::error_code Stat(const Path& path, fsys::FileState& state) override;
  std::error_code Compare(const Path& a, const Path& b, fsys::Sameness& result) override;
  std::error_code Digest(const Path& path, Hash128& digest) override;
  std::error_code Flush(const Path& folder, const std::vector<Path>& files) override;
  std::error_code Remove(const Path& path) override;
  std::error_code SetModified(const Path& path, std::int64_t ticks) override;
  std::error_code RemoveFolder(const Path& path) override;
  std::error_code CreateLog(const Path& path, std::unique_ptr<fsys::LogFile>& log) override;
  std::error_code ReadAll(const Path& path, std::string& content) override;
  std::error_code OpenToRead(const Path& path, std::unique_ptr<fsys::ReadableFile>& file) override;
  // The real lock, neither logged nor faulted.
  std::error_code LockFolder(const Path& path, std::unique_ptr<fsys::FolderLock>& lock) override {
    return inner_.LockFolder(path, lock);
  }
  bool IgnoresCase(const Path& folder) override;
  fsys::Abilities AbilitiesOf(const Path& folder, bool mayWrite) override;

 private:
  class FaultyLog;
  // The fault that applies to this call, if any (counting it).
  const Fault* Match(Call c, const Path& path, const Path& path2 = {});
  std::error_code Record(Call c, const Path& path, const Path& path2, std::error_code result);
  // Applies a matching fault: its `before` runs; true with `ec` set when the call must fail.
  bool Inject(Call c, const Path& path, std::error_code& ec, const Path& path2 = {});

  fsys::FileSystem& inner_;
  mutable std::mutex mutex_;
  struct Armed {
    Fault fault;
    int seen = 0;
  };
  std::vector<Armed> faults_;
  std::vector<CallRecord> log_;
  int fired_ = 0;
  Order listOrder_ = Order::AsListed;
  bool concurrent_ = false;
  int ignoresCase_ = -1;  // -1: as the file system below says
  std::optional<Hash128> digest_;
  std::optional<std::int64_t> timeGrain_;
  std::optional<bool> keepsIdentity_;
  std::optional<bool> noReplaceRename_;
  bool renumbers_ = false;
  bool placeholders_ = false;
};

}  // namespace support
