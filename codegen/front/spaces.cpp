// Memory spaces and psects, and symInit, which sets up the tables, the basic
// types and the spaces before the first intermediate code is read.
#include "codegen/front/spaces.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "codegen/front/backend.h"
#include "device/chip.h"
#include "device/chipinfo.h"
#include "support/dag.h"
#include "device/lists.h"
#include "codegen/front/passes.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/datalists.h"
#include "support/memory.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Describes the device's memory as classes of address ranges and turns its RAM ranges into spaces,
// each with the psects that variables can be put in. spacesDescribeDevice has to run before
// symInit, because symInit walks device_memspaces to make the RAM spaces. symInit creates the
// lists, the fixed spaces and the RAM spaces, then sorts them and indexes them by qualifier before
// the target's setup runs. The same lists later serve usage totals and the collection of variables
// to allocate.
vector *space_list;
vector *space_list2;
// Holds byte and bit spaces alike, but only those whose v_cstack the target left in place.
vector *cstack_spaces;
vector *bit_spaces;
dag_universe *space_graph;
varspace *space_code, *space_data, *space_abs, *space_null, *space_stack;
// The union of the qualifier bits of the spaces listed, gathered by varspaceSortAll and cleared by
// symInit.
uint64_t bankqual_mask;
memspace *device_memspaces;
vector *switch_strategies;
vector *alloc_list;
// Stays null until symCollectAbsolute meets the first absolute variable.
vector *abs_vars;
uint8_t spaces_carved;

static uint32_t space_serial;
// Maps an exact qualifier mask to its spaces. It is a snapshot from varspaceSortAll, so spaces
// added or requalified later are not in it.
static std::map<uint32_t, vector *> *qual_index;

varspace *varspaceFind(const char *name)
{
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        varspace *s = static_cast<varspace *>(vec_get(space_list, i));
        if (std::strcmp(s->v_name, name) == 0)
            return s;
    }
    return nullptr;
}

varspace *varspaceNewFull(const char *name, uint32_t unit_bits, varspace *parent, int32_t space, uint32_t flags)
{
    // Names identify spaces in varspaceFind, so a second space with the same name would be
    // unreachable.
    if (varspaceFind(name))
        DB_ASSERT(!"varspaceFind(name) == NULL");
    varspace *s = static_cast<varspace *>(mem_alloc(sizeof(varspace)));
    *s = varspace{};
    s->v_name = sc_intern(name);
    s->v_parent = parent;
    // The same value that bankOfClassName answers for a name without digits: no bank.
    s->v_bank = -3;
    // Zero asks for the default of 8 bits, a byte-addressed space.
    s->v_unitbits = unit_bits ? unit_bits : 8;
    s->v_space = space;
    s->v_flags = flags;
    s->v_serial = ++space_serial;
    s->v_place1 = VEC_CREATE();
    s->v_place2 = VEC_CREATE();
    s->v_children = VEC_CREATE();
    vec_append(space_list, s);
    return s;
}

varspace *varspaceNew(const char *name) { return varspaceNewFull(name, 8, nullptr, 1, 0); }

uint32_t spaceTotalBytes(const varspace *s)
{
    const uint32_t *c = s->v_used;
    // Counts 2 and 3 are in bits and are rounded up separately: 9 bits take 2 bytes, and one bit
    // in each takes 2 bytes together. Count 6 is the children's share set by varspaceRecount.
    return c[0] + c[1] + (c[2] + 7) / 8 + (c[3] + 7) / 8 + c[4] + c[5] + c[6];
}

// Reads the children's totals as they stand, so children with children of their own must be
// recounted first.
void varspaceRecount(varspace *s)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < vec_size(s->v_children); i++)
        sum += spaceTotalBytes(static_cast<varspace *>(vec_get(s->v_children, i)));
    s->v_used[6] = sum;
}

