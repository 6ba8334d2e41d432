// The high-end build of the type, symbol and space modules: its own tables,
// psect identifiers, const mask and the spaces of the high-end devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/alert.h"
#include "device/chipinfo.h"
#include "device/lists.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/spaces.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "support/vector.h"

namespace {

// The argument is passed by value before settings_reset runs, so a caller may hand in
// device_memspaces itself and have the same list put back afterwards. The description and the
// source position are set ahead of symInit, so it starts with them in place.
void fresh_pass(memspace *desc)
{
    settings_reset();
    device_memspaces = desc;
    cur_file = sc_intern("main.c");
    cur_line = 1;
    symInit();
}

TEST(Cgzim18Types, TablesOfTheHighEndBuild)
{
    // A null description is enough here, since the checks below look at types and qualifiers and
    // at no memory space.
    fresh_pass(nullptr);
    EXPECT_EQ(basic_types_count, 23u);
    EXPECT_EQ(qual_table_count, 35u);
    // The count leaves out the closing row, so indexing with it reads the null-named terminator.
    EXPECT_EQ(qual_table[qual_table_count].name, nullptr);
    struct Row {
        char letter;
        uint32_t mask;
    } letters[] = {{'C', 0x200000}, {'V', 0x2}, {'W', 0x8000}, {'Z', 0x40000}, {'P', 0x400000},
                   {'M', 0x800000}, {'O', 0x1000000}, {'E', 0x4000002}, {'B', 0x100000}, {'D', 0}};
    // E's mask contains V's bit 0x2 as well as its own, while D maps to no bit at all.
    for (const Row &r : letters)
        EXPECT_EQ(get_qual(r.letter), r.mask) << r.letter;
    // Type strings use the high-end letters; string literals are const by its mask.
    ctype *t = typeFromString("CWuc");
    // The two prefix letters are or-ed together: C 0x200000 | W 0x8000 = 0x208000.
    EXPECT_EQ(typeQualMask(t), 0x208000u);
    EXPECT_EQ(typeQualMask(type_string), 0x200000u);
    // The rows the two builds share keep their place, so lookups agree.
    EXPECT_EQ(typeFindBasic(3, 1), typeFromString("m"));
    EXPECT_EQ(typeSize(typeFromString("fx")), 3u);
    // 70000 is above 65535, the most two unsigned bytes hold, so three are needed.
    EXPECT_EQ(intSizeForValue(70000), 3u);
    // Data pointers start at three bytes until they are classified.
    EXPECT_EQ(typeSize(typeFromString("*c")), 3u);
}

TEST(Cgzim18Spaces, SpacesOfEachHighEndDevice)
{
    struct Row {
        const char *device;
        const char *top_bank;
        uint32_t eeprom;
    } rows[] = {{"18x400", "BANK5", 0x100}, {"18x500", "BANK31", 0x400}, {"18x800", "BANK13", 0x100},
                {"18x900", "BANK63", 0}};
    const std::string path = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc-18.ini";
    for (const Row &r : rows) {
        chipinfo *chip = chipinfo_get(path.c_str(), r.device);
        // A failed ASSERT leaves the whole test, so the devices after this row would go unchecked.
        ASSERT_NE(chip, nullptr) << r.device;
        settings_reset();
        // The description is built after a reset and left in device_memspaces, from where the next
        // line carries it through the second reset.
        spacesDescribeDevice(chip, nullptr);
        fresh_pass(device_memspaces);
        varspace *b0 = varspaceFind("BANK0");
        ASSERT_NE(b0, nullptr) << r.device;
        EXPECT_EQ(b0->v_base, 0x60u) << r.device;
        // Bank 0 runs from 0x60 up to 0x100; its 0xA0 bytes and the 0x60 of COMMON add up to one
        // full 0x100 bank.
        EXPECT_EQ(b0->v_size, 0xA0u) << r.device;
        EXPECT_EQ(b0->v_qualbits, 0x8000u) << r.device;
        EXPECT_EQ(b0->v_bss->p_id, 35u) << r.device;
        EXPECT_EQ(b0->v_cstack->p_id, 34u) << r.device;
        // The bit psect is reached through the bss psect's p_next link, and its id is 35 + 4096 =
        // 4131.
        EXPECT_EQ(b0->v_bss->p_next->p_id, 4131u) << r.device;
        EXPECT_STREQ(b0->v_bss->p_next->p_name, "bitbssBITBANK0") << r.device;
        varspace *top = varspaceFind(r.top_bank);
        ASSERT_NE(top, nullptr) << r.device;
        EXPECT_EQ(top->v_size, 0x100u) << r.device;
        EXPECT_EQ(top->v_qualbits, 0u) << r.device;
        varspace *common = varspaceFind("COMMON");
        ASSERT_NE(common, nullptr) << r.device;
        EXPECT_EQ(common->v_size, 0x60u) << r.device;
        EXPECT_EQ(common->v_qualbits, uint32_t(QUAL_NEAR)) << r.device;
        varspace *ee = varspaceFind("EEDATA");
        // A size of 0 in the row means the lookup must find no EEDATA space, not an empty one.
        if (r.eeprom) {
            ASSERT_NE(ee, nullptr) << r.device;
            EXPECT_EQ(ee->v_size, r.eeprom) << r.device;
            // This is E's mask 0x4000002 without the bit it shares with V.
            EXPECT_EQ(ee->v_qualbits, 0x4000000u) << r.device;
        } else {
            EXPECT_EQ(ee, nullptr) << r.device;
        }
    }
}

}  // namespace
