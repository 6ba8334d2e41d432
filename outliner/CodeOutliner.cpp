// The repeated-sequence search. All runs form one string of instruction ids
// with a unique end symbol after each run; the suffix and LCP arrays of that
// string yield every repeated sequence in linear time.
#include "outliner/CodeOutliner.h"

#include "outliner/Application.h"
#include "outliner/CodeOutlinerDetail.h"
#include "outliner/SuffixArray.h"
#include "outliner/tuk/Arch.h"
#include "outliner/Block.h"
#include "outliner/RegionMap.h"
#include "outliner/Relocation.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <numeric>

namespace pa {

namespace outliner {

uint32_t sequenceGain(uint32_t numOccs, uint32_t seqBytes, uint32_t callSize, uint32_t frameSize)
{
    // Wide arithmetic: a cost that wrapped around would pass for a gain.
    const uint64_t saving = uint64_t{numOccs} * seqBytes;
    const uint64_t cost = uint64_t{seqBytes} + frameSize + uint64_t{numOccs} * callSize;
    if (cost >= saving)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(saving - cost, UINT32_MAX));
}

namespace {

// Range add and the leftmost maximum over a fixed array. A node holds its
// own pending addition plus the maximum of its children.
class MaxTree {
public:
    explicit MaxTree(const std::vector<int64_t> &init) : n_(init.size()), max_(4 * n_), add_(4 * n_)
    {
        build(1, 0, n_ - 1, init);
    }

    void add(size_t l, size_t r, int64_t v) { add(1, 0, n_ - 1, l, r, v); }

    int64_t top() const { return max_[1]; }

    size_t topIndex() const
    {
        size_t node = 1, lo = 0, hi = n_ - 1;
        int64_t need = max_[1];
        while (lo < hi) {
            need -= add_[node];
            const size_t mid = lo + (hi - lo) / 2;
            if (max_[2 * node] == need) {
                node = 2 * node;
                hi = mid;
            } else {
                node = 2 * node + 1;
                lo = mid + 1;
            }
        }
        return lo;
    }

private:
    void build(size_t node, size_t lo, size_t hi, const std::vector<int64_t> &init)
    {
        if (lo == hi) {
            max_[node] = init[lo];
            return;
        }
        const size_t mid = lo + (hi - lo) / 2;
        build(2 * node, lo, mid, init);
        build(2 * node + 1, mid + 1, hi, init);
        max_[node] = std::max(max_[2 * node], max_[2 * node + 1]);
    }

    void add(size_t node, size_t lo, size_t hi, size_t l, size_t r, int64_t v)
    {
        if (r < lo || hi < l)
            return;
        if (l <= lo && hi <= r) {
            max_[node] += v;
            add_[node] += v;
            return;
        }
        const size_t mid = lo + (hi - lo) / 2;
        add(2 * node, lo, mid, l, r, v);
        add(2 * node + 1, mid + 1, hi, l, r, v);
        max_[node] = add_[node] + std::max(max_[2 * node], max_[2 * node + 1]);
    }

