// The repeated-sequence search end to end on small programs: which
// sequences are found, where, what they are worth, and how misbehaving
// callbacks and malformed runs are refused.
#include "outliner/CodeOutliner.h"

#include "outliner/Application.h"
#include "outliner/tuk/Arch.h"
#include "outliner/Relocation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pa::CodeOutliner;
using pa::InsnReloc;
using pa::OutlineInfo;
using pa::RelocIdentity;

// One instruction of a test run. Letters stand for distinct 2-byte
// encodings; `wide` makes a 4-byte one.
struct Insn {
    // Written out low byte first, as 2 bytes or 4.
    uint32_t encoding;
    bool wide = false;
    // Identities without an address; addRun works out the address from the instruction's place in
    // the run.
    std::vector<RelocIdentity> relocs = {};
};

// The character code is added to a fixed base, so A becomes 0x1041 and equal letters give equal
// instructions.
Insn op(char c) { return Insn{0x1000u + static_cast<uint8_t>(c)}; }
Insn wideOp(char c) { return Insn{0x940E0000u + static_cast<uint8_t>(c), true}; }

std::vector<Insn> ops(const std::string &letters)
{
    std::vector<Insn> v;
    for (char c : letters)
        v.push_back(op(c));
    return v;
}

struct CodeRun {
    uint32_t vma;
    std::vector<Insn> insns;
};

// Lays the instructions out back to back from run.vma and builds the three parallel inputs of
// addInsnSequence: the bytes, one size flag per instruction and the relocations with absolute
// addresses.
void addRun(CodeOutliner &o, const CodeRun &run)
{
    std::vector<uint8_t> bytes;
    std::vector<bool> is32;
    std::vector<InsnReloc> relocs;
    for (const Insn &i : run.insns) {
        const uint32_t vma = run.vma + static_cast<uint32_t>(bytes.size());
        // A wide instruction gets its relocation on its second half, 2 bytes in, so the search
        // must assign a relocation to the instruction that contains it and not just to one
        // starting at its address.
        for (const RelocIdentity &r : i.relocs)
            relocs.push_back({vma + (i.wide ? 2u : 0u), r});
        for (int b = 0; b < (i.wide ? 4 : 2); ++b)
            bytes.push_back(static_cast<uint8_t>(i.encoding >> (8 * b)));
        is32.push_back(i.wide);
    }
    o.addInsnSequence(run.vma, bytes.data(), bytes.data() + bytes.size(), is32, relocs);
}

// A candidate as the search offered it, before trim had a chance to change it.
struct InfoCall {
    uint32_t seqLen;
    std::vector<uint32_t> vmas;
};

// One accepted sequence as passed to the second callback. Comparison covers type, length and the
// addresses in order, so expected lists must be in the order the search reports.
struct Report {
    uint32_t type, seqLen;
    std::vector<uint32_t> vmas;
    bool operator==(const Report &) const = default;
};

// Lets a failed comparison print readable addresses. The stream is set back to decimal after each
// one, because the hex setting would otherwise stick to later numbers.
std::ostream &operator<<(std::ostream &os, const Report &r)
{
    os << "{type " << r.type << ", len " << r.seqLen << ", vmas";
    for (uint32_t v : r.vmas)
        os << " 0x" << std::hex << v << std::dec;
    return os << "}";
}

// Runs the search with a fixed call and frame size and records both
// callbacks. `trim` may change what the outline-information callback
// answers.
struct Search {
    explicit Search(uint32_t callSize = 4, uint32_t frameSize = 2) : callSize(callSize), frameSize(frameSize) {}

    uint32_t callSize, frameSize;
    // May be left empty, in which case candidates pass unchanged. The references are the search's
    // own arguments, so a test can shorten, shift or drop occurrences through them.
    std::function<void(uint32_t &seqLen, std::vector<uint32_t> &vmas, uint32_t &numOccs, uint32_t &offset)> trim;
    std::vector<InfoCall> infoCalls;
    std::vector<Report> reports;

