// Test-only view of TUK objects: a text dump of what the outliner changes,
// a linker for a handful of relocation types and an interpreter of the few
// instructions the fixtures use. It reads the files itself, so it does not
// share the outliner's view of them.
#ifndef PA_TESTS_OUTLINE_IMAGE_H
#define PA_TESTS_OUTLINE_IMAGE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace outlinetest {

// Code sections (name, size, bytes), symbols (name, section name, value,
// size), relocations (section, offset, type, symbol, addend), a line each.
std::string dump(const std::string &path);

// Registers after `main` returned, or the reason the run failed.
struct RunState {
    std::array<uint8_t, 32> regs{};
    std::string failure;
    uint64_t steps = 0;
};

// Links the objects (other allocated sections from address 0, code
// sections behind them) and runs `main` until it returns.
RunState execute(const std::vector<std::string> &objects);

}  // namespace outlinetest

#endif
