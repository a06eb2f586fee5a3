// SPDX-License-Identifier: Apache-2.0
// What no export offers, from the engine's own reading of a package: the
// documents and page count, page text, the parts pages use, and vector
// output (PDF, SVG). One document is used on one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pexolt::cli {

struct DocumentFacts {
  std::string part;  // the fixed document's part name
  int pages = 0;
};

// The parts a page draws with.
struct PageInventory {
  std::vector<std::string> fonts;
  std::vector<std::string> images;
};

class EngineDocument {
 public:
  // Nullopt with the reason in `why` when the package cannot be read.
  static std::unique_ptr<EngineDocument> Open(const std::string& path, std::string& why);
  ~EngineDocument();
  EngineDocument(const EngineDocument&) = delete;
  EngineDocument& operator=(const EngineDocument&) = delete;

  int PageCount() const;
  const std::vector<DocumentFacts>& Documents() const;

  // The page's text as UTF-8; false with the reason in `why`.
  bool Text(int page, std::string& text, std::string& why) const;
  bool Inventory(int page, PageInventory& inventory, std::string& why) const;

 private:
  friend std::string WriteVectorPages(const std::string& input, const std::vector<int>& pages,
                                      const std::string& output, const struct VectorOptions& options);
  struct State;
  explicit EngineDocument(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The engine's page count of a package; nullopt with the reason in `why`.
std::optional<int> EnginePageCount(const std::string& path, std::string& why);

enum class VectorFormat { Pdf, Svg };

struct VectorOptions {
  VectorFormat format = VectorFormat::Pdf;
  int rotate = 0;     // clockwise: 0, 90, 180, 270
  int fitWidth = 0;   // points; 0: the page's own size
  int fitHeight = 0;
};

// Draws `pages` of `input` into one PDF (or one SVG of one page) at `output`
// ("-": standard output). Empty when done, else the failure report; a page
// that cannot be drawn is reported and left out, the others written.
std::string WriteVectorPages(const std::string& input, const std::vector<int>& pages, const std::string& output,
                             const VectorOptions& options);

}  // namespace pexolt::cli
