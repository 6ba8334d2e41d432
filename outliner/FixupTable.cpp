#include "outliner/FixupTable.h"

#include "outliner/PAException.h"
#include "outliner/RegionMap.h"

#include <algorithm>
#include <set>

namespace pa {

namespace {

// A relocation's target as the linker computes it (symbol + addend), kept
// inside the symbol's section: bytes beyond the section's ends are placed
// by the linker on their own, so only the section's removed bytes move a
// target relative to its symbol.
int64_t targetInSection(const FunctionRecord &s, int32_t addend)
{
    const int64_t lo = s.baseAddress, hi = lo + s.sectionSize;
    return std::clamp(lo + s.value + addend, lo, hi);
}

}  // namespace

FixupTable::FixupTable(const RegionMap &regions, const CoveredRelocations &covered, const SymbolMap &labels)
{
    // Every symbol moves with the bytes removed before it in its section,
    // whether or not it is typed as a function (the special routines and
    // labels are not); section symbols stay at 0.
    std::set<Address> usedSymbols;
    for (const auto &[place, r] : regions.relocations)
        usedSymbols.insert(r->symbol);
    for (const auto &[key, label] : labels) {
        if (!label->placed)
            continue;
        Fixup f;
        f.record = label;
        f.address = label->key;
        f.kind = SymbolValue;
        f.start = label->baseAddress;
        f.vma = label->baseAddress + label->value;
        f.unusedLabel = label->localLabel && !usedSymbols.contains(key);
        add(f);
    }
    for (const auto &[where, rec] : regions.records) {
        if (!rec->placed)
            continue;
        const uint32_t at = rec->baseAddress + rec->value;
        Fixup f;
        f.record = rec.get();
        f.address = rec->key;
        f.kind = SymbolValue;
        f.start = rec->baseAddress;
        f.vma = at;
        add(f);
        if (rec->isFunction && rec->valid) {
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
        if (!s) {
            auto label = labels.find(r->symbol);
            s = label != labels.end() ? label->second : nullptr;
        }
        if (s && s->placed) {
            // The linker adds the addend to the symbol's own (already
            // corrected) value, so only bytes removed between the symbol and
            // the target change the addend: those removed after the symbol
            // shrink it, those removed before the symbol (a negative addend)
            // grow it. Starting at the section would correct a call to a
            // function symbol twice.
            f.kind = RelocAddend;
            const uint32_t symbol = s->baseAddress + s->value;
            const uint32_t target = static_cast<uint32_t>(targetInSection(*s, r->GetAddend()));
            f.backward = target < symbol;
            f.start = f.backward ? target : symbol;
            f.vma = f.backward ? symbol : target;
            f.apply = !isCovered;
            add(f);
        }
    }
}

// With the edits in ascending VMA order, the bytes removed inside a range are
// a difference of two prefix sums.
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
    auto editAtOrBefore = [&](uint32_t vma) -> const ReplacementEdit * {
        const size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), vma) - starts.begin());
        return i == 0 ? nullptr : edits[i - 1];
    };
    // A tracked place strictly inside an occurrence has no place left to
    // go: those bytes now live in the outlined function.
    auto inside = [&](uint32_t vma) {
        const ReplacementEdit *r = editAtOrBefore(vma);
        return r && vma > r->vma && uint64_t{vma} < uint64_t{r->vma} + r->length;
    };
    // Bytes the edits starting in [lo, hi) remove.
    auto removedIn = [&](uint32_t lo, uint32_t hi) {
        const auto index = [&](uint32_t v) {
            return static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), v) - starts.begin());
        };
        return hi <= lo ? int64_t{0} : sums[index(hi)] - sums[index(lo)];
    };
    for (auto &[vma, f] : table_) {
        if (f.unusedLabel && inside(f.vma)) {
            // To the start of the occurrence, where its call now stands.
            const uint32_t at = editAtOrBefore(f.vma)->vma;
            f.delta = static_cast<int32_t>(removedIn(f.start, at) + (f.vma - at));
            continue;
        }
        if (inside(f.vma) || inside(f.start))
            PA_THROW("Outlined VMA range spans fixup");
        if (f.start >= f.vma)
            continue;
        const int64_t removed = removedIn(f.start, f.vma);
        f.delta += static_cast<int32_t>(f.backward ? -removed : removed);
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
