// Rule predicates of the baseline/mid-range code generator and the small
// target hooks that live beside them.
#ifndef WEX_CODEGEN_SELECT_PREDICATES_H
#define WEX_CODEGEN_SELECT_PREDICATES_H

#include <cstdint>

struct tnode;
struct symbol;

// Set while the tree rewriter runs (the IN_REWRITE predicate).
extern uint8_t in_rewrite;

// The shared first level: a null node gives false; numbers it does not
// answer go to pred_target.
bool pred_first(tnode *node, uint32_t number);
// The target's level; a number it does not answer is the fatal message 689.
bool pred_target(tnode *node, uint32_t number);

// A one-byte pointer to RAM only / to program memory only.
bool is_data_8_ptr(tnode *node);
bool is_code_8_ptr(tnode *node);

// The register that holds the function's return value when it is returned
// in W (1), else 0.
uint32_t func_retInW(symbol *fn);
// Register-variable choice per block asks the target; this target never objects.
bool target_blockHook(void *a, void *b);

#endif
