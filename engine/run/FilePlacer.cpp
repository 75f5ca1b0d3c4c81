#include "engine/run/FilePlacer.h"

#include "engine/fs/FileOperationError.h"
#include "engine/run/DurableBatch.h"
#include "engine/run/PlacementJournal.h"

using pathtext::kSep;

FilePlacer::FilePlacer(fsys::FileSystem& fs, const RunSettings& settings, const std::vector<Path>& files,
                       DurableBatch& batch)
    : fs_(fs),
      runFolder_(settings.runFolder),
      runDay_(settings.runDay),
      erase_(settings.erase),
      files_(files),
      options_(settings.Options()),
      first_(FirstOfName(files)),
      // Under --name any two files may take one name: each may meet another.
      sharesName_(options_.name ? std::vector<bool>(files.size(), true) : SharesName(files)),
      // Under --name the names are known only as each file is read: claimed
      // in list order instead (claims_).
      renameAhead_(options_.layout && !options_.name && erase_ ? FirstOfName(files, true) : std::vector<bool>{}),
      makeFolder_(settings.makeFolder),
      statRenamed_(settings.outcome && settings.outcomeSizes),
      // Backups are checked against the hash of the bytes the copy read: the source is not read again for it.
      hashes_(settings.hashes || !settings.backups.empty()),
      batch_(batch),
      journal_(settings.journal),
      library_(settings.library),
      imported_(settings.imported),
      sidecars_(settings.sidecars && settings.sidecars->AnyListed() ? settings.sidecars : nullptr),
      dating_(settings.sidecars),
      sidecarsLeft_(settings.sidecarsLeft),
      named_(settings.named),
      claims_(options_.name && erase_ ? std::make_unique<NameClaims>() : nullptr),
      earlier_(fs),
      backups_(fs, settings.output, settings.backups, settings.journal) {}

void FilePlacer::Prepare(std::size_t first, std::span<PreparedFile* const> group) noexcept {
  try {
    PrepareGroup(first, group, false);
  } catch (...) {
    // Out of memory between the files: those left with nothing done fail at their turn.
    for (PreparedFile* p : group)
      if (!p->failure && !p->identical && !p->importedBefore && !p->renamed && !p->copy && !p->copyError)
        p->failure = std::current_exception();
  }
}

void FilePlacer::PrepareGroup(std::size_t first, std::span<PreparedFile* const> group, bool atTurn) {
  // The entries after these wait for their claims: made, or passed.
  struct Claiming {
    NameClaims* claims;
    std::size_t first, end;
    ~Claiming() {
      if (claims) claims->Pass(first, end);
    }
  } claiming{atTurn ? nullptr : claims_.get(), first, first + group.size()};
  std::vector<std::size_t> renames;  // of the group, the moves left to rename
  renames.reserve(group.size());
  for (std::size_t k = 0; k < group.size(); ++k) {
    try {
      if (PlaceAhead(first + k, *group[k], atTurn)) renames.push_back(k);
    } catch (...) {
      group[k]->failure = std::current_exception();
    }
  }
  if (claiming.claims) {
    try {
      // A rename ahead into a name an earlier entry still means to take
      // waits for its turn.
      const std::vector<bool> free = claims_->Claim(
          first, first + group.size(), [&](std::size_t index) { return NamesAhead(index, *group[index - first]); });
      std::erase_if(renames, [&](std::size_t k) {
        if (free[k]) return false;
        group[k]->renameAtTurn = true;
        return true;
      });
    } catch (...) {
      for (const std::size_t k : renames) group[k]->renameAtTurn = true;
      renames.clear();
    }
  }
  if (journal_ && !renames.empty()) {
    // Every record of the group is written before any of its files is named,
    // so that a run killed at any moment leaves no file placed unrecorded.
    try {
      std::vector<Path> destinations;
      std::vector<PlacedFile> records;
      destinations.reserve(renames.size());
      records.reserve(renames.size());
      for (const std::size_t k : renames) {
        PreparedFile& p = *group[k];
        destinations.push_back(Candidate(p.target, 1));
        records.push_back({PlacedAction(1, true), false, files_[first + k], destinations.back(), p.source, p.source,
                           p.hash ? &*p.hash : nullptr});
      }
      journal_->FilesAhead(records);
    } catch (...) {
      for (const std::size_t k : renames) group[k]->failure = std::current_exception();
      return;
    }
  }
  for (const std::size_t k : renames) {
    try {
      RenameAhead(first + k, *group[k]);
    } catch (...) {
      group[k]->failure = std::current_exception();
    }
  }
}

