// Target set-up: the temporary area carved from common RAM per family and
// stack model, the spaces' search orders and qualifiers, the registers left
// to the allocator and the float sizes.
#include <gtest/gtest.h>

#include <string>

#include "codegen/front/backend.h"
#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/regs.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/setup.h"
#include "device/chipinfo.h"
#include "support/bitset.h"
#include "support/vector.h"

namespace {

// Family bits as the prelude sets them.
uint32_t family_bits(uint32_t arch)
{
    // Any number not listed takes the default row, the only one without M_ZIMREGULAR. Kind 4
    // carries M_ZIM12E beside its own M_ZIM12IE, so a check for M_ZIM12E covers kinds 2 and 4
    // alike.
    switch (arch) {
    case 1: return M_ZIM12 | M_ZIMREGULAR | M_ZIM12COM;
    case 2: return M_ZIM12 | M_ZIMREGULAR | M_ZIM12E;
    case 4: return M_ZIM12 | M_ZIMREGULAR | M_ZIM12E | M_ZIM12IE | M_ZIM12COM;
    case 8: return M_ZIM14 | M_ZIMREGULAR | M_ZIMMID;
    default: return M_ZIM14 | M_ZIM14E;
    }
}

// Brings the target to the state it has at the start of a pass. The tests call it again for each
// device, then look their spaces up anew. Stack model, runtime flags and mode bits come in as
// arguments because they have to be in place before the spaces are described and the symbols set
// up.
void fresh_pass(const char *device, uint32_t model = STACK_COMPILED, uint32_t runtime = 0, uint32_t modes = 0)
{
    settings_reset();
    static const std::string ini = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini";
    cur_chip = chipinfo_get(ini.c_str(), device);
    ASSERT_NE(cur_chip, nullptr);
    // The bits are OR-ed in, so settings_reset has to come first: one test moves between families,
    // and the bits of the earlier chip must not stay set. The chip must also be known by now,
    // since its kind picks the bits.
    mode_word |= family_bits(chip_archCode()) | modes;
    data_stack_model = model;
    runtime_flags = runtime;
    setup_reset();
    rclass_reset();
    spacesDescribeDevice(cur_chip, nullptr);
    symInit();
}

// One device and stack model with the expected split of common RAM: btemp bytes for the temporary
// area, left bytes for variables. The two add up to the whole area, as 2 + 14 = 16 on the 16x100,
// unless a runtime flag takes a further share: 2 + 10 + 4.
struct Carve {
    const char *device;
    uint32_t model, runtime;
    uint32_t btemp, left, order;
};

TEST(TargetSetup, TemporaryAreaFromCommonRam)
{
    const Carve rows[] = {
        // mid-range, 16 bytes at 70h
        {"16x100", STACK_COMPILED, 0, 2, 14, 0},
        {"16x100", STACK_HYBRID, 0, 12, 4, 0},
        {"16x100", STACK_AUTOHYBRID | STACK_HYBRID, 0, 12, 4, 0},
        {"16x100", STACK_COMPILED, 0x8, 2, 10, 0},     // flp takes 4 more
        {"16x200", STACK_REENTRANT, 0, 12, 4, 0},
        // baseline, 8 bytes: all of it
        {"10x20", STACK_COMPILED, 0, 8, 0, 0},
        // enhanced baseline, 4 bytes: all of it; with interrupts the order stays
        {"12x60", STACK_COMPILED, 0, 4, 0, 0},
        // without interrupts the higher banks lack common memory
        {"12x50", STACK_COMPILED, 0, 4, 0, 500},
    };
    for (const Carve &r : rows) {
        fresh_pass(r.device, r.model, r.runtime);
        varspace *common = varspaceFind("COMMON");
        ASSERT_NE(common, nullptr) << r.device;
        EXPECT_EQ(btemp_size, r.btemp) << r.device << " model " << r.model;
        EXPECT_EQ(common->v_size, r.left) << r.device << " model " << r.model;
        // The space has already shrunk, so its new end is where the temporary area begins. On the
        // 16x100 with the compiled stack that is 70h + 14 = 7Eh; with twelve bytes taken it is 70h
        // + 4 = 74h.
        EXPECT_EQ(btemp_address, common->v_base + common->v_size) << r.device;
        // The 500 of the 12x50 lies above the 302 its BANK1 gets, so common memory ranks behind
        // that bank instead of ahead of it.
        EXPECT_EQ(common->v_order, r.order) << r.device;
        // Common memory belongs to no single bank, which -1 stands for.
        EXPECT_EQ(common->v_bank, -1);
        EXPECT_TRUE(btemp_used);
    }
}

TEST(TargetSetup, BankSpacesOrderAndQualifiers)
{
    // BANK3 is expected to rank before BANK2 on this device, so the orders are 1, 2, 5, 4 and not
    // the bank numbers plus one.
    fresh_pass("16x100");
    const struct {
        const char *name;
        uint32_t order;
        uint64_t qual;
    } rows[] = {{"BANK0", 1, QUAL_BANK0}, {"BANK1", 2, QUAL_BANK1}, {"BANK2", 5, QUAL_BANK2}, {"BANK3", 4, QUAL_BANK3}};
    for (const auto &r : rows) {
        varspace *s = varspaceFind(r.name);
        ASSERT_NE(s, nullptr) << r.name;
        EXPECT_EQ(s->v_order, r.order) << r.name;
        EXPECT_EQ(s->v_qualbits, r.qual) << r.name;
        // Wrapping the flags in a string compares their text; two plain character pointers would
        // be compared by address.
        EXPECT_EQ(std::string(s->v_idata->p_flags), "class=CODE,space=0,delta=2,noexec");
    }
    // the enhanced mid-range keeps bank 2 in bank order
    fresh_pass("16x200");
    EXPECT_EQ(varspaceFind("BANK2")->v_order, 3u);
    // baseline initial values live in the entry class
    fresh_pass("12x50");
    EXPECT_EQ(std::string(varspaceFind("BANK1")->v_idata->p_flags), "class=ENTRY,space=0,delta=2");
    EXPECT_EQ(varspaceFind("BANK1")->v_order, 302u);
}

TEST(TargetSetup, RegistersLeftToTheAllocator)
{
    // These are positions in the register table, where btemp+n is 11 + n, so btemp8 is 19. They
    // have to follow that table if it is renumbered.
    const uint32_t fsr1l = 4, btemp0 = 11, btemp1 = 12, btemp2 = 13, btemp8 = 19;
    fresh_pass("16x100");
    // The set of free registers depends on the device and stack model, so regs_init has to run
    // again after each fresh_pass.
    regs_init();
    EXPECT_FALSE(bitset_contains(cg_availRegs, btemp0));
    EXPECT_TRUE(bitset_contains(cg_availRegs, btemp1)) << "the mid-range keeps btemp+1";
    // With the compiled stack this device has a temporary area of two bytes, so btemp+2 would lie
    // outside it.
    EXPECT_FALSE(bitset_contains(cg_availRegs, btemp2));
    EXPECT_TRUE(bitset_contains(cg_availRegs, fsr1l));
    fresh_pass("16x200");
    regs_init();
    EXPECT_FALSE(bitset_contains(cg_availRegs, btemp1));
    // a software stack takes FSR1 and leaves the twelve bytes to the code
    fresh_pass("16x100", STACK_REENTRANT);
    regs_init();
    EXPECT_FALSE(bitset_contains(cg_availRegs, fsr1l));
    // btemp+8 exists only because the reentrant model enlarges the area from two bytes to twelve.
    EXPECT_TRUE(bitset_contains(cg_availRegs, btemp8));
}

TEST(TargetSetup, FloatSizesFollowTheModeBits)
{
    // The float bit widens double as well, so double never ends up narrower than float. The double
    // bit alone, tried next, leaves float at three bytes.
    fresh_pass("16x100", STACK_COMPILED, 0, M_IEEE_FLT);
    EXPECT_EQ(type_float->t_size, 4u);
    EXPECT_EQ(type_double->t_size, 4u);
    fresh_pass("16x100", STACK_COMPILED, 0, M_IEEE_DBL);
    EXPECT_EQ(type_float->t_size, 3u);
    EXPECT_EQ(type_double->t_size, 4u);
}

}    // namespace

