// Pointer sizes, pointer classes and dummy targets of the baseline and
// mid-range cores. A pointer gets the smallest size that reaches all of its
// targets: its flag set says where the targets lie, the size and class
// follow from the flags.
#include "codegen/zim/pointers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/select/ptrflags.h"
#include "codegen/zim/targetstate.h"
#include "device/chip.h"
#include "device/pointers.h"
#include "support/alert.h"
#include "support/hash.h"
#include "support/ptrset.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

bool emid() { return cur_chip && chip_isEMidrange(cur_chip); }
bool baseline() { return cur_chip && chip_isBaseline(cur_chip); }
// Without a chip the count is 0, which makes set_bank_of ignore whatever bank it is given.
uint32_t bank_count() { return cur_chip ? cur_chip->c_chip.zim1x.banks : 0; }
// While the graph is incomplete more targets may still turn up, so an undecided pointer is taken
// as two bytes; once it is complete, one byte will do.
unsigned graph_default() { return pointGraphCompleted ? 1 : 2; }

// A return inside f ends only that call, so the walk still visits the remaining targets and
// reaches ptrset_iterEnd. A missing node or target set counts as no targets.
template <typename F> void each_target(ptrnode *p, F f)
{
    if (!p || !p->p_targets)
        return;
    ptrset_iterBegin(p->p_targets);
    while (ptrset_iterHasNext(p->p_targets))
        f(reinterpret_cast<ptrnode *>(ptrset_iterNext(p->p_targets)));
    ptrset_iterEnd(p->p_targets, 0);
}

// The type a pointer symbol points to (below arrays of pointers), or none.
const ctype *pointee(const symbol *s)
{
    ctype *t = s && s->s_type ? typeUnqual(s->s_type) : nullptr;
    while (t && t->t_item == T_ARRAY)
        t = t->t_sub ? typeUnqual(t->t_sub) : nullptr;
    return t && t->t_item == T_PTR ? t->t_sub : nullptr;
}

bool points_to_void(const symbol *s)
{
    const ctype *t = pointee(s);
    t = t ? typeUnqual(const_cast<ctype *>(t)) : nullptr;
    while (t && t->t_item == T_ARRAY)
        t = t->t_sub ? typeUnqual(t->t_sub) : nullptr;
    return t && t->t_item == T_BASIC && t->t_arith == ARITH_NONE;
}

uint64_t pointee_quals(const symbol *s)
{
    const ctype *t = pointee(s);
    return t ? typeQualMask(t) : 0;
}

// Unlike pointee, this doesn't look through arrays: an array of pointers answers false.
bool plain_pointer(const symbol *s)
{
    const ctype *t = s && s->s_type ? typeUnqual(s->s_type) : nullptr;
    return t && t->t_item == T_PTR;
}

// The object a member instance belongs to (the symbol itself otherwise).
symbol *outer_object(symbol *s)
{
    while (s && (s->s_flags & SF_MEMBER) && s->s_owner)
        s = s->s_owner;
    return s;
}

// The SF_ABSFAKE flag is needed as well as the name, so an ordinary object that happens to be
// called RAM or NULL isn't taken for a dummy.
bool is_dummy(const symbol *s, const char *name) { return s && (s->s_flags & SF_ABSFAKE) && !std::strcmp(s->s_basename, name); }

const varspace *top_ancestor(const varspace *v)
{
    // A space that is its own parent ends the climb, which would otherwise never finish.
    while (v && v->v_parent && v->v_parent != v)
        v = v->v_parent;
    return v;
}

// The banks the targets of the pointer being sized lie in. The flag set
// holds one flag per pair of banks, but a one-byte pointer reaches a single
// bank besides common memory, so the size counts banks one by one.
struct {
    // Bit n stands for bank n. Banks from 64 up don't fit, so set_bank_of falls back to `all` for
    // them.
    uint64_t mask;
    bool all;
} banks_reached;

void set_bank_of(ptrnode *p, int32_t bank)
{
    // Negative banks, such as -1 for common memory or the -3 that scan_target passes for a missing
    // space, set nothing.
    if (bank >= 0 && uint32_t(bank) < bank_count()) {
        ptr_setBankFlag(p, uint32_t(bank));
        if (bank < 64)
            banks_reached.mask |= uint64_t(1) << bank;
        else
            banks_reached.all = true;
    }
}

