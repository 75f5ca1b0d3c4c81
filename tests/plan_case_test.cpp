// The dry run on an output whose file system ignores letter case: names
// that differ only in case are one name there, and the plan must number
// the second as the run does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using support::MakeTree;
using support::TempDir;
using support::Tree;

struct Told {
  FileOutcome::Action action;
  fs::path destination;
  bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Told& t) {
  return os << static_cast<int>(t.action) << " " << pathtext::ToUtf8(t.destination.native());
}

// What a dry run (or, with `real`, a copy run) tells of each file; a
// run's failure goes to `error`.
std::vector<Told> Tell(const fs::path& in, const fs::path& out, bool real, std::string* error = nullptr) {
  CollectOptions options;
  options.ignoreCase = true;
  FileHandler handler(in.native(), out.native(), options);
  std::vector<Told> told;
  handler.SetOutcomeHook([&](const FileOutcome& o) { told.push_back({o.action, fs::path(o.destination)}); }, false);
  if (real) {
    const auto r = support::Run(handler, /*erase=*/false);
    if (error)
      *error = support::What(r.error);
    else
      EXPECT_FALSE(r.error) << support::What(r.error);
  } else {
    handler.StartExplore();
    handler.PlanRun(/*Erase=*/false, nullptr);
  }
  return told;
}

// "a.jpg" comes first: a folder's files before its sub-folders.
Tree Sources(bool sameContent) { return {{"a.jpg", "first"}, {"y/a.JPG", sameContent ? "first" : "second"}}; }

TEST(PlanCase, NamesAreGivenAsTheOutputComparesThem) {
  using A = FileOutcome::Action;
  const struct {
    const char* what;
    bool ignoresCase;
    bool sameContent;
    A action;
    const char* name;  // of the second file
  } cases[] = {
      {"ignoring case, another file", true, false, A::Renamed, "a (2).JPG"},
      {"ignoring case, the same content", true, true, A::Identical, "a.JPG"},
      {"exact names", false, false, A::Copied, "a.JPG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir in, out;
    MakeTree(in.path(), Sources(c.sameContent));
    support::FaultyFileSystem told;
    told.SetIgnoresCase(c.ignoresCase);
    std::vector<Told> plan;
    {
      fsys::ScopedFileSystem scope(told);
      plan = Tell(in.path(), out.path(), false);
    }
    const fs::path others = out.path() / support::Today() / "Images" / "others";
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0], (Told{A::Copied, others / "a.jpg"}));
    EXPECT_EQ(plan[1], (Told{c.action, others / c.name}));
    EXPECT_TRUE(support::Snapshot(out.path()).empty()) << "a plan writes nothing";
  }
}

// The probe asks the nearest existing folder about a name it holds, going
// up past folders without letters in their names (the run folder's date).
TEST(PlanCase, TheProbeAnswersForTheNearestExistingFolder) {
  TempDir root;
  MakeTree(root.path(), {{"Probe.jpg", "x"}, {"12-12-2026/", ""}});
#ifdef _WIN32
  const bool expected = true;
#else
  const bool expected = fs::exists(root.path() / "pROBE.JPG");
#endif
  EXPECT_EQ(fsys::Native().IgnoresCase((root.path() / "12-12-2026" / "Images" / "others").native()), expected);
  EXPECT_EQ(fsys::Native().IgnoresCase(root.path().native()), expected);
  EXPECT_EQ(support::Snapshot(root.path()), (Tree{{"Probe.jpg", "x"}, {"12-12-2026/", ""}})) << "the probe wrote";
}

#ifndef _WIN32
int Quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A file system that ignores case, mounted from an image: vfat, else
// exFAT in the kernel, else exFAT through FUSE. Empty when none mounts.
struct CaseFoldingMount {
  fs::path at;
  std::string kind;
  std::string loop;  // a loop device set up by hand, for FUSE
  ~CaseFoldingMount() {
    if (!kind.empty()) Quiet("umount '" + at.string() + "'");
    if (!loop.empty()) Quiet("losetup -d " + loop);
  }
};

bool Mount(CaseFoldingMount& m, const fs::path& image, const fs::path& at) {
  if (::geteuid() != 0) return false;
  const std::string img = "'" + image.string() + "'", dir = "'" + at.string() + "'";
  if (Quiet("truncate -s 32M " + img) != 0) return false;
  m.at = at;
  if (Quiet("mkfs.vfat " + img) == 0 && Quiet("mount -t vfat -o loop " + img + " " + dir) == 0) {
    m.kind = "vfat";
    return true;
  }
  if (Quiet("mkfs.exfat " + img) != 0) return false;
  if (Quiet("mount -t exfat -o loop " + img + " " + dir) == 0) {
    m.kind = "exfat";
    return true;
  }
  const fs::path dev = at.parent_path() / "loop-device";
  if (std::system(("losetup -f --show " + img + " >'" + dev.string() + "' 2>/dev/null").c_str()) != 0) return false;
  std::string loop;
  {
    std::FILE* f = std::fopen(dev.c_str(), "r");
    char buf[64] = {};
    if (f) {
      if (std::fgets(buf, sizeof buf, f)) loop = buf;
      std::fclose(f);
    }
  }
  while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
  if (loop.empty()) return false;
  m.loop = loop;
  if (Quiet("mount.exfat-fuse " + loop + " " + dir) == 0) {
    m.kind = "exfat-fuse";
    return true;
  }
  return false;
}
#endif

// For real: the dry run's forecast on such a file system is what the run
// then does there.
TEST(PlanCase, DryRunMatchesTheRunOnAFileSystemThatIgnoresCase) {
#ifdef _WIN32
  GTEST_SKIP() << "mounting an image is done on Linux only";
#else
  TempDir root, in;
  const fs::path at = root.path() / "mnt";
  fs::create_directories(at);
  CaseFoldingMount mount;
  if (!Mount(mount, root.path() / "case.img", at))
    GTEST_SKIP() << "cannot mount a vfat or exFAT image here; needs root, loop devices and vfat, exfat or "
                    "exfat-fuse (dosfstools, exfatprogs, exfat-fuse)";
  std::cout << "on " << mount.kind << "\n";
  // An empty volume has no name to ask about: a probe file tells, and goes.
  ASSERT_TRUE(fsys::Native().IgnoresCase(at.native())) << mount.kind << " is said to compare names exactly";
  EXPECT_TRUE(fs::is_empty(at)) << "the probe stayed";
  // As on a camera's card: a name to ask about.
  fs::create_directories(at / "DCIM");
  ASSERT_TRUE(fsys::Native().IgnoresCase(at.native())) << mount.kind << " is said to compare names exactly";
  MakeTree(in.path(), Sources(false));
  const fs::path out = at / "sorted";
  const std::vector<Told> plan = Tell(in.path(), out, false);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[1].destination.filename(), "a (2).JPG");
  std::string error;
  const std::vector<Told> run = Tell(in.path(), out, true, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(plan, run);
#endif
}

}  // namespace
