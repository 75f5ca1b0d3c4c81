// What stands at a destination, or becomes of a source, is not always what
// the scan saw: a link, a FIFO or a folder under the destination's name, a
// source grown, edited or replaced while it is moved. None of them may cost
// a photo, hang the run, or leave a stale copy under a name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <tuple>

#include "base/FalseWarning.h"
#include "engine/FileHandler.h"
#include "engine/fs/FileOperationError.h"
#include "engine/fs/FileProblem.h"
#include "safety/SafetyChecks.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"
#include "worker/BackgroundWorker.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

using namespace safety;
using support::Call;
using support::Fault;


support::RunResult RunWith(support::FaultyFileSystem& faulty, FileHandler& handler, bool erase) {
  fsys::ScopedFileSystem scope(faulty);
  return support::Run(handler, erase);
}

// The error a run ended with, checked to be a FileOperationError.
std::optional<FileOperationError> ErrorOf(const support::RunResult& r) {
  if (!r.error) return std::nullopt;
  try {
    std::rethrow_exception(r.error);
  } catch (const FileOperationError& e) {
    return e;
  } catch (...) {
  }
  ADD_FAILURE() << "not a FileOperationError: " << support::What(r.error);
  return std::nullopt;
}

fs::path Others(const fs::path& out) { return out / support::Today() / "Images" / "others"; }

// ---------------------------------------------------------------------------
// Something that is not a regular file holds the destination's name: it is
// never taken for the copy, never opened, and left as it is; the photo goes
// to the next numbered name.

enum class Occupant { LinkToIdenticalFile, LinkToTheSource, Fifo, Folder };

struct OccupiedCase {
  Occupant occupant;
  Mode mode;
};

std::string OccupantName(Occupant o) {
  switch (o) {
    case Occupant::LinkToIdenticalFile: return "LinkToIdenticalFile";
    case Occupant::LinkToTheSource: return "LinkToTheSource";
    case Occupant::Fifo: return "Fifo";
    case Occupant::Folder: return "Folder";
  }
  return "?";
}

class DestinationOccupied : public ::testing::TestWithParam<OccupiedCase> {};

TEST_P(DestinationOccupied, PhotoGoesToTheNextNameAsARealFile) {
  const auto [occupant, mode] = GetParam();
#ifdef _WIN32
  if (occupant != Occupant::Folder) GTEST_SKIP() << "links and FIFOs are made on Linux only";
#endif
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out", elsewhere = root.path() / "card" / "x.jpg";
  const std::string photo = MakeContent("photo", 7000);
  WriteFile(in / "x.jpg", photo);
  WriteFile(elsewhere, photo);
  const fs::path taken = Others(out) / "x.jpg";
  fs::create_directories(taken.parent_path());
  switch (occupant) {
    case Occupant::LinkToIdenticalFile: fs::create_symlink(elsewhere, taken); break;
    case Occupant::LinkToTheSource: fs::create_symlink(in / "x.jpg", taken); break;
    case Occupant::Fifo:
#ifndef _WIN32
      ASSERT_EQ(::mkfifo(taken.c_str(), 0644), 0) << std::strerror(errno);
#endif
      break;
    case Occupant::Folder: fs::create_directory(taken); break;
  }
  const auto before = fs::symlink_status(taken).type();

  support::FaultyFileSystem faulty;
  if (mode == Mode::MoveOtherFs) faulty.MovesAcrossDevices(in.native());
  FileHandler handler(in.native(), out.native());
  const auto result = RunWith(faulty, handler, mode != Mode::Copy);

  ASSERT_FALSE(result.error) << support::What(result.error);
  const fs::path numbered = Others(out) / "x (2).jpg";
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(numbered))) << "no real file placed";
  EXPECT_EQ(ReadFile(numbered), photo);
  EXPECT_EQ(fs::symlink_status(taken).type(), before) << "what held the name was touched";
  EXPECT_EQ(ReadFile(elsewhere), photo);
  EXPECT_EQ(fs::exists(in / "x.jpg"), mode == Mode::Copy);
  EXPECT_TRUE(TempFilesBelow(out).empty());
}

