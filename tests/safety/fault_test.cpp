// Faults injected through the file-system seam: whatever operation fails,
// the job ends with an error naming the operation and the path, leaves no
// temporary file, keeps what it finished, and never deletes a source whose
// copy is not safely published.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <chrono>
#include <memory>

#include "base/FalseWarning.h"
#include "engine/FileHandler.h"
#include "engine/rules/Layout.h"
#include "engine/fs/FileOperationError.h"
#include "safety/SafetyChecks.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"
#include "worker/BackgroundWorker.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

using namespace safety;
using support::Call;
using support::Fault;

// Native text with "/" as the native separator.
Path P(const char* utf8) { return support::Native(utf8); }

// Folder names are distinct words so that a fault can aim at one of them.
const char* const kSources[] = {
    "alpha/IMG-20240517-WA0001.jpg", "alpha/x.jpg", "bravo/WhatsApp/VID-20230102-WA0002.mp4",
    "bravo/x.jpg",                   "charlie/clip.mov", "charlie/y.png",
};

struct FaultCase {
  const char* name;
  Mode mode;
  std::optional<Fault> fault;  // none: the run must succeed
  std::optional<FileOperation> op;
  const char* pathHas;   // the error's path holds this text
  std::errc reason;      // the platform reason carried
  // The file in hand when the job stops: the first in scan order whose path
  // holds this text; "" = the scan itself fails; nullptr = every file placed.
  const char* failingAt;
  bool sourcesKept;      // with a move, no source may be deleted
  const char* vanishes;  // a source removed behind the engine's back
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

Fault MakeFault(Call c, const char* pathContains, std::errc e, int nth = 1, bool every = false) {
  Fault f;
  f.call = c;
  f.nth = nth;
  f.every = every;
  f.pathContains = P(pathContains);
  f.error = std::make_error_code(e);
  return f;
}

Fault CutOff(const char* pathContains, std::errc e) {
  Fault f = MakeFault(Call::CopyNew, pathContains, e);
  f.partialBytes = 3000;
  return f;
}

Fault Vanish(Call c, const char* pathContains) {
  Fault f;
  f.call = c;
  f.pathContains = P(pathContains);
  f.before = [](const Path& p) { std::filesystem::remove(std::filesystem::path(p)); };
  return f;
}

std::string Utf8(const Path& p) { return pathtext::ToUtf8(p); }

// Whatever ended the run: every file standing in the output has exactly
// one outcome, told with its report, in list order; the outcome says what
// became of the source (gone when a move moved it, kept when it says
// copied), and no source is gone without one.
void CheckEveryPlacedFileTold(const std::vector<Path>& files, const support::RunResult& result,
                              const std::vector<FileOutcome>& told, const std::map<fs::path, std::string>& originals,
                              const fs::path& out, bool erase, const char* vanishes) {
  ASSERT_EQ(result.reports.size(), told.size()) << "a report without an outcome, or the reverse";
  std::map<fs::path, int> byDestination;
  std::set<fs::path> toldSources;
  for (std::size_t k = 0; k < told.size(); ++k) {
    const FileOutcome& o = told[k];
    ASSERT_LT(o.index, files.size());
    const fs::path src(files[o.index]), dst(o.destination);
    SCOPED_TRACE("told of " + Show(src));
    if (k > 0) {
      EXPECT_GT(o.index, told[k - 1].index) << "out of list order";
    }
    EXPECT_EQ(result.reports[k].text, "coping '" + Utf8(files[o.index]) + "'");
    ++byDestination[dst];
    toldSources.insert(src);
    ASSERT_TRUE(fs::exists(dst)) << "told, but not placed: " << Show(dst);
    EXPECT_EQ(ReadFile(dst), originals.at(src));
    const bool kept = !erase || o.action == FileOutcome::Action::Copied;
    EXPECT_EQ(fs::exists(src), kept) << (kept ? "told copied, but its source is gone"
                                              : "told moved, but its source is left");
  }
  for (const auto& [p, content] : Contents(out)) {
    EXPECT_EQ(byDestination[p], 1) << "placed, and told of " << byDestination[p] << " times: " << Show(p);
  }
  for (const auto& [src, content] : originals) {
    if (vanishes && src.native().find(P(vanishes)) != Path::npos) continue;
    if (!fs::exists(src)) {
      EXPECT_TRUE(toldSources.count(src)) << "source gone without an outcome: " << Show(src);
    }
  }
}

// No source is deleted once the batch itself failed (a flush or a delete):
// a file system that failed once is not trusted with more.
void NothingDeletedAfter(const support::FaultyFileSystem& faulty, const Fault& fault, const std::vector<Path>& files) {
  if (fault.call != Call::Flush && fault.call != Call::Remove) return;
  const auto log = faulty.Log();
  std::size_t k = 0;
  while (k < log.size() && !(log[k].call == fault.call && log[k].path.find(fault.pathContains) != Path::npos &&
                             log[k].result == fault.error))
    ++k;
  ASSERT_LT(k, log.size()) << "the fault is not in the log";
  for (++k; k < log.size(); ++k) {
    if (log[k].call != Call::Remove || log[k].result) continue;
    EXPECT_EQ(std::find(files.begin(), files.end(), log[k].path), files.end())
        << "a source deleted after the failure: " << Utf8(log[k].path);
  }
}

// Runs one case and checks what must hold whatever failed. With `concurrent`
// the engine works on later files while it finishes one, as it does on the
// real file systems.
void CheckFaultCase(const FaultCase& c, bool concurrent) {
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  std::map<fs::path, std::string> originals;
  for (const char* rel : kSources) {
    const fs::path p = (in / fs::u8path(rel)).make_preferred();
    originals[p] = MakeContent(rel, 6000);
    WriteFile(p, originals[p]);
  }
  fs::create_directories(out);

  support::FaultyFileSystem faulty;
  faulty.SetConcurrent(concurrent);
  if (c.fault) faulty.Add(*c.fault);
  if (c.mode == Mode::MoveOtherFs) {
    faulty.MovesAcrossDevices(in.native());
  }
  const bool erase = c.mode != Mode::Copy;

  FileHandler handler(in.native(), out.native());
  std::vector<FileOutcome> told;
  handler.SetOutcomeHook([&](const FileOutcome& o) { told.push_back(o); }, false);
  support::RunResult result;
  {
    fsys::ScopedFileSystem scope(faulty);
    result = support::Run(handler, erase);
  }
  if (c.fault) {
    EXPECT_GE(faulty.Fired(), 1) << "the fault never fired";
  }

  // The error: the operation, the path and the platform's reason.
  if (c.op) {
    ASSERT_TRUE(result.error) << "the job should have failed";
    try {
      std::rethrow_exception(result.error);
    } catch (const FileOperationError& e) {
      EXPECT_EQ(e.Operation(), *c.op) << e.what();
      EXPECT_NE(e.FilePath().find(P(c.pathHas)), Path::npos) << e.what();
      EXPECT_EQ(e.Reason(), std::make_error_code(c.reason)) << e.what();
      EXPECT_NE(std::string(e.what()).find(Utf8(e.FilePath())), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(OperationName(*c.op)), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      FAIL() << "not a FileOperationError: " << e.what();
    }
  } else {
    ASSERT_FALSE(result.error) << support::What(result.error);
  }

  EXPECT_TRUE(TempFilesBelow(out).empty()) << "temporary file left: " << Show(TempFilesBelow(out).front());

  // Where each scanned file belongs, and which one was in hand.
  const auto& files = handler.Files();
  std::vector<Path> dest;
  handler.Plan([&](const Path&, const Path& d) { dest.push_back(d); });
  std::size_t failing = files.size();
  if (c.failingAt) {
    failing = 0;
    if (*c.failingAt) {
      while (failing < files.size() && files[failing].find(P(c.failingAt)) == Path::npos) ++failing;
      ASSERT_LT(failing, files.size()) << "no source holds " << c.failingAt;
    }
  }
  if (c.failingAt && !*c.failingAt) {
    EXPECT_TRUE(fs::is_empty(out)) << "a failed scan must write nothing";
  }

  const auto outFiles = Contents(out);
  std::set<fs::path> expectedOut;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path src(files[i]), dst(dest[i]);
    const bool vanished = c.vanishes && files[i].find(P(c.vanishes)) != Path::npos;
    SCOPED_TRACE(Show(src));
    if (i < failing) {
      // Finished before the fault: placed whole where it belongs.
      ASSERT_TRUE(outFiles.count(dst)) << "missing " << Show(dst);
      EXPECT_EQ(outFiles.at(dst), originals[src]);
      expectedOut.insert(dst);
      if (!erase || c.sourcesKept) {
        EXPECT_EQ(ReadFile(src), originals[src]);
      }
    } else if (i > failing) {
      if (concurrent && c.mode == Mode::MoveSameFs && !fs::exists(src)) {
        // Renamed while an earlier file was in hand: moved whole.
        ASSERT_TRUE(outFiles.count(dst)) << "missing " << Show(dst);
        EXPECT_EQ(outFiles.at(dst), originals[src]);
        expectedOut.insert(dst);
      } else {
        // Not yet reached: untouched.
        EXPECT_EQ(ReadFile(src), originals[src]);
        EXPECT_FALSE(fs::exists(dst)) << Show(dst);
      }
    } else if (outFiles.count(dst)) {
      EXPECT_EQ(outFiles.at(dst), originals[src]);
      expectedOut.insert(dst);
    }
    if (c.sourcesKept && !vanished) {
      EXPECT_TRUE(fs::exists(src)) << "source deleted";
    }
    if (!c.op && erase) {
      EXPECT_FALSE(fs::exists(src)) << "source left after a move";
    }
  }
  for (const auto& [p, content] : outFiles) EXPECT_TRUE(expectedOut.count(p)) << "stray file " << Show(p);

  // Nothing lost: every original is whole in the input or the output.
  for (const auto& [src, content] : originals) {
    if (c.vanishes && src.native().find(P(c.vanishes)) != Path::npos) continue;
    bool found = fs::exists(src) && ReadFile(src) == content;
    for (const auto& [p, data] : outFiles) found = found || data == content;
    EXPECT_TRUE(found) << "lost " << Show(src);
  }

  // A source is deleted only after its copy was published, flushed and
  // checked, in that order.
  const auto log = faulty.Log();
  for (std::size_t k = 0; k < log.size(); ++k) {
    if (log[k].call != Call::Remove || log[k].result) continue;
    const auto it = std::find(files.begin(), files.end(), log[k].path);
    if (it == files.end()) continue;
    const Path& d = dest[static_cast<std::size_t>(it - files.begin())];
    std::size_t published = k, flushed = k, checked = k;
    for (std::size_t j = 0; j < k; ++j) {
      const auto& r = log[j];
      if (r.result) continue;
      if ((r.call == Call::RenameNoReplace || r.call == Call::Link) && r.path2 == d) published = j;
      if (r.call == Call::Flush && published < k && j > published) flushed = j;
      if (r.call == Call::Stat && r.path == d && published < k && j > published) checked = j;
    }
    EXPECT_LT(published, k) << "deleted without a published copy: " << Utf8(log[k].path);
    EXPECT_LT(flushed, k) << "deleted before its copy was flushed: " << Utf8(log[k].path);
    EXPECT_LT(checked, k) << "deleted before its copy was checked: " << Utf8(log[k].path);
  }

  CheckEveryPlacedFileTold(files, result, told, originals, out, erase, c.vanishes);
  if (c.op && c.fault && c.fault->error && !concurrent) NothingDeletedAfter(faulty, *c.fault, files);
}

const FaultCase kCases[] = {
    {"ListingDenied", Mode::MoveSameFs, MakeFault(Call::List, "bravo", std::errc::permission_denied),
     FileOperation::List, "bravo", std::errc::permission_denied, "", true, nullptr},
    {"FolderCreationFails", Mode::Copy, MakeFault(Call::MakeFolder, "Video", std::errc::permission_denied),
     FileOperation::CreateFolder, "Video", std::errc::permission_denied, ".m", false, nullptr},
    {"FolderCreationFailsInMove", Mode::MoveOtherFs, MakeFault(Call::MakeFolder, "Video", std::errc::read_only_file_system),
     FileOperation::CreateFolder, "Video", std::errc::read_only_file_system, ".m", false, nullptr},
    {"CopyCutOffMidFile", Mode::Copy, CutOff("charlie", std::errc::io_error), FileOperation::Copy, "charlie",
     std::errc::io_error, "charlie", false, nullptr},
    {"CopyCutOffMidFileInMove", Mode::MoveOtherFs, CutOff("charlie", std::errc::io_error), FileOperation::Copy,
     "charlie", std::errc::io_error, "charlie", false, nullptr},
    {"DiskFull", Mode::MoveOtherFs, CutOff("WA0002", std::errc::no_space_on_device), FileOperation::Copy, "WA0002",
     std::errc::no_space_on_device, "WA0002", false, nullptr},
    {"FlushFails", Mode::Copy, MakeFault(Call::Flush, "", std::errc::io_error, 1, true), FileOperation::Flush, "out",
     std::errc::io_error, nullptr, false, nullptr},
    {"FlushFailsInMove", Mode::MoveOtherFs, MakeFault(Call::Flush, "", std::errc::io_error, 1, true),
     FileOperation::Flush, "out", std::errc::io_error, nullptr, true, nullptr},
    {"RenameAcrossDevicesCopiesInstead", Mode::MoveOtherFs, std::nullopt, std::nullopt, "", std::errc{}, nullptr,
     false, nullptr},
    {"MoveByRename", Mode::MoveSameFs, std::nullopt, std::nullopt, "", std::errc{}, nullptr, false, nullptr},
    {"DeleteFails", Mode::MoveOtherFs, MakeFault(Call::Remove, "alpha", std::errc::permission_denied),
     FileOperation::Delete, "alpha", std::errc::permission_denied, nullptr, false, nullptr},
    // Only the copy's own path holds its folder and name.
    {"CheckBeforeDeleteFails", Mode::MoveOtherFs, MakeFault(Call::Stat, "05/IMG-20240517-WA0001", std::errc::io_error),
     FileOperation::Verify, "WA0001", std::errc::io_error, nullptr, false, nullptr},
    {"SourceVanishesBeforeCopy", Mode::Copy, Vanish(Call::CopyNew, "charlie"), FileOperation::Copy, "charlie",
     std::errc::no_such_file_or_directory, "charlie", false, "charlie"},
    {"SourceVanishesBeforeMove", Mode::MoveSameFs, Vanish(Call::RenameNoReplace, "charlie"), FileOperation::Rename,
     "charlie", std::errc::no_such_file_or_directory, "charlie", false, "charlie"},
    {"SourceVanishesBeforeCopyInMove", Mode::MoveOtherFs, Vanish(Call::CopyNew, "charlie"), FileOperation::Copy,
     "charlie", std::errc::no_such_file_or_directory, "charlie", false, "charlie"},
    {"PublishRenameUnsupportedLinks", Mode::Copy,
     MakeFault(Call::RenameNoReplace, ".brindlecot-", std::errc::not_supported, 1, true), std::nullopt, "", std::errc{},
     nullptr, false, nullptr},
    // Only the temporary file's path holds its destination folder.
    {"PublishFails", Mode::MoveOtherFs, MakeFault(Call::RenameNoReplace, "2023/01/", std::errc::io_error),
     FileOperation::Rename, "WA0002", std::errc::io_error, "WA0002", false, nullptr},
};

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, EndsWithNamedErrorAndLosesNothing) { CheckFaultCase(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// The same checks with later files worked on ahead. A failure met ahead is
// tried again at the file's turn, so these faults last: the error must
// still name the first file in order that meets it.
const FaultCase kConcurrentCases[] = {
    {"CopyFails", Mode::Copy, MakeFault(Call::CopyNew, "charlie", std::errc::io_error, 1, true), FileOperation::Copy,
     "charlie", std::errc::io_error, "charlie", false, nullptr},
    {"CopyCutOffInMove", Mode::MoveOtherFs,
     [] {
       Fault f = CutOff("bravo", std::errc::no_space_on_device);
       f.every = true;
       return f;
     }(),
     FileOperation::Copy, "bravo", std::errc::no_space_on_device, "bravo", false, nullptr},
    {"RenameFails", Mode::MoveSameFs, MakeFault(Call::RenameNoReplace, "bravo", std::errc::permission_denied, 1, true),
     FileOperation::Rename, "bravo", std::errc::permission_denied, "bravo", false, nullptr},
    {"FolderCreationFails", Mode::Copy, MakeFault(Call::MakeFolder, "Video", std::errc::permission_denied, 1, true),
     FileOperation::CreateFolder, "Video", std::errc::permission_denied, ".m", false, nullptr},
    {"FlushFailsInMove", Mode::MoveOtherFs, MakeFault(Call::Flush, "", std::errc::io_error, 1, true),
     FileOperation::Flush, "out", std::errc::io_error, nullptr, true, nullptr},
    {"DeleteFails", Mode::MoveOtherFs, MakeFault(Call::Remove, "alpha", std::errc::permission_denied, 1, true),
     FileOperation::Delete, "alpha", std::errc::permission_denied, nullptr, false, nullptr},
    {"Copy", Mode::Copy, std::nullopt, std::nullopt, "", std::errc{}, nullptr, false, nullptr},
    {"MoveByRename", Mode::MoveSameFs, std::nullopt, std::nullopt, "", std::errc{}, nullptr, false, nullptr},
    {"MoveAcrossDevices", Mode::MoveOtherFs, std::nullopt, std::nullopt, "", std::errc{}, nullptr, false, nullptr},
};

class ConcurrentFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ConcurrentFaultTest, EndsWithNamedErrorAndLosesNothing) { CheckFaultCase(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Faults, ConcurrentFaultTest, ::testing::ValuesIn(kConcurrentCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// A rename or a link that fails for a missing path names the path that is
// missing: a destination folder removed mid-run (a user tidying OUTPUT)
// names the destination, never the source, which stands; a source gone
// names the source.
TEST(MissingPath, AFailedRenameNamesThePathThatIsMissing) {
  const char* const kSecond = "s/IMG-20240517-WA0001.jpg";  // after a.jpg, into Images/2024/05/
  const struct {
    const char* what;
    Mode mode;
    const char* renameFrom;  // the rename the fault comes before, by its first path
    bool sourceGoes;         // else the destination's folder goes
  } cases[] = {
      {"move by rename, the folder gone", Mode::MoveSameFs, kSecond, false},
      {"copy, its publish with the folder gone", Mode::Copy, "05/.brindlecot-", false},
      {"move across devices, its publish with the folder gone", Mode::MoveOtherFs, "05/.brindlecot-", false},
      {"move by rename, the source gone", Mode::MoveSameFs, kSecond, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    support::TempDir in, out;
    support::MakeTree(in.path(), {{"a.jpg", "first"}, {kSecond, "second"}});
    const fs::path source(in.native(kSecond));
    const fs::path folder = out.path() / support::Today() / "Images" / "2024";
    const fs::path destination = folder / "05" / "IMG-20240517-WA0001.jpg";
    support::FaultyFileSystem faulty;
    if (c.mode == Mode::MoveOtherFs) faulty.MovesAcrossDevices(in.native());
    Fault f;
    f.call = Call::RenameNoReplace;
    f.pathContains = c.renameFrom == kSecond ? source.native() : P(c.renameFrom);
    bool removed = false;
    f.before = [&](const Path&) {
      removed = true;
      if (c.sourceGoes)
        fs::remove(source);
      else
        fs::remove_all(folder);
    };
    faulty.Add(f);
    FileHandler handler(in.native(), out.native());
    support::RunResult result;
    {
      fsys::ScopedFileSystem scope(faulty);
      result = support::Run(handler, c.mode != Mode::Copy);
    }
    ASSERT_TRUE(removed);
    ASSERT_TRUE(result.error);
    try {
      std::rethrow_exception(result.error);
    } catch (const FileOperationError& e) {
      const std::string reason = std::make_error_code(std::errc::no_such_file_or_directory).message();
      EXPECT_EQ(e.Operation(), FileOperation::Rename);
      EXPECT_EQ(e.Reason(), std::errc::no_such_file_or_directory);
      if (c.sourceGoes) {
        EXPECT_EQ(e.FilePath(), source.native());
        EXPECT_EQ(std::string(e.what()), "rename '" + Utf8(source.native()) + "': " + reason);
      } else {
        EXPECT_EQ(e.FilePath(), destination.native());
        EXPECT_EQ(std::string(e.what()), "rename to '" + Utf8(destination.native()) + "': " + reason);
        EXPECT_TRUE(fs::exists(source)) << "the source named missing stands";
      }
    }
  }
}

// A real full disk: the output on a 2 MB tmpfs mounted for the test, more
// media than fit, in copy mode and in move mode.
class RealDiskFull : public ::testing::TestWithParam<bool> {};

TEST_P(RealDiskFull, StopsCleanlyAndLosesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "mounting a small file system is done on Linux only";
#else
  const bool erase = GetParam();
  support::TempDir root;
  const fs::path in = root.path() / "in", small = root.path() / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); needs root and CAP_SYS_ADMIN";
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{small};

  std::map<fs::path, std::string> originals;
  for (int i = 1; i <= 9; ++i) {
    BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
    const std::string rel = "d" + std::to_string(i % 3) + "/IMG-2024051" + std::to_string(i) + "-WA000" +
                            std::to_string(i) + ".jpg";
    BRINDLECOT_FALSE_WARNING_END
    originals[in / rel] = MakeContent(rel, 400 * 1024);
    WriteFile(in / rel, originals[in / rel]);
  }

  FileHandler handler(in.native(), small.native());
  std::vector<FileOutcome> told;
  handler.SetOutcomeHook([&](const FileOutcome& o) { told.push_back(o); }, false);
  const auto result = support::Run(handler, erase);
  ASSERT_TRUE(result.error) << "9 x 400 KB cannot fit in 2 MB";
  try {
    std::rethrow_exception(result.error);
  } catch (const FileOperationError& e) {
    EXPECT_EQ(e.Reason(), std::make_error_code(std::errc::no_space_on_device)) << e.what();
    EXPECT_NE(std::string(e.what()).find(Utf8(e.FilePath())), std::string::npos);
    std::cout << "disk full ends the job with: " << e.what() << "\n";
  } catch (const std::exception& e) {
    FAIL() << "not a FileOperationError: " << e.what();
  }

  EXPECT_TRUE(TempFilesBelow(small).empty()) << "temporary file left on the full disk";
  std::map<fs::path, fs::path> where;
  handler.Plan([&](const Path& s, const Path& d) { where[fs::path(s)] = fs::path(d); });
  const auto placed = Contents(small);
  EXPECT_GE(placed.size(), 2u) << "the files that fit are kept";
  for (const auto& [p, data] : placed) {
    bool known = false;
    for (const auto& [src, content] : originals) known = known || (where[src] == p && content == data);
    EXPECT_TRUE(known) << "partial or misplaced " << Show(p);
  }
  for (const auto& [src, content] : originals) {
    const bool inInput = fs::exists(src) && ReadFile(src) == content;
    const bool inOutput = placed.count(where[src]) && placed.at(where[src]) == content;
    EXPECT_TRUE(inInput || inOutput) << "lost " << Show(src);
    if (!erase) {
      EXPECT_TRUE(inInput) << "copy mode deleted " << Show(src);
    }
  }
  // Every file placed is told of, and a move deletes no source after the
  // failure: the copies that waited for their flush keep their sources.
  CheckEveryPlacedFileTold(handler.Files(), result, told, originals, small, erase, nullptr);
#endif
}

// Working ahead never fails a run sooner than one file at a time: copies
// held ahead, or still being made by helpers, must not fill the disk before
// the file whose turn it is. Nine 300 KiB photos into 2 MiB, first one at a
// time, then with the helpers, repeated as their timing varies.
TEST_P(RealDiskFull, WorkingAheadNeverFailsSooner) {
#ifdef _WIN32
  GTEST_SKIP() << "mounting a small file system is done on Linux only";
#else
  const bool erase = GetParam();
  const auto placedBy = [&](bool helpers) -> std::size_t {
    support::TempDir root;
    const fs::path in = root.path() / "in", small = root.path() / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0) return 0;
    struct Unmount {
      fs::path p;
      ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{small};
    for (int i = 1; i <= 9; ++i) {
      BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
      const std::string rel = "d" + std::to_string(i % 2) + "/IMG-2024051" + std::to_string(i) + "-WA000" +
                              std::to_string(i) + ".jpg";
      BRINDLECOT_FALSE_WARNING_END
      WriteFile(in / rel, MakeContent(rel, 300 * 1024));
    }
    // Through the seam, calls keep one order; the platform's own file
    // system lets the helpers work ahead.
    support::FaultyFileSystem plain;
    FileHandler handler(in.native(), small.native());
    support::RunResult result;
    if (helpers) {
      result = support::Run(handler, erase);
    } else {
      fsys::ScopedFileSystem scope(plain);
      result = support::Run(handler, erase);
    }
    EXPECT_TRUE(result.error) << "9 x 300 KiB cannot fit in 2 MiB";
    EXPECT_TRUE(TempFilesBelow(small).empty());
    return Contents(small).size();
  };
  const std::size_t alone = placedBy(false);
  if (alone == 0) GTEST_SKIP() << "cannot mount a tmpfs here; needs root and CAP_SYS_ADMIN";
  for (int round = 0; round < 40; ++round) {
    EXPECT_EQ(placedBy(true), alone) << "round " << round;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Tmpfs, RealDiskFull, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Move" : "Copy"; });

// Photos placed through OUTPUT onto another file system (OUTPUT/2024 a link
// to another disk, or a disk mounted there), and a library file that
// --skip-duplicates finds on a disk mounted below OUTPUT: each file system
// that holds what lets a source go is flushed before that source is
// deleted, once per batch; all on one file system, one flush a batch.
enum class Second { None, Link, Mount };

class SecondFileSystem : public ::testing::TestWithParam<Second> {};

TEST_P(SecondFileSystem, IsFlushedBeforeTheSourcesItHoldsGo) {
#ifdef _WIN32
  GTEST_SKIP() << "links to folders and mounts are made on Linux only";
#else
  const Second second = GetParam();
  support::TempDir root, elsewhere(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  const fs::path in = root.path() / "in", out = root.path() / "out";
  const fs::path year = out / "2024", usb = out / "usb";
  struct Unmount {
    std::vector<fs::path> points;
    ~Unmount() {
      for (const auto& p : points) ::umount2(p.c_str(), MNT_DETACH);
    }
  } unmount;
  fs::create_directories(out);
  const auto mount = [&](const fs::path& at) {
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) return false;
    unmount.points.push_back(at);
    return true;
  };
  if (second == Second::Link) {
    fs::create_directories(elsewhere.path() / "2024");
    fs::create_directory_symlink(elsewhere.path() / "2024", year);
  }
  if (second == Second::Mount && (!mount(year) || !mount(usb)))
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); needs root and CAP_SYS_ADMIN";
  const auto device = [](const fs::path& p) {
    fsys::FileState st;
    EXPECT_FALSE(fsys::Native().Stat(fs::canonical(p).native(), st)) << Show(p);
    return st.device;
  };
  if (second == Second::Link && device(year) == device(out))
    GTEST_SKIP() << "/dev/shm lies on the file system of the temporary folder";

  const std::string held = MakeContent("held", 3000);
  WriteFile(in / "a" / "IMG-20240517-WA0001.jpg", MakeContent("2024", 3000));
  WriteFile(in / "b" / "IMG-20230102-WA0002.jpg", MakeContent("2023", 3000));
  WriteFile(in / "c" / "held.jpg", held);
  WriteFile((second == Second::Mount ? usb : out / "lib") / "held.jpg", held);

  support::FaultyFileSystem faulty;
  faulty.MovesAcrossDevices(in.native());  // every file copied, flushed, checked, deleted
  layout::ParseError parseError;
  CollectOptions options;
  options.layout = layout::Parse("{year}", parseError);
  ASSERT_TRUE(options.layout) << parseError.what;
  FileHandler handler(in.native(), out.native(), options);
  handler.SetLibraryOptions({true, {}});
  std::map<Path, fs::path> standsAt;  // source -> what holds its content
  handler.SetOutcomeHook([&](const FileOutcome& o) { standsAt[handler.Files()[o.index]] = o.destination; }, false);
  {
    fsys::ScopedFileSystem scope(faulty);
    const auto result = support::Run(handler, true);
    ASSERT_FALSE(result.error) << support::What(result.error);
  }
  ASSERT_EQ(standsAt.size(), 3u);
  EXPECT_TRUE(FilesBelow(in).empty());
  std::set<std::uint64_t> devices;
  for (const auto& [source, at] : standsAt) devices.insert(device(at));
  EXPECT_EQ(devices.size(), second == Second::None ? 1u : second == Second::Link ? 2u : 3u);

  // Each source goes after a flush of the file system that holds its
  // content; no file system is flushed twice in one batch (between deletes).
  const auto log = faulty.Log();
  std::map<std::uint64_t, std::size_t> flushedAt;
  std::set<std::uint64_t> inBatch;
  for (std::size_t k = 0; k < log.size(); ++k) {
    const auto& c = log[k];
    if (c.call == Call::Flush && !c.result) {
      const std::uint64_t d = device(fs::path(c.path));
      EXPECT_TRUE(inBatch.insert(d).second) << "flushed twice in one batch: " << Utf8(c.path);
      flushedAt[d] = k;
    }
    if (c.call != Call::Remove || c.result || !standsAt.count(c.path)) continue;
    inBatch.clear();
    const auto flushed = flushedAt.find(device(standsAt[c.path]));
    EXPECT_TRUE(flushed != flushedAt.end() && flushed->second < k)
        << Utf8(c.path) << " deleted before " << Show(standsAt[c.path]) << " was flushed";
  }
  EXPECT_EQ(flushedAt.size(), devices.size());
#endif
}

INSTANTIATE_TEST_SUITE_P(Flush, SecondFileSystem, ::testing::Values(Second::None, Second::Link, Second::Mount),
                         [](const ::testing::TestParamInfo<Second>& i) {
                           return i.param == Second::None ? "None" : i.param == Second::Link ? "Link" : "Mount";
                         });

// A move across file systems stopped between publishing copies and deleting
// their sources: the re-run lists fewer files, so a repeat that went to the
// Copy tree under one index now gets another index, or keeps its plain name.
// Its identical copy is found and counts; nothing is copied twice.
TEST(ReRun, AfterInterruptedMoveCopiesNothingTwice) {
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  const fs::path run = out / support::Today();
  const std::string a = MakeContent("a", 5000), b = MakeContent("b", 5000), c = MakeContent("c", 5000);
  WriteFile(in / "one" / "x.jpg", b);
  WriteFile(in / "two" / "x.jpg", c);
  // What the interrupted run published: both repeats under Copy indices of
  // its longer list, and the first x.jpg (source since deleted) by name.
  WriteFile(run / "Images" / "others" / "x.jpg", a);
  WriteFile(run / "Copy" / "Images" / "others" / "Copy7x.jpg", b);
  WriteFile(run / "Copy" / "Images" / "others" / "Copy12x.jpg", c);

  support::FaultyFileSystem faulty;
  faulty.MovesAcrossDevices(in.native());
  support::RunResult result;
  {
    fsys::ScopedFileSystem scope(faulty);
    result = support::Run(in, out, true);
  }
  ASSERT_FALSE(result.error) << support::What(result.error);
  EXPECT_TRUE(FilesBelow(in).empty()) << "sources whose copies stand are deleted";
  std::map<std::string, int> copies;
  for (const auto& [p, data] : Contents(out)) ++copies[data];
  EXPECT_EQ(copies[a], 1);
  EXPECT_EQ(copies[b], 1) << "copied twice";
  EXPECT_EQ(copies[c], 1) << "copied twice";
  EXPECT_EQ(Contents(out).size(), 3u);
}

// A failure while placed files wait to be told of: copies published and
// waiting in the batch for their flush and delete, and moves the helpers
// renamed ahead of the file in hand. Each file is one folder level deeper
// than the one before, so that the walk's order is fixed: the fault hits
// file 9 of 24 (or the first delete, or the first flush).
struct PlacedCase {
  const char* name;
  Mode mode;
  bool concurrent;
  Fault fault;
  FileOperation op;
  std::optional<FileOutcome::Action> failingTold;  // file 9's own outcome, if any
  int moved;        // outcomes "moved": exactly, or -1 for 9 and at least one ahead
  int copiedAtLeast;
};

void PrintTo(const PlacedCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t kDeep = 24, kFailing = 9;

std::string DeepName(std::size_t i) {
  std::string rel;
  for (std::size_t k = 0; k < i; ++k) rel += "s/";
  return rel + "IMG-2024051" + std::to_string(i % 10) + "-WA" + std::to_string(1000 + i) + ".jpg";
}

const char* const kFailingName = "WA1009";

class FailureTellsEveryPlacedFile : public ::testing::TestWithParam<PlacedCase> {};

TEST_P(FailureTellsEveryPlacedFile, AndDeletesNothingOnceTheBatchFailed) {
  const PlacedCase& c = GetParam();
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  std::map<fs::path, std::string> originals;
  for (std::size_t i = 0; i < kDeep; ++i) {
    const fs::path p = (in / fs::u8path(DeepName(i))).make_preferred();
    originals[p] = MakeContent(DeepName(i), 5000);
    WriteFile(p, originals[p]);
  }
  fs::create_directories(out);

  support::FaultyFileSystem faulty;
  faulty.SetConcurrent(c.concurrent);
  FileHandler handler(in.native(), out.native());
  Fault fault = c.fault;
  if (c.moved < 0) {
    // The file in hand fails only once a later file was renamed ahead of it.
    auto waited = std::make_shared<std::atomic<bool>>(false);
    fault.before = [&faulty, &handler, waited](const Path&) {
      if (waited->exchange(true)) return;
      const auto& files = handler.Files();
      for (int tries = 0; tries < 2000; ++tries) {
        for (const auto& r : faulty.Log()) {
          const auto it = std::find(files.begin(), files.end(), r.path);
          if (r.call == Call::RenameNoReplace && !r.result && it != files.end() &&
              static_cast<std::size_t>(it - files.begin()) > kFailing)
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
  }
  faulty.Add(fault);
  if (c.mode == Mode::MoveOtherFs) {
    faulty.MovesAcrossDevices(in.native());
  }
  std::vector<FileOutcome> told;
  handler.SetOutcomeHook([&](const FileOutcome& o) { told.push_back(o); }, false);
  support::RunResult result;
  {
    fsys::ScopedFileSystem scope(faulty);
    result = support::Run(handler, true);
  }
  ASSERT_TRUE(result.error) << "the job should have failed";
  try {
    std::rethrow_exception(result.error);
  } catch (const FileOperationError& e) {
    EXPECT_EQ(e.Operation(), c.op) << e.what();
  }
  const auto& files = handler.Files();
  ASSERT_EQ(files.size(), kDeep);
  ASSERT_NE(files[kFailing].find(P(kFailingName)), Path::npos) << "the walk's order is not the one expected";
  EXPECT_TRUE(TempFilesBelow(out).empty()) << "temporary file left";

  CheckEveryPlacedFileTold(files, result, told, originals, out, true, nullptr);
  if (!c.concurrent) NothingDeletedAfter(faulty, c.fault, files);

  std::optional<FileOutcome::Action> failing;
  int moved = 0, copied = 0;
  for (const auto& o : told) {
    if (o.index == kFailing) failing = o.action;
    if (o.action == FileOutcome::Action::Moved) ++moved;
    if (o.action == FileOutcome::Action::Copied) ++copied;
  }
  EXPECT_EQ(failing, c.failingTold) << "the failing file's own outcome";
  if (c.moved >= 0) {
    EXPECT_EQ(moved, c.moved);
  } else {
    EXPECT_GT(moved, static_cast<int>(kFailing)) << "no move renamed ahead was told of";
  }
  EXPECT_GE(copied, c.copiedAtLeast);
}

Fault Deleting(const char* pathContains, std::errc e, bool every) {
  return MakeFault(Call::Remove, pathContains, e, 1, every);
}

using Action = FileOutcome::Action;
const PlacedCase kPlacedCases[] = {
    // A move on one file system whose source cannot be moved (an immutable
    // file): the helpers' renames of later files are told of after it.
    {"RenameFailsWithMovesAhead", Mode::MoveSameFs, true,
     MakeFault(Call::RenameNoReplace, kFailingName, std::errc::operation_not_permitted, 1, true),
     FileOperation::Rename, std::nullopt, -1, 0},
    // Across file systems every copy waits in the batch: those from the
    // failing delete on stand with their sources kept.
    {"DeleteFailsWithCopiesWaiting", Mode::MoveOtherFs, false,
     Deleting(kFailingName, std::errc::operation_not_permitted, true), FileOperation::Delete, Action::Copied, 9, 1},
    {"DeleteFailsWithCopiesWaitingAndHelpers", Mode::MoveOtherFs, true,
     Deleting(kFailingName, std::errc::operation_not_permitted, true), FileOperation::Delete, Action::Copied, 9, 1},
    // The first delete fails once: a second try would succeed, but nothing
    // is deleted after a failure.
    {"FirstDeleteFailsOnce", Mode::MoveOtherFs, false, Deleting("", std::errc::read_only_file_system, false),
     FileOperation::Delete, Action::Copied, 0, 2},
    {"FirstDeleteFailsOnceWithHelpers", Mode::MoveOtherFs, true, Deleting("", std::errc::read_only_file_system, false),
     FileOperation::Delete, Action::Copied, 0, 2},
    // A flush that failed is not trusted on a second try: no source goes.
    {"FlushFailsOnce", Mode::MoveOtherFs, false, MakeFault(Call::Flush, "", std::errc::io_error),
     FileOperation::Flush, Action::Copied, 0, 2},
    // The copies before the failing copy waited for their flush: a failure
    // of the file's own finishes them, their sources deleted.
    {"CopyFailsWithCopiesWaiting", Mode::MoveOtherFs, false,
     MakeFault(Call::CopyNew, kFailingName, std::errc::no_space_on_device, 1, true), FileOperation::Copy,
     std::nullopt, static_cast<int>(kFailing), 0},
    {"CopyFailsWithCopiesWaitingAndHelpers", Mode::MoveOtherFs, true,
     MakeFault(Call::CopyNew, kFailingName, std::errc::no_space_on_device, 1, true), FileOperation::Copy,
     std::nullopt, static_cast<int>(kFailing), 0},
    // The check of a published copy fails: it stands, its source kept.
    {"CheckOfCopyFails", Mode::MoveOtherFs, false,
     MakeFault(Call::Stat, "05/IMG-20240519-WA1009", std::errc::io_error, 1, true), FileOperation::Verify,
     Action::Copied, 9, 1},
};

INSTANTIATE_TEST_SUITE_P(Faults, FailureTellsEveryPlacedFile, ::testing::ValuesIn(kPlacedCases),
                         [](const ::testing::TestParamInfo<PlacedCase>& i) { return std::string(i.param.name); });

}  // namespace

// A stop request while later files are worked on ahead: a move reports
// every file it placed, in order, and only those; the others stay untouched.
class StopAhead : public ::testing::TestWithParam<Mode> {};

TEST_P(StopAhead, EveryMovedFileIsReportedAndNoOther) {
  const Mode mode = GetParam();
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  std::map<fs::path, std::string> originals;
  for (int i = 0; i < 60; ++i) {
    BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
    const std::string rel = "d" + std::to_string(i % 4) + "/IMG-2024051" + std::to_string(i % 10) + "-WA" +
                            std::to_string(1000 + i) + ".jpg";
    BRINDLECOT_FALSE_WARNING_END
    const fs::path p = (in / fs::u8path(rel)).make_preferred();
    originals[p] = MakeContent(rel, 3000);
    WriteFile(p, originals[p]);
  }

  support::TaskQueue queue;
  BackgroundWorker bw(queue.Poster());
  bw.WorkerReportsProgress = bw.WorkerSupportsCancellation = true;
  std::vector<std::string> reports;
  bw.ProgressChanged += [&](BackgroundWorker&, ProgressChangedEventArgs& e) { reports.push_back(e.UserState); };

  support::FaultyFileSystem faulty;
  faulty.SetConcurrent(true);
  // The stop request arrives while the fifth file is being placed.
  Fault stop;
  stop.call = mode == Mode::MoveSameFs ? Call::RenameNoReplace : Call::CopyNew;
  stop.nth = 5;
  stop.pathContains = in.native() + pathtext::kSep;
  stop.before = [&](const Path&) { bw.CancelAsync(); };
  faulty.Add(stop);
  if (mode == Mode::MoveOtherFs) {
    faulty.MovesAcrossDevices(in.native());
  }
  FileHandler handler(in.native(), out.native());
  {
    fsys::ScopedFileSystem scope(faulty);
    handler.StartExplore(bw);
    handler.CopyFiles(true, bw);
  }
  queue.Drain();

  const auto& files = handler.Files();
  std::vector<Path> dest;
  handler.Plan([&](const Path&, const Path& d) { dest.push_back(d); });
  std::set<std::size_t> reported;
  std::size_t last = 0;
  for (const auto& r : reports) {
    std::size_t k = 0;
    while (k < files.size() && r != "coping '" + Utf8(files[k]) + "'") ++k;
    ASSERT_LT(k, files.size()) << "reports no file: " << r;
    EXPECT_TRUE(reported.empty() || k > last) << "out of order: " << r;
    reported.insert(k);
    last = k;
  }
  EXPECT_LT(reported.size(), files.size()) << "the stop request was not honoured";
  EXPECT_TRUE(TempFilesBelow(out).empty());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path src(files[i]), dst(dest[i]);
    SCOPED_TRACE(Show(src));
    if (reported.count(i)) {
      EXPECT_FALSE(fs::exists(src)) << "reported, but its source is left";
      ASSERT_TRUE(fs::exists(dst)) << "reported, but not placed";
      EXPECT_EQ(ReadFile(dst), originals[src]);
    } else {
      EXPECT_EQ(ReadFile(src), originals[src]) << "not reported, but moved";
      EXPECT_FALSE(fs::exists(dst)) << "not reported, but placed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Moves, StopAhead, ::testing::Values(Mode::MoveSameFs, Mode::MoveOtherFs),
                         [](const ::testing::TestParamInfo<Mode>& i) {
                           return i.param == Mode::MoveSameFs ? "SameFs" : "OtherFs";
                         });
