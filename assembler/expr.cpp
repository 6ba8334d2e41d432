// Values: constant folding as the grammar reduces, simplification against the
// symbol table, deep copies and structural comparison.
#include "assembler/expr.h"

#include <cstring>
#include <utility>
#include <vector>

#include "support/alert.h"
#include "support/memory.h"
#include "assembler/sym.h"

namespace {

// Saturates at UINT32_MAX instead of wrapping; a wrapped count would look small and pass the limit
// test in too_many_terms.
uint32_t sum_terms(uint32_t a, uint32_t b)
{
    uint64_t t = (uint64_t)a + b;
    return t > UINT32_MAX ? UINT32_MAX : (uint32_t)t;
}

// A fresh node holding a copy of the record; operands stay shared.
asm_value *node_of(const asm_value &v)
{
    asm_value *n = static_cast<asm_value *>(mem_alloc(sizeof(asm_value)));
    *n = v;
    return n;
}

// Unlike node_of, this goes through copyexpr, so a source of an unknown kind is reported while it
// is copied.
asm_value *clone(const asm_value *src)
{
    asm_value *v = static_cast<asm_value *>(mem_alloc(sizeof(asm_value)));
    copyexpr(v, src);
    return v;
}

// Whether a tree of t nodes may be built; reported (once per source line)
// when it may not, and the operation is then left out.
bool too_many_terms(uint32_t t)
{
    if (t <= EXPR_MAX_TERMS)
        return false;
    alert_msg_once(806, (unsigned)EXPR_MAX_TERMS);
    return true;
}

// Kinds without operand nodes. A psect or symbol that make_expr_op has tagged with VK_SEG still
// counts as a leaf; without the last two tests copyexpr would report it as unknown.
bool is_leaf(uint8_t k)
{
    return k == VK_ABS || k == VK_CONST || k == VK_PSECT || k == VK_DEFINED || (k >= VK_SYMBOL && k <= VK_HERE) ||
           k == (VK_PSECT | VK_SEG) || k == (VK_SYMBOL | VK_SEG);
}

// Two's-complement arithmetic without signed overflow.
int64_t wrap(uint64_t u) { return (int64_t)u; }

// Binary arithmetic on constants by node kind; a zero divisor is reported and
// gives 0, and INT64_MIN / -1 wraps instead of trapping.
int64_t arith(uint8_t kind, int64_t a, int64_t b)
{
    // Addition, subtraction, multiplication and left shifts run on the unsigned copies, where
    // overflow is defined to wrap; division and right shifts need the signed operands.
    uint64_t ua = (uint64_t)a, ub = (uint64_t)b;
    switch (kind) {
    case VK_ADD: return wrap(ua + ub);
    case VK_SUB: return wrap(ua - ub);
    case VK_MUL: return wrap(ua * ub);
    case VK_DIV:
    case VK_MOD:
        if (b == 0) {
            alert_msg(743);
            return 0;
        }
        // Division by -1 is done as a negation, because INT64_MIN / -1 does not fit in the type;
        // the remainder of a division by -1 is 0 for any operand.
        if (b == -1)
            return kind == VK_DIV ? wrap(0 - ua) : 0;
        return kind == VK_DIV ? a / b : a % b;
    // The count is taken modulo 64, since a shift by the full width or more is undefined: a count
    // of 65 shifts by 1.
    case VK_SHL: return wrap(ua << (ub & 63));
    case VK_SHR:
    // Both right shifts work on the signed value, so the sign is kept: -8 shifted by 1 gives -4.
    case VK_SHR2: return a >> (ub & 63);
    case VK_AND: return wrap(ua & ub);
    case VK_OR: return wrap(ua | ub);
    case VK_XOR: return wrap(ua ^ ub);
    default: return a;
    }
}

// Maps a grammar operator to the node kind that can hold it unevaluated. 0xFF marks operators
// without such a kind, the comparisons among them; fold_expr handles EOP_ADD and EOP_SUB before it
// asks here.
uint8_t node_kind_of(int op)
{
    switch (op) {
    case EOP_AND: return VK_AND;
    case EOP_DIV: return VK_DIV;
    case EOP_MOD: return VK_MOD;
    case EOP_MUL: return VK_MUL;
    case EOP_SHL: return VK_SHL;
    case EOP_SHR: return VK_SHR;
    case EOP_SHR2: return VK_SHR2;
    case EOP_XOR: return VK_XOR;
    case EOP_OR: return VK_OR;
    default: return 0xFF;
    }
}

// Turns *left into an operator node over its former value and a copy of right. The count is
// checked before anything is allocated, so a refused operation leaves *left as it was. Two leaves
// give 1 + 1 + 1 = 3 terms.
void make_binary(asm_value *left, uint8_t kind, const asm_value *right)
{
    uint32_t t = sum_terms(sum_terms(1, expr_terms(left)), expr_terms(right));
    if (too_many_terms(t))
        return;
    // Both operands are copied out before *left is cleared. The offset of the old value travels
    // with its copy, and the new root starts with offset 0 but keeps the flags of the left side.
    asm_value *lc = node_of(*left);
    asm_value *rc = clone(right);
    uint8_t flags = left->v_flags;
    *left = asm_value{};
    left->v_rtype = kind;
    left->v_flags = flags;
    left->v_left = lc;
    left->v_right = rc;
    left->v_terms = t;
}

// Simplifies one node whose operands are simplified already.
void eval_node_impl(asm_value *v)
{
    uint8_t k = v->v_rtype;
    if (expr_is_unary(k) && v->v_left) {
        // With an operand still unresolved the node has to stay; only its count is renewed,
        // because simplifying the operand may have changed the operand's size.
        if (!value_is_const(v->v_left)) {
            v->v_terms = sum_terms(1, expr_terms(v->v_left));
            return;
        }
        uint64_t a = (uint64_t)v->v_left->v_offs, r = a;
        switch (k) {
        case VK_LOW: r = a & 0xFF; break;
        case VK_HIGH: r = (a >> 8) & 0xFF; break;
        case VK_NOT: r = ~a; break;
        case VK_NEG: r = 0 - a; break;
        case VK_ABSVAL: r = (int64_t)a < 0 ? 0 - a : a; break;
        default: break;
        }
        // An operator node can carry an offset of its own, put there when fold_expr adds or
        // subtracts a constant. It applies after the operator: VK_LOW over 0x1234 with offset 2
        // gives 0x34 + 2 = 0x36.
        int64_t offs = v->v_offs;
        *v = value_const(wrap(r + (uint64_t)offs));
        return;
    }
    if (expr_is_binary(k) && v->v_left && v->v_right) {
        asm_value *l = v->v_left, *r = v->v_right;
        int64_t own = v->v_offs;
        // A difference folds in two cases. A constant on the right moves into the offset, so
        // (sym+8) - 3 becomes sym+5. With the same psect or symbol on both sides the base cancels,
        // so offsets 0x30 and 0x10 leave the absolute number 0x20.
        if (k == VK_SUB) {
            bool same = l->v_rtype == r->v_rtype && (l->v_rtype == VK_PSECT || l->v_rtype == VK_SYMBOL) &&
                        l->v_ref == r->v_ref;
            if (value_is_const(r) || same) {
                int64_t roffs = r->v_offs;
                asm_value res;
                // The result is built in a local record, because the operands are shared and *v is
                // still needed until its own offset has been added.
                copyexpr(&res, l);
                res.v_offs = wrap((uint64_t)res.v_offs - (uint64_t)roffs + (uint64_t)own);
                if (same)
                    res.v_rtype = VK_ABS;
                *v = res;
                return;
            }
        } else if (value_is_const(l) && value_is_const(r)) {
            *v = value_const(wrap((uint64_t)arith(k, l->v_offs, r->v_offs) + (uint64_t)own));
            return;
        }
        // The node stays, for instance while one side is an undefined symbol, and its count is
        // taken again from the simplified operands.
        v->v_terms = sum_terms(sum_terms(1, expr_terms(l)), expr_terms(r));
        return;
    }
    // A known name turns into 1. An unknown one leaves the node as it is instead of giving 0, so a
    // later evaluation can still find the name.
    if (k == VK_DEFINED) {
        if (v->v_str && sym_find(v->v_str))
            *v = value_const(1);
        return;
    }
    if (k == VK_SYMBOL && v->v_ref) {
        asm_sym *s = v->v_ref;
        // Three sorts of symbol stay references: undefined ones; those whose value is the symbol
        // itself, where substitution would never get anywhere; and those with a psect value, whose
        // name target_symbol in inline.cpp needs to match a jump with its label.
        if (s->flags & SYM_UNDEFINED)
            return;
        if (s->value.v_rtype == VK_SYMBOL && s->value.v_ref == s)
            return;
        if (s->value.v_rtype == VK_PSECT)
            return;
        // The offset and flags of the reference are saved first, as copyexpr overwrites the whole
        // record. With SYM equal to 10, SYM+2 becomes 12. Only one level is replaced: a value that
        // names another symbol is taken over as it stands.
        int64_t offs = v->v_offs;
        uint8_t flags = v->v_flags;
        copyexpr(v, &s->value);
        v->v_offs = wrap((uint64_t)v->v_offs + (uint64_t)offs);
        v->v_flags |= flags;
    }
}

// Indexed directly by node kind, so the entries have to stay in the numeric order of the VK_
// constants.
const char *const OP_NAMES[] = {"", "low ", "high ", "", "+", "-", "*", "/", " shl ", " shr ",
                                "& ", "| ", "^", "not ", "-", "", "highword ", "%"};

}  // namespace

