/*
 * Holds the constant register data and translates between rule-file names and numbers. Each
 * register entry ties a name to a bit mask, an allocation order and, for composites, a component
 * array that names other entries by number. Class lists refer to the same numbers, so table
 * positions, component arrays and class lists must change together. Both translation functions
 * search these tables on each call and keep no state of their own, which lets them run in any
 * order.
 */
#include "codegen/select/regtable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The 64-bit operand matters because masks reach bit 56, beyond what shifting a plain int can
// produce; n must stay below 64.
constexpr uint64_t bit(unsigned n) { return uint64_t(1) << n; }
// Both ends are included, so bits(10, 12) gives 0x1C00; with lo above hi the loop does not run and
// the mask is 0.
constexpr uint64_t bits(unsigned lo, unsigned hi)
{
    uint64_t m = 0;
    for (unsigned i = lo; i <= hi; i++)
        m |= bit(i);
    return m;
}

const uint32_t c_status[] = {10, 9};
// The last triple-free pair, {12, 13}, straddles the first two pairs, so wtemp6 conflicts with
// both wtemp0 and wtemp1. The last rows of the ttemp and ltemp arrays overlap their neighbours in
// the same way.
const uint32_t c_wtemp[7][2] = {{11, 12}, {13, 14}, {15, 16}, {17, 18}, {19, 20}, {21, 22}, {12, 13}};
const uint32_t c_ttemp[5][3] = {{11, 12, 13}, {14, 15, 16}, {17, 18, 19}, {20, 21, 22}, {12, 13, 14}};
const uint32_t c_ltemp[4][4] = {{11, 12, 13, 14}, {15, 16, 17, 18}, {19, 20, 21, 22}, {13, 14, 15, 16}};
const uint32_t c_lltemp[4][8] = {{23, 24, 25, 26, 27, 28, 29, 30},
                                 {31, 32, 33, 34, 35, 36, 37, 38},
                                 {39, 40, 41, 42, 43, 44, 45, 46},
                                 {47, 48, 49, 50, 51, 52, 53, 54}};
const uint32_t c_fsr0[] = {2, 3};
const uint32_t c_fsr1[] = {4, 5};
const uint32_t c_fsr1b[] = {6, 7};
const uint32_t c_wregfsr0[] = {1, 78};
const uint32_t c_wregfsr1[] = {1, 79};
const uint32_t c_fsr0btemp1[] = {78, 12};
const uint32_t c_wregbtemp0[] = {1, 11};
const uint32_t c_pclathwreg[] = {56, 1};
// Mixes composites and plain registers: 78 brings in 2 and 3, for example. Registers 8 (bsr) and
// 55 (pc) are absent, matching the two bits that the allreg mask clears.
const uint32_t c_allreg[] = {1,  78, 79, 57, 56, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                             23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                             40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 86, 80};
static_assert(sizeof c_allreg / sizeof c_allreg[0] == 51, "allreg has 51 components");

#define PLAIN(name, b, order) {name, bit(b), 0, nullptr, order}
// The component count comes from sizeof, so list must be a real array; a pointer would give a
// wrong count. A row such as c_wtemp[0] qualifies and yields 2.
#define COMP(name, mask, list, order) {name, mask, uint32_t(sizeof list / sizeof list[0]), list, order}

} // namespace

