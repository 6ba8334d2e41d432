// Node constructors and queries: masks, logarithms, byte kinds, constants,
// side effects, symbol and pointer-target queries, and the volatile-SFR test
// of the pass driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/codegen/tree/cgtree_harness.h"
#include "codegen/front/config.h"
#include "device/lists.h"
#include "codegen/front/main.h"
#include "support/ptrset.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"

namespace {

// Checks the node constructors and query functions on small trees written as prefix text. SetUp
// starts a fresh pass for each test, P parses a text and enters the tree in a list, and TearDown
// frees what the list holds. Most tests run a table of trees with expected answers. Others change
// pass globals such as cur_intlevel, pointGraphCompleted or longlong_flags between steps, so the
// order of their statements matters.
class Nodes : public ::testing::Test {
protected:
    void SetUp() override { cgtree::fresh_pass(); }
    // Owns the trees it lists. Enter a root once, and no node that already hangs in a listed tree,
    // or it would be freed twice.
    std::vector<tnode *> made;
    tnode *P(const std::string &text)
    {
        tnode *t = cgtree::parse(text);
        // A fatal assertion needs a function returning void, so bad text is reported here and the
        // test goes on with a null tree.
        EXPECT_NE(t, nullptr) << text << ": " << cgtree::last_error;
        made.push_back(t);
        return t;
    }
    void TearDown() override
    {
        for (tnode *t : made)
            treeFree(t);
    }
};

// Looks through all the messages since fresh_pass or the last clear, so a test that expects
// silence has to clear the list first.
bool raised(unsigned n)
{
    return std::find(cgtree::raised.begin(), cgtree::raised.end(), n) != cgtree::raised.end();
}

// The mask has the bits a node's value can occupy. An unsigned 3-bit field gives 7, but a signed
// one gives 0xFF, since a negative value fills the whole char.
TEST_F(Nodes, Masks)
{
    cgtree::define("ul", "ul", STG_EXTERN);
    cgtree::define("ull", "uo", STG_EXTERN);
    struct row {
        const char *tree;
        uint64_t mask;
    } rows[] = {
        {"a", 0xFFFF},
        {"uc", 0xFF},
        {"lg", 0xFFFFFFFF},
        {"ll", ~uint64_t(0)},
        {"< a b", 1},                 // truth value
        {"BITFIELD=3,0 uc", 7},
        {"BITFIELD=31,0 ul", 0x7FFFFFFF},
        {"BITFIELD=32,0 ul", ~uint64_t(0)},    // as wide as the widest integer
        // a signed field's sign reaches every bit of its type
        {"BITFIELD=3,0 sc", 0xFF},
        {"BITFIELD=31,0 lg", 0xFFFFFFFF},
    };
    for (const row &r : rows)
        EXPECT_EQ(nodeMask(P(r.tree)), r.mask) << r.tree;
    // A 32-bit field is now narrower than the widest integer and gets exactly 32 ones. The
    // all-ones answer moves to the 64-bit field.
    longlong_flags = 3;    // 64-bit integers allowed and used
    EXPECT_EQ(nodeMask(P("BITFIELD=32,0 ull")), 0xFFFFFFFFull);
    EXPECT_EQ(nodeMask(P("BITFIELD=64,0 ull")), ~uint64_t(0));

    // Indexed by the size in bytes. Sizes 8 and 9 both give all ones; a plain shift by 64 or more
    // bits would be undefined there.
    const uint64_t by_size[] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFull, 0xFFFFFFFFFFFFull,
                                0xFFFFFFFFFFFFFFull, ~uint64_t(0), ~uint64_t(0)};
    for (uint32_t n = 0; n < 10; n++)
        EXPECT_EQ(sizeMaskN(n), by_size[n]) << n;
    EXPECT_EQ(sizeMask(type_int), 0xFFFFu);
}

