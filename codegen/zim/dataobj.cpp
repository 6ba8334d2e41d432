// Data objects of the baseline and mid-range target: the storage lines of
// every object, constant labels, strings, floating constants and padding,
// the start-up block, and the global data spaces of storage choice.
#include "codegen/zim/dataobj.h"

#include <cstring>
#include <map>

#include "codegen/front/backend.h"
#include "codegen/front/config.h"
#include "codegen/front/datalists.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/select/outbuf.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/interrupts.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/startup.h"
#include "codegen/zim/targetstate.h"
#include "support/alert.h"
#include "support/memory.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// CAT_NV takes objects that are neither initialised nor treated as plain uninitialised data:
// absolute ones in ordinary RAM, persistent ones and those marked not to be loaded.
enum category { CAT_CSTACK, CAT_CONST, CAT_INIT, CAT_UNINIT, CAT_NV };

// Both are null until range_listsReset runs, and range_noteLowest ignores a null list.
vector *init_ranges, *uninit_ranges;

// The global data spaces and the pass they were made for (a new symbol
// set-up makes a new space list).
vector *glob_list, *glob_bigram;
// Compared by pointer with space_list to notice that the cached lists belong to an earlier set-up.
const vector *glob_for;

// The struct-member information words, per member symbol.
std::map<const symbol *, uint32_t> *member_info;

// How the data lists sort an object (the same tests, in the same order).
category category_of(const symbol *s)
{
    // Storage class is tested first, so an automatic object belongs to the stack even if it is
    // const or has an initialiser.
    if (s->s_storage == STG_AUTO)
        return CAT_CSTACK;
    const uint64_t q = typeQualMask(s->s_type);
    // Comes before the initialiser test, because a const object with an initialiser must count as
    // a constant, not as initialised RAM.
    if (q & QUAL_CONST)
        return CAT_CONST;
    if (s->s_initlist)
        return CAT_INIT;
    // A linear-placed object carries an address too, but it was placed by the code generator, so
    // it is still sorted as ordinary uninitialised data.
    const bool abs_ram = (s->s_flags & SF_ABSOLUTE) && !(s->s_flags & SF_LINEARPLACED);
    if (abs_ram || (q & QUAL_PERSISTENT) || symHasAttr(s, "__noload__") || (nv_list && s->s_datalist == nv_list))
        return CAT_NV;
    return CAT_UNINIT;
}

bool is_func(const symbol *s) { return s->s_type && typeUnqual(s->s_type) && typeUnqual(s->s_type)->t_item == T_FTN; }
bool is_bit(const symbol *s) { return s->s_type && typeIsBit(s->s_type); }
uint32_t size_of(const symbol *s) { return s->s_type ? typeSize(s->s_type) : 0; }
// An object without a name yields an empty string, so the result can go straight to a %s.
const char *base(const symbol *s) { return s->s_basename ? s->s_basename : ""; }
bool in_bigram(const symbol *s) { return s->s_space && (s->s_space->v_flags & VS_BIGRAM); }
bool in_sfr(const varspace *sp) { return sp && (sp->v_flags & VS_NOPLACE); }

// A constant too large for the baseline's retlw tables.
void check_constSize(const symbol *s)
{
    if (!arch_isBaseline() || category_of(s) != CAT_CONST)
        return;
    const uint32_t size = size_of(s);
    // A size of 255 still passes; 256 is the first to raise the message.
    if (size > 255) {
        symSetMsgPosIfKnown(s);
        alert_msg_once(1391, int(size), 255);
    }
}

void fresh_globals(void)
{
    // An unchanged space list keeps the lists, including the spaces added or removed through
    // glob_spaceAdd and glob_spaceRemove.
    if (glob_for == space_list)
        return;
    glob_for = space_list;
    glob_list = glob_bigram = nullptr;
}

}    // namespace

// Codes 1, 2 and 4 are the baseline kinds. Code 8 is true neither here nor in arch_isEnhancedMid.
bool arch_isBaseline(void)
{
    const uint32_t a = chip_archCode();
    return a == 1 || a == 2 || a == 4;
}

