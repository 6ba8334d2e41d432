// Switch planning against a strategy table whose estimates each test sets:
// ranking under every requested kind, the report comments, the case checks,
// the partition of wide selectors and the order of emission.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/codegen/tree/cgtree_harness.h"
#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/switchplan.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/alert.h"
#include "support/vector.h"

namespace {

// What each strategy's estimator answers: usable, instructions, cycles; a
// strategy may also refuse parts with more cases than max_cases.
struct estimate {
    bool usable = false;
    uint32_t instructions = 0, cycles = 0;
    uint32_t max_cases = 0xFFFFFFFF;
};
std::map<std::string, estimate> estimates;
std::vector<std::string> events;    // emitters and generated statements, in order
std::vector<std::string> lines;     // message lines

std::string cases_text(const switch_info *sw)
{
    std::string s;
    for (uint32_t i = 0; i < vec_size(sw->cases); i++) {
        const switch_case *c = static_cast<const switch_case *>(vec_get(sw->cases, i));
        s += (i ? " " : "") + std::to_string(c->value) + ":" + std::to_string(c->label);
    }
    return s;
}

int test_estimate(switch_info *sw)
{
    const estimate &e = estimates[sw->strategy->name];
    if (!e.usable || vec_size(sw->cases) > e.max_cases)
        return 0;
    sw->instructions = e.instructions;
    sw->cycles = e.cycles;
    return 1;
}

int test_emit(switch_info *sw)
{
    events.push_back(std::string(sw->strategy->name) + " size " + std::to_string(sw->size) + " offset " +
                     std::to_string(sw->offset) + " base " + std::to_string(sw->base) + " at " +
                     std::to_string(sw->label) + " default " + std::to_string(sw->deflabel) + " [" +
                     cases_text(sw) + "]");
    return 1;
}

// The target's seven rows, with the estimates above.
switch_strategy rows[] = {
    {"simple_byte", 1, 1u << 1, 0, 0, test_estimate, test_emit, 1, 1},
    {"direct_byte", 1, 1u << 3, 1, 0, test_estimate, test_emit, 1, 0},
    {"search_byte", 1, 1u << 2, 0, 0, test_estimate, test_emit, 1, 1},
    {"jumptable", 1, 1u << 7, 1, 1, test_estimate, test_emit, 1, 0},
    {"rangetable", 1, 1u << 8, 1, 1, test_estimate, test_emit, 0, 0},
    {"spacedrange", 1, 1u << 9, 1, 1, test_estimate, test_emit, 0, 0},
    {"locatedrange", 1, 1u << 10, 1, 1, test_estimate, test_emit, 0, 0},
};

void note_line(const char *line) { lines.push_back(line); }

}    // namespace

// The statements the planner generates (labels of sub-switches, the jump of
// a switch without cases) are recorded instead of being coded.
void gen_statement(tnode *tree)
{
    if (tree && (tree->t_op == LABEL || tree->t_op == JUMP) && tree->t_left && tree->t_left->t_op == CONST)
        events.push_back(std::string(tree->t_op == LABEL ? "label " : "jump ") + std::to_string(tree->t_left->t_val));
    else
        events.push_back("statement");
    treeFree(tree);
}

namespace {

class SwitchPlan : public ::testing::Test {
protected:
    void SetUp() override
    {
        alert_reset();
        cgtree::fresh_pass();
        alert_set_output_hook(note_line);
        alert_set_error_limit(1000);
        vec_clear(switch_strategies);
        for (switch_strategy &r : rows)
            vec_append(switch_strategies, &r);
        estimates.clear();
        events.clear();
        lines.clear();
        suppress_output = 0;
    }
    void TearDown() override
    {
        for (tnode *t : made)
            treeFree(t);
        suppress_output = 0;
        cur_function = nullptr;
    }
    std::vector<tnode *> made;
    tnode *P(const std::string &text)
    {
        tnode *t = cgtree::parse(text);
        EXPECT_NE(t, nullptr) << text << ": " << cgtree::last_error;
        made.push_back(t);
        return t;
    }
    // A switch node on a selector with cases value -> label (label = 10 + i)
    // and the default label 99.
    tnode *switch_node(const std::string &selector, const std::vector<std::string> &values, uint64_t kind = SWK_AUTO)
    {
        std::string text = "[\\ " + selector;
        for (size_t i = 0; i < values.size(); i++)
            text += " , $ " + values[i] + " " + std::to_string(10 + i);
        text += " 99";
        tnode *t = P(text);
        t->t_swkind = kind;
        return t;
    }
    // The record switchGenerate would plan, without the case checks.
    switch_info *record(tnode *node)
    {
        switch_info *sw = switchPartNew();
        sw->node = node;
        sw->kind = uint32_t(node->t_swkind);
        sw->size = nodeSize(node->t_left);
        sw->base = 1;
        for (tnode *c = node->t_right; c->t_op == COMMA; c = c->t_right)
            switchAddCase(sw, uint64_t(c->t_left->t_left->t_val), uint32_t(c->t_left->t_right->t_val));
        switchSortCases(sw);
        return sw;
    }
    static bool raised(unsigned n)
    {
        return std::count(cgtree::raised.begin(), cgtree::raised.end(), n) > 0;
    }
    // Lines written for a message number (a message given once per position
    // is raised again but not written).
    static size_t times(unsigned n)
    {
        const std::string tag = "(" + std::to_string(n) + ")";
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string &l) { return l.find(tag) != l.npos; }));
    }
    static bool line_has(const std::string &text)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != l.npos; });
    }
};

