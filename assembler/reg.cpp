// Register tracking and next-use analysis of the optimiser.
#include "assembler/reg.h"

#include <cstring>

#include "assembler/expr.h"
#include "assembler/ops.h"
#include "assembler/query.h"
#include "assembler/sfrs.h"
#include "assembler/sym.h"
#include "support/alert.h"

namespace {

constexpr uint32_t TOK_W = 353, TOK_F = 311;
// Steps one scan may take beyond its first statement before it gives up and answers "used". Each
// nested scan starts with a full budget of its own, so the nesting limit is needed as well to
// bound the total work.
constexpr int BUDGET = 40;
constexpr int MAX_NESTING = 4;

// What is known of the machine at the current point. The literal and the copy are separate facts
// about W and can hold together; an operand left in its default state means nothing is known.
struct tracking {
    asm_operand w_literal{};
    asm_operand w_copy{};
    // -1 means unknown; a known carry is stored as its value, such as 0 for clear.
    int carry = -1;
    // bank means something only while this is true.
    bool bank_known = false;
    asm_value bank{};
};
tracking T;

// Nesting levels of the running scans, counted apart so that following calls does not use up the
// levels allowed for branches.
int branch_depth, call_depth;

bool dest_w(const asm_stmt *s) { return s->op_dest == TOK_W; }

// ------------------------------------------------------------ nxtuse

enum effect { NONE, READ, WRITE };

// Whether the bank check says the file operand depends on BSR.
bool uses_bank(const asm_stmt *s, const asm_operand *op)
{
    // An operand that is not a plain file register cannot be judged by the bank check, so it
    // counts as dependent on BSR.
    if (op->mode != AM_FILE)
        return true;
    return !in_access_bank(s, op);
}

bool is_status_bit(const asm_stmt *s, int64_t bit)
{
    return operand_is_status(&s->op_arg1) && operand_is_number(&s->op_arg2, bit);
}

// Position of a flag in STATUS: 0 for C, 2 for Z and 4 for everything else. The result has meaning
// only for a flag, so file_effect deals with BSR and W before it asks.
int64_t resource_bit(reg_resource r) { return r == RES_C ? 0 : r == RES_Z ? 2 : 4; }
bool is_flag(reg_resource r) { return r == RES_C || r == RES_Z || r == RES_N; }

// Reads of W through the file operand (WREG itself, or a PLUSW register,
// whose address adds W).
bool reads_w_through(const asm_operand *op) { return operand_is_wreg(op) || operand_is_plusw(op); }

// The effect of one byte-oriented instruction (file operand in arg1).
effect file_effect(reg_resource r, const asm_stmt *s)
{
    const asm_operand *f = &s->op_arg1;
    uint32_t code = s->op_code;
    // reading STATUS or BSR as data reads every flag, or the bank
    // (bit instructions touch only their bit: below)
    bool reads_file = !(s->op_type == QK_MOVWF || (s->op_type == QK_CLRF && code != 0x6C00) ||
                        s->op_type == QK_BITOP || s->op_type == QK_BTFSC);
    if (reads_file && is_flag(r) && operand_is_status(f))
        return READ;
    // For BSR the answer is READ or NONE and never WRITE: any operand reached through the bank
    // needs the current value, whatever the instruction does with it.
    if (r == RES_BSR) {
        if (reads_file && operand_is_bsr(f))
            return READ;
        return uses_bank(s, f) ? READ : NONE;
    }
    switch (s->op_type) {
    case QK_ADDWF: case QK_SUBWF: {
        // These three forms take the old carry as input. They also produce a new one, but the read
        // comes first, so C counts as read.
        bool with_carry = code == 0x2000 || code == 0x5400 || code == 0x5800;
        if (r == RES_W)
            return READ;
        if (r == RES_C)
            return with_carry ? READ : WRITE;
        return WRITE;
    }
    case QK_LOGIC:
        if (r == RES_W)
            return READ;
        return r == RES_C ? NONE : WRITE;
    case QK_INCF:
        // The order of the tests matters: an instruction that takes its input through W and also
        // leaves its result there must count as a read, not as a write.
        if (r == RES_W)
            return reads_w_through(f) ? READ : dest_w(s) ? WRITE : NONE;
        if (r == RES_C)
            return code == 0x1C00 ? NONE : WRITE;
        return WRITE;
    case QK_MOVF: case QK_SWAPF: case QK_ROT: case QK_DECFSZ:
        if (r == RES_W)
            return reads_w_through(f) ? READ : dest_w(s) ? WRITE : NONE;
        // the rotates through the carry read it
        if (r == RES_C && s->op_type == QK_ROT && (code == 0x3400 || code == 0x3000))
            return READ;
        return NONE;
    case QK_BITOP: case QK_BTFSC: {
        if (r == RES_W)
            return reads_w_through(f) ? READ : NONE;
        // A constant bit number other than the wanted one has no effect on this flag. If the
        // number is not yet constant it might be the wanted one, so it counts as a read. Testing
        // STATUS bit 2, for example, gives READ for Z and NONE for C.
        if (!is_status_bit(s, resource_bit(r)))
            return operand_is_status(f) && !value_is_const(&s->op_arg2.value) ? READ : NONE;
        // a test or a toggle reads the bit; a clear or set writes it
        return s->op_type == QK_BTFSC || code == 0x7000 ? READ : WRITE;
    }
    case QK_CPFS: case QK_MULWF: case QK_MOVWF: return r == RES_W ? READ : NONE;
    case QK_CLRF:
        if (r == RES_W)
            return operand_is_plusw(f) || (code == 0x6C00 && operand_is_wreg(f)) ? READ
                   : operand_is_wreg(f)                                      ? WRITE
                                                                             : NONE;
        if (code == 0x6A00)
            return r == RES_Z ? WRITE : NONE;
        return code == 0x6C00 ? WRITE : NONE;
    default: return READ;
    }
}

struct scan_stop {
    const asm_stmt *stop;
    const asm_stmt *stop2;
};

bool scan(reg_resource r, asm_stmt *s, scan_stop stops);

// Runs a scan one level deeper on the given counter. At the limit it answers "used", which keeps
// the value alive when the path is too deep to follow. The counter is restored on the way out.
bool nested(reg_resource r, asm_stmt *from, scan_stop stops, int *depth)
{
    if (*depth >= MAX_NESTING)
        return true;
    ++*depth;
    bool used = scan(r, from, stops);
    --*depth;
    return used;
}

// Finds the statement that defines the symbol a jump or call names. *sym is set even when the
// result is null, so the caller can tell a computed destination (null symbol) from a label that
// cannot be followed. A label plus an offset counts as computed.
asm_stmt *symbol_target(const asm_stmt *s, asm_sym **sym)
{
    const asm_value &v = s->op_arg1.value;
    *sym = v.v_rtype == VK_SYMBOL && v.v_offs == 0 ? v.v_ref : nullptr;
    if (!*sym || ((*sym)->flags & SYM_UNDEFINED))
        return nullptr;
    asm_stmt *d = (*sym)->def_stmt;
    return d && d->op_serial ? d : nullptr;
}

// Statements the scan passes without looking at the resource. After a skip instruction they leave
// the pending condition in force, so it still applies to the next real instruction. The two FSR
// kinds are passed only when no skip precedes them; otherwise they reach the default case and
// answer "used".
bool transparent(const asm_stmt *s, bool conditional)
{
    switch (s->op_type) {
    case QK_LABEL: case QK_TLABEL: case QK_EQU: case QK_SET: case QK_TRAP: case QK_DEBUG: case QK_SETCNT:
    case QK_TBL: case QK_TBL2: case QK_TBLX: case 336 /* pagesel */: case 315: case 295: case 296: case 299:
        return true;
    case QK_LFSR: case QK_ADDFSR: return !conditional;
    default: return false;
    }
}

// Walks forward from s and answers whether the value now in r may still be needed. True is the
// cautious answer, given whenever the walk cannot decide; false needs a certain overwrite, a stop
// statement or an exit where r is dead.
bool scan(reg_resource r, asm_stmt *s, scan_stop stops)
{
    if (!s)
        return true;
    int budget = BUDGET;
    bool conditional = false;
    for (bool first = true;; first = false) {
        if (!first) {
            if (budget == 0)
                return true;
            --budget;
        }
        // Skipped statements cost no budget. They are passed before the stops are compared, so a
        // stop is recognised only if it does not carry this mark itself.
        while (s && !is_end(s) && (s->op_flags & SF_SKIPPED))
            s = s->op_next;
        if (is_end(s))
            return true;
        if (s == stops.stop || s == stops.stop2)
            return false;
        if (transparent(s, conditional)) {
            s = s->op_next;
            continue;
        }
        // The condition covers exactly one instruction: it is taken over here and cleared, and set
        // again below only if this instruction is itself a skip.
        bool cond = conditional;
        conditional = false;
        // A write that a skip may jump over does not end the scan, because the old value survives
        // on the other path. After btfsc, for instance, a movlw leaves W undecided and the walk
        // goes on.
        auto write = [&]() { return cond ? false : true; };   // true: a write that ends the scan
        switch (s->op_type) {
        case QK_SUBWF: case QK_BITOP: case QK_MOVF: case QK_SWAPF: case QK_ROT: case QK_BTFSC: case QK_DECFSZ:
        case QK_LOGIC: case QK_INCF: case QK_ADDWF: case QK_MULWF: case QK_CPFS: case QK_MOVWF: case QK_CLRF: {
            effect e = file_effect(r, s);
            if (e == READ)
                return true;
            if (e == WRITE && write())
                return false;
            conditional = is_skip(s);
            break;
        }
        case QK_MOVFF: case QK_MOVFFL: {
            const asm_operand *src = &s->op_arg1, *dst = &s->op_arg2;
            if (r == RES_W) {
                if (reads_w_through(src) || operand_is_plusw(dst))
                    return true;
                if (operand_is_wreg(dst) && write())
                    return false;
            } else if (is_flag(r) && operand_is_status(src)) {
                return true;
            } else if (r == RES_BSR && operand_is_bsr(src)) {
                return true;
            }
            break;
        }
        case QK_MOVLW:
            if (r == RES_W && write())
                return false;
            // movlw does not change Z, but directly before a return, labels aside, Z is taken as
            // used. This decides before the return's own text is looked at.
            if (r == RES_Z && is_return(first_non_label(s->op_next)))
                return true;
            break;
        case QK_LITOP:
            if (r == RES_W)
                return true;
            if (r == RES_C && (s->op_code == 0x0F00 || s->op_code == 0x0800) && write())
                return false;
            // mullw writes no flag
            if ((r == RES_Z || r == RES_N) && s->op_code != 0x0D00 && write())
                return false;
            break;
        case QK_MISC0:
            if (s->op_code == 0x0003 && r == RES_W)   // sleep
                return true;
            if (s->op_code == 0x0007 && (r == RES_W || r == RES_C))   // daw
                return true;
            if (s->op_code == 0x00FF)   // reset
                return false;
            break;
        // These have no effect on the resource but, unlike the transparent kinds, they use up a
        // pending skip.
        case QK_DATA: case 263: case 293: case QK_PUSH: case QK_ORG: case 395: case 294: case 324: case 316:
        case 351: case 352:
            break;
        case QK_MOVLB: case QK_BANKSEL:
            if (r == RES_BSR && write())
                return false;
            break;
        case QK_BCOND: case QK_BRA: case QK_GOTO: {
            if (s->op_type == QK_BCOND) {
                // The low byte holds the branch distance, so only the high byte is compared. Each
                // flag has two codes, and either of them reads it.
                uint32_t c = s->op_code & 0xFF00;
                if ((r == RES_C && (c == 0xE200 || c == 0xE300)) || (r == RES_Z && (c == 0xE000 || c == 0xE100)) ||
                    (r == RES_N && (c == 0xE600 || c == 0xE700)))
                    return true;
            }
            asm_sym *sym = nullptr;
            asm_stmt *target = symbol_target(s, &sym);
            if (s->op_type == QK_BCOND || cond) {
                // The branch itself becomes a stop for both paths: a path that loops back to it
                // without a use adds nothing new. The caller's stop is passed on, while the second
                // one is replaced.
                scan_stop inner{stops.stop, s};
                // Both ways out have to be free of uses, so the fall-through path is tried first
                // and then the target. A target that could not be found is null, which scan
                // answers with "used".
                if (nested(r, s->op_next, inner, &branch_depth))
                    return true;
                return nested(r, target, inner, &branch_depth);
            }
            if (!sym)
                return true;   // a computed jump: anything may follow
            // A jump to this name ends the life of every resource. The test comes before the
            // target check, so it holds even if the symbol has no definition to follow.
            if (sym->name && std::strcmp(sym->name, "start") == 0)
                return false;
            if (!target)
                return true;
            // An unconditional jump continues in the same loop, so it uses budget but no nesting
            // level. That budget is also what ends a loop made of such jumps.
            s = target->op_next;
            continue;
        }
        case QK_CALL: case QK_RCALL: {
            if (r == RES_BSR || cond)
                return true;
            asm_sym *sym = nullptr;
            asm_stmt *callee = symbol_target(s, &sym);
            // A callee is followed only inside the same group as the caller; any other is assumed
            // to use the resource.
            if (!callee || !same_pa_group(callee->op_psect, s->op_psect))
                return true;
            scan_stop inner{stops.stop, s};
            // The callee's answer is final and the code after the call is not scanned. If the walk
            // reaches the callee's return, the rules for returns below decide.
            return nested(r, callee, inner, &call_depth);
        }
        case QK_RETLW:
            // The literal replaces W, so the old W is dead here. Other resources, or a retlw that
            // may be skipped, follow the rules of a plain return.
            if (r == RES_W && !cond)
                return false;
            [[fallthrough]];
        case QK_RETURN:
            if (cond)
                return true;
            // On return N is dead, Z is live unless the statement carries the text compared below,
            // and the rest are live.
            if (r == RES_N)
                return false;
            if (r == RES_Z)
                return !(s->op_text && std::strcmp(s->op_text, ";funcret") == 0);
            return true;
        default: {
            // anything else (computed calls, extended instructions) may
            // use everything
            return true;
        }
        }
        s = s->op_next;
    }
}

}  // namespace

