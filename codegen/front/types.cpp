// Types: parsing of type strings, derivation, sizes, layout and comparison.
#include "codegen/front/types.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "support/alert.h"
#include "codegen/front/backend.h"
#include "device/chipinfo.h"
#include "device/cmode.h"
#include "codegen/front/main.h"
#include "support/memory.h"
#include "codegen/front/pointgraph.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "support/vector.h"
#include "support/wexdebug.h"
#include "codegen/front/wholeprog.h"

#ifdef CG_ZIM18
// Builds and examines types as chains of ctype records, each level leading through t_sub to the
// one below, with qualifiers in a wrapper level of their own. typeInitBasics has to run first,
// because the parser, typeFindBasic and the shared type pointers use the records it makes.
// typeFromString then builds chains with typeQualify and typeDerive, and the size, comparison and
// layout functions walk them. Records are shared between chains, so adding or removing a qualifier
// yields a new record, while the typeSet functions for dimension and pointer attribute write in
// place. Pointer sizes depend on whether pointGraphCompleted is set.
const uint64_t QUAL_CONST = 0x200000;
#else
const uint64_t QUAL_CONST = 0x400000;
#endif

// The columns are name, size in bytes, alignment and arithmetic class. Row order matters:
// typeFindBasic takes the first row that fits, so 2 signed bytes give "i" and not "s" or "x", and
// basic_records uses the same index.
const basic_type_row basic_types[] = {
    {"i", 2, 0, 1},  {"s", 2, 0, 1},  {"c", 1, 0, 1},   {"l", 4, 0, 1},   {"o", 8, 0, 1},
    {"ui", 2, 0, 2}, {"us", 2, 0, 2}, {"uc", 1, 0, 2},  {"ul", 4, 0, 2},  {"uo", 8, 0, 2},
    {"f", 3, 0, 3},  {"d", 3, 0, 3},  {"x", 2, 0, 1},   {"ux", 2, 0, 2},  {"nx", 1, 0, 1},
    {"unx", 1, 0, 2}, {"a", 1, 0, 4}, {"b", 0, 0, 4},   {"v", 1, 0, 0},   {"m", 3, 0, 1},
    {"um", 3, 0, 2},
#ifdef CG_ZIM18
    // Pointer differences over the 3-byte address space of the high-end cores.
    {"fx", 3, 0, 1}, {"ufx", 3, 0, 2},
#endif
};
const unsigned basic_types_count = sizeof basic_types / sizeof basic_types[0];

static const uint32_t ALL = 0xFFFFFFFF;
#ifdef CG_ZIM18
// get_qual takes the first row of a letter whose mask is not zero, so the order of rows with the
// same letter counts: 'E' passes over its zero-mask row and gives 0x4000002. Rows may share a
// mask, as interrupt and __irq share 0x10; the qualifier dump then picks by the arch and modes
// columns. The row with a null name ends each walk and must stay last.
const qual_row qual_table[] = {
    {"__big_endian", '0', 0, ALL, 0x80, "0", 0, 1440},
    {"const", 'C', 0x200000, ALL, ALL, "u", 0, 0},
    {"volatile", 'V', 0x2, ALL, ALL, "", 0x100, 0},
    {"near", 'N', 0x8, ALL, ALL, "_", 1, 0},
    {"interrupt", 'I', 0x10, ALL, ALL, "_", 0, 0},
    {"__irq", 'I', 0x10, ALL, 0x80, "", 0, 0},
    {"__fiq", 'K', 0x200, ALL, 0x80, "", 0, 0},
    {"persistent", 'S', 0x20, ALL, ALL, "_", 0, 0},
    {"__no_init", 'S', 0x20, ALL, 0x80, "", 0, 0},
    {"inline", 'T', 0x100, ALL, ALL, "_", 0, 0},
    {"__pack", 'Q', 0x2000000, ALL, 0x41, "", 0, 0},
    {"reentrant", 'R', 0x40, ALL, ALL, "_", 0, 0},
    {"software", 'R', 0x40, ALL, ALL, "_", 0, 0},
    {"nonreentrant", 'J', 0x400, ALL, ALL, "_", 0, 0},
    {"compiled", 'J', 0x400, ALL, ALL, "_", 0, 0},
    {"__discrete", 'U', 0x800, ALL, ALL, "", 0, 0},
    {"__minvqm", 'A', 0x1000, ALL, ALL, "x", 0, 0},
    {"eeprom", 'E', 0, ALL, ALL, "_0", 0, 1479},
    {"eeprom", 'E', 0x4000002, ALL, ALL, "_", 0, 0},
    {"low_priority", 'L', 0x2000, ALL, ALL, "_", 0, 0},
    {"high_priority", 'H', 0x4000, ALL, ALL, "_", 0, 0},
    {"__invariant", '0', 0, ALL, ALL, "0", 0, 1512},
    {"__stable", '0', 0, ALL, ALL, "0", 0, 1512},
    {"restrict", '0', 0, ALL, 0x41, "0", 0, 0},
    {"bank0", 'W', 0x8000, ALL, ALL, "_s", 1, 0},
    {"bank1", 'X', 0x10000, ALL, ALL, "_s", 1, 0},
    {"bank2", 'Y', 0x20000, ALL, ALL, "_s", 1, 0},
    {"bank3", 'Z', 0x40000, ALL, ALL, "_s", 1, 0},
    {"bdata", 'B', 0x100000, ALL, 0x1, "_", 1, 0},
    {"far", 'F', 0x4, ALL, ALL, "u_", 0, 0},
    {"rom", 'P', 0x400000, ALL, 0x6, "u", 1, 0},
    {"ram", 'M', 0x800000, ALL, 0x6, "u", 1, 0},
    {"__rom", 'P', 0x400000, ALL, 0x41, "u", 0, 0},
    {"__ram", 'M', 0x800000, ALL, 0x41, "u", 0, 0},
    {"overlay", 'O', 0x1000000, ALL, 0x6, "", 0, 0},
    {nullptr, 0, 0, 0, 0, nullptr, 0, 0},
};
#else
// Letters and masks differ from the table above, so a mask is only meaningful within one build:
// 'C' is 0x400000 here and 0x200000 there, and QUAL_CONST has to change together with that row.
// The two const rows, 'D' and 'C', have the same mask, so the mask alone does not tell which
// letter set it.
const qual_row qual_table[] = {
    {"const", 'D', 0x400000, ALL, ALL, "", 0x100, 0},
    {"volatile", 'V', 0x2, ALL, ALL, "", 0x100, 0},
    {"far", 'F', 0x4, ALL, ALL, "_", 0, 0},
    {"near", 'N', 0x8, ALL, ALL, "_", 1, 0},
    {"interrupt", 'I', 0x10, ALL, ALL, "_", 0, 0},
    {"__irq", 'I', 0x10, ALL, 0x80, "", 0, 0},
    {"__fiq", 'K', 0x200, ALL, 0x80, "", 0, 0},
    {"persistent", 'S', 0x20, ALL, ALL, "_", 0, 0},
    {"__no_init", 'S', 0x20, ALL, 0x80, "", 0, 0},
    {"inline", 'T', 0x100, ALL, ALL, "_", 0, 0},
    {"__pack", 'Q', 0x800000, ALL, 0x41, "", 0, 0},
    {"__big_endian", '0', 0, ALL, 0x80, "0", 0, 1440},
    {"nonreentrant", 'J', 0x400, ALL, ALL, "_", 0, 0},
    {"compiled", 'J', 0x400, ALL, ALL, "_", 0, 0},
    {"__discrete", 'U', 0x800, ALL, ALL, "", 0, 0},
    {"eeprom", 'E', 0, ALL, ALL, "_0", 0, 1479},
    {"eeprom", 'E', 0x200002, ALL, ALL, "_", 0, 0},
    {"low_priority", 'L', 0x2000, ALL, ALL, "_", 0, 0},
    {"high_priority", 'H', 0x4000, ALL, ALL, "_", 0, 0},
    {"__minvqm", 'A', 0x1000, ALL, ALL, "x", 0, 0},
    {"__invariant", '0', 0, ALL, ALL, "0", 0, 1512},
    {"__stable", '0', 0, ALL, ALL, "0", 0, 1512},
    {"restrict", '0', 0, ALL, 0x41, "0", 0, 0},
    {"control", 'W', 0x8000, 0x7, ALL, "ir_", 0, 0},
    {"bank0", 'P', 0x10000, ALL, ALL, "_s", 1, 0},
    {"bank1", 'X', 0x20000, ALL, ALL, "_s", 1, 0},
    {"bank2", 'Y', 0x40000, ALL, ALL, "_s", 1, 0},
    {"bank3", 'Z', 0x80000, ALL, ALL, "_s", 1, 0},
    {"fastcall", 'T', 0x100000, 0x7, ALL, "i_", 0, 0},
    {"const", 'C', 0x400000, ALL, ALL, "u", 0, 0},
    {"reentrant", 'R', 0x40, 0x30, ALL, "_", 0, 0},
    {"reentrant", 'R', 0, 0xF, ALL, "_0", 0, 1463},
    {"__rom", 'B', 0x1000000, ALL, 0x41, "u", 0, 0},
    {"__ram", 'M', 0x2000000, ALL, 0x41, "u", 0, 0},
    {nullptr, 0, 0, 0, 0, nullptr, 0, 0},
};
#endif
// The closing null row is not counted.
const unsigned qual_table_count = sizeof qual_table / sizeof qual_table[0] - 1;

