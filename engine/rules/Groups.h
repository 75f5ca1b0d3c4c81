#pragma once
// The files a camera or phone writes for one shot, which a library keeps
// under one base name: a raw beside its JPEG or HEIC, a Live Photo's still
// and video, Apple's edit beside its original, Google Pixel's RAW pair, the
// chapters of one long recording. Each is told by its name alone, against
// the media of its own folder, letter case ignored (ASCII only). And the
// names other tools give a copy of a file, read back to the file's own.
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/rules/MediaKind.h"

namespace groups {

// The media of one folder in collection order, for the groups among them to
// be found. Same stem means the same name before Rest (below), letter case
// ignored:
//   NAME.raw + NAME.jpg     a raw (dng cr2 cr3 nef arw orf rw2 raf pef srw)
//                           beside a still (jpg jpeg heic heif)
//   NAME.still + NAME.mov   a Live Photo: a still and a video (mov mp4);
//                           with a raw too, all three
//   P_Edigits.EXT           Apple's edit (still or video) joins the group of
//                           P_digits, or the one file of that stem; it never
//                           leads. Without its original it is a name like any.
//   NAME.RAW-nn.*.EXT       Pixel's files of one shot, any number of them;
//                           the one marked COVER leads
//   GXnnxxxx.MP4, GHnnxxxx  GoPro's chapters nn of the recording xxxx, and
//   GOPRxxxx + GPnnxxxx     the older HEROs' (GOPR the first); the first
//                           chapter present leads
// A group's leader is the first still (raw or not) added, never a video
// where a still is in the group, never an edit. What is ambiguous stays
// apart: two media whose names differ only in letter case (a.jpg, A.JPG)
// are each alone, and a stem with two raws, two stills or two videos
// (NAME.JPG and NAME.HEIC) groups none of that kind, so neither is taken as
// the other's partner. Other extensions (png, tif, avi, ...) stay alone.
class FolderGroups {
 public:
  void Add(PathView name, MediaKind kind);
  // For each media added, in order: the index of its group's leader (its own
  // index when alone or when it leads).
  std::vector<std::size_t> Leaders() const;

 private:
  // What one media is to its unit (the files of one stem, one Pixel shot or
  // one recording).
  enum class Role : unsigned char { Raw, Still, Video, Other };
  struct Item {
    Role role;
    bool cover = false;      // a Pixel file marked COVER
    bool duplicate = false;  // another media's name differs only in letter case
    unsigned chapter = 0;    // its order in its recording, from 1
  };
  enum class UnitKind : unsigned char { Stem, Pixel, Chapters };
  struct Unit {
    UnitKind kind;
    std::vector<std::size_t> members;  // in order of adding
    // For a stem that is Apple's edit of another: that stem, folded.
    std::optional<Path> original;
  };

  // The leader of `unit` where its members make a group, or where it has one
  // media (that one): a unit an edit may join. With `leaders`, writes `to`
  // (or the leader found) for each media of that group.
  std::optional<std::size_t> Settle(const Unit& unit, std::vector<std::size_t>* leaders,
                                    std::optional<std::size_t> to) const;
  Unit& UnitOf(UnitKind kind, Path key);

  std::vector<Item> items_;
  std::unordered_map<Path, std::size_t> byName_;  // folded: the first of each name
  std::unordered_map<Path, Unit> stems_, pixels_, chapters_;
};

// The base name (unnumbered) member `member` takes when its group's leader
// `leader` (both source names) takes the base name `leaderBase`. Where the
// leader keeps its stem, `member` itself; else the stem of leaderBase (what
// is before the leader's Rest) with, for
//   a member of the leader's stem:  its own Rest
//                                   ("IMG_1.JPG" beside "IMG_1.CR2" as "D.CR2": "D.JPG")
//   Apple's edit:                   "_E" and its Rest ("IMG_E1.HEIC": "D_E.HEIC")
//   a chapter:                      "_" and its order in the recording, two
//                                   digits or more, and its Rest
//                                   ("GX020123.MP4", "GP010123.MP4": "D_02.MP4")
// so that no member takes the leader's name. A member related to the leader
// in none of these ways keeps its own. The stem is cut so the whole fits a
// name.
Path MemberName(PathView member, PathView leader, PathView leaderBase);

// What follows the shot's stem in `name`: its extension (".JPG"), or for
// Google Pixel's "PXL_20240517_123456789.RAW-01.COVER.jpg" the marker with it
// (".RAW-01.COVER.jpg"); a renamed file keeps it, so it is told by the marker
// (".RAW-" in any case, digits, ".") whatever the stem. Empty for a name
// without an extension or one starting with its only ".".
PathView Rest(PathView name);

// The plain name `name` is a copy of, by its shape alone, or nothing:
//   "IMG_0001 - Copy.JPG", "IMG_0001 - Copy (2).JPG"   Windows
//   "IMG_0001 copy.JPG", "IMG_0001 copy 2.JPG"         macOS
//   "IMG_0001 (1).JPG"                                 browsers, downloads
//   "Copy of IMG_0001.JPG"                             Google Drive
//   "IMG_0001-1.JPG"                                   numbered exports
// all -> "IMG_0001.JPG". The copy words as those tools write them, or all in
// lower or upper case ("- copy", "COPY OF"). One copy is undone at a time:
// "x - Copy - Copy.jpg" is a copy of "x - Copy.jpg". Shape is all it reads,
// so "DSC-1.JPG" is a copy of "DSC.JPG" and "2024-05-17.jpg" of
// "2024-05.jpg": a caller takes it only where that plain name stands beside.
// Nothing where no name would be left ("Copy of ", " (1).jpg").
std::optional<Path> PlainOfCopy(PathView name);

}  // namespace groups
