#include "engine/run/RunSummary.h"

#include <algorithm>

static_assert(static_cast<std::size_t>(FileOutcome::Action::Renamed) + 1 == RunCounts::kActions,
              "RunCounts counts every action");

std::size_t RunCounts::Placed() const {
  using A = FileOutcome::Action;
  return Of(A::Moved) + Of(A::Copied) + Of(A::Renamed);
}

std::size_t RunCounts::Handled() const { return Placed() + Of(FileOutcome::Action::Identical); }

NotCollected ListNotCollected(const std::unordered_map<Path, std::size_t>& skipped) {
  NotCollected left;
  left.kinds.reserve(skipped.size());
  for (const auto& [ext, n] : skipped) {
    left.kinds.push_back({pathtext::ToUtf8(ext), n});
    left.files += n;
  }
  std::sort(left.kinds.begin(), left.kinds.end(), [](const LeftKind& a, const LeftKind& b) {
    return a.files != b.files ? a.files > b.files : a.extension < b.extension;
  });
  return left;
}

std::string ExtensionLabel(std::string_view extension) {
  if (extension.empty()) return "without extension";
  if (extension.find(' ') != std::string_view::npos) return "'" + std::string(extension) + "'";
  return std::string(extension);
}