// An entry's position is its register number, so inserting one renumbers all that follow and
// breaks the component and class lists. Plain registers 1 to 56 use bit number - 1, and cstack
// (86) uses bit 56. A composite's mask is the union of its components' masks: wtemp0 lists 11 and
// 12 and so has bits 10 and 11.
const reg_info reg_table[REG_LAST + 1] = {
    {nullptr, 0, 0, nullptr, 0},
    PLAIN("wreg", 0, 0),
    PLAIN("fsr0l", 1, 0),
    PLAIN("fsr0h", 2, 0),
    PLAIN("fsr1l", 3, 0),
    PLAIN("fsr1h", 4, 0),
    PLAIN("fsr1l", 5, 0),
    PLAIN("fsr1h", 6, 0),
    PLAIN("bsr", 7, 0),
    PLAIN("status,2", 8, 0),
    PLAIN("status,0", 9, 0),
    PLAIN("btemp+0", 10, 1),
    PLAIN("btemp+1", 11, 1),
    PLAIN("btemp+2", 12, 1),
    PLAIN("btemp+3", 13, 1),
    PLAIN("btemp+4", 14, 1),
    PLAIN("btemp+5", 15, 1),
    PLAIN("btemp+6", 16, 1),
    PLAIN("btemp+7", 17, 1),
    PLAIN("btemp+8", 18, 1),
    PLAIN("btemp+9", 19, 1),
    PLAIN("btemp+10", 20, 1),
    PLAIN("btemp+11", 21, 1),
    PLAIN("___BTEMP12", 22, 2),
    PLAIN("___BTEMP13", 23, 2),
    PLAIN("___BTEMP14", 24, 2),
    PLAIN("___BTEMP15", 25, 2),
    PLAIN("___BTEMP16", 26, 2),
    PLAIN("___BTEMP17", 27, 2),
    PLAIN("___BTEMP18", 28, 2),
    PLAIN("___BTEMP19", 29, 2),
    PLAIN("___BTEMP20", 30, 2),
    PLAIN("___BTEMP21", 31, 2),
    PLAIN("___BTEMP22", 32, 2),
    PLAIN("___BTEMP23", 33, 2),
    PLAIN("___BTEMP24", 34, 2),
    PLAIN("___BTEMP25", 35, 2),
    PLAIN("___BTEMP26", 36, 2),
    PLAIN("___BTEMP27", 37, 2),
    PLAIN("___BTEMP28", 38, 2),
    PLAIN("___BTEMP29", 39, 2),
    PLAIN("___BTEMP30", 40, 2),
    PLAIN("___BTEMP31", 41, 2),
    PLAIN("___BTEMP32", 42, 2),
    PLAIN("___BTEMP33", 43, 2),
    PLAIN("___BTEMP34", 44, 2),
    PLAIN("___BTEMP35", 45, 2),
    PLAIN("___BTEMP36", 46, 2),
    PLAIN("___BTEMP37", 47, 2),
    PLAIN("___BTEMP38", 48, 2),
    PLAIN("___BTEMP39", 49, 2),
    PLAIN("___BTEMP40", 50, 2),
    PLAIN("___BTEMP41", 51, 2),
    PLAIN("___BTEMP42", 52, 2),
    PLAIN("___BTEMP43", 53, 2),
    PLAIN("pc", 54, 0),
    PLAIN("pclath", 55, 0),
    COMP("status", bits(8, 9), c_status, 0),
    COMP("wtemp0", bits(10, 11), c_wtemp[0], 2),
    COMP("wtemp1", bits(12, 13), c_wtemp[1], 2),
    COMP("wtemp2", bits(14, 15), c_wtemp[2], 2),
    COMP("wtemp3", bits(16, 17), c_wtemp[3], 2),
    COMP("wtemp4", bits(18, 19), c_wtemp[4], 2),
    COMP("wtemp5", bits(20, 21), c_wtemp[5], 2),
    COMP("wtemp6", bits(11, 12), c_wtemp[6], 2),
    COMP("ttemp0", bits(10, 12), c_ttemp[0], 3),
    COMP("ttemp1", bits(13, 15), c_ttemp[1], 3),
    COMP("ttemp2", bits(16, 18), c_ttemp[2], 3),
    COMP("ttemp3", bits(19, 21), c_ttemp[3], 3),
    COMP("ttemp4", bits(11, 13), c_ttemp[4], 3),
    COMP("ltemp0", bits(10, 13), c_ltemp[0], 4),
    COMP("ltemp1", bits(14, 17), c_ltemp[1], 4),
    COMP("ltemp2", bits(18, 21), c_ltemp[2], 4),
    COMP("ltemp3", bits(12, 15), c_ltemp[3], 4),
    COMP("lltemp0", bits(22, 29), c_lltemp[0], 16),
    COMP("lltemp1", bits(30, 37), c_lltemp[1], 16),
    COMP("lltemp2", bits(38, 45), c_lltemp[2], 16),
    COMP("lltemp3", bits(46, 53), c_lltemp[3], 16),
    COMP("fsr0", bits(1, 2), c_fsr0, 0),
    COMP("fsr1", bits(3, 4), c_fsr1, 0),
    COMP("fsr1", bits(5, 6), c_fsr1b, 0),
    COMP("wregfsr0", bits(0, 2), c_wregfsr0, REG_NOLIST),
    COMP("wregfsr1", bit(0) | bits(3, 4), c_wregfsr1, REG_NOLIST),
    COMP("fsr0btemp1", bits(1, 2) | bit(11), c_fsr0btemp1, 1 | REG_NOLIST),
    COMP("wregbtemp0", bit(0) | bit(10), c_wregbtemp0, 1 | REG_NOLIST),
    COMP("pclathwreg", bit(0) | bit(55), c_pclathwreg, REG_NOLIST),
    PLAIN("cstack", 56, REG_NOLIST),
    COMP("allreg", bits(0, 56) & ~bit(7) & ~bit(54), c_allreg, 76 | REG_NOLIST),
    {nullptr, 0, 0, nullptr, 0},
};

