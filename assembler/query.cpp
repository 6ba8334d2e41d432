// Statement queries and constructors shared by the optimiser, inlining,
// procedural abstraction and the errata pass.
#include "assembler/query.h"

#include <cstring>
#include <vector>

#include "assembler/expr.h"
#include "assembler/options.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/stringcache.h"
#include "support/vector.h"

namespace {

// Answers questions about statements and operands, and builds the jumps, calls, returns and labels
// that code-rewriting passes insert. The register class tests first resolve an operand to a plain
// number through operand_address, so one that does not resolve belongs to no class. Statements
// form a doubly linked list in which type 0 marks an end, and the neighbour searches return null
// there. SF_VISITED is shared state: mark_reachable sets it, new nodes start with it and
// label_single_entry reads it.
constexpr uint32_t TOK_F = 311, TOK_BANKED = 276, TOK_ACCESS = 277;
// Bounds how many equates are followed, so definitions that refer to each other in a circle end in
// false instead of looping.
constexpr int MAX_ALIAS_DEPTH = 64;

uint64_t label_counter;

bool is_file(const asm_operand *op) { return op && op->mode == AM_FILE; }

// The class of a file operand's register, by its plain-number address.
bool operand_class(const asm_operand *op, bool (*test)(const asm_value *))
{
    int64_t a;
    if (!is_file(op) || !operand_address(&op->value, &a))
        return false;
    asm_value v = value_const(a);
    return test(&v);
}

bool writes_file(const asm_stmt *s)
{
    switch (s->op_type) {
    case QK_MOVWF: case QK_CLRF: case QK_BITOP: return true;
    default: return s->op_dest == TOK_F;
    }
}

bool explicit_access(uint32_t a) { return a == TOK_BANKED || a == TOK_ACCESS; }

// A value that an AND with 255 only narrows is compared through its operand.
const asm_value *strip_low_mask(const asm_value *v)
{
    if (v->v_rtype == VK_AND && v->v_right && v->v_left && value_is_const(v->v_right) && v->v_right->v_offs == 255)
        return v->v_left;
    return v;
}

bool values_equal(const asm_value *a, const asm_value *b)
{
    // Numbers are compared before expression shapes, so two names equated to the same address
    // match. With foo & 255 against foo, the mask comes off first and they match too.
    a = strip_low_mask(a);
    b = strip_low_mask(b);
    int64_t x, y;
    if (operand_address(a, &x) && operand_address(b, &y))
        return x == y;
    asm_value ca, cb;
    copyexpr(&ca, a);
    copyexpr(&cb, b);
    return expr_equal(&ca, &cb);
}


asm_stmt *previous_non_label(const asm_stmt *s)
{
    asm_stmt *p = s ? s->op_prev : nullptr;
    while (p && p->op_type && is_label(p))
        p = p->op_prev;
    return p && p->op_type ? p : nullptr;
}

asm_stmt *new_node(uint32_t type, uint16_t code)
{
    asm_stmt *n = new_stmt();
    n->op_type = type;
    n->op_code = code;
    // The node counts as already reached, so a mark_reachable walk stops at it unless the flag has
    // been cleared since.
    n->op_flags |= SF_VISITED;
    return n;
}

asm_stmt *jump_to(uint32_t type, uint16_t code, asm_stmt *label)
{
    asm_stmt *n = new_node(type, code);
    n->op_arg1.mode = AM_ADDRESS;
    n->op_arg1.value = value_symbol(label->op_label);
    // The count saturates at 32767, the value make_proc_label gives its symbols, so theirs does
    // not move here.
    if (label->op_label->refcount < INT16_MAX)
        ++label->op_label->refcount;
    add_label_ref(n, label);
    return n;
}

}  // namespace

bool is_skip(const asm_stmt *s)
{
    return s && (s->op_type == QK_BTFSC || s->op_type == QK_DECFSZ || s->op_type == QK_CPFS);
}

bool is_label(const asm_stmt *s) { return s && (s->op_type == QK_LABEL || s->op_type == QK_TLABEL); }
bool is_end(const asm_stmt *s) { return !s || s->op_type == 0; }
bool is_protected(const asm_stmt *s) { return (s->op_flags & (SF_GENERATED | SF_NOOPT)) != 0; }
bool is_volatile(const asm_stmt *s) { return (s->op_flags & SF_VOLATILE) != 0; }

