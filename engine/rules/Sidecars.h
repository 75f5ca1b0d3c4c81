#pragma once
// The files that belong to a photo or video and go with it: a raw
// developer's edits (.xmp), Apple's adjustments (.aae), a camera's video
// thumbnail (.thm), a drone's flight record or a movie's subtitles (.srt),
// Google Takeout's metadata (.json), a Sony video camera's clip XML
// (NAMEM01.XML). Each is told by its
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
// srt, json, xml in any case): the walk keeps only these aside for a second look.
bool MayBeOne(PathView name);

// The media of one folder, in collection order, for its sidecars to find:
//   NAME.xmp, NAME.EXT.xmp        beside NAME.EXT
//   NAME.aae, NAME.EXT.aae        beside the photo NAME.EXT
//   PREFIX_Odigits.aae            beside the photo PREFIX_digits.EXT (iOS 16 on)
//   NAME.thm                      beside the video NAME.EXT
//   NAME.srt                      beside the video NAME.EXT (DJI's time and
//                                 position of each frame)
//   NAMEM01.XML (M, two digits)   beside the video NAME.EXT (Sony's clip XML)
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
// after their media. With them, the files of one shot (engine/rules/
// Groups.h) listed right after the one that leads it, each with its own
// sidecars after it: all are placed at the leader's turn. Told in list order.
class Links {
 public:
  // The sidecar `path` of entry `media`; `entry` is its own entry in the
  // list, where it goes with its media, and `leader` the entry at whose
  // turn it is placed: its media, or the one that leads that media's shot.
  void Add(std::size_t media, Path path, std::optional<std::size_t> entry = std::nullopt,
           std::optional<std::size_t> leader = std::nullopt);
  // Entry `entry` is a file of the same shot as entry `leader`, placed at its turn.
  void AddCompanion(std::size_t leader, std::size_t entry);
  // The sidecars of entry `media`, in listing order.
  std::span<const Path> Of(std::size_t media) const;
  // The entry at whose turn entry `entry` is placed, where it goes with one:
  // the media of a sidecar, the leader of its shot.
  std::optional<std::size_t> MediaOf(std::size_t entry) const;
  // The entry that entry `entry` is named after: a sidecar's own media (a
  // file of the shot, or its leader); none for a file of a shot, named
  // after the leader itself, or for an entry that goes with none.
  std::optional<std::size_t> BesideOf(std::size_t entry) const;
  // Whether entry `entry` is a file of the same shot as the one it goes
  // with: a photo or video itself, not a sidecar.
  bool IsCompanion(std::size_t entry) const;
  // Whether entries go with entry `media`: they follow it in the list.
  bool Leads(std::size_t media) const {
    const auto next = MediaOf(media + 1);
    return next && *next == media;
  }
  // Whether any sidecar is an entry of the list.
  bool AnyListed() const noexcept { return !entries_.empty(); }

 private:
  std::optional<std::size_t> Listed(std::size_t entry) const;

  std::vector<std::size_t> media_;  // ascending
  std::vector<Path> paths_;
  // Those in the list: their entries (ascending), the leaders they are
  // placed with, the entries they are named after (kCompanion: the leader's
  // own shot, for a companion).
  std::vector<std::size_t> entries_, entryMedia_, entryBeside_;
  static constexpr std::size_t kCompanion = static_cast<std::size_t>(-1);
};

// The name the sidecar `sidecar` of the media `media` takes when that media
// is placed as `placed`: its own where the media keeps its name, else the
// same shape around the new name, so that "IMG_1.xmp" and "IMG_1.CR3.xmp"
// go with "IMG_1 (2).CR3" as "IMG_1 (2).xmp" and "IMG_1 (2).CR3.xmp", and
// with "Copy7IMG_1.CR3" as "Copy7IMG_1.xmp" and "Copy7IMG_1.CR3.xmp";
// "C0001M01.XML" with "C0001 (2).MP4" as "C0001 (2)M01.XML".
Path NameBeside(PathView sidecar, PathView media, PathView placed);

}  // namespace sidecars
