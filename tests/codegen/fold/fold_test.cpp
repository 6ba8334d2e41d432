// Constant folding: integer operators by the left operand's class, shifts,
// division and remainder at the host's edges, conversions of constants and
// of narrowed expressions, floating folding, negated addends; the term
// collector, the constant range test and the narrow-source finders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/alert.h"
#include "codegen/front/fold.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "tests/codegen/build/cgbuild_harness.h"
#include "tests/codegen/build/stage_rows.h"

using cgbuild::read;
using cgbuild::stage;
using cgbuild::typed;
using cgbuild::check_stage;

namespace {

void fresh()
{
    cgbuild::fresh_loud();
    opt_pending_msg = 0;
}

TEST(CgFold, IntegersBySignedness)
{
    fresh();
    check_stage("fold", {
        {"/ 7 2", "3`l", {}},
        {"/ -7 2", "-3`l", {}},
        {"% -7 2", "-1`l", {}},
        // an unsigned left operand divides as unsigned 64-bit
        {"/ -> -7 `uo 2", "9223372036854775804`uo", {}},
        {"% 5 0", "5`l", {743}},
        {"/ 5 0", "5`l", {743}},
        // the host would trap or overflow on these
        {"/ -> -9223372036854775808 `o -1", "-9223372036854775808`o", {}},
        {"% -> -9223372036854775808 `o -1", "0`o", {}},
        {"* -> 9223372036854775807 `o 2", "-2`o", {}},
        {"+ -> 9223372036854775807 `o 1", "-9223372036854775808`o", {}},
        {"-U -> -9223372036854775808 `o", "-9223372036854775808`o", {}},
        // relations: signed unless the left operand is unsigned
        {"< -1 1", "1`b", {}},
        {"< -> -1 `ui 1", "0`b", {}},
        {"== 3 3", "1`b", {}},
        {"!= 3 3", "0`b", {}},
        {"! 0", "1`b", {}},
        {"~ 0", "-1`l", {}},
        {"&& 2 0", "0`b", {}},
        {"|| 0 3", "1`b", {}},
        {"& 12 10", "8`l", {}},
        {"| 12 10", "14`l", {}},
        {"^ 12 10", "6`l", {}},
        // the result is held as the node's type holds it
        {"+ -> 200 `uc 100", "44`uc", {751}},
        {"+ -> 100 `c 100", "-56`c", {751}},
    });
}

TEST(CgFold, Shifts)
{
    fresh();
    check_stage("fold", {
        {"<< 1 65", "2`l", {}},
        {"<< -> 1 `o 64", "1`o", {}},
        {"<< -> 1 `o -1", "-9223372036854775808`o", {}},
        {">> -8 1", "-4`l", {}},
        {">> -> -8 `o 200", "-1`o", {}},
        // an unsigned left operand is cut to its size and shifted logically
        {">> -> 128 `uc 1", "64`uc", {}},
        {">> -> -1 `ui 4", "4095`ui", {}},
    });
    // An unsigned 1-byte operand in a node of signed type shifts
    // arithmetically within its size.
    for (auto [count, expect] : {std::pair{1, -64}, std::pair{2, -32}}) {
        tnode *t = read(">> -> 128 `uc " + std::to_string(count));
        t->t_type = type_char;
        t = treeFold(t);
        ASSERT_EQ(t->t_op, CONST);
        EXPECT_EQ(t->t_val, expect);
        EXPECT_EQ(t->t_val & 0xFF, count == 1 ? 0xC0 : 0xE0);
        treeFree(t);
    }
}

TEST(CgFold, Conversions)
{
    fresh();
    check_stage("fold", {
        {"-> 300 `uc", "44`uc", {751}},
        {"-> -1 `uc", "255`uc", {}},
        {"-> -1 `c", "-1`c", {}},
        {"-> 3 `b", "1`b", {}},
        {"-> 2 `a", "1`a", {}},
        {"-> .2.7 `i", "2`i", {}},
        {"-> .-2.7 `i", "-2`i", {}},
        {"-> .0.0 `a", "0`a", {}},
        {"-> .0.5 `a", "1`a", {}},
        // no host undefined behaviour for values outside the 64-bit range
        {"-> .nan `o", "0`o", {}},
        {"-> .inf `o", "9223372036854775807`o", {}},
        {"-> .-inf `o", "-9223372036854775808`o", {}},
        {"-> .1e300 `o", "9223372036854775807`o", {}},
        {"-> .70000.0 `ui", "4464`ui", {751}},
        {"-> 3 `d", "3`d", {}},
        {"-> -> -1 `uo `d", "1.84467e+19`d", {}},
        {"-> -> -1 `o `d", "-1`d", {}},
        // a widening of a variable stays; a narrowing reads the low bytes
        {"-> _uc `i", "->`i uc`uc TYPE`i", {}},
        {"-> _a `uc", "a`uc", {752}},
        {"-> _a `ui", "a`ui", {}},
        // the truncation moves into the operands of a low-bytes operator
        {"-> + _a _b `uc", "+`uc ->`uc a`i TYPE`uc ->`uc b`i TYPE`uc", {752}},
        {"-> << _a 3 `uc", "<<`uc ->`uc a`i TYPE`uc 3`l", {}},
        // but not into a shift by the narrower width or more: nothing of
        // the operand is left in the low bytes
        {"-> << _a 8 `uc", "->`uc <<`i a`i 8`l TYPE`uc", {}},
        {"-> << _lg 30 `ui", "->`ui <<`l lg`l 30`l TYPE`ui", {}},
        {"-> ; _a _b `uc", ";`uc a`i b`i", {752}},
        // a zero extension below another widening is not needed
        {"-> -> _uc `ui `l", "->`l uc`uc TYPE`l", {}},
        // a truth value or a bit below a narrowing is not dropped
        {"-> -> _a `a `uc", "->`uc ->`a a`i TYPE`a TYPE`uc", {}},
        {"-> -> _a `b `uc", "->`uc ->`b a`i TYPE`b TYPE`uc", {752}},
        // a division keeps its width
        {"-> / _a _b `uc", "->`uc /`i a`i b`i TYPE`uc", {752}},
    });
}

TEST(CgFold, Floating)
{
    fresh();
    check_stage("fold", {
        {"+ .1.5 .2.25", "3.75`d", {}},
        {"* .1e308 .10.0", "inf`d", {}},
        {"/ .1.0 .0.0", "1`d", {743}},
        {"-U .0.0", "-0`d", {}},
        {"< .2.0 .3.0", "1`b", {}},
        {"== .nan .nan", "0`b", {}},
        {"!= .nan .nan", "1`b", {}},
        {"< .nan .1.0", "0`b", {}},
    });
}

TEST(CgFold, NegatedAddendsAndPendingRelations)
{
    fresh();
    check_stage("fold", {
        {"+ _a -U _b", "-`i a`i b`i", {}},
        {"+ -U _a _b", "-`i b`i a`i", {}},
    });
    // A constant comparison leaves 768 pending; it is not reported here.
    opt_pending_msg = 0;
    EXPECT_EQ(stage("fold", "< 1 2"), "1`b");
    EXPECT_EQ(opt_pending_msg, 768u);
    opt_pending_msg = 0;
    EXPECT_EQ(stage("fold", "== &U _a -> 0 `*i"), "==`b &U`*i a`i ->`*i 0`l TYPE`*i");
    EXPECT_EQ(opt_pending_msg, 768u);
    opt_pending_msg = 0;
    warn_level = 0;
    EXPECT_EQ(stage("fold", "< 1 2"), "1`b");
    EXPECT_EQ(opt_pending_msg, 0u);
}

TEST(CgFold, TermsOfSums)
{
    fresh();
    tnode *t = treeFold(read("- - * _a -> 3 `i << _b -> 2 `i -> 5 `i"));
    termVector().clear();
    collectTerms(t, 1);
    std::vector<term_rec> &v = termVector();
    std::sort(v.begin(), v.end(), [](const term_rec &a, const term_rec &b) { return cmpTerms(&a, &b) < 0; });
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(typed(v[0].tree), "a`i");
    EXPECT_EQ(v[0].coef, 3);
    EXPECT_EQ(typed(v[1].tree), "b`i");
    EXPECT_EQ(v[1].coef, -4);
    EXPECT_EQ(typed(v[2].tree), "5`i");
    EXPECT_EQ(v[2].coef, -1);
    for (term_rec &r : v)
        treeFree(r.tree);
    v.clear();

    // Operands of different sizes keep the sum one term.
    t = read("+ _a _lg");
    collectTerms(t, 2);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].coef, 2);
    treeFree(v[0].tree);
    v.clear();
}

