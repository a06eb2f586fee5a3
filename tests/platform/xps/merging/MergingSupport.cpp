// SPDX-License-Identifier: Apache-2.0
#include "tests/platform/xps/merging/MergingSupport.h"

#include <sys/wait.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "engine/platform/xml/Reader.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::testing {
namespace {

constexpr const char* kXpsNamespace = "http://schemas.microsoft.com/xps/2005/06";

void AppendBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendChunk(std::string& png, const char* type, const std::string& data) {
  AppendBigEndian(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  AppendBigEndian(png, static_cast<uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string Shell(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ZipName(const std::string& part) { return part.substr(1); }

// An archive open for reading. Unlike the fixture readers this takes
// archives whose local headers disagree with the central directory in
// small ways (some producers of the corpus files write such).
class Archive {
 public:
  explicit Archive(const std::string& path) {
    int error = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive_ == nullptr) throw std::runtime_error("cannot open " + path + " as a ZIP archive");
  }
  ~Archive() { zip_discard(archive_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  zip_t* get() const { return archive_; }

 private:
  zip_t* archive_;
};

}  // namespace

std::string SolidPng(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue) {
  std::string rows;
  for (uint32_t y = 0; y < height; ++y) {
    rows.push_back('\0');  // no filter
    for (uint32_t x = 0; x < width; ++x) rows += {static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue)};
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string deflated(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
               static_cast<uLong>(rows.size())) != Z_OK) {
    throw std::runtime_error("zlib compress failed");
  }
  deflated.resize(size);
  std::string header;
  AppendBigEndian(header, width);
  AppendBigEndian(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", deflated);
  AppendChunk(png, "IEND", "");
  return png;
}

std::string FixtureContentTypes() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
         "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
         "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
         "<Default Extension=\"png\" ContentType=\"image/png\"/>"
         "<Default Extension=\"odttf\" ContentType=\"application/vnd.ms-package.obfuscated-opentype\"/>"
         "<Default Extension=\"icc\" ContentType=\"application/vnd.ms-color.iccprofile\"/>"
         "<Default Extension=\"dict\" ContentType=\"application/vnd.ms-package.xps-resourcedictionary+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/vnd.ms-printing.printticket+xml\"/>"
         "<Default Extension=\"frag\" ContentType=\"application/vnd.ms-package.xps-storyfragments+xml\"/>"
         "</Types>";
}

std::string FixtureRelationships(const std::string& elements) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         elements + "</Relationships>";
}

std::string FixturePackageRelationships() {
  return FixtureRelationships(
      "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
      "Target=\"/FixedDocumentSequence.fdseq\"/>");
}

std::string MarkedPackage(const std::vector<std::vector<MarkedPage>>& documents) {
  const std::string ns = kXpsNamespace;
  ZipFixture zip;
  zip.Add("[Content_Types].xml", FixtureContentTypes());
  zip.Add("_rels/.rels", FixturePackageRelationships());
  std::string sequence = "<FixedDocumentSequence xmlns=\"" + ns + "\">";
  for (size_t d = 1; d <= documents.size(); ++d) {
    const std::string folder = "Documents/" + std::to_string(d);
    sequence += "<DocumentReference Source=\"" + folder + "/FixedDocument.fdoc\"/>";
    std::string document = "<FixedDocument xmlns=\"" + ns + "\">";
    for (size_t p = 1; p <= documents[d - 1].size(); ++p) {
      const MarkedPage& page = documents[d - 1][p - 1];
      const std::string number = std::to_string(p);
      const std::string image = "/" + folder + "/Resources/Images/" + number + ".png";
      document += "<PageContent Source=\"Pages/" + number + ".fpage\"/>";
      zip.Add(folder + "/Pages/" + number + ".fpage",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedPage xmlns=\"" + ns + "\" Width=\"" + page.width +
                  "\" Height=\"" + page.height + "\" xml:lang=\"en-US\">\n  <Path Name=\"" + page.marker +
                  "\" Data=\"M 10,10 L 90,10 90,70 10,70 z\">\n    <Path.Fill><ImageBrush ImageSource=\"" + image +
                  "\" Viewbox=\"0,0,4,3\" ViewboxUnits=\"Absolute\" Viewport=\"10,10,80,60\" "
                  "ViewportUnits=\"Absolute\"/></Path.Fill>\n  </Path>\n</FixedPage>\n");
      zip.Add(folder + "/Pages/_rels/" + number + ".fpage.rels",
              FixtureRelationships("<Relationship Id=\"R1\" "
                                   "Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\" Target=\"" +
                                   image + "\"/>"));
      uint8_t hue = 0;
      for (char c : page.marker) hue = static_cast<uint8_t>(hue * 31 + static_cast<uint8_t>(c));
      zip.Add(image.substr(1), SolidPng(4, 3, hue, static_cast<uint8_t>(255 - hue), 128), ZipMethod::Stored);
    }
    document += "</FixedDocument>";
    zip.Add(folder + "/FixedDocument.fdoc", document);
  }
  sequence += "</FixedDocumentSequence>";
  zip.Add("FixedDocumentSequence.fdseq", sequence);
  return zip.Bytes();
}

// ---- Reading packages back ----

std::string ResolvePartName(const std::string& base, const std::string& reference) {
  std::string path = reference.substr(0, reference.find_first_of("#?"));
  if (path.empty() || path.front() != '/') path = base.substr(0, base.rfind('/') + 1) + path;
  std::vector<std::string> segments;
  std::stringstream in(path);
  for (std::string segment; std::getline(in, segment, '/');) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else {
      segments.push_back(segment);
    }
  }
  std::string resolved;
  for (const std::string& segment : segments) resolved += "/" + segment;
  return resolved;
}

std::string ReadPart(const std::string& path, const std::string& part) {
  const Archive archive(path);
  zip_stat_t stat;
  if (zip_stat(archive.get(), ZipName(part).c_str(), 0, &stat) != 0) {
    throw std::runtime_error(path + " has no part " + part);
  }
  zip_file_t* file = zip_fopen(archive.get(), ZipName(part).c_str(), 0);
  if (file == nullptr) throw std::runtime_error("cannot read " + part + " of " + path);
  std::string content(static_cast<size_t>(stat.size), '\0');
  const zip_int64_t got = zip_fread(file, content.data(), stat.size);
  zip_fclose(file);
  if (got != static_cast<zip_int64_t>(stat.size)) throw std::runtime_error("cannot read " + part + " of " + path);
  return content;
}

bool HasPart(const std::string& path, const std::string& part) {
  const Archive archive(path);
  return zip_name_locate(archive.get(), ZipName(part).c_str(), 0) >= 0;
}

std::vector<std::string> PartNames(const std::string& path) {
  const Archive archive(path);
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) names.push_back("/" + std::string(zip_get_name(archive.get(), i, 0)));
  return names;
}

std::vector<RelationshipEntry> ReadRelationships(const std::string& path, const std::string& part) {
  const std::string folder = part.substr(0, part.rfind('/') + 1);
  const std::string name = part.substr(part.rfind('/') + 1);
  const std::string rels = folder + "_rels/" + name + ".rels";
  std::vector<RelationshipEntry> found;
  if (!HasPart(path, rels)) return found;
  const xml::Document document = xml::ParseDocument(ReadPart(path, rels));
  const std::string base = part == "/" ? "/" : part;
  for (const xml::Element& element : document.Root().Children()) {
    RelationshipEntry entry;
    entry.type = std::string(element.FindAttribute("Type")->Value());
    const std::string target(element.FindAttribute("Target")->Value());
    const xml::Attribute* mode = element.FindAttribute("TargetMode");
    entry.external = mode != nullptr && mode->Value() == "External";
    entry.target = entry.external ? target : ResolvePartName(base, target);
    found.push_back(entry);
  }
  return found;
}

std::vector<DocumentEntry> ReadDocuments(const std::string& path) {
  std::string sequence_part;
  for (const RelationshipEntry& relationship : ReadRelationships(path, "/")) {
    const std::string suffix = "/fixedrepresentation";
    if (relationship.type.size() > suffix.size() &&
        relationship.type.compare(relationship.type.size() - suffix.size(), suffix.size(), suffix) == 0) {
      sequence_part = relationship.target;
    }
  }
  if (sequence_part.empty()) throw std::runtime_error(path + " has no start part");
  std::vector<DocumentEntry> documents;
  const xml::Document sequence = xml::ParseDocument(ReadPart(path, sequence_part));
  for (const xml::Element& reference : sequence.Root().Children()) {
    DocumentEntry entry;
    entry.part = ResolvePartName(sequence_part, std::string(reference.FindAttribute("Source")->Value()));
    const xml::Document document = xml::ParseDocument(ReadPart(path, entry.part));
    for (const xml::Element& content : document.Root().Children()) {
      entry.pages.push_back(ResolvePartName(entry.part, std::string(content.FindAttribute("Source")->Value())));
    }
    documents.push_back(entry);
  }
  return documents;
}

std::vector<std::string> AllPages(const std::string& path) {
  std::vector<std::string> pages;
  for (const DocumentEntry& document : ReadDocuments(path)) {
    pages.insert(pages.end(), document.pages.begin(), document.pages.end());
  }
  return pages;
}

std::vector<std::vector<std::string>> MarkersByDocument(const std::string& path) {
  std::vector<std::vector<std::string>> markers;
  for (const DocumentEntry& document : ReadDocuments(path)) {
    markers.emplace_back();
    for (const std::string& page : document.pages) {
      std::string marker = "?";
      const xml::Document markup = xml::ParseDocument(ReadPart(path, page));
      for (const xml::Element& element : markup.ElementsInDocumentOrder()) {
        if (const xml::Attribute* name = element.FindAttribute("Name")) {
          marker = std::string(name->Value());
          break;
        }
      }
      markers.back().push_back(marker);
    }
  }
  return markers;
}

// ---- mutool ----

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) != 0;) result.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

