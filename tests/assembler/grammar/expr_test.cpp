// Folding and simplifying values: the arithmetic that must never trap, and
// the relocatable forms the object file relies on.
#include <gtest/gtest.h>

#include <climits>

#include "assembler/expr.h"
#include "assembler/sym.h"

namespace {

asm_value folded(int op, int64_t a, int64_t b)
{
    asm_value l = value_const(a), r = value_const(b);
    fold_expr(op, &l, &r);
    return l;
}

TEST(Expr, ConstantFoldingNeverTraps)
{
    EXPECT_EQ(folded(EOP_DIV, 7, 0).v_offs, 0);
    EXPECT_EQ(folded(EOP_MOD, 7, 0).v_offs, 0);
    EXPECT_EQ(folded(EOP_DIV, INT64_MIN, -1).v_offs, INT64_MIN);
    EXPECT_EQ(folded(EOP_MOD, INT64_MIN, -1).v_offs, 0);
    EXPECT_EQ(folded(EOP_DIV, -7, 2).v_offs, -3);
    EXPECT_EQ(folded(EOP_MOD, -7, 2).v_offs, -1);
    EXPECT_EQ(folded(EOP_SHL, 1, 65).v_offs, 2);     // counts use their low six bits
    EXPECT_EQ(folded(EOP_SHR, -16, 66).v_offs, -4);
    EXPECT_EQ(folded(EOP_ADD, INT64_MAX, 1).v_offs, INT64_MIN);
    EXPECT_EQ(folded(EOP_LT, -1, 0).v_offs, 1);
    EXPECT_EQ(folded(EOP_ROL, 5, 1).v_offs, 5);       // no rotate width: unchanged

    // the same in a tree that only becomes constant when evaluated
    asm_sym s{};
    s.flags = SYM_EQU;
    s.value = value_const(0);
    asm_value v = value_symbol(&s), nine = value_const(9);
    fold_expr(EOP_DIV, &nine, &v);
    EXPECT_EQ(nine.v_rtype, VK_DIV);
    eval_expr(&nine);
    EXPECT_EQ(nine.v_rtype, VK_ABS);
    EXPECT_EQ(nine.v_offs, 0);
}

TEST(Expr, RelocatableForms)
{
    asm_sym psect{}, a{}, b{};
    a.value.v_rtype = VK_PSECT;
    a.value.v_ref = &psect;
    b.value = a.value;
    asm_value l = value_symbol(&a), r = value_symbol(&b);
    l.v_offs = 6;
    asm_value diff = l;
    fold_expr(EOP_SUB, &diff, &r);
    EXPECT_EQ(diff.v_rtype, VK_SUB);                  // two symbols: the linker decides
    asm_value same = l, same_r = value_symbol(&a);
    fold_expr(EOP_SUB, &same, &same_r);
    EXPECT_EQ(same.v_rtype, VK_ABS);
    EXPECT_EQ(same.v_offs, 6);

    asm_value h = value_symbol(&a);
    make_expr_op(EOP_HIGHWORD, &h);
    ASSERT_EQ(h.v_rtype, VK_SHR);
    EXPECT_EQ(h.v_right->v_offs, 16);
    asm_value seg = l;
    seg.v_rtype = VK_PSECT;
    make_expr_op(EOP_SEG, &seg);
    EXPECT_EQ(seg.v_rtype, VK_PSECT | VK_SEG);
    EXPECT_EQ(seg.v_offs, 0);

    // copies share their operand nodes, which never change: a copy's own
    // record changes alone
    asm_value c;
    copyexpr(&c, &h);
    EXPECT_EQ(c.v_right, h.v_right);
    c.v_offs = 8;
    EXPECT_EQ(h.v_offs, 0);
    EXPECT_FALSE(expr_equal(&c, &h));
    c.v_offs = 0;
    EXPECT_TRUE(expr_equal(&c, &h));
}

TEST(Expr, SimplifyingAValueLeavesItsSharedOperandsAlone)
{
    asm_sym k{}, ext{};
    k.flags = SYM_EQU;
    k.value = value_const(4);
    ext.flags = SYM_UNDEFINED;
    asm_value v = value_symbol(&ext), w = value_symbol(&k);
    fold_expr(EOP_MUL, &v, &w);        // ext*k
    asm_value kept;
    copyexpr(&kept, &v);
    eval_expr(&v);                     // ext*4, in new nodes
    ASSERT_EQ(v.v_rtype, VK_MUL);
    EXPECT_EQ(v.v_right->v_rtype, VK_ABS);
    EXPECT_EQ(v.v_right->v_offs, 4);
    EXPECT_EQ(kept.v_right->v_rtype, VK_SYMBOL);
    EXPECT_EQ(kept.v_right->v_ref, &k);
    EXPECT_EQ(expr_terms(&v), 3u);
}

TEST(Expr, Float24AndOperatorNames)
{
    EXPECT_EQ(float24_of(0x3F800000u), 0x3F8000u);
    EXPECT_EQ(float24_of(0x3FFFFFFFu), 0x400000u);     // rounding carries into the exponent
    EXPECT_EQ(float24_of(0xBF800000u), 0xBF8000u);
    EXPECT_EQ(float24_of(0x0000007Fu), 0u);
    EXPECT_STREQ(expr_op_name(VK_HIGH), "high ");
    EXPECT_STREQ(expr_op_name(VK_SHR2), " shr ");      // kinds past the table stay printable
    EXPECT_STREQ(expr_op_name(200), "");
}

}  // namespace
