// SPDX-License-Identifier: Apache-2.0
// Resource dictionaries: inline on the page and on canvases, remote through
// Source, StaticResource for brushes, geometries and transforms, looked up
// from the element outwards.
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/platform/imaging/PngEncoder.h"
#include "tests/platform/render/RenderTestSupport.h"

namespace pexolt::render::interp_testing {
namespace {

// Reaches past the 20 x 20 page on every side, so any pixel can be checked, whatever the fill.
constexpr const char* kEverything = "M -50,-50 H 50 V 50 H -50 Z";

// Callers put the result ahead of the elements that use it, directly inside the page root.
std::string PageResources(const std::string& entries) {
  return "<FixedPage.Resources><ResourceDictionary>" + entries + "</ResourceDictionary></FixedPage.Resources>";
}

std::string CanvasResources(const std::string& entries) {
  return "<Canvas.Resources><ResourceDictionary>" + entries + "</ResourceDictionary></Canvas.Resources>";
}

// The prefix `x` is not declared here; the surrounding markup has to bind it. This lets the
// edition tests below reuse the entry with another key namespace.
std::string Solid(const std::string& key, const std::string& color) {
  return "<SolidColorBrush x:Key=\"" + key + "\" Color=\"" + color + "\"/>";
}

TEST(ResourcesTest, PageDictionaryBrush) {
  const Raster raster = RenderBody(PageResources(Solid("paint", "#FF0000")) +
                                   "<Path Fill=\"{StaticResource paint}\" Data=\"" + kEverything + "\"/>");
  EXPECT_PIXEL(raster, 10, 10, kRed, 0);
}

TEST(ResourcesTest, NearestDictionaryWins) {
  // Both dictionaries define the same key. The path inside the canvas gets the inner blue; the one
  // after the closing tag gets the page's red, so a canvas dictionary ends with its canvas.
  const Raster raster = RenderBody(
      PageResources(Solid("paint", "#FF0000")) + "<Canvas>" + CanvasResources(Solid("paint", "#0000FF")) +
      "<Path Fill=\"{StaticResource paint}\" Data=\"M 0,0 H 10 V 20 H 0 Z\"/></Canvas>"
      "<Path Fill=\"{StaticResource paint}\" Data=\"M 10,0 H 20 V 20 H 10 Z\"/>");
  EXPECT_PIXEL(raster, 5, 10, kBlue, 0);
  EXPECT_PIXEL(raster, 15, 10, kRed, 0);
}

TEST(ResourcesTest, LookupGoesOutwardsThroughCanvases) {
  // The path's own canvas has no dictionary and the next one out has one without the key. The
  // search must go on past both to the outermost canvas.
  const Raster raster = RenderBody("<Canvas>" + CanvasResources(Solid("outer", "#00FF00")) + "<Canvas>" +
                                   CanvasResources(Solid("inner", "#0000FF")) +
                                   "<Canvas><Path Fill=\"{StaticResource outer}\" Data=\"" + kEverything +
                                   "\"/></Canvas></Canvas></Canvas>");
  EXPECT_PIXEL(raster, 10, 10, kGreen, 0);
}

TEST(ResourcesTest, GeometryTransformAndBrushResources) {
  // One dictionary serves five attributes: Data, RenderTransform, Stroke, Clip and OpacityMask.
  // The pixels below check each of them.
  const Raster raster = RenderBody(
      PageResources("<PathGeometry x:Key=\"square\" Figures=\"M 0,0 H 5 V 5 H 0 Z\"/>"
                    "<PathGeometry x:Key=\"left\" Figures=\"M 0,0 H 10 V 20 H 0 Z\"/>"
                    "<MatrixTransform x:Key=\"shift\" Matrix=\"1,0,0,1,10,10\"/>" +
                    Solid("edge", "#0000FF") + Solid("mask", "#80000000")) +
      "<Path Fill=\"#FF0000\" Data=\"{StaticResource square}\" RenderTransform=\"{StaticResource shift}\"/>"
      "<Path Stroke=\"{StaticResource edge}\" StrokeThickness=\"2\" Data=\"M 0,2 H 5\"/>"
      "<Path Fill=\"#00FF00\" Clip=\"{StaticResource left}\" OpacityMask=\"{StaticResource mask}\" "
      "Data=\"M 0,5 H 20 V 8 H 0 Z\"/>");
  // The shift by 10,10 moves the 5 x 5 square to 10 to 15 on both axes. The next pixel would be
  // red if the horizontal part were lost.
  EXPECT_PIXEL(raster, 12, 12, kRed, 0);
  EXPECT_PIXEL(raster, 2, 12, kClear, 0);
  // A line of thickness 2 along y = 2 covers y 1 to 3, so this pixel lies inside it.
  EXPECT_PIXEL(raster, 2, 2, kBlue, 0);
  // The mask contributes only its alpha, 0x80 = 128; its black does not darken the green.
  EXPECT_PIXEL(raster, 5, 6, (Rgba{0, 255, 0, 128}), 1);
  // The band itself runs to x = 20, but the clip ends at x = 10.
  EXPECT_PIXEL(raster, 15, 6, kClear, 0);
}

TEST(ResourcesTest, ResourceInsideADictionarySeesItsNeighbours) {
  // The geometry refers to a transform in its own dictionary, so the lookup must also work from
  // inside an entry. The square then lies at x 10 to 15 and its old place stays clear.
  const Raster raster = RenderBody(
      PageResources("<MatrixTransform x:Key=\"shift\" Matrix=\"1,0,0,1,10,0\"/>"
                    "<PathGeometry x:Key=\"moved\" Figures=\"M 0,0 H 5 V 5 H 0 Z\" Transform=\"{StaticResource shift}\"/>") +
      "<Path Fill=\"#FF0000\" Data=\"{StaticResource moved}\"/>");
  EXPECT_PIXEL(raster, 12, 2, kRed, 0);
  EXPECT_PIXEL(raster, 2, 2, kClear, 0);
}

// A 2 x 2 opaque green PNG.
std::string GreenPng() {
  // Alpha and green are full, red and blue are both zero, so the colour stays the same even if
  // those two channels are swapped.
  const uint32_t pixels[4] = {0xff00ff00, 0xff00ff00, 0xff00ff00, 0xff00ff00};
  return imaging::EncodePng(reinterpret_cast<const uint8_t*>(pixels), 2, 2, 8, 96, 96);
}

// A remote dictionary is a document of its own and has to declare its namespaces itself. Its
// entries need three kinds of lookup: a neighbour by key, an image by relative name, and a key
// that this dictionary does not define. Pages that never define `pageRed` can still use the other
// entries.
constexpr const char* kRemoteDictionary =
    "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
    "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
    "<SolidColorBrush x:Key=\"remoteBlue\" Color=\"#0000FF\"/>"
    "<MatrixTransform x:Key=\"down\" Matrix=\"1,0,0,1,0,10\"/>"
    "<PathGeometry x:Key=\"lowerHalf\" Figures=\"M 0,0 H 20 V 10 H 0 Z\" Transform=\"{StaticResource down}\"/>"
    // Relative to this part: /Documents/1/Resources/green.png.
    "<ImageBrush x:Key=\"image\" ImageSource=\"green.png\" Viewbox=\"0,0,2,2\" ViewboxUnits=\"Absolute\" "
    "Viewport=\"0,0,20,20\" ViewportUnits=\"Absolute\"/>"
    // A visual that uses a key only the referencing page defines.
    "<VisualBrush x:Key=\"visual\" Viewbox=\"0,0,20,20\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,20,20\" "
    "ViewportUnits=\"Absolute\"><VisualBrush.Visual><Path Fill=\"{StaticResource pageRed}\" "
    "Data=\"M 0,0 H 20 V 20 H 0 Z\"/></VisualBrush.Visual></VisualBrush>"
    "</ResourceDictionary>";

// The part names must equal what the relative references resolve to: "../Resources/shared.dict"
// from the page and "green.png" from the dictionary.
MemoryParts RemoteParts() {
  MemoryParts parts;
  parts.Add("/Documents/1/Resources/shared.dict", kRemoteDictionary);
  parts.Add("/Documents/1/Resources/green.png", GreenPng());
  return parts;
}

// The dictionary belongs to the canvas, so only `content` sees it. Its Source is relative to the
// page part, which therefore has to lie in a folder beside Resources.
std::string RemoteCanvas(const std::string& content) {
  return "<Canvas><Canvas.Resources><ResourceDictionary Source=\"../Resources/shared.dict\"/></Canvas.Resources>" +
         content + "</Canvas>";
}

TEST(RemoteResourcesTest, BrushAndGeometryFromARemoteDictionary) {
  // The geometry is the 20 x 10 rectangle moved down by 10, so it covers y 10 to 20: the pixel at
  // y = 15 is filled, the one at y = 5 is not.
  const Raster raster = RenderMarkup(
      Page(RemoteCanvas("<Path Fill=\"{StaticResource remoteBlue}\" Data=\"{StaticResource lowerHalf}\"/>")),
      RemoteParts());
  EXPECT_PIXEL(raster, 10, 15, kBlue, 0);
  EXPECT_PIXEL(raster, 10, 5, kClear, 0);
}

TEST(RemoteResourcesTest, ReferencesInsideResolveAgainstTheDictionaryPart) {
  // The image exists only beside the dictionary. Resolved against the page part, its name would
  // lead to no part and nothing green would appear.
  const Raster raster = RenderMarkup(
      Page(RemoteCanvas(std::string("<Path Fill=\"{StaticResource image}\" Data=\"") + kEverything + "\"/>")),
      RemoteParts());
  EXPECT_PIXEL(raster, 10, 10, kGreen, 0);
}

TEST(RemoteResourcesTest, RemoteResourcesSeeTheReferencingPage) {
  // The key is on the page, outside the canvas that brings in the dictionary. The search for the
  // visual's fill has to leave the remote part and continue outwards from the place that refers to
  // it.
  const Raster raster = RenderMarkup(Page(PageResources(Solid("pageRed", "#FF0000")) +
                                          RemoteCanvas(std::string("<Path Fill=\"{StaticResource visual}\" Data=\"") +
                                                       kEverything + "\"/>")),
                                     RemoteParts());
  EXPECT_PIXEL(raster, 10, 10, kRed, 0);
}

// Parts that count how often each is read.
class CountingParts : public PartReader {
 public:
  explicit CountingParts(MemoryParts parts) : parts_(std::move(parts)) {}
  std::string Read(const package::PartUri& part) const override {
    // Counted before the read, so an attempt that throws counts too. The normalized name makes
    // different spellings of one part share a counter.
    ++reads_[part.Normalized()];
    return parts_.Read(part);
  }
  bool Exists(const package::PartUri& part) const override { return parts_.Exists(part); }
  // Normalizes the name as Read does, or the two would miss each other. A part never read gets a
  // new entry of zero, so the result is 0 and not an error.
  int Reads(const std::string& name) const { return reads_[package::PartUri::Parse(name).Normalized()]; }

