// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/PageCopier.h"

#include <deque>
#include <vector>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/xps/MarkupReferences.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt::xps {
namespace {

// Copies a fixed page from a source package into a document being written, together with the parts
// it reaches through markup references and relationships. CopyPlan first reads the source and
// gathers those parts; then CopyPage creates the copies and, last, the page. A copy keeps its full
// source name below a folder made for that source and document, so copies keep their places
// relative to each other. The folders and the parts already copied are remembered between calls,
// so pages from one source share their resources within a document.
constexpr std::string_view kResourceDictionaryContentType = "application/vnd.ms-package.xps-resourcedictionary+xml";
// Stands in when the source gives a part no content type.
constexpr std::string_view kUntypedContentType = "application/octet-stream";

// Parts of these types are not copied as dependencies, so a link from one page to another does not
// pull in the other page or its document.
bool IsStructureContentType(std::string_view type) {
  return type == kFixedPageContentType || type == kFixedDocumentContentType ||
         type == kFixedDocumentSequenceContentType;
}

// The part a reference found in base names, unless it names base itself or
// no part of the package (another scheme, a network path, a bad name).
std::optional<package::ResolvedReference> ResolveToOtherPart(const package::PartUri& base, std::string_view reference) {
  // A name that cannot be resolved is an expected case: callers then keep the reference as it is
  // or skip the relationship. Exceptions other than PackageError pass through.
  try {
    package::ResolvedReference resolved = package::ResolvePartReference(base, reference);
    if (resolved.part == base) return std::nullopt;
    return resolved;
  } catch (const package::PackageError&) {
    return std::nullopt;
  }
}

// Such a reference is relocated by putting the folder in front of it. A network path starts with a
// slash too, so callers also check that the reference resolves to a part.
bool IsAbsoluteReference(std::string_view reference) { return !reference.empty() && reference.front() == '/'; }

// The copied package is written with XPS 1.0 packaging, so OpenXPS
// relationship types become their XPS 1.0 equivalents (same names).
std::string TargetRelationshipType(std::string_view type) {
  // The slash belongs to the prefix, so a longer namespace that merely begins the same way does
  // not match. Types outside the OpenXPS namespace come back unchanged.
  const std::string open_xps_prefix = std::string(kOpenXpsNamespace) + "/";
  if (type.substr(0, open_xps_prefix.size()) == open_xps_prefix) {
    return std::string(kXps10Namespace) + "/" + std::string(type.substr(open_xps_prefix.size()));
  }
  return std::string(type);
}

bool IsPrintTicketRelationship(std::string_view type) { return IsXpsName(type, kPrintTicketName); }

// One part the page needs, as the source holds it.
struct Dependency {
  package::PartUri uri;  // spelled as the source package spells it, when present
  // Empty when the source lacks the part or gives it no type.
  std::string content_type;
  bool copy = false;    // present in the source, and no structure part
  bool markup = false;  // a resource dictionary: its references are relocated too
  // Filled by CopyPlan::Complete for dictionaries that are copied. CopyPage takes its presence as
  // the sign that the markup must be rewritten.
  std::optional<MarkupReferences> scanned;
  std::vector<package::Relationship> relationships;
  // Keeps the relationships from being read again when a part is queued a second time.
  bool relationships_read = false;
};

// The closure of the parts a page needs, read before anything is written.
class CopyPlan {
 public:
  // Only a reference to the source is kept, so the package must outlive the plan.
  CopyPlan(const package::Package& source, std::string folder) : source_(source), folder_(std::move(folder)) {}

  const std::string& Folder() const { return folder_; }
  const std::deque<Dependency>& Dependencies() const { return dependencies_; }

  // The name of the copy of a source part.
  package::PartUri Relocated(const package::PartUri& part) const {
    const auto found = index_.find(part);
    // Prefers the source package's own spelling of the name, so that differently spelled
    // references lead to one copy name. With folder "/Documents/1/Resources/Source1",
    // "/Resources/a.png" becomes "/Documents/1/Resources/Source1/Resources/a.png".
    const std::string& spelled = found != index_.end() ? dependencies_[found->second].uri.str() : part.str();
    return package::PartUri::Parse(folder_ + spelled);
  }

  bool IsStructurePart(const package::PartUri& part) const {
    const auto found = index_.find(part);
    // A part missing from the source has an empty type and does not count as a structure part, so
    // relationships to it are still carried over.
    return found != index_.end() && IsStructureContentType(dependencies_[found->second].content_type);
  }

  void AddMarkupReferences(const package::PartUri& base, const MarkupReferences& markup) {
    for (const MarkupReference& reference : markup.References()) {
      if (auto resolved = ResolveToOtherPart(base, reference.uri)) {
        // Only a dictionary reference marks its target as markup to scan; images, fonts and
        // profiles are copied unread.
        Add(resolved->part, reference.kind == ReferenceKind::ResourceDictionary);
      }
    }
  }