// A value-initialised record already stands for a constant without reference or operands, so just
// the number is filled in. Its v_terms of 0 is read as 1 by expr_terms.
asm_value value_const(int64_t n)
{
    asm_value v{};
    v.v_offs = n;
    return v;
}

asm_value value_symbol(asm_sym *sym)
{
    asm_value v{};
    v.v_rtype = VK_SYMBOL;
    v.v_ref = sym;
    return v;
}

bool expr_is_unary(uint8_t k) { return k == VK_LOW || k == VK_HIGH || k == VK_NOT || k == VK_NEG || k == VK_ABSVAL; }

// Relies on the numeric order of the kinds: one inserted between VK_ADD and VK_XOR becomes binary
// here, and the tree walks then follow both of its operand pointers.
bool expr_is_binary(uint8_t k)
{
    return (k >= VK_ADD && k <= VK_XOR) || k == VK_MOD || k == VK_SHR2;
}

const char *expr_op_name(uint8_t kind)
{
    if (kind < sizeof OP_NAMES / sizeof OP_NAMES[0])
        return OP_NAMES[kind];
    // kinds past the table print as their nearest operator
    if (kind == VK_SHR2)
        return " shr ";
    if (kind == VK_ABSVAL)
        return "abs ";
    return "";
}

// Keeps the sign and the 8 exponent bits and rounds the mantissa from 23 to 15 bits. The pattern
// 0x3F800000 (1.0) gives 0x3F8000, and 0xBF800000 gives 0xBF8000.
uint32_t float24_of(uint32_t x)
{
    // Zeros of either sign, and denormals too small to matter, become plain 0 with the sign
    // dropped.
    if ((x & 0x7FFFFF80u) == 0)
        return 0;
    uint32_t e = (x >> 23) & 0xFF;
    uint32_t m = x & 0x7FFFFF;
    uint32_t r;
    // From 0x7FFF80 on, rounding carries out of the 15 mantissa bits, so the exponent goes up by
    // one and the mantissa becomes 0: 0x3FFFFFFF gives 0x400000. An exponent of 255 cannot go up
    // and gives the largest magnitude pattern instead.
    if (m >= 0x7FFF80)
        r = e < 255 ? (e + 1) << 15 : 0x7FFFFF;
    else
        r = (e << 15) | (((m + 0x800080) >> 8) & 0x7FFF);
    if (x & 0x80000000u)
        r |= 0x800000;
    return r & 0xFFFFFF;
}