void set_all_banks(ptrnode *p)
{
    ptr_setAllBanks(p);
    banks_reached.all = true;
}

uint32_t banks_reachedCount(void)
{
    // Targets in banks 0 and 2 give mask 5 and a count of 2. Once all banks are assumed, the mask
    // no longer matters and the chip's bank count is the answer.
    return banks_reached.all ? bank_count() : uint32_t(__builtin_popcountll(banks_reached.mask));
}

void program_memory_target(ptrnode *p, ptrnode *t, symbol *s)
{
    // The flag on p drives the pointer's size and class; the one on t lets check_romRam name this
    // target later. PF_ABSCONST and PF_SECCONST keep a code pointer from being one byte.
    ptr_setFlag(p, PF_CODEM);
    ptr_setAltFlag(t, PF_ROMTARGET);
    symbol *obj = outer_object(s);
    if ((obj->s_flags & SF_ABSOLUTE) && symInitTree(obj))
        ptr_setFlag(p, PF_ABSCONST);
    if (s->s_section || obj->s_section)
        ptr_setFlag(p, PF_SECCONST);
}

void eeprom_target(ptrnode *p, ptrnode *t)
{
    ptr_setFlag(p, PF_EEPROM);
    // Marked as both kinds of target, so check_romRam reports an EEPROM object under __ram as well
    // as under __rom.
    ptr_setAltFlagList(t, PF_ROMTARGET, PF_RAMTARGET, 0u);
}

// The flags one target contributes; answers the target's size when it counts
// towards the largest target.
void scan_target(ptrnode *p, ptrnode *t, unsigned &m, uint32_t &largest)
{
    // The tests below run from the special cases to the ordinary ones, and most of them return. A
    // target that returns before `largest` is raised, such as a null target, a function or a stack
    // variable, has no influence on the size through its own length.
    symbol *s = pointSymOf(t);
    if (!s)
        return;
    varspace *v = symSpaceOf(s);
    const bool bigram = v && (v->v_flags & VS_BIGRAM);
    if (bigram) {
        ptr_setFlag(p, PF_LINEAR);
        sym_spaceInfo(true, SPACEINFO_LINEAR, s);
    }
    if (sym_spaceInfo(false, 0, s) & SPACEINFO_LINEAR)
        ptr_setFlag(p, PF_LINEAR);
    if (s == nullSym || is_dummy(s, "NULL") || (v && v == space_null)) {
        ptr_setFlag(p, PF_NULL);
        return;
    }
    // Code and all banks together stand for an address that may be anywhere, so both target marks
    // are set too.
    if (is_dummy(s, "DEFAULT")) {
        set_all_banks(p);
        ptr_setFlag(p, PF_CODEM);
        ptr_setAltFlagList(t, PF_ROMTARGET, PF_RAMTARGET, 0u);
        return;
    }
    const ctype *st = s->s_type ? typeUnqual(s->s_type) : nullptr;
    if (st && st->t_item == T_FTN) {
        // Without a hybrid or reentrant stack, a function target counts only for a symbol that is
        // itself a pointer, not for an array or a structure of them.
        if (!(data_stack_model & (STACK_HYBRID | STACK_REENTRANT)) && !plain_pointer(p->p_sym))
            return;
        ptr_setFlag(p, PF_FUNC);
        m = emid() ? 2 : 1;
        return;
    }
    // Inside a reentrant function, extern and static objects keep a fixed bank, while its other
    // variables live on the stack and set PF_STACKVAR.
    if (s->s_owner && (s->s_owner->s_track & TR_REENTRANT)) {
        ptr_setAltFlag(t, PF_RAMTARGET);
        if (s->s_storage == STG_EXTERN || s->s_storage == STG_STATIC)
            set_bank_of(p, v ? v->v_bank : -3);
        else
            ptr_setFlag(p, PF_STACKVAR);
        return;
    }
    largest = std::max(largest, s->s_type ? typeSize(s->s_type) : 0);
    // With no space recorded the bank is unknown, so every bank has to be reachable.
    if (is_dummy(s, "RAM") || !v) {
        set_all_banks(p);
        ptr_setAltFlag(t, PF_RAMTARGET);
        return;
    }
    if (v->v_space == 0) {
        program_memory_target(p, t, s);
        return;
    }
    if (v->v_space == 3) {
        eeprom_target(p, t);
        return;
    }
    if (bigram) {
        set_all_banks(p);
        ptr_setFlag(p, PF_LINEAR);
        ptr_setAltFlag(t, PF_RAMTARGET);
        return;
    }
    if (symIsExternOnly(s)) {
        set_all_banks(p);
        ptr_setAltFlag(t, PF_RAMTARGET);
        return;
    }
    // A nested space may carry its own number, so the outermost space is asked as well before the
    // target is taken for RAM.
    const varspace *top = top_ancestor(v);
    if (top && top->v_space == 0) {
        program_memory_target(p, t, s);
        return;
    }
    if (top && top->v_space == 3) {
        eeprom_target(p, t);
        return;
    }
    ptr_setAltFlag(t, PF_RAMTARGET);
    symbol *obj = outer_object(s);
    if (!(obj->s_flags & SF_ABSOLUTE)) {
        if (v->v_bank == -1)
            ptr_setFlag(p, PF_COMMON);
        else if (s->s_section || obj->s_section)
            set_all_banks(p);
        else if (!(s->s_owner && (s->s_owner->s_track & TR_REENTRANT)))
            set_bank_of(p, v->v_bank);
        return;
    }
    // The bank of an absolute address follows from the chip's bank size,
    // which is 32 bytes on the baseline and 128 on the mid-range kinds.
    if (!cur_chip)
        return;
    // For a member, the address is that of the outer object plus the member's offset. Bit
    // addresses count bits: 1027 becomes byte 128, which is in bank 1 when banks are 128 bytes
    // long.
    uint64_t address = obj->s_value + (s != obj ? s->s_offset : 0);
    if (typeIsBit(s->s_type))
        address /= 8;
    if (chip_isZIM12(cur_chip) && address > 255)
        return;
    set_bank_of(p, int32_t(chip_bankOf(cur_chip, uint32_t(address))));
}

