/*
 * Reads the ELF inputs into a program model and hands it on for outlining. For each object,
 * function records, labels and relocations are collected first; then each suitable code section is
 * cut into blocks, and the blocks are assigned to functions. The order matters, because laying out
 * a section stamps its base VMA into the records and relocations already present. One VMA counter
 * runs through all files, so a VMA names a single place in the whole program.
 */
#include "outliner/OutliningPass.h"

#include "outliner/Application.h"
#include "outliner/tuk/Arch.h"
#include "outliner/CodeOutliner.h"
#include "outliner/ElfFile.h"
#include "outliner/FileManager.h"
#include "outliner/PAException.h"

#include <fcntl.h>

#include <iostream>
#include <limits>

namespace pa {

namespace {

// Upper end for address ranges that are to take in a whole section.
constexpr uint32_t kLastOffset = std::numeric_limits<uint32_t>::max();

bool isInstructionSection(const Elf32_Shdr &h)
{
    return h.sh_type == SHT_PROGBITS && (h.sh_flags & SHF_EXECINSTR) != 0 && h.sh_size != 0;
}

// Addresses sort by file, object, section and offset, so the first function at or after offset 0
// either lies in this section or there is none.
bool hasFunctionSymbol(const RegionMap &regions, uint32_t file, uint32_t object, uint32_t section)
{
    auto it = regions.functions.lower_bound(Address{file, object, section, 0});
    return it != regions.functions.end() && it->first.file == file && it->first.object == object &&
           it->first.section == section;
}

void skipped(const std::string &object, const char *section, const char *why)
{
    if (verbose)
        std::cout << "Skipping " << object << "(" << section << ") - " << why << "\n";
}

// The symbols of the object's symbol table that name a place in one of its
// sections but got no function record.
void collectLabels(ProgramModel &model, const ElfObject &object, uint32_t file)
{
    const std::optional<ElfSectionRef> symtab = object.FindFirstSection(SHT_SYMTAB);
    if (!symtab)
        return;
    const uint32_t count = object.NumSymbols(*symtab);
    // Entry 0 of an ELF symbol table is the reserved null symbol.
    for (uint32_t i = 1; i < count; ++i) {
        const GElf_Sym sym = object.GetSymbol(*symtab, i);
        const unsigned type = GELF_ST_TYPE(sym.st_info);
        // Undefined symbols and reserved section indices, such as those of absolute and common
        // symbols, name no place in a section that could move.
        if (type == STT_SECTION || type == STT_FILE || sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE)
            continue;
        const Address key{file, object.memberOffset(), symtab->index, i};
        const auto known = model.regionMap.symbols.find(key);
        // A symbol that is known but has no record still becomes a label.
        if (known != model.regionMap.symbols.end() && known->second)
            continue;
        auto label = std::make_unique<FunctionRecord>();
        label->key = key;
        label->size = static_cast<uint32_t>(sym.st_size);
        label->section = sym.st_shndx;
        // Bit 0 is not part of the address: 0x101 is kept as 0x100, which matches the offset of
        // the code.
        label->value = static_cast<uint32_t>(sym.st_value) & ~1u;
        label->localLabel = GELF_ST_BIND(sym.st_info) == STB_LOCAL;
        // The raw pointer is taken while label still owns the record; after the move below it
        // would be null.
        model.labelsBySymbol.emplace(key, label.get());
        model.labels.emplace(Address{file, object.memberOffset(), sym.st_shndx, label->value}, std::move(label));
    }
}

// Records and relocations have to exist before the sections are walked, since both the function
// test and layOutSection look them up.
void readObject(ProgramModel &model, const ElfObject &object, uint32_t file, const PassInput &input,
                const std::vector<std::string> &ignoredFunctions)
{
    RegionMap &regions = model.regionMap;
    createFunctionRecords({object, regions, ignoredFunctions});
    collectLabels(model, object, file);

    const RelocObject relocObject{file, object.memberOffset(), *object.name()};
    for (auto it = object.relocations().begin(); !it.AtEnd(); ++it)
        addRelocation(relocObject, regions.symbols, regions.relocations, *it);

    std::vector<std::unique_ptr<Section>> sections;
    const std::string &objectName = *object.name();
    const uint32_t count = object.NumSections();
    for (uint32_t i = 1; i < count; ++i) {
        const ElfSectionRef section = object.GetSection(i);
        const char *name = section.name();
        if (!name)
            name = "";
        // Matched by name, so all sections of this name in the object are left out.
        if (input.removedSections.contains(name)) {
            skipped(objectName, name, "section discarded by linker");
            continue;
        }
        if (!isInstructionSection(section.header)) {
            skipped(objectName, name, "not an instruction section");
            continue;
        }
        if (!hasFunctionSymbol(regions, file, object.memberOffset(), i)) {
            skipped(objectName, name, "does not have any function symbols");
            continue;
        }
        // Type 0 means not set yet. The first suitable section of the program supplies type, flags
        // and alignment for the sections of the outlined functions.
        if (model.sectionTemplate.type == 0)
            model.sectionTemplate = {section.header.sh_type, section.header.sh_flags, section.header.sh_addralign};
        const std::span<const uint8_t> data = object.GetData(section);
        // Blocks are cut from the bytes the object really holds; a header
        // that claims more would shift every later VMA.
        if (data.size() != section.header.sh_size)
            PA_THROW("Section data size does not match its header: " + objectName + "(" + name + ")");
        sections.push_back(layOutSection(model, data, file, object.memberOffset(), i));
    }
    model.objects.push_back(std::move(sections));
}

}  // namespace

// Gives the section a contiguous range of VMAs from the model's counter, cuts it into blocks and
// builds its functions. The returned section owns the blocks, while the VMA map only points at
// them.
std::unique_ptr<Section> layOutSection(ProgramModel &model, std::span<const uint8_t> data, uint32_t file,
                                       uint32_t object, uint32_t index)
{
    RegionMap &regions = model.regionMap;
    auto section = std::make_unique<Section>(regions);

    // Offset 0 of the section; any place in it has the VMA base plus offset.
    const uint32_t base = model.vmaCounter;
    const Address first{file, object, index, 0}, last{file, object, index, kLastOffset};
    // Functions and labels are treated alike, since both may name places that move when bytes are
    // removed.
    for (auto *records : {&regions.records, &model.labels})
        for (auto it = records->lower_bound(first); it != records->end() && !(last < it->first); ++it) {
            it->second->baseAddress = base;
            it->second->sectionSize = static_cast<uint32_t>(data.size());
            it->second->placed = true;
        }
    for (Relocation *r : regions.relocationsInRange(first, last)) {
        r->placeVMABase = base;
        r->placed = true;
    }

    BlockCutter cutter(data, file, object, index, regions);
    // The cutter is advanced once before the first test, and a piece of size 0 marks the end of
    // the data.
    for (forwardCodeBlock(cutter); cutter.pieceSize != 0; forwardCodeBlock(cutter)) {
        const uint32_t vma = model.vmaCounter;
        std::unique_ptr<Block> block;
        if (cutter.isData)
            block = std::make_unique<DataBlock>(cutter.pieceBytes, cutter.pieceSize, regions, cutter.pieceAddress,
                                                vma);
        else if (!cutter.notEligible)
            block = std::make_unique<BasicBlock>(cutter.pieceBytes, cutter.pieceSize, regions, cutter.pieceAddress,
                                                 vma);
        // Advances for a piece that got no block, too. With base 0x100, an ineligible piece of 8
        // bytes at offset 0x10 puts the next piece at 0x118; otherwise base plus offset would no
        // longer hold.
        model.vmaCounter += cutter.pieceSize;
        if (block) {
            // Must precede the append, which takes the block away from this pointer.
            model.vmemMap.insert(vma, block.get());
            section->append(std::move(block));
        }
    }

    // Indices, not iterators: building a function splits blocks and so
    // inserts into the section's list.
    for (size_t i = 0; i < section->blocks().size(); ++i) {
        const Block &b = *section->blocks()[i];
        if (b.isBasicBlock())
            Function::LookupCreate(model.registry, *section, b.vma());
    }
    return section;
}

// The position in inputs fixes the file number, starting at 1. OutlineWriter counts the same way,
// so both need the files in the same order.
void readProgram(ProgramModel &model, const std::vector<PassInput> &inputs,
                 const std::vector<std::string> &ignoredFunctions)
{
    for (size_t k = 0; k < inputs.size(); ++k) {
        const uint32_t file = static_cast<uint32_t>(k + 1);
        ElfFile elf(inputs[k].path, O_RDONLY, file);
        // An archive yields its members one after another, and an object without a name ends the
        // walk.
        for (; elf.object().name(); elf.NextObject())
            readObject(model, elf.object(), file, inputs[k], ignoredFunctions);
    }
}

int runOutliningPass(FileManager &files, std::vector<std::string> &rewritten)
{
    rewritten.clear();
    ProgramModel model;
    CodeOutliner outliner(arch().GetMinSeqLen());
    arch().Init(options().archOptions);

    std::vector<PassInput> inputs;
    // The working copies are read, not the user's files, so offsets and table entries refer to the
    // very files that get rewritten.
    for (const FileEntry &e : files.entries())
        inputs.push_back({e.tempPath, e.removedSections});
    readProgram(model, inputs, options().ignoredFunctions);
    return completeOutliningPass(model, outliner, files, rewritten);
}

}  // namespace pa
