// Compatibility modes.
#include "device/cmode.h"

#include <cstring>

#include "support/alert.h"

// Maps short mode names to one-bit codes and keeps the chosen one as the process-wide current
// mode: cmode_set searches this table and stores the bit, and the other calls read that one
// variable.
const cmode_row cmode_table[8] = {
    {"kvt", "Brask C", CMODE_KVT},
    {"j71", "Brindle J71 Traditional", CMODE_J71},
    {"j71e", "Brindle J71 Extended", CMODE_J71E},
    {"tresk", "Brindle TRESK Toolsuite", CMODE_TRESK},
    {"vorlink", "Brindle Toolsuite Linker", CMODE_VORLINK},
    {"vorlib", "Brindle Toolsuite Librarian", CMODE_VORLIB},
    {"zcf", "Zenfold C Interface", CMODE_ZCF},
    {"qar", "Quorra Embedded Workbench Compiler", CMODE_QAR},
};

static uint32_t current_mode;

uint32_t cmode_set(const char *short_name)
{
    // Cleared first, so a failed lookup does not leave the previous mode in force.
    current_mode = 0;
    for (const cmode_row &row : cmode_table)
        if (short_name && strcmp(row.short_name, short_name) == 0) {
            current_mode = row.bit;
            return current_mode;
        }
    alert_printf("Unknown cmode (%s)", short_name ? short_name : "");
    return 0;
}

uint32_t cmode_get(void)
{
    return current_mode;
}

uint32_t cmode_is(uint32_t mask)
{
    // Gives the matching bit, not 1: mask 6 with mode 4 returns 4.
    return current_mode & mask;
}

const char *cmode_name(void)
{
    for (const cmode_row &row : cmode_table)
        if (row.bit == current_mode)
            return row.long_name;
    return nullptr;
}
