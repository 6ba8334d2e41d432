// Reader of aszim18 relocatable objects: the records a linker needs, kept as
// they stand in the file (names as strings, relocation byte code raw).
#ifndef WEX_TESTS_TOOLS_ZIM18RUN_OBJREAD_H
#define WEX_TESTS_TOOLS_ZIM18RUN_OBJREAD_H

#include <cstdint>
#include <string>
#include <vector>

namespace z18 {

struct ObjReloc {
    uint32_t offset = 0;           // within the data bytes of its TEXT record
    uint8_t type = 0;              // kind in bits 4-5, size in the low bits
    std::string name;              // simple kinds: the psect or symbol
    std::vector<uint8_t> code;     // complex kind and range checks: byte code
};

struct ObjText {
    uint32_t pos = 0;              // byte position within the psect
    std::string psect;
    std::vector<uint8_t> data;
    std::vector<ObjReloc> relocs;
};

struct ObjPsect {
    std::string name;
    uint16_t flags = 0;            // 0x10 global, 0x40 ovrld, 0x80 abs, ...
    uint32_t declared_size = 0;    // size=
    uint32_t reloc = 0;            // alignment
    uint32_t space = 0;
    uint32_t delta = 1;
    uint32_t limit = 0;
    std::string cls, with;
    bool has_bound = false;
    uint32_t low = 0;              // lowest byte position that holds anything
    uint32_t size = 0;             // bytes, the largest extent any record gives
};

struct ObjSym {
    std::string name, base;
    uint32_t value = 0;
    uint16_t flags = 0;
};

struct ObjDabs {
    uint32_t space = 0, address = 0, size = 0;
    std::string name;
};

struct Object {
    std::string file;
    std::string machine;
    std::vector<ObjPsect> psects;
    std::vector<ObjText> texts;
    std::vector<ObjSym> syms;
    std::vector<ObjDabs> dabs;

    ObjPsect *psect(const std::string &name);
};

// Parses an object image; false with a message naming the record on any
// malformed or truncated record.
bool parse_object(const std::vector<uint8_t> &bytes, Object &out, std::string &error);
bool read_object(const std::string &path, Object &out, std::string &error);

}  // namespace z18

#endif
