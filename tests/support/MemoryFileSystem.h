// SPDX-License-Identifier: Apache-2.0
// A host's own file routines over files held in memory, for observing what
// goes through the kernel's current routine set: every call is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/Orvane.h"

namespace pexolt::testing {

class MemoryFileSystem {
 public:
  struct Call {
    std::string op;  // open, read, write, seek, close
    int32_t handle;
    uint32_t count;  // bytes asked for (read, write)
    int32_t result;
  };

  // Only one instance at a time: the routines are plain C functions.
  MemoryFileSystem();
  ~MemoryFileSystem();
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // Installs the routines as the kernel's current set; Uninstall puts the
  // previous set back. The destructor uninstalls.
  void Install();
  void Uninstall();

  void AddFile(const std::u16string& name, std::string bytes);
  bool Exists(const std::u16string& name) const { return files_.count(name) != 0; }
  const std::string& Contents(const std::u16string& name) const { return files_.at(name); }
  // Opens a file as the host would for its own handle (not recorded).
  int32_t HostOpen(const std::u16string& name);

  std::vector<Call> CallsOf(const std::string& op) const;
  std::vector<uint32_t> ReadSizes() const;
  std::vector<int32_t> ReadResults() const;
  size_t OpenHandleCount() const { return handles_.size(); }
  bool IsHandleOpen(int32_t handle) const { return handles_.count(handle) != 0; }
  void ClearCalls() { calls_.clear(); }

  // True when the kernel's current routines are this file system's: probes
  // with an open of a name that only this file system knows.
  bool IsCurrentSet();

  // Makes the next open of any name fail.
  void FailOpens(bool fail) { failOpens_ = fail; }

  // Makes the n-th call (n >= 1, counted from now) of the routine `op` (open,
  // read, write, seek, close) fail as a broken device would: open makes no
  // file and gives an invalid handle, read and write move no byte, seek keeps
  // the position, close releases the handle; each answers -1. 0 disarms. The
  // probe of IsCurrentSet is not counted.
  void FailNthCall(const std::string& op, uint32_t n);
  // Makes every read that delivers bytes report `extra` more than it delivered,
  // as a host routine breaking its contract would.
  void OverstateReads(int32_t extra) { overstatement_ = extra; }
  // True when the failure armed by FailNthCall has struck.
  bool FailureFired() const { return failureFired_; }

 private:
  struct OpenFile {
    std::u16string name;
    int64_t position = 0;
  };

  static int32_t Open(const char16_t* name, uint32_t openBits, uint32_t permissionBits);
  static int32_t Read(int32_t handle, void* buffer, uint32_t count);
  static int32_t Write(int32_t handle, const void* buffer, uint32_t count);
  static int32_t Seek(int32_t handle, int32_t offset, int32_t origin);
  static int32_t Close(int32_t handle);

  // True when this call of `op` is the one armed to fail.
  bool Strikes(const char* op);

  static MemoryFileSystem* instance_;

  std::map<std::u16string, std::string> files_;
  std::map<int32_t, OpenFile> handles_;
  std::vector<Call> calls_;
  int32_t nextHandle_ = 1000;
  bool failOpens_ = false;
  int32_t overstatement_ = 0;
  std::string failingOp_;
  uint32_t failCountdown_ = 0;
  bool failureFired_ = false;
  bool probing_ = false;
  bool installed_ = false;
  ZFileRoutine table_[host::kFileRoutineSlots] = {};
};

}  // namespace pexolt::testing
