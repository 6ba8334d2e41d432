/*
 * Tests the instruction decoder from its opcode table up to branch targets. Words are turned into
 * bytes, decoded, and compared with the row's text, class, operands and effects. One test walks
 * through all 65536 first words and repeats the row search independently, so a change in a mask, a
 * match value or the row order shows up in the counts. The remaining tests cover the table's own
 * rules, chosen encodings, input that is too short, and targets that come from relocations.
 */
#include "outliner/tuk/TUKInstruction.h"
#include "outliner/PAException.h"
#include "outliner/Relocation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace pa;

namespace {

// Writes each word low byte first, the order in which the decoder reads them.
std::vector<uint8_t> bytesOf(const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w & 0xFF));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

// The bytes live in a named vector during the call, since Decode takes a view of them. They are
// gone when the result is used, so an instruction must not keep that view.
TUKInstruction decode(const std::vector<uint16_t> &words)
{
    auto b = bytesOf(words);
    return TUKInstruction::Decode(b);
}

// Runs f, which must throw a PAException, and returns its message.
template <class F>
std::string failureOf(F f, const char *function)
{
    // The function name is compared as well as the type, so an exception thrown from some other
    // place does not pass for the expected one.
    try {
        f();
    } catch (const PAException &e) {
        EXPECT_EQ(e.function(), function);
        return e.what();
    }
    // Records the failure and goes on. The empty string returned next then differs from the
    // expected message too.
    ADD_FAILURE() << "no exception";
    return {};
}

}  // namespace

// Every first word: which row decodes it. The rows that can never win and the
// number of words no row takes follow from the table's masks, matches and
// order; a slip in any of them moves these figures.
TEST(TukDecoder, ExhaustiveOverAllFirstWords)
{
    // The row numbers used further down are positions in this table, so adding or moving a row
    // means working them out again.
    ASSERT_EQ(OpcodeTable.size(), 135u);
    std::vector<int> wins(OpcodeTable.size(), 0);
    // For each row, the rows that win the words it matches.
    std::vector<std::set<size_t>> takenBy(OpcodeTable.size());
    int undecodable = 0;
    // The counter is wider than the word, because a 16-bit one would wrap to 0 after 0xFFFF and
    // the loop would not end.
    for (uint32_t w = 0; w <= 0xFFFF; ++w) {
        // The rule written out again here, independent of FindOpcodeRow.
        std::optional<size_t> expected;
        for (size_t r = 0; r < OpcodeTable.size(); ++r) {
            const OpcodeEntry &e = OpcodeTable[r];
            // In a 32-bit row the first word sits in the upper half of mask and match, so both are
            // shifted down by 16 before the comparison.
            const uint32_t shift = e.width == 32 ? 16 : 0;
            if ((w & (e.mask >> shift)) == (e.match >> shift)) {
                // The first matching row wins, and later matches do not replace it.
                if (!expected)
                    expected = r;
                // Each matching row notes who won the word. A winning row notes itself, so a row
                // that is missing from its own set is fully shadowed.
                takenBy[r].insert(*expected);
            }
        }
        const int row = FindOpcodeRow(static_cast<uint16_t>(w));
        // A second word is supplied each time so that 32-bit instructions are complete; the 16-bit
        // ones must ignore it.
        auto b = bytesOf({static_cast<uint16_t>(w), 0xA55A});
        if (!expected) {
            ASSERT_EQ(row, -1) << w;
            ASSERT_THROW(TUKInstruction::Decode(b), PAException) << w;
            ++undecodable;
            continue;
        }
        ASSERT_EQ(row, static_cast<int>(*expected)) << w;
        ++wins[*expected];
        const TUKInstruction insn = TUKInstruction::Decode(b);
        const OpcodeEntry &e = OpcodeTable[*expected];
        ASSERT_STREQ(insn.text(), e.text);
        // For a 32-bit row the first word is the upper half: 0x940E gives 0x940EA55A. For a 16-bit
        // row the encoding is the word itself.
        ASSERT_EQ(insn.encoding(), e.width == 32 ? (w << 16 | 0xA55A) : w);
        // Sizing and skip tests look at the first word alone; they must agree
        // with the full decode.
        ASSERT_EQ(InstructionSizeOf(static_cast<uint16_t>(w)), insn.size()) << w;
        ASSERT_EQ(IsSkipInstruction(static_cast<uint16_t>(w)), insn.insnClass() == InsnClass::Skip) << w;
    }

    // The other 63982 of the 65536 words decode.
    EXPECT_EQ(undecodable, 1554);
    std::set<size_t> never;
    for (size_t r = 0; r < wins.size(); ++r)
        if (wins[r] == 0)
            never.insert(r);
    // These five rows match words, but earlier rows take each of them. The sets below show which.
    EXPECT_EQ(never, (std::set<size_t>{15, 20, 125, 130, 131}));
    // Where rows overlap, the share each one gets.
    EXPECT_EQ(wins[73], 1024);  // 16-bit LDS: bit 9 set in 0xA000..0xA7FF
    // Six displacement bits and five register bits make 2048 words. The 32 words with displacement
    // 0 go to the plain form, which leaves 2016.
    EXPECT_EQ(wins[66], 2016);  // LD Rd,Y+q minus its q = 0 words
    EXPECT_EQ(wins[70], 2016);  // LD Rd,Z+q
    EXPECT_EQ(wins[84], 1);     // NOP
    // The shadowed rows cannot be seen in any decode; check what hides them.
    EXPECT_EQ(takenBy[15], (std::set<size_t>{8}));   // BRLO is BRCS
    EXPECT_EQ(takenBy[20], (std::set<size_t>{7}));   // BRSH is BRCC
    EXPECT_EQ(takenBy[125], (std::set<size_t>{66, 70, 119, 123}));  // 16-bit STS: LD/ST with displacement
    EXPECT_EQ(takenBy[130], (std::set<size_t>{7, 10, 11, 13, 18, 19, 21, 23}));  // BRBC: the named forms
    EXPECT_EQ(takenBy[131], (std::set<size_t>{8, 9, 12, 14, 16, 17, 22, 24}));   // BRBS
    // Eight named branches with a 7-bit displacement have 128 words each, together 1024, which
    // leaves nothing for the general form.
    EXPECT_EQ(wins[7] + wins[10] + wins[11] + wins[13] + wins[18] + wins[19] + wins[21] + wins[23], 1024);
}

