// Expressions of the assembly dialect: a tree kept until link time, when
// every label and psect has its address.
#ifndef WEX_TESTS_TOOLS_ZIMRUN_EXPR_H
#define WEX_TESTS_TOOLS_ZIMRUN_EXPR_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tests/tools/zimrun/zimrun.h"

namespace zimrun {

// Operator codes: binary ones in one precedence, evaluated left to right.
enum ExprOp {
    OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR, OP_ROL, OP_ROR,
    OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE,
    // unary
    OP_NEG, OP_NOT, OP_LOW, OP_HIGH, OP_HIGHWORD, OP_FLOAT24, OP_NORM32,
};

struct Expr {
    enum Kind { Num, Sym, Loc, Un, Bin } kind = Num;
    int64_t value = 0;          // Num
    std::string name;           // Sym
    int psect = -1;             // Loc
    uint32_t offset = 0;        // Loc
    int op = 0;
    ExprP a, b;
    SrcLoc loc;                 // where a Sym was written
};

ExprP expr_num(int64_t v);
ExprP expr_sym(const std::string &name, const SrcLoc &loc);
ExprP expr_loc(int psect, uint32_t offset);
ExprP expr_un(int op, ExprP a);
ExprP expr_bin(int op, ExprP a, ExprP b);

// Evaluates with a resolver for symbols and locations; the resolver throws
// (or answers nullopt) for what it cannot give.
using SymResolver = std::function<std::optional<int64_t>(const Expr &leaf)>;
std::optional<int64_t> expr_eval(const ExprP &e, const SymResolver &resolve);

uint32_t float24_of(uint32_t single);

}  // namespace zimrun

#endif
