// The final sweep of the jump rules: instructions that both paths of a
// conditional branch begin with run once, before the branch.
#include "assembler/optim.h"

#include "assembler/ops.h"
#include "assembler/options.h"
#include "assembler/query.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/vector.h"

namespace {

// Shortens code where the fall-through and the target of a conditional branch start with the same
// instructions. final_jump_sweep rebuilds the label references, then offers each eligible branch
// to hoist, which compares the two sides in step and asks may_hoist about each pair. The checks
// finish before anything changes, so a refusal leaves the list intact. The change itself moves the
// branch below the fall-through copies and deletes the target's copies.
constexpr uint32_t TOK_F = 311;

asm_stmt *prev_non_label(const asm_stmt *s)
{
    asm_stmt *p = s->op_prev;
    while (p && p->op_type && is_label(p))
        p = p->op_prev;
    return p && p->op_type ? p : nullptr;
}

asm_stmt *target_label(const asm_stmt *s)
{
    const asm_value &v = s->op_arg1.value;
    if (v.v_rtype != VK_SYMBOL || v.v_offs != 0 || !v.v_ref || (v.v_ref->flags & SYM_UNDEFINED))
        return nullptr;
    asm_stmt *d = v.v_ref->def_stmt;
    // A serial of 0 would mean the defining statement has been deleted.
    return d && d->op_serial && d->op_type == QK_LABEL ? d : nullptr;
}

// The labels before T are reached from S alone (and not by falling in).
bool only_entry(const asm_stmt *s, asm_stmt *t)
{
    for (asm_stmt *l = t->op_prev; l && l->op_type && is_label(l); l = l->op_prev) {
        if (l->op_type != QK_LABEL || is_global_entry(l->op_label) || (l->op_label->flags & SYM_GLOBAL))
            return false;
        // op_refs must be current here, which is why the sweep rebuilds it first.
        for (uint32_t i = 0; i < vec_size(l->op_refs); ++i)
            if (vec_get(l->op_refs, i) != s)
                return false;
    }
    return true;
}

bool status_bit(const asm_stmt *p, int64_t bit)
{
    return operand_is_status(&p->op_arg1) && operand_is_number(&p->op_arg2, bit);
}

// Whether P may run before the branch S instead of on both of its paths.
bool may_hoist(const asm_stmt *s, const asm_stmt *p)
{
    // P would run before the branch tests its flags, so it must not write one of them.
    uint32_t reads = ops_status_read((int)s->op_type, s->op_code);
    if (ops_status_written((int)p->op_type, p->op_code) & reads)
        return false;
    if (p->op_type == QK_BITOP && ((status_bit(p, 2) && (reads & ST_Z)) || (status_bit(p, 0) && (reads & ST_C)) ||
                                   (status_bit(p, 4) && (reads & ST_N)) || operand_is_status(&p->op_arg1)))
        return false;
    bool writes_file = p->op_dest == TOK_F || p->op_type == QK_MOVWF || p->op_type == QK_CLRF;
    // A write through an indirect register is refused like one to STATUS, because its address
    // could be that of STATUS.
    if ((operand_is_status(&p->op_arg1) || operand_is_indirect(&p->op_arg1)) &&
        (writes_file || p->op_type == QK_MOVFF || p->op_type == QK_MOVFFL))
        return false;
    if (leaves_operand(s, p))
        return false;
    if (is_end(p->op_next) || touches_operand(s, &s->op_arg1, p->op_next))
        return false;
    return !hoist_barrier(p);
}

// Turns "S; A; B; goto X; L: A; D", where S branches to L, into "A; S; B; goto X; L: D".
void hoist(asm_stmt *s)
{
    asm_stmt *label = target_label(s);
    asm_stmt *t = label ? first_non_label(label) : nullptr;
    if (!t)
        return;
    asm_stmt *b = s->op_next;
    while (!is_end(b) && !hoist_barrier(b))
        b = b->op_next;
    if (is_end(b) || b == s->op_next)
        return;
    // The barrier must be a jump with only labels between it and T. That jump stops the
    // fall-through from running into T, which only_entry does not check.
    if ((b->op_type != QK_GOTO && b->op_type != QK_BRA) || first_non_label(b->op_next) != t || !only_entry(s, t))
        return;
    asm_stmt *p = s->op_next, *q = t;
    while (!is_end(p) && !is_end(q) && same_instruction(p, q)) {
        if (!may_hoist(s, p) || hoist_barrier(q))
            return;
        p = p->op_next;
        q = q->op_next;
    }
    // Needs at least one shared instruction and something left on both sides.
    if (p == s->op_next || is_end(p) || is_end(q))
        return;
    // the common instructions run first; the target side loses its copies
    unlink_stmt(s);
    link_stmt_after(p->op_prev, s);
    // The labels before T stay in place, so the branch now arrives at Q.
    for (asm_stmt *x = t; x != q;) {
        asm_stmt *next = x->op_next;
        delete_stmt(x);
        x = next;
    }
    optim_note_change();
}

}  // namespace

void final_jump_sweep(asm_sym *psect)
{
    asm_psect *p = psect ? psect->s_psect.record : nullptr;
    if (psect_is_empty(p) || !asm_opt.optimise)
        return;
    free_label_refs(psect);
    build_label_refs(psect);
    for (asm_stmt *s = psect_first(p); !is_end(s);) {
        // After a hoist the walk goes on from the first shared instruction and meets the same
        // branch again lower down.
        asm_stmt *next = s->op_next;
        // After a skip instruction, the hoisted instruction would take the branch's place as the
        // one skipped.
        if (s->op_type == QK_BCOND && !is_protected(s) && !(s->op_flags & SF_SKIPPED) && !is_skip(prev_non_label(s)))
            hoist(s);
        s = next;
    }
}
