// The tree optimiser: a canonicalising pre-pass, then rewriting walks until
// nothing changes (nine at most), the deferred optimiser message and the
// simplification of constant branches and bit-field stores at the root.
#ifndef WEX_CODEGEN_FRONT_OPTIMISE_H
#define WEX_CODEGEN_FRONT_OPTIMISE_H

#include <cstdint>

struct tnode;

// The most rewriting walks of one optimiser call.
enum : uint32_t { OPT_MAX_WALKS = 9 };

// Re-entrant: the conditional-operator rule optimises a sub-tree.
tnode *treeOptimise(tnode *tree);
// Set while the whole program is compiled, after every function's
// statements were lowered: no "&&" or "||" is made of widened truth values
// then, as nothing would take its value out of the statement any more.
extern bool opt_afterLowering;
tnode *preOptVisitor(void *context, tnode *node, uint8_t conditional, uint8_t control, uint8_t used);
tnode *optVisitor(void *context, tnode *node, uint8_t conditional, uint8_t control, uint8_t used);

// The optimising condition: global optimisation above 1, the reentrant
// stack model, or a reentrant function being compiled.
bool optimising(void);
// A CONST of the node's type with the value, after the operands that have
// side effects or read volatile data (joined by ";"); the node is consumed.
tnode *constWithEffects(tnode *node, uint64_t value);
// True when the storage the left operand names may be read or written by
// the right operand; cached in the node.
bool assignOverlap(tnode *node);
// A compound assignment to a boolean lvalue as plain assignments (through
// temporaries when the lvalue has side effects); the node is consumed, or
// returned as it is for an operator it does not handle.
tnode *boolCompoundAssign(tnode *node);

// The per-operator rules that follow the general phase of optVisitor.
tnode *optOperatorPhase(tnode *node);

// Walks made by the last outermost optimiser call (tests).
uint32_t optWalkCount(void);

#endif
