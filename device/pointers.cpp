// Pointer classes.
#include "device/pointers.h"

#include "support/wexdebug.h"

// Maps pointer class ids to byte sizes and picks class ids from a size or a data bank number. The
// bank functions compute ids by arithmetic, so the row order here and their base numbers must
// change together.
const pointer_class wex8_pointers[PTR_END] = {
    // Generic classes by size.
    {1, 1}, {2, 2}, {3, 3},
    // Mid-range data banks 0-31, two banks per class.
    {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1},
    {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1}, {19, 1},
    // Baseline data banks, eight banks per class.
    {20, 1}, {21, 1}, {22, 1}, {23, 1},
    {24, 1}, {25, 2}, {26, 2}, {27, 1}, {28, 1}, {29, 1}, {30, 1}, {31, 1},
    {32, 2}, {33, 3}, {34, 2}, {35, 2}, {36, 3}, {37, 2}, {38, 3}, {39, 2},
    // Mid-range data banks 32-63, two banks per class.
    {40, 1}, {41, 1}, {42, 1}, {43, 1}, {44, 1}, {45, 1}, {46, 1}, {47, 1},
    {48, 1}, {49, 1}, {50, 1}, {51, 1}, {52, 1}, {53, 1}, {54, 1}, {55, 1},
};

uint32_t ptr_getSize(uint32_t id)
{
    // Ids start at 1, so PTR_NULL fails this test and gives size 0.
    if (id < PTR_START || id > PTR_END) {
        db_assert("id >= PTR_START && id <= PTR_END", __FILE__, __LINE__);
        return 0;
    }
    const pointer_class &row = wex8_pointers[id - 1];
    DB_ASSERT(row.ptr_id == id);
    return row.size;
}

uint32_t ptr_getClassBySize(uint32_t size)
{
    if (size >= 1 && size <= 3)
        return size;
    db_assert("size >= 1 && size <= 3", __FILE__, __LINE__);
    return PTR_NULL;
}

// Banks 0-31 give ids 4-19 and banks 32-63 give ids 40-55: bank 31 is 4 + 15 = 19, bank 33 is 40 +
// 0 = 40.
uint32_t ptr_getBankClassZIM14(uint32_t bank)
{
    if (bank < 32)
        return 4 + bank / 2;
    if (bank < 64)
        return 40 + (bank - 32) / 2;
    return PTR_NULL;
}

uint32_t ptr_getBankClassZIM12(uint32_t bank)
{
    return bank < 32 ? 20 + bank / 8 : PTR_NULL;
}
