// The thin class: the run folder, folder making, the plans, and the copy
// run, whose pieces live in files named after what they do.
#include "engine/FileHandler.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <unordered_map>

#include "engine/run/Backups.h"
#include "engine/run/CopyRun.h"
#include "engine/rules/EarlierCopies.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/OutputLock.h"
#include "engine/run/Placement.h"
#include "engine/run/PlacementJournal.h"
#include "worker/BackgroundWorker.h"

using pathtext::kSep;

FileHandler::FileHandler(Path InPutDir, Path OutputDir, CollectOptions options)
    : in(std::move(InPutDir)), out(std::move(OutputDir)), options_(std::move(options)) {
  Directory.push(in);
}

void FileHandler::SetOutcomeHook(OutcomeHook hook, bool sizes) {
  outcome_ = std::move(hook);
  outcomeSizes_ = sizes;
}


Path FileHandler::RunDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char date[32];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  return pathtext::FromUtf8(date);
}

Path FileHandler::RunFolder() const {
  Path folder = out;
  if (options_.layout) {
    if (folder.empty() || folder.back() != kSep) folder += kSep;
    return folder;
  }
  folder += kSep;
  folder += RunDay();
  folder += kSep;
  return folder;
}

void FileHandler::CreateDirectory(const Path& dirName) {
  auto& fs = fsys::Current();
  // Without its trailing separators; the journal hears of each folder made.
  Path folder = dirName;
  while (folder.size() > 1 && folder.back() == kSep) folder.pop_back();
  std::function<void(const Path&)> ahead;
  if (journal_) ahead = [this](const Path& f) { journal_->FolderAhead(f); };
  Path failedAt;
  const std::error_code ec = fsys::MakeFolders(fs, folder, ahead, failedAt);
  if (!ec) return;
  if (ec == std::errc::file_exists || ec == std::errc::not_a_directory) {
    // Name what stands in the way, and say what it is, rather than "File
    // exists" or "Not a directory" on a folder below it.
    for (Path at = failedAt;;) {
      fsys::FileState st;
      if (!fs.Stat(at, st) && !fs.IsFolder(at))
        throw FileOperationError(FileOperation::CreateFolder, at,
                                 st.link ? FileProblem::LinkToNoFolder : FileProblem::NotAFolder);
      const auto cut = at.find_last_of(kSep);
      if (cut == Path::npos || cut == 0) break;
      at.resize(cut);
    }
  }
  throw FileOperationError(FileOperation::CreateFolder, failedAt, ec);
}

void FileHandler::Plan(const std::function<void(const Path&, const Path&)>& each) const {
  const Path runFolder = RunFolder(), runDay = RunDay();
  const std::vector<bool> first = FirstOfName(FileList);
  Path media;  // where the last media file goes: its sidecars go beside it
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    if (sidecars_.MediaOf(i)) {
      each(FileList[i], Candidate(WithMedia(media, FileList, sidecars_, i), 1));
      continue;
    }
    const Placement p = Place(runFolder, FileList[i], i, first[i], options_, runDay, SidecarsOf(i));
    media = Candidate(p, 1);
    each(FileList[i], media);
  }
}

std::unordered_map<Path, std::size_t> FileHandler::Skipped() const {
  std::unordered_map<Path, std::size_t> skipped = left_.Counts();
  for (const Path& s : sidecarsLeft_) ++skipped[Path(scan::ExtensionOf(pathtext::LastPiece(s, kSep)))];
  return skipped;
}

OutcomeHook FileHandler::Outcomes() const {
  if (!outcome_ || (!sidecars_.AnyListed() && !options_.name)) return outcome_;
  return [this](const FileOutcome& o) {
    const auto media = sidecars_.MediaOf(o.index);
    if (!media && !options_.name) return outcome_(o);
    FileOutcome f = o;
    // A file of a shot takes its leader's name: named as that one was.
    if (options_.name && !sidecars_.BesideOf(o.index)) f.named = named_[media ? *media : o.index];
    if (!media) return outcome_(f);
    if (const auto beside = sidecars_.BesideOf(o.index))
      f.sidecarOf = &FileList[*beside];
    else
      f.shotOf = &FileList[*media];
    outcome_(f);
  };
}

