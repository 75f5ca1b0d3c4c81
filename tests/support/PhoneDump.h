#pragma once
// An Android phone's storage as copied over USB, 31 files: 20 photos and
// 2 videos the window collects, and what it leaves: the gallery's empty
// marker files, a thumbnail cache, an app's data, and one photo saved as
// ".jpeg", which the window does not collect.
#include <string>

#include "base/FalseWarning.h"
#include "support/TempTree.h"

namespace support {

inline constexpr const char* kPhoneDumpWhole =
    "finished: 22 moved; 1 photo or video left in the input (1 .jpeg); 8 other files left in the input (6 "
    ".nomedia, 1 .dat, 1 .thumbdata4--1967290299); to collect them: brindlecot-sort --ext jpeg INPUT OUTPUT";

inline Tree PhoneDump() {
  Tree tree;
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < 20; ++i) tree["DCIM/Camera/IMG_20240517_1200" + std::to_string(10 + i) + ".jpg"] = "p" + std::to_string(i);
  BRINDLECOT_FALSE_WARNING_END
  for (int i = 0; i < 2; ++i) tree["DCIM/Camera/VID_20240517_1300" + std::to_string(10 + i) + ".mp4"] = "v" + std::to_string(i);
  for (const char* folder : {"Alarms", "Notifications", "Ringtones", "Podcasts", "Audiobooks", "Recordings"})
    tree[std::string(folder) + "/.nomedia"] = "";
  tree["DCIM/.thumbnails/.thumbdata4--1967290299"] = "t";
  tree["Android/data/com.example/cache.dat"] = "d";
  tree["Pictures/Saved/photo.jpeg"] = "s";
  return tree;
}

}  // namespace support
