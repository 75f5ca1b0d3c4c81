#pragma once
// What each option's value does to the options, for the one table of
// options: each returns an error text, or "" where the value was taken.
#include <string>
#include <string_view>

#include "cli/Options.h"

namespace cli {

// "images jpeg, heic, ...; videos m4v, ...": the extensions --ext takes,
// each list after its label.
std::string OptionalExtensions(const char* images, const char* videos);

// Adds the extensions of one --ext LIST.
std::string AddExtensions(Options& o, std::string_view list);
// The sources of one --date-from LIST, after those of the ones before it:
// the lists join in order, and a source is named once in all of them.
std::string AddDateSources(Options& o, std::string_view list);
// The template of --layout, or of --name; the error points into it.
std::string SetLayout(Options& o, std::string_view text);
std::string SetName(Options& o, std::string_view text);
// Adds one --exclude pattern.
std::string AddExclude(Options& o, std::string_view text);
// A flag set; a FILE option's value, which must not be empty.
std::string Set(bool& flag);
std::string SetFile(std::string& file, const char* name, std::string_view value);

}  // namespace cli
