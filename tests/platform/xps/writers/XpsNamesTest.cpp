// SPDX-License-Identifier: Apache-2.0
// The names both editions define: each recognised under either base, and
// nothing that merely resembles one.
#include <string>

#include <gtest/gtest.h>

#include "engine/platform/xps/XpsNames.h"

namespace pexolt::xps {
namespace {

// Feeds the name predicates URIs built from either edition's namespace, and near misses of them,
// and checks which are accepted. The first test joins base, slash and name for each listed
// constant; the second gives the two namespace predicates whole literals.
TEST(XpsNamesTest, EveryNameOfBothEditions) {
  for (const std::string_view name :
       {kFixedRepresentationName, kPrintTicketName, kRequiredResourceName, kRestrictedFontName, kDiscardControlName,
        kSignatureDefinitionsName, kDocumentStructureName, kStoryFragmentsName}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_TRUE(IsXpsName("http://schemas.microsoft.com/xps/2005/06/" + std::string(name), name));
    EXPECT_TRUE(IsXpsName("http://schemas.openxps.org/oxps/v1.0/" + std::string(name), name));
    // Each rejected form differs in one respect: an extra trailing letter, no slash between base
    // and name, another version in the base, or no base at all. A prefix or suffix comparison
    // alone would let some through.
    EXPECT_FALSE(IsXpsName("http://schemas.openxps.org/oxps/v1.0/" + std::string(name) + "s", name));
    EXPECT_FALSE(IsXpsName("http://schemas.openxps.org/oxps/v1.0" + std::string(name), name));
    EXPECT_FALSE(IsXpsName("http://schemas.openxps.org/oxps/v2.0/" + std::string(name), name));
    EXPECT_FALSE(IsXpsName(name, name));
  }
  // The full constants are spelled separately from their parts, so this catches the two drifting
  // apart.
  EXPECT_EQ(kXps10FixedRepresentation, std::string(kXps10Namespace) + "/" + std::string(kFixedRepresentationName));
  EXPECT_EQ(kOpenXpsFixedRepresentation,
            std::string(kOpenXpsNamespace) + "/" + std::string(kFixedRepresentationName));
}

TEST(XpsNamesTest, ResourceKeyNamespacesOfBothEditions) {
  EXPECT_TRUE(IsResourceKeyNamespace("http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key"));
  EXPECT_TRUE(IsResourceKeyNamespace("http://schemas.openxps.org/oxps/v1.0/resourcedictionary-key"));
  // The two predicates must not overlap: a bare edition namespace is no key namespace, and below,
  // a key namespace is no edition namespace although it begins with one.
  EXPECT_FALSE(IsResourceKeyNamespace("http://schemas.openxps.org/oxps/v1.0"));
  EXPECT_FALSE(IsResourceKeyNamespace("http://schemas.microsoft.com/winfx/2006/xaml"));
  EXPECT_TRUE(IsXpsNamespace("http://schemas.openxps.org/oxps/v1.0"));
  EXPECT_TRUE(IsXpsNamespace("http://schemas.microsoft.com/xps/2005/06"));
  EXPECT_FALSE(IsXpsNamespace("http://schemas.openxps.org/oxps/v1.0/resourcedictionary-key"));
}

}  // namespace
}  // namespace pexolt::xps
