// The optimiser: its schedule over the code psects, the per-psect driver
// with its passes, guards and reachability marks, and the rules by
// instruction that rewrite or delete single instructions and short
// patterns using what is known of W, the carry and BSR.
#include "assembler/optim.h"

#include <cstring>
#include <initializer_list>

#include "assembler/expr.h"
#include "assembler/inline.h"
#include "assembler/layout.h"
#include "assembler/options.h"
#include "assembler/pa.h"
#include "assembler/passes.h"
#include "assembler/query.h"
#include "assembler/reg.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "assembler/util.h"
#include "support/vector.h"

namespace {

constexpr uint32_t TOK_W = 353, TOK_F = 311, TOK_ACCESS = 277;
// PASS_LIMIT bounds the rounds in optimise_psect that alternate instruction and jump rules.
// STEP_LIMIT bounds the repeated walks inside one stage of a round, so two rules that undo each
// other cannot loop for ever.
constexpr uint64_t PASS_LIMIT = 10, STEP_LIMIT = 50000;

// The rules report through this shared state instead of return values. optimise_psect clears
// changed before a walk and repeats the walk while it comes back set, so a rule that edits a
// statement without setting it may end the loop too early.
struct optim_state {
    bool changed = false;
    bool labels_cleaned = false;
    uint64_t labels_deleted = 0;
};
optim_state O;

// The gate for editing a statement: it also rejects null and the end marker, so a rule may pass a
// neighbour without testing it first.
bool ok(const asm_stmt *s) { return s && !is_end(s) && asm_opt.optimise && !is_protected(s); }
bool ok_v(const asm_stmt *s) { return ok(s) && !is_volatile(s); }
bool direct(const asm_stmt *s) { return !operand_is_indirect(&s->op_arg1); }
bool both_direct(const asm_stmt *s) { return !either_operand_indirect(s); }
bool dest_w(const asm_stmt *s) { return s->op_dest == TOK_W; }
// True when nothing after s still needs r. Rules that merge two instructions ask this at the
// second one, because the first one's result is consumed inside the pair.
bool dead(reg_resource r, asm_stmt *s) { return !nxtuse(r, s->op_next, s); }

// Bit 0x01 of the psect's mask makes it restrictive. With 0x00 every kind of rule runs; with 0x41
// the 0x40 instruction rules run and the 0x20 jump rules do not.
bool allows(const asm_sym *psect, uint32_t bit)
{
    uint32_t optim = psect->s_psect.optim;
    return !(optim & 0x01) || (optim & bit);
}

void changed() { O.changed = true; }

// The deleted statement can still be inspected: peep_walk recognises it by its zero op_serial and
// finds the way on through the statement before it.
void remove(asm_stmt *s)
{
    delete_stmt(s);
    changed();
}

// Moves s to directly after `where`.
void move_after(asm_stmt *where, asm_stmt *s)
{
    unlink_stmt(s);
    link_stmt_after(where, s);
    changed();
}

// Changes the instruction but not its operands, destination or access field. A caller whose new
// instruction has a different shape must set those itself.
void rewrite(asm_stmt *s, uint32_t type, uint16_t code)
{
    s->op_type = type;
    s->op_code = code;
    changed();
}

// Unknown W compares unequal to everything, so a false result does not mean that W holds another
// value.
bool w_is(int64_t k) { return reg_w_known() && reg_w_value() == k; }

bool literal_is(const asm_stmt *s, int64_t k) { return operand_is_number(&s->op_arg1, k); }

// Resolves a jump operand that is a bare symbol. An offset such as L+2, an undefined symbol or a
// label already deleted (op_serial 0) gives null, which callers must take as an unknown target.
asm_stmt *label_symbol_target(const asm_stmt *s)
{
    const asm_value &v = s->op_arg1.value;
    if (v.v_rtype != VK_SYMBOL || v.v_offs != 0 || !v.v_ref || (v.v_ref->flags & SYM_UNDEFINED))
        return nullptr;
    asm_stmt *d = v.v_ref->def_stmt;
    return d && d->op_serial ? d : nullptr;
}

asm_operand status_operand()
{
    asm_operand o{};
    o.mode = AM_FILE;
    o.access = TOK_ACCESS;
    o.value = value_const(sfr_address(SFR_STATUS));
    return o;
}

// ------------------------------------------------------------ the rules

struct walk {
    // Set after a skip instruction: the next instruction may or may not run. Its rule must then
    // drop what it knows about the registers written rather than record new values, and clear the
    // flag.
    bool conditional = false;
};

// Where the walk goes on when a rule deleted the statement before the
// current one as well.
asm_stmt *resume_at;

// subwf, subwfb, subfwb, andwf, iorwf, xorwf, addwf, addwfc, comf, decf, incf
void rule_alu(asm_stmt *s, walk &w)
{
    uint32_t t = s->op_type, code = s->op_code;
    // Under a skip the result is uncertain, so the instruction stays as it is and its destination
    // becomes unknown.
    if (w.conditional) {
        reg_carry_update(s);
        if (dest_w(s))
            reg_forget_w(true);
        else
            reg_note_write(&s->op_arg1);
        w.conditional = false;
        return;
    }
    w.conditional = false;
    bool andwf = t == QK_LOGIC && code == 0x1400, iorwf = t == QK_LOGIC && code == 0x1000;
    bool xorwf = t == QK_LOGIC && code == 0x1800;
    bool addwf = t == QK_ADDWF && code == 0x2400, addwfc = t == QK_ADDWF && code == 0x2000;
    bool subwf = t == QK_SUBWF && code == 0x5C00;
    // Of the QK_INCF group, comf (0x1C00) is the one that leaves the carry alone; the logic group
    // never writes it.
    bool writes_carry = t == QK_ADDWF || t == QK_SUBWF || (t == QK_INCF && code != 0x1C00);
    if (dest_w(s)) {
        // The replacements below do not write the carry, so an instruction that does may go only
        // when nobody reads it.
        if (!writes_carry || dead(RES_C, s)) {
            // f & 0xFF is f, and movf sets Z and N from the same value, so the flags may still be
            // in use here.
            if (andwf && w_is(0xFF) && !is_volatile(s) && both_direct(s) && ok(s)) {
                rewrite(s, QK_MOVF, 0x5000);
                reg_forget_w(true);
                return;
            }
            // Removing the instruction also loses its Z and N, so both must be unused.
            if (andwf && w_is(0) && ok_v(s) && both_direct(s) && dead(RES_N, s) && dead(RES_Z, s)) {
                remove(s);   // W stays 0
                return;
            }
            // with W 0 these give f itself: f + 0, f - 0, f | 0, f ^ 0, and
            // the carry forms only with the carry that adds nothing
            bool gives_f = addwf || subwf || iorwf || xorwf || (addwfc && reg_carry() == 0) ||
                           (t == QK_SUBWF && code == 0x5800 && reg_carry() == 1);
            // movf yields the same W, Z and N as the operation with a zero operand. For example,
            // 0x5A + 0 and a plain load of 0x5A both leave 0x5A in W.
            if (gives_f && direct(s) && w_is(0) && ok(s)) {
                rewrite(s, QK_MOVF, 0x5000);
                reg_forget_w(true);
                return;
            }
            if (dead(RES_Z, s) && ok_v(s) && both_direct(s) && dead(RES_W, s) && dead(RES_N, s)) {
                asm_stmt *p = s->op_prev;
                bool skip_direct = p && p->op_type == QK_BTFSC;
                asm_stmt *before = p;
                while (before && before->op_type && is_label(before))
                    before = before->op_prev;
                if (skip_direct && !is_protected(p) && !is_volatile(p) && both_direct(p)) {
                    resume_at = s->op_next;
                    remove(s);
                    remove(p);
                    return;
                }
                // Right after a skip this instruction is what gets skipped. Deleting it would make
                // the skip jump over the following one instead. Labels in between are passed over
                // because they occupy no code.
                if (!is_skip(before)) {
                    remove(s);
                    return;
                }
            }
        }
        reg_carry_update(s);
        reg_forget_w(true);
        return;
    }
    // destination f
    if (xorwf && direct(s) && w_is(0xFF) && ok_v(s) && both_direct(s)) {
        rewrite(s, QK_INCF, 0x1C00);
        reg_note_write(&s->op_arg1);
        return;
    }
    // OR or XOR with 0 writes f back unchanged, which leaves Z and N as the instruction's
    // remaining effect.
    if ((xorwf || iorwf) && direct(s) && w_is(0) && ok_v(s) && both_direct(s) && dead(RES_Z, s) && dead(RES_N, s)) {
        remove(s);
        return;
    }
    if (andwf && w_is(0xFF) && ok_v(s) && both_direct(s) && dead(RES_N, s) && dead(RES_Z, s)) {
        remove(s);
        return;
    }
    if (andwf && w_is(0) && ok_v(s) && both_direct(s) && dead(RES_N, s) && dead(RES_Z, s)) {
        rewrite(s, QK_CLRF, 0x6A00);
        // clrf has no destination choice, so the field left over from andwf is emptied.
        s->op_dest = 0;
        reg_note_write(&s->op_arg1);
        return;
    }
    if ((addwf || subwf) && ok(s) && (w_is(1) || w_is(0xFF))) {
        // Adding 0xFF is subtracting 1 and the reverse, modulo 256. addwf with W 1 gives incf,
        // addwf with 0xFF gives decf, subwf with 1 gives decf, and subwf with 0xFF gives incf. The
        // carry agrees too: 5 + 0xFF carries, and so does decf of 5.
        bool inc = addwf == w_is(1);
        rewrite(s, QK_INCF, inc ? 0x2800 : 0x0400);
        reg_carry_update(s);
        reg_note_write(&s->op_arg1);
        return;
    }
    // f keeps its value and Z and N are unused, so the carry is what remains to be produced. A bit
    // operation on bit 0 of STATUS does that, and the operands are replaced to match.
    if ((addwf || subwf) && direct(s) && ok(s) && dead(RES_Z, s) && dead(RES_N, s) && w_is(0) && !is_volatile(s) &&
        both_direct(s)) {
        // f + 0 leaves the carry clear, f - 0 leaves it set
        s->op_arg1 = status_operand();
        s->op_access = TOK_ACCESS;
        s->op_arg2 = asm_operand{};
        s->op_arg2.mode = AM_BIT;
        s->op_arg2.value = value_const(0);
        s->op_dest = 0;
        rewrite(s, QK_BITOP, addwf ? 0x9000 : 0x8000);
        reg_set_carry(addwf ? 0 : 1);
        reg_forget_w(true);
        return;
    }
    // With W and carry both 0, f is unchanged and the carry out is 0 again, the value it already
    // had. That is why the carry may still be in use.
    if (addwfc && direct(s) && w_is(0) && reg_carry() == 0 && ok_v(s) && both_direct(s) && dead(RES_Z, s) &&
        dead(RES_N, s)) {
        remove(s);
        return;
    }
    if (addwfc && reg_carry() == 0 && ok(s)) {
        rewrite(s, QK_ADDWF, 0x2400);
        // The carry out is unknown unless W is 0, since f + 0 cannot overflow.
        reg_set_carry(w_is(0) ? 0 : -1);
        reg_note_write(&s->op_arg1);
        return;
    }
    reg_carry_update(s);
    reg_note_write(&s->op_arg1);
}

// A set or clear of STATUS bit 0 makes the carry known. A toggle, or an operation that may have
// been skipped, leaves it unknown (-1).
void rule_bitop(asm_stmt *s, walk &w)
{
    bool cond = w.conditional;
    w.conditional = false;
    reg_note_write(&s->op_arg1);
    if (operand_is_status(&s->op_arg1) && operand_is_number(&s->op_arg2, 0))
        reg_set_carry(cond ? -1 : s->op_code == 0x8000 ? 1 : s->op_code == 0x9000 ? 0 : -1);
}

void rule_movf(asm_stmt *s, walk &w)
{
    if (w.conditional) {
        if (dest_w(s))
            reg_forget_w(true);
        w.conditional = false;
        return;
    }
    // movf onto itself only sets flags, so what is known of W stays valid.
    if (!dest_w(s)) {
        if (operand_is_status(&s->op_arg1))
            reg_set_carry(-1);
        return;
    }
    asm_stmt *n = s->op_next;
    // a banked number names another register in the full address movff takes
    bool full_address = in_access_bank(s, &s->op_arg1) || s->op_arg1.value.v_rtype == VK_SYMBOL;
    // Turns movf a,W and movff WREG,b into movff a,b. movff sets no flags and bypasses W, so W, Z
    // and N must all be unused after the pair.
    if (n && n->op_type == QK_MOVFF && operand_is_wreg(&n->op_arg1) && ok(s) && ok(n) && full_address &&
        dead(RES_N, n) && dead(RES_Z, n) && dead(RES_W, n) && movable_operand(&s->op_arg1)) {
        n->op_arg1 = s->op_arg1;
        // movff holds a full address and has no access bit.
        n->op_arg1.access = 0;
        remove(s);
        reg_forget_w(true);
        return;
    }
    // Loading f and inverting W with xorlw 0xFF equals comf f,W: 0x0F gives 0xF0 either way, with
    // the same Z and N.
    if (n && n->op_type == QK_LITOP && n->op_code == 0x0A00 && literal_is(n, 0xFF) && ok(s) && ok(n)) {
        rewrite(s, QK_INCF, 0x1C00);
        remove(n);
        reg_forget_w(true);
        return;
    }
    // W already holds b, and the pair is movf a,W and a logic operation on b. AND, OR and XOR are
    // commutative, so the operation can take a directly and the load goes: b & a replaces a & b.
    if (n && n->op_type == QK_LOGIC && dest_w(n) && !is_volatile(s) && !is_volatile(n) && both_direct(s) &&
        both_direct(n) && ok(s) && ok(n) && reg_w_copy() && same_operand(reg_w_copy(), &n->op_arg1, true)) {
        n->op_arg1 = s->op_arg1;
        // The access and indexed marks describe how the operand is addressed, so they must travel
        // with it.
        n->op_access = s->op_access;
        n->op_flags |= s->op_flags & SF_INDEXED;
        remove(s);
        changed();
        reg_forget_w(true);
        return;
    }
    // The old knowledge goes first; in the other order the new copy would be lost.
    reg_forget_w(true);
    reg_set_w(&s->op_arg1, true);
}

void rule_unary_f(asm_stmt *s, walk &w)
{
    w.conditional = false;
    if (s->op_type == QK_ROT)
        reg_set_carry(-1);
    bool to_w = (s->op_type == QK_SWAPF || s->op_type == QK_ROT) && dest_w(s);
    if (to_w) {
        reg_forget_w(true);
        return;
    }
    // negf (0x6C00) computes a carry, unlike the clear and set forms of the same group.
    if (operand_is_status(&s->op_arg1) || (s->op_type == QK_CLRF && s->op_code == 0x6C00))
        reg_set_carry(-1);
    reg_note_write(&s->op_arg1);
}

void rule_movff(asm_stmt *s, walk &w)
{
    const asm_operand *src = &s->op_arg1, *dst = &s->op_arg2;
    bool cond = w.conditional;
    w.conditional = false;
    // A write through a pointer may land on the very register the W copy stands for, so the copy
    // can no longer be relied on.
    if (reg_w_copy() && operand_is_indirect(reg_w_copy()) && operand_is_indirect(dst))
        reg_forget_w(false);
    if (operand_is_status(dst))
        reg_set_carry(-1);
    if (cond) {
        reg_note_write(dst);
        return;
    }
    asm_stmt *n = s->op_next;
    // movff touches no flags, so copying a register onto itself has no effect and needs no flag
    // test.
    if (!is_volatile(s) && both_direct(s) && ok(s) && same_operand(src, dst, false)) {
        remove(s);
        return;
    }
    // movff a,WREG followed by movwf b becomes movff a,b, provided nobody reads W afterwards.
    if (n && n->op_type == QK_MOVWF && operand_is_wreg(dst) && ok(s) && ok(n) && movable_operand(&n->op_arg1) &&
        dead(RES_W, n)) {
        s->op_arg2 = n->op_arg1;
        s->op_arg2.access = 0;
        remove(n);
        reg_forget_w(true);
        return;
    }
    // The same shortcut when the second instruction is a movff too. Here the second one survives
    // and takes over the source.
    if (n && (n->op_type == QK_MOVFF) && operand_is_wreg(&n->op_arg1) && operand_is_wreg(dst) && ok(s) && ok(n) &&
        dead(RES_W, n)) {
        n->op_arg1 = s->op_arg1;
        remove(s);
        reg_forget_w(true);
        return;
    }
    if (operand_is_wreg(dst)) {
        if (!is_volatile(s) && both_direct(s) && ok(s) && reg_w_copy() && same_operand(reg_w_copy(), src, false)) {
            remove(s);
            return;
        }
        // movf does this in one word where movff takes two, but it sets Z and N. The source must
        // be in the access bank because movf, unlike movff, would otherwise depend on BSR.
        if (in_access_bank(s, src) && ok(s) && dead(RES_Z, s) && dead(RES_N, s)) {
            s->op_arg2 = asm_operand{};
            s->op_dest = TOK_W;
            s->op_access = TOK_ACCESS;
            s->op_arg1.access = TOK_ACCESS;
            rewrite(s, QK_MOVF, 0x5000);
            reg_forget_w(true);
            return;
        }
        reg_forget_w(true);
        reg_set_w(src, true);
        return;
    }
    reg_note_write(dst);
    // a later copy of the same value, with nothing in between touching either
    if (!operand_is_sfr(src) && !operand_is_sfr(dst) && !is_volatile(s) && both_direct(s)) {
        // The search stays inside straight-line code. A label lets other paths in that did not
        // make the first copy, and a call may change either register.
        for (asm_stmt *t = s->op_next; t && !is_end(t) && !is_label(t) && t->op_type != QK_CALL; t = t->op_next) {
            if (t->op_flags & SF_SKIPPED)
                continue;
            // A copy right after a skip stays, since removing it would make the skip act on the
            // next instruction.
            if (t->op_type == QK_MOVFF && same_instruction(s, t) && !is_protected(t) && !is_volatile(t) &&
                !is_skip(t->op_prev)) {
                remove(t);
                break;
            }
            if (touches_operand(s, src, t) || touches_operand(s, dst, t))
                break;
        }
    }
}

void rule_skip_bit(asm_stmt *s, walk &w)
{
    reg_set_carry(-1);
    // This test may itself be skipped, so it is left alone and the flag stays set for the
    // instruction after it.
    if (w.conditional)
        return;
    w.conditional = true;
    asm_stmt *g = s->op_next;
    if (is_end(g) || !ok(s))
        return;
    // 1. goto over a retlw that ends where the goto goes
    if (g->op_type == QK_GOTO && ok(g) && g->op_next && g->op_next->op_type == QK_RETLW) {
        asm_stmt *t = label_symbol_target(g);
        if (t && first_non_label(g->op_next->op_next) && first_non_label(g->op_next->op_next) == first_non_label(t)) {
            remove(g);
            // Bit 0x1000 swaps the two skip forms, 0xB000 (skip if clear) and 0xA000 (skip if
            // set). Before: btfsc, goto L, retlw, L. After: btfss, retlw, L. With the bit set the
            // first jumps to L and the second skips the retlw to reach L.
            s->op_code ^= 0x1000;
            return;
        }
    }
    // y is the first real instruction at the goto's target, x below is the one reached when the
    // goto is skipped, and h follows x.
    asm_stmt *t = g->op_type == QK_GOTO ? label_symbol_target(g) : nullptr;
    asm_stmt *y = t ? first_non_label(t) : nullptr;
    if (y) {
        asm_stmt *x = g->op_next;
        asm_stmt *x1 = is_label(x) ? first_non_label(x) : x;
        asm_stmt *h = is_end(x) ? nullptr : x->op_next;
        // 2a. a jump to the next instruction
        if (x1 == y && ok(g) && !is_volatile(s) && both_direct(s)) {
            remove(g);
            remove(s);
            w.conditional = false;
            return;
        }
        // True when the jump leads to the instruction after y, so both paths meet there.
        auto same_end = [&](asm_stmt *jump) {
            asm_stmt *jt = label_symbol_target(jump);
            return jt && first_non_label(jt) == first_non_label(y->op_next);
        };
        // Nobody else may enter at x or y, because both are about to move: x must not be a label,
        // and y's label must have a single entry.
        bool diamond_ok = h && !is_end(h) && !is_label(x) && y->op_prev && label_single_entry(y->op_prev, h) && ok(g);
        // 2b. a value loaded on both paths
        if (diamond_ok && x->op_type == QK_MOVLW && y->op_type == QK_MOVLW && ok(x) && ok(y) &&
            !operand_is_wreg(&s->op_arg1) && !operand_is_plusw(&s->op_arg1) && h->op_type == QK_GOTO && same_end(h)) {
            // The order becomes x, test, y, h. With movlw 1 as x, movlw 2 as y and btfsc as the
            // test, a clear bit skips y and leaves 1, and a set bit leaves 2. x now runs before
            // the test, so the test must not read W.
            remove(g);
            move_after(s, y);
            move_after(s->op_prev, x);
            return;
        }
        // 2c. a bit set on one path and cleared on the other
        if (diamond_ok && x->op_type == QK_BITOP && y->op_type == QK_BITOP && ok(x) && ok(y) && !is_volatile(x) &&
            !is_volatile(y) && both_direct(x) && both_direct(y) && ((x->op_code ^ y->op_code) == 0x1000) &&
            (x->op_code == 0x9000 || x->op_code == 0x8000) && same_operand(&x->op_arg1, &y->op_arg1, true) &&
            same_operand(&x->op_arg2, &y->op_arg2, true) &&
            !(same_operand(&s->op_arg1, &x->op_arg1, false) && same_operand(&s->op_arg2, &x->op_arg2, false)) &&
            h->op_type == QK_BRA && same_end(h)) {
            // Same reordering as above. x now changes its bit before the test, so that bit must
            // not be the one tested.
            remove(g);
            move_after(s, y);
            move_after(s->op_prev, x);
            return;
        }
        // 3. a test of Z or C and a goto: a conditional branch
        if (O.labels_cleaned && operand_is_status(&s->op_arg1) && ok(g) &&
            (operand_is_number(&s->op_arg2, 2) || operand_is_number(&s->op_arg2, 0))) {
            // test_clear means btfsc, which skips on a clear bit and so runs the goto when the
            // flag is set. btfsc on bit 2 therefore becomes bz (0xE000) and btfss on it bnz
            // (0xE100). Bit 0 gives bc (0xE200) and bnc (0xE300) in the same way.
            bool zero = operand_is_number(&s->op_arg2, 2), test_clear = s->op_code == 0xB000;
            uint16_t code = zero ? (test_clear ? 0xE000 : 0xE100) : (test_clear ? 0xE200 : 0xE300);
            rewrite(g, QK_BCOND, code);
            add_label_ref(g, t);
            remove(s);
            // The skip is gone, so the instruction that follows runs unconditionally with respect
            // to it.
            w.conditional = false;
            return;
        }
    }
    // 4. one instruction between two equal exits
    bool exit = g->op_type == QK_RETURN || g->op_type == QK_RETLW || (g->op_type == QK_GOTO && y);
    asm_stmt *between = g->op_next;
    if (exit && ok(g) && !is_end(between) && !is_label(between) && !is_end(between->op_next) &&
        same_instruction(g, between->op_next)) {
        // Test, return, X, return becomes the inverted test, X, return. Where the first return
        // used to run, X is now skipped and the second return is reached.
        remove(g);
        s->op_code ^= 0x1000;
    }
}

void rule_literal(asm_stmt *s, walk &w)
{
    uint32_t code = s->op_code;
    if (w.conditional) {
        if (code == 0x0F00)
            reg_set_carry(-1);
        reg_forget_w(true);
        w.conditional = false;
        return;
    }
    // Applying the same AND or OR twice changes nothing more: 0x5A & 0x0F is 0x0A, and so is 0x0A
    // & 0x0F. The first goes, since the second sets W and the flags again. Labels between are
    // harmless because paths entering there still run the second.
    if ((code == 0x0900 || code == 0x0B00) && ok(s)) {
        asm_stmt *n = first_non_label(s->op_next);
        if (n && same_instruction(s, n)) {
            remove(s);
            return;
        }
    }
    // Adding, OR-ing or XOR-ing 0 keeps W and merely sets flags from it. It can go if the flags
    // already reflect W from the preceding operation or if nobody reads them.
    auto literal_zero = [&]() {
        if (literal_is(s, 0) && ok(s) && (reg_w_from_alu(s) || (dead(RES_N, s) && dead(RES_Z, s)))) {
            remove(s);
            return;
        }
        reg_forget_w(true);
    };
    switch (code) {
    case 0x0B00:   // andlw
        if (literal_is(s, 0) && ok(s)) {
            if (w_is(0) && dead(RES_N, s) && dead(RES_Z, s)) {
                remove(s);
                return;
            }
            // W is 0 after andlw 0 whatever it held before, so the operand itself is recorded as
            // W's literal.
            reg_set_w(&s->op_arg1, true);
            return;
        }
        reg_carry_update(s);
        reg_forget_w(true);
        return;
    case 0x0F00:   // addlw
        if (!dead(RES_C, s)) {
            // A literal added to 0 cannot overflow, so the carry is known to be 0 in that case.
            reg_set_carry(w_is(0) ? 0 : -1);
            reg_forget_w(true);
            return;
        }
        literal_zero();
        return;
    case 0x0800: reg_set_carry(-1); reg_forget_w(true); return;
    case 0x0D00: reg_carry_update(s); reg_forget_w(true); return;   // mullw
    default: literal_zero(); return;   // iorlw, xorlw
    }
}

void rule_movlw(asm_stmt *s, walk &w)
{
    if (w.conditional) {
        reg_forget_w(true);
        w.conditional = false;
        return;
    }
    const asm_operand *lit = reg_w_literal();
    if (lit && ok(s) && same_operand(lit, &s->op_arg1, false)) {
        remove(s);
        return;
    }
    asm_stmt *n = s->op_next;
    // movlw 1 and addwf f becomes incf f. This comes before the test for an unused W below,
    // because incf no longer reads W and the load itself may then be removable.
    if (literal_is(s, 1) && n && n->op_type == QK_ADDWF && n->op_code == 0x2400 && ok(n)) {
        rewrite(n, QK_INCF, 0x2800);
    }
    if (dead(RES_W, s) && ok(s)) {
        remove(s);
        return;
    }
    reg_set_w(&s->op_arg1, true);
}

void rule_movwf(asm_stmt *s, walk &w)
{
    if (operand_is_status(&s->op_arg1))
        reg_set_carry(-1);
    if (w.conditional) {
        reg_note_write(&s->op_arg1);
        w.conditional = false;
        return;
    }
    const asm_operand *copy = reg_w_copy();
    // W was loaded from or stored to this register and neither has changed since, so storing it
    // again has no effect.
    if (!is_volatile(s) && both_direct(s) && ok(s) && copy && same_operand(copy, &s->op_arg1, true)) {
        remove(s);
        return;
    }
    asm_stmt *p = s->op_prev;
    bool alu_to_w = p && dest_w(p) && (p->op_type == QK_LOGIC || p->op_type == QK_INCF || p->op_type == QK_ADDWF);
    // If the operation itself can be skipped, the pair must stay: the store runs on both paths,
    // and merging would make it conditional.
    asm_stmt *before = p ? p->op_prev : nullptr;
    while (before && before->op_type && is_label(before))
        before = before->op_prev;
    if (alu_to_w && ok(p) && ok(s) && !is_skip(before) && same_operand(&p->op_arg1, &s->op_arg1, true) &&
        dead(RES_W, s)) {
        // andwf f,W followed by movwf f becomes andwf f with destination f. W no longer receives
        // the result, hence the test that nobody reads it.
        p->op_dest = TOK_F;
        remove(s);
        changed();
        reg_note_write(&p->op_arg1);
        return;
    }
    // clrf sets Z while movwf does not, so Z must be unused.
    if (w_is(0) && ok(s) && dead(RES_Z, s)) {
        rewrite(s, QK_CLRF, 0x6A00);
        reg_note_write(&s->op_arg1);
        return;
    }
    // 0x6800 is setf, which stores 0xFF and touches no flags, so no flag test is needed.
    if (w_is(0xFF) && ok(s)) {
        rewrite(s, QK_CLRF, 0x6800);
        reg_note_write(&s->op_arg1);
        return;
    }
    // The write is noted before W is recorded as a copy, since noting it can discard a copy of
    // this very register. An indirect operand is not recorded because its pointer may move on.
    reg_note_write(&s->op_arg1);
    if (!operand_is_indirect(&s->op_arg1) && !operand_is_wreg(&s->op_arg1))
        reg_set_w(&s->op_arg1, true);
}

void rule_movlb(asm_stmt *s, walk &w)
{
    bool cond = w.conditional;
    w.conditional = false;
    asm_value v, b;
    if (!cond && reg_bank_known() && ok(s)) {
        copyexpr(&v, &s->op_arg1.value);
        copyexpr(&b, reg_bank());
        if (expr_equal(&v, &b)) {
            remove(s);
            return;
        }
    }
    // Nothing reads BSR before it is loaded again. The bank is then marked unknown instead of
    // keeping the value this instruction would have set.
    if (!cond && ok(s) && dead(RES_BSR, s)) {
        remove(s);
        reg_set_bank(nullptr);
        return;
    }
    reg_set_bank(cond ? nullptr : &s->op_arg1.value);
    reg_forget_w(false);   // a copy of a banked register named another bank
}

void rule_return(asm_stmt *s, walk &w)
{
    w.conditional = false;
    // With W known to be 5, return becomes retlw 5, which no longer reads W, so a later walk can
    // drop the load. Other return codes are left alone; the fast return, for one, restores W
    // itself.
    if (s->op_code == 0x0012 && reg_w_known() && ok(s)) {
        s->op_arg1 = asm_operand{};
        s->op_arg1.mode = AM_LITERAL;
        s->op_arg1.value = value_const(reg_w_value());
        rewrite(s, QK_RETLW, 0x0C00);
    }
}

void rule_call(asm_stmt *s, walk &w)
{
    bool cond = w.conditional;
    asm_stmt *n = s->op_next;
    asm_stmt *callee = label_symbol_target(s);
    // A call followed by return becomes a goto, and the callee's own return goes back to our
    // caller. Under a skip this would be wrong: the skipped path needs the return that is removed
    // here. Bit 0x0100 marks the fast call, which is left as it is.
    if (!cond && n && n->op_type == QK_RETURN && n->op_code == 0x0012 && !(s->op_code & 0x0100) && ok(s) && ok(n) &&
        callee && same_pa_group(callee->op_psect, s->op_psect)) {
        rewrite(s, QK_GOTO, 0xEF00);
        remove(n);
    }
    // The callee may change W, the carry and BSR.
    reg_forget_all(true);
    w.conditional = false;
}

void rule_tblrd(asm_stmt *s)
{
    asm_stmt *n = s->op_next;
    if (!n || !ok(s) || s->op_type != QK_TBL || (s->op_code & ~3u) != 0x0008)
        return;
    uint32_t mode = s->op_code & 3;
    bool next_read = n->op_type == QK_TBL && (n->op_code & ~3u) == 0x0008 && ok(n);
    // Both reads fetch the same address, so the one with the post-increment (mode 1) is enough.
    if (mode == 0 && next_read && (n->op_code & 3) == 1) {
        s->op_code = 0x0009;
        remove(n);
        return;
    }
    // 0xFF5 is the table latch the read fills. Clearing or setting it at once discards the value
    // read.
    if (mode == 0 && n->op_type == QK_CLRF && (n->op_code == 0x6A00 || n->op_code == 0x6800) &&
        operand_is_number(&n->op_arg1, 0xFF5) && ok(n)) {
        remove(s);
        return;
    }
    // The first value is overwritten by the second read, so a read with pre-increment (mode 3)
    // does both. From pointer 0x100, either form ends with the byte at 0x101 and the pointer at
    // 0x101.
    if (mode == 1 && next_read && (n->op_code & 3) == 0) {
        s->op_code = 0x000B;
        remove(n);
    }
}

// One forward walk that carries what is known of W, the carry and BSR from statement to statement.
// Rules may edit or delete the current statement and later ones, and optimise_psect repeats the
// walk until nothing changes.
void peep_walk(asm_psect *p)
{
    reg_forget_all(true);
    walk w;
    for (asm_stmt *s = psect_first(p); !is_end(s);) {
        // Kept because the rule may delete s, after which s no longer leads to the rest of the
        // list.
        asm_stmt *prev = s->op_prev;
        if (s->op_flags & SF_SKIPPED) {
            s = s->op_next;
            continue;
        }
        switch (s->op_type) {
        // Control can arrive here from elsewhere with other register contents.
        case QK_LABEL: case QK_TLABEL: reg_forget_all(true); break;
        case QK_SUBWF: case QK_LOGIC: case QK_ADDWF: case QK_INCF: rule_alu(s, w); break;
        case QK_BITOP: rule_bitop(s, w); break;
        case QK_MOVF: rule_movf(s, w); break;
        case QK_SWAPF: case QK_ROT: case QK_CLRF: rule_unary_f(s, w); break;
        case QK_MOVFF: rule_movff(s, w); break;
        case QK_LFSR:
            // Loading a pointer changes which register its INDF name stands for. All three are
            // treated as written, whichever pointer was loaded.
            for (uint32_t code : {SFR_INDF0, SFR_INDF1, SFR_INDF2}) {
                asm_operand o{};
                o.mode = AM_FILE;
                o.value = value_const(sfr_address(code));
                reg_note_write(&o);
            }
            break;
        // Jumps change no registers, so knowledge stays valid on the path that falls through.
        case QK_BRA: case QK_BCOND: case QK_GOTO: w.conditional = false; break;
        case QK_BTFSC: rule_skip_bit(s, w); break;
        case QK_DECFSZ:
            reg_set_carry(-1);
            if (dest_w(s))
                reg_forget_w(true);
            else
                reg_note_write(&s->op_arg1);
            w.conditional = true;
            break;
        // The compare writes nothing; it merely makes the next instruction conditional.
        case QK_CPFS: w.conditional = true; break;
        case QK_LITOP: rule_literal(s, w); break;
        case QK_MOVLW: rule_movlw(s, w); break;
        case QK_MOVWF: rule_movwf(s, w); break;
        case QK_MOVLB: rule_movlb(s, w); break;
        case QK_RETURN: rule_return(s, w); break;
        case QK_CALL: rule_call(s, w); break;
        case QK_RCALL: case QK_CALLW: reg_forget_all(true); w.conditional = false; break;
        case QK_TBL: rule_tblrd(s); break;
        case QK_DATA: case 293: case QK_RETLW: case QK_MISC0:
            // 0x0007 is daw, which adjusts W and may change the carry.
            if (s->op_type == QK_MISC0 && s->op_code == 0x0007) {
                reg_set_carry(-1);
                reg_forget_w(true);
            }
            w.conditional = false;
            break;
        case QK_EQU: case QK_SET: case QK_INCLUDE: case QK_TITLE: case QK_SUBTITLE: case 294: case 295: case 296:
        case 297: case 299: case 315: case 324:
            break;   // directives that change nothing the walk follows
        case QK_MULWF: case QK_PUSH: case QK_ADDFSR: case QK_MOVFFL: case QK_TBL2: case QK_TBLX: case QK_TRAP:
        default:
            // registers this walk does not follow may have changed
            reg_forget_all(true);
            break;
        }
        // resume_at takes precedence when a rule removed the previous statement too. Otherwise a
        // deleted s has op_serial 0, and the statement now following prev is the next to examine.
        if (resume_at)
            s = resume_at;
        else
            s = s->op_serial ? s->op_next : prev->op_next;
        resume_at = nullptr;
    }
}

}  // namespace

