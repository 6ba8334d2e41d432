// Rule tables: the fixed rows at their numbers, the lookup with exact-rule
// goals, chain rules and wrapping probes, and the shape of the generated
// transition table and candidate lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codegen/front/tree.h"
#include "codegen/select/prednames.h"
#include "codegen/select/regtable.h"
#include "codegen/select/rules.h"
#include "tests/tools/run/run.h"

namespace {

// The candidates of a lookup in the order the matcher tries them.
std::vector<int> candidates(uint32_t goal, int32_t op)
{
    // The sign of a lookup result tells its form: a negative value is a single rule, negated, a
    // positive one is an index into rule_cands, and 0 means nothing was found and leaves the list
    // empty. So a result of -1 comes back as {1}.
    std::vector<int> out;
    int32_t v = rule_lookup(goal, op);
    if (v < 0)
        out.push_back(-v);
    // A single rule or a miss skips this loop. A list has no stored length: its last entry is
    // negated, so 6 followed by -5 is read as {6, 5}.
    for (; v > 0; v++) {
        int16_t c = rule_cands[v];
        out.push_back(c < 0 ? -c : c);
        if (c < 0)
            break;
    }
    return out;
}

// The bits are or-ed into the predicate's number, so one helper gives both the plain value and the
// negated one with PRED_NOT.
uint32_t pred(const char *name, uint32_t bits = 0) { return pred_lookup(name) | bits; }
uint32_t reg(const char *name) { return reg_lookupRuleName(name); }
uint64_t mask(std::initializer_list<const char *> names)
{
    // Clobber sets are built from register names, so the expectations below depend neither on the
    // order of the names nor on the registers' bit positions.
    uint64_t m = 0;
    for (const char *n : names)
        m |= reg_table[reg(n)].mask;
    return m;
}

TEST(RuleTables, FixedRowsStandAtTheirNumbers)
{
    // The highest row read below is 3331, so a smaller table must stop the test here before
    // anything indexes past its end.
    ASSERT_GE(rule_count, 3332u);
    const code_rule *t = rule_table;
    EXPECT_EQ(t[0].op, 0u);

    EXPECT_EQ(t[1].op, uint32_t(SEMI));
    EXPECT_EQ(t[1].lgoal, GOAL_STMT);
    EXPECT_EQ(t[1].rgoal, GOAL_STMT);
    EXPECT_EQ(t[1].tmpl, nullptr);
    ASSERT_EQ(t[1].nloc, 1u);
    EXPECT_STREQ(t[1].loc[0], "");

    EXPECT_EQ(t[4].op, uint32_t(JUMP));
    EXPECT_EQ(t[4].lgoal, 101u);
    EXPECT_STREQ(t[4].tmpl, "E9Lgoto L");
    EXPECT_EQ(t[5].op, uint32_t(CBRANCH));
    EXPECT_EQ(t[5].lgoal, 102u);
    EXPECT_EQ(t[5].rgoal, 101u);
    EXPECT_STREQ(t[5].tmpl, "\bL1:\nE9Rgoto R\n\bL0:");
    EXPECT_EQ(t[6].lgoal, 103u);
    EXPECT_EQ(t[6].rgoal, 104u);
    EXPECT_STREQ(t[6].tmpl, "btfsc status,2\ngoto R");

    struct Range {
        unsigned rule;
        // The bounds are signed because the last row expects -1. The rule number goes into each
        // message, since the three rows share the same check lines.
        int64_t low, high;
    } ranges[] = {{54, 4, 4}, {190, 0, 255}, {997, -1, -1}};
    for (const Range &r : ranges) {
        EXPECT_EQ(t[r.rule].op, uint32_t(CONST)) << r.rule;
        EXPECT_TRUE(t[r.rule].flags & RF_RANGE) << r.rule;
        EXPECT_EQ(t[r.rule].low, r.low) << r.rule;
        EXPECT_EQ(t[r.rule].high, r.high) << r.rule;
        EXPECT_EQ(t[r.rule].tmpl, nullptr) << r.rule;
    }
    // The kind is a value within the flags, so it is masked out and compared whole. Rows that
    // compare flags without the mask also fail on any extra flag.
    EXPECT_EQ(t[54].flags & RF_KIND, RK_LOC4);
    EXPECT_EQ(t[54].nloc, 0u);

    const code_rule &ne = t[705];
    EXPECT_EQ(ne.op, uint32_t(NE));
    EXPECT_EQ(ne.lgoal, 109u);
    EXPECT_EQ(ne.rgoal, 232u);
    EXPECT_EQ(ne.pred[0], pred("LWORD"));
    EXPECT_EQ(ne.pred[1], 0u);
    EXPECT_EQ(ne.scratch, 80u);
    EXPECT_EQ(ne.clobber, mask({"wreg"}));
    EXPECT_STREQ(ne.tmpl, "movlw low(R)\naddwf Y0N,w\nxorwf G0L,w\nskipz\ngoto uNN5\nmovlw high(R)\naddwfc Y1N,w\n"
                          "xorwf G1L,w\n\buNN5:\n");
    ASSERT_EQ(ne.nloc, 1u);
    EXPECT_STREQ(ne.loc[0], "skipQNz");

    // Rules 3126 and 826 share this sequence, the latter with its pushes appended, so a change to
    // the address code has to reach both rows.
    const char *word_addr = "movlw low(L)\naddwf Y0N,w\nmovwf X0N\nmovlw high(L)\naddwfc Y1N,w\nmovwf X1N";
    // In a chain rule, op holds a goal number where other rules hold a tree operator. Goal 232 is
    // also the right goal of rule 705 and the left goal of rule 826.
    const code_rule &sw = t[3126];
    EXPECT_EQ(sw.op, 232u);   // chain from the goal
    EXPECT_EQ(sw.pred[0], pred("REENT"));
    EXPECT_EQ(sw.pred[1], pred("WORD"));
    EXPECT_EQ(sw.result, 90u);
    EXPECT_EQ(sw.scratch, 80u);
    EXPECT_EQ(sw.flags, RK_RESULT | RF_IN_RESULT);
    EXPECT_STREQ(sw.tmpl, word_addr);
    EXPECT_STREQ(sw.loc[0], "XN");

    const code_rule &push = t[826];
    EXPECT_EQ(push.mode, 0x400u);
    EXPECT_EQ(push.op, uint32_t(PUSH));
    EXPECT_EQ(push.lgoal, 232u);
    EXPECT_EQ(push.pred[0], pred("WORD"));
    EXPECT_EQ(push.result, 90u);
    EXPECT_EQ(push.scratch, 80u);
    EXPECT_EQ(std::string(push.tmpl), std::string(word_addr) + "\nmovf X0N,w\npushw\nmovf X1N,w\npushwI+2N");

    const code_rule &sp = t[2403];
    EXPECT_EQ(sp.mode, 0x400u);
    EXPECT_EQ(sp.op, 233u);
    EXPECT_EQ(sp.pred[0], pred("REENT"));
    EXPECT_EQ(sp.scratch, 80u);
    EXPECT_EQ(sp.flags, RK_SCRATCH | RF_SCRATCH_ACCESS);
    EXPECT_STREQ(sp.loc[0], "L;YN:YN");

    // The dump test at the end expects this same row as text, where the negated predicate reads
    // !RETV_IN_WREG and lreg 11 reads btemp+0. A change to the row touches both tests.
    const code_rule &ret = t[9];
    EXPECT_EQ(ret.mode, 0x400u);
    EXPECT_EQ(ret.op, uint32_t(FORCE));
    EXPECT_EQ(ret.lgoal, 105u);
    EXPECT_EQ(ret.pred[0], pred("REENT"));
    EXPECT_EQ(ret.pred[1], pred("ISBYTE"));
    EXPECT_EQ(ret.pred[2], pred("RETV_IN_WREG", PRED_NOT));
    EXPECT_EQ(ret.lreg, 11u);

    const code_rule &swi = t[2];
    EXPECT_EQ(swi.op, uint32_t(SWITCH));
    EXPECT_EQ(swi.lgoal, 98u);
    EXPECT_EQ(swi.rgoal, 99u);
    EXPECT_EQ(swi.pred[0], pred("ISBYTE"));
    EXPECT_EQ(swi.clobber, mask({"wreg", "fsr0l", "fsr0h", "status,2", "status,0"}));
    EXPECT_STREQ(swi.tmpl, "ON");

    const code_rule &rw = t[3331];
    EXPECT_EQ(rw.op, uint32_t(CONV));
    // An exact-rule goal is GOAL_EXACT plus a rule number, so this operand can be matched by rule
    // 3330 alone. Renumbering that rule means changing this goal too.
    EXPECT_EQ(rw.lgoal, GOAL_EXACT + 3330);
    EXPECT_EQ(rw.pred[0], pred("IS_BOOL"));
    EXPECT_EQ(rw.flags, RK_LEFT | RF_IN_LEFT);
    EXPECT_STREQ(rw.loc[0], "-> != L -> -> 0 `i `W9L `a");
    EXPECT_EQ(candidates(GOAL_REWRITE, CONV), std::vector<int>{3331});

    const code_rule &fb = t[404];
    EXPECT_EQ(fb.mode, 0x400u);
    EXPECT_EQ(fb.op, 160u);
    EXPECT_EQ(fb.pred[0], pred("ISBYTE"));
    EXPECT_EQ(fb.pred[1], pred("ISBANKPTR"));
    EXPECT_EQ(fb.result, uint32_t(REG_WREG));
    EXPECT_EQ(fb.flags, RK_RESULT | RF_IN_RESULT);
    EXPECT_STREQ(fb.tmpl, "moviw [0+L]GL");
    // The count is asserted before loc[1] is read, so a row with fewer entries stops the test
    // instead of being indexed too far.
    ASSERT_EQ(fb.nloc, 2u);
    EXPECT_STREQ(fb.loc[1], "(E52N)");

    const code_rule &sx = t[2997];
    ASSERT_EQ(sx.nloc, 4u);
    EXPECT_STREQ(sx.loc[0], ";L");
    EXPECT_STREQ(sx.loc[1], "~1/2L");
    EXPECT_STREQ(sx.loc[2], "clrf Z-N+2\nbtfsc Z-N+1,7\ndecf 2+Z-N,f");
    EXPECT_STREQ(sx.loc[3], "movf Z-N+2,w\nmovwf 3+Z-N;L");

    // numbers the rule files leave free (below the highest pinned rule) are
    // empty records that no lookup finds (the rules may fill them all:
    // rulegen_test shows them on a file of its own)
    for (uint32_t n = rule_count - 1; n > 0; n--)
        if (t[n].op == 0 && t[n].lgoal == 0) {
            EXPECT_EQ(t[n].tmpl, nullptr) << n;
            // Operator 0 is the telling probe: an empty record's own op is 0, so comparing
            // operators alone would report the record as a match.
            EXPECT_EQ(rule_lookup(GOAL_EXACT + n, 0), 0) << n;
        }
}

TEST(RuleTables, Lookup)
{
    // statements: one rule, or a list in the order written
    EXPECT_EQ(rule_lookup(GOAL_STMT, SEMI), -1);
    // The order matters as well as the members: rule 6 is tried before rule 5, so sorting the list
    // by number would break this.
    EXPECT_EQ(candidates(GOAL_STMT, CBRANCH), (std::vector<int>{6, 5}));
    EXPECT_EQ(rule_lookup(GOAL_STMT, FCONST), 0);
    EXPECT_EQ(rule_lookup(GOAL_STMT, 0), 0);
    // through a chain rule: the address of a frame variable, never the
    // variable itself
    EXPECT_EQ(candidates(109, ADDR), std::vector<int>{3126});
    EXPECT_EQ(rule_lookup(109, ID), 0);
    EXPECT_EQ(rule_lookup(109, CONST), 0);

    // exact-rule goals
    EXPECT_EQ(rule_lookup(GOAL_EXACT + 3330, ID), -3330);
    EXPECT_EQ(rule_lookup(GOAL_EXACT + 3330, CONST), 0);   // the rule covers another operator
    EXPECT_EQ(rule_lookup(GOAL_EXACT + 3126, CONST), -3126); // a chain rule: whatever the operator
    EXPECT_EQ(rule_lookup(GOAL_EXACT + 3126, ASSIGN), -3126);
    EXPECT_EQ(rule_lookup(GOAL_EXACT, SEMI), 0);             // rule 0
    // This number lies past the table, so the lookup has to check the range before it reads a
    // record.
    EXPECT_EQ(rule_lookup(GOAL_EXACT + rule_count + 5, SEMI), 0);
}

TEST(RuleTables, ProbesWrapPastTheLastSlot)
{
    // the goal and operator whose home slot lies nearest the end; the slots
    // from there to the last one are taken by other entries
    uint32_t g = 0, o = 0, home = 0;
    // The home slot is goal * op % RULE_SLOTS. This repeats the lookup's own hash, so the two must
    // change together, or the entries placed below no longer lie on the probed path.
    for (uint32_t gg = GOAL_FIRST; gg <= GOAL_LAST; gg++)
        for (uint32_t oo = 1; oo < TREEOP_COUNT; oo++)
            if (gg * oo % RULE_SLOTS >= home)
                g = gg, o = oo, home = gg * oo % RULE_SLOTS;
    ASSERT_GT(home, RULE_SLOTS - 100);
    // The slots start out zeroed, and a result of 0 marks a slot as empty, which is what ends a
    // probe.
    std::vector<rule_slot> trans(RULE_SLOTS);
    std::vector<code_rule> rules(10);
    // These entries have the right goal but the next operator. A lookup that compared only goals
    // would return -3 instead of going on to slot 0.
    for (uint32_t s = home; s < RULE_SLOTS; s++)
        trans[s] = {int16_t(g), int16_t(o + 1), -3};
    trans[0] = {int16_t(g), int16_t(o), -7};
    EXPECT_EQ(rule_lookupIn(trans.data(), rules.data(), 10, g, int32_t(o)), -7);
    // Now the operator fits and the goal does not, so the entry in slot 0 must be passed over too.
    trans[0] = {int16_t(g + 1), int16_t(o), -7};
    EXPECT_EQ(rule_lookupIn(trans.data(), rules.data(), 10, g, int32_t(o)), 0);   // ends at slot 1, empty
    // a full table without the entry ends after one round
    for (rule_slot &s : trans)
        s = {int16_t(GOAL_LAST), 1, -1};
    // With no empty slot left, only a limit on the number of steps can end the search. Without one
    // this call would hang rather than fail.
    EXPECT_EQ(rule_lookupIn(trans.data(), rules.data(), 10, g, int32_t(o)), 0);
}

TEST(RuleTables, GeneratedShape)
{
    unsigned used = 0;
    for (uint32_t s = 0; s < RULE_SLOTS; s++) {
        const rule_slot &t = rule_trans[s];
        if (!t.result)
            continue;
        used++;
        EXPECT_GE(t.goal, int(GOAL_FIRST));
        EXPECT_LE(t.goal, int(GOAL_LAST));
        EXPECT_GE(t.op, 1);
        EXPECT_LT(t.op, int(TREEOP_COUNT));
        // Looking the entry up by its own key fails if an empty slot interrupts the way from its
        // home slot, or if an earlier slot holds the same key with another result.
        EXPECT_EQ(rule_lookup(uint32_t(t.goal), t.op), t.result);   // reachable from its home slot
        std::vector<int> list;
        if (t.result < 0) {
            list.push_back(-t.result);
        } else {
            ASSERT_LT(uint32_t(t.result), rule_candCount);
            // The loop ends only at a negated entry, so the bound is asserted on every turn to
            // keep a list without an end mark from running off the array.
            for (int32_t v = t.result;; v++) {
                ASSERT_LT(uint32_t(v), rule_candCount);
                int16_t c = rule_cands[v];
                list.push_back(c < 0 ? -c : c);
                if (c < 0)
                    break;
            }
            EXPECT_GE(list.size(), 2u) << "single candidates stand in the slot";
        }
        for (int r : list) {
            ASSERT_GT(r, 0);
            ASSERT_LT(uint32_t(r), rule_count);
            const code_rule &rule = rule_table[r];
            // A chain rule may stand under an operator it does not name: goal 109 with ADDR yields
            // rule 3126, whose op is goal 232.
            EXPECT_TRUE(rule.op == uint32_t(t.op) || rule.op >= RULE_CHAIN) << r;
        }
    }
    // Empty slots are skipped above, so a wholly empty table would pass every other check.
    EXPECT_GT(used, 0u);
}

TEST(RuleTables, DumpReadsLikeTheRuleFiles)
{
    auto r = wextest::run({std::string(WEX_TEST_BIN_DIR) + "/cgzim-ruledump"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The leading newline ties the match to the start of a line, so a longer rule number ending in
    // 4 cannot satisfy it.
    EXPECT_NE(r.out.find("\n4 jump: stmt <- \"$U\"(label) tmpl \"E9Lgoto L\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n3331 to_bool: rewrite <- \"->\"(@bool_src) pred IS_BOOL kind left flags in_left"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n9 ret_stack: stmt <- \")\"(retval) mode ZIM14E pred REENT ISBYTE !RETV_IN_WREG "
                         "lreg btemp+0\n"),
              std::string::npos);
    // family instances come out once per use
    EXPECT_NE(r.out.find(" store_k1: stmt <- \"=\"(dest1, bytek) pred ISBYTE clobber wreg tmpl \"movlw VR\\nmovwf L\""),
              std::string::npos);
    // The family instances are searched for by name without a rule number, so they may be
    // renumbered freely.
    EXPECT_NE(r.out.find(" store_k2: stmt <- \"=\"(dest2, bytek) pred WORD"), std::string::npos);
}

}    // namespace
