/*
 * Turns accepted repeated sequences into edits: one insertion, whose body is the sequence and a
 * return, and one replacement per occurrence. recordOutlinedSequence resolves VMAs to places and
 * relocations and hands them to the plan, which owns the edits and links them by raw pointers. The
 * getters lend pointers out, so the plan must outlive their users. Shifts are worked out only in
 * GetReplacementEdits, which therefore has to run after the last sequence is added and before a
 * shift is read.
 */
#include "outliner/OutlinePlan.h"

#include "outliner/Application.h"
#include "outliner/tuk/Arch.h"
#include "outliner/Block.h"
#include "outliner/Function.h"
#include "outliner/InstIterator.h"
#include "outliner/PAException.h"
#include "outliner/RegionMap.h"

#include <iostream>

namespace pa {

namespace {

// Puts the low byte of each word first, whatever the host's byte order: 0x4770 becomes 0x70, 0x47.
std::vector<uint8_t> littleEndian(const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

// A section index is unique only within its object, so file and object have to agree as well.
bool sameSection(const ReplacementEdit &a, const ReplacementEdit &b)
{
    return a.file == b.file && a.object == b.object && a.section == b.section;
}

}  // namespace

OutlinePlan::OutlinePlan()
    : OutlinePlan(littleEndian(arch().GetCallInstruction()), littleEndian(arch().GetReturnInstruction()))
{
}

OutlinePlan::OutlinePlan(std::vector<uint8_t> callBytes, std::vector<uint8_t> returnBytes)
    : returnBytes_(std::move(returnBytes)), callBytes_(std::move(callBytes))
{
}

// Expects the occurrences in ascending VMA order and a length no smaller than the call, since
// removed() is an unsigned difference. Without occurrences nothing is recorded and no number is
// used up.
void OutlinePlan::AddOutlinedSequence(const uint8_t *bytes, uint32_t length,
                                      const std::vector<Occurrence> &occurrences)
{
    if (occurrences.empty())
        return;
    auto e = std::make_unique<InsertionEdit>();
    e->number = static_cast<uint32_t>(insertions_.size());
    // The new function lives in the file and object of the first occurrence, which therefore
    // always holds one of the calls.
    e->file = occurrences.front().location.file;
    e->object = occurrences.front().location.object;
    e->section = occurrences.front().location.section;
    e->body.assign(bytes, bytes + length);
    e->body.insert(e->body.end(), returnBytes_.begin(), returnBytes_.end());
    for (const Occurrence &o : occurrences) {
        auto r = std::make_unique<ReplacementEdit>();
        r->outlined = e.get();
        r->vma = o.vma;
        r->length = length;
        r->file = o.location.file;
        r->object = o.location.object;
        r->section = o.location.section;
        r->offset = o.location.offset;
        r->call = callBytes_;
        r->relocations = o.relocations;
        // Both raw pointers stay valid when the owners are moved into the containers, because the
        // edits themselves stay put on the heap.
        e->replacements.push_back(r.get());
        // The search never reports overlapping occurrences, so a VMA is new.
        if (!replacementsByVMA_.emplace(o.vma, std::move(r)).second)
            PA_THROW("Outlined occurrence reported twice");
    }
    insertions_.push_back(std::move(e));
}

// The shifts are summed here in one walk instead of on every insertion: the
// result is the same (the removed bytes of the lower edits of a section).
std::vector<ReplacementEdit *> OutlinePlan::GetReplacementEdits() const
{
    std::vector<ReplacementEdit *> edits;
    const ReplacementEdit *below = nullptr;
    for (const auto &[vma, r] : replacementsByVMA_) {
        // With calls of 4 bytes, three occurrences of 10 bytes in one section get the shifts 0, 6
        // and 12, and the next section starts at 0 again. Looking at the nearest lower edit is
        // enough because a section's VMAs are contiguous.
        r->shift = below && sameSection(*below, *r) ? below->shift + below->removed() : 0;
        below = r.get();
        edits.push_back(r.get());
    }
    return edits;
}

std::vector<InsertionEdit *> OutlinePlan::GetInsertionEdits() const
{
    std::vector<InsertionEdit *> edits;
    for (const auto &e : insertions_)
        edits.push_back(e.get());
    return edits;
}

// Dropped entries in vmas are skipped; if no others remain, the plan stays as it was. numOccs is
// only printed and not checked against the list.
int recordOutlinedSequence(const VMemMap &vmemMap, const RegionMap &regions, CoveredRelocations &covered,
                           OutlinePlan &plan, const FunctionRegistry &registry, uint32_t seqLen,
                           const std::vector<uint32_t> &vmas, uint32_t numOccs)
{
    std::vector<Occurrence> occurrences;
    std::vector<uint8_t> first;
    for (uint32_t v : vmas) {
        if (v == kDroppedOccurrence)
            continue;
        const InstSequence seq(v, seqLen, vmemMap);
        const uint32_t length = seq.byteLength();
        // The first kept occurrence supplies the body of the new function. Later ones are compared
        // by length, not byte by byte.
        if (occurrences.empty())
            first.assign(seq.begin().position(), seq.end().position());
        else if (length != first.size())
            PA_THROW("Occurrences of one sequence differ in length");
        const BasicBlock &b = seq.block();
        Occurrence o;
        o.vma = v;
        o.location = b.address();
        // The block's address is moved on by the distance into the block: a block at VMA 0x100 and
        // offset 0x40 puts VMA 0x106 at offset 0x46.
        o.location.offset += v - b.vma();
        // The address of the last byte, not of the one behind it, so a relocation directly after
        // the sequence is not meant to be covered.
        const Address last = addressAfter(o.location, length - 1);
        o.relocations = regions.relocationsInRange(o.location, last);
        covered.insert(o.relocations.begin(), o.relocations.end());
        occurrences.push_back(std::move(o));
    }
    if (occurrences.empty())
        return 0;
    plan.AddOutlinedSequence(first.data(), static_cast<uint32_t>(first.size()), occurrences);

    const uint32_t v0 = occurrences.front().vma;
    const Function &f = Function::Lookup(registry, v0);
    if (verbose) {
        // A function may have no name, and streaming a null character pointer is undefined.
        const char *name = f.name();
        std::cout << "In function: \"" << (name ? name : "") << "\", ofs from func beginning: 0x" << std::hex
                  << (v0 - f.startVMA()) << std::dec << ", seqLen: " << seqLen << ", numOccs: " << numOccs
                  << "\n\n";
    }
    const InstSequence seq(v0, seqLen, vmemMap);
    for (InstIterator it = seq.begin(); !(it == seq.end()); ++it)
        arch().PrintInstruction(*it);
    return 0;
}

}  // namespace pa
