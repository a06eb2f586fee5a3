// SPDX-License-Identifier: Apache-2.0
// Copies fixed pages from one XPS package into a fixed document being written
// in another, with every part each page needs.
//
// What comes along: the parts that the page markup references (images,
// fonts, colour profiles, remote resource dictionaries), the targets of the
// page part's relationships (required resources, print ticket, story
// fragments...), and in turn what those resource dictionaries reference and
// what their own relationships name. Fixed pages, documents and sequences
// are never brought along as resources.
//
// Where it goes: the page becomes the next page of the target document
// ("/Documents/<n>/Pages/<k>.fpage"). The other parts keep the layout they
// had in the source package, below a folder of the target document that is
// fresh for each source package ("/Documents/<n>/Resources/Source<u>"): the
// source part "/Resources/font.odttf" becomes
// "/Documents/<n>/Resources/Source<u>/Resources/font.odttf". So relative
// references between copied resources stay valid as they are, names from
// different sources never collide, and obfuscated fonts keep their file
// names (their key is in the name). Pages of one source copied into one
// document share the copies of the parts they have in common.
//
// What changes in the markup: nothing but references to other parts. The
// page keeps its bytes except that each absolute reference gets the fresh
// folder in front of it, and a relative reference (which the page's new
// place would break) is replaced by the absolute name of the copy; resource
// dictionaries get the same prefix on their absolute references and keep
// their relative ones. Relationships are written with the copies' names.
// Entries are moved as stored, without being inflated and compressed again.
//
// A referenced part missing from the source is not copied; its reference
// is relocated all the same, so the page is exactly as broken as it was.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/platform/package/Package.h"
#include "engine/platform/package/PartUri.h"
#include "engine/platform/xps/PackagingWriters.h"

namespace pexolt::xps {

// A page size in 1/96 inch.
struct PageSize {
  double width;
  double height;
};

struct PageCopyOptions {
  // When set, the page gets a new print ticket of this size instead of
  // the print ticket its source relationships name.
  std::optional<PageSize> print_ticket;
};

class PageCopier {
 public:
  // target must be open with ReadWrite access and outlive the copier.
  explicit PageCopier(package::Package& target) : target_(target) {}
  PageCopier(const PageCopier&) = delete;
  PageCopier& operator=(const PageCopier&) = delete;

  // Copies the fixed page `page` of source into a new, committed page of
  // document and returns the new page's part name. Throws (package::PackageError,
  // xml::XmlError, XpsError) when the page part is missing, its markup or a
  // resource dictionary's is not well-formed, or a relationships part is
  // corrupt; the document then gets no page. source must stay open
  // during the call only.
  package::PartUri CopyPage(const package::Package& source, const package::PartUri& page, FixedDocumentWriter& document,
                        const PageCopyOptions& options = {});

 private:
  // The fresh folder of one source package inside one target document, and
  // the source parts already copied there.
  struct SourceFolder {
    std::string folder;
    std::set<package::PartUri> copied;
  };

  SourceFolder& FolderFor(const package::Package& source, const FixedDocumentWriter& document);

  package::Package& target_;
  // By (source package path, target document folder).
  std::map<std::pair<std::string, std::string>, SourceFolder> folders_;
};

}  // namespace pexolt::xps
