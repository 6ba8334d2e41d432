// The target description: everything the outliner's algorithms need to know
// about the instruction set, answered for TUK.
#ifndef PA_ARCH_TUK_ARCH_H
#define PA_ARCH_TUK_ARCH_H

#include "outliner/tuk/TUKInstruction.h"

#include <gelf.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pa {

// The special routines of the compiler's run-time library.
extern const std::string kPrologueSaves;     // "__prologue_saves__"
extern const std::string kEpilogueRestores;  // "__epilogue_restores__"

// Conditional-block states kept by the instruction iterator.
enum BlockState : uint8_t {
    kOutsideBlock = 0,  // not in a conditional block
    kBlockOpen = 1,     // a skip instruction that opens a block
    kSkipInBlock = 2,   // a skip that is itself the skipped instruction
    kBlockLast = 3,     // the skipped (last) instruction of a block
};

// An instruction position is the span from the instruction's first byte to
// the end of its region; operations that read words check it is long enough.
using InsnBytes = std::span<const uint8_t>;

class Arch {
public:
    Arch() = default;
    Arch(const Arch &) = delete;
    Arch &operator=(const Arch &) = delete;

    // Accepts "shortcall"; anything else throws "Unknown TUK arch option".
    virtual void Init(const std::vector<std::string> &options);
    virtual bool IsFunctionSymbol(const GElf_Sym &symbol, const char *name) const;
    virtual bool IsSymbolExcluded(const GElf_Sym &symbol) const;
    virtual uint8_t FunctionSymbolFlags(const GElf_Sym &symbol, const char *name) const;
    virtual bool IsCodeRegion(uint8_t regionKind) const;
    virtual bool SupportsLRSave() const;
    virtual bool StackPointerUseAllowed(bool lrSaved, uint8_t functionFlags) const;
    virtual bool UsesStackPointer(uint32_t effects) const;
    virtual bool SavesLinkRegister(uint32_t effects) const;
    virtual bool AllowsStackLRSave() const;
    virtual bool ForbidsOutlining(uint32_t effects) const;
    virtual uint32_t GetFreeRegister(uint32_t usedRegisters) const;
    virtual uint32_t GetInstructionSize(InsnBytes position) const;
    virtual TUKInstruction Decode(InsnBytes position) const;
    virtual bool IsBlockStartInstruction(uint16_t firstWord) const;
    virtual uint32_t GetBlockLength(uint16_t firstWord) const;
    virtual bool IsInsideBlock(uint8_t blockState) const;
    virtual void UpdateBlockState(InsnBytes position, uint8_t &blockState) const;
    virtual bool AllowsNestedBlocks() const;
    // With verbose output on: the row text and a line end on standard output.
    virtual void PrintInstruction(const TUKInstruction &insn) const;
    virtual uint32_t GetCallSize(bool saveBefore, bool saveAfter) const;
    virtual uint32_t GetReturnSize(bool saveBefore, bool saveAfter) const;
    virtual bool IsKnownRelocType(uint8_t type) const;
    // Words in instruction order; each is stored little-endian.
    virtual std::vector<uint16_t> GetCallInstruction() const;
    virtual std::vector<uint16_t> GetReturnInstruction() const;
    virtual bool UsesRelaRelocations() const;
    virtual uint8_t GetCallRelocType() const;
    virtual uint8_t GetNoneRelocType() const;
    virtual uint32_t GetMinSeqLen() const;
    virtual bool IsSpecialRoutine(const char *name) const;
    virtual ~Arch();

    bool shortCall() const { return shortCall_; }

private:
    bool shortCall_ = false;
};

// The one architecture object of the run.
Arch &arch();

}  // namespace pa

#endif
