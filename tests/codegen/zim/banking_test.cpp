// Bank tracking and selection on the suite's baseline and mid-range devices:
// the lines written per family, what the tracked bits save, the banksel
// fallback, the forced mode and the banks of operands and addresses.
#include <gtest/gtest.h>

#include <string>

#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/testopts.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/ptrflags.h"
#include "codegen/zim/banking.h"
#include "device/chipinfo.h"
#include "tests/codegen/tree/cgtree_harness.h"

namespace {

// Checks the bank-selection routines in process by comparing the exact assembler lines they print
// with the expected text. A test first calls load, which starts a new pass for one device and
// forgets the tracked bank bits, then makes selections and drains the captured standard output
// with written. The tracked bits carry over from one selection to the next, so the order of calls
// within a test is part of what it expects, and an empty string is as much a result as a line of
// code.
std::string chip_path() { return std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini"; }

struct Banking : ::testing::Test {
    // A test may call this several times. Only the first call starts the capture, because
    // googletest allows one stdout capture at a time; later calls drain it instead, so leftovers
    // from the previous device do not reach the next comparison. The ASSERT on the chip leaves
    // this function only, not the calling test.
    void load(const char *device, int level = 2)
    {
        cgtree::fresh_pass();
        cur_chip = chipinfo_get(chip_path().c_str(), device);
        ASSERT_NE(cur_chip, nullptr) << device;
        ptrflags_reset();
        ptrflags_init();
        bsr_bitsInit();
        track_bits = {0, 0};
        bank_reset();
        func_frameBank = BANK_UNKNOWN;
        globopt_level = int8_t(level);
        cur_function = nullptr;
        test_oldbanking.on = 0;
        suppress_output = 0;
        if (!capturing)
            testing::internal::CaptureStdout();
        else
            written();
        capturing = true;
    }
    // Ends the running capture and starts another at once, so the result holds just what was
    // printed since the last drain. It needs a capture to be running, hence a load before it.
    std::string written()
    {
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return out;
    }
    // Closes the capture still open after the last drain, and resets the two globals that tests
    // change and that would otherwise stay set for the next test.
    void TearDown() override
    {
        if (capturing) {
            std::fflush(stdout);
            testing::internal::GetCapturedStdout();
        }
        suppress_output = 0;
        cur_function = nullptr;
    }
    bool capturing = false;
};

TEST_F(Banking, MidRangeSelectsWithRp0AndRp1AndKeepsKnownBits)
{
    load("16x100");
    // Bank 2 is binary 10, so RP0 (status bit 5) is cleared and RP1 (status bit 6) is set. Nothing
    // is tracked yet, so both have to be written.
    bank_selectFor(nullptr, 0, 2);
    EXPECT_EQ(written(), "\tbcf\tstatus, 5\t;RP0=0, select bank2\n\tbsf\tstatus, 6\t;RP1=1, select bank2\n");
    EXPECT_EQ(bank_current(), 2);
    bank_selectFor(nullptr, 0, 2);
    EXPECT_EQ(written(), "");
    // Only the bit that differs at level 2; at level 1 the known RP0 is
    // written again because the bank changes.
    track_set(TRK_BANK0 | TRK_BANK1, TRK_BANK0 | TRK_BANK1);
    // The tracked bits say bank 3, binary 11. Bank 1 is binary 01, which leaves RP1 as the one bit
    // to change.
    bank_selectFor(nullptr, 0, 1);
    EXPECT_EQ(written(), "\tbcf\tstatus, 6\t;RP1=0, select bank1\n");
    globopt_level = 1;
    // The selection above moved the tracked state to bank 1, so bank 3 is put back to give both
    // levels the same starting point.
    track_set(TRK_BANK0 | TRK_BANK1, TRK_BANK0 | TRK_BANK1);
    bank_selectFor(nullptr, 0, 1);
    EXPECT_EQ(written(), "\tbsf\tstatus, 5\t;RP0=1, select bank1\n\tbcf\tstatus, 6\t;RP1=0, select bank1\n");
    // common memory never selects
    bank_selectFor(nullptr, 0, BANK_COMMON);
    EXPECT_EQ(written(), "");
}

TEST_F(Banking, MidRangeIndirectBankBit)
{
    load("16x100");
    // One bit tells banks 0 and 1 from banks 2 and 3. Bank 2 sets it, bank 3 needs the same value
    // and adds nothing, the unknown bank writes nothing, and bank 1 clears it: four calls, two
    // lines.
    zim14_selectIrp(2);
    zim14_selectIrp(3);
    zim14_selectIrp(BANK_UNKNOWN);
    zim14_selectIrp(1);
    EXPECT_EQ(written(), "\tbsf\tstatus, 7\t;select IRP bank2\n\tbcf\tstatus, 7\t;select IRP bank1\n");
}

TEST_F(Banking, EnhancedKindsUseMovlb)
{
    for (const char *dev : {"16x200", "16x300", "12x50"}) {
        load(dev);
        bank_selectFor(nullptr, 0, 3);
        bank_selectFor(nullptr, 0, 3);
        EXPECT_EQ(written(), "\tmovlb 3\t; select bank3\n") << dev;
        EXPECT_EQ(bank_current(), 3) << dev;
        // suppressed passes write nothing but still track
        suppress_output = 1;
        bank_selectFor(nullptr, 0, 1);
        suppress_output = 0;
        EXPECT_EQ(written(), "") << dev;
        EXPECT_EQ(bank_current(), 1) << dev;
    }
}

TEST_F(Banking, EnhancedBaselineReturnsToTheLastCommonVisibleBank)
{
    // 12x50: four banks, common memory in bank 0 only.
    load("12x50");
    bank_selectFor(nullptr, 0, BANK_COMMON);
    EXPECT_EQ(written(), "\tmovlb 0\t; select bank0\n");
    bank_selectFor(nullptr, 0, 2);
    // Bank 2 does not show common memory on this device, so the request for it costs a second
    // movlb, back to bank 0. The request after that finds bank 0 already selected.
    bank_selectFor(nullptr, 0, BANK_COMMON);
    EXPECT_EQ(written(), "\tmovlb 2\t; select bank2\n\tmovlb 0\t; select bank0\n");
    bank_selectFor(nullptr, 0, BANK_REQ_COMMONVIS);
    EXPECT_EQ(written(), "");
}

TEST_F(Banking, BaselineFsrBitsPerBankCount)
{
    load("10x20");
    bank_selectFor(nullptr, 0, 1);
    EXPECT_EQ(written(), "") << "a one-bank chip never selects";
    for (uint8_t banks : {2, 4, 8}) {
        cur_chip->c_chip.zim1x.banks = banks;
        // Forgets the bits of the previous round, so that each bank count has to write its full
        // set.
        track_bits = {0, 0};
        // The remainder keeps the bank in range: 1 for two and four banks, 5 for eight. Bank 5 is
        // binary 101, so bits 5 and 7 of fsr are set and bit 6 is cleared.
        bank_selectFor(nullptr, 0, 5 % banks);
        std::string want = banks == 2 ? "\tbsf\tfsr,5\t;FSR5=1, select bank1\n"
                                      : "\tbsf\tfsr,5\t;FSR5=1, select bank1\n\tbcf\tfsr,6\t;FSR6=0, select bank1\n";
        if (banks == 8)
            want = "\tbsf\tfsr,5\t;FSR5=1, select bank5\n\tbcf\tfsr,6\t;FSR6=0, select bank5\n"
                   "\tbsf\tfsr,7\t;FSR7=1, select bank5\n";
        EXPECT_EQ(written(), want) << int(banks);
    }
    // The loop edits the chip record in place, so the single bank is put back.
    cur_chip->c_chip.zim1x.banks = 1;
}

TEST_F(Banking, ExternalWithoutBankFallsBackToBanksel)
{
    load("16x100");
    symbol *x = cgtree::define("x", "uc", STG_EXTERN, SF_EXTERNONLY);
    symbol *flag = cgtree::define("flag", "b", STG_EXTERN, SF_EXTERNONLY);
    x->s_idx = 1;
    flag->s_idx = 2;
    tnode *nx = cgtree::parse("x");
    tnode *nf = cgtree::parse("flag");
    ASSERT_TRUE(nx && nf);
    EXPECT_EQ(bank_ofAccess(nx), BANK_UNKNOWN);
    // Makes both bank bits known beforehand, so the unknown bank found after the banksel shows
    // that banksel discards them.
    track_set(TRK_BANK0 | TRK_BANK1, 0);
    bank_selectFor(nx, 0, bank_ofAccess(nx));
    bank_selectFor(nx, 0, bank_ofAccess(nx));
    EXPECT_EQ(written(), "\tbanksel\t_x\n");
    EXPECT_EQ(bank_current(), BANK_UNKNOWN) << "banksel leaves the bank bits unknown";
    // A bit object's address counts bits, so the operand is divided by 8 to name the byte that
    // holds it.
    bank_selectFor(nf, 0, bank_ofAccess(nf));
    EXPECT_EQ(written(), "\tbanksel\t(_flag/8)&07fh\n");
    // a plain selection forgets the symbol of the last banksel
    bank_selectFor(nullptr, 0, 0);
    bank_selectFor(nf, 0, bank_ofAccess(nf));
    EXPECT_EQ(written(),
              "\tbcf\tstatus, 5\t;RP0=0, select bank0\n\tbcf\tstatus, 6\t;RP1=0, select bank0\n"
              "\tbanksel\t(_flag/8)&07fh\n");
    // an external with a bank qualifier takes its bank from it
    symbol *y = cgtree::define("y", "uc", STG_EXTERN, SF_EXTERNONLY);
    y->s_type = typeQualify(y->s_type, QUAL_BANK2);
    bankqual_mask |= QUAL_BANK2;   // the harness pass has no device banks
    EXPECT_EQ(bank_ofAccess(cgtree::parse("y")), 2);
}

TEST_F(Banking, ConstantAddressesUseTheDeviceBankSize)
{
    load("16x100");
    // Banks are 128 bytes here: 0x1A0 is 416, and 416 / 128 gives bank 3. On the 12x50, 0x45 is
    // 69, and 69 / 32 gives bank 2.
    EXPECT_EQ(bank_ofNode(cgtree::parse("0x1A0")), 3);
    load("12x50");
    EXPECT_EQ(bank_ofNode(cgtree::parse("0x45")), 2) << "32-byte banks";
    symbol *port = cgtree::define("port", "uc", STG_EXTERN, SF_ABSOLUTE);
    port->s_value = 0x30;
    EXPECT_EQ(bank_ofAddr(port), 1);
    EXPECT_EQ(bank_ofAccess(cgtree::parse("port")), 1);
}

TEST_F(Banking, CoreRegistersNeedNoSelectionAtLevelTwo)
{
    load("16x200");
    symbol *bsr = cgtree::define("bsrreg", "uc", STG_EXTERN, SF_ABSOLUTE);
    bsr->s_value = 8;
    tnode *n = cgtree::parse("bsrreg");
    EXPECT_EQ(bank_ofAccess(n), BANK_COMMON);
    zim14e_selectBank(n, 0, false);
    EXPECT_EQ(written(), "");
    // Loading again starts a new pass, so the tree is parsed anew. At level 1 the same register at
    // address 8 is treated as lying in bank 0 and gets its movlb.
    load("16x200", 1);
    n = cgtree::parse("bsrreg");
    zim14e_selectBank(n, 0, false);
    EXPECT_EQ(written(), "\tmovlb 0\t; select bank0\n");
}

TEST_F(Banking, ForcedTrackingWritesEachNewSubject)
{
    load("16x200");
    symbol *fn = cgtree::sym("f");
    fn->s_type = typeQualify(fn->s_type, QUAL_MINVQM);
    cur_function = fn;
    func_frameBank = 2;
    // Bank 2 is already known, which would normally make the selection silent; the forced mode
    // writes it all the same.
    track_set(BSR_BITS, 2);
    bank_selectFor(nullptr, 0, BANK_REQ_FRAME);
    EXPECT_EQ(written(), "asmopt push\nasmopt off\n\tmovlb 2\t; force select bank2\nasmopt pop\n");
    bank_selectFor(nullptr, 0, BANK_REQ_FRAME);
    EXPECT_EQ(written(), "") << "the same subject again";
    test_oldbanking.on = 1;
    bank_reset();
    bank_selectFor(nullptr, 0, BANK_REQ_FRAME);
    EXPECT_EQ(written(), "");
}

TEST_F(Banking, FsrHighByteOfIndirectAccess)
{
    load("16x200");
    // The high byte of the pointer is the bank divided by two: bank 4 gives 2, loaded through w by
    // the first call and stored by the second. Bank 1 gives 0, which takes a single clrf.
    EXPECT_TRUE(zim14e_selectBankPair(4));
    EXPECT_TRUE(zim14e_setFsrHigh(nullptr, 0, 4));
    EXPECT_EQ(written(), "\tmovlw 2\t; select bank4/5\n\tmovwf fsr1h\t\n");
    EXPECT_TRUE(zim14e_selectBankPair(1));
    EXPECT_TRUE(zim14e_setFsrHigh(nullptr, 0, 1));
    EXPECT_EQ(written(), "\tclrf fsr1h\t\n");
    // an unknown bank is refused rather than loaded as a garbage high byte
    EXPECT_FALSE(zim14e_selectBankPair(BANK_UNKNOWN));
    EXPECT_FALSE(zim14e_setFsrHigh(nullptr, 0, BANK_UNKNOWN));
    EXPECT_EQ(written(), "");
}

}    // namespace
