// Suffix and LCP arrays against a plain sort of all suffixes.
#include "outliner/SuffixArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

// Checks the suffix array builder and the LCP builder against slow reference versions that follow
// the definitions directly. Each test input ends in a single 0, smaller than all its other
// symbols, and comes with a symbol count one above its largest value. The suffix array is compared
// first and then handed to both LCP versions, so they work on the same order.
std::vector<uint32_t> naiveSuffixArray(const std::vector<uint32_t> &s)
{
    std::vector<uint32_t> sa(s.size());
    std::iota(sa.begin(), sa.end(), 0u);
    // No two suffixes are equal, as their lengths differ, so the sorted order is unique and can be
    // compared exactly.
    std::sort(sa.begin(), sa.end(), [&](uint32_t a, uint32_t b) {
        return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
    });
    return sa;
}

// Entry k is the common prefix length of the suffixes ranked k and k + 1; the last entry has no
// successor and stays 0.
std::vector<uint32_t> naiveLcp(const std::vector<uint32_t> &s, const std::vector<uint32_t> &sa)
{
    std::vector<uint32_t> lcp(s.size(), 0);
    for (size_t k = 0; k + 1 < sa.size(); ++k) {
        uint32_t h = 0;
        while (sa[k] + h < s.size() && sa[k + 1] + h < s.size() && s[sa[k] + h] == s[sa[k + 1] + h])
            ++h;
        lcp[k] = h;
    }
    return lcp;
}

// Strings shaped like the search's: runs of small ids, each run ended by a
// unique larger symbol, then the 0 sentinel. Small alphabets give the long
// repeats and nested LMS substrings that exercise the recursion.
std::vector<uint32_t> randomRuns(std::mt19937 &rng, uint32_t alphabet, size_t length, uint32_t &symbols)
{
    std::uniform_int_distribution<uint32_t> sym(1, alphabet);
    std::uniform_int_distribution<size_t> runLen(1, 12);
    std::vector<uint32_t> s;
    uint32_t next = alphabet + 1;
    while (s.size() < length) {
        for (size_t n = runLen(rng); n > 0; --n)
            s.push_back(sym(rng));
        // With alphabet 2 and two runs the enders are 3 and 4, and symbols becomes 5, covering 0
        // to 4. No repeat can span an ender.
        s.push_back(next++);
    }
    s.push_back(0);
    symbols = next;
    return s;
}

TEST(SuffixArray, MatchesNaiveSortOnRandomStrings)
{
    std::mt19937 rng(20261217);
    for (uint32_t alphabet : {1u, 2u, 3u, 5u, 40u}) {
        for (int round = 0; round < 150; ++round) {
            uint32_t symbols = 0;
            const auto s = randomRuns(rng, alphabet, 1 + static_cast<size_t>(round) % 90, symbols);
            const auto sa = pa::buildSuffixArray(s, symbols);
            ASSERT_EQ(sa, naiveSuffixArray(s)) << "alphabet " << alphabet << " round " << round;
            ASSERT_EQ(pa::buildLcpArray(s, sa), naiveLcp(s, sa)) << "alphabet " << alphabet << " round " << round;
        }
    }
}

TEST(SuffixArray, PeriodicAndDegenerateStrings)
{
    // Eight 1s and the 0 sort as 8, 7, ..., 0, with LCP 0, 1, ..., 7, 0.
    const std::vector<std::vector<uint32_t>> cases = {
        {0},
        {1, 0},
        {1, 1, 1, 1, 1, 1, 1, 1, 0},
        {1, 2, 1, 2, 1, 2, 1, 2, 1, 0},
        {2, 1, 2, 1, 2, 1, 2, 1, 2, 0},
        {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 0},
        {1, 1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 0},
    };
    for (const auto &s : cases) {
        const uint32_t symbols = *std::max_element(s.begin(), s.end()) + 1;
        const auto sa = pa::buildSuffixArray(s, symbols);
        EXPECT_EQ(sa, naiveSuffixArray(s));
        EXPECT_EQ(pa::buildLcpArray(s, sa), naiveLcp(s, sa));
    }
}

}  // namespace