    void run(CodeOutliner &o)
    {
        o.findRepeatedSequences(
            [this](OutlineInfo &info, uint32_t &seqLen, std::vector<uint32_t> &vmas, uint32_t &numOccs,
                   uint32_t &offset) {
                // Recorded before trim runs, so tests can check what was offered even when the
                // answer changes it or the sequence turns out not to pay off.
                infoCalls.push_back({seqLen, vmas});
                info = OutlineInfo{4, callSize, frameSize};
                if (trim)
                    trim(seqLen, vmas, numOccs, offset);
                return 0;
            },
            [this](uint32_t type, uint32_t seqLen, const std::vector<uint32_t> &vmas, uint32_t numOccs) {
                // Checked for every report: dropped occurrences must already be gone from the
                // list, so that its size equals the count.
                EXPECT_EQ(numOccs, vmas.size());
                reports.push_back({type, seqLen, vmas});
                return 0;
            });
    }
};

// Runs one search with minimum length 2 on a new outliner and returns the accepted sequences.
// Nothing is trimmed, so the call and frame sizes alone decide what pays off.
std::vector<Report> searchRuns(const std::vector<CodeRun> &runs, uint32_t callSize, uint32_t frameSize)
{
    CodeOutliner o(2);
    for (const CodeRun &r : runs)
        addRun(o, r);
    Search s(callSize, frameSize);
    s.run(o);
    return s.reports;
}

// `count` runs of the same instructions, 0x100 bytes apart.
std::vector<CodeRun> copies(const std::vector<Insn> &insns, int count)
{
    std::vector<CodeRun> runs;
    for (int k = 0; k < count; ++k)
        runs.push_back({0x1000u + 0x100u * static_cast<uint32_t>(k), insns});
    return runs;
}

// The addresses at which copies() places its runs, moved by plus bytes: starts(2, 4) gives 0x1004
// and 0x1104. The base and the distance must stay the same in both functions.
std::vector<uint32_t> starts(int count, uint32_t plus = 0)
{
    std::vector<uint32_t> v;
    for (int k = 0; k < count; ++k)
        v.push_back(0x1000u + 0x100u * static_cast<uint32_t>(k) + plus);
    return v;
}

TEST(Search, NothingAddedReportsNothing)
{
    for (bool verbose : {false, true}) {
        // This flag is global, so it is cleared again right after the run to keep later tests
        // quiet.
        pa::verbose = verbose;
        CodeOutliner o(2);
        Search s;
        testing::internal::CaptureStdout();
        s.run(o);
        const std::string out = testing::internal::GetCapturedStdout();
        pa::verbose = false;
        EXPECT_EQ(out, verbose ? "No instructions specified, no outlining will be done.\n" : "");
        EXPECT_TRUE(s.infoCalls.empty());
        EXPECT_TRUE(s.reports.empty());
        // Exactly zero, not merely small: with no instructions the search leaves the time at its
        // initial value.
        EXPECT_EQ(o.elapsedSeconds(), 0.0);
    }
}

// Runs shorter than the minimum length of 2 enter the byte and instruction totals but not the
// search. The single A and the single B add 4 bytes and 2 instructions, giving 12 and 6, while 4
// instructions are considered and 2 of those are distinct.
TEST(Search, ShortRunCountsButNeverMatches)
{
    CodeOutliner o(2);
    addRun(o, {0x10, ops("A")});
    addRun(o, {0x20, ops("AB")});
    addRun(o, {0x30, ops("AB")});
    addRun(o, {0x40, ops("B")});
    Search s(1, 0);
    s.run(o);
    // A B twice: saving 8, cost 4 + 0 + 2.
    EXPECT_EQ(s.reports, (std::vector<Report>{{4, 2, {0x20, 0x30}}}));
    EXPECT_EQ(o.totalBytes(), 12u);
    EXPECT_EQ(o.totalInsns(), 6u);
    EXPECT_EQ(o.consideredInsns(), 4u);
    EXPECT_EQ(o.uniqueInsns(), 2u);
    EXPECT_EQ(o.numSeqs(), 1u);
    EXPECT_EQ(o.numOccsTotal(), 2u);
    EXPECT_EQ(o.totalGain(), 2u);
    EXPECT_GE(o.elapsedSeconds(), 0.0);
}

