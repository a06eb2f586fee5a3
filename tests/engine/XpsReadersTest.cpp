// SPDX-License-Identifier: Apache-2.0
// The reader view of fixed documents that in-place editing walks.
#include <gtest/gtest.h>

#include "engine/platform/package/Package.h"
#include "engine/platform/xps/XpsError.h"
#include "engine/platform/xps/XpsReaders.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

// Writes small XPS packages to a scratch folder, opens them read-only and checks what the sequence
// reader finds: documents in order, their pages, part URIs and page numbers. The file has to be
// written before the package is opened, and the package stays in scope for as long as the reader
// built on it is used. A package without the sequence part must make the reader's constructor
// throw.
TEST(FixedDocumentSequenceReader, ListsDocumentsAndTheirPages) {
  testing::ScratchFolder scratch;
  const std::string path = (scratch.path() / "doc.xps").string();
  testing::XpsFixture()
      .Document({testing::LetterPage(), testing::A4Page(), testing::LetterPage()})
      .Document({testing::LetterPage(), testing::LetterPage()})
      .WriteTo(path);
  auto package = package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
  const xps::FixedDocumentSequenceReader reader(*package);
  EXPECT_EQ(reader.Uri().str(), "/FixedDocumentSequence.fdseq");
  ASSERT_EQ(reader.FixedDocuments().size(), 2u);
  const auto& second = reader.FixedDocuments()[1];
  EXPECT_EQ(second.Uri().str(), "/Documents/2/FixedDocument.fdoc");
  ASSERT_EQ(second.FixedPages().size(), 2u);
  EXPECT_EQ(second.FixedPages()[1].Uri().str(), testing::XpsFixture::PagePart(2, 2));
  // Numbering restarts in each document: the last page of the second one is 2, not 5, while the
  // first document's third page is 3.
  EXPECT_EQ(second.FixedPages()[1].PageNumber(), 2);
  EXPECT_EQ(reader.FixedDocuments()[0].FixedPages()[2].PageNumber(), 3);
}

TEST(FixedDocumentSequenceReader, PackageWithoutSequence) {
  testing::ScratchFolder scratch;
  const std::string path = (scratch.path() / "doc.xps").string();
  testing::XpsFixture().Document({testing::LetterPage()}).WithoutSequence().WriteTo(path);
  auto package = package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
  EXPECT_THROW(xps::FixedDocumentSequenceReader{*package}, xps::XpsError);
}

}  // namespace
}  // namespace pexolt
