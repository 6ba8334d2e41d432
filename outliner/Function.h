// A function of the program model: its basic blocks linked into a
// control-flow graph between an ENTRY and an EXIT node, blocks split at the
// targets of jumps into their middle, and in every block the instructions
// that must not be moved into an outlined function.
#ifndef PA_FUNCTION_H
#define PA_FUNCTION_H

#include "outliner/tuk/TUKInstruction.h"
#include "outliner/Block.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace pa {

struct FunctionRecord;
class RegionMap;
class Section;
class Function;

// The functions of a pass by start VMA, with the maps they are built from.
struct FunctionRegistry {
    FunctionRegistry(RegionMap &regionMap, VMemMap &vmemMap) : regionMap(regionMap), vmemMap(vmemMap) {}
    RegionMap &regionMap;
    VMemMap &vmemMap;
    std::map<uint32_t, std::unique_ptr<Function>> functions;
};

class Function {
public:
    Function(RegionMap &regionMap, FunctionRecord &record, uint32_t startVMA, Section &section, VMemMap &vmemMap);
    Function(const Function &) = delete;
    Function &operator=(const Function &) = delete;
    ~Function();

    // The function that contains `vma`, built on first use.
    static Function &LookupCreate(FunctionRegistry &registry, Section &section, uint32_t vma);
    // The function that contains `vma`; none is a failure.
    static Function &Lookup(const FunctionRegistry &registry, uint32_t vma);

    // Switches outlining off for every node.
    void disableOutlining();

    const FunctionRecord &record() const { return *record_; }
    const char *name() const;
    uint32_t startVMA() const { return startVMA_; }
    const std::vector<BasicBlock *> &blocks() const { return blocks_; }
    const std::vector<BasicBlock *> &nodes() const { return nodes_; }
    const std::vector<std::unique_ptr<Edge>> &edges() const { return edges_; }
    BasicBlock &entry() { return *entry_; }
    BasicBlock &exit() { return *exit_; }
    uint32_t usedEffects() const { return usedEffects_; }
    bool lrSaveFlag() const { return lrSaveFlag_; }

    // The edge from -> to, or none.
    static Edge *findEdge(const BasicBlock &from, const BasicBlock &to);

private:
    void buildCFG(Section &section, VMemMap &vmemMap);
    void addEdge(BasicBlock &from, BasicBlock &to, uint32_t flags);
    // Follows the jump that ends node `n`; false when the target cannot be
    // followed.
    bool followJump(BasicBlock *&n, const TUKInstruction &x, uint32_t xVMA, const Address &xAddress,
                    Section &section, VMemMap &vmemMap, std::vector<bool> &splitHead);
    BasicBlock *split(BasicBlock &target, uint32_t vma, Section &section, VMemMap &vmemMap,
                      std::vector<bool> &splitHead);
    void countInstructions();
    void analyseReturnAddressSave();
    void determineEligibleInstructions(BasicBlock &node, bool spAllowed);

    RegionMap *regionMap_;
    FunctionRecord *record_;
    uint32_t startVMA_;
    std::vector<BasicBlock *> blocks_;
    uint32_t usedEffects_ = 0;
    bool lrSaveFlag_ = true;
    std::unique_ptr<BasicBlock> entry_;
    std::unique_ptr<BasicBlock> exit_;
    std::vector<BasicBlock *> nodes_;
    std::vector<std::unique_ptr<Edge>> edges_;
};

// The last instruction of a block and its byte offset in it; an empty block
// is a failure named after `function`.
struct LastInstruction {
    TUKInstruction insn;
    uint32_t offset;
};
LastInstruction getLastInstIterator(const BasicBlock &block, const char *function = "getLastInstIterator");

}  // namespace pa

#endif
