// The plan's shifts and the fixup table's ranges, on hand-made edits.
#include "outliner/FixupTable.h"
#include "outliner/OutlinePlan.h"
#include "outliner/PAException.h"
#include "outliner/RegionMap.h"

#include <gtest/gtest.h>

namespace {

pa::Occurrence occ(uint32_t vma, uint32_t section = 1)
{
    return {vma, pa::Address{1, 0, section, vma}, {}};
}

std::vector<uint32_t> shifts(const pa::OutlinePlan &plan)
{
    std::vector<uint32_t> s;
    for (const pa::ReplacementEdit *r : plan.GetReplacementEdits())
        s.push_back(r->shift);
    return s;
}

TEST(OutlinePlan, ShiftsSumTheRemovedBytesBelowInTheSameSection)
{
    pa::OutlinePlan plan({0x0e, 0x94, 0, 0}, {0x08, 0x95});
    const uint8_t six[6] = {}, eight[8] = {};
    plan.AddOutlinedSequence(six, 6, {occ(0x10), occ(0x40), occ(0x80)});
    EXPECT_EQ(shifts(plan), (std::vector<uint32_t>{0, 2, 4}));
    plan.AddOutlinedSequence(eight, 8, {occ(0x20), occ(0x90, 2), occ(0xa0, 2)});
    EXPECT_EQ(shifts(plan), (std::vector<uint32_t>{0, 2, 6, 8, 0, 4}));
    const auto inserts = plan.GetInsertionEdits();
    ASSERT_EQ(inserts.size(), 2u);
    EXPECT_EQ(inserts[1]->number, 1u);
    EXPECT_EQ(inserts[1]->body.size(), 10u);
    EXPECT_EQ(inserts[1]->replacements.size(), 3u);
}

// One section at VMA 0: f at 0x20 (size 0x10), g at 0; a relocation at 0x30
// calling f + 8.
struct Model {
    pa::RegionMap regions;
    pa::FunctionRecord *f = nullptr, *g = nullptr;
    pa::Relocation *call = nullptr;

    Model()
    {
        f = &record(0x20, 0x10, 1);
        g = &record(0, 0x20, 2);
        call = &relocation(0, 0x30, *f, 8);
    }
    pa::Relocation &relocation(uint32_t entry, uint32_t place, pa::FunctionRecord &symbol, int32_t addend)
    {
        auto &r = regions.relocations.insert(std::make_unique<pa::RelaRelocation>(
            pa::R_TUK_CALL, pa::R_TUK_CALL, pa::Address{1, 0, 3, entry}, pa::Address{1, 0, 1, place}, &symbol,
            symbol.key, addend));
        r.placed = true;
        return r;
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
        r->sectionSize = 0x40;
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
    // addend [0x20,0x28) (from f's own place), f size [0x20,0x30),
    // offset [0,0x30). Bytes removed before f move f, not the addend.
    auto before = edit(0x08, 6), inside = edit(0x22, 6);
    t.AdjustEntries({&before});
    EXPECT_EQ(deltas(t), (std::vector<int32_t>{0, 2, 2, 0, 0, 2}));
    pa::FixupTable t2(m.regions, {});
    auto atTarget = edit(0x28, 6);
    t2.AdjustEntries({&atTarget});
    EXPECT_EQ(deltas(t2), (std::vector<int32_t>{0, 0, 0, 0, 2, 2}));
    pa::FixupTable t3(m.regions, {});
    t3.AdjustEntries({&inside});
    EXPECT_EQ(deltas(t3), (std::vector<int32_t>{0, 0, 0, 2, 2, 2}));
}

int32_t addendDelta(const pa::FixupTable &t, const pa::Relocation &r)
{
    for (const auto &[vma, f] : t.entries())
        if (f.kind == pa::RelocAddend && f.relocation == &r)
            return f.delta;
    ADD_FAILURE() << "no addend fixup";
    return 0;
}

// The linked target is symbol + addend, and the symbol already moves by the
// bytes removed before it: the addend must follow only the bytes removed
// between symbol and target, in either direction.
TEST(FixupTable, AddendsFollowTheBytesBetweenSymbolAndTarget)
{
    struct Case {
        const char *what;
        int32_t addend;
        std::vector<uint32_t> edits;  // 6-byte occurrences, 2 bytes removed each
        int32_t delta;
    } cases[] = {
        {"target before its symbol", -0x10, {0x04, 0x14}, -2},
        {"target before its symbol, nothing between", -0x10, {0x04}, 0},
        {"target behind its symbol", 0x10, {0x04, 0x22, 0x2a}, 4},
        {"target before its section: kept to the section", -0x30, {0x04, 0x14}, -4},
        {"target behind its section: kept to the section", 0x40, {0x04, 0x22, 0x3a}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        pa::Relocation &r = m.relocation(1, 0x38, *m.f, c.addend);
        std::vector<pa::ReplacementEdit> edits;
        for (uint32_t v : c.edits)
            edits.push_back(edit(v, 6));
        std::vector<pa::ReplacementEdit *> list;
        for (auto &e : edits)
            list.push_back(&e);
        pa::FixupTable t(m.regions, {});
        t.AdjustEntries(list);
        EXPECT_EQ(addendDelta(t, r), c.delta);
    }
}

// Symbols without a function record (labels) move like function symbols; one
// inside an occurrence fails the run unless it is local and unused, when it
// goes to the call that replaced the occurrence.
TEST(FixupTable, Labels)
{
    struct Case {
        const char *what;
        uint32_t value;
        bool local, used;
        int32_t delta;  // -1: the adjustment fails
    } cases[] = {
        {"behind an occurrence", 0x10, false, true, 2},
        {"inside, local and unused", 0x0a, true, false, 2},
        {"inside, global", 0x0a, false, false, -1},
        {"inside, local but used", 0x0a, true, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        pa::FunctionRecord label;
        label.key = {1, 0, 2, 9};
        label.value = c.value;
        label.placed = true;
        label.sectionSize = 0x40;
        label.localLabel = c.local;
        if (c.used)
            m.relocation(1, 0x38, label, 0);
        pa::FixupTable t(m.regions, {}, {{label.key, &label}});
        auto e = edit(0x08, 6);
        if (c.delta < 0) {
            EXPECT_THROW(t.AdjustEntries({&e}), pa::PAException);
            continue;
        }
        t.AdjustEntries({&e});
        for (const auto &[vma, f] : t.entries()) {
            if (f.record == &label) {
                EXPECT_EQ(f.delta, c.delta);
            }
        }
    }
}

TEST(FixupTable, RemovedBytesRunningPastATrackedPlaceFail)
{
    Model m;
    pa::FixupTable t(m.regions, {});
    auto across = edit(0x1e, 8);  // removes 0x1e..0x22, past f's start
    EXPECT_THROW(t.AdjustEntries({&across}), pa::PAException);
    // A target before its symbol that lies inside an occurrence.
    Model m2;
    m2.relocation(1, 0x3c, *m2.f, -0x10);
    pa::FixupTable t2(m2.regions, {});
    auto aroundTarget = edit(0x0c, 6);
    EXPECT_THROW(t2.AdjustEntries({&aroundTarget}), pa::PAException);
}

}  // namespace