// Lets code outside these rules report an edit, so the loop in optimise_psect runs again.
void optim_note_change(void) { O.changed = true; }

void optim_note_label_deleted(void)
{
    ++O.labels_deleted;
    O.changed = true;
}

bool optim_labels_cleaned(void) { return O.labels_cleaned; }
void optim_set_labels_cleaned(bool on) { O.labels_cleaned = on; }

// Prepares the psect, then alternates instruction rules and jump rules until a full round changes
// nothing or the pass limit is reached. The result is true when some round changed the code. An
// empty psect or disabled optimisation gives false.
bool optimise_psect(asm_sym *psect)
{
    asm_psect *p = psect ? psect->s_psect.record : nullptr;
    if (psect_is_empty(p) || !asm_opt.optimise)
        return false;
    loopguard *passes = loopguard_new(PASS_LIMIT);
    loopguard *steps = loopguard_new(STEP_LIMIT);

    // set statements gather after the first statement
    asm_stmt *head = psect_first(p);
    for (asm_stmt *s = head->op_next, *next; !is_end(s); s = next) {
        // Read before s is relinked, since moving s changes its op_next.
        next = s->op_next;
        if (s->op_type == QK_SET && s->op_prev != head) {
            unlink_stmt(s);
            link_stmt_after(head, s);
        }
    }

    for (asm_stmt *s = psect_first(p); !is_end(s); s = s->op_next)
        s->op_flags &= ~SF_VISITED;
    // Roots for reachability are labels that are global or have more than one reference, taken
    // from the whole symbol table. The marks must be cleared first or old ones would remain.
    for (uint32_t b = 0; b < SYM_BUCKETS; ++b)
        for (asm_sym *sym = sym_bucket_head(b); sym; sym = sym->hash_link)
            if (sym->def_stmt && sym->def_stmt->op_serial &&
                ((sym->flags & SYM_GLOBAL) || sym->refcount > 1))
                mark_reachable(sym->def_stmt);
    // The start of the psect counts as reachable even without a label.
    mark_reachable(psect_first(p));

    for (asm_stmt *s = psect_first(p); !is_end(s); s = s->op_next) {
        // Many rules match plain numbers, so operand expressions are evaluated before the first
        // walk.
        eval_expr(&s->op_arg1.value);
        eval_expr(&s->op_arg2.value);
    }

    bool result = false;
    for (;;) {
        bool pass_changed = false;
        loopguard_reset(steps);
        do {
            O.changed = false;
            reg_forget_all(true);
            if (allows(psect, 0x40))
                peep_walk(p);
            // Collected over all walks, because the last walk of a stage normally finds nothing
            // and leaves O.changed false.
            pass_changed |= O.changed;
        } while (O.changed && loopguard_step(steps));
        // The jump stage gets its own full step allowance.
        loopguard_reset(steps);
        O.changed = false;
        if (!allows(psect, 0x20)) {
            if (!pass_changed)
                break;
        } else {
            do {
                O.changed = false;
                jump_rules(psect);
                pass_changed |= O.changed;
            } while (O.changed && loopguard_step(steps));
        }
        if (!pass_changed)
            break;
        result = true;
        if (!loopguard_step(passes))
            break;
    }
    // Runs once after the rounds have settled, and what it changes does not affect the result.
    if (allows(psect, 0x20))
        final_jump_sweep(psect);
    loopguard_free(passes);
    loopguard_free(steps);
    return result;
}

