// Temporary-label references resolve from the referring statement.
#include <gtest/gtest.h>

#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "assembler/tlab.h"

namespace {

// Five statements are linked by hand into one psect, so each lookup depends only on list order:
// 414 searches ahead of the referring statement, 415 behind it.
TEST(TemporaryLabels, NearestInEachDirection)
{
    asm_sym psect{};
    asm_psect *p = psect_record(&psect);
    asm_stmt s[5]{};
    // 1: / ref / 1: / 2: / ref
    uint32_t types[] = {416, 274, 416, 416, 274};
    uint64_t nums[] = {1, 0, 1, 2, 0};
    asm_stmt *at = &p->head;
    for (int i = 0; i < 5; ++i) {
        s[i].op_type = types[i];
        s[i].op_tnum = nums[i];
        link_stmt_after(at, &s[i]);
        // Moving the anchor keeps list order equal to array order; linking each after the head
        // would reverse it.
        at = &s[i];
    }
    EXPECT_EQ(tlab_find(&s[1], 1, 414), &s[2]);
    EXPECT_EQ(tlab_find(&s[1], 1, 415), &s[0]);
    EXPECT_EQ(tlab_find(&s[4], 1, 415), &s[2]);
    EXPECT_EQ(tlab_find(&s[4], 1, 414), nullptr);   // error 803, nothing ahead
    // Label 2 exists, but only ahead at s[3], so searching backward finds nothing.
    EXPECT_EQ(tlab_find(&s[0], 2, 415), nullptr);
}

}  // namespace
