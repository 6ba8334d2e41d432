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

// v_flags bits.
enum : uint32_t { VS_CSTACK = 0x1, VS_BIT = 0x2, VS_NOPLACE = 0x4, VS_ABS = 0x40 };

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

#endif
