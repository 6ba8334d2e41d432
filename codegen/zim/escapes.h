// The extraspecial escapes of the baseline/mid-range templates (do_extraspecial,
// declared in codegen/select/hooks.h with the other text helpers of the
// expander) and the questions they ask of an operand.
#ifndef WEX_CODEGEN_ZIM_ESCAPES_H
#define WEX_CODEGEN_ZIM_ESCAPES_H

#include <cstdint>

struct tnode;

// The operand text of the node's result at the rule level is an immediate
// value (a literal or an address constant), not a register or memory.
bool operand_isLiteral(tnode *node, int level);
// The tree is a plain address expression.
bool tree_isAddrExpr(tnode *node);
// "^0%Xh" with the bank's start (its low byte when truncating) for a bank of 1
// or more, nothing for 0 and common memory, "&0%xh" with the bank size less
// one for an unknown bank; the bank is remembered.
void emit_bankOffsetMask(int32_t bank, bool truncate);
// The bank the escapes remembered last.
int32_t escape_lastBank(void);
// Forgets the label facts, the copy-loop state and the remembered bank (a new
// pass).
void escapes_reset(void);

#endif
