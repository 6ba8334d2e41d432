// The rewriting visitor of the tree optimiser, per-operator phase. Until
// the operator groups stand, the general phase's result is kept as it is.
#include "codegen/front/optimise.h"

tnode *optOperatorPhase(tnode *node) { return node; }
