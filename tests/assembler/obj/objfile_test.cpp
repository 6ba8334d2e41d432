// The object writer's relocation entries, byte code and record splitting,
// checked byte by byte against the record layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/assembler/units/fixture.h"
#include "assembler/expr.h"
#include "assembler/objfile.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"

namespace {

// One record as records() splits it from the stream: the type byte and the payload. The length is
// not kept, since data.size() gives it again.
struct record {
    uint8_t type;
    std::vector<uint8_t> data;
};

using bytes = std::vector<uint8_t>;

// Name bytes with their NUL.
bytes nul(const std::string &s)
{
    bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
// Joins the pieces in order, so an expected payload can mix literal bytes, NUL-ended names and
// 32-bit numbers in the order the record holds them.
bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Low byte first: 0x1FF gives FF 01 00 00.
bytes u32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// Each test feeds the writer through add_reloc, add_range_check or the rlf calls, then reads the
// finished stream back with records() and compares the bytes.
class ObjWriterTest : public AsmTest {
protected:
    FILE *out = nullptr;
    asm_sym *text = nullptr;

    // The order counts: the device is loaded and the writer has its stream before a psect is made
    // current, and the psect must be current before a test adds fields to it.
    void SetUp() override
    {
        AsmTest::SetUp();
        load_device("18x400");
        out = std::tmpfile();
        obj_begin(out);
        text = sym_enter("text", SYM_PSECT | SYM_GLOBAL);
        // With delta 1 an address is one byte, so positions in the tests count bytes.
        text->s_psect.delta = 1;
        obj_set_current_psect(text);
    }
    void TearDown() override
    {
        // The writer is reset while its stream is still open; closing first would leave it holding
        // a dead FILE pointer.
        obj_reset();
        if (out)
            std::fclose(out);
        AsmTest::TearDown();
    }
    // Ends the pending text record, then reads the whole stream from its start and cuts it into
    // records. It works on whatever stream out names at the time.
    std::vector<record> records()
    {
        flush_text_record();
        std::fflush(out);
        // A stream opened for update needs a flush or a reposition between writing and reading.
        std::rewind(out);
        std::vector<uint8_t> all;
        // c is an int so that a data byte 0xFF is not taken for EOF.
        for (int c; (c = std::fgetc(out)) != EOF;)
            all.push_back((uint8_t)c);
        std::vector<record> recs;
        for (size_t pos = 0; pos + 3 <= all.size();) {
            // A header is three bytes: the length, low byte first, then the type. The length
            // counts the data alone, so 91 data bytes give 5B 00 and the next record starts 94
            // bytes on.
            size_t n = all[pos] | (all[pos + 1] << 8);
            EXPECT_LE(n, 509u);
            recs.push_back({all[pos + 2], bytes(all.begin() + (long)pos + 3, all.begin() + (long)(pos + 3 + n))});
            pos += 3 + n;
        }
        return recs;
    }
    // A value that lies offs bytes into psect text, as a label defined there would.
    asm_value label(int64_t offs)
    {
        asm_value v{};
        v.v_rtype = VK_PSECT;
        v.v_ref = text;
        v.v_offs = offs;
        return v;
    }
    // SYM_GLOBAL makes the name an external one; without it a use is reported as undefined, as
    // UndefinedSymbolIsReportedOnceAndMadeGlobal shows.
    asm_sym *external(const char *name)
    {
        asm_sym *s = sym_enter(name, 0);
        s->flags |= SYM_GLOBAL;
        return s;
    }
};

TEST_F(ObjWriterTest, SimpleAndComplexRelocations)
{
    // 0x0E00 with offset 3 becomes 03 0E in the text record. For 0x1FF the field stays 00 0E, and
    // the offset travels in the byte code as constant 3, FF 01 00 00, followed by 4, the addition.
    asm_value near = label(3);          // fits 8 bits: a simple psect relocation
    asm_value far = label(0x1FF);       // does not fit 8 bits: byte code
    asm_value ext = value_symbol(external("_ext"));
    ext.v_offs = 2;
    add_reloc(0x0E00, &near, 2, 8);
    add_reloc(0x0E00, &far, 2, 8);
    add_reloc(0xF000, &ext, 2, 12);
    asm_value wide = label(0x10);
    add_reloc(0, &wide, 2, 16);
    auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].type, OBJ_TEXT);
    // the simple forms carry the offset in the field; byte code carries it itself
    EXPECT_EQ(recs[0].data, cat({u32(0), nul("text"), {0x03, 0x0E, 0x00, 0x0E, 0x02, 0xF0, 0x10, 0x00}}));
    EXPECT_EQ(recs[1].type, OBJ_RELOC);
    EXPECT_EQ(recs[1].data, cat({{0, 0, 0x11}, nul("text"),
                                 {2, 0, 0x31, 16}, nul("text"), {3}, u32(0x1FF), {4, 0},
                                 {4, 0, 0xEC}, nul("_ext"),
                                 {6, 0, 0x12}, nul("text")}));
    EXPECT_TRUE(take_numbers().empty());
    // Four fields of two bytes each.
    EXPECT_EQ(text->s_psect.p_curr, 8u);
}

