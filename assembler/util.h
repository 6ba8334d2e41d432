// Small services of the assembler: the compatibility mode and the loop guard.
#ifndef WEX_ASSEMBLER_UTIL_H
#define WEX_ASSEMBLER_UTIL_H

#include <cstdint>

// Compatibility modes by short name: kvt, j71, j71e, tresk, vorlink, vorlib,
// zcf, qar give the bits 1 to 128 in that order.
enum : uint32_t {
    CMODE_KVT = 1, CMODE_J71 = 2, CMODE_J71E = 4, CMODE_TRESK = 8,
    CMODE_VORLINK = 16, CMODE_VORLIB = 32, CMODE_ZCF = 64, CMODE_QAR = 128,
};
// Unknown names print "Unknown cmode (NAME)" and leave the mode unset.
void asm_cmode_set(const char *name);
bool asm_cmode_is(uint32_t mask);
void asm_cmode_reset(void);

// A loop guard: a step counter with a limit.
struct loopguard {
    uint64_t count;
    uint64_t limit;
};
loopguard *loopguard_new(uint64_t limit);
void loopguard_reset(loopguard *g);
bool loopguard_step(loopguard *g);      // false once the count passes the limit, or without a guard
uint64_t loopguard_count(const loopguard *g);
void loopguard_free(loopguard *g);

// The optimiser's guard over the whole run (limit 500000000).
loopguard *asm_global_guard(void);

#endif
