// Rewrites the working copies by the outlining plan: new sections for the
// outlined functions, calls in place of the occurrences, and the fixups of
// everything behind removed bytes.
#ifndef PA_OUTLINEWRITER_H
#define PA_OUTLINEWRITER_H

#include "outliner/FixupTable.h"
#include "outliner/OutlinePlan.h"
#include "outliner/OutliningPass.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pa {

class ElfWriter;

// A new instruction word for a branch whose distance changed, at its place
// in the already shortened section.
struct BranchPatch {
    Address place;
    uint16_t word = 0;
};

class OutlineWriter {
public:
    using SymbolMap = std::map<const InsertionEdit *, uint32_t>;

    OutlineWriter(uint8_t callRelocType, bool useRela, std::vector<std::string> files,
                  SectionTemplate sectionTemplate);

    void AddReplacementEdits(const std::vector<ReplacementEdit *> &edits);
    void AddInsertionEdits(const std::vector<InsertionEdit *> &edits);
    void AddFixups(const std::vector<Fixup> &fixups);
    void AddBranchPatches(const std::vector<BranchPatch> &patches);

    // Rewrites every copy that holds an occurrence; returns their paths in
    // file order.
    std::vector<std::string> Save();

    SymbolMap ApplyInsertionEdits(ElfWriter &writer, uint32_t file);
    void ApplyReplacementEdits(ElfWriter &writer, const ReplacementEdit &r, SymbolMap &symbols);
    void ApplyFixups(ElfWriter &writer, uint32_t file);

    const std::string &name(const InsertionEdit &e) const;

private:
    uint8_t callRelocType_;
    bool useRela_;
    std::map<uint32_t, std::map<uint32_t, std::vector<Fixup>>> fixups_;
    std::map<uint32_t, std::map<uint32_t, std::map<uint32_t, std::vector<ReplacementEdit *>>>> replacements_;
    std::map<uint32_t, std::map<uint32_t, std::vector<InsertionEdit *>>> insertions_;
    std::map<uint32_t, std::vector<BranchPatch>> patches_;
    std::vector<std::string> files_;
    SectionTemplate template_;
    std::map<const InsertionEdit *, std::string> names_;
    // Delta of the first addend fixup of each relocation.
    std::map<const Relocation *, int32_t> addendDeltas_;
};

}  // namespace pa

#endif
