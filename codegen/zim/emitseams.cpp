// The least of the final output that the escapes need: weak, so that the
// owning module's definition takes its place.
#include "codegen/zim/emitseams.h"

__attribute__((weak)) void final_addTableLevels(uint32_t) {}
