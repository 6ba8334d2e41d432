/*
 * Tests the architecture layer through the shared object that arch() returns: which call and
 * return sequences it offers, how it judges symbols and effects, and how it follows skip
 * instructions. Init replaces the options of that one object, so a test that selects an option
 * changes what later callers see until Init runs again. The block tests feed instruction words one
 * after another and carry the state from each to the next.
 */
#include "outliner/Application.h"
#include "outliner/tuk/Arch.h"
#include "outliner/PAException.h"
#include "outliner/Relocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pa;

namespace {

// Instruction words are stored low byte first, so 0x940E becomes 0E 94.
std::vector<uint8_t> wordBytes(uint16_t w) { return {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}; }

// Returns the state after each word. The state is updated in place and carried into the next step,
// so an entry depends on the words before it and on the starting state.
std::vector<int> blockStates(const std::vector<uint16_t> &words, uint8_t state = kOutsideBlock)
{
    std::vector<int> states;
    for (uint16_t w : words) {
        const auto b = wordBytes(w);
        arch().UpdateBlockState(b, state);
        states.push_back(state);
    }
    return states;
}

// Puts the shared object back to its default options after each test, even one that ended early,
// so "shortcall" cannot leak into the next.
class ArchTest : public ::testing::Test {
protected:
    void TearDown() override { arch().Init({}); }
};

}  // namespace

TEST_F(ArchTest, CallAndReturnWithoutOptions)
{
    Arch &a = arch();
    a.Init({});
    // The long call is two words, hence 4 bytes. Its second word is zero here and the relocation
    // type names how the target is filled in.
    EXPECT_EQ(a.GetCallInstruction(), (std::vector<uint16_t>{0x940E, 0x0000}));
    EXPECT_EQ(a.GetCallSize(false, false), 4u);
    EXPECT_EQ(a.GetCallRelocType(), R_TUK_CALL);
    EXPECT_EQ(a.GetReturnInstruction(), (std::vector<uint16_t>{0x9508}));
    EXPECT_EQ(a.GetReturnSize(true, true), 2u);
    EXPECT_EQ(a.GetMinSeqLen(), 2u);
    EXPECT_EQ(a.GetNoneRelocType(), R_TUK_NONE);
    EXPECT_TRUE(a.UsesRelaRelocations());
}

TEST_F(ArchTest, ShortCallOption)
{
    Arch &a = arch();
    // Giving the option twice is harmless. The call shrinks to a single word, and the relocation
    // type has to change with it.
    a.Init({"shortcall", "shortcall"});
    EXPECT_EQ(a.GetCallInstruction(), (std::vector<uint16_t>{0xD000}));
    EXPECT_EQ(a.GetCallSize(false, false), 2u);
    EXPECT_EQ(a.GetCallRelocType(), R_TUK_13_PCREL);
    // A later Init starts again from the default.
    a.Init({});
    EXPECT_EQ(a.GetCallSize(false, false), 4u);
}

TEST_F(ArchTest, UnknownOptionStopsTheRun)
{
    try {
        // The valid option comes first, so the error must come from the second one.
        arch().Init({"shortcall", "longcall"});
        FAIL() << "no exception";
    } catch (const PAException &e) {
        EXPECT_STREQ(e.what(), "Unknown TUK arch option");
        EXPECT_EQ(e.function(), "Init");
    }
}

TEST_F(ArchTest, SymbolQuestions)
{
    const Arch &a = arch();
    // A zeroed symbol has no type, so the answers below rest on the name alone. The match is
    // exact: without the two closing underscores it fails, and a null name gives false.
    GElf_Sym notype{};
    EXPECT_TRUE(a.IsFunctionSymbol(notype, "__epilogue_restores__"));
    EXPECT_TRUE(a.IsFunctionSymbol(notype, "__prologue_saves__"));
    EXPECT_FALSE(a.IsFunctionSymbol(notype, "__epilogue_restores"));
    EXPECT_FALSE(a.IsFunctionSymbol(notype, nullptr));
    EXPECT_TRUE(a.IsSpecialRoutine("__prologue_saves__"));
    EXPECT_FALSE(a.IsSpecialRoutine("main"));
    GElf_Sym marked{};
    // Bit 2 of st_other excludes a symbol. The value 0x03 fills just the two ELF visibility bits
    // and must not exclude it.
    marked.st_other = 0x04;
    EXPECT_TRUE(a.IsSymbolExcluded(marked));
    marked.st_other = 0x03;
    EXPECT_FALSE(a.IsSymbolExcluded(marked));
    EXPECT_EQ(a.FunctionSymbolFlags(marked, "f"), 0);
    EXPECT_TRUE(a.IsCodeRegion(0));
    EXPECT_FALSE(a.IsCodeRegion(1));
}

