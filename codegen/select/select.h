// Statement code generation of the baseline/mid-range code generator: the
// rewrite loop, the tree-pattern matcher that covers a statement with code
// rules and chooses its registers, and the template expander that turns the
// chosen rules into assembly lines.
#ifndef WEX_CODEGEN_SELECT_SELECT_H
#define WEX_CODEGEN_SELECT_SELECT_H

#include <cstdint>

#include "codegen/front/backend.h"
#include "codegen/select/predicates.h"

struct tnode;

// Failure codes of the matcher (0 is success).
enum : uint8_t {
    MATCH_NOCOVER = 1,       // no rule fits the shape, mode or predicates
    MATCH_CONFLICT = 2,      // a register conflict, registers in the conflict set
    MATCH_RESERVED = 4,      // a conflict the caller's wishes or reservations caused
    MATCH_DROPPED = 7,       // every candidate was dropped without a failure bit
};

enum : uint32_t {
    MATCH_DEPTH_MAX = 1000,  // deeper matching is reported and cut short
    REWRITE_MAX = 30,        // rewrites of one statement before the loop is fatal
};

// ---- Statements (gen_statement is declared in backend.h) ----------------------
// gen_statement takes the tree over and frees it once its code is written.
uint32_t gen_match(tnode *tree, uint32_t goal, reg_set avail);
void emit_tree(tnode *tree);
void emit_node(tnode *node);
void emit_postTemplates(tnode *node);
void node_initRegs(tnode *node);
reg_set node_regsUsed(tnode *node);
tnode *gen_checkRecursion(void *context, tnode *node, uint8_t, uint8_t, uint8_t);
// The registers the function a call reaches uses (known false: no target
// information, any register may be used).
const bitset *call_targetRegs(const tnode *call, bool &known);
tnode *collect_callRegs(void *set, tnode *node, uint8_t, uint8_t, uint8_t);
// One rewrite somewhere in the tree: the tree that takes its place, or none
// when nothing was rewritten.
tnode *rewrite_apply(tnode *tree);
// A rewrite rule's text as intermediate code for the node (an empty text
// after message 712).
const char *rewrite_text(tnode *node, const char *text);
reg_set match_newSet(void);

// Set when a dereferenced pointer's targets need registers not available.
extern uint8_t cg_ptrConflict;

// ---- Matcher -----------------------------------------------------------------
uint8_t match(tnode *node, uint32_t goal, reg_set avail, reg_set reserved, reg_set wanted);
uint32_t node_resultReg(tnode *node);
void node_valueRegs(tnode *node);
reg_set loc_regs(tnode *node, int level, uint32_t *single);
void rset_childWanted(reg_set *dest, reg_set wanted, uint32_t reg);

// ---- Template expander -----------------------------------------------------------
void expand(tnode *node, const char *text, int level);
// The software-stack push depth of the function being emitted.
extern int16_t incstack;
// Clears the expander's byte counters and line state (a new function or run).
void expand_reset(void);
// Ends the operand field of the line (after a template's last line).
void expand_clearOperandField(void);
// The byte counters, which must both be 0 between template levels.
int16_t expand_zero(void);
int16_t expand_base(void);
// The pending source comment written at the end of the current line.
extern const char *expand_comment;

#endif
