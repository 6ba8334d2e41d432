// Interrupt levels, interrupt functions and vector tables.
#include "codegen/zim/interrupts.h"

#include <bit>
#include <cstring>
#include <strings.h>

#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/outbuf.h"
#include "device/chip.h"
#include "device/intspec.h"
#include "support/alert.h"
#include "support/hash.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

struct level_rec {
    vector *i_funcs;
    unsigned i_level;
    const char *i_prefix;
};

struct undef_row {
    uint32_t code;
    const char *keyword;
    const char *description;
};
const undef_row undefint_tab[] = {
    {UNDEF_UNKNOWN, "unknown", "unknown"},
    {UNDEF_IGNORE, "ignore", "ignored"},
    {UNDEF_RESET, "reset", "RESET instruction"},
    {UNDEF_SWBP, "swbp", "software breakpoint instruction"},
    {UNDEF_SELFJMP, "selfjmp", "jump-to-self instruction"},
};

struct ivt_table {
    uint32_t base;
    const char *label;
    const char *base_label;
    // Not vectored: one handler per priority.
    symbol *low, *high;
    uint32_t low_origin;
    // Vectored: a handler per IRQ and a default one.
    symbol *deflt;
    vector *handlers;
    const char *undef_label;
    unsigned shift;
};

levelmask intlevel_mask;
vector *level_recs;    // level_rec * by level number
bool indir_calls;
uint32_t undef_sel;
int64_t ivtbase_init = IVT_NOTGIVEN;
hash_table *ivt_tables;
uint32_t ivt_lowest = 0xFFFFFFFFu;
bool minvqm_seen;
const char *undef_instr;

bool is_function(const symbol *s)
{
    const ctype *t = s ? typeUnqual(const_cast<ctype *>(s->s_type)) : nullptr;
    return t && t->t_item == T_FTN;
}

uint64_t quals(const symbol *s) { return s && s->s_type ? typeQualMask(s->s_type) : 0; }

intspec *spec_of(const symbol *s) { return s ? static_cast<intspec *>(s->s_intspec) : nullptr; }

const char *name_of(const symbol *s) { return symName(s); }

level_rec *level_get(unsigned level, bool create)
{
    if (!level_recs) {
        if (!create)
            return nullptr;
        level_recs = VEC_CREATE();
    }
    while (vec_size(level_recs) <= level) {
        if (!create)
            return nullptr;
        vec_append(level_recs, nullptr);
    }
    auto *rec = static_cast<level_rec *>(vec_get(level_recs, level));
    if (!rec && create) {
        rec = new level_rec{VEC_CREATE(), level, int_levelName(levelmask(1) << level)};
        vec_set(level_recs, rec, level);
    }
    return rec;
}

void check_lowPriority(symbol *fn)
{
    if (quals(fn) & QUAL_LOWPRI) {
        alert_msg(1324, "low_priority");
        fn->s_type = typeUnqualify(fn->s_type, QUAL_LOWPRI);
    }
    if (intspec *isp = spec_of(fn); isp && isp->low_priority) {
        alert_msg(1421, "low_priority", "__interrupt");
        isp->low_priority = 0;
    }
}

void check_highPriority(symbol *fn)
{
    if (quals(fn) & QUAL_HIGHPRI) {
        alert_msg(1324, "high_priority");
        fn->s_type = typeUnqualify(fn->s_type, QUAL_HIGHPRI);
    }
    if (intspec *isp = spec_of(fn); isp && isp->high_priority) {
        alert_msg(1421, "high_priority", "__interrupt");
        isp->high_priority = 0;
    }
}

void check_priorities(symbol *fn)
{
    check_lowPriority(fn);
    check_highPriority(fn);
}

void drop_reentrant(symbol *fn)
{
    if (!(quals(fn) & QUAL_REENTRANT))
        return;
    alert_msg_once(1469, "reentrant/software", name_of(fn));
    fn->s_type = typeUnqualify(fn->s_type, QUAL_REENTRANT);
    fn->s_track &= ~uint64_t(TR_REENTRANT);
}

