// The layers under the control-flow graphs: bit vectors, blocks and their
// splitting, the cutter's pieces and the VMAs they get, instruction walks
// with their skip-block states, and instruction sequences.
#include "tests/outliner/cfg/program.h"

#include "outliner/Application.h"
#include "outliner/InstIterator.h"
#include "outliner/PAException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using namespace cfgtest;

// Runs `body` and returns the message of the PAException it raises.
std::string failure(const std::function<void()> &body)
{
    // Only PAException is turned into text; another exception type passes through and fails the
    // test. The fixed text for the normal return makes a missing exception show up as a mismatch
    // with the expected message.
    try {
        body();
    } catch (const pa::PAException &e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(BitVector, InlineThenGrown)
{
    pa::BitVector v;
    v.assign(64);
    EXPECT_EQ(v.capacity(), 64u);
    v.set(63);
    EXPECT_TRUE(v.test(63));
    // Bit 63 was set before this call, so any() being false afterwards shows that assign also
    // clears the old contents.
    v.assign(101);  // grows to the next power of two, all clear
    EXPECT_EQ(v.capacity(), 128u);
    EXPECT_FALSE(v.any());
    v.set(100);
    EXPECT_TRUE(v.test(100));
    EXPECT_FALSE(v.test(99));
    // The bound is the size, 101, not the capacity of 128.
    EXPECT_THROW(v.test(101), std::out_of_range);
    v.clear();
    // After clear the size is 0, so even index 0 is out of range.
    EXPECT_EQ(v.size(), 0u);
    EXPECT_THROW(v.set(0), std::out_of_range);
}

TEST(Block, BytesAndSplitting)
{
    pa::RegionMap regions;
    pa::Section s(regions);
    const std::vector<uint8_t> bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto &b = s.append(std::make_unique<pa::BasicBlock>(bytes.data(), 10, regions, pa::Address{1, 0, 3, 0x20}, 0x100));
    // This neighbour starts where the first block ends, at 0x20 + 10 = 0x2A, so the split has to
    // insert its new block between two existing ones.
    s.append(std::make_unique<pa::BasicBlock>(bytes.data(), 2, regions, pa::Address{1, 0, 3, 0x2A}, 0x10A));
    EXPECT_EQ(*b.dataAt(9), 9);
    try {
        b.dataAt(10);
        FAIL();
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "block idx too large");
    }

    // The first block keeps bytes 0 to 3 and the new one takes the other six. Its VMA and its
    // address offset both move by the split offset: 0x100 becomes 0x104 and 0x20 becomes 0x24.
    pa::BasicBlock *rest = s.SplitBlock(&b, 4);
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(rest->size(), 6u);
    EXPECT_EQ(*rest->dataAt(0), 4);
    EXPECT_EQ(rest->vma(), 0x104u);
    EXPECT_EQ(rest->address(), (pa::Address{1, 0, 3, 0x24}));
    ASSERT_EQ(s.blocks().size(), 3u);
    EXPECT_EQ(s.blocks()[1].get(), rest);

    pa::DataBlock data(bytes.data(), 4, regions, {}, 0x200);
    pa::BasicBlock stray(bytes.data(), 4, regions, {}, 0x100);
    // A split offset must leave bytes on both sides. The block is only 4 bytes long by now, so 4
    // is its end and is refused just like 0.
    EXPECT_EQ(failure([&] { s.SplitBlock(&b, 0); }), "Invalid split offset");
    EXPECT_EQ(failure([&] { s.SplitBlock(&b, 4); }), "Invalid split offset");
    EXPECT_EQ(failure([&] { s.SplitBlock(nullptr, 1); }), "NULL or data block");
    EXPECT_EQ(failure([&] { s.SplitBlock(&data, 1); }), "NULL or data block");
    // Blocks are found by identity: stray has the same bytes, size and VMA as the first block but
    // was never appended to this section.
    EXPECT_EQ(failure([&] { s.SplitBlock(&stray, 1); }), "Block not found in Section");
    EXPECT_EQ(failure([&] { pa::BasicBlock(nullptr, 0, regions, {}, 0); }), "nullptr passed to Block ctor");
}

// Which pieces become blocks, and the VMAs: pieces outside every function
// or of a function that runs past its section get no block but use up
// their VMAs.
TEST(Cutter, PiecesAndVMAs)
{
    pa::verbose = true;
    {
        SCOPED_TRACE("code before the first function");
        Program p({NOP, rjmp(0), NOP, NOP, LDI, RET});
        p.function("f", 8, 4);
        p.build();
        ASSERT_EQ(p.model.vmemMap.size(), 1u);
        EXPECT_EQ(p.model.vmemMap.begin()->first, 8u);
        // The 8 bytes before f get no block but still count, so the counter ends at the full 12
        // bytes of code.
        EXPECT_EQ(p.model.vmaCounter, 12u);
    }
    {
        SCOPED_TRACE("back-to-back functions without a transfer between");
        // The first LDI pair has no jump or return at its end, so only the start of g can cause
        // the cut at offset 4.
        Program p({LDI, LDI, LDI, RET});
        p.function("f", 0, 4);
        p.function("g", 4, 4);
        p.build();
        // Start and size are packed into one number as vma * 100 + size: 4 is a 4-byte block at 0,
        // and 404 is a 4-byte block at 4.
        std::vector<uint32_t> starts;
        for (const auto &[vma, b] : p.model.vmemMap)
            starts.push_back(vma * 100 + b->size());
        EXPECT_EQ(starts, (std::vector<uint32_t>{4, 404}));
    }
    {
        SCOPED_TRACE("function past the section end");
        Program p({LDI, RET, LDI, RET});
        p.function("f", 0, 4);
        // g claims offsets 4 to 104 while the section ends at 8. It is marked invalid and gets no
        // block, but its 4 real bytes still use up VMAs.
        pa::FunctionRecord &g = p.function("g", 4, 100);
        testing::internal::CaptureStdout();
        p.build();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Block (and remaining section contents) @ Address(file: 1, obj: 0, sec: 1, off: 4)in func g "
                  "ending at Address(file: 1, obj: 0, sec: 1, off: 104) ignored as it extends past section: "
                  "Address(file: 1, obj: 0, sec: 1, off: 8)\n\n");
        EXPECT_FALSE(g.valid);
        EXPECT_EQ(p.model.vmemMap.size(), 1u);
        EXPECT_EQ(p.model.vmaCounter, 8u);
    }
    {
        SCOPED_TRACE("an excluded function keeps later VMAs where they were");
        Program p({LDI, RET, LDI, RET});
        p.function("f", 0, 4).excluded = true;
        p.function("g", 4, 4);
        p.build();
        ASSERT_EQ(p.model.vmemMap.size(), 1u);
        // The excluded f has no block, yet g stays at VMA 4 instead of moving down to 0.
        EXPECT_EQ(p.model.vmemMap.begin()->first, 4u);
        EXPECT_STREQ(p.functionAt(4).name(), "g");
    }
    {
        SCOPED_TRACE("a data region becomes a data block up to the next region");
        Program p({LDI, RET, 0x0201, 0x0403, LDI, RET});
        p.function("f", 0, 4);
        p.function("table", 4, 4, false).modeFlags = 1;
        p.function("g", 8, 4);
        p.build();
        std::vector<std::string> kinds;
        for (const auto &[vma, b] : p.model.vmemMap)
            kinds.push_back(std::to_string(vma) + (b->isBasicBlock() ? " code" : " data"));
        EXPECT_EQ(kinds, (std::vector<std::string>{"0 code", "4 data", "8 code"}));
        // Only f and g are built as functions; the table's data block does not add one.
        EXPECT_EQ(p.model.registry.functions.size(), 2u);
    }
    pa::verbose = false;
}

