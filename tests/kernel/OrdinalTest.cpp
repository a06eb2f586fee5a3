// SPDX-License-Identifier: Apache-2.0
// The export table by ordinal that the filter binds the kernel with.
#include <gtest/gtest.h>

#include "host/Orvane.h"

namespace kernel_test {
namespace {

using host::KernelOrdinal;

// Compares function addresses, so a table entry that leads to a different routine fails even when
// both routines behave alike.
TEST(KernelOrdinals, EachOrdinalNamesItsRoutine) {
  struct Case {
    KernelOrdinal ordinal;
    void* routine;
  };
// One token supplies both the enumerator and the function's address, so a row cannot pair an
// ordinal with another routine's name. The cast to void* lets routines of different signatures
// share one array.
#define ENTRY(name) {KernelOrdinal::name, reinterpret_cast<void*>(&name)}
  const Case cases[] = {
      ENTRY(Z_ExchangeFileRoutines), ENTRY(Z_DisposeBitmap), ENTRY(Z_ReadBitmapRow),
      ENTRY(Z_AllocMemory),          ENTRY(Z_FreeMemory),    ENTRY(Z_MemoryCompare),
      ENTRY(Z_MemoryCopy),           ENTRY(Z_MemorySet),     ENTRY(Z_PlainClose),
      ENTRY(Z_PlainOpen),            ENTRY(Z_PlainRead),     ENTRY(Z_PlainSeek),
      ENTRY(Z_PlainWrite),           ENTRY(Z_CloseFile),     ENTRY(Z_OpenFile),
      ENTRY(Z_ReadFile),             ENTRY(Z_SeekFile),      ENTRY(Z_WriteFile),
      ENTRY(Z_GetDefaultXResolution), ENTRY(Z_GetDefaultYResolution),
      ENTRY(Z_BeginRowAccess),       ENTRY(Z_EndRowAccess),
  };
#undef ENTRY
  for (const Case& c : cases) {
    SCOPED_TRACE("ordinal " + std::to_string(static_cast<uint32_t>(c.ordinal)));
    EXPECT_EQ(Orvane_ProcByOrdinal(static_cast<uint32_t>(c.ordinal)), c.routine);
  }
}

TEST(KernelOrdinals, OtherOrdinalsHaveNoRoutine) {
  // The list includes both ends of the uint32_t range: a number outside the table has to give
  // null, not an index past its end.
  for (uint32_t ordinal : {0u, 1u, 61u, 63u, 136u, 143u, 186u, 368u, 401u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Orvane_ProcByOrdinal(ordinal), nullptr) << "ordinal " << ordinal;
  }
}

}  // namespace
}  // namespace kernel_test