void set(const char *name, uint32_t instructions, uint32_t cycles) { estimates[name] = {true, instructions, cycles}; }

// ---- Ranking --------------------------------------------------------------------------

TEST_F(SwitchPlan, RankingUnderEachRequestedKind)
{
    struct est {
        const char *name;
        uint32_t instructions, cycles;
    };
    struct row {
        uint32_t kind;
        std::vector<est> usable;
        const char *chosen;
        const char *warned;    // keyword named by 1380, or none
    } table[] = {
        // By size; a table strategy comes last however small it is.
        {SWK_AUTO, {{"simple_byte", 10, 8}, {"direct_byte", 12, 4}, {"jumptable", 5, 2}}, "simple_byte", nullptr},
        {SWK_SPACE, {{"simple_byte", 10, 8}, {"direct_byte", 12, 4}}, "simple_byte", nullptr},
        {SWK_SPACE, {{"simple_byte", 10, 8}, {"direct_byte", 10, 4}}, "direct_byte", nullptr},
        {SWK_SPACE, {{"simple_byte", 10, 4}, {"direct_byte", 10, 4}}, "direct_byte", nullptr},   // fixed first
        {SWK_AUTO, {{"simple_byte", 10, 4}, {"search_byte", 10, 4}}, "simple_byte", nullptr},    // then serial
        {SWK_AUTO, {{"jumptable", 300, 9}, {"rangetable", 5, 2}}, "jumptable", nullptr},         // tables by serial
        // By time.
        {SWK_SPEED, {{"simple_byte", 10, 8}, {"direct_byte", 12, 4}}, "direct_byte", nullptr},
        {SWK_SPEED, {{"simple_byte", 10, 4}, {"direct_byte", 12, 4}}, "simple_byte", nullptr},
        {SWK_SPEED, {{"simple_byte", 12, 4}, {"direct_byte", 12, 4}}, "direct_byte", nullptr},
        {SWK_SPEED, {{"simple_byte", 40, 30}, {"jumptable", 5, 2}}, "simple_byte", nullptr},
        // Fixed timing wins even when larger; without one the request fails.
        {SWK_TIME, {{"simple_byte", 10, 8}, {"direct_byte", 40, 4}}, "direct_byte", nullptr},
        {SWK_TIME, {{"simple_byte", 10, 8}, {"jumptable", 260, 6}}, "jumptable", nullptr},
        {SWK_TIME, {{"simple_byte", 10, 8}, {"search_byte", 9, 8}}, "search_byte", "time"},
        // Named strategies.
        {SWK_DIRECT, {{"simple_byte", 10, 8}, {"direct_byte", 40, 40}}, "direct_byte", nullptr},
        {SWK_DIRECT, {{"simple_byte", 10, 8}, {"search_byte", 12, 8}}, "simple_byte", "direct"},
        {SWK_SEARCH, {{"simple_byte", 10, 8}, {"direct_byte", 12, 4}}, "simple_byte", "search"},
        {SWK_SIMPLE, {{"simple_byte", 20, 8}, {"direct_byte", 12, 4}}, "simple_byte", nullptr},
        {SWK_SIMPLE, {{"direct_byte", 12, 4}, {"search_byte", 20, 8}}, "direct_byte", "simple"},
        {SWK_JUMPTABLE, {{"simple_byte", 10, 8}, {"jumptable", 260, 6}}, "jumptable", nullptr},
        {SWK_LOCATEDRANGE, {{"simple_byte", 10, 8}, {"jumptable", 260, 6}, {"locatedrange", 9, 3}}, "locatedrange",
         nullptr},
        // Table kinds that cannot be had fall back to size, silently.
        {SWK_RANGETABLE, {{"simple_byte", 10, 8}, {"jumptable", 260, 6}}, "simple_byte", nullptr},
        {SWK_SPACEDRANGE, {{"direct_byte", 10, 8}, {"simple_byte", 12, 6}}, "direct_byte", nullptr},
    };
    for (const row &r : table) {
        SCOPED_TRACE(std::string(swtype_keywords[r.kind]) + " -> " + r.chosen);
        SetUp();
        for (const est &e : r.usable)
            set(e.name, e.instructions, e.cycles);
        switch_info *sw = record(switch_node("uc", {"1", "2", "3"}, r.kind));
        switch_info *plan = switchChooseStrategy(sw);
        ASSERT_NE(plan, nullptr);
        EXPECT_STREQ(plan->strategy->name, r.chosen);
        EXPECT_EQ(vec_size(plan->cases), 3u);
        EXPECT_NE(plan->serial, sw->serial);
        EXPECT_EQ(raised(1380), r.warned != nullptr);
        if (r.warned) {
            EXPECT_TRUE(line_has("unable to use switch strategy \"" + std::string(r.warned) + "\""));
        }
        switchPartFree(plan);
        switchPartFree(sw);
    }
}

