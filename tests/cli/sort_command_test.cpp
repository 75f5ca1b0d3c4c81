// The sort command run in this process, on a file system that fails on
// request: what it prints when the run or its plan fails midway.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Options.h"
#include "cli/SortCommand.h"
#include "engine/fs/FileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/JsonLines.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using support::Call;
using support::Fault;

struct Printed {
  int status;
  std::string out, err;
};

Printed Sort(const cli::Options& o, fsys::FileSystem& files) {
  fsys::ScopedFileSystem scope(files);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = cli::RunSort(o);
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

using support::JsonLines;

// A source that vanishes while a dry run plans (a real run emptied INPUT):
// the plan fails, and its end says what was planned, never that files were
// moved or copied.
TEST(SortCommand, AFailedDryRunSaysWhatItPlanned) {
  const struct {
    bool copy, json;
    const char* summary;  // the last line on standard error
  } cases[] = {
      {false, false, "brindlecot-sort: dry run, nothing written; 1 of 3 files were planned before it: 1 file to be moved\n"},
      {true, false, "brindlecot-sort: dry run, nothing written; 1 of 3 files were planned before it: 1 file to be copied\n"},
      {false, true, "brindlecot-sort: dry run, nothing written; 1 of 3 files were planned before it: 1 file to be moved\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.copy ? "copy" : "move") + (c.json ? ", --json" : ""));
    support::TempDir in, out;
    // A folder's files come before its sub-folders: a.jpg, then s/b.jpg, then s/t/c.jpg.
    support::MakeTree(in.path(), {{"a.jpg", "a"}, {"s/b.jpg", "b"}, {"s/t/c.jpg", "c"}});
    const Path vanishing = in.native("s/b.jpg");
    support::FaultyFileSystem files;
    Fault gone;
    gone.call = Call::Stat;
    gone.pathContains = vanishing;
    gone.before = [](const Path& p) { fs::remove(fs::path(p)); };
    files.Add(gone);
    cli::Options o;
    o.dryRun = true;
    o.copy = c.copy;
    o.json = c.json;
    o.input = in.path().string();
    o.output = (out.path() / "sorted").string();
    const Printed p = Sort(o, files);
    EXPECT_EQ(p.status, cli::kExitFailed);
    const auto cut = p.err.find('\n');
    ASSERT_NE(cut, std::string::npos) << p.err;
    // The failure names the plan and the file gone, then the plan's end.
    EXPECT_EQ(p.err.substr(0, cut).find("plan '" + pathtext::ToUtf8(vanishing) + "'"), std::string("brindlecot-sort: ").size())
        << p.err;
    EXPECT_EQ(p.err.substr(cut + 1), c.summary);
    EXPECT_FALSE(fs::exists(out.path() / "sorted")) << "a dry run wrote";
    EXPECT_EQ(support::Snapshot(in.path()), (support::Tree{{"a.jpg", "a"}, {"s/t/c.jpg", "c"}}));
    if (!c.json) {
      EXPECT_EQ(p.out.rfind(in.path().string() + pathtext::ToUtf8(Path(1, pathtext::kSep)) + "a.jpg -> ", 0), 0u)
          << p.out;
      continue;
    }
    // The summary record: failed, a dry run, its counts what was planned.
    const auto lines = JsonLines(p.out);
    ASSERT_EQ(lines.size(), 2u) << p.out;
    EXPECT_EQ(lines[0]["action"], "moved");
    const auto& summary = lines[1];
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["status"], "failed");
    EXPECT_EQ(summary["dry_run"], true);
    EXPECT_EQ(summary["handled"], 1);
    EXPECT_EQ(summary["moved"], 1);
    EXPECT_NE(summary["error"].get<std::string>().find(pathtext::ToUtf8(vanishing)), std::string::npos);
  }
}

// A destination folder removed while the run moves files into it: the
// failure names that destination, not the source, which stands.
TEST(SortCommand, AFolderGoneMidRunIsTheOneNamed) {
  support::TempDir in, out;
  support::MakeTree(in.path(), {{"a.jpg", "a"}, {"s/IMG-20240517-WA0001.jpg", "b"}});
  const fs::path source = in.path() / "s" / "IMG-20240517-WA0001.jpg";
  const fs::path day = out.path() / support::Today();
  support::FaultyFileSystem files;
  Fault gone;
  gone.call = Call::RenameNoReplace;
  gone.pathContains = source.native();
  gone.before = [&](const Path&) { fs::remove_all(day / "Images" / "2024"); };
  files.Add(gone);
  cli::Options o;
  o.input = in.path().string();
  o.output = out.path().string();
  const Printed p = Sort(o, files);
  EXPECT_EQ(p.status, cli::kExitFailed);
  const fs::path destination = day / "Images" / "2024" / "05" / "IMG-20240517-WA0001.jpg";
  EXPECT_EQ(p.err, "brindlecot-sort: rename to '" + pathtext::ToUtf8(destination.native()) + "': " +
                       std::make_error_code(std::errc::no_such_file_or_directory).message() +
                       "\nbrindlecot-sort: 1 of 2 files were done before it: 1 file moved\n");
  EXPECT_TRUE(fs::exists(source));
}

// With --skip-junk a junk folder that cannot be listed (Windows keeps
// System Volume Information from its users) does not end the run: it is
// named, and the files in it are in no count. Without the switch it ends
// the scan as any folder would.
TEST(SortCommand, AJunkFolderThatCannotBeListedIsNamedAndPassedOver) {
  support::TempDir in, out;
  support::MakeTree(in.path(), {{"a.jpg", "a"}, {"System Volume Information/b.jpg", "b"}});
  support::FaultyFileSystem files;
  Fault denied;
  denied.call = Call::List;
  denied.every = true;
  denied.pathContains = in.native("System Volume Information");
  denied.error = std::make_error_code(std::errc::permission_denied);
  files.Add(denied);
  cli::Options o;
  o.copy = true;
  o.collect.skipJunk = true;
  o.input = in.path().string();
  o.output = (out.path() / "sorted").string();
  Printed p = Sort(o, files);
  EXPECT_EQ(p.status, cli::kExitOk) << p.err;
  EXPECT_EQ(p.err.substr(p.err.find('\n') + 1),
            "brindlecot-sort: 1 junk folder could not be listed, left uncounted: " +
                (in.path() / "System Volume Information").string() + "\n");

  o.json = true;
  p = Sort(o, files);
  EXPECT_EQ(p.status, cli::kExitOk) << p.err;
  const nlohmann::json summary = JsonLines(p.out).back();
  EXPECT_EQ(summary["junk_folders_unlisted"], 1);
  EXPECT_EQ(summary["junk_files"], 0);

  o.json = false;
  o.collect.skipJunk = false;
  p = Sort(o, files);
  EXPECT_EQ(p.status, cli::kExitFailed);
}

}  // namespace
