// Compiled-stack allocation in process, on the 16x100's spaces: the targets
// of one function pointer share their parameter block, temporaries that fit
// nowhere are fatal, every variable a block uses without a register needs
// memory, and reentrant frames get offsets only for such variables; the
// order in which functions are optimised and what a change sends back to it.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/dag.h"
#include "support/ptrset.h"
#include "support/vector.h"
#include "tests/codegen/tree/cgtree_harness.h"
#include "tests/codegen/zim/device_pass.h"

namespace {

void fresh(void)
{
    callGraphReset();
    device_pass("16x100");
    wp_placeFlag = 1;
    wp_round = 1;
    cur_intlevel = 1;
    cur_walklevel = 1;
    cstackNewPass();
}

// A function with one int parameter and autos of the given types.
symbol *function(const char *name, std::vector<const char *> autos = {}, bool param = true)
{
    symbol *f = cgtree::define(name, param ? "(v`i" : "(v", STG_EXTERN);
    f->s_paramlist = VEC_CREATE();
    f->s_autolist = VEC_CREATE();
    if (param) {
        symbol *p = cgtree::define((std::string(name) + "_p").c_str(), "i", STG_PARAM, SF_PARAM);
        p->s_owner = f;
        vec_append(f->s_paramlist, p);
        f->s_parsize = 2;
    }
    int n = 0;
    for (const char *t : autos) {
        symbol *a = cgtree::define((std::string(name) + "_a" + std::to_string(n++)).c_str(), t, STG_AUTO);
        a->s_owner = f;
        a->s_track |= TR_STORAGE;
        vec_append(f->s_autolist, a);
    }
    callGraphNode(f);
    return f;
}

autoblock *common(symbol *f) { return findUsage(f, varspaceFind("COMMON")); }

TEST(CompiledStackUnit, PointerSiblingsShareOneParameterBlock)
{
    fresh();
    symbol *leaf = function("leaf", {"l"}, false);
    symbol *s1 = function("s1", {"uc"});
    symbol *s2 = function("s2", {"i"});
    symbol *root = function("root", {}, false);
    addCallArc(root, s1, false, 1);
    addCallArc(root, s2, false, 1);
    addCallArc(s2, leaf, false, 0);
    for (auto [f, g] : {std::pair{s1, s2}, std::pair{s2, s1}}) {
        f->s_partners = ptrset_create(nullptr);
        ptrset_add(f->s_partners, reinterpret_cast<uintptr_t>(g));
    }
    allocStackTree(root);
    // Both parameter blocks sit above the leaf that s2 calls, at one place.
    EXPECT_EQ(s1->s_space, s2->s_space);
    EXPECT_EQ(s1->s_offset, s2->s_offset);
    EXPECT_GE(s1->s_offset, 4u);
    EXPECT_EQ(common(s1)->u_params, 2u);
    EXPECT_EQ(common(s2)->u_params, 2u);
    // The parameters themselves follow their blocks.
    EXPECT_EQ(static_cast<symbol *>(vec_get(s1->s_paramlist, 0))->s_offset, s1->s_offset);
    EXPECT_EQ(static_cast<symbol *>(vec_get(s2->s_paramlist, 0))->s_offset, s2->s_offset);
    // The root lies above both.
    EXPECT_GE(common(root)->u_base, common(s1)->u_base + 2 + common(s1)->u_vars);
    EXPECT_GE(common(root)->u_base, common(s2)->u_base + 2 + common(s2)->u_vars);
}

TEST(CompiledStackUnit, SizingOnlyPlacesNothing)
{
    fresh();
    wp_placeFlag = 0;
    symbol *leaf = function("leaf", {"l"});
    symbol *root = function("root", {"i"}, false);
    addCallArc(root, leaf, false, 0);
    allocStackTree(root);
    EXPECT_FALSE(leaf->s_track & TR_BLOCKPLACED);
    EXPECT_EQ(common(leaf)->u_vars, 0u);
}

TEST(CompiledStackUnitDeathTest, TemporariesThatFitNowhereAreFatal)
{
    fresh();
    symbol *f = function("hot", {}, false);
    f->s_tempsize = 500;
    EXPECT_EXIT(allocStackTree(f), ::testing::ExitedWithCode(1), "\\(1358\\) no space for _hot temps \\(500\\)");
}

// Block records given by the test: per block, (variable, register, uses).
struct Rec {
    symbol *var;
    uint32_t reg;
    uint32_t uses;
    bool load_or_store;
};
std::map<uintptr_t, std::vector<Rec>> records;

void test_blocks(bblock *b, blockvar_fn fn, void *ctx)
{
    for (const Rec &r : records[reinterpret_cast<uintptr_t>(b)])
        fn(ctx, r.var, r.reg, r.uses, r.load_or_store);
}

TEST(CompiledStackUnit, EveryVariableUsedWithoutARegisterNeedsMemory)
{
    fresh();
    symbol *f = function("f", {"i", "l", "uc", "i"}, false);
    auto a = [&](int i) { return static_cast<symbol *>(vec_get(f->s_autolist, uint32_t(i))); };
    for (int i = 0; i < 4; i++)
        a(i)->s_track &= ~uint64_t(TR_STORAGE);
    records.clear();
    // Two used entries without a register in one block: both need memory.
    records[1] = {{a(0), 0, 2, false}, {a(1), 0, 1, false}, {a(2), 5, 3, false}};
    // A register in every block: no memory.
    records[2] = {{a(2), 5, 1, false}, {a(3), 0, 0, false}};
    vector *blocks = VEC_CREATE();
    vec_append(blocks, reinterpret_cast<void *>(uintptr_t(1)));
    vec_append(blocks, reinterpret_cast<void *>(uintptr_t(2)));
    wp_blockVars = test_blocks;
    markMemoryVars(f->s_autolist, blocks);
    EXPECT_TRUE(a(0)->s_track & TR_STORAGE);
    EXPECT_TRUE(a(1)->s_track & TR_STORAGE);
    EXPECT_FALSE(a(2)->s_track & TR_STORAGE);
    EXPECT_FALSE(a(3)->s_track & TR_STORAGE);

    // The frame offsets of a reentrant function come from the same records:
    // what lives in a register all along gets no slot.
    f->s_track |= TR_REENTRANT;
    new_func(f);
    vec_appendAll(f->s_func->f_blocklist, blocks);
    for (int i = 0; i < 4; i++)
        a(i)->s_usecount = 1;
    a(3)->s_usecount = 0;
    dumpauto(f, 0);
    EXPECT_TRUE(a(0)->s_track & TR_STORAGE);
    EXPECT_TRUE(a(1)->s_track & TR_STORAGE);
    EXPECT_FALSE(a(2)->s_track & TR_STORAGE);
    EXPECT_EQ(f->s_autosize, 6u);
    // A second run for the same level changes nothing.
    a(2)->s_track |= TR_STORAGE;
    dumpauto(f, 0);
    EXPECT_TRUE(a(2)->s_track & TR_STORAGE);
    wp_blockVars = blockEachVar;
    vec_destroy(blocks);
}

}    // namespace

