// Expression trees: operator table, node pool, copies, equality, walks and
// the finder, including trees far deeper than any call stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/codegen/tree/cgtree_harness.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "support/vector.h"

namespace {

// Fixture for the tests that build nodes. The operator-table test is a plain TEST because it
// touches no node or symbol.
class Tree : public ::testing::Test {
protected:
    // Runs before each test body, so no test depends on nodes or symbols left by another. Pool
    // counts are still compared with a count taken inside the test.
    void SetUp() override { cgtree::fresh_pass(); }
};

// Parses prefix text into a tree that the caller owns. The check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value; after a failed parse the caller still gets
// the null pointer.
tnode *P(const std::string &text)
{
    tnode *t = cgtree::parse(text);
    EXPECT_NE(t, nullptr) << text << ": " << cgtree::last_error;
    return t;
}

// One token of a node, as the printer writes it.
std::string token(const tnode *t)
{
    std::string s = cgtree::print(t);
    // Cuts at the first space, so a call such as "('2 f .. a b" yields "('2". A leaf has no space:
    // find gives npos and the whole text is kept.
    return s.substr(0, s.find(' '));
}

TEST(TreeOps, TokenTextsAreSortedSoTheReaderCanBinarySearch)
{
    // A strict order between neighbours also rules out duplicate texts, which a binary search
    // could not tell apart.
    for (uint32_t i = 1; i < TREEOP_TOKENS; i++)
        EXPECT_LT(std::strcmp(treeop_text[i - 1], treeop_text[i]), 0) << i;
    // Each text must lead back to its own index. Entry 0 is left out here and counted among the
    // keywords further down.
    for (uint32_t i = 1; i < TREEOP_TOKENS; i++)
        EXPECT_EQ(treeopLookup(treeop_text[i]), int(i)) << treeop_text[i];
    EXPECT_EQ(treeopLookup("RECIP"), -1);    // made by the code generator, not a token
    EXPECT_EQ(treeopLookup("=!"), -1);
    // Record keywords never become nodes; every other operator can.
    for (uint32_t i = 0; i < TREEOP_COUNT; i++) {
        const bool keyword = i == 0 || i == SEMISEMI || (i >= REC_A && i <= REC_X) || i == LBRACE || i == RBRACE;
        EXPECT_EQ((dopetab[i] & ARITY) == RESW, keyword) << treeop_text[i];
    }
}

TEST_F(Tree, FreedNodeComesBackClearWithANewSerial)
{
    tnode *t = P("('1 f .. a");
    t->t_text = "x";
    // Saved before the free, because the node comes back with t_left cleared and this operand
    // could no longer be reached through it.
    tnode *left = t->t_left;
    const uint64_t serial = t->t_serial;
    const uint32_t before = nodePoolFreeCount();
    // Cleared by hand before each step, so that the free and the allocation must each set it
    // themselves.
    treesChanged = 0;
    nodeFree(t);    // the argument tree goes too, the operands do not
    EXPECT_TRUE(treesChanged);
    // Of the four nodes (call, f, .., a) only the call and its argument a go back to the pool.
    EXPECT_EQ(nodePoolFreeCount(), before + 2);
    treesChanged = 0;
    tnode *n = nodeAlloc();
    EXPECT_TRUE(treesChanged);
    EXPECT_EQ(n, t);    // last freed, first reused
    EXPECT_GT(n->t_serial, serial);
    EXPECT_EQ(n->t_flag, uint32_t(NODEINUSE));
    EXPECT_EQ(n->t_left, nullptr);
    EXPECT_EQ(n->t_type, nullptr);
    EXPECT_EQ(n->t_args, nullptr);
    EXPECT_EQ(n->t_text, nullptr);
    // Two nodes came back and one was taken again, which leaves one more than at the start.
    EXPECT_EQ(nodePoolFreeCount(), before + 1);
    treeFree(left);
    treeFree(t->t_right);
    nodeFree(n);
    nodePoolRelease();
    EXPECT_EQ(nodePoolFreeCount(), 0u);
}

TEST_F(Tree, ASecondFreeOfANodeIsIgnored)
{
    tnode *t = nodeConst(1);
    nodeFree(t);
    // Counted after the first free, so the second one must add nothing.
    const uint32_t before = nodePoolFreeCount();
    nodeFree(t);
    EXPECT_EQ(nodePoolFreeCount(), before);
    // If the second free had linked the node into the free list twice, these two allocations would
    // hand out the same node.
    tnode *x = nodeAlloc(), *y = nodeAlloc();
    EXPECT_NE(x, y);
    nodeFree(x);
    nodeFree(y);
}

TEST_F(Tree, FreeingATreeFreesOperandsAndArgumentTrees)
{
    // The seven are the call, f and .., then + a 1 as the first argument tree and b as the second.
    tnode *t = P("('2 f .. + a 1 b");    // 7 nodes
    const uint32_t before = nodePoolFreeCount();
    treeFree(t);
    EXPECT_EQ(nodePoolFreeCount(), before + 7);
}

TEST_F(Tree, CopiesAndEquality)
{
    tnode *call = P("('2 f .. + a 1 b");
    tnode *deep = treeCopy(call);
    ASSERT_NE(deep->t_args, nullptr);
    EXPECT_NE(deep->t_args, call->t_args);
    // A new argument vector alone is not enough: the trees in it must be copies too, or freeing
    // one call would free the other's arguments.
    EXPECT_NE(vec_get(deep->t_args, 0), vec_get(call->t_args, 0));
    EXPECT_NE(deep->t_left, call->t_left);
    EXPECT_EQ(cgtree::print(deep), "('2 f .. + a 1 b");
    EXPECT_TRUE(treeEqual(call, deep));
    tnode *shallow = nodeCopy(call);
    EXPECT_EQ(shallow->t_args, nullptr);
    EXPECT_EQ(shallow->t_left, call->t_left);    // operands are shared
    EXPECT_NE(shallow->t_serial, call->t_serial);
    EXPECT_FALSE(treeEqual(call, shallow));      // one has arguments, the other none
    // Frees just the node. treeFree here would also free f and .., which still belong to call and
    // are freed with it below.
    nodeFree(shallow);
    treeFree(deep);
    treeFree(call);
}

TEST_F(Tree, EqualityTable)
{
    struct row {
        const char *a, *b;
        bool equal;
    } rows[] = {
        {"+ a b", "+ a b", true},
        {"+ a b", "+ b a", false},
        {"+ a b", "- a b", false},
        {"5", "5`uc", true},        // constants compare by value only
        {"5", "6", false},
        {"1.5", "1.5", false},      // floating leaves never compare equal
        {"R1", "R1", false},
        {"..", "..", true},
        {"a", "a`uc", false},       // same symbol, another type record
        {"TYPE`i", "TYPE`i", true},
        {"TYPE`i", "TYPE`uc", false},
        {"BITFIELD=3,0 a", "BITFIELD=3,0 a", true},
        {"BITFIELD=3,0 a", "BITFIELD=3,1 a", false},
        {"BITFIELD=3,0 a", "BITFIELD=2,0 a", false},
        {"('2 f .. a b", "('2 f .. a b", true},
        {"('2 f .. a b", "('2 f .. a c", false},
        {"('2 f .. a b", "('1 f .. a", false},
        {"( f ..", "('1 f .. a", false},
        {"*U + p 1", "*U + p 1", true},
    };
    for (const row &r : rows) {
        // Both sides are parsed separately, so a true result comes from comparing contents and not
        // from meeting the same node twice.
        tnode *a = P(r.a), *b = P(r.b);
        EXPECT_EQ(treeEqual(a, b), r.equal) << r.a << " vs " << r.b;
        treeFree(a);
        treeFree(b);
    }
}

TEST_F(Tree, PlaceholdersForOneAbsoluteAddressAreEqual)
{
    // Builds a new symbol on each call, so two placeholders for one address are still different
    // symbol records.
    auto fake = [](uint64_t address) {
        symbol *s = symNewFake();
        s->s_flags |= SF_ABSOLUTE;
        s->s_value = address;
        // All three share one type record. The equality table shows that another type record alone
        // makes identifiers unequal, so here just the address decides.
        s->s_type = cgtree::sym("uc")->s_type;
        return s;
    };
    symbol *s1 = fake(0x20), *s2 = fake(0x20), *s3 = fake(0x21);
    tnode *a = nodeId(s1), *b = nodeId(s2), *c = nodeId(s3);
    EXPECT_TRUE(treeEqual(a, b));
    EXPECT_FALSE(treeEqual(a, c));
    treeFree(a);
    treeFree(b);
    treeFree(c);
}

// Records the visited nodes and the flags they were visited with.
struct trace {
    std::vector<std::string> seen;
    std::string flags;
};
// Visitor that notes the visit and returns the node it was given, which keeps the tree as it is
// and lets the walk go on.
tnode *record(void *ctx, tnode *node, uint8_t cond, uint8_t ctrl, uint8_t used)
{
    auto *tr = static_cast<trace *>(ctx);
    tr->seen.push_back(token(node));
    // Three digits follow the token, in the order conditional, control, used: "b:101 " means
    // conditional and used, but not a control operand.
    tr->flags += token(node) + ":" + std::to_string(cond) + std::to_string(ctrl) + std::to_string(used) + " ";
    return node;
}
std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

TEST_F(Tree, WalkOrders)
{
    struct row {
        uint32_t order;
        const char *tree, *visits;
    } rows[] = {
        {WALK_POST, "+ a b", "b a +"},
        {WALK_POST, "; a b", "a b ;"},      // a sequence keeps its own order
        {WALK_LRN, "+ a b", "a b +"},
        {WALK_PRE, "+ a b", "+ b a"},
        {WALK_PRE, "; a b", "; a b"},
        {WALK_NLR, "+ a b", "+ a b"},
        {WALK_RNL, "+ a b", "b + a"},
        {WALK_RNL, "; a b", "a ; b"},
        // Operands of a ";" are walked in the order given.
        {WALK_POST, "; + a b c", "b a + c ;"},
        // Arguments come with the right operand.
        {WALK_POST, "('2 f .. a b", "a b .. f ('2"},
        {WALK_PRE, "('2 f .. a b", "('2 a b .. f"},
        {WALK_POST, "-U a", "a -U"},
    };
    for (const row &r : rows) {
        tnode *t = P(r.tree);
        trace tr;
        // The walk starts with the root as used, neither conditional nor control. The visitor
        // replaces nothing, so the same root must come back.
        EXPECT_EQ(treeWalk(r.order, &tr, t, record, 0, 0, 1), t);
        EXPECT_EQ(joined(tr.seen), r.visits) << r.order << " over " << r.tree;
        treeFree(t);
    }
}

TEST_F(Tree, WalkFlags)
{
    // In "&& a b" the right operand may not run, hence b:101, while a decides the branch, hence
    // a:011. In "; a b" the value of a is dropped, hence a:000.
    struct row {
        const char *tree, *flags;    // token:conditional,control,used per visit (post-order)
    } rows[] = {
        {"&& a b", "b:101 a:011 &&:001 "},
        {"? a : b c", "c:101 b:111 ::101 a:011 ?:001 "},
        {"$ a 5", "5:001 a:011 $:001 "},
        {"; a b", "a:000 b:001 ;:001 "},
        {"+ a b", "b:001 a:001 +:001 "},
        {"('1 f .. a", "a:001 ..:001 f:011 ('1:001 "},
    };
    for (const row &r : rows) {
        tnode *t = P(r.tree);
        trace tr;
        treeWalk(WALK_POST, &tr, t, record, 0, 0, 1);
        EXPECT_EQ(tr.flags, r.flags) << r.tree;
        treeFree(t);
    }
    // A return assignment passes control-operand to everything below it.
    tnode *t = P("; = a b c");
    t->t_left->t_flag |= NF_RETASSIGN;
    trace tr;
    // Started with used 0, so the root reads 000, yet c below it still reads 001. The marked
    // assignment reads 010 and both its operands 011.
    treeWalk(WALK_POST, &tr, t, record, 0, 0, 0);
    EXPECT_EQ(tr.flags, "b:011 a:011 =:010 c:001 ;:000 ");
    treeFree(t);
}

// Replaces a constant by one that is larger by 1. The visitor frees the old node itself, after
// reading its value; the walk has only to store the returned node.
tnode *bump_consts(void *, tnode *node, uint8_t, uint8_t, uint8_t)
{
    if (node->t_op != CONST)
        return node;
    tnode *n = nodeConst(node->t_val + 1);
    nodeFree(node);
    return n;
}
// Tests for b before recording, so b never shows up in the trace although the walk reaches it.
tnode *stop_at_b(void *ctx, tnode *node, uint8_t c, uint8_t k, uint8_t u)
{
    if (node->t_op == ID && node->t_sym == cgtree::sym("b"))
        return nullptr;
    return record(ctx, node, c, k, u);
}
// Records first and then returns null, so the trace proves that the root was visited before its
// walk ended.
tnode *stop_all(void *ctx, tnode *node, uint8_t c, uint8_t k, uint8_t u)
{
    record(ctx, node, c, k, u);
    return nullptr;
}
tnode *root_to_const(void *, tnode *node, uint8_t, uint8_t, uint8_t)
{
    if (node->t_op != PLUS)
        return node;
    // Frees the operands as well. The tests use this visitor in post-order, where the operands
    // have already been walked when their + is visited.
    treeFree(node);
    return nodeConst(9);
}

TEST_F(Tree, VisitorsReplaceNodesOrEndTheirWalk)
{
    tnode *t = P("+ a ('2 f .. 1 2");
    // Both constants are arguments of the call, so this also shows that replacements are stored
    // back into the argument vector.
    EXPECT_EQ(treeWalk(WALK_POST, nullptr, t, bump_consts, 0, 0, 1), t);
    EXPECT_EQ(cgtree::print(t), "+ a ('2 f .. 2 3");
    treeFree(t);

    // None for an operand ends only that operand's walk.
    t = P("+ * b 1 a");
    trace tr;
    // Pre-order takes the right operand first: +, a, then *, 1 and finally b, where the visitor
    // returns null. The result is still the old root.
    EXPECT_EQ(treeWalk(WALK_PRE, &tr, t, stop_at_b, 0, 0, 1), t);
    EXPECT_EQ(joined(tr.seen), "+ a * 1");
    treeFree(t);

    // None at the root: the root comes back as it stood, nothing below visited.
    t = P("+ a b");
    trace tr2;
    EXPECT_EQ(treeWalk(WALK_PRE, &tr2, t, stop_all, 0, 0, 1), t);
    EXPECT_EQ(joined(tr2.seen), "+");
    EXPECT_EQ(cgtree::print(t), "+ a b");
    treeFree(t);

    // A replaced root is the walk's result; replaced operands are stored back.
    t = P("- + a b c");
    // The visitor turns the inner + into 9 and leaves the root - alone, so r is t here and t is
    // freed at the end.
    tnode *r = treeWalk(WALK_POST, nullptr, t, root_to_const, 0, 0, 1);
    EXPECT_EQ(cgtree::print(r), "- 9 c");
    tnode *lone = P("+ a b");
    // The visitor frees the whole of lone, so from here on only the returned constant may be used
    // and freed.
    r = treeWalk(WALK_POST, nullptr, lone, root_to_const, 0, 0, 1);
    EXPECT_EQ(cgtree::print(r), "9");
    treeFree(r);
    treeFree(t);
}

// Never reports a hit, which makes treeFind go through the whole tree and leave its full search
// order in the vector.
bool find_trace(const tnode *node, void *ctx)
{
    static_cast<std::vector<std::string> *>(ctx)->push_back(token(node));
    return false;
}

TEST_F(Tree, FindSearchesNodeArgumentsRightThenLeft)
{
    tnode *t = P("+ * a b ('1 - c 1 .. 5");
    std::vector<std::string> order;
    EXPECT_EQ(treeFind(t, &order, find_trace), nullptr);
    // The call comes first on the right side: its argument 5, its right operand .., then - with 1
    // before c. The left side * follows, with b before a.
    EXPECT_EQ(joined(order), "+ ('1 5 .. - 1 c * b a");
    // The first hit in that order is returned.
    tnode *hit = treeFind(t, cgtree::sym("c"), nodeRefersToSymPred);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->t_sym, cgtree::sym("c"));
    treeFree(t);
}

