// The outlining pass after its program model is built: feeding and running
// the search, the plan, the fixups and the rewriting of the copies.
#include "outliner/Application.h"
#include "outliner/tuk/Arch.h"
#include "outliner/CodeOutliner.h"
#include "outliner/FileManager.h"
#include "outliner/FixupTable.h"
#include "outliner/InstIterator.h"
#include "outliner/OutlinePlan.h"
#include "outliner/OutlineWriter.h"
#include "outliner/OutliningPass.h"

#include <algorithm>
#include <iostream>

namespace pa {

namespace {

// Every maximal run of instructions whose "must not be outlined" bit is
// clear, block by block in VMA order.
void feedSearch(const ProgramModel &model, CodeOutliner &outliner)
{
    for (const auto &object : model.objects)
        for (const auto &section : object)
            for (const auto &block : section->blocks()) {
                // The cast below is valid only for basic blocks, so this test has to come first.
                if (block->size() == 0 || !block->isBasicBlock())
                    continue;
                const auto &b = static_cast<const BasicBlock &>(*block);
                if (b.disabled || b.insnBits.size() == 0)
                    continue;
                const uint8_t *p = b.begin();
                const uint8_t *run = nullptr;
                for (uint32_t i = 0; i < b.insnBits.size() && p < b.end(); ++i) {
                    const uint32_t size =
                        arch().GetInstructionSize(InsnBytes(p, static_cast<size_t>(b.end() - p)));
                    // A size of zero would keep p from advancing, and an oversized one would carry
                    // it past the block.
                    if (size == 0 || size > static_cast<size_t>(b.end() - p))
                        PA_THROW("Instruction extends beyond end of region");
                    // A set bit ends the current run just before this instruction. With 2-byte
                    // instructions and bits 0, 0, 1, 0, the runs cover bytes 0 to 3 and 6 to 7.
                    if (b.insnBits.test(i)) {
                        if (run)
                            outliner.addInsnSequence(b, b.vma() + static_cast<uint32_t>(run - b.begin()), run, p);
                        run = nullptr;
                    } else if (!run) {
                        run = p;
                    }
                    p += size;
                }
                // A run that reaches the end of the block has no set bit to close it, so it is
                // handed over here.
                if (run)
                    outliner.addInsnSequence(b, b.vma() + static_cast<uint32_t>(run - b.begin()), run, p);
            }
}

// Relative branches the assembler resolved itself carry no relocation, so
// nothing else corrects them when bytes between branch and target go.
class BranchFixer {
public:
    // Builds running totals: sums_[i] is the number of bytes the first i edits remove, so sums_
    // has one entry more than vmas_. Edits removing 4 and 6 bytes give 0, 4, 10. The edits must be
    // in ascending VMA order for the binary searches, and the vector must outlive this object,
    // which keeps a reference to it.
    explicit BranchFixer(const std::vector<ReplacementEdit *> &edits) : edits_(edits)
    {
        sums_.push_back(0);
        for (const ReplacementEdit *r : edits) {
            vmas_.push_back(r->vma);
            sums_.push_back(sums_.back() + r->removed());
        }
    }

    void block(const RegionMap &regions, const BasicBlock &b, std::vector<BranchPatch> &out) const
    {
        uint32_t at = 0;
        for (InstIterator it(b.begin(), b.end()); !it.atEnd(); ++it) {
            const uint32_t size = it.size();
            const uint16_t w = it.firstWord();
            Address place = b.address();
            place.offset += at;
            const uint32_t vma = b.vma() + at;
            at += size;
            int bits = 0;
            if ((w & 0xE000) == 0xC000)  // RJMP, RCALL
                bits = 12;
            else if ((w & 0xF800) == 0xF000)  // conditional branches
                bits = 7;
            // Branches inside an occurrence travel with it into the outlined
            // function, whose layout keeps their distances.
            if (bits == 0 || inOccurrence(vma) || !regions.relocationsAt(place).empty())
                continue;
            // The 7-bit offset sits above the three low bits of the word, which have to survive
            // the patch; the 12-bit one starts at bit 0.
            const int shiftBits = bits == 7 ? 3 : 0;
            const int64_t mask = (int64_t{1} << bits) - 1;
            int64_t k = (w >> shiftBits) & mask;
            // Sign extension: a 12-bit field of 0xFFF becomes 4095 - 4096 = -1.
            if (k & (int64_t{1} << (bits - 1)))
                k -= int64_t{1} << bits;
            // The offset counts 2-byte words from the end of the branch, so k = 5 at VMA 100
            // reaches 112.
            const int64_t target = int64_t{vma} + 2 + 2 * k;
            const int64_t lo = std::min<int64_t>(vma, target), hi = std::max<int64_t>(vma, target);
            // The range is half open. An edit starting exactly at a forward target lies beyond the
            // distance and is not counted, while one starting at a backward target lies between
            // the two and is.
            const int64_t gone = removedIn(lo, hi);
            if (gone == 0)
                continue;
            // Removed bytes bring the target closer, in either direction: with 4 bytes gone, k = 5
            // becomes 3 and k = -10 becomes -8.
            const int64_t k2 = target > vma ? k - gone / 2 : k + gone / 2;
            const uint16_t word =
                static_cast<uint16_t>((w & ~(mask << shiftBits)) | ((k2 & mask) << shiftBits));
            // The patch is addressed by the branch's position after the removals. The relocation
            // lookup above needed the old offset, so the change waits until here.
            place.offset -= static_cast<uint32_t>(removedBefore(place, vma));
            out.push_back({place, word});
        }
    }

private:
    size_t indexOf(int64_t vma) const
    {
        // The index of the first edit at or after vma equals the number of edits starting before
        // it, which is what sums_ is indexed by.
        return static_cast<size_t>(std::lower_bound(vmas_.begin(), vmas_.end(), vma) - vmas_.begin());
    }
    // Bytes the edits starting in [lo, hi) remove.
    int64_t removedIn(int64_t lo, int64_t hi) const { return sums_[indexOf(hi)] - sums_[indexOf(lo)]; }
    // The edit that starts last at or before `vma`, if any.
    const ReplacementEdit *editAtOrBefore(uint32_t vma) const
    {
        const size_t i = static_cast<size_t>(std::upper_bound(vmas_.begin(), vmas_.end(), vma) - vmas_.begin());
        return i == 0 ? nullptr : edits_[i - 1];
    }
    bool inOccurrence(uint32_t vma) const
    {
        // The unsigned difference cannot wrap, since the edit starts at or before vma. An edit at
        // 100 with length 8 covers 100 to 107.
        const ReplacementEdit *r = editAtOrBefore(vma);
        return r && vma - r->vma < r->length;
    }
    // Bytes removed before `vma` (which no edit covers) in the section of
    // `place`.
    int64_t removedBefore(const Address &place, uint32_t vma) const
    {
        // VMAs run on across sections but offsets restart in each, so an edit in another section
        // moves nothing here. Otherwise the edit's shift plus its own removed bytes gives the
        // total: a shift of 6 and 4 removed make 10.
        const ReplacementEdit *r = editAtOrBefore(vma);
        if (!r || r->file != place.file || r->object != place.object || r->section != place.section)
            return 0;
        return int64_t{r->shift} + r->removed();
    }

