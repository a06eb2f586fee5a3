// SPDX-License-Identifier: Apache-2.0
// Checks of an input before the filter is asked about it: the filter answers
// "cannot be read" for many causes, so the common ones are told apart here.
#pragma once

#include <optional>
#include <string>

namespace pexolt::cli {

// Why `path` cannot be an XPS package, in words ("no such file", "is a
// directory", "not an XPS package (no ZIP signature)", ...); nullopt when it
// looks like one (a readable regular file, a ZIP archive with its end record).
std::optional<std::string> XpsInputProblem(const std::string& path);

// Why `path` cannot be read as an image file; nullopt when it can be opened.
std::optional<std::string> ReadableFileProblem(const std::string& path);

// True when both names reach the same file (both existing).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace pexolt::cli
