#pragma once
// The destination rule: which extensions are media, of which kind, and the
// folder below the run folder that a file's path gives it.
#include <string_view>

#include "engine/PathText.h"

enum class MediaKind { Image, Video };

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
    {"m2ts", MediaKind::Video, false},
};

// The entry of kMediaExtensions for `ext` (lower case, no dot), if any.
const MediaExtension* FindMediaExtension(std::string_view ext);

namespace destination {

// The entry a default run collects `ext` (no dot, exact letter case) by.
const MediaExtension* CollectedByDefault(PathView ext);

// The year and month folders the rule runs always used gives the file name
// `name` ("IMG-20240517-WA0003.jpg": 2024, 05), quirks kept: any eight
// characters between the only two '-' are taken ("a-abcdefgh-b.jpg": abcd,
// ef) if they make safe folder names. False where it gives none.
bool NameRuleFolders(PathView name, Path& year, Path& month);

// A year or month folder name that cannot leave its parent, name a device or
// be refused by Windows.
bool IsSafeFolderName(PathView s);

}  // namespace destination
