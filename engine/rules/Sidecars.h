#pragma once
// The files that belong to a photo or video and go with it: a raw
// developer's edits (.xmp), Apple's adjustments (.aae), a camera's video
// thumbnail (.thm), Google Takeout's metadata (.json). Each is told by its
// name, against the media of its own folder, letter case ignored; and the
// name it takes beside its media's final name.
#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/rules/DestinationRule.h"

namespace sidecars {

// Whether `name` may be a sidecar by its extension alone (xmp, aae, thm,
// json in any case): the walk keeps only these aside for a second look.
bool MayBeOne(PathView name);

// The media of one folder, in collection order, for its sidecars to find:
//   NAME.xmp, NAME.EXT.xmp        beside NAME.EXT
//   NAME.aae, NAME.EXT.aae        beside the photo NAME.EXT
//   PREFIX_Odigits.aae            beside the photo PREFIX_digits.EXT (iOS 16 on)
//   NAME.thm                      beside the video NAME.EXT
//   NAME.EXT.json, NAME.EXT.supplemental-metadata.json, either cut short
//   where Takeout cuts a long name, and NAME.EXT(n).json beside NAME(n).EXT
// A sidecar that several media may claim (IMG_1.xmp beside IMG_1.CR3 and
// IMG_1.JPG) goes with the first of them; one that a photo and a video may
// claim (IMG_1.xmp beside IMG_1.HEIC and IMG_1.MOV), with the photo.
class FolderMedia {
 public:
  void Add(PathView name, MediaKind kind);
  bool Empty() const noexcept { return names_.empty(); }
  // Which of the media added `sidecar` belongs to, by its order of adding.
  std::optional<std::size_t> OwnerOf(PathView sidecar) const;

 private:
  std::optional<std::size_t> ByName(const Path& folded) const;
  std::optional<std::size_t> ByStem(const Path& folded, bool images, bool videos) const;
  std::optional<std::size_t> TakeoutOwner(const Path& core, std::size_t nameSize) const;

  std::vector<std::pair<Path, MediaKind>> names_;  // folded, in order
  std::unordered_map<Path, std::size_t> byName_;   // the first of each name
  std::unordered_map<Path, std::size_t> imageStem_, videoStem_;
};

// The sidecars a walk found beside the media it collected: for a media
// file's date, and, where they go with it, as entries of the list right
// after their media. Told in list order.
class Links {
 public:
  // The sidecar `path` of entry `media`; `entry` is its own entry in the
  // list, where it goes with its media.
  void Add(std::size_t media, Path path, std::optional<std::size_t> entry = std::nullopt);
  // The sidecars of entry `media`, in listing order.
  std::span<const Path> Of(std::size_t media) const;
  // The media entry `entry` goes with, where it is a sidecar in the list.
  std::optional<std::size_t> MediaOf(std::size_t entry) const;
  // Whether any sidecar is an entry of the list.
  bool AnyListed() const noexcept { return !entries_.empty(); }

 private:
  std::vector<std::size_t> media_;  // ascending
  std::vector<Path> paths_;
  // Those in the list: their entries (ascending) and their media.
  std::vector<std::size_t> entries_, entryMedia_;
};

// The name the sidecar `sidecar` of the media `media` takes when that media
// is placed as `placed`: its own where the media keeps its name, else the
// same shape around the new name, so that "IMG_1.xmp" and "IMG_1.CR3.xmp"
// go with "IMG_1 (2).CR3" as "IMG_1 (2).xmp" and "IMG_1 (2).CR3.xmp", and
// with "Copy7IMG_1.CR3" as "Copy7IMG_1.xmp" and "Copy7IMG_1.CR3.xmp".
Path NameBeside(PathView sidecar, PathView media, PathView placed);

}  // namespace sidecars
