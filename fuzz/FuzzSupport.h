// SPDX-License-Identifier: Apache-2.0
// Pieces shared by the fuzz targets: a scratch folder per input, and the two
// shapes a fuzzed document may take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/package/Package.h"

namespace pexolt::fuzz {

// A fresh folder under the temporary folder, removed with everything in it
// when the object goes, so that no input leaves files behind.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  // path/name, as UTF-8 and as the engine's UTF-16.
  std::string File(std::string_view name) const;
  std::u16string File16(std::string_view name) const;
  // Names of what the folder holds now.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

std::u16string Utf16FromAscii(std::string_view text);
void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes a ZIP of the entries (stored, in order; a repeated name replaces the
// earlier entry) through libzip. False when libzip refuses, e.g. a bad name.
bool WriteZip(const ZipEntries& entries, const std::string& path);

// A fuzzed document in either of two shapes, so that mutations reach the markup
// and not only the archive: bytes that start like a ZIP are taken as they are;
// anything else is a list of entries, each "==> NAME\n" followed by its content
// up to the next "\n==> " or the end, which is zipped here. Writes the
// package to path; false when nothing could be written.
bool WriteFuzzedPackage(const uint8_t* data, size_t size, const std::string& path);
ZipEntries ParseEntryList(std::string_view text);

// Opens the package at path for reading, its parts bounded to 16 MiB: small
// enough that a claimed or inflated size beyond it is refused quickly, while
// the real parts of the test documents are far below it. Throws as
// package::Package::Open.
std::unique_ptr<package::Package> OpenFuzzedPackage(const std::string& path);

// The common round of a target that reads a fuzzed document: writes it into
// a scratch folder as `name`, opens it with OpenFuzzedPackage, hands it to
// `read` and closes it. A std::exception from any of these ends the round
// quietly: refusing a damaged document is the expected outcome.
void ReadFuzzedPackage(const uint8_t* data, size_t size, std::string_view name,
                       const std::function<void(package::Package&)>& read);

// A small well-formed XPS document of `pages` pages, for the side of an
// operation the input does not play.
ZipEntries SmallXpsDocument(int pages);

}  // namespace pexolt::fuzz
