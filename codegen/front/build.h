// The tree builder: every operator node is made here, typed, given its
// pointer-graph bookkeeping and checked; beside it the conversions, the
// constant range test and the small rewrites the optimiser applies.
#ifndef WEX_KOR_BUILD_H
#define WEX_KOR_BUILD_H

#include <cstdint>

struct tnode;
struct ctype;
struct symbol;
struct ptrnode;
struct ptrset;

// Set by the whole-program stage while it replaces reads of never-stored
// globals by their values.
extern uint8_t const_replace_on;

// Builds an operator node over the operands (taking ownership of them); some
// operators yield a replacement tree instead of a new node.
tnode *buildtree(uint32_t op, tnode *l, tnode *r);
// The operand, or its value when it reads an object whose value is known.
tnode *operandSubst(tnode *tree);
// The tree converted to the type of the TYPE node (which is not consumed).
tnode *treeConv(tnode *tree, tnode *type_node);
// The tree converted to a type (treeConv through a TYPE node made for it,
// which counts as no change of the trees).
tnode *treeConvTo(tnode *tree, ctype *type);
// Converts the CONST c in place to the type of target.
void convConst(const tnode *target, tnode *c);
void convConstCopy(const tnode *target, tnode *c);
// True when op is CONST and the value lies in the range of the node's type.
bool constInRange(uint32_t op, int64_t value, const tnode *node);
// "%", "*", "/" and their assignments by a power of two as mask or shift.
tnode *pow2Reduce(tnode *node);
tnode *treeMulConst(tnode *tree, int64_t c);
// Pushes a "!" into its operand where it can.
tnode *foldNot(tnode *n);
void checkVoidPtrArith(const tnode *n);
// Links the pointer nodes of all members of a structured object; visited is
// a symbol set the caller makes and destroys.
void memberTargetsAdd(symbol *sym, ptrnode *node, uint32_t level, ptrset *visited);

#endif