// Repeats the maximum for pointPtrId, because pointSizeCompute keeps its own only while it runs.
// Functions are left out, as they have no data size to reach across.
uint32_t largest_target(ptrnode *p)
{
    uint32_t largest = 0;
    each_target(p, [&](ptrnode *t) {
        if (symbol *s = pointSymOf(t))
            if (s->s_type && typeUnqual(s->s_type)->t_item != T_FTN)
                largest = std::max(largest, typeSize(s->s_type));
    });
    return largest;
}

bool named_by_B(const symbol *s) { return s && asmref_tab && hash_haskey(asmref_tab, s->s_basename); }

// Dummy targets of the pass: the null target, program memory, RAM (full and
// small), the all-ones constant, and RAM at given addresses.
struct dummies {
    const vector *pass = nullptr;
    symbol *null_sym = nullptr, *rom = nullptr, *ram_full = nullptr, *ram_small = nullptr, *deflt = nullptr;
    // One dummy per pair of address and size, found again by the search at the end of
    // dummy_targetSym.
    std::vector<symbol *> at_address;
};
dummies the_dummies;

dummies &dummies_of_pass()
{
    // The dummies refer to the spaces of one pass. A different space_list means a new pass, so the
    // old symbols are dropped and made again on demand.
    if (the_dummies.pass != space_list) {
        the_dummies = dummies();
        the_dummies.pass = space_list;
    }
    return the_dummies;
}

symbol *make_dummy(const char *name, uint32_t length, uint64_t address, varspace *space)
{
    symbol *s = symNewAbsArray(name, 0, length, address);
    s->s_storage = STG_STATIC;
    s->s_space = space;
    return s;
}

}    // namespace

// Sizing a pointer also rewrites its flags, which is why the const is cast away. A function
// pointer skips the scan: it only gains PF_FUNC and keeps the flags it had.
unsigned pointSize(const ptrnode *cp)
{
    ptrnode *p = const_cast<ptrnode *>(cp);
    if (!p)
        return graph_default();
    if (symIsPtrToFtn(p)) {
        ptr_setFlag(p, PF_FUNC);
        return emid() ? 2 : 1;
    }
    return pointSizeCompute(p);
}

