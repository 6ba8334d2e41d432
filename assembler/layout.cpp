// Layout of psects. Each pass walks a psect from position 0. Branches, jumps
// and calls start at their shortest forms and afterwards take the size their
// target needs but never less than they had, so sizes only grow, the number
// of growths is bounded and the passes end; every form a statement ends with
// reaches its target.
#include "assembler/layout.h"

#include <algorithm>

#include "support/alert.h"
#include "device/chip.h"
#include "device/chipinfo.h"
#include "assembler/encode.h"
#include "assembler/options.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "assembler/tlab.h"
#include "support/vector.h"

namespace {

constexpr uint32_t SF_KEEP_LONG = SF_GENERATED | SF_NOOPT;

bool in_range(int64_t d, int64_t lo, int64_t hi) { return d >= lo && d <= hi; }

// Whether a jump or call may take the 2-byte relative form at all.
bool may_shorten(const asm_stmt *s)
{
    switch (s->op_type) {
    case SK_BCOND: return true;
    case SK_GOTO: return asm_opt.optimise && !(s->op_flags & SF_KEEP_LONG);
    case SK_CALL: return !asm_opt.no_trans && !(s->op_code & 0x0100);
    default: return false;
    }
}

// The size a branch, jump or call needs for its target; `first` is the
// opening pass, which assumes every target near.
unsigned branch_size(const asm_stmt *s, bool first)
{
    if (s->op_type == SK_BCOND) {
        if (asm_opt.no_trans || (s->op_flags & SF_GENERATED) || first)
            return 2;
        int64_t d;
        if (!branch_displacement(s, &d, true))
            return 6;
        if (in_range(d, -256, 255))
            return 2;
        return in_range(d, -2044, 2043) ? 4 : 6;
    }
    if (!may_shorten(s))
        return 4;
    if (first)
        return 2;
    int64_t d;
    return branch_displacement(s, &d, true) && in_range(d, -2048, 2047) ? 2 : 4;
}

uint64_t data_count(const asm_stmt *s)
{
    uint64_t n = 0;
    for (const asm_data *d = s->op_data; d; d = d->next)
        ++n;
    return n;
}

uint64_t ds_count(const asm_stmt *s)
{
    asm_value v = resolve_operand(&s->op_arg1.value, s, true);
    return value_is_const(&v) && v.v_offs > 0 ? (uint64_t)v.v_offs : 0;
}

// Bytes of every statement kind other than ORG, ALIGN, labels and branches.
uint64_t plain_size(const asm_stmt *s)
{
    switch (s->op_type) {
    case SK_SUBWF: case SK_BITOP: case SK_MOVF: case SK_SWAPF: case SK_ROT: case SK_CALLW: case SK_ADDFSR:
    case SK_PUSH: case SK_BRA: case SK_RCALL: case SK_BTFSC: case SK_SKIPF: case SK_LOGF: case SK_INCF:
    case SK_ADDWF: case SK_MULWF: case SK_CPFS: case SK_ADDULNK: case SK_PUSHL: case SK_LITOP:
    case SK_RETURN: case SK_RETLW: case SK_MOVLW: case SK_BANKSEL: case SK_MOVLB: case SK_MOVWF:
    case SK_CLRF: case SK_TRAP: case SK_TRET: case SK_DEBUG: case SK_SETCNT: case SK_TBL: case SK_TBL2:
    case SK_TBLX:
        return 2;
    case SK_MISC0: return s->op_code == 0xFFFF && (asm_opt.errata & 0x20000) ? 4 : 2;
    case SK_MOVFF: return movff_is_short(s) ? 4 : 6;
    case SK_MOVFFL: case SK_MOVSFL: return 6;
    case SK_LFSR: case SK_MOVSF: case SK_MOVSS: return 4;
    case SK_DATA: return data_count(s) * data_element_bytes(s);
    case SK_DS: return ds_count(s) * (s->op_psect && s->op_psect->s_psect.delta ? s->op_psect->s_psect.delta : 1);
    case SK_IF: case SK_ELSIF: case SK_ELSE: case SK_ENDIF: case SK_ENDM: case SK_EQU: case SK_SET:
    case SK_INCLUDE: case SK_MESSG: case SK_TITLE: case SK_DABS:
        return 0;
    default:
        stmt_message_position(s);
        alert_msg_once(813, (unsigned)s->op_type);
        return 0;
    }
}

// The end of the device's memory in address units: one past the highest
// address of program, configuration, ID, EEPROM and data memory. No psect
// may grow past it, which keeps positions, record offsets and the padding
// written for them bounded.
uint64_t memory_end()
{
    const chipinfo *c = asm_chip();
    if (!c)
        return 1ULL << 24;
    const zim1x_chip &z = c->c_chip.zim1x;
    uint64_t end = chip_maxROMAddr(c);
    for (const memrange *r : {&z.extmem, &z.cfgmem, &z.useridmem, &z.devidmem, &z.eeprom, &z.config, &z.idloc,
                              &z.flashdata})
        end = std::max<uint64_t>(end, r->hi);
    if (z.ramsize)
        end = std::max<uint64_t>(end, z.ramsize - 1);
    return end + 1;
}

// A statement that would take its psect past the end of memory is reported
// and is not assembled from then on.
void past_memory(asm_stmt *s, const asm_sym *psect, uint64_t end)
{
    s->op_flags |= SF_SKIPPED;
    stmt_message_position(s);
    alert_msg_once(807, psect->name ? psect->name : "", (unsigned long long)end);
}

// One pass; true when a statement's position or size changed.
bool layout_pass(asm_sym *psect, bool first)
{
    asm_psect_part &pp = psect->s_psect;
    const uint64_t delta = pp.delta;
    uint64_t pos = 0, end = 0, lowest = UINT64_MAX;
    const uint64_t mem_end = memory_end();
    // in bytes, and within what a statement's size field holds
    const uint64_t limit = std::min<uint64_t>(UINT32_MAX, mem_end > UINT64_MAX / delta ? UINT64_MAX : mem_end * delta);
    bool changed = false;
    pp.low_set = 0;
    tlab_reset();
    for (asm_stmt *s = psect_first(pp.record); s->op_type; s = s->op_next) {
        if (s->op_addr != pos) {
            s->op_addr = pos;
            changed = true;
        }
        pp.p_curr = pos;
        uint64_t size = 0;
        if (!(s->op_flags & SF_SKIPPED)) {
            switch (s->op_type) {
            case SK_ORG:
                if (s->op_num > limit / delta) {
                    past_memory(s, psect, mem_end);
                    break;
                }
                pos = s->op_num * delta;
                if (!pp.low_set) {
                    pp.low_set = 1;
                    lowest = std::min(lowest, pos);
                }
                break;
            case SK_ALIGN: {
                uint64_t b = s->op_num ? s->op_num : 1;
                size = (b - pos % b) % b;
                break;
            }
            case SK_LABEL:
                if (s->op_label && s->op_label->def_stmt == s) {
                    // labels the passes made or moved lie where they stand now
                    s->op_label->value.v_rtype = VK_PSECT;
                    s->op_label->value.v_ref = psect;
                    s->op_label->value.v_offs = (int64_t)(pos / delta);
                }
                break;
            case SK_TLABEL: tlab_define(s->op_tnum, s); break;
            case SK_BCOND: case SK_GOTO: case SK_CALL:
                size = std::max<uint64_t>(branch_size(s, first), s->op_size);
                break;
            default: size = plain_size(s); break;
            }
            if (size > limit - pos) {
                past_memory(s, psect, mem_end);
                size = 0;
            }
        }
        // a reservation wider than the field is kept whole in the position
        uint32_t kept = (uint32_t)std::min<uint64_t>(size, UINT32_MAX);
        if (kept != s->op_size) {
            s->op_size = kept;
            changed = true;
        }
        if (size && pos < lowest)
            lowest = pos;
        pos += size;
        end = std::max(end, pos);
    }
    pp.lowest = lowest == UINT64_MAX ? 0 : lowest;
    // the size covers everything laid out, also when an ORG went backwards
    pp.laid_size = end;
    return changed;
}

}  // namespace

