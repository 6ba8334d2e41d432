// What the optimiser knows about W, the carry and BSR while it walks a
// psect, and whether the value a resource holds can still be read later.
// Both are conservative: in doubt, W is unknown and a value is used.
#ifndef WEX_ASSEMBLER_REG_H
#define WEX_ASSEMBLER_REG_H

#include <cstdint>

#include "assembler/stmt.h"

// Resources asked of nxtuse.
enum reg_resource : int { RES_W, RES_C, RES_Z, RES_N, RES_BSR };

// Forgets W (literal and copy), and the carry and bank state with `all`.
void reg_forget_all(bool all);
void reg_forget_w(bool also_literal);
bool reg_w_known(void);
int64_t reg_w_value(void);
// W now holds the operand: a literal replaces the W literal, a register
// becomes the W copy, anything else forgets both.
void reg_set_w(const asm_operand *op, bool forget_copy);
// The register the operand names has been written.
void reg_note_write(const asm_operand *op);
// The register W is known to copy, or null.
const asm_operand *reg_w_copy(void);
const asm_operand *reg_w_literal(void);
void reg_carry_update(const asm_stmt *s);
// -1 unknown, 0 clear, 1 set.
int reg_carry(void);
void reg_set_carry(int state);
bool reg_bank_known(void);
const asm_value *reg_bank(void);
void reg_set_bank(const asm_value *v);   // null: unknown
// The latest statement before s that changes W computed W by arithmetic or
// logic and was not itself skippable.
bool reg_w_from_alu(const asm_stmt *s);

// Whether the value the resource holds before `start` may be read before it
// is overwritten, scanning from `start` up to `stop`.
bool nxtuse(reg_resource r, asm_stmt *start, asm_stmt *stop);

#endif
