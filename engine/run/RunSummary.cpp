#include "engine/run/RunSummary.h"

#include <algorithm>

#include "engine/rules/Junk.h"

static_assert(static_cast<std::size_t>(FileOutcome::Action::Renamed) + 1 == RunCounts::kActions,
              "RunCounts counts every action");

std::size_t RunCounts::Placed() const {
  using A = FileOutcome::Action;
  return Of(A::Moved) + Of(A::Copied) + Of(A::Renamed);
}

std::size_t RunCounts::Handled() const { return Placed() + Of(FileOutcome::Action::Identical) + importedBefore; }

namespace {

std::string_view Bare(std::string_view extension) {
  return extension.empty() ? extension : extension.substr(1);
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool IsPhotoOrVideo(std::string_view extension) { return FindMediaExtensionAnyCase(Bare(extension)) != nullptr; }

NotCollected ListNotCollected(const std::unordered_map<Path, std::size_t>& skipped) {
  NotCollected left;
  left.kinds.reserve(skipped.size());
  for (const auto& [ext, n] : skipped) {
    LeftKind kind{pathtext::ToUtf8(ext), n, false};
    kind.media = IsPhotoOrVideo(kind.extension);
    left.files += n;
    if (kind.media) left.media += n;
    left.kinds.push_back(std::move(kind));
  }
  std::sort(left.kinds.begin(), left.kinds.end(), [](const LeftKind& a, const LeftKind& b) {
    return a.files != b.files ? a.files > b.files : a.extension < b.extension;
  });
  return left;
}

HeldBack ListHeldBack(const scan::LeftFiles& left) {
  HeldBack held;
  held.junk.assign(left.JunkCounts().begin(), left.JunkCounts().end());
  std::sort(held.junk.begin(), held.junk.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  for (const auto& [why, n] : held.junk) held.junkFiles += n;
  held.excluded = left.Excluded();
  held.unreadJunkFolders = left.UnreadJunkFolders().size();
  return held;
}

FromJunk CollectedFromJunk(const std::vector<Path>& files, const Path& input) {
  FromJunk found;
  for (const Path& file : files) {
    PathView rest(file);
    if (rest.compare(0, input.size(), input) != 0) continue;
    rest.remove_prefix(input.size());
    // The folders below INPUT, not the file's own name.
    std::size_t end = rest.size();
    while (end > 0 && !pathtext::IsSeparator(rest[end - 1])) --end;
    rest = rest.substr(0, end);
    while (!rest.empty()) {
      while (!rest.empty() && pathtext::IsSeparator(rest.front())) rest.remove_prefix(1);
      std::size_t n = 0;
      while (n < rest.size() && !pathtext::IsSeparator(rest[n])) ++n;
      const PathView piece = rest.substr(0, n);
      rest.remove_prefix(n);
      if (piece.empty() || !junk::IsJunkFolder(piece)) continue;
      ++found.files;
      const std::string name = pathtext::ToUtf8(piece);
      if (std::find(found.folders.begin(), found.folders.end(), name) == found.folders.end()) {
        if (found.folders.size() < FromJunk::kNamed)
          found.folders.push_back(name);
        else
          found.moreFolders = true;
      }
      break;
    }
  }
  return found;
}

std::string ExtensionLabel(std::string_view extension) {
  if (extension.empty()) return "without extension";
  // Quoted with chars: of "'" + string, GCC 12 -O2 warns falsely (-Wrestrict).
  if (extension.find(' ') != std::string_view::npos) return '\'' + std::string(extension) + '\'';
  return std::string(extension);
}

CollectHint HintToCollect(const NotCollected& left, const CollectOptions& options) {
  CollectHint hint;
  bool needCase = false;
  std::vector<std::string> exts;
  for (const LeftKind& k : left.kinds) {
    if (!k.media) continue;
    const std::string_view bare = Bare(k.extension);
    const std::string lower = AsciiLower(bare);
    const MediaExtension* entry = FindMediaExtension(lower);
    const bool caseOff = lower != bare && !options.ignoreCase;
    const Path native = pathtext::FromUtf8(lower);
    const bool given = std::any_of(options.extra.begin(), options.extra.end(),
                                   [&](const auto& extra) { return extra.first == native; });
    const bool optional = !entry->collectedByDefault && !given;
    if (!caseOff && !optional) continue;
    hint.files += k.files;
    needCase = needCase || caseOff;
    if (optional && std::find(exts.begin(), exts.end(), lower) == exts.end()) exts.push_back(lower);
  }
  if (needCase) hint.switches.push_back("--ignore-case");
  if (!exts.empty()) {
    std::sort(exts.begin(), exts.end());
    std::string list = "--ext ";
    for (std::size_t i = 0; i < exts.size(); ++i) list += (i ? "," : "") + exts[i];
    hint.switches.push_back(list);
  }
  return hint;
}

std::string CollectHint::Switches() const {
  std::string text;
  for (const std::string& s : switches) text += (text.empty() ? "" : " ") + s;
  return text;
}

std::string CollectHint::Command() const {
  return switches.empty() ? std::string() : "brindlecot-sort " + Switches() + " INPUT OUTPUT";
}

std::string_view RunCounts::KeptWhy(std::optional<layout::Token> missing) {
  using layout::Token;
  if (!missing) return "the template left no name";
  switch (*missing) {
    case Token::Year:
    case Token::Month:
    case Token::Day: return "no date known";
    case Token::Hour:
    case Token::Minute:
    case Token::Second: return "no time of day known";
    case Token::Subsec: return "no fraction of a second known";
    case Token::Make: return "no camera make known";
    case Token::Model: return "no camera model known";
    default: return "the template left no name";
  }
}
