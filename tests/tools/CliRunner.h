// SPDX-License-Identifier: Apache-2.0
// Runs the command-line host as a user would, capturing its output.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pexolt::testing {

struct CliResult {
  int status = -1;     // exit status
  std::string out;     // standard output
  std::string err;     // standard error
};

inline std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// The pexolt binary of this build.
inline std::string PexoltPath() {
  const char* dir = std::getenv("PEXOLT_BUILD_DIR");
  return std::string(dir != nullptr ? dir : PEXOLT_DEFAULT_BUILD_DIR) + "/pexolt";
}

// Runs `program` with `args` (in `workingDir` when given), standard input
// empty, and captures its exit status and output.
inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workingDir = "") {
  char errTemplate[] = "/tmp/pexolt-cli-stderr-XXXXXX";
  const int errFd = mkstemp(errTemplate);
  if (errFd >= 0) close(errFd);
  std::string command;
  if (!workingDir.empty()) command = "cd " + ShellQuote(workingDir) + " && ";
  command += ShellQuote(program);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " 2>" + ShellQuote(errTemplate) + " </dev/null";

  CliResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* err = std::fopen(errTemplate, "r")) {
    while ((n = fread(buffer.data(), 1, buffer.size(), err)) > 0) result.err.append(buffer.data(), n);
    std::fclose(err);
  }
  std::remove(errTemplate);
  return result;
}

inline CliResult RunPexolt(const std::vector<std::string>& args, const std::string& workingDir = "") {
  return RunProgram(PexoltPath(), args, workingDir);
}

}  // namespace pexolt::testing
