// The selection steps of the repeated-sequence search, apart from the
// string building, so that they can be checked on their own.
#ifndef PA_CODEOUTLINERDETAIL_H
#define PA_CODEOUTLINERDETAIL_H

#include <cstdint>
#include <vector>

namespace pa::outliner {

// One repeated sequence that survived the first checks.
struct Candidate {
    uint32_t numOccs = 0;  // occurrences still counted
    uint32_t type = 0;
    uint32_t callSize = 0;
    uint32_t frameSize = 0;
    uint32_t seqLen = 0;    // instructions
    uint32_t seqBytes = 0;  // bytes
    uint32_t gain = 0;      // bytes saved when outlined at all counted occurrences
};

// One counted occurrence of a candidate.
struct OccurrenceEntry {
    uint32_t candidate = 0;  // index into the candidate list
    uint32_t position = 0;   // string index of its first instruction
    bool removed = false;
};

// Bytes saved by outlining: every occurrence shrinks to a call, and the
// sequence plus its frame is paid once. 0 when that does not pay off.
uint32_t sequenceGain(uint32_t numOccs, uint32_t seqBytes, uint32_t callSize, uint32_t frameSize);

// Occurrences (ascending positions) of one sequence of `len` symbols with
// self-overlaps removed: while two overlap, the one overlapping most others
// goes (the lowest on a tie); when only two are left and they still
// overlap, nothing survives (empty result).
std::vector<uint32_t> pruneSelfOverlaps(const std::vector<uint32_t> &positions, uint32_t len);

// Resolves overlaps between candidates over the occurrence table (sorted by
// position): walking upward, each live entry competes with the following
// live entries that start inside it, and the loser's entry is removed.
void resolveOverlaps(std::vector<OccurrenceEntry> &table, std::vector<Candidate> &candidates);

// How an entry of candidate `a` fares against one of candidate `b`.
bool firstWins(const Candidate &a, const Candidate &b);

// One occurrence of `c` lost: count it out and weigh the rest again.
void loseOccurrence(Candidate &c);

}  // namespace pa::outliner

#endif