bool arch_isEnhancedMid(void)
{
    const uint32_t a = chip_archCode();
    return a == 16 || a == 32;
}

psect_kind *strings_psect(void) { return psect_kindRow(arch_isBaseline() ? PK_STRINGS_B : PK_STRINGS); }

// Position of the highest set bit counted from 1, and 0 for a zero value: 0x50 gives 7.
unsigned bits_highest(uint64_t v)
{
    unsigned n = 0;
    for (; v; v >>= 1)
        n++;
    return n;
}

// Sizes up to 3 come back unchanged. Larger objects give 0, the same answer as an object without a
// type.
uint32_t sym_smallSize(const symbol *sym)
{
    const uint32_t size = size_of(sym);
    return size <= 3 ? size : 0;
}

void dataobj_reset(void)
{
    init_ranges = uninit_ranges = nullptr;
    glob_list = glob_bigram = nullptr;
    glob_for = nullptr;
    // The map is owned here and must be deleted, while the lists above are only let go.
    delete member_info;
    member_info = nullptr;
}

// ---- range lists ------------------------------------------------------------------------

vector *range_initList(void) { return init_ranges; }
vector *range_uninitList(void) { return uninit_ranges; }

// Must run before objects are emitted, or their lowest addresses are silently dropped.
void range_listsReset(void)
{
    init_ranges = VEC_CREATE();
    uninit_ranges = VEC_CREATE();
}

// Keeps one entry per psect name with the smallest address seen: 0x2050 followed by 0x2020 leaves
// 0x2020. The name pointer is stored, not copied, so the text must outlive the list.
void range_noteLowest(vector *list, const char *name, uint32_t address)
{
    if (!list || !name)
        return;
    for (uint32_t i = 0; i < vec_size(list); i++) {
        auto *r = static_cast<data_range *>(vec_get(list, i));
        if (std::strcmp(r->name, name) == 0) {
            if (address < r->lowest)
                r->lowest = address;
            return;
        }
    }
    auto *r = static_cast<data_range *>(mem_alloc(sizeof(data_range)));
    r->name = name;
    r->lowest = address;
    vec_append(list, r);
}

// ---- psects and storage --------------------------------------------------------------

psect_kind *sym_dataPsect(const symbol *s)
{
    // A null answer means that no psect applies; emit_dataSym then writes its lines without
    // selecting one.
    if (!s || is_func(s))
        return nullptr;
    varspace *sp = s->s_space;
    const category cat = category_of(s);
    if (s->s_flags & SF_ABSOLUTE) {
        // Absolute constants depend on the string table setting, not on their space, so they get a
        // psect even when the space is null.
        if (cat == CAT_CONST)
            return strtab_enabled() ? strings_psect() : psect_kindRow(strtab_kind);
        if (cat == CAT_INIT)
            return sp ? sp->v_data : nullptr;
        // An ordinary absolute object in RAM needs no psect, as its address is already fixed. Only
        // linear-placed ones go on to a psect of their space.
        if (!(s->s_flags & SF_LINEARPLACED) || !sp)
            return nullptr;
        if (s->s_storage == STG_AUTO)
            return sp->v_cstack;
        if (cat == CAT_UNINIT)
            return sp->v_bss;
        return cat == CAT_NV ? sp->v_nv : nullptr;
    }
    if (!sp)
        return nullptr;
    switch (cat) {
    case CAT_CSTACK: return sp->v_cstack;
    case CAT_INIT: return sp->v_data;
    case CAT_UNINIT: return sp->v_bss;
    case CAT_CONST: return sp->v_idata;
    case CAT_NV: return sp->v_nv;
    }
    return nullptr;
}

