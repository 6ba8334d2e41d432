/*
 * Steps through a byte range one instruction at a time, decoding on demand and carrying the
 * conditional-block state forward. Every move checks the range first, so a truncated instruction
 * throws instead of being passed.
 */
#include "outliner/InstIterator.h"

#include "outliner/tuk/Arch.h"
#include "outliner/PAException.h"

namespace pa {

InstIterator::InstIterator(const uint8_t *cur, const uint8_t *end) : cur_(cur), end_(end)
{
    UpdateInstructionBlockState();
}

const TUKInstruction &InstIterator::operator*()
{
    // The decoded instruction is kept until the next step, so repeated access decodes once.
    if (!insn_)
        insn_.emplace(arch().Decode(InsnBytes(cur_, static_cast<size_t>(end_ - cur_))));
    return *insn_;
}

uint16_t InstIterator::firstWord() const
{
    if (cur_ >= end_ || end_ - cur_ < 2)
        PA_THROW("Instruction extends beyond end of region");
    return ReadWord(cur_);
}

uint32_t InstIterator::size() const
{
    if (cur_ >= end_)
        throw PAException("Iterator address past the end of buffer", __FILE__, __LINE__,
                          "UpdateInstructionBlockState");
    return arch().GetInstructionSize(InsnBytes(cur_, static_cast<size_t>(end_ - cur_)));
}

InstIterator &InstIterator::operator++()
{
    const uint32_t n = size();
    // Compared as a count so that no pointer past the buffer is formed.
    if (n > static_cast<size_t>(end_ - cur_))
        throw PAException("Iterator address past the end of buffer", __FILE__, __LINE__,
                          "UpdateInstructionBlockState");
    cur_ += n;
    insn_.reset();
    UpdateInstructionBlockState();
    return *this;
}

// Must run once per instruction, because the new state builds on the previous one. The constructor
// and operator++ see to that. At the end of the range the last state is left unchanged.
void InstIterator::UpdateInstructionBlockState()
{
    if (cur_ > end_)
        PA_THROW("Iterator address past the end of buffer");
    if (cur_ == end_)
        return;
    arch().UpdateBlockState(InsnBytes(cur_, static_cast<size_t>(end_ - cur_)), blockState_);
}

}  // namespace pa
