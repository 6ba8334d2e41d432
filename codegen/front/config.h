// Build configuration of the code-generator modules. The same front sources are
// compiled once per code generator: the high-end build defines CG_ZIM18 and
// gets its own mode-word layout, prompt and run-time keywords.
#ifndef WEX_KOR_CONFIG_H
#define WEX_KOR_CONFIG_H

#include <cstdint>

#ifdef CG_ZIM18
#define CG_PROGNAME "CGZIM18"
enum : uint32_t {
    M_TESSARY = 0x8, M_NOTREGPAR = 0x10, M_HARDFLOAT = 0x20, M_GLOBOPT = 0x40,
    M_AUTOSTATIC = 0x80, M_FAST_DBL = 0x100, M_IEEE_FLT = 0x200, M_IEEE_DBL = 0x400,
    M_LFSROK = 0x800, M_ERRATA_FXX2_B3 = 0x1000, M_ERRATA_FXX8_B4 = 0x2000,
    M_ERRATA_4000_BOUNDARY = 0x4000, M_FAST_INTS = 0x8000, M_FORCEBANK = 0x10000,
    M_SPEEDOPT = 0x20000, M_SPACEOPT = 0x40000, M_EMI_BYTE = 0x80000, M_EMI_WORD = 0x100000,
};
#define CG_MODE_MAXBIT 20
#else
#define CG_PROGNAME "CGZIM"
enum : uint32_t {
    M_GLOBOPT = 0x8, M_AUTOSTATIC = 0x10, M_IEEE_DBL = 0x20, M_IEEE_FLT = 0x40,
    M_FORCEBANK = 0x80, M_ZIM12 = 0x100, M_ZIM14 = 0x200, M_ZIM14E = 0x400,
    M_ZIMREGULAR = 0x800, M_ZIMMID = 0x1000, M_SPEEDOPT = 0x2000, M_SPACEOPT = 0x4000,
    M_ZIM12E = 0x8000, M_ZIM12IE = 0x10000, M_ZIM12COM = 0x20000,
};
#define CG_MODE_MAXBIT 17
#endif

// Names of the mode-word bits, indexed by bit number (null: no name).
extern const char *const mode_names[CG_MODE_MAXBIT + 1];

// Keywords of --runtime=, with the bit each ORs into runtime_flags.
struct cg_keyword {
    const char *name;
    uint32_t value;
};
extern const cg_keyword runtime_keywords[];
extern const unsigned runtime_keyword_count;

#endif
