// Start-up code: the clear and initialise writers of each family choose
// between in-line code and a routine by their cost rules, select banks, and
// pass the routines the right bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/spaces.h"
#include "codegen/select/outbuf.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/startup.h"
#include "device/chipinfo.h"
#include "support/vector.h"

namespace {

// Drives the writers without a compiler run: load sets up a chip, use enters the spaces with their
// byte counts, the test calls a writer on the list, and written returns what it printed to
// standard output. From the first load on, output stays captured until TearDown.
struct Startup : ::testing::Test {
    // May be called several times in one test; each call starts again with an empty list of spaces
    // and no pending output.
    void load(const char *device)
    {
        settings_reset();
        static const std::string ini = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini";
        cur_chip = chipinfo_get(ini.c_str(), device);
        ASSERT_NE(cur_chip, nullptr);
        setup_reset();
        startup_reset();
        spacesDescribeDevice(cur_chip, nullptr);
        symInit();
        bsr_bitsInit();
        // No bank bit counts as known, so a writer has to set every bit it needs. That is why the
        // in-line clear of BANK1 shows both the RP0 and the RP1 line.
        track_bits = {0, 0};
        bank_reset();
        // Set on each load, so a test that wants another level has to assign it after the call.
        globopt_level = 2;
        spaces = VEC_CREATE();
        // Only one capture of standard output can be active at a time. The first load starts it;
        // later ones drop the text so far through written, which starts it afresh.
        if (!capturing)
            testing::internal::CaptureStdout();
        else
            written();
        capturing = true;
    }
    // A space with cleared and initialised bytes whose psects were written.
    varspace *use(const char *name, uint32_t clear, uint32_t init)
    {
        // The space is found among those of the chip loaded last, so load has to come before.
        varspace *s = varspaceFind(name);
        EXPECT_NE(s, nullptr) << name;
        s->v_count1 = clear;
        s->v_count2 = init;
        // All three psects are marked, even for a count of zero; what the writers put out then
        // depends on the counts alone.
        for (psect_kind *p : {s->v_bss, s->v_data, s->v_idata})
            psect_noteWritten(p->p_name);
        vec_append(spaces, s);
        return s;
    }
    // Returns the text printed since the last call and empties the record. The flush brings in
    // what stdio still holds, and capture starts again at once so that the next writer is caught
    // too.
    std::string written()
    {
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return out;
    }
    // Capture is still running here, even after written, and has to end or the next test could not
    // start its own. If load failed before starting it, there is nothing to stop.
    void TearDown() override
    {
        if (capturing) {
            std::fflush(stdout);
            testing::internal::GetCapturedStdout();
        }
    }
    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        // The search resumes one character further on, so overlapping matches would be counted
        // separately.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
    vector *spaces = nullptr;
    bool capturing = false;
};

TEST_F(Startup, MidRangeClearsSmallSpacesInLineAndLargeOnesByRoutine)
{
    load("16x100");
    use("BANK1", 3, 0);
    zim14_clearRam(spaces);
    // The whole output is compared, so three bytes must give exactly three clrf lines, one
    // selection of the bank and no call.
    EXPECT_EQ(written(), "; Clear objects allocated to BANK1\npsect cinit,class=CODE,delta=2,merge=1\n"
                         "\tbsf\tstatus, 5\t;RP0=1, select bank1\n\tbcf\tstatus, 6\t;RP1=0, select bank1\n"
                         "\tclrf\t((__pbssBANK1)+0)&07Fh\n\tclrf\t((__pbssBANK1)+1)&07Fh\n"
                         "\tclrf\t((__pbssBANK1)+2)&07Fh\n");
    load("16x100");
    use("BANK2", 40, 0);
    zim14_clearRam(spaces);
    const std::string out = written();
    EXPECT_NE(out.find("global clear_ram0\n"), std::string::npos);
    // FSR holds only eight address bits, so IRP must choose the upper pair of banks first. Both
    // bounds pass through W, so the end is loaded last and is still there at the call. It is one
    // past the last byte: 40 bytes give 028h.
    EXPECT_NE(out.find("\tbsf\tstatus, 7\t;select IRP bank2\n\tmovlw\tlow(__pbssBANK2)\n\tmovwf\tfsr\n"
                       "\tmovlw\tlow((__pbssBANK2)+028h)\n\tfcall\tclear_ram0\n"),
              std::string::npos)
        << out;
}

TEST_F(Startup, MidRangeInitialisesInBankOrderAndPassesTheEnd)
{
    load("16x100");
    // Entered lowest bank first on purpose, so that the order found below is the writer's own
    // doing.
    use("BANK0", 0, 2);
    use("BANK1", 4, 30);
    zim14_initRam(spaces);
    const std::string out = written();
    // highest bank first; the large one by the routine, up to one past its end
    const size_t b1 = out.find("; Initialize objects allocated to BANK1\n");
    const size_t b0 = out.find("; Initialize objects allocated to BANK0\n");
    ASSERT_NE(b1, std::string::npos) << out;
    ASSERT_NE(b0, std::string::npos) << out;
    EXPECT_LT(b1, b0);
    EXPECT_NE(out.find("\tmovlw low(__pdataBANK1+30)\n\tmovwf btemp-1,f\n"), std::string::npos) << out;
    // Both fetches belong to the two bytes of BANK0; the 30 bytes of BANK1 add none, as the
    // routine copies them.
    EXPECT_EQ(count(out, "fetch initializer"), 2u);
    EXPECT_NE(out.find("\tmovwf\t__pdataBANK0+1&07fh\t\t\n"), std::string::npos);
    // The writer sorts the caller's list itself, so BANK1, entered second, is now its first
    // element.
    EXPECT_EQ(static_cast<varspace *>(vec_get(spaces, 0))->v_bank, 1);
}

TEST_F(Startup, BaselineRoutineCopiesTheLastByte)
{
    load("12x50");
    // 12x50 banks are 32 bytes; BANK1 starts at 30h
    use("BANK1", 2, 30);
    btemp_size = 4;   // what 12x50's common area holds of it
    zim12_initRam(spaces);
    const std::string out = written();
    EXPECT_NE(out.find("global init_ram0\n"), std::string::npos) << out;
    // The end is one past the last byte, as FSR reads it back (bit 7 is not
    // implemented on a chip of four banks and reads 1), kept in the
    // temporary area: the byte below it is a special function register.
    EXPECT_NE(out.find("\tmovlw low((__pdataBANK1+30)|080h)\n\tmovwf btemp+2,f\n"), std::string::npos) << out;
    // The pointer is compared with the stored end by XOR, which gives zero only when the two are
    // equal. The stored value therefore needs the same bit 7 that FSR reads back.
    EXPECT_NE(out.find("\tmovf fsr,w\n\txorwf btemp+2,w\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("btemp-1"), std::string::npos) << out;
    load("12x50");
    // Two bytes are too few for the routine. Each is a fetch that leaves its value in W and a
    // store, after a single bank selection for both.
    use("BANK1", 0, 2);
    zim12_initRam(spaces);
    EXPECT_EQ(written(), "; Initialize objects allocated to BANK1\n\tglobal __pidataBANK1\n"
                         "psect cinit,class=ENTRY,delta=2\n\tmovlb 1\t; select bank1\n"
                         "\tfcall\t__pidataBANK1+0\t\t;fetch initializer\n\tmovwf\t__pdataBANK1+0&01fh\n"
                         "\tfcall\t__pidataBANK1+1\t\t;fetch initializer\n\tmovwf\t__pdataBANK1+1&01fh\n");
}

TEST_F(Startup, BaselineClearRoutineForTwoMediumSpaces)
{
    load("12x50");
    use("BANK1", 7, 0);
    use("BANK2", 7, 0);
    zim12_clearRam(spaces);
    const std::string out = written();
    EXPECT_NE(out.find("psect clrtext,class=ENTRY,delta=2\nglobal clear_ram0\n"), std::string::npos) << out;
    // Each space makes its own call, with its own bounds, to the same routine; for BANK2 the end
    // is its start plus seven.
    EXPECT_EQ(count(out, "\tfcall\tclear_ram0\n"), 2u) << out;
    EXPECT_NE(out.find("\tmovlw\t((__pbssBANK2)+07h)&0xFF\n"), std::string::npos);
}

TEST_F(Startup, EnhancedMidRangeChoosesFetchPointerOrRoutine)
{
    load("16x200");
    use("BANK0", 0, 3);   // fetch 10, pointer 11: fetches
    // Has to follow load, which puts the level back to 2.
    globopt_level = 1;
    zim14e_initRam(spaces);
    std::string out = written();
    EXPECT_EQ(count(out, "fetch initializer"), 3u) << out;
    EXPECT_EQ(out.find("init_ram"), std::string::npos);

    load("16x200");
    use("BANK1", 0, 20);  // pointer cost 45: the routine
    globopt_level = 1;
    zim14e_initRam(spaces);
    out = written();
    EXPECT_NE(out.find("global init_ram,btemp\n"), std::string::npos) << out;
    // This routine is told how many bytes to copy, 014h being 20, where the plain mid-range one
    // gets an end address.
    EXPECT_NE(out.find("\tmovlw 014h\n\tfcall init_ram\n"), std::string::npos) << out;

    load("16x200");
    use("BANK1", 5, 0);
    zim14e_clearRam(spaces);
    out = written();
    // Five bytes are cleared in line, one clrf for each.
    EXPECT_EQ(count(out, "\tclrf\t((__pbssBANK1)+"), 5u) << out;
    EXPECT_NE(out.find("\tmovlb 1\t; select bank1\n"), std::string::npos);
}

}    // namespace

namespace {

TEST_F(Startup, DispatchByFamilyFromBankZero)
{
    const struct {
        const char *device;
        const char *loop;    // what only that family's clearing routine holds
    } rows[] = {{"10x20", "\tandlw\t1Fh\t\t;Test low bits only\n"},
                {"16x100", "\txorwf\tfsr,w\t\t;XOR with final address\n\tbtfsc\tstatus,2"},
                {"16x300", "\tdecfsz wreg\t\t;Have we reached the end of clearing yet?\n"}};
    for (const auto &r : rows) {
        load(r.device);
        // Start-up code runs from reset: the first initialisation knows bank 0.
        track_set(TRK_BANK0 | TRK_BANK1, TRK_BANK1);
        // The list is still empty, so nothing is copied. The call must nevertheless replace the
        // bank 1 claimed just above with a known bank 0, which the next check reads as zero in all
        // the bank bits.
        emit_initRam(spaces);
        EXPECT_TRUE(track_holds(TRK_BANK0 | TRK_BANK1 | BSR_BITS, 0)) << r.device;
        // Twenty bytes are enough for each of the three families to use its routine, whose loop is
        // the text looked for.
        use("BANK0", 20, 0);
        emit_clearRam(spaces);
        const std::string out = written();
        EXPECT_NE(out.find(r.loop), std::string::npos) << r.device << out;
    }
}

}    // namespace
