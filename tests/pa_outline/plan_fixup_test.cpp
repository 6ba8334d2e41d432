// The plan's shifts and the fixup table's ranges, on hand-made edits.
#include "pa/FixupTable.h"
#include "pa/OutlinePlan.h"
#include "pa/PAException.h"
#include "pa/RegionMap.h"

#include <gtest/gtest.h>

namespace {

// The last part of the address repeats the VMA, as in a section that starts at VMA 0.
pa::Occurrence occ(uint32_t vma, uint32_t section = 1)
{
    return {vma, pa::Address{1, 0, section, vma}, {}};
}

// Shifts in the order the plan returns its edits; the expected lists below depend on that order.
std::vector<uint32_t> shifts(const pa::OutlinePlan &plan)
{
    std::vector<uint32_t> s;
    for (const pa::ReplacementEdit *r : plan.GetReplacementEdits())
        s.push_back(r->shift);
    return s;
}

TEST(OutlinePlan, ShiftsSumTheRemovedBytesBelowInTheSameSection)
{
    // A 4-byte call replaces each occurrence and a 2-byte return ends the new body, so a 6-byte
    // sequence loses 2 bytes per place and an 8-byte one loses 4.
    pa::OutlinePlan plan({0x0e, 0x94, 0, 0}, {0x08, 0x95});
    const uint8_t six[6] = {}, eight[8] = {};
    plan.AddOutlinedSequence(six, 6, {occ(0x10), occ(0x40), occ(0x80)});
    EXPECT_EQ(shifts(plan), (std::vector<uint32_t>{0, 2, 4}));
    plan.AddOutlinedSequence(eight, 8, {occ(0x20), occ(0x90, 2), occ(0xa0, 2)});
    // The edits come back by section and address, not in the order they were added: 0x10, 0x20,
    // 0x40, 0x80, then 0x90 and 0xa0 of section 2. The edit at 0x40 has 2 + 4 = 6 bytes removed
    // below it, and section 2 starts again from 0.
    EXPECT_EQ(shifts(plan), (std::vector<uint32_t>{0, 2, 6, 8, 0, 4}));
    const auto inserts = plan.GetInsertionEdits();
    ASSERT_EQ(inserts.size(), 2u);
    EXPECT_EQ(inserts[1]->number, 1u);
    // The 8 sequence bytes plus the 2-byte return.
    EXPECT_EQ(inserts[1]->body.size(), 10u);
    EXPECT_EQ(inserts[1]->replacements.size(), 3u);
}

// One section at VMA 0: f at 0x20 (size 0x10), g at 0; a relocation at 0x30
// calling f + 4.
struct Model {
    pa::RegionMap regions;
    pa::FunctionRecord *f = nullptr, *g = nullptr;
    pa::Relocation *call = nullptr;

    Model()
    {
        f = &record(0x20, 0x10, 1);
        g = &record(0, 0x20, 2);
        call = &regions.relocations.insert(std::make_unique<pa::RelaRelocation>(
            pa::R_TUK_CALL, pa::R_TUK_CALL, pa::Address{1, 0, 3, 0}, pa::Address{1, 0, 1, 0x30}, f,
            pa::Address{1, 0, 2, 1}, 4));
        call->placed = true;
    }
    pa::FunctionRecord &record(uint32_t value, uint32_t size, uint32_t index)
    {
        auto r = std::make_unique<pa::FunctionRecord>();
        r->key = {1, 0, 2, index};
        r->section = 1;
        r->value = value;
        r->size = size;
        r->isFunction = true;
        r->placed = true;
        // Taken before the move empties r; moving a unique_ptr leaves the record where it is, so f
        // and g can keep pointing at it.
        auto &ref = *r;
        regions.records.emplace(pa::Address{1, 0, 1, value}, std::move(r));
        return ref;
    }
};

std::vector<int32_t> deltas(const pa::FixupTable &t)
{
    std::vector<int32_t> d;
    for (const auto &[vma, f] : t.entries())
        d.push_back(f.delta);
    return d;
}

// The replacement call is 4 bytes, so an edit removes length - 4 bytes: 2 for length 6, 4 for
// length 8. The offset equals the VMA because the section lies at 0.
pa::ReplacementEdit edit(uint32_t vma, uint32_t length)
{
    pa::ReplacementEdit r;
    r.vma = vma;
    r.length = length;
    r.call.assign(4, 0);
    r.file = 1, r.section = 1, r.offset = vma;
    return r;
}

TEST(FixupTable, ACallToAFunctionSymbolIsCorrectedOnce)
{
    Model m;
    pa::FixupTable t(m.regions, {});
    // Table order: g value [0,0), f value [0,0x20), g size [0,0x20),
    // addend [0x20,0x24) (from f's own place), f size [0x20,0x30),
    // offset [0,0x30). Bytes removed before f move f, not the addend.
    auto before = edit(0x08, 6), inside = edit(0x22, 6);
    t.AdjustEntries({&before});
    EXPECT_EQ(deltas(t), (std::vector<int32_t>{0, 2, 2, 0, 0, 2}));
    pa::FixupTable t2(m.regions, {});
    auto atTarget = edit(0x24, 6);
    t2.AdjustEntries({&atTarget});
    // The addend's range ends before 0x24, so bytes removed at the target itself leave it alone;
    // only f's size and the relocation's offset shrink.
    EXPECT_EQ(deltas(t2), (std::vector<int32_t>{0, 0, 0, 0, 2, 2}));
    pa::FixupTable t3(m.regions, {});
    // The removed bytes are 0x22..0x24. They end exactly on the call's target, which is allowed,
    // and they shorten the addend as well.
    t3.AdjustEntries({&inside});
    EXPECT_EQ(deltas(t3), (std::vector<int32_t>{0, 0, 0, 2, 2, 2}));
}

TEST(FixupTable, RemovedBytesRunningPastATrackedPlaceFail)
{
    Model m;
    pa::FixupTable t(m.regions, {});
    auto across = edit(0x1e, 8);  // removes 0x1e..0x22, past f's start
    EXPECT_THROW(t.AdjustEntries({&across}), pa::PAException);
}

}  // namespace
