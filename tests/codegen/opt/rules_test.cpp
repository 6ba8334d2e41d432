// The per-operator rewrite rules: one table of cases per operator group, and
// a property test that every rewrite keeps the value of the tree for all
// operand values of every width.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/alert.h"
#include "codegen/front/fold.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/prepare.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "tests/codegen/build/cgbuild_harness.h"
#include "tests/codegen/build/stage_rows.h"
#include "tests/codegen/opt/opt_fresh.h"
#include "tests/codegen/opt/tree_eval.h"

using cgbuild::read;
using cgbuild::stage;
using cgbuild::typed;
using cgbuild::check_stage;

namespace {

// Optimising is the default here; the tables that need the wide forms pass false. sc2 and u2 give
// the rules a second signed byte and a second ui, so that two different operands of one type can
// meet.
void fresh(bool optimising_on = true)
{
    cgopt::fresh(optimising_on);
    cgtree::define("sc2", "c", STG_EXTERN);
    cgtree::define("u2", "ui", STG_EXTERN);
}

TEST(CgRules, Multiplicative)
{
    fresh();
    // Powers of two become shifts or masks where the value allows it. 65528 is 65536 - 8, so in 16
    // bits it multiplies like -8. Signed division and remainder by 8 stay: -1 / 8 is 0 but -1 >> 3
    // is -1, and -1 % 8 is -1 but -1 & 7 is 7. The negation moves into the divisor just for signed
    // operands, since -u wraps. Constants are cut to the operand type with 751: 200 becomes -56 in
    // c, and 70000 - 65536 leaves 4464 in ui. Two uc factors need no more than ui, as 255 * 255 is
    // 65025.
    check_stage("prepare", {
        {"* _a -> 8 `i", "<<`i a`i 3`c", {}},
        {"* _a -> -8 `i", "-U`i <<`i a`i 3`c", {}},
        {"* _u -> 65528 `ui", "-U`ui <<`ui u`ui 3`uc", {}},
        {"* _a -> 1 `i", "->`i a`i TYPE`i", {}},
        {"% _u -> 8 `ui", "&`ui u`ui 7`ui", {}},
        {"% _a -> 8 `i", "%`i a`i 8`i", {}},
        {"/ _u -> 8 `ui", ">>`ui u`ui 3`uc", {}},
        {"/ _a -> 8 `i", "/`i a`i 8`i", {}},
        {"/ _a -> 0 `i", "/`i a`i 0`i", {755}},
        {"% _a -> 0 `i", "%`i a`i 0`i", {755}},
        {"/ -U _a -> 3 `i", "/`i a`i -3`i", {}},
        {"/ -U _u -> 3 `ui", "/`ui -U`ui u`ui 3`ui", {}},
        {"/ _sc -> 200 `c", "/`c sc`c -56`c", {751}},
        {"/ -> _sc `i -> 200 `i", "/`i ->`i sc`c TYPE`i 200`i", {}},
        {"/ _u -> 70000 `ui", "/`ui u`ui 4464`ui", {751}},
        {"* -> _uc `ul -> _uc2 `ul", "->`ul *`ui ->`ui uc`uc TYPE`ui ->`ui uc2`uc TYPE`ui TYPE`ul", {}},
    });
}

TEST(CgRules, AdditiveAndBitwise)
{
    fresh();
    // Subtracting from all ones never borrows, so 255 - uc is the complement of the byte and 65535
    // - u that of the word. The difference of two widened bytes stays in i because it can be
    // negative. A constant that fixes the result, such as & 0 or | -1, still leaves a call in
    // front of it. Operands of type b go over to the logical operators.
    check_stage("prepare", {
        {"+ _a _a", "<<`i a`i 1`c", {}},
        {"+ -U _a -U _b", "-U`i +`i a`i b`i", {}},
        {"- -> 255 `ui -> _uc `ui", "->`ui ~`uc uc`uc TYPE`ui", {}},
        {"- -> 65535 `ui _u", "~`ui u`ui", {}},
        {"- -> _uc `i -> _uc2 `i", "-`i ->`i uc`uc TYPE`i ->`i uc2`uc TYPE`i", {}},
        {"& _uc -> 255 `uc", "uc`uc", {}},
        {"& _a -> 0 `i", "0`i", {}},
        {"& ( _f .. -> 0 `i", ";`i (`i f`(i CALLARGS`v ..`v 0`i", {}},
        {"| _uc -> 255 `uc", "255`uc", {}},
        {"| ( _f .. -> -1 `i", ";`i (`i f`(i CALLARGS`v ..`v -1`i", {751}},
        {"^ _uc -> 255 `uc", "~`uc uc`uc", {}},
        {"^ _a -> 0 `i", "a`i", {}},
        {"& _bt _bt", "&&`b bt`b bt`b", {}},
        {"| _bt _bt", "||`b bt`b bt`b", {}},
        {"+ _bt _bt", "*`b bt`b 2`b", {}},
        {"+U _a", "a`i", {}},
    });
}

TEST(CgRules, Shifts)
{
    fresh();
    // Shifting a uc by its full 8 bits leaves 0, but a negative sc shifted right keeps its sign,
    // so that row is unchanged. Opposite shifts merge into one plus a mask for the bits lost: for
    // u = 65535, (u << 3) >> 2 is 16382, and (u << 1) & 16383 is also 16382. The masks are 65535
    // >> 2 and 65535 >> 3. In the last row the sign extension can be replaced by a zero extension,
    // because the upper byte is shifted out of the 16 bits anyway.
    check_stage("prepare", {
        {"<< _uc 8", "0`uc", {}},
        {">> _uc 8", "0`uc", {}},
        {">> _sc 8", ">>`c sc`c 8`c", {}},
        {">> << _u 3 2", "&`ui <<`ui u`ui 1`c 16383`ui", {}},
        {">> << _u 2 3", "&`ui >>`ui u`ui 1`c 8191`ui", {}},
        {">> & _a -> 12 `i 2", "&`i >>`i a`i 2`c >>`i 12`i 2`c", {}},
        {"<< + _a -> 3 `i 2", "+`i <<`i a`i 2`c 12`i", {}},
        {"<< -> _sc `i 8", "<<`i ->`i ->`uc sc`c TYPE`uc TYPE`i 8`c", {}},
    });
}

TEST(CgRules, SequencesAndAssignments)
{
    fresh();
    // The left side of a sequence keeps just its effects; a volatile read counts as one. Folding
    // into a compound assignment needs the target as either operand of + but as the left one of -,
    // so a = b - a stays. Shifts by 3 and 5 add up to the 8 bits of a uc and form a rotation. For
    // bo the result depends on being nonzero: 0 + 3 and 1 + 3 both store 1, 0 ^ 2 and 1 ^ 2
    // likewise, while 1 >> 1 stores 0 and a factor of 5 leaves the value alone.
    check_stage("prepare", {
        {"; + _a ( _f .. _b", ";`i (`i f`(i CALLARGS`v ..`v b`i", {}},
        {"; ++ _a 1 _b", ";`i =+`i a`i 1`l b`i", {}},
        {"; + _a _c _b", "b`i", {}},
        {"; _vs _b", ";`i vs`Vuc b`i", {}},
        {"= _a _a", "a`i", {}},
        {"= _a + _a _b", "=+`i a`i b`i", {}},
        {"= _a + _b _a", "=+`i a`i b`i", {}},
        {"= _a - _b _a", "=`i a`i -`i b`i a`i", {}},
        {"= _a ~ _a", "=^`i a`i -1`i", {}},
        {"= _uc | << _uc 3 >> _uc 5", "<<>=`uc uc`uc 3`c", {}},
        {"= _uc | << _uc 5 >> _uc 3", ">><=`uc uc`uc 3`c", {}},
        {"=& _a -> 0 `i", "=`i a`i 0`i", {}},
        {"=* _a -> 0 `i", "=`i a`i 0`i", {}},
        {"=* _a -> 4 `i", "=<<`i a`i 2`c", {}},
        {"=/ _u -> 4 `ui", "=>>`ui u`ui 2`uc", {}},
        {"=/ _uc -> 300 `ui", "=`uc uc`uc 0`uc", {}},
        {"=<< _uc 8", "=`uc uc`uc 0`uc", {}},
        {"=>> _uc 8", "=`uc uc`uc 0`uc", {}},
        {"=+ _a 0", "->`i a`i TYPE`i", {}},
        {"=+ _bo 3", "=`a bo`a 1`a", {}},
        {"=| _bo 4", "=`a bo`a 1`a", {}},
        {"=^ _bo 2", "=`a bo`a 1`a", {}},
        {"=* _bo 5", "->`a bo`a TYPE`a", {}},
        {"=>> _bo 1", "=`a bo`a 0`a", {}},
    });
}

TEST(CgRules, Comparisons)
{
    fresh();
    // Constants at the end of the type's range turn an ordering into an equality or a fixed
    // answer: uc < 255 means uc != 255, 254 < uc means uc == 255, and uc < 0 is false. Elsewhere
    // the constant moves by one so that < and >= remain, as in u > 5 becoming u >= 6. A fixed
    // answer draws 765 or 766, except for the address compared with null. ~a == 5 becomes a == -6,
    // since ~5 is -6.
    check_stage("prepare", {
        {"< _uc -> 0 `uc", "0`b", {765}},
        {"< -> 0 `uc _uc", "!=`b uc`uc 0`uc", {}},
        {"< _uc -> 255 `uc", "!=`b uc`uc 255`uc", {}},
        {"< _uc -> 1 `uc", "==`b uc`uc 0`uc", {}},
        {"< -> 255 `uc _uc", "0`b", {765}},
        {"< -> 254 `uc _uc", "==`b uc`uc 255`uc", {}},
        {"< -> 10 `uc _uc", ">=`b uc`uc 11`uc", {}},
        {"< _sc -> -128 `c", "0`b", {766}},
        {"< _sc -> 127 `c", "!=`b sc`c 127`c", {}},
        {"< -> 127 `c _sc", "0`b", {765}},
        {"< -> 126 `c _sc", "==`b sc`c 127`c", {}},
        {"<= _u -> 0 `ui", "==`b u`ui 0`ui", {}},
        {"> _u -> 0 `ui", "!=`b u`ui 0`ui", {}},
        {"> _u -> 5 `ui", ">=`b u`ui 6`ui", {}},
        {"<= _u -> 5 `ui", "<`b u`ui 6`ui", {}},
        {"> -> 5 `ui _u", "<`b u`ui 5`ui", {}},
        {">= _uc -> 0 `uc", "1`b", {765}},
        {">= _uc -> 255 `uc", "==`b uc`uc 255`uc", {}},
        {">= _sc -> -128 `c", "1`b", {766}},
        // a truth value is never below 0, and 1 is its largest value
        {">= != _a _sc -> 0 `b", "1`b", {765}},
        {"<= -> 0 `b != _a _sc", "1`b", {765}},
        {"< != _a _sc -> 0 `b", "0`b", {765}},
        {"== & _a -> 8 `i -> 8 `i", "==`b ->`uc &`i a`i 8`i TYPE`uc 8`uc", {}},
        {"!= & _a -> 8 `i -> 8 `i", "!=`b ->`uc &`i a`i 8`i TYPE`uc 8`uc", {}},
        {"== ~ _a -> 5 `i", "==`b a`i -6`i", {}},
        {"== &U _a -> 0 `*i", "0`b", {}},
    });
    // (x & 8) != 8 is a single-bit test against zero when the operands stay
    // wide
    fresh(false);
    // a & 8 can be just 0 or 8, so being different from 8 means being 0.
    check_stage("prepare", {{"!= & _a -> 8 `i -> 8 `i", "==`b &`i a`i 8`i 0`i", {}}});
    // one-bit fields compared with constants (the general phase's rule for
    // one-bit values decides these before the equality group)
    auto opt = [](const char *text) {
        // Goes through treePrepare, not the full treeOptimise, and prints without types because
        // the fields are written in the untyped notation.
        tnode *t = treePrepare(cgtree::parse(text));
        std::string s = cgtree::print(t);
        treeFree(t);
        return s;
    };
    cgbuild::lines.clear();
    // One unsigned bit holds 0 or 1, so it cannot equal 3, and being different from 1 means being
    // 0.
    EXPECT_EQ(opt("== BITFIELD=1,0 u2 3"), "0");
    EXPECT_EQ(opt("!= BITFIELD=1,0 u2 1"), "! BITFIELD=1,0 u2");
    // a signed one holds 0 or -1: 1 is not its set value
    EXPECT_EQ(opt("!= BITFIELD=1,0 a 1"), "!= BITFIELD=1,0 a 1");
}

TEST(CgRules, LogicalAndConditional)
{
    fresh();
    // Short-circuit order decides what survives: in f() && 0 the call runs first and is kept, in 1
    // || f() it would not run and is dropped. A neutral constant leaves the other operand as a
    // truth value: a comparison stays as it is, a plain a becomes a != 0. Choosing between two
    // loads becomes one load through the chosen pointer. Negation is pushed inwards, reversing
    // comparisons and exchanging && with ||.
    check_stage("prepare", {
        {"&& ( _f .. 0", ";`b (`i f`(i CALLARGS`v ..`v 0`b", {750}},
        {"|| 1 ( _f ..", "1`b", {750}},
        {"&& < _a _b 1", "<`b a`i b`i", {750}},
        {"&& _a 1", "!=`b a`i 0`i", {750}},
        {"|| _a 0", "!=`b a`i 0`i", {750}},
        {"? _c : -> 1 `i -> 0 `i", "->`i !=`b c`i 0`i TYPE`i", {}},
        {"? < _a _b : -> 0 `i -> 1 `i", "->`i >=`b a`i b`i TYPE`i", {}},
        {"? 1 : _a _b", "a`i", {}},
        {"? _c : *U _p *U _q", "*U`i ?`*i c`i :`*i p`*i q`*i", {}},
        {"! < _a _b", ">=`b a`i b`i", {}},
        {"! && _a _b", "||`b !`b a`i !`b b`i", {}},
        {"~ _bt", "==`b bt`b 0`b", {}},
    });
    // inside a library function constant operands draw no warning
    cur_function = cgtree::sym("f");
    // The mark on the current function is what silences 750; both trees are still rewritten as in
    // the table above.
    cur_function->s_flags |= SF_LIBRARY;
    check_stage("prepare", {{"&& ( _f .. 0", ";`b (`i f`(i CALLARGS`v ..`v 0`b", {}}, {"|| 1 ( _f ..", "1`b", {}}});
    cur_function = nullptr;
}

// ---- The rewrites keep the value ----------------------------------------------------------

const char *const expressions[] = {
    "* _a -> 8 `i", "* _a -> -8 `i", "* _u -> 65528 `ui", "% _u -> 8 `ui", "% _a -> 8 `i", "/ _u -> 8 `ui",
    "/ _a -> 8 `i", "/ -U _a -> 3 `i", "/ -U _u -> 3 `ui", "/ _sc -> 127 `c", "/ -> _sc `i -> 128 `i",
    "/ -> _sc `i -> _sc2 `i", "/ -> _uc `i -> _uc2 `i", "% -> _sc `i -> _sc2 `i", "* -> _uc `ul -> _uc2 `ul",
    "+ _a _a", "- _a _b", "+ -U _a -U _b", "- -> 255 `ui -> _uc `ui", "- -> 65535 `ui _u",
    "- -> _uc `i -> _uc2 `i", "& _uc -> 255 `uc", "| _uc -> 255 `uc", "^ _uc -> 255 `uc", "^ _a -> 0 `i",
    "& -> _uc `l -> _uc2 `l", "| -> _uc `l -> _uc2 `l", "& | -> _uc `i -> 256 `i -> 511 `i",
    "& -> >> _a 4 `uc -> 15 `uc", "& + -> _uc `i -> 5 `i -> 15 `i", "<< _uc 8", ">> _uc 8", ">> _sc 8",
    ">> << _u 3 2", ">> << _u 2 3", ">> & _a -> 12 `i 2", "<< + _a -> 3 `i 2", "<< -> _sc `i 8",
    "<< << _a 3 4", "<< << _a 10 10", ">> _v 24", ">> _v 16", "+ + _a -> 2 `i + _b -> 3 `i",
    "- + _a _b _a", "- _a _a", "< _uc -> 255 `uc", "< _uc -> 1 `uc", "< -> 254 `uc _uc", "< -> 10 `uc _uc",
    "< _sc -> 127 `c", "< -> 126 `c _sc", "<= _u -> 5 `ui", "> _u -> 5 `ui", "> -> 5 `ui _u",
    ">= _uc -> 255 `uc", ">= -> 200 `uc _uc", "< _a _b", "<= _a _b", "> _a -> 100 `i", ">= _a -> -5 `i",
    "== -> _uc `i -> 300 `i", "> -> _sc `i -> -200 `i", "< -> _uc `i -> 10 `i", "< -> _sc `i -> -3 `i",
    "== & _a -> 8 `i -> 8 `i", "!= & _a -> 8 `i -> 8 `i", "== ~ _a -> 5 `i", "< -> _uc `i -> _uc2 `i",
    "< -> _sc `i -> _uc `i", "< -> -> _sc `i `ui -> 5 `ui", "&& _a 1", "|| _a 0", "&& < _a _b 1",
    "? _c : -> 1 `i -> 0 `i", "? < _a _b : -> 0 `i -> 1 `i", "? _c : _a _b", "! && _a _b", "! < _a _b",
    "= _a + _a _b", "= _a + _b _a", "= _a - _b _a", "= _a ~ _a", "= _uc | << _uc 3 >> _uc 5",
    "= _uc | << _uc 5 >> _uc 3", "=& _a -> 0 `i", "=* _a -> 4 `i", "=/ _u -> 4 `ui", "=/ _uc -> 300 `ui",
    "=/ _sc -> 128 `c", "=<< _uc 8", "=>> _uc 8", "=+ _bo 3", "=| _bo 4", "=^ _bo 2", "=* _bo 5",
    "=>> _bo 1", "=- _bo 1", "; ++ _a 1 _b", "== ++ _a 1 -> 5 `i", "= _a ? _c : _b -> 7 `i",
    "=+ _lg -> * _a _b `l", "- -> _a `l -> _b `l", "- -> _u `l -> _b `l",
};

// The variables given a starting value in each trial. An operand newly used in the expression
// table has to be added here as well.
std::vector<const char *> variable_names() { return {"a", "b", "c", "u", "uc", "uc2", "sc", "sc2", "lg", "v", "u2", "bo"}; }

// Evaluates each expression before and after rewriting on the same starting values, then compares
// both the result and the variables afterwards. A rule can thus be checked without spelling out
// the tree it should give.
TEST(CgRules, RewritesKeepTheValue)
{
    // The seed is fixed so that a failing trial comes back with the same values on the next run.
    std::mt19937_64 rng(20261217);
    // Values around the limits of 8, 16 and 32 bits and around the constants in the expressions,
    // where a wrong rule is most likely to show and which random 64-bit numbers would seldom hit.
    const int64_t edges[] = {0, 1, -1, 2, 3, 4, 5, 7, 8, 127, 128, 129, 200, 254, 255, 256, 300, -128, -129,
                             32767, -32768, 65535, 65536, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0xFFFFFFFFll};
    // Some rules, such as the narrowing of comparisons, depend on the optimisation level, so both
    // resulting trees are tested.
    for (bool optimising_on : {true, false}) {
        for (const char *text : expressions) {
            // The pass is set up anew for each expression, which is why the symbols are looked up
            // by name again inside the trial loop and not kept across expressions.
            fresh(optimising_on);
            cgbuild::lines.clear();
            tnode *original = read(text);
            ASSERT_NE(original, nullptr) << text;
            // treePrepare takes over the tree it is given, so it gets a copy; the original is
            // still needed as the reference in each trial.
            tnode *rewritten = treePrepare(treeCopy(original));
            for (int trial = 0; trial < 200; trial++) {
                treeeval::memory before;
                for (const char *name : variable_names()) {
                    symbol *s = cgtree::sym(name);
                    // Odd trials pick from the edge list and even ones take all 64 random bits;
                    // either way the value is then fitted to the variable's type.
                    const int64_t raw = trial % 2 ? edges[rng() % (sizeof edges / sizeof edges[0])] : int64_t(rng());
                    before[s] = treeeval::fit(raw, s->s_type);
                }
                // The expressions may assign, so each evaluation gets its own copy of the starting
                // values; sharing one would let the first run change the operands of the second.
                treeeval::memory m1 = before, m2 = before;
                auto want = treeeval::eval(original, m1);
                // Where the original has no value for these operands, there is nothing to hold the
                // rewritten tree to. The reverse is an error: once the original has a value, the
                // rewritten tree must have one too.
                if (!want)
                    continue;
                auto got = treeeval::eval(rewritten, m2);
                ASSERT_TRUE(got.has_value()) << text << " -> " << typed(rewritten);
                // The result is fitted to the original's type first, so a rewritten tree whose
                // root has another type is judged by the value the original expression would
                // deliver.
                EXPECT_EQ(treeeval::fit(*got, original->t_type), *want)
                    << text << " -> " << typed(rewritten) << (optimising_on ? " (optimising)" : "");
                // Catches a store that was lost, doubled or changed even though the value of the
                // expression came out right.
                for (auto &[s, value] : m1)
                    EXPECT_EQ(m2[s], value) << text << " -> " << typed(rewritten) << ": " << s->s_lexname;
                // EXPECT does not stop the test, so one wrong rule could fail in up to 200 trials.
                // The loop ends at the first failing trial, both trees are freed, and the test
                // then returns without trying further expressions.
                if (HasFailure())
                    break;
            }
            treeFree(original);
            treeFree(rewritten);
            if (HasFailure())
                return;
        }
    }
}

}    // namespace