std::unique_ptr<LibraryIndex> FileHandler::IndexLibrary(const BackgroundWorker* bw) const {
  if (!library_.skipDuplicates || FileList.empty()) return nullptr;
  auto index = std::make_unique<LibraryIndex>(fsys::Current());
  std::function<bool()> stop;
  if (bw) stop = [bw] { return bw->CancellationPending(); };
  index->Walk(out, in, library_.journal, stop);
  unlisted_ = {index->Unlisted(), index->FirstUnlisted()};
  index->ExpectRun(FileList);
  return index;
}

bool FileHandler::ImportedBeforeHolds(fsys::FileSystem& fs, const Path& source, const fsys::FileState& state) const {
  if (!imported_ || !imported_->MayHold(state.size)) return false;
  Hash128 hash;
  if (auto ec = fs.Digest(source, hash)) throw FileOperationError(FileOperation::Plan, source, ec);
  return imported_->Holds(state.size, hash);
}

void FileHandler::PlanRun(bool Erase, const BackgroundWorker* bw) const {
  auto& fs = fsys::Current();
  sidecarsLeft_.clear();
  named_.assign(options_.name ? FileList.size() : 0, NameOrigin{});
  const std::unique_ptr<LibraryIndex> library = IndexLibrary(bw);
  if (bw && bw->CancellationPending()) return;
  const Path runFolder = RunFolder(), runDay = RunDay();
  const std::vector<bool> first = FirstOfName(FileList);
  EarlierCopies earlier(fs);
  const Backups backups(fs, out, backups_, nullptr);
  // Names this plan gave, and the source each went to: a run would find
  // that source's file there. Where the output's file system ignores case,
  // "a.JPG" is taken once "a.jpg" is given, so names are kept as it
  // compares them. Only ASCII letters are folded: such file systems also
  // fold other letters ("É" and "é") by tables of their own, and a name
  // differing from another only there may be forecast unnumbered where the
  // run numbers it.
  const bool foldCase = fs.IgnoresCase(runFolder);
  const auto folded = [](const Path& name) { return pathtext::AsciiFolded(name); };
  std::unordered_map<Path, std::size_t> given;
  // As the run: a media file takes no name its sidecars cannot follow, nor
  // counts as placed by an identical file there.
  const auto sidecarsFit = [&](std::size_t i, const Path& candidate) {
    for (std::size_t j = i + 1; j < FileList.size() && sidecars_.MediaOf(j) == i; ++j) {
      const Path beside = Candidate(WithMedia(candidate, FileList, sidecars_, j), 1);
      const auto taken = foldCase ? given.find(folded(beside)) : given.find(beside);
      fsys::FileState st;
      if (taken == given.end() && fs.Stat(beside, st)) continue;
      if (!IdenticalAt(fs, taken != given.end() ? FileList[taken->second] : beside, FileList[j])) return false;
    }
    return true;
  };
  const OutcomeHook outcome = Outcomes();
  FileOutcome media;  // the last media file planned: its sidecars go beside it
  Path mediaName;     // the name it was planned under
  TakenNumbers numbers;
  // As a run tells it, once its sidecars are told: they are placed first.
  bool mediaHeld = false;
  const auto tellMedia = [&] {
    if (mediaHeld && outcome) outcome(media);
    mediaHeld = false;
  };
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const auto mediaOf = sidecars_.MediaOf(i);
    if (!mediaOf) tellMedia();
    if (bw && bw->CancellationPending()) return tellMedia();
    const Path& source = FileList[i];
    const Placement target = mediaOf ? WithMedia(media.destination, FileList, sidecars_, i, media.date)
                                     : Place(runFolder, source, i, first[i], options_, runDay, SidecarsOf(i));
    FileOutcome o;
    o.index = i;
    o.date = target.date;
    fsys::FileState state;
    // Nothing is copied here: the error says what failed, the plan.
    if (auto ec = fs.Stat(source, state)) throw FileOperationError(FileOperation::Plan, source, ec);
    o.size = state.size;
    // A sidecar stays with its media: never counted as placed elsewhere.
    std::optional<EarlierCopies::Match> match;
    if (!mediaOf) {
      if (options_.name) named_[i] = target.named;
      const PathView name = options_.name ? PathView(target.name) : pathtext::LastPiece(source, kSep);
      match = earlier.Find(target.ownFolder, target.twin, name, source, state);
    }
    if (match && !sidecarsFit(i, match->path)) match.reset();
    std::optional<LibraryIndex::Match> duplicate;
    if (!match && !mediaOf && library) duplicate = library->Find(source, state, true);
    if (duplicate && !sidecarsFit(i, duplicate->path)) duplicate.reset();
    // As the run: only a file not found in the library is imported before,
    // and what goes with it is left with it.
    if (mediaOf ? media.action == FileOutcome::Action::ImportedBefore
                : !match && !duplicate && ImportedBeforeHolds(fs, source, state)) {
      o.action = FileOutcome::Action::ImportedBefore;
    } else if (mediaOf) {
      // The one name beside its media's, or none: left in the input.
      const Path candidate = Candidate(target, 1);
      const auto taken = foldCase ? given.find(folded(candidate)) : given.find(candidate);
      fsys::FileState st;
      if (taken == given.end() && fs.Stat(candidate, st)) {
        // A file of a shot numbered with it is told as numbered too.
        const bool numbered = sidecars_.IsCompanion(i) &&
                              AttemptOf(pathtext::LastPiece(media.destination, kSep), mediaName) > 1;
        o.action = PlacedAction(numbered ? 2 : 1, Erase);
      } else if (IdenticalAt(fs, taken != given.end() ? FileList[taken->second] : candidate, source)) {
        o.action = FileOutcome::Action::Identical;
      } else {
        sidecarsLeft_.push_back(source);
        continue;
      }
      o.destination = candidate;
    } else if (match) {
      o.action = FileOutcome::Action::Identical;
      o.destination = match->path;
    } else if (duplicate) {
      o.action = FileOutcome::Action::Identical;
      o.destination = duplicate->path;
      o.elsewhere = true;
      o.placedByRun = duplicate->placed;
    } else {
      // The name a run takes: the first free one, or one holding the same content.
      const bool lone = !sidecars_.Leads(i);
      const auto attempt = [&](unsigned n, const Path& candidate) -> std::optional<bool> {
        const auto taken = foldCase ? given.find(folded(candidate)) : given.find(candidate);
        fsys::FileState st;
        const bool exists = taken != given.end() || !fs.Stat(candidate, st);
        const Path& there = taken != given.end() ? FileList[taken->second] : candidate;
        if (!exists) {
          if (!sidecarsFit(i, candidate)) return std::nullopt;
          o.action = PlacedAction(n, Erase);
        } else if (IdenticalAt(fs, there, source) && sidecarsFit(i, candidate)) {
          o.action = FileOutcome::Action::Identical;
          o.placedByRun = taken != given.end();
        } else {
          // As the run tells it: the size of what holds the name.
          if (lone && (taken == given.end() || !fs.Stat(there, st))) numbers.Refused(Candidate(target, 1), n, st.size);
          return std::nullopt;
        }
        o.destination = candidate;
        return true;
      };
      FirstName(target, attempt, lone ? &numbers : nullptr, [&] { return state.size; });
    }
    if (o.action != FileOutcome::Action::Identical && o.action != FileOutcome::Action::ImportedBefore) {
      given.emplace(foldCase ? folded(o.destination) : o.destination, i);
      // Its content would stand there, read from the source meanwhile.
      if (library && (!mediaOf || sidecars_.IsCompanion(i)))
        library->AddPlaced(o.destination, source, state.size, source);
    }
    if (backups.Any()) {
      o.backups = backups.Plan(source, o.destination);
      // As the run: a move keeps a source whose backup would fail.
      for (const FileBackup& b : o.backups) o.kept = o.kept || (Erase && b.state == FileBackup::State::Failed);
      if (o.kept && o.action == FileOutcome::Action::Moved) o.action = FileOutcome::Action::Copied;
    }
    if (!mediaOf) {
      media = o;
      mediaName = target.name;
      mediaHeld = i + 1 < FileList.size() && sidecars_.MediaOf(i + 1) == i;
      if (mediaHeld) continue;
    }
    if (outcome) outcome(o);
  }
  tellMedia();
}

