// Memory classes: specifications in the linker's "-A" form (to ranges or to
// their fatal message), the linker text of free ranges, block search, psects
// and unit conversion.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/lists.h"
#include "tests/tools/run/run.h"
#include "support/vector.h"

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// Copies the bounds in list order so that lists can be compared by value. A null list becomes an
// empty vector, and the nodes stay with their owner.
Ranges to_vec(const memrange *r)
{
    Ranges out;
    for (; r; r = r->next)
        out.emplace_back(r->lo, r->hi);
    return out;
}

// Fatal messages end the process, so those cases run in this separate program and are judged by
// its exit status and output.
const std::string PROBE = std::string(WEX_TEST_BIN_DIR) + "/wex-probe-cg";

struct SpecCase {
    const char *spec;
    Ranges ranges;
    uint32_t load, bound;
};

TEST(ASpec, ItemsBecomeClassRanges)
{
    // A repeat count lays equal chunks end to end: 0-0FFhx4 steps by 100h and ends at 3FFh.
    // Suffixes o and q are octal, so 10o-17q is 8 to 15. In 20h-2Fh-40h/100h the third number
    // becomes the bound and the one after the slash the load address.
    const SpecCase cases[] = {
        {"1,CODE:2@CODE=0-7FFh", {{0, 0x7FF}}, 0, 0},
        {"1,CODE:2@CODE=0-0FFhx4", {{0, 0xFF}, {0x100, 0x1FF}, {0x200, 0x2FF}, {0x300, 0x3FF}}, 0, 0},
        {"1,CODE:2@CODE=10-20d", {{10, 20}}, 0, 0},
        {"1,CODE:2@CODE=0x10-0x1F*2", {{0x10, 0x1F}, {0x20, 0x2F}}, 0, 0},
        {"1,CODE:2@CODE=10o-17q,20h-2Fh-40h/100h", {{8, 15}, {0x20, 0x2F}}, 0x100, 0x40},
        {"1,CODE:2@CODE=0FFFFFF00h-0FFFFFFFFh", {{0xFFFFFF00, 0xFFFFFFFF}}, 0, 0},
        // A range that fits once but not twice cannot be repeated.
        {"1,CODE:2@CODE=0-7FFFFFFFhx2", {{0, 0x7FFFFFFF}, {0x80000000, 0xFFFFFFFF}}, 0, 0},
    };
    for (const SpecCase &c : cases) {
        memspace *spaces = nullptr;
        memclass *cls = parse_A_spec(c.spec, &spaces);
        ASSERT_NE(cls, nullptr) << c.spec;
        EXPECT_EQ(to_vec(cls->ranges), c.ranges) << c.spec;
        EXPECT_EQ(cls->load, c.load) << c.spec;
        EXPECT_EQ(cls->bound, c.bound) << c.spec;
        EXPECT_STREQ(spaces->name, "CODE");
        EXPECT_EQ(spaces->number, 1u);
        EXPECT_EQ(spaces->kind, 2u);
        EXPECT_EQ(cls->flags, 2u);
        EXPECT_EQ(cls->width, 2u);
        // The class belongs to the space list and is not freed on its own, so every check on cls
        // has to come before this call.
        space_list_free(spaces);
    }
}

TEST(ASpec, RepeatedSpecsShareSpaceAndClass)
{
    // All three calls get the same list head. The third finds the existing space and BANK0 and
    // appends its range there, which is why the pointer it returns equals the first class.
    memspace *spaces = nullptr;
    parse_A_spec("0,RAM:1@BANK0=20h-7Fh", &spaces);
    parse_A_spec("0,RAM:1@BANK1=0A0h-0EFh", &spaces);
    memclass *again = parse_A_spec("0,RAM:1@BANK0=100h-10Fh", &spaces);
    EXPECT_EQ(spaces->next, nullptr);
    EXPECT_EQ(again, spaces->classes);
    EXPECT_EQ(to_vec(again->ranges), (Ranges{{0x20, 0x7F}, {0x100, 0x10F}}));
    // Space names are found without regard to case.
    EXPECT_EQ(spaces_find(spaces, "ram"), spaces);
    EXPECT_EQ(spaces_find_class(spaces, "BANK1"), spaces->classes->next);
    vector *found = VEC_CREATE();
    // The name works as a prefix here: "BANK" collects both BANK0 and BANK1.
    spaces_find_classes(spaces, "BANK", found);
    EXPECT_EQ(vec_size(found), 2u);
    vec_destroy(found);
    // The last argument selects the space by number. 0xA0 lies in BANK1 of space 0, so number 1
    // finds nothing, while 0xFFFFFFFF accepts any space.
    EXPECT_TRUE(spaces_contain(0xA0, spaces, 0));
    EXPECT_FALSE(spaces_contain(0xA0, spaces, 1));
    EXPECT_TRUE(spaces_contain(0xA0, spaces, 0xFFFFFFFF));
    space_list_free(spaces);
}

