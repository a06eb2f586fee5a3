// SPDX-License-Identifier: Apache-2.0
// Names from a document never reach the file system: references that climb
// out of the package, absolute file paths, backslashes and escaped slashes
// resolve to no part, whether a page is rendered or copied into another
// package; ZIP entries that name one part twice make the package unreadable;
// markup with a DOCTYPE is refused before any entity is expanded or fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

using testing::FixturePage;
using testing::RawPage;
using testing::XpsFixture;
using testing::ZipFixture;

constexpr int32_t kEngineFailed = -9;

using testing::U16;

std::string PageMarkup(const std::string& body) {
  return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"100\" Height=\"100\" "
         "xml:lang=\"en-US\">" + body + "</FixedPage>";
}

// A one-by-one red PNG.
std::string TinyPng() {
  static const unsigned char kBytes[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00,
      0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01,
      0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60,
      0x82};
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
}

std::string ImageFill(const std::string& source) {
  return "<Path Data=\"M 0,0 H 100 V 100 H 0 Z\"><Path.Fill><ImageBrush ImageSource=\"" + source +
         "\" Viewbox=\"0,0,1,1\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,100,100\" ViewportUnits=\"Absolute\"/>"
         "</Path.Fill></Path>";
}

class UntrustedNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A real image beside the package, at every place a climbing or
    // absolute reference could land: found, it would render.
    testing::WriteFileBytes((scratch_.path() / "outside.png").string(), TinyPng());
    std::filesystem::create_directories(scratch_.path() / "in" / "Documents" / "1" / "Pages");
    testing::WriteFileBytes((scratch_.path() / "in" / "outside.png").string(), TinyPng());
    xps_ = (scratch_.path() / "in" / "doc.xps").string();
    png_ = (scratch_.path() / "page.png").string();
  }

  std::vector<std::string> References() const {
    const std::string outside = (scratch_.path() / "outside.png").string();
    return {"../../../outside.png",
            "/../outside.png",
            "/Documents/../../outside.png",
            "..\\..\\..\\outside.png",
            "/..%2F..%2Foutside.png",
            "/%2E%2E/outside.png",
            "%2e%2e/%2e%2e/%2e%2e/outside.png",
            "file://" + outside,
            outside,
            "//localhost" + outside};
  }

  int32_t Render() { return XpsInteropGetXpsPage(U16(xps_).c_str(), U16(png_).c_str(), 1, 24, 1, 1); }

  testing::ScratchFolder scratch_;
  std::string xps_;
  std::string png_;
};

TEST_F(UntrustedNamesTest, ReferencesOutsideThePackageRenderNothingFromOutside) {
  // The same page with the image inside the package renders: the markup is
  // sound, and only the reference decides.
  XpsFixture inside;
  inside.Document({RawPage(PageMarkup(ImageFill("/outside.png")))}).Extra("outside.png", TinyPng());
  inside.WriteTo(xps_);
  ASSERT_EQ(Render(), 1);
  std::filesystem::remove(png_);

  // An empty page of the same size: what a page whose one element is left out gives.
  XpsFixture empty;
  empty.Document({RawPage(PageMarkup(""))});
  empty.WriteTo(xps_);
  ASSERT_EQ(Render(), 1);
  const std::string nothing = testing::ReadFileBytes(png_);
  std::filesystem::remove(png_);

  for (const std::string& reference : References()) {
    XpsFixture fixture;
    fixture.Document({RawPage(PageMarkup(ImageFill(reference)))});
    fixture.WriteTo(xps_);
    EXPECT_EQ(Render(), 1) << reference;
    EXPECT_EQ(testing::ReadFileBytes(png_), nothing) << reference;
    std::filesystem::remove(png_);
  }
}

TEST_F(UntrustedNamesTest, PageReferencesOutsideThePackageAreNoPages) {
  for (const std::string& reference : References()) {
    const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
    // A package whose one document points its page elsewhere.
    ZipFixture zip;
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"[Content_Types].xml",
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
              "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
              "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
              "</Types>"},
             {"_rels/.rels",
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
              "Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>"},
             {"FixedDocumentSequence.fdseq", "<FixedDocumentSequence xmlns=\"" + ns +
                                                 "\"><DocumentReference Source=\"/doc.fdoc\"/>"
                                                 "</FixedDocumentSequence>"},
             {"doc.fdoc", "<FixedDocument xmlns=\"" + ns + "\"><PageContent Source=\"" +
                              std::string(reference).replace(reference.size() - 4, 4, ".fpage") +
                              "\"/></FixedDocument>"}}) {
      zip.Add(name, bytes);
    }
    zip.WriteTo(xps_);
    // A page file beside the package under the name the reference spells.
    testing::WriteFileBytes((scratch_.path() / "outside.fpage").string(), PageMarkup(""));
    int32_t width = 0, height = 0, pages = 0;
    const int32_t info = XpsInteropGetPageInfo(U16(xps_).c_str(), 1, &width, &height, &pages);
    EXPECT_TRUE(info == kEngineFailed || width == 0) << reference << ": " << info << ", " << width;
    EXPECT_EQ(Render(), kEngineFailed) << reference;
  }
}

TEST_F(UntrustedNamesTest, EntriesThatNameOnePartTwiceMakeThePackageUnreadable) {
  const std::string page = PageMarkup("<Path Data=\"M 0,0 H 10 V 10 Z\" Fill=\"#FF0000\"/>");
  for (const char* twin : {"Documents/1/Pages/1.FPAGE", "documents/1/pages/1.fpage",
                                  "Documents/1/Pages/%31.fpage", "Documents/%31/Pages/1.fpage"}) {
    XpsFixture fixture;
    fixture.Document({RawPage(page)});
    ZipFixture zip = fixture.Zip();
    zip.Add(twin, PageMarkup(""));
    zip.WriteTo(xps_);
    int32_t width = 0, height = 0, pages = 0;
    EXPECT_EQ(XpsInteropGetPageInfo(U16(xps_).c_str(), 1, &width, &height, &pages), kEngineFailed) << twin;
    EXPECT_EQ(Render(), kEngineFailed) << twin;
  }
}

