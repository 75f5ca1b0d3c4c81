#include "cli/Options.h"

#include <algorithm>

#include "cli/Escape.h"
#include "engine/rules/DestinationRule.h"
#include "engine/dates/DateSources.h"
#include "engine/rules/Layout.h"
#include "engine/rules/NameTemplate.h"

namespace cli {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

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

// Every extension --ext takes, as one LIST for it.
std::string EveryOptionalExtension() {
  std::string list;
  for (const MediaExtension& e : kMediaExtensions)
    if (!e.collectedByDefault) list.append(list.empty() ? "" : ",").append(e.ext);
  return list;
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

// What is wrong with the template `text` of `option`: the template as a
// terminal shows it, and a caret under the fault.
std::string Pointed(std::string_view option, std::string_view text, const layout::ParseError& error) {
  const std::string shown = Escaped(text);
  const std::size_t column = DisplayWidth(Escaped(text.substr(0, error.at)));
  return std::string(option) + ": " + error.what + "\n  " + shown + "\n  " + std::string(column, ' ') + "^";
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

// A space that never breaks a line, and a place where a line may break
// without one, in help texts.
constexpr char kKeep = '\x01';
constexpr char kBreak = '\x02';

// What --library stands for, as -h shows it: each part as it would be
// typed, a long list free to break after its commas.
std::string LibraryHelp() {
  std::string parts;
  for (const OptionPart& part : LibraryParts()) {
    std::string typed = Typed(part);
    std::replace(typed.begin(), typed.end(), ' ', kKeep);
    parts += parts.empty() ? "" : " ";
    for (const char c : typed) parts += c == ',' ? std::string{',', kBreak} : std::string(1, c);
  }
  return "one option for a photo library, the same as " + parts +
         ". An option given beside it, before or after, takes the place of its part: --library --layout "
         "'{year}/{month}/{day}', --date-from taken --library. --ext only ever adds kinds, and --library takes "
         "them all already, so an --ext beside it changes nothing";
}

// Stand-ins for -h and --version, which the parser answers itself.
std::string Answered(Options&, std::string_view) { return {}; }

const std::vector<Option> kTable = {
    {"-c, --copy", nullptr, [](Options& o, std::string_view) { return Set(o.copy); },
     [] { return std::string("keep the sources (copy instead of move)"); }},
    {"-n, --dry-run", nullptr, [](Options& o, std::string_view) { return Set(o.dryRun); },
     [] {
       return std::string(
           "write nothing; print each file and where a run now would put it: SOURCE -> DESTINATION, with \" "
           "(already there)\" where an identical file stands (\" (already in OUTPUT)\" where --skip-duplicates "
           "found one elsewhere)");
     }},
    {"-v, --verbose", nullptr, [](Options& o, std::string_view) { return Set(o.verbose); },
     [] { return std::string("print each progress report on standard output"); }},
    {"--json", nullptr, [](Options& o, std::string_view) { return Set(o.json); },
     [] {
       return std::string(
           "print one JSON object per file on standard output (JSON Lines), then one summary object; for scripts");
     }},
    {"-q, --quiet", nullptr, [](Options& o, std::string_view) { return Set(o.quiet); },
     [] { return std::string("no summary at the end"); }},
    {"--library", nullptr, [](Options& o, std::string_view) { return Set(o.libraryGiven); }, LibraryHelp},
    {"--ignore-case", nullptr, [](Options& o, std::string_view) { return Set(o.collect.ignoreCase); },
     [] { return std::string("collect .JPG, .Mp4 and the like too"); }},
    {"--ext", "LIST", [](Options& o, std::string_view v) { return AddExtensions(o, v); },
     [] { return "collect these extensions too, comma-separated: " + OptionalExtensions("images ", "videos "); }},
    {"--date-from", "LIST", [](Options& o, std::string_view v) { return AddDateSources(o, v); },
     [] {
       return std::string(
           "where the year and month folders come from: these sources, comma-separated, tried in order for each "
           "file, the first that gives a date deciding (else others/): name (the default: a name shaped like "
           "IMG-20240517-WA0003.jpg), name-any (a date written in the name the way phones, cameras and screenshot "
           "tools write it: IMG_20240517_123456.jpg, Screenshot 2024-03-01 at 10.11.12.png), taken (the date taken, "
           "read from the photo's or video's own metadata), modified (the file's modification time). Given more "
           "than once, the lists join in order, each source named once. Example: --date-from taken,name-any,modified");
     }},
    {"--layout", "TEMPLATE", [](Options& o, std::string_view v) { return SetLayout(o, v); },
     [] {
       return std::string(
           "the folders below OUTPUT, as a template: segments separated by /, each literal text and the tokens "
           "{run-day} (the run's day, dd-MM-yyyy), {kind} (Images or Video), {whatsapp} (WhatsApp for a file from a "
           "WhatsApp folder, else nothing; a segment left empty is dropped), {year}, {month} and {day} (by "
           "--date-from; for a file none dates, the segments holding them become one others/). Without it: "
           "{run-day}/{kind}/{whatsapp}/{year}/{month}, and a name already placed in the run goes to the Copy/ tree; "
           "under a template each name is decided in its own folder alone. Example: --layout '{year}/{month}'");
     }},
    {"--name", "TEMPLATE", [](Options& o, std::string_view v) { return SetName(o, v); },
     [] {
       return std::string(
           "the name each file takes in its folder, as a template of literal text and tokens; its extension is kept "
           "as written. Tokens: those of --layout ({year}, {month} and {day} by --date-from, {whatsapp} for "
           "WhatsApp or nothing, {kind}, {run-day}), {hour}, {minute}, {second} and {subsec} (the time of day the "
           "date source tells, and its fraction of a second), {name} (the file's own name without its extension), "
           "{make} and {model} (the camera's, from the file's metadata, as written there, with a character no name "
           "may hold as _). A file that one of its tokens has no value for (undated, no time of day known, no "
           "camera) keeps its own name. The files of one shot (RAW+JPEG, both halves of a Live Photo) and their "
           "sidecars take one name, the photo's. Each name is decided in its folder, with or without --layout: one "
           "another file holds is numbered (name\x01(2).ext, a shot as one), and there is no Copy/ tree. --undo "
           "gives each file its own name back. Example: --name '{year}{month}{day}_{hour}{minute}{second}'");
     }},
    {"--sidecars", nullptr, [](Options& o, std::string_view) { return Set(o.collect.sidecars); },
     [] {
       return std::string(
           "take along the files that belong to a photo or video collected in their folder, letter case ignored: "
           "NAME.xmp and NAME.EXT.xmp (edits), NAME.aae and IMG_O1234.aae (Apple's edits of a photo), NAME.thm "
           "and Sony's NAMEM01.XML and NAME.srt (a drone's flight record) beside a video, and Google Takeout's "
           "NAME.EXT.json, NAME.EXT.supplemental-metadata.json, their cut-short forms and NAME.EXT(1).json beside "
           "NAME(1).EXT. Each goes in the same step, to the media's folder, named "
           "after its final name (IMG_1\x01(2).CR3 takes IMG_1\x01(2).xmp); one that two media share goes with the "
           "first collected. The files of one shot go together too, into the folder of the one that leads it and "
           "under one number: a raw and its JPEG or HEIC, a Live Photo's still and clip (IMG_E1234 edits with "
           "them), Pixel's NAME.RAW-01.COVER.jpg and NAME.RAW-02.ORIGINAL.dng, a GoPro recording's chapters");
     }},
    {"--skip-junk", nullptr, [](Options& o, std::string_view) { return Set(o.collect.skipJunk); },
     [] {
       return std::string(
           "leave in the input the caches, trash and metadata of phones, NAS boxes, Macs and Windows: every file "
           "below a folder whose name starts with . (.thumbnails, .Trashes) or is @eaDir, @__thumb, #recycle, "
           "#snapshot, $RECYCLE.BIN or System\x01Volume\x01Information, and files named ._* (AppleDouble, told by "
           "their first four bytes), .trashed-* (Android's trash), SYNOPHOTO_THUMB_* or SYNOFILE_THUMB_*; and "
           "what a camera writes of its own clips: every file below Sony's PRIVATE/M4ROOT/THMBNL (card "
           "thumbnails) and PRIVATE/M4ROOT/SUB (proxy clips), and Insta360's LRV_<date>_* proxies; the summary "
           "counts them by why");
     }},
    {"--exclude", "GLOB", [](Options& o, std::string_view v) { return AddExclude(o, v); },
     [] {
       return std::string(
           "leave in the input the files whose path below INPUT matches GLOB, a shell-style pattern with / between "
           "folders on every platform: * and ? within a name, [a-z], ** for any number of folders, letter case as "
           "written; a GLOB without / matches the name at any depth. May be repeated. Example: --exclude "
           "'**/Thumbs/**' --exclude '*.tmp.jpg'");
     }},
    {"--skip-duplicates", nullptr, [](Options& o, std::string_view) { return Set(o.library.skipDuplicates); },
     [] {
       return std::string(
           "place no file whose content already stands anywhere below OUTPUT, under any name and in any folder, or "
           "that this run placed already: it counts as identical (\"already in OUTPUT\"), and a move removes its "
           "source only once compared byte for byte with the file there. OUTPUT is walked once before the run, "
           "links not followed; a file is compared only with files of its size. Of identical files in one folder "
           "the plain name is placed, a copy's name (IMG_1\x01-\x01Copy.JPG, IMG_1\x01copy.JPG, IMG_1\x01(1).JPG, "
           "Copy\x01of\x01IMG_1.JPG, IMG_1-1.JPG beside IMG_1.JPG) found identical to it");
     }},
    {"--skip-imported", nullptr, [](Options& o, std::string_view) { return Set(o.skipImported); },
     [] {
       return std::string(
           "place no file whose size and XXH3-128 hash a run recorded in OUTPUT placed before (see --history; an "
           "undone run does not count), even where it no longer stands there: one culled from the library stays "
           "culled when its card is fed again. A file still in the library is \"already there\" as ever; one not "
           "found there is left in the input, with a move too (never deleted on a record alone), its sidecars "
           "and the files of its shot with it, and the summary says how many. Only a file of a size recorded is "
           "read for its hash");
     }},
    {"--journal", "FILE", [](Options& o, std::string_view v) { return SetFile(o.journal, "--journal", v); },
     [] {
       return std::string(
           "write into the new FILE a journal of every file and folder the run places, each before it is placed, "
           "for --undo");
     }},
    {"--history", nullptr, [](Options& o, std::string_view) { return Set(o.history); },
     [] {
       return std::string(
           "record the run in OUTPUT itself, with no name to choose: its journal in "
           "OUTPUT/.brindlecot/runs/STAMP.jsonl (STAMP the run's start in UTC, 2027-01-04T125959Z), and beside it "
           "STAMP.xxh128, the XXH3-128 hash of every file it placed, which cd\x01OUTPUT\x01&&\x01xxh128sum\x01-c\x01"
           ".brindlecot/runs/STAMP.xxh128 checks. --undo OUTPUT puts the newest run back; with --journal FILE both "
           "journals are written. A dry run records nothing. Given one folder alone, --history OUTPUT lists the runs "
           "recorded there, oldest first: when, from which INPUT, what each did, which are undone (with --json, "
           "one object per run)");
     }},
    {"--no-history", nullptr, [](Options& o, std::string_view) { return Set(o.noHistory); },
     [] { return std::string("record nothing in OUTPUT, not even under --library"); }},
    {"--backup", "DIR",
     [](Options& o, std::string_view v) {
       if (v.empty()) return std::string("--backup needs a DIR");
       o.backups.emplace_back(v);
       return std::string();
     },
     [] {
       return std::string(
           "place every file the run places into OUTPUT into DIR too, under the same path and name below DIR, "
           "never replacing a file (one with the same content there counts as the copy; a different one fails the "
           "backup of that file). A move deletes a source only once its copy in OUTPUT and in every DIR is flushed "
           "and reads back with the source's hash; a source whose backup failed stays in the input, and the run "
           "goes on. Recorded in the journal, taken back by --undo. DIR must lie neither inside INPUT or OUTPUT "
           "nor around them. May be repeated");
     }},
    {"--undo", "FILE", [](Options& o, std::string_view v) { return SetFile(o.undo, "--undo", v); },
     [] {
       return std::string(
           "put back what the run that wrote the journal FILE placed, newest first; replaces no file, and removes a "
           "sorted file only where its source path holds the same content again. Undo the newest of several runs "
           "into one OUTPUT first: an older run's undo takes back files a newer run found already there. Refuses a "
           "journal with a record outside its own INPUT and OUTPUT. Given a folder, an OUTPUT with --history, it "
           "undoes the newest run recorded there that is not undone yet, and marks it undone once every file is "
           "back; run again, the one before");
     }},
    {"--verify", "OUTPUT",
     [](Options& o, std::string_view v) {
       if (v.empty()) return std::string("--verify needs an OUTPUT");
       o.verify = v;
       return std::string();
     },
     [] {
       return std::string(
           "check the library OUTPUT against the hash lists its runs recorded (under --library): read every file "
           "a run placed and no undo took back, and report each one missing, changed (in size or content) or "
           "unreadable, then a summary; a missing file whose content stands elsewhere below OUTPUT is named "
           "where it was found (moved? found at ...). Exit status 1 where any is, 0 when all are intact. The "
           "lists are those of xxh128sum: cd OUTPUT && xxh128sum -c .brindlecot/runs/STAMP.xxh128 checks one "
           "without us");
     }},
    {"-h, --help", nullptr, Answered, [] { return std::string("print this help"); }},
    {"--version", nullptr, Answered, [] { return std::string("print the version"); }},
};

// `text` in lines of at most `width` columns after an indent of `indent`;
// the first line starts at column `first` (an option's head may pass the
// indent).
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width, std::size_t first) {
  std::string out, line;
  std::size_t at = 0, start = first;
  std::string_view glue;  // what goes before the next word on a line: a space, or nothing after a kBreak
  while (at < text.size()) {
    auto end = text.find_first_of(std::string{' ', kBreak}, at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && start + line.size() + glue.size() + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
      start = indent;
    }
    if (!line.empty()) line += glue;
    line += word;
    glue = end < text.size() && text[end] == kBreak ? "" : " ";
    at = end + 1;
  }
  out += line + "\n";
  std::replace(out.begin(), out.end(), kKeep, ' ');
  return out;
}

}  // namespace

const std::vector<Option>& OptionTable() { return kTable; }

const Option* FindOption(std::string_view name) {
  for (const Option& option : kTable) {
    std::string_view names = option.names;
    for (std::size_t at = 0; at <= names.size();) {
      auto end = names.find(", ", at);
      if (end == std::string_view::npos) end = names.size();
      if (names.substr(at, end - at) == name) return &option;
      at = end + 2;
    }
  }
  return nullptr;
}

const std::vector<OptionPart>& LibraryParts() {
  static const std::vector<OptionPart> parts = {{"--ignore-case", ""},
                                                {"--ext", EveryOptionalExtension()},
                                                {"--date-from", "taken,name-any,modified"},
                                                {"--sidecars", ""},
                                                {"--skip-junk", ""},
                                                {"--layout", "{year}/{month}"},
                                                {"--skip-duplicates", ""},
                                                {"--skip-imported", ""},
                                                {"--history", ""}};
  return parts;
}

std::string Typed(const OptionPart& part) {
  if (part.value.empty()) return part.name;
  const bool plain = part.value.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789,-") == std::string::npos;
  return part.name + " " + (plain ? part.value : "'" + part.value + "'");
}

std::string HelpText() {
  std::string text = std::string(kUsage) + "\n\n";
  text += Wrapped(
      "Moves the photos and videos below INPUT into OUTPUT/dd-MM-yyyy/, sorted by kind, WhatsApp origin and the "
      "year and month in each file name (or, with --date-from, where the date is; with --layout, into the folders "
      "its template names). It collects files ending in .jpg .png .mp4 .mov .avi .wmv (lower case) "
      "unless told more.",
      0, 79, 0);
  text += "\n";
  constexpr std::size_t kColumn = 17;
  for (const Option& option : kTable) {
    std::string head = std::string("  ").append(option.names);  // appended, as the lists above
    if (option.value) head.append(" ").append(option.value);
    head += head.size() < kColumn - 1 ? std::string(kColumn - 1 - head.size(), ' ') : "";
    text += head + " " + Wrapped(option.help(), kColumn, 79, head.size() + 1);
  }
  text += "\n";
  text += Wrapped("Short switches go together: -nv is -n -v. No short option takes a value.", 0, 79, 0);
  text += "\n";
  text += Wrapped(
      "A summary on standard error tells what was done and which files were left in the input, counted by "
      "extension. JSON actions: moved, copied, identical (an identical file was already there), renamed (placed as "
      "\"name (2).ext\" beside another file of that name), skipped (not collected, left in the input).",
      0, 79, 0);
  text += "\n";
  text += Wrapped(
      "File names in --verbose and --dry-run lines are printed on one line each, with C-style escapes (\\\\, \\n, "
      "\\xNN for control bytes and bytes that are not UTF-8; \"\x01->\x01\" inside a name as \"\x01-\\x3e\x01\" in "
      "dry-run lines); scripts should read --json.",
      0, 79, 0);
  text += "\n";
  text += Wrapped(
      "Exit status: 0 done, 1 failed, 2 wrong usage or no such INPUT folder, 130 stopped by SIGINT/SIGTERM/SIGHUP.",
      0, 79, 0);
  return text;
}

}  // namespace cli