// Only the hybrid and reentrant models set up a software stack (FSR1 and the
// wider temporary area): under the compiled model a function qualified
// reentrant would run on a stack pointer nothing loads, so it is compiled
// like the others (and recursion through it is reported, not miscompiled).
void keep_offStack(symbol *fn)
{
    if (!(quals(fn) & QUAL_REENTRANT) || !chip_isEMidrange(cur_chip) ||
        (data_stack_model & (STACK_HYBRID | STACK_REENTRANT)))
        return;
    drop_reentrant(fn);
    auto back = [](symbol *s) {
        s->s_track &= ~uint64_t(TR_REENTRANT | TR_RECURSIVE);
        if (s->s_space == space_stack)
            s->s_space = space_data;
    };
    back(fn);
    for (uint32_t i = 0; i < vec_size(fn->s_autolist); i++)
        back(static_cast<symbol *>(vec_get(fn->s_autolist, i)));
    for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++)
        back(static_cast<symbol *>(vec_get(fn->s_paramlist, i)));
}

bool functionSkipped(const symbol *fn)
{
    return (fn->s_flags & SF_EXTERNONLY) || (asmref_tab && hash_haskey(asmref_tab, symCallName(fn)));
}

uint32_t key_hash(const void *key) { return uint32_t(reinterpret_cast<uintptr_t>(key)); }
int key_cmp(const void *a, const void *b) { return a != b; }
void *key_of(uint32_t base) { return reinterpret_cast<void *>(uintptr_t(base) + 1); }

ivt_table *ivt_find(uint32_t base, bool vectored)
{
    if (!ivt_tables)
        ivt_tables = HASH_CREATE(7, key_hash, key_cmp);
    if (auto *t = static_cast<ivt_table *>(hash_lookup(ivt_tables, key_of(base))))
        return t;
    auto *t = new ivt_table{};
    t->base = base;
    t->label = sc_printf("ivt0x%X", base);
    t->base_label = sc_printf("%s_base", t->label);
    if (vectored) {
        t->handlers = VEC_CREATE();
        t->undef_label = sc_printf("%s_undefint", t->label);
        const uint32_t kind = chip_ivtEntryKind(cur_chip, 0);
        t->shift = kind == 2 ? 2 : kind == 3 ? 1 : 0;
    } else {
        // Only the high-end cores have a low-priority vector; it sits 16 words in.
        t->low_origin = 16;
    }
    HASH_INSERT(ivt_tables, key_of(base), t);
    if (base < ivt_lowest)
        ivt_lowest = base;
    return t;
}

symbol *handler_at(const ivt_table *t, uint32_t irq)
{
    return irq < vec_size(t->handlers) ? static_cast<symbol *>(vec_get(t->handlers, irq)) : nullptr;
}

void ivt_enter(ivt_table *t, symbol *fn, bool vectored)
{
    intspec *isp = spec_of(fn);
    if (vectored) {
        if (!isp->is_default && numset_isEmpty(isp->irqs))
            symError(2016, fn, name_of(fn));
        if (isp->is_default) {
            if (t->deflt)
                symError(2014, fn, t->base, name_of(t->deflt));
            else
                t->deflt = fn;
        }
        numset_iterBegin(isp->irqs);
        while (numset_iterHasNext(isp->irqs)) {
            const uint32_t irq = uint32_t(numset_iterNext(isp->irqs));
            if (symbol *other = handler_at(t, irq)) {
                const char *src = chip_intSrcName(cur_chip, irq);
                symError(2015, fn, t->base, name_of(other), irq, src ? src : "");
                continue;
            }
            while (vec_size(t->handlers) <= irq)
                vec_append(t->handlers, nullptr);
            vec_set(t->handlers, fn, irq);
        }
        numset_iterEnd(isp->irqs, 0);
        return;
    }
    if (!numset_isEmpty(isp->irqs) || isp->is_default) {
        numset_clear(isp->irqs);
        isp->is_default = 0;
        symSetMsgPosIfKnown(fn);
        alert_msg(2017);
    }
    symbol **place = (quals(fn) & QUAL_LOWPRI) ? &t->low : &t->high;
    if (*place)
        symError(2018, fn, t->base, name_of(fn), name_of(*place), int_levelOf(fn));
    else
        *place = fn;
}