bool is_global_entry(const asm_sym *l)
{
    return l && (l->flags & (SYM_GLOBAL | SYM_KEPT)) == (SYM_GLOBAL | SYM_KEPT) && !(l->flags & SYM_UNDEFINED);
}

// Follows equates and absolute definitions down to a number, adding the offset at each level. If A
// is B+2 and B is 0x10, the operand A+1 adds 1, then 2, then 0x10 and gives 0x13. The sum is
// unsigned, so it wraps rather than overflowing a signed type. On false, address is left
// unwritten.
bool operand_address(const asm_value *v, int64_t *address)
{
    uint64_t offs = 0;
    for (int depth = 0; v && depth < MAX_ALIAS_DEPTH; ++depth) {
        if (value_is_const(v) && !v->v_ref) {
            *address = (int64_t)(offs + (uint64_t)v->v_offs);
            return true;
        }
        if (v->v_rtype != VK_SYMBOL || !v->v_ref)
            return false;
        const asm_sym *s = v->v_ref;
        if ((s->flags & SYM_UNDEFINED) || (s->value.v_rtype == VK_SYMBOL && s->value.v_ref == s))
            return false;
        if (!(s->flags & (SYM_EQU | SYM_DEFABS)))
            return false;
        offs += (uint64_t)v->v_offs;
        v = &s->value;
    }
    return false;
}

bool operand_is_indirect(const asm_operand *op) { return operand_class(op, sfr_is_indirect); }
bool operand_is_plusw(const asm_operand *op) { return operand_class(op, sfr_is_plusw); }
bool operand_is_wreg(const asm_operand *op) { return operand_class(op, sfr_is_wreg); }
bool operand_is_status(const asm_operand *op) { return operand_class(op, sfr_is_status); }
bool operand_is_bsr(const asm_operand *op) { return operand_class(op, sfr_is_bsr); }
bool operand_is_pc(const asm_operand *op) { return operand_class(op, sfr_is_pc); }
bool operand_is_tos(const asm_operand *op) { return operand_class(op, sfr_is_tos); }
bool operand_is_sfr(const asm_operand *op) { return operand_class(op, sfr_is_known); }

bool operand_is_number(const asm_operand *op, int64_t n)
{
    return op && op->mode != AM_NONE && value_is_const(&op->value) && !op->value.v_ref && op->value.v_offs == n;
}

asm_stmt *jump_target(const asm_stmt *s)
{
    if (!s)
        return nullptr;
    switch (s->op_type) {
    case QK_BRA: case QK_BCOND: case QK_GOTO: case QK_RCALL: case QK_CALL: break;
    case QK_BTFSC: case QK_DECFSZ: case QK_CPFS: {
        // A skip lands after the next real statement, with labels passed over on both sides: for
        // btfsc, goto, movf the answer is movf, or null when the code ends first.
        asm_stmt *skipped = first_non_label(s->op_next);
        return skipped ? first_non_label(skipped->op_next) : nullptr;
    }
    default: return nullptr;
    }
    const asm_value &v = s->op_arg1.value;
    if (v.v_rtype != VK_SYMBOL || v.v_offs != 0 || !v.v_ref)
        return nullptr;
    asm_stmt *def = v.v_ref->def_stmt;
    return def && def->op_serial && def->op_type == QK_LABEL ? def : nullptr;
}

bool is_branch_destination(const asm_stmt *s)
{
    if (!s || is_end(s))
        return false;
    if (s->op_type == QK_LABEL)
        return !is_global_entry(s->op_label);
    // No label need mark the place where a skip lands, so look two real statements back: in btfsc,
    // goto, movf the movf is a destination.
    asm_stmt *p = previous_non_label(s);
    return p && is_skip(previous_non_label(p));
}

bool is_return(const asm_stmt *s) { return s && (s->op_type == QK_RETURN || s->op_type == QK_RETLW); }
bool is_goto(const asm_stmt *s) { return s && s->op_type == QK_GOTO; }
bool pa_iscall(const asm_stmt *s) { return s && s->op_type == QK_CALL; }

bool same_operand(const asm_operand *a, const asm_operand *b, bool check_access)
{
    if (a->mode != b->mode)
        return false;
    if (a->mode == AM_NONE)
        return true;
    // Access words conflict only when both were written out: 276 against 277 differs, while 279,
    // meaning none was written, goes with either and leaves the decision to the values.
    if (a->mode == AM_FILE && check_access && explicit_access(a->access) && explicit_access(b->access) &&
        a->access != b->access)
        return false;
    return values_equal(&a->value, &b->value);
}

