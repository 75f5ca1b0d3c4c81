#include "HashListCheck.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "cli/HashList.h"

namespace fuzzcheck {

namespace {

struct Read {
  std::vector<cli::HashListEntry> entries;
  cli::HashListFaults faults;
};

// The list read in pieces of `step` bytes (all at once for 0).
Read ReadIn(std::string_view bytes, std::size_t step) {
  Read read;
  cli::HashListParser parser([&](cli::HashListEntry&& e) { read.entries.push_back(std::move(e)); });
  if (step == 0) {
    parser.Add(bytes);
  } else {
    for (std::size_t at = 0; at < bytes.size(); at += step) parser.Add(bytes.substr(at, step));
  }
  read.faults = parser.Finish();
  return read;
}

bool Same(const Read& a, const Read& b) {
  if (a.entries.size() != b.entries.size() || a.faults.junk != b.faults.junk ||
      a.faults.firstJunk != b.faults.firstJunk || a.faults.cutShort != b.faults.cutShort)
    return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i)
    if (!(a.entries[i].hash == b.entries[i].hash) || a.entries[i].path != b.entries[i].path ||
        a.entries[i].line != b.entries[i].line)
      return false;
  return true;
}

// Built by append: GCC 12 warns falsely of overlap on a concatenation here.
std::string EscapedLine(const cli::HashListEntry& e) {
  std::string line(1, '\\');
  line += HexOf(e.hash);
  line += "  ";
  for (const char c : e.path) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
  }
  line += '\n';
  return line;
}

}  // namespace

std::string CheckHashList(const unsigned char* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Read whole = ReadIn(bytes, 0);
  for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096}})
    if (!Same(whole, ReadIn(bytes, step))) return "read in pieces of " + std::to_string(step) + " differs";
  std::size_t lastLine = 0;
  for (const cli::HashListEntry& e : whole.entries) {
    if (e.path.empty() || e.path.find('\0') != std::string::npos) return "an entry with an empty or NUL path";
    if (e.line <= lastLine) return "entries out of line order";
    lastLine = e.line;
    const Read again = ReadIn(EscapedLine(e), 0);
    if (again.entries.size() != 1 || again.entries[0].path != e.path || !(again.entries[0].hash == e.hash))
      return "an entry's escaped line reads back otherwise";
  }
  const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  if (lastLine > lines || (whole.faults.junk > 0) != (whole.faults.firstJunk > 0) || whole.faults.firstJunk > lines)
    return "an entry or junk counted on a line the list does not have";
  return {};
}

}  // namespace fuzzcheck
