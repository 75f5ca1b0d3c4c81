// --name: the stem a template gives a file, the token it lacks where it
// gives none, what it refuses, and the grammar it shares with --layout.
#include "engine/rules/NameTemplate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/rules/Layout.h"

namespace {

using namespace std::string_literals;
using layout::Token;

// What is known of one file, as UTF-8.
struct Known {
  std::string year, month, day, hour, minute, second, subsec, name, make, model;
  bool whatsapp = false;
};

Known Timed() { return {"2024", "05", "17", "09", "05", "07", "123", "IMG_1234", "Canon", "Canon EOS R5"}; }

Known Untimed() {
  Known k = Timed();
  k.hour = k.minute = k.second = k.subsec = "";
  return k;
}

Known Undated() {
  Known k = Untimed();
  k.year = k.month = k.day = "";
  return k;
}

Known With(Known k, std::string Known::*field, std::string value) {
  k.*field = std::move(value);
  return k;
}

Known FromWhatsApp(Known k) {
  k.whatsapp = true;
  return k;
}

// The native texts a Values points into.
struct Texts {
  std::vector<Path> held;
  layout::Values values;

  explicit Texts(const Known& k) {
    for (const std::string* s : {&k.year, &k.month, &k.day, &k.hour, &k.minute, &k.second, &k.subsec, &k.name,
                                 &k.make, &k.model})
      held.push_back(pathtext::FromUtf8(*s));
    held.push_back(pathtext::FromUtf8("14-12-2026"));
    held.push_back(pathtext::FromUtf8("Images"));
    values = {held[10], held[11], k.whatsapp, held[0], held[1], held[2], held[3], held[4],
              held[5],  held[6],  held[7],    held[8], held[9]};
  }
};

layout::NameTemplate ParsedName(const std::string& text) {
  layout::ParseError error;
  auto t = layout::ParseName(text, error);
  EXPECT_TRUE(t) << text << ": " << error.what;
  return t ? *t : layout::NameTemplate{};
}

TEST(NameTemplate, GivesEachFileItsStemOrTellsTheTokenItLacks) {
  const struct {
    const char* text;
    Known file;
    std::optional<std::string> stem;  // nothing: the file keeps its own name
    std::optional<Token> missing;
  } cases[] = {
      {"{year}{month}{day}_{hour}{minute}{second}", Timed(), "20240517_090507", {}},
      {"{year}{month}{day}_{hour}{minute}{second}", Untimed(), {}, Token::Hour},
      {"{year}{month}{day}_{hour}{minute}{second}", Undated(), {}, Token::Year},
      {"{hour}{minute}{second}.{subsec}", Timed(), "090507.123", {}},
      {"{hour}{minute}{second}.{subsec}", With(Timed(), &Known::subsec, ""), {}, Token::Subsec},
      {"{year}-{month}-{day} {name}", Untimed(), "2024-05-17 IMG_1234", {}},
      {"{day}.{month}.{year}", Untimed(), "17.05.2024", {}},
      {"{name}", Undated(), "IMG_1234", {}},
      {"{kind} {run-day} {name}", Undated(), "Images 14-12-2026 IMG_1234", {}},
      {"{whatsapp}{name}", FromWhatsApp(Undated()), "WhatsAppIMG_1234", {}},
      {"{whatsapp}{name}", Undated(), "IMG_1234", {}},
      {"{name}-{whatsapp}", Undated(), "IMG_1234-", {}},  // the dash left at the end stays: only dots and spaces go
      {"\xC3\xA9t\xC3\xA9 {year}", Untimed(), "\xC3\xA9t\xC3\xA9 2024", {}},
      // The first token without a value is the one told.
      {"{model}_{hour}", Undated(), {}, Token::Hour},
      {"{hour}_{model}", With(Undated(), &Known::model, ""), {}, Token::Hour},
      {"{model} {name}", With(Timed(), &Known::model, ""), {}, Token::Model},
      // Camera text is kept as written, a model repeating its make too.
      {"{make} {model}", Timed(), "Canon Canon EOS R5", {}},
      {"{make}_{name}", With(Timed(), &Known::make, "  NIKON   CORPORATION  "), "NIKON CORPORATION_IMG_1234", {}},
      {"{model}", With(Timed(), &Known::model, "A/B\\C:D*E?F\"G<H>I|J"), "A_B_C_D_E_F_G_H_I_J", {}},
      {"{model}", With(Timed(), &Known::model, "EOS\tR5\x7f"), "EOS_R5_", {}},
      {"{make}", With(Timed(), &Known::make, "Canon\0\0\0\0"s), "Canon", {}},
      {"{make}", With(Timed(), &Known::make, "\xC3\x89" "cole  "), "\xC3\x89" "cole", {}},
      {"{make}{name}", With(Timed(), &Known::make, "   "), {}, Token::Make},
      {"{make}{name}", With(Timed(), &Known::make, "\0junk"s), {}, Token::Make},
      // What would end the name in dots or spaces is trimmed; a stem of
      // nothing else leaves the file its own name, no token to blame.
      {"{name} {model}", With(Timed(), &Known::model, "EOS ..."), "IMG_1234 EOS", {}},
      {"{model}", With(Timed(), &Known::model, "..."), {}, {}},
      {"{name}", With(Undated(), &Known::name, "IMG "), "IMG", {}},
      // A device's name, whatever the extension after it, is made safe.
      {"{model}", With(Timed(), &Known::model, "CON"), "CON_", {}},
      {"{model}.{year}", With(Timed(), &Known::model, "nul"), "nul_.2024", {}},
      {"{model} .{year}", With(Timed(), &Known::model, "Aux"), "Aux_ .2024", {}},
      {"{name}", With(Undated(), &Known::name, "LPT1"), "LPT1_", {}},
      {"{model}", With(Timed(), &Known::model, "CONSOLE"), "CONSOLE", {}},
      {"{model}{year}", With(Timed(), &Known::model, "COM"), "COM2024", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.file.make + "|" + c.file.model + "|" + c.file.name);
    const Texts texts(c.file);
    Token missing = Token::RunDay;  // left as it was where nothing is missing
    const auto stem = layout::ExpandName(ParsedName(c.text), texts.values, &missing);
    EXPECT_EQ(stem ? std::optional(pathtext::ToUtf8(*stem)) : std::nullopt, c.stem);
    EXPECT_EQ(missing, c.missing.value_or(Token::RunDay));
    EXPECT_EQ(layout::ExpandName(ParsedName(c.text), texts.values), stem);  // no `missing` asked for
  }
}

// Only a template that names the camera has a file read for it.
TEST(NameTemplate, SaysWhetherItsFilesMustBeReadForTheCamera) {
  const struct {
    const char* text;
    bool camera;
  } cases[] = {
      {"{name}", false},
      {"{kind} {run-day} {whatsapp}x", false},
      {"{year}{month}{day}_{hour}{minute}{second}.{subsec}", false},
      {"{make}", true},
      {"{model} {name}", true},
      {"{year}{month}{day}_{hour}{minute}{second}.{subsec} {make} {model}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsedName(c.text).usesCamera, c.camera);
  }
}

TEST(NameTemplate, RefusesWhatNamesNoFileAndSaysWhere) {
  const struct {
    const char* text;
    const char* what;  // the start of the message
    std::size_t at;
  } cases[] = {
      {"", "empty template", 0},
      {"{yaer}", "unknown token '{yaer}' (known: {run-day}, {kind}, {whatsapp}, {year}, {month}, {day}, {hour}, "
                 "{minute}, {second}, {subsec}, {name}, {make}, {model})", 0},
      {"{name}_{Hour}", "unknown token '{Hour}'", 7},
      {"{}", "unknown token '{}'", 0},
      {"{hour", "'{' without '}'", 0},
      {"{ho{ur}", "'{' without '}'", 0},
      {"x}", "'}' without '{'", 1},
      {"{year}/{month}", "'/', which a name cannot hold", 6},
      {"a\\b", "'\\', which a name cannot hold", 1},
      {"a:b", "':', which Windows refuses in a name", 1},
      {"{name}*", "'*', which Windows refuses in a name", 6},
      {"a?b", "'?', which Windows refuses in a name", 1},
      {"a|b", "'|', which Windows refuses in a name", 1},
      {"a<b>", "'<', which Windows refuses in a name", 1},
      {"\"a", "'\"', which Windows refuses in a name", 0},
      {"a\tb", "a control character, which Windows refuses in a name", 1},
      {"{name}\n", "a control character", 6},
      {".", "'.' or '..', which names no file", 0},
      {"..", "'.' or '..'", 0},
      {"..{whatsapp}", "'.' or '..'", 0},
      {"{whatsapp}", "a name {whatsapp} may leave empty", 0},
      {"{name}.", "a name ending in a dot or a space, which Windows drops", 6},
      {"{name} ", "a name ending in a dot or a space", 6},
      {"x .{whatsapp}", "a name ending in a dot or a space", 2},
      {"CON", "a name Windows keeps for a device", 0},
      {"aux{whatsapp}", "a name Windows keeps for a device", 0},
      {"nul.{year}", "a name Windows keeps for a device", 0},
      {"com1 .{name}", "a name Windows keeps for a device", 0},
      {"{whatsapp}Lpt9.x{name}", "a name Windows keeps for a device", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    layout::ParseError error;
    EXPECT_FALSE(layout::ParseName(c.text, error));
    EXPECT_EQ(error.what.rfind(c.what, 0), 0u) << error.what;
    EXPECT_EQ(error.at, c.at);
  }
  // Near misses that are fine.
  for (const char* ok : {"CONSOLE", "con{year}", "COM0", ".hidden{name}", "{name}.{year}", "a..b{name}",
                         "{whatsapp} {name}", " {name}", "{name}{whatsapp}", "x.{name}", "{name} (edit)"}) {
    layout::ParseError error;
    EXPECT_TRUE(layout::ParseName(ok, error)) << ok << ": " << error.what;
  }
}

// Every token is written by its name, and a token shared with folders
// stands for the same text in a folder and in a name.
TEST(NameTemplate, TokensAreWrittenByTheirNamesAndMeanTheSameInFolders) {
  for (int i = 0; i <= static_cast<int>(Token::Model); ++i) {
    const Token token = static_cast<Token>(i);
    const std::string written = "x{" + std::string(layout::TokenName(token)) + "}";
    SCOPED_TRACE(written);
    const layout::NameTemplate t = ParsedName(written);
    ASSERT_EQ(t.pieces.size(), 2u);
    EXPECT_EQ(t.pieces[1].token, token);
  }
  for (const Known& file : {Untimed(), FromWhatsApp(Untimed())}) {
    const Texts texts(file);
    const char* shared = "{run-day} {kind} {whatsapp}{year}-{month}-{day}";
    layout::ParseError error;
    const auto folders = layout::Parse(shared, error);
    ASSERT_TRUE(folders) << error.what;
    const auto stem = layout::ExpandName(ParsedName(shared), texts.values);
    ASSERT_TRUE(stem);
    EXPECT_EQ(layout::Expand(*folders, texts.values), *stem + pathtext::kSep);
  }
}

}  // namespace