bool FilePlacer::PlaceAhead(std::size_t index, PreparedFile& p, bool atTurn) {
  const Path& source = files_[index];
  std::optional<fsys::FileState> state;
  if (const auto media = sidecars_ ? sidecars_->MediaOf(index) : std::nullopt) {
    if (!atTurn) {
      p.deferred = true;
      return false;
    }
    // It stays with its media: never counted as placed by a file elsewhere.
    p.target = BesideMedia(index, *media);
    p.identicalChecked = true;
  } else {
    p.target = Place(runFolder_, source, index, first_[index], options_, runDay_,
                     dating_ ? dating_->Of(index) : std::span<const Path>{});
    if (named_) (*named_)[index] = p.target.named;  // this entry's alone: any thread
  }
  if (library_ && !p.identicalChecked) {
    // A file that may repeat one placed before it is looked for only once
    // those stand, as a plan looks: at its turn.
    if (!atTurn && library_->Repeats(index)) {
      // Its content is read here, beside the others ahead, not at its turn.
      library_->HashAhead(source);
      p.deferred = true;
      return false;
    }
    // Before any folder is made or byte copied: a duplicate needs neither.
    p.identical = IdenticalUnderAnyName(index, p.target, state, atTurn);
    p.identicalChecked = true;
    if (p.identical) {
      if (hashes_) p.hash = HashOfSource(index, p.identical->source);
      return false;
    }
  }
  // Nothing is made or written for a file left: its sidecars go with it.
  if (imported_ && !(sidecars_ && sidecars_->MediaOf(index)) && FoundBefore(index, p, state, atTurn)) return false;
  MakeFolder(p.target.ownFolder);
  if (p.target.folder != p.target.ownFolder) MakeFolder(p.target.folder);
  // With backups a move copies too: its source stays in the input until
  // every copy is checked, which a rename would not wait for.
  if (!erase_ || backups_.Any()) {
    p.copyError = CopyAhead(index, p, backups_.Any());
    return false;
  }
  if (!p.identicalChecked) {
    // Looked for before the rename, as a copy looks before it publishes.
    p.identical = IdenticalUnderAnyName(index, p.target, state, atTurn);
    p.identicalChecked = true;
    if (p.identical) {
      if (hashes_) p.hash = HashOfSource(index, p.identical->source);
      return false;
    }
  }
  if (journal_ || hashes_) {
    // The record holds what undo checks: the size, the time and the inode.
    if (state)
      p.source = *state;
    else if (auto ec = fs_.Stat(source, p.source))
      throw FileOperationError(FileOperation::Rename, source, ec);
  }
  // A rename reads nothing: its content is read once now, as it is recorded
  // (or was, for --skip-imported).
  if (hashes_ && !p.hash) p.hash = HashOfSource(index, p.source);
  // A media file with sidecars is renamed at its turn, as they are: a run
  // stopped after it never leaves it placed and them behind.
  if ((!renameAhead_.empty() && !renameAhead_[index]) || (sidecars_ && sidecars_->Leads(index))) {
    p.renameAtTurn = true;
    return false;
  }
  return true;
}

std::vector<Path> FilePlacer::NamesAhead(std::size_t index, const PreparedFile& p) const {
  if (p.failure || p.identical || p.importedBefore || p.target.name.empty() || (sidecars_ && sidecars_->MediaOf(index))) return {};
  std::vector<Path> names{Candidate(p.target, 1)};
  if (sidecars_)
    for (std::size_t j = index + 1; j < files_.size() && sidecars_->MediaOf(j) == index; ++j)
      names.push_back(Candidate(WithMedia(names.front(), files_, *sidecars_, j), 1));
  return names;
}

