/*
 * Holds the constant tables that tie option names to mode bits and runtime flags, with one set
 * chosen at compile time by CG_ZIM18.
 */
#include "codegen/front/config.h"

#ifdef CG_ZIM18
// The index is the bit number, so order matters and differs between the builds: GLOBOPT is 6 here
// but 3 in the other table.
const char *const mode_names[CG_MODE_MAXBIT + 1] = {
    nullptr, nullptr, nullptr, "TESSARY", "NOTREGPAR", "HARDFLOAT", "GLOBOPT", "AUTOSTATIC",
    "FAST_DBL", "IEEE_FLT", "IEEE_DBL", "LFSROK", "ERRATA_FXX2_B3", "ERRATA_FXX8_B4",
    "ERRATA_4000_BOUNDARY", "FAST_INTS", "FORCEBANK", "SPEEDOPT", "SPACEOPT", "EMI_BYTE", "EMI_WORD",
};
const cg_keyword runtime_keywords[] = {
    {"keep", 0x1}, {"init", 0x2}, {"clear", 0x4}, {"flp", 0x8}, {"config", 0x10},
};
#else
const char *const mode_names[CG_MODE_MAXBIT + 1] = {
    nullptr, nullptr, nullptr, "GLOBOPT", "AUTOSTATIC", "IEEE_DBL", "IEEE_FLT", "FORCEBANK",
    "ZIM12", "ZIM14", "ZIM14E", "ZIMREGULAR", "ZIMMID", "SPEEDOPT", "SPACEOPT",
    "ZIM12E", "ZIM12IE", "ZIM12COM",
};
const cg_keyword runtime_keywords[] = {
    {"keep", 0x1}, {"init", 0x2}, {"clear", 0x4}, {"flp", 0x8}, {"config", 0x10}, {"stackcall", 0x20},
};
#endif
// Taken from whichever table was compiled, giving 5 or 6.
const unsigned runtime_keyword_count = sizeof runtime_keywords / sizeof runtime_keywords[0];
