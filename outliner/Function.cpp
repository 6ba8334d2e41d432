/*
 * Builds the control-flow graph of a function and marks, one bit per instruction, what must not be
 * outlined. The registry lookups find a function by address or construct it, and the constructor
 * does all the analysis. It collects the basic blocks in the function's range, links them with
 * edges, splits blocks at jump targets, and only then sizes and fills the bits. Nodes 0 and 1 are
 * ENTRY and EXIT, and a node's number is its index in nodes_, which the jump handling relies on.
 * Disabled nodes have no bits, and the later steps pass over them.
 */
#include "outliner/Function.h"

#include "outliner/Application.h"
#include "outliner/tuk/Arch.h"
#include "outliner/InstIterator.h"
#include "outliner/PAException.h"
#include "outliner/RegionMap.h"
#include "outliner/Section.h"

#include <iostream>
#include <iterator>

namespace pa {

namespace {

// Backing byte of the ENTRY and EXIT placeholders. It is not code, so the loops that decode nodes
// start at index 2.
constexpr uint8_t kZeroByte = 0;

// The Address of the instruction at byte `offset` of `block`.
Address addressIn(const BasicBlock &block, uint32_t offset)
{
    Address a = block.address();
    a.offset += offset;
    return a;
}

// The instruction count of a block.
uint32_t countOf(const BasicBlock &block, const char *function)
{
    if (block.size() == 0)
        throw PAException("Empty BasicBlock", "outliner/Block.h", __LINE__, function);
    uint32_t n = 0;
    for (InstIterator it(block.begin(), block.end()); !it.atEnd(); ++it)
        ++n;
    return n;
}

// A function of `registry` that contains `vma`, or none.
Function *containing(const FunctionRegistry &registry, uint32_t vma)
{
    // upper_bound finds the first function that starts after vma, so the one before it is the only
    // candidate. Its start is at most vma, so the subtraction cannot wrap. With start 0x100 and
    // size 0x20, 0x11f is inside and 0x120 is not.
    auto it = registry.functions.upper_bound(vma);
    if (it == registry.functions.begin())
        return nullptr;
    --it;
    return vma - it->first < it->second->record().size ? it->second.get() : nullptr;
}

}  // namespace

// Instructions differ in length, so the last one cannot be found from the block's end. The walk
// remembers each position before stepping: with sizes 2, 4 and 2 the result is offset 6.
LastInstruction getLastInstIterator(const BasicBlock &block, const char *function)
{
    if (block.size() == 0)
        throw PAException("Empty BasicBlock", "outliner/Block.h", __LINE__, function);
    InstIterator it(block.begin(), block.end());
    const uint8_t *last = it.position();
    while (!it.atEnd()) {
        last = it.position();
        ++it;
    }
    const uint32_t offset = static_cast<uint32_t>(last - block.begin());
    return {arch().Decode(InsnBytes(last, block.size() - offset)), offset};
}

Function &Function::LookupCreate(FunctionRegistry &registry, Section &section, uint32_t vma)
{
    if (Function *f = containing(registry, vma))
        return *f;
    Block *block = registry.vmemMap.find(vma);
    if (!block)
        PA_THROW("VMA not found in VMemMap");
    const std::optional<FunctionEntry> entry = registry.regionMap.functionAt(block->address());
    if (!entry || !entry->record)
        PA_THROW("Function not found for Block");
    // The block's VMA minus its offset is the VMA of offset 0, to which the function's own offset
    // is added. A block at 0x1040 with offset 0x40, in a function at offset 0x20, gives 0x1020.
    const uint32_t start = block->vma() - block->address().offset + entry->key.offset;
    // Built only once per start: building splits blocks.
    auto found = registry.functions.find(start);
    // The first lookup goes by record size, so an address past that size can miss a function that
    // is already built. This one goes by start address.
    if (found != registry.functions.end())
        return *found->second;
    auto f = std::make_unique<Function>(registry.regionMap, *entry->record, start, section, registry.vmemMap);
    return *registry.functions.emplace(start, std::move(f)).first->second;
}

Function &Function::Lookup(const FunctionRegistry &registry, uint32_t vma)
{
    if (Function *f = containing(registry, vma))
        return *f;
    PA_THROW("No function found for VMA = " + std::to_string(vma));
}

Function::Function(RegionMap &regionMap, FunctionRecord &record, uint32_t startVMA, Section &section,
                   VMemMap &vmemMap)
    : regionMap_(&regionMap), record_(&record), startVMA_(startVMA),
      entry_(std::make_unique<BasicBlock>(&kZeroByte, 1, regionMap, Address{}, 0)),
      exit_(std::make_unique<BasicBlock>(&kZeroByte, 1, regionMap, Address{}, 0))
{
    // Steps back to the last block that starts at or before startVMA. If that block starts earlier
    // than the function, nothing is collected and the graph is only ENTRY and EXIT.
    auto it = vmemMap.upper_bound(startVMA);
    if (it != vmemMap.begin())
        --it;
    if (it != vmemMap.end() && it->first >= startVMA) {
        for (; it != vmemMap.end() && it->first - startVMA < record.size; ++it)
            if (it->second->isBasicBlock())
                blocks_.push_back(static_cast<BasicBlock *>(it->second));
    }

    // The order matters. buildCFG can split blocks, so instructions are counted after it. The
    // count also gathers usedEffects_, which the return-address analysis reads, and that analysis
    // settles lrSaveFlag_ before it decides about stack pointer use.
    buildCFG(section, vmemMap);
    countInstructions();
    analyseReturnAddressSave();
    const bool spAllowed = arch().StackPointerUseAllowed(lrSaveFlag_, record.modeFlags);
    for (size_t i = 2; i < nodes_.size(); ++i)
        if (!nodes_[i]->disabled)
            determineEligibleInstructions(*nodes_[i], spAllowed);
}

Function::~Function() = default;

const char *Function::name() const { return record_->name ? record_->name : ""; }

Edge *Function::findEdge(const BasicBlock &from, const BasicBlock &to)
{
    // An edge is in both lists, so searching the shorter one is enough.
    if (from.succs.size() <= to.preds.size()) {
        for (Edge *e : from.succs)
            if (e->to == &to)
                return e;
    } else {
        for (Edge *e : to.preds)
            if (e->from == &from)
                return e;
    }
    return nullptr;
}

// Keeps at most one edge per ordered pair of nodes; a repeat only merges its flags. A conditional
// jump to the next block therefore keeps its fall-through flag. edges_ owns the edges, and since
// each is allocated separately, the pointers in succs and preds survive growth of the vector.
void Function::addEdge(BasicBlock &from, BasicBlock &to, uint32_t flags)
{
    if (Edge *e = findEdge(from, to)) {
        e->flags |= flags;
        return;
    }
    edges_.push_back(std::make_unique<Edge>(Edge{&from, &to, flags}));
    from.succs.push_back(edges_.back().get());
    to.preds.push_back(edges_.back().get());
}

void Function::disableOutlining()
{
    if (nodes_.empty())
        PA_THROW("disableOutlining() called on empty CFG");
    for (BasicBlock *n : nodes_) {
        n->insnBits.clear();
        n->disabled = true;
    }
}

void Function::buildCFG(Section &section, VMemMap &vmemMap)
{
    entry_->number = 0;
    exit_->number = 1;
    nodes_ = {entry_.get(), exit_.get()};
    for (BasicBlock *b : blocks_) {
        // The number must equal the index in nodes_, because followJump uses it to test whether a
        // block belongs to this function.
        b->number = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(b);
    }
    addEdge(*entry_, nodes_.size() > 2 ? *nodes_[2] : *exit_, Edge::kFallThrough);

    // Fall-through edges are added before any split, while the next index is still the next block
    // by address. Split parts are appended at the end and would break that.
    for (size_t i = 2; i < nodes_.size(); ++i) {
        BasicBlock &n = *nodes_[i];
        const TUKInstruction x = getLastInstIterator(n).insn;
        if (!x.IsBranch()) {
            n.insnBits.clear();
            n.disabled = true;
            continue;
        }
        const BranchType t = x.GetBranchType();
        // Execution can go on after a call or an untaken conditional jump. Returns and
        // unconditional jumps get no fall-through edge.
        if (t == kCall || t == kCondJump)
            addEdge(n, i + 1 < nodes_.size() ? *nodes_[i + 1] : *exit_, Edge::kFallThrough);
    }

    // Marks nodes that lost their end to a split. Their only way out is the fall-through edge that
    // split() added, so the loop skips them. The vector grows together with nodes_.
    std::vector<bool> splitHead(nodes_.size(), false);
    // The size is read again on each round, so parts appended by a split are visited too. Visiting
    // a jump twice does no harm, since addEdge merges repeats.
    for (size_t i = 2; i < nodes_.size(); ++i) {
        if (splitHead[i])
            continue;
        BasicBlock *n = nodes_[i];
        const LastInstruction last = getLastInstIterator(*n);
        const TUKInstruction &x = last.insn;
        if (!x.IsBranch())
            continue;  // a block that runs into the next function, already disabled
        const BranchType t = x.GetBranchType();
        if (t == kCall)
            continue;
        if (t == kReturn) {
            addEdge(*n, *exit_, 0);
            continue;
        }
        const uint32_t xVMA = n->vma() + last.offset;
        const Address xAddress = addressIn(*n, last.offset);
        if (followJump(n, x, xVMA, xAddress, section, vmemMap, splitHead))
            continue;

        // A jump that cannot be followed is harmless only when it goes to
        // one of the architecture's special routines.
        const std::vector<Relocation *> relocs = regionMap_->relocationsAt(xAddress);
        if (relocs.empty() || !relocs.front()->symbolRecord ||
            !arch().IsSpecialRoutine(relocs.front()->symbolRecord->name)) {
            // One unknown target makes the whole graph unreliable, so every node is switched off
            // and the remaining jumps are not examined.
            disableOutlining();
            return;
        }
    }
}

// Returns true when the jump needs no further handling, even if no edge was added. `n` is a
// reference because a block that jumps into its own middle is split, and the jump then belongs to
// the second part.
bool Function::followJump(BasicBlock *&n, const TUKInstruction &x, uint32_t xVMA, const Address &xAddress,
                          Section &section, VMemMap &vmemMap, std::vector<bool> &splitHead)
{
    const uint32_t target = x.GetTargetVMA(xVMA, regionMap_->relocationsAt(xAddress));
    if (target == kUnknownVMA)
        return false;
    try {
        // The constructor throws when the target is in no basic block or not at an instruction
        // start. The handler below turns that into false.
        const InstSequence at(target, 1, vmemMap);
        if (arch().IsInsideBlock(at.begin().blockState()))
            return true;
        BasicBlock &dst = at.block();
        // A block of another function may carry a number that is also valid here, so the pointer
        // is compared as well.
        if (dst.number < nodes_.size() && nodes_[dst.number] == &dst) {
            if (target == dst.vma()) {
                addEdge(*n, dst, 0);
            } else {
                // For a block at 0x100 of size 0x20 that ends with a jump to 0x108, the part from
                // 0x108 to 0x120 holds the jump and gets an edge to itself.
                const bool self = n == &dst;
                BasicBlock *rest = split(dst, target, section, vmemMap, splitHead);
                if (self)
                    n = rest;
                addEdge(*n, *rest, 0);
            }
            return true;
        }
        const std::optional<FunctionEntry> other = regionMap_->functionAt(dst.address());
        // A jump into another function is accepted as an exit only from the last node; from other
        // nodes it counts as not followed.
        if (other && other->record && n == nodes_.back()) {
            if (verbose)
                std::cout << "Jump from function " << name() << " to function "
                          << (other->record->name ? other->record->name : "") << ". Tailcall?\n";
            addEdge(*n, *exit_, 0);
            return true;
        }
        if (verbose)
            std::cout << "dst_bb not found in crt function; relocation, tailcall?\n";
        return false;
    } catch (const PAException &e) {
        if (verbose)
            std::cout << "Skipping function: " << name() << " - '" << e.what() << "' at insn address " << xAddress
                      << "\n";
        return false;
    }
}

// Cuts `target` at `vma` and returns the second part, which is entered in the map so that later
// lookups find it. Being appended, it leaves blocks_ and nodes_ out of address order.
BasicBlock *Function::split(BasicBlock &target, uint32_t vma, Section &section, VMemMap &vmemMap,
                            std::vector<bool> &splitHead)
{
    BasicBlock *rest = section.SplitBlock(&target, vma - target.vma());
    vmemMap.insert(vma, rest);
    blocks_.push_back(rest);
    rest->number = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(rest);
    splitHead.push_back(false);

    // The second part ends with what ended the target, so it takes over the
    // target's outgoing edges.
    rest->succs = std::move(target.succs);
    target.succs.clear();
    for (Edge *e : rest->succs)
        e->from = rest;
    // If the target was already a head, its new second part also ends at an earlier cut and is a
    // head too. Cutting 0x100-0x120 at 0x110 and then at 0x108 makes both 0x100 and 0x108 heads,
    // while 0x110 keeps the original end.
    if (splitHead[target.number])
        splitHead[rest->number] = true;
    else
        splitHead[target.number] = true;
    // Added only after the old edges have moved, or it would move to the second part with them.
    addEdge(target, *rest, Edge::kFallThrough);
    return rest;
}

void Function::countInstructions()
{
    for (size_t i = 2; i < nodes_.size(); ++i) {
        BasicBlock &n = *nodes_[i];
        if (n.disabled)
            continue;
        const char *function = i == 2 ? "getUsedRegsLRSave" : "getUsedRegs";
        n.insnBits.assign(countOf(n, function));
        for (InstIterator it(n.begin(), n.end()); !it.atEnd(); ++it)
            usedEffects_ |= it->GetEffects();
    }
}

void Function::analyseReturnAddressSave()
{
    if (nodes_.size() <= 2 || nodes_[2]->disabled)
        return;
    BasicBlock &first = *nodes_[2];
    const Arch &a = arch();
    // -1 means not found. The two indexes also agree when the first block has neither kind of
    // instruction.
    int64_t savesAt = -1, saveInsnAt = -1, i = 0;
    for (InstIterator it(first.begin(), first.end()); !it.atEnd(); ++it, ++i) {
        if (a.SavesLinkRegister(it->GetEffects()))
            savesAt = i;
        if (it->IsLRSaveInstruction())
            saveInsnAt = i;
    }
    lrSaveFlag_ = savesAt == saveInsnAt;
    if (lrSaveFlag_ && savesAt >= 0)
        for (int64_t k = 0; k <= savesAt; ++k)
            first.insnBits.set(static_cast<uint32_t>(k));
    if (lrSaveFlag_ && a.SavesLinkRegister(usedEffects_)) {
        lrSaveFlag_ = false;
        first.insnBits.assign(first.insnBits.size());
    }
}

// A set bit means that the instruction must stay in place. Only a branch that closes the block is
// judged by its target; everything else goes by its effects.
void Function::determineEligibleInstructions(BasicBlock &node, bool spAllowed)
{
    if (node.size() == 0 || node.insnBits.size() == 0)
        throw PAException("Empty BasicBlock/insnBits", "outliner/Block.h", __LINE__, "determineEligibleInstructions");
    const Arch &a = arch();
    uint32_t i = 0;
    for (InstIterator it(node.begin(), node.end()); !it.atEnd(); ++it, ++i) {
        const uint32_t offset = static_cast<uint32_t>(it.position() - node.begin());
        const bool last = offset + it.size() == node.size();
        bool ineligible;
        if (last && it->IsBranch()) {
            const BranchType t = it->GetBranchType();
            if (t.kind != BranchType::Jump) {
                ineligible = true;
            } else {
                // Only a jump back to the start of its own block may move
                // with the block; one with a relocation would keep pointing
                // at the caller's copy.
                const std::vector<Relocation *> relocs = regionMap_->relocationsAt(addressIn(node, offset));
                // In a block at 0x200, a closing jump to 0x200 without a relocation may move,
                // while one to 0x1f0 may not.
                ineligible = !relocs.empty() || it->GetTargetVMA(node.vma() + offset, relocs) != node.vma();
            }
        } else {
            const uint32_t effects = it->GetEffects();
            ineligible = a.ForbidsOutlining(effects) || (a.UsesStackPointer(effects) && !spAllowed);
        }
        node.insnBits.set(i, ineligible);
    }
}

}  // namespace pa
