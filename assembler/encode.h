// Encoding: statements become instruction words, data bytes and relocations
// for the high-end cores, in object mode (through the object file's
// add_reloc) or in listing mode (words handed to the listing).
#ifndef WEX_ASSEMBLER_ENCODE_H
#define WEX_ASSEMBLER_ENCODE_H

#include <cstdint>

#include "value.h"

struct asm_stmt;
struct asm_sym;

// Encodes one laid-out statement at its psect's `p_curr` and advances it.
// A new psect (or the first statement of one) restarts `p_curr` at 0.
void emobj(asm_stmt *s, int listing);

// A copy of an operand prepared for encoding, as seen from statement `at`:
// symbols replaced by their values, `$` and temporary-label references by
// psect-relative positions, values in absolute psects by constants,
// operator trees resolved operand by operand and simplified. With `quiet`
// (layout) nothing is reported and no reference is counted.
asm_value resolve_operand(const asm_value *v, const asm_stmt *at, bool quiet = false);

// Whether a constant operand fits an unsigned or signed field of `width`
// bits; relocatable operands always pass. With `report` a failing constant
// gives message 1339 once per position.
bool check_operand_range(const asm_value *v, unsigned width, bool is_signed, bool report);

// Listing mode: where encoded words go. Each word comes with its fixed bits,
// the value that fills its low `width` bits (null for none) and its byte
// count; after every statement its address (position / delta,
// psect-relative unless the psect is absolute) is handed over; ORG and DS
// start a new relocatable-listing section.
struct emobj_listing_hooks {
    void (*code_word)(uint64_t word, const asm_value *value, unsigned width, unsigned nbytes);
    void (*address)(asm_stmt *s, const asm_value *address);
    void (*new_section)(void);
};
// Null removes the hooks (listing mode then only advances `p_curr`).
void emobj_set_listing_hooks(const emobj_listing_hooks *hooks);

#endif