bool same_jump(const asm_stmt *a, const asm_stmt *b)
{
    if (a->op_type != b->op_type || a->op_code != b->op_code)
        return false;
    switch (a->op_type) {
    case QK_BTFSC: return same_operand(&a->op_arg1, &b->op_arg1, true) && same_operand(&a->op_arg2, &b->op_arg2, true);
    case QK_DECFSZ: case QK_CPFS: return same_operand(&a->op_arg1, &b->op_arg1, true);
    // Targets are not compared, so a caller that needs both gotos to reach the same place must
    // check that itself.
    case QK_GOTO: return true;
    default: return false;
    }
}

bool same_instruction(const asm_stmt *a, const asm_stmt *b)
{
    switch (a->op_type) {
    case QK_DATA: case QK_INCLUDE: case QK_ORG: case QK_TITLE: case QK_LABEL: case QK_TLABEL: return false;
    default: break;
    }
    return a->op_type && a->op_type == b->op_type && a->op_code == b->op_code && a->op_dest == b->op_dest &&
           same_operand(&a->op_arg1, &b->op_arg1, true) && same_operand(&a->op_arg2, &b->op_arg2, true);
}

bool either_operand_indirect(const asm_stmt *s)
{
    return operand_is_indirect(&s->op_arg1) || operand_is_indirect(&s->op_arg2);
}

bool in_access_bank(const asm_stmt *s, const asm_operand *op)
{
    if (!is_file(op))
        return false;
    // A written access word settles it without the address. Otherwise the address must resolve and
    // lie in the access range; an unknown one counts as banked, so touches_operand treats a bank
    // change as affecting it.
    uint32_t access = s->op_access;
    if (access == TOK_ACCESS)
        return true;
    if (access == TOK_BANKED)
        return false;
    int64_t a;
    return operand_address(&op->value, &a) && a >= 0 && a <= UINT32_MAX && is_access_addr((uint32_t)a);
}

bool movable_operand(asm_operand *op)
{
    if (!is_file(op))
        return false;
    asm_value &v = op->value;
    // A true answer can change the operand: a symbol whose name contains __Lparam, XORed with
    // 0xFF00, is replaced by the bare symbol.
    if (v.v_rtype == VK_XOR && v.v_left && v.v_right && v.v_left->v_rtype == VK_SYMBOL && v.v_left->v_ref &&
        v.v_left->v_ref->name && std::strstr(v.v_left->v_ref->name, "__Lparam") && value_is_const(v.v_right) &&
        v.v_right->v_offs == 0xFF00) {
        asm_value plain = *v.v_left;
        v = plain;
        return true;
    }
    if (value_is_const(&v) && !v.v_ref)
        return true;
    return v.v_rtype == VK_SYMBOL && v.v_ref && v.v_offs == 0;
}

bool eligible_code_psect(const asm_sym *p)
{
    if (!p || !p->name || !*p->name)
        return false;
    if (p->flags & (SYM_ABS | SYM_OVRLD | SYM_NOTE))
        return false;
    uint32_t optim = p->s_psect.optim;
    // Bit 0x01 shuts a psect out unless 0x10 is set too: 0x01 fails, 0x11 passes.
    if ((optim & 0x01) && !(optim & 0x10))
        return false;
    if (!p->s_psect.cls || !p->s_psect.cls->name || std::strcmp(p->s_psect.cls->name, "CODE") != 0)
        return false;
    return std::strstr(p->name, "text") && std::strcmp(p->name, "swtext") != 0;
}

bool same_pa_group(const asm_sym *p, const asm_sym *q)
{
    if (!p || !q)
        return false;
    // Bit 0x100 says whether the group counts. Two psects without it belong together whatever
    // their groups, a mixed pair never does, and two with it need equal groups.
    bool mp = p->s_psect.optim & 0x100, mq = q->s_psect.optim & 0x100;
    if (mp != mq)
        return false;
    return !mp || p->s_psect.group == q->s_psect.group;
}

bool is_abstractable(const asm_stmt *s)
{
    if (!s || is_end(s) || s->op_depth == 0 || !asm_opt.optimise || is_protected(s))
        return false;
    if (!eligible_code_psect(s->op_psect))
        return false;
    // Abstracted code runs behind a call, with an extra return address on the stack, so an
    // instruction naming the top of stack or the program counter would behave differently there.
    if (operand_is_tos(&s->op_arg1) || operand_is_pc(&s->op_arg1))
        return false;
    switch (s->op_type) {
    case QK_PUSH: case QK_RCALL: case QK_CALL: case QK_MISC0: case QK_TRAP: case QK_DEBUG: case QK_SETCNT:
        return false;
    default: return true;
    }
}

