// The TUK outline-information callback over a model of conditional skip
// blocks: every occurrence holds the same instructions, but the instruction
// before it may be a skip, which changes where blocks start.
#include "outliner/CodeOutliner.h"

#include "outliner/tuk/Arch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using pa::OutlineInfo;
using pa::SeqTrim;

// Occurrence k starts at VMA 0x1000 * (k + 1); every instruction is 2
// bytes. `content` holds 'K' for a skip instruction and anything else for
// an ordinary one; `entry` is the block state of the instruction before
// each occurrence.
struct Model {
    std::string content;
    std::vector<uint8_t> entry;

    static bool inside(uint8_t s) { return s == 2 || s == 3; }

    std::vector<uint32_t> vmas() const
    {
        std::vector<uint32_t> v;
        for (size_t k = 0; k < entry.size(); ++k)
            v.push_back(0x1000u * static_cast<uint32_t>(k + 1));
        return v;
    }

    std::vector<uint8_t> states(size_t occ) const
    {
        std::vector<uint8_t> st;
        uint8_t s = entry[occ];
        for (char c : content) {
            const bool skip = c == 'K';
            s = skip ? (s == 1 ? 2 : 1) : (s == 1 || s == 2 ? 3 : 0);
            st.push_back(s);
        }
        return st;
    }

    // The cut of an instruction sequence without partial blocks, as the
    // sequence type defines it.
    SeqTrim trim(uint32_t vma, uint32_t len) const
    {
        const size_t occ = vma / 0x1000 - 1, first = (vma % 0x1000) / 2, end = first + len;
        EXPECT_LE(end, content.size());
        const auto st = states(occ);
        uint32_t offset = 0;
        size_t it = first;
        if (inside(st[it])) {
            ++it;
            offset = 1;
            while (it != end && inside(st[it])) {
                ++it;
                ++offset;
            }
        }
        uint32_t length = len - offset;
        uint32_t open = 0, seen = 0;
        for (; it != end; ++it) {
            if (content[it] == 'K') {
                if (open == 0) {
                    open = 2;
                    seen = 1;
                } else {
                    open = 2 + (open - seen);
                    ++seen;
                    if (seen == open)
                        open = 0;
                }
            } else if (open != 0) {
                ++seen;
                if (seen == open)
                    open = 0;
            }
        }
        if (open != 0)
            length -= seen;
        return {offset, length};
    }

    pa::OutlineInfoModel model() const
    {
        return {[this](uint32_t vma, uint32_t len) { return trim(vma, len); },
                [](uint32_t vma, uint32_t count) { return vma + 2 * count; }};
    }

    // A cut suits every occurrence when none of them would cut it further.
    bool suitsAll(uint32_t offset, uint32_t len) const
    {
        for (uint32_t vma : vmas()) {
            const SeqTrim t = trim(vma + 2 * offset, len);
            if (t.offset != 0 || t.length != len)
                return false;
        }
        return true;
    }

    // Each occurrence asked once from its own start with the length reached
    // so far; the largest offset and the smallest length are kept.
    SeqTrim combinedFromStarts(uint32_t len) const
    {
        uint32_t offset = 0;
        for (uint32_t vma : vmas()) {
            if (len == 0)
                break;
            const SeqTrim t = trim(vma, len);
            offset = std::max(offset, t.offset);
            len = std::min(len, t.length);
        }
        return {offset, len};
    }
};

SeqTrim runCallback(const Model &m, uint32_t seqLen, OutlineInfo *infoOut = nullptr)
{
    OutlineInfo info;
    auto vmas = m.vmas();
    const auto before = vmas;
    uint32_t numOccs = static_cast<uint32_t>(vmas.size()), offset = 0;
    EXPECT_EQ(pa::tukGetOutlineInfo(pa::arch(), m.model(), info, seqLen, vmas, numOccs, offset), 0);
    EXPECT_EQ(vmas, before);
    EXPECT_EQ(numOccs, before.size());
    if (infoOut)
        *infoOut = info;
    return {offset, seqLen};
}