TEST(TukDecoder, TableShape)
{
    std::set<uint32_t> ids;
    for (const OpcodeEntry &e : OpcodeTable) {
        ids.insert(e.mnemonic);
        EXPECT_TRUE(e.width == 16 || e.width == 32) << e.text;
        // A match bit outside the mask could not be met, since the word is masked before it is
        // compared, and the row would be dead.
        EXPECT_EQ(e.match & ~e.mask, 0u) << e.text;
        // Operand bits must lie outside the fixed bits, or an operand's value would be partly set
        // by the opcode.
        EXPECT_EQ((e.operandMask[0] | e.operandMask[1]) & e.mask, 0u) << e.text;
        // An unused operand has a zero mask, so the count must equal the number of masks that are
        // not zero.
        EXPECT_EQ(e.operandCount, (e.operandMask[0] != 0) + (e.operandMask[1] != 0)) << e.text;
    }
    // With 108 different numbers and a largest of 107, the numbers run from 0 to 107 without a
    // gap. There are 135 rows, so some of them share a number.
    EXPECT_EQ(ids.size(), 108u);
    EXPECT_EQ(*ids.rbegin(), 107u);
    EXPECT_STREQ(OpcodeTable[0].text, "ADC  Rd,Rr");
    EXPECT_STREQ(OpcodeTable[134].text, "WDR");
}

// One encoding with what the decoder must say about it. The vma is the address the instruction is
// taken to stand at and matters only where a target is expected.
struct DecodeCase {
    std::vector<uint16_t> words;
    const char *text;
    InsnClass cls;
    uint32_t effects;
    uint32_t vma;
    // Target with no relocation; nullopt: GetTargetVMA throws.
    std::optional<uint32_t> target;
};

