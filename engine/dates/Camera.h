#pragma once
// The camera a photo or a video names as the one that made it: EXIF's Make
// and Model, a phone's QuickTime keys, a movie's user data. Read in the same
// pass as the date taken (TakenDate.h: ReadTaken, CameraOf), only where asked for.
#include <cstddef>
#include <string>
#include <string_view>

namespace dates {

// UTF-8, printable, without NULs or spaces at either end; empty where the
// file names none.
struct Camera {
  // Longer is no camera's name: a value is cut there, on a character.
  static constexpr std::size_t kMostBytes = 64;

  std::string make;
  std::string model;

  friend bool operator==(const Camera&, const Camera&) = default;
};

// A make or a model as a file holds it, at most kMostBytes of it read: up to
// its first NUL (EXIF's end, and the padding after it), without what is not
// UTF-8 or not printable (controls, line breaks), spaces trimmed.
std::string CameraText(std::string_view raw);

}  // namespace dates
