// The link of aszim18 objects for one high-end device: psects placed by
// class into the device's memory, relocations applied, symbols resolved.
#ifndef WEX_TESTS_TOOLS_ZIM18RUN_LINK_H
#define WEX_TESTS_TOOLS_ZIM18RUN_LINK_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/zim18run/devmem.h"
#include "tests/tools/zim18run/objread.h"

namespace z18 {

enum Space : uint32_t { SPACE_CODE = 0, SPACE_DATA = 1 };

struct LinkOptions {
    // Class ranges (in address units) that replace or add to those the
    // device gives: -A CLASS=lo-hi,...
    std::map<std::string, std::vector<Range>> classes;
    // Psects placed at a fixed address: -p NAME=ADDR.
    std::map<std::string, uint32_t> placements;
};

// One object's part of a psect.
struct Piece {
    size_t object = 0;
    const ObjPsect *part = nullptr;
    uint32_t base = 0;           // address of the part's first byte
};

struct LinkedPsect {
    std::string name, cls;
    uint32_t flags = 0, space = 0, delta = 1, reloc = 0;
    bool absolute = false;
    bool placed = false;
    uint32_t base = 0, size = 0; // size in bytes
    std::vector<Piece> pieces;
};

struct LinkedSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t space = 0;
    bool absolute = false;       // not in any psect
    bool global = false;
    std::string psect;           // the psect it lies in, when any
    uint32_t size = 0;           // up to the next symbol or the psect's end
};

struct Linked {
    std::vector<LinkedPsect> psects;
    std::vector<LinkedSymbol> symbols;          // every defined symbol, sorted by space and address
    std::map<std::string, size_t> globals;      // index into symbols
    std::map<uint32_t, uint8_t> code;           // program space
    std::map<uint32_t, uint8_t> data;           // initial data-space bytes

    const LinkedSymbol *find(const std::string &name) const;
};

// The classes a device gives: program classes over all of program memory,
// the access-bank RAM, each bank, all banked RAM, configuration, user-ID and
// EEPROM areas.
std::map<std::string, std::vector<Range>> device_classes(const DeviceMem &dev);

// Links; every error is appended to `errors` (the link goes on so that one run
// reports them all). True when there was none.
bool link(const std::vector<Object> &objects, const DeviceMem &dev, const LinkOptions &opts, Linked &out,
          std::vector<std::string> &errors);

}  // namespace z18

#endif
