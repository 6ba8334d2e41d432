// The least of the psect writer and the final output that the escapes and
// switch strategies need: weak, so that the owning modules' definitions
// take their place.
#include "codegen/zim/emitseams.h"

__attribute__((weak)) uint8_t strtab_referenced;
__attribute__((weak)) uint8_t strtab_far;

__attribute__((weak)) uint32_t psect_pendingKind(void) { return 0; }
__attribute__((weak)) void final_addTableLevels(uint32_t) {}
