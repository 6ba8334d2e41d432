// The byte reader of aszim18 object records: little-endian numbers and
// 0-ended strings, with running past the record's end remembered as bad
// rather than read.
#ifndef WEX_TESTS_TOOLS_ZIM18RUN_OBJBYTES_H
#define WEX_TESTS_TOOLS_ZIM18RUN_OBJBYTES_H

#include <cstdint>
#include <string>

namespace z18 {

struct byte_cursor {
    const uint8_t *p, *end;
    bool bad = false;

    bool more() const { return p < end; }
    uint32_t u8()
    {
        if (p >= end) {
            bad = true;
            return 0;
        }
        return *p++;
    }
    uint32_t u16()
    {
        uint32_t v = u8();
        return v | (u8() << 8);
    }
    uint32_t u32()
    {
        uint32_t v = u16();
        return v | (u16() << 16);
    }
    std::string str()
    {
        std::string s;
        for (;;) {
            if (p >= end) {
                bad = true;
                return s;
            }
            uint8_t c = *p++;
            if (!c)
                return s;
            s += (char)c;
        }
    }
};

}    // namespace z18

#endif
