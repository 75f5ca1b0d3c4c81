#pragma once
// The destination rule: which extensions are media, of which kind, and the
// folder below the run folder that a file's path gives it.
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/dates/DateSources.h"
#include "engine/rules/Glob.h"
#include "engine/rules/Layout.h"
#include "engine/rules/MediaKind.h"
#include "engine/rules/NameTemplate.h"


struct MediaExtension {
  std::string_view ext;  // lower case, without the dot
  MediaKind kind;
  // Collected by every run; the others only when a caller adds them
  // (CollectOptions::extra), for formats the default rule predates.
  bool collectedByDefault;
};

// Every extension the engine knows, and the kind folder each goes to.
inline constexpr MediaExtension kMediaExtensions[] = {
    {"jpg", MediaKind::Image, true},   {"png", MediaKind::Image, true},   {"mp4", MediaKind::Video, true},
    {"mov", MediaKind::Video, true},   {"avi", MediaKind::Video, true},   {"wmv", MediaKind::Video, true},
    {"jpeg", MediaKind::Image, false}, {"heic", MediaKind::Image, false}, {"heif", MediaKind::Image, false},
    {"webp", MediaKind::Image, false}, {"gif", MediaKind::Image, false},  {"dng", MediaKind::Image, false},
    {"cr2", MediaKind::Image, false},  {"nef", MediaKind::Image, false},  {"arw", MediaKind::Image, false},
    {"m4v", MediaKind::Video, false},  {"3gp", MediaKind::Video, false},  {"mkv", MediaKind::Video, false},
    {"mts", MediaKind::Video, false},  {"cr3", MediaKind::Image, false},  {"orf", MediaKind::Image, false},
    {"rw2", MediaKind::Image, false},  {"raf", MediaKind::Image, false},  {"pef", MediaKind::Image, false},
    {"tif", MediaKind::Image, false},  {"tiff", MediaKind::Image, false}, {"avif", MediaKind::Image, false},
    {"m2ts", MediaKind::Video, false}, {"3g2", MediaKind::Video, false},  {"srw", MediaKind::Image, false},
    // Insta360's own: a JPEG and an MP4 under their names.
    {"insp", MediaKind::Image, false}, {"insv", MediaKind::Video, false},
};

// Which files the scan collects, and where the year and month folders come
// from. The default is the rule the window uses: the six extensions, in
// lower case, dated by the name rule.
struct CollectOptions {
  // Cameras write ".JPG" and phones ".MOV"; taking them is a user's choice,
  // so that a default run leaves exactly the files it always left.
  bool ignoreCase = false;
  // Further extensions (lower case, without the dot) and the kind folder
  // each goes to, for formats the default rule predates (".heic", ".jpeg").
  std::vector<std::pair<Path, MediaKind>> extra;
  // The sources of the year and month folders, tried in order; a file none
  // dates goes to others/. Only the name rule by default, so that a default
  // run places every file where it always did and reads no file's content.
  std::vector<DateSource> dateFrom{DateSource::Name};
  // The folders below OUTPUT, as a user's template; none for the layout
  // runs always had (a folder per run day, and the Copy tree).
  std::optional<layout::Layout> layout;
  // The name a file takes in its folder, its extension kept, as a user's
  // template; none to keep each file's own name.
  std::optional<layout::NameTemplate> name;
  // Leaves other programs' caches, trash and metadata (engine/rules/Junk.h)
  // in the input: a junk folder is not entered, only counted.
  bool skipJunk = false;
  // Leaves the files whose path below the input matches one of these.
  std::vector<glob::Pattern> exclude;
  // The files that belong to a photo or video (engine/rules/Sidecars.h) go
  // with it, named after its final name.
  bool sidecars = false;
  // In each folder, a name shaped as a copy of another name there
  // ("IMG_1 - Copy.JPG") comes after it in the list, so that of identical
  // files found as one (--skip-duplicates) the plain name is kept.
  bool plainFirst = false;

  // Whether a file's sidecars are wanted: to go with it, or for its date.
  bool LooksForSidecars() const;
};

// The entry of kMediaExtensions for `ext` (lower case, no dot), if any.
const MediaExtension* FindMediaExtension(std::string_view ext);

// The entry for `ext` (UTF-8, no dot) in any ASCII letter case, if any: a
// photo or video whether or not a run collects it as written.
const MediaExtension* FindMediaExtensionAnyCase(std::string_view ext);

namespace destination {

// The entry a default run collects `ext` (no dot, exact letter case) by.
const MediaExtension* CollectedByDefault(PathView ext);

// The kind `options` collects the extension `ext` (no dot) as, if any.
std::optional<MediaKind> KindOf(PathView ext, const CollectOptions& options);

// The name a file takes under `options.name`: the template's, or its own
// where a token the template uses has no value for it (`missing`; none
// where the template left nothing of a name).
struct GivenName {
  Path name;
  bool own = false;
  std::optional<layout::Token> missing;
};

// The folder below the run folder for the file `filedir`, ending with a
// separator; `date` (if given) tells what dated it. Its `sidecars` may
// tell the date taken where the file itself does not. With options.name
// and `given`, the name it takes, from the same reading of the file.
Path Folder(const Path& filedir, const CollectOptions& options, FileDate* date,
            std::span<const Path> sidecars = {}, PathView runDay = {}, GivenName* given = nullptr);

// The same under `options.layout`: the folders below OUTPUT, each followed
// by a separator (none at all for a template that leaves nothing), with
// `runDay` for {run-day}.
Path LayoutFolder(const Path& filedir, const CollectOptions& options, PathView runDay, FileDate* date,
                  std::span<const Path> sidecars = {}, GivenName* given = nullptr);

}  // namespace destination
