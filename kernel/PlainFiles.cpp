// SPDX-License-Identifier: Apache-2.0
// The kernel's default file routines, on POSIX descriptors (the handle is the
// descriptor). Open bits follow the Windows C runtime; files are always
// binary, so the text and binary bits change nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "host/Orvane.h"
#include "engine/platform/os/Utf.h"

namespace {

constexpr uint32_t kAccessMask = 0x3;

// POSIX open flags for the open bits, or -1 for an access mode that has none.
int PosixOpenFlags(uint32_t openBits) {
  int flags = O_CLOEXEC;
  switch (openBits & kAccessMask) {
    case host::kOpenReadOnly: flags |= O_RDONLY; break;
    case host::kOpenWriteOnly: flags |= O_WRONLY; break;
    case host::kOpenReadWrite: flags |= O_RDWR; break;
    default: return -1;
  }
  if (openBits & host::kOpenAppend) flags |= O_APPEND;
  if (openBits & host::kOpenTruncate) {
    // Truncating needs write access; POSIX leaves O_RDONLY|O_TRUNC undefined.
    if ((openBits & kAccessMask) == host::kOpenReadOnly) return -1;
    flags |= O_TRUNC;
  }
  if (openBits & host::kOpenCreate) {
    flags |= O_CREAT;
    if (openBits & host::kOpenExclusive) flags |= O_EXCL;
  }
  return flags;
}

// Windows has no write-only files: a created file is always readable.
mode_t CreationMode(uint32_t permissionBits) {
  mode_t mode = S_IRUSR | S_IRGRP | S_IROTH;
  if (permissionBits & host::kPermissionWrite) mode |= S_IWUSR | S_IWGRP | S_IWOTH;
  return mode;
}

}  // namespace

extern "C" {

int32_t Z_PlainOpen(const char16_t* name, uint32_t openBits, uint32_t permissionBits) {
  if (name == nullptr) return host::kInvalidHandle;
  try {
    const int flags = PosixOpenFlags(openBits);
    if (flags < 0) return host::kInvalidHandle;
    const std::string path = pexolt::os::ToUtf8(name);
    if (path.empty()) return host::kInvalidHandle;
    int fd;
    do {
      fd = ::open(path.c_str(), flags, CreationMode(permissionBits));
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : host::kInvalidHandle;
  } catch (...) {
    return host::kInvalidHandle;
  }
}

int32_t Z_PlainRead(int32_t handle, void* buffer, uint32_t count) {
  if (buffer == nullptr && count != 0) return -1;
  // The result must fit the 32-bit return value.
  const uint32_t wanted = std::min<uint32_t>(count, std::numeric_limits<int32_t>::max());
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < wanted) {
    const ssize_t got = ::read(handle, bytes + done, wanted - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<uint32_t>(got);
  }
  if (wanted == 0 && ::fcntl(handle, F_GETFD) < 0) return -1;
  return static_cast<int32_t>(done);
}

int32_t Z_PlainWrite(int32_t handle, const void* buffer, uint32_t count) {
  if (count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return -1;
  if (buffer == nullptr && count != 0) return -1;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(handle, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<uint32_t>(put);
  }
  if (count == 0 && ::fcntl(handle, F_GETFD) < 0) return -1;
  return static_cast<int32_t>(done);
}

int32_t Z_PlainSeek(int32_t handle, int32_t offset, int32_t origin) {
  int whence;
  switch (origin) {
    case host::kSeekStart: whence = SEEK_SET; break;
    case host::kSeekCurrent: whence = SEEK_CUR; break;
    case host::kSeekEnd: whence = SEEK_END; break;
    default: return -1;
  }
  const off_t before = ::lseek(handle, 0, SEEK_CUR);
  if (before < 0) return -1;
  const off_t after = ::lseek(handle, offset, whence);
  if (after < 0) return -1;
  if (after > std::numeric_limits<int32_t>::max()) {
    // Unreportable position: leave the file where it was.
    ::lseek(handle, before, SEEK_SET);
    return -1;
  }
  return static_cast<int32_t>(after);
}

int32_t Z_PlainClose(int32_t handle) {
  // On Linux the descriptor is released even when close reports EINTR, so
  // retrying could close a descriptor another thread has just opened.
  return ::close(handle) == 0 ? 0 : -1;
}

}  // extern "C"