TEST_F(SwitchPlan, ReportListsListedCandidatesInRankedOrder)
{
    set("simple_byte", 10, 8);
    set("direct_byte", 12, 4);
    set("jumptable", 263, 9);
    set("rangetable", 5, 4);
    switch_info *sw = record(switch_node("sc", {"-2", "5", "300"}, SWK_SPEED));
    // 300 of a one-byte record keeps its low byte; -2 becomes 254.
    switch_info *plan = switchChooseStrategy(sw);
    ASSERT_NE(plan, nullptr);
    EXPECT_STREQ(plan->comment, "; Switch size 1, requested type \"speed\"\n"
                                "; Number of cases is 3, Range of values is 5 to 254\n"
                                "; switch strategies available:\n"
                                "; Name         Instructions Cycles\n"
                                "; direct_byte           12     4 (fixed)\n"
                                "; simple_byte           10     8 (average)\n"
                                "; jumptable            263     9 (fixed)\n"
                                ";\tChosen strategy is direct_byte\n\n");
    switchPartFree(plan);
    switchPartFree(sw);

    // Nothing usable: no candidate, no comment, the record is unchanged.
    estimates.clear();
    sw = record(switch_node("uc", {"1"}));
    EXPECT_EQ(switchChooseStrategy(sw), nullptr);
    EXPECT_EQ(sw->comment, nullptr);
    switchPartFree(sw);
}

// ---- Cases -----------------------------------------------------------------------------

TEST_F(SwitchPlan, CaseValuesAgainstTheSelectorsRange)
{
    struct row {
        const char *selector;
        std::vector<std::string> values;
        const char *cases;      // emitted entries after the checks, as value:label
        size_t out_of_range;    // 696 count
    } table[] = {
        {"uc", {"-1", "255", "0"}, "0:12 255:11", 1},
        {"sc", {"-1", "-128", "127", "128", "-129"}, "127:12 128:11 255:10", 2},
        {"a", {"-32768", "32767", "32768"}, "32767:11 32768:10", 1},
        {"u", {"65535", "65536", "-1"}, "65535:10", 2},
        {"sm3", {"-8388608", "8388607", "8388608"}, "8388607:11 8388608:10", 1},
        {"m3", {"16777215", "16777216"}, "16777215:10", 1},
        // Four bytes and more: every value the selector holds is a case.
        {"lg", {"-1", "4294967296"}, "0:11 4294967295:10", 0},
        {"ll", {"-9223372036854775808", "-1", "9223372036854775807"},
         "9223372036854775807:12 9223372036854775808:10 18446744073709551615:11", 0},
        {"ull", {"-1", "0"}, "0:11 18446744073709551615:10", 0},
    };
    // One row for selectors of every width, so the entries reach one emitter.
    switch_strategy any_width = rows[0];
    any_width.size_mask = 0xFF;
    for (const row &r : table) {
        SCOPED_TRACE(r.selector);
        SetUp();
        cgtree::define("m3", "um", STG_EXTERN);
        cgtree::define("sm3", "m", STG_EXTERN);
        longlong_flags = 1;
        cgtree::define("ull", "uo", STG_EXTERN);
        longlong_flags = 0;
        vec_clear(switch_strategies);
        vec_append(switch_strategies, &any_width);
        estimates["simple_byte"] = {true, 1, 1};
        switchGenerate(switch_node(r.selector, r.values));
        EXPECT_EQ(times(696), r.out_of_range);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_NE(events[0].find("[" + std::string(r.cases) + "]"), std::string::npos) << events[0];
    }
}

