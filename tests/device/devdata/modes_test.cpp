// Compatibility modes and pointer classes.
#include <gtest/gtest.h>

#include "tests/device/devdata/capture.h"
#include "device/cmode.h"
#include "device/pointers.h"

namespace {

TEST(Cmode, ShortNamesSelectOneMode)
{
    devdata2::capture_messages();
    EXPECT_EQ(cmode_set("zcf"), 64u);
    EXPECT_STREQ(cmode_name(), "Zenfold C Interface");
    // The argument is a mask, and one matching bit is enough: 64 | 1 fits both zcf and kvt, but
    // not j71e with 4.
    EXPECT_TRUE(cmode_is(64 | 1));
    // Setting a mode replaces the previous one; the bits do not add up.
    EXPECT_EQ(cmode_set("kvt"), 1u);
    EXPECT_TRUE(cmode_is(64 | 1));
    EXPECT_EQ(cmode_set("j71e"), 4u);
    EXPECT_FALSE(cmode_is(64 | 1));
    EXPECT_EQ(cmode_get(), 4u);
    EXPECT_TRUE(devdata2::captured().empty());

    // Names are case-sensitive; an unknown one leaves no mode at all.
    EXPECT_EQ(cmode_set("ZCF"), 0u);
    EXPECT_EQ(cmode_get(), 0u);
    EXPECT_EQ(cmode_name(), nullptr);
    EXPECT_FALSE(cmode_is(0xFF));
    ASSERT_EQ(devdata2::captured().size(), 1u);
    EXPECT_EQ(devdata2::captured()[0], "Unknown cmode (ZCF)\n");
    EXPECT_EQ(alert_error_count(), 0u);   // a raw line, not counted
    // The loop leaves the last row of the table selected, and the name checked after it depends on
    // that order.
    for (const cmode_row &row : cmode_table)
        EXPECT_EQ(cmode_set(row.short_name), row.bit) << row.short_name;
    EXPECT_STREQ(cmode_name(), "Quorra Embedded Workbench Compiler");
}

TEST(Pointers, SizesByIdAndClasses)
{
    // Ids start at 1 and the table at 0, so an entry must sit at its id minus 1. A row inserted or
    // moved breaks the lookup.
    for (uint32_t id = PTR_START; id <= PTR_END; id++)
        EXPECT_EQ(wex8_pointers[id - 1].ptr_id, id);
    struct {
        uint32_t id, size;
    } sizes[] = {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {24, 1}, {25, 2}, {26, 2}, {27, 1}, {31, 1}, {32, 2},
                 {33, 3}, {34, 2}, {35, 2}, {36, 3}, {37, 2}, {38, 3}, {39, 2}, {40, 1}, {55, 1}};
    for (auto c : sizes)
        EXPECT_EQ(ptr_getSize(c.id), c.size) << c.id;
    // Ids just outside the table give size 0.
    EXPECT_EQ(ptr_getSize(0), 0u);
    EXPECT_EQ(ptr_getSize(56), 0u);

    EXPECT_EQ(ptr_getClassBySize(1), 1u);
    EXPECT_EQ(ptr_getClassBySize(3), 3u);
    EXPECT_EQ(ptr_getClassBySize(4), (uint32_t)PTR_NULL);

    // For ZIM14 two banks share a class: bank / 2 + 4 below 32 (31 gives 19), then 40 + (bank -
    // 32) / 2 up to 63. For ZIM12 eight banks share one, 20 + bank / 8, and from 32 on there is
    // none.
    struct {
        uint32_t bank, zim14, zim12;
    } banks[] = {{0, 4, 20}, {1, 4, 20}, {7, 7, 20}, {8, 8, 21}, {31, 19, 23},
                 {32, 40, PTR_NULL}, {33, 40, PTR_NULL}, {63, 55, PTR_NULL}, {64, PTR_NULL, PTR_NULL}};
    for (auto b : banks) {
        EXPECT_EQ(ptr_getBankClassZIM14(b.bank), b.zim14) << b.bank;
        EXPECT_EQ(ptr_getBankClassZIM12(b.bank), b.zim12) << b.bank;
    }
}

}  // namespace
