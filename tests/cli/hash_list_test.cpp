// The hash list reader: the forms xxh128sum writes and what a killed writer,
// an editor on Windows or a stray file leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/HashList.h"

namespace {

const std::string kA = "a96faf705af16834e6c632b61e964e1f";
const std::string kB = "4b2212e31ac97fd4575a0b1c44d8843f";

struct Expected {
  std::string hex;
  std::string path;
  std::size_t line;
};

struct Case {
  const char* what;
  std::string list;
  std::vector<Expected> entries;
  std::size_t junk = 0, firstJunk = 0;
  bool cutShort = false;
};

TEST(HashList, ReadsEachFormAndPassesOverTheRest) {
  const std::vector<Case> cases = {
      {"plain lines, a space in a name", kA + "  2024/05/IMG_1.jpg\n" + kB + "  2024/05/IMG 2.jpg\n",
       {{kA, "2024/05/IMG_1.jpg", 1}, {kB, "2024/05/IMG 2.jpg", 2}}},
      {"a backslash written as it is (0.8.1)", kA + "  a\\b.jpg\n", {{kA, "a\\b.jpg", 1}}},
      {"the escaped form: a line break and a backslash", "\\" + kA + "  a\\nb\\\\c.jpg\n", {{kA, "a\nb\\c.jpg", 1}}},
      {"upper-case hex, a binary-mode star", "A96FAF705AF16834E6C632B61E964E1F *x.jpg\n", {{kA, "x.jpg", 1}}},
      {"CR LF line ends", kA + "  x.jpg\r\n" + kB + "  y.jpg\r\n", {{kA, "x.jpg", 1}, {kB, "y.jpg", 2}}},
      {"a last line cut short", kA + "  whole.jpg\n" + kB + "  cu", {{kA, "whole.jpg", 1}}, 0, 0, true},
      {"cut short within the hash", kA + "  whole.jpg\n4b22", {{kA, "whole.jpg", 1}}, 0, 0, true},
      {"empty lines are nothing", "\n\n" + kA + "  x.jpg\n\n", {{kA, "x.jpg", 3}}},
      {"junk lines counted, the first named",
       "not a hash list\n" + kA + "  x.jpg\n" + kA + " one-space\n" + kA.substr(1) + "  short-hash\n" + kA +
           "  \n" + "zz" + kA.substr(2) + "  bad-hex\n" + "\\" + kA + "  bad\\tescape\n" + "\\" + kA +
           "  dangling\\\n" + kA + "  nul" + std::string(1, '\0') + "name\n",
       {{kA, "x.jpg", 2}}, 8, 1},
      {"a line longer than any name is junk, kept to no size",
       std::string(cli::HashListParser::kMaxLine + 10, 'x') + "\n" + kA + "  after.jpg\n", {{kA, "after.jpg", 2}}, 1, 1},
      {"nothing at all", "", {}},
  };
  for (const Case& c : cases) {
    // Whole, and a byte at a time: where the reads cut the list changes nothing.
    for (const std::size_t step : {c.list.size() + 1, std::size_t{1}}) {
      std::vector<cli::HashListEntry> got;
      cli::HashListParser parser([&](cli::HashListEntry&& e) { got.push_back(std::move(e)); });
      for (std::size_t at = 0; at < c.list.size(); at += step) parser.Add(std::string_view(c.list).substr(at, step));
      const cli::HashListFaults faults = parser.Finish();
      ASSERT_EQ(got.size(), c.entries.size()) << c.what << ", step " << step;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(HexOf(got[i].hash), c.entries[i].hex) << c.what;
        EXPECT_EQ(got[i].path, c.entries[i].path) << c.what;
        EXPECT_EQ(got[i].line, c.entries[i].line) << c.what;
      }
      EXPECT_EQ(faults.junk, c.junk) << c.what;
      EXPECT_EQ(faults.firstJunk, c.firstJunk) << c.what;
      EXPECT_EQ(faults.cutShort, c.cutShort) << c.what;
    }
  }
}

}  // namespace