// An explicit v_order decides first, then nesting, then size with the larger in front, and last
// the serial with the newer in front.
int varspaceCompare(const varspace *a, const varspace *b)
{
    if (a->v_order != b->v_order)
        return a->v_order < b->v_order ? -1 : 1;
    // A child goes before its parent, and a nested space before a top-level one.
    if (a->v_parent == b || (a->v_parent && !b->v_parent))
        return -1;
    if (b->v_parent == a || (b->v_parent && !a->v_parent))
        return 1;
    if (a->v_size != b->v_size)
        return a->v_size > b->v_size ? -1 : 1;
    if (a->v_serial != b->v_serial)
        return a->v_serial > b->v_serial ? -1 : 1;
    return 0;
}

static void sort_spaces(vector *v)
{
    std::vector<varspace *> items;
    for (uint32_t i = 0; i < vec_size(v); i++)
        items.push_back(static_cast<varspace *>(vec_get(v, i)));
    // Sorted in a copy and written back, so the vector object that others hold stays the same.
    std::stable_sort(items.begin(), items.end(),
                     [](const varspace *a, const varspace *b) { return varspaceCompare(a, b) < 0; });
    vec_clear(v);
    for (varspace *s : items)
        vec_append(v, s);
}

void varspaceSortAll(void)
{
    // Sorting comes before indexing because each index entry collects its spaces in list order.
    sort_spaces(space_list);
    sort_spaces(bit_spaces);
    sort_spaces(cstack_spaces);
    delete qual_index;
    qual_index = new std::map<uint32_t, vector *>;
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        varspace *s = static_cast<varspace *>(vec_get(space_list, i));
        // A space without qualifier bits cannot be selected by a qualifier and stays out of the
        // index.
        if (!s->v_qualbits)
            continue;
        bankqual_mask |= s->v_qualbits;
        // A reference into the map, so the vector made for a new mask is stored at once.
        vector *&entry = (*qual_index)[s->v_qualbits];
        if (!entry)
            entry = VEC_CREATE();
        vec_append(entry, s);
    }
}

// The mask must match as a whole: a space registered under bits 3 is not found by asking for 1.
// Null when nothing matches or before the first sort.
vector *varspaceForQual(uint32_t bits)
{
    if (!qual_index)
        return nullptr;
    auto it = qual_index->find(bits);
    return it == qual_index->end() ? nullptr : it->second;
}

void varspaceSumUsage(void)
{
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        varspace *top = static_cast<varspace *>(vec_get(space_list, i));
        // Starts only at top-level spaces that have children and a graph node; nested ones are
        // reached through them.
        if (top->v_parent || !vec_size(top->v_children) || !top->v_node)
            continue;
        vector *reach = dag_reachable(top->v_node, 0, 2);
        // A recount uses the totals of the children, so the result depends on the order in which
        // dag_reachable lists the nodes.
        for (uint32_t k = 0; k < vec_size(reach); k++)
            varspaceRecount(static_cast<varspace *>(static_cast<dag_node *>(vec_get(reach, k))->data));
        vec_destroy(reach);
    }
}

void varspaceNestOnce(void)
{
    if (!spaces_carved)
        varspaceNest();
}

// Declaring a symbol again does not give it a second entry.
void symDeclareAlloc(symbol *sym) { vec_addUnique(alloc_list, sym); }

vector *declAllocList(void) { return alloc_list; }

// Absolute variables are listed in addition and remain in alloc_list. Repeated calls add only new
// ones.
void symCollectAbsolute(void)
{
    for (uint32_t i = 0; i < vec_size(alloc_list); i++) {
        symbol *s = static_cast<symbol *>(vec_get(alloc_list, i));
        if (!(s->s_flags & SF_ABSOLUTE))
            continue;
        if (!abs_vars)
            abs_vars = VEC_CREATE();
        vec_addUnique(abs_vars, s);
    }
}

