/*
 * Checks how raw relocation entries become Relocation objects and how those are looked up again.
 * Tests that need state own a Model, whose add passes an entry to addRelocation along with the
 * model's object, symbol map, index and output stream. Results are then read from the returned
 * reference, the symbol map, the index or the warning text. An Address orders by file, object,
 * section and offset; for a symbol, the last two parts are its symbol table and symbol index.
 */
#include "outliner/PAException.h"
#include "outliner/Relocation.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace pa;

namespace {

// The fixed section numbers 2, 3 and 5 reappear in the addresses the tests expect for the place,
// the entry and the symbol.
RelocationEntry rela(uint32_t type, uint32_t offset, uint32_t symbolIndex, int32_t addend, uint32_t entryNumber = 0)
{
    RelocationEntry e;
    e.sectionType = 4;  // SHT_RELA
    e.targetSection = 2;
    e.entryNumber = entryNumber;
    e.offset = offset;
    e.type = type;
    e.symbolIndex = symbolIndex;
    e.addend = addend;
    e.relocationSection = 3;
    e.symbolTable = 5;
    return e;
}

struct Model {
    SymbolMap symbols;
    RelocationIndex index;
    RelocObject object{1, 0, "work/a.o"};
    std::ostringstream out;

    Relocation &add(const RelocationEntry &e) { return addRelocation(object, symbols, index, e, out); }
};

}  // namespace

TEST(Relocations, Names)
{
    EXPECT_EQ(RelocNameMap().size(), 38u);
    EXPECT_EQ(GetRelocName(0), "R_TUK_NONE");
    EXPECT_EQ(GetRelocName(18), "R_TUK_CALL");
    EXPECT_EQ(GetRelocName(36), "R_TUK_32_PCREL");
    EXPECT_EQ(GetRelocName(128), "R_TUK_ME_TOO");
    EXPECT_EQ(GetRelocName(37), "INTERNAL_MISSING_37");
    EXPECT_EQ(GetRelocName(40), "INTERNAL_MISSING_40");
    EXPECT_EQ(GetRelocName(255), "INTERNAL_MISSING_255");
}

TEST(Relocations, UnknownTypeWarnsAndKeepsTheFileType)
{
    Model m;
    // Type 37 has no name in the map, so type falls back to R_TUK_ME_TOO while fileType keeps the
    // 37.
    Relocation &r = m.add(rela(37, 0x10, 1, 0));
    EXPECT_EQ(m.out.str(), "Warning: unrecognized relocation type: 37 in object work/a.o\n");
    EXPECT_EQ(r.type, R_TUK_ME_TOO);
    EXPECT_EQ(GetRelocName(r.type), "R_TUK_ME_TOO");
    // What gets written back or compared is the object's own type.
    EXPECT_EQ(r.fileType, 37);

    // Only the low 8 bits of the type count.
    Model k;
    Relocation &known = k.add(rela(0x1200 | R_TUK_CALL, 0x10, 1, 0));
    EXPECT_EQ(k.out.str(), "");
    EXPECT_EQ(known.type, R_TUK_CALL);
    EXPECT_EQ(known.fileType, R_TUK_CALL);
}

TEST(Relocations, AddressesAndSymbolSlot)
{
    Model m;
    m.object = {3, 0x44, "libm_a_sqrt.o"};
    FunctionRecord f;
    f.value = 0x100;
    f.baseAddress = 0x200;
    // The record must be in the map before the entry is added, under the key built from symbol
    // table 5 and symbol index 7.
    m.symbols[Address{3, 0x44, 5, 7}] = &f;

    Relocation &r = m.add(rela(R_TUK_CALL, 0x20, 7, -2, 4));
    EXPECT_EQ(r.entry, (Address{3, 0x44, 3, 4}));
    EXPECT_EQ(r.place, (Address{3, 0x44, 2, 0x20}));
    EXPECT_EQ(r.symbol, (Address{3, 0x44, 5, 7}));
    EXPECT_EQ(r.symbolRecord, &f);
    EXPECT_TRUE(r.IsRela());
    EXPECT_EQ(r.GetAddend(), -2);
    // Value, base address and addend are summed: 0x100 + 0x200 - 2 = 0x2FE.
    EXPECT_EQ(r.TargetVMA(), 0x2FEu);
    EXPECT_FALSE(r.placed);
    EXPECT_EQ(r.placeVMABase, 0u);

    // A symbol without a record gets an empty slot, and no target.
    Relocation &bare = m.add(rela(R_TUK_CALL, 0x24, 9, 0, 5));
    EXPECT_EQ(bare.symbolRecord, nullptr);
    // Adding the entry creates the map slot itself, holding null.
    ASSERT_TRUE(m.symbols.contains(Address{3, 0x44, 5, 9}));
    EXPECT_EQ(m.symbols.at(Address{3, 0x44, 5, 9}), nullptr);
    try {
        (void)bare.TargetVMA();
        FAIL() << "no exception";
    } catch (const PAException &e) {
        EXPECT_STREQ(e.what(), "Cannot compute target VMA for reloc without symbol");
        EXPECT_EQ(e.function(), "TargetVMA");
    }
}

