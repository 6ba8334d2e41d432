// Interrupt functions and the interrupt options: declaration checks and option
// values through cgzim, level names and flag bits in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "device/chip.h"
#include "device/chipinfo.h"
#include "device/intspec.h"
#include "support/numset.h"
#include "codegen/zim/interrupts.h"
#include "tests/codegen/tree/cgtree_harness.h"
#include "tests/tools/run/run.h"

using wextest::run;
using wextest::TempDir;
using wextest::write_file;

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
// Empty main in the textual intermediate form, appended to rows whose own text defines no _main.
const std::string MAIN = "[v _main `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n";
// An interrupt function through the attribute, with a body.
const std::string ISR_TYPE = "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n";
// Builds one interrupt function. The quals go directly before the return type, so "L" yields `L(v
// and makes the function low_priority. The ~T1 refers to the type that ISR_TYPE declares, so
// ISR_TYPE has to stand before the function in the input.
std::string isr(const char *name, const char *quals = "")
{
    return std::string("[v ") + name + " `" + quals + "(v ~T1 1 E0 ]\n{\n[e :U 1 ]\n}\n";
}

// One run of cgzim: the device goes into -PZIM unless args bring their own -P, ir is the program
// text after the header, and status is the exit code wanted.
struct Row {
    const char *why;
    const char *device;
    std::string ir;
    std::vector<std::string> args;
    std::vector<std::string> expect;    // on standard error; "!" first: must not appear
    int status;
};

