#include "engine/AppendXpsPage.h"

#include <string>

#include "engine/MergeFiles.h"
#include "engine/XpsInterop.h"
#include "engine/platform/os/Path.h"

namespace pexolt {

void AppendXpsPage::AddXPSDocuments(const char16_t* mergedDocument, xps::FixedDocumentSequenceWriter& seqNew,
                                    xps::PageCopier& copier) {
  if (mergedDocument == nullptr || !FileExists(MergePath(mergedDocument))) return;
  const SourceDocument merged(mergedDocument);
  const std::unique_ptr<xps::FixedDocumentSequence> sequence = merged.Sequence();
  for (const xps::DocumentReference& reference : sequence->References()) {
    const std::unique_ptr<xps::FixedDocument> document = reference.GetDocument(false);
    xps::FixedDocumentWriter& writer = seqNew.AddFixedDocument();
    for (const xps::PageContent& content : document->Pages()) {
      copier.CopyPage(merged.Package(), content.Source(), writer);
    }
    writer.Commit();
  }
}

int AppendXpsPage::DoWork() {
  const std::u16string target = MergePath(m_targetDocument);
  RequireTargetApart(target, {m_sourceDocument, m_morvaDocument});
  if (FileExists(target)) os::DeleteFileW(target);
  WriteNewPackage(target, [this](opc::Package& package) {
    xps::XpsPackageWriter packageWriter(package);
    xps::FixedDocumentSequenceWriter& sequence = packageWriter.AddFixedDocumentSequence();
    xps::PageCopier copier(package);
    for (const char16_t* path : {m_sourceDocument, m_morvaDocument}) AddXPSDocuments(path, sequence, copier);
    sequence.Commit();
  });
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