int write_table(void *, void *, void *value);

}    // namespace

void int_reset(void)
{
    intlevel_mask = 0;
    level_recs = nullptr;
    indir_calls = false;
    undef_sel = UNDEF_UNKNOWN;
    ivtbase_init = IVT_NOTGIVEN;
    ivt_tables = nullptr;
    ivt_lowest = 0xFFFFFFFFu;
    minvqm_seen = false;
    undef_instr = nullptr;
}

// ---- functions and levels -------------------------------------------------------------

int int_isISR(const symbol *sym)
{
    if (!is_function(sym))
        return 0;
    return (quals(sym) & (QUAL_INTERRUPT | QUAL_FIQ)) || sym->s_intspec || symGetAttr(sym, "__interrupt");
}

bool int_isMain(const symbol *sym) { return sym && is_function(sym) && std::strcmp(sym->s_basename, "_main") == 0; }

bool int_isLowPriority(const symbol *fn)
{
    intspec *isp = spec_of(fn);
    return int_isISR(fn) && isp && isp->low_priority;
}

bool int_isHighPriority(const symbol *fn)
{
    intspec *isp = spec_of(fn);
    return int_isISR(fn) && isp && isp->high_priority;
}

bool int_isMultiBit(levelmask mask) { return std::popcount(mask) > 1; }

unsigned mach_int_numLevels(void) { return cur_chip && chip_hasInterrupts(cur_chip) ? 1 : 0; }

levelmask int_isrLevelMask(const symbol *fn)
{
    if (mach_int_numLevels() < 2 || !int_isISR(fn))
        return 2;
    return (quals(fn) & QUAL_LOWPRI) ? 2 : 4;
}

void int_assignLevel(symbol *fn)
{
    levelmask lvl = cur_intlevel ? cur_intlevel : 1;
    if (int_isISR(fn)) {
        if (lvl == 1)
            lvl = int_isrLevelMask(fn);
        lvl &= ~levelmask(1);
        intlevel_mask |= lvl;
    } else if (lvl == 1) {
        lvl = int_isrLevelMask(fn);
    }
    cur_intlevel = lvl;
    const unsigned level = lvl ? unsigned(std::countr_zero(lvl)) : 0;
    if (int_isMultiBit(lvl))
        alert_msg(692, name_of(fn));
    if (level > mach_int_numLevels())
        alert_msg(1179, name_of(fn), int(mach_int_numLevels()));
    level_rec *rec = level_get(level, true);
    vec_append(rec->i_funcs, fn);
    fn->s_usecount++;
    int_checkLevelFuncs(fn, level);
}

void int_checkLevelFuncs(symbol *fn, unsigned level)
{
    if (!int_isISR(fn) || (cur_chip && chip_supportsIVT(cur_chip)))
        return;
    level_rec *rec = level_get(level, false);
    for (uint32_t i = 0; rec && i < vec_size(rec->i_funcs); i++) {
        auto *other = static_cast<symbol *>(vec_get(rec->i_funcs, i));
        if (other != fn && int_isISR(other))
            alert_msg_once(1506, name_of(fn), name_of(other), int(level));
    }
}

vector *int_levelFuncs(unsigned level)
{
    DB_ASSERT(level != 0);
    level_rec *rec = level_get(level, false);
    return rec ? rec->i_funcs : nullptr;
}

unsigned int_levelOf(const symbol *fn)
{
    for (unsigned level = mach_int_numLevels(); level >= 1; level--) {
        level_rec *rec = level_get(level, false);
        if (rec && vec_indexOf(rec->i_funcs, fn) != 0xFFFFFFFFu)
            return level;
    }
    return 0;
}

vector *int_levelRecs(void)
{
    vector *all = VEC_CREATE();
    for (unsigned level = 1; level <= mach_int_numLevels(); level++)
        if (level_rec *rec = level_get(level, false))
            for (uint32_t i = 0; i < vec_size(rec->i_funcs); i++)
                vec_append(all, vec_get(rec->i_funcs, i));
    return all;
}

