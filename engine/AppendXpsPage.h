// SPDX-License-Identifier: Apache-2.0
// The worker behind CreateXPSStreamPages with three arguments: writes a new
// XPS file holding the fixed documents of an existing file followed by those
// of a single-page file.
#pragma once

#include "engine/XpsUtility.h"
#include "engine/platform/xps/PackagingWriters.h"
#include "engine/platform/xps/PageCopier.h"

namespace pexolt {

class AppendXpsPage : public XpsUtility {
 public:
  static constexpr int kDefaultError = -5;

  AppendXpsPage() : XpsUtility(kDefaultError) {}

  // Deletes any file at m_targetDocument, then writes there one fixed
  // document for each fixed document of m_sourceDocument and then of
  // m_morvaDocument, in order, each page copied as it is (markup, size,
  // resources, print ticket). A path where no file exists is skipped. 1 on
  // success; throws when an existing file cannot be read or the target
  // cannot be written; the target is then removed.
  //
  // The target is m_sourceDocument's archive with the new documents added
  // (see AppendToCopy) where it can be; otherwise every page is copied into
  // a new package.
  int DoWork() override;

  // The caller's strings, read on the worker thread while the caller waits.
  const char16_t* m_targetDocument = nullptr;
  const char16_t* m_morvaDocument = nullptr;
  const char16_t* m_sourceDocument = nullptr;

  // Adds the fixed documents of the XPS file at mergedDocument to seqNew,
  // copying their pages with copier; nothing when no file is there.
  static void AddXPSDocuments(const char16_t* mergedDocument, xps::FixedDocumentSequenceWriter& seqNew,
                              xps::PageCopier& copier);

 private:
  // Writes the target as m_sourceDocument's own archive, its entries copied
  // as stored, with m_morvaDocument's documents copied in and referenced
  // from its sequence markup, which is otherwise kept. False, having written
  // nothing, when m_sourceDocument is missing, is signed, has no XPS 1.0
  // sequence whose markup can take the references, or has a layout the byte
  // copy refuses.
  bool AppendToCopy(const std::u16string& target) const;
};

}  // namespace pexolt
