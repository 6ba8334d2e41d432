// The optimiser's jump loop: unreachable code, jumps to jumps and to
// returns, dead code after unconditional transfers, and skips combined with
// a goto.
#include <cstring>

#include "assembler/expr.h"
#include "assembler/layout.h"
#include "assembler/optim.h"
#include "assembler/options.h"
#include "assembler/query.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "assembler/util.h"
#include "assembler/xjump.h"
#include "support/vector.h"

namespace {

bool changed;

bool ok(const asm_stmt *s) { return s && !is_end(s) && asm_opt.optimise && !is_protected(s); }

// The instruction kinds: what a skip can skip and dead code can lose.
bool is_instruction(const asm_stmt *s)
{
    uint32_t t = s->op_type;
    if (t >= 265 && t <= 292)
        return t < 276 || t > 279;
    switch (t) {
    case 258: case 259: case 325: case 326: case 328: case 329: case 330: case 331: case 333: case 337: case 338:
    case 360: case 361: case 362: case 363: case 364: case 365: case 380: case 381: case 382:
        return true;
    default: return false;
    }
}

asm_stmt *prev_non_label(const asm_stmt *s)
{
    asm_stmt *p = s->op_prev;
    while (p && p->op_type && is_label(p))
        p = p->op_prev;
    return p && p->op_type ? p : nullptr;
}

bool after_skip(const asm_stmt *s) { return is_skip(prev_non_label(s)); }

// The label statement a jump names by a plain symbol, in any psect.
asm_stmt *target_label(const asm_stmt *s)
{
    const asm_value &v = s->op_arg1.value;
    if (v.v_rtype != VK_SYMBOL || v.v_offs != 0 || !v.v_ref || (v.v_ref->flags & SYM_UNDEFINED))
        return nullptr;
    asm_stmt *d = v.v_ref->def_stmt;
    return d && d->op_serial && d->op_type == QK_LABEL ? d : nullptr;
}

// T(J): the first instruction at a jump's target.
asm_stmt *first_at_target(const asm_stmt *s)
{
    asm_stmt *l = target_label(s);
    return l ? first_non_label(l) : nullptr;
}

void retarget(asm_stmt *s, asm_stmt *label)
{
    remove_label_ref(s, target_label(s));
    s->op_arg1.value = value_symbol(label->op_label);
    if (label->op_label->refcount < INT16_MAX)
        ++label->op_label->refcount;
    add_label_ref(s, label);
    changed = true;
}

void remove(asm_stmt *s)
{
    delete_stmt(s);
    changed = true;
}

void rebuild_refs(asm_sym *psect)
{
    free_label_refs(psect);
    build_label_refs(psect);
}

bool is_exit(const asm_stmt *s) { return s && (s->op_type == QK_RETURN || s->op_type == QK_RETLW); }

// Deletes the instructions after an unconditional transfer up to the next
// label, org, data statement or the end; what no rule may touch stays.
bool delete_dead_code(asm_stmt *s)
{
    bool any = false;
    for (asm_stmt *t = s->op_next; !is_end(t);) {
        asm_stmt *next = t->op_next;
        if (is_label(t) || t->op_type == QK_ORG || t->op_type == QK_DATA)
            break;
        if (is_instruction(t) && !is_protected(t) && !(t->op_flags & SF_SKIPPED)) {
            remove(t);
            any = true;
        }
        t = next;
    }
    return any;
}

// The rules for a bit test S followed by a goto G; true when one applied.
bool skip_goto(asm_stmt *s)
{
    asm_stmt *g = s->op_next;
    if (is_end(g) || g->op_type != QK_GOTO || !ok(g) || !target_label(g))
        return false;
    asm_stmt *t = first_at_target(g);
    asm_stmt *after_g = first_non_label(g->op_next);
    bool plain = !is_volatile(s) && !either_operand_indirect(s);
    bool s_after_skip = after_skip(s);
    if (plain && t && (t == after_g || (after_g && same_instruction(g, after_g)))) {
        if (!s_after_skip)
            remove(g);
        remove(s);
        return true;
    }
    if (!s_after_skip && after_g && is_instruction(after_g) && after_g->op_type != QK_BCOND && t &&
        t == first_non_label(after_g->op_next)) {
        remove(g);
        s->op_code ^= 0x1000;
        changed = true;
        return true;
    }
    asm_stmt *s2 = g->op_next;
    if (!is_end(s2) && s2->op_type == QK_BTFSC && ok(s2) && !is_end(s2->op_next) && s2->op_next->op_type == QK_GOTO &&
        target_label(s2->op_next) == target_label(g)) {
        s->op_code ^= 0x1000;
        remove(g);
        return true;
    }
    asm_stmt *r = g->op_next;
    if (!is_end(r) && is_exit(r) && ok(r)) {
        s->op_code ^= 0x1000;
        unlink_stmt(r);
        link_stmt_after(s, r);
        changed = true;
        return true;
    }
    return false;
}

// The goto rules; true when one changed s.
bool goto_rules(asm_stmt *s)
{
    bool skipped_to = after_skip(s);
    asm_stmt *n = first_non_label(s->op_next);
    if (!skipped_to && n && same_instruction(s, n)) {
        remove(s);
        return true;
    }
    asm_stmt *label = target_label(s);
    if (!label)
        return false;
    if (!is_global_entry(label->op_label)) {
        asm_stmt *first = label;
        while (first->op_prev && first->op_prev->op_type == QK_LABEL)
            first = first->op_prev;
        if (first != label && first->op_next != s) {
            retarget(s, first);
            return true;
        }
    }
    asm_stmt *t = first_non_label(label);
    if (t && is_exit(t) && !(asm_opt.errata & 0x4001)) {
        remove_label_ref(s, label);
        s->op_type = t->op_type;
        s->op_code = t->op_code;
        s->op_arg1 = t->op_arg1;
        s->op_arg2 = t->op_arg2;
        s->op_access = t->op_access;
        s->op_dest = t->op_dest;
        changed = true;
        return true;
    }
    return false;
}

// Whether a relative branch reaches a label of its own psect.
bool within_reach(asm_stmt *s, const asm_stmt *label)
{
    if (label->op_psect != s->op_psect)
        return false;
    size_psect(s->op_psect);
    uint64_t d = label->op_addr - s->op_addr;
    return s->op_type == QK_BRA ? d + 2046 < 4095 : d + 254 < 511;
}

// A jump to a jump of the same kind goes to the second one's target: a
// conditional branch only to one of the same condition, a relative branch
// only within its reach (a call or rcall never: it would not come back to
// the statement after the second call).
bool chain(asm_stmt *s)
{
    asm_stmt *t = first_at_target(s);
    if (!t || t->op_type != s->op_type || t->op_code != s->op_code || t->op_psect != s->op_psect)
        return false;
    asm_stmt *next = target_label(t);
    if (!next || next->op_label == s->op_arg1.value.v_ref)
        return false;
    if (s->op_type != QK_GOTO && !within_reach(s, next))
        return false;
    retarget(s, next);
    return true;
}

// A conditional branch to a goto goes to the goto's target when in reach.
bool branch_to_goto(asm_stmt *s)
{
    asm_stmt *t = first_at_target(s);
    if (!t || t->op_type != QK_GOTO || !target_label(t) || t->op_psect != s->op_psect)
        return false;
    asm_stmt *final = target_label(t);
    if (final->op_label == s->op_arg1.value.v_ref || !within_reach(s, final))
        return false;
    retarget(s, final);
    return true;
}

}  // namespace