// constLog2 gives the bit position plus one, so that 0 can mean "not a power of two". 8 is bit 3
// and gives 4. With a one-byte node 0x180 is cut to 0x80, which is bit 7 and gives 8, while 0x100
// is cut to nothing and gives 0.
TEST_F(Nodes, LogarithmsOfConstants)
{
    struct row {
        uint64_t value;
        const char *node;
        uint32_t log;
    } rows[] = {
        {8, "uc", 4},
        {0x80, "uc", 8},
        {0x100, "uc", 0},                   // cut to the node's size first
        {0x180, "uc", 8},
        {6, "a", 0},
        {0, "a", 0},
        {0x10000, "a", 0},
        {0x10000, "lg", 17},
        {0x8000000000000000ull, "ll", 64},  // the sign bit counts
        {1, "ll", 1},
    };
    for (const row &r : rows)
        EXPECT_EQ(constLog2(r.value, P(r.node)), r.log) << r.value << " " << r.node;
    EXPECT_TRUE(isOneBit(0x40));
    EXPECT_FALSE(isOneBit(0));
    EXPECT_FALSE(isOneBit(0x41));
    // levelOfMask gives the position of the highest set bit without the added one, so 4 to 7 give
    // 2. Here 0 and 1 share the answer 0.
    const std::pair<uint32_t, uint32_t> levels[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2},
                                                    {7, 2}, {8, 3}, {16, 4}, {31, 4}, {32, 5}};
    for (auto [mask, level] : levels)
        EXPECT_EQ(levelOfMask(mask), level) << mask;
}