int32_t bankOfClassName(const char *name)
{
    // The first run of digits counts: "BANK12" gives 12 and "COMMON" gives -3.
    const char *p = name;
    while (*p && !(*p >= '0' && *p <= '9'))
        p++;
    if (!*p)
        return -3;
    int64_t n = 0;
    while (*p >= '0' && *p <= '9' && n < 0x7FFFFFFF)
        n = n * 10 + (*p++ - '0');
    return int32_t(n);
}

// fmt must hold one %s, which receives the space's name. The flags pointer is stored as given, so
// the text has to outlive the psect.
static psect_kind *psect_make(const char *fmt, const char *space_name, uint32_t kind, uint32_t id,
                              const char *flags)
{
    psect_kind *p = static_cast<psect_kind *>(mem_alloc(sizeof(psect_kind)));
    *p = psect_kind{};
    p->p_name = sc_printf(fmt, space_name);
    p->p_kind = kind;
    p->p_id = id;
    p->p_flags = flags;
    return p;
}

// One RAM space for the range [lo, hi] of a class, with its psects; a bit
// space gives the bit forms. Answers the space when the target keeps it.
static varspace *ram_space(const char *name, memclass *cls, int32_t number, uint32_t lo, uint32_t hi,
                           int32_t bank, varspace *byte_space)
{
    // Passing a byte space asks for the bit form, which becomes its child with a unit of 1 bit.
    const bool bit = byte_space != nullptr;
    varspace *s = bit ? varspaceNewFull(name, 1, byte_space, number, VS_BIT) : varspaceNew(name);
    s->v_space = number;
    s->v_base = lo;
    s->v_class = cls;
    // hi is the last address, not one past it: 0x20 to 0x7F gives 0x60 bytes. The bit form gets
    // the same figure.
    s->v_size = hi + 1 - lo;
    s->v_bank = bank;
    // The class's width field serves as the qualifier mask here.
    s->v_qualbits = cls->width;
    const char *flags = bit ? sc_printf("class=%s,bit,space=%d,noexec", cls->name, number)
                            : sc_printf("class=%s,space=%d,noexec", cls->name, number);
    const uint32_t kind = bit ? 1 : 2, idbits = bit ? uint32_t(PSECT_BIT) : 0u;
    const char *pre = bit ? "bit" : "";
    // Formatted in two steps: the prefix goes in first and "%%s" survives as "%s" for the space's
    // name, giving "cstackBANK0" for the byte space BANK0.
    s->v_cstack = psect_make(sc_printf("%scstack%%s", pre), s->v_name, kind, PSECT_CSTACK | idbits, flags);
    s->v_bss = psect_make(sc_printf("%sbss%%s", pre), s->v_name, kind, PSECT_BSS | idbits, flags);
    s->v_data = psect_make(sc_printf("%sdata%%s", pre), s->v_name, kind, PSECT_DATA | idbits, flags);
    // Initial values belong to program memory, hence the CODE class. The byte form's flags wait
    // until the target has adjusted the space, because they include p_delta.
    s->v_idata = psect_make(sc_printf("%sidata%%s", pre), s->v_name, kind, PSECT_IDATA | idbits,
                            bit ? sc_intern("class=CODE,space=0,noexec") : nullptr);
    s->v_nv = psect_make(sc_printf("%snv%%s", pre), s->v_name, kind, PSECT_NV | idbits, flags);
    // A space the target refuses must leave space_list again, since varspaceNewFull has already
    // entered it.
    if (!space_targetAdjust(s, cls)) {
        vec_remove(space_list, s);
        return nullptr;
    }
    // Tested after the hook, so a space without this psect is not offered for stack data.
    if (s->v_cstack) {
        s->v_flags |= VS_CSTACK;
        vec_append(cstack_spaces, s);
    }
    // Fills in the flags only where none are set, so a text already present is kept.
    if (!s->v_idata->p_flags)
        s->v_idata->p_flags = sc_printf("class=CODE,space=%d,delta=%u,noexec", 0, s->v_idata->p_delta);
    return s;
}