TEST_F(SwitchPlan, DuplicateAndNonConstantCases)
{
    set("simple_byte", 1, 1);
    // A duplicate is reported once and both entries reach the strategy.
    switchGenerate(switch_node("uc", {"3", "7", "3", "7"}));
    EXPECT_EQ(times(695), 1u);
    EXPECT_TRUE(line_has("duplicate case label (3)") || line_has("duplicate case label (7)"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("[3:1"), std::string::npos) << events[0];
    EXPECT_NE(events[0].find("7:1"), std::string::npos);
    EXPECT_EQ(std::count(events[0].begin(), events[0].end(), ':'), 4);

    // A case that is not a constant is dropped with 697.
    SetUp();
    set("simple_byte", 1, 1);
    switchGenerate(switch_node("uc", {"a", "4"}));
    EXPECT_EQ(times(697), 1u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("[4:11]"), std::string::npos) << events[0];
}

TEST_F(SwitchPlan, NoStrategyIsReportedAndNothingIsEmitted)
{
    // Refused at every level of a two-byte selector: one 1379, no output.
    testing::internal::CaptureStdout();
    switchGenerate(switch_node("a", {"1", "0x100", "0x201"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(times(1379), 1u);
    EXPECT_TRUE(line_has("no suitable strategy for this switch"));
    EXPECT_TRUE(events.empty());

    // A sub-switch that no strategy can code fails the whole plan.
    SetUp();
    estimates["simple_byte"] = {true, 5, 5, 2};
    switchGenerate(switch_node("a", {"0x101", "0x102", "0x103", "0x201"}));
    EXPECT_EQ(times(1379), 1u);
    EXPECT_TRUE(events.empty());
}

TEST_F(SwitchPlan, SwitchWithoutCasesJumpsToTheDefault)
{
    set("simple_byte", 1, 1);
    switchGenerate(switch_node("uc", {}));
    EXPECT_EQ(events, std::vector<std::string>{"jump 99"});
    EXPECT_TRUE(cgtree::raised.empty());

    // Every case dropped: the errors stand, and the code still only jumps.
    SetUp();
    set("simple_byte", 1, 1);
    switchGenerate(switch_node("uc", {"256", "-1"}));
    EXPECT_EQ(times(696), 2u);
    EXPECT_EQ(events, std::vector<std::string>{"jump 99"});
}

// ---- Partition -------------------------------------------------------------------------

TEST_F(SwitchPlan, TwoByteSelectorGetsOneSubSwitchPerHighByte)
{
    set("simple_byte", 7, 5);
    cur_function = cgtree::sym("f");
    testing::internal::CaptureStdout();
    switchGenerate(switch_node("u", {"0x0305", "0x0101", "0x0102", "0x0201", "0x0103"}));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(events.size(), 7u);
    // Sub-switch labels are new label numbers, in the order of the high bytes.
    const uint32_t l1 = uint32_t(std::stoul(events[1].substr(6)));
    const uint32_t l2 = uint32_t(std::stoul(events[3].substr(6)));
    const uint32_t l3 = uint32_t(std::stoul(events[5].substr(6)));
    EXPECT_NE(l1, l2);
    EXPECT_NE(l2, l3);
    EXPECT_EQ(events[0], "simple_byte size 1 offset 1 base 2 at 0 default 99 [1:" + std::to_string(l1) + " 2:" +
                             std::to_string(l2) + " 3:" + std::to_string(l3) + "]");
    EXPECT_EQ(events[1], "label " + std::to_string(l1));
    EXPECT_EQ(events[2], "simple_byte size 1 offset 0 base 2 at " + std::to_string(l1) + " default 99 [1:11 2:12 3:14]");
    EXPECT_EQ(events[4], "simple_byte size 1 offset 0 base 2 at " + std::to_string(l2) + " default 99 [1:13]");
    EXPECT_EQ(events[6], "simple_byte size 1 offset 0 base 2 at " + std::to_string(l3) + " default 99 [5:10]");
    // simple_byte can be inlined: the function stays inlinable.
    EXPECT_FALSE(cur_function->s_flags & SF_NOINLINE);

    const std::string sub = "; Switch size 1, requested type \"auto\"\n"
                            "; Number of cases is %N, Range of values is %L to %H\n"
                            "; switch strategies available:\n"
                            "; Name         Instructions Cycles\n"
                            "; simple_byte            7     5 (average)\n"
                            ";\tChosen strategy is simple_byte\n\n";
    auto report = [&](const char *n, const char *lo, const char *hi) {
        std::string s = sub;
        s.replace(s.find("%N"), 2, n);
        s.replace(s.find("%L"), 2, lo);
        s.replace(s.find("%H"), 2, hi);
        return s;
    };
    EXPECT_EQ(out, "; Switch on 2 bytes has been partitioned into a top level switch of size 1, and 3 sub-switches\n" +
                       report("3", "1", "3") + report("3", "1", "3") + report("1", "1", "1") +
                       report("1", "5", "5"));
}

TEST_F(SwitchPlan, ThreeByteSelectorIsSplitTwice)
{
    cgtree::define("m3", "um", STG_EXTERN);
    set("simple_byte", 7, 5);
    set("jumptable", 260, 6);
    cur_function = cgtree::sym("f");
    switchGenerate(switch_node("m3", {"0x010203", "0x010204", "0x010305", "0x020304"}, SWK_JUMPTABLE));
    // Top level on byte 2; each two-byte part split again on byte 1, then byte 0.
    std::vector<std::string> shapes;
    for (const std::string &e : events)
        shapes.push_back(e.rfind("label ", 0) == 0 ? "label" : e.substr(0, e.find(" at ")));
    EXPECT_EQ(shapes, (std::vector<std::string>{
                          "jumptable size 1 offset 2 base 3",
                          "label",    // the first two-byte part
                          "jumptable size 1 offset 1 base 3",
                          "label",
                          "jumptable size 1 offset 0 base 3",
                          "label",
                          "jumptable size 1 offset 0 base 3",
                          "label",    // the second two-byte part
                          "jumptable size 1 offset 1 base 3",
                          "label",
                          "jumptable size 1 offset 0 base 3",
                      }));
    ASSERT_EQ(events.size(), 11u);
    // The partitioned part begins at the label the top level jumps to.
    EXPECT_NE(events[2].find(" at " + events[1].substr(6) + " "), std::string::npos) << events[2];
    EXPECT_NE(events[8].find(" at " + events[7].substr(6) + " "), std::string::npos) << events[8];
    EXPECT_NE(events[4].find("[3:10 4:11]"), std::string::npos) << events[4];
    EXPECT_NE(events[6].find("[5:12]"), std::string::npos) << events[6];
    EXPECT_NE(events[10].find("[4:13]"), std::string::npos) << events[10];
    // jumptable cannot be inlined.
    EXPECT_TRUE(cur_function->s_flags & SF_NOINLINE);
}

TEST_F(SwitchPlan, PartitionOfWideRecords)
{
    // Eight bytes halve down to one-byte levels; the high parts of values
    // with the top bit set are split without overflow.
    set("simple_byte", 1, 1);
    switch_info *sw = record(switch_node("ll", {"-1", "0x7FFFFFFF00000000", "5"}));
    switch_info *top = switchPartition(sw);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->size, 4u);
    EXPECT_EQ(top->offset, 1u);
    EXPECT_EQ(top->base, 2u);
    ASSERT_EQ(vec_size(top->parts), 3u);
    EXPECT_EQ(top->low, 0u);
    EXPECT_EQ(top->high, 0xFFFFFFFFu);
    const switch_info *p0 = static_cast<const switch_info *>(vec_get(top->parts, 0));
    EXPECT_EQ(p0->size, 4u);
    EXPECT_EQ(p0->offset, 0u);
    EXPECT_EQ(p0->base, 2u);
    EXPECT_STREQ(top->comment,
                 "; Switch on 8 bytes has been partitioned into a top level switch of size 4, and 3 sub-switches\n");
    switch_info *plan = switchPlan(sw);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->size, 1u);
    EXPECT_EQ(plan->offset, 7u);
    EXPECT_EQ(plan->base, 8u);
    switchPartFree(plan);
    switchPartFree(top);
    switchPartFree(sw);

    // A one-byte record cannot be split.
    sw = record(switch_node("uc", {"1"}));
    EXPECT_EQ(switchPartition(sw), nullptr);
    switchPartFree(sw);
}

TEST_F(SwitchPlan, LabelsOfPartsAreNotGeneratedWhileOutputIsSuppressed)
{
    set("simple_byte", 1, 1);
    suppress_output = 1;
    testing::internal::CaptureStdout();
    switchGenerate(switch_node("a", {"0x101", "0x201"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(events.size(), 3u);
    for (const std::string &e : events)
        EXPECT_EQ(e.rfind("simple_byte", 0), 0u) << e;
}

}    // namespace