TEST(TargetSetup, EmulatorNumberFromTheProcessorOption)
{
    vector *words = VEC_CREATE();
    // The vector takes non-const pointers, but this word is a literal, so the parser may read it
    // and must not write to it.
    vec_append(words, const_cast<char *>("DORVEX=3"));
    // Cleared first so that a true value afterwards can only come from the parse.
    debugger_on = 0;
    popt_parseDebugger(words);
    EXPECT_TRUE(debugger_on);
    EXPECT_EQ(debugger_number, 3u);
    vec_destroy(words);
    debugger_on = 0;
}

TEST(TargetSetup, TopBankBitForTheDelayCode)
{
    const struct {
        const char *device;
        uint32_t top;
    } rows[] = {{"10x20", 0}, {"12x50", 1}, {"16x100", 1}, {"16x300", 1}};
    // One function record serves all rows. It lives on this test's stack, which is why
    // cur_function is set back to null at the end.
    symbol fn{};
    for (const auto &r : rows) {
        fresh_pass(r.device);
        cur_function = &fn;
        // The base case: a function that is not reentrant, with its frame in bank 0. Each later
        // step changes one condition and expects 0. The 10x20 gives 0 even here.
        fn.s_track = 0;
        func_frameBank = 0;
        EXPECT_EQ(chip_topBankReent(), r.top) << r.device;
        func_frameBank = BANK_COMMON;    // autos in common memory
        EXPECT_EQ(chip_topBankReent(), 0u) << r.device;
        // Puts the frame back in bank 0, so that the next 0 is due to the reentrant flag and not
        // to common memory.
        func_frameBank = 0;
        fn.s_track = TR_REENTRANT;
        EXPECT_EQ(chip_topBankReent(), 0u) << r.device;
    }
    cur_function = nullptr;
}
