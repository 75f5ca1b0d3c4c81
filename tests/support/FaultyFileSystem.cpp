#include "support/FaultyFileSystem.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#ifndef _WIN32
#include "engine/fs/PosixAbilities.h"
#endif

namespace support {

const char* CallName(Call c) {
  switch (c) {
    case Call::List: return "List";
    case Call::IsFolder: return "IsFolder";
    case Call::MakeFolder: return "MakeFolder";
    case Call::RenameNoReplace: return "RenameNoReplace";
    case Call::Link: return "Link";
    case Call::CopyNew: return "CopyNew";
    case Call::Stat: return "Stat";
    case Call::Compare: return "Compare";
    case Call::Digest: return "Digest";
    case Call::Flush: return "Flush";
    case Call::Remove: return "Remove";
    case Call::RemoveFolder: return "RemoveFolder";
    case Call::CreateLog: return "CreateLog";
    case Call::ReadAll: return "ReadAll";
    case Call::OpenToRead: return "OpenToRead";
    case Call::SetModified: return "SetModified";
    case Call::Append: return "Append";
    case Call::Sync: return "Sync";
  }
  return "?";
}

void FaultyFileSystem::Add(Fault f) {
  std::lock_guard lock(mutex_);
  faults_.push_back(Armed{std::move(f), 0});
}

void FaultyFileSystem::MovesAcrossDevices(const Path& folder) {
  Fault xdev;
  xdev.call = Call::RenameNoReplace;
  xdev.every = true;
  xdev.pathContains = folder + pathtext::kSep;
  xdev.error = std::make_error_code(std::errc::cross_device_link);
  xdev.acrossOnly = true;
  Add(std::move(xdev));
}

std::vector<CallRecord> FaultyFileSystem::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

int FaultyFileSystem::Fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

const Fault* FaultyFileSystem::Match(Call c, const Path& path, const Path& path2) {
  std::lock_guard lock(mutex_);
  for (auto& a : faults_) {
    if (a.fault.call != c) continue;
    const Path& where = a.fault.toPath ? path2 : path;
    if (!a.fault.pathContains.empty() && where.find(a.fault.pathContains) == Path::npos) continue;
    if (a.fault.acrossOnly && path2.find(a.fault.pathContains) != Path::npos) continue;
    const int n = ++a.seen;
    if (n == a.fault.nth || (a.fault.every && n > a.fault.nth)) {
      ++fired_;
      return &a.fault;
    }
  }
  return nullptr;
}

bool FaultyFileSystem::Inject(Call c, const Path& path, std::error_code& ec, const Path& path2) {
  const Fault* f = Match(c, path, path2);
  if (!f) return false;
  if (f->before) f->before(path);
  ec = f->error;
  return static_cast<bool>(ec);
}

std::error_code FaultyFileSystem::Record(Call c, const Path& path, const Path& path2, std::error_code result) {
  std::lock_guard lock(mutex_);
  log_.push_back(CallRecord{c, path, path2, result});
  return result;
}

std::error_code FaultyFileSystem::List(const Path& folder, const std::function<void(const fsys::DirEntry&)>& each) {
  std::error_code ec;
  if (Inject(Call::List, folder, ec)) return Record(Call::List, folder, {}, ec);
  if (listOrder_ == Order::AsListed) return Record(Call::List, folder, {}, inner_.List(folder, each));
  // The names are the lister's own only during its call: kept here.
  std::vector<std::pair<Path, fsys::EntryType>> entries;
  ec = inner_.List(folder, [&](const fsys::DirEntry& e) { entries.emplace_back(Path(e.name), e.type); });
  std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    return listOrder_ == Order::Ascending ? a.first < b.first : b.first < a.first;
  });
  for (const auto& [name, type] : entries) each({name, type});
  return Record(Call::List, folder, {}, ec);
}

bool FaultyFileSystem::IsFolder(const Path& path) {
  std::error_code ec;
  if (Inject(Call::IsFolder, path, ec)) {
    Record(Call::IsFolder, path, {}, ec);
    return false;
  }
  const bool yes = inner_.IsFolder(path);
  Record(Call::IsFolder, path, {}, {});
  return yes;
}

