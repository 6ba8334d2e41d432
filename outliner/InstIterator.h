// Walks over variable-length instructions with the state of the conditional
// skip blocks they form, and runs of instructions inside one basic block.
#ifndef PA_INSTITERATOR_H
#define PA_INSTITERATOR_H

#include "outliner/tuk/TUKInstruction.h"
#include "outliner/CodeOutliner.h"

#include <cstdint>
#include <optional>

namespace pa {

class BasicBlock;
class VMemMap;

class InstIterator {
public:
    // Walks [cur, end); the state of the first instruction is taken as if
    // nothing came before it.
    InstIterator(const uint8_t *cur, const uint8_t *end);

    // The current instruction, decoded on first use.
    const TUKInstruction &operator*();
    const TUKInstruction *operator->() { return &**this; }
    InstIterator &operator++();

    bool atEnd() const { return cur_ == end_; }
    const uint8_t *position() const { return cur_; }
    uint8_t blockState() const { return blockState_; }
    // The instruction's first word; throws when fewer than 2 bytes remain.
    uint16_t firstWord() const;
    // The size of the current instruction (2 or 4).
    uint32_t size() const;

    void UpdateInstructionBlockState();

    friend bool operator==(const InstIterator &a, const InstIterator &b) { return a.cur_ == b.cur_; }

private:
    const uint8_t *cur_;
    const uint8_t *end_;
    std::optional<TUKInstruction> insn_;
    uint8_t blockState_ = 0;
};

// `length` instructions of one basic block, starting at `vma`.
class InstSequence {
public:
    InstSequence(uint32_t vma, uint32_t length, const VMemMap &vmemMap);

    uint32_t vma() const { return vma_; }
    uint32_t length() const { return length_; }
    BasicBlock &block() const { return *block_; }
    const InstIterator &begin() const { return begin_; }
    const InstIterator &end() const { return end_; }
    uint32_t byteLength() const { return static_cast<uint32_t>(end_.position() - begin_.position()); }

    // Leading instructions to drop and instructions that remain, so that the
    // sequence neither starts inside a conditional block nor ends with one
    // still open.
    SeqTrim OfsLenWOPartialITBlocks() const;

private:
    uint32_t vma_;
    uint32_t length_;
    BasicBlock *block_;
    InstIterator begin_;
    InstIterator end_;
};

// The program-model side of the TUK outline-information callback. Beyond the
// conditional blocks, a trim also drops a block-ending back branch unless the
// occurrence starts at its block's first instruction: elsewhere the branch
// would jump to bytes before the outlined function.
OutlineInfoModel makeOutlineInfoModel(const VMemMap &vmemMap);

}  // namespace pa

#endif
