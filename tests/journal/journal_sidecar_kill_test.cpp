// brindlecot-sort with --sidecars killed with SIGKILL while it moves with a
// journal: a sidecar gone from the input stands beside its media's final
// name, the files of a shot gone stand together, and a plain run again
// mends what a kill left between them.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "JournalKill.h"

namespace {

using namespace journal_kill;

// Run on both file systems by the instantiation beside the other kill cases,
// in journal_kill_test.cpp.

// --sidecars killed at any moment, between a media file and its sidecars
// too: a sidecar is placed before its media, in its folder, named after the
// name the media then takes (recorded before the sidecar's), each with its
// own record, and the undo takes both back.
TEST_P(JournalKill, SidecarsGoneStandBesideTheirMedia) {
  support::TempDir dir;
  const fs::path in = dir.path() / "in";
  SidecarsOf sidecars;
  const Originals originals = MakeInput(in, 300, &sidecars);
  bool split = false;  // a run killed with a sidecar placed and its media not yet
  const auto beside = [&](const fs::path& journal) {
    const std::map<fs::path, fs::path> newest = NewestDestinations(journal);
    for (const auto& [sidecar, media] : sidecars) {
      const bool mediaGone = !fs::exists(in / media);
      if (fs::exists(in / sidecar)) {
        ASSERT_FALSE(mediaGone) << "a media file placed before its sidecar: " << Show(sidecar);
        continue;
      }
      split = split || !mediaGone;
      const fs::path placed = newest.at(in / media), at = newest.at(in / sidecar);
      EXPECT_EQ(at.parent_path(), placed.parent_path()) << Show(sidecar);
      // Its name is the media's final stem followed by its own tail (".xmp", ".jpg.xmp", ".THM").
      const std::string tail = sidecar.filename().string().substr(media.stem().string().size());
      EXPECT_EQ(at.filename().string(), placed.stem().string() + tail) << Show(sidecar);
    }
  };
  KillAtRandomMoments(in, originals, {"--sidecars"}, 12, beside, [&] { return !split; });
  EXPECT_TRUE(split) << "no kill fell between a sidecar and its media file";
}

// --sidecars killed at any moment with Live Photos among the photos (a
// still and its clip of one name): a clip gone from the input stands
// beside its still's final name, never the still without its clip, and
// the undo puts both back.
TEST_P(JournalKill, TheFilesOfAShotGoneStandTogether) {
  support::TempDir dir;
  const fs::path in = dir.path() / "in";
  SidecarsOf sidecars;
  Originals originals = MakeInput(in, 300, &sidecars);
  std::map<fs::path, fs::path> stillOf;  // clip -> its still
  int n = 0;
  for (const auto& [rel, o] : Originals(originals)) {
    if (rel.extension() != ".jpg" || rel.filename() == "same.jpg" || n++ % 3) continue;
    const fs::path clip = rel.parent_path() / (rel.stem().string() + ".mp4");
    if (originals.count(clip)) continue;
    Add(in, clip, 500 + static_cast<std::size_t>(n) * 7, 3, originals);
    stillOf[clip] = rel;
  }
  bool split = false;  // a run killed with a clip placed and its still not yet
  const auto together = [&](const fs::path& journal) {
    const std::map<fs::path, fs::path> newest = NewestDestinations(journal);
    for (const auto& [clip, still] : stillOf) {
      const bool stillGone = !fs::exists(in / still);
      if (fs::exists(in / clip)) {
        ASSERT_FALSE(stillGone) << "a still placed before its clip: " << Show(clip);
        continue;
      }
      split = split || !stillGone;
      const fs::path placed = newest.at(in / still), at = newest.at(in / clip);
      EXPECT_EQ(at.parent_path(), placed.parent_path()) << Show(clip);
      EXPECT_EQ(at.stem(), placed.stem()) << Show(clip);
    }
  };
  KillAtRandomMoments(in, originals, {"--sidecars"}, 12, together, [&] { return !split; });
}

// --sidecars killed at any moment and then run again plainly, with no
// journal: the second run mends what the first left between a sidecar and
// its media, so that none stays in the input and each stands beside its
// media's final name. Under a layout, where a name does not hang on the
// file's place in the run (the default's Copy names count it, so that a
// second run may number a media file anew). A kill seldom falls between
// the two; Sidecars.CutBetweenAPhotoAndItsEditsTheNextRunJoinsThem makes one.
TEST_P(JournalKill, SidecarsKilledAndRunAgainEndBesideTheirMedia) {
  support::TempDir dir, outDir(OutBase());
  const fs::path log = dir.path() / "log";
  std::mt19937 random(37);
  SidecarsOf sidecars;
  const auto t0 = Clock::now();
  MakeInput(dir.path() / "timing", 300, &sidecars);
  const std::vector<std::string> options = {"--sidecars", "--layout", "{kind}/{whatsapp}"};
  const auto with = [&](const fs::path& in, const fs::path& out) {
    std::vector<std::string> args = options;
    args.push_back(in.string());
    args.push_back(out.string());
    return args;
  };
  ASSERT_EQ(RunToEnd(with(dir.path() / "timing", outDir.path() / "t"), log), 0)
      << ReadFile(log);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path in = dir.path() / ("in" + std::to_string(round)), out = outDir.path() / ("o" + std::to_string(round));
    SidecarsOf same;
    const Originals originals = MakeInput(in, 300, &same);
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, runTime.count())(random));
    KillAfter(with(in, out), log, delay);
    ASSERT_EQ(RunToEnd(with(in, out), log), 0) << ReadFile(log);
    EXPECT_EQ(Read(in), Originals{}) << ReadFile(log);
    // Each file's content is its own: where each went.
    std::map<std::string, fs::path> at;
    for (const fs::path& f : FilesBelow(out)) at[ReadFile(f)] = f;
    for (const auto& [sidecar, media] : sidecars) {
      const fs::path placed = at[originals.at(media).content], its = at[originals.at(sidecar).content];
      ASSERT_FALSE(placed.empty() || its.empty()) << Show(sidecar);
      EXPECT_EQ(its.parent_path(), placed.parent_path()) << Show(sidecar);
      const std::string tail = sidecar.filename().string().substr(media.stem().string().size());
      EXPECT_EQ(its.filename().string(), placed.stem().string() + tail) << Show(sidecar);
    }
  }
}

}  // namespace