void FilePlacer::RenameAhead(std::size_t index, PreparedFile& p) {
  // A move within one file system is a rename: nothing copied or flushed.
  const Path& source = files_[index];
  p.renamed = fs_.RenameNoReplace(source, Candidate(p.target, 1));
  if (fsys::CrossDevice(*p.renamed)) p.copyError = CopyAhead(index, p, false);
}

std::error_code FilePlacer::CopyAhead(std::size_t index, PreparedFile& p, bool backups) {
  Hash128 hash;
  // The bytes read for OUTPUT's copy make the backups' too: the source is read once.
  std::vector<BackupAhead> ahead;
  if (backups) ahead = backups_.Ahead(p.target.folder);
  const auto ec = fs_.CopyUnnamed(files_[index], p.target.folder, p.copy, p.source, {hashes_ ? &hash : nullptr, ahead});
  if (!ec && hashes_) p.hash = hash;
  if (!ec) p.backups = std::move(ahead);
  return ec;
}

Hash128 FilePlacer::HashOfSource(std::size_t index, const fsys::FileState& before) {
  const Path& source = files_[index];
  Hash128 hash;
  if (auto ec = fs_.Digest(source, hash)) throw FileOperationError(FileOperation::Hash, source, ec);
  fsys::FileState after;
  if (auto ec = fs_.Stat(source, after)) throw FileOperationError(FileOperation::Hash, source, ec);
  if (!after.Unchanged(before)) throw FileOperationError(FileOperation::Verify, source, FileProblem::SourceChanged);
  return hash;
}

bool FilePlacer::FoundBefore(std::size_t index, PreparedFile& p, std::optional<fsys::FileState>& state, bool atTurn) {
  if (!state) {
    fsys::FileState st;
    // Unreadable here: the placement meets it and tells why.
    if (fs_.Stat(files_[index], st)) return false;
    state = st;
  }
  if (!imported_->MayHold(state->size)) return false;
  if (!p.identicalChecked) {
    p.identical = IdenticalUnderAnyName(index, p.target, state, atTurn);
    p.identicalChecked = true;
    if (p.identical) {
      if (hashes_) p.hash = HashOfSource(index, p.identical->source);
      return true;
    }
  }
  const Hash128 hash = HashOfSource(index, *state);
  // Read once: a rename records it, a copy hashes what it reads anyway.
  if (hashes_) p.hash = hash;
  if (!imported_->Holds(state->size, hash)) return false;
  p.importedBefore = true;
  p.source = *state;
  return true;
}

void FilePlacer::LeaveImported(std::size_t index, const PreparedFile& p) {
  // Never deleted on a record alone: a move leaves it in the input too.
  if (sidecars_)
    for (std::size_t j = index + 1; j < files_.size() && sidecars_->MediaOf(j) == index; ++j) {
      fsys::FileState st;
      fs_.Stat(files_[j], st);  // for its size alone
      Report(j, FileOutcome::Action::ImportedBefore, Path(), p.target.date, false, st);
    }
  Report(index, FileOutcome::Action::ImportedBefore, Path(), p.target.date, false, p.source, {}, false, false, false,
         p.hash);
}

void FilePlacer::MakeFolder(const Path& folder) {
  std::lock_guard lock(foldersMutex_);
  if (madeFolders_.find(folder) != madeFolders_.end()) return;
  makeFolder_(folder);
  madeFolders_.insert(folder);
}