unsigned int_levelNumber(levelmask mask) { return mask <= 1 ? 0 : unsigned(std::countr_zero(mask)); }

const char *int_levelName(levelmask mask)
{
    return mask <= 1 ? "" : sc_printf("i%u", int_levelNumber(mask));
}

const char *int_levelPrefixOf(const symbol *fn, levelmask level)
{
    if (level <= 1)
        return "";
    if (fn && ((fn->s_track & TR_REENTRANT) ||
               (asmref_tab && hash_haskey(asmref_tab, symCallName(fn)))))
        return "";
    return int_levelName(level);
}

const char *int_levelPrefix(void) { return int_levelPrefixOf(cur_function, cur_intlevel); }

levelmask int_lowestLevel(const symbol *fn)
{
    const levelmask m = fn->s_ointlevel;
    for (levelmask b = 1; b < (levelmask(1) << (mach_int_numLevels() + 1)); b <<= 1)
        if (m & b)
            return b;
    return 0;
}

levelmask int_highestLevel(const symbol *fn)
{
    const levelmask m = fn->s_ointlevel;
    for (levelmask b = levelmask(1) << mach_int_numLevels(); b; b >>= 1)
        if (m & b)
            return b;
    return 0;
}

bool int_minvqmSeen(void) { return minvqm_seen; }

// ---- options --------------------------------------------------------------------------

bool int_addLevels(const char *text)
{
    // One digit, used as a mask of interrupt levels: the main line is no level.
    if (!text || text[0] < '0' || text[0] > '9' || text[1] || ((text[0] - '0') & 1))
        return false;
    intlevel_mask |= levelmask(text[0] - '0');
    return true;
}

void int_setIndirCalls(void) { indir_calls = true; }
int int_getIndirCalls(void) { return indir_calls; }
uint32_t int_getLevelMask(void) { return intlevel_mask; }

bool int_setUndefHandling(const char *keyword)
{
    for (const undef_row &row : undefint_tab)
        if (strcasecmp(keyword, row.keyword) == 0) {
            undef_sel = row.code;
            return true;
        }
    return false;
}

uint32_t int_getUndefHandling(void) { return undef_sel; }
const char *int_undefKeyword(void) { return undefint_tab[undef_sel].keyword; }
const char *int_undefText(void) { return undefint_tab[undef_sel].description; }

bool int_setIvtBase(const char *text)
{
    if (std::strcmp(text, "none") == 0) {
        ivtbase_init = IVT_NONE;
        return true;
    }
    if (std::strcmp(text, "default") == 0) {
        ivtbase_init = IVT_DEFAULT;
        return true;
    }
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    if (!*p)
        return false;
    uint64_t v = 0;
    for (; *p; p++) {
        const char c = *p;
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        v = v * 16 + uint64_t(d);
        if (v > 0xFFFFFFFFu)
            return false;
    }
    ivtbase_init = int64_t(v);
    return true;
}

int64_t int_getIvtBase(void) { return ivtbase_init; }

// ---- declarations ---------------------------------------------------------------------

