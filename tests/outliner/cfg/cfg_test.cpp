// Control-flow graphs of typical function shapes: which blocks the cutter
// and the splitting make, which edges join them, which instructions stay
// out of outlining, and what the builder reports in verbose mode.
#include "tests/outliner/cfg/program.h"

#include "outliner/Application.h"
#include "outliner/tuk/Arch.h"
#include "outliner/InstIterator.h"
#include "outliner/PAException.h"

#include <gtest/gtest.h>

namespace {

using namespace cfgtest;

struct Fn {
    const char *name;
    uint32_t offset, size;
};

struct CfgCase {
    const char *what;
    std::vector<uint16_t> words;
    std::vector<Fn> functions;  // the first one is described
    const char *jumpReloc;      // a relocation at offset 2 against this routine (another section)
    std::string graph;
    std::string out;
};

const std::vector<CfgCase> kShapes = {
    {"call falls through, return goes to EXIT", {LDI, rcall(0), NOP, RET}, {{"f", 0, 8}}, nullptr,
     "2@0+4 01\n3@4+4 01\n0>2f 2>3f 3>1 ", ""},
    {"jump into a block's middle splits it", {LDI, rjmp(1), NOP, LDI, RET}, {{"f", 0, 10}}, nullptr,
     "2@0+4 01\n3@4+2 0\n4@6+4 01\n0>2f 2>4 3>4f 4>1 ", ""},
    {"conditional branch: fall-through and branch edge", {LDI, brne(1), NOP, RET}, {{"f", 0, 8}}, nullptr,
     "2@0+4 01\n3@4+2 0\n4@6+2 1\n0>2f 2>3f 2>4 3>4f 4>1 ", ""},
    {"backward branch into its own middle: a self loop", {LDI, NOP, brne(-2), RET}, {{"f", 0, 8}}, nullptr,
     "2@0+2 0\n3@6+2 1\n4@2+4 00\n0>2f 2>4f 3>1 4>3f 4>4 ", ""},
    {"branch back to its own block's start stays eligible", {NOP, brne(-2), RET}, {{"f", 0, 6}}, nullptr,
     "2@0+4 00\n3@4+2 1\n0>2f 2>2 2>3f 3>1 ", ""},
    {"second jump splits the remaining part again", {rjmp(3), rjmp(3), rjmp(0), NOP, NOP, NOP, NOP, RET},
     {{"f", 0, 16}}, nullptr, "2@0+2 1\n3@2+2 1\n4@4+2 1\n5@6+2 0\n6@8+2 0\n7@10+6 001\n0>2f 2>6 3>7 4>5 5>6f 6>7f 7>1 ",
     ""},
    {"jump into the middle of a first part", {rjmp(3), rjmp(1), NOP, NOP, NOP, RET}, {{"f", 0, 12}}, nullptr,
     "2@0+2 1\n3@2+2 1\n4@4+2 0\n5@8+4 01\n6@6+2 0\n0>2f 2>5 3>6 4>6f 5>1 6>5f ", ""},
    {"stack pointer users are ineligible", {LDI, PUSH, LDI, RET}, {{"f", 0, 8}}, nullptr, "2@0+8 0101\n0>2f 2>1 ", ""},
    {"jump into a skipped instruction adds no edge", {rjmp(1), CPSE, NOP, RET}, {{"f", 0, 8}}, nullptr,
     "2@0+2 1\n3@2+6 001\n0>2f 3>1 ", ""},
    {"block running into the next function is disabled", {LDI, NOP, RET}, {{"f", 0, 4}, {"g", 4, 2}}, nullptr,
     "2@0+4 -\n0>2f ", ""},
    {"indirect jump disables the function", {LDI, IJMP, NOP, RET}, {{"f", 0, 8}}, nullptr,
     "2@0+4 -\n3@4+4 -\n0>2f ", ""},
    {"jump into an instruction's middle disables the function", {rjmp(1), CALL, 0, RET}, {{"f", 0, 8}}, nullptr,
     "2@0+2 -\n3@2+4 -\n4@6+2 -\n0>2f 3>4f ",
     "Skipping function: f - 'VMA doesn't match an instruction address' at insn address "
     "Address(file: 1, obj: 0, sec: 1, off: 0)\n"},
    {"tail call from the last block", {LDI, rjmp(0), NOP, RET}, {{"f", 0, 4}, {"g", 4, 4}}, nullptr,
     "2@0+4 01\n0>2f 2>1 ", "Jump from function f to function g. Tailcall?\n"},
    {"jump to another function from an inner block", {rjmp(2), NOP, RET, NOP, RET}, {{"f", 0, 6}, {"g", 6, 4}},
     nullptr, "2@0+2 -\n3@2+4 -\n0>2f ", "dst_bb not found in crt function; relocation, tailcall?\n"},
    {"jump to __prologue_saves__ is let through", {LDI, JMP, 0, NOP, RET}, {{"f", 0, 10}}, "__prologue_saves__",
     "2@0+6 01\n3@6+4 01\n0>2f 3>1 ", ""},
    {"jump to an unknown routine disables the function", {LDI, JMP, 0, NOP, RET}, {{"f", 0, 10}}, "memcpy",
     "2@0+6 -\n3@6+4 -\n0>2f ", ""},
};

TEST(ControlFlow, Shapes)
{
    pa::verbose = true;
    for (const CfgCase &c : kShapes) {
        SCOPED_TRACE(c.what);
        Program p(c.words);
        for (const Fn &f : c.functions)
            p.function(f.name, f.offset, f.size);
        if (c.jumpReloc)
            p.reloc(2, pa::R_TUK_CALL, p.function(c.jumpReloc, 0, 0, false, 7));
        testing::internal::CaptureStdout();
        p.build();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        pa::Function &f = p.functionAt(c.functions.front().offset);
        EXPECT_EQ(describe(f), c.graph);
    }
    pa::verbose = false;
}

TEST(ControlFlow, QuietWithoutVerbose)
{
    Program p({LDI, rjmp(0), NOP, RET});
    p.function("f", 0, 4);
    p.function("g", 4, 4);
    testing::internal::CaptureStdout();
    p.build();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A function is built once, when its first block is met; every VMA inside
// it finds it, and one outside every function is a failure.
TEST(ControlFlow, FunctionLookup)
{
    Program p({LDI, rcall(0), NOP, RET, NOP, RET});
    p.function("f", 0, 8);
    p.function("g", 8, 4);
    p.build();
    EXPECT_EQ(p.model.registry.functions.size(), 2u);
    EXPECT_EQ(&p.functionAt(6), &p.functionAt(0));
    EXPECT_STREQ(p.functionAt(10).name(), "g");
    try {
        p.functionAt(12);
        FAIL();
    } catch (const pa::PAException &e) {
        EXPECT_STREQ(e.what(), "No function found for VMA = 12");
    }
}

// The loop of [A B C BRNE->A] may be outlined whole, but an occurrence that
// starts at B must leave the branch behind: in an outlined body it would
// jump to bytes before the body.
TEST(ControlFlow, LoopBackBranchStaysWithItsBlockStart)
{
    const uint16_t X = 0xE011;
    Program p({LDI, NOP, NOP, brne(-4), RET, X, NOP, NOP, brne(-4), RET});
    p.function("f", 0, 10);
    p.function("g", 10, 10);
    p.build();
    EXPECT_EQ(describe(p.functionAt(0)), "2@0+8 0000\n3@8+2 1\n0>2f 2>2 2>3f 3>1 ");

    const pa::OutlineInfoModel model = pa::makeOutlineInfoModel(p.model.vmemMap);
    EXPECT_EQ(model.trim(0, 4).length, 4u);   // the whole loop
    EXPECT_EQ(model.trim(2, 3).length, 2u);   // B C, without the branch
    EXPECT_EQ(model.trim(12, 3).length, 2u);
    EXPECT_EQ(model.advance(2, 2), 6u);

    pa::OutlineInfo info;
    uint32_t seqLen = 3, numOccs = 2, offset = 0;
    std::vector<uint32_t> vmas = {2, 12};
    ASSERT_EQ(pa::tukGetOutlineInfo(pa::arch(), model, info, seqLen, vmas, numOccs, offset), 0);
    EXPECT_EQ(seqLen, 2u);
    EXPECT_EQ(offset, 0u);
}

// With a relocation the copied branch would send the outlined body back to
// one caller, so the branch is never eligible.
TEST(ControlFlow, LoopBackBranchWithRelocationIsIneligible)
{
    Program p({LDI, NOP, NOP, brne(-4), RET});
    pa::FunctionRecord &f = p.function("f", 0, 10);
    p.reloc(6, pa::R_TUK_7_PCREL, f);
    p.build();
    EXPECT_EQ(describe(p.functionAt(0)), "2@0+8 0001\n3@8+2 1\n0>2f 2>2 2>3f 3>1 ");
    EXPECT_EQ(pa::makeOutlineInfoModel(p.model.vmemMap).trim(0, 4).length, 3u);
}

}  // namespace
