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

// True for the XPS 1.0 and the OpenXPS markup namespaces.
inline bool IsXpsNamespace(std::string_view uri) {
  return uri == kXps10Namespace || uri == kOpenXpsNamespace;
}

}  // namespace pexolt::xps
