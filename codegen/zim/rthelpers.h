// The run-time helper routines that the floating-point rules call: which one
// a tree node calls, and the helper's function symbol per interrupt level.
// The call graph links every caller to its helpers, so the compiled stack
// places each helper's parameter block "?NAME" like any function's block,
// and the rules select the bank where it was placed.
#ifndef WEX_CODEGEN_ZIM_RTHELPERS_H
#define WEX_CODEGEN_ZIM_RTHELPERS_H

#include <cstdint>

struct tnode;
struct symbol;

// The helper's name without a level prefix ("___ftadd"), or null when the
// node is done in line.
const char *float_helperName(const tnode *node);
// Bytes of a helper's parameter block (its operands, or its result when that
// is wider).
uint32_t float_helperBlock(const char *name);
// The helper a function calls for the node, made on first use, with the
// prefix of the caller's interrupt level ("i1___ftadd"); null for a node
// done in line.
symbol *float_helperFor(const symbol *caller, uint32_t level, const tnode *node);
// The helper called by a node of the function being written.
symbol *float_helperHere(const tnode *node);

#endif
