// Numeric temporary labels ("3:" defined, "3f"/"3b" referred to).
#ifndef WEX_ASSEMBLER_TLAB_H
#define WEX_ASSEMBLER_TLAB_H

#include <cstdint>

struct asm_stmt;
struct asm_sym;

// A walk over a psect's statements calls tlab_reset first and tlab_define at
// every temporary-label statement it passes.
void tlab_reset(void);
// Walks are per psect: each psect keeps its own table, and this selects the
// one that tlab_reset and tlab_define work on (null: the shared one).
void tlab_select(const asm_sym *psect);
// Empties the selected table: a fresh layout of a psect enters its labels anew.
void tlab_forget(void);
void tlab_define(uint64_t number, asm_stmt *label);
// The label statement a reference from `from` means: the nearest one with
// the number after it (direction 414) or before it (415) in its psect.
// None: error 803 (unless `report` is off) and null.
asm_stmt *tlab_find(const asm_stmt *from, uint64_t number, int direction, bool report = true);

#endif
