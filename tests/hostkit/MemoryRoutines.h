// SPDX-License-Identifier: Apache-2.0
// An in-memory file-routine set installed as the kernel's current set for the
// life of the object (one at a time): shows what reaches the current routines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/Orvane.h"
#include "tests/hostkit/ImageFixtures.h"

namespace hostkit_test {

class MemoryRoutines {
 public:
  struct OpenCall {
    std::u16string name;
    uint32_t openBits;
    uint32_t permissionBits;
  };

  MemoryRoutines();   // installs
  ~MemoryRoutines();  // puts the previous set back
  MemoryRoutines(const MemoryRoutines&) = delete;
  MemoryRoutines& operator=(const MemoryRoutines&) = delete;

  bool Has(const std::u16string& name) const { return files_.count(name) != 0; }
  const Bytes& Contents(const std::u16string& name) const { return files_.at(name); }
  const std::vector<OpenCall>& opens() const { return opens_; }
  size_t openHandles() const { return handles_.size(); }

  void FailWrites(bool fail) { failWrites_ = fail; }

 private:
  static int32_t Open(const char16_t* name, uint32_t openBits, uint32_t permissionBits);
  static int32_t Read(int32_t handle, void* buffer, uint32_t count);
  static int32_t Write(int32_t handle, const void* buffer, uint32_t count);
  static int32_t Seek(int32_t handle, int32_t offset, int32_t origin);
  static int32_t Close(int32_t handle);

  struct Handle {
    std::u16string name;
    size_t position;
  };

  static MemoryRoutines* current_;
  ZFileRoutine slots_[host::kFileRoutineSlots] = {};
  std::map<std::u16string, Bytes> files_;
  std::map<int32_t, Handle> handles_;
  std::vector<OpenCall> opens_;
  int32_t nextHandle_ = 500;
  bool failWrites_ = false;
};

}  // namespace hostkit_test
