// Relocation records of the input objects: names of the TUK relocation
// types, reading entries into records, and the index by patched place.
#ifndef PA_RELOCATION_H
#define PA_RELOCATION_H

#include "outliner/Address.h"
#include "outliner/FunctionRecord.h"

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pa {

// TUK relocation types.
enum RelocType : uint8_t {
    R_TUK_NONE = 0,
    R_TUK_32 = 1,
    R_TUK_7_PCREL = 2,
    R_TUK_13_PCREL = 3,
    R_TUK_16 = 4,
    R_TUK_16_PM = 5,
    R_TUK_LO8_LDI = 6,
    R_TUK_HI8_LDI = 7,
    R_TUK_HH8_LDI = 8,
    R_TUK_LO8_LDI_NEG = 9,
    R_TUK_HI8_LDI_NEG = 10,
    R_TUK_HH8_LDI_NEG = 11,
    R_TUK_LO8_LDI_PM = 12,
    R_TUK_HI8_LDI_PM = 13,
    R_TUK_HH8_LDI_PM = 14,
    R_TUK_LO8_LDI_PM_NEG = 15,
    R_TUK_HI8_LDI_PM_NEG = 16,
    R_TUK_HH8_LDI_PM_NEG = 17,
    R_TUK_CALL = 18,
    R_TUK_LDI = 19,
    R_TUK_6 = 20,
    R_TUK_6_ADIW = 21,
    R_TUK_MS8_LDI = 22,
    R_TUK_MS8_LDI_NEG = 23,
    R_TUK_LO8_LDI_GS = 24,
    R_TUK_HI8_LDI_GS = 25,
    R_TUK_8 = 26,
    R_TUK_8_LO8 = 27,
    R_TUK_8_HI8 = 28,
    R_TUK_8_HLO8 = 29,
    R_TUK_DIFF8 = 30,
    R_TUK_DIFF16 = 31,
    R_TUK_DIFF32 = 32,
    R_TUK_LDS_STS_16 = 33,
    R_TUK_PORT6 = 34,
    R_TUK_PORT5 = 35,
    R_TUK_32_PCREL = 36,
    R_TUK_ME_TOO = 128,  // stands for every type the architecture does not know
};

// Type -> name, for the 38 known types (0 to 36 and 128).
const std::map<uint8_t, std::string> &RelocNameMap();
// The name, or "INTERNAL_MISSING_" and the type in decimal.
std::string GetRelocName(uint8_t type);

// One relocation entry as the ELF reader yields it.
struct RelocationEntry {
    uint32_t sectionType = 0;        // 9 (SHT_REL) or 4 (SHT_RELA)
    uint32_t targetSection = 0;      // sh_info of the relocation section
    uint32_t entryNumber = 0;        // 0-based inside the relocation section
    uint32_t offset = 0;             // r_offset
    uint32_t type = 0;               // low 32 bits of r_info; the low 8 are used
    uint32_t symbolIndex = 0;        // symbol part of r_info
    int32_t addend = 0;              // r_addend (RELA), 0 (REL)
    uint32_t relocationSection = 0;  // index of the relocation section
    uint32_t symbolTable = 0;        // sh_link of the relocation section
};

// One relocation that patches an allocated section. REL and RELA forms.
class Relocation {
public:
    virtual ~Relocation();
    Relocation(const Relocation &) = delete;
    Relocation &operator=(const Relocation &) = delete;

    virtual bool IsRela() const = 0;
    virtual int32_t GetAddend() const = 0;

    // (record value + record base address + addend) modulo 2^32. Throws
    // without a symbol record.
    uint32_t TargetVMA() const;
    // Address of the patched bytes once the section is laid out.
    uint32_t PlaceVMA() const { return placeVMABase + place.offset; }

    // R_TUK_ME_TOO for a type the architecture does not know; use this for
    // names and messages.
    uint8_t type;
    // The type exactly as the object holds it (equal to `type` when known).
    // Whatever is written back or compared for equality uses this, so that
    // an unknown type is neither rewritten as 128 nor confused with another
    // unknown type.
    uint8_t fileType;
    Address entry;                         // (relocation section, entry number)
    Address place;                         // (target section, r_offset)
    FunctionRecord *symbolRecord = nullptr;
    Address symbol;                        // (symbol table section, symbol index)
    uint32_t placeVMABase = 0;             // VMA of the place's section start
    bool placed = false;

protected:
    Relocation(uint8_t type, uint8_t fileType, const Address &entry, const Address &place,
               FunctionRecord *symbolRecord, const Address &symbol);
};

class RelRelocation final : public Relocation {
public:
    RelRelocation(uint8_t type, uint8_t fileType, const Address &entry, const Address &place,
                  FunctionRecord *symbolRecord, const Address &symbol)
        : Relocation(type, fileType, entry, place, symbolRecord, symbol) {}
    bool IsRela() const override { return false; }
    int32_t GetAddend() const override { return 0; }
};

class RelaRelocation final : public Relocation {
public:
    RelaRelocation(uint8_t type, uint8_t fileType, const Address &entry, const Address &place,
                   FunctionRecord *symbolRecord, const Address &symbol, int32_t addend)
        : Relocation(type, fileType, entry, place, symbolRecord, symbol), addend(addend) {}
    bool IsRela() const override { return true; }
    int32_t GetAddend() const override { return addend; }

    int32_t addend;
};

// Relocations by the place they patch; several at one place keep their
// insertion order. Owns the records.
class RelocationIndex {
public:
    using Map = std::multimap<Address, std::unique_ptr<Relocation>>;

    Relocation &insert(std::unique_ptr<Relocation> r);
    // The relocations filed under exactly this place, in insertion order.
    std::vector<Relocation *> relocationsAt(const Address &place) const;
    // Those whose place lies in [first, last], in place order.
    std::vector<Relocation *> relocationsInRange(const Address &first, const Address &last) const;

    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }

private:
    Map map_;
};

// The object a relocation entry was read from.
struct RelocObject {
    uint32_t file = 0;    // file number of the working copy
    uint32_t object = 0;  // member offset (0 for a plain object)
    std::string name;     // path of the copy, or the member name
};

// Builds the record of one entry and files it in the index. An unknown type
// is warned about on `out` and recorded as R_TUK_ME_TOO. The symbol's slot in
// `symbols` is created empty when it has none.
Relocation &addRelocation(const RelocObject &object, SymbolMap &symbols, RelocationIndex &index,
                          const RelocationEntry &entry, std::ostream &out = std::cout);

}  // namespace pa

#endif