void FileHandler::CopyFiles(bool Erase, BackgroundWorker& bw) {
  // The output is made, then held against undos and other runs, before
  // anything in it is looked at; a run with no file makes nothing.
  std::optional<OutputLock> lock;
  if (!FileList.empty()) {
    CreateDirectory(out);
    lock.emplace(out);
  }
  // A stop during the walk ends the run before any file is placed.
  sidecarsLeft_.clear();
  named_.assign(options_.name ? FileList.size() : 0, NameOrigin{});
  const std::unique_ptr<LibraryIndex> library = IndexLibrary(&bw);
  if (bw.CancellationPending()) return;
  RunSettings settings;
  settings.runFolder = RunFolder();
  settings.runDay = RunDay();
  settings.erase = Erase;
  settings.options = &options_;
  settings.makeFolder = [this](const Path& folder) { CreateDirectory(folder); };
  settings.outcome = Outcomes();
  settings.outcomeSizes = outcomeSizes_;
  settings.journal = journal_;
  settings.hashes = hashes_ || library_.hashes;
  settings.library = library.get();
  settings.imported = imported_;
  settings.sidecars = &sidecars_;
  settings.sidecarsLeft = &sidecarsLeft_;
  settings.named = options_.name ? &named_ : nullptr;
  settings.output = out;
  settings.backups = backups_;
  CopyRun run(settings, bw, FileList);
  run.Run();
}

