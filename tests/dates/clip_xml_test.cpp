// A Sony clip's XML: the root's CreationDate as written, and none for
// anything else, cut short or malformed.
#include <gtest/gtest.h>

#include <string>

#include "engine/dates/ClipXml.h"
#include "support/DateText.h"

namespace {

using support::Show;

// As an XAVC camera writes C0001M01.XML, its date an attribute of a child of the root.
std::string Clip(const std::string& creation, const std::string& before = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00\" "
         "xmlns:lib=\"urn:schemas-professionalDisc:lib:ver.2.00\" lastUpdate=\"2030-01-01T00:00:00+02:00\">\n"
         "\t<TargetMaterial umidRef=\"060A2B340101010501010D4313000000\"/>\n"
         "\t<Duration value=\"1500\"/>\n"
         "\t<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
         "\t\t<LtcChange frameCount=\"0\" value=\"00300000\" status=\"increment\"/>\n"
         "\t</LtcChangeTable>\n" +
         before + creation +
         "\t<VideoFormat><VideoFrame videoCodec=\"AVC_3840_2160_HP@L51\" captureFps=\"25p\"/></VideoFormat>\n"
         "\t<Device manufacturer=\"Sony\" modelName=\"ILCE-7M4\" serialNo=\"1234567\"/>\n"
         "</NonRealTimeMeta>\n";
}
std::string Creation(const std::string& value) { return "\t<CreationDate value=\"" + value + "\"/>\n"; }

TEST(ClipXml, TheRootsCreationDateAsWritten) {
  const std::string plain = Clip(Creation("2024-06-01T00:30:00+02:00"));
  const struct {
    const char* what;
    std::string text;
    const char* expected;
  } cases[] = {
      // The wall time where it was shot, whatever the offset says.
      {"east of Greenwich", plain, "2024:06:01 00:30:00"},
      {"west of Greenwich", Clip(Creation("2024-05-31T23:52:10-07:00")), "2024:05:31 23:52:10"},
      {"Z", Clip(Creation("2024-06-01T00:30:00Z")), "2024:06:01 00:30:00"},
      {"no offset", Clip(Creation("2024-06-01T00:30:00")), "2024:06:01 00:30:00"},
      {"a fraction", Clip(Creation("2024-06-01T00:30:00.50+02:00")), "2024:06:01 00:30:00"},
      {"single quotes, blanks around =",
       Clip("<CreationDate  value = '2024-06-01T00:30:00+02:00' />"), "2024:06:01 00:30:00"},
      {"another attribute first", Clip("<CreationDate x=\"y\" value=\"2024-06-01T00:30:00+02:00\"/>"),
       "2024:06:01 00:30:00"},
      {"a prefixed root", "<m:NonRealTimeMeta xmlns:m=\"urn:x\"><m:CreationDate value=\"2024-06-01T00:30:00Z\"/>"
                          "</m:NonRealTimeMeta>",
       "2024:06:01 00:30:00"},
      {"after a BOM", "\xEF\xBB\xBF" + plain, "2024:06:01 00:30:00"},
      {"a comment and a doctype first",
       "<!-- clip --><!DOCTYPE NonRealTimeMeta [<!ENTITY a \"b\">]>" + plain.substr(plain.find("<N")),
       "2024:06:01 00:30:00"},
      {"the first of two", Clip(Creation("2024-06-01T00:30:00+02:00") + Creation("2023-01-01T00:00:00Z")),
       "2024:06:01 00:30:00"},
      // Not the date: in a comment, in CDATA, deeper down, or another element.
      {"in a comment only", Clip("<!-- <CreationDate value=\"2023-01-01T00:00:00Z\"/> -->"), "none"},
      {"in a comment before the real one",
       Clip(Creation("2024-06-01T00:30:00+02:00"), "<!-- <CreationDate value=\"2023-01-01T00:00:00Z\"/> -->"),
       "2024:06:01 00:30:00"},
      {"in CDATA only", Clip("<Note><![CDATA[<CreationDate value=\"2023-01-01T00:00:00Z\"/>]]></Note>"), "none"},
      {"nested deeper", Clip("<Kind><CreationDate value=\"2023-01-01T00:00:00Z\"/></Kind>"), "none"},
      {"LastUpdate only", Clip("<LastUpdate value=\"2023-01-01T00:00:00Z\"/>"), "none"},
      {"none", Clip(""), "none"},
      {"no value", Clip("<CreationDate/>"), "none"},
      {"the date as text", Clip("<CreationDate>2024-06-01T00:30:00+02:00</CreationDate>"), "none"},
      {"value empty", Clip(Creation("")), "none"},
      {"value no date", Clip(Creation("yesterday")), "none"},
      {"value an impossible date", Clip(Creation("2024-02-30T00:30:00Z")), "none"},
      // Not a clip's XML.
      {"another root", "<x:xmpmeta><CreationDate value=\"2024-06-01T00:30:00Z\"/></x:xmpmeta>", "none"},
      {"an empty root", "<NonRealTimeMeta value=\"2024-06-01T00:30:00Z\"/>", "none"},
      {"text before the root", "x" + plain, "none"},
      {"empty", "", "none"},
      // Cut short or malformed, before the root closes.
      {"cut after its date", plain.substr(0, plain.find("<VideoFormat")), "none"},
      {"cut in the end tag", plain.substr(0, plain.size() - 4), "none"},
      {"cut inside the date", plain.substr(0, plain.find("00+02")), "none"},
      {"cut in the declaration", plain.substr(0, 10), "none"},
      {"a comment never closed", Clip(Creation("2024-06-01T00:30:00Z") + "<!-- "), "none"},
      {"a value never closed", Clip("<Device name=\"Sony/>" + Creation("2024-06-01T00:30:00Z")), "none"},
      {"an unquoted value", Clip("<CreationDate value=2024-06-01T00:30:00Z/>"), "none"},
      {"attributes run together", Clip("<CreationDate x=\"y\"value=\"2024-06-01T00:30:00Z\"/>"), "none"},
      {"< inside a value", Clip(Creation("2024-06-01T00:30:00Z<")), "none"},
      {"the root closed by another name", "<NonRealTimeMeta>" + Creation("2024-06-01T00:30:00Z") + "</Other>",
       "none"},
      {"an element with no name", Clip("< />" + Creation("2024-06-01T00:30:00Z")), "none"},
      {"a declaration inside the root", Clip("<!ELEMENT x ANY>" + Creation("2024-06-01T00:30:00Z")), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(dates::ClipXmlDate(c.text)), c.expected) << c.what;
}

TEST(ClipXml, ALargerFileIsNone) {
  std::string large = Clip(Creation("2024-06-01T00:30:00+02:00"));
  EXPECT_EQ(Show(dates::ClipXmlDate(large)), "2024:06:01 00:30:00");
  large.insert(large.find("<VideoFormat"), std::string(dates::kMostClipXmlBytes, ' '));
  EXPECT_EQ(Show(dates::ClipXmlDate(large)), "none");
}

}  // namespace