  void AddRelationshipTargets(const package::PartUri& base, const std::vector<package::Relationship>& relationships,
                              bool skip_print_tickets) {
    for (const package::Relationship& relationship : relationships) {
      if (relationship.target_mode != package::TargetMode::Internal) continue;
      if (skip_print_tickets && IsPrintTicketRelationship(relationship.type)) continue;
      // A relationship does not say that its target is a dictionary, so Add decides by content
      // type.
      if (auto resolved = ResolveToOtherPart(base, relationship.target)) Add(resolved->part, false);
    }
  }

  // Reads what the parts found so far need, until nothing new turns up.
  void Complete() {
    // A work queue: each part read may add more, as when a page leads to a dictionary and that to
    // an image. Cycles end because Add queues a known part again only when it is first found to be
    // a dictionary.
    while (!pending_.empty()) {
      const size_t i = pending_.front();
      pending_.pop_front();
      // Missing parts and structure parts stay in the plan for lookups, but nothing is read from
      // them and the search does not go on through them.
      if (!dependencies_[i].copy) continue;
      const package::Part& part = source_.GetPart(dependencies_[i].uri);
      if (dependencies_[i].markup && !dependencies_[i].scanned) {
        MarkupReferences scanned = MarkupReferences::Scan(part.Read());
        dependencies_[i].scanned = std::move(scanned);
        AddMarkupReferences(dependencies_[i].uri, *dependencies_[i].scanned);
      }
      if (!dependencies_[i].relationships_read) {
        dependencies_[i].relationships = part.GetRelationships().All();
        dependencies_[i].relationships_read = true;
        AddRelationshipTargets(dependencies_[i].uri, dependencies_[i].relationships, false);
      }
    }
  }

 private:
  void Add(const package::PartUri& part, bool as_dictionary) {
    const auto found = index_.find(part);
    if (found != index_.end()) {
      Dependency& known = dependencies_[found->second];
      // A part first found through a relationship may later turn out to be a dictionary. It is
      // queued again so that Complete scans its markup, which the first pass left out.
      if (as_dictionary && !known.markup) {
        known.markup = true;
        pending_.push_back(found->second);
      }
      return;
    }
    // Starts out as a part the source does not have; the block below fills in the rest if it does.
    Dependency dependency{part, "", false, as_dictionary, std::nullopt, {}, false};
    // A relationships part is not copied as a part; CopyPage writes the relationships of each copy
    // through AddRelationship.
    if (!package::IsRelationshipsPart(part) && source_.PartExists(part)) {
      const package::Part& present = source_.GetPart(part);
      dependency.uri = present.Uri();
      dependency.content_type = present.ContentType();
      dependency.copy = !IsStructureContentType(dependency.content_type);
      dependency.markup = as_dictionary || dependency.content_type == kResourceDictionaryContentType;
    }
    // The size before the push_back is the index the new entry will get, so both lines must come
    // before it.
    index_.emplace(part, dependencies_.size());
    pending_.push_back(dependencies_.size());
    dependencies_.push_back(std::move(dependency));
  }

  const package::Package& source_;
  std::string folder_;
  // A deque, so that a dependency stays put while more are found.
  std::deque<Dependency> dependencies_;
  std::map<package::PartUri, size_t> index_;
  std::deque<size_t> pending_;
};

}  // namespace

PageCopier::SourceFolder& PageCopier::FolderFor(const package::Package& source, const FixedDocumentWriter& document) {
  // Keyed by source path and document folder, so the same source copied into two documents gets a
  // folder in each.
  const auto key = std::make_pair(source.Path(), document.Folder());
  if (const auto found = folders_.find(key); found != folders_.end()) return found->second;

  std::set<std::string> taken;
  // A folder given out earlier may still have no part in the target, so the recorded folders are
  // checked along with the part names.
  for (const auto& [unused, known] : folders_) taken.insert(package::PartUri::Parse(known.folder).Normalized());
  const std::vector<package::PartUri> names = target_.PartNames();
  const auto in_use = [&](const std::string& folder) {
    const std::string normalized = package::PartUri::Parse(folder).Normalized();
    if (taken.count(normalized) != 0) return true;
    for (const package::PartUri& name : names) {
      const std::string& other = name.Normalized();
      // The slash matters: without it "Source1" would seem in use because of a part under
      // "Source10". A part named exactly like the folder blocks it too.
      if (other == normalized || other.compare(0, normalized.size() + 1, normalized + "/") == 0) return true;
    }
    return false;
  };
  std::string folder;
  for (int number = 1;; ++number) {
    folder = document.Folder() + "/Resources/Source" + std::to_string(number);
    if (!in_use(folder)) break;
  }
  return folders_.emplace(key, SourceFolder{folder, {}}).first->second;
}

