// The selection steps of the search against direct transcriptions of their
// definitions (quadratic and worse, kept here only as the reference), on
// random inputs; plus the weighing rules.
#include "outliner/CodeOutlinerDetail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using pa::outliner::Candidate;
using pa::outliner::OccurrenceEntry;

// While any two remaining occurrences overlap: with two left, drop the
// group; else remove the one with the most overlaps, the lowest on a tie.
std::vector<uint32_t> directPrune(std::vector<uint32_t> p, uint32_t len)
{
    if (len <= 1 || p.size() <= 1)
        return p;
    auto overlap = [&](size_t i, size_t j) {
        return i != j && (i < j ? p[j] < uint64_t{p[i]} + len : p[i] < uint64_t{p[j]} + len);
    };
    for (;;) {
        size_t best = 0, bestCount = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            size_t count = 0;
            for (size_t j = 0; j < p.size(); ++j)
                count += overlap(i, j);
            if (count > bestCount) {
                best = i;
                bestCount = count;
            }
        }
        if (bestCount == 0)
            return p;
        if (p.size() == 2)
            return {};
        p.erase(p.begin() + static_cast<ptrdiff_t>(best));
    }
}

// The walk exactly as defined: every following entry that starts inside
// the current one is looked at, removed or not.
void directResolve(std::vector<OccurrenceEntry> &table, std::vector<Candidate> &cands)
{
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].removed)
            continue;
        Candidate &a = cands[table[i].candidate];
        if (a.gain == 0) {
            table[i].removed = true;
            continue;
        }
        const uint64_t end = uint64_t{table[i].position} + a.seqLen;
        for (size_t j = i + 1; j < table.size() && table[j].position < end; ++j) {
            if (table[j].removed)
                continue;
            Candidate &b = cands[table[j].candidate];
            if (pa::outliner::firstWins(a, b)) {
                table[j].removed = true;
                pa::outliner::loseOccurrence(b);
            } else {
                table[i].removed = true;
                pa::outliner::loseOccurrence(a);
                break;
            }
        }
    }
}

TEST(SelfOverlap, CasesFromTheDefinition)
{
    struct Case {
        std::vector<uint32_t> positions;
        uint32_t len;
        std::vector<uint32_t> expected;
    } cases[] = {
        {{0, 1, 4}, 2, {1, 4}},           // X X X / X X Y: both overlapping ones count 1, the lower goes
        {{0, 1}, 2, {}},                  // two overlapping occurrences: the group is dropped
        {{0, 2, 4}, 2, {0, 2, 4}},        // touching is not overlapping
        {{0, 1, 2}, 2, {0, 2}},           // the middle one overlaps both
        {{0, 1, 2, 3}, 3, {0, 3}},        // 1 and 2 overlap three others, 1 goes first
        {{5, 6}, 1, {5, 6}},              // length 1 never overlaps
        {{0, 1, 2, 3, 4, 5, 6}, 7, {}},  // all overlap all: down to two, then dropped
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pa::outliner::pruneSelfOverlaps(c.positions, c.len), c.expected);
        EXPECT_EQ(directPrune(c.positions, c.len), c.expected);
    }
}

TEST(SelfOverlap, MatchesDirectFormOnRandomGroups)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        const uint32_t len = 1 + rng() % 9;
        const size_t m = 2 + rng() % 25;
        const uint32_t spread = 1 + rng() % 60;
        std::vector<uint32_t> p;
        while (p.size() < m) {
            uint32_t v = rng() % (spread + static_cast<uint32_t>(m));
            if (std::find(p.begin(), p.end(), v) == p.end())
                p.push_back(v);
        }
        std::sort(p.begin(), p.end());
        ASSERT_EQ(pa::outliner::pruneSelfOverlaps(p, len), directPrune(p, len)) << "round " << round;
    }
}

