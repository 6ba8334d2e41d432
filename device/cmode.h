// Compatibility modes: which other tool's conventions a run follows. One mode
// at most is current; 0 means none.
#ifndef WEX_C_COMMON_CMODE_H
#define WEX_C_COMMON_CMODE_H

#include <cstdint>

struct cmode_row {
    const char *short_name;
    const char *long_name;
    uint32_t bit;
};
extern const cmode_row cmode_table[8];

enum : uint32_t {
    CMODE_KVT = 1, CMODE_J71 = 2, CMODE_J71E = 4, CMODE_TRESK = 8,
    CMODE_VORLINK = 16, CMODE_VORLIB = 32, CMODE_ZCF = 64, CMODE_QAR = 128,
};

// Selects the mode by its short name (case-sensitive) and returns its bit.
// An unknown name writes the raw line "Unknown cmode (<name>)", leaves no mode
// current and returns 0: the caller, which knows the option, turns that into
// its error.
uint32_t cmode_set(const char *short_name);
uint32_t cmode_get(void);
uint32_t cmode_is(uint32_t mask);
const char *cmode_name(void);         // long name, or null without a mode

#endif
