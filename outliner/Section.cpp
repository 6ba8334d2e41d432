/*
 * Cuts a section's bytes into code and data pieces, and keeps blocks in VMA order so that they can
 * be found and split. forwardCodeBlock is a cursor: each call starts at the cutter's offset, asks
 * the RegionMap what lies there, describes one piece in the cutter and moves the offset behind it.
 * SplitBlock finds its block by binary search, which works only if append was given blocks in
 * ascending order.
 */
#include "outliner/Section.h"

#include "outliner/Application.h"
#include "outliner/tuk/Arch.h"
#include "outliner/PAException.h"
#include "outliner/RegionMap.h"

#include <algorithm>
#include <iostream>

namespace pa {

Block &Section::append(std::unique_ptr<Block> block)
{
    blocks_.push_back(std::move(block));
    return *blocks_.back();
}

BasicBlock *Section::SplitBlock(Block *block, uint32_t offset)
{
    if (!block || !block->isBasicBlock())
        PA_THROW("NULL or data block");
    // The search finds the first block at or above this VMA; the pointer comparison below then
    // rejects a block that belongs to another section.
    auto it = std::lower_bound(blocks_.begin(), blocks_.end(), block->vma(),
                               [](const std::unique_ptr<Block> &b, uint32_t vma) { return b->vma() < vma; });
    if (it == blocks_.end() || it->get() != block)
        PA_THROW("Block not found in Section");
    // Both halves must keep at least one byte: a 6-byte block accepts offsets 1 to 5.
    if (offset == 0 || offset >= block->size())
        PA_THROW("Invalid split offset");

    Address address = block->address();
    address.offset += offset;
    // Built before truncate, while block->size() is still the full length: cutting 6 bytes at 2
    // leaves 4 for the new block.
    auto rest = std::make_unique<BasicBlock>(block->begin() + offset, block->size() - offset, *regionMap_, address,
                                             block->vma() + offset);
    block->truncate(offset);
    BasicBlock *made = rest.get();
    blocks_.insert(it + 1, std::move(rest));
    return made;
}

void forwardCodeBlock(BlockCutter &c)
{
    c.pieceBytes = nullptr;
    c.pieceSize = 0;
    if (c.offset >= c.size)
        return;

    const RegionMap &regions = *c.regionMap;
    const Arch &a = arch();
    c.pieceBytes = c.data.data() + c.offset;
    c.pieceAddress = {c.file, c.object, c.section, c.offset};
    c.notEligible = false;
    const Address sectionEnd{c.file, c.object, c.section, c.size};
    uint32_t end = c.size;

    if (!a.IsCodeRegion(regions.lookupRegionKind(c.pieceAddress))) {
        c.isData = true;
        const Address boundary = regions.nextRegionBoundary(c.pieceAddress);
        // A boundary counts only if it lies ahead in this same section. At offset 10 of 40, a
        // boundary at 16 ends the piece there; one in another section lets it run to 40.
        if (boundary.file == c.file && boundary.object == c.object && boundary.section == c.section &&
            boundary.offset > c.offset)
            end = std::min(boundary.offset, c.size);
    } else {
        c.isData = false;
        const FunctionRegion region = regions.functionRegion(c.pieceAddress, c.size);
        FunctionRecord *record = region.record;
        // Code without a record, or with a record of size 0, is not eligible; otherwise the
        // record's own exclusion flag decides.
        c.notEligible = record && record->size != 0 ? record->excluded : true;
        // Nothing is decoded here: `end` stays at the section size, so the rest of the section
        // becomes one ineligible piece.
        if (sectionEnd < region.end) {
            c.notEligible = true;
            if (record)
                record->valid = false;
            if (verbose)
                std::cout << "Block (and remaining section contents) @ " << c.pieceAddress << "in func "
                          << (record && record->name ? record->name : "") << " ending at " << region.end
                          << " ignored as it extends past section: " << sectionEnd << "\n\n";
        } else {
            end = c.offset;
            Address at = c.pieceAddress;
            while (at < region.end) {
                // Asked again for each instruction, so data inside a function stops the piece and
                // the next call starts on it.
                if (!a.IsCodeRegion(regions.lookupRegionKind(at)))
                    break;
                // A word is read only where two bytes remain.
                if (c.size - end < 2)
                    throw PAException("Instruction extends beyond end of region", __FILE__, __LINE__,
                                      "forwardCodeBlock");
                const InsnBytes insn = c.data.subspan(end);
                const uint32_t size = a.GetInstructionSize(insn);
                if (size > c.size - end)
                    throw PAException("Instruction extends beyond end of region", __FILE__, __LINE__,
                                      "forwardCodeBlock");
                const bool transfers = a.Decode(insn).IsBranch();
                // Counted before the break, so the transfer belongs to the piece it ends.
                end += size;
                at.offset = end;
                if (transfers)
                    break;
            }
        }
    }
    c.pieceSize = end - c.offset;
    c.offset = end;
}

}  // namespace pa