// Null until typeInitBasics has run; afterwards they can be compared by address, as type_of_name
// does for the long long types.
ctype *type_void, *type_char, *type_uchar, *type_int, *type_long, *type_ulong, *type_ll, *type_ull,
    *type_x, *type_ux, *type_float, *type_double, *type_bit, *type_string;
// An alignment mask and not a byte count: 0 packs members to the byte, 1 allows rounding up to
// even offsets.
uint8_t struct_pack;
// While this is zero, typeCheckPtrConv accepts every conversion.
uint8_t ptrconv_check;

// The type records of the basic-type rows, in row order.
static ctype *basic_records[sizeof basic_types / sizeof basic_types[0]];

// The record starts out cleared. Only function, struct and enum types get a list of their own, for
// parameters or members, so t_list must not be used on the other kinds.
ctype *typeNew(uint32_t kind)
{
    ctype *t = static_cast<ctype *>(mem_alloc(sizeof(ctype)));
    *t = ctype{};
    t->t_item = kind;
    if (kind == T_FTN || kind == T_STRUCT || kind == T_ENUM)
        t->t_list = VEC_CREATE();
    return t;
}

// Enters each basic type as a type name in the symbol table, which is how type_of_name later finds
// it: the letters of a type text are looked up as ordinary symbols. The shared pointers are
// fetched by name after the loop, and type_string comes last because it is built on type_char.
void typeInitBasics(void)
{
    for (unsigned i = 0; i < basic_types_count; i++) {
        symbol *s = symFindOrAdd(basic_types[i].name);
        ctype *t = typeNew(T_BASIC);
        t->t_name = s->s_lexname;
        t->t_size = basic_types[i].size;
        t->t_align = basic_types[i].align;
        t->t_arith = uint8_t(basic_types[i].arith);
        s->s_class = TYPENAME;
        s->s_type = t;
        s->s_flags |= SF_BASICNAME;
        basic_records[i] = t;
    }
    auto get = [](const char *name) { return symFindOrAdd(name)->s_type; };
    type_long = get("l");
    type_double = get("d");
    type_bit = get("b");
    type_void = get("v");
    type_char = get("c");
    type_uchar = get("uc");
    type_x = get("x");
    type_float = get("f");
    type_ux = get("ux");
    type_ulong = get("ul");
    type_ll = get("o");
    type_ull = get("uo");
    type_int = get("i");
    type_string = typeQualify(type_char, QUAL_CONST);
}

static bool is_qualified(const ctype *t) { return t && t->t_item == T_QUALIFIED; }

// Takes off a single wrapper. That is enough as long as wrappers are made by typeQualify, which
// merges the bits of an existing wrapper instead of stacking a second one.
ctype *typeUnqual(ctype *t) { return is_qualified(t) ? t->t_sub : t; }
uint64_t typeQualMask(const ctype *t) { return is_qualified(t) ? t->t_qual : 0; }

// One qualified wrapper is looked through; a second one is a broken type.
static const ctype *unwrap_once(const ctype *t, unsigned msg)
{
    if (is_qualified(t)) {
        t = t->t_sub;
        if (is_qualified(t)) {
            alert_msg(msg);
            return nullptr;
        }
    }
    return t;
}

// The given type is never changed. When it already has all the bits it is returned as it is;
// otherwise a new wrapper over the bare type takes the union of old and new bits. Adding 0x400000
// to a type that has 0x2 gives one wrapper with 0x400002, not two wrappers.
ctype *typeQualify(ctype *t, uint64_t bits)
{
    if (!bits || !t)
        return t;
    if (is_qualified(t) && (t->t_qual & bits) == bits)
        return t;
    ctype *base = typeUnqual(t);
    ctype *w = typeNew(T_QUALIFIED);
    w->t_sub = base;
    w->t_flags = base->t_flags & TF_INHERIT;
    w->t_align = base->t_align;
    w->t_qual = bits | typeQualMask(t);
    return w;
}

