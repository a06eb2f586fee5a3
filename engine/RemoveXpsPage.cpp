// SPDX-License-Identifier: Apache-2.0
#include "engine/RemoveXpsPage.h"

#include <memory>
#include <optional>
#include <vector>

#include "engine/XpsInterop.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/os/ScopedTempFile.h"
#include "engine/platform/os/WriteTarget.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/xml/Writer.h"
#include "engine/platform/xps/XpsError.h"
#include "engine/platform/xps/XpsNames.h"
#include "engine/platform/xps/XpsReaders.h"

namespace pexolt {
namespace {

// UTF-8 with a byte-order mark, the XML declaration, then the root and one
// PageContent per page, without line breaks.
std::string FixedDocumentMarkup(const std::vector<package::PartUri>& pages) {
  xml::Writer writer;
  writer.WriteDeclaration();
  writer.StartElement("FixedDocument");
  writer.Attribute("xmlns", xps::kXps10Namespace);
  for (const package::PartUri& page : pages) {
    writer.StartElement("PageContent");
    writer.Attribute("Source", page.str());
    writer.EndElement();
  }
  writer.EndElement();
  return "\xEF\xBB\xBF" + writer.Finish();
}

// True when another page entry of the sequence names the same part as page
// `index` of document `holder`; that entry keeps the part alive.
bool ListedElsewhere(const std::vector<xps::IXpsFixedDocumentReader>& documents, size_t holder, size_t index) {
  const package::PartUri& part = documents[holder].FixedPages()[index].Uri();
  for (size_t d = 0; d < documents.size(); ++d) {
    const std::vector<xps::IXpsFixedPageReader>& pages = documents[d].FixedPages();
    for (size_t p = 0; p < pages.size(); ++p) {
      if ((d != holder || p != index) && pages[p].Uri() == part) return true;
    }
  }
  return false;
}

// The removal, applied to the package in memory: nothing reaches a file here.
void RemovePage(package::Package& package, int32_t pageToRemove) {
  const xps::FixedDocumentSequenceReader reader(package);
  const std::vector<xps::IXpsFixedDocumentReader>& documents = reader.FixedDocuments();
  if (documents.empty()) throw xps::XpsError("the document sequence holds no fixed document");

  // Where page pageToRemove lies: its document and its index there.
  size_t holder = 0;
  std::optional<size_t> removed;
  int64_t counter = 0;
  for (size_t d = 0; d < documents.size() && !removed; ++d) {
    const std::vector<xps::IXpsFixedPageReader>& pages = documents[d].FixedPages();
    for (size_t p = 0; p < pages.size(); ++p) {
      if (++counter == pageToRemove) {
        holder = d;
        removed = p;
        break;
      }
    }
  }

  const xps::IXpsFixedDocumentReader& document = documents[holder];
  std::vector<package::PartUri> remaining;
  for (size_t p = 0; p < document.FixedPages().size(); ++p) {
    if (p != removed) remaining.push_back(document.FixedPages()[p].Uri());
  }
  const std::string markup = FixedDocumentMarkup(remaining);
  if (removed) {
    const package::PartUri& page = document.FixedPages()[*removed].Uri();
    if (package.PartExists(page) && !ListedElsewhere(documents, holder, *removed)) package.DeletePart(page);
  }
  package.GetPart(document.Uri()).Write(markup);
}

// For a package whose layout the byte copy refuses: the removal is made in a
// copy beside the file, which libzip saves, and the copy takes the file's
// place. A failure anywhere leaves the file as it was.
void RemovePageThroughCopy(const std::string& file, int32_t pageToRemove) {
  os::ScopedTempFile copy = os::ScopedTempFile::CopyBeside(file);
  {
    std::unique_ptr<package::Package> package =
        package::Package::Open(copy.NativeName(), package::FileMode::Open, package::FileAccess::ReadWrite,
                               package::FileShare::None);
    RemovePage(*package, pageToRemove);
    package->Close();
  }
  copy.ReplaceKeepingMode(file);
}

}  // namespace

int RemoveXpsPage::DoWork() {
  // One writer at a time; the new package is written beside the file and
  // replaces it only once it is complete.
  const os::WriteTarget target(m_FileName, os::WriteTarget::Presence::MustExist);
  {
    // A package opened for copying never writes its own file, and discards
    // its changes when the work fails.
    std::unique_ptr<package::Package> package = package::Package::OpenForCopy(target.NativePath());
    RemovePage(*package, m_pageToRemove);
    try {
      package->SaveCopyAs(target.NativePath());
      return 1;
    } catch (const package::PackageError& error) {
      if (error.kind() != package::PackageErrorKind::Corrupt) throw;
    }
  }
  RemovePageThroughCopy(target.NativePath(), m_pageToRemove);
  return 1;
}

int32_t RemovePagesFromXpsFile(const char16_t* pszFile, int32_t pageToRemove) {
  auto worker = std::make_shared<RemoveXpsPage>();
  worker->m_FileName = pszFile != nullptr ? std::u16string(pszFile) : std::u16string();
  worker->m_pageToRemove = pageToRemove;
  return worker->Run();
}

}  // namespace pexolt
