#pragma once
// What the sidecar tests share: what a plan or a run tells of each file, a
// check that OUTPUT ends holding each file where it was told, and the small
// trees and layouts they are made of.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/rules/DestinationRule.h"
#include "engine/rules/Layout.h"
#include "support/TempTree.h"

namespace sidecar_runs {

namespace fs = std::filesystem;
using support::Tree;

struct Told {
  std::string source, action, destination, of;
  bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Told& t);

// What a plan (or, with `real`, a run) tells of each file, in the order
// told, paths below INPUT and OUTPUT with "@" for the run folder; `left`,
// the sidecars it left in the input.
std::vector<Told> Tell(const fs::path& in, const fs::path& out, bool real, bool erase, CollectOptions options = {},
                       bool skipDuplicates = false, std::vector<std::string>* left = nullptr);

// By source: a run tells a media file's sidecars just before it.
std::vector<Told> BySource(std::vector<Told> t);

// Runs `input` into `out` holding `before`, planned, then copied (and again:
// all of it identical by then) or moved: each tells `expected` ("?" for
// moved or copied), and OUTPUT ends holding each file where it was told.
void ExpectPlacedAsTold(const Tree& input, const Tree& before,
                        const std::vector<Told>& expected, const CollectOptions& options, bool skipDuplicates);

Tree Below(Tree t, const std::string& prefix);

layout::Layout Parsed(const char* text);

}  // namespace sidecar_runs