// Code is in postfix order: operands, then the operator, with the right operand of the subtraction
// first. The node's own offset is added after its operator (3, 1, 4) and before high (2) is
// applied.
TEST_F(ObjWriterTest, ByteCodeOfOperatorTrees)
{
    // high(lab2 - ext) with an offset of 1 on the subtraction
    asm_sym *ext = external("ext");
    asm_value sub{};
    sub.v_rtype = VK_SUB;
    sub.v_offs = 1;
    asm_value l = label(5), r = value_symbol(ext);
    sub.v_left = &l;
    sub.v_right = &r;
    asm_value high{};
    high.v_rtype = VK_HIGH;
    high.v_left = &sub;
    bytes expected = cat({{32}, nul("ext"), {16}, nul("text"), {3}, u32(5), {4}, {5}, {3}, u32(1), {4}, {2}});
    // 5 for ext, 6 for text, 5 and 1 to add 5, 1 for the subtraction, 5 and 1 to add the offset, 1
    // for high: 25 bytes, without the closing 0.
    EXPECT_EQ(expr_code_length(&high), expected.size());
    add_reloc(0, &high, 1, 8);
    auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].data, cat({{0, 0, 0x31}, expected, {0}}));
}

TEST_F(ObjWriterTest, CodeLengthMatchesWhatIsWritten)
{
    asm_sym *defined = sym_enter("here", 0);
    // The cast comes before the complement so that the mask has ones in its upper 32 bits too and
    // clears this one flag alone.
    defined->flags &= ~(uint64_t)SYM_UNDEFINED;
    defined->value = label(7);          // a defined label is written as its value
    asm_value ref = value_symbol(defined);
    ref.v_offs = 2;
    asm_value seg{};
    seg.v_rtype = VK_PSECT | VK_SEG;
    seg.v_ref = text;
    asm_value dollar{};
    dollar.v_rtype = VK_HERE;
    dollar.v_offs = 4;
    asm_value c = value_const(0x12345678);
    asm_value def{};
    def.v_rtype = VK_DEFINED;
    def.v_str = "foo";
    // ref takes 18 bytes: psect name 6, constant 7 in 5, add 1, constant 2 in 5, add 1. For dollar
    // the position and the offset 4 share one constant.
    struct {
        asm_value *v;
        size_t length;
    } cases[] = {{&ref, 1 + 5 + 5 + 1 + 5 + 1}, {&seg, 6}, {&dollar, 5 + 6 + 1}, {&c, 5}, {&def, 5}};
    for (auto &cs : cases) {
        EXPECT_EQ(expr_code_length(cs.v), cs.length);
        add_range_check(cs.v, &c, "m");
    }
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);   // no data bytes: only the relocation record
    EXPECT_EQ(recs[0].type, OBJ_RELOC);
    // each range check: offset, 0x30, 19 "m", code(a), code(b), 18
    size_t total = 0;
    for (auto &cs : cases)
        total += 2 + 1 + 1 + 2 + cs.length + 5 + 1;
    // The lengths sum to 46 and five checks cost 12 more each, 106 in all; the constant pair takes
    // away 17, which leaves 89.
    total -= 2 + 1 + 1 + 2 + 5 + 5 + 1;   // the constant pair a <= b writes nothing
    EXPECT_EQ(recs[0].data.size(), total);
}

// 256 is cut to 00 with a warning, -1 becomes FF and 0xFE8 becomes E8, both silently. Constants
// need no relocation, so the text record stands alone.
TEST_F(ObjWriterTest, ConstantsTruncateWithAWarningOnlyWhenPositive)
{
    asm_value big = value_const(256), minus = value_const(-1), sfr = value_const(0xFE8);
    add_reloc(0, &big, 1, 8);
    add_reloc(0, &minus, 1, 8);
    add_reloc(0x0E00, &sfr, 2, 8);      // an SFR of the access area: no warning
    auto msgs = take_messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], "1352 truncation of operand value (0x100) to 8 bits");
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].data, cat({u32(0), nul("text"), {0x00, 0xFF, 0xE8, 0x0E}}));
}

TEST_F(ObjWriterTest, TooComplexExpressionKeepsTheStaticBits)
{
    // a sum of 60 externals: far more than a relocation record holds
    std::vector<asm_value> leaves, nodes(60);
    leaves.reserve(60);
    for (int i = 0; i < 60; ++i)
        leaves.push_back(value_symbol(external(("external_symbol_" + std::to_string(i)).c_str())));
    // The sum leans left: each node adds one leaf to the sum so far. A leaf costs at least 18
    // bytes, so the code passes 1000 bytes where a record holds 509.
    asm_value *acc = &leaves[0];
    for (int i = 1; i < 60; ++i) {
        nodes[i].v_rtype = VK_ADD;
        nodes[i].v_left = acc;
        nodes[i].v_right = &leaves[i];
        acc = &nodes[i];
    }
    add_reloc(0xABCD, acc, 2, 16);
    // One error is given, no relocation is written, and the field keeps 0xABCD, low byte first.
    EXPECT_EQ(take_numbers(), std::vector<unsigned>{839});
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].data, cat({u32(0), nul("text"), {0xCD, 0xAB}}));
}

