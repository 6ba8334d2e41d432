// Statement preparation and lowering: a statement tree becomes the simple
// statements that instruction selection covers one at a time.
#ifndef WEX_CODEGEN_FRONT_PREPARE_H
#define WEX_CODEGEN_FRONT_PREPARE_H

#include <cstdint>

struct tnode;
struct vector;
struct ctype;

// Calls assigned with ":=" marked, members, calls and sizeof lowered,
// constants folded, then optimised; none for none.
tnode *treePrepare(tnode *tree);
// Forgets what the nodes of a tree knew of their side effects (a part of it
// has become a statement of its own).
void treeForgetSideEffects(tnode *tree);
// Appends the simple statements of a prepared statement to the vector (the
// statement's comment goes with the first of them); the result is 1 when a
// part of the statement was dropped for having no effect.
uint32_t stmtLower(tnode *tree, vector *out);
// The worker of stmtLower, re-entered for the parts of a statement.
uint32_t lowerCondJump(tnode *tree, vector *out);
// Appends the statements that store the conditional value c ? a : b into
// the target (op an assignment operator or FORCE, whose node is then the
// target and is consumed); returns the target, or for FORCE the final
// LABEL, which the caller appends.
tnode *lowerCondValue(uint32_t op, tnode *target, tnode *c, tnode *a, tnode *b, vector *out);

#endif