void FilePlacer::PlaceAtTurn(std::size_t index, PreparedFile& p) {
  if (sidecars_ && sidecars_->MediaOf(index)) return;  // placed at its media's turn
  backupsAhead_.clear();  // what an earlier file left unpublished
  const auto again = [&] {
    p = PreparedFile{};
    PreparedFile* const alone[] = {&p};
    PrepareGroup(index, alone, true);
  };
  if (p.deferred) again();
  if (p.failure) std::rethrow_exception(p.failure);
  if (!sidecars_ || !sidecars_->Leads(index)) return PlaceMedia(index, p);
  turnName_ = p.target.name;
  // What the sidecars of an earlier media did is done with; a retry of this
  // one finds its own.
  if (sidecarsOf_ != index) {
    sidecarAt_.clear();
    sidecarsOf_ = index;
  }
  // An identical file found ahead whose sidecars' names beside it are taken
  // by now: looked for again, where they can follow.
  if (p.identical && !SidecarsFit(index, p.identical->path)) {
    again();
    if (p.failure) std::rethrow_exception(p.failure);
  }
  try {
    PlaceMedia(index, p);
  } catch (...) {
    // The sidecars placed stand, and are told.
    ReleaseSidecars();
    throw;
  }
  ReleaseSidecars();
}

void FilePlacer::PlaceMedia(std::size_t index, PreparedFile& p) {
  if (p.importedBefore) return LeaveImported(index, p);
  if (p.identical) {
    SidecarsBefore(index, p.identical->path, p.target.date);
    return CountAsPlaced(index, *p.identical, p.target.date, p.hash);
  }
  const Path& source = files_[index];
  const bool withSidecars = sidecars_ && sidecars_->Leads(index);
  // A name its sidecars cannot follow counts as taken. They are placed
  // first: a run killed between leaves the media in the input, and the
  // next run places it beside them, its own name there free.
  const auto renameTo = [&](const Path& candidate) {
    if (withSidecars) {
      fsys::FileState there;
      if ((!fs_.Stat(candidate, there) && !TakenBack(candidate, there)) || !SidecarsFit(index, candidate))
        return std::make_error_code(std::errc::file_exists);
      SidecarsBefore(index, candidate, p.target.date);
      SidecarSourcesGone();
    }
    return fs_.RenameNoReplace(source, candidate);
  };
  if (p.renameAtTurn) {
    if (journal_) JournalRename(index, p, 1);
    p.renamed = renameTo(Candidate(p.target, 1));
  }
  if (p.renamed) {
    // Renamed (or counted as placed) under some name, or across devices: copied.
    const auto sourceSize = [&] {
      fsys::FileState st;
      return fs_.Stat(source, st) ? std::uint64_t{0} : st.size;
    };
    const bool copy = FirstName(
        p.target,
        [&](unsigned n, const Path& candidate) -> std::optional<bool> {
          if (journal_ && n > 1) JournalRename(index, p, n);
          const std::error_code ec = n == 1 ? *p.renamed : renameTo(candidate);
          if (!ec) {
            ReportRenamed(index, n, candidate, p.target.date, p.hash);
            return false;
          }
          if (fsys::CrossDevice(ec)) return true;
          if (ec != std::errc::file_exists) throw MoveFailure(fs_, FileOperation::Rename, source, candidate, ec);
          if (TakeIdentical(index, candidate, p.target.date)) return false;
          TakeSidecarsBack(index, candidate);
          if (!withSidecars) Refused(Candidate(p.target, 1), n, candidate);
          return std::nullopt;
        },
        withSidecars ? nullptr : &taken_, sourceSize);
    if (!copy) return;
  }
  CopyThenPublish(index, p);
}

void FilePlacer::ReportRenamed(std::size_t index, unsigned n, const Path& destination, const FileDate& date,
                               const std::optional<Hash128>& hash) {
  fsys::FileState placed;
  if (statRenamed_) fs_.Stat(destination, placed);
  Report(index, PlacedAction(n, true), destination, date, false, placed, {}, false, false, false, hash);
  Indexed(index, destination);
  Placed(index, destination, date);
}

void FilePlacer::Indexed(std::size_t index, const Path& destination) {
  if (sharesName_[index]) placedShared_.insert(destination);
  // A sidecar is no photo a later file may repeat; a file of a shot is.
  if (library_ && !(sidecars_ && sidecars_->MediaOf(index) && !sidecars_->IsCompanion(index)))
    library_->AddPlaced(destination, destination, library_->SizeOf(index), files_[index]);
}

