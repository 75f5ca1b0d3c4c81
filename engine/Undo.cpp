#include "engine/Undo.h"

#include <algorithm>
#include <unordered_set>

#include "engine/FileOperationError.h"
#include "engine/FileSystem.h"

namespace {

using pathtext::kSep;
using Result = UndoStep::Result;
using Why = UndoStep::Why;

bool Absent(std::error_code ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

Path Parent(const Path& p) {
  const auto cut = p.find_last_of(kSep);
  if (cut == Path::npos) return BC_PATH(".");
  return cut == 0 ? p.substr(0, 1) : p.substr(0, cut);
}

// A stat that tells "not there" apart from a failure, which it throws.
bool Exists(fsys::FileSystem& fs, const Path& path, fsys::FileState& state) {
  const auto ec = fs.Stat(path, state);
  if (!ec) return true;
  if (Absent(ec)) return false;
  throw FileOperationError(FileOperation::Restore, path, ec);
}

class Undoer {
 public:
  Undoer(bool copyRun, bool dryRun) : fs_(fsys::Current()), copyRun_(copyRun), dryRun_(dryRun) {}

  UndoStep File(const JournalRecord& r) {
    UndoStep s;
    s.record = &r;
    try {
      if (r.action == FileOutcome::Action::Identical)
        Identical(r, s);
      else if (copyRun_)
        Copied(r, s);
      else
        Moved(r, s);
    } catch (const FileOperationError& e) {
      s.result = Result::Left;
      s.why = Why::Failed;
      s.error = e.what();
    }
    return s;
  }

  std::size_t Folders(const std::vector<const JournalRecord*>& folders) {
    std::size_t removed = 0;
    for (const JournalRecord* f : folders) {
      if (dryRun_) {
        if (fs_.IsFolder(f->source)) ++removed;
        continue;
      }
      // Not empty, gone already, or never made: left as it is.
      if (!fs_.RemoveFolder(f->source)) ++removed;
    }
    return removed;
  }

 private:
  // The file at the destination is the one the run placed, as it was.
  static bool Matches(const fsys::FileState& d, const JournalRecord& r) {
    return d.regular && d.size == r.size && d.modified == r.modified;
  }

  static void Set(UndoStep& s, Result result, Why why = Why::None) {
    s.result = result;
    s.why = why;
  }

  // Moved by rename or by copy, maybe under a numbered name.
  void Moved(const JournalRecord& r, UndoStep& s) {
    fsys::FileState d, src;
    const bool there = Exists(fs_, r.destination, d);
    const bool sourceThere = Exists(fs_, r.source, src);
    if (!there) return Set(s, sourceThere ? Result::NothingToDo : Result::Left, sourceThere ? Why::None : Why::DestinationGone);
    if (!Matches(d, r)) {
      // Another file at the name while the source stands: the record was
      // an attempt that found the name taken.
      if (sourceThere && d.inode != r.fileId) return Set(s, Result::NothingToDo);
      return Set(s, Result::Left, Why::DestinationChanged);
    }
    if (sourceThere) {
      // A run stopped between placing the file and deleting its source, or
      // an undo between copying it back and deleting the sorted one: that
      // copy may not be on disk yet, and must be before the sorted one goes.
      if (Same(r.source, r.destination) == fsys::Sameness::Different) return Set(s, Result::Left, Why::SourceTaken);
      if (!dryRun_) {
        const Path folder = Parent(r.source);
        if (auto ec = fs_.Flush(folder, {r.source})) throw FileOperationError(FileOperation::Flush, folder, ec);
        Remove(r.destination);
      }
      return Set(s, Result::SortedRemoved);
    }
    Restore(r, s, true);
  }

  // Copied by a copy run: its copy goes only while the source stands as it was.
  void Copied(const JournalRecord& r, UndoStep& s) {
    fsys::FileState d, src;
    if (!Exists(fs_, r.destination, d)) return Set(s, Result::NothingToDo);
    if (!Matches(d, r)) return Set(s, Result::Left, Why::DestinationChanged);
    if (!Exists(fs_, r.source, src) || !Matches(src, r)) return Set(s, Result::Left, Why::SourceChanged);
    // The same size and time may be another file's: then the content tells.
    if (d.inode != r.fileId && Same(r.source, r.destination) == fsys::Sameness::Different)
      return Set(s, Result::Left, Why::DestinationChanged);
    if (!dryRun_) Remove(r.destination);
    Set(s, Result::CopyRemoved);
  }

  // The file's content stood there before: never removed. A move run
  // deleted the source, which gets a copy back.
  void Identical(const JournalRecord& r, UndoStep& s) {
    fsys::FileState d, src;
    if (copyRun_ || Exists(fs_, r.source, src)) return Set(s, Result::NothingToDo);
    if (!Exists(fs_, r.destination, d)) return Set(s, Result::Left, Why::DestinationGone);
    if (!d.regular || d.size != r.size || d.inode != r.fileId) return Set(s, Result::Left, Why::DestinationChanged);
    Restore(r, s, false);
  }

  fsys::Sameness Same(const Path& a, const Path& b) {
    fsys::Sameness same = fsys::Sameness::Different;
    if (auto ec = fs_.Compare(a, b, same)) throw FileOperationError(FileOperation::Compare, a, ec);
    return same;
  }

  void Remove(const Path& p) {
    if (auto ec = fs_.Remove(p)) throw FileOperationError(FileOperation::Delete, p, ec);
  }

  // Puts the file at `r.destination` back at `r.source`, by a rename where
  // it can (with `move`), else by a copy made durable and checked before
  // the sorted one goes.
  void Restore(const JournalRecord& r, UndoStep& s, bool move) {
    Set(s, Result::Restored);
    if (dryRun_) return;
    // Files of one folder come back together: its check once for them all.
    const Path folder = Parent(r.source);
    if (folder != madeFolder_) {
      MakeFolders(folder);
      madeFolder_ = folder;
    }
    if (move) {
      const auto ec = fs_.RenameNoReplace(r.destination, r.source);
      if (!ec) return;
      if (ec == std::errc::file_exists) return Set(s, Result::Left, Why::SourceTaken);
      if (ec != std::errc::cross_device_link && ec != std::errc::not_supported)
        throw FileOperationError(FileOperation::Rename, r.destination, ec);
    }
    std::unique_ptr<fsys::UnnamedCopy> copy;
    fsys::FileState read;
    if (auto ec = fs_.CopyUnnamed(r.destination, folder, copy, read))
      throw FileOperationError(FileOperation::Copy, r.destination, ec);
    bool linked = false;
    if (auto ec = copy->Publish(r.source, linked)) {
      if (ec == std::errc::file_exists) return Set(s, Result::Left, Why::SourceTaken);
      throw FileOperationError(linked ? FileOperation::Link : FileOperation::Rename, r.source, ec);
    }
    if (!move) return;
    if (auto ec = fs_.Flush(folder, {r.source})) throw FileOperationError(FileOperation::Flush, folder, ec);
    if (Same(r.source, r.destination) != fsys::Sameness::SameContent)
      throw FileOperationError(FileOperation::Verify, r.source, FileProblem::CopyMismatch);
    Remove(r.destination);
  }

  // The source's folders, parents first; the undo leaves them in place.
  void MakeFolders(const Path& folder) {
    if (fs_.IsFolder(folder)) return;
    auto ec = fs_.MakeFolder(folder);
    if (Absent(ec)) {
      const Path parent = Parent(folder);
      if (parent == folder) throw FileOperationError(FileOperation::CreateFolder, folder, ec);
      MakeFolders(parent);
      ec = fs_.MakeFolder(folder);
    }
    if (ec && !(ec == std::errc::file_exists && fs_.IsFolder(folder)))
      throw FileOperationError(FileOperation::CreateFolder, folder, ec);
  }

  fsys::FileSystem& fs_;
  Path madeFolder_;  // the last source folder made or found
  const bool copyRun_;
  const bool dryRun_;
};

}  // namespace

UndoTotals Undo(const std::vector<JournalRecord>& records, bool copyRun, bool dryRun,
                const std::function<bool(const UndoStep&)>& step) {
  Undoer undo(copyRun, dryRun);
  std::unordered_set<PathView> handled;
  std::vector<const JournalRecord*> folders;
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    if (r->kind == JournalRecord::Kind::Folder) {
      folders.push_back(&*r);
      continue;
    }
    // The newest record of a source is what the run did with it.
    if (!handled.insert(r->source).second) continue;
    if (!step(undo.File(*r))) return {true, 0};
  }
  // Newest first is children first; deepest first still, should helper
  // threads have told two branches' folders interleaved.
  std::stable_sort(folders.begin(), folders.end(), [](const JournalRecord* a, const JournalRecord* b) {
    return std::count(a->source.begin(), a->source.end(), kSep) > std::count(b->source.begin(), b->source.end(), kSep);
  });
  return {false, undo.Folders(folders)};
}
