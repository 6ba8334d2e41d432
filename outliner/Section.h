// The blocks of one accepted instruction section, and the cutter that makes
// them: a code piece ends after its first control transfer, at the first
// non-code region, at the end of its function, at the start of the next
// function, or at the end of the section.
#ifndef PA_SECTION_H
#define PA_SECTION_H

#include "outliner/Address.h"
#include "outliner/Block.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pa {

class RegionMap;

class Section {
public:
    explicit Section(RegionMap &regionMap) : regionMap_(&regionMap) {}
    Section(const Section &) = delete;
    Section &operator=(const Section &) = delete;

    // Blocks in ascending VMA order.
    const std::vector<std::unique_ptr<Block>> &blocks() const { return blocks_; }
    RegionMap &regionMap() const { return *regionMap_; }

    // Appends a block; blocks come in ascending VMA order.
    Block &append(std::unique_ptr<Block> block);

    // Cuts `block` at byte `offset`; the new BasicBlock holds the rest and
    // follows it in the section.
    BasicBlock *SplitBlock(Block *block, uint32_t offset);

private:
    std::vector<std::unique_ptr<Block>> blocks_;
    RegionMap *regionMap_;
};

// One pass of the cutter over a section.
struct BlockCutter {
    BlockCutter(std::span<const uint8_t> data, uint32_t file, uint32_t object, uint32_t section,
                const RegionMap &regionMap)
        : data(data), size(static_cast<uint32_t>(data.size())), file(file), object(object), section(section),
          regionMap(&regionMap) {}

    uint32_t offset = 0;
    std::span<const uint8_t> data;
    uint32_t size;
    uint32_t file, object, section;
    const RegionMap *regionMap;

    // The last piece cut.
    const uint8_t *pieceBytes = nullptr;
    uint32_t pieceSize = 0;
    Address pieceAddress;
    bool isData = false;
    bool notEligible = false;
};

// Cuts the next piece; a piece of size 0 means the section is done.
void forwardCodeBlock(BlockCutter &cutter);

}  // namespace pa

#endif
