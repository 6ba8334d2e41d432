// Core registers by address and the device queries.
#include "tests/assembler/units/fixture.h"

#include <fstream>
#include <sstream>

#include "device/chipinfo.h"
#include "assembler/sfrs.h"
#include "support/wexinstdir.h"

using SfrTest = AsmTest;

namespace {
// Everything but the offset is zero, which makes a plain absolute operand; tests needing a
// relocatable one change v_rtype afterwards.
asm_value constant(int64_t address)
{
    asm_value v{};
    v.v_offs = address;
    return v;
}
}  // namespace

// Addresses come from sfr_address and go back through the predicates, so the lookup by register
// and the tests by operand must agree on the loaded device.
TEST_F(SfrTest, CoreRegistersOfTheDevice)
{
    load_device("18x400");
    EXPECT_EQ(sfr_address(SFR_WREG), 0xFE8u);
    EXPECT_EQ(sfr_address(SFR_STATUS), 0xFD8u);
    // Indexes 0 and 38 have no register and answer address 0.
    EXPECT_EQ(sfr_address(0), 0u);
    EXPECT_EQ(sfr_address(38), 0u);
    EXPECT_STREQ(sfr_name(0xFD8), "status");
    EXPECT_EQ(sfr_name(0x123), nullptr);

    asm_value postinc1 = constant(sfr_address(SFR_POSTINC1));
    // The answer is the FSR number plus one: 2 for POSTINC1 and 3 for PLUSW2.
    EXPECT_EQ(sfr_indirect_fsr(&postinc1), 2);
    EXPECT_TRUE(sfr_is_postinc(&postinc1));
    EXPECT_TRUE(sfr_is_indirect(&postinc1));
    EXPECT_FALSE(sfr_is_postdec(&postinc1));
    asm_value plusw2 = constant(sfr_address(SFR_PLUSW2));
    EXPECT_EQ(sfr_indirect_fsr(&plusw2), 3);
    EXPECT_TRUE(sfr_is_plusw(&plusw2));
    asm_value wreg = constant(0xFE8), status = constant(0xFD8), bsr = constant(sfr_address(SFR_BSR));
    EXPECT_TRUE(sfr_is_wreg(&wreg));
    EXPECT_TRUE(sfr_is_status(&status));
    EXPECT_TRUE(sfr_is_bsr(&bsr));
    asm_value tosl = constant(sfr_address(SFR_TOSL)), pcl = constant(sfr_address(SFR_PCL));
    EXPECT_TRUE(sfr_is_tos(&tosl));
    EXPECT_TRUE(sfr_is_pc(&pcl));

    // relocatable and negative operands answer no
    asm_value reloc = wreg;
    // The offset is still 0xFE8, but the operand now depends on a symbol, so the offset alone does
    // not say where it ends up.
    reloc.v_rtype = VK_SYMBOL;
    // In 12 bits -24 would read as 0xFE8, the address of WREG, so a negative offset must be
    // rejected before any truncation.
    asm_value negative = constant(-24);
    EXPECT_FALSE(sfr_is_wreg(&reloc));
    EXPECT_FALSE(sfr_is_known(&negative));
    EXPECT_FALSE(sfr_is_known(nullptr));

    // any address of the access SFR area is known
    asm_value other = constant(0xF80), ram = constant(0x100);
    EXPECT_TRUE(sfr_is_known(&other));
    EXPECT_FALSE(sfr_is_known(&ram));
}

TEST_F(SfrTest, ARegisterTheDeviceLacks)
{
    // the 18x400 section without PLUSW2
    std::ifstream in(std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc-18.ini");
    std::ostringstream out;
    std::string line;
    bool in_section = false;
    // Copies one section of the device file. A header line switches in_section on or off before
    // the copy test, so the wanted header is kept and the next one ends the copying.
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            in_section = line == "[18x400]";
        // rfind from position 0 is a starts-with test, so only the PLUSW2 line is dropped.
        if (in_section && line.rfind("SFR=PLUSW2,", 0) != 0)
            out << line << "\n";
    }
    std::string path = source("lacks.ini", out.str());
    load_device("18x400", path);
    EXPECT_EQ(sfr_address(SFR_PLUSW2), 0u);
    EXPECT_NE(sfr_address(SFR_PLUSW1), 0u);
    // A register the device lacks has address 0, so an operand at address 0 would match it if the
    // predicate compared addresses alone. The name lookup below has to avoid the same confusion.
    asm_value zero = constant(0);
    EXPECT_FALSE(sfr_is_plusw(&zero));
    EXPECT_EQ(sfr_name(0), nullptr);
}

TEST_F(SfrTest, DeviceQueries)
{
    load_device("18x400");
    EXPECT_STREQ(chip_name(), "18x400");
    EXPECT_TRUE(chip_arch_is(0x380));
    EXPECT_FALSE(chip_arch_is(0x100));
    EXPECT_EQ(chip_arch_bits(), 128u);
    EXPECT_TRUE(is_useridmem(0x200000));
    EXPECT_FALSE(is_useridmem(0x300000));
    EXPECT_TRUE(is_configmem(0x300000));
    EXPECT_TRUE(is_sfr_common(0xF60));
    EXPECT_FALSE(is_sfr_common(0x5F));
    // 0x5F and 0x60 lie on either side of the border: the first is still in the access bank, the
    // second is not.
    EXPECT_TRUE(is_access_addr(0x5F));
    EXPECT_FALSE(is_access_addr(0x60));
    EXPECT_TRUE(take_messages().empty());

    load_device("18x500");   // the table is made once per run
    // The answer moves from 128 to 256, so queries follow the device loaded last.
    EXPECT_EQ(chip_arch_bits(), 256u);
}

// The input position does not move between the three queries, so together they raise a single 814.
// Each still returns a usable answer: the name "none", or false.
TEST_F(SfrTest, QueriesWithoutADeviceReportOncePerPosition)
{
    EXPECT_STREQ(chip_name(), "none");
    EXPECT_FALSE(chip_arch_is(0x380));
    EXPECT_FALSE(is_access_addr(0));
    EXPECT_EQ(take_numbers(), std::vector<unsigned>{814});
}

TEST_F(SfrTest, SourcePathsInLibraryMode)
{
    std::string root = std::string(WEX_STAGE_VERSION_DIR) + "/..";
    ASSERT_EQ(wexinstdir_set(WEX_STAGE_VERSION_DIR), 0);
    const char *inst = wexinstdir(WEXINSTDIR_ROOT);
    ASSERT_NE(inst, nullptr);
    std::string under = std::string(inst) + "/v2.29/sources/lib.as";
    EXPECT_STREQ(source_path_for_debug(under.c_str()), under.c_str());   // not in library mode
    set_library_mode(true);
    // Library mode removes the installation directory and the slash after it.
    EXPECT_STREQ(source_path_for_debug(under.c_str()), "v2.29/sources/lib.as");
    EXPECT_STREQ(source_path_for_debug("rel/x.as"), "rel/x.as");
    EXPECT_STREQ(source_path_for_debug("/elsewhere/x.as"), "/elsewhere/x.as");
    // Begins with the same characters as the installation directory but is a different directory,
    // so a bare prefix comparison would shorten it wrongly.
    std::string sibling = std::string(inst) + "x/y.as";
    EXPECT_STREQ(source_path_for_debug(sibling.c_str()), sibling.c_str());
    // The library mode and the installation directory outlast the test body, so both are put back.
    set_library_mode(false);
    wexinstdir_reset();
}