// The counterpart of typeQualify: a new wrapper is made only if some bits go and some stay. When
// no bit stays the bare type is returned, so a wrapper with an empty mask does not arise here.
ctype *typeUnqualify(ctype *t, uint64_t bits)
{
    if (!is_qualified(t))
        return t;
    uint64_t rest = t->t_qual & ~bits;
    if (!rest)
        return t->t_sub;
    if (rest == t->t_qual)
        return t;
    ctype *w = typeNew(T_QUALIFIED);
    w->t_sub = t->t_sub;
    w->t_flags = t->t_sub->t_flags & TF_INHERIT;
    w->t_align = t->t_sub->t_align;
    w->t_qual = rest;
    return w;
}

ctype *typeDerive(ctype *base, uint32_t kind)
{
    ctype *t = typeNew(kind);
    if (kind != T_PTR && kind != T_FTN && kind != T_ARRAY && kind != T_QUALIFIED) {
        alert_msg(1094);
        return t;
    }
    // The flags in TF_INHERIT travel upwards from the base when the level is made. Changing them
    // in the base later does not reach the levels already built on it.
    uint64_t inherited = base ? base->t_flags & TF_INHERIT : 0;
    switch (kind) {
    case T_PTR: {
        t->t_sub = base;
        t->t_flags = inherited | TF_PTR;
        t->t_ptrattr = 2;
        const ctype *target = typeUnqual(base);
        const bool to_function = target && target->t_item == T_FTN;
        if (to_function)
            t->t_flags |= TF_FTNPTR;
#ifdef CG_ZIM18
        t->t_size = to_function ? code_ptrSize() : fptr_size18();
#else
        // Before the pointer graph is complete a data pointer counts 2 bytes, afterwards it starts
        // at 1 and typeSetPointerSize puts in the size its node asks for. Function pointers do not
        // depend on the graph here.
        t->t_size = to_function ? ptr_defaultSize() : pointGraphCompleted ? 1 : 2;
#endif
        break;
    }
    case T_FTN:
        t->t_sub = base;
        t->t_flags = inherited;
        break;
    case T_ARRAY:
        // Qualifiers of an element move outside the array: an array of const char becomes a const
        // wrapper over an array of plain char. typeSetDim and typeSub rely on this, as they look
        // through one wrapper and then expect the array itself.
        if (is_qualified(base)) {
            ctype *arr = typeDerive(base->t_sub, T_ARRAY);
            return typeQualify(arr, base->t_qual);
        }
        t->t_sub = base;
        t->t_flags = inherited;
        t->t_align = base ? base->t_align : 0;
        break;
    default:
        t->t_sub = base;
        t->t_flags = inherited;
        t->t_align = base ? base->t_align : 0;
        break;
    }
    return t;
}

// After the alert for a type with nothing below it, type_void is returned in place of null, so
// callers can go on without a test once the basic types exist.
ctype *typeSub(ctype *t)
{
    ctype *u = typeUnqual(t);
    if (u && (u->t_item == T_PTR || u->t_item == T_FTN || u->t_item == T_ARRAY) && u->t_sub)
        return u->t_sub;
    alert_msg(1095);
    return type_void;
}

// Copies the levels from the top down to the first pointer, which is derived anew and so gets the
// default size and attribute of the present phase. What the pointer points to, as well as basic,
// struct and enum types, is shared with the original and not copied.
ctype *typeCopyFresh(ctype *t)
{
    if (!t)
        return t;
    if (t->t_item == T_PTR)
        return typeDerive(t->t_sub, T_PTR);
    if (t->t_item != T_FTN && t->t_item != T_ARRAY && t->t_item != T_QUALIFIED)
        return t;
    // A new level over a copy of the level below; it inherits that copy's
    // flags and keeps the fields of the level it copies.
    ctype *c = typeNew(t->t_item);
    c->t_sub = typeCopyFresh(t->t_sub);
    c->t_flags = c->t_sub ? c->t_sub->t_flags & TF_INHERIT : 0;
    if (t->t_item == T_FTN) {
        // The copy gives up its own empty list and uses the parameter list of the original. A
        // parameter added through one of them shows in both, and the list must not be destroyed
        // through either while the other is in use.
        vec_destroy(c->t_list);
        c->t_list = t->t_list;
        c->t_dim = t->t_dim & 0xFF;
    } else {
        c->t_dim = t->t_dim;
        c->t_qual = t->t_qual;
        c->t_align = t->t_align;
    }
    return c;
}

// Writes in place, so every holder of this array record sees the new dimension.
void typeSetDim(ctype *t, uint32_t n)
{
    ctype *u = typeUnqual(t);
    if (u && u->t_item == T_ARRAY)
        u->t_dim = n;
    else
        DB_ASSERT(!"tt->t_item == T_ARRAY");
}

// Multiplies the dimensions on the way down and ends at the first level with a size of its own.
// For an array of 3 arrays of 4 "i", the factor goes 1, 3, 12 and the result is 12 * 2 = 24. A
// function counts as its return type, and an array whose dimension is still 0 gives 0.
uint32_t typeSize(const ctype *t)
{
    uint64_t factor = 1;
    while (t) {
        if (is_qualified(t)) {
            t = t->t_sub;
            if (is_qualified(t)) {
                alert_msg(1104);
                return 0;
            }
            continue;
        }
        switch (t->t_item) {
        case T_PTR:
        case T_BASIC:
        case T_STRUCT:
        case T_ENUM:
            return uint32_t(factor * t->t_size);
        case T_ARRAY:
            factor *= t->t_dim;
            t = t->t_sub;
            break;
        case T_FTN:
            t = t->t_sub;
            break;
        default:
            return 0;
        }
    }
    return 0;
}

uint32_t typeAlign(const ctype *t) { return t ? t->t_align : 0; }

// A pointer counts as unsigned. The 0 returned for structs, arrays and functions is also the class
// of "v", so it does not prove that a type is void.
uint8_t typeArith(const ctype *t)
{
    t = unwrap_once(t, 1096);
    if (!t)
        return 0;
    if (t->t_item == T_PTR)
        return ARITH_UNSIGNED;
    if (t->t_item == T_BASIC || t->t_item == T_ENUM)
        return t->t_arith;
    return 0;
}

bool typeIsIntegral(const ctype *t)
{
    t = unwrap_once(t, 1096);
    if (!t || (t->t_item != T_BASIC && t->t_item != T_ENUM))
        return false;
    // Signed, unsigned and bit classes pass; class 3, the floating types, and class 0, void, do
    // not.
    return t->t_arith == 1 || t->t_arith == 2 || t->t_arith == 4;
}

bool typeIsBit(const ctype *t)
{
    const ctype *u = typeUnqual(const_cast<ctype *>(t));
    // The size test matters: "a" has the bit class too but takes 1 byte, and only "b" with size 0
    // counts as a bit.
    return u && u->t_item == T_BASIC && u->t_arith == ARITH_BIT && u->t_size == 0;
}

// The pointer below qualified wrappers and function levels.
static ctype *pointer_level(ctype *t)
{
    while (t && (t->t_item == T_QUALIFIED || t->t_item == T_FTN))
        t = t->t_sub;
    if (!t || t->t_item != T_PTR) {
        alert_msg(1104);
        return nullptr;
    }
    return t;
}

