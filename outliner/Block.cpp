/*
 * Bounds-checked bit storage, blocks that own a copy of their bytes, and the lookup from a VMA to
 * its block. Bit reads and writes share one index check against the current size, not the
 * capacity. The lookup reads a block's current size, so truncating a block also shrinks the range
 * it is found under.
 */
#include "outliner/Block.h"

#include "outliner/PAException.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace pa {

void BitVector::assign(uint32_t bits)
{
    if (bits > capacity_) {
        const uint32_t capacity = std::bit_ceil(bits);
        auto storage = std::make_unique<uint32_t[]>(capacity / 32);  // zeroed
        std::memcpy(storage.get(), words(), capacity_ / 8);
        heap_ = std::move(storage);
        capacity_ = capacity;
    }
    // Clears whole words: 33 bits clear two. Later words may keep old bits, unreachable until a
    // larger assign clears them.
    std::memset(words(), 0, (bits + 31) / 32 * 4);
    size_ = bits;
}

void BitVector::check(uint32_t i) const
{
    if (i >= size_)
        throw std::out_of_range("BitVector(" + std::to_string(size_) + "): index " + std::to_string(i));
}

bool BitVector::test(uint32_t i) const
{
    check(i);
    return (words()[i / 32] >> (i % 32)) & 1u;
}

void BitVector::set(uint32_t i, bool value)
{
    check(i);
    uint32_t &w = words()[i / 32];
    const uint32_t bit = 1u << (i % 32);
    w = value ? (w | bit) : (w & ~bit);
}

bool BitVector::any() const
{
    for (uint32_t i = 0; i < size_; ++i)
        if (test(i))
            return true;
    return false;
}

// Vacuously true when the size is 0.
bool BitVector::all() const
{
    for (uint32_t i = 0; i < size_; ++i)
        if (!test(i))
            return false;
    return true;
}

Block::Block(const uint8_t *bytes, uint32_t size, RegionMap &regionMap, const Address &address, uint32_t vma)
    : address_(address), regionMap_(&regionMap), vma_(vma)
{
    if (!bytes)
        PA_THROW("nullptr passed to Block ctor");
    bytes_.assign(bytes, bytes + size);
}

// Pure virtual, yet derived destructors call it, so it needs a body.
Block::~Block() = default;

const uint8_t *Block::dataAt(uint32_t index) const
{
    if (index >= bytes_.size())
        throw std::out_of_range("block idx too large");
    return bytes_.data() + index;
}

void Block::truncate(uint32_t size)
{
    if (size < bytes_.size())
        bytes_.resize(size);
}

Block *VMemMap::find(uint32_t vma) const
{
    auto it = map_.upper_bound(vma);
    if (it == map_.begin())
        return nullptr;
    --it;
    Block *b = it->second;
    // Subtracting avoids overflow in start + size; with start 0x100 and size 8, 0x107 matches and
    // 0x108 does not.
    return vma - it->first < b->size() ? b : nullptr;
}

}  // namespace pa
