// Compatibility mode and loop guards.
#include "assembler/util.h"

#include <cstdlib>
#include <cstring>

#include "support/alert.h"
#include "support/memory.h"

namespace {
// Holds the process-wide compatibility mode as a single bit, and counters that stop runaway loops.
// One guard is shared by the whole run, the others belong to their creators.
uint32_t cmode;
loopguard *global_guard;
const char *const CMODE_NAMES[] = {"kvt", "j71", "j71e", "tresk", "vorlink", "vorlib", "zcf", "qar"};
}  // namespace

void asm_cmode_set(const char *name)
{
    for (unsigned i = 0; i < sizeof CMODE_NAMES / sizeof CMODE_NAMES[0]; ++i)
        if (name && std::strcmp(name, CMODE_NAMES[i]) == 0) {
            // The name's position picks the bit, so the array must keep the order of the CMODE_
            // constants: "tresk" at index 3 gives 8.
            cmode = 1u << i;
            return;
        }
    alert_printf("Unknown cmode (%s)", name ? name : "");
}

bool asm_cmode_is(uint32_t mask) { return (cmode & mask) != 0; }
void asm_cmode_reset(void) { cmode = 0; }

loopguard *loopguard_new(uint64_t limit)
{
    loopguard *g = static_cast<loopguard *>(mem_alloc(sizeof(loopguard)));
    g->limit = limit;
    return g;
}

void loopguard_reset(loopguard *g)
{
    if (g)
        g->count = 0;
}

bool loopguard_step(loopguard *g)
{
    if (!g)
        return false;
    ++g->count;
    // With limit 3, steps one to three return true and the fourth false.
    return g->count <= g->limit;
}

uint64_t loopguard_count(const loopguard *g) { return g ? g->count : 0; }
void loopguard_free(loopguard *g) { std::free(g); }

loopguard *asm_global_guard(void)
{
    // Created on first use and kept here, so callers must not free it.
    if (!global_guard)
        global_guard = loopguard_new(500000000);
    return global_guard;
}