uint32_t typePointerAttr(const ctype *t)
{
    ctype *p = pointer_level(const_cast<ctype *>(t));
    return p ? p->t_ptrattr : 0;
}

void typeSetPointerAttr(ctype *t, uint32_t v)
{
    if (ctype *p = pointer_level(t))
        p->t_ptrattr = v;
}

// Does nothing until the pointer graph is complete. When the size differs, the result is a fresh
// copy and the given type keeps its old size, so the caller has to store the returned type.
// Function pointers are left alone.
ctype *typeSetPointerSize(ctype *t, ptrnode *node)
{
    if (!pointGraphCompleted || !node)
        return t;
    // A function's node stands for the function, not for what it returns:
    // its returned pointer is sized by its prototype's node (nodeId).
    const ctype *u = typeUnqual(t);
    if (u && u->t_item == T_FTN)
        return t;
    ctype *p = typeStripFtnArray(typeUnqual(t));
    if (!p || p->t_item != T_PTR || (p->t_flags & TF_FTNPTR))
        return t;
    const unsigned size = pointSize(node);
    if (size == typeSize(t))
        return t;
    ctype *copy = typeCopyFresh(t);
    ctype *q = copy;
    while (q && (q->t_item == T_FTN || q->t_item == T_ARRAY || q->t_item == T_QUALIFIED))
        q = q->t_sub;
    if (!q || q->t_item != T_PTR) {
        alert_msg(1104);
        return t;
    }
    q->t_size = size;
    return copy;
}

// Unlike typeSetPointerSize this writes into the pointer record itself, so the new size shows in
// every type that shares it.
void typeSetPointerSizeDeep(ctype *t, uint32_t size)
{
    if (!pointGraphCompleted)
        return;
    while (t && (t->t_item == T_FTN || t->t_item == T_ARRAY || t->t_item == T_QUALIFIED))
        t = t->t_sub;
    if (t && t->t_item == T_PTR)
        t->t_size = size;
}

// Qualifiers are taken off at each array level too, so a pointer behind wrapped arrays is still
// found.
bool typeIsPtrThroughArrays(const ctype *t)
{
    t = typeUnqual(const_cast<ctype *>(t));
    while (t && t->t_item == T_ARRAY)
        t = typeUnqual(t->t_sub);
    return t && t->t_item == T_PTR;
}

// Stops at a qualified wrapper, so callers such as typeLayout take the outer wrapper off first.
ctype *typeStripFtnArray(ctype *t)
{
    while (t && (t->t_item == T_FTN || t->t_item == T_ARRAY))
        t = t->t_sub;
    return t;
}

ctype *typePtrArrayBase(ctype *t)
{
    while (t && (t->t_item == T_PTR || t->t_item == T_ARRAY))
        t = t->t_sub;
    return t;
}

ctype *typeStripPtrs(ctype *t)
{
    while (t && t->t_item == T_PTR)
        t = t->t_sub;
    return t;
}

static ctype *member_owner(ctype *t)
{
    ctype *u = typeUnqual(t);
    if (u && (u->t_item == T_STRUCT || u->t_item == T_ENUM))
        return u;
    DB_ASSERT(!"tt->t_item == T_STRUCT || tt->t_item == T_ENUM");
    return nullptr;
}

symbol *typeMemberFirst(ctype *t)
{
    ctype *u = member_owner(t);
    return u ? static_cast<symbol *>(vec_first(u->t_list)) : nullptr;
}

// The position of the walk is kept with the member list and not by the caller, so two walks over
// one type must not overlap; use typeMemberAt for nested loops. When the members run out the walk
// is closed here, and typeMemberEnd is needed only by a caller that leaves early.
symbol *typeMemberNext(ctype *t)
{
    ctype *u = member_owner(t);
    if (!u)
        return nullptr;
    if (vec_iterHasNext(u->t_list))
        return static_cast<symbol *>(vec_iterNext(u->t_list));
    vec_iterEnd(u->t_list, 0);
    return nullptr;
}

void typeMemberEnd(ctype *t)
{
    if (ctype *u = member_owner(t))
        vec_iterEnd(u->t_list, 0);
}

symbol *typeMemberAt(ctype *t, uint32_t i)
{
    ctype *u = member_owner(t);
    if (!u || i >= vec_size(u->t_list))
        return nullptr;
    return static_cast<symbol *>(vec_get(u->t_list, i));
}

// Does not look through a wrapper, as typeMemberAt does: a qualified struct counts as 0 members,
// so take the wrapper off with typeUnqual before calling.
uint32_t typeMemberCount(const ctype *t)
{
    if (!t || (t->t_item != T_STRUCT && t->t_item != T_ENUM))
        return 0;
    return vec_size(t->t_list);
}

// Compares the identity of the member lists, not their contents. Two structs with equal members in
// separate lists are not the same tag; use typeEqual for that question.
bool typeSameTag(const ctype *t1, const ctype *t2)
{
    return t1 && t2 && t1->t_item == T_STRUCT && (t2->t_item == T_STRUCT || t2->t_item == T_ENUM) &&
           t1->t_list == t2->t_list;
}

// A letter without a usable row gives 0, which adds nothing to a mask, so typeFromString passes
// over unknown letters without an alert.
uint32_t get_qual(char letter)
{
    for (const qual_row *q = qual_table; q->name; q++)
        if (q->letter == letter && q->mask)
            return q->mask;
    return 0;
}

static bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static ctype *type_of_name(const char *text)
{
    symbol *s = symFindOrAdd(text);
    ctype *t = s->s_type;
    if (t && (t == type_ll || t == type_ull)) {
        // Bit 1 of longlong_flags permits the 8-byte types. Without it, a use of them is reported
        // once and replaced by the 4-byte type of the same sign; with it, bit 2 records that one
        // was really used.
        if (!(longlong_flags & 1)) {
            alert_msg_once(1516);
            return t == type_ll ? type_long : type_ulong;
        }
        longlong_flags |= 2;
    }
    if (s->s_class == SDECL || s->s_class == EDECL || s->s_class == TYPENAME)
        return s->s_type;
    // A struct may be named in a type text before it is declared. An empty record of size 0 is
    // then made and kept on the symbol, so later uses of the name get the same record. Until it
    // has a size, structs_equal compares it by tag name.
    if (s->s_class == 0 && text[0] == 'S' && is_digit(text[1])) {
        s->s_class = SDECL;
        ctype *st = typeNew(T_STRUCT);
        st->t_tag = s;
        const char *name = sc_printf("S%u", s->s_serial);
        s->s_basename = name;
        s->s_callname = name;
        st->t_name = name;
        s->s_type = st;
        return st;
    }
    alert_msg(714);
    return s->s_type;
}

