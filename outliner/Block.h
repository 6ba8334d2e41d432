// The pieces the outliner cuts instruction sections into: data blocks and
// basic blocks, each a copy of its bytes placed at an Address and a VMA, the
// bit vector that marks a block's instructions that must stay where they
// are, and the map from VMA to block.
#ifndef PA_BLOCK_H
#define PA_BLOCK_H

#include "outliner/Address.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace pa {

class RegionMap;
class BasicBlock;

// A set of bits by index. Up to 64 bits live inline; more take storage
// rounded up to a power of two.
class BitVector {
public:
    BitVector() = default;
    BitVector(const BitVector &) = delete;
    BitVector &operator=(const BitVector &) = delete;

    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }
    // Sets the size to `bits`, all clear.
    void assign(uint32_t bits);
    void clear() { assign(0); }
    // Index checks throw std::out_of_range.
    bool test(uint32_t i) const;
    void set(uint32_t i, bool value = true);
    bool any() const;
    bool all() const;

private:
    uint32_t *words() { return heap_ ? heap_.get() : inline_; }
    const uint32_t *words() const { return heap_ ? heap_.get() : inline_; }
    void check(uint32_t i) const;

    uint32_t size_ = 0;
    uint32_t capacity_ = 64;
    uint32_t inline_[2] = {0, 0};
    std::unique_ptr<uint32_t[]> heap_;
};

// A contiguous piece of one section. Only its two subclasses are made.
class Block {
public:
    // Copies `size` bytes; no bytes at all is a failure.
    Block(const uint8_t *bytes, uint32_t size, RegionMap &regionMap, const Address &address, uint32_t vma);
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    virtual ~Block() = 0;  // only the two kinds of block are made
    virtual bool isBasicBlock() const { return false; }

    // Byte `index`; an index past the block is a std::out_of_range.
    const uint8_t *dataAt(uint32_t index) const;
    std::span<const uint8_t> bytes() const { return bytes_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    const uint8_t *begin() const { return bytes_.data(); }
    const uint8_t *end() const { return bytes_.data() + bytes_.size(); }
    const Address &address() const { return address_; }
    uint32_t vma() const { return vma_; }
    RegionMap &regionMap() const { return *regionMap_; }

    // Keeps the first `size` bytes; only splitting shortens a block.
    void truncate(uint32_t size);

private:
    std::vector<uint8_t> bytes_;
    Address address_;
    RegionMap *regionMap_;
    uint32_t vma_;
};

// A piece of a non-code region.
class DataBlock final : public Block {
public:
    using Block::Block;
};

// One control-flow edge; between two nodes there is at most one.
struct Edge {
    static constexpr uint32_t kFallThrough = 1;
    BasicBlock *from;
    BasicBlock *to;
    uint32_t flags;
};

// A node of a function's control-flow graph.
class BasicBlock final : public Block {
public:
    using Block::Block;
    bool isBasicBlock() const override { return true; }

    std::vector<Edge *> preds;
    std::vector<Edge *> succs;
    uint32_t number = 0;  // 0 ENTRY, 1 EXIT, 2 upward the real blocks
    BitVector insnBits;   // set: the instruction must not be outlined
    bool disabled = false;
};

// Blocks by start VMA; keys are unique.
class VMemMap {
public:
    using Map = std::map<uint32_t, Block *>;

    // Enters `block` under `vma` unless that key is taken; true when entered.
    bool insert(uint32_t vma, Block *block) { return map_.emplace(vma, block).second; }
    // The block that contains `vma`, or none.
    Block *find(uint32_t vma) const;

    bool empty() const { return map_.empty(); }
    size_t size() const { return map_.size(); }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }
    Map::const_iterator upper_bound(uint32_t vma) const { return map_.upper_bound(vma); }

private:
    Map map_;
};

}  // namespace pa

#endif