// Q R is offered to the callback but never pays. Two occurrences save 8 bytes; the cost is 4 + 2 +
// 2 x 4 = 14 with 4-byte calls and 4 + 2 + 2 x 2 = 10 with 2-byte calls.
TEST(Search, SharedPairBelowCost)
{
    for (uint32_t callSize : {4u, 2u}) {
        CodeOutliner o(2);
        addRun(o, {0x100, ops("PQR")});
        addRun(o, {0x200, ops("QRS")});
        Search s(callSize);
        s.run(o);
        ASSERT_EQ(s.infoCalls.size(), 1u);
        EXPECT_EQ(s.infoCalls[0].seqLen, 2u);
        // In the first run Q comes second, hence 0x102; in the other it leads.
        EXPECT_EQ(s.infoCalls[0].vmas, (std::vector<uint32_t>{0x102, 0x200}));
        EXPECT_TRUE(s.reports.empty()) << "call size " << callSize;
        EXPECT_EQ(o.numSeqs(), 0u);
    }
}

// The gain is n x 6 - (6 + 2 + n x 4) = 2n - 8. Four copies break even at 0, and a gain of 0 is
// not reported.
TEST(Search, GainGrowsWithOccurrences)
{
    // A 6-byte sequence, 4-byte calls, a 2-byte return: 3 and 4 copies do
    // not pay off, 5 save 2 bytes.
    struct Case {
        int copies;
        uint32_t gain;
    } cases[] = {{2, 0}, {3, 0}, {4, 0}, {5, 2}, {6, 4}};
    for (const auto &c : cases) {
        CodeOutliner o(2);
        for (const CodeRun &r : copies(ops("ABC"), c.copies))
            addRun(o, r);
        Search s;
        s.run(o);
        EXPECT_EQ(o.totalGain(), c.gain) << c.copies << " copies";
        if (c.gain == 0)
            EXPECT_TRUE(s.reports.empty());
        else
            EXPECT_EQ(s.reports, (std::vector<Report>{{4, 3, starts(c.copies)}}));
    }
}

// Four copies carry the same relocation and a fifth at 0x2000 carries the one under test. The
// encodings are equal throughout, so whether the fifth joins the others depends on the relocation
// alone.
TEST(Search, RelocationsArePartOfTheInstruction)
{
    // The fields are type, addend and symbol address. The cases below change one of them at a
    // time, or the number of relocations on the instruction.
    const RelocIdentity call{pa::R_TUK_CALL, 0, {1, 0, 5, 7}};
    auto withReloc = [](Insn i, std::vector<RelocIdentity> r) {
        i.relocs = std::move(r);
        return i;
    };
    struct Case {
        const char *what;
        std::vector<RelocIdentity> lastCopy;
        bool found;
    } cases[] = {
        {"same symbol entry, type and addend", {call}, true},
        {"other symbol entry", {{pa::R_TUK_CALL, 0, {1, 0, 5, 8}}}, false},
        {"other symbol table", {{pa::R_TUK_CALL, 0, {1, 0, 6, 7}}}, false},
        {"other object", {{pa::R_TUK_CALL, 0, {2, 0, 5, 7}}}, false},
        {"other addend", {{pa::R_TUK_CALL, 2, {1, 0, 5, 7}}}, false},
        {"other type", {{pa::R_TUK_32, 0, {1, 0, 5, 7}}}, false},
        {"no relocation", {}, false},
        {"one more relocation", {call, call}, false},
    };
    for (const auto &c : cases) {
        auto runs = copies({op('A'), withReloc(wideOp('B'), {call}), op('C')}, 4);
        // Placed beyond the four copies at 0x1000 to 0x1300, so its address comes last in the
        // expected list.
        runs.push_back({0x2000, {op('A'), withReloc(wideOp('B'), c.lastCopy), op('C')}});
        // 8-byte sequence: four copies save 32 against 8 + 2 + 16.
        const auto reports = searchRuns(runs, 4, 2);
        std::vector<uint32_t> all = starts(4);
        all.push_back(0x2000);
        if (c.found)
            EXPECT_EQ(reports, (std::vector<Report>{{4, 3, all}})) << c.what;
        else
            EXPECT_EQ(reports, (std::vector<Report>{{4, 3, starts(4)}})) << c.what;
    }
}

