// The repeated-sequence search on synthetic programs of 10^4 to 10^6
// instructions. The programs are built like compiled code: short runs
// between control transfers, a skewed instruction mix, 4-byte calls with
// relocations against a skewed set of functions, and a library of idioms
// (prologues, copy loops, address loads) that recur in whole or in part.
#include "outliner/CodeOutliner.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

// The arguments of one addInsnSequence call. is32 has one flag per instruction, not per byte, so
// its 2- and 4-byte sizes must add up to the length of bytes; relocs holds absolute addresses, not
// offsets into the run.
struct SynthRun {
    uint32_t vma;
    std::vector<uint8_t> bytes;
    std::vector<bool> is32;
    std::vector<pa::InsnReloc> relocs;
};

struct SynthInsn {
    uint32_t encoding;
    bool wide;
    uint32_t symbol;  // relocation symbol index + 1, 0 for none
};

// Index in [0, n) with probability falling off as 1 / (rank + 1).
class Skewed {
public:
    // n must not be 0, because drawing reads the last running sum. For n = 3 the sums are 1, 1.5
    // and 1.83.
    explicit Skewed(size_t n) : cumulative_(n)
    {
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
            cumulative_[i] = sum += 1.0 / static_cast<double>(i + 1);
    }
    size_t operator()(std::mt19937 &rng) const
    {
        std::uniform_real_distribution<double> u(0, cumulative_.back());
        // The first sum not below the draw gives the index: with sums 1, 1.5 and 1.83, a draw of
        // 1.2 lands on index 1. The sums ascend, as the binary search requires.
        return static_cast<size_t>(std::lower_bound(cumulative_.begin(), cumulative_.end(), u(rng)) - cumulative_.begin());
    }

private:
    std::vector<double> cumulative_;
};

// Builds the runs in ascending address order, with exactly insns instructions in total. All
// randomness comes from one generator, so adding or reordering a draw changes everything generated
// after it.
std::vector<SynthRun> makeProgram(size_t insns, uint32_t seed)
{
    std::mt19937 rng(seed);
    const size_t vocabulary = 3000, functions = std::max<size_t>(20, insns / 60);
    const Skewed pickInsn(vocabulary), pickFunction(functions);
    auto randomInsn = [&]() {
        const size_t k = pickInsn(rng);
        // Calls share one encoding and differ by relocation symbol alone, so the search has to
        // compare relocations to tell them apart.
        if (k % 16 == 5)  // calls
            return SynthInsn{0x940E0000u, true, static_cast<uint32_t>(pickFunction(rng) + 1)};
        // The symbol is derived from k, so two of these with the same encoding also have the same
        // relocation and can match.
        if (k % 16 == 9)  // 32-bit loads and stores of globals
            return SynthInsn{0x90000000u + static_cast<uint32_t>(k), true, static_cast<uint32_t>(k % 97 + 1)};
        return SynthInsn{0x2000u + static_cast<uint32_t>(k), false, 0};
    };

    std::vector<std::vector<SynthInsn>> idioms(std::max<size_t>(40, insns / 250));
    // The length is drawn once, in the loop's initializer, and lies between 3 and 16.
    for (auto &idiom : idioms)
        for (size_t n = 3 + rng() % 14; n > 0; --n)
            idiom.push_back(randomInsn());
    const Skewed pickIdiom(idioms.size());

    std::vector<SynthRun> runs;
    std::geometric_distribution<size_t> runLength(0.1);
    size_t total = 0;
    uint32_t vma = 0x100;
    while (total < insns) {
        // The cap makes the last run end exactly at insns; the added 1 rules out an empty run.
        const size_t want = std::min<size_t>(1 + runLength(rng), insns - total);
        std::vector<SynthInsn> code;
        while (code.size() < want) {
            if (rng() % 10 < 4) {
                const auto &idiom = idioms[pickIdiom(rng)];
                // About a third of the uses start at a random place in the idiom, and the end of
                // the run may cut off its tail, which yields partial repeats.
                const size_t from = rng() % 3 == 0 ? rng() % idiom.size() : 0;
                for (size_t i = from; i < idiom.size() && code.size() < want; ++i)
                    code.push_back(idiom[i]);
            } else {
                code.push_back(randomInsn());
            }
        }
        SynthRun run;
        run.vma = vma;
        for (const SynthInsn &i : code) {
            // Taken before the instruction's bytes are appended, so it is the address of its first
            // byte.
            const uint32_t at = vma + static_cast<uint32_t>(run.bytes.size());
            if (i.symbol)
                run.relocs.push_back({at, {18, 0, {1, 0, 5, i.symbol}}});
            for (int b = 0; b < (i.wide ? 4 : 2); ++b)
                run.bytes.push_back(static_cast<uint8_t>(i.encoding >> (8 * b)));
            run.is32.push_back(i.wide);
        }
        // A control transfer and some unfed code lie between runs.
        vma += static_cast<uint32_t>(run.bytes.size()) + 2 + 2 * static_cast<uint32_t>(rng() % 4);
        total += code.size();
        runs.push_back(std::move(run));
    }
    return runs;
}

void BM_Search(benchmark::State &state)
{
    // Generated once, outside the timed loop, and with a fixed seed, so the iterations search the
    // same program.
    const auto runs = makeProgram(static_cast<size_t>(state.range(0)), 42);
    uint32_t seqs = 0, occs = 0, gain = 0, bytes = 0;
    for (auto _ : state) {
        // A fresh outliner per iteration starts without runs or totals from the last one; adding
        // the runs is therefore part of the measured time.
        pa::CodeOutliner outliner(2);
        for (const SynthRun &r : runs)
            outliner.addInsnSequence(r.vma, r.bytes.data(), r.bytes.data() + r.bytes.size(), r.is32, r.relocs);
        outliner.findRepeatedSequences(
            [](pa::OutlineInfo &info, uint32_t &, std::vector<uint32_t> &, uint32_t &, uint32_t &) {
                // Length, addresses, count and offset stay untouched, so no candidate is trimmed.
                info = pa::OutlineInfo{4, 4, 2};
                return 0;
            },
            [](uint32_t, uint32_t, const std::vector<uint32_t> &, uint32_t) { return 0; });
        seqs = outliner.numSeqs();
        occs = outliner.numOccsTotal();
        gain = outliner.totalGain();
        bytes = outliner.totalBytes();
    }
    state.counters["seqs"] = seqs;
    state.counters["occs"] = occs;
    state.counters["gain_pct"] = bytes ? 100.0 * gain / bytes : 0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Search)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
