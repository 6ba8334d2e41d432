// Layout: every statement gets its byte position and size, branches, jumps
// and calls their short or long form, and every psect its size.
#ifndef WEX_ASSEMBLER_LAYOUT_H
#define WEX_ASSEMBLER_LAYOUT_H

#include <cstdint>

#include "assembler/value.h"

struct asm_stmt;
struct asm_sym;

// Gives every psect without a delta the delta 1, then lays out every psect
// that has statements. (Also declared in passes.h for the driver.)
void size_all_psects(void);
// Lays out one psect. Sizes start at their shortest forms and only grow, so
// the passes end; the result is the psect's `laid_size`, every statement's
// `op_addr`/`op_size` and every label's value.
void size_psect(asm_sym *psect);
// The form the optimiser and procedural abstraction call: skips psects
// without statements.
void size_psect_if_any(asm_sym *psect);

// Whether MOVFF can use its two-word form.
bool movff_is_short(const asm_stmt *s);
// The psect a value lies in: a psect-relative value's psect, a symbol's
// value's psect (or, for a symbol that names another symbol, that one's
// psect); null otherwise.
asm_sym *value_psect(const asm_value *v);
// Whether a psect's addresses are final (abs and ovrld).
bool psect_is_absolute(const asm_sym *psect);

// The displacement target - (address + 2) in bytes of a branch, jump or
// call whose target lies in its own psect (or is a constant in an absolute
// psect); false for any other target.
bool branch_displacement(const asm_stmt *s, int64_t *d, bool quiet);

// Bytes a data directive reserves for each element: the element size, or
// the psect's delta when that is larger. Layout and encoder both use it.
unsigned data_element_bytes(const asm_stmt *s);

#endif