tnode *count_nodes(void *ctx, tnode *node, uint8_t, uint8_t, uint8_t)
{
    ++*static_cast<size_t *>(ctx);
    return node;
}

// Input decides the depth of a tree: every whole-tree operation must cope
// with depths no call stack would.
TEST_F(Tree, HundredThousandLevelsDeep)
{
    const size_t depth = 100000;
    // "unary" has one operand per level, "left" nests in the first operand with a constant 1
    // beside it, and "right" hangs an assignment on the left of each ";" and nests on its right.
    for (const char *shape : {"unary", "left", "right"}) {
        std::string text;
        text.reserve(depth * 6);
        if (std::strcmp(shape, "unary") == 0) {
            for (size_t i = 0; i < depth; i++)
                text += "-U ";
            text += "a";
        } else if (std::strcmp(shape, "left") == 0) {
            for (size_t i = 0; i < depth; i++)
                text += "| ";
            text += "a";
            for (size_t i = 0; i < depth; i++)
                text += " 1";
        } else {
            for (size_t i = 0; i < depth; i++)
                text += "; = a 1 ";
            text += "b";
        }
        tnode *t = P(text);
        // P only records a failed parse, so this stops the test before the null tree is used.
        ASSERT_NE(t, nullptr);
        size_t visits = 0;
        EXPECT_EQ(treeWalk(WALK_POST, &visits, t, count_nodes, 0, 0, 1), t) << shape;
        // With 100000 levels this gives 100001 nodes for "unary", 200001 for "left" and 400001 for
        // "right", where each level holds ;, =, a and 1.
        const size_t nodes = visits;
        EXPECT_GT(nodes, depth);
        visits = 0;
        treeWalk(WALK_PRE, &visits, t, count_nodes, 0, 0, 1);
        EXPECT_EQ(visits, nodes);
        tnode *c = treeCopy(t);
        EXPECT_TRUE(treeEqual(t, c));
        EXPECT_EQ(treeFind(t, nullptr, [](const tnode *n, void *) { return n->t_op == CALL; }), nullptr);
        EXPECT_EQ(cgtree::print(c).size(), cgtree::print(t).size());
        // Only the "right" shape contains assignments; the other two just compute a value.
        EXPECT_EQ(nodeSideEffects(t), std::strcmp(shape, "right") == 0 ? 1u : 0u);
        EXPECT_FALSE(nodeIsConstExpr(t));
        EXPECT_EQ(nodeByteKind(t), 0u);
        EXPECT_EQ(findNonReentrantCall(t), nullptr);
        // Taken while both trees are alive, so freeing the copy and the original must return
        // exactly twice the visited number of nodes.
        const uint32_t before = nodePoolFreeCount();
        treeFree(c);
        treeFree(t);
        EXPECT_EQ(nodePoolFreeCount(), before + 2 * nodes);
    }
}

}    // namespace
