#include "SidecarRuns.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/FileHandler.h"
#include "engine/rules/LibraryIndex.h"

namespace sidecar_runs {

using support::MakeTree;
using support::Snapshot;
using support::TempDir;

std::ostream& operator<<(std::ostream& os, const Told& t) {
  return os << t.source << ": " << t.action << " " << t.destination << (t.of.empty() ? "" : " of " + t.of);
}

std::vector<Told> Tell(const fs::path& in, const fs::path& out, bool real, bool erase, CollectOptions options,
                       bool skipDuplicates, std::vector<std::string>* left) {
  options.sidecars = true;
  FileHandler handler(in.native(), out.native(), options);
  handler.SetLibraryOptions({skipDuplicates, {}});
  std::vector<Told> told;
  const auto rel = [](const fs::path& p, const fs::path& base) {
    return p.lexically_relative(base).generic_string();
  };
  const fs::path run = options.layout ? out : out / support::Today();
  handler.SetOutcomeHook(
      [&](const FileOutcome& o) {
        told.push_back({rel(fs::path(handler.Files()[o.index]), in), kActionNames[static_cast<int>(o.action)],
                        "@/" + rel(fs::path(o.destination), run), o.sidecarOf ? rel(fs::path(*o.sidecarOf), in) : ""});
      },
      false);
  if (real) {
    EXPECT_EQ(support::What(support::Run(handler, erase).error), "");
  } else {
    handler.StartExplore();
    handler.PlanRun(erase, nullptr);
  }
  if (left)
    for (const Path& s : handler.SidecarsLeft()) left->push_back(rel(fs::path(s), in));
  return told;
}

std::vector<Told> BySource(std::vector<Told> t) {
  std::sort(t.begin(), t.end(), [](const Told& a, const Told& b) { return a.source < b.source; });
  return t;
}

void ExpectPlacedAsTold(const Tree& input, const Tree& before,
                        const std::vector<Told>& expected, const CollectOptions& options, bool skipDuplicates) {
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "move" : "copy");
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    MakeTree(in, input);
    MakeTree(out, before);
    std::vector<Told> want = expected;
    for (Told& t : want)
      if (t.action == "?") t.action = erase ? "moved" : "copied";
    const std::vector<Told> plan = BySource(Tell(in, out, false, erase, options, skipDuplicates));
    EXPECT_EQ(plan, BySource(want));
    EXPECT_EQ(BySource(Tell(in, out, true, erase, options, skipDuplicates)), plan);
    const fs::path run = options.layout ? out : out / support::Today();
    Tree sorted = before;
    for (const Told& t : want)
      sorted[(run / t.destination.substr(2)).lexically_normal().lexically_relative(out).generic_string()] =
          input.at(t.source);
    EXPECT_EQ(Snapshot(out), sorted);
    for (const auto& [path, content] : Snapshot(out)) EXPECT_EQ(path.find(") ("), std::string::npos) << path;
    if (erase) continue;
    for (const Told& t : Tell(in, out, true, false, options, skipDuplicates)) EXPECT_EQ(t.action, "identical") << t;
    EXPECT_EQ(Snapshot(out), sorted);
  }
}

Tree Below(Tree t, const std::string& prefix) {
  Tree out;
  for (auto& [path, content] : t) out[prefix + path] = std::move(content);
  return out;
}

layout::Layout Parsed(const char* text) {
  layout::ParseError error;
  auto l = layout::Parse(text, error);
  EXPECT_TRUE(l.has_value()) << text;
  return *l;
}

}  // namespace sidecar_runs