std::vector<OccupiedCase> OccupiedCases() {
  std::vector<OccupiedCase> cases;
  for (Occupant o : {Occupant::LinkToIdenticalFile, Occupant::LinkToTheSource, Occupant::Fifo, Occupant::Folder})
    for (Mode m : {Mode::Copy, Mode::MoveSameFs, Mode::MoveOtherFs}) cases.push_back({o, m});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Safety, DestinationOccupied, ::testing::ValuesIn(OccupiedCases()),
                         [](const ::testing::TestParamInfo<OccupiedCase>& i) {
                           return OccupantName(i.param.occupant) + ModeName(i.param.mode);
                         });

// ---------------------------------------------------------------------------
// The photo's content already stands under a name the rules could give it:
// whichever way it is placed, it counts as placed there and nothing is
// written; a move deletes the source.

struct IdenticalCase {
  const char* name;
  // Relative to the run folder's Images/others, or to its Copy twin with
  // "Copy/": what stands there before the run.
  std::map<std::string, std::string> before;
  bool counted;          // the photo counts as placed: nothing written
  const char* placedAs;  // else the name it gets
};

const IdenticalCase kIdenticalCases[] = {
    {"AtThePlainName", {{"x.jpg", "PHOTO"}}, true, nullptr},
    {"AtANumberedName", {{"x.jpg", "other"}, {"x (3).jpg", "PHOTO"}}, true, nullptr},
    {"InTheCopyTree", {{"Copy/Copy7x.jpg", "PHOTO"}}, true, nullptr},
    {"NumberedInTheCopyTree", {{"x.jpg", "other"}, {"Copy/Copy7x (2).jpg", "PHOTO"}}, true, nullptr},
    {"OnlyOtherContent", {{"x.jpg", "other"}, {"x (3).jpg", "other too"}}, false, "x (2).jpg"},
    {"SameContentOtherName", {{"y.jpg", "PHOTO"}}, false, "x.jpg"},
};

void PrintTo(const IdenticalCase& c, std::ostream* os) { *os << c.name; }

class IdenticalContent : public ::testing::TestWithParam<std::tuple<IdenticalCase, Mode>> {};

