// SPDX-License-Identifier: Apache-2.0
// Namespaces, relationship types and content types of XPS 1.0 and OpenXPS.
#pragma once

#include <string_view>

namespace pexolt::xps {

inline constexpr std::string_view kXps10Namespace = "http://schemas.microsoft.com/xps/2005/06";
inline constexpr std::string_view kOpenXpsNamespace = "http://schemas.openxps.org/oxps/v1.0";

inline constexpr std::string_view kXps10FixedRepresentation =
    "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
inline constexpr std::string_view kOpenXpsFixedRepresentation =
    "http://schemas.openxps.org/oxps/v1.0/fixedrepresentation";

inline constexpr std::string_view kFixedDocumentSequenceContentType =
    "application/vnd.ms-package.xps-fixeddocumentsequence+xml";
inline constexpr std::string_view kFixedDocumentContentType =
    "application/vnd.ms-package.xps-fixeddocument+xml";
inline constexpr std::string_view kFixedPageContentType =
    "application/vnd.ms-package.xps-fixedpage+xml";

// The namespace of x:Key in resource dictionaries.
inline constexpr std::string_view kXps10ResourceKeyNamespace =
    "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key";
inline constexpr std::string_view kOpenXpsResourceKeyNamespace =
    "http://schemas.openxps.org/oxps/v1.0/resourcedictionary-key";

// Relationship types (and the namespaces of the parts' markup, where the
// part has markup of its own) that both editions name, each under its own
// base: XPS 1.0's kXps10Namespace + "/" + name, OpenXPS's kOpenXpsNamespace
// + "/" + name. The start part and a page's print ticket are read here; a
// document's signature definitions and the package's discard control are
// parts beside the pages, which neither drawing nor page counting reads.
inline constexpr std::string_view kFixedRepresentationName = "fixedrepresentation";
inline constexpr std::string_view kPrintTicketName = "printticket";
inline constexpr std::string_view kRequiredResourceName = "required-resource";
inline constexpr std::string_view kRestrictedFontName = "restricted-font";
inline constexpr std::string_view kDiscardControlName = "discard-control";
inline constexpr std::string_view kSignatureDefinitionsName = "signature-definitions";
inline constexpr std::string_view kDocumentStructureName = "documentstructure";
inline constexpr std::string_view kStoryFragmentsName = "storyfragments";

// True for the XPS 1.0 and the OpenXPS markup namespaces.
inline bool IsXpsNamespace(std::string_view uri) {
  return uri == kXps10Namespace || uri == kOpenXpsNamespace;
}

// True for the XPS 1.0 and the OpenXPS resource-key namespaces.
inline bool IsResourceKeyNamespace(std::string_view uri) {
  return uri == kXps10ResourceKeyNamespace || uri == kOpenXpsResourceKeyNamespace;
}

// True when `type` is the relationship type (or part namespace) `name` of
// either edition: IsXpsName(type, kPrintTicketName).
inline bool IsXpsName(std::string_view type, std::string_view name) {
  for (const std::string_view base : {kXps10Namespace, kOpenXpsNamespace}) {
    if (type.size() == base.size() + 1 + name.size() && type.substr(0, base.size()) == base &&
        type[base.size()] == '/' && type.substr(base.size() + 1) == name) {
      return true;
    }
  }
  return false;
}

}  // namespace pexolt::xps