static void chain(psect_kind *byte, psect_kind *bit)
{
    // Either side may lack the psect, in which case there is nothing to link.
    if (!byte || !bit)
        return;
    // Appends at the end, so psects already linked to the byte psect are not lost.
    while (byte->p_next)
        byte = byte->p_next;
    byte->p_next = bit;
}

static void ram_spaces(void)
{
    for (memspace *ms = device_memspaces; ms; ms = ms->next)
        for (memclass *cls = ms->classes; cls; cls = cls->next) {
            if (!class_isBankRam(cls))
                continue;
            const int32_t bank = bankOfClassName(cls->name);
            unsigned k = 0;
            for (memrange *r = cls->ranges; r; r = r->next, k++) {
                // Space names must be unique, so further ranges of a class get a suffix: BANK0,
                // then BANK0_1.
                const char *name = k == 0 ? cls->name : sc_printf("%s_%u", cls->name, k);
                varspace *s = ram_space(name, cls, int32_t(ms->number), r->lo, r->hi, bank, nullptr);
                // Without the byte space there is no parent for a bit space, so a refusal drops
                // both.
                if (!s || !class_holdsBits(cls))
                    continue;
                varspace *b = ram_space(sc_printf("BIT%s", s->v_name), cls, int32_t(ms->number), r->lo, r->hi,
                                        bank, s);
                if (!b)
                    continue;
                // After linking, a walk along p_next from a byte psect also reaches its bit
                // counterpart.
                chain(s->v_cstack, b->v_cstack);
                chain(s->v_bss, b->v_bss);
                chain(s->v_data, b->v_data);
                chain(s->v_idata, b->v_idata);
                chain(s->v_nv, b->v_nv);
                vec_append(bit_spaces, b);
            }
        }
}

void symInit(void)
{
    symTablesInit();
    switch_strategies = VEC_CREATE();
    // The lists must exist before the first varspaceNewFull, which appends to space_list.
    space_list = VEC_CREATE();
    space_list2 = VEC_CREATE();
    space_graph = dag_createUniverse(nullptr);
    cstack_spaces = VEC_CREATE();
    bit_spaces = VEC_CREATE();
    space_serial = 0;
    bankqual_mask = 0;
    alloc_list = VEC_CREATE();
    abs_vars = nullptr;
    // Lets varspaceNestOnce nest the newly made spaces.
    spaces_carved = 0;
    pointGraphInit();
    dataListsInit();
    space_code = varspaceNewFull("CODE", 8, nullptr, 0, 0);
    space_data = varspaceNewFull("DATA", 8, nullptr, 1, 0);
    space_abs = varspaceNewFull("ABS", 8, nullptr, 1, VS_ABS);
    space_null = varspaceNewFull("NULL", 8, nullptr, -1, 0);
    // Nested in DATA, so space_data has to be made first.
    space_stack = varspaceNewFull("STACK", 8, space_data, 1, 0);
    struct_pack = 0;
    typeInitBasics();
    ram_spaces();
    // Gives target_setup sorted lists and a working varspaceForQual.
    varspaceSortAll();
    target_setup();
    // The target's setup has to register at least one strategy.
    if (vec_size(switch_strategies) == 0)
        DB_ASSERT(!"vec_size(switch_strategies) != 0");
}

// ---- the device's memory description -------------------------------------------

static memclass *add_class(memspace **spaces, const char *space_name, uint32_t number, const char *cls_name,
                           uint32_t qualbits)
{
    memspace tmpl{};
    tmpl.name = tmpl.name2 = sc_intern(space_name);
    tmpl.number = number;
    // Finds the space by its description or adds it, so repeated calls for "DATA" collect their
    // classes in one space.
    memspace *ms = space_find_or_add(spaces, &tmpl);
    return class_find_or_add(ms, sc_intern(cls_name), 0, 0, 0, qualbits);
}