TEST_P(IdenticalContent, CountsAsPlacedWhicheverWayItIsPlaced) {
  const auto& [c, mode] = GetParam();
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  const std::string photo = MakeContent("PHOTO", 5000);
  WriteFile(in / "x.jpg", photo);
  const fs::path others = Others(out), copyTwin = out / support::Today() / "Copy" / "Images" / "others";
  const auto content = [&](const std::string& text) { return text == "PHOTO" ? photo : MakeContent(text, 5000); };
  for (const auto& [rel, text] : c.before) {
    const bool inCopy = rel.rfind("Copy/", 0) == 0;
    WriteFile(inCopy ? copyTwin / rel.substr(5) : others / rel, content(text));
  }
  const auto before = Contents(out);

  support::FaultyFileSystem faulty;
  faulty.SetConcurrent(true);  // moves look for it ahead, on helper threads
  if (mode == Mode::MoveOtherFs) faulty.MovesAcrossDevices(in.native());
  FileHandler handler(in.native(), out.native());
  const auto result = RunWith(faulty, handler, mode != Mode::Copy);

  ASSERT_FALSE(result.error) << support::What(result.error);
  auto expected = before;
  if (!c.counted) expected[others / c.placedAs] = photo;
  EXPECT_EQ(Contents(out), expected);
  EXPECT_EQ(fs::exists(in / "x.jpg"), mode == Mode::Copy);
  EXPECT_EQ(result.reports.size(), 1u);
  EXPECT_TRUE(TempFilesBelow(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Safety, IdenticalContent,
                         ::testing::Combine(::testing::ValuesIn(kIdenticalCases),
                                            ::testing::Values(Mode::Copy, Mode::MoveSameFs, Mode::MoveOtherFs)),
                         [](const ::testing::TestParamInfo<std::tuple<IdenticalCase, Mode>>& i) {
                           return std::string(std::get<0>(i.param).name) + ModeName(std::get<1>(i.param));
                         });

// ---------------------------------------------------------------------------
// A source that changes while it is copied, or between its copy and its
// delete: the run stops at it, saying so; the source keeps its latest
// content; no copy of it stays under a name.

enum class When { DuringCopy, AfterPublish };

struct ChangeCase {
  const char* name;
  Mode mode;
  When when;
  std::function<void(const fs::path& source)> change;
  bool fails;  // a copy run keeps a copy taken whole before the change
};

void Grow(const fs::path& p) { WriteFile(p, ReadFile(p) + MakeContent("more", 1000)); }

void EditInPlace(const fs::path& p) {
  // Past the clock's tick, so that the edit moves the file's times, as the
  // edits of a program writing a file over seconds do.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::string data = ReadFile(p);
  data.replace(0, 6, "EDITED");
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.write(data.data(), 6);
}

void Replace(const fs::path& p) {
  std::string data = ReadFile(p);
  data.replace(0, 8, "REPLACED");
  const fs::path fresh = p.parent_path() / "fresh.tmp";
  WriteFile(fresh, data);
  fs::rename(fresh, p);
}

class SourceChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SourceChanges, StopsKeepingTheSourceAndNoStaleCopy) {
  const ChangeCase& c = GetParam();
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  const fs::path source = in / "v.mp4";
  WriteFile(source, MakeContent("video", 300 * 1024));

  support::FaultyFileSystem faulty;
  if (c.mode == Mode::MoveOtherFs) faulty.MovesAcrossDevices(in.native());
  Fault hook;
  // During: just before the data is copied. After: just before the flush
  // that precedes the delete, the copy published.
  hook.call = c.when == When::DuringCopy ? Call::CopyNew : Call::Flush;
  hook.pathContains = c.when == When::DuringCopy ? source.native() : Path();
  bool changedIt = false;
  hook.before = [&](const Path&) {
    c.change(source);
    changedIt = true;
  };
  faulty.Add(hook);
  FileHandler handler(in.native(), out.native());
  const auto result = RunWith(faulty, handler, c.mode != Mode::Copy);
  ASSERT_TRUE(changedIt);
  const std::string changed = ReadFile(source);

  const fs::path dest = out / support::Today() / "Video" / "others" / "v.mp4";
  if (!c.fails) {
    ASSERT_FALSE(result.error) << support::What(result.error);
    EXPECT_NE(ReadFile(dest), changed) << "the copy was taken before the change";
    return;
  }
  const auto e = ErrorOf(result);
  ASSERT_TRUE(e) << "the run must stop at the changed source";
  EXPECT_EQ(e->Operation(), FileOperation::Verify) << e->what();
  EXPECT_EQ(e->FilePath(), source.native()) << e->what();
  EXPECT_EQ(e->Reason(), make_error_code(FileProblem::SourceChanged)) << e->what();
  EXPECT_NE(std::string(e->what()).find("changed while being copied"), std::string::npos) << e->what();
  ASSERT_TRUE(fs::exists(source)) << "the changed source was deleted";
  EXPECT_TRUE(Contents(out).empty()) << "a copy stays under a name: " << Show(Contents(out).begin()->first);
  EXPECT_TRUE(TempFilesBelow(out).empty());
  EXPECT_TRUE(result.reports.empty());
}

const ChangeCase kChangeCases[] = {
    {"GrowsDuringCopyInMove", Mode::MoveOtherFs, When::DuringCopy, Grow, true},
    {"GrowsAfterPublishInMove", Mode::MoveOtherFs, When::AfterPublish, Grow, true},
    {"EditedInPlaceAfterPublishInMove", Mode::MoveOtherFs, When::AfterPublish, EditInPlace, true},
    {"ReplacedAfterPublishInMove", Mode::MoveOtherFs, When::AfterPublish, Replace, true},
    {"GrowsDuringCopy", Mode::Copy, When::DuringCopy, Grow, true},
    {"GrowsAfterPublish", Mode::Copy, When::AfterPublish, Grow, false},
};

INSTANTIATE_TEST_SUITE_P(Safety, SourceChanges, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// A file found identical to a move's source is written in place (the same
// file at the same size: a photo tool saving its edits into it) between the
// comparison and the source's delete. The source goes only once the file,
// compared again, still holds its bytes; else the run stops and keeps it.

enum class FoundBy { Library, OwnName, OwnNameAtRename };

struct RewriteCase {
  const char* name;
  FoundBy by;
  bool newBytes;  // else the same bytes written again: only the times move
};

// In place, past the clock's tick, so that the times move.
void RewriteInPlace(const fs::path& p, bool newBytes) {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::string data = ReadFile(p);
  if (newBytes) data.replace(0, 6, "EDITED");
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

class IdenticalRewritten : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(IdenticalRewritten, KeepsTheSourceUnlessItStillHoldsItsBytes) {
  const RewriteCase& c = GetParam();
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out", source = in / "x.jpg";
  const std::string photo = MakeContent("photo", 40000);
  WriteFile(source, photo);
  // --skip-duplicates finds it anywhere below OUTPUT; without it, under a
  // name of the source's own, standing before the run (EarlierCopies) or
  // taking the name just before the source's rename (IdenticalAt).
  const fs::path found = c.by == FoundBy::Library ? out / "2019" / "05" / "holiday.jpg" : Others(out) / "x.jpg";
  if (c.by != FoundBy::OwnNameAtRename) WriteFile(found, photo);

  support::FaultyFileSystem faulty;
  if (c.by == FoundBy::OwnNameAtRename) {
    Fault appears;
    appears.call = Call::RenameNoReplace;
    appears.pathContains = source.native();
    appears.before = [&](const Path&) { WriteFile(found, photo); };
    faulty.Add(appears);
  }
  // The flush stands between the comparison and the delete.
  fsys::FileState compared;
  int rewrites = 0;
  Fault rewrite;
  rewrite.call = Call::Flush;
  rewrite.before = [&](const Path&) {
    ASSERT_FALSE(fsys::Native().Stat(found.native(), compared));
    RewriteInPlace(found, c.newBytes);
    ++rewrites;
  };
  faulty.Add(rewrite);
  FileHandler handler(in.native(), out.native());
  handler.SetLibraryOptions({c.by == FoundBy::Library, {}});
  const auto result = RunWith(faulty, handler, true);

  ASSERT_EQ(rewrites, 1);
  fsys::FileState now;
  ASSERT_FALSE(fsys::Native().Stat(found.native(), now));
  ASSERT_TRUE(now.SameFile(compared) && now.size == compared.size) << "not written in place";
  ASSERT_NE(now.modified, compared.modified) << "the rewrite left the time";
  if (!c.newBytes) {
    EXPECT_FALSE(result.error) << support::What(result.error);
    EXPECT_FALSE(fs::exists(source)) << "the same bytes, compared again, let the source go";
    EXPECT_EQ(result.reports.size(), 1u);
    return;
  }
  const auto e = ErrorOf(result);
  ASSERT_TRUE(e) << "the run must stop at the changed file";
  EXPECT_EQ(e->Operation(), FileOperation::Verify) << e->what();
  EXPECT_EQ(e->FilePath(), found.native()) << e->what();
  EXPECT_EQ(e->Reason(), make_error_code(FileProblem::IdenticalChanged)) << e->what();
  EXPECT_NE(std::string(e->what()).find("changed since it was found identical"), std::string::npos) << e->what();
  ASSERT_TRUE(fs::exists(source)) << "the only original bytes were deleted";
  EXPECT_EQ(ReadFile(source), photo);
  EXPECT_NE(ReadFile(found), photo);
  EXPECT_TRUE(result.reports.empty());
}

const RewriteCase kRewriteCases[] = {
    {"LibraryFileNewBytes", FoundBy::Library, true},
    {"LibraryFileSameBytes", FoundBy::Library, false},
    {"UnderItsOwnNameNewBytes", FoundBy::OwnName, true},
    {"UnderItsOwnNameSameBytes", FoundBy::OwnName, false},
    {"TakingItsNameAtTheRenameNewBytes", FoundBy::OwnNameAtRename, true},
    {"TakingItsNameAtTheRenameSameBytes", FoundBy::OwnNameAtRename, false},
};

INSTANTIATE_TEST_SUITE_P(Safety, IdenticalRewritten, ::testing::ValuesIn(kRewriteCases),
                         [](const ::testing::TestParamInfo<RewriteCase>& i) { return std::string(i.param.name); });

#ifndef _WIN32
// A FIFO put in a source's place after the scan: opening it would wait for
// a writer forever, deaf to a stop request. The run stops at it instead.
class FifoSource : public ::testing::TestWithParam<Mode> {};

TEST_P(FifoSource, FailsAtOnceAndLeavesIt) {
  const Mode mode = GetParam();
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  WriteFile(in / "x.jpg", "photo");
  // A copy goes straight to the platform's own nameless copy, as in a real
  // run; a move across devices through the seam, by a temporary name.
  support::FaultyFileSystem faulty;
  faulty.MovesAcrossDevices(in.native());
  FileHandler handler(in.native(), out.native());
  handler.StartExplore();
  fs::remove(in / "x.jpg");
  ASSERT_EQ(::mkfifo((in / "x.jpg").c_str(), 0644), 0);

  support::TaskQueue queue;
  BackgroundWorker bw(queue.Poster());
  bw.WorkerReportsProgress = true;
  support::RunResult result;
  try {
    std::optional<fsys::ScopedFileSystem> scope;
    if (mode == Mode::MoveOtherFs) scope.emplace(faulty);
    handler.CopyFiles(mode != Mode::Copy, bw);
  } catch (...) {
    result.error = std::current_exception();
  }
  const auto e = ErrorOf(result);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Operation(), FileOperation::Copy) << e->what();
  EXPECT_EQ(e->Reason(), make_error_code(FileProblem::NotRegularFile)) << e->what();
  EXPECT_TRUE(fs::is_fifo(in / "x.jpg"));
  EXPECT_TRUE(Contents(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Safety, FifoSource, ::testing::Values(Mode::Copy, Mode::MoveOtherFs),
                         [](const ::testing::TestParamInfo<Mode>& i) { return ModeName(i.param); });

// A move across file systems keeps what a rename keeps: holes, extended
// attributes and, where the rights allow, the owner.
TEST(AcrossDevices, KeepsHolesAttributesAndOwner) {
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  const fs::path source = in / "disk.mp4";
  constexpr std::uintmax_t kSize = std::uintmax_t{64} << 20;
  WriteFile(source, MakeContent("head", 8192));
  fs::resize_file(source, kSize);
  struct stat st {};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  if (static_cast<std::uintmax_t>(st.st_blocks) * 512 >= kSize) GTEST_SKIP() << "this file system keeps no holes";
  const bool xattrs = ::setxattr(source.c_str(), "user.origin", "card", 4, 0) == 0;
  const bool root_user = ::geteuid() == 0;
  if (root_user) {
    ASSERT_EQ(::chown(source.c_str(), 4321, 4321), 0);
  }

  support::FaultyFileSystem faulty;
  faulty.MovesAcrossDevices(in.native());
  FileHandler handler(in.native(), out.native());
  const auto result = RunWith(faulty, handler, true);
  ASSERT_FALSE(result.error) << support::What(result.error);
  const fs::path dest = out / support::Today() / "Video" / "others" / "disk.mp4";
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uintmax_t>(st.st_size), kSize);
  EXPECT_LT(static_cast<std::uintmax_t>(st.st_blocks) * 512, std::uintmax_t{1} << 20) << "the holes were filled";
  EXPECT_EQ(ReadFile(dest).substr(0, 8192), MakeContent("head", 8192));
  EXPECT_FALSE(fs::exists(source));
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(dest.c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "card");
  }
  if (root_user) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
}
#endif

// ---------------------------------------------------------------------------
// Errors that say what stands in the way, on the path that is at fault.

// A file system of shorter names (eCryptfs takes 143 bytes) refuses even the
// " (2)" name cut to 255.
TEST(NamedErrors, NumberedNameTooLongNamesTheDestination) {
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  const std::string name = std::string(249, 'n') + ".jpg";
  WriteFile(in / name, "new");
  WriteFile(Others(out) / name, "another photo of that name");
  for (const Mode mode : {Mode::MoveSameFs, Mode::MoveOtherFs, Mode::Copy}) {
    SCOPED_TRACE(ModeName(mode));
    support::FaultyFileSystem faulty;
    if (mode == Mode::MoveOtherFs) faulty.MovesAcrossDevices(in.native());
    // The first rename into the output meets the other photo; the second,
    // to the numbered name, is refused.
    Fault tooLong;
    tooLong.call = Call::RenameNoReplace;
    tooLong.nth = 2;
    tooLong.error = std::make_error_code(std::errc::filename_too_long);
    faulty.Add(tooLong);
    FileHandler handler(in.native(), out.native());
    const auto e = ErrorOf(RunWith(faulty, handler, mode != Mode::Copy));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Reason(), std::make_error_code(std::errc::filename_too_long)) << e->what();
    EXPECT_NE(e->FilePath().find(pathtext::FromUtf8(" (2).jpg")), Path::npos) << e->what();
    EXPECT_EQ(ReadFile(in / name), "new");
  }
}

TEST(NamedErrors, OutputInTheWaySaysWhatItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& out)> make;
    FileProblem problem;
  };
  const Case cases[] = {
#ifndef _WIN32
      {"DanglingLink", [](const fs::path& out) { fs::create_symlink(out.parent_path() / "gone", out); },
       FileProblem::LinkToNoFolder},
      {"LinkToAFile",
       [](const fs::path& out) {
         WriteFile(out.parent_path() / "file", "x");
         fs::create_symlink(out.parent_path() / "file", out);
       },
       FileProblem::LinkToNoFolder},
#endif
      {"DayFolderIsAFile", [](const fs::path& out) { WriteFile(out / support::Today(), "x"); },
       FileProblem::NotAFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir root;
    const fs::path in = root.path() / "in", out = root.path() / "out";
    WriteFile(in / "x.jpg", "photo");
    c.make(out);
    const auto e = ErrorOf(support::Run(in, out, true));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Operation(), FileOperation::CreateFolder) << e->what();
    EXPECT_EQ(e->Reason(), make_error_code(c.problem)) << e->what();
    EXPECT_EQ(ReadFile(in / "x.jpg"), "photo");
  }
}

