// The stage's path from lowered statements to code: basic blocks and their
// successors, the block-level optimisations, constant replacement, dead
// stores, the start-up clearing scan and known-bit tracking.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codegen/front/datalists.h"
#include "codegen/front/spaces.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/regs.h"
#include "codegen/select/select.h"
#include "codegen/wholeprog/blocks.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/setup.h"
#include "support/alert.h"
#include "support/vector.h"
#include "tests/codegen/tree/cgtree_harness.h"
#include "tests/codegen/zim/device_pass.h"

namespace {

struct Stage : ::testing::Test {
    symbol *f = nullptr;
    funcrec *fr = nullptr;
    void SetUp() override
    {
        alert_reset();
        alert_set_error_limit(1000);
        device_pass("16x100");
        // The prelude's lines are not what these tests look at.
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        target_prelude();
        bsr_bitsInit();
        regs_init();
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        track_reset();
        bank_reset();
        cur_intlevel = 1;
        incstack = 0;
        cg_availRegs = rset_ofReg(REG_ALLREG);
        suppress_output = 0;
        globopt_level = 1;
        f = cgtree::sym("f");
        fr = new_func(f);
        f->s_calls->c_flags |= CN_FUNCTION;
    }
    void TearDown() override { suppress_output = 0; }
    funcrec *body(symbol *fn, const std::vector<std::string> &stmts)
    {
        funcrec *r = fn->s_func ? fn->s_func : new_func(fn);
        for (const std::string &s : stmts) {
            tnode *t = cgtree::parse(s);
            EXPECT_NE(t, nullptr) << s << ": " << cgtree::last_error;
            if (t)
                vec_append(r->f_trees, t);
        }
        return r;
    }
    // Each block as "[statements] -> successor indexes".
    std::string blocks()
    {
        std::string out;
        std::vector<bblock *> &bl = funcBlocks(fr);
        auto index = [&](const bblock *b) {
            for (size_t i = 0; i < bl.size(); i++)
                if (bl[i] == b)
                    return std::to_string(i);
            return std::string("?");
        };
        for (bblock *b : bl) {
            out += "[";
            for (size_t i = 0; i < b->stmts.size(); i++)
                out += (i ? "; " : "") + cgtree::print(b->stmts[i]);
            out += "] ->";
            for (bblock *s : b->b_succ)
                out += " " + index(s);
            out += "\n";
        }
        return out;
    }
    std::string optimise(const std::vector<std::string> &stmts)
    {
        body(f, stmts);
        optimiseFunction(f);
        return blocks();
    }
};

// Small control-flow graphs: the blocks that stay, their statements after
// constant replacement and dead-store removal, and their successors.
TEST_F(Stage, BlocksAndSuccessors)
{
    struct Case {
        const char *what;
        std::vector<std::string> body;
        const char *blocks;
    } cases[] = {
        {"straight line", {"= a 1", "= b 2", ":UE 20"}, "[= a 1; = b 2] -> 1\n[] ->\n"},
        {"loop", {"= loc 0", ":U 10", "=+ loc 1", "$ < loc 5 10", "= a loc", ":UE 20"},
         "[= loc 0] -> 1\n[=+ loc 1; $ < loc 5 10] -> 1 2\n[= a loc] -> 3\n[] ->\n"},
        {"branch to its own fall-through", {"$ < ( f .. 5 10", ":U 10", "= b 1", ":UE 20"},
         "[( f CALLARGS ..] -> 1\n[= b 1] -> 2\n[] ->\n"},
        {"constant into the successors", {"= loc 5", "$ < a 3 10", "= b loc", ":U 10", "= c loc", ":UE 20"},
         "[] -> 1\n[$ < a 3 10] -> 2 3\n[= b 5] -> 3\n[= c 5] -> 4\n[] ->\n"},
        {"different constants meet",
         {"$ < a 3 10", "= loc 1", "$U 11", ":U 10", "= loc 2", ":U 11", "= b loc", ":UE 20"},
         "[$ < a 3 10] -> 1 2\n[= loc 1] -> 3\n[= loc 2] -> 3\n[= b loc] -> 4\n[] ->\n"},
        {"jump over dead code", {"$U 10", "= a 1", ":U 10", "= b 2", ":UE 20"}, "[] -> 1\n[= b 2] -> 2\n[] ->\n"},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(optimise(c.body), c.blocks) << c.what;
    }
}

TEST_F(Stage, ReadBeforeAssignmentWarns)
{
    optimise({"= a loc", ":UE 20"});
    EXPECT_GE(std::count(cgtree::raised.begin(), cgtree::raised.end(), 748u), 1);
    SetUp();
    optimise({"= loc 1", "= a loc", ":UE 20"});
    EXPECT_EQ(std::count(cgtree::raised.begin(), cgtree::raised.end(), 748u), 0);
}

// A store nobody reads goes, unless the variable may be read behind the code.
TEST_F(Stage, DeadStores)
{
    EXPECT_EQ(optimise({"= loc ( f ..", ":UE 20"}), "[( f CALLARGS ..] -> 1\n[] ->\n");
    SetUp();
    cgtree::sym("loc")->s_track |= T_ADDR;
    EXPECT_EQ(optimise({"= loc 5", ":UE 20"}), "[= loc 5] -> 1\n[] ->\n");
}

// The known constant of x in place of x: a compound assignment to x becomes
// a plain one, an address or a call of x stays.
TEST_F(Stage, ConstantSubstitution)
{
    struct Case {
        const char *tree, *after;
        bool replaced;
    } cases[] = {
        {"=+ a b", "= a + 3 b", true},
        {"= b + a 1", "= b + 3 1", true},
        {"= p &U a", "= p &U a", false},
        {"= a 4", "= a 4", false},
        // a divisor stays: a path that never runs must not divide by a constant 0
        {"= b / 7 a", "= b / 7 a", false},
    };
    for (const Case &c : cases) {
        tnode *t = cgtree::parse(c.tree);
        ASSERT_NE(t, nullptr) << c.tree;
        const int64_t value = std::string(c.tree).find('/') != std::string::npos ? 0 : 3;
        EXPECT_EQ(repltree(fr, t, cgtree::sym("a"), value), c.replaced) << c.tree;
        EXPECT_EQ(cgtree::print(t), c.after) << c.tree;
        treeFree(t);
    }
}

// The scan at the start of main: a zero-initialised variable leaves the
// start-up clearing only when nothing can read it before its assignment.
TEST_F(Stage, StartupClearing)
{
    struct Case {
        const char *what;
        std::vector<std::string> main_body, callee_body;
        bool cleared;
        const char *first_statement;
    } cases[] = {
        {"assigned 5 first", {"= uc 5", "= a uc"}, {}, false, "= uc 5"},
        {"assigned 0 first", {"= uc 0", "= a uc"}, {}, true, "0"},
        {"read first", {"= sc uc", "= uc 5"}, {}, true, "= sc uc"},
        {"read by a call first", {"( f ..", "= uc 5"}, {"= sc uc"}, true, "( f .."},
        {"read at a loop head", {":U 10", "= sc uc", "= uc 5", "$U 10"}, {}, true, ":U 10"},
        {"updated first", {"=+ uc 1", "= uc 5"}, {}, true, "=+ uc 1"},
        {"assigned after a label", {":U 10", "= uc 5"}, {}, false, ":U 10"},
        {"assigned 0 in a callee", {"( f .."}, {"= uc 0"}, false, "( f .."},
    };
    for (const Case &c : cases) {
        SetUp();
        symbol *m = cgtree::define("main", "(v", STG_EXTERN);
        symbol *x = cgtree::sym("uc");
        bss_list = VEC_CREATE();
        nv_list = VEC_CREATE();
        vec_append(bss_list, x);
        funcrec *mr = body(m, c.main_body);
        if (!c.callee_body.empty())
            body(f, c.callee_body);
        reoptStraightLine(mr);
        EXPECT_EQ(vec_indexOf(bss_list, x) != 0xFFFFFFFFu, c.cleared) << c.what;
        EXPECT_EQ(vec_indexOf(nv_list, x) != 0xFFFFFFFFu, !c.cleared) << c.what;
        EXPECT_EQ(cgtree::print(static_cast<tnode *>(vec_get(mr->f_trees, 0))), c.first_statement) << c.what;
        if (!c.callee_body.empty()) {
            EXPECT_EQ(cgtree::print(static_cast<tnode *>(vec_get(f->s_func->f_trees, 0))), c.callee_body[0])
                << c.what;
        }
    }
}

TEST(Tracking, MeetAndCalls)
{
    track_reset();
    track_state out{};
    track_merge(&out, {0x300, 0x100}, {0x300, 0x100});
    EXPECT_EQ(out.known, 0x300u);
    track_merge(&out, {0x300, 0x100}, {0x300, 0x200});
    EXPECT_EQ(out.known, 0u);
    track_merge(&out, {0x300, 0x100}, {0x100, 0x100});
    EXPECT_EQ(out.known, 0x100u);
    EXPECT_EQ(out.value & 0x100, 0x100u);

    // Across a call: the callee's unchanged bits stay, its exit bits are taken.
    cgtree::fresh_pass();
    symbol *g = cgtree::sym("f");
    track_func *tf = track_of(g);
    tf->unchanged = 0x100;
    tf->exit = {0x400, 0x400};
    tnode *call = cgtree::parse("( f ..");
    ASSERT_NE(call, nullptr);
    track_bits = {0x300, 0x300};
    track_set(0x300, 0x300);
    track_callReturn(call);
    EXPECT_EQ(track_bits.known, 0x500u);
    EXPECT_EQ(track_bits.value & 0x500, 0x500u);
    treeFree(call);

    // Call sites meet in the callee's entry, only in the output phases.
    const uint32_t phase = wp_phase;
    wp_phase = 5;
    globopt_level = 2;
    suppress_output = 1;
    call = cgtree::parse("( f ..");
    track_bits = {0x300, 0x100};
    track_callEntry(call);
    track_bits = {0x300, 0x300};
    track_callEntry(call);
    EXPECT_EQ(tf->entry.known, 0x100u);
    treeFree(call);
    suppress_output = 0;
    wp_phase = phase;
}

// Known bits on banked variables: the blocks' masks after the dry run and
// after the real output are the same, and the join of an if keeps the bank
// both arms selected (no selection again) but not one they select apart; a
// loop head does not know a bank its body changes.
struct BankedStage : Stage {
    varspace *bank(const char *name)
    {
        for (uint32_t i = 0; i < vec_size(space_list); i++) {
            auto *s = static_cast<varspace *>(vec_get(space_list, i));
            if (std::string(s->v_name) == name)
                return s;
        }
        return nullptr;
    }
    void banked(const char *name, const char *space)
    {
        symbol *s = cgtree::define(name, "uc", STG_EXTERN);
        s->s_space = bank(space);
        ASSERT_NE(s->s_space, nullptr) << space;
    }
    struct masks {
        track_state entry, exit, written;
        uint64_t unchanged;
        bool operator==(const masks &o) const
        {
            return entry == o.entry && exit == o.exit && written == o.written && unchanged == o.unchanged;
        }
    };
    std::vector<masks> snapshot()
    {
        std::vector<masks> out;
        for (bblock *b : funcBlocks(fr))
            out.push_back({b->entry, b->exit, b->written, b->unchanged});
        return out;
    }
    // The real output of the function body.
    std::string real()
    {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        outputFunction(fr, OUT_REAL);
        out_newline();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(BankedStage, DryRunAndRealOutputAgreeAndJoinsMeet)
{
    globopt_level = 2;
    banked("x1", "BANK1");
    banked("y1", "BANK1");
    banked("z0", "BANK0");
    struct Case {
        const char *what;
        std::vector<std::string> body;
        const char *unselected;   // this store follows its value directly ...
        bool reselect;            // ... unless bank 1 must be selected again
    } cases[] = {
        {"both arms select bank 1",
         {"$ < uc 3`uc 10", "= x1 5`uc", "$U 11", ":U 10", "= y1 6`uc", ":U 11", "= x1 7`uc", ":UE 20"},
         "\tmovlw\t07h\n\tmovwf\t_x1^080h\n", false},
        {"one arm selects bank 0",
         {"$ < uc 3`uc 10", "= x1 5`uc", "$U 11", ":U 10", "= z0 6`uc", ":U 11", "= x1 7`uc", ":UE 20"},
         "\tmovlw\t07h\n\tmovwf\t_x1^080h\n", true},
        {"a loop body selects bank 0",
         {"= x1 5`uc", ":U 10", "= y1 6`uc", "= z0 7`uc", "$ < uc 3`uc 10", ":UE 20"},
         "\tmovlw\t06h\n\tmovwf\t_y1^080h\n", true},
    };
    for (const Case &c : cases) {
        SetUp();
        globopt_level = 2;
        banked("x1", "BANK1");
        banked("y1", "BANK1");
        banked("z0", "BANK0");
        optimise(c.body);
        outputFunction(fr, OUT_DRYRUN);
        const std::vector<masks> dry = snapshot();
        const std::string code = real();
        EXPECT_TRUE(snapshot() == dry) << c.what;
        EXPECT_EQ(code.find(c.unselected) == std::string::npos, c.reselect) << c.what << "\n" << code;
    }
}

}    // namespace