bool label_single_entry(const asm_stmt *label, const asm_stmt *s)
{
    // Accepts at most one reference to label, then walks back towards s, which is not itself
    // tested. A referenced label or a statement marked SF_VISITED on the way gives false; reaching
    // the end of the list before s gives true.
    if (!label || vec_size(label->op_refs) > 1)
        return false;
    for (const asm_stmt *t = label->op_prev; t && t->op_type && t != s; t = t->op_prev)
        if ((is_label(t) && vec_size(t->op_refs) > 0) || (t->op_flags & SF_VISITED))
            return false;
    return true;
}

asm_stmt *first_non_label(asm_stmt *s)
{
    while (s && s->op_type && is_label(s))
        s = s->op_next;
    return s && s->op_type ? s : nullptr;
}

bool is_global_label(const asm_stmt *s)
{
    return s && s->op_type == QK_LABEL && s->op_label && (s->op_label->flags & SYM_GLOBAL);
}

bool comment_is_hash(const asm_stmt *s) { return s && s->op_text && s->op_text[0] == ';' && s->op_text[1] == '#'; }

bool hoist_barrier(const asm_stmt *s)
{
    // With optimisation off every statement is a barrier, so nothing may be hoisted past one.
    if (!asm_opt.optimise || is_volatile(s) || is_protected(s) || either_operand_indirect(s))
        return true;
    switch (s->op_type) {
    case QK_CPFS: case QK_BCOND: case QK_BTFSC: case QK_DECFSZ: case QK_PUSH: case QK_MOVLB: case QK_LABEL:
    case QK_TLABEL: case QK_RETURN: case QK_CALL: case QK_RETLW: case QK_GOTO:
        return true;
    case QK_BITOP: return operand_is_bsr(&s->op_arg1);
    default: return writes_file(s) && operand_is_pc(&s->op_arg1);
    }
}

bool touches_operand(const asm_stmt *a, const asm_operand *x, const asm_stmt *b)
{
    // True means b must be assumed to change x, an operand of a, or what x refers to. The address
    // behind an indirect register is not known here, so such an operand always counts as touched.
    if (operand_is_indirect(x))
        return true;
    // A banked operand names another register once BSR changes, even if b never mentions that
    // register.
    if (!in_access_bank(a, x) && (b->op_type == QK_MOVLB || (writes_file(b) && operand_is_bsr(&b->op_arg1))))
        return true;
    if (operand_is_wreg(x) && b->op_dest != TOK_F)
        return true;
    auto compare = [&] { return operand_is_indirect(&b->op_arg1) || same_operand(x, &b->op_arg1, true); };
    switch (b->op_type) {
    case QK_SUBWF: case QK_MOVF: case QK_SWAPF: case QK_ROT: case QK_LOGIC: case QK_INCF: case QK_ADDWF:
    case QK_CLRF:
        return operand_is_status(x) || compare();
    case QK_BITOP: case QK_DECFSZ: case QK_CPFS: case QK_MOVWF: return compare();
    case QK_MOVFF: return operand_is_indirect(&b->op_arg2) || same_operand(x, &b->op_arg2, true);
    case QK_GOTO: case QK_RETURN: case QK_CALL: case QK_RETLW: case QK_MISC0: case QK_TRAP: case QK_DEBUG:
    case QK_SETCNT:
        return false;
    case QK_LITOP: return operand_is_status(x) || operand_is_wreg(x);
    case QK_MOVLW: return operand_is_wreg(x);
    case QK_MOVLB: return !in_access_bank(a, x);
    default: return true;
    }
}