// Clears the flags, collects those of each target through scan_target, then applies the size rules
// from top to bottom, where the first that matches decides. banks_reached is shared by the file
// and reset here, so it describes only the pointer sized last.
unsigned pointSizeCompute(ptrnode *p)
{
    ptr_clearAllFlags(p);
    banks_reached.mask = 0;
    banks_reached.all = false;
    symbol *ps = p->p_sym;
    unsigned m = points_to_void(ps) ? (emid() ? 2 : 1) : 0;
    if (ps && (sym_spaceInfo(false, 0, ps) & SPACEINFO_LINEAR))
        ptr_setFlag(p, PF_LINEAR);
    uint32_t largest = 0;
    // A symbol listed in asmref_tab is treated as able to point to any bank and to program memory;
    // its targets aren't scanned.
    if (named_by_B(ps)) {
        set_all_banks(p);
        ptr_setFlag(p, PF_CODEM);
    } else {
        if (varspace *v = ps ? symSpaceOf(ps) : nullptr; v && (v->v_flags & VS_BIGRAM))
            set_all_banks(p);
        each_target(p, [&](ptrnode *t) { scan_target(p, t, m, largest); });
    }
    // Waits for the complete graph, since targets seen before that may not be the whole set. A
    // null target doesn't count as mixing.
    if (pointGraphCompleted && ptr_hasFlag(p, PF_EEPROM) && ptr_hasOtherThanList(p, PF_EEPROM, PF_NULL, PF_WARNED, 0u))
        alert_msg(1402);

    const unsigned m1 = m ? m : 1;
    if (ptr_flagCount(p) == 0 || ptr_isOnlyFlag(p, PF_NULL))
        ptr_setOnlyFlag(p, PF_NULL);
    if (ptr_hasFlag(p, PF_EEPROM))
        return m1;
    if (ptr_hasFlag(p, PF_LINEAR)) {
        // Marks the pointer symbol itself, so the test near the top of this method finds it next
        // time and the pointer stays two bytes.
        if (ps)
            sym_spaceInfo(true, SPACEINFO_LINEAR, ps);
        return 2;
    }
    if (ptr_hasFlag(p, PF_FUNC))
        return emid() ? 2 : 1;
    if ((pointee_quals(ps) & (QUAL_RAM | QUAL_ROM)) || minvqm_mode || (ps && symIsExternOnly(ps)) ||
        ptr_hasFlag(p, PF_STACKVAR))
        return 2;
    // Pointers that never reach program memory. On the baseline one byte always does here;
    // elsewhere an object of 256 bytes or more needs two.
    if (!ptr_hasFlag(p, PF_CODEM)) {
        if (baseline())
            return 1;
        if (largest > 255)
            return 2;
        // Common memory plus bank 0 still fits one byte, but common memory plus bank 1 makes b = 2
        // and needs two, as do two banks that share one pair flag. b = 0 leaves only the default,
        // for instance for a pointer with nothing but a null target.
        const uint32_t banks = banks_reachedCount();
        const bool common = ptr_hasFlag(p, PF_COMMON);
        if (common && banks == 1 && !banks_reached.all && banks_reached.mask == 1)
            return m1;
        const uint32_t b = banks + (common ? 1 : 0);
        if (b == 1)
            return m1;
        if (b >= 2)
            return 2;
        return std::max(m, graph_default());
    }
    // A code pointer is one byte only if it reaches nothing but constants of the string table. RAM
    // targets, constants placed by address or section, or a disabled table all need two.
    if (ptr_hasAnyBankFlag(p) || ptr_hasAnyFlag(p, PF_COMMON, PF_ANYBANK, PF_SECCONST, PF_ABSCONST, 0u) ||
        !strtab_enabled())
        return 2;
    return m1;
}