TEST(Relocations, RelEntriesHaveNoAddendAndTargetsWrap)
{
    Model m;
    FunctionRecord f;
    f.value = 0xFFFFFFF0;
    f.baseAddress = 0x20;
    m.symbols[Address{1, 0, 5, 1}] = &f;
    RelocationEntry e = rela(R_TUK_16, 0, 1, 0x55);
    e.sectionType = 9;  // SHT_REL
    Relocation &r = m.add(e);
    EXPECT_FALSE(r.IsRela());
    EXPECT_EQ(r.GetAddend(), 0);
    // The sum is kept to 32 bits: 0xFFFFFFF0 + 0x20 wraps to 0x10. The entry's 0x55 takes no part
    // because a REL entry has no addend.
    EXPECT_EQ(r.TargetVMA(), 0x10u);
}

TEST(Relocations, IndexKeepsEntryOrderAndRanges)
{
    Model m;
    // Offsets are added out of order, with 0x10 used twice, to tell address order from entry
    // order.
    m.add(rela(R_TUK_LO8_LDI, 0x10, 1, 0, 0));
    m.add(rela(R_TUK_HI8_LDI, 0x04, 1, 0, 1));
    m.add(rela(R_TUK_HH8_LDI, 0x10, 1, 0, 2));
    m.add(rela(R_TUK_16, 0x12, 1, 0, 3));

    const auto at = m.index.relocationsAt(Address{1, 0, 2, 0x10});
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0]->type, R_TUK_LO8_LDI);
    EXPECT_EQ(at[1]->type, R_TUK_HH8_LDI);
    EXPECT_TRUE(m.index.relocationsAt(Address{1, 0, 2, 0x11}).empty());

    // Both ends are inclusive: 0x04 and 0x10 are found, 0x12 is not. Reversed bounds give an empty
    // result.
    const auto range = m.index.relocationsInRange(Address{1, 0, 2, 0x04}, Address{1, 0, 2, 0x10});
    ASSERT_EQ(range.size(), 3u);
    EXPECT_EQ(range[0]->type, R_TUK_HI8_LDI);
    EXPECT_EQ(range[1]->type, R_TUK_LO8_LDI);
    EXPECT_EQ(range[2]->type, R_TUK_HH8_LDI);
    EXPECT_TRUE(m.index.relocationsInRange(Address{1, 0, 2, 0x10}, Address{1, 0, 2, 0x04}).empty());
}

TEST(Relocations, AddressOrderAndText)
{
    EXPECT_LT((Address{1, 0, 5, 0}), (Address{1, 0, 5, 1}));
    EXPECT_LT((Address{1, 0, 4, 0xFFFFFFFF}), (Address{1, 0, 5, 0}));
    EXPECT_LT((Address{1, 0xFFFFFFFF, 9, 9}), (Address{2, 0, 0, 0}));
    EXPECT_EQ((Address{1, 2, 3, 4}), (Address{1, 2, 3, 4}));
    std::ostringstream os;
    os << Address{1, 0, 4, 16} << ' ' << Address{1, 0, 4, 0xFFFFFFFF};
    // The offset is printed as a signed number, so 0xFFFFFFFF appears as -1.
    EXPECT_EQ(os.str(), "Address(file: 1, obj: 0, sec: 4, off: 16) Address(file: 1, obj: 0, sec: 4, off: -1)");
}