// The message is searched for as a substring of the error output, so it may leave out whatever
// follows it.
struct BadSpec {
    const char *spec;
    const char *message;
};

// Each malformed specification ends the run with its own fatal message; an
// inverted or overflowing range is one of them, never an abort.
TEST(ASpec, MalformedSpecificationsAreFatalMessages)
{
    const BadSpec cases[] = {
        {"1,CODE:2@CODE=0-7FF", "(445) bad high address"},         // no suffix: decimal
        {"1,CODE:2@CODE=20h-10h", "(445) bad high address"},       // inverted
        {"1,CODE:2@CODE=0-100000000h", "(445) bad high address"},  // beyond 32 bits
        {"1,CODE:2@CODE=0-0FFFFFFFFhx2", "(448) bad repeat count"},
        {"1,CODE:2@CODE=0-0FFhx0", "(448) bad repeat count"},
        {"1,CODE:2@CODE=0-0FFhxz", "(448) bad repeat count"},
        {"1,CODE:2@CODE", "(442) missing address"},
        {"1,CODE:2@CODE=", "(442) missing address"},
        {"1,CODE:2@CODE=0-1,", "(442) missing address"},
        {"1,CODE:2@CODE=18o-20o", "(443) bad low address"},
        {"1,CODE:2@CODE=10", "(444) expected \"-\""},
        {"1,CODE:2@CODE=0-1-g", "(446) bad overrun address"},
        {"1,CODE:2@CODE=0-1/", "(447) bad load address"},
        {"1,CODE:2@CODE=0-1;", "(449) syntax error in -A spec: ;"},
        {"CODE:2@CODE=0-1", "(449) syntax error"},
        {"1,CODE@CODE=0-1", "(449) syntax error"},
    };
    for (const BadSpec &c : cases) {
        // Exit status 1 together with the message tells an orderly fatal end from a crash or a
        // failed assertion.
        wextest::RunResult r = wextest::run({PROBE, "aspec", c.spec});
        EXPECT_EQ(r.status, 1) << c.spec;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.spec << ": " << r.err;
        EXPECT_EQ(r.err.find("Assert"), std::string::npos) << c.spec;
    }
}

