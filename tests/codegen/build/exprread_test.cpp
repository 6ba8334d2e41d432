// Prefix expressions as the intermediate code writes them, read into typed
// trees through the builder; rebuilding trees from node sequences.
#include <gtest/gtest.h>

#include <string>

#include "codegen/front/build.h"
#include "tests/codegen/build/cgbuild_harness.h"
#include "codegen/front/exprread.h"
#include "codegen/front/main.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "support/vector.h"

using cgbuild::read;
using cgbuild::typed;

namespace {

struct Row {
    const char *text;
    const char *tree;
};

void check_rows(const Row *rows, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        tnode *t = read(rows[i].text);
        EXPECT_EQ(typed(t), rows[i].tree) << rows[i].text;
        treeFree(t);
    }
}

TEST(CgBuildRead, PrefixTextBecomesTypedTrees)
{
    cgbuild::fresh();
    const Row rows[] = {
        // operand order: left operand first, each operand a whole expression
        {"+ _a * _b _c", "+`i a`i *`i b`i c`i"},
        {"- * _a _b _c", "-`i *`i a`i b`i c`i"},
        // leaves: integers of type l, qualifier letters, floats, EMPTY, types
        {"-12", "-12`l"},
        {"255D", "255`Dl"},
        {".2.5", "2.5`d"},
        {"..", "..`v"},
        {"`*uc", "TYPE`*uc"},
        {"18446744073709551617", "1`l"},
        // conversions take the type of their TYPE operand
        {"-> _uc `i", "->`i uc`uc TYPE`i"},
        {"= _lg -> + _a _b `l", "=`l lg`l ->`l +`i a`i b`i TYPE`l"},
        // truth values and the int-typed operators
        {"< _a _b", "<`b a`i b`i"},
        {"&& < _a _b ! _c", "&&`b <`b a`i b`i !`b c`i"},
        {"#T `l", "#T`ui TYPE`l"},
        {"# _a", "#`l a`i"},
        // equality keeps the wider operand on the left
        {"== _uc _a", "==`b a`i uc`uc"},
        {"!= _a _uc", "!=`b a`i uc`uc"},
        // pointer arithmetic: the pointer's type whichever side it is on
        {"+ _p 2", "+`*i p`*i 2`l"},
        {"*U + _p 2", "*U`i +`*i p`*i 2`l"},
        {"&U _a", "&U`*i a`i"},
        {"- -> _p `x -> _q `x", "-`x ->`x p`*i TYPE`x ->`x q`*i TYPE`x"},
        {"- _a -U _b", "+`i a`i b`i"},
        // a decided conditional is its chosen arm
        {"? 1 : _a _b", "a`i"},
        {"? 0 : _a _b", "b`i"},
        {"? _c : _a _b", "?`i c`i :`i a`i b`i"},
        // sequences are typed by their right operand
        {"; = _a 1 _uc", ";`uc =`i a`i 1`l uc`uc"},
        // string references are the address of the literal
        {":s 3", "&U`*Duc STR_3`Duc"},
        // calls are typed by the function's return type
        {"( _f ..", "(`i f`(i ..`v"},
        {"= _a ( _f ..", "=`i a`i (`i f`(i ..`v"},
    };
    check_rows(rows, sizeof rows / sizeof rows[0]);
    EXPECT_TRUE(cgtree::raised.empty());

    // ";(" is made by the code generator, not read: its nested operands
    // become argument lists.
    tnode *t = buildtree(SEMIPAREN, buildtree(SEMIPAREN, read("_a"), read("_b")), read("_c"));
    EXPECT_EQ(typed(t), ";(`i ,`i a`i b`i c`i");
    treeFree(t);
}

TEST(CgBuildRead, OperatorsKeepThePointerBookkeeping)
{
    cgbuild::fresh();
    ptrnode *pp = symPoint(cgtree::sym("p"));
    // Every one of these reads p's node; the level says how: 0 its address,
    // 1 its value, 2 what it points to.
    struct PointRow {
        const char *text;
        uint32_t level;
    } rows[] = {{"+ _p 2", 1}, {"+ 2 _p", 1}, {"= _p _q", 1}, {"*U _p", 2}, {"&U _p", 0}, {"++ _p 2", 1}, {"- _p 1", 1}};
    for (const PointRow &r : rows) {
        tnode *t = read(r.text);
        EXPECT_EQ(t->t_point, pp) << r.text;
        EXPECT_EQ(t->t_plevel, r.level) << r.text;
        treeFree(t);
    }
    // An address made from an integer points at a placeholder object, so it
    // is never taken for a null pointer.
    tnode *t = read("-> 12 `*uc");
    EXPECT_NE(t->t_point, nullptr);
    EXPECT_FALSE(nodeIsNull(t));
    treeFree(t);
}

