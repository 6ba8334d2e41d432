// The optimiser stops after nine rewriting walks when its rules never
// settle: here the target's evaluation classes of two leaves flip on every
// question, so the commutative reordering exchanges the operands on every
// walk.
#include <gtest/gtest.h>

#include "support/alert.h"
#include "codegen/front/backend.h"
#include "codegen/front/fold.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/tree.h"
#include "tests/codegen/build/cgbuild_harness.h"

namespace {
unsigned questions;

// The reordering asks for the right operand's class, then the left one's.
uint32_t flipping_class(tnode *node)
{
    const bool flip = (questions / 2) % 2 != 0;
    questions++;
    if (node->t_op == ID)
        return (node->t_sym == cgtree::sym("a")) != flip ? 2 : 5;
    return uint32_t(dopetab[node->t_op] & 0xF);
}

TEST(CgOptBound, NineWalksAtMost)
{
    cgbuild::fresh();
    fold_operandClass = flipping_class;
    globopt_level = 0;
    tnode *t = treeOptimise(cgbuild::read("* _a _b"));
    EXPECT_EQ(optWalkCount(), OPT_MAX_WALKS);
    treeFree(t);
    // A tree the rules leave alone is walked once.
    t = treeOptimise(cgbuild::read("/ _a _b"));
    EXPECT_EQ(optWalkCount(), 1u);
    treeFree(t);
    fold_operandClass = target_operandClass;
}

}    // namespace
