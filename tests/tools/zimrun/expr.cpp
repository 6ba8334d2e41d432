// Expression trees and their evaluation.
#include "tests/tools/zimrun/expr.h"

namespace zimrun {

// Builds expression trees from shared nodes and evaluates them recursively to 64-bit integers.
// Numbers stand for themselves, while symbols and locations go to the resolver the caller passes
// in. An unresolved leaf makes each expression above it unresolved too, which is reported as an
// empty result and not as an error.
ExprP expr_num(int64_t v)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Num;
    e->value = v;
    return e;
}

ExprP expr_sym(const std::string &name, const SrcLoc &loc)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Sym;
    e->name = name;
    e->loc = loc;
    return e;
}

ExprP expr_loc(int psect, uint32_t offset)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Loc;
    e->psect = psect;
    e->offset = offset;
    return e;
}

ExprP expr_un(int op, ExprP a)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Un;
    e->op = op;
    e->a = std::move(a);
    return e;
}

ExprP expr_bin(int op, ExprP a, ExprP b)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Bin;
    e->op = op;
    e->a = std::move(a);
    e->b = std::move(b);
    return e;
}

// Rounds a 32-bit IEEE float to 24 bits by dropping 8 mantissa bits: 0x3F800000 (1.0) becomes
// 0x3F8000.
uint32_t float24_of(uint32_t x)
{
    // The mask ignores the sign, so negative zero also becomes plain 0.
    if ((x & 0x7FFFFF80u) == 0)
        return 0;
    uint32_t e = (x >> 23) & 0xFF, m = x & 0x7FFFFF, r;
    // Rounding up here would overflow the 15-bit mantissa, so it carries into the exponent:
    // 0x3FFFFFFF gives 0x400000. Exponent 255 cannot grow and gives the largest pattern.
    if (m >= 0x7FFF80)
        r = e < 255 ? (e + 1) << 15 : 0x7FFFFF;
    else
        r = (e << 15) | (((m + 0x800080) >> 8) & 0x7FFF);
    if (x & 0x80000000u)
        r |= 0x800000;
    return r;
}

std::optional<int64_t> expr_eval(const ExprP &e, const SymResolver &resolve)
{
    switch (e->kind) {
    case Expr::Num:
        return e->value;
    case Expr::Sym:
    case Expr::Loc:
        return resolve(*e);
    case Expr::Un: {
        auto a = expr_eval(e->a, resolve);
        if (!a)
            return std::nullopt;
        int64_t v = *a;
        switch (e->op) {
        // Negating as unsigned lets the most negative value wrap without signed overflow.
        case OP_NEG: return (int64_t)(0 - (uint64_t)v);
        case OP_NOT: return ~v;
        case OP_LOW: return v & 0xFF;
        case OP_HIGH: return (v >> 8) & 0xFF;
        case OP_HIGHWORD: return (v >> 16) & 0xFFFF;
        case OP_FLOAT24: return float24_of((uint32_t)v);
        // A zero exponent field makes the value 0; otherwise it passes unchanged.
        case OP_NORM32: return (v & 0x7F800000) == 0 ? 0 : v;
        }
        return v;
    }
    case Expr::Bin: {
        auto a = expr_eval(e->a, resolve);
        // Evaluated even when the left side is unresolved, so a division by zero inside it still
        // throws.
        auto b = expr_eval(e->b, resolve);
        if (!a || !b)
            return std::nullopt;
        int64_t x = *a, y = *b;
        switch (e->op) {
        // Arithmetic wraps at 64 bits, as the assembler's numbers do.
        case OP_ADD: return (int64_t)((uint64_t)x + (uint64_t)y);
        case OP_SUB: return (int64_t)((uint64_t)x - (uint64_t)y);
        case OP_MUL: return (int64_t)((uint64_t)x * (uint64_t)y);
        case OP_DIV:
        case OP_MOD:
            if (y == 0)
                throw Error("division by zero in expression");
            // Dividing the most negative value by -1 would overflow, so the quotient is a wrapping
            // negation and the remainder 0.
            if (y == -1)
                return e->op == OP_DIV ? (int64_t)(0 - (uint64_t)x) : 0;
            // Truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1.
            return e->op == OP_DIV ? x / y : x % y;
        case OP_AND: return x & y;
        case OP_OR: return x | y;
        case OP_XOR: return x ^ y;
        // The count is taken modulo 64, so shifting by 64 leaves the value as it is.
        case OP_SHL: return (int64_t)((uint64_t)x << (y & 63));
        case OP_SHR: return x >> (y & 63);
        case OP_ROL: case OP_ROR: return x;
        case OP_EQ: return x == y;
        case OP_NE: return x != y;
        case OP_LT: return x < y;
        case OP_LE: return x <= y;
        case OP_GT: return x > y;
        case OP_GE: return x >= y;
        }
        return x;
    }
    }
    return std::nullopt;
}

}  // namespace zimrun