TEST(BlockSearch, UnknownModeIsFatal)
{
    // The last two arguments are the block size and the search mode. Mode 1 finds the lowest 16
    // addresses, 0 to F; mode 4 is not accepted and must end the run rather than return no block.
    wextest::RunResult r = wextest::run({PROBE, "freeblock", "1,CODE:2@CODE=0-0FFh", "16", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0-F\n");
    r = wextest::run({PROBE, "freeblock", "1,CODE:2@CODE=0-0FFh", "16", "4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(1314) illegal action in memory allocation"), std::string::npos) << r.err;
}

TEST(ASpec, ProbeWritesTheLinkerTextBack)
{
    // The four chunks made by x4 are folded back into one item. 400h-47Fh follows directly but has
    // another size, so it starts an item of its own.
    wextest::RunResult r = wextest::run({PROBE, "aspec", "1,CODE:2@CODE=0-0FFhx4,400h-47Fh"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-ACODE=00h-0FFhx4,0400h-047Fh\n"), std::string::npos) << r.out;
}

struct TextCase {
    const char *what;
    Ranges ranges, inuse;
    uint32_t load, bound;
    const char *text;
};

TEST(LinkerText, FreeRangesInTheSpecificationForm)
{
    // The load address is written as an offset added to the start: 10h with 100h gives 0110h. In a
    // run it precedes the repeat count. A bound of 4 is written as the last address of the first
    // piece, 10h + 4 - 1 = 13h.
    const TextCase cases[] = {
        {"nothing free", {{0, 0xFF}}, {{0, 0xFF}}, 0, 0, ""},
        {"single", {{0x20, 0x7F}}, {}, 0, 0, "-ABANK=020h-07Fh"},
        {"run of equal chunks", {{0, 0xFF}, {0x100, 0x1FF}, {0x200, 0x2FF}}, {}, 0, 0, "-ABANK=00h-0FFhx3"},
        {"gap breaks the run", {{0, 0xFF}, {0x200, 0x2FF}}, {}, 0, 0, "-ABANK=00h-0FFh,0200h-02FFh"},
        {"in use leaves the rest", {{0, 0xFF}}, {{0, 0x0F}}, 0, 0, "-ABANK=010h-0FFh"},
        {"load offset", {{0x10, 0x1F}}, {}, 0x100, 0, "-ABANK=010h-01Fh/0110h"},
        {"load offset on a run", {{0, 0xF}, {0x10, 0x1F}}, {}, 0x100, 0, "-ABANK=00h-0Fh/0100hx2"},
        {"bound", {{0x10, 0x1F}}, {}, 0, 4, "-ABANK=010h-013h-01Fh"},
    };
    for (const TextCase &c : cases) {
        memspace *spaces = nullptr;
        memspace tmpl{};
        tmpl.name = "RAM";
        memspace *s = space_find_or_add(&spaces, &tmpl);
        memclass *cls = class_find_or_add(s, "BANK", 0, c.load, c.bound, 1);
        // The whole form keeps adjacent chunks apart. If they were merged, 0-FFh, 100h-1FFh and
        // 200h-2FFh would become one range and the x3 could not be produced.
        for (auto [lo, hi] : c.ranges)
            class_add_range_whole(cls, MEM_RANGES, lo, hi);
        for (auto [lo, hi] : c.inuse)
            class_add_range(cls, MEM_INUSE, lo, hi, 0);
        EXPECT_STREQ(class_to_linker_text(cls, "-A", "BANK"), c.text) << c.what;
        space_list_free(spaces);
    }
}

// BANK has three free ranges of different sizes, so the chosen address shows which range a search
// took. BANK_ALIAS has no ranges and is there to show that allocation marks reach the other
// classes of the space.
class OneClass : public testing::Test {
protected:
    void SetUp() override
    {
        memspace tmpl{};
        tmpl.name = "RAM";
        space = space_find_or_add(&spaces, &tmpl);
        cls = class_find_or_add(space, "BANK", 0, 0, 0, 1);
        other = class_find_or_add(space, "BANK_ALIAS", 0, 0, 0, 1);
        class_add_range_whole(cls, MEM_RANGES, 0x20, 0x2F);    // 16
        class_add_range_whole(cls, MEM_RANGES, 0x40, 0x47);    // 8
        class_add_range_whole(cls, MEM_RANGES, 0x60, 0x63);    // 4
    }
    void TearDown() override { space_list_free(spaces); }
    memspace *spaces = nullptr;
    memspace *space = nullptr;
    memclass *cls = nullptr;
    memclass *other = nullptr;
};

TEST_F(OneClass, BlockSearchPrefersAnExactFitAndMarksEveryClass)
{
    // The range of 8 at 0x40 wins although the larger one at 0x20 comes first. The block returned
    // is the caller's to free, in this mode too.
    memrange *b = class_find_free_block(space, cls, 8, MEM_LOOK);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(to_vec(b), (Ranges{{0x40, 0x47}}));
    range_free(b);
    EXPECT_EQ(cls->inuse, nullptr);   // looking changes nothing
    EXPECT_EQ(cls->pending, nullptr);

    // Without an exact fit the block comes from the low end of 0x20-0x2F, even though the range of
    // 8 at 0x40 would leave less over.
    b = class_find_free_block(space, cls, 6, MEM_ALLOCATE);
    EXPECT_EQ(to_vec(b), (Ranges{{0x20, 0x25}}));
    range_free(b);
    EXPECT_EQ(to_vec(other->inuse), (Ranges{{0x20, 0x25}}));

    b = class_find_free_block_aligned(space, cls, 4, MEM_RESERVE, 1);
    EXPECT_EQ(to_vec(b), (Ranges{{0x60, 0x63}}));   // exact fit wins over the top of a larger one
    range_free(b);
    // With the last argument 1 the block is cut from the top, so 2 addresses out of 0x26-0x2F give
    // 0x2E-0x2F.
    b = class_find_free_block_aligned(space, cls, 2, MEM_RESERVE, 1);
    EXPECT_EQ(to_vec(b), (Ranges{{0x2E, 0x2F}}));
    range_free(b);
    // A request larger than any range gives null and leaves the lists as they were.
    EXPECT_EQ(class_find_free_block(space, cls, 100, MEM_ALLOCATE), nullptr);

    // Reserved blocks wait in the pending list until this call moves them to the in-use list,
    // beside the block that was allocated directly.
    space_commit_pending(space);
    EXPECT_EQ(cls->pending, nullptr);
    EXPECT_EQ(to_vec(cls->inuse), (Ranges{{0x20, 0x25}, {0x2E, 0x2F}, {0x60, 0x63}}));
    // What remains is 0x26-0x2D and 0x40-0x47, 8 addresses each; 0x60-0x63 is fully taken.
    EXPECT_EQ(class_free_size(cls), 8u + 8u);
    EXPECT_EQ(class_lowest_free(cls), 0x26u);
    EXPECT_EQ(class_highest_free(cls), 0x47u);
    memrange r{0x26, 0x2D, nullptr};
    EXPECT_TRUE(class_range_free(&r, cls));
    // One address further reaches the reserved 0x2E, and a range is free only if all of it is.
    r.hi = 0x2E;
    EXPECT_FALSE(class_range_free(&r, cls));
}

TEST_F(OneClass, LargestAndSmallestFree)
{
    memrange *big = class_largest_free(space, cls);
    EXPECT_EQ(to_vec(big), (Ranges{{0x20, 0x2F}}));
    range_free(big);
    memrange *small = class_smallest_free(cls);
    EXPECT_EQ(to_vec(small), (Ranges{{0x60, 0x63}}));
    range_free(small);
    // This covers all three ranges and the gaps between them, leaving the class with nothing free.
    class_add_range(cls, MEM_INUSE, 0x20, 0x63, 0);
    // A full class is reported differently by each query: the largest comes back as the whole
    // 32-bit range, the smallest as null and the lowest address as 0xFFFFFFFF. A caller has to
    // test for the form its own query uses.
    big = class_largest_free(space, cls);
    EXPECT_EQ(to_vec(big), (Ranges{{0, 0xFFFFFFFF}}));
    range_free(big);
    EXPECT_EQ(class_smallest_free(cls), nullptr);
    EXPECT_EQ(class_lowest_free(cls), 0xFFFFFFFFu);
}

TEST_F(OneClass, RestrictTakesACopyOfTheInUseList)
{
    class_add_range_whole(other, MEM_RANGES, 0x28, 0x44);
    class_add_range(other, MEM_INUSE, 0x30, 0x31, 0);
    // The ranges become the overlap of both classes: 0x28-0x44 cuts 0x20-0x2F and 0x40-0x47 short
    // and drops 0x60-0x63.
    class_restrict(cls, other, 1);
    EXPECT_EQ(to_vec(cls->ranges), (Ranges{{0x28, 0x2F}, {0x40, 0x44}}));
    EXPECT_EQ(to_vec(cls->inuse), (Ranges{{0x30, 0x31}}));
    EXPECT_NE(cls->inuse, other->inuse);
    class_add_range(other, MEM_INUSE, 0x2F, 0x32, 0);   // merging frees the other's node
    EXPECT_EQ(to_vec(cls->inuse), (Ranges{{0x30, 0x31}}));
}

TEST_F(OneClass, EveryStrideAndRebase)
{
    memclass *page = class_find_or_add(space, "PAGE", 0, 0, 0, 1);
    class_add_range_whole(page, MEM_RANGES, 0, 0x3FF);
    // The block is repeated every 0x100 while it stays within the class, so 0-0x3FF takes four.
    class_add_range_every(page, MEM_INUSE, 0, 0xF, 0x100);
    EXPECT_EQ(to_vec(page->inuse), (Ranges{{0, 0xF}, {0x100, 0x10F}, {0x200, 0x20F}, {0x300, 0x30F}}));
    // The old address must be the start of a range. 0x41 lies inside the moved range's old place
    // but starts nothing, so it gives null.
    memrange *moved = class_rebase_range(cls, 0x40, 0x50, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(to_vec(moved).front(), (std::pair<uint32_t, uint32_t>{0x50, 0x57}));
    EXPECT_EQ(class_rebase_range(cls, 0x41, 0x50, 0), nullptr);
}

TEST_F(OneClass, CopiesAreDeep)
{
    class_add_psect(cls, "text", 1, "CODE", 0x20, 0, 4);
    memspace *copy = space_list_copy(spaces);
    memclass *c = space_find_class(copy, "BANK");
    ASSERT_NE(c, nullptr);
    // The copied class has to point back to the copied space, or it would still refer to the
    // original list.
    EXPECT_EQ(c->space, copy);
    EXPECT_NE(c->ranges, cls->ranges);
    EXPECT_EQ(to_vec(c->ranges), to_vec(cls->ranges));
    EXPECT_NE(c->psects, cls->psects);
    // The fixture frees the original list afterwards, so a node shared by both lists would be
    // freed twice.
    space_list_free(copy);
}

TEST_F(OneClass, PsectsAddUpdateAndInsert)
{
    // A psect without a size is a placeholder: the next add of that name fills in size and
    // address, here 0x100 becoming 0x20. The flags 5 and the null text passed then do not replace
    // 1 and "CODE".
    class_add_psect(cls, "text0", 1, "CODE", 0x100, 0, 0);
    class_add_psect(cls, "data", 2, nullptr, 0x40, 0, 4);
    class_add_psect(cls, "text0", 5, nullptr, 0x20, 7, 8);   // update: flags stay, size set
    psect *p = class_find_psect(cls, "text0");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flags, 1u);
    EXPECT_EQ(p->size, 8u);
    EXPECT_EQ(p->address, 0x20u);
    EXPECT_STREQ(p->text, "CODE");
    class_add_psect(cls, "text0", 1, nullptr, 0x28, 0, 2);   // sized twice: a second psect
    ASSERT_NE(p->next, nullptr);
    EXPECT_STREQ(p->next->name, "text0");
    EXPECT_STREQ(p->next->text, "CODE");   // taken from the psect whose stem "text" begins the name
    // An unknown name takes its flags from the psect whose name begins it, here "data".
    EXPECT_EQ(class_psect_flags(cls, "datax"), 2u);
    EXPECT_EQ(class_find_psect_any(nullptr, "text0"), nullptr);

    // The null name ends the table. The sizes 8 + 2 go to code and 4 to data, which makes 14.
    psect_kind_total kinds[] = {{"zero", 0}, {"code", 0}, {"data", 0}, {nullptr, 0}};
    // text0 0x20-0x27, text0 0x28-0x29, data 0x40-0x43: no overlap.
    EXPECT_EQ(class_psect_size(cls, kinds), 14u);
    EXPECT_EQ(kinds[1].total, 10u);
    EXPECT_EQ(kinds[2].total, 4u);
    EXPECT_EQ(cls->psects->address, 0x20u);   // sorted by address

    // 0x22-0x25 lies within 0x20-0x27, so the total stays at 14. The second table starts again
    // from zero totals.
    class_add_psect(cls, "over", 1, nullptr, 0x22, 0, 4);   // inside text0: counted once
    psect_kind_total again[] = {{"zero", 0}, {"code", 0}, {"data", 0}, {nullptr, 0}};
    EXPECT_EQ(class_psect_size(cls, again), 14u);
}

TEST(SpaceFlags, LettersInBitOrder)
{
    EXPECT_STREQ(space_flags_text(0), "");
    EXPECT_STREQ(space_flags_text(1 | 4 | 8), "wsf");
    // Parsing takes the letters in any order and skips characters it does not know: f is 8, x is 2
    // and w is 1.
    EXPECT_EQ(space_flags_parse("f-x?w"), 1u | 2u | 8u);
}

TEST(Units, ConvertAndPercent)
{
    // Conversions to a larger unit round up: 9 bits need 2 bytes, and 9 bytes need 5 words of 16
    // bits.
    EXPECT_EQ(convert_units(9, UNIT_BITS, UNIT_BYTES), 2u);
    EXPECT_EQ(convert_units(9, UNIT_BYTES, UNIT_WORDS), 5u);
    EXPECT_EQ(convert_units(3, UNIT_WORDS, UNIT_BITS), 48u);
    EXPECT_EQ(convert_units(17, UNIT_BITS, UNIT_WORDS), 2u);
    // Adding 7 before dividing by 8 would wrap in 32 bits and give 0.
    EXPECT_EQ(convert_units(0xFFFFFFFF, UNIT_BITS, UNIT_BYTES), 0x20000000u);   // no wrap in the rounding
    EXPECT_EQ(convert_units(7, 0, UNIT_BITS), 7u);
    EXPECT_DOUBLE_EQ(percent(1, 4), 25.0);
    // A total of zero gives 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(percent(1, 0), 0.0);
    memrange *l = nullptr;
    range_add(&l, 0, 0xFFFFFFFF, 0);
    // The full range holds one address more than 32 bits can count, so the size has to be 64 bits
    // wide.
    EXPECT_EQ(range_size_free(l), 0x100000000ull);
}

}  // namespace
