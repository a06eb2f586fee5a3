// SPDX-License-Identifier: Apache-2.0
// The kernel's export table by ordinal, as the filter binds it.
#include "host/Orvane.h"

namespace {

struct OrdinalEntry {
  host::KernelOrdinal ordinal;
  void* routine;
};

// Builds the ordinal and the address from one name, so an entry cannot pair a routine with
// another's ordinal. The enumerator must be spelled exactly like the function.
#define ORVANE_ENTRY(name) {host::KernelOrdinal::name, reinterpret_cast<void*>(&name)}

// Order is free, because the lookup compares every entry until one matches.
const OrdinalEntry kExports[] = {
    ORVANE_ENTRY(Z_ExchangeFileRoutines),
    ORVANE_ENTRY(Z_DisposeBitmap),
    ORVANE_ENTRY(Z_ReadBitmapRow),
    ORVANE_ENTRY(Z_AllocMemory),
    ORVANE_ENTRY(Z_FreeMemory),
    ORVANE_ENTRY(Z_MemoryCompare),
    ORVANE_ENTRY(Z_MemoryCopy),
    ORVANE_ENTRY(Z_MemorySet),
    ORVANE_ENTRY(Z_PlainClose),
    ORVANE_ENTRY(Z_PlainOpen),
    ORVANE_ENTRY(Z_PlainRead),
    ORVANE_ENTRY(Z_PlainSeek),
    ORVANE_ENTRY(Z_PlainWrite),
    ORVANE_ENTRY(Z_CloseFile),
    ORVANE_ENTRY(Z_OpenFile),
    ORVANE_ENTRY(Z_ReadFile),
    ORVANE_ENTRY(Z_SeekFile),
    ORVANE_ENTRY(Z_WriteFile),
    ORVANE_ENTRY(Z_GetDefaultXResolution),
    ORVANE_ENTRY(Z_GetDefaultYResolution),
    ORVANE_ENTRY(Z_BeginRowAccess),
    ORVANE_ENTRY(Z_EndRowAccess),
};

#undef ORVANE_ENTRY

}  // namespace

// Returns null for an ordinal not in the table. The pointer is untyped, so the caller must cast it
// back to the routine's exact signature before calling.
extern "C" void* Orvane_ProcByOrdinal(uint32_t ordinal) {
  for (const OrdinalEntry& entry : kExports) {
    if (static_cast<uint32_t>(entry.ordinal) == ordinal) return entry.routine;
  }
  return nullptr;
}