// The first row fills all 13 member places plus the terminator, so a longer list needs a larger
// REG_CLASS_MAXMEMBERS. The overlapping wtemp6 (64) and ttemp4 (69) belong to no class here, while
// ltemp3 (73) is a member of the fourth.
const uint32_t reg_classInit[REG_NCLASSES][REG_CLASS_MAXMEMBERS + 1] = {
    {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, TEMP_BASE + 1, 0},
    {59, 60, 58, 61, 62, 63, TEMP_BASE + 2, 0},
    {65, 66, 67, 68, TEMP_BASE + 3, 0},
    {70, 71, 72, 73, TEMP_BASE + 4, 0},
    {74, 75, 76, 77, TEMP_BASE + 8, 0},
    {78, 0},
    {78, 79, 0},
    {79, 78, 0},
    {81, 82, 0},
    {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 0},
};

const char *const reg_className[REG_NCLASSES] = {
    "byte_temp", "word_temp", "tri_temp", "long_temp", "llong_temp",
    "fsr0_only", "fsr_any", "fsr_any1", "wreg_fsr", "btemp_only",
};

// Tries class names first, then the temp forms, then the register table; 0 can signal failure
// because no register has that number.
uint32_t reg_lookupRuleName(const char *name)
{
    if (!name || !*name)
        return 0;
    for (uint32_t i = 0; i < REG_NCLASSES; i++)
        if (std::strcmp(name, reg_className[i]) == 0)
            return CLBASE + i;
    // Everything that starts with "temp" is settled in this branch, so a register whose name began
    // that way could not be found. Names such as btemp+0 and wtemp0 do not match the prefix.
    if (std::strncmp(name, "temp", 4) == 0) {
        const char *digits = name + 4;
        if (!*digits)
            return TEMP_BASE;
        // Refuses a leading zero and more than three digits, which keeps one spelling per size and
        // bounds the number passed to atoi: temp4 gives 103, temp999 gives 1098, and temp0 gives
        // 0.
        if (*digits < '1' || *digits > '9' || std::strlen(digits) > 3)
            return 0;
        for (const char *p = digits; *p; p++)
            if (*p < '0' || *p > '9')
                return 0;
        return TEMP_BASE + uint32_t(std::atoi(digits));
    }
    // NAME or NAME.2: the first or second register with that name.
    size_t len = std::strlen(name);
    unsigned which = 1;
    // The suffix is cut off only by shortening len; the text itself still holds it, so the
    // comparison below must be limited to len characters. For fsr1.2, len drops from 6 to 4 and
    // the second fsr1, register 80, is returned.
    if (len > 2 && name[len - 2] == '.' && name[len - 1] == '2') {
        which = 2;
        len -= 2;
    }
    unsigned seen = 0;
    for (uint32_t r = 1; r < REG_LAST; r++) {
        const char *n = reg_table[r].name;
        // The equal-length test stops fsr1 from matching fsr1l. The count must come last in the
        // condition so that it rises only on a full name match.
        if (n && std::strlen(n) == len && std::strncmp(n, name, len) == 0 && ++seen == which)
            return r;
    }
    return 0;
}

// Numbers with no rule-file spelling, 0 and 88, come out as plain decimals, which
// reg_lookupRuleName does not accept back.
void reg_ruleName(uint32_t number, char *out, unsigned size)
{
    if (!out || size == 0)
        return;
    if (number >= 1 && number < REG_LAST) {
        unsigned seen = 0;
        // Counts earlier entries with the same name to decide on the suffix: register 4 prints as
        // fsr1l and register 6 as fsr1l.2. A single suffix is enough because no name occurs more
        // than twice in the table.
        for (uint32_t r = 1; r < number; r++)
            if (std::strcmp(reg_table[r].name, reg_table[number].name) == 0)
                seen++;
        std::snprintf(out, size, seen ? "%s.2" : "%s", reg_table[number].name);
    } else if (number >= CLBASE && number <= CLASS_LAST) {
        std::snprintf(out, size, "%s", reg_className[number - CLBASE]);
    } else if (number == TEMP_BASE) {
        std::snprintf(out, size, "temp");
    } else if (number > TEMP_BASE) {
        std::snprintf(out, size, "temp%u", unsigned(number - TEMP_BASE));
    } else {
        std::snprintf(out, size, "%u", unsigned(number));
    }
}