TEST(Gain, SeveralOccurrenceCounts)
{
    struct Case {
        uint32_t numOccs, seqBytes, callSize, frameSize, gain;
    } cases[] = {
        {2, 4, 4, 2, 0},  // Q R twice: saving 8 below cost 14
        {2, 4, 2, 2, 0},  // with short calls the cost is 10: still nothing
        {3, 6, 4, 2, 0},  // 18 against 20
        {4, 6, 4, 2, 0},  // 24 against 24: equal is no gain
        {5, 6, 4, 2, 2},  // 30 against 28
        {10, 20, 4, 2, 138},
        {1, 100, 0, 0, 0},
        {0, 6, 4, 2, 0},
        // A cost beyond 32 bits is no gain, not a wrapped-around small cost.
        {2, 8, 0x80000000u, 2, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pa::outliner::sequenceGain(c.numOccs, c.seqBytes, c.callSize, c.frameSize), c.gain)
            << c.numOccs << " x " << c.seqBytes;
}

TEST(Overlap, WhoWins)
{
    auto cand = [](uint32_t numOccs, uint32_t seqBytes, uint32_t callSize, uint32_t gain) {
        Candidate c;
        c.numOccs = numOccs;
        c.seqBytes = seqBytes;
        c.callSize = callSize;
        c.gain = gain;
        return c;
    };
    struct Case {
        Candidate a, b;
        bool aWins;
    } cases[] = {
        {cand(2, 8, 4, 2), cand(2, 8, 4, 2), true},    // full tie: the entry at the lower position
        {cand(2, 8, 4, 2), cand(2, 8, 4, 3), false},   // few occurrences: gain decides
        {cand(3, 10, 4, 1), cand(3, 8, 4, 9), true},   // many: bytes saved per occurrence decide (6 > 4)
        {cand(3, 8, 4, 5), cand(2, 8, 4, 4), true},    // equal value 4: more occurrences
        {cand(2, 6, 4, 4), cand(2, 8, 4, 4), false},   // equal value and count: more bytes
        {cand(2, 8, 4, 4), cand(2, 6, 4, 4), true},
        {cand(4, 6, 2, 4), cand(2, 9, 2, 4), true},    // 4 against a gain of 4: more occurrences
    };
    for (const auto &c : cases)
        EXPECT_EQ(pa::outliner::firstWins(c.a, c.b), c.aWins);
}

TEST(Overlap, MatchesDirectFormOnRandomTables)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::vector<Candidate> cands(1 + rng() % 12);
        for (auto &c : cands) {
            c.callSize = 2 + 2 * (rng() % 2);
            c.frameSize = 2;
            c.seqLen = 2 + rng() % (round % 3 == 0 ? 40 : 6);
            c.seqBytes = 2 * c.seqLen + 2 * (rng() % 3);
            c.numOccs = 2 + rng() % 6;
            c.gain = pa::outliner::sequenceGain(c.numOccs, c.seqBytes, c.callSize, c.frameSize);
            if (rng() % 4 == 0)
                c.gain = 0;  // lost everything already
        }
        std::vector<OccurrenceEntry> table;
        const uint32_t spread = 5 + rng() % 80;
        for (uint32_t id = 0; id < cands.size(); ++id)
            for (uint32_t k = 0; k < cands[id].numOccs; ++k)
                table.push_back({id, static_cast<uint32_t>(rng() % spread), false});
        std::sort(table.begin(), table.end(), [](const OccurrenceEntry &a, const OccurrenceEntry &b) {
            return a.position != b.position ? a.position < b.position : a.candidate < b.candidate;
        });
        auto fastTable = table, directTable = table;
        auto fastCands = cands, directCands = cands;
        pa::outliner::resolveOverlaps(fastTable, fastCands);
        directResolve(directTable, directCands);
        for (size_t i = 0; i < table.size(); ++i)
            ASSERT_EQ(fastTable[i].removed, directTable[i].removed) << "round " << round << " entry " << i;
        for (size_t id = 0; id < cands.size(); ++id) {
            ASSERT_EQ(fastCands[id].numOccs, directCands[id].numOccs) << "round " << round;
            ASSERT_EQ(fastCands[id].gain, directCands[id].gain) << "round " << round;
        }
    }
}

}  // namespace
