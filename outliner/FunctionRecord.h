// What the outliner keeps of one symbol that starts a function or a code
// region. Made by the ELF reader, owned by the region map of the pass.
#ifndef PA_FUNCTIONRECORD_H
#define PA_FUNCTIONRECORD_H

#include "outliner/Address.h"

#include <cstdint>
#include <map>

namespace pa {

struct FunctionRecord {
    Address key;                  // (file, object, symbol table section, symbol index)
    const char *name = nullptr;   // pooled text, or none
    uint32_t size = 0;            // st_size
    uint16_t section = 0;         // st_shndx
    uint32_t value = 0;           // st_value with bit 0 cleared
    uint8_t modeFlags = 0;        // the architecture's FunctionSymbolFlags
    bool isFunction = false;      // STT_FUNC
    uint32_t baseAddress = 0;     // VMA of its section's start, once laid out
    uint32_t sectionSize = 0;     // bytes of that section, once laid out
    bool excluded = false;        // left out of the outlining on request
    bool placed = false;          // baseAddress is valid
    bool valid = true;            // cleared when the function runs past its section
    // A local symbol without a function record: nothing outside its object
    // can refer to it, so only its own object's relocations count as uses.
    bool localLabel = false;
};

// Records by their symbol key; a key may map to none (an empty slot).
using SymbolMap = std::map<Address, FunctionRecord *>;

}  // namespace pa

#endif