void jump_rules(asm_sym *psect)
{
    asm_psect *p = psect ? psect->s_psect.record : nullptr;
    if (psect_is_empty(p) || !asm_opt.optimise)
        return;
    loopguard *guard = asm_global_guard();
    changed = false;

    // code before anything reaches it
    for (asm_stmt *s = psect_first(p); !is_end(s) && !(s->op_flags & SF_VISITED);) {
        if (s->op_type == QK_ORG) {
            mark_reachable(s);
        } else if (is_protected(s)) {
            break;
        } else {
            remove(s);
        }
        s = psect_first(p);
    }
    rebuild_refs(psect);
    cross_jump_begin(psect);

    for (asm_stmt *s = psect_first(p); !is_end(s);) {
        if (!loopguard_step(guard))
            break;
        asm_stmt *prev = s->op_prev;
        if (!ok(s) || (s->op_flags & SF_SKIPPED)) {
            s = s->op_next;
            continue;
        }
        bool applied = false;
        uint32_t t = s->op_type;
        if ((is_exit(s) || t == QK_GOTO) && !after_skip(s))
            applied = delete_dead_code(s);
        if (!applied && t == QK_GOTO)
            applied = goto_rules(s);
        if (!applied && (t == QK_GOTO || t == QK_BCOND || t == QK_BRA))
            applied = chain(s);
        if (!applied && t == QK_BCOND)
            applied = branch_to_goto(s);
        if (!applied && t == QK_BTFSC)
            applied = skip_goto(s);
        asm_stmt *next = nullptr;
        if (!applied && t == QK_GOTO && cross_jump(s, &next)) {
            changed = true;
            s = next;
            continue;
        }
        s = s->op_serial ? s->op_next : prev->op_next;
    }
    if (changed)
        optim_note_change();
}
