// The kernel's plain file routines as a set that a request installs around its
// own temporary files, and puts back afterwards.
#pragma once

#include <cstdint>

#include "host/orvane.h"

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
  PlainFileRoutines table_;
  bool installed_ = false;
};

}  // namespace pexolt::common