// Odd-sized code and a 32-bit instruction cut off by the section end are
// refused before any word is read past the bytes.
TEST(Cutter, CutOffInstructions)
{
    Program odd({LDI, RET});
    // The fifth byte is half an instruction word, and the function's size of 5 covers it.
    odd.bytes.push_back(0x95);
    odd.function("f", 0, 5);
    EXPECT_EQ(failure([&] { odd.build(); }), "Instruction extends beyond end of region");

    Program call({LDI, CALL});
    call.function("f", 0, 4);
    EXPECT_EQ(failure([&] { call.build(); }), "Instruction extends beyond end of region");
}

TEST(InstIterator, SkipBlockStates)
{
    // State 0 is outside a skip block and 3 is the ordinary instruction that ends one. A first
    // skip gets 1 and a skip right after it gets 2, but a third in a row gets 1 again, as the last
    // case shows.
    const struct {
        std::vector<uint16_t> words;
        std::vector<int> states;
    } cases[] = {
        {{CPSE, LDI, NOP}, {1, 3, 0}},
        {{CPSE, SBRC, LDI, NOP}, {1, 2, 3, 0}},
        {{SBRC, CPSE}, {1, 2}},
        {{LDI, CPSE, CALL, 0, CPSE, CALL, 0}, {0, 1, 3, 1, 3}},  // a 32-bit instruction is skipped whole
        {{CPSE, SBRC, CPSE, NOP, NOP}, {1, 2, 1, 3, 0}},
    };
    for (const auto &c : cases) {
        Program p(c.words);
        std::vector<int> states;
        // The iterator moves by whole instructions, so CALL and its second word give a single
        // state.
        for (pa::InstIterator it(p.bytes.data(), p.bytes.data() + p.bytes.size()); !it.atEnd(); ++it)
            states.push_back(it.blockState());
        EXPECT_EQ(states, c.states);
    }
    // A walk that starts inside a block does not know it.
    Program p({CPSE, LDI});
    // In a walk from the CPSE, this LDI would have state 3. Started at the LDI itself, the
    // iterator has seen no skip and reports 0.
    EXPECT_EQ(pa::InstIterator(p.bytes.data() + 2, p.bytes.data() + 4).blockState(), 0);
    // A 32-bit instruction whose second word is missing.
    Program cut({CALL});
    // Creating the iterator on the cut instruction is accepted; the failure comes when it has to
    // step over the missing word.
    pa::InstIterator it(cut.bytes.data(), cut.bytes.data() + 2);
    EXPECT_EQ(failure([&] { ++it; }), "Iterator address past the end of buffer");
}