TEST(CgBuildRead, BadOperatorsAreReportedAndSkipped)
{
    cgbuild::fresh();
    tnode *t = read("+ _a @@ _b");
    EXPECT_EQ(typed(t), "+`i a`i b`i");
    EXPECT_TRUE(cgbuild::said("(730) bad op \"@@\""));
    treeFree(t);

    // An integer with letters that qualify nothing is no token either.
    t = read("* 12x _a _b");
    EXPECT_EQ(typed(t), "*`i a`i b`i");
    EXPECT_TRUE(cgbuild::said("(730) bad op \"12x\""));
    treeFree(t);

    // The input ends inside the expression: nothing is built.
    cgbuild::lines.clear();
    EXPECT_EQ(read("+ _a"), nullptr);
    EXPECT_TRUE(cgbuild::said("(714) bad intermediate code"));
}

TEST(CgBuildRead, PathsNameCopiesOfTheBaseTree)
{
    cgbuild::fresh();
    tnode *base = read("+ _a * _b _c");
    const Row rows[] = {{"R", "*`i b`i c`i"}, {"RL", "b`i"}, {"J10N", "b`i"}, {"JN", "+`i a`i *`i b`i c`i"},
                        {"N", "+`i a`i *`i b`i c`i"}, {"- L RR", "-`i a`i c`i"}};
    for (const Row &r : rows) {
        tnode *t = read(r.text, base);
        EXPECT_EQ(typed(t), r.tree) << r.text;
        EXPECT_NE(t, base);
        treeFree(t);
    }
    // Without a base tree the same letters make an identifier.
    tnode *t = read("L1");
    EXPECT_EQ(typed(t), "L1`v");
    treeFree(t);
    treeFree(base);
}

TEST(CgBuildReadDeath, BadPathsAndRecordsEndThePass)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto bad_path = [](const char *text) {
        cgbuild::fresh();
        tnode *base = read("+ _a * _b _c");
        read(text, base);
    };
    EXPECT_EXIT(bad_path("J12N"), testing::ExitedWithCode(1), "\\(1118\\) bad string \"2N\" in getexpr\\(J\\)");
    EXPECT_EXIT(bad_path("RX"), testing::ExitedWithCode(1), "\\(1119\\) bad string \"X\" in getexpr\\(LRN\\)");
    EXPECT_EXIT(bad_path("LL"), testing::ExitedWithCode(1), "\\(1119\\) bad string \"L\" in getexpr\\(LRN\\)");
    EXPECT_EXIT(
        {
            cgbuild::fresh();
            read("+ _a [c _b");
        },
        testing::ExitedWithCode(1), "\\(1121\\) expression error");
}

TEST(CgBuildRead, DeepExpressionsCostNoStack)
{
    cgbuild::fresh();
    const unsigned depth = 100000;
    std::string text;
    for (unsigned i = 0; i < depth; i++)
        text += "~ ";
    text += "a";
    tnode *t = read(text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->t_height, depth);
    treeFree(t);

    std::string sum;
    for (unsigned i = 0; i < depth; i++)
        sum += "+ a ";
    sum += "b";
    t = read(sum);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->t_height, depth);
    treeFree(t);
}

tnode *append_node(void *seq, tnode *node, uint8_t, uint8_t, uint8_t)
{
    vec_append(static_cast<vector *>(seq), node);
    return node;
}

TEST(CgBuildRead, SequencesRebuildEqualTrees)
{
    cgbuild::fresh();
    const char *texts[] = {"= _a + _b 1", "= _lg -> ( _f .. `l", "? _c : _a _b", "*U + _p 2", "$ < _a _b 7"};
    for (const char *text : texts) {
        tnode *t = read(text);
        vector *seq = VEC_CREATE();
        treeWalk(WALK_NLR, seq, t, append_node, 0, 0, 1);
        tnode *again = seqToTree(seq);
        EXPECT_TRUE(treeEqual(t, again)) << text;
        EXPECT_EQ(typed(again), typed(t)) << text;
        // The sequence's nodes stay the sequence's: rebuilding twice works.
        tnode *third = seqToTree(seq);
        EXPECT_TRUE(treeEqual(t, third)) << text;
        treeFree(again);
        treeFree(third);
        treeFree(t);
        vec_destroy(seq);
    }
    // A sequence that ends inside an operator yields no tree.
    tnode *t = read("+ _a _b");
    vector *seq = VEC_CREATE();
    vec_append(seq, t);
    vec_append(seq, t->t_left);
    EXPECT_EQ(seqToTree(seq), nullptr);
    vec_destroy(seq);
    treeFree(t);
}

TEST(CgBuildRead, CommentsTravelToTheStatementRoot)
{
    cgbuild::fresh();
    tnode *t = read("= _a 1");
    t->t_left->t_comment = "; a = 1";
    vector *seq = VEC_CREATE();
    treeWalk(WALK_NLR, seq, t, append_node, 0, 0, 1);
    pending_comment = nullptr;
    tnode *again = seqToTree(seq);
    EXPECT_STREQ(pending_comment, "; a = 1");
    treeFree(again);
    vec_destroy(seq);

    // The builder moves an operand's comment up to the node it makes.
    tnode *l = t->t_left;
    t->t_left = nullptr;
    tnode *n = buildtree(NEG, l, nullptr);
    EXPECT_STREQ(n->t_comment, "; a = 1");
    EXPECT_EQ(l->t_comment, nullptr);
    treeFree(n);
    nodeFree(t->t_right);
    nodeFree(t);
}

}    // namespace
