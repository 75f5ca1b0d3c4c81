// The files of one shot found in one folder of N media, for N doubling:
// the time per media should stay flat. A phone's and a camera's mix: Live
// Photos with edits, raw pairs, GoPro chapters, Pixel RAW pairs, singles.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/rules/Groups.h"

namespace {

std::string Number(std::size_t n, std::size_t width) {
  std::string s = std::to_string(n);
  return std::string(s.size() < width ? width - s.size() : 0, '0') + s;
}

std::vector<std::pair<std::string, MediaKind>> Folder(std::size_t count) {
  std::vector<std::pair<std::string, MediaKind>> names;
  names.reserve(count);
  for (std::size_t shot = 0; names.size() < count; ++shot) {
    const std::string n = Number(shot, 7);
    switch (shot % 5) {
      case 0:
        names.emplace_back("IMG_" + n + ".HEIC", MediaKind::Image);
        names.emplace_back("IMG_" + n + ".MOV", MediaKind::Video);
        names.emplace_back("IMG_E" + n + ".HEIC", MediaKind::Image);
        break;
      case 1:
        names.emplace_back("DSC_" + n + ".ARW", MediaKind::Image);
        names.emplace_back("DSC_" + n + ".JPG", MediaKind::Image);
        break;
      case 2:
        // GoPro counts its recordings to 9999; past them, plain videos.
        if (shot / 5 > 9999) {
          names.emplace_back("VID_" + n + ".MP4", MediaKind::Video);
          break;
        }
        for (std::size_t chapter = 1; chapter <= 3; ++chapter)
          names.emplace_back("GX" + Number(chapter, 2) + Number(shot / 5, 4) + ".MP4", MediaKind::Video);
        break;
      case 3:
        names.emplace_back("PXL_20240517_" + n + ".RAW-01.COVER.jpg", MediaKind::Image);
        names.emplace_back("PXL_20240517_" + n + ".RAW-02.ORIGINAL.dng", MediaKind::Image);
        break;
      default:
        names.emplace_back("scan_" + n + ".jpg", MediaKind::Image);
    }
  }
  names.resize(count);
  return names;
}

}  // namespace

int main() {
  for (std::size_t count = 100'000; count <= 800'000; count *= 2) {
    const auto names = Folder(count);
    const auto start = std::chrono::steady_clock::now();
    groups::FolderGroups folder;
    for (const auto& [name, kind] : names) folder.Add(name, kind);
    const auto leaders = folder.Leaders();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::size_t led = 0;
    for (std::size_t i = 0; i < leaders.size(); ++i) led += leaders[i] != i;
    std::printf("%zu media: %.3f s, %.0f ns each, %zu in a group led by another\n", count, took.count(),
                took.count() * 1e9 / static_cast<double>(count), led);
  }
}