void FilePlacer::JournalRename(std::size_t index, PreparedFile& p, unsigned n) {
  // Attempt 1 was told ahead with the source's state, or is told now for
  // a rename left to the file's turn.
  journal_->FileAhead({PlacedAction(n, true), false, files_[index], Candidate(p.target, n), p.source, p.source,
                       p.hash ? &*p.hash : nullptr});
}

void FilePlacer::CopyThenPublish(std::size_t index, PreparedFile& p) {
  const Path& source = files_[index];
  const Placement& target = p.target;
  if (!p.backups.empty()) backupsAhead_[index] = std::move(p.backups);
  // A copy made ahead is dropped unpublished if an earlier one counts.
  if (!p.identicalChecked) {
    std::optional<fsys::FileState> state;
    if (p.copy) state = p.source;
    if (auto found = IdenticalUnderAnyName(index, target, state, true)) {
      SidecarsBefore(index, found->path, p.target.date);
      return CountAsPlaced(index, *found, p.target.date);
    }
  }
  if (!p.copy && !p.copyError) p.copyError = CopyAhead(index, p, backups_.Any());
  if (!p.backups.empty()) backupsAhead_[index] = std::move(p.backups);
  if (p.copyError) {
    const auto op = p.copyError == FileProblem::SourceChanged ? FileOperation::Verify : FileOperation::Copy;
    throw FileOperationError(op, source, p.copyError);
  }
  // Which file the copy is: told to the journal, checked before a move
  // deletes its source, and where it lies, for the flush.
  const fsys::FileState placed = p.copy->State();
  const bool withSidecars = sidecars_ && sidecars_->Leads(index);
  const bool sidecar = sidecars_ && sidecars_->MediaOf(index);
  const auto copied = [&] { return p.source.size; };
  const bool lone = !withSidecars && !sidecar;
  const auto attempt = [&](unsigned n, const Path& candidate) -> std::optional<bool> {
    if (withSidecars) {
      // The sidecars first, as for a rename.
      fsys::FileState there;
      if (!fs_.Stat(candidate, there) && !TakenBack(candidate, there)) {
        if (TakeIdentical(index, candidate, p.target.date)) return true;
        return std::nullopt;
      }
      if (!SidecarsFit(index, candidate)) return std::nullopt;
      SidecarsBefore(index, candidate, p.target.date);
    }
    bool linked = false;
    if (journal_)
      journal_->FileAhead({PlacedAction(n, erase_), true, source, candidate, p.source, placed, p.hash ? &*p.hash : nullptr});
    const auto ec = p.copy->Publish(candidate, linked);
    if (!ec) {
      batch_.RecordUnflushed(candidate, p.source.size, placed.device);
      Report(index, PlacedAction(n, erase_), candidate, target.date, erase_, p.source, placed, true, false, false,
             p.hash);
      Indexed(index, candidate);
      Placed(index, candidate, target.date);
      if (sidecar) sidecarAt_[index] = {candidate, lastMediaAt_, SidecarAt::How::Published};
      return true;
    }
    // The copy's own name is ours, or none: the failure is the name it was to get.
    if (ec != std::errc::file_exists)
      throw FileOperationError(linked ? FileOperation::Link : FileOperation::Rename, candidate, ec,
                               FileOperationError::Side::To);
    if (TakeIdentical(index, candidate, p.target.date)) return true;
    // A sidecar takes the one name beside its media's, or none.
    if (sidecar) {
      SidecarLeft(index);
      return true;
    }
    TakeSidecarsBack(index, candidate);
    if (lone) Refused(Candidate(target, 1), n, candidate);
    return std::nullopt;
  };
  FirstName(target, attempt, lone ? &taken_ : nullptr, copied);
}

bool FilePlacer::TakenBack(const Path& name, const fsys::FileState& there) {
  return fsys::IsPlaceholder(there) && !fs_.AbilitiesOf(pathtext::Parent(name), false).noReplaceRename;
}

void FilePlacer::Refused(const Path& plain, unsigned n, const Path& candidate) {
  fsys::FileState there;
  if (!fs_.Stat(candidate, there)) taken_.Refused(plain, n, there.size);
}
