/*
 * Turns relocation entries into records and files them in a multimap ordered by the place each one
 * patches. addRelocation settles the type, builds the Addresses, takes the symbol's record from
 * the symbol map, and hands the result to RelocationIndex::insert, which owns it from then on. The
 * lookups return raw pointers into that index, so they must not outlive it.
 */
#include "outliner/Relocation.h"

#include "outliner/tuk/Arch.h"
#include "outliner/PAException.h"

namespace pa {

std::ostream &printAddress(std::ostream &os, const Address &a)
{
    // Fields print as signed 32-bit numbers.
    return os << "Address(file: " << static_cast<int32_t>(a.file) << ", obj: " << static_cast<int32_t>(a.object)
              << ", sec: " << static_cast<int32_t>(a.section) << ", off: " << static_cast<int32_t>(a.offset) << ")";
}

const std::map<uint8_t, std::string> &RelocNameMap()
{
    // Built on the first call and shared afterwards. Arch::IsKnownRelocType tests the keys of this
    // map, so adding or removing a row also changes which types addRelocation accepts.
    static const std::map<uint8_t, std::string> names = {
        {0, "R_TUK_NONE"},
        {1, "R_TUK_32"},
        {2, "R_TUK_7_PCREL"},
        {3, "R_TUK_13_PCREL"},
        {4, "R_TUK_16"},
        {5, "R_TUK_16_PM"},
        {6, "R_TUK_LO8_LDI"},
        {7, "R_TUK_HI8_LDI"},
        {8, "R_TUK_HH8_LDI"},
        {9, "R_TUK_LO8_LDI_NEG"},
        {10, "R_TUK_HI8_LDI_NEG"},
        {11, "R_TUK_HH8_LDI_NEG"},
        {12, "R_TUK_LO8_LDI_PM"},
        {13, "R_TUK_HI8_LDI_PM"},
        {14, "R_TUK_HH8_LDI_PM"},
        {15, "R_TUK_LO8_LDI_PM_NEG"},
        {16, "R_TUK_HI8_LDI_PM_NEG"},
        {17, "R_TUK_HH8_LDI_PM_NEG"},
        {18, "R_TUK_CALL"},
        {19, "R_TUK_LDI"},
        {20, "R_TUK_6"},
        {21, "R_TUK_6_ADIW"},
        {22, "R_TUK_MS8_LDI"},
        {23, "R_TUK_MS8_LDI_NEG"},
        {24, "R_TUK_LO8_LDI_GS"},
        {25, "R_TUK_HI8_LDI_GS"},
        {26, "R_TUK_8"},
        {27, "R_TUK_8_LO8"},
        {28, "R_TUK_8_HI8"},
        {29, "R_TUK_8_HLO8"},
        {30, "R_TUK_DIFF8"},
        {31, "R_TUK_DIFF16"},
        {32, "R_TUK_DIFF32"},
        {33, "R_TUK_LDS_STS_16"},
        {34, "R_TUK_PORT6"},
        {35, "R_TUK_PORT5"},
        {36, "R_TUK_32_PCREL"},
        {128, "R_TUK_ME_TOO"},
    };
    return names;
}

std::string GetRelocName(uint8_t type)
{
    const auto &names = RelocNameMap();
    auto it = names.find(type);
    if (it != names.end())
        return it->second;
    // std::to_string takes the byte as an integer, so type 200 gives "INTERNAL_MISSING_200" and
    // not a character.
    return "INTERNAL_MISSING_" + std::to_string(type);
}

Relocation::Relocation(uint8_t type, uint8_t fileType, const Address &entry, const Address &place,
                       FunctionRecord *symbolRecord, const Address &symbol)
    : type(type), fileType(fileType), entry(entry), place(place), symbolRecord(symbolRecord), symbol(symbol)
{
}

Relocation::~Relocation() = default;

uint32_t Relocation::TargetVMA() const
{
    if (!symbolRecord)
        PA_THROW("Cannot compute target VMA for reloc without symbol");
    // The cast lets a negative addend wrap: value 0x100, base 0x800 and addend -2 give 0x8FE.
    return symbolRecord->value + symbolRecord->baseAddress + static_cast<uint32_t>(GetAddend());
}

Relocation &RelocationIndex::insert(std::unique_ptr<Relocation> r)
{
    // The key is a copy, so changing `place` in a filed record does not move it in the index.
    const Address place = r->place;
    // Equal keys go after the ones already there, so entry order is kept.
    return *map_.emplace(place, std::move(r))->second;
}

std::vector<Relocation *> RelocationIndex::relocationsAt(const Address &place) const
{
    std::vector<Relocation *> found;
    auto [first, last] = map_.equal_range(place);
    for (auto it = first; it != last; ++it)
        found.push_back(it->second.get());
    return found;
}

std::vector<Relocation *> RelocationIndex::relocationsInRange(const Address &first, const Address &last) const
{
    std::vector<Relocation *> found;
    // With reversed bounds the start iterator could lie behind `end`, and the loop would never
    // meet it.
    if (last < first)
        return found;
    // upper_bound makes `last` inclusive: with offsets 4, 6, 6 and 8 in one section, the range 4
    // to 6 yields three records.
    for (auto it = map_.lower_bound(first), end = map_.upper_bound(last); it != end; ++it)
        found.push_back(it->second.get());
    return found;
}

Relocation &addRelocation(const RelocObject &object, SymbolMap &symbols, RelocationIndex &index,
                          const RelocationEntry &e, std::ostream &out)
{
    // Higher bits are dropped before the lookup: 0x112 becomes 0x12, which is 18, R_TUK_CALL.
    const uint8_t fileType = static_cast<uint8_t>(e.type & 0xFF);
    uint8_t type = fileType;
    if (!arch().IsKnownRelocType(type)) {
        out << "Warning: unrecognized relocation type: " << static_cast<unsigned>(type) << " in object " << object.name
            << "\n";
        type = R_TUK_ME_TOO;
    }
    // Address serves as a general key here: its last field is an entry number, a byte offset or a
    // symbol index in turn.
    const Address entry{object.file, object.object, e.relocationSection, e.entryNumber};
    const Address place{object.file, object.object, e.targetSection, e.offset};
    const Address symbol{object.file, object.object, e.symbolTable, e.symbolIndex};
    // The pointer is copied now, so a record put in the slot later does not reach this relocation
    // by itself, and TargetVMA throws while it is null.
    FunctionRecord *record = symbols[symbol];  // an empty slot when the symbol has no record

    std::unique_ptr<Relocation> r;
    // Every section type other than 9 takes the RELA form; the REL form ignores e.addend and
    // reports 0.
    if (e.sectionType == 9 /* SHT_REL */)
        r = std::make_unique<RelRelocation>(type, fileType, entry, place, record, symbol);
    else
        r = std::make_unique<RelaRelocation>(type, fileType, entry, place, record, symbol, e.addend);
    return index.insert(std::move(r));
}

}  // namespace pa