// ---------------------------------------------------------------------------
// A re-run over many files of one name finds each earlier copy directly:
// the work grows with the number of files, not with its square.

TEST(ReRun, ManyFilesOfOneNameAreMatchedInLinearWork) {
  constexpr int kFiles = 300;
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < kFiles; ++i)
    WriteFile(in / ("d" + std::to_string(i)) / "photo.jpg", MakeContent("photo " + std::to_string(i), 4000));
  BRINDLECOT_FALSE_WARNING_END
  ASSERT_FALSE(support::Run(in, out, false).error);
  const auto first = Contents(out);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kFiles));

  support::FaultyFileSystem counting;
  FileHandler handler(in.native(), out.native());
  const auto result = RunWith(counting, handler, false);
  ASSERT_FALSE(result.error) << support::What(result.error);
  EXPECT_EQ(Contents(out), first) << "a re-run copied something twice";
  std::map<Call, int> calls;
  for (const auto& r : counting.Log()) ++calls[r.call];
  EXPECT_LE(calls[Call::Compare], 2 * kFiles);
  EXPECT_LE(calls[Call::Digest], 2 * kFiles);
  EXPECT_LE(calls[Call::Stat], 4 * kFiles);
}

// ---------------------------------------------------------------------------
// A file system whose inode numbers tell nothing (sshfs gives each name of a
// file a number of its own): a move onto it still ends, and where the number
// cannot tell the copy checked from another file, its bytes do.