namespace {

TEST(StageOrder, WhatDependsOnAChangeIsOptimisedAgain)
{
    fresh();
    // x is used by f; f's parameter by g (which calls f); g by main.
    symbol *f = function("cf");
    symbol *g = function("cg", {}, false);
    symbol *m = function("cmain", {}, false);
    symbol *x = cgtree::define("cx", "i", STG_EXTERN);
    for (symbol *s : {f, g, m})
        s->s_usecount = 1;
    registerUser(x, f);
    registerUser(f, g);
    registerUser(g, m);
    symbol *loc = static_cast<symbol *>(vec_get(f->s_paramlist, 0));
    vector *list = VEC_CREATE();
    collectReferenced(list, x);
    ASSERT_EQ(vec_size(list), 3u);
    EXPECT_EQ(vec_get(list, 0), f);
    EXPECT_EQ(vec_get(list, 1), g);
    EXPECT_EQ(vec_get(list, 2), m);
    // A local leads to its function and on from there.
    vec_clear(list);
    collectReferenced(list, loc);
    EXPECT_NE(vec_indexOf(list, f), 0xFFFFFFFFu);
    EXPECT_NE(vec_indexOf(list, m), 0xFFFFFFFFu);
    vec_destroy(list);
}

TEST(StageOrder, DeeperFunctionsFirstAndLeaves)
{
    fresh();
    symbol *leaf = function("ol", {}, false);
    symbol *mid = function("om", {}, false);
    symbol *top = function("ot", {}, false);
    addCallArc(top, mid, false, 0);
    addCallArc(mid, leaf, false, 0);
    addCallArc(top, leaf, false, 0);
    vec_destroy(dag_topoSort(top->s_calls->c_node, ARC_CALL));
    vector *v = VEC_CREATE();
    for (symbol *s : {top, leaf, mid})
        vec_append(v, s);
    vec_sort(v, cmpFuncOrder);
    EXPECT_EQ(vec_get(v, 0), leaf);
    EXPECT_EQ(vec_get(v, 1), mid);
    EXPECT_EQ(vec_get(v, 2), top);
    vec_destroy(v);
    EXPECT_TRUE(isLeafFunction(leaf));
    EXPECT_FALSE(isLeafFunction(mid));
}

}    // namespace
