// SPDX-License-Identifier: Apache-2.0
// The words the command line uses for what went wrong: result codes of the
// filter, system errors, and the one-line report on standard error.
#pragma once

#include <string>

namespace pexolt::cli {

// What a filter result code means, in words, with the code in brackets:
// "the document cannot be read [result code -9]".
std::string ResultWords(int result);

// A system error number in words ("no such file", "permission denied").
std::string ErrorWords(int error);

// Prints "pexolt: LINE" on standard error as one write, so that lines of
// several threads never mix.
void Report(const std::string& line);

}  // namespace pexolt::cli
