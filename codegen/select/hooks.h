// What statement code generation and the template expander ask of the
// target: mnemonic and prefix texts, operand texts of registers and
// temporaries, frame offsets, the extraspecial escapes and the known-bit
// tracker.
#ifndef WEX_CODEGEN_SELECT_HOOKS_H
#define WEX_CODEGEN_SELECT_HOOKS_H

#include <cstdint>

#include "codegen/front/backend.h"

struct tnode;
struct symbol;

// The extraspecial escape n for the node at a rule level; the result is the
// expander's new byte offset.
int do_extraspecial(tnode *node, int n, int zero, int level);
// Class letter of the arithmetic helpers for the node's type ("a", "l", "f").
const char *arith_prefix(const tnode *node);
// Type letters of the arithmetic helper of a binary node.
const char *arith_suffix(tnode *node);
// Byte-selector prefix ("low(", "high(" ...) of part byte of size parts.
const char *half_prefix(tnode *node, int byte, int size);
// Size letter of a helper name for a size in bytes, in the given form.
const char *putwsize(uint32_t size, int form);
// Read-modify-write mnemonic of the operator, or none.
const char *rmw_mnemonic(uint32_t op, tnode *node, int variant);
// Byte of the single set (or, complemented, clear) bit of a constant.
int const_bitByte(tnode *node);
// Writes the operand text of a temporary (register number 99 or more).
void operand_bankAddr(tnode *node, uint32_t temp);
// Writes the operand text of a register.
void reg_operandText(tnode *node, uint32_t reg, int sign);
// Offset of an auto or parameter of a reentrant function from the stack pointer.
int frame_offset(symbol *sym);
// The function's frame-offset field.
int func_frameOffset(symbol *fn);
// The target's look at a frame address the C letter wrote.
void expand_hook(int offset);
// The expander has written a line of a template (its line end follows).
void expand_lineEnd(void);
// After a LABEL statement of a function.
void emit_afterHook(tnode *tree);
// Marks eeprom accesses; false when the node must not be rewritten.
bool tree_markEeprom(tnode *node);
// The known-bit tracker around a call's code.
void track_callEntry(tnode *node);
void track_callReturn(tnode *node);
// A value that would have to be pushed or popped around a sibling's code:
// the target cannot, and says so (message 687).
void err_pushreg(reg_set regs);
void err_popreg(reg_set regs);

// Written by the expander itself: a register's name, a temporary's offset.
void emit_regName(uint32_t reg);
void emit_tempOffset(uint32_t temp);

#endif
