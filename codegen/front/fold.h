// Constant folding of expression trees and the helpers the tree optimiser
// uses for reassociation and narrowing.
#ifndef WEX_CODEGEN_FRONT_FOLD_H
#define WEX_CODEGEN_FRONT_FOLD_H

#include <cstdint>
#include <vector>

struct tnode;
struct ctype;

// The optimiser's deferred message: the number of one warning that the
// outermost optimiser call reports after its rounds (0: none). The folder
// sets it to 768; the rewrite rules to 762..767.
extern uint32_t opt_pending_msg;

// Folds a whole statement (post-order; left before right under a ";" root).
tnode *treeFold(tnode *tree);
// The folding visitor (treeWalk form); returns the folded node or the node.
tnode *foldVisitor(void *context, tnode *node, uint8_t conditional, uint8_t control, uint8_t used);
// Simplifies a CONV node.
tnode *foldConv(tnode *n);

// A term of a sum: tree times coefficient.
struct term_rec {
    tnode *tree;
    int64_t coef;
    uint32_t serial;
};
// The module's term vector that collectTerms fills and the optimiser sorts,
// merges and empties.
std::vector<term_rec> &termVector(void);
// Splits a sum into terms (the sum's operator nodes are freed).
void collectTerms(tnode *t, int64_t c);
// Sort order of terms: negative when a goes first.
int cmpTerms(const term_rec *a, const term_rec *b);

// Puts a commutative node's operands in canonical order and regroups
// constant terms of an associative operator.
tnode *commuteReassoc(tnode *n);
// The evaluation-order classes the reordering compares (the target's
// target_operandClass; tests may give their own).
extern uint32_t (*fold_operandClass)(tnode *node);
// Moves negations out of sums and differences.
tnode *negCanonicalise(tnode *n);
// A constant's value as its type holds it: a signed type narrower than 8
// bytes has its sign extended (folds that mask leave it zero-extended).
int64_t constValueOf(const tnode *typed, uint64_t v);
// A one-bit field that holds 0 or 1 (a signed one holds 0 or -1).
bool isZeroOneField(const tnode *n);
// False when comparing x with the constant c by op can have only one outcome.
bool cmpConstInRange(const tnode *x, const tnode *c, uint32_t op);
// The value of "x op c" when cmpConstInRange found c outside x's range.
bool cmpConstOutcome(const tnode *x, const tnode *c, uint32_t op);
// The narrow operand below widening conversions that the expression can be
// computed on, through operators with the low-bytes (truncSource) or
// zero-extension (zextSource) flag; none when there is none. zextSource
// answers only when x's value is the source's value zero-extended.
tnode *truncSource(tnode *x);
tnode *zextSource(tnode *x);
// The integer type of offsets into a pointer node's targets.
ctype *ptrOffsetType(tnode *n, uint8_t cls);
bool isByteShift(const tnode *n);

#endif