void FileHandler::FindOutput() {
  output_.reset();
  fsys::FileState st;
  // With a separator after it, OUTPUT given as a link is the folder it leads to (on Linux).
  if (library_.outputApart && !fsys::Current().Stat(pathtext::Join(out, PathView()), st)) output_ = st;
}

void FileHandler::StartExplore() {
  FindOutput();
  while (!Directory.empty() || !junkFolders_.empty()) Explore();
  Directory.push(in);
}

void FileHandler::StartExplore(const BackgroundWorker& bw) {
  FindOutput();
  while (!Directory.empty() || !junkFolders_.empty()) {
    if (bw.CancellationPending()) {
      Directory = {};
      junkFolders_.clear();
      break;
    }
    Explore();
  }
  Directory.push(in);
}

void FileHandler::Explore() {
  // A junk folder is counted, a folder at a time like any other, so that a
  // stop request is heard within a large one too; it adds nothing to the
  // list, so its turn does not change the order of the files collected.
  if (!junkFolders_.empty()) {
    const scan::JunkFolder junk = std::move(junkFolders_.back());
    junkFolders_.pop_back();
    scan::CountJunkFolder(junk, left_, junkFolders_);
    return;
  }
  const Path folder = std::move(Directory.top());
  Directory.pop();
  // One stat per folder, none per file.
  if (output_) {
    fsys::FileState st;
    if (!fsys::Current().Stat(pathtext::Join(folder, PathView()), st) && st.SameFile(*output_)) {
      outputLeftOut_.push_back(folder);
      return;
    }
  }
  // Files are collected in listing order; sub-folders are pushed in listing
  // order once the listing is done, so the last listed is entered first.
  std::vector<Path> subfolders;
  scan::ListFolder(in, folder, options_, FileList, left_, subfolders, junkFolders_,
                   options_.LooksForSidecars() ? &sidecars_ : nullptr);
  for (auto& s : subfolders) Directory.push(std::move(s));
}

void FileHandler::CrateTxt() {
  for (const auto& p : FileList) std::cout << pathtext::ToUtf8(p) << '\n';
  std::cout.flush();
}