TEST(CgFold, CanonicalOrderAndRegrouping)
{
    fresh();
    auto commuted = [](const char *text) {
        return cgbuild::typed_freed(commuteReassoc(treeFold(read(text))));
    };
    // the operand of the higher evaluation class goes left
    EXPECT_EQ(commuted("+ -> 1 `i _a"), "+`i a`i 1`i");
    EXPECT_EQ(commuted("* -> 3 `i _a"), "*`i a`i 3`i");
    // constant terms are regrouped and folded
    EXPECT_EQ(commuted("+ + _a -> 1 `i -> 2 `i"), "+`i a`i 3`i");
    EXPECT_EQ(commuted("& & _a -> 12 `i -> 10 `i"), "&`i a`i 8`i");

    // negations move out of sums (trees as written, not built)
    auto canon = [](const char *text) {
        tnode *t = negCanonicalise(cgtree::parse(text));
        std::string s = cgtree::print(t);
        treeFree(t);
        return s;
    };
    EXPECT_EQ(canon("+ -U a b"), "- b a");
    EXPECT_EQ(canon("- -U a b"), "-U + a b");
    EXPECT_EQ(canon("- a -U b"), "+ a b");
    EXPECT_EQ(canon("- a + b c"), "- - a b c");
    EXPECT_EQ(canon("=+ a -U b"), "=- a b");
    EXPECT_EQ(canon("<= a b"), ">= b a");
    EXPECT_EQ(canon("> a b"), "< b a");
}

