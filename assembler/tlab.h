// Numeric temporary labels ("3:" defined, "3f"/"3b" referred to).
#ifndef WEX_ASSEMBLER_TLAB_H
#define WEX_ASSEMBLER_TLAB_H

#include <cstdint>

struct asm_stmt;

// A walk over a psect's statements calls tlab_reset first and tlab_define at
// every temporary-label statement it passes.
void tlab_reset(void);
void tlab_define(uint64_t number, asm_stmt *label);
// The label statement a reference from `from` means: the nearest one with
// the number after it (direction 414) or before it (415) in its psect.
// None: error 803 and null.
asm_stmt *tlab_find(const asm_stmt *from, uint64_t number, int direction);

#endif
