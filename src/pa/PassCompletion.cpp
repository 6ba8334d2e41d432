// The outlining pass after its program model is built: feeding and running
// the search, the plan, the fixups and the rewriting of the copies.
#include "Application.h"
#include "arch/tuk/Arch.h"
#include "pa/CodeOutliner.h"
#include "pa/FileManager.h"
#include "pa/FixupTable.h"
#include "pa/InstIterator.h"
#include "pa/OutlinePlan.h"
#include "pa/OutlineWriter.h"
#include "pa/OutliningPass.h"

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
                // The cast below is unchecked, so isBasicBlock has to be asked first.
                if (block->size() == 0 || !block->isBasicBlock())
                    continue;
                const auto &b = static_cast<const BasicBlock &>(*block);
                if (b.disabled || b.insnBits.size() == 0)
                    continue;
                const uint8_t *p = b.begin();
                const uint8_t *run = nullptr;
                // The index i counts instructions while p counts bytes. They advance together, and
                // the loop ends with whichever runs out first.
                for (uint32_t i = 0; i < b.insnBits.size() && p < b.end(); ++i) {
                    const uint32_t size =
                        arch().GetInstructionSize(InsnBytes(p, static_cast<size_t>(b.end() - p)));
                    // A size of zero would leave p standing still, and one larger than the rest
                    // would carry it past the block.
                    if (size == 0 || size > static_cast<size_t>(b.end() - p))
                        PA_THROW("Instruction extends beyond end of region");
                    // A set bit closes the open run, which covers [run, p) and so leaves this
                    // instruction out. Bits 0, 0, 1, 0 yield two runs: the first two instructions,
                    // and the last one.
                    if (b.insnBits.test(i)) {
                        if (run)
                            outliner.addInsnSequence(b, b.vma() + static_cast<uint32_t>(run - b.begin()), run, p);
                        run = nullptr;
                    } else if (!run) {
                        run = p;
                    }
                    p += size;
                }
                // A run that reaches the end of the block meets no set bit to close it, so it is
                // handed over here.
                if (run)
                    outliner.addInsnSequence(b, b.vma() + static_cast<uint32_t>(run - b.begin()), run, p);
            }
}

void printStatistics(const CodeOutliner &o)
{
    // Avoids dividing by zero when no bytes were counted.
    const double percent = o.totalBytes() == 0 ? 0.0 : o.totalGain() * 100.0 / o.totalBytes();
    std::cout << "insns: " << o.totalInsns() << " (considered: " << o.consideredInsns()
              << ", unique: " << o.uniqueInsns() << "), seqs: " << o.numSeqs() << ", occs: " << o.numOccsTotal()
              << ", gain: " << o.totalGain() << " of " << o.totalBytes() << " bytes (" << percent
              << " %), elapsed time: " << o.elapsedSeconds() << "\n";
}

}  // namespace

// The order of steps matters: the search fills the plan and the covered relocations through its
// callbacks, the fixups are built from the finished covered set, and the writer takes its edits
// and fixups before Save.
int completeOutliningPass(ProgramModel &model, CodeOutliner &outliner, FileManager &files,
                          std::vector<std::string> &rewritten)
{
    rewritten.clear();
    feedSearch(model, outliner);

    OutlinePlan plan;
    CoveredRelocations covered;
    const OutlineInfoModel infoModel = makeOutlineInfoModel(model.vmemMap);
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

    // AdjustEntries throws unless these are in strictly ascending VMA order.
    const std::vector<ReplacementEdit *> edits = plan.GetReplacementEdits();
    // The constructor reads the covered set at once, so it must not run before the search has
    // ended.
    FixupTable fixups(model.regionMap, covered);
    fixups.AdjustEntries(edits);

    std::vector<std::string> paths;
    for (const FileEntry &e : files.entries())
        paths.push_back(e.tempPath);
    const SectionTemplate &t = model.sectionTemplate;
    OutlineWriter writer(arch().GetCallRelocType(), arch().UsesRelaRelocations(), std::move(paths),
                         {t.type, t.flags, t.align});
    writer.AddReplacementEdits(edits);
    writer.AddInsertionEdits(plan.GetInsertionEdits());
    // Changed leaves out fixups whose delta is zero, so the writer gets only values that really
    // move.
    writer.AddFixups(fixups.Changed());
    rewritten = writer.Save();
    return 0;
}

}  // namespace pa