    size_t n_;
    std::vector<int64_t> max_, add_;
};

}  // namespace

// Occurrences are intervals of one length, so each overlaps a contiguous
// window of its sorted neighbours, and removing one lowers the overlap
// count of exactly that window by one. A max tree over the counts then
// finds each victim in logarithmic time.
std::vector<uint32_t> pruneSelfOverlaps(const std::vector<uint32_t> &positions, uint32_t len)
{
    const size_t m = positions.size();
    if (len <= 1 || m <= 1)
        return positions;
    // Sorted, so any overlap shows between neighbours.
    bool any = false;
    for (size_t i = 1; i < m && !any; ++i)
        any = positions[i] < uint64_t{positions[i - 1]} + len;
    if (!any)
        return positions;

    std::vector<size_t> lo(m), hi(m);
    std::vector<int64_t> overlaps(m);
    for (size_t i = 0, l = 0, h = 0; i < m; ++i) {
        while (uint64_t{positions[l]} + len <= positions[i])
            ++l;
        if (h < i)
            h = i;
        while (h + 1 < m && positions[h + 1] < uint64_t{positions[i]} + len)
            ++h;
        lo[i] = l;
        hi[i] = h;
        overlaps[i] = static_cast<int64_t>(h - l);
    }

    constexpr int64_t kGone = int64_t{1} << 40;
    MaxTree tree(overlaps);
    std::vector<bool> removed(m);
    size_t alive = m;
    while (tree.top() > 0) {
        if (alive == 2)
            return {};
        const size_t victim = tree.topIndex();
        tree.add(victim, victim, -kGone);
        tree.add(lo[victim], hi[victim], -1);
        removed[victim] = true;
        --alive;
    }
    std::vector<uint32_t> survivors;
    survivors.reserve(alive);
    for (size_t i = 0; i < m; ++i)
        if (!removed[i])
            survivors.push_back(positions[i]);
    return survivors;
}

bool firstWins(const Candidate &a, const Candidate &b)
{
    // Sequences with few occurrences are worth their gain; with more, what
    // each single occurrence saves decides.
    auto value = [](const Candidate &c) -> uint32_t { return c.numOccs < 3 ? c.gain : c.seqBytes - c.callSize; };
    const uint32_t va = value(a), vb = value(b);
    if (va != vb)
        return va > vb;
    if (a.numOccs != b.numOccs)
        return a.numOccs > b.numOccs;
    return a.seqBytes >= b.seqBytes;
}

void loseOccurrence(Candidate &c)
{
    --c.numOccs;
    c.gain = c.numOccs < 2 ? 0 : sequenceGain(c.numOccs, c.seqBytes, c.callSize, c.frameSize);
}

// Every comparison either removes the following entry or ends the current
// one's turn, so the walk is linear once removed entries are skipped in
// constant time: `next` links each removed entry onward (path-compressed).
void resolveOverlaps(std::vector<OccurrenceEntry> &table, std::vector<Candidate> &candidates)
{
    const size_t n = table.size();
    std::vector<uint32_t> next(n + 1);
    std::iota(next.begin(), next.end(), 0u);
    auto live = [&](size_t i) {
        size_t root = i;
        while (next[root] != root)
            root = next[root];
        while (next[i] != root) {
            size_t up = next[i];
            next[i] = static_cast<uint32_t>(root);
            i = up;
        }
        return root;
    };
    auto remove = [&](size_t i) {
        table[i].removed = true;
        next[i] = static_cast<uint32_t>(i + 1);
    };

    for (size_t i = live(0); i < n; i = live(i + 1)) {
        Candidate &a = candidates[table[i].candidate];
        if (a.gain == 0) {
            remove(i);
            continue;
        }
        const uint64_t end = uint64_t{table[i].position} + a.seqLen;
        for (size_t j = live(i + 1); j < n && table[j].position < end; j = live(j + 1)) {
            Candidate &b = candidates[table[j].candidate];
            if (firstWins(a, b)) {
                remove(j);
                loseOccurrence(b);
            } else {
                remove(i);
                loseOccurrence(a);
                break;
            }
        }
    }
}

}  // namespace outliner

using outliner::Candidate;
using outliner::OccurrenceEntry;

namespace {

// The identity of one instruction for matching.
struct InsnKey {
    uint32_t encoding = 0;
    std::vector<RelocIdentity> relocations;

    friend bool operator<(const InsnKey &a, const InsnKey &b)
    {
        if (a.encoding != b.encoding)
            return a.encoding < b.encoding;
        if (a.relocations.size() != b.relocations.size())
            return a.relocations.size() < b.relocations.size();
        return a.relocations < b.relocations;
    }
};

uint32_t readEncoding(const uint8_t *p, bool is32)
{
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8;
    if (is32)
        v |= uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return v;
}

}  // namespace

class CodeOutliner::Impl {
public:
    explicit Impl(uint32_t minSeqLen);