// Runs the real program once per row and judges it by exit code and standard error alone; the
// assembly output is not looked at.
TEST(CgzimInterrupts, DeclarationsAndOptions)
{
    const Row rows[] = {
        {"an interrupt function on a device without interrupts is an error and an ordinary function", "10x20",
         ISR_TYPE + isr("_isr"), {}, {"(1505) interrupts not supported by this device "}, 1},
        {"the enhanced baseline without interrupts as well", "12x50", ISR_TYPE + isr("_isr"), {}, {"(1505)"}, 1},
        {"an interrupt function where the device has interrupts is quiet", "16x100", ISR_TYPE + isr("_isr"), {},
         {"!(15"}, 0},
        {"low_priority has no meaning with one level", "16x100", ISR_TYPE + isr("_isr", "L"), {},
         {"(1324) qualifier \"low_priority\" ignored"}, 0},
        {"two interrupt functions at the one level: error 1506 once", "16x100",
         ISR_TYPE + isr("_one") + isr("_two"), {},
         {"(1506) multiple interrupt functions (two and one) defined at interrupt level 1"}, 1},
        {"main may not be reentrant", "16x100", "[v _main `R(v 1 E0 ]\n{\n[e :U 1 ]\n}\n", {},
         {"(1469) function specifier \"reentrant/software\" used with \"main\" ignored"}, 0},
        {"undefints takes a keyword in any case", "16x100", MAIN, {"--undefints=SelfJmp"}, {"!(1195)"}, 0},
        {"an unknown undefints keyword", "16x100", MAIN, {"--undefints=jump"},
         {"(1195) invalid syntax for \"--undefints=jump\" option"}, 1},
        {"ivtinit takes none, default or a hexadecimal address", "16x100", MAIN,
         {"--ivtinit=none", "--ivtinit=default", "--ivtinit=1F00", "--ivtinit=0x100"}, {"!(1195)"}, 0},
        {"an ivtinit value that is no number", "16x100", MAIN, {"--ivtinit=12g"}, {"(1195)"}, 1},
        {"an empty ivtinit value", "16x100", MAIN, {"--ivtinit="}, {"(1195)"}, 1},
        {"interrupts takes one digit, a mask of levels", "16x100", MAIN, {"--interrupts=6"}, {"!(1195)"}, 0},
        {"the main line is no interrupt level", "16x100", MAIN, {"--interrupts=3"},
         {"(1195) invalid syntax for \"--interrupts=3\" option"}, 1},
        {"interrupts with two digits", "16x100", MAIN, {"--interrupts=24"}, {"(1195)"}, 1},
        {"a DORVEX number that is no number", "16x100", MAIN, {"-PZIM16x100,DORVEX=abc"},
         {"(680) bad format for -P option"}, 1},
        {"an empty DORVEX number", "16x100", MAIN, {"-PZIM16x100,DORVEX="}, {"(680)"}, 1},
        {"a DORVEX number", "16x100", MAIN, {"-PZIM16x100,DORVEX=12"}, {"!(680)"}, 0},
    };
    for (const Row &row : rows) {
        TempDir d;
        // The reentrant row defines its own _main, and a second one would be a duplicate
        // definition, so MAIN is added only where the name does not occur in the row's text.
        const bool has_main = row.ir.find("_main") != std::string::npos;
        write_file(d.file("t.ir1"), "Version 4.0\n\"2 t.c\n" + row.ir + (has_main ? "" : MAIN));
        std::vector<std::string> argv = {CGZIM};
        bool device_given = false;
        // The DORVEX rows carry a whole -P option, such as -PZIM16x100,DORVEX=12, to test its
        // parsing. rfind with position 0 is a prefix test; when it matches, the row's device field
        // is not used.
        for (const std::string &a : row.args) {
            argv.push_back(a);
            device_given = device_given || a.rfind("-P", 0) == 0;
        }
        if (!device_given)
            argv.push_back(std::string("-PZIM") + row.device);
        argv.push_back("-A" + d.file("out.as"));
        argv.push_back(d.file("t.ir1"));
        auto r = run(argv);
        // Messages that merely say something is ignored, such as 1324 and 1469, leave the status
        // at 0, while errors such as 1505 or 1195 make it 1.
        EXPECT_EQ(r.status, row.status) << row.why << "\n" << r.err;
        for (const std::string &e : row.expect) {
            // The mark is cut off before the search. A forbidden text may be a mere beginning:
            // "!(15" rules out 1505 and 1506 in one go.
            if (e[0] == '!')
                EXPECT_EQ(r.err.find(e.substr(1)), std::string::npos) << row.why << "\n" << r.err;
            else
                EXPECT_NE(r.err.find(e), std::string::npos) << row.why << "\n" << r.err;
        }
        // Compares pointers, not text: row is a reference into rows, so this holds just for the
        // element at index 4, the two-functions row. A row inserted before it shifts the index,
        // and this check would then count 1506 in the wrong output.
        if (row.why == rows[4].why) {
            size_t n = 0;
            for (size_t at = r.err.find("(1506)"); at != std::string::npos; at = r.err.find("(1506)", at + 1))
                n++;
            // The expect list proves that the message is there; the count proves that it is not
            // repeated, for instance once for each of the two functions.
            EXPECT_EQ(n, 1u) << r.err;
        }
    }
}

// ---- in process ----------------------------------------------------------------------

