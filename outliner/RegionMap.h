// What the pass knows of symbols and relocations, and the lookups the block
// cutter and the function builder make in it: which region kind is in force
// at an Address, where the next region starts, which function covers a
// place, and which relocations lie there.
#ifndef PA_REGIONMAP_H
#define PA_REGIONMAP_H

#include "outliner/Address.h"
#include "outliner/ElfFile.h"
#include "outliner/FunctionRecord.h"
#include "outliner/Relocation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pa {

// A function-map entry: the code Address of the symbol and its record.
struct FunctionEntry {
    Address key;
    FunctionRecord *record = nullptr;
};

// Where the region that starts at or covers an Address ends, and the
// function record in force there (none for code outside every function).
struct FunctionRegion {
    Address end;
    FunctionRecord *record = nullptr;
};

// The function records (every record by code Address, the STT_FUNC ones,
// the ones by symbol key, the name pool) and the relocations by place.
class RegionMap : public FunctionRecordStore {
public:
    RelocationIndex relocations;

    uint8_t lookupRegionKind(const Address &a) const;
    Address nextRegionBoundary(const Address &a) const;
    FunctionRegion functionRegion(const Address &a, uint32_t sectionSize) const;
    std::optional<FunctionEntry> functionAt(const Address &a) const;
    std::vector<Relocation *> relocationsInRange(const Address &first, const Address &last) const
    {
        return relocations.relocationsInRange(first, last);
    }
    std::vector<Relocation *> relocationsAt(const Address &a) const { return relocations.relocationsAt(a); }
};

// The code Address of a record: (file, object, st_shndx, value).
Address codeAddress(const FunctionRecord &r);

// The Address `size` bytes after `a` in its section. Saturates instead of
// wrapping, so a huge size never looks like a small one.
Address addressAfter(const Address &a, uint32_t size);

}  // namespace pa

#endif