TEST_F(ObjWriterTest, UndefinedSymbolIsReportedOnceAndMadeGlobal)
{
    asm_sym *s = sym_enter("nowhere", 0);
    asm_value v = value_symbol(s);
    add_reloc(0, &v, 1, 8);
    add_reloc(0, &v, 1, 8);
    // The first use reports the name and makes it global, so the second is taken as an external
    // one.
    EXPECT_EQ(take_messages(), std::vector<std::string>{"800 undefined symbol \"nowhere\""});
    EXPECT_TRUE(s->flags & SYM_GLOBAL);
}

TEST_F(ObjWriterTest, LongCodeIsSplitIntoRecordsWhosePositionsContinue)
{
    // Every hundredth byte refers to text; a null value writes a plain data byte without a
    // relocation.
    asm_value l = label(0);
    for (int i = 0; i < 600; ++i)
        add_reloc(0, i % 100 == 0 ? &l : nullptr, 1, 8);
    auto recs = records();
    std::vector<uint32_t> starts;
    uint32_t total = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (recs[i].type != OBJ_TEXT)
            continue;
        const bytes &d = recs[i].data;
        uint32_t pos = d[0] | d[1] << 8 | d[2] << 16 | (uint32_t)d[3] << 24;
        EXPECT_EQ(pos, total);
        // The position takes 4 bytes and the name with its NUL 5, so a record carries at most 500
        // bytes of code and 600 need at least two.
        uint32_t n = (uint32_t)(d.size() - 4 - 5);
        total += n;
        // each record's relocations count from its own first data byte
        ASSERT_LT(i + 1, recs.size());
        ASSERT_EQ(recs[i + 1].type, OBJ_RELOC);
        const bytes &r = recs[i + 1].data;
        // A simple relocation here is 8 bytes: offset 2, type 1, name 5.
        for (size_t k = 0; k < r.size(); k += 3 + 5) {
            uint32_t off = r[k] | r[k + 1] << 8;
            EXPECT_LT(off, n);
            EXPECT_EQ((pos + off) % 100, 0u);
        }
    }
    EXPECT_EQ(total, 600u);
    EXPECT_GE(recs.size(), 4u);
}

TEST_F(ObjWriterTest, DollarInARelocatablePsect)
{
    asm_value d{};
    d.v_rtype = VK_HERE;
    // Two plain bytes move the position to 2, so that $ has an offset that shows in the code.
    add_reloc(0, nullptr, 2, 0);
    add_reloc(0, &d, 2, 16);
    auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    // position 2 of "text": 3 2 16 "text" 4
    EXPECT_EQ(recs[1].data, cat({{2, 0, 0x32, 3}, u32(2), {16}, nul("text"), {4, 0}}));
}

TEST_F(ObjWriterTest, RelocatableListingRecords)
{
    std::FILE *rlf = std::tmpfile();
    rlf_open(rlf);
    std::string text(600, 'x');
    rlf_text(text.data(), text.size());
    asm_value v = label(2);
    rlf_reloc(0x0E00, 1, 2, &v);
    rlf_text("y", 1);
    rlf_close();
    // records() reads through out, so the listing stream takes its place for one call. It is put
    // back at once, because TearDown closes out and the listing stream is closed here.
    std::FILE *keep = out;
    out = rlf;
    auto recs = records();
    out = keep;
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[0].type, OBJ_IDENT);
    EXPECT_EQ(recs[0].data, cat({{0, 1, 2, 3, 0, 1}, nul("Tarvell ZIM18"), {3, 11}}));
    EXPECT_EQ(recs[5].type, OBJ_END);
    // the text is cut at 509 bytes; the field stands where its characters go
    EXPECT_EQ(recs[1].type, OBJ_LR_TEXT);
    EXPECT_EQ(recs[1].data.size(), 509u);
    EXPECT_EQ(recs[2].type, OBJ_LR_TEXT);
    EXPECT_EQ(recs[2].data.size(), 91u);
    EXPECT_EQ(recs[3].type, OBJ_LR_RELOC);
    EXPECT_EQ(recs[3].data, cat({u32(0x0E00), {0, '1', 2, 16}, nul("text"), {3}, u32(2), {4, 0}}));
    EXPECT_EQ(recs[4].type, OBJ_LR_TEXT);
    EXPECT_EQ(recs[4].data, bytes{'y'});
    std::fclose(rlf);
}

}  // namespace