// Applies a prefix operator in place. Constants are computed at once; other values are wrapped in
// an operator node for eval_expr to finish when the symbols are known.
void make_expr_op(int op, asm_value *v)
{
    if (op == EOP_ADD)
        return;
    if (op == EOP_SEG) {
        v->v_offs = 0;
        v->v_rtype |= VK_SEG;
        return;
    }
    if (value_is_const(v)) {
        uint64_t u = (uint64_t)v->v_offs;
        switch (op) {
        case EOP_SUB: v->v_offs = wrap(0 - u); break;
        case EOP_NOT: v->v_offs = wrap(~u); break;
        case EOP_LOW: v->v_offs = (int64_t)(u & 0xFF); break;
        case EOP_HIGH: v->v_offs = (int64_t)((u >> 8) & 0xFF); break;
        case EOP_HIGHWORD: v->v_offs = (int64_t)((u >> 16) & 0xFFFF); break;
        case EOP_FLOAT24: v->v_offs = float24_of((uint32_t)u); break;
        case EOP_NORMALIZE32:
            // A single-precision pattern with an exponent field of 0 is a zero or a denormal, and
            // both become 0; other patterns pass unchanged.
            if (((u >> 23) & 0xFF) == 0)
                v->v_offs = 0;
            break;
        case EOP_ABS: v->v_offs = v->v_offs < 0 ? wrap(0 - u) : v->v_offs; break;
        default: break;
        }
        return;
    }
    uint8_t kind;
    switch (op) {
    case EOP_SUB: kind = VK_NEG; break;
    case EOP_NOT: kind = VK_NOT; break;
    case EOP_LOW: kind = VK_LOW; break;
    case EOP_HIGH: kind = VK_HIGH; break;
    // There is no unary node kind for this operator, so it is stored as a right shift by 16.
    case EOP_HIGHWORD: {
        asm_value sixteen = value_const(16);
        make_binary(v, VK_SHR, &sixteen);
        return;
    }
    case EOP_ABS: kind = VK_ABSVAL; break;
    // These two conversions work on the bits of a known number and have no node kind to wait in,
    // so an unresolved operand is reported and left unconverted.
    case EOP_FLOAT24: alert_msg(786); return;
    case EOP_NORMALIZE32: alert_msg(1494); return;
    default: return;
    }
    uint32_t t = sum_terms(1, expr_terms(v));
    if (too_many_terms(t))
        return;
    asm_value old = *v;
    *v = asm_value{};
    v->v_rtype = kind;
    v->v_flags = old.v_flags;
    v->v_left = node_of(old);
    v->v_terms = t;
}

