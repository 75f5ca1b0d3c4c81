#pragma once
// The date source runs always used: the year and month written in a name
// shaped like the messaging app's, and the names a year or month folder may
// take.
#include "engine/fs/PathText.h"

namespace dates {

// The year and month folders the rule runs always used gives the file name
// `name` ("IMG-20240517-WA0003.jpg": 2024, 05), quirks kept: any eight
// characters between the only two '-' are taken ("a-abcdefgh-b.jpg": abcd,
// ef) if they make safe folder names. False where it gives none. With
// `day`, the last two of the eight too ("17", "gh"), or empty where they
// make no safe folder name: the rule never used them.
bool NameRuleFolders(PathView name, Path& year, Path& month, Path* day = nullptr);

// A year or month folder name that cannot leave its parent, name a device or
// be refused by Windows.
bool IsSafeFolderName(PathView s);

// Whether Windows keeps the name `s` for a device: CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, in any letter case.
bool IsReservedDeviceName(PathView s);

}  // namespace dates
