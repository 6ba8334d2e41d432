// Errata workarounds: some high-end cores may misexecute the first
// instruction after a jump into code or a return, so a no-operation word
// (dw 0FFFFh) is placed at every such point; a skip that would now skip the
// inserted word instead of its instruction is rebuilt.
#include "assembler/errata.h"

#include <unordered_set>

#include "assembler/expr.h"
#include "assembler/passes.h"
#include "assembler/query.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/memory.h"
#include "support/vector.h"

namespace {

constexpr uint16_t DW = 2;

struct errata_state {
    uint64_t count = 0;
    std::unordered_set<const asm_stmt *> inserted;   // counted when made
};
errata_state R;

bool passed_over(const asm_stmt *s)
{
    return is_label(s) || s->op_type == QK_SET || s->op_type == QK_EQU || (s->op_flags & SF_SKIPPED);
}

// The first statement after s that is not a label, set or equ (the end
// marker when nothing follows).
asm_stmt *next_real(asm_stmt *s)
{
    asm_stmt *t = s->op_next;
    while (!is_end(t) && passed_over(t))
        t = t->op_next;
    return t;
}

asm_stmt *make_errata_nop()
{
    asm_stmt *n = new_stmt();
    n->op_type = QK_DATA;
    n->op_code = DW;
    n->op_flags |= SF_VISITED;
    n->op_text = "; assembler added errata NOP";
    n->op_data = static_cast<asm_data *>(mem_alloc(sizeof(asm_data)));
    n->op_data->value = value_const(0xFFFF);
    R.inserted.insert(n);
    ++R.count;
    return n;
}

asm_stmt *label_symbol_target(asm_stmt *s)
{
    const asm_value &v = s->op_arg1.value;
    if (v.v_rtype != VK_SYMBOL || v.v_offs != 0 || !v.v_ref)
        return nullptr;
    asm_stmt *t = v.v_ref->def_stmt;
    return t && t->op_serial && is_label(t) ? t : nullptr;
}

// Places a made statement after `where`, at the source line of its
// neighbour.
asm_stmt *place_after(asm_stmt *where, asm_stmt *n)
{
    const asm_stmt *near = where->op_type ? where : where->op_next;
    if (near && near->op_type) {
        n->op_file = near->op_file;
        n->op_line = near->op_line;
    }
    return insert_stmt_after(where, n);
}

// A bra to `label` directly after `where`.
void bra_after(asm_stmt *where, asm_stmt *label) { place_after(where, make_bra(label)); }

// P skipped F, the first instruction at the target; now it would skip the
// NOP placed before F. Rebuild it so both paths reach what they reached.
void repair_skip(asm_stmt *p, asm_stmt *f)
{
    if (is_end(f))
        return;   // nothing follows the target for the skip to land on
    asm_stmt *u = f->op_next;
    while (!is_end(u) && is_label(u))
        u = u->op_next;
    asm_stmt *l2 = label_before(u);
    add_label_ref(p, l2);
    switch (p->op_type) {
    case QK_DECFSZ:
        switch (p->op_code) {
        case 0x2C00: p->op_code = 0x4C00; break;
        case 0x4C00: p->op_code = 0x2C00; break;
        case 0x3C00: p->op_code = 0x4800; break;
        case 0x4800: p->op_code = 0x3C00; break;
        default: break;
        }
        bra_after(p, l2);
        break;
    case QK_BTFSC:
        p->op_code ^= 0x1000;
        bra_after(p, l2);
        break;
    default: {
        // compare skips have no inverse: branch round both ways
        bra_after(p, l2);
        bra_after(p, label_before(f));
        break;
    }
    }
}

void after_jump(asm_stmt *s)
{
    asm_stmt *t = label_symbol_target(s);
    if (!t)
        return;
    asm_stmt *f = next_real(t);
    if (is_errata_nop(f))
        return;
    place_after(t, make_errata_nop());
    if (s->op_type != QK_GOTO)
        return;
    asm_stmt *p = t->op_prev;
    while (p && !is_end(p) && is_label(p))
        p = p->op_prev;
    if (p && !is_end(p) && is_skip(p))
        repair_skip(p, f);
}

}  // namespace

bool is_errata_nop(const asm_stmt *s)
{
    if (is_end(s) || s->op_type != QK_DATA || s->op_code != DW || !s->op_data || s->op_data->next)
        return false;
    const asm_value &v = s->op_data->value;
    return value_is_const(&v) && !v.v_ref && v.v_offs == 0xFFFF;
}

void errata_nops(asm_sym *psect)
{
    asm_psect *p = psect ? psect->s_psect.record : nullptr;
    if (psect_is_empty(p))
        return;
    for (asm_stmt *s = psect_first(p); !is_end(s); s = s->op_next) {
        if (s->op_flags & SF_SKIPPED)
            continue;
        if (is_errata_nop(s)) {
            if (!R.inserted.count(s))
                ++R.count;   // one written in the source
            continue;
        }
        switch (s->op_type) {
        case QK_CALL: case QK_GOTO: after_jump(s); break;
        case QK_RETURN: case QK_RETLW: {
            asm_stmt *f = next_real(s);
            if (!is_errata_nop(f))
                place_after(f->op_prev, make_errata_nop());
            break;
        }
        case QK_LABEL:
            if (is_global_label(s) && vec_size(s->op_refs) == 0) {
                asm_stmt *f = next_real(s);
                if (is_end(f))
                    return;
                if (!is_errata_nop(f))
                    place_after(f->op_prev, make_errata_nop());
            }
            break;
        default: break;
        }
    }
}

uint64_t errata_count(void) { return R.count; }

void errata_reset(void) { R = errata_state(); }

unsigned long errata_insert(vector *code_psects)
{
    for (uint32_t i = 0; i < vec_size(code_psects); ++i)
        errata_nops(static_cast<asm_sym *>(vec_get(code_psects, i)));
    return (unsigned long)R.count;
}