// Reads prefixes until a name ends the text. "*Cc" collects a pointer level and a 'C' level, finds
// the basic type "c", then applies the levels from the back: const on the char first, the pointer
// over it second. A null text is read as an empty one and ends in alert 1097 with a null result.
ctype *typeFromString(const char *text)
{
    if (!text)
        text = "";
    // The prefix levels are collected first and applied innermost first, so
    // that a long type text costs no stack depth.
    struct level {
        uint32_t kind;      // T_PTR, T_FTN or T_QUALIFIED
        uint64_t mask;
    };
    std::vector<level> levels;
    const char *p = text;
    ctype *t = nullptr;
    while (!t) {
        char c = *p;
        // A capital followed by a digit begins a tag name and not a qualifier, which is how "VS12"
        // splits into 'V' and the tag S12. The name takes all the remaining text, so nothing may
        // follow it.
        if (c == '_' || (c >= 'a' && c <= 'z') || (is_upper(c) && is_digit(p[1]))) {
            t = type_of_name(p);
        } else if (is_upper(c)) {
            uint64_t mask = 0;
            // Adjacent letters are gathered into one mask, so "CV" makes a single wrapper.
            while (is_upper(*p) && !is_digit(p[1]))
                mask |= get_qual(*p++);
            levels.push_back({T_QUALIFIED, mask});
        } else if (c == '*' || c == '(') {
            levels.push_back({c == '*' ? uint32_t(T_PTR) : uint32_t(T_FTN), 0});
            p++;
        } else {
            alert_msg(1097, text);
            return nullptr;
        }
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        t = it->kind == T_QUALIFIED ? typeQualify(t, it->mask) : typeDerive(t, it->kind);
    return t;
}

// The search runs over the records made by typeInitBasics and finds nothing before that. A pair
// without a row, such as 5 bytes, gives null, which callers have to handle.
ctype *typeFindBasic(uint32_t size, uint32_t arith)
{
    for (unsigned i = 0; i < basic_types_count; i++) {
        const ctype *t = basic_records[i];
        if (t && t->t_size == size && t->t_arith == arith)
            return basic_records[i];
    }
    if (debug_word & 1)
        db_printf("No exact type match: size %u, arith %u\n", size, arith);
    return nullptr;
}

// Returns the largest alignment among the rows of that size. Each row has alignment 0, so the
// result is 0 for every size until a row says otherwise.
uint32_t basicAlignForSize(uint32_t size)
{
    uint32_t align = 0;
    for (unsigned i = 0; i < basic_types_count; i++)
        if (basic_types[i].size == size && basic_types[i].align > align)
            align = basic_types[i].align;
    return align;
}

uint32_t intSizeForValue(uint32_t v)
{
    uint32_t best = 0;
    for (unsigned i = 0; i < basic_types_count; i++) {
        const uint32_t cls = basic_types[i].arith;
        const uint32_t s = basic_records[i] ? basic_records[i]->t_size : basic_types[i].size;
        if ((cls != 1 && cls != 2) || s == 0)
            continue;
        // From 4 bytes on any 32-bit value counts as held, which also keeps the shifts below 64
        // bits for the 8-byte rows. Signed and unsigned rows both compete: 200 is too large for a
        // signed byte but fits "uc", giving 1, while 70000 exceeds 65535 and is first held by the
        // 3-byte rows.
        bool holds = s >= 4 || (cls == 1 ? uint64_t(v) <= (uint64_t(1) << (8 * s - 1)) - 1
                                          : uint64_t(v) <= (uint64_t(1) << (8 * s)) - 1);
        if (holds && (best == 0 || s < best))
            best = s;
    }
    return best;
}

// ---- equality ----------------------------------------------------------------

static bool c99_mode(void) { return !c90_mode; }

static bool enums_equal(const ctype *a, const ctype *b)
{
    if (a->t_size != b->t_size || a->t_arith != b->t_arith)
        return false;
    uint32_t na = vec_size(a->t_list), nb = vec_size(b->t_list);
    // Only the low 16 bits of a constant's value take part in the comparison.
    auto val = [](void *s) { return uint16_t(static_cast<symbol *>(s)->s_value); };
    // In C99 mode constants are paired by name and value in any order, and the used marks keep one
    // constant from serving twice. In C90 mode the names are ignored and the values must agree
    // position by position.
    if (c99_mode()) {
        std::vector<bool> used(nb, false);
        for (uint32_t i = 0; i < na; i++) {
            symbol *ca = static_cast<symbol *>(vec_get(a->t_list, i));
            bool found = false;
            for (uint32_t j = 0; j < nb && !found; j++) {
                symbol *cb = static_cast<symbol *>(vec_get(b->t_list, j));
                if (!used[j] && val(ca) == val(cb) && std::strcmp(symName(ca), symName(cb)) == 0)
                    used[j] = found = true;
            }
            if (!found)
                return false;
        }
        return true;
    }
    if (na != nb)
        return false;
    for (uint32_t i = 0; i < na; i++)
        if (val(vec_get(a->t_list, i)) != val(vec_get(b->t_list, i)))
            return false;
    return true;
}

// Two nameless symbols match each other, but a nameless one never matches a named one.
static bool same_cname(const symbol *a, const symbol *b)
{
    const char *x = a ? a->s_realname : nullptr;
    const char *y = b ? b->s_realname : nullptr;
    if (!x || !y)
        return x == y;
    return std::strcmp(x, y) == 0;
}

// Member names are not compared here. tagMembersEqual adds that test where the names matter.
static bool members_match(symbol *ma, symbol *mb)
{
    if (ma->s_isbitfield != mb->s_isbitfield)
        return false;
    if (ma->s_isbitfield && (ma->s_bitwidth != mb->s_bitwidth || ma->s_bitoffset != mb->s_bitoffset))
        return false;
    return typeEqual(ma->s_type, mb->s_type);
}

static bool structs_equal(ctype *a, ctype *b)
{
    if ((a->t_flags & TF_UNION) != (b->t_flags & TF_UNION))
        return false;
    // A struct without a size has no layout to compare, so equal tag names decide, and a nameless
    // tag never matches.
    if (a->t_size == 0 || b->t_size == 0)
        return a->t_tag && b->t_tag && a->t_tag->s_realname && b->t_tag->s_realname &&
               std::strcmp(a->t_tag->s_realname, b->t_tag->s_realname) == 0;
    if (a->t_size != b->t_size)
        return false;
    // A struct that refers to itself through a pointer is met again while its members are being
    // compared. Counting that second meeting as equal ends the recursion; the verdict then rests
    // on the other members.
    if ((a->t_flags | b->t_flags) & TF_COMPARING)
        return true;
    // The marks sit in the shared records, so they must be cleared on each way out. That is why
    // the loops below leave through eq and not with a return.
    a->t_flags |= TF_COMPARING;
    b->t_flags |= TF_COMPARING;
    bool eq = true;
    uint32_t na = vec_size(a->t_list), nb = vec_size(b->t_list);
    if ((a->t_flags & TF_UNION) && c99_mode()) {
        std::vector<bool> used(nb, false);
        for (uint32_t i = 0; i < na && eq; i++) {
            symbol *ma = static_cast<symbol *>(vec_get(a->t_list, i));
            bool found = false;
            for (uint32_t j = 0; j < nb && !found; j++) {
                symbol *mb = static_cast<symbol *>(vec_get(b->t_list, j));
                if (!used[j] && same_cname(ma, mb) && typeEqual(ma->s_type, mb->s_type))
                    used[j] = found = true;
            }
            eq = found;
        }
    } else {
        eq = na == nb;
        for (uint32_t i = 0; i < na && eq; i++)
            eq = members_match(static_cast<symbol *>(vec_get(a->t_list, i)),
                               static_cast<symbol *>(vec_get(b->t_list, i)));
    }
    a->t_flags &= ~uint64_t(TF_COMPARING);
    b->t_flags &= ~uint64_t(TF_COMPARING);
    return eq;
}

bool typeParamsEqual(ctype *f1, ctype *f2)
{
    uint32_t n = vec_size(f1->t_list);
    if (n != vec_size(f2->t_list))
        return false;
    for (uint32_t i = 0; i < n; i++)
        if (!typeEqual(static_cast<ctype *>(vec_get(f1->t_list, i)),
                       static_cast<ctype *>(vec_get(f2->t_list, i))))
            return false;
    return true;
}

// Walks both chains in step, one level per round. The sizes of pointer levels are not compared, so
// two pointers to equal targets stay equal when typeSetPointerSize has given them different sizes.
bool typeEqual(ctype *a, ctype *b)
{
    while (true) {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        if (is_qualified(a) && is_qualified(b)) {
            if (a->t_qual != b->t_qual)
                return false;
            a = a->t_sub;
            b = b->t_sub;
            continue;
        }
        // If only one side has a wrapper the types differ, with one exception: a wrapper with the
        // volatile bit over a struct is compared by members with a bare struct, provided one of
        // the two structs has TF_PTR set.
        if (is_qualified(a) != is_qualified(b)) {
            ctype *q = is_qualified(a) ? a : b;
            ctype *other = is_qualified(a) ? b : a;
            ctype *inner = q->t_sub;
            if (other->t_item != T_STRUCT || !inner || inner->t_item != T_STRUCT || !(q->t_qual & QUAL_VOLATILE) ||
                !((inner->t_flags | other->t_flags) & TF_PTR))
                return false;
            return structs_equal(inner, other);
        }
        if (a->t_item != b->t_item)
            return false;
        switch (a->t_item) {
        case T_PTR:
            break;
        case T_FTN:
            // When either side has no prototype the parameters are not looked at, and only the
            // return types below decide.
            if (!((a->t_flags | b->t_flags) & TF_NOPROTO)) {
                if (!typeParamsEqual(a, b))
                    return false;
                if (((a->t_flags ^ b->t_flags) & (TF_VARIADIC | TF_FMARK)) && (a->t_dim & 0xFF) != (b->t_dim & 0xFF))
                    return false;
            }
            break;
        case T_ARRAY:
            // Dimension 0 stands for an unknown length and matches any other, so an open array
            // equals one of 10 elements but one of 8 does not.
            if (a->t_dim && b->t_dim && a->t_dim != b->t_dim)
                return false;
            break;
        case T_BASIC:
            return a->t_arith == b->t_arith && a->t_size == b->t_size;
        case T_ENUM:
            return enums_equal(a, b);
        case T_STRUCT:
            return structs_equal(a, b);
        default:
            return false;
        }
        a = a->t_sub;
        b = b->t_sub;
    }
}

// Looks only at the qualifiers directly below the two pointers, after stepping over arrays. The
// target types themselves are not compared: a plain pointer to "c" and one to "i" give true.
// Against a function target only another function will do.
bool typePtrSameQual(ctype *t1, ctype *t2)
{
    t1 = typeUnqual(t1);
    t2 = typeUnqual(t2);
    if (!t1 || !t2 || t1->t_item != T_PTR || t2->t_item != T_PTR)
        return false;
    auto below_arrays = [](ctype *t) {
        while (t && t->t_item == T_ARRAY)
            t = t->t_sub;
        return t;
    };
    ctype *a = below_arrays(t1->t_sub), *b = below_arrays(t2->t_sub);
    if (!a || !b)
        return a == b;
    if (a->t_item == T_FTN || b->t_item == T_FTN)
        return a->t_item == b->t_item;
    if (is_qualified(a) || is_qualified(b))
        return is_qualified(a) && is_qualified(b) && a->t_qual == b->t_qual;
    return true;
}

// ---- pointer compatibility ---------------------------------------------------

// Struct pairs being compared: a pair met again while its comparison is under
// way counts as compatible, so mutually referring structs end.
static std::vector<std::pair<const ctype *, const ctype *>> compat_pending;

static bool points_back_to(const ctype *t, const ctype *st)
{
    const ctype *u = typeUnqual(const_cast<ctype *>(t));
    return u && u->t_item == T_PTR && typeUnqual(u->t_sub) == st;
}

static bool is_ptr(const ctype *t)
{
    const ctype *u = typeUnqual(const_cast<ctype *>(t));
    return u && u->t_item == T_PTR;
}

static bool structs_compatible(ctype *a, ctype *b)
{
    for (auto &p : compat_pending)
        if (p.first == a && p.second == b)
            return true;
    // Each pair is pushed once and popped at the end, so failures inside the loop have to go
    // through ok; returning early would leave the pair behind and make later comparisons of it
    // succeed untested.
    compat_pending.emplace_back(a, b);
    bool ok = true;
    const uint32_t na = vec_size(a->t_list), nb = vec_size(b->t_list);
    for (uint32_t i = 0; i < na && ok; i++) {
        // Only the members of a are walked, so b may have further members after them but not
        // fewer.
        if (i >= nb) {
            ok = false;
            break;
        }
        symbol *x = static_cast<symbol *>(vec_get(a->t_list, i));
        symbol *y = static_cast<symbol *>(vec_get(b->t_list, i));
        if (!typeEqual(x->s_type, y->s_type)) {
            ctype *ys = typeUnqual(y->s_type);
            const bool embeds = i == 0 && ys && ys->t_item == T_STRUCT && structs_compatible(a, ys);
            if (!embeds) {
                // Unequal members can still pass if they have the same size and either point back
                // to their own struct, as the link of a list node does, or are compatible as
                // pointers.
                if (typeSize(x->s_type) != typeSize(y->s_type))
                    ok = false;
                else if (!(points_back_to(x->s_type, a) && points_back_to(y->s_type, b)))
                    ok = typePtrCompatible(x->s_type, y->s_type);
            }
        }
        // The comparison also changes the pointer graph: each accepted pair of pointer members is
        // joined by a copy arc. Arcs already added remain even if a later member makes the structs
        // incompatible.
        if (ok && is_ptr(x->s_type) && is_ptr(y->s_type))
            pointAddCopyArc(symPoint(y), symPoint(x), 1);
    }
    compat_pending.pop_back();
    return ok;
}

// Peels off as many pointer levels as both sides have and ignores the qualifiers at each of them.
// Two functions are compatible whatever their parameters. Other targets need equal size and class,
// so pointers to "i" and "ui" fail, with 2 bytes each but classes 1 and 2.
bool typePtrCompatible(ctype *t1, ctype *t2)
{
    ctype *a = typeUnqual(t1), *b = typeUnqual(t2);
    while (a && b && a->t_item == T_PTR && b->t_item == T_PTR) {
        a = typeUnqual(a->t_sub);
        b = typeUnqual(b->t_sub);
    }
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    if (a->t_item == T_FTN || b->t_item == T_FTN)
        return a->t_item == T_FTN && b->t_item == T_FTN;
    if (a->t_item == T_STRUCT || b->t_item == T_STRUCT)
        return a->t_item == T_STRUCT && b->t_item == T_STRUCT && structs_compatible(a, b);
    return typeSize(a) == typeSize(b) && typeArith(a) == typeArith(b);
}

// Once the pointer graph is complete the test is skipped, which also keeps structs_compatible from
// adding arcs to it through this path.
bool typeCheckPtrConv(ctype *t1, ctype *t2)
{
    if (pointGraphCompleted || !ptrconv_check)
        return true;
    if (typePtrCompatible(t1, t2))
        return true;
    alert_msg(1264);
    return false;
}

// The wider operand decides, but an unsigned result that has to take in a signed operand doubles
// its size and becomes signed. "ui" with "c" gives 4 signed bytes, which is "l", as does "i" with
// "ui"; "i" with "uc" stays "i", since 2 signed bytes hold both.
ctype *typeCommonIntegral(ctype *t1, ctype *t2)
{
    if (!typeIsIntegral(t1))
        DB_ASSERT(!"typeIsIntegral(t1)");
    if (!typeIsIntegral(t2))
        DB_ASSERT(!"typeIsIntegral(t2)");
    auto cls = [](const ctype *t) {
        uint8_t c = typeArith(t);
        return c == ARITH_BIT || c == ARITH_UNSIGNED ? uint32_t(ARITH_UNSIGNED) : uint32_t(c);
    };
    uint32_t s1 = typeSize(t1), s2 = typeSize(t2), size, arith;
    bool sig1 = typeArith(t1) == ARITH_SIGNED, sig2 = typeArith(t2) == ARITH_SIGNED;
    if (s1 > s2) {
        size = s1;
        arith = cls(t1);
        if (sig2 && arith != ARITH_SIGNED) {
            size *= 2;
            arith = ARITH_SIGNED;
        }
    } else if (s1 == s2) {
        size = s2;
        arith = cls(t2);
        if (sig1 != sig2) {
            size *= 2;
            arith = ARITH_SIGNED;
        }
    } else {
        size = s2;
        arith = cls(t2);
        if (sig1 && arith != ARITH_SIGNED) {
            size *= 2;
            arith = ARITH_SIGNED;
        }
    }
    // Two bit operands have size 0 and are raised to one unsigned byte.
    if (size == 0)
        size = 1;
    // Doubling may pass the widest type in use: "ul" with "i" asks for 8 signed bytes and falls
    // back to 4 when long long is not 64 bits wide.
    const uint32_t limit = longlong_is64() ? 8 : 4;
    if (size > limit)
        size = limit;
    return typeFindBasic(size, arith);
}

// ---- tags ----------------------------------------------------------------------

uint32_t tagHash(const void *key)
{
    const symbol *tag = static_cast<const symbol *>(key);
    // Uses only the tag name and the first letters of the member names in order, all of which
    // tagCompare requires to be equal, so equal tags always hash alike. A tag "ab" with the member
    // "x" goes 97, 292, 704. Anything added here must be something tagCompare checks as well.
    uint32_t h = 0;
    if (tag->s_realname)
        for (const char *p = tag->s_realname; *p; p++)
            h = 2 * h + uint8_t(*p);
    const ctype *t = tag->s_type;
    if (t && (t->t_item == T_STRUCT || t->t_item == T_ENUM))
        for (uint32_t i = 0; i < vec_size(t->t_list); i++) {
            const symbol *m = static_cast<const symbol *>(vec_get(t->t_list, i));
            if (m && m->s_realname && m->s_realname[0])
                h = 2 * h + uint8_t(m->s_realname[0]);
        }
    return h;
}

// Stricter than typeEqual, as the member names must agree in the same order. It descends into
// structs held by value but not through pointers, so a struct that points to itself does not make
// it loop.
static bool tagMembersEqual(ctype *a, ctype *b)
{
    if (a->t_list == b->t_list)
        return true;
    uint32_t n = vec_size(a->t_list);
    if (n != vec_size(b->t_list))
        return false;
    for (uint32_t i = 0; i < n; i++) {
        symbol *ma = static_cast<symbol *>(vec_get(a->t_list, i));
        symbol *mb = static_cast<symbol *>(vec_get(b->t_list, i));
        if (!same_cname(ma, mb) || !members_match(ma, mb))
            return false;
        ctype *sa = typeUnqual(ma->s_type), *sb = typeUnqual(mb->s_type);
        if (sa && sb && sa->t_item == T_STRUCT && sb->t_item == T_STRUCT && !tagMembersEqual(sa, sb))
            return false;
    }
    return true;
}

// Returns 0 for equal tags and 1 for different ones, whichever way round they are given. It is a
// test for equality in a hash table and cannot serve for sorting.
int tagCompare(const void *k1, const void *k2)
{
    const symbol *a = static_cast<const symbol *>(k1), *b = static_cast<const symbol *>(k2);
    if (!same_cname(a, b) || !typeEqual(a->s_type, b->s_type))
        return 1;
    ctype *ta = a->s_type, *tb = b->s_type;
    if (!ta || !tb || ta->t_item != tb->t_item)
        return 1;
    if (ta->t_item != T_STRUCT && ta->t_item != T_ENUM)
        return 0;
    return tagMembersEqual(ta, tb) ? 0 : 1;
}

// ---- layout ----------------------------------------------------------------------

bool typeLayout(ctype *t)
{
    ctype *st = typeUnqual(t);
    if (!st || st->t_item != T_STRUCT)
        return false;
    const uint32_t old_size = st->t_size;
    const uint32_t P = struct_pack;
    uint32_t B = 0, b = 0;
    const bool is_union = st->t_flags & TF_UNION;
    for (uint32_t i = 0; i < vec_size(st->t_list); i++) {
        symbol *m = static_cast<symbol *>(vec_get(st->t_list, i));
        m->s_flags |= SF_MEMBER;
        // Union members all start at 0 and the largest sets the size, which is still rounded with
        // the packing mask at the end.
        if (is_union) {
            m->s_offset = 0;
            uint32_t s = typeSize(m->s_type);
            if (s > B)
                B = s;
            continue;
        }
        uint32_t a = P < typeAlign(m->s_type) ? P : typeAlign(m->s_type);
        // Rounds up with a mask of the form 2^n - 1: with a = 1, offset 3 becomes (3 + 1) & ~1 =
        // 4, and with a = 0 it stays.
        B = (B + a) & ~a;
        m->s_offset = uint16_t(B);
        if (m->s_isbitfield) {
            uint32_t w = m->s_bitwidth;
            if (w > 8)
                alert_msg(741, int(w));
            // A bit-field that does not fit in the rest of the byte starts the next one, and one
            // of width 0 closes a byte already begun. Widths 3, 4 and 2 go to bits 0 and 3 of byte
            // 0 and bit 0 of byte 1.
            if (b != 0 && !(b + w <= 8 && w != 0 && b % ((a + 1) * 8) != 0)) {
                B++;
                m->s_offset = uint16_t(B);
                b = 0;
            }
            m->s_bitoffset = b;
            b += w;
            if (b >= 8) {
                B++;
                b = 0;
            }
            continue;
        }
        // An ordinary member cannot share a byte with the bit-fields before it, so a partly used
        // byte is closed and the offset set again.
        if (b != 0) {
            B++;
            m->s_offset = uint16_t(B);
        }
        ctype *mt = typeStripFtnArray(typeUnqual(m->s_type));
        if (mt && mt->t_item == T_PTR && m->s_point) {
            if (!m->s_point->p_sym)
                m->s_point->p_sym = m;
            // This has to come before the member's size is added to B below, because the resizing
            // may change that size.
            if (pointGraphCompleted)
                typeSetPointerSizeDeep(m->s_point->p_sym->s_type, pointSize(m->s_point));
        }
        b = 0;
        B += typeSize(m->s_type);
    }
    st->t_align = 0;
    // A last byte only partly filled by bit-fields still counts whole; after that the total is
    // rounded, so 5 bytes become 6 with a packing mask of 1.
    uint32_t size = B + (b != 0 ? 1 : 0);
    size = (size + P) & ~P;
    st->t_size = size;
    return size != old_size;
}

// Averages the sizes of the members, taking an array as one element and a nested struct as its own
// mean. Members of 1, 2 and 4 bytes give (7 + 1) / 3 = 2.
static uint32_t mean_of(ctype *t)
{
    while (t && (t->t_item == T_ARRAY || t->t_item == T_QUALIFIED))
        t = t->t_sub;
    if (t && t->t_item == T_STRUCT) {
        if (!t->t_unit) {
            uint32_t n = vec_size(t->t_list);
            uint64_t sum = 0;
            for (uint32_t i = 0; i < n; i++)
                sum += mean_of(static_cast<symbol *>(vec_get(t->t_list, i))->s_type);
            uint32_t mean = n ? uint32_t((sum + n / 2) / n) : 0;
            // 0 means not yet computed, so the stored mean is at least 1. typeLayout does not
            // clear it, so ask for it only when member sizes are final.
            t->t_unit = mean ? mean : 1;
        }
        return t->t_unit;
    }
    uint32_t s = typeSize(t);
    return s ? s : 1;
}

uint32_t typeMeanMemberSize(ctype *t) { return mean_of(t); }

// Finds the outermost pointer to a function and returns the function type. A function at the top
// is not itself a hit, but its return type is searched; struct members are not.
ctype *typeFtnPtrTarget(ctype *t)
{
    while (t) {
        if (t->t_item == T_PTR) {
            ctype *target = typeUnqual(t->t_sub);
            if (target && target->t_item == T_FTN)
                return target;
        }
        if (t->t_item == T_PTR || t->t_item == T_FTN || t->t_item == T_ARRAY || t->t_item == T_QUALIFIED)
            t = t->t_sub;
        else
            break;
    }
    return nullptr;
}

// Both answers are remembered in the flags of the record, so the chain is walked only once. A type
// must therefore not be given a different base after this has been asked.
bool typeHasFtnPtr(ctype *t)
{
    if (!t)
        return false;
    if (t->t_flags & TF_FTNPTR)
        return true;
    if (t->t_flags & TF_NOFTNPTR)
        return false;
    bool yes = typeFtnPtrTarget(t) != nullptr;
    t->t_flags |= yes ? TF_FTNPTR : TF_NOFTNPTR;
    return yes;
}

// ---- qualifier dump ----------------------------------------------------------

static void qual_words(uint64_t mask)
{
    const uint32_t arch = cur_chip && cur_chip->c_arch ? cur_chip->c_arch->bits : 0;
    const uint32_t mode = cmode_get();
    std::vector<const char *> words;
    for (const qual_row *q = qual_table; q->name; q++) {
        // A row applies only when all of its bits are in the mask, so a qualifier made of two bits
        // is not reported when just one of them is set.
        if (!q->mask || (q->mask & mask) != q->mask)
            continue;
        // With no chip or mode selected the filter is off and rows for every target may appear.
        if ((arch && !(q->arch & arch)) || (mode && !(q->modes & mode)))
            continue;
        // Several rows can spell the same word for one mask, as the two const rows do, and it
        // should be printed once.
        bool seen = false;
        for (const char *w : words)
            seen = seen || strcasecmp(w, q->name) == 0;
        if (!seen)
            words.push_back(q->name);
    }
    if (words.empty())
        std::fputs("<none>", stderr);
    for (size_t i = 0; i < words.size(); i++)
        std::fprintf(stderr, "%s%s", i ? " " : "", words[i]);
}

void symQualDump(const symbol *sym)
{
    if (sym->s_ismemb)
        std::fprintf(stderr, " %s ", sym->s_realname ? sym->s_realname : "");
    for (const ctype *t = sym->s_type; t;) {
        uint64_t mask = 0;
        // The wrapper and the type below it are printed as one level, so the mask is kept before
        // stepping down.
        if (t->t_item == T_QUALIFIED) {
            mask = t->t_qual;
            t = t->t_sub;
            if (!t)
                break;
        }
        qual_words(mask);
        if (t->t_item == T_PTR || t->t_item == T_ARRAY || t->t_item == T_FTN) {
            std::fputs(t->t_item == T_PTR ? " <ptr> " : t->t_item == T_ARRAY ? " <ary> " : " <ftn> ", stderr);
            t = t->t_sub;
            continue;
        }
        if (t->t_item == T_STRUCT) {
            std::fprintf(stderr, " <su %s>", t->t_tag && t->t_tag->s_realname ? t->t_tag->s_realname : "");
            for (uint32_t i = 0; i < vec_size(t->t_list); i++)
                symQualDump(static_cast<const symbol *>(vec_get(t->t_list, i)));
            std::fputs(" <su> ", stderr);
        }
        break;
    }
}