struct RenumberCase {
  const char* name;
  // The copy written again in place before the delete, its size and time
  // kept: with other bytes (true) or its own; not at all when empty.
  std::optional<bool> rewrite;
};

class InodesTellNothing : public ::testing::TestWithParam<RenumberCase> {};

TEST_P(InodesTellNothing, MovesWhatItCopiedAndKeepsWhatItCannotTell) {
  const RenumberCase& c = GetParam();
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out", copy = Others(out) / "x.jpg";
  const std::string photo = MakeContent("photo", 40000);
  WriteFile(in / "x.jpg", photo);
  WriteFile(in / "y.jpg", MakeContent("other", 1000));
  support::FaultyFileSystem faulty;
  faulty.MovesAcrossDevices(in.native());
  faulty.SetRenumbers(true);
  if (c.rewrite) {
    Fault rewrite;
    rewrite.call = Call::Flush;
    rewrite.before = [&](const Path&) {
      fsys::FileState was;
      ASSERT_FALSE(fsys::Native().Stat(copy.native(), was));
      RewriteInPlace(copy, *c.rewrite);
      ASSERT_FALSE(fsys::Native().SetModified(copy.native(), was.modified));
    };
    faulty.Add(rewrite);
  }
  FileHandler handler(in.native(), out.native());
  const auto result = RunWith(faulty, handler, true);
  if (!c.rewrite.value_or(false)) {
    EXPECT_FALSE(result.error) << support::What(result.error);
    EXPECT_TRUE(FilesBelow(in).empty());
    EXPECT_EQ(ReadFile(copy), photo);
    return;
  }
  const auto e = ErrorOf(result);
  ASSERT_TRUE(e) << "the run must stop at the copy that no longer holds its source";
  EXPECT_EQ(e->Reason(), make_error_code(FileProblem::CopyMismatch)) << e->what();
  EXPECT_EQ(ReadFile(in / "x.jpg"), photo) << "the source went on a copy that no longer holds it";
}

