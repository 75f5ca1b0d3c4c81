#include "engine/fs/FileSystem.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>

namespace fsys {
namespace {

std::atomic<FileSystem*> current{nullptr};
std::atomic<std::atomic<std::uint64_t>*> copyCounter{nullptr};

// A temporary name in the destination folder, renamed (or linked) to the
// final name, and removed when not published.
class NamedCopy final : public UnnamedCopy {
 public:
  NamedCopy(FileSystem& fs, Path temp, FileState state) : fs_(fs), temp_(std::move(temp)), state_(state) {}
  ~NamedCopy() override {
    if (!published_) fs_.Remove(temp_);
  }
  NamedCopy(const NamedCopy&) = delete;
  NamedCopy& operator=(const NamedCopy&) = delete;

  std::error_code Publish(const Path& to, bool& linked) override {
    linked = false;
    auto ec = fs_.RenameNoReplace(temp_, to);
    if (ec == std::errc::not_supported) {
      linked = true;
      ec = fs_.Link(temp_, to);
      if (!ec) fs_.Remove(temp_);
    }
    if (!ec) published_ = true;
    return ec;
  }

  FileState State() const override { return state_; }

  std::error_code SetModified(std::int64_t ticks) override {
    if (auto ec = fs_.SetModified(temp_, ticks)) return ec;
    FileState now;
    if (!fs_.Stat(temp_, now)) state_ = now;
    return {};
  }

