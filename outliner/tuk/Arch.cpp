/*
 * Answers the outliner's questions about the TUK instruction set through one shared object, many
 * of them with fixed values. Init must run before the call instruction, its size or its relocation
 * type is asked for, since all three depend on shortCall_. Conditional blocks are tracked by
 * UpdateBlockState, whose state the caller keeps and passes in with each instruction in order.
 */
#include "outliner/tuk/Arch.h"

#include "outliner/Application.h"
#include "outliner/PAException.h"
#include "outliner/Relocation.h"

#include <cstring>
#include <iostream>

namespace pa {

const std::string kPrologueSaves = "__prologue_saves__";
const std::string kEpilogueRestores = "__epilogue_restores__";

namespace {

bool isSpecialName(const char *name)
{
    // The std::string operand makes this compare text, not pointers; a null name is simply not
    // special.
    return name && (kPrologueSaves == name || kEpilogueRestores == name);
}

uint16_t firstWord(InsnBytes position)
{
    // Guards the word read for both GetInstructionSize and UpdateBlockState, which throw on a
    // position with fewer than two bytes.
    if (position.size() < 2)
        PA_THROW("Instruction extends beyond end of region");
    return ReadWord(position.data());
}

}  // namespace

Arch &arch()
{
    // Constructed on the first call; the options stored by Init are then seen by every later
    // caller.
    static Arch instance;
    return instance;
}

Arch::~Arch() = default;

void Arch::Init(const std::vector<std::string> &options)
{
    // Cleared first, so a repeated Init without "shortcall" returns to the long call.
    shortCall_ = false;
    for (const std::string &o : options) {
        if (o == "shortcall")
            shortCall_ = true;
        else
            PA_THROW("Unknown TUK arch option");
    }
}

// Only the name decides; the symbol itself is not looked at.
bool Arch::IsFunctionSymbol(const GElf_Sym &, const char *name) const { return isSpecialName(name); }

// The compiler marks symbols that must stay where they are in st_other.
bool Arch::IsSymbolExcluded(const GElf_Sym &symbol) const { return (symbol.st_other & 0x04) != 0; }

uint8_t Arch::FunctionSymbolFlags(const GElf_Sym &, const char *) const { return 0; }

// Kind 0 alone is code; forwardCodeBlock cuts any other kind as data.
bool Arch::IsCodeRegion(uint8_t regionKind) const { return regionKind == 0; }

bool Arch::SupportsLRSave() const { return false; }

bool Arch::StackPointerUseAllowed(bool, uint8_t) const { return false; }

bool Arch::UsesStackPointer(uint32_t effects) const { return (effects & StackPointerEffect) != 0; }

bool Arch::SavesLinkRegister(uint32_t) const { return false; }

bool Arch::AllowsStackLRSave() const { return false; }

bool Arch::ForbidsOutlining(uint32_t) const { return false; }

uint32_t Arch::GetFreeRegister(uint32_t) const { return 0; }

uint32_t Arch::GetInstructionSize(InsnBytes position) const { return InstructionSizeOf(firstWord(position)); }

TUKInstruction Arch::Decode(InsnBytes position) const { return TUKInstruction::Decode(position); }

bool Arch::IsBlockStartInstruction(uint16_t w) const { return IsSkipInstruction(w); }

uint32_t Arch::GetBlockLength(uint16_t) const { return 2; }

// kBlockOpen is not inside, because the opening skip is where the block begins.
bool Arch::IsInsideBlock(uint8_t state) const { return state == kSkipInBlock || state == kBlockLast; }

void Arch::UpdateBlockState(InsnBytes position, uint8_t &state) const
{
    const bool skip = IsSkipInstruction(firstWord(position));
    // The new state describes the instruction just passed in. From kOutsideBlock, the run skip,
    // skip, plain, plain gives kBlockOpen, kSkipInBlock, kBlockLast, kOutsideBlock.
    switch (state) {
    case kOutsideBlock:
        state = skip ? kBlockOpen : kOutsideBlock;
        break;
    case kBlockOpen:
        state = skip ? kSkipInBlock : kBlockLast;
        break;
    case kSkipInBlock:
        state = skip ? kBlockOpen : kBlockLast;
        break;
    default:  // kBlockLast
        state = skip ? kBlockOpen : kOutsideBlock;
        break;
    }
}

bool Arch::AllowsNestedBlocks() const { return true; }

void Arch::PrintInstruction(const TUKInstruction &insn) const
{
    if (verbose)
        std::cout << insn.text() << "\n";
}

// Two bytes per word, whatever the flags: 4 for the long call, 2 for the short one.
uint32_t Arch::GetCallSize(bool, bool) const { return static_cast<uint32_t>(GetCallInstruction().size() * 2); }

uint32_t Arch::GetReturnSize(bool, bool) const { return static_cast<uint32_t>(GetReturnInstruction().size() * 2); }

// The placeholder 128 is in the map too, so it counts as known; 40 does not.
bool Arch::IsKnownRelocType(uint8_t type) const { return RelocNameMap().contains(type); }

std::vector<uint16_t> Arch::GetCallInstruction() const
{
    if (shortCall_)
        return {0xD000};      // RCALL
    return {0x940E, 0x0000};  // CALL
}

std::vector<uint16_t> Arch::GetReturnInstruction() const { return {0x9508}; }  // RET

bool Arch::UsesRelaRelocations() const { return true; }

// Must test the same flag as GetCallInstruction, or the relocation would not fit the words emitted
// for the call.
uint8_t Arch::GetCallRelocType() const { return shortCall_ ? R_TUK_13_PCREL : R_TUK_CALL; }

uint8_t Arch::GetNoneRelocType() const { return R_TUK_NONE; }

uint32_t Arch::GetMinSeqLen() const { return 2; }

bool Arch::IsSpecialRoutine(const char *name) const { return isSpecialName(name); }

}  // namespace pa