// Writes the storage line in the form the object needs: a DABS record or a set line for a fixed
// address, or a label with reserved room in the object's psect. Functions are ignored.
void emit_dataSym(symbol *s)
{
    if (!s || is_func(s))
        return;
    varspace *sp = s->s_space;
    if (psect_kind *d = sym_dataPsect(s)) {
        if (!in_bigram(s)) {
            // The psect must be selected and pending output flushed before the label is written,
            // so that the label lands in the right section.
            psect_select(s, d);
            psect_flushPending(0, 0);
        } else {
            const category cat = category_of(s);
            const uint32_t address = uint32_t(s->s_value);
            // Linear-placed data is not gathered under a psect label, so the lowest address per
            // psect is noted as the start of its range.
            if (cat == CAT_INIT)
                range_noteLowest(init_ranges, psectMapName(d->p_name), address);
            else if (cat == CAT_UNINIT && (s->s_flags & SF_LINEARPLACED))
                range_noteLowest(uninit_ranges, psectMapName(d->p_name), address);
            // The length is 0: the record gives the name its address without claiming any bytes.
            out_printf("DABS 1,%llu,0,%s\t;%s\n", static_cast<unsigned long long>(s->s_value), base(s),
                       sp->v_name ? sp->v_name : "");
            return;
        }
    }
    if (s->s_flags & SF_ABSOLUTE) {
        const uint32_t a = uint32_t(s->s_value);
        // An unreferenced special register needs no line at all, but it is marked as written so
        // that it counts as done.
        if (in_sfr(sp) && s->s_usecount == 0) {
            s->s_flags |= SF_WRITTEN;
            return;
        }
        if (sp && sp->v_space == 1 && !(sp->v_flags & VS_BIGRAM) && !in_sfr(sp)) {
            if (is_bit(s)) {
                // A bit object takes two records: its name at the bit address with length 0, then
                // one unnamed byte that holds it. Bit 643 thus claims byte 80.
                out_printf("\tDABS\t%d,%u,0,%s\n", sp->v_space, a, base(s));
                out_printf("\tDABS\t%d,%u,%u\t;%s\n\n", sp->v_space, a / 8, 1u, base(s));
            } else {
                out_printf("\tDABS\t%d,%u,%u,%s\n\n", sp->v_space, a, size_of(s), base(s));
            }
        } else {
            // Outside ordinary RAM the address is only given a name, and no room is claimed.
            out_printf("%s\tset\t%u\n", base(s), a);
        }
        s->s_flags |= SF_WRITTEN;
        return;
    }
    if (sp && sp->v_space == 3) {
        // In space 3 an uninitialised object is written out as zero bytes. An initialised one gets
        // neither label nor bytes here; emit_constLabel2 writes labels for that space.
        if (category_of(s) != CAT_INIT) {
            out_printf("%s:\n", base(s));
            for (uint32_t i = 0; i < size_of(s); i++)
                out_printf("\tdb 0h\n");
            out_printf("\n");
        }
    } else {
        out_printf("%s:\n", base(s));
        // A bit object reserves one unit, whatever size its type reports.
        out_printf("       ds      %u\n\n", is_bit(s) ? 1u : size_of(s));
    }
    check_constSize(s);
    s->s_flags |= SF_WRITTEN;
}

// Writes only the label, so the values must follow directly. The object is already marked as
// written at this point.
void emit_constLabel(symbol *s)
{
    check_constSize(s);
    s->s_flags |= SF_WRITTEN;
    out_printf("%s:\n", base(s));
}

void emit_constLabel2(symbol *s)
{
    if (s->s_space && s->s_space->v_space == 3)
        emit_constLabel(s);
}

void emit_padding(unsigned n)
{
    if (!n)
        return;
    // Only the low twelve bits of the pending value identify the psect kind.
    const uint32_t kind = psect_pendingKind() & 0xFFF;
    switch (kind) {
    case PK_STRINGS: case PK_STRINGS_B: case PK_ABSCONST: case PK_SECCONST: case PK_STRTEXT: case PK_STRTEXT_B:
    case PK_STRTEXT_E: case PK_ABSCONST_E: case PSECT_IDATA:
        // These kinds hold their data as retlw instructions, one per byte, so each padding byte
        // must be an instruction too. Other kinds just reserve n units.
        for (unsigned i = 0; i < n; i++)
            out_printf("\tretlw\t0\n");
        break;
    default:
        out_printf("\tds\t%u\n", n);
        break;
    }
}