::testing::AssertionResult MutoolDrawsEveryPage(const std::string& xps) {
  const CommandResult draw = RunCommand("mutool draw -r 24 -o /dev/null " + Shell(xps));
  if (draw.exit_code != 0) {
    return ::testing::AssertionFailure() << "mutool draw exited with " << draw.exit_code << ": " << draw.output;
  }
  int pages = 0;
  std::stringstream lines(draw.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("page ", 0) == 0) {
      ++pages;
    } else if (line != "warning: ICC support is not available" && !line.empty()) {
      return ::testing::AssertionFailure() << "mutool draw complained: " << line;
    }
  }
  const std::string sizes = MutoolPageSizes(xps);
  if (std::to_string(pages) != sizes.substr(0, sizes.find(' '))) {
    return ::testing::AssertionFailure() << "mutool drew " << pages << " pages of " << sizes;
  }
  return ::testing::AssertionSuccess();
}

std::string MutoolPageSizes(const std::string& xps) {
  const CommandResult run = RunCommand("mutool run " + Shell(std::string(PEXOLT_SOURCE_DIR) +
                                                             "/tests/reference/page-sizes.js") +
                                       " " + Shell(xps));
  if (run.exit_code != 0) return "mutool run failed: " + run.output;
  // The script's one line, without mutool's warnings around it.
  std::string sizes;
  std::stringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.front() >= '0' && line.front() <= '9') sizes = line;
  }
  return sizes;
}

std::string MutoolRenderPage(const std::string& xps, int page, const std::string& png_path, int dpi) {
  const CommandResult draw = RunCommand("mutool draw -q -r " + std::to_string(dpi) + " -o " + Shell(png_path) + " " +
                                        Shell(xps) + " " + std::to_string(page));
  if (draw.exit_code != 0) throw std::runtime_error("mutool draw failed: " + draw.output);
  return ReadFileBytes(png_path);
}

}  // namespace pexolt::testing
