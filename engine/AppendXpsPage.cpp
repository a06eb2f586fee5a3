// SPDX-License-Identifier: Apache-2.0
#include "engine/AppendXpsPage.h"

#include <string>

#include "engine/MergeFiles.h"
#include "engine/XpsInterop.h"
#include "engine/platform/os/Path.h"
#include "engine/platform/package/PackageError.h"
#include "engine/platform/xps/XpsError.h"

namespace pexolt {
namespace {

// Writes the target by one of two routes. DoWork first tries AppendToCopy, which extends the
// source's own sequence and saves the result at the target; when that returns false, both files'
// pages are copied into a new package through WriteNewPackage. AddXPSDocuments does the page
// copying for both routes, and an exception from either one ends in DoWork's catch block.
constexpr std::string_view kDigitalSignatureOriginRelationship =
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin";

}  // namespace

void AppendXpsPage::AddXPSDocuments(const char16_t* mergedDocument, xps::FixedDocumentSequenceWriter& seqNew,
                                    xps::PageCopier& copier) {
  // The null test has to come first, because MergePath throws for a null path; a path that is not
  // absolute still throws here rather than being skipped.
  if (mergedDocument == nullptr || !FileExists(MergePath(mergedDocument))) return;
  const xps::SourceDocument merged(MergePath(mergedDocument));
  const std::unique_ptr<xps::FixedDocumentSequence> sequence = merged.Sequence();
  for (const xps::DocumentReference& reference : sequence->References()) {
    const std::unique_ptr<xps::FixedDocument> document = reference.GetDocument(false);
    // One new document per source document keeps the document boundaries: a file of two documents
    // gives two here, whatever their page counts.
    xps::FixedDocumentWriter& writer = seqNew.AddFixedDocument();
    for (const xps::PageContent& content : document->Pages()) {
      copier.CopyPage(merged.Package(), content.Source(), writer);
    }
    writer.Commit();
  }
}

bool AppendXpsPage::AppendToCopy(const std::u16string& target) const {
  if (m_sourceDocument == nullptr || !FileExists(MergePath(m_sourceDocument))) return false;
  const std::unique_ptr<package::Package> package = package::Package::OpenForCopy(os::NativePath(MergePath(m_sourceDocument)));
  // A signature would no longer match the changed sequence; the copying
  // path leaves it out.
  if (!package->GetRelationships().ByType(kDigitalSignatureOriginRelationship).empty()) return false;
  xps::XpsPackageWriter packageWriter(*package);
  // Declared outside the try so that only a sequence that cannot be extended leads to the
  // fallback; an XpsError from copying the pages below passes on to the caller.
  xps::FixedDocumentSequenceWriter* sequence;
  try {
    sequence = &packageWriter.ExtendFixedDocumentSequence();
  } catch (const xps::XpsError&) {
    return false;
  }
  xps::PageCopier copier(*package);
  // Only the added file is copied, since the source's documents are already in the opened package.
  AddXPSDocuments(m_morvaDocument, *sequence, copier);
  sequence->Commit();
  try {
    package->SaveCopyAs(os::NativePath(target));
  } catch (const package::PackageError& error) {
    // A layout the byte copy does not take on trust; the copying path reads
    // every part instead.
    if (error.kind() != package::PackageErrorKind::Corrupt) throw;
    return false;
  }
  return true;
}

int AppendXpsPage::DoWork() {
  const std::u16string target = MergePath(m_targetDocument);
  // Stands before the try on purpose: a target that is one of the sources must not reach the catch
  // below, which deletes the target.
  RequireTargetApart(target, {m_sourceDocument, m_morvaDocument});
  // The new package replaces what is at the target whole (keeping its mode:
  // the caller's temporary file stays private); a failure leaves no target.
  try {
    if (AppendToCopy(target)) return 1;
    WriteNewPackage(target, [this](package::Package& package) {
      xps::XpsPackageWriter packageWriter(package);
      xps::FixedDocumentSequenceWriter& sequence = packageWriter.AddFixedDocumentSequence();
      xps::PageCopier copier(package);
      // The order of this list is the order of the documents in the result.
      for (const char16_t* path : {m_sourceDocument, m_morvaDocument}) AddXPSDocuments(path, sequence, copier);
      sequence.Commit();
    });
  } catch (...) {
    // WriteNewPackage cleans up after itself, but an exception out of AppendToCopy is only handled
    // here.
    os::DeleteFileW(target);
    throw;
  }
  return 1;
}

int32_t CreateXPSStreamPages(const char16_t* targetDocument, const char16_t* morvaDocument,
                             const char16_t* sourceDocument) {
  auto worker = std::make_shared<AppendXpsPage>();
  worker->m_targetDocument = targetDocument;
  worker->m_morvaDocument = morvaDocument;
  worker->m_sourceDocument = sourceDocument;
  return worker->Run();
}

}  // namespace pexolt
