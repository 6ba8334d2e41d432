#include "pa/FixupTable.h"

#include "pa/PAException.h"
#include "pa/RegionMap.h"

#include <algorithm>

namespace pa {

FixupTable::FixupTable(const RegionMap &regions, const CoveredRelocations &covered)
{
    for (const auto &[where, rec] : regions.records) {
        if (!rec->isFunction || !rec->placed)
            continue;
        const uint32_t at = rec->baseAddress + rec->value;
        Fixup f;
        f.record = rec.get();
        f.address = rec->key;
        f.kind = SymbolValue;
        f.start = rec->baseAddress;
        f.vma = at;
        add(f);
        if (rec->valid) {
            f.kind = SymbolSize;
            f.start = at;
            f.vma = at + rec->size;
            add(f);
        }
    }
    for (const auto &[place, r] : regions.relocations) {
        const bool isCovered = covered.contains(r.get());
        Fixup f;
        f.relocation = r.get();
        f.address = r->entry;
        if (!isCovered && r->placed) {
            f.kind = RelocOffset;
            f.start = r->placeVMABase;
            f.vma = r->PlaceVMA();
            add(f);
        }
        const FunctionRecord *s = r->symbolRecord;
        if (s && s->placed) {
            f.kind = RelocAddend;
            // The linker adds the addend to the symbol's own (already
            // corrected) value, so only bytes removed between the symbol and
            // the target change the addend; starting at the section would
            // correct a call to a function symbol twice.
            f.start = s->baseAddress + s->value;
            f.vma = r->TargetVMA();
            f.apply = !isCovered;
            add(f);
        }
    }
}

// With the edits in ascending VMA order, the bytes removed inside a range are
// a difference of two prefix sums; edits never overlap, so only the last edit
// inside a range can run past its end.
void FixupTable::AdjustEntries(const std::vector<ReplacementEdit *> &edits)
{
    std::vector<uint32_t> starts;
    std::vector<int64_t> sums{0};
    for (const ReplacementEdit *r : edits) {
        if (!starts.empty() && r->vma <= starts.back())
            PA_THROW("Replacement edits out of order");
        starts.push_back(r->vma);
        sums.push_back(sums.back() + r->removed());
    }
    for (auto &[vma, f] : table_) {
        if (f.start >= f.vma)
            continue;
        const size_t lo = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), f.start) - starts.begin());
        const size_t hi = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), f.vma) - starts.begin());
        if (hi <= lo)
            continue;
        const ReplacementEdit &last = *edits[hi - 1];
        if (uint64_t{f.vma} < uint64_t{last.vma} + last.removed())
            PA_THROW("Outlined VMA range spans fixup");
        f.delta += static_cast<int32_t>(sums[hi] - sums[lo]);
    }
}

std::vector<Fixup> FixupTable::Changed() const
{
    std::vector<Fixup> changed;
    for (const auto &[vma, f] : table_)
        if (f.delta != 0)
            changed.push_back(f);
    return changed;
}

}  // namespace pa