TEST(TukOutlineInfo, CallAndReturnSizes)
{
    const Model m{"XXX", {0, 0}};
    OutlineInfo info;
    pa::arch().Init({});
    EXPECT_EQ(runCallback(m, 3, &info).length, 3u);
    EXPECT_EQ(info.type, 4u);
    EXPECT_EQ(info.callSize, 4u);
    EXPECT_EQ(info.frameSize, 2u);
    pa::arch().Init({"shortcall"});
    runCallback(m, 3, &info);
    EXPECT_EQ(info.callSize, 2u);
    EXPECT_EQ(info.frameSize, 2u);
    pa::arch().Init({});
}

TEST(TukOutlineInfo, CutsPartialBlocks)
{
    struct Case {
        const char *what;
        Model model;
        uint32_t seqLen;
        SeqTrim expected;
    } cases[] = {
        {"no skips", {"XXXX", {0, 0, 0}}, 4, {0, 4}},
        {"block inside the sequence", {"KKXX", {0, 0}}, 4, {0, 4}},
        {"ends with a skip", {"XXK", {0, 0}}, 3, {0, 2}},
        {"ends with two chained skips", {"XXKK", {0, 0}}, 4, {0, 2}},
        {"one occurrence starts with a skipped instruction", {"XXXX", {0, 1}}, 4, {1, 3}},
        {"one starts inside a chain", {"KXXX", {0, 1, 0}}, 4, {2, 2}},
        // The occurrence after a skip trims two at the front; the other,
        // asked from its own start with the shorter length, would end on the
        // first K of K K. The cut must not end there: K K Y stays whole.
        {"front and back disagree", {"KXAKKY", {1, 0}}, 6, {2, 4}},
        // Inside a skip chain the occurrences alternate in and out of
        // blocks; no start suits both, so nothing is left to outline.
        {"chains of different parity", {"KKKX", {0, 1}}, 4, {4, 0}},
    };
    for (const auto &c : cases) {
        const SeqTrim got = runCallback(c.model, c.seqLen);
        EXPECT_EQ(got.offset, c.expected.offset) << c.what;
        EXPECT_EQ(got.length, c.expected.length) << c.what;
        if (got.length > 0) {
            EXPECT_TRUE(c.model.suitsAll(got.offset, got.length)) << c.what;
        }
    }
}

TEST(TukOutlineInfo, CombiningStartsAloneCanCutInsideABlock)
{
    // The two cases above where each occurrence asked only from its own
    // start gives a cut that one occurrence cannot take.
    const Model endsOpen{"KXAKKY", {1, 0}};
    const SeqTrim a = endsOpen.combinedFromStarts(6);
    EXPECT_EQ(a.offset, 2u);
    EXPECT_EQ(a.length, 3u);  // A K K: ends with an open block
    EXPECT_FALSE(endsOpen.suitsAll(a.offset, a.length));

    const Model startsInside{"KKKX", {0, 1}};
    const SeqTrim b = startsInside.combinedFromStarts(4);
    EXPECT_EQ(b.offset, 1u);
    EXPECT_EQ(b.length, 3u);  // starts on the instruction the first K skips
    EXPECT_FALSE(startsInside.suitsAll(b.offset, b.length));
}

TEST(TukOutlineInfo, RandomBlocks)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 5000; ++round) {
        Model m;
        const size_t len = 1 + rng() % 10;
        for (size_t i = 0; i < len; ++i)
            m.content += rng() % 3 == 0 ? 'K' : 'X';
        const size_t occs = 2 + rng() % 4;
        const bool sameContext = rng() % 2 == 0;
        for (size_t k = 0; k < occs; ++k)
            m.entry.push_back(static_cast<uint8_t>(sameContext ? 0 : rng() % 3));

        const SeqTrim got = runCallback(m, static_cast<uint32_t>(len));
        ASSERT_LE(got.offset + got.length, len) << m.content;
        if (got.length > 0) {
            ASSERT_TRUE(m.suitsAll(got.offset, got.length)) << m.content << " round " << round;
        }

        // Where asking each occurrence from its own start gives a cut that
        // suits them all, that cut stands.
        const SeqTrim plain = m.combinedFromStarts(static_cast<uint32_t>(len));
        if (plain.length == 0 || m.suitsAll(plain.offset, plain.length)) {
            ASSERT_EQ(got.offset, plain.offset) << m.content;
            ASSERT_EQ(got.length, plain.length) << m.content;
        }
    }
}

}  // namespace