// ------------------------------------------------------------ tracking

void reg_forget_all(bool all)
{
    T.w_literal = asm_operand{};
    T.w_copy = asm_operand{};
    if (all) {
        T.carry = -1;
        T.bank_known = false;
    }
}

// Without also_literal only the link to a file register is dropped, and a known literal value of W
// stays.
void reg_forget_w(bool also_literal)
{
    T.w_copy = asm_operand{};
    if (also_literal)
        T.w_literal = asm_operand{};
}

// A literal that still refers to a symbol does not count, since its number is not settled.
bool reg_w_known(void)
{
    return T.w_literal.mode == AM_LITERAL && value_is_const(&T.w_literal.value) && !T.w_literal.value.v_ref;
}

// Reduced to eight bits, so a literal of -1 gives 255. An unknown W also gives 0; ask reg_w_known
// first where the difference matters.
int64_t reg_w_value(void) { return reg_w_known() ? T.w_literal.value.v_offs & 0xFF : 0; }

void reg_set_w(const asm_operand *op, bool forget_copy)
{
    // A new literal makes any earlier copy stale. A file operand, in contrast, leaves the literal
    // alone, so W can be known both by value and by the register that holds the same value.
    if (op->mode == AM_LITERAL) {
        T.w_literal = *op;
        T.w_copy = asm_operand{};
    } else if (op->mode == AM_FILE) {
        if (forget_copy)
            T.w_copy = asm_operand{};
        T.w_copy = *op;
    } else {
        reg_forget_w(true);
    }
}