std::error_code FaultyFileSystem::MakeFolder(const Path& path) {
  std::error_code ec;
  if (Inject(Call::MakeFolder, path, ec)) return Record(Call::MakeFolder, path, {}, ec);
  return Record(Call::MakeFolder, path, {}, inner_.MakeFolder(path));
}

std::error_code FaultyFileSystem::RenameNoReplace(const Path& from, const Path& to) {
  std::error_code ec;
  if (Inject(Call::RenameNoReplace, from, ec, to)) return Record(Call::RenameNoReplace, from, to, ec);
#ifndef _WIN32
  if (placeholders_) {
    fsys::Abilities at = inner_.AbilitiesOf(pathtext::Parent(to), false);
    at.noReplaceRename = false;
    at.links = false;
    return Record(Call::RenameNoReplace, from, to, fsys::posix::RenameWithoutReplacing(from, to, at));
  }
#endif
  return Record(Call::RenameNoReplace, from, to, inner_.RenameNoReplace(from, to));
}

std::error_code FaultyFileSystem::Link(const Path& from, const Path& to) {
  std::error_code ec;
  if (Inject(Call::Link, from, ec)) return Record(Call::Link, from, to, ec);
  return Record(Call::Link, from, to, inner_.Link(from, to));
}

namespace {

// A copy cut off mid-file: the destination exists and holds `bytes` of the source.
void WritePart(const Path& from, const Path& to, std::uint64_t bytes) {
  if (bytes == 0) return;
  std::ifstream in(std::filesystem::path(from), std::ios::binary);
  std::ofstream out(std::filesystem::path(to), std::ios::binary);
  std::unique_ptr<char[]> buf(new char[bytes]);
  in.read(buf.get(), static_cast<std::streamsize>(bytes));
  out.write(buf.get(), in.gcount());
}

}  // namespace

std::error_code FaultyFileSystem::CopyNew(const Path& from, const Path& to, std::uint64_t& size,
                                          const fsys::CopyOptions& options) {
  size = 0;
  const Fault* f = Match(Call::CopyNew, from, to);
  if (f && f->before) f->before(from);
  if (f && f->error) {
    WritePart(from, to, f->partialBytes);
    return Record(Call::CopyNew, from, to, f->error);
  }
  // Each extra destination counts as a copy of its own, as a disk that
  // fails the writes into it fails that one alone; the others are written
  // by the one inner call, which reads the source once.
  std::vector<fsys::ExtraFile> passed;
  std::vector<std::size_t> which;
  for (std::size_t i = 0; i < options.alsoTo.size(); ++i) {
    fsys::ExtraFile& x = options.alsoTo[i];
    if (x.error) continue;
    const Fault* g = Match(Call::CopyNew, from, x.to);
    if (g && g->before) g->before(from);
    if (g && g->error) {
      WritePart(from, x.to, g->partialBytes);
      x.error = g->error;
      Record(Call::CopyNew, from, x.to, x.error);
      continue;
    }
    passed.push_back(x);
    which.push_back(i);
  }
  fsys::CopyOptions inner = options;
  inner.alsoTo = passed;
  const auto ec = inner_.CopyNew(from, to, size, inner);
  for (std::size_t k = 0; k < passed.size(); ++k) options.alsoTo[which[k]].error = passed[k].error;
  Record(Call::CopyNew, from, to, ec);
  for (const fsys::ExtraFile& x : passed) Record(Call::CopyNew, from, x.to, ec ? ec : x.error);
  return ec;
}

std::error_code FaultyFileSystem::Stat(const Path& path, fsys::FileState& state) {
  std::error_code ec;
  if (Inject(Call::Stat, path, ec)) return Record(Call::Stat, path, {}, ec);
  ec = inner_.Stat(path, state);
  if (!ec && renumbers_) state.inode = std::hash<Path>{}(path) | std::uint64_t{1} << 63;
  return Record(Call::Stat, path, {}, ec);
}

std::error_code FaultyFileSystem::Compare(const Path& a, const Path& b, fsys::Sameness& result) {
  std::error_code ec;
  if (Inject(Call::Compare, a, ec)) return Record(Call::Compare, a, b, ec);
  return Record(Call::Compare, a, b, inner_.Compare(a, b, result));
}

std::error_code FaultyFileSystem::Digest(const Path& path, Hash128& digest) {
  std::error_code ec;
  if (Inject(Call::Digest, path, ec)) return Record(Call::Digest, path, {}, ec);
  ec = inner_.Digest(path, digest);
  if (!ec && digest_) digest = *digest_;
  return Record(Call::Digest, path, {}, ec);
}