bool leaves_operand(const asm_stmt *a, const asm_stmt *b)
{
    // Asks the reverse of touches_operand for the first operand of a, reading op_arg2 as a bit
    // number when that operand is STATUS. The two are not exact opposites: a kind not listed
    // answers true in both.
    const asm_operand *f = &a->op_arg1;
    bool status = operand_is_status(f);
    bool fz = status && operand_is_number(&a->op_arg2, 2);
    bool fs = status && (operand_is_number(&a->op_arg2, 0) || operand_is_number(&a->op_arg2, 2));
    bool fi = operand_is_indirect(f);
    bool fa = in_access_bank(a, f);
    if (!fa && (b->op_type == QK_MOVLB || (writes_file(b) && operand_is_bsr(&b->op_arg1))))
        return false;
    // Access words are ignored here, so operands that differ only in them count as the same
    // register and the answer is false.
    auto compare = [&](const asm_operand *o) { return !same_operand(f, o, false); };
    switch (b->op_type) {
    case QK_SUBWF: case QK_ROT: case QK_INCF: case QK_ADDWF: case QK_GOTO: case QK_CALL: case QK_TRAP:
    case QK_DEBUG: case QK_SETCNT:
        return false;
    case QK_BITOP: case QK_DECFSZ: case QK_CPFS: case QK_MOVWF:
        return fi ? !operand_is_indirect(&b->op_arg1) : compare(&b->op_arg1);
    case QK_MOVF: case QK_SWAPF: case QK_LOGIC: case QK_MISC0: case QK_CLRF:
        if (fz)
            return false;
        // Two indirect registers may meet at one address, so only a result kept out of the file
        // leaves the operand alone.
        if (fi && operand_is_indirect(&b->op_arg1))
            return b->op_dest != TOK_F;
        if (operand_is_wreg(f) && b->op_dest != TOK_F)
            return false;
        return compare(&b->op_arg1);
    case QK_MOVFF: return compare(&b->op_arg2);
    case QK_LITOP: return !fs;
    case QK_MOVLW: return !operand_is_wreg(f);
    case QK_MOVLB: return fa;
    default: return true;
    }
}

// The opcode word holds no target; that travels as a symbol in op_arg1, where jump_target can read
// it back. The label passed in must have op_label set.
asm_stmt *make_goto(asm_stmt *label) { return jump_to(QK_GOTO, 0xEF00, label); }
asm_stmt *make_call(asm_stmt *label) { return jump_to(QK_CALL, 0xEC00, label); }
asm_stmt *make_bra(asm_stmt *label) { return jump_to(QK_BRA, 0xD000, label); }
asm_stmt *make_return(void) { return new_node(QK_RETURN, 0x0012); }

uint64_t next_generated_label_number(void) { return ++label_counter; }

asm_stmt *make_proc_label(void)
{
    asm_stmt *n = new_node(QK_LABEL, 0);
    // the whole counter: a name that came round again would be the old symbol
    asm_sym *sym = sym_enter_internal(sc_printf("PL%llu", (unsigned long long)next_generated_label_number()));
    sym->flags = (sym->flags & ~(uint64_t)SYM_UNDEFINED) | SYM_GLOBAL;
    sym->refcount = INT16_MAX;
    sym->def_stmt = n;
    sym->value = asm_value{};
    sym->value.v_rtype = VK_PSECT;
    n->op_label = sym;
    n->op_refs = VEC_CREATE();
    return n;
}

void mark_reachable(asm_stmt *start)
{
    // Other paths wait on an explicit stack, so deep code does not recurse. SF_VISITED also ends
    // loops, which means stale flags must be cleared beforehand or the walk stops early.
    std::vector<asm_stmt *> pending{start};
    while (!pending.empty()) {
        asm_stmt *s = pending.back();
        pending.pop_back();
        while (s && !(s->op_flags & SF_VISITED)) {
            s->op_flags |= SF_VISITED;
            if (is_end(s))
                break;
            const asm_value &v = s->op_arg1.value;
            asm_sym *sym = v.v_rtype == VK_SYMBOL && v.v_offs == 0 ? v.v_ref : nullptr;
            if (s->op_type == QK_GOTO) {
                s = sym ? sym->def_stmt : nullptr;
            } else if (s->op_type == QK_CALL) {
                if (sym && sym->def_stmt)
                    pending.push_back(sym->def_stmt);
                s = s->op_next;
            } else if (is_skip(s)) {
                // Both outcomes are followed. For btfsc, goto L, movf, the goto is stacked and the
                // walk goes on at movf; labels between the skip and the goto are not marked.
                asm_stmt *skipped = first_non_label(s->op_next);
                if (skipped)
                    pending.push_back(skipped);
                s = skipped ? skipped->op_next : nullptr;
            } else {
                s = s->op_next;
            }
        }
    }
}

// PL1 can be handed out again after this, and entering a name twice yields the old symbol, so the
// earlier run's symbols must be gone by then.
void query_reset(void) { label_counter = 0; }
