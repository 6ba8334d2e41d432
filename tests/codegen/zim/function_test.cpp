// Function start, entry and exit written for a function of a loaded device:
// the context save and restore of interrupt functions, the returns of each
// family and calling method, the hardware-stack directive and the frame
// helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/hooks.h"
#include "codegen/select/regs.h"
#include "codegen/select/select.h"
#include "codegen/front/reader.h"
#include "codegen/wholeprog/track.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/function.h"
#include "codegen/zim/interrupts.h"
#include "codegen/zim/setup.h"
#include "device/chipinfo.h"
#include "device/intspec.h"
#include "support/bitset.h"
#include "support/vector.h"
#include "tests/codegen/tree/cgtree_harness.h"
#include "tests/codegen/zim/device_pass.h"

namespace {

// Fixture for checking the text written by startfun and emit_funcExit. A test calls load to
// prepare a device, builds symbols with function and uses, then gets the output from framing.
// Standard output stays captured from load until TearDown, so load must come before framing or
// written.
struct FunctionOutput : ::testing::Test {
    void load(const char *device, uint32_t stack_model = STACK_COMPILED)
    {
        device_pass(device);
        // The spaces again with the stack model in place: the software stack
        // widens the temporary area.
        setup_reset();
        data_stack_model = stack_model;
        symInit();
        // The capture starts before target_prelude, and the written() that ends load throws away
        // what the set-up printed. A test therefore sees only text produced after load.
        capture();
        target_prelude();
        bsr_bitsInit();
        regs_init();
        track_bits = {0, 0};
        bank_reset();
        // Tests change these globals and leave them changed, such as isr_readsStrings at 1 or
        // incstack at 2. Setting them here keeps one test or device from affecting the next.
        cur_intlevel = 1;
        incstack = 0;
        isr_readsStrings = 0;
        written();
    }
    void capture()
    {
        // GoogleTest allows one standard output capture at a time. Tests that load several devices
        // come here with one still running, so it is ended and its text dropped first.
        if (capturing) {
            std::fflush(stdout);
            testing::internal::GetCapturedStdout();
        }
        testing::internal::CaptureStdout();
        capturing = true;
    }
    std::string written()
    {
        // Ends the running capture and starts another at once, so each call returns just the text
        // since the previous one.
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return out;
    }
    void TearDown() override
    {
        if (capturing) {
            std::fflush(stdout);
            // The failure reports went to the captured output as well.
            const std::string rest = testing::internal::GetCapturedStdout();
            if (HasFailure())
                std::fputs(rest.c_str(), stderr);
        }
        // These are globals that outlive the fixture object, so a hybrid or reentrant model chosen
        // by one test must not reach the next.
        suppress_output = 0;
        data_stack_model = STACK_COMPILED;
    }
    // An attached intspec is what marks the symbol as an interrupt function. Its assembly name
    // gets an underscore in front: "isr" appears as _isr in the output.
    symbol *function(const char *name, bool isr = false)
    {
        symbol *fn = cgtree::define(name, "(v", STG_EXTERN);
        if (isr)
            fn->s_intspec = isp_create();
        return fn;
    }
    // Adds to s_regs without clearing it. Call it before framing, because the interrupt entry
    // picks the registers to save from this set.
    static void uses(symbol *fn, std::initializer_list<uint32_t> regs)
    {
        for (uint32_t r : regs)
            bitset_unionWith(&fn->s_regs, rset_ofReg(r));
    }
    // The output of a whole function: start, (empty) body, exit.
    std::string framing(symbol *fn)
    {
        // cur_function has to name the function while its start and exit are written, since
        // helpers such as frame_offset depend on it. It is cleared afterwards so that no test runs
        // with a stale one.
        cur_function = fn;
        startfun(fn);
        emit_funcExit(fn);
        cur_function = nullptr;
        return written();
    }
    // The lines, each in order after the one before.
    static void in_order(const std::string &text, const std::vector<std::string> &lines)
    {
        // The search resumes behind each match, so a line listed twice must occur twice, while
        // other text may stand between matches.
        size_t at = 0;
        for (const std::string &l : lines) {
            const size_t found = text.find(l, at);
            if (found == std::string::npos) {
                // Straight to standard error: the test's standard output is captured.
                std::fprintf(stderr, "missing in order: %s\n%s\n", l.c_str(), text.c_str());
                ADD_FAILURE();
                return;
            }
            at = found + l.size();
        }
    }
    bool capturing = false;
};

// W goes to saved_w outside the save area. STATUS, FSR and PCLATH take slots 0, 1 and 2, hence a
// save size of 3, and are restored from slot 2 down to 0, with W last.
TEST_F(FunctionOutput, MidRangeInterruptSavesAndRestoresInMirrorOrderEndingRetfie)
{
    load("16x100");
    symbol *isr = function("isr", true);
    uses(isr, {FREG_FSR0});
    const std::string out = framing(isr);
    const std::string area = symBasename(symAutoBase(isr));
    // swapf changes no STATUS flags, whereas movf would alter Z. STATUS is thus stored with its
    // nibbles exchanged, 0x1C as 0xC1, and the swapf on restore straightens it. W comes back
    // through two swaps for the same reason: STATUS is already restored by then and must stay as
    // it is.
    in_order(out, {"\tglobal saved_w\n\tsaved_w\tset\tbtemp+0\n\tmovwf\tsaved_w\n",
                   "\tswapf\tstatus,w\n", "\tmovwf\t(" + area + "+0)", "\tmovf\tfsr,w\n",
                   "\tmovwf\t(" + area + "+1)", "\tmovf\tpclath,w\n", "\tmovwf\t(" + area + "+2)",
                   "\tljmp\t_isr\n",
                   "\tmovf\t(" + area + "+2),w\n", "\tmovwf\tpclath\n", "\tmovf\t(" + area + "+1),w\n",
                   "\tmovwf\tfsr\n", "\tswapf\t(" + area + "+0),w\n", "\tmovwf\tstatus\n",
                   "\tswapf\tsaved_w,f\n\tswapf\tsaved_w,w\n\tretfie\n\tcallstack 0\n"});
    EXPECT_EQ(isr->s_savesize, 3u);
    EXPECT_NE(out.find("interrupt_function:\n"), std::string::npos) << out;
}

// Only STATUS and PCLATH are saved when FSR0 is not in the function's register set, so the area
// shrinks from three bytes to two.
TEST_F(FunctionOutput, MidRangeInterruptWithoutFsr0LeavesItAlone)
{
    load("16x100");
    symbol *isr = function("isr", true);
    const std::string out = framing(isr);
    EXPECT_EQ(out.find("fsr"), std::string::npos) << out;
    EXPECT_EQ(isr->s_savesize, 2u);
}

// The enhanced mid-range core keeps W, STATUS and PCLATH in shadow registers during an interrupt,
// so the entry needs neither saved_w nor a jump to a separate body.
TEST_F(FunctionOutput, EnhancedMidRangeCompiledStackSavesOnlyBtemp1)
{
    load("16x200");
    symbol *isr = function("isr", true);
    std::string out = framing(isr);
    EXPECT_NE(out.find("\tpagesel\t$\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("saved_w"), std::string::npos) << out;
    EXPECT_EQ(out.find("movwf\t("), std::string::npos) << out;
    EXPECT_EQ(out.find("ljmp"), std::string::npos) << out;

    // btemp+1 is not allocatable here: only a string read in the interrupt
    // code makes it worth saving.
    isr_readsStrings = 1;
    out = framing(isr);
    in_order(out, {"\tpagesel\t$\n", "\tmovf\tbtemp+1,w\n", "\tmovwf\t(", "\tmovf\t(", "\tmovwf\tbtemp+1\n",
                   "\tretfie\n"});
    EXPECT_EQ(isr->s_savesize, 1u);
}

// Slots follow the order of saving: btemp+1 in slot 0 and ___BTEMP12 in slot 1, then restored 1
// before 0. The software stack pointer ___int_sp is referred to between the saves and the
// restores.
TEST_F(FunctionOutput, EnhancedMidRangeHybridStackRestoresTemporariesBackwards)
{
    load("16x200", STACK_HYBRID);
    symbol *isr = function("isr", true);
    uses(isr, {FREG_BTEMP1, FREG_BTEMP12});
    const std::string out = framing(isr);
    const std::string area = symBasename(symAutoBase(isr));
    in_order(out, {"\tmovf\tbtemp+1,w\n", "(" + area + "+0)", "\tmovf\t___BTEMP12,w\n", "(" + area + "+1)",
                   "\tglobal ___int_sp\n", "(" + area + "+1),w\n", "\tmovwf\t___BTEMP12\n", "(" + area + "+0),w\n",
                   "\tmovwf\tbtemp+1\n", "\tretfie\n"});
    // in_order would accept a second save of btemp+1 between the expected lines, so the saves are
    // counted separately.
    size_t saves = 0;
    for (size_t at = out.find("\tmovf\tbtemp+1,w\n"); at != std::string::npos; at = out.find("\tmovf\tbtemp+1,w", at + 1))
        saves++;
    EXPECT_EQ(saves, 1u) << out;

    // A string read in the interrupt code forces btemp+1 even when unused; the
    // restores still run exactly backwards.
    isr = function("isr2", true);
    // With btemp+1 absent from the register set, the string read adds it after the used registers.
    // It now gets slot 1 instead of slot 0 and is restored first.
    uses(isr, {FREG_BTEMP12});
    isr_readsStrings = 1;
    const std::string strings = framing(isr);
    const std::string area2 = symBasename(symAutoBase(isr));
    in_order(strings, {"\tmovf\t___BTEMP12,w\n", "(" + area2 + "+0)", "\tmovf\tbtemp+1,w\n", "(" + area2 + "+1)",
                       "(" + area2 + "+1),w\n", "\tmovwf\tbtemp+1\n", "(" + area2 + "+0),w\n",
                       "\tmovwf\t___BTEMP12\n", "\tretfie\n"});
}

// The first directive shows the whole hardware stack free: eight levels on 16x100, two on 10x20.
// The baseline returns with retlw, which loads W, so WREG joins s_regs at the exit, after the list
// of used registers was printed as empty.
TEST_F(FunctionOutput, EmptyVoidFunctionFramingPerFamily)
{
    load("16x100");
    symbol *f = function("f");
    in_order(framing(f), {";incstack = 0\n\tcallstack 8\n", "; Regs used in _f: []\n", "\treturn\n\tcallstack 0\n"});
    EXPECT_FALSE(bitset_contains(f->s_regs, FREG_WREG));

    load("10x20");
    f = function("f");
    in_order(framing(f), {";incstack = 0\n\tcallstack 2\n", "; Regs used in _f: []\n", "\tretlw 0\n\tcallstack 0\n"});
    EXPECT_TRUE(bitset_contains(f->s_regs, FREG_WREG));
}

// The directive gives the levels left over: 8 - 3 - 2 = 3, and 8 - 8 - 0 = 0. With TR_STRTAB the
// same full stack is reported as 1 with a note, while 7 + 3 = 10 levels exceed the eight and give
// 0.
TEST_F(FunctionOutput, HardwareStackDirective)
{
    load("16x100");
    struct Case {
        uint32_t depth, base;
        uint64_t track;
        const char *text;
    } cases[] = {
        {3, 2, 0, "\tcallstack 3\n"},
        {8, 0, 0, "\tcallstack 0\n"},
        {8, 0, TR_STRTAB, ";; using string table level\n\tcallstack 1\n"},
        {7, 3, TR_STRTAB, ";; hardware stack exceeded\n\tcallstack 0\n"},
    };
    for (const Case &c : cases) {
        symbol *f = function("f");
        f->s_calldepth = c.depth;
        f->s_stackbase = c.base;
        f->s_track |= c.track;
        const std::string out = framing(f);
        EXPECT_NE(out.find(c.text), std::string::npos) << c.depth << " " << c.base << "\n" << out;
    }
    cgtree::raised.clear();
    // A depth of 9 is one more than the eight levels and raises 1393. SF_MAINTEXT makes the exit
    // jump to start.
    symbol *m = function("main");
    m->s_flags |= SF_MAINTEXT;
    m->s_calldepth = 9;
    const std::string out = framing(m);
    EXPECT_NE(std::find(cgtree::raised.begin(), cgtree::raised.end(), 1393u), cgtree::raised.end());
    EXPECT_NE(out.find("\tglobal\tstart\n\tljmp\tstart\n"), std::string::npos) << out;
}

TEST_F(FunctionOutput, MainTextStartsFromBankZeroAndEndsTheExitRequest)
{
    // Main under the exit pragma is entered from the start-up code, which
    // leaves bank 0 selected; no other function knows anything at entry.
    for (const char *device : {"16x100", "16x200"}) {
        load(device);
        track_reset();
        symbol *m = function("main");
        m->s_flags |= SF_MAINTEXT;
        symbol *f = function("f");
        mainexit_flag = 1;
        framing(f);
        EXPECT_EQ(track_of(f)->entry.known, 0u) << device;
        EXPECT_EQ(mainexit_flag, 0) << device;
        // Framing f has already used up the request although f is not main, so it must be set
        // again. For main, entry.known marks which bits are known and entry.value of 0 says that
        // they are all clear.
        mainexit_flag = 1;
        framing(m);
        EXPECT_EQ(track_of(m)->entry.known, uint64_t(BSR_BITS | 0xb00)) << device;
        EXPECT_EQ(track_of(m)->entry.value, 0u) << device;
        EXPECT_EQ(mainexit_flag, 0) << device;
    }
}

TEST_F(FunctionOutput, ProfiledEntryUnderDebugflpPointsAtTheFirstStatement)
{
    load("16x200");
    symbol *f = function("f");
    funcrec rec{};
    rec.f_trees = VEC_CREATE();
    tnode *first = cgtree::parse("= a b");
    first->t_file = "prog.c";
    first->t_line = 17;
    // The null entry ahead of the statement must be skipped: cur_line has to move from 3 to 17,
    // the line of the first real tree.
    vec_append(rec.f_trees, nullptr);
    vec_append(rec.f_trees, first);
    f->s_func = &rec;
    runtime_flags |= 0x8;
    debugflp = 1;
    cur_line = 3;
    cur_function = f;
    startfun(f);
    written();
    EXPECT_EQ(cur_line, 17u);
    runtime_flags &= ~0x8u;
    debugflp = 0;
    cur_function = nullptr;
    // rec lives on this test's stack, so the symbol must let go of it before the test returns.
    f->s_func = nullptr;
    vec_destroy(rec.f_trees);
}

TEST_F(FunctionOutput, MainWarnsWhenItsCallTreeCanOverflowTheHardwareStack)
{
    // 16x100 has eight levels: main's deepest chain of calls and the
    // interrupt function's own chain above it are counted together.
    struct Case {
        // The three counts are added and compared with eight: 6 + 1 + 1 = 8 still fits, 6 + 1 + 2
        // = 9 warns.
        uint32_t below, isr_used, isr_below;
        bool warns;
    } cases[] = {{8, 0, 0, false}, {9, 0, 0, true}, {6, 1, 1, false}, {6, 1, 2, true}};
    for (const Case &c : cases) {
        load("16x100");
        cgtree::raised.clear();
        symbol *m = function("main");
        m->s_flags |= SF_MAINTEXT;
        m->s_hwbelow = c.below;
        if (c.isr_used) {
            symbol *isr = function("isr", true);
            isr->s_hwused = c.isr_used;
            isr->s_hwbelow = c.isr_below;
            // int_assignLevel runs with cur_intlevel at 2 for the interrupt function, and the
            // level returns to 1 before main is framed.
            cur_intlevel = 2;
            int_assignLevel(isr);
            cur_intlevel = 1;
        }
        framing(m);
        const bool warned = std::find(cgtree::raised.begin(), cgtree::raised.end(), 1393u) != cgtree::raised.end();
        EXPECT_EQ(warned, c.warns) << c.below << " " << c.isr_used << " " << c.isr_below;
    }
}

// Entry raises FSR1 by autosize plus tempsize, 3 + 2 = 5. The exit takes off 9, because the
// function also removes its caller's 4 argument bytes.
TEST_F(FunctionOutput, ReentrantFunctionsMoveTheFramePointer)
{
    load("16x200", STACK_REENTRANT);
    symbol *f = function("f");
    f->s_track |= TR_REENTRANT;
    f->s_autosize = 3;
    f->s_tempsize = 2;
    f->s_argsize = 4;
    std::string out = framing(f);
    in_order(out, {"; autosize = 3, savesize = 0, parsavesize = 0, tempsize = 2 parsize = 0, argsize = 4 vargsize = 0, "
                   "retsize = 0 argfudge = 0\n",
                   "\taddfsr fsr1,5\n", ";incstack = 0\n", "\taddfsr fsr1,-9\n", "\treturn\n"});
    EXPECT_EQ(out.find("popw"), std::string::npos) << out;

    // A variadic one also takes the argument count its caller pushed last.
    f->s_vastart = 1;
    // The exit removes only its own 5 bytes, then subtracts the popped count from the 16-bit FSR1.
    // movlw leaves the carry alone, so the borrow from the low byte reaches subwfb.
    out = framing(f);
    in_order(out, {"\taddfsr fsr1,5\n", "\taddfsr fsr1,-5\n", "\tpopw\n\tsubwf fsr1l,f\n\tmovlw 0\n\tsubwfb fsr1h,f\n",
                   "\treturn\n"});

    // addfsr reaches -32 to 31: a larger frame is moved in steps.
    f->s_vastart = 0;
    // The entry moves 40 + 30 = 70 as 31 + 31 + 8. The exit adds the 4 argument bytes, 74, and
    // moves 32 + 32 + 10.
    f->s_autosize = 40;
    f->s_tempsize = 30;
    out = framing(f);
    in_order(out, {"\taddfsr fsr1,31\n\taddfsr fsr1,31\n\taddfsr fsr1,8\n", ";incstack = 0\n",
                   "\taddfsr fsr1,-32\n\taddfsr fsr1,-32\n\taddfsr fsr1,-10\n", "\treturn\n"});
    f->s_autosize = 3;
    f->s_tempsize = 2;

    // The offset covers autosize, tempsize and the bytes pushed so far: -(3 + 2 + 2) = -7.
    // Argument bytes are not counted, and a function that is not the current one gets 0.
    cur_function = f;
    incstack = 2;
    EXPECT_EQ(frame_offset(f), -7);
    cur_function = nullptr;
    EXPECT_EQ(frame_offset(f), 0);
}

// A TR_NORETSTACK function leaves by loading PCLATH from __pjmp_tab and writing PC, so no return
// instruction may appear. Having its address taken as well raises 1397.
TEST_F(FunctionOutput, NonStackCallWithAddressTakenWarns)
{
    load("16x100");
    cgtree::raised.clear();
    symbol *f = function("f");
    f->s_track |= TR_NORETSTACK | T_ADDR;
    const std::string out = framing(f);
    EXPECT_NE(std::find(cgtree::raised.begin(), cgtree::raised.end(), 1397u), cgtree::raised.end());
    in_order(out, {"\tmovlw\thigh __pjmp_tab\n\tmovwf pclath\n", "\tmovwf\tpc\n", "\tcallstack 0\n"});
    EXPECT_EQ(out.find("\treturn"), std::string::npos) << out;
}

TEST_F(FunctionOutput, TrampolinesOfAPointerTargetSharedWithAnInterruptLevel)
{
    load("16x200");
    symbol *f = function("f");
    f->s_track |= T_ADDR;
    // The value 3 has bits 0 and 1 set, for main's level and interrupt level 1. btfss skips the
    // goto when the flag is set, so an interrupt falls through to i1_f while main jumps on to the
    // body at _f$intlevel0.
    f->s_levels = 3;
    f->s_levelcopies = VEC_CREATE();
    vec_append(f->s_levelcopies, f);
    const std::string out = framing(f);
    in_order(out, {";Skip over the trampoline to the duplicate function for level 1\n", "\tbtfss int$flags,0\n",
                   "global _f$intlevel0\n", "\tgoto _f$intlevel0\n", "\tljmp i1_f\n", "_f$intlevel0:\n"});
}

// On 16x100 a char argument stays out of memory and an int does not, but TR_NORETSTACK sends even
// the char to memory. Under the reentrant model a long stays out as well, and a double depends on
// whether it has five bytes or more.
TEST_F(FunctionOutput, ArgumentPlacementAndFrameSize)
{
    load("16x100");
    symbol *f = function("f");
    EXPECT_FALSE(arg_inMemory(type_char, f));
    EXPECT_TRUE(arg_inMemory(type_int, f));
    f->s_track |= TR_NORETSTACK;
    EXPECT_TRUE(arg_inMemory(type_char, f));

    load("16x200", STACK_REENTRANT);
    f = function("f");
    f->s_track |= TR_REENTRANT;
    EXPECT_FALSE(arg_inMemory(type_long, f));
    EXPECT_TRUE(arg_inMemory(type_double, f) == (typeSize(type_double) >= 5));
    f->s_autosize = 2;
    f->s_tempsize = 1;
    f->s_argsize = 3;
    // The local part is 2 + 1 = 3, and passing true adds the 3 argument bytes for 6. A variadic
    // function leaves them out again, since their number is known only at run time.
    EXPECT_EQ(func_frameSize(f, false), 3u);
    EXPECT_EQ(func_frameSize(f, true), 6u);
    f->s_vastart = 1;
    EXPECT_EQ(func_frameSize(f, true), 3u);
    // The result is a mask with all bits set, not 1.
    EXPECT_EQ(func_reentVariadic(f), 0xFFFFFFFFu);
}

TEST(FunctionHelpers, ArithmeticPrefixAndWidestInteger)
{
    cgtree::fresh_pass();
    EXPECT_STREQ(arith_prefix(cgtree::parse("u")), "l");
    EXPECT_STREQ(arith_prefix(cgtree::parse("a")), "a");
    EXPECT_STREQ(arith_prefix(cgtree::parse("d")), "f");
    // The value 1 alone does not select 64 bits, but 3 does. In summary mode 1 is already enough.
    // No fixture cleans up here, so both globals are set back to 0 at the end.
    longlong_flags = 1;
    EXPECT_FALSE(longlong_is64());
    longlong_flags = 3;
    EXPECT_TRUE(longlong_is64());
    summary_mode = 1;
    longlong_flags = 1;
    EXPECT_TRUE(longlong_is64());
    summary_mode = 0;
    longlong_flags = 0;
}

}    // namespace
