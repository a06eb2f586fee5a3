// SPDX-License-Identifier: Apache-2.0
// The error every XML read failure is reported with: where it happened and why.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pexolt::xml {

class XmlError : public std::runtime_error {
 public:
  // line and column count from 1; 0 means the position is not known
  // (e.g. an empty document or a limit checked before parsing).
  XmlError(const std::string& reason, uint32_t line, uint32_t column)
      : std::runtime_error(Describe(reason, line, column)),
        reason_(reason), line_(line), column_(column) {}

  const std::string& Reason() const { return reason_; }
  uint32_t Line() const { return line_; }
  uint32_t Column() const { return column_; }

 private:
  static std::string Describe(const std::string& reason, uint32_t line, uint32_t column) {
    if (line == 0) return "XML: " + reason;
    return "XML line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
  }

  std::string reason_;
  uint32_t line_;
  uint32_t column_;
};

}  // namespace pexolt::xml
