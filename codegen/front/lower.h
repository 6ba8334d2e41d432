// Lowering of sizeof, member access, calls and the variadic intrinsics into
// the forms that instruction selection covers, and the lowering of a truth
// value computed by "&&" or "||" into jumps.
#ifndef WEX_CODEGEN_FRONT_LOWER_H
#define WEX_CODEGEN_FRONT_LOWER_H

#include <cstdint>

struct tnode;
struct symbol;
struct vector;

// Tree visitors (treeWalk form).
tnode *membVisitor(void *context, tnode *node, uint8_t conditional, uint8_t control, uint8_t used);
tnode *markCallAssignVisitor(void *context, tnode *node, uint8_t conditional, uint8_t control, uint8_t used);

// Distributes an argument tree into argument-passing statements of the
// CALLARGS node q; side effects of the arguments go to the call's list.
void flattenArgs(tnode *call, tnode *q, tnode *args);
// One argument-passing statement at the front of q's list.
void argAssign(tnode *q, symbol *fn, tnode *arg);
// The running parameter offset of a called function: the bytes of the
// arguments passed in memory by the call being lowered.
uint32_t funcArgOffset(const symbol *fn);

// Appends the statements that compute the truth value of e ("&&" or "||")
// into the target x by jumps; op is an assignment operator or FORCE (x is
// then the FORCE node, which is consumed). Returns x, or for FORCE the final
// LABEL, which the caller appends.
tnode *logicalValueLower(uint32_t op, tnode *x, tnode *e, vector *out);

#endif
