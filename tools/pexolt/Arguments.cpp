// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/Arguments.h"

#include <charconv>
#include <filesystem>

#include "engine/platform/os/Utf.h"
#include "tools/pexolt/Commands.h"

namespace pexolt::cli {

// Takes a command line apart by consumption: a command asks for its options one by one, each
// option found is erased from the shared argument list, and what is left counts as file names.
// Positionals therefore has to come after the last Value and Flag call, or it rejects options the
// command knows. The free functions then turn the text of a value into a number, a resolution or a
// file name, and throw UsageError for a bad number.
std::optional<std::string> Arguments::Value(const std::string& name) {
  std::optional<std::string> value;
  for (size_t i = 0; i < args_.size();) {
    if (args_[i] != name) {
      ++i;
      continue;
    }
    if (i + 1 >= args_.size()) throw UsageError{name + " needs a value"};
    value = args_[i + 1];
    args_.erase(args_.begin() + static_cast<long>(i), args_.begin() + static_cast<long>(i) + 2);
  }
  return value;
}

bool Arguments::Flag(const std::string& name) {
  bool present = false;
  for (size_t i = 0; i < args_.size();) {
    if (args_[i] == name) {
      present = true;
      args_.erase(args_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return present;
}

std::vector<std::string> Arguments::Positionals() {
  for (const std::string& arg : args_) {
    // A lone "-" passes as a positional, while "-5" is taken for an option.
    if (arg.size() > 1 && arg[0] == '-' && arg != "--") throw UsageError{"unknown option " + arg};
  }
  std::vector<std::string> out;
  for (const std::string& arg : args_) {
    if (arg != "--") out.push_back(arg);
  }
  return out;
}

int32_t ParseInt(const std::string& text, const std::string& what) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that does not fit, so "12x" leaves ptr short of the
  // end; a number too large for int32_t sets ec.
  if (ec != std::errc() || ptr != end || text.empty()) {
    throw UsageError{what + " must be a whole number, not '" + text + "'"};
  }
  return value;
}

int32_t ParseIntInRange(const std::string& text, const std::string& what, int32_t low, int32_t high) {
  const int32_t value = ParseInt(text, what);
  if (value < low || value > high) {
    throw UsageError{what + " runs from " + std::to_string(low) + " to " + std::to_string(high) + ", not " + text};
  }
  return value;
}

Resolution ParseResolution(const std::string& text) {
  const auto comma = text.find(',');
  const std::string xText = text.substr(0, comma);
  // "300" gives 300 both ways and "300,150" gives 300 by 150; "300," leaves an empty y, which
  // ParseInt rejects.
  const std::string yText = comma == std::string::npos ? xText : text.substr(comma + 1);
  const int32_t x = ParseInt(xText, "--dpi");
  const int32_t y = ParseInt(yText, "--dpi");
  if (x < 1 || y < 1) throw UsageError{"--dpi must be positive"};
  if (x > 10000 || y > 10000) throw UsageError{"--dpi runs up to 10000, not " + text};
  return Resolution{static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
}

std::u16string HostFileName(const std::string& name) {
  if (name.find('/') == std::string::npos) return pexolt::os::ToUtf16(name);
  return AbsoluteFileName(name);
}

std::u16string AbsoluteFileName(const std::string& name) {
  return pexolt::os::ToUtf16(std::filesystem::absolute(name).lexically_normal().string());
}

std::string FormatNumber(double value) {
  char buffer[64];
  // to_chars writes no terminating zero, so the string is cut at result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace pexolt::cli