void reg_note_write(const asm_operand *op)
{
    // An indirect write may land on any register, so it drops the copy, the carry, the bank and W
    // alike. A copy that was itself taken indirectly is dropped on any write, because its address
    // cannot be compared.
    bool indirect = operand_is_indirect(op);
    if (T.w_copy.mode == AM_FILE &&
        (indirect || operand_is_indirect(&T.w_copy) || operand_is_status(op) || same_operand(&T.w_copy, op, false)))
        T.w_copy = asm_operand{};
    // the flags and the bank live in registers too
    if (indirect || operand_is_status(op))
        T.carry = -1;
    if (indirect || operand_is_bsr(op))
        T.bank_known = false;
    if (operand_is_wreg(op) || indirect)
        reg_forget_w(true);
}

// Both pointers lead into the shared tracking state, so what they show changes with the next
// update.
const asm_operand *reg_w_copy(void) { return T.w_copy.mode == AM_FILE ? &T.w_copy : nullptr; }
const asm_operand *reg_w_literal(void) { return T.w_literal.mode == AM_LITERAL ? &T.w_literal : nullptr; }

// Brings the carry up to date for one instruction. It relies on W as it was before that
// instruction, so it has to run before the new W is recorded. Kinds not listed leave the carry as
// it was.
void reg_carry_update(const asm_stmt *s)
{
    uint32_t code = s->op_code;
    switch (s->op_type) {
    case QK_INCF:
        if (code != 0x1C00)
            T.carry = -1;
        return;
    case QK_SUBWF: case QK_ROT: T.carry = -1; return;
    case QK_CLRF:
        if (code == 0x6C00)
            T.carry = -1;
        return;
    case QK_MISC0:
        if (code == 0x0007)
            T.carry = -1;
        return;
    case QK_LITOP:
        if (code == 0x0800)
            T.carry = -1;
        else if (code == 0x0F00)
            T.carry = reg_w_known() && reg_w_value() == 0 ? 0 : -1;
        return;
    case QK_ADDWF:
        if (operand_is_status(&s->op_arg1))
            T.carry = -1;
        else if (code == 0x2000 && T.carry != 0)
            T.carry = -1;
        else
            T.carry = reg_w_known() && reg_w_value() == 0 ? 0 : -1;
        return;
    default: return;
    }
}