package::PartUri PageCopier::CopyPage(const package::Package& source, const package::PartUri& page,
                                  FixedDocumentWriter& document, const PageCopyOptions& options) {
  // Read the markup and relationships of the page and of everything it
  // needs first, so that a page that cannot be read adds nothing.
  const package::Part& page_part = source.GetPart(page);
  const MarkupReferences markup = MarkupReferences::Scan(page_part.Read());
  const std::vector<package::Relationship> relationships = page_part.GetRelationships().All();
  // The ticket is thrown away; the call is there to refuse a bad size before anything is written.
  if (options.print_ticket) PageSizePrintTicket(options.print_ticket->width, options.print_ticket->height);

  SourceFolder& state = FolderFor(source, document);
  CopyPlan plan(source, state.folder);
  plan.AddMarkupReferences(page, markup);
  // When the options bring a new print ticket, the page's old one is not followed, so neither it
  // nor parts reached only through it are copied.
  plan.AddRelationshipTargets(page, relationships, options.print_ticket.has_value());
  plan.Complete();

  // The page no longer lies where its relative references were made for,
  // so those become absolute names of the copies.
  const std::string page_markup = markup.Rewritten([&](const MarkupReference& reference) -> std::optional<std::string> {
    const auto resolved = ResolveToOtherPart(page, reference.uri);
    if (!resolved) return std::nullopt;
    // Only the folder goes in front, so Rewritten can insert that prefix and keep the old
    // characters, a fragment included.
    if (IsAbsoluteReference(reference.uri)) return plan.Folder() + reference.uri;
    std::string relocated = plan.Relocated(resolved->part).str();
    // The relocated name holds only the part, so the fragment, such as the face in "font.ttc#1",
    // has to be put back.
    if (resolved->fragment) relocated += "#" + *resolved->fragment;
    return relocated;
  });

  for (const Dependency& dependency : plan.Dependencies()) {
    // Parts copied for an earlier page from the same source are skipped, as creating them again
    // under the same name would clash.
    if (!dependency.copy || state.copied.count(dependency.uri) != 0) continue;
    const package::PartUri copy = plan.Relocated(dependency.uri);
    package::Part* created;
    // Dictionaries are written from their rewritten markup, untyped parts from their content under
    // the fallback type, and the rest as raw entries.
    if (dependency.scanned) {
      const std::string rewritten =
          dependency.scanned->Rewritten([&](const MarkupReference& reference) -> std::optional<std::string> {
            // Relative references stay valid: the dictionary keeps its place
            // relative to what it references.
            if (!IsAbsoluteReference(reference.uri) || !ResolveToOtherPart(dependency.uri, reference.uri)) {
              return std::nullopt;
            }
            return plan.Folder() + reference.uri;
          });
      created = &target_.CreatePart(copy, dependency.content_type.empty() ? kUntypedContentType
                                                                          : std::string_view(dependency.content_type));
      created->Write(rewritten);
    } else if (dependency.content_type.empty()) {
      created = &target_.CreatePart(copy, kUntypedContentType);
      created->Write(source.GetPart(dependency.uri).Read());
    } else {
      target_.CopyRawEntryFrom(source, dependency.uri, copy);
      // The raw copy returns no part here, so it is fetched for the relationships added below.
      created = &target_.GetPart(copy);
    }
    for (const package::Relationship& relationship : dependency.relationships) {
      if (relationship.target_mode == package::TargetMode::External) {
        created->AddRelationship(relationship.type, relationship.target, package::TargetMode::External);
      } else if (const auto resolved = ResolveToOtherPart(dependency.uri, relationship.target);
                 resolved && !plan.IsStructurePart(resolved->part)) {
        // Written as an absolute name in the target. The part it names may be copied later in this
        // loop, so the order of dependencies does not matter.
        created->AddRelationship(TargetRelationshipType(relationship.type), plan.Relocated(resolved->part).str());
      }
    }
    state.copied.insert(dependency.uri);
  }

  // The page is added only after its dependencies are written, so a failure above leaves no
  // uncommitted page in the document.
  FixedPageWriter& writer = document.AddFixedPage();
  writer.SetMarkup(page_markup);
  std::vector<const package::Relationship*> external;
  for (const package::Relationship& relationship : relationships) {
    if (relationship.target_mode == package::TargetMode::External) {
      // FixedPageWriter::AddRelationship takes a part name, which cannot express an external
      // target, so these wait until the page part exists. The pointers stay good because the
      // relationships vector is not changed.
      external.push_back(&relationship);
      continue;
    }
    // The new ticket set below takes the place of this one; keeping both would give the page two.
    if (options.print_ticket && IsPrintTicketRelationship(relationship.type)) continue;
    const auto resolved = ResolveToOtherPart(page, relationship.target);
    if (!resolved || plan.IsStructurePart(resolved->part)) continue;
    writer.AddRelationship(TargetRelationshipType(relationship.type), plan.Relocated(resolved->part));
  }
  if (options.print_ticket) writer.SetPrintTicket(options.print_ticket->width, options.print_ticket->height);
  // The copied parts were not made through AddResource, so the commit has no resources to wait for
  // and relates the page to them only through the relationships added above.
  writer.Commit();
  for (const package::Relationship* relationship : external) {
    target_.GetPart(writer.Uri()).AddRelationship(relationship->type, relationship->target, package::TargetMode::External);
  }
  return writer.Uri();
}

}  // namespace pexolt::xps
