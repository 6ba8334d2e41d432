// The target's answers to tree folding, the tree builder and the tree
// optimiser: relation canonical forms, evaluation-order classes, the split rule
// of wide compound assignments and the bit patterns of floating constants. Kept
// apart from the predicates, which need the statement code generator; the
// high-end build compiles this file too, its answers being the same.
#include <cstring>
#include <initializer_list>

#include "codegen/front/backend.h"
#include "codegen/front/config.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"

namespace {
bool is_float(const tnode *n) { return n && n->t_type && typeArith(n->t_type) == ARITH_FLOAT; }
}

tnode *relop_swap(tnode *node)
{
    if (!node || (node->t_op != LE && node->t_op != GT))
        return node;
    tnode *l = node->t_left;
    node->t_left = node->t_right;
    node->t_right = l;
    node->t_op = node->t_op == LE ? GE : LT;
    treesChanged = 1;
    return node;
}

int target_foldsFloat(tnode *node)
{
    if (!is_float(node))
        return 1;
    return !(mode_word & M_IEEE_FLT) && nodeSize(node) < 4;
}

int target_foldsAlways(tnode *) { return 1; }

int target_leftFloatOrBit(tnode *node)
{
    const tnode *l = node ? node->t_left : nullptr;
    return l && l->t_type && (is_float(l) || isBoolType(l->t_type));
}

uint32_t target_operandClass(tnode *node)
{
    while (node->t_op == CONV && node->t_left && node->t_left->t_type &&
           typeArith(node->t_type) == typeArith(node->t_left->t_type) && nodeSize(node) <= nodeSize(node->t_left))
        node = node->t_left;
    if (node->t_op == ADDR && node->t_left && node->t_left->t_op == ID)
        return 12;
    if ((dopetab[node->t_op] & DT_INT) || node->t_op == FCONST)
        return 0;
    if (nodeIsConstExpr(node))
        return 1;
    if (node->t_op == STAR && node->t_left && node->t_left->t_op == PLUS && node->t_left->t_left &&
        node->t_left->t_left->t_op == REG && node->t_left->t_right && node->t_left->t_right->t_op == CONST)
        return 2;
    return uint32_t(dopetab[node->t_op] & 0xF);
}

int target_splitOp(tnode *assign)
{
    tnode *x = assign->t_left, *r = assign->t_right;
    if (!x || !r)
        return 0;
    if (x->t_type && (typeQualMask(x->t_type) & QUAL_EEPROM))
        return 0;
    if (r->t_op == MOD || r->t_op == MUL || r->t_op == DIV)
        return 0;
    if (nodeSize(r) == 4 && !is_float(r) && (r->t_op == PLUS || r->t_op == MINUS))
        return 1;
    if (nodeSize(r) == 1 || is_float(r))
        return 0;
    for (const tnode *o : {r->t_left, r->t_right}) {
        while (o && o->t_op == CONV) {
            if (is_float(o))
                return 0;
            o = o->t_left;
        }
        if (o && (o->t_op == MUL || o->t_op == MOD || o->t_op == DIV || o->t_op == CALL || o->t_op == ID ||
                  o->t_op == CALLRESULT))
            return 0;
    }
    return 1;
}

// IEEE single precision of the value (denormals flushed), or its top 24 bits
// rounded for the 3-byte format.
uint64_t fconst_bits(double value, unsigned size)
{
    float f = float(value);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if ((bits & 0x7F800000u) == 0)
        bits &= 0x80000000u;
    if (size == 3) {
        uint32_t rounded = bits + 0x80u;
        if ((rounded & 0x7F800000u) != (bits & 0x7F800000u) && (bits & 0x7F800000u) == 0x7F800000u)
            rounded = bits;
        return rounded >> 8;
    }
    return bits;
}