const RenumberCase kRenumberCases[] = {
    {"Moves", std::nullopt},
    {"CopyWrittenAgainWithItsOwnBytes", false},
    {"CopyWrittenAgainWithOtherBytes", true},
};

INSTANTIATE_TEST_SUITE_P(Safety, InodesTellNothing, ::testing::ValuesIn(kRenumberCases),
                         [](const ::testing::TestParamInfo<RenumberCase>& i) { return std::string(i.param.name); });

#ifndef _WIN32
// Where a rename cannot refuse to replace (NTFS and sshfs through FUSE), a
// move is a link and an unlink: one killed between leaves the photo under
// both names. The next run takes the old name away; never a name that is
// the only one, reached through a folder linked in another's place.

enum class SecondName { MoveCutShort, OnAFileSystemWithItsOwnRename, FolderLinkedInTheOutput };

struct SecondNameCase {
  const char* name;
  SecondName how;
};

class TwoNames : public ::testing::TestWithParam<SecondNameCase> {};

TEST_P(TwoNames, AMoveCutShortIsFinishedAndNothingElseIsTouched) {
  const SecondNameCase& c = GetParam();
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out", source = in / "DCIM" / "x.jpg";
  WriteFile(source, "photo");
  const fs::path sorted = Others(out) / "x.jpg";
  if (c.how == SecondName::FolderLinkedInTheOutput) {
    // The sorted folder is the input's, and the photo has a name elsewhere too.
    fs::create_directories(Others(out).parent_path());
    fs::create_directory_symlink(in / "DCIM", Others(out));
    fs::create_hard_link(source, root.path() / "elsewhere.jpg");
  } else {
    fs::create_directories(sorted.parent_path());
    fs::create_hard_link(source, sorted);
  }
  support::FaultyFileSystem faulty;
  faulty.SetNoReplaceRename(c.how == SecondName::OnAFileSystemWithItsOwnRename);
  FileHandler handler(in.native(), out.native());
  const auto result = RunWith(faulty, handler, true);
  ASSERT_FALSE(result.error) << support::What(result.error);
  ASSERT_EQ(ReadFile(sorted), "photo");
  const bool finished = c.how == SecondName::MoveCutShort;
  EXPECT_EQ(fs::exists(source), !finished);
  if (finished) {
    EXPECT_EQ(fs::hard_link_count(sorted), 1u);
  }
}

const SecondNameCase kSecondNameCases[] = {
    {"MoveCutShort", SecondName::MoveCutShort},
    // There a move is one rename: two names are the user's own.
    {"OnAFileSystemWithItsOwnRename", SecondName::OnAFileSystemWithItsOwnRename},
    {"FolderLinkedInTheOutput", SecondName::FolderLinkedInTheOutput},
};

INSTANTIATE_TEST_SUITE_P(Safety, TwoNames, ::testing::ValuesIn(kSecondNameCases),
                         [](const ::testing::TestParamInfo<SecondNameCase>& i) { return std::string(i.param.name); });
#endif

}  // namespace