    void addInsnSequence(uint32_t startVMA, const uint8_t *begin, const uint8_t *end, const std::vector<bool> &is32,
                         const std::vector<InsnReloc> &relocations);
    void findRepeatedSequences(GetOutlineInfoCB getOutlineInfoCB, ProcessRepeatedSequenceCB processRepeatedSequenceCB);

    std::vector<uint32_t> insnString;
    std::map<InsnKey, uint32_t> alphabet;
    // The VMA of every string position; a run's end symbol gets the run's
    // end VMA. Instruction sizes follow from neighbouring entries, and a
    // position's VMA is one read instead of a walk from the run start.
    std::vector<uint32_t> posToVMA;
    std::map<uint32_t, uint32_t> ranges;
    uint32_t minSeqLen;
    uint32_t nextId = 1;

    uint32_t totalBytes = 0;
    uint32_t totalInsns = 0;
    uint32_t consideredInsns = 0;
    uint32_t uniqueInsns = 0;
    uint32_t numSeqs = 0;
    uint32_t numOccsTotal = 0;
    uint32_t totalGain = 0;
    double elapsedSeconds = 0;

private:
    // Bytes of the `count` instructions from `pos` (all in one run).
    uint32_t bytesOf(uint32_t pos, uint32_t count) const { return posToVMA[pos + count] - posToVMA[pos]; }
    uint32_t vmaOf(uint32_t pos) const { return posToVMA[pos]; }

    // Asks the callback about a new candidate and settles its positions,
    // bytes and gain. Returns the callback's result.
    int getOutlineInfo(Candidate &c, std::vector<uint32_t> &positions, GetOutlineInfoCB &cb);

    // Scratch space reused from call to call.
    std::vector<uint32_t> vmaBuffer_;
    std::vector<uint32_t> offsetBuffer_;
    std::vector<std::pair<uint32_t, RelocIdentity>> relocBuffer_;
};

CodeOutliner::Impl::Impl(uint32_t minSeqLen) : minSeqLen(minSeqLen)
{
    if (minSeqLen == 0)
        PA_THROW("minSeqLen == 0");
}