// Kind 2 means the value is a zero-extended byte, kind 1 a sign-extended byte, and 0 neither. 200
// fits an unsigned byte and -5 a signed one, while 300 and -200 fit neither. Shifting the 2-byte a
// right by 8 leaves 8 significant bits, but a shift by 7 leaves 9. "& a 15" is kind 2 because the
// mask clears the upper byte whatever a holds.
TEST_F(Nodes, ByteKinds)
{
    struct row {
        const char *tree;
        uint32_t kind;
    } rows[] = {
        {"200", 2},
        {"-5", 1},
        {"-200", 0},
        {"300", 0},
        {"-5`ui", 0},                  // not signed
        {">> a 8", 1},                 // the high byte of a signed int
        {">> u 8", 2},
        {">> a 7", 0},
        {">> lg 24", 1},
        {">> a b", 0},
        {"uc", 0},                     // already one byte
        {"-> uc TYPE`i", 2},
        {"-> sc TYPE`i", 1},
        {"-> -> uc TYPE`i TYPE`l", 2}, // through a chain of widenings
        {"-> < a b TYPE`i", 2},        // a truth value counts as unsigned
        {"| -> uc TYPE`i 5", 2},
        {"| -> sc TYPE`i 5", 0},
        {"& a 15", 2},
        {"& -> sc TYPE`i a", 0},       // a sign-extended byte keeps a's upper bits
        {"& -> sc TYPE`i -> sc TYPE`i", 1},
        {"& a -> uc TYPE`i", 2},
        {"-> -> sc TYPE`ui TYPE`l", 0}, // zero bits above the copies of the sign
        {"& -> uc TYPE`i a", 2},
        {"+ -> uc TYPE`i 1", 0},
        {"a", 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(nodeByteKind(P(r.tree)), r.kind) << r.tree;
}

TEST_F(Nodes, ZeroNullAndConstantQueries)
{
    EXPECT_TRUE(nodeIsZero(P("0")));
    EXPECT_TRUE(nodeIsZero(P("-> 0 TYPE`uc")));
    // Negative zero compares equal to zero although its sign bit is set.
    EXPECT_TRUE(nodeIsZero(P("-0.0")));
    EXPECT_FALSE(nodeIsZero(P("1")));
    EXPECT_FALSE(nodeIsZero(P("a")));
    tnode *nan = P("1.5");
    // Set by hand because the prefix text has no spelling for NaN. NaN compares unequal to
    // everything, so it must not count as zero.
    nan->t_fval = std::nan("");
    EXPECT_FALSE(nodeIsZero(nan));

    EXPECT_TRUE(isptr(P("p")));
    EXPECT_FALSE(isptr(P("a")));
    EXPECT_FALSE(isptr(nullptr));
    EXPECT_FALSE(nodeIsNull(P("p")));           // it has a pointer-graph node
    tnode *bare = P("p");
    // Clears the link in this node alone; the symbol keeps its own. A pointer with no graph node
    // then counts as null, as does a zero constant of pointer type, but not a plain 0.
    bare->t_point = nullptr;
    EXPECT_TRUE(nodeIsNull(bare));
    EXPECT_TRUE(nodeIsNull(P("0`*i")));
    EXPECT_FALSE(nodeIsNull(P("0")));

    // The stride is the size of what p points to, 2 bytes for int, and 1 for a node that is not a
    // pointer.
    EXPECT_EQ(nodeStride(P("p")), 2u);
    EXPECT_EQ(nodeStride(P("a")), 1u);

    // stripIdConv returns the operand when the conversion changes nothing that matters. A change
    // of signedness or of size returns the conversion node itself, so callers can compare the
    // result with their input.
    tnode *same = P("-> a TYPE`s");             // same size and class
    EXPECT_EQ(stripIdConv(same), same->t_left);
    tnode *sign = P("-> a TYPE`ui");
    EXPECT_EQ(stripIdConv(sign), sign);
    tnode *wide = P("-> uc TYPE`i");
    EXPECT_EQ(stripIdConv(wide), wide);

    // The address of an extern is constant and that of the auto loc is not. Sums and differences
    // of constant addresses stay constant, but reading through such an address does not.
    struct row {
        const char *tree;
        bool constant;
    } rows[] = {
        {"5", true},       {"1.5", true},         {"#T a", true},
        {"&U a", true},    {"&U loc", false},     {"+ &U a 5", true},
        {"- &U a &U b", true}, {"-> &U a TYPE`i", true}, {"+ a 5", false},
        {"*U &U a", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(nodeIsConstExpr(P(r.tree)), r.constant) << r.tree;

    EXPECT_TRUE(nodeIsStruct(P("TYPE`v")) == false);
}

// Asks whether a node can be read as n bytes. Stored objects can be read at their own size or
// narrower, so a passes at 1 and 2 and fails at 4 and 0. A sum cannot be narrowed, and a call of f
// passes at its full 2 bytes only. For ";" the right operand decides, since it gives the value.
TEST_F(Nodes, ReadableAtSize)
{
    struct row {
        const char *tree;
        uint32_t n;
        bool readable;
    } rows[] = {
        {"a", 1, true},       {"a", 2, true},        {"a", 4, false},  {"a", 0, false},
        {"*U p", 1, true},    {"&U a", 1, true},     {"+ a b", 1, false}, {"5", 4, true},
        {"; = a 1 b", 1, true}, {"; b + a 1", 1, false}, {"( f ..", 2, true}, {"( f ..", 1, false},
        {"&& a b", 4, true},
    };
    for (const row &r : rows)
        EXPECT_EQ(nodeReadableAtSize(P(r.tree), r.n), r.readable) << r.tree << " at " << r.n;
}

TEST_F(Nodes, Constructors)
{
    tnode *c = nodeConst(-7);
    EXPECT_EQ(c->t_op, uint32_t(CONST));
    EXPECT_EQ(c->t_type, type_long);
    made.push_back(c);

    // Cleared first so that the check sees the effect of typeNode alone: making a type node must
    // not count as a change to the trees.
    treesChanged = 0;
    tnode *t = typeNode(type_int);
    EXPECT_FALSE(treesChanged);
    made.push_back(t);

    // The value is cut to the type's size and then extended by its sign. 300 is 0x12C, whose low
    // byte 0x2C is 44; 0x80 as a signed char becomes -128.
    struct row {
        int64_t value;
        const char *type;
        int64_t result;
    } rows[] = {
        {300, "uc", 44}, {-1, "ui", 65535}, {0x80, "c", -128}, {0x7F, "c", 127}, {-1, "l", -1},
    };
    for (const row &r : rows) {
        tnode *k = constOfType(r.value, typeFromString(r.type));
        made.push_back(k);
        EXPECT_EQ(k->t_op, uint32_t(CONST));
        EXPECT_EQ(k->t_val, r.result) << r.value << " as " << r.type;
        EXPECT_EQ(k->t_type, typeFromString(r.type));
    }
    tnode *fl = constOfType(2, type_double);
    made.push_back(fl);
    EXPECT_EQ(fl->t_op, uint32_t(CONV));    // the folder makes the floating constant

    // The node takes the register number in t_val and does not keep a link to the symbol.
    tnode *r = nodeRegOf(cgtree::sym("a"), 5);
    made.push_back(r);
    EXPECT_EQ(r->t_op, uint32_t(REG));
    EXPECT_EQ(r->t_val, 5);
    EXPECT_EQ(r->t_sym, nullptr);

    // Parsed without P on purpose: v is handed to replaceByZero, and the node that comes back is
    // the one entered for freeing.
    tnode *v = cgtree::parse("+`Vi a b");
    tnode *z = replaceByZero(v);
    made.push_back(z);
    EXPECT_EQ(z->t_val, 0);
    EXPECT_EQ(z->t_type, type_int);          // without the qualifier
}

TEST_F(Nodes, IdentifiersMarkTheirSymbols)
{
    symbol *a = cgtree::sym("a");
    // Cleared first, so that the check below can pass only if making the ID node sets the flag
    // again.
    a->s_flags &= ~uint64_t(0x2);
    tnode *id = P("a");
    EXPECT_TRUE(a->s_flags & 0x2);            // referenced
    EXPECT_EQ(id->t_point, a->s_point);
    EXPECT_EQ(id->t_plevel, 1u);
    EXPECT_FALSE(a->s_track & 0x10);

    // Objects read at an interrupt level are shared with interrupt code, but
    // not initialised constants.
    cur_intlevel = 2;
    P("b");
    EXPECT_TRUE(cgtree::sym("b")->s_track & 0x10);
    symbol *k = cgtree::define("k", "Di", STG_STATIC);
    // The data list is what makes k an initialised object; it has to be there before k is parsed.
    k->s_datalist = VEC_CREATE();
    P("k");
    EXPECT_FALSE(k->s_track & 0x10);
    cur_intlevel = 0;

    // Reads of a local that was never given a value, once per position.
    P("loc");
    EXPECT_FALSE(raised(1257));
    // The same read was silent just above, so the message depends on this switch.
    use_diagnostics = 1;
    P("loc");
    EXPECT_TRUE(raised(1257));
    // Emptied so that the next check sees new messages only. The line has not moved, so the second
    // read of loc stands at the same position and stays silent.
    cgtree::raised.clear();
    P("loc");
    EXPECT_FALSE(raised(1257));              // already reported
    P("prm");                                 // parameters have values
    EXPECT_FALSE(raised(1257));
}

// The answer is a set of bits: 1 for writes and calls, 2 for volatile access. "= a vs" writes a
// and reads vs, which gives 3. ":U" has bit 4 to itself.
TEST_F(Nodes, SideEffects)
{
    cgtree::define("nul", "i", STG_EXTERN)->s_space = space_null;
    struct row {
        const char *tree;
        uint32_t effects;
    } rows[] = {
        {"+ a b", 0},
        {"= a b", 1},
        {"( f ..", 1},
        {"vs", 2},              // a read of a volatile register
        {"= vs 1", 3},
        {"= a vs", 3},
        {"+ a *U p", 0},
        {"*U`Vi p", 2},
        {":U 5", 4},
        {"= nul 1", 0},         // nothing lives in the NULL space
        {"; = a 1 b", 1},
    };
    for (const row &r : rows) {
        tnode *t = P(r.tree);
        EXPECT_EQ(nodeSideEffects(t), r.effects) << r.tree;
        // A tree without effects must carry the flag that records it, so the second query can be
        // answered from the node.
        if (r.effects == 0) {
            EXPECT_TRUE(t->t_flag & NF_NOSIDE) << r.tree;
        }
        EXPECT_EQ(nodeSideEffects(t), r.effects) << r.tree << " (cached)";
    }
    // A cached answer is not computed again.
    tnode *c = P("+ a b");
    // The tree has no effects, so the answer 1 can only come from the flag. Code that edits a tree
    // in place must therefore not leave old flags behind.
    c->t_flag |= NF_SIDEEFF;
    EXPECT_EQ(nodeSideEffects(c), 1u);

    // Once the graph is complete, a write through a pointer with no targets
    // does nothing.
    pointGraphCompleted = 1;
    EXPECT_EQ(nodeSideEffects(P("= *U p 1")), 0u);
    EXPECT_TRUE(raised(1498));
    pointAddTarget(symPoint(cgtree::sym("q")), symPoint(cgtree::sym("a")));
    EXPECT_EQ(nodeSideEffects(P("= *U q 1")), 1u);
    pointGraphCompleted = 0;
}

// The graph has p pointing to a and k, and q pointing to b; the answers below follow from these
// edges. Plain and compound assignments through p report k. A comparison writes nothing, b is not
// constant, and "*U &U k" names its object directly and not through a pointer.
TEST_F(Nodes, PointerTargetQueries)
{
    symbol *a = cgtree::sym("a"), *b = cgtree::sym("b");
    symbol *k = cgtree::define("k", "Di", STG_EXTERN);
    ptrnode *p = symPoint(cgtree::sym("p")), *q = symPoint(cgtree::sym("q"));
    pointAddTarget(p, symPoint(a));
    pointAddTarget(p, symPoint(k));
    pointAddTarget(q, symPoint(b));

    // Writes through p may reach the constant k.
    EXPECT_EQ(ptrAssignTarget(P("= *U p 1")), k);
    EXPECT_EQ(ptrAssignTarget(P("=+ *U p 1")), k);
    EXPECT_EQ(ptrAssignTarget(P("== *U p 1")), nullptr);
    EXPECT_EQ(ptrAssignTarget(P("= *U q 1")), nullptr);
    EXPECT_EQ(ptrAssignTarget(P("= *U &U k 1")), nullptr);
    EXPECT_EQ(ptrAssignTarget(P("= a 1")), nullptr);

    // The flag sits on b, yet the write through q finds it by following the edge to b. Neither
    // target of p has it, so the same question about p fails.
    b->s_track |= 0x10;
    EXPECT_TRUE(treeSymFlag(P("= *U q 1"), 0x10));
    EXPECT_FALSE(treeSymFlag(P("= *U p 1"), 0x10));
    EXPECT_TRUE(treeSymFlag(P("b"), 0x10));
    EXPECT_FALSE(treeSymFlag(P("a"), 0x10));
    // For a call the flags of the called function decide: g has 0x4000 and f does not.
    tnode *call = P("( f ..");
    EXPECT_FALSE(treeSymFlag(call, 0x4000));
    EXPECT_TRUE(treeSymFlag(P("( g .."), 0x4000));

    // Symbols read and pointers dereferenced.
    ptrset *syms = ptrset_create(symSerialCmp), *targets = ptrset_create(pointNodeCmp);
    EXPECT_EQ(collectTreeSyms(P("+ a *U p"), syms, targets), 1u);    // targets not known yet
    EXPECT_EQ(ptrset_size(syms), 2u);
    EXPECT_TRUE(ptrset_contains(syms, reinterpret_cast<uint64_t>(a)));
    EXPECT_EQ(ptrset_size(targets), 0u);
    // With the graph complete, p itself goes into targets and bit 1 disappears.
    pointGraphCompleted = 1;
    EXPECT_EQ(collectTreeSyms(P("*U p"), syms, targets), 0u);
    EXPECT_TRUE(ptrset_contains(targets, reinterpret_cast<uint64_t>(p)));
    EXPECT_EQ(collectTreeSyms(P("( f c"), syms, targets), 2u);
    EXPECT_TRUE(ptrset_contains(syms, reinterpret_cast<uint64_t>(cgtree::sym("c"))));
    EXPECT_EQ(collectTreeSyms(P("prm"), syms, targets), 4u);      // another function's parameter
    // prm belongs to f, so with f as the current function the same tree is no longer foreign and
    // gives 0.
    cur_function = cgtree::sym("f");
    EXPECT_EQ(collectTreeSyms(P("prm"), syms, targets), 0u);
    pointGraphCompleted = 0;

    ptrset *owners = ptrset_create(symSerialCmp);
    // Expands each collected pointer to the symbols it may reach. targets holds p, so owners
    // receives a and k.
    addPointerTargets(owners, targets);
    EXPECT_EQ(ptrset_size(owners), 2u);
    EXPECT_TRUE(ptrset_contains(owners, reinterpret_cast<uint64_t>(k)));

    EXPECT_TRUE(pointSameTargets(p, 1, p, 1));
    EXPECT_FALSE(pointSameTargets(p, 1, q, 1));
    ptrnode *e1 = symPoint(cgtree::sym("u")), *e2 = symPoint(cgtree::sym("lg"));
    EXPECT_TRUE(pointSameTargets(e1, 1, e2, 1));    // neither points anywhere
    ptrset_destroy(syms);
    ptrset_destroy(targets);
    ptrset_destroy(owners);
}

TEST_F(Nodes, CallsAndRegisterAssignmentOrder)
{
    EXPECT_TRUE(callsNonReentrant(P("( f ..")));
    EXPECT_FALSE(callsNonReentrant(P("( g ..")));
    EXPECT_FALSE(callsNonReentrant(P("a")));
    // The outer call is to the reentrant g, but its argument holds a call of f. The search must go
    // on into the argument list to find it.
    tnode *nested = P("+ a ('1 g .. + 1 ( f ..");
    tnode *hit = findNonReentrantCall(nested);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->t_funptr, cgtree::sym("f"));
    EXPECT_EQ(findNonReentrantCall(P("+ a ( g ..")), nullptr);

    // R5 = f(), mem = x, R3 = y with f not reentrant.
    std::vector<tnode *> stmts = {P("= R5 ( f .."), P("= a b"), P("= R3 c")};
    // Negative means x goes first. Memory assignments come first, then plain register loads, and
    // last the register set from a call that is not reentrant.
    std::sort(stmts.begin(), stmts.end(), [](const tnode *x, const tnode *y) { return cmpRegAssign(x, y) < 0; });
    EXPECT_EQ(cgtree::print(stmts[0]), "= a b");
    EXPECT_EQ(cgtree::print(stmts[1]), "= R3 c");
    EXPECT_EQ(cgtree::print(stmts[2]), "= R5 ( f ..");
    // Two plain assignments keep the order they were made in.
    tnode *x = P("= a 1"), *y = P("= b 1");
    EXPECT_LT(cmpRegAssign(x, y), 0);
    EXPECT_GT(cmpRegAssign(y, x), 0);
}

// Reading a refers to a, but taking its address does not.
TEST_F(Nodes, ReferencesToASymbol)
{
    symbol *a = cgtree::sym("a");
    EXPECT_TRUE(nodeRefersToSym(P("a"), a));
    EXPECT_FALSE(nodeRefersToSym(P("b"), a));
    EXPECT_FALSE(nodeRefersToSym(P("&U a"), a));
    // A parameter-block alias inside a frame symbol's extent refers to it.
    symbol *frame = cgtree::define("frame", "ul", STG_PARAM, 0x8000);
    symbol *alias = cgtree::define("alias", "i", STG_PARAM, 0x4000);
    // frame is a 4-byte long, so the 2-byte alias at offset 2 covers its last two bytes. Offset 4
    // is the first one past the end and must not match.
    alias->s_offset = 2;
    EXPECT_TRUE(nodeRefersToSym(P("alias"), frame));
    alias->s_offset = 4;
    EXPECT_FALSE(nodeRefersToSym(P("alias"), frame));
}

// The low three bits hold the result size: 0x1A ends in 2 for int, and an 8-byte result, too large
// for three bits, is stored as 7. The parameter size starts at bit 12, so 3 bytes add 0x3000. The
// second expected value is thus 0x303A, and M_AUTOSTATIC raises it to 0x307A.
TEST_F(Nodes, FunctionSignatures)
{
    symbol *f = cgtree::sym("f");
    EXPECT_EQ(funcSignature(f), 0x1Au);                // 2-byte result
    ctype *ft = typeUnqual(f->s_type);
    ft->t_dim = 3;                                      // 3 bytes of parameters
    f->s_flags |= 0x40;
    EXPECT_EQ(funcSignature(f), 0x1Au | 0x20 | (3u << 12));
    mode_word |= M_AUTOSTATIC;
    EXPECT_EQ(funcSignature(f), 0x1Au | 0x20 | 0x40 | (3u << 12));
    longlong_flags = 1;
    EXPECT_EQ(funcSignature(cgtree::define("big", "(o", STG_EXTERN)) & 7, 7u);
}

TEST_F(Nodes, VolatileSfrTest)
{
    EXPECT_FALSE(volsfr_node(P("vs")));            // no ranges given
    // The range covers registers 0x0C to 0x0F. Before it was added, even the volatile vs gave
    // false.
    range_add_chunked(&volsfr_ranges, 0x0C, 0x0F, 0, 0);
    symbol *bt = cgtree::define("bt", "b", STG_EXTERN, SF_ABSOLUTE);
    // Bit symbols are addressed in bits: 0x0C * 8 + 3 is 99, and 99 / 8 gives byte 0x0C again,
    // which lies in the range.
    bt->s_value = 0x0C * 8 + 3;                     // a bit of register 0x0C
    symbol *far = cgtree::define("far", "uc", STG_EXTERN, SF_ABSOLUTE);
    far->s_value = 0x40;
    symbol *code = cgtree::define("rom", "uc", STG_EXTERN, SF_ABSOLUTE);
    code->s_value = 0x0C;
    code->s_space = space_code;
    // The test looks through address, indirection and bit-field nodes but not through a
    // conversion. "*U + &U vs 1" is register 0x0D, still inside the range.
    struct row {
        const char *tree;
        bool volatile_sfr;
    } rows[] = {
        {"vs", true},
        {"&U vs", true},
        {"*U + &U vs 1", true},
        {"BITFIELD=1,2 vs", true},
        {"bt", true},
        {"far", false},
        {"rom", false},          // not in the data space
        {"a", false},            // not at an absolute address
        {"-> vs TYPE`i", false},
        {"5", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(volsfr_node(P(r.tree)), r.volatile_sfr) << r.tree;
    EXPECT_FALSE(volsfr_node(nullptr));
    // The range list is a global, so it is dropped here to keep this test's registers out of later
    // tests.
    volsfr_ranges = nullptr;
}

}    // namespace
