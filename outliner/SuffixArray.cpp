// Induced sorting (SA-IS): classify suffixes as S or L, sort the LMS
// substrings by one induction, name them, recurse on the reduced string when
// names repeat, and induce the full order from the sorted LMS suffixes.
#include "outliner/SuffixArray.h"

#include <algorithm>

namespace pa {
namespace {

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

// Bucket starts (ends == false) or one-past-ends (ends == true) per symbol.
void bucketBounds(const uint32_t *s, size_t n, std::vector<uint32_t> &bkt, bool ends)
{
    std::fill(bkt.begin(), bkt.end(), 0u);
    for (size_t i = 0; i < n; ++i)
        ++bkt[s[i]];
    uint32_t sum = 0;
    for (auto &b : bkt) {
        uint32_t count = b;
        sum += count;
        b = ends ? sum : sum - count;
    }
}

// From LMS suffixes already placed at their bucket ends, place the L
// suffixes left to right, then the S suffixes right to left.
void induce(const uint32_t *s, uint32_t *sa, size_t n, const std::vector<bool> &isS, std::vector<uint32_t> &bkt)
{
    bucketBounds(s, n, bkt, false);
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = sa[i];
        if (p != kEmpty && p > 0 && !isS[p - 1])
            sa[bkt[s[p - 1]]++] = p - 1;
    }
    bucketBounds(s, n, bkt, true);
    for (size_t i = n; i-- > 0;) {
        uint32_t p = sa[i];
        if (p != kEmpty && p > 0 && isS[p - 1])
            sa[--bkt[s[p - 1]]] = p - 1;
    }
}

void sais(const uint32_t *s, uint32_t *sa, size_t n, uint32_t alphabetSize)
{
    if (n == 1) {
        sa[0] = 0;
        return;
    }
    std::vector<bool> isS(n);
    isS[n - 1] = true;
    for (size_t i = n - 1; i > 0; --i)
        isS[i - 1] = s[i - 1] < s[i] || (s[i - 1] == s[i] && isS[i]);
    auto isLMS = [&](size_t i) { return i > 0 && isS[i] && !isS[i - 1]; };

    std::vector<uint32_t> bkt(alphabetSize);
    std::vector<uint32_t> lmsPos;
    for (size_t i = 1; i < n; ++i)
        if (isLMS(i))
            lmsPos.push_back(static_cast<uint32_t>(i));
    const size_t n1 = lmsPos.size();

    // Sort the LMS substrings.
    std::fill(sa, sa + n, kEmpty);
    bucketBounds(s, n, bkt, true);
    for (uint32_t p : lmsPos)
        sa[--bkt[s[p]]] = p;
    induce(s, sa, n, isS, bkt);

    // Name them in sorted order; equal substrings share a name.
    std::vector<uint32_t> nameOf(n, kEmpty);
    uint32_t names = 0;
    uint32_t prev = kEmpty;
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = sa[i];
        if (!isLMS(p))
            continue;
        bool differs = false;
        for (size_t d = 0;; ++d) {
            if (prev == kEmpty || s[p + d] != s[prev + d] || isS[p + d] != isS[prev + d]) {
                differs = true;
                break;
            }
            if (d > 0 && (isLMS(p + d) || isLMS(prev + d)))
                break;
        }
        if (differs) {
            ++names;
            prev = p;
        }
        nameOf[p] = names - 1;
    }

    // Order of the LMS suffixes: directly when all names differ, else by
    // recursion on the reduced string (its last symbol, the sentinel's
    // name 0, is again unique and smallest).
    std::vector<uint32_t> s1(n1), sa1(n1);
    for (size_t k = 0; k < n1; ++k)
        s1[k] = nameOf[lmsPos[k]];
    nameOf = std::vector<uint32_t>();
    if (names < n1)
        sais(s1.data(), sa1.data(), n1, names);
    else
        for (size_t k = 0; k < n1; ++k)
            sa1[s1[k]] = static_cast<uint32_t>(k);

    std::fill(sa, sa + n, kEmpty);
    bucketBounds(s, n, bkt, true);
    for (size_t k = n1; k-- > 0;) {
        uint32_t p = lmsPos[sa1[k]];
        sa[--bkt[s[p]]] = p;
    }
    induce(s, sa, n, isS, bkt);
}

}  // namespace

std::vector<uint32_t> buildSuffixArray(const std::vector<uint32_t> &s, uint32_t alphabetSize)
{
    std::vector<uint32_t> sa(s.size());
    if (!s.empty())
        sais(s.data(), sa.data(), s.size(), alphabetSize);
    return sa;
}

// Kasai's method, comparing each suffix with its successor in the array: the
// common prefix shrinks by at most one from one text position to the next.
std::vector<uint32_t> buildLcpArray(const std::vector<uint32_t> &s, const std::vector<uint32_t> &sa)
{
    const size_t n = s.size();
    std::vector<uint32_t> rank(n), lcp(n, 0);
    for (size_t k = 0; k < n; ++k)
        rank[sa[k]] = static_cast<uint32_t>(k);
    size_t h = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t r = rank[i];
        if (r + 1 == n) {
            h = 0;
            continue;
        }
        size_t j = sa[r + 1];
        while (i + h < n && j + h < n && s[i + h] == s[j + h])
            ++h;
        lcp[r] = static_cast<uint32_t>(h);
        if (h > 0)
            --h;
    }
    return lcp;
}

}  // namespace pa