int reg_carry(void) { return T.carry; }
void reg_set_carry(int state) { T.carry = state; }
bool reg_bank_known(void) { return T.bank_known; }
const asm_value *reg_bank(void) { return T.bank_known ? &T.bank : nullptr; }

// Keeps its own copy of the value; null makes the bank unknown.
void reg_set_bank(const asm_value *v)
{
    T.bank_known = v != nullptr;
    if (v)
        T.bank = *v;
}

// Walks back to find whether the flags still describe the value in W. Instructions that change
// neither are passed; one that changes only one of them, or an unlisted kind, gives false.
bool reg_w_from_alu(const asm_stmt *s)
{
    for (const asm_stmt *t = s->op_prev; t && t->op_type; t = t->op_prev) {
        if (t->op_flags & SF_SKIPPED)
            continue;
        switch (t->op_type) {
        case QK_MOVLB: case QK_TRAP: case QK_DEBUG: case QK_SETCNT: continue;
        case QK_MOVWF:
            if (operand_is_status(&t->op_arg1) || operand_is_wreg(&t->op_arg1))
                return false;
            continue;
        case QK_MISC0:
            if (t->op_code == 0x0007 || t->op_code == 0x00FF)
                return false;
            continue;
        case QK_LITOP:
            if (t->op_code == 0x0D00)
                continue;   // mullw changes neither W nor a flag
            return !is_skip(t->op_prev);
        case QK_SWAPF: case QK_DECFSZ:
            if (!dest_w(t))
                continue;
            return false;
        case QK_SUBWF: case QK_MOVF: case QK_LOGIC: case QK_INCF: case QK_ADDWF:
            // With the result sent to the file register, the flags describe that register and not
            // W.
            if (!dest_w(t))
                return false;
            // If a skip stands before it, the instruction may not have run, so nothing can be
            // concluded.
            return !is_skip(t->op_prev);
        default: return false;
        }
    }
    return false;
}

// start itself is examined, and reaching stop counts as no use. The answer is "may be used", so
// only false allows the value in r to be dropped.
bool nxtuse(reg_resource r, asm_stmt *start, asm_stmt *stop)
{
    int saved_branch = branch_depth, saved_call = call_depth;
    bool used = scan(r, start, scan_stop{stop, nullptr});
    branch_depth = saved_branch;
    call_depth = saved_call;
    return used;
}
