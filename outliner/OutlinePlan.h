// The outlining plan: one new function per accepted sequence (its body is
// the sequence and a return) and one call per occurrence of it.
#ifndef PA_OUTLINEPLAN_H
#define PA_OUTLINEPLAN_H

#include "outliner/Relocation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace pa {

class RegionMap;
class VMemMap;
struct FunctionRegistry;

struct ReplacementEdit;

struct InsertionEdit {
    uint32_t number = 0;
    uint32_t file = 0;
    uint32_t object = 0;
    uint32_t section = 0;
    std::vector<uint8_t> body;
    std::vector<ReplacementEdit *> replacements;  // ascending VMA
};

struct ReplacementEdit {
    InsertionEdit *outlined = nullptr;
    uint32_t vma = 0;
    uint32_t length = 0;
    uint32_t file = 0;
    uint32_t object = 0;
    uint32_t section = 0;
    uint32_t offset = 0;
    // Bytes the edits at lower VMAs of the same section remove in total.
    uint32_t shift = 0;
    std::vector<uint8_t> call;
    std::vector<Relocation *> relocations;

    uint32_t removed() const { return length - static_cast<uint32_t>(call.size()); }
};

struct Occurrence {
    uint32_t vma = 0;
    Address location;
    std::vector<Relocation *> relocations;
};

// Relocations inside an outlined occurrence, by identity.
using CoveredRelocations = std::set<const Relocation *>;

class OutlinePlan {
public:
    // Takes the call and return instructions from the architecture.
    OutlinePlan();
    OutlinePlan(std::vector<uint8_t> callBytes, std::vector<uint8_t> returnBytes);

    void AddOutlinedSequence(const uint8_t *bytes, uint32_t length, const std::vector<Occurrence> &occurrences);

    std::vector<ReplacementEdit *> GetReplacementEdits() const;
    std::vector<InsertionEdit *> GetInsertionEdits() const;

private:
    std::map<uint32_t, std::unique_ptr<ReplacementEdit>> replacementsByVMA_;
    std::vector<std::unique_ptr<InsertionEdit>> insertions_;
    std::vector<uint8_t> returnBytes_;
    std::vector<uint8_t> callBytes_;
};

// The search's report of one accepted sequence turned into plan edits; the
// occurrences' relocations go into `covered`. Prints the report in verbose
// mode. Returns 0.
int recordOutlinedSequence(const VMemMap &vmemMap, const RegionMap &regions, CoveredRelocations &covered,
                           OutlinePlan &plan, const FunctionRegistry &registry, uint32_t seqLen,
                           const std::vector<uint32_t> &vmas, uint32_t numOccs);

}  // namespace pa

#endif