// Inlines, optimises each code psect once, then alternates label removal and optimisation until
// neither changes anything. Procedural abstraction follows if wanted, and a last optimisation
// tidies up after it. Label references are rebuilt between stages because each stage moves or
// deletes the statements they describe.
void optimise_program(vector *code_psects, vector *pa_general, vector *pa_groups)
{
    vector *all = sym_psects();
    auto each = [](vector *v, auto fn) {
        for (uint32_t i = 0; i < vec_size(v); ++i)
            fn(static_cast<asm_sym *>(vec_get(v, i)));
    };
    each(all, [](asm_sym *p) {
        build_label_refs(p);
        size_psect_if_any(p);
    });
    if (!asm_opt.no_inline && !asm_opt.opt_debug)
        inline_program(code_psects);
    // Inlining changed the code, so the sizes are computed anew and the old references dropped.
    each(all, [](asm_sym *p) {
        size_psect_if_any(p);
        free_label_refs(p);
    });
    each(all, build_label_refs);
    each(code_psects, [](asm_sym *p) {
        free_label_refs(p);
        build_label_refs(p);
        optimise_psect(p);
    });
    each(all, free_label_refs);
    each(all, build_label_refs);
    loopguard *guard = asm_global_guard();
    bool again = true;
    // The guard is shared through asm_global_guard and ends the rounds even if the psects keep
    // changing.
    while (again && loopguard_step(guard)) {
        again = false;
        // Unused labels go from all code psects before any is optimised again. A label stops the
        // walk from carrying knowledge across it, so each one removed can open up new matches.
        each(code_psects, [&](asm_sym *p) {
            free_label_refs(p);
            build_label_refs(p);
            if (drop_unused_labels(p))
                again = true;
            // From here on, tests of Z or C may become conditional branches. It stays set until
            // optim_reset or optim_set_labels_cleaned.
            O.labels_cleaned = true;
        });
        each(code_psects, [&](asm_sym *p) {
            if (optimise_psect(p))
                again = true;
        });
    }
    if (pa_wanted()) {
        pa_run(pa_general, code_psects);
        // Empty groups are passed over.
        for (uint32_t g = 0; g < vec_size(pa_groups); ++g)
            if (vector *group = static_cast<vector *>(vec_get(pa_groups, g)); vec_size(group) > 0)
                pa_run(group, code_psects);
        each(sym_psects(), [](asm_sym *p) {
            free_label_refs(p);
            build_label_refs(p);
        });
    }
    each(code_psects, [](asm_sym *p) { optimise_psect(p); });
    each(all, free_label_refs);
}

// Also switches the conditional-branch rule off again until labels have been cleaned anew.
void optim_reset(void) { O = optim_state(); }
