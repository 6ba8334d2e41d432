// The register table of the baseline/mid-range code generator: numbers,
// names, masks, components and allocation order of every register, and the
// initial member lists of the register classes. It depends on nothing, so
// the rule-table generator compiles it as well and names registers exactly
// as the code generator does.
#ifndef WEX_CODEGEN_SELECT_REGTABLE_H
#define WEX_CODEGEN_SELECT_REGTABLE_H

#include <cstdint>

enum : uint32_t {
    REG_LAST = 88,           // 1..88 are registers (88 has no name and no mask)
    REG_ALLREG = 87,         // every register the code may use
    REG_WREG = 1,
    CLBASE = 89,             // 89..98 are register classes
    REG_NCLASSES = 10,
    CLASS_LAST = CLBASE + REG_NCLASSES - 1,
    TEMP_BASE = 99,          // 99 and above: temporaries (99 + size as a class)
    REG_CLASS_MAXMEMBERS = 13,
    REG_ORDER_MASK = 0x7F,   // allocation order: lower is preferred
    REG_NOLIST = 0x80,       // a pragma's register list may not name it
};

struct reg_info {
    const char *name;        // null for 0 and 88
    uint64_t mask;           // bits of the plain registers it covers
    uint32_t ncomp;          // 0 for a plain register
    const uint32_t *comp;    // components, low part first
    uint32_t order;          // REG_ORDER_MASK bits and REG_NOLIST
};

// Indexed by register number 0..88.
extern const reg_info reg_table[REG_LAST + 1];

// Initial member lists of the classes 89..98, each ending with 0; a member is
// a register or a temporary class (TEMP_BASE + bytes).
extern const uint32_t reg_classInit[REG_NCLASSES][REG_CLASS_MAXMEMBERS + 1];

// The names that rule files give the classes, indexed by class - CLBASE.
extern const char *const reg_className[REG_NCLASSES];

// The register, class or temporary class a rule file names: a register by its
// name (the second register of a repeated name as NAME.2), a class by its
// class name, "temp" for a temporary of the node's size and "tempN" for one of
// N bytes. 0 when the name means nothing.
uint32_t reg_lookupRuleName(const char *name);

// The rule-file spelling of a register, class or temporary class (the inverse
// of reg_lookupRuleName); writes at most size bytes including the terminator.
void reg_ruleName(uint32_t number, char *out, unsigned size);

#endif