TEST(CgFold, ConstantRangeOfComparisons)
{
    fresh();
    struct R {
        const char *x, *c;
        uint32_t op;
        bool in_range;
    };
    const R rows[] = {
        {"_uc", "256", EQ, false},
        {"_uc", "255", EQ, true},
        {"_uc", "0", LT, false},
        {"_uc", "1", LT, true},
        {"_uc", "-1", EQ, false},
        {"-> _uc `i", "-1", EQ, false},
        {"-> _sc `i", "-1", EQ, true},
        {"-> _sc `i", "-129", EQ, false},
        {"-> _sc `i", "127", GT, false},
        {"_lg", "123456", EQ, true},
        // a signed byte seen through an unsigned byte, then widened, is 0..255
        {"-> -> _sc `uc `l", "-3", LE, false},
        {"-> -> _sc `uc `l", "255", EQ, true},
        {"-> -> _lg `uc `l", "-1", EQ, false},
        // an unsigned byte reinterpreted as signed, then widened
        {"-> -> _uc `c `l", "200", EQ, false},
    };
    for (const R &r : rows) {
        tnode *x = read(r.x), *c = read(r.c);
        EXPECT_EQ(cmpConstInRange(x, c, r.op), r.in_range) << r.x << " " << r.c;
        treeFree(x);
        treeFree(c);
    }
}

TEST(CgFold, NarrowSources)
{
    fresh();
    tnode *t = read("& -> _uc `i 15");
    tnode *z = zextSource(t);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(typed(z), "uc`uc");
    // "+" keeps the low bytes but not the zero extension.
    treeFree(t);
    t = read("+ -> _uc `i 1");
    EXPECT_EQ(zextSource(t), nullptr);
    ASSERT_NE(truncSource(t), nullptr);
    // A signed operand is not a narrow source.
    treeFree(t);
    t = read("& -> _sc `i 15");
    EXPECT_EQ(zextSource(t), nullptr);
    treeFree(t);
}

}    // namespace
