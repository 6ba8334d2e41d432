/*
 * Locates a run of instructions inside one basic block and trims it to what can be outlined as a
 * unit. The constructor finds the block, walks to the start and then to the end, and throws if a
 * step fails. The model's callbacks build such a sequence for each query, trim partial conditional
 * blocks first and then check the closing jump.
 */
#include "outliner/InstIterator.h"

#include "outliner/tuk/Arch.h"
#include "outliner/Block.h"
#include "outliner/PAException.h"
#include "outliner/RegionMap.h"

namespace pa {

namespace {

BasicBlock *findBasicBlock(uint32_t vma, uint32_t length, const VMemMap &vmemMap)
{
    if (length == 0 || vmemMap.empty())
        throw PAException("Empty sequence and/or VMemMap", __FILE__, __LINE__, "InstSequence");
    Block *b = vmemMap.find(vma);
    if (!b)
        throw PAException("VMA not found in VMemMap", __FILE__, __LINE__, "InstSequence");
    if (!b->isBasicBlock())
        throw PAException("The found Block is not a BasicBlock", __FILE__, __LINE__, "InstSequence");
    return static_cast<BasicBlock *>(b);
}

// Walks from the block's start instead of jumping to `vma`, so that the iterator arrives with the
// conditional state of the instructions before it. An address inside an instruction is overshot
// and throws: asking for 0x106 when a 4-byte instruction starts at 0x104 ends at 0x108.
InstIterator seek(const BasicBlock &block, uint32_t vma)
{
    InstIterator it(block.begin(), block.end());
    uint32_t at = block.vma();
    while (at - block.vma() < vma - block.vma()) {
        at += it.size();
        ++it;
    }
    if (at != vma)
        throw PAException("VMA doesn't match an instruction address", __FILE__, __LINE__, "InstSequence");
    return it;
}

// Stopping exactly at the block's end is allowed; only a step beyond it throws.
InstIterator advance(InstIterator it, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (it.atEnd())
            throw PAException("Insn sequence isn't confined to the BasicBlock", __FILE__, __LINE__,
                              "InstSequence");
        ++it;
    }
    return it;
}

}  // namespace

// The members are initialised in declaration order, which this relies on: begin_ needs block_, and
// end_ needs begin_.
InstSequence::InstSequence(uint32_t vma, uint32_t length, const VMemMap &vmemMap)
    : vma_(vma), length_(length), block_(findBasicBlock(vma, length, vmemMap)), begin_(seek(*block_, vma)),
      end_(advance(begin_, length))
{
}

SeqTrim InstSequence::OfsLenWOPartialITBlocks() const
{
    const Arch &a = arch();
    uint32_t offset = 0;
    InstIterator it = begin_;
    // The conditional block began before the sequence, so its remaining instructions are dropped
    // from the front. This can use up the whole sequence and leave length 0.
    if (a.IsInsideBlock(it.blockState())) {
        ++it;
        offset = 1;
        while (!(it == end_) && a.IsInsideBlock(it.blockState())) {
            ++it;
            ++offset;
        }
    }
    uint32_t len = length_ - offset;

    // `seen` counts the start instruction too. With a block length of 3 and only one instruction
    // after the start, the sequence ends at seen = 2 with the block still open, and those 2
    // instructions are cut from the length.
    uint32_t open = 0, seen = 0;
    for (; !(it == end_); ++it) {
        const uint16_t w = it.firstWord();
        if (a.IsBlockStartInstruction(w)) {
            if (open == 0) {
                open = a.GetBlockLength(w);
                seen = 1;
            } else {
                if (!a.AllowsNestedBlocks())
                    throw PAException("Overlapping IT blocks found inside sequence", __FILE__, __LINE__,
                                      "OfsLenWOPartialITBlocks");
                open = a.GetBlockLength(w) + (open - seen);
                ++seen;
            }
        } else if (open != 0) {
            ++seen;
        }
        if (open != 0 && seen == open)
            open = 0;
    }
    if (open != 0)
        len -= seen;
    return {offset, len};
}

namespace {

// True when the sequence ends with its block's closing jump and that jump
// may not travel with it: it jumps back to the start of its block, which
// lies in the outlined body only when the occurrence starts there, and a
// relocation on it would keep pointing at the caller.
bool endsWithStrandedBackBranch(const InstSequence &s, uint32_t offset, uint32_t len)
{
    if (len == 0 || !(s.end().atEnd()))
        return false;
    // The instruction count up to the block's end must be exactly what stays.
    if (offset + len != s.length())
        return false;
    const BasicBlock &b = s.block();
    InstIterator it = s.begin();
    uint32_t vma = s.vma();
    // Stops one short of the length, so `it` and `vma` end on the last instruction.
    for (uint32_t i = 0; i + 1 < s.length(); ++i) {
        vma += it.size();
        ++it;
    }
    if (!it->IsBranch() || it->GetBranchType().kind != BranchType::Jump)
        return false;
    InstIterator first = s.begin();
    uint32_t startVMA = s.vma();
    for (uint32_t i = 0; i < offset; ++i) {
        startVMA += first.size();
        ++first;
    }
    Address at = b.address();
    at.offset += vma - b.vma();
    // In a block at 0x200, an occurrence that starts at 0x204 loses the jump, while one that
    // starts at 0x200 keeps it unless a relocation applies to it.
    return startVMA != b.vma() || !b.regionMap().relocationsAt(at).empty();
}

}  // namespace

// Both callbacks hold the map by reference, so it must outlive the model.
OutlineInfoModel makeOutlineInfoModel(const VMemMap &vmemMap)
{
    OutlineInfoModel model;
    model.trim = [&vmemMap](uint32_t vma, uint32_t len) {
        const InstSequence s(vma, len, vmemMap);
        SeqTrim t = s.OfsLenWOPartialITBlocks();
        if (endsWithStrandedBackBranch(s, t.offset, t.length))
            --t.length;
        return t;
    };
    model.advance = [&vmemMap](uint32_t vma, uint32_t count) {
        // A sequence of length 0 throws, so a count of 0 is answered directly. Otherwise two
        // instructions of 2 and 4 bytes take 0x100 to 0x106.
        if (count == 0)
            return vma;
        return vma + InstSequence(vma, count, vmemMap).byteLength();
    };
    return model;
}

}  // namespace pa
