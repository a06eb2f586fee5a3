// SPDX-License-Identifier: Apache-2.0
#include "tests/platform/xps/writers/MutoolOracle.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pexolt::testing {
namespace {

// Runs mutool through the shell and turns its exit code, messages and rendered PNG into values a
// test can compare. The paths go through Quoted first, which wraps them in single quotes and
// writes an inner quote as '\'' so that spaces and shell signs stay literal. RunCommand carries
// out the call, and the three mutool functions differ in how they report failure: false with
// messages, a text that matches no page size, or an exception.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // popen reads standard output alone, so the redirection is needed to catch warnings and errors
  // too.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  // Reads to the end before pclose, so the command can write all its output without stopping at a
  // full pipe.
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) != 0;) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool MutoolDrawsEveryPage(const std::string& xps, std::string* messages) {
  const CommandResult result = RunCommand("mutool draw -q -o /dev/null -F png " + Quoted(xps));
  // Debian's mutool is built without colour management and says so; that is
  // no complaint about the file.
  std::string complaints;
  size_t at = 0;
  for (size_t end; at < result.output.size(); at = end + 1) {
    end = result.output.find('\n', at);
    // A last line without a newline still counts as a line.
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(at, end - at);
    if (line != "warning: ICC support is not available" && !line.empty()) complaints += line + "\n";
  }
  if (messages != nullptr) *messages = complaints;
  // Warnings can come with exit code 0, so both conditions are needed.
  return result.exit_code == 0 && complaints.empty();
}

std::string MutoolPageSizes(const std::string& xps) {
  const CommandResult result =
      RunCommand("mutool run " + Quoted(std::string(PEXOLT_SOURCE_DIR) + "/tests/reference/page-sizes.js") + " " +
                 Quoted(xps));
  // The failure is returned as text, so a comparison in the test fails and prints mutool's output.
  if (result.exit_code != 0) return "mutool failed: " + result.output;
  return Trimmed(result.output);
}

Raster MutoolRenderFirstPage(const std::string& xps, const std::string& png_path) {
  // At 96 dpi one pixel equals one XPS unit, so a 300 x 200 page becomes 300 x 200 pixels.
  const CommandResult result =
      RunCommand("mutool draw -q -r 96 -F png -o " + Quoted(png_path) + " " + Quoted(xps) + " 1");
  if (result.exit_code != 0) throw std::runtime_error("mutool draw failed: " + result.output);
  // If the file cannot be opened the string is empty, and DecodePng throws.
  std::ifstream in(png_path, std::ios::binary);
  return DecodePng(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

}  // namespace pexolt::testing
