// SPDX-License-Identifier: Apache-2.0
// What the page copying and merging tests share: small image files, a
// single-page XPS file, reading result packages back independently (ZIP
// entries and XML, never the code under test), and MuPDF's mutool as the
// outside reader and renderer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/WideText.h"

namespace pexolt::testing {

// ---- Fixture bytes ----

// A PNG file of width x height pixels of one colour, written here with zlib.
std::string SolidPng(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue);

// "[Content_Types].xml" of the fixtures: the XPS structure parts, PNG
// images, obfuscated fonts, colour profiles, resource dictionaries, print
// tickets (.xml) and story fragments.
std::string FixtureContentTypes();
// "_rels/.rels" naming "/FixedDocumentSequence.fdseq" as the start part.
std::string FixturePackageRelationships();
// "<?xml ...?><Relationships ...>" around the given Relationship elements.
std::string FixtureRelationships(const std::string& elements);

// A page of a fixture package: its size and a marker that tells it apart.
struct MarkedPage {
  std::string width;
  std::string height;
  std::string marker;
};

// Documents the merge tests share: one of three pages, one of two and one of
// three, and the single new page.
inline const std::vector<std::vector<MarkedPage>> kThreePages = {
    {{"101", "201", "p1"}, {"102", "202", "p2"}, {"103", "203", "p3"}}};
inline const std::vector<std::vector<MarkedPage>> kTwoAndThree = {
    {{"101", "201", "a1"}, {"102", "202", "a2"}},
    {{"103", "203", "b1"}, {"104", "204", "b2"}, {"105", "205", "b3"}}};
inline const std::vector<std::vector<MarkedPage>> kNewPage = {{{"500", "600", "new"}}};

// An XPS package of fixed documents of marked pages, written from literal
// markup: page p of document d is "/Documents/<d>/Pages/<p>.fpage" (named
// relative to its document), a Path named by the marker and filled with an
// image of its own, "/Documents/<d>/Resources/Images/<p>.png", whose colour
// comes from the marker; the image is related to the page as a required
// resource.
std::string MarkedPackage(const std::vector<std::vector<MarkedPage>>& documents);

// ---- Reading packages back ----

// Resolves a reference found in part base (both with a leading '/'):
// absolute references stand alone, relative ones start from base's folder;
// a fragment or query is dropped.
std::string ResolvePartName(const std::string& base, const std::string& reference);

// The content of a part ("/a/b.xml") of the ZIP package at path. These
// readers accept archives whose local headers disagree with the central
// directory in small ways, as some corpus files do; the fixture readers of
// zip_fixture.h (ListZipEntries...) check consistency strictly.
std::string ReadPart(const std::string& path, const std::string& part);
bool HasPart(const std::string& path, const std::string& part);
// Part names ("/...") of every entry.
std::vector<std::string> PartNames(const std::string& path);

struct RelationshipEntry {
  std::string type;
  std::string target;  // resolved to a part name for internal ones
  bool external = false;
};
// The relationships of part ("/_rels/.rels" for the package: part "/"); none
// when the part has no relationships part.
std::vector<RelationshipEntry> ReadRelationships(const std::string& path, const std::string& part);

struct DocumentEntry {
  std::string part;
  std::vector<std::string> pages;  // page part names, in order
};
// The fixed documents of the package's sequence, through the start part.
std::vector<DocumentEntry> ReadDocuments(const std::string& path);
// Every page, over all documents.
std::vector<std::string> AllPages(const std::string& path);
// The markers of the pages (the first Name attribute of each page), by
// fixed document; "?" for a page without one.
std::vector<std::vector<std::string>> MarkersByDocument(const std::string& path);

// ---- mutool ----

struct CommandResult {
  int exit_code = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command);

// mutool draw opens the file and draws every page: exit code 0, one line per
// page, no error and no warning but the one about ICC support.
::testing::AssertionResult MutoolDrawsEveryPage(const std::string& xps);
// "mutool run tests/reference/page-sizes.js": e.g. "2 816x1056 793x1122".
std::string MutoolPageSizes(const std::string& xps);
// Page `page` (from 1) drawn as PNG at dpi; the file's bytes.
std::string MutoolRenderPage(const std::string& xps, int page, const std::string& png_path, int dpi = 48);

}  // namespace pexolt::testing