void int_declFunc(symbol *fn)
{
    if (quals(fn) & QUAL_MINVQM)
        minvqm_seen = true;
    // Without a device there is nothing to check against.
    if ((fn->s_flags & SF_EXTERNONLY) || !cur_chip)
        return;
    const unsigned levels = mach_int_numLevels();
    if (quals(fn) & QUAL_FIQ) {
        fn->s_type = typeUnqualify(fn->s_type, QUAL_FIQ);
        fn->s_type = typeQualify(fn->s_type, levels == 2 ? QUAL_INTERRUPT | QUAL_HIGHPRI : QUAL_INTERRUPT);
    }
    if (int_isMain(fn)) {
        drop_reentrant(fn);
        return;
    }
    if (!int_isISR(fn)) {
        keep_offStack(fn);
        check_priorities(fn);
        return;
    }
    if (levels == 0) {
        check_priorities(fn);
        alert_msg(1505);
        fn->s_type = typeUnqualify(fn->s_type, QUAL_INTERRUPT | QUAL_LOWPRI | QUAL_HIGHPRI);
        if (intspec *isp = spec_of(fn))
            isp_destroy(isp);
        fn->s_intspec = nullptr;
        symRemoveAttr(fn, "__interrupt");
        return;
    }
    if (levels == 1) {
        check_priorities(fn);
    } else {
        const uint64_t q = quals(fn);
        intspec *isp = spec_of(fn);
        if ((q & QUAL_LOWPRI && q & QUAL_HIGHPRI) ||
            (q & QUAL_LOWPRI && isp && (isp->low_priority || isp->high_priority))) {
            alert_msg_once(1206, name_of(fn));
            check_priorities(fn);
        }
    }
    const uint32_t vector_addr = chip_intVectorAddr(cur_chip);
    DB_ASSERT(vector_addr != 0);
    intspec *isp = spec_of(fn);
    const uint64_t q = quals(fn);
    if (!isp) {
        isp = isp_create();
        isp->low_priority = (q & QUAL_LOWPRI) != 0;
        isp->high_priority = (q & QUAL_HIGHPRI) != 0;
        fn->s_intspec = isp;
    } else if (q & QUAL_LOWPRI) {
        isp->low_priority = 1;
    } else if (levels == 2 && !isp->low_priority) {
        isp->high_priority = 1;
    }
    if (numset_isEmpty(isp->isp_baseAddrs))
        numset_add(isp->isp_baseAddrs, vector_addr);
    uint64_t add = QUAL_INTERRUPT;
    if (isp->low_priority)
        add |= QUAL_LOWPRI;
    if (isp->high_priority)
        add |= QUAL_HIGHPRI;
    fn->s_type = typeQualify(fn->s_type, add);
    drop_reentrant(fn);
}

// ---- the interrupt-flag byte ------------------------------------------------------------

const char *int_flagsSym(void) { return "int$flags"; }

bool int_needFlagsSym(void)
{
    return data_stack_model == STACK_COMPILED && intlevel_mask != 0 && cur_chip && chip_isEMidrange(cur_chip);
}

unsigned int_flagBit(levelmask mask)
{
    DB_ASSERT(mask > 1 && !int_isMultiBit(mask) && mask < 0x100);
    return int_levelNumber(mask) - 1;
}

const char *int_flagInstr(unsigned kind, unsigned bit)
{
    static const char *const ops[] = {"btfss", "btfsc", "bcf", "bsf"};
    return sc_printf("%s %s,%u", ops[kind & 3], int_flagsSym(), bit);
}

void emit_intFlag(levelmask mask, bool set)
{
    if (!int_needFlagsSym() || suppress_output)
        return;
    out_direct("\t%s ;%s compiler interrupt flag (level %u)\n", int_flagInstr(set ? 3 : 2, int_flagBit(mask)),
               set ? "set" : "clear", int_levelNumber(mask));
}

static levelmask own_level(const symbol *fn)
{
    const unsigned level = int_levelOf(fn);
    return level ? levelmask(1) << level : int_isrLevelMask(fn);
}

void emit_intFlagSet(const symbol *fn) { emit_intFlag(own_level(fn), true); }
void emit_intFlagClear(const symbol *fn) { emit_intFlag(own_level(fn), false); }

void emit_intFlagsInit(void)
{
    for (unsigned level = 1; level <= mach_int_numLevels(); level++)
        if (intlevel_mask & (levelmask(1) << level))
            emit_intFlag(levelmask(1) << level, false);
}

// ---- vector tables --------------------------------------------------------------------

void ivt_collect(void)
{
    if (!cur_chip || !chip_supportsIVT(cur_chip) || summary_mode)
        return;
    // Every base of this family's tables has one vector per interrupt source.
    const bool vectored = true;
    for (unsigned level = mach_int_numLevels(); level >= 1; level--) {
        vector *funcs = int_levelFuncs(level);
        for (uint32_t i = 0; i < vec_size(funcs); i++) {
            auto *fn = static_cast<symbol *>(vec_get(funcs, i));
            intspec *isp = spec_of(fn);
            if (functionSkipped(fn) || !isp)
                continue;
            DB_ASSERT(!numset_isEmpty(isp->isp_baseAddrs));
            numset_iterBegin(isp->isp_baseAddrs);
            while (numset_iterHasNext(isp->isp_baseAddrs))
                ivt_enter(ivt_find(uint32_t(numset_iterNext(isp->isp_baseAddrs)), vectored), fn, vectored);
            numset_iterEnd(isp->isp_baseAddrs, 0);
        }
    }
}