// The result replaces *left, and right is only read. Sums and differences are handled first
// because they can fold with just one constant side, or with a common base; the remaining
// operators need two constants or become a node.
void fold_expr(int op, asm_value *left, const asm_value *right)
{
    bool lc = value_is_const(left), rc = value_is_const(right);
    if (op == EOP_ADD) {
        // A constant on the left takes over the kind and base of the right side: 4 + (sym+2)
        // becomes sym+6. The sum and the merged flags are computed before copyexpr overwrites
        // *left, and v_spare is put back to its old value.
        if (lc) {
            int64_t offs = wrap((uint64_t)left->v_offs + (uint64_t)right->v_offs);
            uint8_t flags = left->v_flags | right->v_flags;
            uint8_t spare = left->v_spare;
            copyexpr(left, right);
            left->v_offs = offs;
            left->v_flags = flags;
            left->v_spare = spare;
        } else if (rc) {
            // No node is built for an added constant; it goes into the offset of the left value,
            // even when that is an operator node, and so does not use up terms.
            left->v_offs = wrap((uint64_t)left->v_offs + (uint64_t)right->v_offs);
        } else {
            make_binary(left, VK_ADD, right);
        }
        return;
    }
    if (op == EOP_SUB) {
        if (!rc) {
            // Two places with a common base differ by a plain number even though neither address
            // is known yet.
            bool same_base = left->v_rtype == right->v_rtype &&
                             (left->v_rtype == VK_PSECT || left->v_rtype == VK_SYMBOL) && left->v_ref == right->v_ref;
            if (same_base) {
                int64_t d = wrap((uint64_t)left->v_offs - (uint64_t)right->v_offs);
                *left = value_const(d);
            } else {
                make_binary(left, VK_SUB, right);
            }
        } else {
            left->v_offs = wrap((uint64_t)left->v_offs - (uint64_t)right->v_offs);
        }
        return;
    }
    if (lc && rc) {
        int64_t a = left->v_offs, b = right->v_offs;
        switch (op) {
        case EOP_AND: left->v_offs = arith(VK_AND, a, b); break;
        case EOP_DIV: left->v_offs = arith(VK_DIV, a, b); break;
        case EOP_MOD: left->v_offs = arith(VK_MOD, a, b); break;
        case EOP_MUL: left->v_offs = arith(VK_MUL, a, b); break;
        case EOP_SHL: left->v_offs = arith(VK_SHL, a, b); break;
        case EOP_SHR:
        case EOP_SHR2: left->v_offs = arith(VK_SHR, a, b); break;
        case EOP_XOR: left->v_offs = arith(VK_XOR, a, b); break;
        case EOP_OR: left->v_offs = arith(VK_OR, a, b); break;
        case EOP_EQ: left->v_offs = a == b; break;
        case EOP_NE: left->v_offs = a != b; break;
        case EOP_GE: left->v_offs = a >= b; break;
        case EOP_GT: left->v_offs = a > b; break;
        case EOP_LE: left->v_offs = a <= b; break;
        case EOP_LT: left->v_offs = a < b; break;
        default: break;
        }
        return;
    }
    // A comparison cannot wait for its operands: unless both are constant already, it is reported
    // and *left keeps the left operand.
    uint8_t kind = node_kind_of(op);
    if (kind == 0xFF) {
        alert_msg(846);
        return;
    }
    make_binary(left, kind, right);
}

