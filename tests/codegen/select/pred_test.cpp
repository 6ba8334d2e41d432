// Rule predicates and pointer-target flag sets: truth tables per group of
// predicates over small trees, the delay bands, and the flag texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/storage.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/select/predicates.h"
#include "codegen/select/prednames.h"
#include "codegen/select/ptrflags.h"
#include "device/chipinfo.h"
#include "support/ptrset.h"
#include "tests/codegen/tree/cgtree_harness.h"

namespace {

// Checks the predicates that code rules ask about a tree node, and the flag sets kept in pointer
// records, using small trees parsed from text. load_chip must run before either, because the flag
// records are built for the current chip. In the Predicates fixture a row goes from text to tree
// in check_rows, then pred turns the predicate's name into a number and pred_first answers for the
// node. The flag set tests skip the trees and work on bare pointer records. Answers also depend on
// globals such as cur_function, longlong_flags, mode_word and pointGraphCompleted, so a test sets
// these just before the question they affect.
std::string chip_path() { return std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini"; }

void load_chip(const char *device)
{
    // ptrflags_init takes no argument and builds its records for the chip in cur_chip, so the chip
    // must be chosen first. The reset drops the records of the chip loaded before; a four-bank
    // chip and a one-bank chip give different sets.
    cur_chip = chipinfo_get(chip_path().c_str(), device);
    ptrflags_reset();
    ptrflags_init();
}

bool pred(const char *name, tnode *node)
{
    // Zero means that the name is unknown. The expectation records the bad name but does not stop,
    // and pred_first then ends the process on number 0, so a misspelt name in a row takes the
    // whole test program down.
    const uint32_t n = pred_lookup(name);
    EXPECT_NE(n, 0u) << name;
    return pred_first(node, n);
}

struct Row {
    const char *tree;
    const char *pred;
    bool want;
};

void check_rows(const std::vector<Row> &rows)
{
    for (const Row &r : rows) {
        tnode *t = cgtree::parse(r.tree);
        // A failed assertion returns from this helper only: the remaining rows are skipped, but
        // the calling test goes on.
        ASSERT_NE(t, nullptr) << r.tree << ": " << cgtree::last_error;
        EXPECT_EQ(pred(r.pred, t), r.want) << r.pred << " of " << r.tree;
    }
}

class Predicates : public ::testing::Test {
protected:
    void SetUp() override
    {
        cgtree::fresh_pass();
        load_chip("16x100");
    }
};

TEST_F(Predicates, SizesAndClasses)
{
    // d is a floating value, so it must pass TRIFLOAT and fail the integer classes LONG and
    // SHLONG. PTR_TO_PTR needs a pointer on both sides of the assignment, which is why "= p a"
    // fails where "= p q" holds.
    check_rows({
        {"uc", "ISBYTE", true},       {"a", "ISBYTE", false},         {"a", "WORD", true},
        {"lg", "DWORD", true},        {"lg", "LONG", true},           {"d", "LONG", false},
        {"d", "TRIFLOAT", true},      {"d", "SHLONG", false},         {"d", "NOTFLOAT", false},
        {"ll", "QWORD", true},        {"ll", "LLONG", true},          {"ll", "SIGNLLONG", true},
        {"u", "UNSIGNED", true},      {"a", "UNSIGNED", false},       {"a", "SIGNED", true},
        {"uc", "ISUNSBYTE", true},    {"sc", "ISUNSBYTE", false},     {"sc", "ISSIGNBYTE", true},
        {"u", "UNSWORD", true},       {"a", "SIGNWORD", true},        {"lg", "OBJ_LESSTHAN_5_BYTES", true},
        {"ll", "OBJ_GREATERTHAN_4_BYTES", true}, {"p", "ISPTR", true}, {"a", "ISPTR", false},
        {"f", "ISFTN", true},         {"== a b", "IS_BOOL_OP", true}, {"+ a b", "IS_BOOL_OP", false},
        {"vs", "VOLATILE", true},     {"uc", "VOLATILE", false},      {"vs", "ISBYTE_NONVOL", false},
        {"= a b", "LWORD", true},     {"= uc b", "LISBYTE", true},    {"= p q", "PTR_TO_PTR", true},
        {"= p a", "PTR_TO_PTR", false},
    });
}

TEST_F(Predicates, Conversions)
{
    // The sign of the source, not of the target, decides how a value is widened: sc to a long is a
    // signed conversion and uc an unsigned one, and a to an unsigned long still counts as
    // SIGNWORD_TO_LONG. SAMESAME ignores the sign, so u to a signed int passes. A floating source
    // such as d does not count as a long being narrowed.
    check_rows({
        {"-> sc TYPE`l", "SIGNBYTE_TO_LONG", true}, {"-> uc TYPE`l", "SIGNBYTE_TO_LONG", false},
        {"-> uc TYPE`l", "UNSCONV", true},          {"-> sc TYPE`l", "UNSCONV", false},
        {"-> sc TYPE`i", "SIGNCONV", true},         {"-> a TYPE`ul", "SIGNWORD_TO_LONG", true},
        {"-> u TYPE`ul", "UNSWORD_TO_LONG", true},  {"-> lg TYPE`uc", "LONG_TO_BYTE", true},
        {"-> lg TYPE`i", "LONG_TO_WORD", true},     {"-> ll TYPE`l", "LLONG_TO_LONG", true},
        {"-> d TYPE`l", "LONG_TO_BYTE", false},     {"-> lg TYPE`d", "UNSCONV", false},
        {"-> a TYPE`uc", "WORD_TO_BYTE", true},     {"-> lg TYPE`i", "SAMESIZE", false},
        {"-> u TYPE`i", "SAMESIZE", true},          {"-> u TYPE`i", "SAMESAME", true},
        {"-> p TYPE`ui", "UNSCONV_NOT_PTR", false},
    });
}

TEST_F(Predicates, ConstantClasses)
{
    // Must be set before the rows are parsed, since several constants need more than 32 bits, for
    // example 0x100000000000000, which has only bit 56 set.
    longlong_flags = 3;    // 64-bit integers allowed and used
    // Rows in pairs pin the limits: SMALLCONST takes 1 and 255 but not 0 or 256, SMALLNEG takes
    // -256 but not -257 or 0, and INDEXED takes 31 but not 32. ONEBIT wants exactly one set bit,
    // so 0x40 passes and 6, which is 4 + 2, fails. ONEBITCOMP wants one clear bit within the width
    // of the type: 0xFE as a byte and 0xFFFE as a 16-bit value both have the complement 1. The
    // 64-bit -2 has that complement too, yet must fail.
    check_rows({
        {"0", "SMALLCONST", false},   {"1", "SMALLCONST", true},     {"255", "SMALLCONST", true},
        {"256", "SMALLCONST", false}, {"0", "EIGHTBIT", true},       {"-1", "EIGHTBIT", false},
        {"0", "SECONDBYTE", true},    {"0x1200", "SECONDBYTE", true}, {"0x1201", "SECONDBYTE", false},
        {"0x120000", "THIRDBYTE", true}, {"-1", "MINUSONE", true},   {"256", "BYTE256", true},
        {"-9223372036854775808", "ONEBIT", true}, {"0", "ONEBIT", false}, {"-1", "ONEBIT", false},
        {"0x40", "ONEBIT", true},     {"6", "ONEBIT", false},
        {"0xFE`uc", "ONEBITCOMP", true}, {"0xFF`uc", "ONEBITCOMP", false},
        {"0xFFFE`ui", "ONEBITCOMP", true}, {"-2`o", "ONEBITCOMP", false},
        {"0x100", "ONEBIT_8", true},  {"0x300", "ONEBIT_8", false},  {"0x1000000", "ONEBIT_24", true},
        {"0x100000000000000", "ONEBIT_56", true}, {"0x100000000000000", "HEXKK00000000000000", true},
        {"0x80", "ONEBIT_IN_1ST", true}, {"0x81", "ONEBIT_IN_1ST", false}, {"0x800", "ONEBIT_IN_2ND", true},
        {"-256", "SMALLNEG", true},   {"-257", "SMALLNEG", false},   {"0", "SMALLNEG", false},
        {"15", "NIBBLE", true},       {"16", "NIBBLE", false},       {"-1", "NIBBLE", false},
        {"-32", "INDEXED", true},     {"31", "INDEXED", true},       {"32", "INDEXED", false},
        {"31", "FIVEBIT", true},      {"0", "FIVEBIT", false},       {"0", "POSITIVE", true},
        {"0x7F7F7F7F", "DWORDSAMEBYTECONST", true}, {"0x7F7F7F7E", "DWORDSAMEBYTECONST", false},
        {"0x300", "CONST_LOW_ZERO", true}, {"0x8000", "HEX8000", true}, {"0", "ISZERO", true},
    });
    longlong_flags = 0;
    // Without 64-bit integers the widest sign bit is bit 31.
    check_rows({{"-2147483648", "ONEBIT", true}, {"-9223372036854775808", "ONEBIT", false}});
}

TEST_F(Predicates, FloatingZeros)
{
    // A 4-byte float type made by hand, because the zero test depends on the size. The smallest
    // normal single-precision value is about 1.2e-38, so 1e-40 counts as zero and 1e-30 does not.
    // The sign survives this: -1e-40 is a negative zero, like -0.0.
    ctype *single = typeNew(T_BASIC);
    single->t_size = 4;
    single->t_arith = ARITH_FLOAT;
    struct F {
        double value;
        bool zero, negzero;
    } rows[] = {{0.0, true, false}, {1e-40, true, false}, {-1e-40, true, true}, {-0.0, true, true},
                {1.0, false, false}, {1e-30, false, false}};
    for (const F &r : rows) {
        // The text only supplies a floating constant node; its value and type are then
        // overwritten, which allows -0.0 and tiny values without relying on the parser.
        tnode *t = cgtree::parse("1.5");
        t->t_fval = r.value;
        t->t_type = single;
        EXPECT_EQ(pred("ISZERO", t), r.zero) << r.value;
        EXPECT_EQ(pred("ISFLNEGZERO", t), r.negzero) << r.value;
    }
    tnode *three = cgtree::parse("1.5");    // a 3-byte value: only 0.0 is zero
    three->t_fval = 1e-40;
    EXPECT_FALSE(pred("ISZERO", three));
}

TEST_F(Predicates, BitsRegistersAndShapes)
{
    // BITFIELD=1,3 is a field of width 1 at bit 3, and an assignment answers the BITOFF predicates
    // for its left operand. USE_SWAPF needs a left and a right shift of the same byte by 4, which
    // together exchange its halves. BSF_SHIFT accepts the constant 1 beside a left shift and 128
    // beside a right shift, the bits at the two ends of a byte; 2 fails. The shifted operand must
    // be unsigned, so the row with sc fails.
    check_rows({
        {"BITFIELD=1,3 a", "BITOFF_3", true},   {"BITFIELD=1,3 a", "BITOFF_2", false},
        {"= BITFIELD=2,5 a 1", "BITOFF_5", true}, {"a", "BITOFF_0", false},
        {"BITFIELD=1,3 a", "ONEBITF", true},    {"BITFIELD=2,3 a", "ONEBITF", false},
        {"BITFIELD=1,0 a", "IS_BOOLEAN_BIT", true},
        {"R1", "HASWREG", true},  {"R2", "HASWREG", false}, {"R72", "HASLTEMP", true},
        {"R73", "HASLTEMP", false}, {"R78", "HASMREG", true}, {"R22", "HASBTEMP", true},
        {"= a + a 1", "SAMEID", true}, {"= a + b 1", "SAMEID", false},
        {"= a + 1 a", "RIGHTUSELEFT", true}, {"= a + 1 b", "RIGHTUSELEFT", false},
        {"= uc | << uc 4 >> uc 4", "USE_SWAPF", true}, {"= uc | << uc 4 << uc 4", "USE_SWAPF", false},
        {"= uc | << uc 1 >> sc 4", "USE_SWAPF", false},
        {"= uc | << uc 4 1", "BSF_SHIFT", true}, {"= uc | << uc 4 2", "BSF_SHIFT", false},
        {"= uc | >> uc 4 128", "BSF_SHIFT", true}, {"= uc | << sc 4 1", "BSF_SHIFT", false},
        {"= uc | << uc 4 -> a TYPE`uc", "BSF_SHIFT", true}, {"= uc | >> uc 4 -> a TYPE`uc", "BSF_SHIFT", false},
    });
}

TEST_F(Predicates, SymbolsAndFunctions)
{
    symbol *g = cgtree::sym("g");
    symbol *f = cgtree::sym("f");
    // REENT asks about the function being compiled, not about the node: the same tree "a" gives
    // true while cur_function is g and false while it is f.
    cur_function = g;
    EXPECT_TRUE(pred("REENT", cgtree::parse("a")));
    EXPECT_TRUE(pred("OPTIM_3S_OR_REENT", cgtree::parse("a")));
    cur_function = f;
    EXPECT_FALSE(pred("REENT", cgtree::parse("a")));
    EXPECT_FALSE(pred("OPTIM_3S_OR_REENT", cgtree::parse("a")));
    // The expected value is computed from mode_word because this predicate also holds in the
    // M_ZIM12 mode, whatever the current function is.
    EXPECT_TRUE(pred("OPTIM_3S_OR_ZIM12_OR_REENT", cgtree::parse("a")) == ((mode_word & M_ZIM12) != 0));
    EXPECT_TRUE(pred("REENT_FUNC", cgtree::parse("g")));
    EXPECT_FALSE(pred("REENT_FUNC", cgtree::parse("f")));
    // An auto of a reentrant function lives on the stack; one of f does not.
    symbol *gl = cgtree::define("gl", "i", STG_AUTO);
    // STACKID looks at the owner of the symbol. cur_function is still f here, so only this
    // assignment can make the auto count as one of g.
    gl->s_owner = g;
    EXPECT_TRUE(pred("STACKID", cgtree::parse("gl")));
    EXPECT_FALSE(pred("STACKID", cgtree::parse("loc")));
    EXPECT_TRUE(pred("DIRECT_ADDR", cgtree::parse("loc")));
    EXPECT_TRUE(pred("DIRECT_ADDR", cgtree::parse("a")));
    // The flag goes on the symbol, which every later tree naming "a" shares, so the question about
    // a direct address has to come before it.
    cgtree::sym("a")->s_track |= TR_INREG;
    EXPECT_FALSE(pred("DIRECT_ADDR", cgtree::parse("a")));
    cgtree::define("_delay", "(v", STG_EXTERN);    // output name "__delay"
    EXPECT_TRUE(pred("DELAY", cgtree::parse("_delay")));
    EXPECT_FALSE(pred("DELAYWDT", cgtree::parse("_delay")));
    symbol *bm = cgtree::define("lbm", "(uc", STG_EXTERN);
    // BMULOP is recognised by the name used for calls, which is set by hand here because the
    // symbol itself is called lbm.
    bm->s_callname = "___lbmod";
    EXPECT_TRUE(pred("BMULOP", cgtree::parse("lbm")));
    EXPECT_FALSE(pred("BMULOP", cgtree::parse("f")));
}

TEST_F(Predicates, CallsAndReturnValues)
{
    // Needed only while the symbols are defined, as "(o" gives g8 an 8-byte return value. The rows
    // below run with the flag cleared again.
    longlong_flags = 1;
    symbol *fb = cgtree::define("fb", "(uc", STG_EXTERN);
    symbol *gb = cgtree::define("gb", "(uc", STG_EXTERN);
    gb->s_track |= TR_REENTRANT;
    symbol *g8 = cgtree::define("g8", "(o", STG_EXTERN);
    longlong_flags = 0;
    // These answers are the baseline: the same calls are asked again after one property of each
    // function has changed, so a flipped answer can be put down to that property. A reentrant
    // function that returns one byte still returns it in W.
    check_rows({{"( fb 0", "RETV_IN_WREG", true}, {"( f 0", "RETV_IN_WREG", false},
                {"( gb 0", "RETV_IN_WREG", true}, {"( fb 0", "USE_HWSTACK", true},
                {":= uc ( fb 0", "USE_HWSTACK", true}, {"( g8 0", "RETV_ON_STACK", false}});
    gb->s_vastart = 1;    // a variadic reentrant function returns on the stack
    fb->s_track |= TR_NORETSTACK;
    g8->s_flags |= SF_PTRREACHED;    // 8 bytes returned through a pointer call
    check_rows({{"( gb 0", "RETV_IN_WREG", false}, {"( fb 0", "USE_HWSTACK", false},
                {"( g8 0", "RETV_ON_STACK", true}});
    // A return node names no function, so the predicate takes it from cur_function. gb is
    // reentrant and variadic by now, hence the false.
    cur_function = gb;
    EXPECT_FALSE(pred("RETV_IN_WREG", cgtree::parse(") uc")));
    cur_function = nullptr;
}

TEST_F(Predicates, CallsThroughAFunctionPointerNeverGivenATarget)
{
    symbol *fp = cgtree::define("fp", "*(i", STG_EXTERN);
    tnode *call = cgtree::parse("( *U fp 0");
    ASSERT_NE(call, nullptr) << cgtree::last_error;
    // An absolute object at address 0 stands for the target of the call. NULLFPTR depends on that
    // address: moving it to 0x100 below makes the same call valid.
    symbol *at0 = symNewAbsArray("Absolute function", QUAL_CONST, 1, 0);
    call->t_funptr = at0;
    EXPECT_FALSE(pred("NULLFPTR", call));    // not before the graph is complete
    // The answer changes only once the graph is complete, because until then a target may still be
    // found. The flag is global, so it is cleared at the end of the test.
    pointGraphCompleted = 1;
    call->t_left->t_point = pointCopyOf(symPoint(fp), 1);
    EXPECT_TRUE(pred("NULLFPTR", call));
    EXPECT_TRUE(pred("INVALID_TARG", call));
    ASSERT_FALSE(cgtree::raised.empty());
    EXPECT_EQ(cgtree::raised.at(0), 1088u);
    at0->s_value = 0x100;
    EXPECT_FALSE(pred("NULLFPTR", call));
    pointGraphCompleted = 0;
}

TEST_F(Predicates, ParametersAndReturnValuesInW)
{
    symbol *f = cgtree::sym("f");
    symbol *pc = cgtree::define("pc", "uc", STG_PARAM, SF_PARAM);
    pc->s_owner = f;
    // The second argument is the position of the parameter. The same one-byte parameter is in W at
    // position 0 and not at position 1.
    EXPECT_TRUE(param_isInW(pc, 0));
    EXPECT_FALSE(param_isInW(pc, 1));
    EXPECT_FALSE(param_isInW(cgtree::sym("prm"), 0));    // two bytes
    symbol *fb = cgtree::define("fb", "(uc", STG_EXTERN);
    EXPECT_EQ(func_retInW(fb), 1u);
    EXPECT_EQ(func_retInW(f), 0u);
    // In this mode no value is returned in W, even a single byte. The bit is cleared again at once
    // because the parameter checks below expect the mid-range mode.
    mode_word |= M_ZIM12;
    EXPECT_EQ(func_retInW(fb), 0u);
    mode_word &= ~uint32_t(M_ZIM12);
    f->s_track |= T_ADDR;    // called through a pointer: its parameters are not in W
    EXPECT_FALSE(param_isInW(pc, 0));
    // The cast makes the complement 64 bits wide, so the other tracking bits of f are kept.
    f->s_track &= ~uint64_t(T_ADDR);
    symbol *g = cgtree::sym("g");
    symbol *gp = cgtree::define("gp", "uc", STG_PARAM, SF_PARAM);
    gp->s_owner = g;
    EXPECT_TRUE(param_isInW(gp, 0));
    // A variadic function and one marked SF_EXTERNONLY must each lose the parameter in W.
    // s_vastart goes back to 0 in between, so that the second flag is tested alone.
    g->s_vastart = 1;
    EXPECT_FALSE(param_isInW(gp, 0));
    g->s_vastart = 0;
    g->s_flags |= SF_EXTERNONLY;
    EXPECT_FALSE(param_isInW(gp, 0));
}

TEST_F(Predicates, TargetHooksOfTheTreeModules)
{
    EXPECT_EQ(target_operandClass(cgtree::parse("1.5")), 0u);
    EXPECT_EQ(target_operandClass(cgtree::parse("5")), 0u);
    // Constants are class 0 and the address of a variable is class 12. A conversion that does not
    // widen passes on the class of its operand, and a load through a register plus an offset is
    // class 2.
    EXPECT_EQ(target_operandClass(cgtree::parse("&U a")), 12u);
    EXPECT_EQ(target_operandClass(cgtree::parse("-> &U a TYPE`ui")), 12u);    // same class, no widening
    EXPECT_EQ(target_operandClass(cgtree::parse("*U`uc + R5`*uc 3")), 2u);
    // Swapping exchanges the operands and mirrors the operator, so the meaning stays: a <= 3
    // becomes 3 >= a, and a > b becomes b < a. A plain less-than is already in the wanted form and
    // comes back unchanged.
    tnode *le = relop_swap(cgtree::parse("<= a 3"));
    EXPECT_EQ(cgtree::print(le), ">= 3 a");
    EXPECT_EQ(cgtree::print(relop_swap(cgtree::parse("> a b"))), "< b a");
    EXPECT_EQ(cgtree::print(relop_swap(cgtree::parse("< a b"))), "< a b");
    EXPECT_TRUE(target_leftFloatOrBit(cgtree::parse("= d 1")));
    EXPECT_FALSE(target_leftFloatOrBit(cgtree::parse("= a 1")));
    EXPECT_FALSE(target_blockHook(nullptr, nullptr));
}

TEST_F(Predicates, DelayBandsAndTheLongestDelay)
{
    // Each band ends where the next begins, at 8, 1792 and 197126 cycles, and is tested on both
    // sides of that limit. For example, 1793 cycles is too long for ONELOOP and is accepted by
    // TWOLOOP.
    struct D {
        int64_t cycles;
        const char *pred;
        bool want;
    } rows[] = {{8, "NOLOOP", true},        {9, "NOLOOP", false},       {1792, "ONELOOP", true},
                {1793, "ONELOOP", false},   {1793, "TWOLOOP", true},    {197126, "TWOLOOP", true},
                {197127, "TWOLOOP", false}, {197127, "THREELOOP", true}, {50463240, "THREELOOP", true}};
    for (const D &r : rows) {
        tnode *t = cgtree::parse("= a " + std::to_string(r.cycles));
        EXPECT_EQ(pred(r.pred, t), r.want) << r.pred << " " << r.cycles;
    }
    EXPECT_TRUE(cgtree::raised.empty());
    // One cycle above the longest delay fits no band; the predicate fails and also raises message
    // 1274.
    EXPECT_FALSE(pred("THREELOOP", cgtree::parse("= a 50463241")));
    EXPECT_EQ(cgtree::raised.at(0), 1274u);
    // at(0) reads the oldest message, so the list must be emptied or the next check would see 1274
    // again.
    cgtree::raised.clear();
    EXPECT_TRUE(pred("NOLOOP", cgtree::parse("= a b")));    // no constant: 0 cycles, and 1387
    EXPECT_EQ(cgtree::raised.at(0), 1387u);
}

TEST_F(Predicates, PointerFlags)
{
    symbol *p = cgtree::sym("p");
    ptrnode *pp = symPoint(p);
    tnode *t = cgtree::parse("p");
    // The parsed node and the symbol share one pointer record. The rest of the test relies on
    // this: flags set through pp change the answers for t without parsing it again.
    ASSERT_EQ(t->t_point, pp);
    ptr_setFlag(pp, PF_CODEM);
    EXPECT_TRUE(pred("CONSTPTR", t));
    EXPECT_TRUE(pred("PTR_TO_CONST", t));
    EXPECT_FALSE(pred("ISBANKPTR", t));
    // This adds a flag and keeps PF_CODEM, so the pointer may now reach both code and a bank and
    // is no longer a pure CONSTPTR. The ptr_setOnlyFlag calls that follow replace the whole set
    // instead.
    ptr_setBankFlag(pp, 2);
    EXPECT_FALSE(pred("CONSTPTR", t));
    ptr_setOnlyFlag(pp, PF_COMMON);
    EXPECT_TRUE(pred("ISBANKPTR", t));
    ptr_setOnlyFlag(pp, PF_NULL);
    // A pointer that is only ever null still counts as a bank pointer, whereas NULLPTR waits for
    // the complete graph.
    EXPECT_TRUE(pred("ISBANKPTR", t));
    EXPECT_FALSE(pred("NULLPTR", t));    // not before the graph is complete
    pointGraphCompleted = 1;
    EXPECT_TRUE(pred("NULLPTR", t));
    pointGraphCompleted = 0;
    ptr_setOnlyFlag(pp, PF_EEPROM);
    EXPECT_TRUE(pred("EEPROMPTR", t));
    EXPECT_TRUE(pred("ISEEPROM", cgtree::parse("*U p")));
    EXPECT_TRUE(pred("LISEEPROM", cgtree::parse("= *U p a")));
    // Pointer record of both operands: same banks, neither into code.
    ptrnode *qq = symPoint(cgtree::sym("q"));
    // Banks 0 and 1 share a flag on this chip, so BANK0 + 1 on one side matches BANK0 on the
    // other, and the extra PF_NULL does not count as a bank. BANK0 + 2 belongs to the second pair,
    // so adding it breaks the match.
    ptr_setOnlyFlagList(pp, PF_BANK0 + 1, PF_NULL, 0u);
    ptr_setOnlyFlag(qq, PF_BANK0);
    EXPECT_TRUE(pred("SAMEBANKPTR", cgtree::parse("= p q")));
    ptr_setFlag(qq, PF_BANK0 + 2);
    EXPECT_FALSE(pred("SAMEBANKPTR", cgtree::parse("= p q")));
}

TEST_F(Predicates, EveryNumberIsAnsweredWithoutFault)
{
    // Each predicate over trees of every common shape: none is unknown and
    // none reads past a missing operand, symbol or record.
    const char *trees[] = {"5", "1.5", "a", "p", "R1", "= a b", "*U p", "( f 0", "-> uc TYPE`l",
                           "BITFIELD=1,1 a", "== a b", ":= a ( g 0", ") a"};
    for (const char *text : trees) {
        // Number 0 is left out because it is the fatal unknown number. The tree is parsed anew for
        // each predicate, so nothing that one of them leaves on a node can affect the next.
        for (uint32_t n = 1; n < PRED_COUNT; n++) {
            tnode *t = cgtree::parse(text);
            ASSERT_NE(t, nullptr) << text << ": " << cgtree::last_error;
            (void)pred_first(t, n);
        }
    }
    // The delay predicates may complain about trees without a usable cycle count, so their two
    // messages are allowed; anything else fails the test.
    for (unsigned m : cgtree::raised)
        EXPECT_TRUE(m == 1387 || m == 1274) << m;
    EXPECT_FALSE(pred_first(nullptr, 1));
}

TEST(PredicatesDeath, UnknownNumbersAreFatal)
{
    cgtree::fresh_pass();
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test. Numbers 0
    // and 300 have no name and are reported with empty quotes.
    EXPECT_EXIT(pred_first(cgtree::parse("a"), 0), ::testing::ExitedWithCode(1), "unknown predicate \"\"");
    EXPECT_EXIT(pred_first(cgtree::parse("a"), 300), ::testing::ExitedWithCode(1), "unknown predicate \"\"");
    // 224 does have a name, and the message quotes it, but pred_target has no answer for it. It is
    // called directly here, without going through pred_first.
    EXPECT_EXIT(pred_target(cgtree::parse("a"), 224), ::testing::ExitedWithCode(1),
                "unknown predicate \"IS_BOOL\"");
}

// ---- flag sets ---------------------------------------------------------------

TEST(PointerFlagSets, BankPairsOfAFourBankChip)
{
    cgtree::fresh_pass();
    load_chip("16x100");
    ASSERT_EQ(ptrflags_bankCount(), 4u);
    // Two neighbouring banks share one flag, so the ids 16 and 17 give the same name and 18 starts
    // the next pair.
    EXPECT_STREQ(flag_name(16), "BANK0/1");
    EXPECT_STREQ(flag_name(17), "BANK0/1");
    EXPECT_STREQ(flag_name(18), "BANK2/3");
    ptrnode *a = pointnodeNew(), *b = pointnodeNew();
    ptr_setBankFlag(a, 1);
    ptr_setBankFlag(a, 0);
    // Banks 1 and 0 were both set but fall into the same pair, which leaves one member: setting a
    // flag twice does not count twice.
    EXPECT_EQ(ptr_bankFlagCount(a), 1u);
    EXPECT_EQ(ptr_flagCount(a), 1u);
    EXPECT_TRUE(ptr_hasBankFlag(a, 0));
    EXPECT_FALSE(ptr_hasAllBankFlags(a));
    ptr_setFlag(a, PF_NULL);
    EXPECT_STREQ(ptr_flagNames(a), "NULL,BANK0/1");
    ptr_setBankFlag(b, 1);
    ptr_setFlag(b, PF_CODEM);
    EXPECT_TRUE(ptr_sameBanks(a, b));    // they differ only in non-bank flags
    EXPECT_FALSE(ptr_sameFlags(a, b));
    ptr_setAllBanks(b);
    EXPECT_TRUE(ptr_hasAllBankFlags(b));
    // Four banks in pairs make two flags. With both present, the names collapse to ALLBANKS
    // instead of listing the pairs.
    EXPECT_EQ(ptr_bankFlagCount(b), 2u);
    EXPECT_STREQ(ptr_flagNames(b), "ALLBANKS,CODEM");
    EXPECT_FALSE(ptr_sameBanks(a, b));
    // An empty set yields an empty string, not a null pointer.
    EXPECT_STREQ(flags_names(flags_new()), "");
}

TEST(PointerFlagSets, OneBankChipHasOneFlagUnderItsOwnId)
{
    cgtree::fresh_pass();
    load_chip("10x20");
    ASSERT_EQ(ptrflags_bankCount(), 1u);
    EXPECT_STREQ(flag_name(16), "BANK0/1");
    ptrnode *a = pointnodeNew();
    ptr_setFlag(a, 17);    // no record: ignored, and never a member
    EXPECT_FALSE(ptr_hasFlag(a, 17));
    EXPECT_FALSE(ptr_hasAnyBankFlag(a));
    ptr_setBankFlag(a, 0);
    // With a single bank, its one flag is already the full set, so setting bank 0 is enough to be
    // named ALLBANKS.
    EXPECT_TRUE(ptr_hasAllBankFlags(a));
    EXPECT_STREQ(ptr_flagNames(a), "ALLBANKS");
}

TEST(PointerFlagSets, SetOperations)
{
    cgtree::fresh_pass();
    load_chip("16x100");
    ptrnode *a = pointnodeNew();
    // The lists are variadic and end at 0u. Without that terminator the callee would read past its
    // arguments.
    ptr_setFlagList(a, PF_EEPROM, PF_NULL, PF_WARNED, 0u);
    EXPECT_TRUE(ptr_hasAllFlags(a, PF_EEPROM, PF_NULL, 0u));
    EXPECT_FALSE(ptr_hasAllFlags(a, PF_EEPROM, PF_CODEM, 0u));
    EXPECT_FALSE(ptr_hasOtherThanList(a, PF_EEPROM, PF_NULL, PF_WARNED, 0u));
    EXPECT_TRUE(ptr_hasOtherThanList(a, PF_EEPROM, PF_NULL, 0u));
    EXPECT_TRUE(ptr_hasOtherThan(a, PF_EEPROM));
    // Two lists follow each other, each with its own 0u: the flags to leave out, then the flags
    // that must remain. The set is EEPROM, NULL and WARNED; without WARNED and NULL only EEPROM
    // remains, which matches. The next call leaves out WARNED alone, so NULL remains as well and
    // the comparison fails.
    EXPECT_TRUE(ptr_flagsExceptAre(a, PF_WARNED, PF_NULL, 0u, PF_EEPROM, 0u));
    EXPECT_FALSE(ptr_flagsExceptAre(a, PF_WARNED, 0u, PF_EEPROM, 0u));
    // Yields the members that are also in the list: NULL is in both, while CODEM was never set.
    // The result is a separate set that has to be freed.
    ptr_flagset among = ptr_flagsAmong(a, PF_NULL, PF_CODEM, 0u);
    EXPECT_TRUE(flags_equalList(among, PF_NULL, 0u));
    EXPECT_TRUE(flags_isOnly(among, PF_NULL));
    ptr_flagset copy = ptr_copyFlags(a);
    EXPECT_TRUE(flags_equal(copy, a->p_flags));
    EXPECT_TRUE(flags_hasOtherThanList(copy, PF_NULL, 0u));
    ptr_clearFlagList(a, PF_NULL, PF_WARNED, 0u);
    EXPECT_TRUE(ptr_isOnlyFlag(a, PF_EEPROM));
    EXPECT_FALSE(ptr_hasOtherThan(a, PF_EEPROM));
    EXPECT_EQ(flags_count(copy), 3u);    // the copy is its own set
    ptr_clearAllFlags(a);
    // A null record is accepted and ignored.
    ptr_clearAllFlags(nullptr);
    EXPECT_EQ(ptr_flagCount(a), 0u);
    // An empty set has no other flag, so the answer is false even though EEPROM is not a member
    // either.
    EXPECT_FALSE(ptr_hasOtherThan(a, PF_EEPROM));
    // The alternative flags are a second set in the same record, so a flag put there does not show
    // up in the main one.
    ptr_setAltFlag(a, PF_ROMTARGET);
    EXPECT_TRUE(ptr_hasAltFlag(a, PF_ROMTARGET));
    EXPECT_FALSE(ptr_hasFlag(a, PF_ROMTARGET));
    // Both sets were made for this caller and are released here; the record keeps its own set.
    flags_free(among);
    flags_free(copy);
}

}  // namespace
