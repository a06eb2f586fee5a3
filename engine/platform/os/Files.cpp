// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "engine/platform/os/UniqueFile.h"

namespace pexolt::os {
namespace {

// Answers questions about files through stat and reads regular files whole. ReadRegularFile takes
// its descriptor from OpenRegularFileForReading, which opens first and then checks the type on the
// descriptor, so the file examined is the file read. The queries report failure as Missing or
// nullopt, while opening and reading throw FileError with the text for errno.
std::string Reason() { return std::strerror(errno); }

}  // namespace

FileKind KindOf(const std::string& path) {
  struct stat status {};
  // Every stat failure ends up here, so a file in a folder that may not be searched is Missing
  // too.
  if (stat(path.c_str(), &status) != 0) return FileKind::Missing;
  if (S_ISREG(status.st_mode)) return FileKind::Regular;
  if (S_ISDIR(status.st_mode)) return FileKind::Folder;
  return FileKind::Other;
}

bool FileExists(const std::string& path) { return KindOf(path) != FileKind::Missing; }

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> IdentityOf(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

int OpenRegularFileForReading(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  detail::FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) throw FileError("cannot open " + path + ": " + Reason());
  struct stat status {};
  if (fstat(file.get(), &status) != 0) throw FileError("cannot examine " + path + ": " + Reason());
  if (!S_ISREG(status.st_mode)) throw FileError(path + " is not a regular file");
  const int flags = fcntl(file.get(), F_GETFL);
  // Non-blocking mode was wanted for the open alone; the other status flags are kept.
  if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw FileError("cannot prepare " + path + " for reading: " + Reason());
  }
  // Until this point a throw closes the descriptor; from here the caller must.
  return file.Release();
}

std::string ReadRegularFile(const std::string& path) {
  detail::FileDescriptor file(OpenRegularFileForReading(path));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal arrived before any data was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      throw FileError("cannot read " + path + ": " + Reason());
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

unsigned CurrentUmask() {
  // umask() would change the mask for every thread for a moment; the kernel
  // reports it here instead.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "Umask:" followed by a tab and 0022, substr(6) starts at the tab, which stoul skips;
    // base 8 then gives 18, which is 022.
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

}  // namespace pexolt::os