void emit_globalSym(symbol *s)
{
    if (!symIsReferencedData(s))
        return;
    out_direct("\tglobal\t%s\n", base(s));
    const auto address = static_cast<unsigned long long>(s->s_value);
    // An extern object with a fixed address has no storage line to define its label, so its value
    // is set beside the global line.
    if ((s->s_flags & SF_ABSOLUTE) && (s->s_flags & SF_EXTERNONLY))
        out_direct("%s\tset\t0x%llX\n", base(s), address);
    // Initialised absolute objects in space 0 also publish their address under a second name with
    // the suffix _absaddr.
    if ((s->s_flags & SF_ABSOLUTE) && s->s_space && s->s_space->v_space == 0 && vec_size(s->s_initlist)) {
        out_direct("\tglobal\t%s_absaddr\n", base(s));
        out_direct("%s_absaddr\tset\t0x%llX\n", base(s), address);
    }
}

// ---- strings and floating constants --------------------------------------------------------

void emit_retlwString(const unsigned char *bytes, unsigned length)
{
    // Only the low 16 bits of the length count, so 0x10003 writes three bytes.
    const unsigned n = length & 0xFFFF;
    for (unsigned i = 0; i < n; i++) {
        const unsigned char c = bytes[i];
        // Bytes from 0x80 up print as negative numbers: 0xE9 becomes -23, which has the same low
        // eight bits.
        out_printf("\tretlw\t%d", int(static_cast<signed char>(c)));
        if (c >= 0x20 && c < 0x7F)
            out_printf("\t;'%c'", c);
        out_printf("\n");
    }
    psect_flushPending(0, 1);
}

void emit_floatConst(unsigned index, const char *value, unsigned, uint32_t)
{
    psect_select(nullptr, strings_psect());
    psect_flushPending(0, 0);
    // The label is the letter e and the index, so each index may be emitted only once. A missing
    // value is written as 0.
    out_printf("e%u\n\tfcf\t%s\n", index, value ? value : "0");
}

// ---- the start-up block ------------------------------------------------------------------

void emit_cinitStart(void)
{
    // Opens the section that emit_cinitEnd later reopens with merge=1, so both must choose the
    // same class.
    out_direct("psect cinit,class=%s,delta=2\nglobal start_initialization\nstart_initialization:\n\n",
               arch_isBaseline() ? "ENTRY" : "CODE");
    out_direct("global __initialization\n__initialization:\n");
    // The objects that follow must name their own psects again.
    psect_forgetCurrent();
}

// Ends the initialisation code: brings the core back to bank 0, sets up the software stack pointer
// if one is used, and jumps to main.
void emit_cinitEnd(void)
{
    const uint32_t arch = chip_archCode();
    out_direct("psect cinit,class=%s,delta=2,merge=1\n", arch_isBaseline() ? "ENTRY" : "CODE");
    out_direct("global end_of_initialization,__end_of__initialization\n\n");
    out_direct(";End of C runtime variable initialization code\n\nend_of_initialization:\n__end_of__initialization:\n");
    switch (arch) {
    // The bank bits of this core lie in FSR, so clearing the register selects bank 0.
    case 1: out_direct("clrf fsr\n"); break;
    case 2: case 4: out_direct("movlb 0\n"); break;
    // Clears RP0, RP1 and IRP together, so direct and indirect accesses both start in the lowest
    // banks.
    case 8: out_direct("clrf status\n"); break;
    case 16: case 32:
        // Comes before the movlb, so that main starts in bank 0 whatever bank the flag code leaves
        // selected.
        emit_intFlagsInit();
        out_direct("movlb 0\n");
        break;
    default: DB_ASSERT(!"known ARCH code"); break;
    }
    // Only the enhanced cores with a hybrid or reentrant stack model need this: FSR1 takes the low
    // and then the high byte of the address of ___sp.
    if (arch_isEnhancedMid() && (data_stack_model & (STACK_HYBRID | STACK_REENTRANT)))
        out_direct("\n;Initialize the stack pointer (FSR1)\n\tglobal ___sp\n\tmovlw low(___sp)\n\tmovwf fsr1l\n"
                   "\tmovlw high(___sp)\n\tmovwf fsr1h\n");
    out_direct("ljmp _main\t;jump to C main() function\n");
    // The section was changed by direct output, so the tracked psect no longer holds and the next
    // object must name its own.
    psect_forgetCurrent();
}

