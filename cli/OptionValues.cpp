// What each option's value does to the options: parsed, checked, and an
// error text where it cannot be taken.
#include "cli/OptionValues.h"

#include <algorithm>

#include "cli/Escape.h"
#include "engine/dates/DateSources.h"
#include "engine/rules/DestinationRule.h"
#include "engine/rules/Glob.h"
#include "engine/rules/Layout.h"
#include "engine/rules/NameTemplate.h"

namespace cli {

namespace {

// What is wrong with the template `text` of `option`: the template as a
// terminal shows it, and a caret under the fault.
std::string Pointed(std::string_view option, std::string_view text, const layout::ParseError& error) {
  const std::string shown = Escaped(text);
  const std::size_t column = DisplayWidth(Escaped(text.substr(0, error.at)));
  return std::string(option) + ": " + error.what + "\n  " + shown + "\n  " + std::string(column, ' ') + "^";
}

}  // namespace

// "images jpeg, heic, ...; videos m4v, ...": the extensions --ext takes,
// from the engine's one table. Lists here are joined with append: of
// ("" or ", ") + string, GCC 12 -O2 warns falsely (-Wrestrict).
std::string OptionalExtensions(const char* images, const char* videos) {
  std::string list[2];
  for (const MediaExtension& e : kMediaExtensions) {
    if (e.collectedByDefault) continue;
    std::string& to = list[e.kind == MediaKind::Image ? 0 : 1];
    to.append(to.empty() ? "" : ", ").append(e.ext);
  }
  return images + list[0] + "; " + videos + list[1];
}

// Adds the extensions of one --ext LIST; an error text, or "".
std::string AddExtensions(Options& o, std::string_view list) {
  for (std::size_t start = 0; start <= list.size();) {
    auto end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(start, end - start);
    start = end + 1;
    if (!item.empty() && item[0] == '.') item.remove_prefix(1);
    if (item.empty()) return "empty extension in --ext '" + std::string(list) + "'";
    const std::string ext = AsciiLower(item);
    const MediaExtension* known = FindMediaExtension(ext);
    if (known && known->collectedByDefault) continue;
    if (!known)
      return "unknown extension '" + Escaped(item) + "' for --ext (" + OptionalExtensions("images: ", "videos: ") + ")";
    if (std::find(o.extraNames.begin(), o.extraNames.end(), ext) != o.extraNames.end()) continue;
    o.extraNames.push_back(ext);
    o.collect.extra.emplace_back(pathtext::FromUtf8(ext), known->kind);
  }
  return {};
}

// The sources of one --date-from LIST, after those of the ones before it:
// the lists join in order, as --ext's do, and a source is named once in
// all of them (a second place in the order would never be reached).
// An error text, or "".
std::string AddDateSources(Options& o, std::string_view list) {
  std::string bad;
  auto sources = ParseDateSources(list, bad);
  if (sources && o.dateFromGiven) {
    const auto& before = o.collect.dateFrom;
    for (DateSource s : *sources) {
      if (std::find(before.begin(), before.end(), s) != before.end()) {
        bad = DateSourceName(s);
        sources.reset();
        break;
      }
    }
  }
  if (!sources) {
    std::string known;
    for (DateSource s : kDateSources) known.append(known.empty() ? "" : ", ").append(DateSourceName(s));
    return "unknown, repeated or empty date source '" + Escaped(bad) + "' for --date-from (" + known + ")";
  }
  if (!o.dateFromGiven) o.collect.dateFrom.clear();  // the default gives way
  o.collect.dateFrom.insert(o.collect.dateFrom.end(), sources->begin(), sources->end());
  o.dateFromGiven = true;
  return {};
}

// The template of --layout; an error text pointing into it, or "".
std::string SetLayout(Options& o, std::string_view text) {
  if (o.collect.layout) return "--layout given twice";
  layout::ParseError error;
  o.collect.layout = layout::Parse(text, error);
  return o.collect.layout ? std::string() : Pointed("--layout", text, error);
}

// The template of --name; an error text pointing into it, or "".
std::string SetName(Options& o, std::string_view text) {
  if (o.collect.name) return "--name given twice";
  layout::ParseError error;
  o.collect.name = layout::ParseName(text, error);
  return o.collect.name ? std::string() : Pointed("--name", text, error);
}

// Adds one --exclude pattern; an error text, or "".
std::string AddExclude(Options& o, std::string_view text) {
  std::string why;
  auto pattern = glob::Pattern::Parse(text, why);
  if (!pattern) return "--exclude '" + Escaped(text) + "': " + why;
  o.collect.exclude.push_back(std::move(*pattern));
  return {};
}

std::string Set(bool& flag) {
  flag = true;
  return {};
}

std::string SetFile(std::string& file, const char* name, std::string_view value) {
  if (value.empty()) return std::string(name) + " needs a FILE";
  file = value;
  return {};
}

}  // namespace cli