uint32_t pointPtrId(ptrnode *p)
{
    if (!p)
        return ptr_getClassBySize(graph_default());
    // Must come first: it fills in the flags that the rest of this method reads.
    const unsigned s = pointSize(p);
    const uint32_t c = ptr_getClassBySize(s);
    symbol *ps = p->p_sym;
    if (points_to_void(ps))
        return c;
    if (ptr_hasFlag(p, PF_FUNC))
        return emid() ? 37 : 27;
    if (ptr_hasFlag(p, PF_EEPROM))
        return 28;
    const uint64_t q = pointee_quals(ps);
    if (q & QUAL_RAM)
        return 39;
    if (q & QUAL_ROM)
        return 25;
    const bool ram_side = ptr_hasAnyFlag(p, PF_ANYBANK, PF_EEPROM, PF_STACKVAR, PF_COMMON, 16u, 17u, 18u, 19u, 0u);
    // In this mode only three classes remain: 25 for targets in program memory alone or only null,
    // 39 for RAM alone, and 26 for a mixture.
    if (minvqm_mode) {
        if (!ram_side && ptr_hasAnyFlag(p, PF_NULL, PF_CODEM, PF_ABSCONST, PF_SECCONST, PF_FUNC, 0u))
            return 25;
        if (ptr_hasAnyFlag(p, PF_CODEM, PF_EEPROM, PF_ABSCONST, PF_SECCONST, PF_FUNC, 0u) ||
            !ptr_hasAnyFlag(p, PF_NULL, PF_ANYBANK, PF_STACKVAR, PF_COMMON, 16u, 17u, 18u, 19u, 0u))
            return 26;
        return 39;
    }
    if (ps && symIsExternOnly(ps))
        return 26;
    const uint32_t d = baseline() && bank_count() <= 8 ? 20 : 39;
    if (!ptr_hasFlag(p, PF_CODEM)) {
        if (ptr_hasFlag(p, PF_STACKVAR) || largest_target(p) > 255 || s == 2)
            return d;
        DB_ASSERT(s == 1);
        uint32_t cls = PTR_NULL;
        // The step is 2 because one flag covers a pair of banks. A pointer to bank 3 is found at b
        // = 2 and takes the class of that pair.
        for (uint32_t b = 0; b < bank_count(); b += 2) {
            if (!ptr_hasBankFlag(p, b))
                continue;
            const uint32_t bc = baseline() ? ptr_getBankClassZIM12(b) : ptr_getBankClassZIM14(b);
            DB_ASSERT(bc != PTR_NULL);
            DB_ASSERT(cls == PTR_NULL || bc == cls);
            if (cls == PTR_NULL)
                cls = bc;
        }
        // No bank flag was set, as with a null target alone, so the class follows from the size.
        return cls != PTR_NULL ? cls : c;
    }
    // From here on the pointer reaches program memory: 26 when RAM or section constants come in
    // too, 25 when the string table can't serve it, and 24 for the table alone.
    if (ptr_hasAnyBankFlag(p) || ptr_hasAnyFlag(p, PF_COMMON, PF_ANYBANK, PF_SECCONST, PF_STACKVAR, 0u))
        return 26;
    if (!strtab_enabled() || ptr_hasFlag(p, PF_ABSCONST))
        return 25;
    return 24;
}

// Only ever raises the size. A node that is missing or has no pointer information falls back to
// the default of pointSize.
uint32_t size_withPointer(uint32_t size, tnode *node)
{
    const bool minvqm_fn = cur_function && cur_function->s_type && (typeQualMask(cur_function->s_type) & QUAL_MINVQM);
    if (!emid() && !minvqm_mode && !minvqm_fn)
        return size;
    const uint32_t ps = pointSize(node ? node->t_point : nullptr);
    return std::max(size, ps);
}

unsigned ptr_defaultSize(void) { return emid() ? 2 : 1; }

