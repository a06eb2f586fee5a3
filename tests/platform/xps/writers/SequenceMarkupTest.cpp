// SPDX-License-Identifier: Apache-2.0
// New document references go into an existing sequence's markup before the
// root's end tag, spelled with its prefix; everything else stays byte for
// byte; markup that cannot take them so is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xps/SequenceMarkup.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt::xps {
namespace {

const std::string kNs = "http://schemas.microsoft.com/xps/2005/06";
const std::vector<package::PartUri> kTwoDocuments = {package::PartUri::Parse("/Documents/3/FixedDocument.fdoc"),
                                                 package::PartUri::Parse("/Documents/4/A&B.fdoc")};

// UTF-8 text (ASCII and two-byte sequences) as UTF-16 behind its byte order mark.
std::string Utf16(const std::string& utf8, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned unit = static_cast<unsigned char>(utf8[i]);
    if (unit >= 0xC0) {
      unit = (unit & 0x1F) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      ++i;
    }
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    out += little_endian ? low : high;
    out += little_endian ? high : low;
  }
  return out;
}

TEST(SequenceMarkup, AddsReferencesBeforeTheRootEndTagAndKeepsTheRest) {
  const struct {
    const char* name;
    std::string before;  // the markup up to the root's end tag
    std::string end;     // the end tag and what follows it
    std::string added;   // what goes in between
  } cases[] = {
      {"declaration, default namespace",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FixedDocumentSequence xmlns=\"" + kNs +
           "\">\r\n  <DocumentReference Source=\"Documents/1/FixedDocument.fdoc\"/>\r\n",
       "</FixedDocumentSequence>\r\n",
       "<DocumentReference Source=\"/Documents/3/FixedDocument.fdoc\"/>"
       "<DocumentReference Source=\"/Documents/4/A&amp;B.fdoc\"/>"},
      {"a prefix, white space in the end tag, a byte order mark",
       "\xEF\xBB\xBF<x:FixedDocumentSequence xmlns:x=\"" + kNs + "\"><!-- kept --><x:DocumentReference Source=\"d.fdoc\"/>",
       "</x:FixedDocumentSequence \n>",
       "<x:DocumentReference Source=\"/Documents/3/FixedDocument.fdoc\"/>"
       "<x:DocumentReference Source=\"/Documents/4/A&amp;B.fdoc\"/>"},
      {"markup compatibility content", "<FixedDocumentSequence xmlns=\"" + kNs +
           "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xmlns:v=\"urn:v\" "
           "mc:Ignorable=\"v\"><v:Note/>",
       "</FixedDocumentSequence>",
       "<DocumentReference Source=\"/Documents/3/FixedDocument.fdoc\"/>"
       "<DocumentReference Source=\"/Documents/4/A&amp;B.fdoc\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithDocumentReferences(c.before + c.end, kTwoDocuments), c.before + c.added + c.end);
    EXPECT_EQ(WithDocumentReferences(c.before + c.end, {}), c.before + c.end);
    // The same markup in UTF-16, either byte order, with a non-ASCII
    // character in it: the references come in UTF-16 as well.
    if (c.before.rfind("<?xml", 0) != 0) continue;
    const std::string declared = "encoding=\"UTF-8\"";
    std::string before16 = c.before;
    before16.replace(before16.find(declared), declared.size(), "encoding=\"UTF-16\"");
    before16 += "\xC3\xA9";  // é, inside the root
    for (const bool little_endian : {true, false}) {
      EXPECT_EQ(WithDocumentReferences(Utf16(before16 + c.end, little_endian), kTwoDocuments),
                Utf16(before16 + c.added + c.end, little_endian))
          << (little_endian ? "LE" : "BE");
    }
  }
}

TEST(SequenceMarkup, RefusesMarkupItCannotExtendInPlace) {
  const std::string utf16_unmarked = std::string("<\0F\0i\0", 6);
  const struct {
    const char* name;
    std::string markup;
  } cases[] = {
      {"UTF-16 without a byte order mark", utf16_unmarked},
      {"UTF-8 declared as UTF-16",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><FixedDocumentSequence xmlns=\"" + kNs + "\"></FixedDocumentSequence>"},
      {"a prefix that is not ASCII",
       "<\xC3\xA9:FixedDocumentSequence xmlns:\xC3\xA9=\"" + kNs + "\"></\xC3\xA9:FixedDocumentSequence>"},
      {"another encoding declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><FixedDocumentSequence xmlns=\"" + kNs + "\"></FixedDocumentSequence>"},
      {"OpenXPS", "<FixedDocumentSequence xmlns=\"http://schemas.openxps.org/oxps/v1.0\"></FixedDocumentSequence>"},
      {"another root", "<FixedDocument xmlns=\"" + kNs + "\"></FixedDocument>"},
      {"an empty-element root", "<FixedDocumentSequence xmlns=\"" + kNs + "\"/>"},
      {"a comment after the root",
       "<FixedDocumentSequence xmlns=\"" + kNs + "\"></FixedDocumentSequence><!-- </FixedDocumentSequence> -->"},
      {"not well-formed", "<FixedDocumentSequence xmlns=\"" + kNs + "\"><DocumentReference></FixedDocumentSequence>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "not well-formed") {
      EXPECT_ANY_THROW(WithDocumentReferences(c.markup, kTwoDocuments));  // the XML reader's error
    } else {
      EXPECT_THROW(WithDocumentReferences(c.markup, kTwoDocuments), XpsError);
    }
  }
}

}  // namespace
}  // namespace pexolt::xps
