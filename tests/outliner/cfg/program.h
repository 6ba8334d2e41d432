// A program model made straight from instruction words, without ELF: one
// code section (file 1, object 0, section 1) with function symbols and
// relocations entered the way the reader enters them.
#ifndef PA_TESTS_CFG_PROGRAM_H
#define PA_TESTS_CFG_PROGRAM_H

#include "outliner/OutliningPass.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cfgtest {

// Instruction words.
inline constexpr uint16_t NOP = 0x0000, RET = 0x9508, LDI = 0xE001, PUSH = 0x930F, CPSE = 0x1000, SBRC = 0xFC00,
                          IJMP = 0x9409, CALL = 0x940E, JMP = 0x940C;
// Relative forms, with the distance in words from the next instruction.
inline uint16_t rjmp(int k) { return static_cast<uint16_t>(0xC000 | (k & 0xFFF)); }
inline uint16_t rcall(int k) { return static_cast<uint16_t>(0xD000 | (k & 0xFFF)); }
inline uint16_t brne(int k) { return static_cast<uint16_t>(0xF401 | ((k & 0x7F) << 3)); }

class Program {
public:
    explicit Program(std::vector<uint16_t> words);

    // An STT_FUNC symbol (or, with isFunction false, another record), in
    // this section unless another is named.
    pa::FunctionRecord &function(const std::string &name, uint32_t offset, uint32_t size, bool isFunction = true,
                                 uint16_t section = 1);
    // A RELA relocation at `offset` against `symbol`'s record.
    void reloc(uint32_t offset, uint8_t type, pa::FunctionRecord &symbol);
    // Lays the section out at the current VMA counter and builds it.
    pa::Section &build();

    pa::Function &functionAt(uint32_t vma) { return pa::Function::Lookup(model.registry, vma); }

    pa::ProgramModel model;
    std::vector<uint8_t> bytes;

private:
    std::unique_ptr<pa::Section> section_;
    uint32_t symbols_ = 0;
};

// The graph in one line per node: "n@offset+size bits" (bits "-" for a
// disabled node; 1 = must not be outlined), then the edges sorted, each
// "a>b" with "f" for a fall-through edge.
std::string describe(pa::Function &f);

}  // namespace cfgtest

#endif
