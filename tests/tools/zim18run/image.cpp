// Intel HEX and symbol map.
#include "tests/tools/zim18run/image.h"

#include <cstdio>
#include <vector>

#include "tests/tools/zim18run/link.h"

namespace z18 {

namespace {

// Writes a finished link out as text, as Intel HEX records and as a listing of psects and symbols.
// intel_hex gathers the code bytes into runs and passes each run to record, which adds the length,
// the low 16 address bits and the checksum. The checksum makes the bytes of a record sum to 0
// modulo 256: the end record sums to 1, so it closes with FF.
void record(std::string &out, uint32_t address, uint8_t type, const std::vector<uint8_t> &data)
{
    char buf[16];
    unsigned sum = (unsigned)data.size() + (address >> 8 & 0xFF) + (address & 0xFF) + type;
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", (unsigned)data.size(), address & 0xFFFF, type);
    out += buf;
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
        sum += b;
    }
    std::snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += buf;
}

const char *space_name(uint32_t space) { return space == SPACE_DATA ? "data" : "code"; }

}  // namespace

std::string intel_hex(const Linked &l)
{
    std::string out;
    uint32_t upper = 0;
    auto it = l.code.begin();
    while (it != l.code.end()) {
        uint32_t start = it->first;
        std::vector<uint8_t> data;
        // The data.empty() test lets a run begin on a 64K boundary, while a run that reaches one
        // stops: from 0xFFF8 eight bytes go out, and 0x10000 opens the next record.
        uint32_t next = start;
        // a run of consecutive bytes, cut at 16 bytes and at 64K boundaries
        while (it != l.code.end() && it->first == next && data.size() < 16 &&
               (data.empty() || (next & 0xFFFF) != 0)) {
            data.push_back(it->second);
            ++next;
            ++it;
        }
        // `upper` starts at 0, so code below 64K needs no address record.
        if ((start >> 16) != upper) {
            upper = start >> 16;
            record(out, 0, 4, {(uint8_t)(upper >> 8), (uint8_t)upper});
        }
        record(out, start, 0, data);
    }
    record(out, 0, 1, {});
    return out;
}

std::string symbol_map(const Linked &l)
{
    std::string out = "# psect class space address size\n";
    char buf[64];
    for (const LinkedPsect &p : l.psects) {
        std::snprintf(buf, sizeof buf, " 0x%06X %u\n", p.base, p.size);
        out += "psect " + (p.name.empty() ? std::string("(abs)") : p.name) + " " + (p.cls.empty() ? "-" : p.cls) +
               " " + space_name(p.space) + buf;
    }
    out += "# symbol address size space\n";
    for (const LinkedSymbol &s : l.symbols) {
        std::snprintf(buf, sizeof buf, " 0x%06X %u ", s.value, s.size);
        out += s.name + buf + (s.absolute ? "abs" : space_name(s.space)) + "\n";
    }
    return out;
}

}  // namespace z18
