// SPDX-License-Identifier: Apache-2.0
// Markup compatibility as the page is drawn: AlternateContent choices,
// ignorable namespaces and their processed content, MustUnderstand.
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/render/RenderTestSupport.h"

namespace pexolt::render::interp_testing {
namespace {

// Requires, Ignorable and MustUnderstand name namespaces by prefix, so each prefix has to be
// declared. `ext` stands for a namespace the renderer does not know, `xps` gives the known one a
// prefix.
constexpr const char* kCompatibility = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                                       "xmlns:ext=\"http://example.com/extension\" "
                                       "xmlns:xps=\"http://schemas.microsoft.com/xps/2005/06\"";

Raster RenderWithCompatibility(const std::string& body, const std::string& rootAttributes = "") {
  // The attributes go on the page root beside the declarations, so they hold for the whole page.
  // The space keeps them apart from the last declaration.
  return RenderMarkup(Page(body, 20, 20, std::string(kCompatibility) + " " + rootAttributes));
}

TEST(MarkupCompatibilityTest, UnderstoodChoiceIsTaken) {
  // Both branches draw the same square in different colours, so a single pixel tells which one was
  // taken.
  const Raster raster = RenderWithCompatibility(
      "<mc:AlternateContent><mc:Choice Requires=\"xps\"><Path Fill=\"#00FF00\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>"
      "</mc:Choice><mc:Fallback><Path Fill=\"#FF0000\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/></mc:Fallback>"
      "</mc:AlternateContent>");
  EXPECT_PIXEL(raster, 10, 10, kGreen, 0);
}

TEST(MarkupCompatibilityTest, FallbackWhenNoChoiceIsUnderstood) {
  // Being ignorable does not make `ext` understood: the choice that requires it is still passed
  // over.
  const Raster raster = RenderWithCompatibility(
      "<mc:AlternateContent><mc:Choice Requires=\"ext\"><Path Fill=\"#00FF00\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>"
      "</mc:Choice><mc:Fallback><Path Fill=\"#FF0000\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/></mc:Fallback>"
      "</mc:AlternateContent>",
      "mc:Ignorable=\"ext\"");
  EXPECT_PIXEL(raster, 10, 10, kRed, 0);
}

TEST(MarkupCompatibilityTest, AlternateContentWorksInsideCanvasesAndPropertyElements) {
  // The alternatives stand where the fill expects its brush, so the choice must be settled before
  // the property's value is read, not only among drawn elements.
  const Raster raster = RenderWithCompatibility(
      "<Canvas><Path Data=\"M 0,0 H 20 V 20 H 0 Z\"><Path.Fill><mc:AlternateContent>"
      "<mc:Choice Requires=\"ext\"><SolidColorBrush Color=\"#FF0000\"/></mc:Choice>"
      "<mc:Fallback><SolidColorBrush Color=\"#0000FF\"/></mc:Fallback></mc:AlternateContent></Path.Fill></Path>"
      "</Canvas>",
      "mc:Ignorable=\"ext\"");
  EXPECT_PIXEL(raster, 10, 10, kBlue, 0);
}

TEST(MarkupCompatibilityTest, IgnorableElementsAreSkipped) {
  // An unknown element goes with everything inside it, but an unknown attribute goes alone:
  // `ext:Glow` does not cost the blue path its drawing.
  const Raster raster = RenderWithCompatibility(
      "<ext:Sparkle><Path Fill=\"#FF0000\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/></ext:Sparkle>"
      "<Path Fill=\"#0000FF\" ext:Glow=\"3\" Data=\"M 0,0 H 10 V 20 H 0 Z\"/>",
      "mc:Ignorable=\"ext\"");
  EXPECT_PIXEL(raster, 5, 10, kBlue, 0);
  // The blue path ends at x = 10, so this pixel would be red if the content of `ext:Sparkle` were
  // drawn.
  EXPECT_PIXEL(raster, 15, 10, kClear, 0);
}

TEST(MarkupCompatibilityTest, ProcessedContentOfIgnorableElementsIsDrawn) {
  // ProcessContent drops only the wrapper and keeps its children, so the pixel that stays clear in
  // the test above is red here.
  const Raster raster = RenderWithCompatibility(
      "<ext:Group><Path Fill=\"#FF0000\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/></ext:Group>",
      "mc:Ignorable=\"ext\" mc:ProcessContent=\"ext:Group\"");
  EXPECT_PIXEL(raster, 15, 10, kRed, 0);
}

TEST(MarkupCompatibilityTest, MustUnderstandUnknownNamespaceOnThePageFails) {
  // Nothing on the page uses `ext`; the demand alone makes the page fail.
  EXPECT_THROW(RenderWithCompatibility("<Path Fill=\"#FF0000\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>",
                                       "mc:MustUnderstand=\"ext\""),
               RenderError);
}

TEST(MarkupCompatibilityTest, MustUnderstandUnknownNamespaceOnAnElementFails) {
  // The attribute sits on an empty canvas here, and still the whole page fails instead of the
  // canvas being skipped.
  EXPECT_THROW(RenderWithCompatibility("<Canvas mc:MustUnderstand=\"ext\"/>"), RenderError);
}

TEST(MarkupCompatibilityTest, MustUnderstandKnownNamespaceIsFine) {
  // The prefix `xps` is resolved to its namespace, which the renderer knows, so the demand is met.
  const Raster raster = RenderWithCompatibility("<Path Fill=\"#FF0000\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>",
                                                "mc:MustUnderstand=\"xps\"");
  EXPECT_PIXEL(raster, 10, 10, kRed, 0);
}

TEST(MarkupCompatibilityTest, OpenXpsPagesRender) {
  // Written out in full because the root has to carry the OpenXPS namespace. The canvas moves the
  // square to x 10 to 15, so the pixel at 12,2 also proves that the transform was read.
  const Raster raster = RenderMarkup(
      "<FixedPage xmlns=\"http://schemas.openxps.org/oxps/v1.0\" Width=\"20\" Height=\"20\">"
      "<Canvas RenderTransform=\"1,0,0,1,10,0\"><Path Fill=\"#FF0000\" Data=\"M 0,0 H 5 V 5 H 0 Z\"/></Canvas>"
      "</FixedPage>");
  EXPECT_PIXEL(raster, 12, 2, kRed, 0);
}

TEST(PageTest, RootMustBeAFixedPage) {
  // Namespace and size are valid, so only the name of the root element can cause the failure.
  EXPECT_THROW(RenderMarkup("<Canvas xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"20\" Height=\"20\"/>"),
               RenderError);
}

TEST(PageTest, NothingIsPaintedBehindThePageAndNoEffectAttributesAreHarmless) {
  // The square covers 5 x 5 units and the pixel at 12,12 lies outside it, so it must stay
  // transparent. The content and bleed boxes neither paint nor resize anything.
  const Raster raster = RenderMarkup(Page(
      "<Path Name=\"p\" FixedPage.NavigateUri=\"http://example.com/\" AutomationProperties.Name=\"x\" "
      "Fill=\"#FF0000\" Data=\"M 0,0 H 5 V 5 H 0 Z\"/>",
      20, 20, "xml:lang=\"de-DE\" ContentBox=\"0,0,10,10\" BleedBox=\"0,0,30,30\" Name=\"page\""));
  EXPECT_PIXEL(raster, 2, 2, kRed, 0);
  EXPECT_PIXEL(raster, 12, 12, kClear, 0);
}

TEST(PageTest, ContentOutsideThePageIsCutByTheRaster) {
  // The square reaches far beyond all four sides, and both opposite corners of the raster must
  // still be filled.
  const Raster raster = RenderBody("<Path Fill=\"#FF0000\" Data=\"M -100,-100 H 100 V 100 H -100 Z\"/>");
  EXPECT_PIXEL(raster, 0, 0, kRed, 0);
  EXPECT_PIXEL(raster, 19, 19, kRed, 0);
}

}  // namespace
}  // namespace pexolt::render::interp_testing
