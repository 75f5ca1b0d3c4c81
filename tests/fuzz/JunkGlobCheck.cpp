#include "JunkGlobCheck.h"

#include <cstring>
#include <string_view>

#include "engine/fs/PathText.h"
#include "engine/rules/Glob.h"
#include "engine/rules/Junk.h"

namespace fuzzcheck {

std::string CheckJunkAndGlob(const unsigned char* data, std::size_t size) {
  // The magic is read from at most the bytes given.
  const bool magic = size >= 4 && std::memcmp(data, junk::kAppleDoubleMagic, 4) == 0;
  if (junk::IsAppleDoubleHead(data, size) != magic) return "AppleDouble's magic misread";

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view text = input.substr(0, newline);
  const std::string_view path = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const Path name = pathtext::FromUtf8(path);
  (void)junk::IsJunkFolder(name);
  (void)junk::ShapeOf(name);
  // A card's folders: the path's last piece below the pieces before it.
  const PathView whole(name);
  const auto cut = whole.find_last_of(BC_PATH("/\\"));
  const PathView parent = cut == PathView::npos ? PathView() : whole.substr(0, cut);
  const PathView last = cut == PathView::npos ? whole : whole.substr(cut + 1);
  if (const char* card = junk::CardFolder(parent, last); card && std::strcmp(card, junk::kCardThumbnail) != 0 &&
                                                         std::strcmp(card, junk::kProxyClip) != 0)
    return "a card folder with an unknown why";

  std::string why;
  const auto pattern = glob::Pattern::Parse(text, why);
  if (!pattern) return why.empty() ? "refused without a reason" : "";
  const bool matches = !path.empty() && pattern->Matches(path);
  // Any number of folders before a match is still a match.
  if (matches && text.front() != '/') {
    const auto deeper = glob::Pattern::Parse("**/" + std::string(text), why);
    if (!deeper) return "\"**/\" before a pattern refused it";
    if (!deeper->Matches(path)) return "\"**/\" before a pattern lost a match";
  }
  // A pattern without wildcards matches the path it spells.
  if (text.find_first_of("*?[]\\") == std::string_view::npos && text.front() != '/' && text.back() != '/' &&
      !pattern->Matches(text))
    return "a plain pattern does not match itself";
  return {};
}

}  // namespace fuzzcheck