void eval_expr_node(asm_value *v) { eval_node_impl(v); }

uint32_t expr_terms(const asm_value *v) { return v && v->v_terms ? v->v_terms : 1; }

void eval_expr(asm_value *v)
{
    // Bottom-up without native recursion. The operands are shared with
    // other values, so every operand node on the way is replaced by a
    // simplified copy instead of being changed.
    if (expr_terms(v) > 4 * EXPR_MAX_TERMS) {
        // Substituting symbol values renews the counts without a limit test, so a tree may outgrow
        // EXPR_MAX_TERMS. Up to four times that, 40000 nodes, is accepted here; a larger value is
        // reported and stays unsimplified.
        alert_msg_once(806, (unsigned)EXPR_MAX_TERMS);
        return;
    }
    // The stage tells what to do on the next visit: 0 enters the left operand, 1 the right one of
    // a binary node, and 2 simplifies the node itself, by which time both operands are done.
    struct frame {
        asm_value *node;
        int stage;
    };
    std::vector<frame> stack{{v, 0}};
    while (!stack.empty()) {
        // Node and stage are read out before anything is pushed, since growing the vector moves
        // the frames.
        asm_value *n = stack.back().node;
        int stage = stack.back().stage++;
        uint8_t k = n->v_rtype;
        bool node = expr_is_unary(k) || expr_is_binary(k);
        if (stage == 0 && node && n->v_left) {
            // The parent is the caller's record or a copy made by this walk, so relinking it is
            // not seen by other values that share the old operand.
            n->v_left = node_of(*n->v_left);
            stack.push_back({n->v_left, 0});
            continue;
        }
        if (stage <= 1 && expr_is_binary(k) && n->v_right) {
            stack.back().stage = 2;
            n->v_right = node_of(*n->v_right);
            stack.push_back({n->v_right, 0});
            continue;
        }
        stack.pop_back();
        eval_node_impl(n);
    }
}

void copyexpr(asm_value *dst, const asm_value *src)
{
    uint8_t k = src->v_rtype;
    // The report does not stop the copy; the record is taken over whatever its kind.
    if (!expr_is_unary(k) && !expr_is_binary(k) && !is_leaf(k))
        alert_msg(787, (int)k);
    *dst = *src;
}

// Simplifies both arguments in place, so the caller's records change. Operands are compared in
// order: a*b and b*a count as different. A false result therefore does not prove that the values
// differ.
bool expr_equal(asm_value *a, asm_value *b)
{
    // Pairs of operands still to compare; each is simplified before it is
    // compared, so that names reached through symbol values compare by what
    // they stand for.
    eval_expr(a);
    eval_expr(b);
    std::vector<std::pair<asm_value, asm_value>> pending{{*a, *b}};
    bool root = true;
    for (uint32_t visits = 0; !pending.empty(); ++visits) {
        // Symbol values substituted on the way can lengthen the walk beyond the counted terms;
        // after too many pairs the answer is false.
        if (visits > EXPR_MAX_TERMS)
            return false;
        asm_value x = pending.back().first, y = pending.back().second;
        pending.pop_back();
        // The first pair was simplified above; operands are simplified again here because a tree
        // brought in for a symbol has not been walked yet.
        if (!root) {
            eval_expr(&x);
            eval_expr(&y);
        }
        root = false;
        if (x.v_offs != y.v_offs || x.v_rtype != y.v_rtype)
            return false;
        uint8_t k = x.v_rtype;
        if (value_is_const(&x))
            continue;
        if (expr_is_binary(k)) {
            if (!x.v_right || !y.v_right || !x.v_left || !y.v_left)
                return false;
            pending.emplace_back(*x.v_left, *y.v_left);
            pending.emplace_back(*x.v_right, *y.v_right);
            continue;
        }
        if (expr_is_unary(k)) {
            if (!x.v_left || !y.v_left)
                return false;
            pending.emplace_back(*x.v_left, *y.v_left);
            continue;
        }
        bool same;
        switch (k) {
        case VK_SYMBOL: same = x.v_ref == y.v_ref; break;
        case VK_FLOAT: same = x.v_float == y.v_float; break;
        case VK_STRING: same = x.v_str && y.v_str && std::strcmp(x.v_str, y.v_str) == 0; break;
        // Kinds without a comparison rule count as different, even when the two records match.
        default: same = false; break;
        }
        if (!same)
            return false;
    }
    return true;
}