TEST(TukDecoder, DecodingCases)
{
    // A relative target is vma + 2 + 2k. For 0xF001 at 0x100, k is 0 and the target 0x102; for
    // 0xF3F9, k is -1 and the target is the branch itself. At address 0 with k = -64 the sum is
    // -126, which wraps to 0xFFFFFF82. A jump whose target cannot be known gives kUnknownVMA,
    // while calls, returns and non-branches throw.
    const std::vector<DecodeCase> cases = {
        {{0x0000}, "NOP", InsnClass::Nop, 0, 0, std::nullopt},
        {{0xF001}, "BREQ k", InsnClass::CondBranch, 0, 0x100, 0x102},
        {{0xF3F9}, "BREQ k", InsnClass::CondBranch, 0, 0x100, 0x100},  // k = -1
        {{0xF3FF}, "BRIE k", InsnClass::CondBranch, 0, 0x100, 0x100},
        {{0xF000}, "BRCS k", InsnClass::CondBranch, 0, 0x10, 0x12},     // never BRLO
        {{0xF400}, "BRCC k", InsnClass::CondBranch, 0, 0x10, 0x12},     // never BRSH
        {{0xF1F8}, "BRCS k", InsnClass::CondBranch, 0, 0x10, 0x10 + 2 + 2 * 63},
        {{0xF200}, "BRCS k", InsnClass::CondBranch, 0, 0x0, 0xFFFFFF82},  // k = -64, wraps
        {{0xCFFF}, "RJMP k", InsnClass::Jump, 0, 0x200, 0x200},
        {{0xC000}, "RJMP k", InsnClass::Jump, 0, 0x200, 0x202},
        {{0xC7FF}, "RJMP k", InsnClass::Jump, 0, 0x200, 0x200 + 2 + 2 * 2047},
        {{0xC800}, "RJMP k", InsnClass::Jump, 0, 0x1000, 0x1000 + 2 - 2 * 2048},
        {{0x940E, 0x1234}, "CALL k", InsnClass::Call, 0, 0, std::nullopt},
        {{0x940C, 0x0000}, "JMP k", InsnClass::Jump, 0, 0x40, kUnknownVMA},
        {{0x9409}, "IJMP", InsnClass::Jump, 0, 0x40, kUnknownVMA},
        {{0x9419}, "EIJMP", InsnClass::Jump, 0, 0x40, kUnknownVMA},
        {{0xD000}, "RCALL k", InsnClass::Call, StackPointerEffect, 0, std::nullopt},
        {{0x9508}, "RET", InsnClass::Return, 0, 0, std::nullopt},
        {{0x9518}, "RETI", InsnClass::Return, 0, 0, std::nullopt},
        {{0x920F}, "PUSH Rr", InsnClass::DataTransfer, StackPointerEffect, 0, std::nullopt},
        {{0x900F}, "POP Rd", InsnClass::DataTransfer, StackPointerEffect, 0, std::nullopt},
        {{0xB7CD}, "IN Rd,A", InsnClass::DataTransfer, StackPointerEffect, 0, std::nullopt},  // A = 0x3D
        {{0xB7CE}, "IN Rd,A", InsnClass::DataTransfer, StackPointerEffect, 0, std::nullopt},  // A = 0x3E
        {{0xB7CC}, "IN Rd,A", InsnClass::DataTransfer, 0, 0, std::nullopt},                   // A = 0x3C
        {{0xBFDE}, "OUT A,Rr", InsnClass::DataTransfer, StackPointerEffect, 0, std::nullopt},
        {{0xA200}, "LDS Rd,k", InsnClass::DataTransfer, 0, 0, std::nullopt},  // 16-bit form
        {{0xA000}, "LD Rd,Z+q", InsnClass::DataTransfer, 0, 0, std::nullopt},
        {{0xA800}, "LD Rd,Z+q", InsnClass::DataTransfer, 0, 0, std::nullopt},  // 16-bit STS never wins
        {{0x8008}, "LD Rd,Y", InsnClass::DataTransfer, 0, 0, std::nullopt},
        {{0x8000}, "LD Rd,Z", InsnClass::DataTransfer, 0, 0, std::nullopt},
        {{0x9000, 0x0100}, "LDS Rd,k", InsnClass::DataTransfer, 0, 0, std::nullopt},
        {{0x9200, 0x0100}, "STS Rd,k", InsnClass::DataTransfer, 0, 0, std::nullopt},
        {{0x1000}, "CPSE Rd,Rr", InsnClass::Skip, 0, 0, std::nullopt},
        {{0x9598}, "BREAK", InsnClass::Control, 0, 0, std::nullopt},
        {{0x1C00}, "ADC  Rd,Rr", InsnClass::Alu, 0, 0, std::nullopt},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.text);
        const TUKInstruction insn = decode(c.words);
        EXPECT_STREQ(insn.text(), c.text);
        EXPECT_EQ(insn.insnClass(), c.cls);
        // Sizes are in bytes, two for each word.
        EXPECT_EQ(insn.size(), 2 * c.words.size());
        EXPECT_EQ(insn.GetEffects(), c.effects);
        EXPECT_EQ(insn.IsNop(), c.cls == InsnClass::Nop);
        EXPECT_FALSE(insn.IsLRSaveInstruction());
        // Skips are left out although they change the flow: they have a class of their own and are
        // not branches.
        const bool branch = c.cls == InsnClass::Call || c.cls == InsnClass::Return ||
                            c.cls == InsnClass::CondBranch || c.cls == InsnClass::Jump;
        EXPECT_EQ(insn.IsBranch(), branch);
        // The empty list means no relocations, so the target comes from the encoding alone.
        if (c.target)
            EXPECT_EQ(insn.GetTargetVMA(c.vma, {}), *c.target);
        else
            EXPECT_THROW(insn.GetTargetVMA(c.vma, {}), PAException);
    }
}