std::error_code FaultyFileSystem::Flush(const Path& folder, const std::vector<Path>& files) {
  std::error_code ec;
  if (Inject(Call::Flush, folder, ec)) return Record(Call::Flush, folder, {}, ec);
  return Record(Call::Flush, folder, {}, inner_.Flush(folder, files));
}

std::error_code FaultyFileSystem::Remove(const Path& path) {
  std::error_code ec;
  if (Inject(Call::Remove, path, ec)) return Record(Call::Remove, path, {}, ec);
  return Record(Call::Remove, path, {}, inner_.Remove(path));
}

std::error_code FaultyFileSystem::SetModified(const Path& path, std::int64_t ticks) {
  std::error_code ec;
  if (Inject(Call::SetModified, path, ec)) return Record(Call::SetModified, path, {}, ec);
  return Record(Call::SetModified, path, {}, inner_.SetModified(path, ticks));
}

std::error_code FaultyFileSystem::RemoveFolder(const Path& path) {
  std::error_code ec;
  if (Inject(Call::RemoveFolder, path, ec)) return Record(Call::RemoveFolder, path, {}, ec);
  return Record(Call::RemoveFolder, path, {}, inner_.RemoveFolder(path));
}

class FaultyFileSystem::FaultyLog final : public fsys::LogFile {
 public:
  FaultyLog(FaultyFileSystem& fs, Path path, std::unique_ptr<fsys::LogFile> inner)
      : fs_(fs), path_(std::move(path)), inner_(std::move(inner)) {}
  std::error_code Append(std::string_view data) override {
    std::error_code ec;
    if (fs_.Inject(Call::Append, path_, ec)) return fs_.Record(Call::Append, path_, {}, ec);
    return fs_.Record(Call::Append, path_, {}, inner_->Append(data));
  }
  std::error_code Sync() override {
    std::error_code ec;
    if (fs_.Inject(Call::Sync, path_, ec)) return fs_.Record(Call::Sync, path_, {}, ec);
    return fs_.Record(Call::Sync, path_, {}, inner_->Sync());
  }

 private:
  FaultyFileSystem& fs_;
  Path path_;
  std::unique_ptr<fsys::LogFile> inner_;
};

std::error_code FaultyFileSystem::CreateLog(const Path& path, std::unique_ptr<fsys::LogFile>& log) {
  std::error_code ec;
  if (Inject(Call::CreateLog, path, ec)) return Record(Call::CreateLog, path, {}, ec);
  std::unique_ptr<fsys::LogFile> inner;
  ec = inner_.CreateLog(path, inner);
  if (!ec) log = std::make_unique<FaultyLog>(*this, path, std::move(inner));
  return Record(Call::CreateLog, path, {}, ec);
}

std::error_code FaultyFileSystem::ReadAll(const Path& path, std::string& content) {
  std::error_code ec;
  if (Inject(Call::ReadAll, path, ec)) return Record(Call::ReadAll, path, {}, ec);
  return Record(Call::ReadAll, path, {}, inner_.ReadAll(path, content));
}

bool FaultyFileSystem::IgnoresCase(const Path& folder) {
  return ignoresCase_ >= 0 ? ignoresCase_ == 1 : inner_.IgnoresCase(folder);
}

fsys::Abilities FaultyFileSystem::AbilitiesOf(const Path& folder, bool mayWrite) {
  fsys::Abilities a = inner_.AbilitiesOf(folder, mayWrite);
  if (timeGrain_) {
    a.timeGrain = *timeGrain_;
    a.learnt = true;
  }
  if (keepsIdentity_) a.keepsIdentity = *keepsIdentity_;
  if (renumbers_) a.keepsIdentity = false;
  if (noReplaceRename_) a.noReplaceRename = *noReplaceRename_;
  return a;
}

std::error_code FaultyFileSystem::OpenToRead(const Path& path, std::unique_ptr<fsys::ReadableFile>& file) {
  std::error_code ec;
  if (Inject(Call::OpenToRead, path, ec)) return Record(Call::OpenToRead, path, {}, ec);
  return Record(Call::OpenToRead, path, {}, inner_.OpenToRead(path, file));
}

}  // namespace support
