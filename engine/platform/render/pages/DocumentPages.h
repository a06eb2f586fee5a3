// SPDX-License-Identifier: Apache-2.0
// An XPS file opened for reading its pages one by one, outside the filter's
// requests: the fixed documents, the page count, each page's markup and the
// package's parts. Belongs to the thread that opened it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/render/PartReader.h"
#include "engine/platform/xps/XpsDocument.h"

namespace pexolt::render::pages {

class DocumentPages {
 public:
  struct Document {
    std::string part;  // the fixed document's part name
    int pages = 0;
  };

  // Opens the file at the absolute path `path` (UTF-8). Throws (package,
  // xml or XPS errors) when it is no XPS package.
  explicit DocumentPages(const std::string& path);
  ~DocumentPages();
  DocumentPages(const DocumentPages&) = delete;
  DocumentPages& operator=(const DocumentPages&) = delete;

  int PageCount() const;
  const std::vector<Document>& Documents() const;
  // Page `number` (1-based, over all documents); throws when its markup
  // cannot be read or the number is out of range.
  std::unique_ptr<xps::FixedPage> Page(int number) const;
  const PartReader& Parts() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pexolt::render::pages