 private:
  MemoryParts parts_;
  // Mutable because Read is const in the interface and still has to count. The map has no lock, so
  // reads must not run at the same time.
  mutable std::map<std::string, int> reads_;
};

struct BrokenDictionary {
  // Becomes the end of the test's name, so it must be unique within the suite and use only
  // letters, digits and underscores.
  const char* name;
  const char* markup;  // of the part the Source names; null for no part
};

// GoogleTest finds this by argument type and prints the case by name in its messages; otherwise it
// would print the bytes of the struct.
void PrintTo(const BrokenDictionary& c, std::ostream* out) { *out << c.name; }

class BrokenDictionaryTest : public ::testing::TestWithParam<BrokenDictionary> {};

// Each element that looks into the dictionary is left out; the part is read
// once however many look.
TEST_P(BrokenDictionaryTest, LeavesOutWhatNeedsIt) {
  MemoryParts parts;
  // A null markup adds no part at all, which leaves the Source pointing at nothing.
  if (GetParam().markup != nullptr) parts.Add("/Documents/1/Resources/shared.dict", GetParam().markup);
  const CountingParts counting(std::move(parts));
  // Used twice on the page, so a reader that tried again for each element would show up in the
  // count.
  const std::string lookup = "<Path Fill=\"{StaticResource remoteBlue}\" Data=\"M 0,0 H 10 V 10 H 0 Z\"/>";
  // The last path needs no resource and must be drawn: a broken dictionary costs only the elements
  // that look into it, not the page or the canvas.
  const Raster raster = RenderMarkup(
      Page(RemoteCanvas(lookup + lookup + "<Path Fill=\"#00FF00\" Data=\"M 12,12 H 20 V 20 H 12 Z\"/>")), counting);
  EXPECT_EQ(raster.report.skippedElements, 2u);
  EXPECT_PIXEL(raster, 5, 5, kClear, 0);
  EXPECT_PIXEL(raster, 15, 15, kGreen, 0);
  // At most one and not exactly one, because a missing part may be noticed without any read.
  EXPECT_LE(counting.Reads("/Documents/1/Resources/shared.dict"), 1);
}

// The three cases fail at different stages: finding the part, accepting its root element, and
// parsing it, as the last one never closes its root.
INSTANTIATE_TEST_SUITE_P(
    Parts, BrokenDictionaryTest,
    ::testing::Values(BrokenDictionary{"Missing", nullptr},
                      BrokenDictionary{"NotAResourceDictionary",
                                       "<Canvas xmlns=\"http://schemas.microsoft.com/xps/2005/06\"/>"},
                      BrokenDictionary{"NotWellFormed",
                                       "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"}),
    [](const ::testing::TestParamInfo<BrokenDictionary>& info) { return std::string(info.param.name); });

struct EditionCase {
  const char* name;
  const char* pageNamespace;
  const char* keyNamespace;
};

void PrintTo(const EditionCase& c, std::ostream* out) { *out << c.name; }

class ResourceKeyEditionTest : public ::testing::TestWithParam<EditionCase> {};

// x:Key is read in the resource-key namespace of either edition, on a page
// of either edition, inline and in a remote dictionary.
TEST_P(ResourceKeyEditionTest, KeysAreFound) {
  // The page and the remote dictionary share these declarations, so each case tests both places
  // with the same pair of namespaces.
  const std::string namespaces = std::string("xmlns=\"") + GetParam().pageNamespace + "\" xmlns:x=\"" +
                                 GetParam().keyNamespace + "\"";
  MemoryParts parts;
  parts.Add("/Documents/1/Resources/shared.dict",
            "<ResourceDictionary " + namespaces + "><SolidColorBrush x:Key=\"remote\" Color=\"#0000FF\"/>"
            "</ResourceDictionary>");
  // The left half takes its brush from the page's own dictionary and the right half from the
  // remote one, so a failure shows which of the two lost its key.
  const Raster raster = RenderMarkup(
      "<FixedPage " + namespaces + " Width=\"20\" Height=\"20\">" + PageResources(Solid("inline", "#FF0000")) +
          "<Path Fill=\"{StaticResource inline}\" Data=\"M 0,0 H 10 V 20 H 0 Z\"/>"
          "<Canvas><Canvas.Resources><ResourceDictionary Source=\"../Resources/shared.dict\"/></Canvas.Resources>"
          "<Path Fill=\"{StaticResource remote}\" Data=\"M 10,0 H 20 V 20 H 10 Z\"/></Canvas></FixedPage>",
      parts);
  EXPECT_EQ(raster.report.skippedElements, 0u);
  EXPECT_PIXEL(raster, 5, 10, kRed, 0);
  EXPECT_PIXEL(raster, 15, 10, kBlue, 0);
}

// Two page namespaces times two key namespaces give all four pairs. The mixed ones show that the
// key's edition need not match the page's.
INSTANTIATE_TEST_SUITE_P(
    Editions, ResourceKeyEditionTest,
    ::testing::Values(
        EditionCase{"Xps10", "http://schemas.microsoft.com/xps/2005/06",
                    "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key"},
        EditionCase{"OpenXps", "http://schemas.openxps.org/oxps/v1.0",
                    "http://schemas.openxps.org/oxps/v1.0/resourcedictionary-key"},
        EditionCase{"OpenXpsPageXps10Keys", "http://schemas.openxps.org/oxps/v1.0",
                    "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key"},
        EditionCase{"Xps10PageOpenXpsKeys", "http://schemas.microsoft.com/xps/2005/06",
                    "http://schemas.openxps.org/oxps/v1.0/resourcedictionary-key"}),
    [](const ::testing::TestParamInfo<EditionCase>& info) { return std::string(info.param.name); });

// A key in any other namespace is no key.
TEST(ResourcesTest, KeysOfOtherNamespacesAreNotKeys) {
  // The attribute is called Key but belongs to another namespace, so the brush has no usable key
  // and the lookup finds nothing.
  ExpectElementLeftOut(
      "<Canvas><Canvas.Resources><ResourceDictionary><SolidColorBrush xmlns:k=\"urn:other\" k:Key=\"paint\" "
      "Color=\"#FF0000\"/></ResourceDictionary></Canvas.Resources>"
      "<Path Fill=\"{StaticResource paint}\" Data=\"M 0,0 H 5 V 5 Z\"/></Canvas>");
}

struct BadReference {
  const char* name;
  // A string and not a pointer, because many bodies are put together at run time and the case has
  // to own the result.
  std::string body;
};

void PrintTo(const BadReference& c, std::ostream* out) { *out << c.name; }

class BadReferenceTest : public ::testing::TestWithParam<BadReference> {};

// In each case only the element goes; contrast this with the bounds and MustUnderstand, where the
// whole page fails.
TEST_P(BadReferenceTest, LeavesTheElementOut) { ExpectElementLeftOut(GetParam().body); }

// Four kinds of mistake: a key that is undefined or out of scope in a sibling canvas, a key that
// names the wrong type of resource, a reference that is malformed or uses an unknown extension,
// and entries placed in Canvas.Resources without a ResourceDictionary around them.
INSTANTIATE_TEST_SUITE_P(
    References, BadReferenceTest,
    ::testing::Values(
        BadReference{"UndefinedKey", std::string("<Path Fill=\"{StaticResource nowhere}\" Data=\"") + kEverything + "\"/>"},
        BadReference{"KeyOfASiblingCanvas",
                     "<Canvas>" + CanvasResources(Solid("mine", "#FF0000")) + "</Canvas><Canvas>"
                     "<Path Fill=\"{StaticResource mine}\" Data=\"M 0,0 H 5 V 5 Z\"/></Canvas>"},
        BadReference{"BrushAsGeometry",
                     PageResources(Solid("paint", "#FF0000")) + "<Path Fill=\"#FF0000\" Data=\"{StaticResource paint}\"/>"},
        BadReference{"GeometryAsTransform",
                     PageResources("<PathGeometry x:Key=\"g\" Figures=\"M 0,0 H 5 V 5 Z\"/>") +
                         "<Path Fill=\"#FF0000\" RenderTransform=\"{StaticResource g}\" Data=\"M 0,0 H 5 V 5 Z\"/>"},
        BadReference{"ReferenceWithoutKey", "<Path Fill=\"{StaticResource}\" Data=\"M 0,0 H 5 V 5 Z\"/>"},
        BadReference{"UnknownExtension", "<Path Fill=\"{DynamicResource paint}\" Data=\"M 0,0 H 5 V 5 Z\"/>"},
        BadReference{"UnclosedExtension", "<Path Fill=\"{StaticResource paint\" Data=\"M 0,0 H 5 V 5 Z\"/>"},
        BadReference{"ResourcesWithoutDictionary",
                     "<Canvas><Canvas.Resources>" + Solid("paint", "#FF0000") + "</Canvas.Resources>"
                     "<Path Fill=\"{StaticResource paint}\" Data=\"M 0,0 H 5 V 5 Z\"/></Canvas>"}),
    [](const ::testing::TestParamInfo<BadReference>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexolt::render::interp_testing
