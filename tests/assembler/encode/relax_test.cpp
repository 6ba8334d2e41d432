// Branch, jump and call relaxation, and temporary labels seen from the
// referring statement. Sources sit in the unnamed absolute psect, so every
// target is a final address and every word can be checked whole.
#include "tests/assembler/encode/fixture.h"

#include "assembler/encode.h"

namespace {

using W = std::vector<uint16_t>;

int64_t sext(uint64_t v, int bits) { return (int64_t)(v << (64 - bits)) >> (64 - bits); }

// Where the code of a branch statement goes, decoded by hand from the three
// forms: relative, inverted skip over a BRA, inverted skip over a GOTO.
int64_t decoded_target(const encoded &e)
{
    W w = e.words();
    if (w.size() == 1) {
        bool conditional = (w[0] & 0xF800) == 0xE000;
        return (int64_t)e.addr + 2 + 2 * (conditional ? sext(w[0] & 0xFF, 8) : sext(w[0] & 0x7FF, 11));
    }
    if (w.size() == 2 && (w[0] & 0xF800) == 0xE000)
        return (int64_t)e.addr + 4 + 2 * sext(w[1] & 0x7FF, 11);
    const uint16_t *g = w.size() == 3 ? &w[1] : &w[0];
    return ((int64_t)(g[1] & 0xFFF) << 9) | ((g[0] & 0xFF) << 1);
}

TEST_F(EncodeTest, ConditionalBranchGrowsWithItsDistance)
{
    struct relax_case {
        const char *source;
        W words;              // of the branch
    } cases[] = {
        // 100 bytes ahead: one word, displacement 50 words
        {"\tbz L\n\tds 100\nL:\tnop\n", {0xE032}},
        // 300 ahead: bnz over one word, then BRA +150 words
        {"\tbz L\n\tds 300\nL:\tnop\n", {0xE101, 0xD096}},
        // 300 behind: BRA -152 words from the BRA's own end (304)
        {"L:\tds 300\n\tbnz L\n", {0xE001, 0xD768}},
        // 3000 ahead: skip over two words, GOTO 3006
        {"\tbc L\n\tds 3000\nL:\tnop\n", {0xE302, 0xEFDF, 0xF005}},
    };
    for (const relax_case &c : cases) {
        SCOPED_TRACE(c.source);
        auto out = assemble(c.source);
        const encoded *branch = nullptr;
        for (const encoded &e : out)
            if (e.kind == SK_BCOND)
                branch = &e;
        ASSERT_NE(branch, nullptr);
        EXPECT_EQ(branch->words(), c.words);
        EXPECT_EQ(take_numbers(), std::vector<unsigned>{});
    }
}

TEST_F(EncodeTest, JumpsAndCallsShortenOnlyWhenAllowed)
{
    const char *jump = "\tgoto L\n\tds 100\nL:\tnop\n";
    const char *call = "\tcall L\n\tds 100\nL:\tnop\n";
    const char *fast = "\tcall L,f\n\tds 100\nL:\tnop\n";
    run_settings plain, opt, no_trans;
    opt.optimise = true;
    no_trans.no_trans = true;
    struct jump_case {
        const char *source;
        run_settings settings;
        W words;
    } cases[] = {
        {jump, opt, {0xD032}},                 // BRA with -O
        {jump, plain, {0xEF34, 0xF000}},       // GOTO 104 without
        {call, plain, {0xD832}},               // RCALL
        {call, no_trans, {0xEC34, 0xF000}},    // never shortened with -no_trans
        {fast, opt, {0xED34, 0xF000}},         // nor with the fast bit
    };
    for (const jump_case &c : cases) {
        SCOPED_TRACE(c.source);
        auto out = assemble(c.source, c.settings);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0].words(), c.words);
    }
    // the code generator's jumps stay long even with -O
    auto out = assemble("\tgoto L ;#\n\tds 100\nL:\tnop\n", opt);
    EXPECT_EQ(out[0].words(), (W{0xEF34, 0xF000}));
}

TEST_F(EncodeTest, LayoutThatWouldOscillateEndsWithReachingCode)
{
    // Recomputing every size from scratch, the first branch flips between
    // 4 and 6 bytes and the second between 4 and 2 for ever: the first one's
    // growth moves L forward while the alignment keeps the second branch in
    // place, and the second one's size moves T. Sizes that only grow settle.
    const char *source = "\tbc T\n\tds 1782\nL:\talign 1788\n\tds 254\n\tbc L\nT:\tnop\n";
    auto out = assemble(source);
    std::vector<const encoded *> branches;
    uint64_t label_l = 0, label_t = 0;
    for (const encoded &e : out) {
        if (e.kind == SK_BCOND)
            branches.push_back(&e);
        if (e.kind == SK_LABEL)
            (e.line == 3 ? label_l : label_t) = e.addr;
    }
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(decoded_target(*branches[0]), (int64_t)label_t);
    EXPECT_EQ(decoded_target(*branches[1]), (int64_t)label_l);
    EXPECT_EQ(label_t, branches[1]->addr + branches[1]->size);
    EXPECT_EQ(take_numbers(), std::vector<unsigned>{});
}

TEST_F(EncodeTest, TemporaryLabelsResolveFromTheReferringStatement)
{
    // 1: nop / bra 1b / bra 1f / 1: nop / bra 1b
    EXPECT_EQ(code_words("1:\tnop\n\tbra 1b\n\tbra 1f\n1:\tnop\n\tbra 1b\n"),
              (W{0xF000, 0xD7FE, 0xD000, 0xF000, 0xD7FE}));
    // a forward reference beyond 256 bytes relaxes like a named one
    EXPECT_EQ(code_words("\tbz 2f\n\tds 300\n2:\n"), (W{0xE101, 0xD096}));
}

}  // namespace