TEST_F(UntrustedNamesTest, EntriesThatAreNoPartNamesAreNeverRead) {
  // Entries spelled as paths out of the package are ignored, never
  // extracted: the package still renders, and nothing appears outside it.
  XpsFixture fixture;
  fixture.Document({RawPage(PageMarkup("<Path Data=\"M 0,0 H 10 V 10 Z\" Fill=\"#FF0000\"/>"))});
  ZipFixture zip = fixture.Zip();
  for (const char* name : {"../escaped-1.txt", "/tmp/escaped-2.txt", "..\\escaped-3.txt", "a/../../escaped-4.txt"}) {
    zip.Add(name, "escaped");
  }
  zip.ByHand().WriteTo(xps_);
  const auto before = std::distance(std::filesystem::recursive_directory_iterator(scratch_.path()),
                                    std::filesystem::recursive_directory_iterator());
  EXPECT_EQ(Render(), 1);
  ASSERT_TRUE(std::filesystem::exists(png_));
  std::filesystem::remove(png_);
  const std::string target = (scratch_.path() / "merged.xps").string();
  EXPECT_EQ(CreateXPSStreamPages(U16(target).c_str(), U16(xps_).c_str(), U16(xps_).c_str()), 1);
  ASSERT_TRUE(std::filesystem::exists(target));
  std::filesystem::remove(target);
  const auto after = std::distance(std::filesystem::recursive_directory_iterator(scratch_.path()),
                                   std::filesystem::recursive_directory_iterator());
  EXPECT_EQ(after, before);
  EXPECT_FALSE(std::filesystem::exists("/tmp/escaped-2.txt"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_.path())) {
    EXPECT_EQ(entry.path().filename().string().find("escaped"), std::string::npos) << entry.path();
  }
}

TEST_F(UntrustedNamesTest, CopiedPagesKeepTheirReferencesInsideTheNewPackage) {
  // A page whose references climb out, name files or spell one part in two
  // ways: the copy holds only parts of the new package, none of them named
  // after anything outside, and the outside files stay untouched.
  std::string body = ImageFill("/Resources/a.png") + ImageFill("/resources/%41.PNG");
  for (const std::string& reference : References()) body += ImageFill(reference);
  XpsFixture fixture;
  fixture.Document({RawPage(PageMarkup(body))}).Extra("Resources/a.png", TinyPng());
  fixture.WriteTo(xps_);
  const std::string target = (scratch_.path() / "merged.xps").string();
  const int32_t merged = CreateXPSStreamPages(U16(target).c_str(), U16(xps_).c_str(), U16(xps_).c_str());
  ASSERT_EQ(merged, 1);
  size_t images = 0;
  for (const testing::ZipEntryInfo& entry : testing::ListZipEntries(target)) {
    EXPECT_EQ(entry.name.find(".."), std::string::npos) << entry.name;
    EXPECT_NE(entry.name.front(), '/') << entry.name;
    EXPECT_EQ(entry.name.find('\\'), std::string::npos) << entry.name;
    EXPECT_EQ(entry.name.find("outside"), std::string::npos) << entry.name;
    std::string lower = entry.name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".png") == 0) ++images;
  }
  // Two documents, one copy of the image each: both spellings are one part.
  EXPECT_EQ(images, 2u);
  EXPECT_EQ(testing::ReadFileBytes((scratch_.path() / "outside.png").string()), TinyPng());
}

TEST_F(UntrustedNamesTest, DoctypesAreRefusedBeforeAnyEntity) {
  const std::string square = "<Path Data=\"M 0,0 H 10 V 10 Z\" Fill=\"#FF0000\"/>";
  // Ten levels of sixteen references each: 16^9 * 16 bytes if expanded.
  std::string bomb = "<!DOCTYPE FixedPage [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
  for (char level = 'b'; level <= 'j'; ++level) {
    std::string references;
    for (int i = 0; i < 16; ++i) references += std::string("&") + static_cast<char>(level - 1) + ";";
    bomb += std::string("<!ENTITY ") + level + " \"" + references + "\">";
  }
  bomb += "]>";
  const struct {
    const char* name;
    std::string prolog;
    std::string body;
  } cases[] = {
      {"an external entity", "<!DOCTYPE FixedPage [<!ENTITY s SYSTEM \"file:///etc/passwd\">]>",
       "<Glyphs UnicodeString=\"&s;\"/>" + square},
      {"an external DTD", "<!DOCTYPE FixedPage SYSTEM \"http://127.0.0.1:9/page.dtd\">", square},
      {"an entity bomb", bomb, "<Glyphs UnicodeString=\"&j;\"/>" + square},
  };
  for (const auto& c : cases) {
    XpsFixture fixture;
    fixture.Document({RawPage("<?xml version=\"1.0\"?>" + c.prolog + PageMarkup(c.body))});
    fixture.WriteTo(xps_);
    int32_t width = 0, height = 0, pages = 0;
    EXPECT_EQ(XpsInteropGetPageInfo(U16(xps_).c_str(), 1, &width, &height, &pages), kEngineFailed) << c.name;
    EXPECT_EQ(Render(), kEngineFailed) << c.name;
  }
}

}  // namespace
}  // namespace pexolt