bool psect_is_absolute(const asm_sym *psect) { return psect && is_abs_ovrld(psect); }

unsigned data_element_bytes(const asm_stmt *s)
{
    unsigned size = s->op_code ? s->op_code : 1;
    unsigned delta = s->op_psect ? s->op_psect->s_psect.delta : 1;
    return std::max(size, delta);
}

bool branch_displacement(const asm_stmt *s, int64_t *d, bool quiet)
{
    asm_sym *ps = s->op_psect;
    if (!ps)
        return false;
    asm_value v = resolve_operand(&s->op_arg1.value, s, quiet);
    uint64_t delta = ps->s_psect.delta ? ps->s_psect.delta : 1;
    bool local = value_is_const(&v) ? psect_is_absolute(ps) : v.v_rtype == VK_PSECT && v.v_ref == ps;
    if (!local)
        return false;
    uint64_t target = (uint64_t)v.v_offs * delta;
    *d = (int64_t)(target - (s->op_addr + 2));
    return true;
}

asm_sym *value_psect(const asm_value *v)
{
    if (!v)
        return nullptr;
    switch (v->v_rtype & ~VK_SEG) {
    case VK_PSECT: return v->v_ref;
    case VK_SYMBOL: {
        const asm_sym *s = v->v_ref;
        if (!s)
            return nullptr;
        if (s->value.v_rtype == VK_PSECT)
            return s->value.v_ref;
        if (s->value.v_rtype == VK_SYMBOL && s->value.v_ref && s->value.v_ref != s)
            return s->value.v_ref->psect;
        return nullptr;
    }
    default: return nullptr;
    }
}

bool movff_is_short(const asm_stmt *s)
{
    if (!chip_arch_is(0x100))
        return true;
    asm_value a = resolve_operand(&s->op_arg1.value, s, true);
    asm_value b = resolve_operand(&s->op_arg2.value, s, true);
    auto low = [](const asm_value &v) { return value_is_const(&v) && v.v_offs >= 0 && v.v_offs < 4096; };
    if (low(a) && low(b))
        return true;
    const asm_sym *pa = value_psect(&s->op_arg1.value), *pb = value_psect(&s->op_arg2.value);
    return pa && pb && pa->s_psect.lowdata && pb->s_psect.lowdata;
}

void size_psect(asm_sym *psect)
{
    asm_psect_part &pp = psect->s_psect;
    if (!pp.delta)
        pp.delta = 1;
    pp.laid_size = 0;
    pp.lowest = 0;
    pp.p_curr = 0;
    if (psect_is_empty(pp.record))
        return;
    tlab_select(psect);
    tlab_forget();
    for (asm_stmt *s = psect_first(pp.record); s->op_type; s = s->op_next)
        s->op_size = 0;
    // the opening pass lays out the shortest forms; then passes until
    // nothing moves
    layout_pass(psect, true);
    while (layout_pass(psect, false)) {
    }
    tlab_select(nullptr);
    pp.p_curr = 0;
}

void size_psect_if_any(asm_sym *psect)
{
    if (psect && !psect_is_empty(psect->s_psect.record))
        size_psect(psect);
}

void size_all_psects(void)
{
    vector *psects = sym_psects();
    for (uint32_t i = 0; i < vec_size(psects); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(psects, i));
        if (!p->s_psect.delta)
            p->s_psect.delta = 1;
        size_psect(p);
    }
}
