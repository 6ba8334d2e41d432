// The repeated-sequence search: every run of eligible instructions of the
// program becomes part of one string of instruction symbols; sequences that
// occur at least twice are weighed, overlaps between them are resolved, and
// each surviving sequence is handed back through a callback.
#ifndef PA_CODEOUTLINER_H
#define PA_CODEOUTLINER_H

#include "outliner/Address.h"
#include "outliner/PAException.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pa {

class Arch;
class BasicBlock;
class Relocation;
class RelocationIndex;

// What outlining a candidate costs, filled in by the outline-information
// callback. A type of 0 means "not set".
struct OutlineInfo {
    uint32_t type = 0;
    uint32_t callSize = 0;   // bytes of the call that replaces each occurrence
    uint32_t frameSize = 0;  // bytes the outlined function needs beyond the sequence
};

// A VMA slot of an occurrence the outline-information callback dropped.
constexpr uint32_t kDroppedOccurrence = 0xFFFFFFFFu;

// (info, seqLen, vmas, numOccs, offset) -> 0 on success. The callback may
// shrink seqLen, drop occurrences (slot := kDroppedOccurrence, numOccs - 1
// each) and trim `offset` leading instructions.
using GetOutlineInfoCB = std::function<int(OutlineInfo &info, uint32_t &seqLen, std::vector<uint32_t> &vmas,
                                           uint32_t &numOccs, uint32_t &offset)>;
// (type, seqLen, vmas in ascending order, numOccs) -> 0 on success.
using ProcessRepeatedSequenceCB =
    std::function<int(uint32_t type, uint32_t seqLen, const std::vector<uint32_t> &vmas, uint32_t numOccs)>;

// What makes a relocation part of an instruction's identity: two
// instructions match only when their relocations agree on all of this.
struct RelocIdentity {
    uint8_t type = 0;
    int32_t addend = 0;
    Address symbol;  // the relocation's symbol entry (symbol table, index)

    friend auto operator<=>(const RelocIdentity &, const RelocIdentity &) = default;
    friend bool operator==(const RelocIdentity &, const RelocIdentity &) = default;
};

// One relocation inside a run: the VMA of the bytes it patches and its
// identity.
struct InsnReloc {
    uint32_t vma = 0;
    RelocIdentity identity;
};

// The identity of a relocation record: the type as the object holds it (so
// that two different unknown types never match), the addend and the symbol
// entry.
InsnReloc insnRelocOf(const Relocation &r);

class CodeOutliner {
public:
    // minSeqLen: the shortest sequence worth outlining, in instructions.
    explicit CodeOutliner(uint32_t minSeqLen);
    ~CodeOutliner();
    CodeOutliner(const CodeOutliner &) = delete;
    CodeOutliner &operator=(const CodeOutliner &) = delete;

    // A run of eligible instructions [begin, end) whose first byte is at
    // `address` and `startVMA`; its relocations are looked up in `index`
    // (from `address` to one run length further, both included).
    void addInsnSequence(const RelocationIndex &index, const Address &address, uint32_t startVMA, const uint8_t *begin,
                         const uint8_t *end);

    // A run of `block`'s instructions; its relocations come from the block's
    // region map.
    void addInsnSequence(const BasicBlock &block, uint32_t startVMA, const uint8_t *begin, const uint8_t *end);

    // A run with the relocations that lie in it, in place order. Instruction
    // sizes come from the architecture description.
    void addInsnSequence(uint32_t startVMA, const uint8_t *begin, const uint8_t *end,
                         const std::vector<Relocation *> &relocations);

    // The same with the sizes known: bit i set when instruction i is 4 bytes
    // long, clear for 2 bytes.
    void addInsnSequence(uint32_t startVMA, const uint8_t *begin, const uint8_t *end, const std::vector<bool> &is32,
                         const std::vector<InsnReloc> &relocations);

    // The search; runs once, after every run was added.
    void findRepeatedSequences(GetOutlineInfoCB getOutlineInfoCB, ProcessRepeatedSequenceCB processRepeatedSequenceCB);

    // Size bits of the instructions in [begin, end), from `sizeOf` (which
    // gets the bytes from an instruction to the end of the run).
    template <class SizeOf>
    static std::vector<bool> sizeBits(const uint8_t *begin, const uint8_t *end, SizeOf &&sizeOf);

    uint32_t totalBytes() const;
    uint32_t totalInsns() const;
    uint32_t consideredInsns() const;
    uint32_t uniqueInsns() const;
    uint32_t numSeqs() const;
    uint32_t numOccsTotal() const;
    uint32_t totalGain() const;
    double elapsedSeconds() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

template <class SizeOf>
std::vector<bool> CodeOutliner::sizeBits(const uint8_t *begin, const uint8_t *end, SizeOf &&sizeOf)
{
    std::vector<bool> bits;
    const uint8_t *p = begin;
    while (p < end) {
        const size_t left = static_cast<size_t>(end - p);
        const uint32_t size = sizeOf(p, left);
        if (size != 2 && size != 4)
            throw PAException("Only 16- and 32-bit instructions are supported", __FILE__, __LINE__, "addInsnSequence");
        // An instruction cut off by the end of the run would make the search
        // read past the bytes it was given.
        if (size > left)
            throw PAException("Instruction extends beyond end of region", __FILE__, __LINE__, "addInsnSequence");
        bits.push_back(size == 4);
        p += size;
    }
    return bits;
}

// The part of a candidate that may be outlined at one occurrence: the
// leading instructions to drop and the number that remain.
struct SeqTrim {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// What the TUK outline-information callback asks of the program model.
struct OutlineInfoModel {
    // The cut of the `len` instructions at `vma` that neither starts inside
    // a conditional block nor ends with an open one.
    std::function<SeqTrim(uint32_t vma, uint32_t len)> trim;
    // The VMA of the instruction `count` instructions after the one at `vma`.
    std::function<uint32_t(uint32_t vma, uint32_t count)> advance;
};

// The outline-information callback of the TUK pass: a call replaces each
// occurrence, the outlined function adds a return, and the sequence is cut
// so that no occurrence starts inside or ends with an open conditional block.
int tukGetOutlineInfo(const Arch &arch, const OutlineInfoModel &model, OutlineInfo &info, uint32_t &seqLen,
                      std::vector<uint32_t> &vmas, uint32_t &numOccs, uint32_t &offset);

}  // namespace pa

#endif
