// Extraspecial escapes and the expander's text helpers: golden texts per
// escape family on small trees whose operands carry rules of the access
// forms, the byte shifts and comparisons with constants run on the
// simulator, and the escape numbers that do not exist.
#include <cctype>
#include <string>
#include <vector>

#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/select/hooks.h"
#include "codegen/select/ptrflags.h"
#include "codegen/select/rules.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/types.h"
#include "codegen/zim/escapes.h"
#include "tests/codegen/zim/emit_fixture.h"

namespace {

// Rules of the operand forms the comparison escapes know; an operand's
// location text names its symbol (memory) or its index register.
const template_text loc_symbol[] = {"SN"};
const template_text loc_index[] = {"GN"};
enum : uint16_t { R_NONE, R_MEMORY, R_INDEXED, R_STEPPED, R_ASSIGN_LEFT, R_COUNT };
code_rule test_rules[R_COUNT];
uint32_t test_count = R_COUNT;
rule_slot no_slots[RULE_SLOTS];
const int16_t no_cands[] = {0};
const rule_tables test_tables = {test_rules, &test_count, no_slots, no_cands};

void make_rules()
{
    test_rules[R_MEMORY].op = 114;
    test_rules[R_MEMORY].nloc = 1;
    test_rules[R_MEMORY].loc = loc_symbol;
    test_rules[R_INDEXED].op = 160;
    test_rules[R_INDEXED].nloc = 1;
    test_rules[R_INDEXED].loc = loc_index;
    test_rules[R_STEPPED].op = 162;
    test_rules[R_STEPPED].nloc = 1;
    test_rules[R_STEPPED].loc = loc_index;
    test_rules[R_ASSIGN_LEFT].flags = 1;
}

// The label number of a node's "uNN" labels written as "u#".
std::string labels_named(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == 'u' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            size_t j = i + 1;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                j++;
            // the label number is all but the last digit, which the template adds
            out += "u#";
            out += s[j - 1];
            i = j - 1;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Escapes : emitfix::Emit {
    void SetUp() override
    {
        make_rules();
        saved = cg_rules;
        cg_rules = &test_tables;
    }
    void TearDown() override
    {
        cg_rules = saved;
        for (tnode *t : trees)
            treeFree(t);
        trees.clear();
        Emit::TearDown();
    }
    tnode *tree(const std::string &text)
    {
        tnode *t = cgtree::parse(text);
        EXPECT_NE(t, nullptr) << text << ": " << cgtree::last_error;
        if (t)
            trees.push_back(t);
        return t;
    }
    static void rule(tnode *t, uint16_t r, uint32_t ret = 0)
    {
        t->t_nrule = 1;
        t->t_rule[0] = r;
        t->t_ret[0] = ret;
    }
    // The text an escape writes for a node.
    std::string esc(tnode *t, int n, int level = 0)
    {
        start();
        EXPECT_EQ(do_extraspecial(t, n, 0, level), 0);
        out_newline();
        std::string s = text();
        return s.substr(0, s.size() - 1);
    }
    std::string label_of(tnode *t)
    {
        start();
        expand(t, "N", 0);
        out_newline();
        std::string s = text();
        return s.substr(0, s.size() - 1);
    }
    const rule_tables *saved = nullptr;
    std::vector<tnode *> trees;
};

TEST_F(Escapes, TextHelpers)
{
    load("16x100");
    EXPECT_STREQ(putwsize(1, 1), "c");
    EXPECT_STREQ(putwsize(2, 0), "w");
    EXPECT_STREQ(putwsize(8, 0), "o");
    EXPECT_STREQ(putwsize(5, 0), "");
    EXPECT_EQ(emitfix::message_count(685), 1);
    EXPECT_STREQ(half_prefix(nullptr, 1, 2), "high(");
    EXPECT_STREQ(half_prefix(nullptr, 2, 4), "low highword(");
    EXPECT_STREQ(half_prefix(nullptr, 4, 4), "");
    EXPECT_STREQ(half_prefix(nullptr, 0, 8), "");
    // a single set bit, and the single clear bit of an unsigned int
    EXPECT_EQ(const_bitByte(tree("1024`ui")), 1);
    EXPECT_EQ(const_bitByte(tree("64511`ui")), 1);
    EXPECT_EQ(const_bitByte(tree("128`uc")), 0);
    EXPECT_STREQ(arith_suffix(tree("+ a u")), "ui");
    EXPECT_STREQ(arith_suffix(tree("* lg a")), "l");
    EXPECT_STREQ(arith_suffix(tree(">> uc 2")), "uc");
    EXPECT_STREQ(arith_suffix(tree("-U lg")), "l");

    struct Rmw {
        const char *tree;
        int variant;
        const char *text;   // null: none
    } rows[] = {
        {"!= a b", 1, "n"}, {"!= a b", 2, ""},     {"== a b", 1, ""},      {"== a b", 7, "n"},
        {">= a b", 3, "n"}, {"< a b", 1, ""},      {"& a b", 4, "andwf"},  {"| a b", 5, "iorwf"},
        {"+ a b", 1, "n"},  {"+ a b", 3, "addwfc"}, {"+ a b", 6, "incf"},  {"=+ a b", 5, "+"},
        {"++ a 1", 2, "-"}, {"++ a 1", 3, "incf"}, {"++ a 1", 4, "addwf"}, {"-- a 1", 1, "-"},
        {"-- a 1", 3, "decf"}, {"- a b", 3, "subwfb"}, {"=- a b", 5, "-"}, {"=| a b", 1, "iorwf"},
        {"=| a b", 5, "|"}, {"=% a b", 5, "%"},  {"=% a b", 1, nullptr}, {"=<< a b", 2, nullptr},
        {"=>> u 1", 1, "c"}, {"=>> a 1", 1, "s"}, {"=>> u 1", 6, "l"},  {"=>> a 1", 6, "a"},
        {"=>> a 1", 5, ">>"}, {">> u 1", 5, "c"}, {"* a b", 1, nullptr},
    };
    for (const Rmw &r : rows) {
        tnode *t = tree(r.tree);
        const char *m = rmw_mnemonic(t->t_op, t, r.variant);
        if (r.text)
            EXPECT_STREQ(m, r.text) << r.tree << " " << r.variant;
        else
            EXPECT_EQ(m, nullptr) << r.tree << " " << r.variant;
    }
    load("16x200");
    tnode *inc = tree("++ a 1");
    EXPECT_STREQ(rmw_mnemonic(inc->t_op, inc, 3), "addwfc");

    // bank offsets: banks of 80h on the mid-range
    load("16x100");
    start();
    emit_bankOffsetMask(2, false);
    out_putc('|');
    emit_bankOffsetMask(3, true);
    out_putc('|');
    emit_bankOffsetMask(0, false);
    emit_bankOffsetMask(BANK_COMMON, false);
    out_putc('|');
    emit_bankOffsetMask(BANK_UNKNOWN, false);
    out_newline();
    EXPECT_EQ(text(), "^0100h|^080h||&07fh\n");
    EXPECT_EQ(escape_lastBank(), BANK_UNKNOWN);
}

TEST_F(Escapes, LiteralOperands)
{
    load("16x100");
    struct Row {
        const char *tree;
        bool literal;
    } rows[] = {
        {"5", true}, {"1.5", true}, {"&U a", true}, {"+ &U a 3", true}, {"- &U a 3", true},
        {"-> &U a TYPE`ui", true}, {"a", false}, {"+ a 3", false}, {"*U p", false}, {"; a 4", true},
    };
    for (const Row &r : rows) {
        tnode *t = tree(r.tree);
        EXPECT_EQ(operand_isLiteral(t, 0), r.literal) << r.tree;
        // "add" with E32: the literal and the register form
        t->t_nrule = 1;
        EXPECT_EQ("add" + esc(t, 32), r.literal ? "addlw" : "addwf") << r.tree;
    }
    // an ID whose value field is positive is an address constant
    tnode *id = tree("a");
    id->t_val = 4;
    EXPECT_TRUE(operand_isLiteral(id, 0));
    // a value in a temporary or in btemp is never a literal
    tnode *k = tree("5");
    k->t_ret[0] = TEMPREG;
    EXPECT_FALSE(operand_isLiteral(k, 0));
    k->t_ret[0] = 11;
    EXPECT_FALSE(operand_isLiteral(k, 0));
    EXPECT_EQ(esc(k, 33), "f");
    EXPECT_EQ(esc(k, 34), ",w");
    EXPECT_EQ(esc(k, 37), "incf");
    k->t_ret[0] = 0;
    EXPECT_EQ(esc(k, 33) + "|" + esc(k, 35) + "|" + esc(k, 38) + "|" + esc(k, 37), "lw||+1|movlw");
    // "=" follows the side its rule names
    tnode *assign = tree("= a 5");
    assign->t_nrule = 1;
    EXPECT_TRUE(operand_isLiteral(assign, 0));
    assign->t_rule[0] = R_ASSIGN_LEFT;
    EXPECT_FALSE(operand_isLiteral(assign, 0));
}

TEST_F(Escapes, UnknownNumbers)
{
    load("16x100");
    tnode *t = tree("a");
    for (int n : {0, 2, 28, 64, 200, 211, 220, 301, 1000})
        EXPECT_EQ(esc(t, n), "") << n;
    EXPECT_EQ(emitfix::message_count(679), 9);
    EXPECT_NE(emitfix::messages().back().find("unknown extraspecial: 1000"), std::string::npos);
    // every escape gives back the offset it was handed
    EXPECT_EQ(do_extraspecial(t, 1, 3, 0), 3);
    EXPECT_EQ(do_extraspecial(t, 999, 2, 0), 2);
}

TEST_F(Escapes, SmallTexts)
{
    load("16x100");
    tnode *k = tree("1024`ui");
    EXPECT_EQ(esc(k, 58) + "," + esc(k, 59), "1,2");
    EXPECT_EQ(esc(tree("3`uc"), 87) + esc(tree("-1`c"), 87), "00h0ffh");
    // bytes of a constant as carry tests of a comparison
    tnode *c = tree("4863`ui");   // 0x12FF
    EXPECT_EQ(esc(c, 20), "skipc");
    EXPECT_EQ(esc(c, 21), "skipnc\n\tmovlw\t19");
    EXPECT_EQ(esc(c, 25), "skipc\n\tmovlw\t19");
    EXPECT_EQ(esc(c, 24), "skipnc");
    // the type code of the left operand
    EXPECT_EQ(esc(tree("= u a"), 94), "011h");
    EXPECT_EQ(esc(tree("= sc a"), 94), "00h");
    // constant data: one byte is one retlw
    EXPECT_EQ(esc(tree("5`uc"), 72), "\tretlw\t5\n");
    // the software stack around a call
    symbol *f = cgtree::sym("f");
    f->s_argfudge = 3;
    tnode *call = tree("( f 1");
    incstack = 0;
    esc(call, 81);
    EXPECT_EQ(incstack, 3);
    esc(call, 82);
    EXPECT_EQ(incstack, 0);
    tnode *push = tree("a");
    push->t_op = PUSHSP;
    push->t_val = 4;
    EXPECT_EQ(esc(push, 84), "\taddfsr fsr1,4\n");
    EXPECT_EQ(incstack, 4);
    incstack = 0;
    // three bytes popped into offsets 2, 1 and 0
    cgtree::define("t3", "m", STG_EXTERN);
    tnode *pop = tree("= t3 t3");
    rule(pop->t_left, R_MEMORY);
    const std::string popped = esc(pop, 98);
    EXPECT_EQ(popped.substr(0, popped.find('\n')), ";copy 3 bytes from retv on stack");
    const size_t b2 = popped.find("[_t3+2]"), b1 = popped.find("[_t3+1]"), b0 = popped.find("[_t3+0]");
    EXPECT_TRUE(b2 < b1 && b1 < b0 && b0 != std::string::npos) << popped;
    EXPECT_EQ(popped.find("--fsr1"), popped.find("moviw") + 6) << popped;
}

// The pair of banks of an indirect access on the enhanced mid-range: a known
// bank gives the FSR high byte; an unknown one refuses the statement rather
// than load a meaningless high byte.
TEST_F(Escapes, UnknownBankPairIsRefused)
{
    load("16x200");
    cgtree::define("g3", "uc", STG_EXTERN);
    tnode *known = tree("3`uc");   // a constant address: bank 0
    EXPECT_EQ(esc(known, 52), "0x0");
    EXPECT_EQ(emitfix::message_count(712), 0);
    tnode *unknown = tree("g3");   // a scalar whose bank no pointer record gives
    EXPECT_EQ(esc(unknown, 52), "0x00");
    EXPECT_EQ(emitfix::message_count(712), 1);
    // neither the bank-pair value nor the high byte is written for it
    EXPECT_EQ(esc(unknown, 50), "");
    EXPECT_EQ(esc(unknown, 53), "");
    EXPECT_EQ(emitfix::message_count(712), 1);   // once per position
}

// Shifts of a byte by every count, both directions, signed and unsigned,
// run on the simulator over a few values.
TEST_F(Escapes, ByteShiftsComputeTheShift)
{
    load("16x100");
    tnode *u4 = tree("=>> uc 4`uc"), *s4 = tree("=>> sc 4`uc");
    rule(u4->t_left, R_MEMORY);
    rule(s4->t_left, R_MEMORY);
    EXPECT_EQ(esc(u4, 16), "swapf\t_uc,f\n\tmovlw\t15\n\tandwf\t_uc,f\n");
    EXPECT_EQ(esc(s4, 16), "swapf\t_sc,f\n\tmovlw\t15\n\tandwf\t_sc,f\n\tmovlw\t240\n\tbtfsc\t_sc,3\n\tiorwf\t_sc,f\n");
    EXPECT_EQ(esc(tree("=>> uc 0`uc"), 16), "");

    cgtree::define("r", "uc", STG_EXTERN);
    cgtree::define("rs", "c", STG_EXTERN);
    std::vector<std::string> snippets, what;
    std::vector<int> want;
    for (const char *op : {"=>>", "=<<"})
        for (const char *var : {"r", "rs"})
            for (int c = 1; c <= 7; c++) {
                tnode *t = tree(std::string(op) + " " + var + " " + std::to_string(c) + "`uc");
                rule(t->t_left, R_MEMORY);
                const std::string code = esc(t, 16);
                for (int v : {0x81, 0x5A, 0x7F, 0xC3}) {
                    snippets.push_back("\tmovlw\t" + std::to_string(v) + "\n\tmovwf\t_r\n" + code + "\tmovf\t_r,w\n");
                    what.push_back(std::string(op) + " " + var + " " + std::to_string(c) + " of " +
                                   std::to_string(v) + "\n" + code);
                    if (std::string(op) == "=<<")
                        want.push_back((v << c) & 255);
                    else if (var[1])
                        want.push_back((int(int8_t(v)) >> c) & 255);
                    else
                        want.push_back(v >> c);
                }
            }
    std::vector<int> got;
    ASSERT_TRUE(emitfix::simulate_each("16x100", snippets, got, "_rs\tequ\t_r\n"));
    for (size_t i = 0; i < snippets.size(); i++)
        EXPECT_EQ(got[i], want[i]) << what[i];
}

// Comparisons with constants: the texts of the examples, and the branch
// taken for values around the constant.
TEST_F(Escapes, EqualityWithAConstant)
{
    load("16x100");
    tnode *eq = tree("== a 256");
    rule(eq->t_left, R_MEMORY);
    EXPECT_EQ(labels_named(esc(eq, 19)), "\tdecf\t(_a+1),w\niorwf\t(_a),w\n\tbtfsc\tstatus,2\n\t\tgoto\tu#1\n"
                                         "\tgoto\tu#0");
    // a word compared with 0 through a stepped index register
    tnode *ne0 = tree("!= a 0");
    rule(ne0->t_left, R_STEPPED, reg_lookupRuleName("fsr0"));
    const std::string stepped = labels_named(esc(ne0, 19));
    EXPECT_NE(stepped.find("moviw\t"), std::string::npos) << stepped;
    EXPECT_NE(stepped.find("++\n\t\tiorwf\t"), std::string::npos) << stepped;
    EXPECT_NE(stepped.find("btfss\tstatus,2\n\t\tgoto\tu#1\n\tgoto\tu#0"), std::string::npos) << stepped;

    struct Case {
        const char *var;
        unsigned size;
        std::vector<int64_t> constants;
    } cases[] = {
        {"r", 1, {0, 1, 255, 0x5A}},
        {"w2", 2, {0, 0x100, 0x1FF, 0x0101, 0xFF00, 0x1234, 0x00FF}},
    };
    for (const char *device : {"16x100", "16x200"}) {
        load(device);
        cgtree::define("r", "uc", STG_EXTERN);
        cgtree::define("w2", "ui", STG_EXTERN);
        std::vector<std::string> snippets, what;
        std::vector<int> want;
        for (const Case &cs : cases)
            for (int64_t k : cs.constants)
                for (const char *op : {"==", "!="})
                    for (int64_t v : {k, k ^ 1, k ^ 0x100, k + 1, int64_t(0)}) {
                        // a tree per test: its labels are its own
                        tnode *t = tree(std::string(op) + " " + cs.var + " " + std::to_string(k) + "`" +
                                        (cs.size == 1 ? "uc" : "ui"));
                        rule(t->t_left, R_MEMORY);
                        const std::string code = esc(t, 19), label = label_of(t);
                        v &= cs.size == 1 ? 0xFF : 0xFFFF;
                        snippets.push_back("\tmovlw\t" + std::to_string(v & 0xFF) + "\n\tmovwf\t_r\n\tmovlw\t" +
                                           std::to_string(v >> 8) + "\n\tmovwf\t_r+1\n" + code + "\nu" + label +
                                           "1:\n\tmovlw\t1\n\tgoto\t$done\nu" + label + "0:\n\tmovlw\t0\n");
                        what.push_back(std::string(cs.var) + " " + op + " " + std::to_string(k) + " with " +
                                       std::to_string(v) + "\n" + code);
                        want.push_back((v == k) == (std::string(op) == "=="));
                    }
        std::vector<int> got;
        ASSERT_TRUE(emitfix::simulate_each(device, snippets, got, "_w2\tequ\t_r\n"));
        for (size_t i = 0; i < snippets.size(); i++)
            EXPECT_EQ(got[i], want[i]) << device << " " << what[i];
    }
}

TEST_F(Escapes, OrderedComparisonWithAConstant)
{
    load("16x100");
    tnode *neg = tree("< sc 0`c");
    rule(neg->t_left, R_MEMORY);
    EXPECT_EQ(labels_named(esc(neg, 29)), "btfsc\t_sc,7\n\tgoto\tu#1\n\tgoto\tu#0\n");

    struct Case {
        const char *var, *type;
        unsigned size;
        bool sgn;
        std::vector<int64_t> constants;
    } cases[] = {
        {"r", "uc", 1, false, {0, 1, 0x80, 0xFF}},
        {"rs", "c", 1, true, {0, 1, -1, -128, 100}},
        {"w2", "ui", 2, false, {0, 0x100, 0x1234, 0x00FF, 0xFFFF}},
        {"s2", "i", 2, true, {0, -1, 0x100, -0x1234, 0x7FFF}},
    };
    for (const char *device : {"16x100", "16x200"}) {
        load(device);
        cgtree::define("r", "uc", STG_EXTERN);
        cgtree::define("rs", "c", STG_EXTERN);
        cgtree::define("w2", "ui", STG_EXTERN);
        cgtree::define("s2", "i", STG_EXTERN);
        std::vector<std::string> snippets, what;
        std::vector<int> want;
        for (const Case &cs : cases)
            for (int64_t k : cs.constants)
                for (const char *op : {"<", ">="}) {
                    const int64_t mask = cs.size == 1 ? 0xFF : 0xFFFF;
                    for (int64_t v : {k, k - 1, k + 1, k + 0x100, k - 0x100, int64_t(0), mask}) {
                        tnode *t = tree(std::string(op) + " " + cs.var + " " + std::to_string(k) + "`" + cs.type);
                        rule(t->t_left, R_MEMORY);
                        const std::string code = esc(t, 29), label = label_of(t);
                        v &= mask;
                        int64_t value = v;
                        if (cs.sgn && (v & (mask ^ (mask >> 1))))
                            value = v - mask - 1;
                        snippets.push_back("\tmovlw\t" + std::to_string(v & 0xFF) + "\n\tmovwf\t_r\n\tmovlw\t" +
                                           std::to_string(v >> 8) + "\n\tmovwf\t_r+1\n" + code + "\nu" + label +
                                           "1:\n\tmovlw\t1\n\tgoto\t$done\nu" + label + "0:\n\tmovlw\t0\n");
                        what.push_back(std::string(cs.var) + " " + op + " " + std::to_string(k) + " with " +
                                       std::to_string(value) + "\n" + code);
                        want.push_back((value < k) == (std::string(op) == "<"));
                    }
                }
        std::vector<int> got;
        ASSERT_TRUE(emitfix::simulate_each(device, snippets, got, "_rs\tequ\t_r\n_w2\tequ\t_r\n_s2\tequ\t_r\n"));
        for (size_t i = 0; i < snippets.size(); i++)
            EXPECT_EQ(got[i], want[i]) << device << " " << what[i];
    }
}

// Known-bit facts stored at a label: a jump to it selects the bank that
// the label's facts say is selected, when it differs from the current one.
TEST_F(Escapes, LabelFactsSelectTheBankOfTheLabel)
{
    load("16x100");
    cur_function = cgtree::sym("f");
    tnode *label = tree("5"), *jump = tree("5"), *other = tree("6");
    track_set(TRK_BANK0 | TRK_BANK1, TRK_BANK0);   // bank 1
    EXPECT_EQ(esc(label, 8), "");
    track_set(TRK_BANK0 | TRK_BANK1, 0);           // bank 0
    EXPECT_EQ(esc(other, 9), "");                   // no facts at label 6
    EXPECT_NE(esc(jump, 9).find("select bank1"), std::string::npos);
    EXPECT_EQ(esc(jump, 9), "");                    // now the same bank
    EXPECT_EQ(bank_current(), 1);
    // with the bank not known at the jump it is selected again
    track_forget(TRK_BANK0 | TRK_BANK1);
    EXPECT_NE(esc(jump, 9).find("select bank1"), std::string::npos);
    // outside a function nothing is stored or looked up
    cur_function = nullptr;
    track_forget(TRK_BANK0 | TRK_BANK1);
    EXPECT_EQ(esc(jump, 9), "");
}

// A pointer stored into a wider pointer: the bytes copied, and a one-byte
// code pointer widened with 80h in its high byte unless it is null.
TEST_F(Escapes, PointerWideningOnTheSimulator)
{
    load("16x100");
    ptrflags_reset();
    ptrflags_init();
    cgtree::define("pw", "*ui", STG_EXTERN);
    cgtree::define("pn", "*c", STG_EXTERN);
    cgtree::define("po", "*l", STG_EXTERN);
    // pointers of two bytes and one
    auto sized = [](tnode *t, uint32_t size) {
        ctype *type = typeCopyFresh(typeUnqual(t->t_type));
        type->t_size = size;
        t->t_type = type;
    };
    tnode *copy = tree("= pw po"), *widen = tree("= pw pn");
    for (tnode *t : {copy, widen}) {
        rule(t->t_left, R_MEMORY);
        rule(t->t_right, R_MEMORY);
        sized(t, 2);
        sized(t->t_left, 2);
    }
    sized(copy->t_right, 2);
    sized(widen->t_right, 1);
    ASSERT_EQ(nodeSize(widen->t_right), 1u);
    widen->t_right->t_point = pointnodeNew();
    ptr_setFlag(widen->t_right->t_point, PF_CODEM);
    const std::string copied = esc(copy, 120), widened = esc(widen, 120);
    EXPECT_EQ(copied, "\tmovf\t_po,w\n\tmovwf\t_pw\nmovf\t_po+1,w\nmovwf\t_pw+1\n");
    struct Run {
        const std::string *code;
        int low, high, want_low, want_high;
    } runs[] = {
        {&copied, 0x34, 0x12, 0x34, 0x12},
        {&widened, 0x34, 0x12, 0x34, 0x80},
        {&widened, 0x00, 0x12, 0x00, 0x00},
    };
    std::vector<std::string> snippets;
    std::vector<int> want;
    for (const Run &r : runs)
        for (int byte : {0, 1}) {
            // _po and _pn at _r+2, _pw at btemp
            snippets.push_back("\tmovlw\t" + std::to_string(r.low) + "\n\tmovwf\t_po\n\tmovlw\t" +
                               std::to_string(r.high) + "\n\tmovwf\t_po+1\n\tclrf\t_pw\n\tclrf\t_pw+1\n" +
                               *r.code + "\tmovf\t_pw+" + std::to_string(byte) + ",w\n");
            want.push_back(byte ? r.want_high : r.want_low);
        }
    std::vector<int> got;
    ASSERT_TRUE(emitfix::simulate_each("16x100", snippets, got,
                                       "_pw\tequ\tbtemp\n_po\tequ\t_res+60\n_pn\tequ\t_res+60\n"));
    for (size_t i = 0; i < snippets.size(); i++)
        EXPECT_EQ(got[i], want[i]) << i << "\n" << snippets[i];
}

// The software stack after a call whose result of 5 bytes or more is not
// used: the callee's fudge taken back, the arguments and the unused value
// popped.
TEST_F(Escapes, UnusedStackResultIsPopped)
{
    load("16x200");
    symbol *f = cgtree::sym("f");
    f->s_argfudge = 2;
    f->s_parmin = 3;
    tnode *call = tree("( f 1");
    call->t_type = cgtree::sym("ll")->s_type;     // 8 bytes
    call->t_val = 4;
    incstack = 10;
    // f is not called through a pointer: no stack return value, X = 0
    EXPECT_EQ(esc(call, 85), ";remove unused return value\n");
    EXPECT_EQ(incstack, 12);
    call->t_flag |= NF_VALUSED;
    incstack = 0;
    EXPECT_EQ(esc(call, 85), "");
    EXPECT_EQ(incstack, 0);
    // a variadic callee
    f->s_vastart = 1;
    call->t_flag &= ~uint32_t(NF_VALUSED);
    EXPECT_EQ(esc(call, 85), ";remove unused return value\n\taddfsr fsr1,-4\n");
    EXPECT_EQ(incstack, 4);
    f->s_vastart = 0;
    incstack = 0;
}

}    // namespace
