// SPDX-License-Identifier: Apache-2.0
#include "engine/PageSizes.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/thread/HelperPool.h"

namespace pexolt {
namespace {

// Markup read and not parsed yet is bounded, so that a document of many
// large pages is never held in memory whole.
constexpr size_t kMostWaitingBytes = size_t{32} << 20;
constexpr size_t kMostWaitingPages = 256;
// Reading a page takes a fraction of parsing it: one reader keeps about this
// many parsers busy.
constexpr unsigned kMostHelpers = 8;
constexpr size_t kNoFailure = std::numeric_limits<size_t>::max();
constexpr size_t kKeptMarkupBytes = size_t{4} << 20;

struct WaitingPage {
  size_t index;
  package::PartUri uri;
  package::StoredContent markup;  // inflated where it is parsed
};

// What one parsing thread reuses from page to page.
struct ParserScratch {
  package::WholeInflater inflater;
  std::string markup;
};

struct PageOutcome {
  bool loaded = false;
  PageSize size{};
};

PageOutcome ParsePage(const WaitingPage& page, ParserScratch& scratch) {
  PageOutcome outcome;
  try {
    page.markup.InflateInto(scratch.inflater, scratch.markup);
    // The size alone, read without building the page's tree: the page
    // loads and fails as the whole parse would.
    const xps::FixedPage::Size size = xps::FixedPage::ReadSize(page.uri, scratch.markup);
    outcome.size = PageSize{size.width, size.height};
    outcome.loaded = true;
  } catch (...) {
    // Damaged data, not well-formed, not a fixed page, no usable size, or
    // no memory: the page did not load.
  }
  // A large page's buffer is not kept for the small ones after it.
  if (scratch.markup.capacity() > kKeptMarkupBytes) std::string().swap(scratch.markup);
  return outcome;
}

// Pages are numbered in the order the reading thread adds them; their
// outcomes come back in that order whichever thread parsed them.
class PageParsers {
 public:
  PageParsers(unsigned mostHelpers, size_t bytesWorthAHelper)
      : mostHelpers_(mostHelpers), bytesWorthAHelper_(bytesWorthAHelper), helpers_([this] { HelperRun(); }) {}
  ~PageParsers() { Stop(); }
  PageParsers(const PageParsers&) = delete;
  PageParsers& operator=(const PageParsers&) = delete;

  // Reading thread only.
  void Add(package::PartUri uri, package::StoredContent markup) {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t index = outcomes_.size();
    outcomes_.emplace_back();
    waitingBytes_ += markup.HeldBytes();
    waitingWork_ += markup.ContentBytes();
    waiting_.push_back(WaitingPage{index, std::move(uri), std::move(markup)});
    if (waitingWork_ >= bytesWorthAHelper_ && waiting_.size() > helperRuns_ && helperRuns_ < mostHelpers_) {
      OfferHelper();
    }
    // While too much waits the reader parses too: memory stays bounded, and
    // with no helper at all every page is parsed all the same.
    while (waitingBytes_ > kMostWaitingBytes || waiting_.size() > kMostWaitingPages) ParseOne(lock, readerScratch_);
  }

  // The next document or page could not be read: nothing after it loads.
  void AddFailure() {
    const std::lock_guard<std::mutex> lock(mutex_);
    firstFailure_ = std::min(firstFailure_, outcomes_.size());
    outcomes_.emplace_back();
  }

  // Whether a page added so far has failed: reading any further is no use.
  bool Failed() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return firstFailure_ != kNoFailure;
  }

  // Parses what still waits, with the helpers, and gives the outcome.
  PageSizeList Finish() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!waiting_.empty()) ParseOne(lock, readerScratch_);
      pageParsed_.wait(lock, [this] { return parsing_ == 0; });
    }
    Stop();
    PageSizeList list;
    for (const PageOutcome& outcome : outcomes_) {
      if (!outcome.loaded) return list;
      list.sizes.push_back(outcome.size);
    }
    list.complete = true;
    return list;
  }

 private:
  // Takes the first waiting page and parses it without the lock, which is
  // held on entry and again on return.
  void ParseOne(std::unique_lock<std::mutex>& lock, ParserScratch& scratch) {
    const WaitingPage page = std::move(waiting_.front());
    waiting_.pop_front();
    waitingBytes_ -= page.markup.HeldBytes();
    waitingWork_ -= std::min<uint64_t>(waitingWork_, page.markup.ContentBytes());
    if (page.index > firstFailure_) return;  // never loaded when pages load in turn
    ++parsing_;
    lock.unlock();
    const PageOutcome outcome = ParsePage(page, scratch);
    lock.lock();
    --parsing_;
    outcomes_[page.index] = outcome;
    if (!outcome.loaded) firstFailure_ = std::min(firstFailure_, page.index);
    pageParsed_.notify_all();
  }

  // With the lock held: one more helper run, which parses pages until none
  // waits. When the pool has no helper to give, none is asked for again.
  void OfferHelper() {
    if (helpers_.Offer(1) == 1) {
      ++helperRuns_;
    } else {
      mostHelpers_ = helperRuns_;
    }
  }

  // A helper run: gives its pool thread back as soon as nothing waits, so
  // that the time the reader spends reading costs the pool nothing.
  void HelperRun() {
    ParserScratch scratch;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && !waiting_.empty()) ParseOne(lock, scratch);
    --helperRuns_;
  }

  // Ends the helpers; pages still waiting (only when the reading thread
  // gives up on an exception) are dropped.
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      waiting_.clear();
      waitingBytes_ = 0;
      waitingWork_ = 0;
    }
    helpers_.Wait();
  }

  mutable std::mutex mutex_;
  std::condition_variable pageParsed_;
  std::deque<WaitingPage> waiting_;
  size_t waitingBytes_ = 0;  // held: compressed, or whole when stored so
  uint64_t waitingWork_ = 0;  // the markup those bytes make
  ParserScratch readerScratch_;  // for the pages the reading thread parses
  std::vector<PageOutcome> outcomes_;
  size_t firstFailure_ = kNoFailure;
  int parsing_ = 0;
  bool stopping_ = false;
  unsigned mostHelpers_;
  unsigned helperRuns_ = 0;  // offered and not ended
  const size_t bytesWorthAHelper_;
  thread::HelperGroup helpers_;  // last: its runs use everything above
};

}  // namespace

PageSizeList LoadPageSizes(const xps::FixedDocumentSequence& sequence, unsigned helpers,
                           size_t bytesWorthAHelper) {
  PageParsers parsers(std::min(helpers, kMostHelpers), bytesWorthAHelper);
  for (const xps::DocumentReference& reference : sequence.References()) {
    std::unique_ptr<xps::FixedDocument> document;
    try {
      document = reference.GetDocument(false);
    } catch (...) {
      parsers.AddFailure();
      return parsers.Finish();
    }
    for (const xps::PageContent& content : document->Pages()) {
      if (parsers.Failed()) return parsers.Finish();
      std::optional<package::StoredContent> markup;
      try {
        markup.emplace(content.ReadStoredMarkup());
      } catch (...) {
        parsers.AddFailure();
        return parsers.Finish();
      }
      parsers.Add(content.Source(), std::move(*markup));
    }
  }
  return parsers.Finish();
}

unsigned PageParsingHelpers() { return std::min(thread::HelperPool::Shared().MostThreads(), kMostHelpers); }

}  // namespace pexolt
