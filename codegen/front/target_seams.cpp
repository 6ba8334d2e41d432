// The back end's and the whole-program stage's answers that folding,
// lowering and the tree optimiser ask for, until those modules stand. Each
// follows the answer the back end gives; weak, so that the owning module's
// definitions take their place.
#include <cstring>
#include <initializer_list>

#include "codegen/front/backend.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/vector.h"

namespace {
bool is_float(const tnode *n) { return n && n->t_type && typeArith(n->t_type) == ARITH_FLOAT; }
}

__attribute__((weak)) tnode *relop_swap(tnode *node)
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

__attribute__((weak)) int target_foldsFloat(tnode *node)
{
    if (!is_float(node))
        return 1;
    return !(mode_word & M_IEEE_FLT) && nodeSize(node) < 4;
}

__attribute__((weak)) int target_foldsAlways(tnode *) { return 1; }

__attribute__((weak)) int target_leftFloatOrBit(tnode *node)
{
    const tnode *l = node ? node->t_left : nullptr;
    return l && l->t_type && (is_float(l) || isBoolType(l->t_type));
}

__attribute__((weak)) uint32_t target_operandClass(tnode *node)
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

__attribute__((weak)) int target_splitOp(tnode *assign)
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
__attribute__((weak)) uint64_t fconst_bits(double value, unsigned size)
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

#ifdef CG_ZIM18
// The high-end function entry is not built yet.
__attribute__((weak)) uint32_t call_missingArgBytes(tnode *call)
{
    symbol *fn = call ? callTargetSym(call->t_left) : nullptr;
    if (!fn || !fn->s_vastart || !(fn->s_track & TR_REENTRANT) || fn->s_parsize < 5)
        return 0;
    uint32_t given = 0;
    tnode *q = call->t_right;
    if (q && q->t_op == CALLARGS)
        for (uint32_t i = 0; i < vec_size(q->t_args); i++) {
            const tnode *a = static_cast<const tnode *>(vec_get(q->t_args, i));
            if (a && a->t_type)
                given += typeSize(a->t_type);
        }
    return given < fn->s_parsize ? fn->s_parsize - given : 0;
}
#endif

#ifdef CG_ZIM18
__attribute__((weak)) void runtime_noteSym(symbol *) {}
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
__attribute__((weak)) uint32_t size_withPointer(uint32_t size, tnode *) { return size; }
#endif

#ifdef CG_ZIM18
// Until the high-end function entry stands, no frame-pointer register is named.
__attribute__((weak)) uint32_t frameptr_fsr1(void) { return 0; }
#endif
#ifdef CG_ZIM18
// The high-end pointer classes are not built yet: the table's first row.
__attribute__((weak)) uint32_t pointPtrId(ptrnode *) { return 0; }
// Nor are its return conventions: no value is said to come back in W.
__attribute__((weak)) uint32_t func_retInW(symbol *) { return 0; }
#endif
