// Decoding of TUK instruction words: the opcode table and the questions the
// outliner asks of one instruction.
#ifndef PA_ARCH_TUK_TUKINSTRUCTION_H
#define PA_ARCH_TUK_TUKINSTRUCTION_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pa {

class Relocation;

enum class InsnClass : uint32_t {
    Call = 0,
    BitFlag = 1,
    Nop = 2,
    DataTransfer = 3,
    Return = 4,
    CondBranch = 5,
    Jump = 6,
    Control = 7,
    Alu = 8,
    Skip = 9,
};

// Kind of control transfer; conditional only for conditional jumps.
struct BranchType {
    enum Kind : uint8_t { None = 0, Jump = 1, Call = 2, Return = 3 };
    uint8_t kind = None;
    bool conditional = false;

    // kind | conditional << 8, so a conditional jump is 0x101.
    constexpr uint16_t value() const { return static_cast<uint16_t>(kind | (conditional ? 0x100 : 0)); }
    friend constexpr bool operator==(const BranchType &, const BranchType &) = default;
};

inline constexpr BranchType kJump{BranchType::Jump, false};
inline constexpr BranchType kCall{BranchType::Call, false};
inline constexpr BranchType kReturn{BranchType::Return, false};
inline constexpr BranchType kCondJump{BranchType::Jump, true};

// The one side effect TUK instructions report.
inline constexpr uint32_t StackPointerEffect = 0x2000;

// No target could be determined.
inline constexpr uint32_t kUnknownVMA = 0xFFFFFFFF;

struct OpcodeEntry {
    char text[16];          // assembler form, NUL-padded
    uint32_t mnemonic;      // 0..107; variants of one instruction share it
    uint32_t width;         // 16 or 32 bits
    InsnClass insnClass;
    uint32_t mask;          // for 32-bit rows over (first word << 16) | second word
    uint32_t match;
    uint32_t operandCount;  // 0..2
    uint32_t operandMask[2];
};

inline constexpr size_t kOpcodeTableRows = 135;
extern const std::array<OpcodeEntry, kOpcodeTableRows> OpcodeTable;

// Mnemonic ids the outliner asks about by number.
enum Mnemonic : uint32_t {
    kEIJMP = 44,
    kIJMP = 51,
    kIN = 52,
    kJMP = 54,
    kNOP = 69,
    kOUT = 72,
    kPOP = 73,
    kPUSH = 74,
    kRCALL = 75,
    kRJMP = 78,
    kBRBC = 103,
    kBRBS = 104,
};

class TUKInstruction {
public:
    // Decodes the instruction at the start of `bytes` (little-endian words;
    // the span runs to the end of the region). Reads the second word only
    // for a 32-bit row, and throws when the region ends inside the
    // instruction or no row matches.
    static TUKInstruction Decode(std::span<const uint8_t> bytes);

    virtual bool IsNop() const;
    virtual bool IsBranch() const;
    virtual uint32_t GetEffects() const;
    virtual bool IsLRSaveInstruction() const;
    virtual BranchType GetBranchType() const;
    // Branch target of the instruction at `vma`; `relocations` are those at
    // the instruction's own place. kUnknownVMA when undeterminable.
    virtual uint32_t GetTargetVMA(uint32_t vma, const std::vector<Relocation *> &relocations) const;

    // Value of operand field 0 or 1 (0 for a field the row does not have).
    uint32_t GetOperand(uint8_t index) const;

    uint32_t encoding() const { return encoding_; }
    const OpcodeEntry &entry() const { return entry_; }
    const char *text() const { return entry_.text; }
    uint32_t mnemonic() const { return entry_.mnemonic; }
    InsnClass insnClass() const { return entry_.insnClass; }
    // Size in bytes (2 or 4).
    uint32_t size() const { return entry_.width / 8; }

protected:
    TUKInstruction(uint32_t encoding, const OpcodeEntry &entry) : encoding_(encoding), entry_(entry) {}

private:
    uint32_t encoding_;
    OpcodeEntry entry_;
};

// Row index that decodes the first word, or -1 when none does. Only the first
// word is compared, as Decode does.
int FindOpcodeRow(uint16_t firstWord);

// 4 for CALL, JMP and the 32-bit LDS and STS, else 2; from the first word.
uint32_t InstructionSizeOf(uint16_t firstWord);

// CPSE, SBIC, SBIS, SBRC or SBRS.
bool IsSkipInstruction(uint16_t firstWord);

// The little-endian word at `p`.
inline uint16_t ReadWord(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace pa

#endif
