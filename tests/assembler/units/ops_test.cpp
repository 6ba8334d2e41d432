// The instruction and keyword table: lookups, classification, reverse
// lookups and the device check.
#include "tests/assembler/units/fixture.h"

#include <cstring>

#include "assembler/lexutil.h"
#include "assembler/ops.h"
#include "assembler/sfrs.h"

using OpsTest = AsmTest;

// Takes the row array and its count from ops_rows, then looks up every row by its own name. The
// pointer comparison is stricter than the name comparison: a second row with a repeated name would
// match as text but not as an address.
TEST_F(OpsTest, EveryRowIsFoundUnderItsName)
{
    size_t n = 0;
    const ops_row *rows = ops_rows(&n);
    // The table size is pinned, so adding or removing a row means changing this number as well.
    ASSERT_EQ(n, 202u);
    for (size_t i = 0; i < n; ++i) {
        const ops_row *r = ops_find(rows[i].name);
        ASSERT_NE(r, nullptr) << rows[i].name;
        EXPECT_STREQ(r->name, rows[i].name);
        // "include" has two rows; the first one answers
        if (std::strcmp(rows[i].name, "include") != 0) {
            EXPECT_EQ(r, &rows[i]) << rows[i].name;
        }
    }
}

// Each entry pairs a word with the token and subop its row must hold. Near misses such as "movwff"
// or "nop3" show that a lookup needs the whole word, not a prefix of it.
TEST_F(OpsTest, LookupsOfKeywordsAndLookalikes)
{
    struct {
        const char *word;
        int token;      // 0: not a keyword
        unsigned subop;
    } cases[] = {
        {"movwf", 360, 0x6E00}, {"movff", 268, 0xC000}, {"movffl", 269, 0x0060}, {"nop2", 333, 0xFFFF},
        {"tblrdpostinc", 382, 0x0009}, {"__maxram", 397, 0}, {"__badrom", 396, 1}, {"db", 262, 1},
        {"low", 413, 0x14}, {"<>", 405, 0x0C}, {"", 279, 0}, {"w", 353, 0}, {"config", 398, 0},
        {"movwff", 0, 0}, {"movw", 0, 0}, {"nop3", 0, 0}, {"__movwf", 0, 0}, {"_movwf", 0, 0},
        {"MOVWF", 0, 0},  // ops_find expects lower case
        {"tblrdpostincx", 0, 0}, {"bnzz", 0, 0}, {"l", 0, 0}, {"\x80\x81", 0, 0},
        {"averyveryveryverylongwordthatisnokeyword", 0, 0},
    };
    for (const auto &c : cases) {
        const ops_row *r = ops_find(c.word);
        // Entries with token 0 end here, before the null result could be dereferenced.
        if (!c.token) {
            EXPECT_EQ(r, nullptr) << c.word;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.word;
        EXPECT_EQ(r->token, c.token) << c.word;
        EXPECT_EQ(r->subop, c.subop) << c.word;
    }
}

// Each small table has a finder of its own and does not fall back on the main one: "movwf" is a
// row for ops_find but unknown to psect_flag_find.
TEST_F(OpsTest, SmallTables)
{
    EXPECT_EQ(psect_flag_find("abs")->subop, 128);
    EXPECT_EQ(psect_flag_find("codecov")->token, 441);
    EXPECT_EQ(psect_flag_find("movwf"), nullptr);
    EXPECT_EQ(opt_control_find("asmopt_pop")->token, 387);
    EXPECT_EQ(opt_control_find("stack")->token, 357);
    EXPECT_EQ(asmopt_word_find("push")->subop, 2);
    EXPECT_EQ(list_option_row("x")->token, 375);
    EXPECT_EQ(list_option_row("y"), nullptr);
}

// kw_classify returns the token and leaves two side results behind: the row's subop as the token
// value, and the row's core mask, read back through ops_core_mask.
TEST_F(OpsTest, ClassifyIgnoresCaseAndSetsValueAndCoreMask)
{
    for (const char *w : {"MOVWF", "MovWf", "movwf"}) {
        // Clearing the mask for each spelling proves that this call set it, not the previous
        // round.
        ops_set_core_mask(0);
        EXPECT_EQ(kw_classify(w, ops_find), 360) << w;
        EXPECT_EQ(lex_token_value()->number, 0x6E00u);
        EXPECT_EQ(ops_core_mask(), CORE_ALL18);
    }
    // CALLW replaces the mask left by the loop, which gives the operator word below a different
    // value to preserve.
    EXPECT_EQ(kw_classify("CALLW", ops_find), 270);
    EXPECT_EQ(ops_core_mask(), CORE_EXT18);
    // operator words carry no core mask and leave it alone
    EXPECT_EQ(kw_classify("HIGH", ops_find), 413);
    EXPECT_EQ(ops_core_mask(), CORE_EXT18);
    // "config" names a psect while psect flags are read
    lex_set_symbol_mode(LEX_SYM_PSECT);
    EXPECT_EQ(kw_classify("config", ops_find), 0);
    lex_set_symbol_mode(LEX_SYM_ORDINARY);
    // Same word, same finder: only the symbol mode decides between 0 and 398.
    EXPECT_EQ(kw_classify("config", ops_find), 398);
}

// Several rows share one token, so the instruction word has to pick among them: token 275 is "bmi"
// with 0xE600 and "bnv" with 0xE500. Operand bits must not disturb the match, as 0xEE00 and 0xEE20
// both give "lfsr".
TEST_F(OpsTest, ReverseLookups)
{
    struct {
        int token;
        unsigned word;
        const char *name;
    } cases[] = {
        {275, 0xE600, "bmi"},   {275, 0xE500, "bnv"},    {329, 0xEC00, "call"},   {325, 0xEF00, "goto"},
        {328, 0x0012, "return"}, {328, 0x0013, "return"}, {328, 0x0010, "retfie"}, {328, 0x0011, "retfie"},
        {273, 0xEE00, "lfsr"},  {273, 0xEE20, "lfsr"},   {380, 0x0009, "tblrd"},  {380, 0x000B, "tblrd"},
        {380, 0x000E, "tblwt"}, {382, 0x0009, "tblrdpostinc"}, {333, 0x6AE8, "clrw"}, {361, 0x6A00, "clrf"},
    };
    for (const auto &c : cases) {
        const char *name = ops_name_of(c.token, c.word);
        ASSERT_NE(name, nullptr) << c.token << " " << c.word;
        EXPECT_STREQ(name, c.name);
    }
    // Also empties the message list, so that the two failing lookups at the end account for every
    // line collected there.
    EXPECT_TRUE(take_messages().empty());

    EXPECT_EQ(ops_status_written(285, 0x2000), ST_C | ST_DC | ST_Z | ST_OV | ST_N);
    EXPECT_EQ(ops_status_read(285, 0x2000), ST_C);
    EXPECT_EQ(ops_status_read(333, 0x0007), ST_C | ST_DC);
    EXPECT_EQ(ops_status_read(275, 0xE500), ST_OV);

    // a word no row has: a raw line and no answer
    EXPECT_EQ(ops_name_of(382, 0x0001), nullptr);
    EXPECT_EQ(ops_status_written(999, 0x12), 0u);
    auto lines = take_messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Can't find op (op = 382, subop == 1)");
    // The op is printed in decimal and the subop in hexadecimal, hence 0x12 appears as 12.
    EXPECT_EQ(lines[1], "Can't find op (op = 999, subop == 12)");
}

TEST_F(OpsTest, ClrwClearsWreg)
{
    // clrf with the access bit clear and WREG's offset in the access bank
    EXPECT_EQ(ops_clrw_word(), 0x6AE8);
    load_device("18x400");
    EXPECT_EQ(sfr_address(SFR_WREG), 0xFE8u);
    EXPECT_EQ(ops_find("clrw")->subop, 0x6AE8);
    ops_set_wreg_address(0xFC3);
    // The low byte of the WREG address goes into the word: 0x6A00 with 0xC3 from 0xFC3 gives
    // 0x6AC3.
    EXPECT_EQ(ops_find("clrw")->subop, 0x6AC3);
    EXPECT_STREQ(ops_name_of(333, 0x6AC3), "clrw");
    // Puts back the address behind 0x6AE8, the word ReverseLookups expects for "clrw".
    ops_set_wreg_address(0xFE8);
}

TEST_F(OpsTest, ExtendedInstructionsNeedTheExtendedCore)
{
    load_device("18x400");
    for (const char *w : {"movffl", "callw", "addfsr", "subfsr"}) {
        // Classifying comes first because it sets the core mask that the chip check then tests.
        kw_classify(w, ops_find);
        check_insn_for_chip();
        EXPECT_EQ(take_numbers(), std::vector<unsigned>{849}) << w;
    }
    // An instruction of the ordinary core passes on the same device, so the 849 above comes from
    // the mask and not from the device.
    kw_classify("movff", ops_find);
    check_insn_for_chip();
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(OpsTest, ExtendedCoreAcceptsThem)
{
    load_device("18x500");
    kw_classify("addfsr", ops_find);
    check_insn_for_chip();
    EXPECT_TRUE(take_messages().empty());
}

// Without load_device even "nop" fails. The vectors are compared in order, so 814 must come before
// 849.
TEST_F(OpsTest, NoDeviceGivesBothMessages)
{
    kw_classify("nop", ops_find);
    check_insn_for_chip();
    EXPECT_EQ(take_numbers(), (std::vector<unsigned>{814, 849}));
}

TEST_F(OpsTest, SharedFinderOverOtherRows)
{
    // the code generator builds the same scheme over its own rows
    static const ops_row rows[] = {
        {"nop", 7, 0xF000, 0, 0, CORE_ALL18, 0, 0},
        {"movwf", 8, 0x6E00, 0, 0, CORE_ALL18, 0, 0},
    };
    ops_table t;
    ops_table_build(&t, rows, 2, 409, true);
    // The finder returns a pointer into the caller's rows, not a copy, so the rows must outlive
    // the table.
    EXPECT_EQ(ops_table_find(&t, "movwf"), &rows[1]);
    EXPECT_EQ(ops_table_find(&t, "movf"), nullptr);
    EXPECT_EQ(ops_hash("", true), 0u);
    // 97 << 9 is 49664, which still fits in 16 bits.
    EXPECT_EQ(ops_hash("a", true), (97u << 9) & 0xFFFF);
}