void CodeOutliner::Impl::addInsnSequence(uint32_t startVMA, const uint8_t *begin, const uint8_t *end,
                                         const std::vector<bool> &sizeBits, const std::vector<InsnReloc> &relocations)
{
    const uint64_t len = begin && end > begin ? static_cast<uint64_t>(end - begin) : 0;
    if (len == 0)
        PA_THROW("Empty instruction sequence");
    if (uint64_t{startVMA} + len > UINT32_MAX)
        PA_THROW("32-bit PC wrap-around");
    // The size bits must cover the bytes exactly, or the encodings would be
    // read from outside the run.
    uint64_t covered = 0;
    for (bool b : sizeBits)
        covered += b ? 4 : 2;
    if (covered != len)
        PA_THROW("Instruction sizes do not match the sequence length");

    totalBytes += static_cast<uint32_t>(len);
    const uint32_t endVMA = startVMA + static_cast<uint32_t>(len);
    auto after = ranges.lower_bound(startVMA);
    if (after != ranges.end() && after->first < endVMA)
        PA_THROW("Overlapping instruction sequence");
    if (after != ranges.begin() && std::prev(after)->second > startVMA)
        PA_THROW("Overlapping instruction sequence");
    ranges.emplace_hint(after, startVMA, endVMA);

    const uint32_t n = static_cast<uint32_t>(sizeBits.size());
    if (n < minSeqLen) {
        totalInsns += n;
        return;
    }
    std::vector<uint32_t> &offsets = offsetBuffer_;
    offsets.resize(n);
    for (uint32_t i = 0, o = 0; i < n; ++i) {
        offsets[i] = o;
        o += sizeBits[i] ? 4 : 2;
    }
    // Relocations by instruction, in the order they were supplied.
    auto &byInsn = relocBuffer_;
    byInsn.clear();
    for (const InsnReloc &r : relocations) {
        const uint32_t o = r.vma - startVMA;
        if (r.vma < startVMA || o >= len)
            continue;
        const uint32_t i = static_cast<uint32_t>(std::upper_bound(offsets.begin(), offsets.end(), o) - offsets.begin()) - 1;
        byInsn.emplace_back(i, r.identity);
    }
    std::stable_sort(byInsn.begin(), byInsn.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    auto reloc = byInsn.begin();
    for (uint32_t i = 0; i < n; ++i) {
        InsnKey key;
        key.encoding = readEncoding(begin + offsets[i], sizeBits[i]);
        for (; reloc != byInsn.end() && reloc->first == i; ++reloc)
            key.relocations.push_back(reloc->second);
        uint32_t &id = alphabet.try_emplace(std::move(key), 0).first->second;
        if (id == 0)
            id = nextId++;
        insnString.push_back(id);
        posToVMA.push_back(startVMA + offsets[i]);
    }
    insnString.push_back(0);
    posToVMA.push_back(endVMA);

    totalInsns += n;
    consideredInsns += n;
    uniqueInsns = nextId - 1;
}

int CodeOutliner::Impl::getOutlineInfo(Candidate &c, std::vector<uint32_t> &positions, GetOutlineInfoCB &cb)
{
    std::vector<uint32_t> &vmas = vmaBuffer_;
    vmas.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        vmas[i] = vmaOf(positions[i]);

    OutlineInfo info{c.type, c.callSize, c.frameSize};
    uint32_t seqLen = c.seqLen, numOccs = c.numOccs, offset = 0;
    if (int rc = cb(info, seqLen, vmas, numOccs, offset); rc != 0)
        return rc;

    if (info.type == 0)
        PA_THROW("getOutlineInfo() didn't set sequence type");
    if (uint64_t{seqLen} + offset > c.seqLen || numOccs > c.numOccs)
        PA_THROW("trimmed sequence larger or more occurrences");
    const size_t dropped = static_cast<size_t>(std::count(vmas.begin(), vmas.end(), kDroppedOccurrence));
    if (vmas.size() != positions.size() || dropped + numOccs != c.numOccs)
        PA_THROW("inconsistent number of occurrences");

    if (seqLen != c.seqLen || numOccs != c.numOccs) {
        std::vector<uint32_t> kept;
        kept.reserve(numOccs);
        for (size_t i = 0; i < positions.size(); ++i)
            if (vmas[i] != kDroppedOccurrence)
                kept.push_back(positions[i] + offset);
        positions = std::move(kept);
    }
    c.type = info.type;
    c.callSize = info.callSize;
    c.frameSize = info.frameSize;
    c.seqLen = seqLen;
    c.numOccs = numOccs;
    c.seqBytes = positions.empty() ? 0 : bytesOf(positions[0], seqLen);
    c.gain = outliner::sequenceGain(c.numOccs, c.seqBytes, c.callSize, c.frameSize);
    return 0;
}

void CodeOutliner::Impl::findRepeatedSequences(GetOutlineInfoCB getOutlineInfoCB,
                                               ProcessRepeatedSequenceCB processRepeatedSequenceCB)
{
    if (ranges.empty()) {
        if (verbose)
            std::cout << "No instructions specified, no outlining will be done." << std::endl;
        return;
    }
    const auto started = std::chrono::system_clock::now();

    // Every run end becomes a symbol of its own, so that no common prefix
    // reaches across runs; the final 0 is the smallest symbol.
    for (uint32_t &sym : insnString)
        if (sym == 0)
            sym = nextId++;
    insnString.push_back(0);

    const std::vector<uint32_t> sa = buildSuffixArray(insnString, nextId);
    const std::vector<uint32_t> lcp = buildLcpArray(insnString, sa);

    std::vector<Candidate> candidates;
    std::vector<OccurrenceEntry> table;
    const size_t n = lcp.size();
    std::vector<uint32_t> positions;
    for (size_t k = 0; k < n;) {
        const uint32_t len = lcp[k];
        if (len < minSeqLen) {
            ++k;
            continue;
        }
        // Only a maximal run of equal adjacent values forms a group.
        size_t e = k + 1;
        while (e < n && lcp[e] == len)
            ++e;
        positions.assign(sa.begin() + static_cast<ptrdiff_t>(k), sa.begin() + static_cast<ptrdiff_t>(e) + 1);
        k = e;
        std::sort(positions.begin(), positions.end());
        positions = outliner::pruneSelfOverlaps(positions, len);
        if (positions.empty())
            continue;

        Candidate &c = candidates.emplace_back();
        c.numOccs = static_cast<uint32_t>(positions.size());
        c.seqLen = len;
        if (getOutlineInfo(c, positions, getOutlineInfoCB) != 0)
            PA_THROW("getOutlineInfoCB failure");
        if (c.gain == 0) {
            candidates.pop_back();
            continue;
        }
        const uint32_t id = static_cast<uint32_t>(candidates.size() - 1);
        for (uint32_t p : positions)
            table.push_back({id, p, false});
    }

    // Ties on a position keep creation order, so runs are reproducible.
    std::sort(table.begin(), table.end(), [](const OccurrenceEntry &a, const OccurrenceEntry &b) {
        return a.position != b.position ? a.position < b.position : a.candidate < b.candidate;
    });
    outliner::resolveOverlaps(table, candidates);

    // Each candidate's entries in position order, as one flat list.
    std::vector<uint32_t> first(candidates.size() + 1, 0);
    for (const OccurrenceEntry &o : table)
        ++first[o.candidate + 1];
    std::partial_sum(first.begin(), first.end(), first.begin());
    std::vector<uint32_t> occurrences(table.size());
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t i = 0; i < table.size(); ++i)
            occurrences[fill[table[i].candidate]++] = i;
    }

    std::vector<uint32_t> vmas;
    for (size_t id = 0; id < candidates.size(); ++id) {
        const Candidate &c = candidates[id];
        if (c.gain == 0)
            continue;
        vmas.clear();
        for (uint32_t i = first[id]; i < first[id + 1]; ++i)
            if (!table[occurrences[i]].removed)
                vmas.push_back(vmaOf(table[occurrences[i]].position));
        const uint32_t count = static_cast<uint32_t>(vmas.size());
        if (processRepeatedSequenceCB(c.type, c.seqLen, vmas, count) != 0)
            PA_THROW("processRepeatedSequenceCB failure");
        ++numSeqs;
        numOccsTotal += count;
        totalGain += c.gain;
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - started);
    elapsedSeconds = static_cast<double>(elapsed.count()) / 1e9;
}

