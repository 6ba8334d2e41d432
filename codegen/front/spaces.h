// Memory spaces of the code generator and their psects, and the start-up
// of the symbol tables.
#ifndef WEX_KOR_SPACES_H
#define WEX_KOR_SPACES_H

#include <cstdint>

struct vector;
struct memclass;
struct memspace;
struct dag_node;
struct dag_universe;

// A psect that objects of a space are written to.
struct psect_kind {
    const char *p_name;
    uint32_t p_kind;          // 2 byte psect, 1 bit psect
    const char *p_flags;      // flags text, null when not set yet
    uint32_t p_id;
    uint32_t p_delta;         // delta word of the initialiser image
    psect_kind *p_next;       // the bit psect chained behind a byte psect
};

// Psect identifiers of the data psects (bit variants add PSECT_BIT).
#ifdef CG_ZIM18
enum : uint32_t { PSECT_CSTACK = 34 };
#else
enum : uint32_t { PSECT_CSTACK = 23 };
#endif
enum : uint32_t { PSECT_BSS = PSECT_CSTACK + 1, PSECT_DATA = PSECT_CSTACK + 2, PSECT_IDATA = PSECT_CSTACK + 3,
                  PSECT_NV = PSECT_CSTACK + 4, PSECT_BIT = 0x1000 };

// v_flags bits (the target sets VS_BIGRAM and VS_BANKSEL; SFR spaces carry
// VS_NOPLACE and VS_ABS together).
// VS_SECTION marks the spaces storage choice makes for named sections, which
// never select a bank.
enum : uint32_t { VS_CSTACK = 0x1, VS_BIT = 0x2, VS_NOPLACE = 0x4, VS_CARVED = 0x8, VS_BIGRAM = 0x10, VS_BANKSEL = 0x20, VS_SECTION = 0x20,
                  VS_ABS = 0x40 };
// v_attrs bits, set by the target and data placement.
enum : uint32_t { VA_FAR = 0x4, VA_NOINIT = 0x200000, VA_J71 = 0x400000 };
// Psect identifier bits beside PSECT_BIT.
enum : uint32_t { PSECT_EEPROM = 0x2000, PSECT_BIGRAM = 0x4000 };

struct varspace {
    const char *v_name;
    varspace *v_parent;
    int32_t v_bank;
    uint32_t v_unitbits;
    psect_kind *v_cstack, *v_bss, *v_data, *v_idata, *v_nv;
    vector *v_place1;
    uint32_t v_count1;
    vector *v_place2;
    uint32_t v_count2;
    uint32_t v_qualbits;
    memclass *v_class;
    uint32_t v_size;
    uint32_t v_base;
    uint32_t v_used[7];
    dag_node *v_node;
    vector *v_children;
    uint32_t v_order;
    uint32_t v_flags;
    uint32_t v_serial;
    int32_t v_space;
    uint32_t v_attrs;
};

extern vector *space_list;        // varspace *, creation order until sorted
extern vector *space_list2;
extern vector *cstack_spaces;
extern vector *bit_spaces;
extern dag_universe *space_graph;
extern varspace *space_code, *space_data, *space_abs, *space_null, *space_stack;
extern uint64_t bankqual_mask;
// The device's memory description that symInit makes the RAM spaces from.
extern memspace *device_memspaces;
extern vector *switch_strategies;
// The variables to allocate (symbol *), and those of them at absolute
// addresses that data placement carves out of the spaces (made on first use).
extern vector *alloc_list;
extern vector *abs_vars;
struct symbol;
// Appends a variable to alloc_list; declAllocList answers the list.
void symDeclareAlloc(symbol *sym);
vector *declAllocList(void);
// Set once the absolute addresses were carved (which nests the spaces).
extern uint8_t spaces_carved;

varspace *varspaceNew(const char *name);
varspace *varspaceNewFull(const char *name, uint32_t unit_bits, varspace *parent, int32_t space, uint32_t flags);
varspace *varspaceFind(const char *name);
uint32_t spaceTotalBytes(const varspace *s);
void varspaceRecount(varspace *s);
void varspaceSortAll(void);
// The spaces whose v_qualbits equal the bits (none when there are none).
vector *varspaceForQual(uint32_t bits);
int varspaceCompare(const varspace *a, const varspace *b);
// The first run of decimal digits of a class name, else -3.
int32_t bankOfClassName(const char *name);
// Brings the nested totals up to date along the space-nesting graph.
void varspaceSumUsage(void);
// Nests the data spaces unless carving has done it already.
void varspaceNestOnce(void);
// Appends the absolute-address variables of alloc_list to abs_vars once each.
void symCollectAbsolute(void);
// The memory description of a loaded device: code, data RAM (banks, common
// RAM, the linear view of the enhanced mid-range) and EEPROM, as memory spaces
// and classes the way the linker sees them.
struct chipinfo;
memspace *spacesFromChip(const chipinfo *chip);

#endif
