// The placer's part for identical files: a file whose content stands
// already under a name the rules could give it (or, with --skip-duplicates,
// anywhere below OUTPUT) counts as placed there, where its sidecars can
// stand beside it; a move's source goes once that file is known durable.
#include "engine/fs/FileOperationError.h"
#include "engine/run/DurableBatch.h"
#include "engine/run/FilePlacer.h"
#include "engine/run/PlacementJournal.h"

using pathtext::kSep;

bool FilePlacer::TakeIdentical(std::size_t index, const Path& candidate, const FileDate& date) {
  const auto found = IdenticalAtName(index, candidate);
  if (!found || !SidecarsFit(index, candidate)) return false;
  SidecarsBefore(index, candidate, date);
  CountAsPlaced(index, *found, date);
  if (sidecars_ && sidecars_->MediaOf(index)) sidecarAt_[index] = {candidate, lastMediaAt_, SidecarAt::How::Identical};
  return true;
}

std::optional<Identical> FilePlacer::IdenticalAtName(std::size_t index, const Path& candidate) {
  auto found = IdenticalAt(fs_, candidate, files_[index]);
  if (found && sharesName_[index]) found->placedByRun = placedShared_.count(candidate) > 0;
  return found;
}

std::optional<Identical> FilePlacer::IdenticalUnderAnyName(std::size_t index, const Placement& target,
                                                           std::optional<fsys::FileState>& source, bool atTurn) {
  const Path& path = files_[index];
  const PathView name = options_.name ? PathView(target.name) : pathtext::LastPiece(path, kSep);
  const Path& copyFolder = target.twin;
  // At its turn, only where its sidecars can follow; ahead, PlaceAtTurn checks that.
  const auto fits = [&](const Path& at) { return !atTurn || SidecarsFit(index, at); };
  const auto stated = [&] {
    if (source) return true;
    fsys::FileState state;
    if (fs_.Stat(path, state)) return false;
    source = state;
    return true;
  };
  {
    // Helpers ask for moves ahead; a folder is listed at its first question,
    // before any file of this run can land in it.
    std::lock_guard lock(earlierMutex_);
    if (earlier_.MayHold(target.ownFolder, copyFolder, name)) {
      if (!stated()) return std::nullopt;
      if (const auto match = earlier_.Find(target.ownFolder, copyFolder, name, path, *source); match && fits(match->path))
        return Identical{match->path, match->same, *source, match->state};
    }
  }
  if (!library_ || !stated()) return std::nullopt;
  const auto match = library_->Find(path, *source, atTurn);
  if (!match || !fits(match->path)) return std::nullopt;
  return Identical{match->path, match->same, *source, match->state, true, match->placed};
}

void FilePlacer::CountAsPlaced(std::size_t index, const Identical& found, const FileDate& date,
                               std::optional<Hash128> hash) {
  // Compared byte for byte: the source's hash is the content's found there.
  if (hashes_ && !hash) hash = HashOfSource(index, found.source);
  Placed(index, found.path, date);
  if (journal_)
    journal_->FileAhead({FileOutcome::Action::Identical, false, files_[index], found.path, found.source, found.existing,
                         hash ? &*hash : nullptr});
  // The source itself already stands where it belongs. Under a second name
  // of its own, a move cut between the link that gave it its new name and
  // the removal of the old one (where a rename cannot refuse to replace):
  // the old name goes now, once the new one is durable, as the move meant.
  if (found.same == fsys::Sameness::SameFile) {
    const bool halfMoved = erase_ && HalfMoved(files_[index], found);
    if (halfMoved) batch_.RecordUnflushed(found.path, 0, found.existing.device);
    return Report(index, FileOutcome::Action::Identical, found.path, date, halfMoved, found.source,
                  halfMoved ? found.existing : fsys::FileState{}, false, found.elsewhere, found.placedByRun, hash);
  }
  // Identical content already there, maybe not yet on disk.
  batch_.RecordUnflushed(found.path, 0, found.existing.device);
  Report(index, FileOutcome::Action::Identical, found.path, date, erase_, found.source, found.existing, false,
         found.elsewhere, found.placedByRun, hash);
}

// Two names of one file, each its own entry in a folder, on a file system
// where a move may be left so (its rename cannot refuse to replace): never
// one entry reached by two paths (a folder linked or mounted in another's
// place), whose removal would take the file's only name. Each folder is
// looked at through "." so that a link to it is followed.
bool FilePlacer::HalfMoved(const Path& source, const Identical& found) {
  if (found.source.names < 2) return false;
  const Path folder = pathtext::Parent(found.path);
  if (fs_.AbilitiesOf(folder, false).noReplaceRename) return false;
  if (pathtext::LastPiece(source, kSep) != pathtext::LastPiece(found.path, kSep)) return true;
  fsys::FileState from, to;
  if (fs_.Stat(pathtext::Join(pathtext::Parent(source), BC_PATH(".")), from) ||
      fs_.Stat(pathtext::Join(folder, BC_PATH(".")), to))
    return false;
  return !from.SameFile(to);
}
