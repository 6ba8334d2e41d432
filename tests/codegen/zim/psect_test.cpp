// Psect directives: the choice of a psect for functions, switch tables and
// constants, the counters of numbered psects, flags and "__p" labels only at
// a psect's first directive, the string-table header per family, and the
// string-table size rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "codegen/front/backend.h"
#include "codegen/front/config.h"
#include "codegen/front/datalists.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/select/outbuf.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/targetstate.h"
#include "device/chipinfo.h"
#include "support/vector.h"
#include "tests/codegen/tree/cgtree_harness.h"

namespace {

uint32_t family_bits(uint32_t arch)
{
    switch (arch) {
    case 1: return M_ZIM12 | M_ZIMREGULAR | M_ZIM12COM;
    case 2: return M_ZIM12 | M_ZIMREGULAR | M_ZIM12E;
    case 4: return M_ZIM12 | M_ZIMREGULAR | M_ZIM12E | M_ZIM12IE | M_ZIM12COM;
    case 8: return M_ZIM14 | M_ZIMREGULAR | M_ZIMMID;
    default: return M_ZIM14 | M_ZIM14E;
    }
}

// What a call writes to standard output.
template <class F> std::string output_of(F f)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct Psects : ::testing::Test {
    void load(const char *device)
    {
        static const std::string ini = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini";
        cur_chip = chipinfo_get(ini.c_str(), device);
        ASSERT_NE(cur_chip, nullptr);
        setup_reset();
        spacesDescribeDevice(cur_chip, nullptr);
        cgtree::fresh_pass(device_memspaces);
        mode_word |= family_bits(chip_archCode());
        target_setup();    // again, with the family bits the prelude sets
        strings_size = const_size = 0;
    }
    void TearDown() override
    {
        cur_function = nullptr;
        suppress_output = 0;
        summary_mode = 0;
    }
    // Writes the pending psect's directive.
    static std::string flush(bool force = false)
    {
        return output_of([&] { psect_flushPending(0, force); });
    }
    static std::string chosen(symbol *sym, uint32_t kind)
    {
        psect_chooseKind(sym, kind);
        return flush();
    }
    // Chooses and writes the psect of a function's text.
    static std::string text_of(symbol *fn, bool force = false)
    {
        cur_function = fn;
        psect_chooseKind(fn, PK_TEXT);
        return flush(force);
    }
};

TEST_F(Psects, FunctionsGetNumberedTextPsectsWithFlagsOnce)
{
    load("16x100");
    symbol *f = cgtree::sym("f"), *g = cgtree::sym("g");
    const std::string fname = symBasename(f), gname = symBasename(g);
    EXPECT_EQ(text_of(f), "psect\ttext0,local,class=CODE,delta=2,merge=1,group=0\nglobal __ptext0\n__ptext0:\t;psect for "
                          "function " + fname + "\n");
    EXPECT_EQ(text_of(f), "");    // still current
    psect_endFunction();
    EXPECT_EQ(text_of(g), "psect\ttext1,local,class=CODE,delta=2,merge=1,group=0\nglobal __ptext1\n__ptext1:\t;psect for "
                          "function " + gname + "\n");
    // Each switch table gets the next switch-text psect; the function's own
    // psect is then written again, by name only.
    EXPECT_EQ(chosen(g, PK_SWTEXT), "psect\tswtext1,local,class=CONST,delta=2\nglobal __pswtext1\n__pswtext1:\n");
    EXPECT_EQ(text_of(g, true), "psect\ttext1\n");
    EXPECT_EQ(chosen(g, PK_SWTEXT), "psect\tswtext2,local,class=CONST,delta=2\nglobal __pswtext2\n__pswtext2:\n");
    // Output suppressed or the summary run: nothing at all.
    suppress_output = 1;
    EXPECT_EQ(text_of(f, true), "");
    suppress_output = 0;
    summary_mode = 1;
    EXPECT_EQ(text_of(f, true), "");
}

TEST_F(Psects, SpecialFunctionTexts)
{
    load("16x100");
    symbol *f = cgtree::sym("f");
    const std::string name = symBasename(f);
    // An absolute function: its own psect, never local.
    f->s_flags |= SF_ABSOLUTE;
    EXPECT_EQ(text_of(f), "psect\t" + name + "_text,class=CODE,delta=2,group=0\nglobal __p" + name + "_text\n__p" +
                              name + "_text:\t;psect for function " + name + "\n");
    f->s_flags &= ~uint64_t(SF_ABSOLUTE);
    // The main text.
    f->s_flags |= SF_MAINTEXT;
    EXPECT_EQ(text_of(f).substr(0, 48), "psect\tmaintext,global,class=CODE,delta=2,split=1");
    f->s_flags &= ~uint64_t(SF_MAINTEXT);
    // An in-line function with code coverage on is not in-lined: 2058 and a
    // plain text psect.
    f->s_type = typeQualify(f->s_type, QUAL_INLINE);
    codecov_ram = 1;
    const std::string out = text_of(f, true);
    codecov_ram = 0;
    EXPECT_NE(std::find(cgtree::raised.begin(), cgtree::raised.end(), 2058u), cgtree::raised.end());
    EXPECT_TRUE(f->s_flags & SF_NOINLINE);
    EXPECT_EQ(out, "psect\ttext0,local,class=CODE,delta=2,merge=1,group=0,codecov\nglobal __ptext0\n__ptext0:\t;psect "
                   "for function " + name + "\n");
}

TEST_F(Psects, InlineFunctionsAndGroups)
{
    load("16x300");
    symbol *f = cgtree::sym("f");
    f->s_type = typeQualify(f->s_type, QUAL_INLINE);
    f->s_group = 3;
    f->s_track |= 0x100;    // its address is used as well
    EXPECT_EQ(text_of(f).rfind("psect\ttext0,local,class=CODE,delta=2,merge=1,inline,keep,group=3\n", 0), 0u);
}

TEST_F(Psects, StringTableHeaderPerFamily)
{
    struct Row {
        const char *device;
        const char *head;    // what follows the common first lines
    };
    const Row rows[] = {
        {"10x20", "stringcode:\n\tclrf btemp\nstringdir:\nmovf fsr,w\nincf fsr\n\tandlw 31\n\taddwf\tpc\n"},
        {"12x60", "stringcode:\n\tclrf btemp\nstringdir:\nmovf fsr,w\nincf fsr\n\taddwf\tpc\n"},
        {"16x100", "stringcode:stringdir:\nmovlw high(stringdir)\nmovwf pclath\nmovf fsr,w\nincf fsr\n\taddwf pc\n"},
    };
    for (const Row &r : rows) {
        load(r.device);
        strings_size = 6;
        btemp_used = 0;
        const char *strings = "strings";
        EXPECT_EQ(chosen(nullptr, (mode_word & M_ZIM12) ? PK_STRINGS_B : PK_STRINGS), std::string("psect\t") + strings + ",class=STRING,delta=2,noexec\nglobal __pstrings\n"
                                 "__pstrings:\nstringtab:\n\tglobal    __stringtab\n__stringtab:\n;\tString table - "
                                 "string pointers are 1 byte each\n" +
                                 r.head +
                                 "\tglobal __stringbase\n__stringbase:\n\tretlw\t0\npsect\tstrings\n\tglobal    "
                                 "__end_of__stringtab\n__end_of__stringtab:\n")
            << r.device;
        EXPECT_TRUE(btemp_used);
        // Once only.
        chosen(nullptr, PK_TEXT);
        EXPECT_EQ(chosen(nullptr, PK_STRINGS).find("stringtab"), std::string::npos) << r.device;
    }
}

TEST_F(Psects, PlacedConstantsBringTheStringsPsectFirst)
{
    load("16x100");
    symbol *tab = cgtree::define("tab", "Duc", STG_STATIC, SF_ABSOLUTE);
    tab->s_space = space_code;
    tab->s_initlist = VEC_CREATE();
    vec_append(tab->s_initlist, tab);
    const_size = 4;
    psect_setAbsConst();
    const std::string out = chosen(tab, PK_STRINGS);
    const std::string name = std::string(symBasename(tab)) + "_text";
    // Pointers into program memory are 2 bytes: the header says so, and the
    // absolute constant's own psect follows the strings psect.
    EXPECT_NE(out.find("string pointers are 2 bytes each\n"), std::string::npos) << out;
    EXPECT_LT(out.find("psect\tstrings,"), out.find("psect\t" + name + ",class=CODE,delta=2,noexec\n")) << out;
    EXPECT_EQ(out.find("retlw"), std::string::npos);
}

TEST_F(Psects, NoHeaderOnTheEnhancedMidRange)
{
    load("16x200");
    strings_size = 6;
    const std::string out = chosen(nullptr, PK_STRINGS);
    EXPECT_EQ(out.find("stringtab"), std::string::npos) << out;
    // The strings go to the enhanced mid-range's string-table psect.
    EXPECT_EQ(out.rfind("psect\tstringtext1,class=STRCODE,delta=2,noexec\n", 0), 0u) << out;
}

TEST_F(Psects, BigramDataPsectsAreNotWritten)
{
    load("16x300");
    psect_kind big{"bigdata", 2, "class=BIGRAM", uint32_t(PSECT_DATA) | PSECT_BIGRAM, 0, nullptr};
    psect_choose(nullptr, &big);
    EXPECT_EQ(flush(), "");
}

TEST_F(Psects, UserSectionAttributes)
{
    load("16x100");
    lex_section sec{"mysec", nullptr, 0};
    varspace *s = varspaceNewFull("mysec", 8, nullptr, 1, VS_SECTION);
    psect_kind bss{"mysec", 2, "space=1", PSECT_BSS, 0, nullptr};
    s->v_bss = &bss;
    sec.space = s;
    sec.kind = 0x101;    // cleared eeprom objects
    space_classAttrs(&sec);
    EXPECT_EQ(s->v_space, 3);
    EXPECT_EQ(bss.p_id, uint32_t(PSECT_BSS) | PSECT_EEPROM);
    EXPECT_STREQ(bss.p_flags, "space=3,delta=2,noexec");
}

TEST(StringTable, SizeRules)
{
    struct Row {
        const char *device;
        uint32_t strings, consts;
        bool in_use;
    };
    const Row rows[] = {
        {"16x100", 0, 0, false},      // nothing to put there
        {"16x100", 200, 41, true},    // 241 below 256 - 14
        {"16x100", 200, 42, false},   // reaches it
        {"16x100", 240, 0, true},
        {"16x100", 241, 0, false},    // strings alone must stay below the limit less one
        {"10x20", 20, 1, true},       // one RAM bank: 32 entries, limit 22
        {"10x20", 21, 0, false},      // strings must stay below 21
        {"10x20", 22, 0, false},
        {"16x300", 4, 0, false},      // never on the enhanced mid-range
    };
    for (const Row &r : rows) {
        static const std::string ini = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini";
        cur_chip = chipinfo_get(ini.c_str(), r.device);
        ASSERT_NE(cur_chip, nullptr);
        setup_reset();
        spacesDescribeDevice(cur_chip, nullptr);
        cgtree::fresh_pass(device_memspaces);
        mode_word |= family_bits(chip_archCode());
        strings_size = r.strings;
        const_size = r.consts;
        EXPECT_EQ(strtab_enabled(), r.in_use) << r.device << " " << r.strings << "+" << r.consts;
        minvqm_mode = 1;
        EXPECT_FALSE(strtab_setup()) << r.device;
    }
    strings_size = const_size = 0;
}

}    // namespace

namespace {

TEST_F(Psects, RenamedPsectsAreNeitherLocalNorMerged)
{
    load("16x300");
    lexPragmaReset();
    output_of([] {
        lexstream text("s text%u=mytext ]"), main_text("s maintext=mymain ]");
        lexPragmaRecord(&text);
        lexPragmaRecord(&main_text);
    });
    symbol *f = cgtree::sym("f"), *g = cgtree::sym("g");
    EXPECT_EQ(text_of(f).rfind("psect\tmytext,class=CODE,delta=2,merge=0,group=0\nglobal __pmytext\n", 0), 0u);
    g->s_flags |= SF_MAINTEXT;
    const std::string out = text_of(g);
    EXPECT_EQ(out.rfind("psect\tmymain,global,class=CODE,delta=2,merge=0,split=1,group=0\n", 0), 0u) << out;
    g->s_flags &= ~uint64_t(SF_MAINTEXT);
    lexPragmaReset();
}

}    // namespace