 private:
  FileSystem& fs_;
  Path temp_;
  FileState state_;
  bool published_ = false;
};

}  // namespace

Path TemporaryName(const Path& folder) {
  static const Path token = pathtext::Number(std::random_device{}() % 1000000000u);
  static std::atomic<std::uint64_t> counter{0};
  Path temp = folder;
  if (!temp.empty() && temp.back() != pathtext::kSep) temp += pathtext::kSep;
  return temp + BC_PATH(".brindlecot-") + token + BC_PATH("-") + pathtext::Number(counter++) + BC_PATH(".tmp");
}

std::unique_ptr<UnnamedCopy> TemporaryCopy(FileSystem& fs, Path temp, FileState state) {
  return std::make_unique<NamedCopy>(fs, std::move(temp), state);
}

std::error_code FileSystem::CopyUnnamed(const Path& from, const Path& folder, std::unique_ptr<UnnamedCopy>& copy,
                                        FileState& source, const CopyOptions& options) {
  const auto tempIn = [](const Path& dir) { return TemporaryName(dir); };
  if (auto ec = Stat(from, source)) return ec;
  if (!source.regular) return FileProblem::NotRegularFile;
  // The extra copies go into temporary names of their own, written by the
  // same CopyNew: the source is read once.
  std::vector<ExtraFile> extras;
  std::vector<ExtraCopy*> wanted;
  for (ExtraCopy& e : options.also)
    if (!e.error) wanted.push_back(&e);
  for (int attempt = 0;; ++attempt) {
    const Path temp = tempIn(folder);
    extras.clear();
    for (ExtraCopy* e : wanted) extras.push_back({tempIn(e->folder), {}});
    std::uint64_t size = 0;
    auto ec = CopyNew(from, temp, size, {options.hash, {}, extras});
    const auto dropExtras = [&] {
      for (ExtraFile& x : extras)
        if (x.error != std::errc::file_exists) Remove(x.to);
    };
    // The name was taken: never remove what another made.
    if (ec == std::errc::file_exists && attempt < 100) {
      dropExtras();
      continue;
    }
    if (ec == std::errc::file_exists) {
      dropExtras();
      return ec;
    }
    // Unchanged from before the copy to after it, so the copy is whole.
    FileState after, made;
    if (!ec) ec = Stat(from, after);
    if (!ec && (!after.Unchanged(source) || size != source.size)) ec = FileProblem::SourceChanged;
    if (!ec) ec = Stat(temp, made);
    if (ec) {
      Remove(temp);
      dropExtras();
      return ec;
    }
    for (std::size_t i = 0; i < extras.size(); ++i) {
      ExtraFile& x = extras[i];
      FileState extra;
      if (!x.error) x.error = Stat(x.to, extra);
      if (x.error) {
        if (x.error != std::errc::file_exists) Remove(x.to);
        wanted[i]->error = x.error;
        continue;
      }
      wanted[i]->copy = TemporaryCopy(*this, std::move(x.to), extra);
    }
    copy = TemporaryCopy(*this, std::move(temp), made);
    return {};
  }
}

std::error_code FileSystem::ListSized(const Path& folder,
                                      const std::function<void(const DirEntry&, std::uint64_t)>& each) {
  return List(folder, [&](const DirEntry& e) {
    if (e.type != EntryType::File) return each(e, 0);
    FileState st;
    if (Stat(pathtext::Join(folder, e.name), st) || !st.regular) return each(DirEntry{e.name, EntryType::Other}, 0);
    each(e, st.size);
  });
}

std::error_code FileSystem::SetModified(const Path&, std::int64_t) {
  return std::make_error_code(std::errc::not_supported);
}

std::error_code FileSystem::RemoveFolder(const Path&) { return std::make_error_code(std::errc::not_supported); }

std::error_code FileSystem::CreateLog(const Path&, std::unique_ptr<LogFile>&) {
  return std::make_error_code(std::errc::not_supported);
}

std::error_code FileSystem::ReadAll(const Path&, std::string&) { return std::make_error_code(std::errc::not_supported); }

std::error_code FileSystem::OpenToRead(const Path&, std::unique_ptr<ReadableFile>&) {
  return std::make_error_code(std::errc::not_supported);
}

std::error_code FileSystem::LockFolder(const Path&, std::unique_ptr<FolderLock>&) {
  return std::make_error_code(std::errc::not_supported);
}
bool FileSystem::IgnoresCase(const Path&) { return false; }

Abilities FileSystem::AbilitiesOf(const Path&, bool) { return Abilities{}; }

bool IsPlaceholder(const FileState& state) {
  const std::int64_t off = UnixSeconds(state.modified) - kPlaceholderSeconds;
  return state.regular && state.size == 0 && off >= -86400 && off <= 86400;
}

bool IsProbeName(PathView name) {
  const PathView head = BC_PATH(".brindlecot-probe-"), tail = BC_PATH(".tmp");
  return name.size() > head.size() + tail.size() && name.substr(0, head.size()) == head &&
         name.substr(name.size() - tail.size()) == tail;
}

bool SameTimeAt(std::int64_t grain, std::int64_t recorded, std::int64_t found) {
  constexpr std::int64_t kSecond = kTicksPerSecond;
  if (recorded == found) return true;
  const std::int64_t off = std::llabs(found - recorded);
  // On the grid, less than one step away: the same time, kept coarser (a
  // file system may round either way).
  const auto onGrid = [&](std::int64_t step) { return step > 1 && found % step == 0 && off < step; };
  if (grain > 0) return onGrid(grain);
  return onGrid(kSecond / 10'000'000) || onGrid(kSecond / 100) || onGrid(kSecond) || onGrid(2 * kSecond);
}

bool SameFileOn(const Abilities& abilities, const FileState& a, const FileState& b) {
  if (abilities.keepsIdentity) return a.SameFile(b);
  return a.device == b.device && a.regular == b.regular && a.link == b.link && a.size == b.size &&
         a.modified == b.modified;
}

void SetCopyCounter(std::atomic<std::uint64_t>* counter) { copyCounter.store(counter); }

std::atomic<std::uint64_t>* CopyCounter() { return copyCounter.load(std::memory_order_relaxed); }

FileSystem& Current() {
  FileSystem* fs = current.load(std::memory_order_acquire);
  return fs ? *fs : Native();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(current.exchange(&fs)) {}

ScopedFileSystem::~ScopedFileSystem() { current.store(previous_); }

std::error_code MakeFolders(FileSystem& fs, const Path& folder, const std::function<void(const Path&)>& ahead,
                            Path& failedAt) {
  if (fs.IsFolder(folder)) return {};
  if (ahead) ahead(folder);
  std::error_code ec = fs.MakeFolder(folder);
  if (ec == std::errc::no_such_file_or_directory) {
    const Path parent = pathtext::Parent(folder);
    if (parent == folder || parent.empty()) {
      failedAt = folder;
      return ec;
    }
    if (auto up = MakeFolders(fs, parent, ahead, failedAt)) return up;
    ec = fs.MakeFolder(folder);
  }
  if (ec == std::errc::file_exists && fs.IsFolder(folder)) return {};
  if (ec) failedAt = folder;
  return ec;
}

}  // namespace fsys