TEST(InterruptLevels, NamesBitsAndOptionMasks)
{
    // The order of the checks below matters: the options are global state, and each check builds
    // on what the previous calls left behind.
    cgtree::fresh_pass();
    // A level is a single bit: 1 is the main line and has no name, 2 is i1 and 4 is i2. The flag
    // bit is the bit's position less one, so 2 gives 0, 4 gives 1 and 8 gives 2.
    EXPECT_STREQ(int_levelName(1), "");
    EXPECT_STREQ(int_levelName(2), "i1");
    EXPECT_STREQ(int_levelName(4), "i2");
    EXPECT_EQ(int_flagBit(2), 0u);
    EXPECT_EQ(int_flagBit(4), 1u);
    EXPECT_EQ(int_flagBit(8), 2u);
    // The first argument picks the instruction, 0 for btfss and 3 for bsf, and the second is the
    // flag bit it works on.
    EXPECT_STREQ(int_flagInstr(0, 1), "btfss int$flags,1");
    EXPECT_STREQ(int_flagInstr(3, 0), "bsf int$flags,0");

    // The digit is a mask of level bits, so "6" stands for 4 + 2, that is i2 and i1.
    EXPECT_TRUE(int_addLevels("2"));
    EXPECT_EQ(int_getLevelMask(), 2u);
    EXPECT_TRUE(int_addLevels("6"));
    EXPECT_EQ(int_getLevelMask(), 6u);
    // "1" is the main line and "7" is 4 + 2 + 1, which includes it; "22" has two digits. A refused
    // value must leave the mask at 6.
    for (const char *bad : {"1", "7", "", "x", "22"})
        EXPECT_FALSE(int_addLevels(bad)) << bad;
    EXPECT_EQ(int_getLevelMask(), 6u);

    // Has to come before the first int_setIvtBase call, since it checks the value that stands for
    // an option not given.
    EXPECT_EQ(int_getIvtBase(), IVT_NOTGIVEN);
    EXPECT_TRUE(int_setIvtBase("default"));
    EXPECT_EQ(int_getIvtBase(), IVT_DEFAULT);
    EXPECT_TRUE(int_setIvtBase("1f08"));
    EXPECT_EQ(int_getIvtBase(), 0x1F08);
    // "0x" has no digits after the prefix, and hexadecimal 100000000 needs 33 bits. A refused
    // value leaves the earlier base 0x1F08 in force.
    for (const char *bad : {"-8", "0x", "100000000", "default2"})
        EXPECT_FALSE(int_setIvtBase(bad)) << bad;
    EXPECT_EQ(int_getIvtBase(), 0x1F08);

    EXPECT_TRUE(int_setUndefHandling("IGNORE"));
    EXPECT_EQ(int_getUndefHandling(), UNDEF_IGNORE);
    EXPECT_STREQ(int_undefText(), "ignored");
    // "ignored" is the text int_undefText returns for messages, not the keyword, so it is refused
    // and the setting stays.
    EXPECT_FALSE(int_setUndefHandling("ignored"));
    EXPECT_EQ(int_getUndefHandling(), UNDEF_IGNORE);
}