void ivt_selectBase(void)
{
    if (!ivt_tables || ivtbase_init == IVT_NONE)
        return;
    uint32_t base;
    if (ivtbase_init == IVT_DEFAULT) {
        base = ivt_lowest;
        if (hash_count(ivt_tables) > 1)
            alert_msg_nls(2023, base);
    } else {
        base = uint32_t(ivtbase_init);
    }
    if (ivtbase_init == IVT_NOTGIVEN || !hash_lookup(ivt_tables, key_of(base))) {
        alert_msg_nls(2024, base);
        return;
    }
    // The start-up code that points the device at the table belongs to the
    // high-end target; the baseline/mid-range devices have no tables.
}

const char *ivt_undefInstr(void)
{
    if (undef_instr)
        return undef_instr;
    switch (undef_sel) {
    case UNDEF_IGNORE: undef_instr = ""; break;
    case UNDEF_RESET: undef_instr = chip_supportsReset(cur_chip) ? "reset" : "goto $"; break;
    case UNDEF_SWBP: undef_instr = chip_supportsTrap(cur_chip) ? "trap" : "goto $"; break;
    default: DB_ASSERT(undef_sel == UNDEF_SELFJMP); undef_instr = "goto $"; break;
    }
    return undef_instr;
}

namespace {

int write_table(void *, void *, void *value)
{
    auto *t = static_cast<ivt_table *>(value);
    const bool ignore = undef_sel == UNDEF_IGNORE;
    out_direct(";\n; Interrupt Vector Table @ 0x%X\n;\n", t->base);
    if (t->handlers && !ignore)
        out_direct("global\t%s\n", t->undef_label);
    out_direct("global\t%s\n%s:\n", t->base_label, t->base_label);
    if (t->handlers) {
        const uint32_t max = chip_maxIRQ(cur_chip);
        for (uint32_t irq = 0; max != 0xFFFFFFFFu && irq <= max; irq++) {
            const bool known = chip_hasIntSrc(cur_chip, irq);
            const char *src = known ? chip_intSrcName(cur_chip, irq) : nullptr;
            out_direct("; Vector %d : %s\n", int(irq), known ? src : "Undefined");
            symbol *h = known ? handler_at(t, irq) : nullptr;
            if (!h && known)
                h = t->deflt;
            if (h) {
                out_direct("\tdw %s >> %u\n", symCallName(h), t->shift);
            } else if (ignore) {
                out_direct("\tds %u\n", t->shift);
            } else {
                if (known)
                    alert_msg_nls(2020, irq, src, t->base, int_undefText());
                out_direct("\tdw %s >> %u\n", t->undef_label, t->shift);
            }
        }
        if (!ignore)
            out_direct("%s:\n\t%s\n", t->undef_label, ivt_undefInstr());
        return 0;
    }
    DB_ASSERT(undef_sel != UNDEF_UNKNOWN);
    const bool two = mach_int_numLevels() == 2;
    if (two)
        out_direct("; high-priority vector\n");
    if (!t->high && !ignore) {
        alert_msg_nls(2019, two ? "high-priority " : "", t->base, int_undefText());
        out_direct("\t%s\n", ivt_undefInstr());
    }
    if (two) {
        out_direct("org 0x%x\n; low-priority vector\n", t->low_origin);
        if (!t->low && !ignore) {
            alert_msg_nls(2019, "low-priority ", t->base, int_undefText());
            out_direct("\t%s\n", ivt_undefInstr());
        }
    }
    return 0;
}

}    // namespace

void emit_finish(void)
{
    if (ivt_tables && !summary_mode)
        hash_foreach(ivt_tables, nullptr, write_table);
    emit_final();
}