// ---- global data spaces ---------------------------------------------------------------------

vector *glob_spaces(void)
{
    // Has to come first, or a list made for an earlier set-up would be returned.
    fresh_globals();
    if (!glob_list) {
        glob_list = VEC_CREATE();
        for (uint32_t i = 0; i < vec_size(space_list); i++) {
            auto *s = static_cast<varspace *>(vec_get(space_list, i));
            // A space without a stack psect cannot take objects of every storage kind and is left
            // out.
            if (s->v_cstack)
                vec_append(glob_list, s);
        }
        for (uint32_t i = 0; i < vec_size(eeprom_spaces); i++)
            vec_addUnique(glob_list, vec_get(eeprom_spaces, i));
    }
    if (!arch_isEnhancedMid())
        return glob_list;
    // Until linear placement is done the caller gets a separate copy that also holds the bigram
    // spaces. Keeping them out of glob_list means they vanish from the choice once placement is
    // over.
    if (!linear_placementDone()) {
        if (!glob_bigram) {
            glob_bigram = VEC_CREATE();
            for (uint32_t i = 0; i < vec_size(glob_list); i++)
                vec_append(glob_bigram, vec_get(glob_list, i));
            for (uint32_t i = 0; i < vec_size(bigram_spaces); i++)
                vec_addUnique(glob_bigram, vec_get(bigram_spaces, i));
        }
        return glob_bigram;
    }
    if (linear_objects) {
        vector *banked = linear_bankedSpaces();
        // Runs on each call after placement; the unique append keeps repeated calls from adding a
        // space twice.
        for (uint32_t i = 0; i < vec_size(banked); i++)
            vec_addUnique(glob_list, vec_get(banked, i));
    }
    return glob_list;
}

// Makes a space available wherever a given one already is. The bigram list is a copy, so it must
// be changed separately while it is in use.
void glob_spaceAdd(varspace *space, varspace *added)
{
    // Also makes sure that glob_list exists before it is searched.
    vector *g = glob_spaces();
    if (vec_indexOf(glob_list, space) != 0xFFFFFFFFu)
        vec_addUnique(glob_list, added);
    if (g != glob_list && vec_indexOf(g, space) != 0xFFFFFFFFu)
        vec_addUnique(g, added);
}

void glob_spaceRemove(varspace *space)
{
    vector *g = glob_spaces();
    DB_ASSERT(glob_list != nullptr);
    vec_remove(glob_list, space);
    // When both names mean the same list, the first removal is enough.
    if (g != glob_list)
        vec_remove(g, space);
}

// ---- struct-member information -----------------------------------------------------------

uint32_t sym_spaceInfo(bool set, uint32_t bits, symbol *sym)
{
    symbol *outer = sym;
    // A member symbol leads up to its outermost owner, so a request for any member works on the
    // whole object.
    while (outer && (outer->s_flags & SF_MEMBER) && outer->s_owner)
        outer = outer->s_owner;
    ctype *t = outer && outer->s_type ? typeUnqual(outer->s_type) : nullptr;
    if (!t || t->t_item != T_STRUCT || !typeMemberCount(t))
        return 0;
    if (!member_info)
        member_info = new std::map<const symbol *, uint32_t>;
    // Setting ors the bits into every member's word, and reading returns the union: words 1 and 4
    // give 5. The words are keyed by the type's member symbols, so objects that share those
    // symbols share the information.
    uint32_t all = 0;
    for (uint32_t i = 0; const symbol *m = typeMemberAt(t, i); i++) {
        // A member seen for the first time gets a word of 0, even when the call only reads.
        uint32_t &word = (*member_info)[m];
        if (set)
            word |= bits;
        all |= word;
    }
    return set ? 0 : all;
}