// The bank qualifier that selects objects of a bank (banks 0 to 3 have one).
static uint32_t bank_qual(uint32_t bank) { return bank <= 3 ? uint32_t(QUAL_BANK0 << bank) : 0u; }

// Null without a chip, or when the chip lists no memory; ram_spaces then makes no spaces.
memspace *spacesFromChip(const chipinfo *chip)
{
    memspace *spaces = nullptr;
    if (!chip)
        return spaces;
    const zim1x_chip &z = chip->c_chip.zim1x;
    if (isZIM18(chip)) {
        if (z.romend)
            class_add_range(add_class(&spaces, "CODE", 0, "CODE", uint32_t(QUAL_CONST)), MEM_RANGES, 0, z.romend, 0);
        // The access bank's RAM part is the common RAM of the high-end cores.
        if (z.common.lo || z.common.hi)
            class_add_range(add_class(&spaces, "DATA", 1, "COMMON", uint32_t(QUAL_NEAR)), MEM_RANGES, z.common.lo,
                            z.common.hi, 0);
        for (uint32_t i = 0; i < vec_size(z.gprbanks); i++) {
            const memrange *r = static_cast<const memrange *>(vec_get(z.gprbanks, i));
            // High-end banks are 256 bytes, so the bank is the address above its low byte: 0x300
            // lies in bank 3.
            const uint32_t bank = r->lo >> 8;
            class_add_range(add_class(&spaces, "DATA", 1, sc_printf("BANK%u", bank), bank_qual(bank)), MEM_RANGES,
                            r->lo, r->hi, 0);
        }
    } else {
        // Ranges include their last address, hence one less than the size; zero is tested first so
        // that the subtraction cannot wrap.
        if (z.romsize)
            class_add_range(add_class(&spaces, "CODE", 0, "CODE", uint32_t(QUAL_CONST)), MEM_RANGES, 0,
                            z.romsize - 1, 0);
        for (uint32_t i = 0; i < vec_size(z.rambank); i++) {
            const memrange *r = static_cast<const memrange *>(vec_get(z.rambank, i));
            // Taken from the address where the bank size is known, so skipped banks keep their
            // numbers: 0x120 with banks of 0x80 is bank 2. Otherwise the position in the list has
            // to do.
            const uint32_t bank = z.banksize ? r->lo / z.banksize : i;
            class_add_range(add_class(&spaces, "DATA", 1, sc_printf("BANK%u", bank), bank_qual(bank)), MEM_RANGES,
                            r->lo, r->hi, 0);
        }
        // Common RAM is one block seen at the same offset in every bank: its
        // mirrors are not memory of their own.
        if (vec_size(z.commonram)) {
            const memrange *r = static_cast<const memrange *>(vec_get(z.commonram, 0));
            class_add_range(add_class(&spaces, "DATA", 1, "COMMON", uint32_t(QUAL_NEAR)), MEM_RANGES, r->lo, r->hi, 0);
        }
        // The enhanced mid-range sees the banks' general-purpose RAM as one
        // linear block as well.
        const uint32_t linear = chip_linearBankSize(chip) * vec_size(z.rambank);
        // A zero length would end the range before it starts. Four banks of 80 bytes give 320,
        // ending at linearbase + 319.
        if (chip_isEMidrange(chip) && linear)
            class_add_range(add_class(&spaces, "DATA", 1, "BIGRAM", 0), MEM_RANGES, z.linearbase,
                            z.linearbase + linear - 1, 0);
    }
    // EEPROM data is addressed from 0 whatever address the hex file gives it.
    if (z.eeprom.hi > z.eeprom.lo)
        class_add_range(add_class(&spaces, "EEDATA", 3, "EEDATA", 0), MEM_RANGES, 0, z.eeprom.hi - z.eeprom.lo, 0);
    return spaces;
}

void spacesDescribeDevice(const chipinfo *chip, memspace *specs)
{
    // A description passed in replaces the chip's own entirely; the two are not merged.
    device_memspaces = specs ? specs : spacesFromChip(chip);
}
