// Writes the parts of the documentation that the command's own tables
// decide, so that they never drift from it: the bash completion's option
// list and extensions, and the man page's lists of extensions.
//   brindlecot-sort-doc TEMPLATE OUT
// copies TEMPLATE to OUT with {{OPTIONS}} (every option name), {{FILE_OPTIONS}}
// (the options that take a FILE, as a bash pattern), {{EXTENSIONS}},
// {{IMAGE_EXTENSIONS}} and {{VIDEO_EXTENSIONS}} (those --ext takes) and
// {{DATE_SOURCES}} (those --date-from takes), {{LAYOUTS}} and {{NAMES}}
// (templates for --layout and --name) and {{LIBRARY}} (what --library
// stands for, in roff) filled in.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/Options.h"
#include "engine/rules/DestinationRule.h"
#include "engine/dates/DateSources.h"
#include "engine/rules/Layout.h"

namespace {

// Lists here are joined with append: of ("" or " ") + string, GCC 12 -O2
// warns falsely (-Wrestrict), in the packager's build.
std::string Extensions(int kind) {  // -1 every kind
  std::string list;
  for (const MediaExtension& e : kMediaExtensions)
    if (!e.collectedByDefault && (kind < 0 || static_cast<int>(e.kind) == kind))
      list.append(list.empty() ? "" : " ").append(e.ext);
  return list;
}

// What --library stands for, one part a line, in bold: "-" as roff's
// minus, quotes as apostrophes, a long list free to break after a comma.
std::string LibraryRoff() {
  std::string roff;
  for (const cli::OptionPart& part : cli::LibraryParts()) {
    roff += roff.empty() ? ".B \"" : "\n.br\n.B \"";
    for (const char c : cli::Typed(part))
      roff += c == '-' ? "\\-" : c == '\'' ? "\\(aq" : c == ',' ? ",\\:" : std::string(1, c);
    roff += "\"";
  }
  return roff;
}

void Fill(std::string& text, const std::string& key, const std::string& value) {
  for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size())
    text.replace(at, key.size(), value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: brindlecot-sort-doc TEMPLATE OUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  if (!in) {
    std::cerr << "brindlecot-sort-doc: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string options, fileOptions;
  for (const cli::Option& option : cli::OptionTable()) {
    std::string names = option.names;
    for (std::size_t at; (at = names.find(", ")) != std::string::npos;) names.erase(at, 1);  // "-h --help"
    options += names + " ";
    if (option.value && std::string(option.value) == "FILE") fileOptions += (fileOptions.empty() ? "" : "|") + names;
  }
  Fill(text, "{{OPTIONS}}", options + "--");
  Fill(text, "{{FILE_OPTIONS}}", fileOptions);
  Fill(text, "{{EXTENSIONS}}", Extensions(-1));
  std::string sources;
  for (DateSource s : kDateSources) sources.append(sources.empty() ? "" : " ").append(DateSourceName(s));
  Fill(text, "{{DATE_SOURCES}}", sources);
  // Templates for --layout to start from; braces without a comma are no
  // brace expansion, so they need no quotes.
  std::string layouts;
  for (const char* l : {"{year}/{month}", "{year}/{month}/{day}", "{kind}/{year}/{month}", layout::kDefault.data()})
    layouts.append(layouts.empty() ? "" : " ").append(l);
  Fill(text, "{{LAYOUTS}}", layouts);
  std::string names;
  for (const char* n : {"{year}{month}{day}_{hour}{minute}{second}", "{year}-{month}-{day}_{name}", "{model}_{name}"})
    names.append(names.empty() ? "" : " ").append(n);
  Fill(text, "{{NAMES}}", names);
  Fill(text, "{{LIBRARY}}", LibraryRoff());
  Fill(text, "{{IMAGE_EXTENSIONS}}", Extensions(static_cast<int>(MediaKind::Image)));
  Fill(text, "{{VIDEO_EXTENSIONS}}", Extensions(static_cast<int>(MediaKind::Video)));
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  return out ? 0 : 1;
}
