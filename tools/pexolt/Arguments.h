// SPDX-License-Identifier: Apache-2.0
// Small helpers for reading a command's arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pexolt::cli {

struct Resolution {
  uint32_t x = 0;  // 0: the kernel's default
  uint32_t y = 0;
};

// Walks the arguments of one command: options with values, flags, positionals.
// Every misuse throws UsageError.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> args) : args_(std::move(args)) {}

  // The value after `name`, if the option is present (the last one wins).
  std::optional<std::string> Value(const std::string& name);
  bool Flag(const std::string& name);
  // The remaining arguments; an unknown option among them is a usage error.
  std::vector<std::string> Positionals();

 private:
  std::vector<std::string> args_;
};

int32_t ParseInt(const std::string& text, const std::string& what);
// A whole number from `low` to `high`; anything else is a usage error naming the range.
int32_t ParseIntInRange(const std::string& text, const std::string& what, int32_t low, int32_t high);
// "D" or "X,Y", each a positive whole number of dots per inch.
Resolution ParseResolution(const std::string& text);

// A name with a folder becomes an absolute path; a bare name stays bare, so
// that the filter reads it through the host's file routines.
std::u16string HostFileName(const std::string& name);

// The name as an absolute path, for requests that open the file themselves.
std::u16string AbsoluteFileName(const std::string& name);

// Shortest text that reads back as the same double.
std::string FormatNumber(double value);

}  // namespace pexolt::cli