// Only stack-pointer effects matter, and they always make an instruction
// ineligible.
TEST_F(ArchTest, EffectQuestions)
{
    const Arch &a = arch();
    EXPECT_TRUE(a.UsesStackPointer(StackPointerEffect));
    EXPECT_FALSE(a.UsesStackPointer(0x1000));
    EXPECT_FALSE(a.StackPointerUseAllowed(true, 0));
    // With all 32 effect bits set, the answer is still no for both this question and the link
    // register one.
    EXPECT_FALSE(a.ForbidsOutlining(0xFFFFFFFF));
    EXPECT_FALSE(a.SavesLinkRegister(0xFFFFFFFF));
    EXPECT_FALSE(a.SupportsLRSave());
    EXPECT_FALSE(a.AllowsStackLRSave());
    EXPECT_EQ(a.GetFreeRegister(0), 0u);
}

TEST_F(ArchTest, InstructionsAtAPosition)
{
    const Arch &a = arch();
    const std::vector<uint8_t> call{0x0E, 0x94, 0x34, 0x12};
    EXPECT_EQ(a.GetInstructionSize(call), 4u);
    // The first word goes into the upper half: bytes 0E 94 34 12 give 0x940E and 0x1234, hence
    // 0x940E1234.
    EXPECT_EQ(a.Decode(call).encoding(), 0x940E1234u);
    EXPECT_EQ(a.GetInstructionSize(wordBytes(0x0000)), 2u);
    // A lone byte at a region's end is not read as a word.
    const std::vector<uint8_t> odd{0x00};
    EXPECT_THROW(a.GetInstructionSize(odd), PAException);
    uint8_t state = kOutsideBlock;
    EXPECT_THROW(a.UpdateBlockState(odd, state), PAException);
}

// State 0 is outside a block and 1 follows a skip that opens one. State 2 follows a skip that was
// itself subject to a skip, and 3 follows an ordinary instruction that was. So CPSE, SBRC, MOV,
// ADD give 1, 2, 3, 0.
TEST_F(ArchTest, ConditionalBlockStates)
{
    // CPSE, SBRC, MOV, ADD
    EXPECT_EQ(blockStates({0x1000, 0xFC00, 0x2C00, 0x0C00}), (std::vector<int>{1, 2, 3, 0}));
    // SBIC, NOP, NOP
    EXPECT_EQ(blockStates({0x9900, 0x0000, 0x0000}), (std::vector<int>{1, 3, 0}));
    // A chain of skips alternates until the first ordinary instruction.
    EXPECT_EQ(blockStates({0x9B00, 0xFE00, 0x1000, 0x9900, 0x0000, 0x0000}),
              (std::vector<int>{1, 2, 1, 2, 3, 0}));
    // From each state, a skip and an ordinary instruction.
    const int afterSkip[] = {1, 2, 1, 1};
    // Indexed by the state before the instruction: from 1 or 2 an ordinary instruction is the one
    // being skipped and gives 3, from 0 or 3 it gives 0.
    const int afterOther[] = {0, 3, 3, 0};
    for (uint8_t s = 0; s < 4; ++s) {
        // The cast makes the state print as a number instead of a character.
        EXPECT_EQ(blockStates({0x1000}, s), std::vector<int>{afterSkip[s]}) << int(s);
        EXPECT_EQ(blockStates({0x0000}, s), std::vector<int>{afterOther[s]}) << int(s);
    }
    const Arch &a = arch();
    EXPECT_FALSE(a.IsInsideBlock(0));
    // After the opening skip the block's conditional part has not begun, so state 1 does not count
    // as inside.
    EXPECT_FALSE(a.IsInsideBlock(1));
    EXPECT_TRUE(a.IsInsideBlock(2));
    EXPECT_TRUE(a.IsInsideBlock(3));
    EXPECT_TRUE(a.IsBlockStartInstruction(0xFC00));
    EXPECT_FALSE(a.IsBlockStartInstruction(0x2C00));
    EXPECT_EQ(a.GetBlockLength(0x1000), 2u);
    EXPECT_TRUE(a.AllowsNestedBlocks());
}

TEST_F(ArchTest, KnownRelocationTypes)
{
    int known = 0;
    // The counter is an int because a byte would wrap at 255 and the loop would not end. The total
    // of 38 is what types 0 to 36 together with 128 come to.
    for (int t = 0; t < 256; ++t)
        known += arch().IsKnownRelocType(static_cast<uint8_t>(t));
    EXPECT_EQ(known, 38);
    EXPECT_TRUE(arch().IsKnownRelocType(36));
    EXPECT_FALSE(arch().IsKnownRelocType(37));
    EXPECT_FALSE(arch().IsKnownRelocType(127));
    EXPECT_TRUE(arch().IsKnownRelocType(128));
    EXPECT_FALSE(arch().IsKnownRelocType(129));
}

TEST_F(ArchTest, PrintInstructionOnlyWhenVerbose)
{
    const TUKInstruction insn = arch().Decode(wordBytes(0x1C00));
    // The flag is shared by the whole program, and the fixture resets just the options, so the
    // test has to set it back itself at the end.
    verbose = false;
    testing::internal::CaptureStdout();
    arch().PrintInstruction(insn);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    verbose = true;
    testing::internal::CaptureStdout();
    arch().PrintInstruction(insn);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ADC  Rd,Rr\n");
    verbose = false;
}