// With null_flag zero the address is ignored and the answer covers a whole memory. Otherwise the
// address is a known value: 0 gives the null dummy, all ones gives DEFAULT, and other values give
// RAM at that address. Types that are const or __rom without __ram get the ROM dummy whatever a
// non-zero address is.
symbol *dummy_targetSym(void *target_type, void *source_type, uint32_t address, int null_flag)
{
    dummies &d = dummies_of_pass();
    const ctype *tt = static_cast<const ctype *>(target_type);
    const ctype *src = static_cast<const ctype *>(source_type);
    if (null_flag && address == 0) {
        if (!d.null_sym)
            d.null_sym = make_dummy("NULL", 0, 0, space_null);
        return d.null_sym;
    }
    const uint64_t q = tt ? typeQualMask(tt) : 0;
    if ((q & (QUAL_CONST | QUAL_ROM)) && !(q & QUAL_RAM)) {
        if (!d.rom) {
            d.rom = make_dummy("ROM", cur_chip ? cur_chip->c_chip.zim1x.romsize : 0, 0, space_code);
            ptr_setOnlyFlag(symPoint(d.rom), PF_CODEM);
        }
        return d.rom;
    }
    const uint32_t arch = cur_chip && cur_chip->c_arch ? uint32_t(cur_chip->c_arch->bits) : 0;
    uint32_t bank_size = 0, small = 0;
    if (arch == 8 || arch == 16 || arch == 32) {
        bank_size = 128;
        small = 256;
    } else if (arch == 1 || arch == 2 || arch == 4) {
        bank_size = 32;
        small = 64;
    } else {
        DB_ASSERT(!"device kind of the baseline/mid-range build");
        bank_size = 128;
        small = 256;
    }
    const uint32_t total = bank_size * bank_count();
    const uint32_t src_size = src ? typeSize(src) : 0;
    uint32_t size = total;
    // Three banks of 128 bytes make 384, not a multiple of 256, so a one-byte source gets the
    // small size of 256; with four banks the total is 512 and the full size stays.
    if (src_size == 1 && total % 256 != 0) {
        if (!null_flag) {
            if (!d.ram_small)
                d.ram_small = make_dummy("RAM", small, 0, space_abs);
            return d.ram_small;
        }
        size = small;
    }
    if (!null_flag) {
        if (!d.ram_full)
            d.ram_full = make_dummy("RAM", total, 0, space_abs);
        return d.ram_full;
    }
    DB_ASSERT(src_size < 8);
    // A one-byte source gives 255, a two-byte source 65535. The test for 8 avoids shifting a
    // 64-bit value by 64, which is undefined.
    const uint64_t all_ones = src_size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * src_size)) - 1;
    if (address == all_ones) {
        if (!d.deflt) {
            d.deflt = make_dummy("DEFAULT", 0, 0, space_null);
            ptrnode *dp = symPoint(d.deflt);
            // The same flags that scan_target gives a pointer whose target is DEFAULT.
            ptr_setFlag(dp, PF_CODEM);
            ptr_setAllBanks(dp);
        }
        return d.deflt;
    }
    for (symbol *s : d.at_address)
        if (s->s_value == address && typeSize(s->s_type) == size)
            return s;
    symbol *s = make_dummy("RAM", size, address, space_abs);
    d.at_address.push_back(s);
    return s;
}

// scan_target compares targets against nullSym, so this symbol is made once and then shared. It is
// held outside the per-pass dummies and isn't dropped with them.
symbol *null_targetSym(void)
{
    if (!nullSym)
        nullSym = dummy_targetSym(nullptr, nullptr, 0, 1);
    return nullSym;
}

// Reads the flags left by sizing and the target marks left by scan_target, so the pointer must
// have been sized first. Before the graph is complete it reports nothing.
void check_romRam(ptrnode *p)
{
    symbol *ps = p ? p->p_sym : nullptr;
    if (!pointGraphCompleted || !ps || !ps->s_type)
        return;
    const uint64_t q = pointee_quals(ps);
    const auto report = [&](uint32_t kind_flag, const char *qual) {
        each_target(p, [&](ptrnode *t) {
            symbol *ts = pointSymOf(t);
            if (ts && ptr_hasAltFlag(t, kind_flag))
                symError(1513, ps, symName(ts), symName(ps), qual);
        });
    };
    if (q & QUAL_RAM) {
        // Null targets are acceptable under both qualifiers, while PF_EEPROM breaks both. The
        // pointer's flags only decide whether to look; the error is then given for each offending
        // target.
        const bool ram_only = !ptr_hasAnyFlag(p, PF_CODEM, PF_EEPROM, PF_ABSCONST, PF_SECCONST, PF_FUNC, 0u) &&
                              ptr_hasAnyFlag(p, PF_NULL, PF_ANYBANK, PF_STACKVAR, PF_COMMON, 16u, 17u, 18u, 19u, 0u);
        if (!ram_only)
            report(PF_ROMTARGET, "__ram");
    }
    if (q & QUAL_ROM) {
        const bool rom_only = !ptr_hasAnyFlag(p, PF_ANYBANK, PF_EEPROM, PF_STACKVAR, PF_COMMON, 16u, 17u, 18u, 19u, 0u) &&
                              ptr_hasAnyFlag(p, PF_NULL, PF_CODEM, PF_ABSCONST, PF_SECCONST, PF_FUNC, 0u);
        if (!rom_only)
            report(PF_RAMTARGET, "__rom");
    }
}
