// The reference evaluator of expression trees.
#include "tests/codegen/opt/tree_eval.h"

#include "codegen/front/decl.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"

namespace treeeval {

namespace {

// Computes the value of an expression tree by recursion over its nodes, with the variables held in
// a map that assignments change. eval takes leaves and conversions through fit, which cuts a value
// to its type, and hands two-operand arithmetic to binary_value, which takes width and signedness
// from the type it is given. An empty optional means that there is no defined value; it passes up
// as soon as an operand yields it, and assignments made before that point stay in the map. The
// helpers treat a null type as unsigned and 8 bytes wide.
bool is_signed(const ctype *t) { return t && typeArith(t) == ARITH_SIGNED; }

// One bits over the type's width: a 2-byte type gives 0xFFFF. Sizes of 0 and of 8 or more give all
// ones, because shifting a 64-bit value by 64 is undefined in C++.
uint64_t mask_of(const ctype *t)
{
    const uint32_t size = t ? typeSize(t) : 8;
    return size == 0 || size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * size)) - 1;
}

// Rotation within the type's width.
int64_t rotate(int64_t v, int64_t count, const ctype *t, bool left)
{
    // Falls back to 64 in the same cases in which mask_of returns all ones, so width and mask
    // agree.
    const uint32_t bits = t && typeSize(t) && typeSize(t) < 8 ? 8 * typeSize(t) : 64;
    const uint64_t m = mask_of(t);
    const uint64_t x = uint64_t(v) & m;
    // The count wraps at the width: rotating a byte by 9 rotates it by 1.
    const uint32_t c = uint32_t(count) % bits;
    // Without this exit the opposite shift below would be by the full width, which is undefined
    // for 64 bits.
    if (c == 0)
        return int64_t(x);
    // For the byte 0x81 rotated left by 1 this gives 0x102 | 0x01 = 0x103, and the mask leaves
    // 0x03. The result is not sign-extended; the compound assignment in eval fits it.
    const uint64_t r = left ? (x << c) | (x >> (bits - c)) : (x >> c) | (x << (bits - c));
    return int64_t(r & m);
}

std::optional<int64_t> binary_value(uint32_t op, int64_t l, int64_t r, const ctype *t)
{
    // Sums, differences and products wrap in unsigned arithmetic, since signed overflow is
    // undefined in C++. The low bits are the same either way, and fit restores the sign.
    const uint64_t ul = uint64_t(l), ur = uint64_t(r);
    switch (op) {
    case PLUS: case ASPLUS: return fit(int64_t(ul + ur), t);
    case MINUS: case ASMINUS: return fit(int64_t(ul - ur), t);
    case MUL: case ASMUL: return fit(int64_t(ul * ur), t);
    case AND: case ASAND: return fit(int64_t(ul & ur), t);
    case OR: case ASOR: return fit(int64_t(ul | ur), t);
    case XOR: case ASXOR: return fit(int64_t(ul ^ ur), t);
    case DIV: case ASDIV: case MOD: case ASMOD: {
        const bool div = op == DIV || op == ASDIV;
        if (is_signed(t)) {
            // Unlike a sum, a quotient depends on the high bits too, so both operands are first
            // brought to the type of the operation.
            const int64_t a = fit(l, t), b = fit(r, t);
            if (b == 0)
                return std::nullopt;
            // Dividing the smallest 64-bit value by -1 overflows in C++, so the quotient is formed
            // by a wrapping negation; the remainder by -1 is 0.
            if (b == -1)
                return fit(div ? int64_t(0 - uint64_t(a)) : 0, t);
            return fit(div ? a / b : a % b, t);
        }
        // The mask removes sign extension: -1 in a 2-byte unsigned type divides as 65535.
        const uint64_t a = uint64_t(l) & mask_of(t), b = uint64_t(r) & mask_of(t);
        if (b == 0)
            return std::nullopt;
        return fit(int64_t(div ? a / b : a % b), t);
    }
    case LSHIFT: case ASLSHIFT:
        if (r < 0)
            return std::nullopt;
        // Counts of 64 and more must not reach the C++ shift. Smaller ones beyond the width need
        // no case: 1 << 16 leaves 0 after fit in two bytes.
        return fit(r >= 64 ? 0 : int64_t(ul << r), t);
    case RSHIFT: case ASRSHIFT: {
        if (r < 0)
            return std::nullopt;
        const int64_t a = fit(l, t);
        // A signed value shifts in copies of its sign, so a count past 63 ends at -1 or 0.
        if (is_signed(t))
            return fit(r >= 64 ? (a < 0 ? -1 : 0) : a >> r, t);
        const uint64_t u = uint64_t(a) & mask_of(t);
        return fit(r >= 64 ? 0 : int64_t(u >> r), t);
    }
    case ASLROTATE: return rotate(l, r, t, true);
    case ASRROTATE: return rotate(l, r, t, false);
    // Comparisons take the operands as they come, because t is the type of the result and not of
    // what is compared.
    case LT: return l < r;
    case LE: return l <= r;
    case GT: return l > r;
    case GE: return l >= r;
    case EQ: return l == r;
    case NE: return l != r;
    default: return std::nullopt;
    }
}

// The bytes of a variable read through its address plus an offset.
std::optional<int64_t> read_through(const tnode *t, memory &mem)
{
    const tnode *a = t->t_left;
    int64_t offset = 0;
    if (a && a->t_op == PLUS && a->t_right && a->t_right->t_op == CONST) {
        offset = a->t_right->t_val;
        a = a->t_left;
    }
    // Accepts the address of a variable, alone or with a constant added. The bound on the offset
    // also keeps the shift below under 64.
    if (!a || a->t_op != ADDR || !a->t_left || a->t_left->t_op != ID || offset < 0 || offset >= 8)
        return std::nullopt;
    // Bytes count from the low end: offset 1 of 0x1234 read as a byte gives 0x12. The mask makes
    // bytes past the variable's own size read as zero.
    const uint64_t whole = uint64_t(mem[a->t_left->t_sym]) & mask_of(a->t_left->t_type);
    return fit(int64_t(whole >> (8 * offset)), t->t_type);
}

}    // namespace