TEST(TukDecoder, Operands)
{
    struct Case {
        std::vector<uint16_t> words;
        uint32_t op0, op1;
    };
    // Operands are gathered from scattered bits and numbered by the row's masks, not by the
    // printed text: IN prints "Rd,A" but operand 0 is A. For 0xB7CD the low four bits give 0xD and
    // bits 9 and 10 give 0x30, together 0x3D, while bits 4 to 8 give 28.
    const Case cases[] = {
        {{0xB7CD}, 0x3D, 28},        // IN r28, 0x3D: A packs bits 0-3 and 9-10
        {{0xAD8F}, 63, 24},          // LD r24, Y+63: q from bits 0-2, 10-11, 13
        {{0x940E, 0x1234}, 0x1234, 0},  // CALL: 22-bit k over both words
        {{0x95FF, 0xFFFF}, 0x3FFFFF, 0},
        {{0x0F11}, 17, 17},          // ADD r17, r17: the split Rr field
        {{0x0000}, 0, 0},            // no operands
        {{0x9A7F}, 0x0F, 7},         // SBI 0x0F, 7
    };
    for (const Case &c : cases) {
        const TUKInstruction insn = decode(c.words);
        SCOPED_TRACE(insn.text());
        EXPECT_EQ(insn.GetOperand(0), c.op0);
        EXPECT_EQ(insn.GetOperand(1), c.op1);
        // A row has at most two operands, and asking for a third gives 0 instead of an exception.
        EXPECT_EQ(insn.GetOperand(2), 0u);
    }
}

TEST(TukDecoder, BranchTypes)
{
    EXPECT_EQ(decode({0x9508}).GetBranchType(), kReturn);
    EXPECT_EQ(decode({0x940E, 0}).GetBranchType(), kCall);
    EXPECT_EQ(decode({0x9509}).GetBranchType(), kCall);  // ICALL
    EXPECT_EQ(decode({0xF001}).GetBranchType().value(), 0x101);
    EXPECT_EQ(decode({0xC000}).GetBranchType(), kJump);
    // The message quotes the row's text exactly, including the two blanks after ADC.
    EXPECT_EQ(failureOf([] { decode({0x1C00}).GetBranchType(); }, "GetBranchType"),
              "TUK Instruction (ADC  Rd,Rr): Unknown branch type");
    // Skips are not branches.
    EXPECT_THROW(decode({0x1000}).GetBranchType(), PAException);
}