TEST(Search, RelocationRecordsKeepTheirOwnType)
{
    // Two different unknown types are both recorded as 128 but must not
    // make two instructions equal.
    const pa::Address entry{1, 0, 3, 0}, place{1, 0, 2, 4}, symbol{1, 0, 5, 1};
    // The two records differ only in the second argument, 40 against 41. The identity has to take
    // its type from there, because the first argument is the same for both.
    pa::RelaRelocation a(pa::R_TUK_ME_TOO, 40, entry, place, nullptr, symbol, -2);
    pa::RelaRelocation b(pa::R_TUK_ME_TOO, 41, entry, place, nullptr, symbol, -2);
    pa::RelRelocation c(pa::R_TUK_CALL, pa::R_TUK_CALL, entry, place, nullptr, symbol);
    a.placeVMABase = 0x300;
    // The base of the place, 0x300, plus the offset 4 in the place's address.
    EXPECT_EQ(pa::insnRelocOf(a).vma, 0x304u);
    EXPECT_EQ(pa::insnRelocOf(a).identity, (RelocIdentity{40, -2, symbol}));
    EXPECT_NE(pa::insnRelocOf(a).identity, pa::insnRelocOf(b).identity);
    // This kind of record is built without an addend, and its identity carries 0 there.
    EXPECT_EQ(pa::insnRelocOf(c).identity, (RelocIdentity{pa::R_TUK_CALL, 0, symbol}));
}

TEST(Search, SizesAndRelocationsFromTheProgram)
{
    // CALL (4 bytes, relocated against one symbol entry), then two 2-byte
    // instructions; the architecture gives the sizes and the relocation
    // index the relocations. The last copy calls another symbol entry, and
    // each copy is followed by a relocation of its own right after the run,
    // which is not part of it.
    const uint8_t code[] = {0x0E, 0x94, 0x00, 0x00, 0x01, 0x2C, 0x12, 0x2D};
    // Filled before any run is added, since addInsnSequence looks up each run's relocations in it.
    pa::RelocationIndex index;
    auto addReloc = [&](uint32_t offset, uint32_t symbol) {
        auto r = std::make_unique<pa::RelaRelocation>(pa::R_TUK_CALL, pa::R_TUK_CALL, pa::Address{1, 0, 3, offset},
                                                      pa::Address{1, 0, 2, offset}, nullptr,
                                                      pa::Address{1, 0, 5, symbol}, 0);
        r->placeVMABase = 0x400;
        index.insert(std::move(r));
    };
    for (uint32_t k = 0; k < 4; ++k) {
        // The first three copies call entry 9 and the last calls entry 10, so three of the four
        // may match. Three copies of 8 bytes save 24 against 8 + 2 + 12 = 22.
        addReloc(0x20 * k, k == 3 ? 10 : 9);
        // This place is the first address after the run. A lookup that included the end would
        // attach a different symbol to each copy.
        addReloc(0x20 * k + sizeof code, 100 + k);
    }
    CodeOutliner o(2);
    for (uint32_t k = 0; k < 4; ++k)
        o.addInsnSequence(index, pa::Address{1, 0, 2, 0x20 * k}, 0x400 + 0x20 * k, code, code + sizeof code);
    Search s;
    s.run(o);
    EXPECT_EQ(s.reports, (std::vector<Report>{{4, 3, {0x400, 0x420, 0x440}}}));
    EXPECT_EQ(o.totalBytes(), 32u);
    EXPECT_EQ(o.totalInsns(), 12u);
    // The two plain instructions count once each, and the CALL counts twice because its two
    // symbols make it two different instructions.
    EXPECT_EQ(o.uniqueInsns(), 4u);
}

// The calls cost 1 byte and the frame nothing, so the two occurrences that remain still gain 8 -
// (4 + 0 + 2) = 2 and the result is reported.
TEST(Search, SelfOverlapKeepsTheLaterOccurrence)
{
    // X X X and X X Y: X X occurs at positions 0, 1 and 4; 0 and 1 overlap
    // and 0 goes.
    CodeOutliner o(2);
    addRun(o, {0x100, ops("XXX")});
    addRun(o, {0x200, ops("XXY")});
    Search s(1, 0);
    s.run(o);
    ASSERT_EQ(s.infoCalls.size(), 1u);
    EXPECT_EQ(s.infoCalls[0].seqLen, 2u);
    EXPECT_EQ(s.infoCalls[0].vmas, (std::vector<uint32_t>{0x102, 0x200}));
    EXPECT_EQ(s.reports, (std::vector<Report>{{4, 2, {0x102, 0x200}}}));
}

