// Chip-information reader, device record, SFR table and device queries, read
// from small fixture files in one process. What ends in a fatal message is in
// devices_test.cpp, run as a process.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/chipinfo.h"
#include "tests/tools/run/run.h"
#include "support/vector.h"
#include "device/chip.h"

namespace {

// A mid-range body with every required key.
const std::string MID =
    "ARCH=ZIM14\nROMSIZE=800\nBANKS=2\nBANKSIZE=80\nPAGESIZE=800\nSTACKDEPTH=8\n"
    "RAMBANK=20-6F,A0-EF\nCOMMON=70-7F,F0-FF\nPCBITS=B\nBANKSELBITS=1\n";

// An enhanced mid-range body with linear memory.
const std::string EMID =
    "ARCH=ZIM14E\nROMSIZE=2000\nBANKS=2\nBANKSIZE=80\nPAGESIZE=800\nSTACKDEPTH=10\n"
    "RAMBANK=20-6F,A0-EF\nCOMMON=70-7F,F0-FF\nPCBITS=F\nBANKSELBITS=5\nLINEARBASE=2000\n";

// A high-end body with every required key.
const std::string HIGH =
    "ROMSIZE=8000\nRAMSIZE=600\nCOMMON=0-5F\nSFRCOMMON=F60-FFF\nGPRBANKS=60-FF,100-1FF\n"
    "SFRBANKS=F00-FFF\nCFGMEM=300000-30000D\nPCBITS=14\nBSRBITS=4\n";

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// Copies a vector of memrange entries into plain pairs so that a whole list can be compared in one
// EXPECT_EQ. Order and count are part of the comparison, and both ends of a pair are inclusive, as
// in the fixture text.
Ranges ranges_of(const vector *v)
{
    Ranges out;
    for (uint32_t i = 0; i < vec_size(v); i++) {
        const memrange *r = static_cast<const memrange *>(vec_get(v, i));
        out.emplace_back(r->lo, r->hi);
    }
    return out;
}

// Holds one temporary directory per test for the fixture files. The reset on both sides of a test
// keeps the reader's process-wide state from leaking between tests; tests that load several texts
// often call it again in their loops for the same reason.
class ChipFiles : public testing::Test {
protected:
    void SetUp() override { chip_class_reset(); }
    void TearDown() override { chip_class_reset(); }

    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir.file(name);
        wextest::write_file(path, text);
        return path;
    }
    // Writes the text to chips.ini in the test's directory and opens the named device from it. The
    // file name is the same on each call, so a second load in one test replaces the first text.
    // The result may be null when no section fits; otherwise the tests release it with
    // chipinfo_free.
    chipinfo *load(const std::string &text, const char *device)
    {
        return chipinfo_open(write("chips.ini", text).c_str(), device);
    }
    wextest::TempDir dir;
};

// One row of the section choice table: the file text, the name asked for and the section expected
// to answer.
struct FallbackCase {
    const char *what;
    std::string text;
    const char *device;
    const char *found;   // section name, or null for no record
};

