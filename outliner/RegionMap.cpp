/*
 * Finds the region kind and the function that belong to a code address by binary search in two
 * address-ordered maps. Kind lookups use the record entry in force at the address, so a region
 * lasts until an entry with different flags. Function lookups start from the nearest function at
 * or before the address and check it against that function's size.
 */
#include "outliner/RegionMap.h"

#include <iterator>
#include <limits>

namespace pa {

Address codeAddress(const FunctionRecord &r) { return {r.key.file, r.key.object, r.section, r.value}; }

Address addressAfter(const Address &a, uint32_t size)
{
    // Summed in 64 bits and capped: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF, where a wrapped 0x10
    // would put the end before the start.
    const uint64_t end = uint64_t{a.offset} + size;
    Address r = a;
    r.offset = end > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                           : static_cast<uint32_t>(end);
    return r;
}

namespace {

// The record-list entry in force at `a`: the first one at `a`, else the
// last one before it, else the first of the list.
template <class Map>
typename Map::const_iterator entryInForce(const Map &records, const Address &a)
{
    auto it = records.lower_bound(a);
    if (it != records.end() && it->first == a)
        return it;
    if (it == records.begin())
        return records.begin();
    // The first of the records that share the key before `a`.
    return records.lower_bound(std::prev(it)->first);
}

}  // namespace

uint8_t RegionMap::lookupRegionKind(const Address &a) const
{
    if (records.empty())
        return 0;
    return entryInForce(records, a)->second->modeFlags;
}

Address RegionMap::nextRegionBoundary(const Address &a) const
{
    auto at = records.lower_bound(a);
    if (at == records.end())
        return {};
    if (at == records.begin() && a < at->first)
        return at->first;
    auto it = entryInForce(records, a);
    const uint8_t kind = it->second->modeFlags;
    // Entries repeating the same flags are no boundary. With flags 1, 1, 2 at offsets 0, 4, 10,
    // the boundary after offset 2 is 10.
    for (++it; it != records.end(); ++it)
        if (it->second->modeFlags != kind)
            return it->first;
    return {};
}

FunctionRegion RegionMap::functionRegion(const Address &a, uint32_t sectionSize) const
{
    auto after = functions.upper_bound(a);
    FunctionRecord *record = nullptr;
    if (after != functions.begin()) {
        auto it = std::prev(after);
        const Address end = addressAfter(it->first, it->second->size);
        if (a < end)
            return {end, it->second};
        if (it->second->size == 0)
            record = it->second;
    }
    Address end{a.file, a.object, a.section, sectionSize};
    // Past a function's end the region stops at the next function or the section's end, whichever
    // comes first: 30 for a next function at 30 in a section of 50 bytes.
    if (after != functions.end() && after->first < end)
        end = after->first;
    return {end, record};
}

std::optional<FunctionEntry> RegionMap::functionAt(const Address &a) const
{
    auto after = functions.upper_bound(a);
    if (after == functions.begin())
        return std::nullopt;
    auto it = std::prev(after);
    const Address &k = it->first;
    if (k.file != a.file || k.object != a.object || k.section != a.section)
        return std::nullopt;
    // The section check above keeps this subtraction from wrapping. A function at 10 with size 4
    // covers 10 to 13, and one of size 0 never matches.
    if (!it->second || a.offset - k.offset >= it->second->size)
        return std::nullopt;
    return FunctionEntry{k, it->second};
}

}  // namespace pa