TEST(InstSequence, Lookup)
{
    Program p({LDI, CALL, 0, NOP, RET});  // blocks [LDI CALL] at 0 and [NOP RET] at 6
    p.function("f", 0, 10);
    p.build();
    const pa::VMemMap &m = p.model.vmemMap;
    // The arguments are a start VMA and a count of instructions, not bytes: LDI and CALL take 2 +
    // 4 = 6 bytes.
    const pa::InstSequence whole(0, 2, m);
    EXPECT_EQ(whole.byteLength(), 6u);
    EXPECT_EQ(whole.block().vma(), 0u);
    // VMA 8 is the RET inside the second block, so the lookup must find the block that contains
    // the address, not only one that starts there.
    EXPECT_EQ(pa::InstSequence(8, 1, m).block().vma(), 6u);
    EXPECT_EQ(failure([&] { pa::InstSequence(0, 0, m); }), "Empty sequence and/or VMemMap");
    EXPECT_EQ(failure([&] { pa::InstSequence(0, 1, pa::VMemMap()); }), "Empty sequence and/or VMemMap");
    EXPECT_EQ(failure([&] { pa::InstSequence(10, 1, m); }), "VMA not found in VMemMap");
    // VMA 4 lies in the block but is the second word of the CALL that starts at 2.
    EXPECT_EQ(failure([&] { pa::InstSequence(4, 1, m); }), "VMA doesn't match an instruction address");
    // The third instruction from VMA 0 would be the NOP at 6, which belongs to the next block.
    EXPECT_EQ(failure([&] { pa::InstSequence(0, 3, m); }), "Insn sequence isn't confined to the BasicBlock");

    pa::VMemMap dataOnly;
    pa::DataBlock d(p.bytes.data(), 4, p.model.regionMap, {}, 0);
    dataOnly.insert(0, &d);
    EXPECT_EQ(failure([&] { pa::InstSequence(0, 1, dataOnly); }), "The found Block is not a BasicBlock");
}

// How much of a sequence may be outlined without cutting a skip block.
TEST(InstSequence, TrimsPartialSkipBlocks)
{
    // The expected offset is the number of instructions dropped at the front, and remaining is the
    // number kept after it. Starting at the skipped SBRC with length 3 covers SBRC, LDI and NOP;
    // the first two belong to a block begun earlier, so offset is 2 and only NOP remains.
    const struct {
        const char *what;
        std::vector<uint16_t> words;
        uint32_t first, length;  // sequence start (instruction index) and length
        uint32_t offset, remaining;
    } cases[] = {
        {"closed chain keeps everything", {CPSE, SBRC, LDI, NOP, RET}, 0, 4, 0, 4},
        {"ends with a skip", {LDI, NOP, CPSE, RET}, 0, 3, 0, 2},
        {"ends with two chained skips", {LDI, CPSE, SBRC, RET}, 0, 3, 0, 1},
        {"starts at a skipped instruction", {CPSE, LDI, NOP, RET}, 1, 2, 1, 1},
        {"starts at a skipped skip", {CPSE, SBRC, LDI, NOP, RET}, 1, 3, 2, 1},
        {"everything inside a block", {CPSE, LDI, RET}, 1, 1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Program p(c.words);
        p.function("f", 0, static_cast<uint32_t>(p.bytes.size()));
        p.build();
        // Doubling the index gives the VMA because each instruction in these cases is one 2-byte
        // word; a 32-bit one would break this.
        const pa::SeqTrim t = pa::InstSequence(2 * c.first, c.length, p.model.vmemMap).OfsLenWOPartialITBlocks();
        EXPECT_EQ(t.offset, c.offset);
        // The kept length may be 0, as when the sequence is just the skipped LDI.
        EXPECT_EQ(t.length, c.remaining);
    }
}

}  // namespace
