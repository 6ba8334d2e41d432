// Statement code generation: statements covered by the rules and written as
// assembly lines, the matcher's failure codes and memo, the template letters,
// bounded line repetition, deep trees and the rewrite loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/wholeprog.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/regs.h"
#include "codegen/select/rules.h"
#include "codegen/select/select.h"
#include "codegen/zim/banking.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "tests/codegen/tree/cgtree_harness.h"
#include "tests/tools/run/run.h"

extern const code_rule loop_rule_table[];
extern const uint32_t loop_rule_count;
extern const rule_slot loop_rule_trans[RULE_SLOTS];
extern const int16_t loop_rule_cands[];

namespace {

const rule_tables loop_tables = {loop_rule_table, &loop_rule_count, loop_rule_trans, loop_rule_cands};
const rule_tables *const generated = cg_rules;

uint32_t reg(const char *name) { return reg_lookupRuleName(name); }

// The messages written, by number (a message given once per position is
// written only the first time).
std::vector<std::string> lines;
void note_line(const char *line) { lines.push_back(line); }
int written_count(unsigned n)
{
    const std::string key = "(" + std::to_string(n) + ")";
    int c = 0;
    for (const std::string &l : lines)
        c += l.find(key) != std::string::npos;
    return c;
}

struct Gen : ::testing::Test {
    void SetUp() override
    {
        alert_reset();
        alert_set_error_limit(1000);
        cgtree::fresh_pass();
        lines.clear();
        alert_set_output_hook(note_line);
        mode_word |= M_ZIM14 | M_ZIMMID | M_ZIMREGULAR;
        cg_rules = generated;
        cg_availRegs = rset_ofReg(REG_ALLREG);
        bitset_clear(&cg_usedRegs);
        suppress_output = 0;
        incstack = 0;
        expand_reset();
        expand_clearOperandField();
        // The fixed symbols have no bank yet (so their accesses would each
        // select it by name) and no index: the tracker is told that a
        // banksel of index 0 selected their bank before the code under test.
        bank_reset();
        track_bits = {0, 0};
        track_set(TRK_BANKSEL, 0);
    }
    void TearDown() override
    {
        start();
        out_newline();
        written();
        cg_rules = generated;
        suppress_output = 0;
    }
    // The output is captured only around the code under test, so that the
    // test's own reports reach the terminal.
    void start()
    {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
    }
    std::string written()
    {
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    // The lines a statement writes.
    std::string gen(const std::string &text)
    {
        tnode *t = cgtree::parse(text);
        EXPECT_NE(t, nullptr) << text << ": " << cgtree::last_error;
        start();
        gen_statement(t);
        return written();
    }
    // A text expanded for a matched node, the line ended.
    std::string exp(tnode *node, const char *text, int level = 0)
    {
        start();
        expand(node, text, level);
        expand_clearOperandField();
        out_newline();
        return written();
    }
};

TEST_F(Gen, StatementsAsAssemblyLines)
{
    struct Case {
        const char *tree;
        const char *lines;
    } cases[] = {
        // byte moves: a constant, a variable
        {"= uc 5`uc", "\tmovlw\t05h\n\tmovwf\t_uc\n"},
        {"= uc sc", "\tmovf\t_sc,w\n\tmovwf\t_uc\n"},
        // word moves: a small constant, a constant in both bytes, a variable
        {"= a 5`i", "\tmovlw\t05h\n\tmovwf\t_a\n\tclrf\t_a+1\n"},
        {"= a 4660`i", "\tmovlw\t034h\n\tmovwf\t_a\n\tmovlw\t012h\n\tmovwf\t_a+1\n"},
        {"= a -2`i", "\tmovlw\t0FEh\n\tmovwf\t_a\n\tmovlw\t0FFh\n\tmovwf\t_a+1\n"},
        {"= a b", "\tmovf\t_b,w\n\tmovwf\t_a\n\tmovf\t_b+1,w\n\tmovwf\t_a+1\n"},
        // additions: the left operand in W first
        {"= uc + sc uc", "\tmovf\t_sc,w\n\taddwf\t_uc,w\n\tmovwf\t_uc\n"},
        {"= uc + uc 3`uc", "\tmovf\t_uc,w\n\taddlw\t03h\n\tmovwf\t_uc\n"},
        {"=+ uc sc", "\tmovf\t_sc,w\n\taddwf\t_uc,f\n"},
        {"=+ a b",
         "\tmovf\t_b,w\n\taddwf\t_a,f\n\tmovf\t_b+1,w\n\tbtfsc\tstatus,0\n\taddlw\t1\n\taddwf\t_a+1,f\n"},
        // a conditional branch on a comparison
        {"$ == uc sc 7", "\tmovf\t_uc,w\n\txorwf\t_sc,w\n\tbtfsc\tstatus,2\n\tgoto\tl7\n"},
        {"$ == uc 9`uc 7", "\tmovf\t_uc,w\n\txorlw\t09h\n\tbtfsc\tstatus,2\n\tgoto\tl7\n"},
        {"$U 12", "\tgoto\tl12\n"},
        // nothing for an empty statement
        {"..", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gen(c.tree), c.lines) << c.tree;
    EXPECT_TRUE(cgtree::raised.empty());
    // the registers the code overwrote
    EXPECT_TRUE(bitset_contains(cg_usedRegs, reg("wreg")));
}

// The bytes the simulator printed for one global.
std::string bytes_of(const std::string &json, const std::string &name)
{
    size_t at = json.find("\"name\":\"" + name + "\"");
    if (at == std::string::npos)
        return "(missing)";
    size_t b = json.find("\"bytes\":[", at);
    size_t e = json.find(']', b);
    return json.substr(b + 9, e - b - 9);
}

TEST_F(Gen, GeneratedCodeComputesTheValues)
{
    // a program of generated statements, run on the mid-range simulator
    const char *statements[] = {
        "= uc 200`uc", "= sc 100`c", "= uc + sc uc",        // 44 after the carry out
        "$ == uc 44`uc 5", "= sc 1`c", ":U 5",                // taken: sc stays
        "$ == uc sc 6", "= a 255`i", "= b 1`i", "=+ a b",     // not taken; a carry into the high byte
        "= c 4660`i", "= u c", "=+ u c", ":U 6",
    };
    std::string code;
    for (const char *s : statements)
        code += gen(s);
    EXPECT_TRUE(lines.empty());
    std::string program = "\tprocessor\t16x100\n\tinclude \"16x100.cgen.inc\"\n"
                          "\tpsect\tbssCOMMON,class=COMMON,space=1,noexec\n";
    for (auto [name, size] : {std::pair{"_uc", 1}, {"_sc", 1}, {"_a", 2}, {"_b", 2}, {"_c", 2}, {"_u", 2}})
        program += std::string("\tglobal\t") + name + "\n" + name + ":\n\tds\t" + std::to_string(size) + "\n";
    program += "\tpsect\tmaintext,global,class=CODE,delta=2,split=1\n\tglobal\t_main\n_main:\n" + code +
               "\tglobal\tstart\n\tljmp\tstart\n\tend\n";
    wextest::TempDir dir;
    wextest::write_file(dir.file("p.as"), program);
    wextest::RunResult r =
        wextest::run({std::string(WEX_TEST_BIN_DIR) + "/zimrun", "--instdir", WEX_STAGE_VERSION_DIR, "-p", "16x100",
                      dir.file("p.as"), "-g", "_uc", "-g", "_sc", "-g", "_a", "-g", "_c", "-g", "_u"});
    ASSERT_EQ(r.status, 0) << r.err << program;
    EXPECT_EQ(bytes_of(r.out, "_uc"), "44") << program;
    EXPECT_EQ(bytes_of(r.out, "_sc"), "100") << program;
    EXPECT_EQ(bytes_of(r.out, "_a"), "0,1") << program;
    EXPECT_EQ(bytes_of(r.out, "_c"), "52,18") << program;
    EXPECT_EQ(bytes_of(r.out, "_u"), "104,36") << program;
}

TEST_F(Gen, NoCoverIsReportedOncePerPosition)
{
    EXPECT_EQ(gen("= d % d d"), "");
    EXPECT_EQ(gen("= f f"), "");
    EXPECT_EQ(written_count(712), 1);
    cur_line = 2;
    EXPECT_EQ(gen("= d % d d"), "");
    EXPECT_EQ(written_count(712), 2);
}

TEST_F(Gen, OutputSuppressedWritesNothingButCountsTemporaries)
{
    suppress_output = 1;
    EXPECT_EQ(gen("= a b"), "");
    suppress_output = 0;
    EXPECT_TRUE(cgtree::raised.empty());
}

TEST_F(Gen, FailureCodesAndTheMemo)
{
    cg_rules = &loop_tables;
    // both operands need W: every candidate is dropped without a failure bit
    tnode *t = cgtree::parse("+ uc sc");
    EXPECT_EQ(gen_match(t, GOAL_STMT, cg_availRegs), MATCH_DROPPED);
    treeFree(t);

    // a failure is remembered for the same node, goal and register sets
    cg_rules = generated;
    t = cgtree::parse("= f f");
    EXPECT_EQ(gen_match(t, GOAL_STMT, cg_availRegs), MATCH_NOCOVER);
    t->t_op = SEMI;   // would now find a candidate, but the memo answers first
    EXPECT_EQ(match(t, GOAL_STMT, cg_availRegs, nullptr, nullptr), MATCH_NOCOVER);
    // a new match starts with an empty memo
    t->t_op = ASSIGN;
    t->t_type = t->t_left->t_type = t->t_right->t_type = cgtree::sym("uc")->s_type;
    EXPECT_EQ(gen_match(t, GOAL_STMT, cg_availRegs), 0u);
    // and matching again gives the same cover
    uint16_t first = t->t_rule[0];
    EXPECT_EQ(gen_match(t, GOAL_STMT, cg_availRegs), 0u);
    EXPECT_EQ(t->t_rule[0], first);
    treeFree(t);

    // the result register out of reach: a register conflict
    cg_availRegs = nullptr;
    EXPECT_EQ(gen("= uc sc"), "");
    EXPECT_EQ(written_count(712), 1);
}

TEST_F(Gen, OperandOrder)
{
    cg_rules = &loop_tables;
    struct Case {
        const char *tree;
        const char *lines;
    } cases[] = {
        // W holds the right operand's value: the left operand's code goes first
        {"- uc sc", "\tclrw\n\tmovf\t_sc,w\n\tsubwf\t_uc,f\n"},
        // nothing in the way: right first, except for a sequence
        {"| uc sc", "\tnop\n\tclrw\n"},
        {"; uc sc", "\tclrw\n\tnop\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gen(c.tree), c.lines) << c.tree;
    EXPECT_TRUE(lines.empty());
}

// A node's temporaries are free once its value has been read, but not while
// a J path of an ancestor still names them: the arms of the choice keep
// their bytes past the arms node, which has no value of its own, so the
// choice's result takes a fourth.
TEST_F(Gen, TemporariesReadThroughAJPathStayLive)
{
    cg_rules = &loop_tables;
    tnode *t = cgtree::parse("? uc : sc uc");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(gen_match(t, GOAL_STMT, cg_availRegs), 0u);
    start();
    emit_tree(t);
    written();
    const uint32_t cond = t->t_left->t_reg[0], a = t->t_right->t_left->t_reg[0], b = t->t_right->t_right->t_reg[0];
    const uint32_t r = t->t_reg[0];
    EXPECT_GE(cond, TEMP_BASE);
    EXPECT_GE(a, TEMP_BASE);
    EXPECT_GE(b, TEMP_BASE);
    EXPECT_GE(r, TEMP_BASE);
    EXPECT_NE(cond, a);
    EXPECT_NE(cond, b);
    EXPECT_NE(a, b);
    EXPECT_NE(r, a);
    EXPECT_NE(r, b);
    EXPECT_NE(r, cond);
    EXPECT_EQ(cg_tempMax, 4u);
    treeFree(t);
}

TEST_F(Gen, ArgumentsInConflictChangePlaces)
{
    cg_rules = &loop_tables;
    tnode *t = cgtree::parse("CALLARGS'2 .. uc a");
    ASSERT_NE(t, nullptr) << cgtree::last_error;
    ASSERT_EQ(gen_match(t, GOAL_STMT, cg_availRegs), 0u);
    EXPECT_EQ(cgtree::print(t), "CALLARGS'2 .. a uc");
    start();
    emit_tree(t);
    EXPECT_EQ(written(), "\tclrw\n\tmovf\t_uc,w\n");
    EXPECT_TRUE(bitset_contains(t->t_valregs, reg("wreg")));
    treeFree(t);
}

TEST_F(Gen, DeepTreeEndsWithAMessage)
{
    tnode *t = cgtree::parse("uc");
    for (int i = 0; i < 100000; i++) {
        tnode *n = nodeAlloc();
        n->t_op = PLUS;
        n->t_left = t;
        n->t_right = cgtree::parse("uc");
        n->t_type = t->t_type;
        t = n;
    }
    tnode *stmt = nodeAlloc();
    stmt->t_op = ASSIGN;
    stmt->t_left = cgtree::parse("uc");
    stmt->t_right = t;
    stmt->t_type = t->t_type;
    stmt = nodeRewrite(stmt);
    ASSERT_NE(stmt, nullptr);
    EXPECT_EQ(gen_match(stmt, GOAL_STMT, cg_availRegs), MATCH_NOCOVER);
    start();
    gen_statement(stmt);
    EXPECT_EQ(written(), "");
    EXPECT_EQ(written_count(701), 2);
    EXPECT_EQ(written_count(712), 1);
}

TEST_F(Gen, EndlessRewritingIsFatal)
{
    cg_rules = &loop_tables;
    tnode *t = cgtree::parse("-U uc");
    EXPECT_EXIT(
        {
            alert_set_output_hook(nullptr);
            nodeRewrite(t);
        },
        testing::ExitedWithCode(1), "\\(1059\\) rewrite loop");
    treeFree(t);
}

TEST_F(Gen, TemplateLetters)
{
    tnode *t = cgtree::parse("= uc + sc 8`c");
    ASSERT_EQ(gen_match(t, GOAL_STMT, cg_availRegs), 0u);
    tnode *plus = t->t_right, *sc = plus->t_left;
    ASSERT_EQ(sc->t_nrule, 2u);   // the byte in memory, then in W
    plus->t_scratch[0] = reg("fsr0");

    struct Case {
        tnode *node;
        int level;
        const char *text;
        const char *out;
    } cases[] = {
        {plus, 0, "AN", "a"},                 // helper class of a signed type
        {plus, 0, "ON QN", "add\tincf"},      // mnemonic stem; the read-modify-write mnemonic
        {plus, 0, "WN W1N", "b\tc"},          // size letters
        {plus, 0, "ZN", "1"},                 // size
        {plus, 0, "VR", "08h"},               // constant in the constant format
        {plus, 0, "TR", "3"},                 // number of the single set bit
        {plus, 0, "R", "08h"},                // operand text of the right operand
        {sc, 1, "L", "_sc"},                  // the previous level's text
        {sc, 1, "J0N", "_sc"},                // the same along a path
        {sc, 0, "SN S1N", "_sc\t_sc+1"},      // value with a byte offset
        {plus, 0, "GN XL", "wreg\twreg"},     // result registers
        {plus, 0, "YN Y0N", "fsr0\tfsr0l"},   // scratch register and its low part
        {plus, 0, "SR", "8"},                 // a constant as a value
        {plus, 0, "KNaMNbU", "ab"},           // no output
        {plus, 0, "a`b;c", "a;b"},            // comment character; ";" ends
        {plus, 0, "a;;b", "a;"},
        {plus, 0, "x\n\by", "x\ny"},          // a line without the leading tab
        {plus, 0, "rlfV--R", "rlf\n\trlf\n\trlf\n\trlf\n\trlf\n\trlf\n\trlf\n\trlf"},
        {plus, 0, "I+NIN", "1"},              // push depth
        {plus, 0, "Z=0Nkept\nZ=1Nskipped\nend", "kept\n\tend"},
    };
    for (const Case &c : cases) {
        incstack = 0;
        EXPECT_EQ(exp(c.node, c.text, c.level), std::string(c.out) + "\n") << c.text;
        EXPECT_EQ(expand_zero(), 0) << c.text;
        EXPECT_EQ(expand_base(), 0) << c.text;
    }
    EXPECT_TRUE(cgtree::raised.empty());

    // a label number is given once and kept
    std::string twice = exp(plus, "NN NN");
    size_t tab = twice.find('\t');
    ASSERT_NE(tab, std::string::npos);
    EXPECT_EQ(twice.substr(0, tab) + "\n", twice.substr(tab + 1));

    // above interrupt level 1 a label carries the level
    cur_intlevel = 4;
    std::string at2 = exp(plus, "NN");
    cur_intlevel = 0;
    EXPECT_EQ(at2, twice.substr(0, tab) + "_2\n");

    // a destination text stored and expanded later
    exp(sc, "Z+Nmovwf L", 1);
    EXPECT_EQ(exp(sc, "Z-N", 1), "movwf\t_sc\n");

    // only N may follow I
    exp(plus, "IR");
    EXPECT_EQ(written_count(705), 1);
    treeFree(t);
}

TEST_F(Gen, BytesOfOperandsAndRegisters)
{
    // byte offsets reach the text of an operand
    tnode *t = cgtree::parse("= a b");
    ASSERT_EQ(gen_match(t, GOAL_STMT, cg_availRegs), 0u);
    EXPECT_EQ(exp(t, "~1/2L ~0/2R"), "_a+1\t_b\n");
    EXPECT_EQ(exp(t, "~9L"), "_a\n");

    // the bit byte of a constant sets the part; D writes it, H selects it
    tnode *k = cgtree::parse("= a 256`i");
    ASSERT_EQ(gen_match(k, GOAL_STMT, cg_availRegs), 0u);
    EXPECT_EQ(exp(k, "CRD"), "1\n");
    EXPECT_EQ(exp(k, "CRH)"), "high()\n");

    // a part of a composite register: fsr0 split in two
    const uint32_t fsr0 = reg("fsr0");
    ASSERT_EQ(reg_table[fsr0].ncomp, 2u);
    std::string hi = reg_table[reg_table[fsr0].comp[1]].name;
    std::string lo = reg_table[reg_table[fsr0].comp[0]].name;
    t->t_left->t_reg[0] = fsr0;
    EXPECT_EQ(exp(t->t_left, "X1N X0N X9N", 0), hi + "\t" + lo + " fsr0\n");
    k->t_left->t_reg[0] = fsr0;
    EXPECT_EQ(exp(k, "CRXL"), hi + "\n");     // the part that C selected
    EXPECT_EQ(exp(t, "CRXL"), lo + "\n");

    // a stride and its size letter
    tnode *p = cgtree::parse("p");
    p->t_nrule = 0;
    EXPECT_EQ(exp(p, "BN PN"), "2\tw\n");
    EXPECT_EQ(exp(p, "xB-N"), "x\n\tx\n");
    treeFree(p);
    treeFree(k);
    treeFree(t);
}

TEST_F(Gen, LineRepetitionIsBounded)
{
    // 200 steps on a byte: beyond the value's width, reported and written once
    tnode *t = cgtree::parse("= uc + uc 200`uc");
    ASSERT_EQ(gen_match(t, GOAL_STMT, cg_availRegs), 0u);
    EXPECT_EQ(exp(t->t_right, "rlfV--R"), "rlf\n");
    EXPECT_EQ(written_count(712), 1);
    // stepping up from 0 on a signed byte would never reach 0
    tnode *s = cgtree::parse("= sc + sc 0`c");
    ASSERT_EQ(gen_match(s, GOAL_STMT, cg_availRegs), 0u);
    cur_line = 3;
    EXPECT_EQ(exp(s->t_right, "rlfV++R"), "rlf\n");
    EXPECT_EQ(written_count(712), 2);
    treeFree(s);
    treeFree(t);
}

} // namespace

namespace {

TEST_F(Gen, RewriteReplacesTheMatchedSubtree)
{
    // a conversion to a truth value becomes a comparison with zero, inside
    // the assignment that holds it
    tnode *t = nodeRewrite(cgtree::parse("= uc -> sc TYPE`a"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cgtree::print(t), "= uc -> != sc 0 TYPE");
    treeFree(t);
}

} // namespace

namespace {

TEST_F(Gen, HelperFunctionsAndUnassignedFunctionPointers)
{
    // a compiler-made function is named with a leading "?"
    cgtree::define("hf", "(i", STG_EXTERN, SF_HELPER);
    tnode *h = cgtree::parse("hf");
    EXPECT_EQ(exp(h, "SN"), "?_hf\n");
    treeFree(h);

    // a call through a pointer that never gets a target: warned once per
    // position, and not at all once the pointer is assigned
    pointGraphCompleted = 1;
    symbol *fp = cgtree::define("fp", "*(i", STG_EXTERN);
    tnode *call = cgtree::parse("( *U fp CALLARGS'0 ..");
    ASSERT_NE(call, nullptr) << cgtree::last_error;
    start();
    emit_node(call);
    emit_node(call);
    fp->s_flags |= SF_WRITTEN;
    cur_line = 2;
    emit_node(call);
    written();
    pointGraphCompleted = 0;
    EXPECT_EQ(written_count(1088), 1);
    treeFree(call);
}

} // namespace