InsnReloc insnRelocOf(const Relocation &r)
{
    return InsnReloc{r.PlaceVMA(), RelocIdentity{r.fileType, r.GetAddend(), r.symbol}};
}

CodeOutliner::CodeOutliner(uint32_t minSeqLen) : impl_(std::make_unique<Impl>(minSeqLen)) {}

CodeOutliner::~CodeOutliner() = default;

void CodeOutliner::addInsnSequence(const RelocationIndex &index, const Address &address, uint32_t startVMA,
                                   const uint8_t *begin, const uint8_t *end)
{
    const uint64_t len = begin && end > begin ? static_cast<uint64_t>(end - begin) : 0;
    Address last = address;
    last.offset = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{address.offset} + len, UINT32_MAX));
    addInsnSequence(startVMA, begin, end, index.relocationsInRange(address, last));
}

void CodeOutliner::addInsnSequence(const BasicBlock &block, uint32_t startVMA, const uint8_t *begin,
                                   const uint8_t *end)
{
    addInsnSequence(block.regionMap().relocations, addressAfter(block.address(), startVMA - block.vma()), startVMA,
                    begin, end);
}

void CodeOutliner::addInsnSequence(uint32_t startVMA, const uint8_t *begin, const uint8_t *end,
                                   const std::vector<Relocation *> &relocations)
{
    const std::vector<bool> bits = sizeBits(begin, end, [](const uint8_t *p, size_t left) {
        return arch().GetInstructionSize(InsnBytes(p, left));
    });
    std::vector<InsnReloc> keys;
    keys.reserve(relocations.size());
    for (const Relocation *r : relocations)
        keys.push_back(insnRelocOf(*r));
    impl_->addInsnSequence(startVMA, begin, end, bits, keys);
}