TEST_F(ChipFiles, SectionChoiceAndSuffixFallback)
{
    // The order of sections decides some of these rows. One suffix match is only provisional:
    // 16x84 after ZIMX16x84 still wins. Two suffix matches settle the result as null, even if the
    // exact name follows later in the file. The suffix rule works one way: ZIMX16x84 ends in
    // 16x84, but x84 does not end in it.
    const FallbackCase cases[] = {
        {"two suffix matches", "[ZIMX16x84]\n" + MID + "[ZIMY16x84]\n" + MID, "16x84", nullptr},
        {"one suffix match", "[ZIMX16x84]\n" + MID + "[other]\n" + MID, "16x84", "ZIMX16x84"},
        {"exact match wins over a suffix", "[ZIMX16x84]\n" + MID + "[16x84]\n" + MID, "16x84", "16x84"},
        {"exact match after two suffixes", "[ZIMX16x84]\n" + MID + "[ZIMY16x84]\n" + MID + "[16x84]\n" + MID,
         "16x84", nullptr},
        {"last line a header not accepted", "[ZIMX16x84]\n" + MID + "[other]\n", "16x84", "ZIMX16x84"},
        {"names compare without case", "[Dev]\n" + MID, "dEV", "Dev"},
        {"empty name takes the first section", "[first]\n" + MID + "[second]\n" + MID, "", "first"},
        {"blanks belong to the name", "[a b]\n" + MID, "a b", "a b"},
        {"no such device", "[first]\n" + MID, "nothere", nullptr},
        {"longer name is no suffix", "[x84]\n" + MID, "16x84", nullptr},
    };
    for (const FallbackCase &c : cases) {
        chip_class_reset();
        chipinfo *ci = load(c.text, c.device);
        // A null result leaves nothing to compare or free, so the row ends here. The other rows
        // use ASSERT, because c_name is read straight afterwards.
        if (!c.found) {
            EXPECT_EQ(ci, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(ci, nullptr) << c.what;
        EXPECT_STREQ(ci->c_name, c.found) << c.what;
        chipinfo_free(ci);
    }
    // A null name is not the same as the empty name in the table: the empty one takes the first
    // section, while null arguments give no record at all.
    EXPECT_EQ(chipinfo_read(write("x.ini", "[a]\n" + MID).c_str(), nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ChipFiles, FallbackCountsLinesFromItsHeader)
{
    // The section's last line is line 12; post-processing sees the line that
    // ended the section, the header of [other] on line 13.
    chipinfo *ci = load("# comment\n[ZIMX16x84]\n" + MID + "[other]\n" + MID, "16x84");
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(chipinfo_current_line(), 13);
    chipinfo_free(ci);
}

TEST_F(ChipFiles, KeySeparators)
{
    const char *forms[] = {"ROMSIZE=C00", "ROMSIZE C00", "ROMSIZE = C00", "ROMSIZE\t=\tC00", "romsize=0xC00",
                           "ROMSIZE=C00 trailing words", "  ROMSIZE=C00"};
    std::string body = MID.substr(MID.find('\n') + 1);   // MID without ARCH
    // Takes out the 12 characters of the stock ROMSIZE line, so the value found below can come
    // only from the form under test. ARCH was cut off with the first line and is put back by hand
    // in the load.
    body.erase(body.find("ROMSIZE=800\n"), 12);
    for (const char *form : forms) {
        chip_class_reset();
        chipinfo *ci = load("[d]\nARCH=ZIM14\n" + std::string(form) + "\n" + body, "d");
        ASSERT_NE(ci, nullptr) << form;
        EXPECT_EQ(ci->c_chip.zim1x.romsize, 0xC00u) << form;
        chipinfo_free(ci);
    }
    // A colon joins key and value only in the defaults.
    chip_class_reset();
    // The capture must begin before the load, because the unknown attribute is reported while the
    // file is read.
    testing::internal::CaptureStderr();
    // PROCID and MODULE stand above the first header and so are defaults, where the colon splits
    // them. JARS:5 stands inside the section, where the colon stays part of the key: the message
    // names the whole text JARS:5, and a lookup of JARS finds nothing.
    chipinfo *ci = load("PROCID:77\nMODULE: m1\n[d]\n" + MID + "JARS:5\n", "d");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(ci, nullptr);
    EXPECT_STREQ(ci->c_chip.zim1x.procid, "77");
    EXPECT_STREQ(chipinfo_get_value(ci, "MODULE"), "m1");
    EXPECT_EQ(chipinfo_get_value(ci, "JARS"), nullptr);
    EXPECT_NE(err.find("(1020) unknown attribute \"JARS:5\" in chipinfo file"), std::string::npos) << err;
    chipinfo_free(ci);
}

TEST_F(ChipFiles, SectionValuesReplaceTheDefaultsWholly)
{
    // LIB has two values in the defaults and one in the section. The lookup returns just the
    // section's c, not a, b and c together, while the default list keeps its two entries. START is
    // set only in the defaults and so shows through. The lookup by lib also shows that key names
    // compare without case.
    chipinfo *ci = load("LIB=a\nLIB=b\nSTART=s\n[d]\n" + MID + "LIB=c\nCOMPILER\n", "d");
    ASSERT_NE(ci, nullptr);
    vector *libs = chipinfo_get_values(ci, "lib");
    ASSERT_EQ(vec_size(libs), 1u);
    EXPECT_STREQ(static_cast<const char *>(vec_get(libs, 0)), "c");
    EXPECT_EQ(vec_size(chipinfo_get_default_values(ci, "LIB")), 2u);
    EXPECT_STREQ(chipinfo_get_value(ci, "START"), "s");
    // A key without a value is recorded with no value.
    EXPECT_NE(chipinfo_get_values(ci, "COMPILER"), nullptr);
    EXPECT_EQ(chipinfo_get_value(ci, "COMPILER"), nullptr);
    chipinfo_free(ci);

    // Numbers and ranges of the defaults reach the record the same way.
    std::string body = MID;
    // Drops the 13 characters of the section's STACKDEPTH line so that the default 6 can reach the
    // record. RAMBANK stays in the section, so its two ranges replace the default 120-16F instead
    // of being added to it. EEPROM comes from the defaults alone: 2100 to 217F is 0x80 bytes.
    body.erase(body.find("STACKDEPTH=8\n"), 13);
    ci = load("STACKDEPTH=6\nRAMBANK=120-16F\nEEPROM=2100-217F\n[d]\n" + body, "d");
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(ci->c_chip.zim1x.stackdepth, 6u);
    EXPECT_EQ(ranges_of(ci->c_chip.zim1x.rambank), (Ranges{{0x20, 0x6F}, {0xA0, 0xEF}}));
    EXPECT_EQ(chip_EEPROMSize(ci), 0x80u);
    chipinfo_free(ci);
}

// FOO stands in the defaults, so both opens pass over its line. There must be no reset between
// them, since the test relies on the reader remembering that the line was already reported.
TEST_F(ChipFiles, UnknownKeyIsReportedOncePerLine)
{
    std::string path = write("chips.ini", "FOO=1\n[a]\n" + MID + "[b]\n" + MID);
    testing::internal::CaptureStderr();
    chipinfo *a = chipinfo_open(path.c_str(), "a");
    chipinfo *b = chipinfo_open(path.c_str(), "b");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    size_t first = err.find("unknown attribute \"FOO\"");
    ASSERT_NE(first, std::string::npos) << err;
    // The search restarts one character after the first hit, so it fails only on a second report
    // of the same attribute.
    EXPECT_EQ(err.find("unknown attribute \"FOO\"", first + 1), std::string::npos) << err;
    chipinfo_free(a);
    chipinfo_free(b);
}

TEST_F(ChipFiles, RangesAndMergedLists)
{
    chipinfo *ci = load("[d]\n" + MID + "VOLSFRS=1-2,5-5\nVOLSFRS=3-4\nCONFIG=2007-2007\nIDLOC=2000-2003\n"
                        "EEPROM=2100-21FF\nEEADRBITS=8\n", "d");
    ASSERT_NE(ci, nullptr);
    const zim1x_chip &z = ci->c_chip.zim1x;
    EXPECT_EQ(ranges_of(z.rambank), (Ranges{{0x20, 0x6F}, {0xA0, 0xEF}}));
    EXPECT_EQ(z.nrambanks, 2u);
    EXPECT_EQ(ranges_of(z.commonram), (Ranges{{0x70, 0x7F}, {0xF0, 0xFF}}));
    // The two VOLSFRS lines are merged into one chain, and ranges that touch are joined: 3-4
    // closes the gap between 1-2 and 5-5. That leaves the single node 1-5 with no next. RAMBANK,
    // by contrast, keeps its ranges apart in a vector.
    ASSERT_NE(z.volsfrs, nullptr);
    EXPECT_EQ(z.volsfrs->lo, 1u);
    EXPECT_EQ(z.volsfrs->hi, 5u);
    EXPECT_EQ(z.volsfrs->next, nullptr);
    EXPECT_TRUE(chip_isConfigAddr(ci, 0x2007));
    EXPECT_TRUE(chip_isUserIDAddr(ci, 0x2003));
    EXPECT_FALSE(chip_isUserIDAddr(ci, 0x2004));
    EXPECT_EQ(chip_EEPROMSize(ci), 0x100u);
    EXPECT_TRUE(chip_isEEPROMAddr(ci, 0x21FF));
    chipinfo_free(ci);
    // An EEPROM range that starts at 0 counts as absent.
    chip_class_reset();
    ci = load("[d]\n" + MID + "EEPROM=0-FF\n", "d");
    ASSERT_NE(ci, nullptr);
    EXPECT_FALSE(chip_hasEEPROM(ci));
    EXPECT_EQ(chip_EEPROMSize(ci), 0u);
    chipinfo_free(ci);
}

TEST_F(ChipFiles, FlashSizesAndCodes)
{
    // The expected numbers belong to the sizes read as hex. A write size alone also serves as the
    // erase size (0x20 and 0x20), while an explicit erase size stands on its own (0x40 beside
    // 0x20). An empty FLASHTYPE gives the same code, 240, as a missing one.
    struct {
        std::string extra;
        uint32_t write, erase, flashtype;
    } cases[] = {
        {"", 0, 0, 240},
        {"FLASH_WRITE=20\nFLASHTYPE=READWRITE_B\n", 0x20, 0x20, 3},
        {"FLASH_ERASE=40\nFLASH_WRITE=20\nFLASHTYPE=READ\n", 0x20, 0x40, 0},
        {"FLASHTYPE=\n", 0, 0, 240},
    };
    for (auto &c : cases) {
        chip_class_reset();
        chipinfo *ci = load("[d]\n" + MID + c.extra, "d");
        ASSERT_NE(ci, nullptr) << c.extra;
        EXPECT_EQ(ci->c_chip.zim1x.flash_write, c.write) << c.extra;
        EXPECT_EQ(ci->c_chip.zim1x.flash_erase, c.erase) << c.extra;
        EXPECT_EQ(ci->c_chip.zim1x.flashtype, c.flashtype) << c.extra;
        chipinfo_free(ci);
    }
    chip_class_reset();
    // HIGH has no STACKDEPTH, so the depth comes out as 31, and romend is the last address of the
    // 0x8000 given as ROMSIZE.
    chipinfo *ci = load("[h]\nARCH=ZIM18\n" + HIGH, "h");
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(ci->c_chip.zim1x.flash_write, 0u);
    EXPECT_EQ(ci->c_chip.zim1x.stackdepth, 31u);
    EXPECT_EQ(ci->c_chip.zim1x.romend, 0x7FFFu);
    chipinfo_free(ci);
    // FLASH_EW carries both sizes in one key, erase first and write second. An explicit STACKDEPTH
    // replaces the 31 seen above, and its 10 is hex, that is 16.
    ci = load("[h]\nARCH=ZIM18\n" + HIGH + "FLASH_EW=40,20\nDVLIB=1\nSTACKDEPTH=10\n", "h");
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(ci->c_chip.zim1x.flash_erase, 0x40u);
    EXPECT_EQ(ci->c_chip.zim1x.flash_write, 0x20u);
    EXPECT_EQ(ci->c_chip.zim1x.dvlib, 1u);
    EXPECT_EQ(ci->c_chip.zim1x.stackdepth, 0x10u);
    chipinfo_free(ci);
}

// TMR1 is 16 bits wide at E, and TMR1L and TMR1H are 8-bit registers at E and F, so they become
// its parts, low byte first. The link runs both ways, through sfr_kids and sfr_parent. T1CON has
// no such partner and is neither joined nor a part.
TEST_F(ChipFiles, JoinedRegistersNamesAndFields)
{
    chipinfo *ci = load("[d]\n" + MID +
                            "SFR=STATUS,3,8\nSFR=TMR1,E,16\nSFR=TMR1L,E,8\nSFR=TMR1H,F,8\nSFR=T1CON,10,8\n"
                            "SFR=TXREG,19,8\nSFR=TXBUF,19,8\n"
                            "SFRFLD=C,3,0,1\nSFRFLD=ON,10,0,1\nSFRFLD=LOW0,E,0,1\nSFRFLD=ON,19,7,1\n"
                            "SFRFLD=C,3,0,1\nSFRFLD=MODE,10,4,2\n",
                        "d");
    ASSERT_NE(ci, nullptr);
    sfr *tmr1 = chip_findSFR(ci, "tmr1");
    ASSERT_NE(tmr1, nullptr);
    EXPECT_TRUE(sfr_isJoined(tmr1));
    ASSERT_EQ(vec_size(tmr1->sfr_kids), 2u);
    EXPECT_STREQ(static_cast<sfr *>(vec_get(tmr1->sfr_kids, 0))->sfr_name, "TMR1L");
    EXPECT_STREQ(static_cast<sfr *>(vec_get(tmr1->sfr_kids, 1))->sfr_name, "TMR1H");
    sfr *tmr1h = chip_findSFR(ci, "TMR1H");
    EXPECT_TRUE(sfr_isJoinedPart(tmr1h));
    EXPECT_EQ(tmr1h->sfr_parent, tmr1);
    sfr *t1con = chip_findSFR(ci, "T1CON");
    EXPECT_FALSE(sfr_isJoinedPart(t1con));
    EXPECT_FALSE(sfr_isJoined(t1con));
    // Two registers start at 0x0E; the lookup by address returns the joined one, not its low part.
    EXPECT_EQ(chip_findSFRAt(ci, 0x0E), tmr1);
    EXPECT_TRUE(sfr_sameJoin(tmr1, tmr1));
    // Two registers outside any join count as equal here. Only the mix of a joined register and a
    // plain one gives false.
    EXPECT_TRUE(sfr_sameJoin(t1con, chip_findSFR(ci, "STATUS")));
    EXPECT_FALSE(sfr_sameJoin(tmr1, t1con));
    // A field at a joined register's address belongs to its first part.
    EXPECT_EQ(chip_findSFRField(ci, "LOW0")->fld_owner, chip_findSFR(ci, "TMR1L"));
    // Two names of one register.
    sfr *tx = chip_findSFR(ci, "TXBUF");
    // TXREG and TXBUF share address 19 and width 8, so both names lead to the same record, and
    // sfr_names holds a single entry for the pair.
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(tx, chip_findSFR(ci, "txreg"));
    EXPECT_EQ(vec_size(tx->sfr_names), 1u);
    // A field name of two registers; an identical repeat is entered once.
    vector *ons = chip_findSFRFields(ci, "ON");
    // ON is a field of the registers at 10 and 19, so the list has two entries. The single lookup
    // returns the one that comes first in the file, T1CON's.
    ASSERT_EQ(vec_size(ons), 2u);
    EXPECT_EQ(chip_findSFRField(ci, "ON")->fld_owner, t1con);
    EXPECT_EQ(vec_size(chip_findSFRFields(ci, "C")), 1u);
    EXPECT_EQ(chip_findSFRFields(ci, "on"), nullptr);   // field names keep their case
    sfrfld *mode = sfr_findField(t1con, "MODE");
    ASSERT_NE(mode, nullptr);
    // MODE starts at bit 4 and is 2 bits wide: binary 11 shifted left by 4 is 0x30.
    EXPECT_EQ(mode->fld_mask, 0x30u);
    EXPECT_EQ(sfr_findField(tmr1, "MODE"), nullptr);
    EXPECT_EQ(chip_findSFR(ci, "NONE"), nullptr);
    chipinfo_free(ci);
}

TEST_F(ChipFiles, AliasTakesRegistersFromAnotherDevice)
{
    // The alias BASE16 leads to base16.ini, which must be in the same directory as chips.ini. Its
    // registers and fields are used in place of the device's own, not beside them, so OWN is not
    // found.
    write("base16.ini", "[base16]\n" + MID + "SFR=PORTA,5,8\nSFR=STATUS,3,8\nSFRFLD=RA0,5,0,1\n");
    chipinfo *ci = load("[d]\n" + MID + "ALIAS=BASE16\nSFR=OWN,7,8\nSFRFLD=X,7,0,1\n", "d");
    ASSERT_NE(ci, nullptr);
    EXPECT_STREQ(ci->c_alias, "BASE16");
    // The alias is moved to c_alias and does not appear among the ordinary values.
    EXPECT_EQ(chipinfo_get_values(ci, "ALIAS"), nullptr);
    EXPECT_NE(chip_findSFR(ci, "PORTA"), nullptr);
    EXPECT_EQ(chip_findSFR(ci, "OWN"), nullptr);
    EXPECT_NE(chip_findSFRField(ci, "RA0"), nullptr);
    chipinfo_free(ci);
    // An alias that names no file is ignored.
    ci = load("[d]\n" + MID + "ALIAS=missing\nSFR=OWN,7,8\nSFRFLD=X,7,0,1\n", "d");
    ASSERT_NE(ci, nullptr);
    EXPECT_NE(chip_findSFR(ci, "OWN"), nullptr);
    chipinfo_free(ci);
}

TEST_F(ChipFiles, LinearMemoryDevice)
{
    chipinfo *ci = load("[e]\n" + EMID, "e");
    ASSERT_NE(ci, nullptr);
    // The banked RAM of a bank is 20-6F, 0x50 bytes, and linear memory lays these pieces end to
    // end from 0x2000. The byte at 0xA0 is the first of bank 1, so its linear address is 0x2000 +
    // 0x50 = 0x2050. Common RAM takes no room in this mapping.
    EXPECT_EQ(chip_linearBankSize(ci), 0x50u);
    EXPECT_EQ(chip_linearBank0Lo(ci), 0x20u);
    EXPECT_EQ(chip_bankedToLinear(ci, 0xA0), 0x2050u);
    EXPECT_EQ(chip_linearToBanked(ci, 0x2050), 0xA0u);
    EXPECT_EQ(chip_bankedToLinear(ci, 0x20), 0x2000u);
    // A linear span may cross banks. 0x2040 is 0x40 bytes into bank 0, so 0x60-0x6F supplies 16 of
    // the 0x20 bytes and the remaining 16 come from the start of bank 1, 0xA0-0xAF. A length of
    // zero gives an empty list.
    vector *v = chip_linearRanges(ci, 0x2040, 0x20);
    EXPECT_EQ(ranges_of(v), (Ranges{{0x60, 0x6F}, {0xA0, 0xAF}}));
    EXPECT_EQ(vec_size(chip_linearRanges(ci, 0x2040, 0)), 0u);
    EXPECT_EQ(chip_bankMask(ci), 1u);
    EXPECT_EQ(chip_bankOf(ci, 0xA5), 1u);
    // The bank address is plain arithmetic, 3 * 0x80, and is not checked against the two banks of
    // this device. The range query below does look at the banks: for bank 5 it answers 0.
    EXPECT_EQ(chip_bankAddr(ci, 3), 0x180u);
    EXPECT_EQ(chip_bankAddrOf(ci, 0xA5), 0x80u);
    EXPECT_EQ(chip_bankRangeLo(ci, 1), 0xA0u);
    EXPECT_EQ(chip_bankRangeEnd(ci, 1), 0xEFu);
    EXPECT_EQ(chip_bankRangeLo(ci, 5), 0u);
    EXPECT_EQ(chip_maxCommonAddr(ci), 0xFFu);
    EXPECT_EQ(chip_maxCommonBank(ci), 1u);
    EXPECT_TRUE(chip_supportsReset(ci));
    chipinfo_free(ci);
    // A plain mid-range device maps nothing and has no bank mask.
    ci = load("[m]\n" + MID, "m");
    ASSERT_NE(ci, nullptr);
    // Without linear memory the address comes back unchanged, so a caller cannot tell from this
    // result alone whether a mapping took place.
    EXPECT_EQ(chip_bankedToLinear(ci, 0xA0), 0xA0u);
    EXPECT_EQ(chip_linearBankSize(ci), 0u);
    EXPECT_EQ(chip_bankMask(ci), 0u);
    EXPECT_FALSE(chip_supportsReset(ci));
    chipinfo_free(ci);
}

TEST_F(ChipFiles, BankMaskCoversEveryBankNumber)
{
    // The mask must cover the highest bank number, so it is rounded up to whole bits. Three banks
    // go up to number 2 and need two bits, mask 3, the same as four banks. BANKS is hex: 20 means
    // 32 banks and gives 31.
    for (auto [banks, mask] : {std::pair<const char *, uint32_t>{"3", 3}, {"20", 31}, {"4", 3}}) {
        std::string body = EMID;
        body.replace(body.find("BANKS=2"), 7, std::string("BANKS=") + banks);
        chipinfo *ci = load("[e]\n" + body, "e");
        ASSERT_NE(ci, nullptr);
        EXPECT_EQ(chip_bankMask(ci), mask) << banks;
        chipinfo_free(ci);
    }
}

TEST_F(ChipFiles, InterruptVectorsByKind)
{
    struct {
        const char *arch;
        uint32_t vector;
        int interrupts;
    } mid[] = {{"ZIM12", 0, 0}, {"ZIM12E", 0, 0}, {"ZIM12IE", 4, 1}, {"ZIM14", 4, 1}, {"ZIM14EX", 4, 1}};
    for (auto &c : mid) {
        std::string body = MID;
        // Overwrites the ten characters of ARCH=ZIM14 at the start of MID, which must therefore
        // stay its first line.
        body.replace(0, 10, std::string("ARCH=") + c.arch);
        // rfind from position 0 tests for a prefix. Of the kinds listed, ZIM14EX matches and gets
        // the LINEARBASE key that EMID also carries.
        if (std::string(c.arch).rfind("ZIM14E", 0) == 0)
            body += "LINEARBASE=2000\n";
        chipinfo *ci = load("[d]\n" + body, "d");
        ASSERT_NE(ci, nullptr) << c.arch;
        EXPECT_EQ(chip_intVectorAddr(ci), c.vector) << c.arch;
        EXPECT_EQ(chip_hasInterrupts(ci) != 0, c.interrupts != 0) << c.arch;
        // The all-ones value is the answer for a device without a list of interrupt sources; it
        // must not be used as a source number.
        EXPECT_EQ(chip_maxIRQ(ci), 0xFFFFFFFFu) << c.arch;
        EXPECT_EQ(chip_ivtEntryKind(ci, 0), 3u);
        EXPECT_EQ(chip_ivtEntryKind(ci, 3), 2u);
        chipinfo_free(ci);
    }
    chip_class_reset();
    chipinfo *ci = load("[h]\nARCH=ZIM18\n" + HIGH, "h");
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(chip_intVectorAddr(ci), 8u);
    EXPECT_EQ(chip_ivtEntryKind(ci, 9), 2u);
    EXPECT_FALSE(chip_hasIntSrc(ci, 0));
    chipinfo_free(ci);
    ci = load("[v]\nARCH=ZIM18V\n" + HIGH +
                  "INTSRC=SWINT,0\nINTSRC=TMR0,5,Timer*zero*overflow\nINTSRC=AD,3,\nINTSRC=OLD,5,replaced\n"
                  "IVTBASE=E5D,8,E5E,1,E5F,0\nINTSTAT=FF1,6,7\nIVTENABLE=MVECEN,1\n",
              "v");
    ASSERT_NE(ci, nullptr);
    // IVTBASE is three pairs of register address and value, low byte first. The values 8, 1 and 0
    // make 0x000108, and the interrupt vector address follows this base instead of the fixed 8 of
    // the plain ZIM18.
    EXPECT_EQ(chip_ivtBase(ci), 0x108u);
    EXPECT_EQ(chip_intVectorAddr(ci), 0x108u);
    // The sources are held by number, not in file order. OLD replaces TMR0 because both give
    // number 5. Number 4 lies below the maximum but has no source, and 99 lies beyond the list;
    // both queries answer false.
    EXPECT_EQ(chip_maxIRQ(ci), 5u);
    EXPECT_STREQ(chip_intSrcName(ci, 0), "SWINT");
    EXPECT_STREQ(chip_intSrcName(ci, 5), "OLD");
    EXPECT_FALSE(chip_hasIntSrc(ci, 4));
    EXPECT_FALSE(chip_hasIntSrc(ci, 99));
    const chip_intsrc *ad = static_cast<const chip_intsrc *>(vec_get(ci->c_chip.zim1x.intsrc->sources, 3));
    // The trailing comma of AD leaves an empty description, which is stored as null, not as an
    // empty string.
    EXPECT_EQ(ad->description, nullptr);
    const zim1x_chip &z = ci->c_chip.zim1x;
    EXPECT_EQ(z.ivtbase->low_addr, 0xE5Du);
    EXPECT_EQ(z.ivtbase->upper_addr, 0xE5Fu);
    EXPECT_EQ(z.intstat->address, 0xFF1u);
    EXPECT_EQ(z.intstat->bitpos1, 7u);
    EXPECT_STREQ(z.ivtenable->name, "MVECEN");
    EXPECT_EQ(z.ivtenable->number, 1u);
    chipinfo_free(ci);
    ci = load("[v]\nARCH=ZIM18V\n" + HIGH + "INTSRC=TMR0,5,Timer*zero\nIVTBASE=1,0,2,0,3,0\nINTSTAT=1,0,0\n"
                                            "IVTENABLE=X,1\n", "v");
    ASSERT_NE(ci, nullptr);
    const chip_intsrc *t = static_cast<const chip_intsrc *>(vec_get(ci->c_chip.zim1x.intsrc->sources, 5));
    // Asterisks in the file stand for the blanks of a description.
    EXPECT_STREQ(t->description, "Timer zero");
    chipinfo_free(ci);
}

TEST_F(ChipFiles, HighEndAccessBank)
{
    chipinfo *ci = load("[h]\nARCH=ZIM18\n" + HIGH + "USERIDMEM=200000-200007\nEXTMEM=0-1FFFFF\n", "h");
    ASSERT_NE(ci, nullptr);
    EXPECT_TRUE(chip_isAccessAddr(ci, 0x5F));
    EXPECT_FALSE(chip_isAccessAddr(ci, 0x60));
    EXPECT_TRUE(chip_isSfrCommonAddr(ci, 0xF60));
    EXPECT_TRUE(chip_isCommonAddr(ci, 0));
    EXPECT_EQ(chip_commonBank(ci), 0u);
    // The common SFR range F60-FFF lies in bank F. The offset test looks at the low part of an
    // address only: offsets from 0x60 up select that range, and those below select the common RAM
    // 0-5F.
    EXPECT_EQ(chip_sfrCommonBank(ci), 0xFu);
    EXPECT_TRUE(chip_isSfrCommonOffset(ci, 0x60));
    EXPECT_FALSE(chip_isSfrCommonOffset(ci, 0x5F));
    EXPECT_TRUE(chip_hasConfigMem(ci));
    EXPECT_TRUE(chip_isConfigAddr(ci, 0x30000D));
    EXPECT_TRUE(chip_hasUserID(ci));
    EXPECT_TRUE(chip_hasExtMem(ci));
    // External memory extends the highest program address to the end of EXTMEM, far beyond the
    // 0x7FFF at which the internal ROM ends.
    EXPECT_EQ(chip_maxROMAddr(ci), 0x1FFFFFu);
    EXPECT_TRUE(chip_hasCommonRAM(ci));
    EXPECT_TRUE(chip_hasInterrupts(ci));
    EXPECT_FALSE(chip_isJPart(ci));
    chipinfo_free(ci);
}

TEST_F(ChipFiles, MaximizeBaselineAndMidRange)
{
    // The ROM here has 0x200 words. A configuration word at FFF lies outside it and leaves the
    // size at 512, as does having none. One at 1FF lies inside, and the size drops to 0x1FE so
    // that the ROM stays clear of it.
    struct {
        const char *config;
        uint32_t romsize;
    } cases[] = {{"FFF-FFF", 512}, {"1FF-1FF", 0x1FE}, {nullptr, 512}};
    for (auto &c : cases) {
        chip_class_reset();
        std::string body = "ARCH=ZIM12\nROMSIZE=200\nBANKS=1\nBANKSIZE=20\nPAGESIZE=200\nSTACKDEPTH=2\n"
                           "RAMBANK=10-1F\nCOMMON=8-F\nPCBITS=9\nBANKSELBITS=1\n";
        if (c.config)
            body += std::string("CONFIG=") + c.config + "\n";
        chipinfo *ci = load("[b]\n" + body, "b");
        ASSERT_NE(ci, nullptr);
        chip_maximize(ci);
        EXPECT_EQ(ci->c_chip.zim1x.romsize, c.romsize) << (c.config ? c.config : "no CONFIG");
        chipinfo_free(ci);
    }
    chip_class_reset();
    std::string body = MID;
    // Two bank select bits allow four banks, twice what MID describes. The other two edits leave
    // one common range and extend bank 0 to 7F, so the copies made for the new banks can be told
    // from what was given.
    body.replace(body.find("BANKSELBITS=1"), 13, "BANKSELBITS=2");
    body.replace(body.find("COMMON=70-7F,F0-FF"), 18, "COMMON=70-7F");
    body.replace(body.find("RAMBANK=20-6F,A0-EF"), 19, "RAMBANK=20-7F,A0-EF");
    chipinfo *ci = load("[m]\n" + body + "EEPROM=2100-2100\nEEADRBITS=8\n", "m");
    ASSERT_NE(ci, nullptr);
    chip_maximize(ci);
    const zim1x_chip &z = ci->c_chip.zim1x;
    // The two given banks keep their ranges, so bank 1 still ends at EF. The new banks 2 and 3
    // repeat the range of bank 0 at 0x100 and 0x180: 0x120-0x17F and 0x1A0-0x1FF. The common range
    // 70-7F is repeated in all four banks.
    EXPECT_EQ(ranges_of(z.rambank), (Ranges{{0x20, 0x7F}, {0xA0, 0xEF}, {0x120, 0x17F}, {0x1A0, 0x1FF}}));
    EXPECT_EQ(ranges_of(z.commonram), (Ranges{{0x70, 0x7F}, {0xF0, 0xFF}, {0x170, 0x17F}, {0x1F0, 0x1FF}}));
    EXPECT_EQ(z.banks, 4u);
    EXPECT_EQ(z.romsize, 0x800u);
    // Eight address bits from 0x2100 reach 256 bytes, so the end moves from 0x2100 to 0x21FF.
    EXPECT_EQ(z.eeprom.hi, 0x21FFu);
    chipinfo_free(ci);
}

TEST_F(ChipFiles, MaximizeHighEnd)
{
    chipinfo *ci = load("[h]\nARCH=ZIM18\n" + HIGH, "h");
    ASSERT_NE(ci, nullptr);
    chip_maximize(ci);
    const zim1x_chip &z = ci->c_chip.zim1x;
    // Four bank bits give 16 banks of 0x100 bytes, 0x1000 in total.
    EXPECT_EQ(z.ramsize, 0x1000u);
    EXPECT_EQ(z.romend, 0x200000u);
    // Bank 0 starts at 0x60, after the common RAM, and banks 1 to 14 are whole. Bank 15 is left
    // out, since SFRBANKS occupies F00-FFF.
    Ranges want{{0x60, 0xFF}};
    for (uint32_t b = 1; b < 15; b++)
        want.emplace_back(b * 0x100, b * 0x100 + 0xFF);
    EXPECT_EQ(ranges_of(z.gprbanks), want);
    chipinfo_free(ci);
}

TEST_F(ChipFiles, MaximizeRefusesAnEepromPastTheAddressSpace)
{
    // 32 address bits from 0xF00000 reach past 32-bit addresses: a bad range,
    // not an inverted one.
    chipinfo *ci = load("[h]\nARCH=ZIM18\n" + HIGH + "EEPROM=F00000-F000FF\nEEADRBITS=20\n", "h");
    ASSERT_NE(ci, nullptr);
    // The fatal message ends the process, so the call runs in a child. The test itself goes on,
    // and its own record is not changed by the call.
    EXPECT_EXIT(chip_maximize(ci), testing::ExitedWithCode(1), "\\(1022\\) syntax error reading \"EEPROM\" range");
    // EEADRBITS is hex, so 1F is 31 bits, one fewer than the failing case. The end is 0xF00000 +
    // 0x80000000 - 1 = 0x80EFFFFF, which still fits in 32 bits.
    ci = load("[h]\nARCH=ZIM18\n" + HIGH + "EEPROM=F00000-F000FF\nEEADRBITS=1F\n", "h");
    ASSERT_NE(ci, nullptr);
    chip_maximize(ci);
    EXPECT_EQ(ci->c_chip.zim1x.eeprom.hi, 0x80EFFFFFu);
    chipinfo_free(ci);
}

// Callback for the enumeration. It turns the record into text at once and keeps no pointer to it.
// The nonzero result on the third record ends the walk early.
int collect(void *context, chipinfo *ci)
{
    auto *seen = static_cast<std::vector<std::string> *>(context);
    seen->push_back(std::string(ci->c_name) + ":" + ci->c_arch->name + ":" +
                    std::to_string(ci->c_chip.zim1x.stackdepth));
    return seen->size() == 3;
}

TEST_F(ChipFiles, EnumerationAppliesTheDefaultsToEverySection)
{
    std::string body = MID.substr(MID.find('\n') + 1);
    body.erase(body.find("STACKDEPTH=8\n"), 13);
    // ARCH and STACKDEPTH come from the defaults unless a section has its own: b overrides the
    // depth, c the architecture, and neither change carries over to the section after it. Section
    // d is there to show the stop, because the callback ends the walk at c.
    std::string path = write("all.ini", "ARCH=ZIM14\nSTACKDEPTH=6\n[a]\n" + body + "[b]\n" + body + "STACKDEPTH=7\n" +
                                            "[c]\nARCH=ZIM14E\n" + body + "LINEARBASE=2000\n[d]\n" + body);
    std::vector<std::string> seen;
    EXPECT_EQ(chipinfo_foreach(path.c_str(), &seen, collect), nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:ZIM14:6", "b:ZIM14:7", "c:ZIM14E:6"}));
}

TEST(ChipHelpers, ParsersAndNames)
{
    unsigned long v = 0;
    EXPECT_TRUE(chipinfo_parse_hex("0x1F rest", &v));
    EXPECT_EQ(v, 0x1Fu);
    EXPECT_TRUE(chipinfo_parse_hex("ff=1", &v));
    EXPECT_EQ(v, 0xFFu);
    EXPECT_FALSE(chipinfo_parse_hex("zz", &v));
    EXPECT_FALSE(chipinfo_parse_hex("", &v));
    // This is 2 to the power 32, one more than 32 bits can hold. It is refused even where unsigned
    // long is wider.
    EXPECT_FALSE(chipinfo_parse_hex("100000000", &v));

    // The parser moves the cursor past what it has read and sets it to null after the last range,
    // so a loop can run until the cursor is null.
    const char *cur = "10-1F, 30-3F";
    uint32_t lo, hi;
    EXPECT_TRUE(chipinfo_parse_range(&cur, &lo, &hi));
    EXPECT_EQ(lo, 0x10u);
    EXPECT_EQ(hi, 0x1Fu);
    EXPECT_TRUE(chipinfo_parse_range(&cur, &lo, &hi));
    EXPECT_EQ(lo, 0x30u);
    EXPECT_EQ(cur, nullptr);
    // True means only that there was no syntax error. A null cursor and a text of mere separators
    // also succeed without giving a range, so lo and hi must not be relied on in these cases.
    EXPECT_TRUE(chipinfo_parse_range(&cur, &lo, &hi));   // a null cursor
    cur = " ,- ";
    EXPECT_TRUE(chipinfo_parse_range(&cur, &lo, &hi));
    EXPECT_EQ(cur, nullptr);
    cur = "20-10";
    EXPECT_FALSE(chipinfo_parse_range(&cur, &lo, &hi));
    cur = "20";
    EXPECT_FALSE(chipinfo_parse_range(&cur, &lo, &hi));

    std::vector<std::string> calls;
    auto add = [](void *c, uint32_t l, uint32_t h) {
        static_cast<std::vector<std::string> *>(c)->push_back("+" + std::to_string(l) + "-" + std::to_string(h));
    };
    auto rem = [](void *c, uint32_t l, uint32_t h) {
        static_cast<std::vector<std::string> *>(c)->push_back("-" + std::to_string(l) + "-" + std::to_string(h));
    };
    // A sign holds until the next one. 18-19 is removed because of its minus, and 20-21 without a
    // sign is removed too; the plus before 30-31 switches back to adding. A list starts in the
    // adding state.
    EXPECT_TRUE(chipinfo_parse_range_list("0x10-0x1F,-18-19,20-21,+30-31", &calls, add, rem));
    EXPECT_EQ(calls, (std::vector<std::string>{"+16-31", "-24-25", "-32-33", "+48-49"}));
    calls.clear();
    // The callbacks run while the text is being read, so the range before the bad item has already
    // been delivered when the call returns false. A caller must allow for a partly applied list.
    EXPECT_FALSE(chipinfo_parse_range_list("10-1F,20", &calls, add, rem));
    EXPECT_EQ(calls, (std::vector<std::string>{"+16-31"}));
    EXPECT_FALSE(chipinfo_parse_range_list("2-1", &calls, add, rem));
    EXPECT_FALSE(chipinfo_parse_range_list("g-1", &calls, add, rem));

    EXPECT_STREQ(chipinfo_skip_0x("0XAB"), "AB");
    EXPECT_STREQ(chipinfo_skip_0x("AB"), "AB");
    EXPECT_STREQ(chipinfo_arch_name(768), "ZIM18XV");
    EXPECT_STREQ(chipinfo_arch_name(-1), "ANY");
    EXPECT_EQ(chipinfo_arch_name(3), nullptr);
    EXPECT_TRUE(chip_name_is_safe("18x800"));
    EXPECT_TRUE(chip_name_is_safe("ZIM_16-x"));
    EXPECT_FALSE(chip_name_is_safe("../18x800"));
    EXPECT_FALSE(chip_name_is_safe("a/b"));
    EXPECT_FALSE(chip_name_is_safe("a b"));
}

TEST_F(ChipFiles, MakeMarksTestDevices)
{
    chipinfo *ci = load("[d]\n" + MID + "MAKE=Test\n", "d");
    ASSERT_NE(ci, nullptr);
    // MAKE sets the test mark and still remains readable as an ordinary value, unlike ALIAS, which
    // is taken out of the values.
    EXPECT_TRUE(chipinfo_is_test(ci));
    EXPECT_STREQ(chipinfo_get_value(ci, "MAKE"), "Test");
    EXPECT_TRUE(chipinfo_isArch(ci, 0x08));
    EXPECT_FALSE(chipinfo_isArch(ci, 0x30));
    chipinfo_free(ci);
}

}  // namespace
