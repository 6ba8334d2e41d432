/*
 * Applies the outlining plan to the ELF working copies, one file at a time. The Add methods file
 * edits, fixups and branch patches by file number and have to run before Save, which adds the new
 * sections first, then puts in the calls, patches branches and corrects symbols and relocations.
 * The generated name ties calls to their function: a file without the function gets an undefined
 * symbol of that name for the linker to resolve. Edits are held by pointer, so the plan must stay
 * alive until Save is done.
 */
#include "outliner/OutlineWriter.h"

#include "outliner/tuk/Arch.h"
#include "outliner/ElfWriter.h"
#include "outliner/FunctionRecord.h"
#include "outliner/PAException.h"

#include <fcntl.h>

namespace pa {

OutlineWriter::OutlineWriter(uint8_t callRelocType, bool useRela, std::vector<std::string> files,
                             SectionTemplate sectionTemplate)
    : callRelocType_(callRelocType), useRela_(useRela), files_(std::move(files)), template_(sectionTemplate)
{
}

// Keeps the given order within a section. Save relies on it being ascending, with the shifts
// already filled in.
void OutlineWriter::AddReplacementEdits(const std::vector<ReplacementEdit *> &edits)
{
    for (ReplacementEdit *r : edits)
        replacements_[r->file][r->object][r->section].push_back(r);
}

void OutlineWriter::AddInsertionEdits(const std::vector<InsertionEdit *> &edits)
{
    for (InsertionEdit *e : edits) {
        insertions_[e->file][e->object].push_back(e);
        // The number is unique within the plan, so the name is unique among the outlined functions
        // of all files.
        names_.emplace(e, ".__pa__" + std::to_string(e->number));
    }
}

void OutlineWriter::AddFixups(const std::vector<Fixup> &fixups)
{
    for (const Fixup &f : fixups) {
        fixups_[f.address.file][f.address.object].push_back(f);
        // Recorded even if the fixup is not to be applied: the original entry is then left alone,
        // but its copy in a new section still needs the delta.
        if (f.kind == RelocAddend && f.relocation)
            addendDeltas_.emplace(f.relocation, f.delta);
    }
}

void OutlineWriter::AddBranchPatches(const std::vector<BranchPatch> &patches)
{
    for (const BranchPatch &p : patches)
        patches_[p.place.file].push_back(p);
}

const std::string &OutlineWriter::name(const InsertionEdit &e) const
{
    auto it = names_.find(&e);
    if (it == names_.end())
        PA_THROW("Outlined function without a name");
    return it->second;
}

std::vector<std::string> OutlineWriter::Save()
{
    std::vector<std::string> saved;
    // File numbers start at 1, hence the n - 1 for the path.
    for (uint32_t n = 1; n <= files_.size(); ++n) {
        auto edits = replacements_.find(n);
        // An insertion lies in the file of its first occurrence, so no new function is missed by
        // skipping files without replacements.
        if (edits == replacements_.end())
            continue;
        ElfWriter writer(files_[n - 1], O_RDWR);
        // Has to come before the calls, which then find the defined symbol instead of creating an
        // undefined one.
        SymbolMap symbols = ApplyInsertionEdits(writer, n);
        for (const auto &[object, sections] : edits->second)
            for (const auto &[section, list] : sections)
                for (const ReplacementEdit *r : list)
                    ApplyReplacementEdits(writer, *r, symbols);
        // Patch places count in the shortened section, so all calls must be in by now. Two bytes
        // replace two, and nothing moves any more.
        for (const BranchPatch &p : patches_[n]) {
            const uint8_t word[2] = {static_cast<uint8_t>(p.word & 0xFF), static_cast<uint8_t>(p.word >> 8)};
            writer.ReplaceData(p.place.section, p.place.offset, 2, word, 2);
        }
        ApplyFixups(writer, n);
        writer.Save();
        saved.push_back(files_[n - 1]);
    }
    return saved;
}

// Creates a section, a symbol and the relocations for each function placed in this file, and
// returns the symbol numbers for the calls.
OutlineWriter::SymbolMap OutlineWriter::ApplyInsertionEdits(ElfWriter &writer, uint32_t file)
{
    SymbolMap symbols;
    auto objects = insertions_.find(file);
    if (objects == insertions_.end())
        return symbols;
    for (const auto &[object, list] : objects->second) {
        for (const InsertionEdit *e : list) {
            const std::string &n = name(*e);
            const uint32_t section =
                writer.CreateSection(n, template_.type, template_.flags, static_cast<uint32_t>(e->body.size()), 1,
                                     template_.align, 0, 0, e->body.data(), ELF_T_BYTE);
            // The section index of a symbol is passed on in 16 bits, and the cast below would
            // silently cut a larger one.
            if (section > 0xFFFF)
                PA_THROW("Too many sections for a symbol to name");
            symbols[e] = writer.CreateSymbol(n, static_cast<uint16_t>(section));
            if (e->replacements.empty())
                PA_THROW("Insertion without replacements.");
            // The relocations are copied from an occurrence in this very file, because their
            // symbol numbers mean nothing in another file.
            const ReplacementEdit *first = nullptr;
            for (const ReplacementEdit *r : e->replacements)
                if (r->file == file) {
                    first = r;
                    break;
                }
            if (!first)
                PA_THROW("No ReplacementEdit found in file containing InsertionEdit");
            for (const Relocation *q : first->relocations) {
                // The body starts at offset 0 of its own section: a relocation at 0x48 in an
                // occurrence at 0x40 moves to offset 8.
                const Address place{q->place.file, q->place.object, section, q->place.offset - first->offset};
                // The type as the object holds it: an unknown type is copied
                // through, not replaced by the stand-in for unknown types.
                if (useRela_) {
                    // The copy is made from the addend as read, so a pending fixup is worked in
                    // here: addend 0x20 with delta 6 becomes 0x1A.
                    auto d = addendDeltas_.find(q);
                    const int32_t delta = d == addendDeltas_.end() ? 0 : d->second;
                    writer.CreateRelocInternal(q->fileType, place, q->symbol.offset, q->GetAddend() - delta);
                } else {
                    // Without explicit addends the value sits in the code bytes, which were copied
                    // with the body.
                    writer.CreateRelocInternal(q->fileType, place, q->symbol.offset);
                }
            }
        }
    }
    return symbols;
}

void OutlineWriter::ApplyReplacementEdits(ElfWriter &writer, const ReplacementEdit &r, SymbolMap &symbols)
{
    // The lower edits of the section are already done and have pulled this place down: offset 0x40
    // with shift 6 is now 0x3A.
    const uint32_t at = r.offset - r.shift;
    writer.ReplaceData(r.section, at, r.length, r.call.data(), static_cast<uint32_t>(r.call.size()));
    auto s = symbols.find(r.outlined);
    // Section 0 makes the symbol undefined. It is remembered, so further calls in this file share
    // it.
    if (s == symbols.end())
        s = symbols.emplace(r.outlined, writer.CreateSymbol(name(*r.outlined), 0)).first;
    const Address place{r.file, r.object, r.section, at};
    if (useRela_)
        writer.CreateRelocInternal(callRelocType_, place, s->second, 0);
    else
        writer.CreateRelocInternal(callRelocType_, place, s->second);
    // The code these entries pointed at is gone. They are turned into no-ops instead of being
    // deleted, so the other entries keep their positions.
    for (const Relocation *q : r.relocations) {
        writer.SetRelocOffset(q->entry, 0);
        writer.SetRelocType(q->entry, arch().GetNoneRelocType());
    }
}

void OutlineWriter::ApplyFixups(ElfWriter &writer, uint32_t file)
{
    auto objects = fixups_.find(file);
    if (objects == fixups_.end())
        return;
    for (const auto &[object, list] : objects->second) {
        for (const Fixup &f : list) {
            if (!f.apply)
                continue;
            switch (f.kind) {
            case RelocOffset:
                // Computed from the place as first read, not from the file's present entry, so
                // nothing adds up: offset 0x50 with delta 6 gives 0x4A.
                writer.SetRelocOffset(f.relocation->entry, f.relocation->place.offset - static_cast<uint32_t>(f.delta));
                break;
            case RelocAddend:
                writer.SetRelocAddend(f.relocation->entry, f.relocation->GetAddend() - f.delta);
                break;
            case SymbolValue: {
                // The cast lets a negative delta wrap and so raise the value.
                const uint32_t value = f.record->value - static_cast<uint32_t>(f.delta);
                // The record's value has the mode bit cleared; keep the
                // file's own bit.
                writer.UpdateSymbol(f.address, [value](GElf_Sym &s) { s.st_value = value | (s.st_value & 1); });
                break;
            }
            case SymbolSize: {
                // A function that lost bytes shrinks by them: size 0x30 with delta 6 becomes 0x2A.
                const uint32_t size = f.record->size - static_cast<uint32_t>(f.delta);
                writer.UpdateSymbol(f.address, [size](GElf_Sym &s) { s.st_size = size; });
                break;
            }
            default:
                PA_THROW("Unknown Fixup type");
            }
        }
    }
}

}  // namespace pa