// Vector tables of a device with one vector per interrupt source: the
// high-end device data serves, as the module is the same for both builds.
struct VectorTables : ::testing::Test {
    // Standard output is captured from here until TearDown, because emit_finish writes the tables
    // there.
    void SetUp() override
    {
        cgtree::fresh_pass();
        chip_class_reset();
        cur_chip = chipinfo_get((std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc-18.ini").c_str(), "18x800");
        ASSERT_NE(cur_chip, nullptr);
        ASSERT_TRUE(chip_supportsIVT(cur_chip));
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        // Text still in the stdio buffer would miss the capture, so it is flushed first. The
        // remaining output is shown only when a test failed.
        std::fflush(stdout);
        const std::string rest = testing::internal::GetCapturedStdout();
        if (HasFailure())
            std::fputs(rest.c_str(), stderr);
        // The chip and the interrupt level are globals and would otherwise carry over into later
        // tests.
        cur_chip = nullptr;
        chip_class_reset();
        cur_intlevel = 0;
    }
    // Defines a function and hangs an interrupt record on it by hand, as a declaration would. An
    // empty irqs list with dflt set makes a default handler for the table at base; an empty list
    // without dflt makes a handler that serves no source.
    symbol *isr(const char *name, std::initializer_list<unsigned> irqs, uint32_t base = 0x8, bool dflt = false)
    {
        symbol *fn = cgtree::define(name, "(v", STG_EXTERN);
        auto *isp = isp_create();
        for (unsigned irq : irqs)
            numset_add(isp->irqs, irq);
        numset_add(isp->isp_baseAddrs, base);
        isp->is_default = dflt;
        fn->s_intspec = isp;
        cur_intlevel = 1;
        int_assignLevel(fn);
        return fn;
    }
    // Collects the vectors and returns the text written for them. Capturing is started again at
    // once, because TearDown ends a capture too and needs one to be running.
    std::string tables()
    {
        ivt_collect();
        emit_finish();
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return out;
    }
    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
    static bool raised(unsigned msg)
    {
        return std::find(cgtree::raised.begin(), cgtree::raised.end(), msg) != cgtree::raised.end();
    }
};

// With "ignore", an entry without a handler becomes "ds 2", which keeps its two bytes so that
// vector 8 still lands in its place. No entry refers to an undefined handler, so its label must
// not appear.
TEST_F(VectorTables, IgnoredVectorsReserveTheirEntries)
{
    ASSERT_TRUE(int_setUndefHandling("ignore"));
    isr("isr", {8});
    const std::string out = tables();
    EXPECT_TRUE(has(out, ";\n; Interrupt Vector Table @ 0x8\n;\nglobal\tivt0x8_base\nivt0x8_base:\n")) << out;
    EXPECT_TRUE(has(out, "; Vector 0 : SWINT\n\tds 2\n")) << out;
    EXPECT_TRUE(has(out, "; Vector 4 : Undefined\n\tds 2\n")) << out;
    EXPECT_TRUE(has(out, "; Vector 8 : INT0\n\tdw _isr >> 2\n")) << out;
    EXPECT_FALSE(has(out, "undefint")) << out;
    EXPECT_FALSE(raised(2020));
}

// Shows the three choices in one table: vector 8 has its own handler, vector 0 is a known source
// and falls to the default handler, and vector 4 is no source and goes to the undefined handler,
// here a jump to itself.
TEST_F(VectorTables, UnassignedVectorsGoToTheUndefinedHandler)
{
    ASSERT_TRUE(int_setUndefHandling("selfjmp"));
    isr("isr", {8});
    isr("all", {}, 0x8, true);
    const std::string out = tables();
    EXPECT_TRUE(has(out, "global\tivt0x8_undefint\nglobal\tivt0x8_base\n")) << out;
    // Known sources without their own handler go to the default one.
    EXPECT_TRUE(has(out, "; Vector 0 : SWINT\n\tdw _all >> 2\n")) << out;
    EXPECT_TRUE(has(out, "; Vector 8 : INT0\n\tdw _isr >> 2\n")) << out;
    EXPECT_TRUE(has(out, "; Vector 4 : Undefined\n\tdw ivt0x8_undefint >> 2\n")) << out;
    EXPECT_TRUE(has(out, "ivt0x8_undefint:\n\tgoto $\n")) << out;
    EXPECT_FALSE(raised(2020));
}

// Handlers one and two both claim vector 9, none has no source at all, d1 and d2 are both default
// for base 0x8, and far opens a second table at 0x100.
TEST_F(VectorTables, ConflictsAndTableSelection)
{
    ASSERT_TRUE(int_setUndefHandling("reset"));
    isr("one", {8, 9});
    isr("two", {9});
    isr("none", {});
    isr("d1", {}, 0x8, true);
    isr("d2", {}, 0x8, true);
    isr("far", {10}, 0x100);
    const std::string out = tables();
    for (unsigned msg : {2014u, 2015u, 2016u, 2020u})
        EXPECT_TRUE(raised(msg)) << msg;
    EXPECT_TRUE(has(out, "; Interrupt Vector Table @ 0x100\n")) << out;

    // Messages are cleared before a selection so that the comparison sees just what that call
    // raised. Values are hexadecimal: "100" is the base of far's table and passes quietly, while
    // "200" matches no table and raises 2024.
    cgtree::raised.clear();
    ASSERT_TRUE(int_setIvtBase("default"));
    ivt_selectBase();
    EXPECT_EQ(cgtree::raised, std::vector<unsigned>{2023});
    cgtree::raised.clear();
    ASSERT_TRUE(int_setIvtBase("100"));
    ivt_selectBase();
    EXPECT_TRUE(cgtree::raised.empty());
    ASSERT_TRUE(int_setIvtBase("200"));
    ivt_selectBase();
    EXPECT_EQ(cgtree::raised, std::vector<unsigned>{2024});
}

}    // namespace
