#pragma once
// What --skip-junk leaves in the input: the caches, trash and metadata that
// phones, NAS boxes, Macs and Windows keep beside the photos, often under
// names ending in .jpg or .mp4, and the thumbnails and proxies cameras write
// of their own clips.
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/fs/PathText.h"

namespace junk {

// Whether a folder named `name`, below the input folder, holds only other
// programs' files: any name starting with "." (.thumbnails, .Statuses,
// .Trash-1000, .Trashes, .Spotlight-V100), and, in any letter case as
// Windows and SMB shares show them, @eaDir (Synology's thumbnails), @__thumb
// (QNAP's), #recycle and #snapshot (Synology's trash and snapshots),
// $RECYCLE.BIN (Windows writes $Recycle.Bin) and System Volume Information.
bool IsJunkFolder(PathView name);

// Why a file below a junk folder is left: "in " and the top junk folder's
// name, as it stands ("in @eaDir").
std::string InFolder(PathView name);

// Why every file below the folder `name` is left where that folder is a
// camera's store of copies of its own clips, or nullptr: Sony's
// PRIVATE/M4ROOT/THMBNL (a still of each clip, C0001T01.JPG) is
// kCardThumbnail, PRIVATE/M4ROOT/SUB (a small copy of each, C0001S03.MP4)
// kProxyClip. `parent` is the path of the folder holding `name`: PRIVATE
// and M4ROOT must be its last two pieces, wherever they stand, so that the
// input may be the card, a folder of cards, or M4ROOT itself. Letter case
// ignored, as a card shows it on every system.
inline constexpr const char* kCardThumbnail = "card thumbnail";
inline constexpr const char* kProxyClip = "proxy clip";
const char* CardFolder(PathView parent, PathView name);

// What a file's name says of it, in the exact case the programs write.
enum class NameShape {
  None,
  AppleDouble,    // "._*": a Mac's resource fork on a foreign disk, if its bytes
                  // say so
  AndroidTrash,   // ".trashed-*": Android's trash, kept for 30 days
  SynologyThumb,  // "SYNOPHOTO_THUMB_*", "SYNOFILE_THUMB_*"
  InstaProxy,     // "LRV_" and eight digits and "_": Insta360's small copy
                  // of a clip (LRV_20240501_101010_11_001.insv), under its
                  // clip's extension
};
NameShape ShapeOf(PathView name);

// Why a file of that shape is left: "AppleDouble", "Android trash",
// "Synology thumbnail", kProxyClip; "" for None.
const char* Why(NameShape shape);

// `n` files left for `why`, in words: a why that names one thing takes
// its plural ("2 card thumbnails", "1 proxy clip"), the others stand as
// they are ("3 in @eaDir", "2 Android trash").
std::string Counted(std::size_t n, std::string_view why);

// AppleDouble's magic number, its first four bytes.
inline constexpr unsigned char kAppleDoubleMagic[4] = {0x00, 0x05, 0x16, 0x07};

// Whether `head`, the first `size` bytes of a file, opens an AppleDouble file.
bool IsAppleDoubleHead(const unsigned char* head, std::size_t size);

// Whether the file at `path` opens with AppleDouble's magic: its first four
// bytes read through the file-system seam. A file that cannot be opened or
// read is not taken for junk: the run collects it and meets the fault itself.
bool IsAppleDouble(const Path& path);

}  // namespace junk