TEST(TukDecoder, DecodeFailures)
{
    // The message shows the word in decimal, so 0xFFFF reads as 65535.
    EXPECT_EQ(failureOf([] { decode({0xFFFF}); }, "Decode"), "Could not decode bytes \"65535\" to an TUK instruction");
    // A region that ends inside the instruction is never read past.
    const std::vector<uint8_t> one{0x00};
    EXPECT_THROW(TUKInstruction::Decode(one), PAException);
    EXPECT_THROW(TUKInstruction::Decode(std::span<const uint8_t>()), PAException);
    // The first word alone announces a 4-byte instruction, so two bytes must be refused, and so
    // must the three bytes below.
    const auto callHalf = bytesOf({0x940E});
    EXPECT_THROW(TUKInstruction::Decode(callHalf), PAException);
    const auto callThree = std::vector<uint8_t>{0x0E, 0x94, 0x00};
    EXPECT_THROW(TUKInstruction::Decode(callThree), PAException);
}

TEST(TukDecoder, TargetsThroughRelocations)
{
    // The target is the base address plus the symbol's value plus the addend: 0x200 + 0x10 + 4 =
    // 0x214.
    FunctionRecord placed;
    placed.value = 0x10;
    placed.baseAddress = 0x200;
    placed.placed = true;
    // A copy that differs just in the placed flag, so the unknown target below can have no other
    // cause.
    FunctionRecord unplaced = placed;
    unplaced.placed = false;
    const Address at{1, 0, 2, 0};
    // The relocations point at the local records, which therefore have to outlive them.
    RelaRelocation toPlaced(R_TUK_13_PCREL, R_TUK_13_PCREL, at, at, &placed, at, 4);
    RelaRelocation toUnplaced(R_TUK_13_PCREL, R_TUK_13_PCREL, at, at, &unplaced, at, 4);
    RelaRelocation noSymbol(R_TUK_13_PCREL, R_TUK_13_PCREL, at, at, nullptr, at, 4);

    const TUKInstruction rjmp = decode({0xC000});
    // The relocation replaces the encoded displacement; without it this jump at address 0 would
    // lead to 2.
    EXPECT_EQ(rjmp.GetTargetVMA(0, {&toPlaced}), 0x214u);
    EXPECT_EQ(rjmp.GetTargetVMA(0, {&toUnplaced}), kUnknownVMA);
    EXPECT_EQ(rjmp.GetTargetVMA(0, {&noSymbol}), kUnknownVMA);
    // Two relocations are refused even when both name the same target.
    EXPECT_EQ(failureOf([&] { rjmp.GetTargetVMA(0, {&toPlaced, &toPlaced}); }, "GetTargetVMA"),
              "Cannot compute target VMA with multiple relocations");

    const TUKInstruction jmp = decode({0x940C, 0});
    // An absolute jump has no target without a relocation, but with one it is worked out as for
    // the relative jump. Its message for several relocations is worded differently.
    EXPECT_EQ(jmp.GetTargetVMA(0, {&toPlaced}), 0x214u);
    EXPECT_EQ(failureOf([&] { jmp.GetTargetVMA(0, {&toPlaced, &toPlaced}); }, "GetTargetVMA"),
              "Cannot compute target VMA for jmp with multiple relocations");

    // The target of an indirect jump is in a register at run time, so the relocation has no
    // influence.
    EXPECT_EQ(decode({0x9409}).GetTargetVMA(0, {&toPlaced}), kUnknownVMA);  // IJMP
    // Direct, relative and indirect calls and both returns are refused, so a caller has to check
    // the branch type before asking for a target.
    for (auto words : {std::vector<uint16_t>{0x940E, 0}, {0xD000}, {0x9509}, {0x9519}, {0x9508}, {0x9518}}) {
        const TUKInstruction call = decode(words);
        EXPECT_EQ(failureOf([&] { call.GetTargetVMA(0, {}); }, "GetTargetVMA"),
                  "Unhandled branch: cannot compute target VMA")
            << call.text();
    }
}
