// The tree optimiser: driver, pre-pass, shared operations and the general
// rewrite rules, as tables of trees under the optimising condition or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/alert.h"
#include "codegen/front/fold.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/passes.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "tests/codegen/build/cgbuild_harness.h"
#include "tests/codegen/build/stage_rows.h"
#include "tests/codegen/opt/opt_fresh.h"

using cgbuild::read;
using cgbuild::stage;
using cgbuild::typed;
using cgbuild::check_stage;

namespace {

// The operand set of these tables: the shared one plus fu, a function returning uc, which lets a
// comparison test widen a call result instead of a plain variable. The flag picks global
// optimisation level 9 or 1, and several tables expect other messages or trees for each.
void fresh(bool optimising_on)
{
    cgopt::fresh(optimising_on);
    cgtree::define("fu", "(uc", STG_EXTERN);
}

// Runs preOptVisitor alone over a typed tree, so a test can see forms that the later rewriting
// walks would fold back before the "prepare" stage returns.
std::string pre_pass(const char *text)
{
    return cgbuild::typed_freed(treeWalk(WALK_POST, nullptr, read(text), preOptVisitor, 0, 0, 0));
}

TEST(CgOpt, PrePassCanonicalForms)
{
    fresh(true);
    // Every binary minus leaves the pre-pass as an addition of a negation;
    // the rewriting walks fold it back where it stays a difference.
    EXPECT_EQ(pre_pass("- _a _b"), "+`i a`i -U`i b`i");
    EXPECT_EQ(pre_pass("- _a 3"), "+`i a`i -U`l 3`l");
    // The long shift count is converted to c, while the shift itself stays in the type of its left
    // operand.
    EXPECT_EQ(pre_pass("<< _a _lg"), "<<`i a`i ->`c lg`l TYPE`c");
    // A constant wider than the bit-field it is combined into is cut to the
    // field (767 is left pending).
    opt_pending_msg = 0;
    // Parsed and printed without types, unlike the rows above. The field is 3 bits wide, so 13
    // (binary 1101) keeps its low three bits, 101, which is 5.
    tnode *t = cgtree::parse("=| BITFIELD=3,0 a 13");
    t = treeWalk(WALK_POST, nullptr, t, preOptVisitor, 0, 0, 0);
    EXPECT_EQ(cgtree::print(t), "=| BITFIELD=3,0 a 5");
    EXPECT_EQ(opt_pending_msg, 767u);
    treeFree(t);

    // Each row gives the input, the typed result and the message numbers expected. The first row
    // shows the whole stage returning the difference that the pre-pass alone had split into an
    // addition and a negation.
    check_stage("prepare", {
        {"- _a _b", "-`i a`i b`i", {}},
        {"-U -U _a", "a`i", {}},
        {"-U .2.5", "-2.5`d", {}},
        {"=^ _a _a", "=`i a`i 0`i", {}},
        {"=| _a _a", "a`i", {}},
        {"=& _a _a", "a`i", {}},
        {"=^ _a 0", "a`i", {}},
    });
}

TEST(CgOpt, GeneralRules)
{
    fresh(true);
    // An i has 16 bits: shift counts 3 and 4 merge into 7, but 10 and 10 would make 20, so the two
    // shifts stay. Shifting v right by 24 becomes a read of the byte at offset 3, and by 16 a read
    // of the ui at offset 2, as the low byte lies first. A difference of equal operands is 0
    // except for a volatile or a call, where both reads or both calls must remain. For the
    // post-increment, an old value of 5 is the same as a new value of 6.
    check_stage("prepare", {
        {"*U -> 32 `*uc", "Fake`uc", {}},
        {"*U -> 0 `*uc", "*U`uc 0`*uc", {}},
        {"+ _a 0", "a`i", {}},
        {"- _d .0.0", "d`d", {}},
        {"- _d .-0.0", "d`d", {}},
        {"+ ~ _a -> 1 `i", "-U`i a`i", {}},
        {"+ ; = _a 1 _b _c", ";`i =`i a`i 1`l +`i b`i c`i", {}},
        {"= _a ; = _b 1 _c", ";`i =`i b`i 1`l =`i a`i c`i", {}},
        {"<< _a 20", "a`i", {753}},
        {"<< _a -1", "a`i", {753}},
        {"<< _uc 8", "0`uc", {}},
        {">> _v 24", "->`ul ->`uc *U`ul +`*ul &U`*ul v`ul 3`i TYPE`uc TYPE`ul", {}},
        {">> _v 12", ">>`ul v`ul 12`c", {}},
        {"=>> _v 16", "=`ul v`ul ->`ul ->`ui *U`ul +`*ul &U`*ul v`ul 2`i TYPE`ui TYPE`ul", {}},
        {"& -> _uc `l -> _uc2 `l", "->`l &`uc ->`uc ->`l uc`uc TYPE`l TYPE`uc ->`uc ->`l uc2`uc TYPE`l TYPE`uc TYPE`l", {}},
        {"| -> _uc `l -> _uc2 `l", "->`l |`uc ->`uc ->`l uc`uc TYPE`l TYPE`uc ->`uc ->`l uc2`uc TYPE`l TYPE`uc TYPE`l", {}},
        {"/ -> _sc `i -> _sc `i", "/`i ->`i sc`c TYPE`i ->`i sc`c TYPE`i", {}},
        {"/ -> _uc `i -> _uc2 `i", "->`i /`uc ->`uc ->`i uc`uc TYPE`i TYPE`uc ->`uc ->`i uc2`uc TYPE`i TYPE`uc TYPE`i", {}},
        {"- + _a _b _a", "b`i", {}},
        {"- _a _a", "0`i", {}},
        {"- _vs _vs", "+`Vuc vs`Vuc -U`Vuc vs`Vuc", {}},
        {"- ( _f .. ( _f ..", "+`i (`i f`(i CALLARGS`v ..`v -U`i (`i f`(i CALLARGS`v ..`v", {}},
        {"+ + _a 2 + _b 3", "+`i +`i b`i a`i 5`l", {}},
        {"+ _p _lg", "+`*i p`*i lg`i", {752}},
        {"== ++ _a 1 -> 5 `i", "==`b =+`i a`i 1`l 6`i", {}},
        {"<< << _a 3 4", "<<`i a`i 7`c", {}},
        {"<< << _a 10 10", "<<`i <<`i a`i 10`c 10`c", {}},
    });
}

// Constants outside the range of the unwidened operand decide the comparison: a uc is at most 255,
// so it cannot equal 300, and an sc is at least -128, so it is above -200. With a constant in
// range, the optimising pass compares in the narrow type.
TEST(CgOpt, ComparisonsOfWidenedValues)
{
    fresh(true);
    check_stage("prepare", {
        {"== -> _uc `i -> 300 `i", "0`b", {766, 764}},
        {"== -> 300 `i -> _uc `i", "0`b", {766, 764}},
        {"> -> _sc `i -> -200 `i", "1`b", {766, 764}},
        {"> -> _sc `i -> 200 `i", "0`b", {766, 764}},
        {"< -> _uc `i -> 10 `i", "<`b ->`uc ->`i uc`uc TYPE`i TYPE`uc 10`uc", {}},
        {"< -> _uc `i -> _uc2 `i", "<`b ->`uc ->`i uc`uc TYPE`i TYPE`uc ->`uc ->`i uc2`uc TYPE`i TYPE`uc", {}},
    });
    fresh(false);
    check_stage("prepare", {
        // the comparison is decided after the widened operand, which then
        // goes for having no effect
        {"== -> _uc `i -> 300 `i", "0`b", {764}},
        {"> -> _sc `i -> -200 `i", "1`b", {764}},
        {"> -> _sc `i -> 200 `i", "0`b", {764}},
        {"== -> ( _fu .. `i -> 300 `i", ";`b (`uc fu`(uc CALLARGS`v ..`v 0`b", {764}},
        {"== ( _f .. 300", "==`b 300`l (`i f`(i CALLARGS`v ..`v", {}},
    });
}

// The same tree is prepared twice and comes out unchanged; just the message differs. The flag is a
// global, so it is put back before the test ends.
TEST(CgOpt, ChecksOnceThePointerGraphIsComplete)
{
    fresh(true);
    cgtree::define("pv", "*v", STG_EXTERN);
    check_stage("prepare", {{"+ _pv -> 1 `i", "+`*v pv`*v 1`i", {}}});
    pointGraphCompleted = 1;
    check_stage("prepare", {{"+ _pv -> 1 `i", "+`*v pv`*v 1`i", {1496}}});
    pointGraphCompleted = 0;
}

TEST(CgOpt, RootForms)
{
    fresh(true);
    // A jump on a constant condition is settled here: true leaves the unconditional jump $U, false
    // leaves a bare 0 with no jump. Both draw 757.
    check_stage("opt", {
        {"$ 1 5", "$U`l 5`l", {757}},
        {"$ 0 5", "0`l", {757}},
        {"$ < _a _b 5", "$`b <`b a`i b`i 5`l", {}},
    });
}

TEST(CgOpt, BitFieldStoresAtTheRoot)
{
    fresh(true);
    auto opt = [](const char *text) {
        tnode *t = treeOptimise(cgtree::parse(text));
        std::string s = cgtree::print(t);
        treeFree(t);
        return s;
    };
    // Storing all zeros needs just an AND and all ones (7 for three bits) just an OR. 5 has both
    // kinds of bit, so it stays a plain store.
    EXPECT_EQ(opt("= BITFIELD=3,0 a 0"), "=& BITFIELD=3,0 a 0");
    EXPECT_EQ(opt("= BITFIELD=3,0 a 7"), "=| BITFIELD=3,0 a 7");
    EXPECT_EQ(opt("= BITFIELD=3,0 a 5"), "= BITFIELD=3,0 a 5");
}

TEST(CgOpt, ConstantsKeepTheEffectsOfTheirOperands)
{
    fresh(true);
    // The call has to run and is kept in front of the constant; the plain read of a is dropped.
    // The result takes over the operand tree, so it is the one tree to free.
    tnode *t = constWithEffects(read("+ ( _f .. _a"), 0);
    EXPECT_EQ(typed(t).substr(0, 6), ";`i (`");
    treeFree(t);
    t = constWithEffects(read("+ _a _b"), 7);
    EXPECT_EQ(typed(t), "7`i");
    treeFree(t);
    // Both operands have effects here, and the right operand's comes first in the sequence, then
    // the left one's, then the constant.
    t = constWithEffects(read("+ = _a 1 ++ _b 1"), 0);
    EXPECT_EQ(typed(t), ";`i ++`i b`i 1`l ;`i =`i a`i 1`l 0`i");
    treeFree(t);
}

TEST(CgOpt, AssignmentOverlap)
{
    fresh(true);
    struct R {
        const char *text;
        bool overlap;
    } rows[] = {
        {"= _a _b", false},
        {"= _a + _a _b", true},
        {"= _a 5", false},
        // the targets of a pointer are not known before the graph is
        {"= *U _p _a", true},
    };
    // The answer is returned and also recorded on the assignment node, as one of two flags, so
    // both are checked.
    for (const R &r : rows) {
        tnode *t = read(r.text);
        EXPECT_EQ(assignOverlap(t), r.overlap) << r.text;
        EXPECT_TRUE(t->t_flag & (r.overlap ? NF_OVERLAP : NF_NOOVERLAP)) << r.text;
        treeFree(t);
    }
}

TEST(CgOpt, BooleanCompoundAssignments)
{
    fresh(true);
    // The sum is made in l and tested against zero before it is stored: an old value of 1 gives 3,
    // which is stored as 1 and not cut to its low bit.
    tnode *t = boolCompoundAssign(read("=+ _bo 2"));
    EXPECT_EQ(typed(t), "=`a bo`a ->`a !=`b +`l ->`l bo`a TYPE`l 2`l 0`l TYPE`a");
    treeFree(t);
    // "&=" is not one of them
    t = read("=& _bo 2");
    // An operator that is not handled gives back the very same node, so the caller still has one
    // tree to free.
    EXPECT_EQ(boolCompoundAssign(t), t);
    treeFree(t);
    // through a pointer: the address and the old value are taken once
    cgtree::define("pb", "*a", STG_EXTERN);
    // The address contains a step of pb, which must not happen twice although the target is both
    // read and written. The expected text therefore opens with nested sequences and a saving
    // assignment. A current function is set for this case and cleared afterwards.
    cur_function = cgtree::sym("f");
    t = boolCompoundAssign(read("=* *U ++ _pb 1 _a"));
    const std::string s = typed(t);
    EXPECT_EQ(s.substr(0, 10), ";`a ;`a =`") << s;
    EXPECT_NE(s.find("*`i"), std::string::npos) << s;
    treeFree(t);
    cur_function = nullptr;
}

}    // namespace
