// Building, simplifying, copying and comparing assembler values.
#ifndef WEX_ASSEMBLER_EXPR_H
#define WEX_ASSEMBLER_EXPR_H

#include <cstdint>

#include "assembler/value.h"

// Operator codes of the grammar (the operator words' sub-ops).
enum expr_op : int {
    EOP_AND = 1, EOP_DIV = 2, EOP_EQ = 3, EOP_GE = 5, EOP_GT = 6, EOP_LE = 7, EOP_LT = 8,
    EOP_SUB = 9, EOP_MOD = 10, EOP_MUL = 11, EOP_NE = 12, EOP_ADD = 13, EOP_SEG = 14,
    EOP_SHL = 15, EOP_SHR = 16, EOP_SHR2 = 17, EOP_XOR = 18, EOP_NOT = 19, EOP_LOW = 20,
    EOP_HIGH = 21, EOP_HIGHWORD = 22, EOP_ROR = 23, EOP_ROL = 24, EOP_OR = 25,
    EOP_FLOAT24 = 26, EOP_NORMALIZE32 = 27, EOP_ABS = 28,
};

// The most nodes a tree may have. An operation that would build a larger
// one is reported (806) and left out, which bounds every walk over a value.
constexpr uint32_t EXPR_MAX_TERMS = 10000;
uint32_t expr_terms(const asm_value *v);

asm_value value_const(int64_t n);
asm_value value_symbol(asm_sym *sym);

void make_expr_op(int op, asm_value *v);
void fold_expr(int op, asm_value *left, const asm_value *right);
// Simplifies in place: the record itself changes, its shared operands do
// not (changed operands are new nodes).
void eval_expr(asm_value *v);
// Simplifies one node whose operands are simplified already.
void eval_expr_node(asm_value *v);
// Copies the record; the operand nodes are shared, as they never change.
void copyexpr(asm_value *dst, const asm_value *src);
bool expr_equal(asm_value *a, asm_value *b);

bool expr_is_unary(uint8_t kind);
bool expr_is_binary(uint8_t kind);
// The printed name of an operator kind; "" for kinds without one.
const char *expr_op_name(uint8_t kind);
// The 24-bit float of a single-precision bit pattern.
uint32_t float24_of(uint32_t bits);

#endif
