// SPDX-License-Identifier: Apache-2.0
// The kernel's plain file routines as a set that a request installs around its
// own temporary files, and puts back afterwards.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/Orvane.h"

namespace pexolt::common {

// Ten routine slots: forwarders to Z_PlainOpen, Z_PlainRead, Z_PlainWrite,
// Z_PlainSeek, Z_PlainClose, then five null slots. Exchanging the table with
// the kernel installs its routines and stores the previous set in it; the next
// exchange with the same table puts that set back. Calls come in pairs.
class PlainFileRoutines {
 public:
  PlainFileRoutines();
  PlainFileRoutines(const PlainFileRoutines&) = delete;
  PlainFileRoutines& operator=(const PlainFileRoutines&) = delete;

  void Exchange();

 private:
  ZFileRoutine slots_[host::kFileRoutineSlots];
};

// The kernel keeps one routine set for the whole process. Whatever the filter
// does through that set (reading a host's file by a bare name, installing the
// plain set around its own temporary files) holds this lock, so that requests
// on different threads never run with each other's set in force. Recursive:
// a step holding it may open a nested scope.
class FileRoutinesLock {
 public:
  FileRoutinesLock();
  FileRoutinesLock(const FileRoutinesLock&) = delete;
  FileRoutinesLock& operator=(const FileRoutinesLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

// Keeps track of whether the plain set is installed, so that every path out of
// a step (an exception included) leaves the host's set in force.
class PlainRoutinesScope {
 public:
  PlainRoutinesScope() = default;
  ~PlainRoutinesScope() { PutHostSetBack(); }
  PlainRoutinesScope(const PlainRoutinesScope&) = delete;
  PlainRoutinesScope& operator=(const PlainRoutinesScope&) = delete;

  void InstallPlain() {
    if (!installed_) {
      table_.Exchange();
      installed_ = true;
    }
  }
  void PutHostSetBack() {
    if (installed_) {
      table_.Exchange();
      installed_ = false;
    }
  }

 private:
  FileRoutinesLock lock_;  // first in, last out: held until the host's set is back
  PlainFileRoutines table_;
  bool installed_ = false;
};

}  // namespace pexolt::common