    const std::vector<ReplacementEdit *> &edits_;
    std::vector<uint32_t> vmas_;
    std::vector<int64_t> sums_;
};

std::vector<BranchPatch> resolvedBranchPatches(const ProgramModel &model, const std::vector<ReplacementEdit *> &edits)
{
    std::vector<BranchPatch> patches;
    // Without edits no distance changes, so no block needs decoding.
    if (edits.empty())
        return patches;
    const BranchFixer fixer(edits);
    for (const auto &object : model.objects)
        for (const auto &section : object)
            for (const auto &block : section->blocks())
                if (block->isBasicBlock())
                    fixer.block(model.regionMap, static_cast<const BasicBlock &>(*block), patches);
    return patches;
}

void printStatistics(const CodeOutliner &o)
{
    // An empty program has no bytes, and the division must not happen then.
    const double percent = o.totalBytes() == 0 ? 0.0 : o.totalGain() * 100.0 / o.totalBytes();
    std::cout << "insns: " << o.totalInsns() << " (considered: " << o.consideredInsns()
              << ", unique: " << o.uniqueInsns() << "), seqs: " << o.numSeqs() << ", occs: " << o.numOccsTotal()
              << ", gain: " << o.totalGain() << " of " << o.totalBytes() << " bytes (" << percent
              << " %), elapsed time: " << o.elapsedSeconds() << "\n";
}

}  // namespace

int completeOutliningPass(ProgramModel &model, CodeOutliner &outliner, FileManager &files,
                          std::vector<std::string> &rewritten)
{
    // Cleared before anything can throw, so a failed pass does not leave old paths behind.
    rewritten.clear();
    feedSearch(model, outliner);

    OutlinePlan plan;
    CoveredRelocations covered;
    const OutlineInfoModel infoModel = makeOutlineInfoModel(model.vmemMap);
    // The first callback supplies the outline information for a candidate, the second records a
    // sequence in the plan. Since plan and covered are filled during this call, everything that
    // reads them has to follow it.
    outliner.findRepeatedSequences(
        [&](OutlineInfo &info, uint32_t &seqLen, std::vector<uint32_t> &vmas, uint32_t &numOccs, uint32_t &offset) {
            return tukGetOutlineInfo(arch(), infoModel, info, seqLen, vmas, numOccs, offset);
        },
        [&](uint32_t, uint32_t seqLen, const std::vector<uint32_t> &vmas, uint32_t numOccs) {
            return recordOutlinedSequence(model.vmemMap, model.regionMap, covered, plan, model.registry, seqLen,
                                          vmas, numOccs);
        });
    if (verbose)
        printStatistics(outliner);

    // One edit list serves the fixups, the writer and the branch patches, so all three work from
    // the same removals.
    const std::vector<ReplacementEdit *> edits = plan.GetReplacementEdits();
    FixupTable fixups(model.regionMap, covered, model.labelsBySymbol);
    fixups.AdjustEntries(edits);

    std::vector<std::string> paths;
    for (const FileEntry &e : files.entries())
        paths.push_back(e.tempPath);
    OutlineWriter writer(arch().GetCallRelocType(), arch().UsesRelaRelocations(), std::move(paths),
                         model.sectionTemplate);
    writer.AddReplacementEdits(edits);
    writer.AddInsertionEdits(plan.GetInsertionEdits());
    writer.AddFixups(fixups.Changed());
    writer.AddBranchPatches(resolvedBranchPatches(model, edits));
    // Saving comes last, once edits, insertions, fixups and branch patches have all been handed
    // over.
    rewritten = writer.Save();
    return 0;
}

}  // namespace pa
