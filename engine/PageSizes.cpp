// SPDX-License-Identifier: Apache-2.0
#include "engine/PageSizes.h"

#include <algorithm>
#include <atomic>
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
// Parsers besides the reading thread. Each one inflates and sizes its pages
// in fresh memory of its own, and with the quick scan sizing is cheap: eight
// helpers cost a page render of the corpus file of 8.5 MB of pages some 5-10%
// more processor time than two, for no wall time gained. On a generated
// document of 1000 small deflated pages two helpers take 0.07x mutool's wall
// time to size them all, where eight took 0.05x.
constexpr unsigned kMostHelpers = 2;
constexpr size_t kNoFailure = std::numeric_limits<size_t>::max();
constexpr size_t kKeptMarkupBytes = size_t{4} << 20;
// Pages are handed over in batches of about this much markup (a few tens
// of small pages), so that threads meet at the lock once per batch.
constexpr uint64_t kBatchWork = uint64_t{64} << 10;
constexpr size_t kMostBatchPages = 32;

struct WaitingPage {
  size_t index;
  package::PartUri uri;
  package::StoredContent markup;  // inflated where it is parsed
};

struct PageOutcome {
  bool loaded = false;
  PageSize size{};
};

// What one parsing thread reuses from page to page.
struct ParserScratch {
  package::WholeInflater inflater;
  std::string markup;
  std::vector<WaitingPage> batch;
  std::vector<PageOutcome> outcomes;
};

PageOutcome ParsePage(const WaitingPage& page, ParserScratch& scratch) {
  PageOutcome outcome;
  try {
    const std::string_view markup = page.markup.Inflate(scratch.inflater, scratch.markup);
    // The size alone, read without building the page's tree: the page
    // loads and fails as the whole parse would.
    const xps::FixedPage::Size size = xps::FixedPage::ReadSize(page.uri, markup);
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

  // Reading thread only. Pages gather outside the lock until a batch is
  // worth handing over.
  void Add(package::PartUri uri, package::StoredContent markup) {
    pendingWork_ += markup.ContentBytes();
    pending_.push_back(WaitingPage{added_++, std::move(uri), std::move(markup)});
    if (pendingWork_ >= kBatchWork || pending_.size() >= kMostBatchPages) HandOver();
  }

  // The next document or page could not be read: nothing after it loads.
  void AddFailure() {
    HandOver();
    const std::lock_guard<std::mutex> lock(mutex_);
    firstFailure_ = std::min(firstFailure_, added_);
    failed_.store(true, std::memory_order_relaxed);
    outcomes_.emplace_back();
    ++added_;
  }

  // Whether a page handed over so far has failed: reading any further is no use.
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }

  // Parses what still waits, with the helpers, and gives the outcome.
  PageSizeList Finish() {
    HandOver();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!waiting_.empty()) ParseSome(lock, readerScratch_);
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
  // Moves the reader's pending pages to the waiting ones, asks for a helper
  // when enough waits, and parses on the reader while too much waits.
  void HandOver() {
    if (pending_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    for (WaitingPage& page : pending_) {
      waitingBytes_ += page.markup.HeldBytes();
      waitingWork_ += page.markup.ContentBytes();
      outcomes_.emplace_back();
      waiting_.push_back(std::move(page));
    }
    pending_.clear();
    pendingWork_ = 0;
    if (waitingWork_ >= bytesWorthAHelper_ && waiting_.size() > helperRuns_ && helperRuns_ < mostHelpers_) {
      OfferHelper();
    }
    // While too much waits the reader parses too: memory stays bounded, and
    // with no helper at all every page is parsed all the same.
    while (waitingBytes_ > kMostWaitingBytes || waiting_.size() > kMostWaitingPages) ParseSome(lock, readerScratch_);
  }

  // Takes the first waiting pages, a batch worth a trip to the lock, and
  // parses them without the lock, which is held on entry and again on return.
  void ParseSome(std::unique_lock<std::mutex>& lock, ParserScratch& scratch) {
    std::vector<WaitingPage>& batch = scratch.batch;
    batch.clear();
    uint64_t work = 0;
    while (!waiting_.empty() && (batch.empty() || (work < kBatchWork && batch.size() < kMostBatchPages))) {
      WaitingPage& page = waiting_.front();
      waitingBytes_ -= page.markup.HeldBytes();
      waitingWork_ -= std::min<uint64_t>(waitingWork_, page.markup.ContentBytes());
      // A page after a failed one is never loaded when pages load in turn.
      if (page.index < firstFailure_) {
        work += page.markup.ContentBytes();
        batch.push_back(std::move(page));
      }
      waiting_.pop_front();
    }
    if (batch.empty()) return;
    ++parsing_;
    lock.unlock();
    std::vector<PageOutcome>& outcomes = scratch.outcomes;
    outcomes.clear();
    for (const WaitingPage& page : batch) {
      outcomes.push_back(ParsePage(page, scratch));
      if (!outcomes.back().loaded) break;  // the pages after it would not load
    }
    lock.lock();
    --parsing_;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      outcomes_[batch[i].index] = outcomes[i];
      if (!outcomes[i].loaded) {
        firstFailure_ = std::min(firstFailure_, batch[i].index);
        failed_.store(true, std::memory_order_relaxed);
      }
    }
    batch.clear();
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
    while (!stopping_ && !waiting_.empty()) ParseSome(lock, scratch);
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
  std::atomic<bool> failed_{false};  // firstFailure_ is set
  // The reading thread's own, outside the lock.
  std::vector<WaitingPage> pending_;
  uint64_t pendingWork_ = 0;
  size_t added_ = 0;  // pages (and failures) added so far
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
