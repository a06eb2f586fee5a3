// SPDX-License-Identifier: Apache-2.0
// Writes pages one at a time into one fixed document of a new XPS package,
// each with a page-level print ticket of its size:
//
//   VisualsCollator collator(package);   // package opened ReadWrite, still empty
//   collator.BeginBatchWrite();
//   collator.Write(source, page, size);  // as often as there are pages
//   collator.EndBatchWrite();            // the package is then ready to close
//
// The pages are copied part for part with PageCopier (markup as it was,
// resources relocated), not serialised anew.
#pragma once

#include "engine/platform/package/Package.h"
#include "engine/platform/package/PartUri.h"
#include "engine/platform/xps/PackagingWriters.h"
#include "engine/platform/xps/PageCopier.h"

namespace pexolt::xps {

class VisualsCollator {
 public:
  // target must be open with ReadWrite access and outlive the collator.
  explicit VisualsCollator(package::Package& target);
  VisualsCollator(const VisualsCollator&) = delete;
  VisualsCollator& operator=(const VisualsCollator&) = delete;

  // Starts the package's one fixed document. Once per collator.
  void BeginBatchWrite();
  // Copies page `page` of source as the batch document's next page, with a
  // print ticket of size, and returns the new page's part name. Throws as
  // PageCopier::CopyPage when the page cannot be copied; the batch then
  // goes on without it.
  package::PartUri Write(const package::Package& source, const package::PartUri& page, PageSize size);
  // Writes the fixed document and the sequence that refers to it.
  void EndBatchWrite();

 private:
  enum class State { kNotStarted, kInBatch, kEnded };

  XpsPackageWriter package_writer_;
  PageCopier copier_;
  FixedDocumentSequenceWriter* sequence_ = nullptr;
  FixedDocumentWriter* document_ = nullptr;
  State state_ = State::kNotStarted;
};

}  // namespace pexolt::xps
