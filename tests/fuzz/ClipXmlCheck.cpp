#include "ClipXmlCheck.h"

#include <string_view>

#include "engine/dates/ClipXml.h"

namespace fuzzcheck {

std::string CheckClipXml(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto date = dates::ClipXmlDate(text);
  if (date && dates::Checked(*date) != date) return "a date no calendar has";
  // Only a document with its root and the element named can tell one.
  if (date && (text.find("NonRealTimeMeta") == std::string_view::npos ||
               text.find("CreationDate") == std::string_view::npos))
    return "a date from a document without its root or its element";
  // A date is read only once the root has closed, so never from a text
  // that ends before its last '>'.
  if (date && text.find("</") == std::string_view::npos) return "a date from a root never closed";
  if (dates::ClipXmlDate(text) != date) return "another answer for the same bytes";
  return "";
}

}  // namespace fuzzcheck