// X X at 0x100 and 0x102 share the middle X, which leaves one usable occurrence and so no
// candidate. With calls and frame free, two occurrences would save 4 bytes, so the empty result
// comes from the overlap and not from the cost.
TEST(Search, TwoOverlappingOccurrencesAreDropped)
{
    CodeOutliner o(2);
    addRun(o, {0x100, ops("XXX")});
    Search s(0, 0);
    s.run(o);
    EXPECT_TRUE(s.infoCalls.empty());
    EXPECT_TRUE(s.reports.empty());
}

// When one sequence takes the shared B, the other is left with a single occurrence. That no longer
// repeats, so one report is expected in both cases.
TEST(Search, OverlapBetweenCandidates)
{
    struct Case {
        const char *what;
        std::vector<CodeRun> runs;
        std::vector<Report> expected;
    } cases[] = {
        // A B (runs 1, 2) and B C (runs 1, 3) share B in run 1 and are worth
        // the same: the entry at the lower position, A B, wins.
        {"full tie",
         {{0x100, ops("ABC")}, {0x200, ops("ABD")}, {0x300, ops("EBC")}},
         {{4, 2, {0x100, 0x200}}}},
        // A third B C: with three occurrences it is valued at what one
        // occurrence saves (3), more than the gain of A B (2).
        {"more valuable later entry",
         {{0x100, ops("ABC")}, {0x200, ops("ABD")}, {0x300, ops("EBC")}, {0x400, ops("FBC")}},
         {{4, 2, {0x102, 0x302, 0x402}}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(searchRuns(c.runs, 1, 0), c.expected) << c.what;
}

TEST(Search, TrimmedLeadingInstruction)
{
    // W B C D five times, W 4 bytes long. The callback drops W: the
    // occurrences move by one instruction (4 bytes) and the sequence is
    // worth 6 bytes, not the 8 of its first three original instructions.
    CodeOutliner o(2);
    for (const CodeRun &r : copies({wideOp('W'), op('B'), op('C'), op('D')}, 5))
        addRun(o, r);
    Search s;
    s.trim = [](uint32_t &seqLen, std::vector<uint32_t> &, uint32_t &, uint32_t &offset) {
        // Other lengths are left alone; the offset is meant for the sequence that starts with W.
        if (seqLen == 4) {
            // Counted in instructions, not bytes. Skipping one moves the start by 4 bytes here
            // because W is wide, and the new length must leave out the skipped instruction.
            offset = 1;
            seqLen = 3;
        }
    };
    s.run(o);
    EXPECT_EQ(s.reports, (std::vector<Report>{{4, 3, starts(5, 4)}}));
    EXPECT_EQ(o.totalGain(), 2u);  // 5 x 6 against 6 + 2 + 5 x 4
}

// Two of seven occurrences are dropped. The remaining five still gain 5 x 6 - (6 + 2 + 5 x 4) = 2,
// so the sequence is reported with the survivors in their old order.
TEST(Search, DroppedOccurrences)
{
    CodeOutliner o(2);
    for (const CodeRun &r : copies(ops("ABC"), 7))
        addRun(o, r);
    Search s;
    s.trim = [](uint32_t &seqLen, std::vector<uint32_t> &vmas, uint32_t &numOccs, uint32_t &) {
        if (seqLen != 3)
            return;
        // A dropped occurrence is marked in place; the vector keeps its length, and numOccs must
        // fall by exactly the number of marked slots.
        vmas[0] = pa::kDroppedOccurrence;
        vmas[3] = pa::kDroppedOccurrence;
        numOccs -= 2;
    };
    s.run(o);
    EXPECT_EQ(s.reports, (std::vector<Report>{{4, 3, {0x1100, 0x1200, 0x1400, 0x1500, 0x1600}}}));
}

// Marking every slot and setting the count to 0 is a consistent answer. The candidate is passed
// over without an exception or a report.
TEST(Search, DroppingEveryOccurrenceReportsNothing)
{
    CodeOutliner o(2);
    for (const CodeRun &r : copies(ops("ABC"), 6))
        addRun(o, r);
    Search s;
    s.trim = [](uint32_t &, std::vector<uint32_t> &vmas, uint32_t &numOccs, uint32_t &) {
        std::fill(vmas.begin(), vmas.end(), pa::kDroppedOccurrence);
        numOccs = 0;
    };
    s.run(o);
    EXPECT_TRUE(s.reports.empty());
}

// Runs f and requires a PAException with exactly this message and function name. Returning
// normally is recorded as a failure, and an exception of another type is not caught here but left
// to the test framework.
void expectFailure(const std::function<void()> &f, const std::string &message, const std::string &function)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const pa::PAException &e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_EQ(e.function(), function) << message;
    }
}

// Six copies of A B C gain 6 x 6 - (6 + 2 + 6 x 4) = 4, so a proper answer leads on to the report
// callback. That is how the last case gets there; the others are refused at the outline
// information, each for one deviation.
TEST(Search, CallbackFailures)
{
    using Info = std::function<int(OutlineInfo &, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &)>;
    struct Case {
        const char *message, *function;
        Info info;
        int reportResult;
    } cases[] = {
        {"getOutlineInfoCB failure", "findRepeatedSequences",
         [](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &) {
             // The type is set so that the nonzero result is the only thing wrong with this
             // answer.
             i.type = 4;
             return 1;
         },
         0},
        {"getOutlineInfo() didn't set sequence type", "getOutlineInfo",
         [](OutlineInfo &, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &) { return 0; }, 0},
        {"trimmed sequence larger or more occurrences", "getOutlineInfo",
         [](OutlineInfo &i, uint32_t &len, std::vector<uint32_t> &, uint32_t &, uint32_t &) {
             i.type = 4;
             ++len;
             return 0;
         },
         0},
        {"trimmed sequence larger or more occurrences", "getOutlineInfo",
         [](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &offset) {
             i.type = 4;
             // The length is unchanged, so skipping one instruction makes offset plus length
             // exceed the original by one.
             offset = 1;
             return 0;
         },
         0},
        {"trimmed sequence larger or more occurrences", "getOutlineInfo",
         [](OutlineInfo &i, uint32_t &len, std::vector<uint32_t> &, uint32_t &, uint32_t &offset) {
             i.type = 4;
             len = 1;
             // In 32 bits, 1 + 0xFFFFFFFF is 0, which would pass a plain comparison with the
             // original length.
             offset = 0xFFFFFFFFu;  // must not wrap around into a small sum
             return 0;
         },
         0},
        {"trimmed sequence larger or more occurrences", "getOutlineInfo",
         [](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &, uint32_t &n, uint32_t &) {
             i.type = 4;
             ++n;
             return 0;
         },
         0},
        {"inconsistent number of occurrences", "getOutlineInfo",
         [](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &v, uint32_t &, uint32_t &) {
             i.type = 4;
             // One slot is marked while the count stays at 6.
             v[1] = pa::kDroppedOccurrence;
             return 0;
         },
         0},
        {"inconsistent number of occurrences", "getOutlineInfo",
         [](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &, uint32_t &n, uint32_t &) {
             i.type = 4;
             // The reverse: the count falls to 5, but no slot is marked.
             --n;
             return 0;
         },
         0},
        {"inconsistent number of occurrences", "getOutlineInfo",
         [](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &v, uint32_t &n, uint32_t &) {
             i.type = 4;
             // Vector and count agree with each other at 5 here, so comparing just these two would
             // not notice the change.
             v.pop_back();  // a shorter vector would leave slots unread
             --n;
             return 0;
         },
         0},
        {"processRepeatedSequenceCB failure", "findRepeatedSequences",
         [](OutlineInfo &i, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &) {
             // A complete answer, so the failure comes from the report callback's result of 1.
             i = OutlineInfo{4, 4, 2};
             return 0;
         },
         1},
    };
    for (const auto &c : cases) {
        CodeOutliner o(2);
        for (const CodeRun &r : copies(ops("ABC"), 6))
            addRun(o, r);
        const int reportResult = c.reportResult;
        expectFailure(
            [&] {
                o.findRepeatedSequences(c.info, [reportResult](uint32_t, uint32_t, const std::vector<uint32_t> &,
                                                               uint32_t) { return reportResult; });
            },
            c.message, c.function);
    }
}

// Runs are half-open ranges whose end must fit in 32 bits. A refused run raises an exception
// naming addInsnSequence.
TEST(Search, MalformedRuns)
{
    expectFailure([] { CodeOutliner o(0); }, "minSeqLen == 0", "Impl");

    const uint8_t code[8] = {};
    // Passes the sizes explicitly, so the zero bytes are never decoded and the flags can
    // contradict the length. len may be at most 8, the size of code.
    auto add = [&](CodeOutliner &o, uint32_t vma, size_t len, std::vector<bool> bits) {
        o.addInsnSequence(vma, code, code + len, bits, {});
    };
    struct Case {
        const char *message;
        uint32_t vma;
        size_t len;
        std::vector<bool> bits;
    } cases[] = {
        {"Empty instruction sequence", 0x2000, 0, {}},
        {"32-bit PC wrap-around", 0xFFFFFFFEu, 2, {false}},
        {"32-bit PC wrap-around", 0xFFFFFFFCu, 8, {true, true}},
        {"Overlapping instruction sequence", 0x102, 2, {false}},      // inside the earlier run
        {"Overlapping instruction sequence", 0x0FE, 4, {false, false}},  // runs into it
        {"Overlapping instruction sequence", 0x0FC, 8, {true, true}},    // covers it
        {"Instruction sizes do not match the sequence length", 0x2000, 6, {true}},
        {"Instruction sizes do not match the sequence length", 0x2000, 4, {true, false}},
    };
    for (const auto &c : cases) {
        CodeOutliner o(2);
        // Every case starts from one accepted run covering 0x100 up to but not including 0x104.
        // The wrap-around, empty and size cases lie clear of it, so an overlap cannot be what
        // refuses them.
        add(o, 0x100, 4, {false, false});
        expectFailure([&] { add(o, c.vma, c.len, c.bits); }, c.message, "addInsnSequence");
    }

    // Runs that touch an earlier one, or end at the top of the address space.
    CodeOutliner o(2);
    // The neighbours start at 0x104 and end at 0x100, which is contact without overlap. The last
    // run ends at 0xFFFFFFFE, while one ending at 2^32 is refused above because its end wraps to
    // 0. The sizes 4 + 2 + 4 + 2 give the 12 bytes.
    add(o, 0x100, 4, {false, false});
    add(o, 0x104, 2, {false});
    add(o, 0x0FC, 4, {true});
    add(o, 0xFFFFFFFCu, 2, {false});
    EXPECT_EQ(o.totalBytes(), 12u);
}

TEST(Search, MalformedInstructionSizes)
{
    auto sizeOf3 = [](const uint8_t *, size_t) { return 3u; };
    const uint8_t two[2] = {};
    // The size function is passed in, so a size the real architecture need not produce can be
    // tested without an outliner.
    expectFailure([&] { CodeOutliner::sizeBits(two, two + 2, sizeOf3); },
                  "Only 16- and 32-bit instructions are supported", "addInsnSequence");

    // A CALL whose second word lies beyond the run, and a run with an odd
    // byte: neither may be read past its end.
    const uint8_t cut[] = {0x00, 0x00, 0x0E, 0x94};
    const uint8_t odd[] = {0x00, 0x00, 0x00};
    // In the first input the CALL at offset 2 needs 4 bytes and has 2; in the second, one byte is
    // left after the first instruction. Copying them into vectors of exact size lets a memory
    // checker notice a read past the end.
    for (auto bytes : {std::vector<uint8_t>(cut, cut + 4), std::vector<uint8_t>(odd, odd + 3)}) {
        CodeOutliner o(2);
        try {
            // The empty vector is typed to select the overload that works out the instruction
            // sizes from the bytes.
            o.addInsnSequence(0x100, bytes.data(), bytes.data() + bytes.size(), std::vector<pa::Relocation *>{});
            ADD_FAILURE() << "accepted a cut-off instruction";
        } catch (const pa::PAException &e) {
            EXPECT_STREQ(e.what(), "Instruction extends beyond end of region");
        }
    }
}

}  // namespace
