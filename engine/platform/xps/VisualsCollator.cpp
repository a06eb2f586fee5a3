// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/VisualsCollator.h"

#include <stdexcept>

namespace pexolt::xps {

// Runs one batch of page copies as a one-way sequence of states, with std::logic_error for a call
// out of turn. Beginning adds a sequence and a document in it, Write hands its page to the copier,
// and ending commits the document before the sequence.
VisualsCollator::VisualsCollator(package::Package& target) : package_writer_(target), copier_(target) {}

void VisualsCollator::BeginBatchWrite() {
  if (state_ != State::kNotStarted) throw std::logic_error("the collator's batch has already begun");
  sequence_ = &package_writer_.AddFixedDocumentSequence();
  document_ = &sequence_->AddFixedDocument();
  state_ = State::kInBatch;
}

package::PartUri VisualsCollator::Write(const package::Package& source, const package::PartUri& page, PageSize size) {
  if (state_ != State::kInBatch) throw std::logic_error("the collator writes pages only inside its batch");
  PageCopyOptions options;
  options.print_ticket = size;
  return copier_.CopyPage(source, page, *document_, options);
}

void VisualsCollator::EndBatchWrite() {
  if (state_ != State::kInBatch) throw std::logic_error("the collator has no batch to end");
  document_->Commit();
  sequence_->Commit();
  // Set only after both commits, so a commit that throws leaves the batch open.
  state_ = State::kEnded;
}

}  // namespace pexolt::xps
