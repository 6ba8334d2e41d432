// Values measured from a section start that must shrink with the bytes the
// outlined occurrences remove before them: relocation offsets and addends,
// function symbol values and sizes.
#ifndef PA_FIXUPTABLE_H
#define PA_FIXUPTABLE_H

#include "outliner/Address.h"
#include "outliner/FunctionRecord.h"
#include "outliner/OutlinePlan.h"

#include <cstdint>
#include <map>
#include <vector>

namespace pa {

class RegionMap;
class Relocation;

enum FixupKind : uint32_t { RelocOffset = 0, RelocAddend = 1, SymbolValue = 2, SymbolSize = 3 };

struct Fixup {
    uint32_t kind = RelocOffset;
    uint32_t start = 0;  // first VMA of the range
    uint32_t vma = 0;    // end of the range (exclusive): the tracked address
    int32_t delta = 0;   // bytes to subtract
    Relocation *relocation = nullptr;  // kinds RelocOffset, RelocAddend
    FunctionRecord *record = nullptr;  // kinds SymbolValue, SymbolSize
    Address address;     // symbol key or relocation entry
    bool apply = true;
    // The range runs from the tracked value back to the reference point (a
    // relocation target before its symbol): removed bytes there increase
    // the value.
    bool backward = false;
    // The value of a local label that no relocation of its object uses:
    // inside an outlined occurrence it goes to the call that replaces it
    // instead of failing the run.
    bool unusedLabel = false;
};

class FixupTable {
public:
    // One fixup per symbol value and function size and per relocation offset
    // and addend of the placed sections. `labels` are the symbols without a
    // function record, by symbol key.
    FixupTable(const RegionMap &regions, const CoveredRelocations &covered, const SymbolMap &labels = {});

    // Adds every edit's removed bytes to the fixups whose range holds its
    // start; throws when an end of a range lies strictly inside an outlined
    // occurrence.
    void AdjustEntries(const std::vector<ReplacementEdit *> &edits);

    // Every fixup in table order (by vma, then insertion order).
    const std::multimap<uint32_t, Fixup> &entries() const { return table_; }
    // Those whose delta is not 0, in table order.
    std::vector<Fixup> Changed() const;

private:
    void add(const Fixup &f) { table_.emplace(f.vma, f); }
    std::multimap<uint32_t, Fixup> table_;
};

}  // namespace pa

#endif
