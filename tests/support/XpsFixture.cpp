// SPDX-License-Identifier: Apache-2.0
#include "tests/support/XpsFixture.h"

#include <algorithm>

namespace pexolt::testing {
namespace {

// Turns the documents, pages and options gathered by the chained setters into the parts of an XPS
// package. Zip does the work in one pass: content types, package relationships, then each document
// with its pages, the sequence and finally the extras. It only reads the stored state, so it can
// be called repeatedly and reflects the setters called before it. The flavor changes the markup
// namespace and the start relationship type, not the content types.
const char* Namespace(XpsFixture::Flavor flavor) {
  return flavor == XpsFixture::Flavor::OpenXps ? "http://schemas.openxps.org/oxps/v1.0"
                                               : "http://schemas.microsoft.com/xps/2005/06";
}

const char* StartPartType(XpsFixture::Flavor flavor) {
  return flavor == XpsFixture::Flavor::OpenXps
             ? "http://schemas.openxps.org/oxps/v1.0/fixedrepresentation"
             : "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
}

}  // namespace

XpsFixture& XpsFixture::Document(std::vector<FixturePage> pages) {
  documents_.push_back(std::move(pages));
  return *this;
}

// Gives the absolute part name with its leading slash; Zip strips that slash for the archive
// entry.
std::string XpsFixture::PagePart(size_t document, size_t page) {
  return "/Documents/" + std::to_string(document) + "/Pages/" + std::to_string(page) + ".fpage";
}

ZipFixture XpsFixture::Zip() const {
  const std::string ns = Namespace(flavor_);
  ZipFixture zip;
  std::string types =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
      "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
      "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>";
  // Types and the other strings given by the caller go into the markup unescaped, so they must
  // already be valid XML text.
  for (const auto& [extension, type] : contentTypes_) {
    types += "<Default Extension=\"" + extension + "\" ContentType=\"" + type + "\"/>";
  }
  zip.Add("[Content_Types].xml", types + "</Types>");
  // With neither a sequence relationship nor added ones, the package has no _rels/.rels entry at
  // all.
  if (withSequence_ || !packageRelationships_.empty()) {
    std::string relationships =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    if (withSequence_) {
      relationships += std::string("<Relationship Id=\"R0\" Type=\"") + StartPartType(flavor_) +
                       "\" Target=\"/FixedDocumentSequence.fdseq\"/>";
    }
    for (size_t i = 0; i < packageRelationships_.size(); ++i) {
      // R0 belongs to the sequence, so added relationships count from R1 and the Ids stay unique.
      relationships += "<Relationship Id=\"R" + std::to_string(i + 1) + "\" Type=\"" + packageRelationships_[i].first +
                       "\" Target=\"" + packageRelationships_[i].second + "\"/>";
    }
    zip.Add("_rels/.rels", relationships + "</Relationships>");
  }
  std::string sequence = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedDocumentSequence xmlns=\"" + ns + "\">";
  for (size_t d = 1; d <= documents_.size(); ++d) {
    sequence += "<DocumentReference Source=\"Documents/" + std::to_string(d) + "/FixedDocument.fdoc\"/>";
    std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedDocument xmlns=\"" + ns + "\">";
    const std::vector<FixturePage>& pages = documents_[d - 1];
    for (size_t p = 1; p <= pages.size(); ++p) {
      document += "<PageContent Source=\"Pages/" + std::to_string(p) + ".fpage\"/>";
      const FixturePage& page = pages[p - 1];
      // The PageContent reference is already written, so it points at a part that is not there.
      if (page.omitPart) continue;
      std::string part = page.rawPart;
      if (part.empty()) {
        part = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedPage xmlns=\"" + ns + "\" Width=\"" +
               page.width + "\" Height=\"" + page.height + "\" xml:lang=\"en-US\">" + page.content +
               "</FixedPage>";
      }
      // ZIP entry names have no leading slash: "/Documents/1/Pages/2.fpage" is stored as
      // "Documents/1/Pages/2.fpage".
      zip.Add(PagePart(d, p).substr(1), part);
    }
    document += "</FixedDocument>";
    // Skips only the FixedDocument part; its pages are already added and the sequence still names
    // it.
    if (std::find(missingDocuments_.begin(), missingDocuments_.end(), d) != missingDocuments_.end()) continue;
    zip.Add("Documents/" + std::to_string(d) + "/FixedDocument.fdoc", document);
  }
  sequence += "</FixedDocumentSequence>";
  // Written even after WithoutSequence, which drops just the relationship leading here.
  zip.Add("FixedDocumentSequence.fdseq", sequence);
  for (const auto& [name, bytes] : extras_) zip.Add(name, bytes);
  return zip;
}

FixturePage LetterPage() {
  FixturePage page;
  // 8.5 x 11 inches at 96 units each: 816 x 1056.
  page.width = "816";
  page.height = "1056";
  return page;
}

FixturePage A4Page() {
  FixturePage page;
  // 210 x 297 mm: 210 / 25.4 * 96 = 793.7007874, and 297 gives 1122.5196850.
  page.width = "793.7007874";
  page.height = "1122.5196850";
  return page;
}

}  // namespace pexolt::testing