void CodeOutliner::addInsnSequence(uint32_t startVMA, const uint8_t *begin, const uint8_t *end,
                                   const std::vector<bool> &is32, const std::vector<InsnReloc> &relocations)
{
    impl_->addInsnSequence(startVMA, begin, end, is32, relocations);
}

void CodeOutliner::findRepeatedSequences(GetOutlineInfoCB getOutlineInfoCB,
                                         ProcessRepeatedSequenceCB processRepeatedSequenceCB)
{
    impl_->findRepeatedSequences(std::move(getOutlineInfoCB), std::move(processRepeatedSequenceCB));
}

uint32_t CodeOutliner::totalBytes() const { return impl_->totalBytes; }
uint32_t CodeOutliner::totalInsns() const { return impl_->totalInsns; }
uint32_t CodeOutliner::consideredInsns() const { return impl_->consideredInsns; }
uint32_t CodeOutliner::uniqueInsns() const { return impl_->uniqueInsns; }
uint32_t CodeOutliner::numSeqs() const { return impl_->numSeqs; }
uint32_t CodeOutliner::numOccsTotal() const { return impl_->numOccsTotal; }
uint32_t CodeOutliner::totalGain() const { return impl_->totalGain; }
double CodeOutliner::elapsedSeconds() const { return impl_->elapsedSeconds; }

namespace {

// True when no occurrence would cut [first, first + len) any further.
bool cutSuitsAll(const OutlineInfoModel &model, const std::vector<uint32_t> &vmas, uint32_t first, uint32_t len)
{
    for (uint32_t vma : vmas) {
        const SeqTrim t = model.trim(first == 0 ? vma : model.advance(vma, first), len);
        if (t.offset != 0 || t.length != len)
            return false;
    }
    return true;
}

}  // namespace

// Each occurrence is asked from its own start with the length reached so
// far, and the largest offset and smallest length are kept. Occurrences
// that start in different conditional-block contexts can disagree on the
// offset, and then that cut may start inside a block or end with an open
// one at some occurrence, which would break the program once outlined. In
// that case the cut is narrowed from the whole sequence, asking every
// occurrence again from the current cut until none changes it.
int tukGetOutlineInfo(const Arch &arch, const OutlineInfoModel &model, OutlineInfo &info, uint32_t &seqLen,
                      std::vector<uint32_t> &vmas, uint32_t &numOccs, uint32_t &offset)
{
    (void)numOccs;  // every occurrence stays
    if (arch.SupportsLRSave()) {
        // Targets with a link register need the function-level analysis this
        // build does not carry: reject the sequence.
        info.type = 1;
        seqLen = 0;
        return 0;
    }
    info.type = 4;
    info.callSize = arch.GetCallSize(false, false);
    info.frameSize = arch.GetReturnSize(false, false);

    const uint32_t whole = seqLen;
    uint32_t first = 0, len = whole;
    for (uint32_t vma : vmas) {
        if (len == 0)
            break;
        const SeqTrim t = model.trim(vma, len);
        first = std::max(first, t.offset);
        len = std::min(len, t.length);
    }
    if (len > 0 && !cutSuitsAll(model, vmas, first, len)) {
        first = 0;
        uint32_t end = whole;
        for (bool changed = true; changed && end > first;) {
            changed = false;
            for (uint32_t vma : vmas) {
                if (end <= first)
                    break;
                const SeqTrim t = model.trim(first == 0 ? vma : model.advance(vma, first), end - first);
                if (t.offset == 0 && t.length == end - first)
                    continue;
                if (uint64_t{t.offset} + t.length > end - first)
                    PA_THROW("trimmed sequence larger or more occurrences");
                first += t.offset;
                end = first + t.length;
                changed = true;
            }
        }
        len = end > first ? end - first : 0;
    }
    offset = first;
    seqLen = len;
    return 0;
}

}  // namespace pa