int64_t fit(int64_t value, const ctype *type)
{
    if (!type)
        return value;
    // A bit type keeps the lowest bit, so 2 becomes 0, while a truth-value type tests the whole
    // value, so 2 becomes 1.
    if (typeIsBit(type))
        return value & 1;
    if (isBoolType(type))
        return value != 0;
    const uint64_t m = mask_of(type);
    uint64_t u = uint64_t(value) & m;
    // For one byte m is 0xFF and the tested sign bit 0x80, so 0xFF becomes -1. An 8-byte value has
    // no higher bits to fill.
    if (is_signed(type) && m != ~uint64_t(0) && (u & ((m >> 1) + 1)))
        u |= ~m;
    return int64_t(u);
}

std::optional<int64_t> eval(const tnode *t, memory &mem)
{
    if (!t)
        return std::nullopt;
    const ctype *type = t->t_type;
    switch (t->t_op) {
    case CONST: return fit(t->t_val, type);
    // Looking up a variable that the caller did not set enters it in the map with the value 0.
    case ID: return t->t_sym ? std::optional<int64_t>(fit(mem[t->t_sym], type)) : std::nullopt;
    case CONV: {
        auto v = eval(t->t_left, mem);
        return v ? std::optional<int64_t>(fit(*v, type)) : std::nullopt;
    }
    case NEG:
    case COMPL:
    case NOT:
    case UPLUS: {
        auto v = eval(t->t_left, mem);
        if (!v)
            return v;
        if (t->t_op == NOT)
            return *v == 0;
        if (t->t_op == UPLUS)
            return fit(*v, type);
        // Negating the most negative signed value is undefined in the source
        // language: no rewrite has to keep its result.
        if (t->t_op == NEG && is_signed(type) && *v != 0 && fit(int64_t(0 - uint64_t(*v)), type) == *v)
            return std::nullopt;
        return fit(t->t_op == NEG ? int64_t(0 - uint64_t(*v)) : ~*v, type);
    }
    case STAR: return read_through(t, mem);
    case ANDAND:
    case OROR: {
        auto l = eval(t->t_left, mem);
        if (!l)
            return l;
        // The left operand decides when it is zero for "&&" or nonzero for "||"; the right one is
        // then not evaluated, so its assignments do not happen.
        if ((*l != 0) == (t->t_op == OROR))
            return t->t_op == OROR ? 1 : 0;
        auto r = eval(t->t_right, mem);
        return r ? std::optional<int64_t>(*r != 0) : r;
    }
    case QUEST: {
        auto c = eval(t->t_left, mem);
        const tnode *colon = t->t_right;
        if (!c || !colon || colon->t_op != COLON)
            return std::nullopt;
        // Just the chosen arm is evaluated, so assignments in the other one leave no trace.
        auto v = eval(*c ? colon->t_left : colon->t_right, mem);
        return v ? std::optional<int64_t>(fit(*v, type)) : v;
    }
    case SEMI:
    case COMMA: {
        if (!eval(t->t_left, mem))
            return std::nullopt;
        return eval(t->t_right, mem);
    }
    case ASSIGN: case ASPLUS: case ASMINUS: case ASMUL: case ASDIV: case ASMOD: case ASAND: case ASOR:
    case ASXOR: case ASLSHIFT: case ASRSHIFT: case ASLROTATE: case ASRROTATE: case INCR: case DECR: {
        const tnode *target = t->t_left;
        if (!target || target->t_op != ID || !target->t_sym)
            return std::nullopt;
        // The right side goes first, so a change it makes to the target is seen when the old value
        // is read below.
        auto r = eval(t->t_right, mem);
        if (!r)
            return r;
        const int64_t old = fit(mem[target->t_sym], target->t_type);
        std::optional<int64_t> now;
        if (t->t_op == ASSIGN)
            now = fit(*r, target->t_type);
        else if (t->t_op == INCR || t->t_op == DECR)
            now = binary_value(t->t_op == INCR ? PLUS : MINUS, old, *r, target->t_type);
        else {
            // The operation is done in the wider of the two operands' types.
            const ctype *wide = t->t_right->t_type && typeSize(t->t_right->t_type) > typeSize(target->t_type) &&
                                        t->t_op != ASLSHIFT && t->t_op != ASRSHIFT && t->t_op != ASLROTATE &&
                                        t->t_op != ASRROTATE
                                    ? t->t_right->t_type
                                    : target->t_type;
            // The width matters for division: a 1-byte unsigned 200 divided by a 2-byte 300 is 0,
            // but cut to one byte 300 would be 44 and the result 4.
            now = binary_value(t->t_op, old, *r, wide);
        }
        if (!now)
            return now;
        // Stored after the check above, so a failed operation leaves the target as it was.
        mem[target->t_sym] = fit(*now, target->t_type);
        // INCR and DECR are postfix and yield the value from before the step.
        return fit(t->t_op == INCR || t->t_op == DECR ? old : *now, type);
    }
    default: break;
    }
    if (tnodeArity(t) != BINARY)
        return std::nullopt;
    auto l = eval(t->t_left, mem);
    if (!l)
        return l;
    auto r = eval(t->t_right, mem);
    if (!r)
        return r;
    return binary_value(t->t_op, *l, *r, type);
}

}    // namespace treeeval
