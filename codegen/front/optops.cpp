// The rewriting visitor of the tree optimiser, per-operator phase: one group
// of rules chosen by the node's operator after the general phase.
//
// Every rule keeps the value the tree computes for every operand value:
// where a rule reduces an expression to a constant, operands with side
// effects are kept in front of it.
#include "support/alert.h"
#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/decl.h"
#include "codegen/front/fold.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"

namespace {

// Rewrites one operator node at a time into a cheaper or more regular form. optOperatorPhase, at
// the end, checks that the operands are there and hands the node to the group for its operator. A
// group returns the node changed in place or another node that replaces it, having released the
// parts it dropped, and sets treesChanged when a further walk should look again. Groups pass on
// what they do not settle: a division goes from group14_div to group19 and then group4, and
// additions and shifts end in group9. Messages are given at once or left in opt_pending_msg for
// treeOptimise.
ctype *unq(ctype *t) { return t ? typeUnqual(t) : nullptr; }
uint8_t cls_of(const tnode *n) { return n && n->t_type ? typeArith(n->t_type) : 0; }
bool is_float(const tnode *n) { return cls_of(n) == ARITH_FLOAT; }
bool is_bool(const tnode *n) { return n && n->t_type && isBoolType(n->t_type); }
bool is_const(const tnode *n) { return n && n->t_op == CONST; }
bool effects(tnode *n) { return n && nodeSideEffects(n) != 0; }
bool in_library_function() { return cur_function && (cur_function->s_flags & SF_LIBRARY); }
uint64_t mask_of(const tnode *n) { return nodeMask(n); }
// Half the mask is the largest signed value: 0xFF gives 127, and min_of complements that to -128.
uint64_t max_of(const tnode *n) { return nodeMask(n) / 2; }
int64_t min_of(const tnode *n) { return int64_t(~max_of(n)); }
bool is_leaf(const tnode *n) { return tnodeArity(n) == NULLARY; }

// Folds a freshly built piece at once, so that a rule can hand back a finished constant without
// waiting for the next walk.
tnode *fold(tnode *t) { return treeWalk(WALK_POST, nullptr, t, foldVisitor, 0, 0, 1); }

// A compound assignment of the identity becomes the plain value of its
// target; what was known of its side effects (the store) no longer holds.
tnode *identity_value(tnode *n)
{
    // The right operand's slot is overwritten with the type node, so callers free the old operand
    // first. x =+ 0 becomes a conversion of x to its own unqualified type.
    n->t_op = CONV;
    n->t_right = typeNode(unq(n->t_type));
    n->t_flag &= ~uint32_t(NF_SIDEEFF | NF_VOLATILE | NF_NOSIDE);
    treesChanged = 1;
    return n;
}

// The left operand as the result; the rest of the node freed.
tnode *keep_left(tnode *n)
{
    // The right operand is thrown away with whatever it does. Callers therefore use this when it
    // is a constant, or when both sides are equal and free of effects.
    tnode *l = n->t_left;
    ctype *type = n->t_type;
    // An operand may differ from its operator in signedness (lowering drops
    // such conversions where the operator's bits are the same): the value
    // kept is the operator's, so it keeps the operator's type.
    const bool retype = !(dopetab[n->t_op] & D_SIDEEFF) && type && l->t_type && !isptr(l) &&
                        (nodeSize(l) != typeSize(type) || typeArith(l->t_type) != typeArith(type));
    // The type was read above because the node is gone after this; a unary node has no right
    // operand to free.
    if (tnodeArity(n) == BINARY)
        treeFree(n->t_right);
    nodeFreeTaken(n);
    treesChanged = 1;
    return retype ? treeConvTo(l, type) : l;
}

// A truth value of the operand: itself when it already is one.
tnode *truth_of(tnode *t)
{
    const uint64_t dt = dopetab[t->t_op] & DOPTYPE;
    if (dt == DT_BOOL || (t->t_type && (typeIsBit(t->t_type) || isBoolType(t->t_type))))
        return t;
    return buildtree(NE, t, treeConvTo(nodeConst(0), t->t_type));
}

// Gives 0 for an operator without a compound form, which group17_assign tests before it uses the
// result.
uint32_t compound_of(uint32_t op)
{
    switch (op) {
    case MOD: return ASMOD;
    case AND: return ASAND;
    case MUL: return ASMUL;
    case PLUS: return ASPLUS;
    case MINUS: return ASMINUS;
    case DIV: return ASDIV;
    case LSHIFT: return ASLSHIFT;
    case RSHIFT: return ASRSHIFT;
    case XOR: return ASXOR;
    case OR: return ASOR;
    default: return 0;
    }
}

// The quotient of the node's type by c is 0 for every dividend: c lies
// beyond the type's range, and for a signed type also beyond MAX + 1 (the
// most negative value divided by MAX + 1 is -1).
bool quotient_always_zero(const tnode *n, int64_t c)
{
    if (constInRange(CONST, c, n))
        return false;
    // For a signed byte, 128 is refused because -128 / 128 is -1, while 200 passes. The size test
    // comes first, as adding 1 to the largest 8-byte value would overflow.
    if (cls_of(n) == ARITH_SIGNED && nodeSize(n) < 8 && c == int64_t(max_of(n)) + 1)
        return false;
    return true;
}

// ---- Groups of arithmetic and assignment operators ----------------------------------------

tnode *group9(tnode *n);
tnode *group19(tnode *n);
tnode *group24(tnode *n);
tnode *group25(tnode *n);

tnode *bool_compound(tnode *n)
{
    tnode *r = boolCompoundAssign(n);
    // A different node means the assignment was expanded; the same one means boolCompoundAssign
    // declined it.
    if (r != n)
        treesChanged = 1;
    return r;
}

// Group 4: a constant right operand.
tnode *group4(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    if (!l || !is_const(r))
        return n;
    // The left operand's mask counts, not the node's: in a compound assignment the left side
    // decides which bits are stored.
    const uint64_t m = mask_of(l);
    uint64_t c = uint64_t(r->t_val);
    // Division by zero is reported and left in the tree. x & 0 becomes 0 after the effects of x,
    // and x =& 0 or x =* 0 becomes x = 0 with the zero already in place.
    if (c == 0) {
        switch (n->t_op) {
        case MOD: case DIV: case ASMOD: case ASDIV:
            alert_msg_once(755);
            return n;
        case AND:
            treesChanged = 1;
            return constWithEffects(n, 0);
        case ASAND: case ASMUL:
            n->t_op = ASSIGN;
            treesChanged = 1;
            return n;
        default:
            return n;
        }
    }
    if (n->t_op == AND || n->t_op == ASAND) {
        // Bits above the left operand's width are dropped, so 0x1FF against a byte becomes 0xFF.
        // The comparison with constValueOf stops an already trimmed constant from being reported
        // as a change in every walk.
        if ((c & ~m) != 0 && r->t_val != constValueOf(r, c & m)) {
            c &= m;
            r->t_val = constValueOf(r, c);
            treesChanged = 1;
        }
        // A mask with all the bits of the left operand changes nothing.
        if ((c & m) == m)
            return keep_left(n);
    }
    // A widened bit is 0 or 1, so a mask with bit 0 clear, such as 6, leaves nothing of it.
    if (n->t_op == AND && (c & 1) == 0 && l->t_op == CONV && l->t_left && l->t_left->t_type &&
        typeIsBit(l->t_left->t_type)) {
        treesChanged = 1;
        return constWithEffects(n, 0);
    }
    return n;
}

tnode *group1_sizeof(tnode *n)
{
    tnode *o = n->t_left;
    ctype *t = o && o->t_type ? unq(typeStripFtnArray(unq(o->t_type))) : nullptr;
    if (!t || t->t_item != T_BASIC)
        return n;
    // The size comes from the operand itself; the type stripped of arrays and functions only
    // decides whether the rule applies. A size of 0 is reported but still becomes the constant.
    const uint32_t size = nodeSize(o);
    if (size == 0)
        alert_msg_once(761);
    return nodeToConst(n, size);
}

tnode *group2_mod(tnode *n)
{
    tnode *r = n->t_right;
    // Must come before group4, which knows no powers of two; a zero from constLog2 means there is
    // nothing to reduce.
    if (is_const(r) && constLog2(uint64_t(r->t_val), r) != 0)
        return pow2Reduce(n);
    n = group4(n);
    if (n->t_op == ASMOD && is_bool(n))
        return bool_compound(n);
    return n;
}

// Two widened 1-bit values combined bitwise: the logical operator on the
// bits, below the one widening; none when the operands are not such.
tnode *logical_of_widened_bits(tnode *n, uint32_t logical)
{
    tnode *l = n->t_left, *r = n->t_right;
    if (opt_afterLowering || l->t_op != CONV || r->t_op != CONV || !l->t_left || !r->t_left ||
        nodeSize(l->t_left) != 0 || nodeSize(r->t_left) != 0)
        return nullptr;
    // The left conversion is kept as the one widening and the right one is dropped: (int)a &
    // (int)b becomes (int)(a && b). The logical operator may skip its right operand, so callers
    // first make sure that operand has no effects.
    l->t_left = buildtree(logical, l->t_left, convDrop(r));
    nodeFreeTaken(n);
    treesChanged = 1;
    return l;
}

tnode *group3_and(tnode *n)
{
    tnode *r = n->t_right;
    // ANDAND would skip the right operand when the left is false, so an operand with effects stays
    // under the bitwise operator.
    if (effects(r))
        return group4(n);
    if (nodeSize(n) == 0) {
        if (is_const(r)) {
            // For a one-bit result only bit 0 of the constant matters: an odd one keeps the left
            // operand, an even one gives 0.
            if (r->t_val & 1)
                return keep_left(n);
            treesChanged = 1;
            return constWithEffects(n, 0);
        }
        n->t_op = ANDAND;
        treesChanged = 1;
        return n;
    }
    if (tnode *t = logical_of_widened_bits(n, ANDAND))
        return t;
    return group4(n);
}

tnode *group6_force(tnode *n)
{
    tnode *c = n->t_left;
    if (!c || c->t_op != CONV || !c->t_left || !n->t_type)
        return n;
    tnode *x = c->t_left;
    // With equal sizes and neither floats nor pointers involved, the conversion under FORCE is
    // dropped and the node takes the type of what lay below it.
    if (nodeSize(x) == nodeSize(n) && !is_float(n) && !is_float(x) && !isptr(n) && !isptr(c)) {
        n->t_left = convDrop(c);
        n->t_type = x->t_type;
        treesChanged = 1;
    }
    return n;
}

tnode *pow2_times(tnode *n)
{
    tnode *r = n->t_right;
    uint64_t c = uint64_t(r->t_val);
    const uint32_t size = nodeSize(r);
    // An unsigned constant with its top bit set is read as negative: the two-byte 0xFFF8 becomes
    // -8, and multiplying by it equals negating x * 8 modulo 65536. Size 0 is kept out because the
    // shift count would wrap, and size 8 has no higher bits to fill.
    if (size > 0 && size < 8 && cls_of(r) == ARITH_UNSIGNED && ((c >> (8 * size - 1)) & 1))
        c |= ~sizeMaskN(size);
    const int64_t sc = int64_t(c);
    // The negation is done in unsigned arithmetic, where the most negative value wraps and does
    // not overflow.
    if (sc < 0 && constLog2(0 - c, r) != 0) {
        r->t_val = int64_t(0 - c);
        return buildtree(NEG, pow2Reduce(n), nullptr);
    }
    if (sc > 0 && constLog2(c, r) != 0) {
        r->t_val = sc;
        return pow2Reduce(n);
    }
    return n;
}

tnode *group7_mul(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    if (cls_of(n) == ARITH_UNSIGNED && nodeSize(n) > 2) {
        tnode *a = zextSource(l), *b = zextSource(r);
        ctype *u2 = typeFindBasic(2, ARITH_UNSIGNED);
        // Two zero-extended bytes multiply to at most 255 * 255 = 65025, which fits 16 unsigned
        // bits. The product is made in two bytes and widened afterwards.
        if (a && b && nodeSize(a) < 2 && nodeSize(b) < 2 && u2 && nodeMask(a) <= 0xFF && nodeMask(b) <= 0xFF) {
            ctype *former = n->t_type;
            tnode *x = treeConvTo(l, u2), *y = treeConvTo(r, u2);
            nodeFreeTaken(n);
            treesChanged = 1;
            return treeConvTo(buildtree(MUL, x, y), former);
        }
    }
    if (is_const(r))
        return pow2_times(n);
    return n;
}

tnode *group8_plus(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    // Adding single bits modulo 2 is an exclusive or: 1 + 1 gives 0.
    if (n->t_type && typeIsBit(n->t_type)) {
        n->t_op = XOR;
        treesChanged = 1;
        return n;
    }
    if (!is_float(n) && l->t_op == ID) {
        // x + x becomes x * 2, which group7_mul can then reduce as a power of two.
        if (r->t_op == ID && r->t_sym == l->t_sym) {
            treeFree(r);
            n->t_right = treeConvTo(nodeConst(2), n->t_type);
            n->t_op = MUL;
            treesChanged = 1;
            return n;
        }
        return group9(n);
    }
    if (l->t_op == NEG && r->t_op == NEG && l->t_left && r->t_left) {
        // -a + -b is -(a + b).
        tnode *a = l->t_left;
        // The left NEG is released and the right one moves up to become the outer negation, with
        // this node as its operand.
        nodeFreeTaken(l);
        n->t_left = a;
        n->t_right = r->t_left;
        r->t_left = n;
        r->t_type = n->t_type;
        treesChanged = 1;
        return r;
    }
    return group9(n);
}

// Group 9: the additive tail.
tnode *group9(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    // Additions, subtractions and shifts meet here, and for each of them a right operand of 0
    // leaves the value as it was.
    if (is_const(r) && r->t_val == 0) {
        treeFree(r);
        return identity_value(n);
    }
    if (n->t_op == ASPLUS || n->t_op == ASMINUS) {
        // In a one-bit field, adding and subtracting both flip the bit when the operand is odd: 1
        // + 1 stores 0 and 0 - 1 stores 1. That is "=^".
        if (l->t_op == BITFIELD && l->t_bitmemb && l->t_bitmemb->s_bitwidth == 1 && !is_float(r) && !is_bool(l)) {
            n->t_op = ASXOR;
            treesChanged = 1;
            return n;
        }
        if (is_bool(n)) {
            // A boolean holds 0 or 1, so its sum with a constant is zero only for 0 and -1. With
            // any other constant the result is true, and 1 is stored.
            if (n->t_op == ASPLUS && (r->t_op == CONST || r->t_op == FCONST) &&
                (r->t_op == CONST ? r->t_val != 0 && r->t_val != -1 : r->t_fval != 0.0 && r->t_fval != -1.0)) {
                ctype *rt = r->t_type;
                treeFree(r);
                n->t_right = treeConvTo(treeConvTo(nodeConst(1), rt), n->t_type);
                n->t_op = ASSIGN;
                treesChanged = 1;
                return n;
            }
            return bool_compound(n);
        }
    }
    return n;
}

// Group 12: subtracting a constant from a signed value adds its negation.
tnode *group12(tnode *n)
{
    if (cls_of(n) == ARITH_SIGNED && is_const(n->t_right)) {
        n->t_op = n->t_op == MINUS ? PLUS : ASPLUS;
        // Negated as unsigned, so that the most negative constant wraps and does not overflow.
        n->t_right->t_val = int64_t(0 - uint64_t(n->t_right->t_val));
        treesChanged = 1;
    }
    return group9(n);
}

tnode *group11_minus(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    // 1. A difference of two same-type conversions done below them.
    if (l->t_op == CONV && r->t_op == CONV && l->t_left && r->t_left && !isptr(l->t_left) &&
        typeEqual(l->t_type, r->t_type) && nodeSize(l->t_left) == nodeSize(n) && !is_float(n) &&
        !is_float(l->t_left) && !is_float(r->t_left) && !isptr(r->t_left)) {
        // (T)a - (T)b becomes (T)(a - b). The narrower operand is first widened to the other's
        // type, and the left conversion is reused around the new difference.
        tnode *a = l->t_left, *b = convDrop(r);
        if (nodeSize(a) < nodeSize(b))
            a = treeConvTo(a, b->t_type);
        else if (nodeSize(b) < nodeSize(a))
            b = treeConvTo(b, a->t_type);
        l->t_left = buildtree(MINUS, a, b);
        nodeFreeTaken(n);
        treesChanged = 1;
        return l;
    }
    // 2. Pointers into one object: only the offsets differ.
    if (l->t_op == CONV && r->t_op == CONV && isptr(l->t_left) && isptr(r->t_left) &&
        typeEqual(unq(l->t_left->t_type)->t_sub, unq(r->t_left->t_type)->t_sub)) {
        tnode *p = l->t_left, *q = r->t_left;
        if (p->t_op == PLUS && p->t_left)
            p = p->t_left;
        if (q->t_op == PLUS && q->t_left)
            q = q->t_left;
        // For (&x + 3) - (&x + 1) both bases become 0 and 3 - 1 is left to fold. Bases that are
        // constants already are skipped, or each walk would report a change again. Bases with
        // effects must stay.
        if (p->t_op != CONST && treeEqual(p, q) && !effects(p) && !effects(q)) {
            for (tnode *z : {p, q}) {
                const uint64_t ar = tnodeArity(z);
                // The operands are freed while the arity is still that of the old operator, before
                // the node is turned into a constant in place.
                if (ar == UNARY || ar == BINARY)
                    treeFree(z->t_left);
                if (ar == BINARY)
                    treeFree(z->t_right);
                z->t_left = z->t_right = nullptr;
                z->t_op = CONST;
                z->t_val = 0;
                z->t_sym = nullptr;
            }
            treesChanged = 1;
        }
    }
    // Subtracting single bits is an exclusive or as well: 0 - 1 gives 1 modulo 2.
    if (n->t_type && typeIsBit(n->t_type)) {
        n->t_op = XOR;
        treesChanged = 1;
        return n;
    }
    if (r->t_op == PLUS && r->t_left && r->t_right && target_foldsFloat(n)) {
        // a - (b + c) is (a - b) - c.
        tnode *b = r->t_left, *c = r->t_right;
        n->t_right = b;
        r->t_left = n;
        r->t_right = c;
        r->t_op = MINUS;
        r->t_type = n->t_type;
        treesChanged = 1;
        return r;
    }
    if (l->t_op == NEG && l->t_left) {
        // (-a) - b is -(a + b).
        n->t_op = PLUS;
        n->t_left = l->t_left;
        l->t_left = n;
        l->t_type = n->t_type;
        treesChanged = 1;
        return l;
    }
    // a - (-b) is a + b.
    if (r->t_op == NEG && r->t_left) {
        n->t_right = r->t_left;
        nodeFreeTaken(r);
        n->t_op = PLUS;
        treesChanged = 1;
        return n;
    }
    if (is_const(l)) {
        const uint64_t c = uint64_t(l->t_val);
        const uint64_t nm = sizeMask(n->t_type);
        // All ones minus x needs no borrow in any bit, so 0xFFFF - x is ~x. The test of nm leaves
        // out types whose mask is 0.
        if (nm && (c & nm) == nm) {
            treeFree(l);
            n->t_left = r;
            n->t_right = nullptr;
            n->t_op = COMPL;
            treesChanged = 1;
            return n;
        }
        // The largest value of a truth value or bit is 1, though its size
        // is 0: 0 - b is no complement of b.
        if (r->t_op == CONV && r->t_left && cls_of(r) == ARITH_UNSIGNED &&
            c == (nodeSize(r->t_left) == 0 ? 1 : sizeMask(r->t_left->t_type))) {
            // The complement is taken below the widening: for an unsigned byte of 5, 255 - 5 is
            // 250, which is ~5 in eight bits. Above it, the upper bytes would be set too.
            tnode *inner = r->t_left;
            r->t_left = buildtree(COMPL, inner, nullptr);
            treeFree(l);
            nodeFreeTaken(n);
            treesChanged = 1;
            return r;
        }
        // The same idea without a visible widening: the operand is narrowed to an unsigned byte,
        // complemented, and converted back to the type saved from the node.
        if (nodeByteKind(r) == 2 && c == 255) {
            ctype *former = n->t_type;
            treeFree(l);
            tnode *x = r;
            nodeFreeTaken(n);
            treesChanged = 1;
            return treeConvTo(buildtree(COMPL, treeConvTo(x, type_uchar), nullptr), former);
        }
    }
    return group12(n);
}

tnode *group14_div(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    // (-x) / c is x / -c for a signed quotient only: an unsigned negation
    // wraps.
    if (l->t_op == NEG && l->t_left && is_const(r) && cls_of(n) == ARITH_SIGNED) {
        r->t_val = int64_t(0 - uint64_t(r->t_val));
        n->t_left = l->t_left;
        nodeFreeTaken(l);
        treesChanged = 1;
        return n;
    }
    // 100 / 300 in a byte type is 0; constWithEffects keeps what the dividend does.
    if (is_const(r) && quotient_always_zero(n, r->t_val)) {
        treesChanged = 1;
        return constWithEffects(n, 0);
    }
    return group19(n);
}

tnode *group15_sequence(tnode *n)
{
    for (;;) {
        // The value of the left operand is unused, so each turn peels one layer off it until
        // something with an effect is on top or nothing is left.
        tnode *l = n->t_left;
        if (!l)
            return n;
        // Operators that have an effect themselves, volatile types and trees for which bit 2 of
        // nodeSideEffects is set must stay as they are.
        if ((dopetab[l->t_op] & D_SIDEEFF) || (l->t_type && (typeQualMask(l->t_type) & QUAL_VOLATILE)) ||
            (nodeSideEffects(l) & 2))
            break;
        const uint64_t ar = tnodeArity(l);
        // A unary operator without an effect gives way to its operand, which may still contain
        // one.
        if (ar == UNARY) {
            n->t_left = l->t_left;
            nodeFreeTaken(l);
            continue;
        }
        // A leaf does nothing here, so the sequence is replaced by its right operand. If that is a
        // sequence too, the loop goes on with it.
        if (ar == NULLARY) {
            tnode *r = n->t_right;
            treeFree(l);
            nodeFreeTaken(n);
            treesChanged = 1;
            if (r && (r->t_op == SEMI || r->t_op == SEMIPAREN)) {
                n = r;
                continue;
            }
            return r;
        }
        tnode *a = l->t_left, *b = l->t_right;
        // With an effect-free leaf on one side, only the other side of the binary operator is
        // worth keeping.
        if (is_leaf(a) && !effects(a)) {
            treeFree(a);
            n->t_left = b;
            nodeFreeTaken(l);
            continue;
        }
        if (is_leaf(b) && !effects(b)) {
            treeFree(b);
            n->t_left = a;
            nodeFreeTaken(l);
            continue;
        }
        // Neither side is a plain leaf, so the operator becomes a sequence: f() + g() turns into
        // f(); g(). Operators with D_SEQ are left out, and only lose a right operand without
        // effects below.
        if (!(dopetab[l->t_op] & D_SEQ)) {
            l->t_op = SEMI;
            l->t_type = b->t_type;
            treesChanged = 1;
            return n;
        }
        if (effects(b))
            break;
        treeFree(b);
        n->t_left = a;
        nodeFreeTaken(l);
    }
    tnode *l = n->t_left;
    if (l && (l->t_op == INCR || l->t_op == DECR)) {
        // INCR and DECR differ from the compound assignments only in the value they yield, and
        // that value is dropped here.
        l->t_op = l->t_op == INCR ? ASPLUS : ASMINUS;
        treesChanged = 1;
    }
    return n;
}

tnode *group16_lshift(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    if (is_const(r)) {
        const int64_t c = r->t_val;
        // Shifting by the full width or more leaves no bits: 8 for a one-byte value. The unsigned
        // comparison also catches negative counts.
        if (uint64_t(c) >= 8 * uint64_t(nodeSize(n))) {
            treesChanged = 1;
            return constWithEffects(n, 0);
        }
        // The copies of the sign bit are all shifted out, so zero extension does as well. Widening
        // a signed byte to two bytes adds 8 such bits, which a shift by 8 or more removes.
        if (l->t_op == CONV && l->t_left && cls_of(l->t_left) == ARITH_SIGNED && nodeSize(l->t_left) < nodeSize(n) &&
            uint64_t(c) >= 8 * uint64_t(nodeSize(n) - nodeSize(l->t_left))) {
            tnode *inner = l->t_left;
            if (ctype *u = typeFindBasic(nodeSize(inner), ARITH_UNSIGNED)) {
                ctype *ct = l->t_type;
                tnode *x = convDrop(l);
                n->t_left = l = buildtree(CONV, treeConvTo(x, u), typeNode(ct));
                treesChanged = 1;
            }
        }
        // The shift is moved inside: (x + 3) << 2 becomes (x << 2) + 12. This node is reused for
        // the inner shift and keeps the count, so the constant's shift needs a copy, and fold
        // turns that into a constant.
        if ((l->t_op == XOR || l->t_op == OR || l->t_op == PLUS) && is_const(l->t_right) && l->t_left) {
            const uint32_t op = l->t_op;
            tnode *x = l->t_left, *m = l->t_right;
            nodeFreeTaken(l);
            tnode *count = treeCopy(r);
            n->t_left = x;
            treesChanged = 1;
            return buildtree(op, n, fold(buildtree(LSHIFT, m, count)));
        }
    }
    return group9(n);
}

tnode *group17_assign(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    // x = x is just x, unless finding the target has effects that must happen.
    if (treeEqual(l, r) && !effects(l))
        return keep_left(n);
    // Storing keeps the same bits with or without a conversion between equal sizes. Conversions to
    // boolean stay, as they turn any non-zero value into 1.
    if (r->t_op == CONV && r->t_left && nodeSize(r->t_left) == nodeSize(n) && !is_float(n) && !is_float(r->t_left) &&
        !is_bool(r) && !isptr(n) && !isptr(r)) {
        n->t_right = r = convDrop(r);
        treesChanged = 1;
    }
    const bool opt = optimising();
    // Of two integer conversions of equal size, the outer one has no influence on what is stored.
    if (opt && r->t_op == CONV && r->t_left && r->t_left->t_op == CONV && nodeSize(r) == nodeSize(r->t_left) &&
        (cls_of(r) == ARITH_SIGNED || cls_of(r) == ARITH_UNSIGNED) &&
        (cls_of(r->t_left) == ARITH_SIGNED || cls_of(r->t_left) == ARITH_UNSIGNED)) {
        n->t_right = r = convDrop(r);
        treesChanged = 1;
    }
    // An assignment a rewrite rule made out of a compound one stays as it is:
    // turned back, it would be rewritten again and again.
    if (opt && l->t_op == ID && (dopetab[r->t_op] & D_BINARITH) && r->t_left && r->t_right && !assignOverlap(r) &&
        !(n->t_flag & NF_REWRITTEN)) {
        const uint32_t cop = compound_of(r->t_op);
        // ">>" copies the sign for a signed value and shifts in zeros for an unsigned one. A
        // compound shift works in the target's type, so both must agree in signedness.
        const bool sign_differs = r->t_op == RSHIFT && ((cls_of(r) == ARITH_SIGNED) != (cls_of(l) == ARITH_SIGNED));
        tnode *y = nullptr;
        if (!sign_differs && treeEqual(r->t_left, l)) {
            y = r->t_right;
            treeFree(r->t_left);
        } else if ((dopetab[r->t_op] & D_COMMUT) && treeEqual(r->t_right, l)) {
            y = r->t_left;
            treeFree(r->t_right);
        }
        if (y && cop) {
            nodeFreeTaken(r);
            n->t_op = cop;
            n->t_right = y;
            // The height is set by hand because the splitting rule below decides by operand
            // heights.
            n->t_height = y->t_height + 1;
            treesChanged = 1;
            return n;
        }
        tnode *b = r->t_right;
        // Shifts by whole bytes, such as 8 or 16, are not split.
        const bool byte_shift = (r->t_op == LSHIFT || r->t_op == RSHIFT) && is_const(b) && b->t_val % 8 == 0;
        // Not when b has effects: a function it calls would see x already
        // changed (assignOverlap names only the variables b reads itself).
        if (cop && !nodeIsConstExpr(b) && target_splitOp(n) && b->t_height > 2 && !effects(l) &&
            !(nodeSideEffects(b) & 1) && !assignOverlap(n) && !byte_shift && !sign_differs) {
            // x = a op b is x = a; x op= b.
            tnode *a = r->t_left;
            nodeFreeTaken(r);
            n->t_right = a;
            // The target now appears twice, once in each assignment, which is why it must have no
            // effects.
            tnode *second = buildtree(cop, treeCopy(l), b);
            tnode *s = buildtree(SEMI, n, second);
            s->t_height = second->t_height + 1;
            treesChanged = 1;
            return s;
        }
    }
    if (l->t_op == BITFIELD && is_const(r)) {
        const uint32_t width = l->t_bitmemb ? l->t_bitmemb->s_bitwidth : 64;
        const uint32_t widest = longlong_is64() ? 64 : 32;
        // A constant too wide for the field loses its upper bits: 9 in a 3-bit field is stored as
        // 1. Testing the width first keeps the shift count below 64.
        if (width < widest && (uint64_t(r->t_val) >> width) != 0) {
            r->t_val = int64_t(uint64_t(r->t_val) & ((uint64_t(1) << width) - 1));
            treesChanged = 1;
            if (warn_level < 1)
                opt_pending_msg = 762;
        }
        return n;
    }
    // x = ~x is x =^ -1, which flips every bit in place.
    if (opt && r->t_op == COMPL && r->t_left && treeEqual(r->t_left, l) && !effects(l)) {
        treeFree(r);
        n->t_right = treeConvTo(nodeConst(-1), n->t_type);
        n->t_op = ASXOR;
        treesChanged = 1;
        return n;
    }
    // Looks for rotations: for an unsigned byte, (x << 3) | (x >> 5) rotates left by 3. The type
    // must be unsigned so that ">>" brings in zeros; the halves then share no bits, and "|", "^"
    // and "+" give the same result.
    if (opt && cls_of(l) == ARITH_UNSIGNED && !effects(l) && (r->t_op == OR || r->t_op == XOR || r->t_op == PLUS) &&
        r->t_left && r->t_right) {
        tnode *s1 = r->t_left, *s2 = r->t_right;
        auto plain_shift = [](const tnode *s) {
            return (s->t_op == LSHIFT || s->t_op == RSHIFT) && s->t_left && is_const(s->t_right);
        };
        auto names_x = [l](tnode *s) {
            tnode *v = s->t_left->t_op == ID ? s->t_left : stripIdConv(s->t_left);
            return treeEqual(v, l);
        };
        // The shifts go in opposite directions and their counts add up to the width, 3 + 5 = 8 for
        // a byte.
        if (plain_shift(s1) && plain_shift(s2) && s1->t_op != s2->t_op &&
            uint64_t(s1->t_right->t_val) + uint64_t(s2->t_right->t_val) == 8 * uint64_t(nodeSize(n)) &&
            names_x(s1) && names_x(s2)) {
            // The smaller count gives the shorter rotation, and its shift gives the direction;
            // with equal counts the first one is used.
            tnode *smaller = s1->t_right->t_val <= s2->t_right->t_val ? s1 : s2;
            n->t_op = smaller->t_op == LSHIFT ? ASLROTATE : ASRROTATE;
            // Copied before the tree that holds the count is freed.
            n->t_right = treeCopy(smaller->t_right);
            treeFree(r);
            treesChanged = 1;
        }
    }
    return n;
}

// Group 19: the multiplicative tail.
tnode *group19(tnode *n)
{
    tnode *r = n->t_right;
    if (is_bool(n) && n->t_op != DIV) {
        // Multiplying a truth value by a non-zero constant leaves its truth unchanged.
        if (n->t_op == ASMUL && is_const(r) && r->t_val != 0) {
            treeFree(r);
            return identity_value(n);
        }
        return bool_compound(n);
    }
    if (!is_const(r))
        return n;
    // Only multiplications and divisions arrive here, so 1 is the identity for each of them.
    if (r->t_val == 1) {
        treeFree(r);
        return identity_value(n);
    }
    if (constLog2(uint64_t(r->t_val), r) != 0)
        return pow2Reduce(n);
    // What is left for group4 includes the constant 0: a message for a division, and x = 0 for x
    // =* 0.
    return group4(n);
}

tnode *group20_asdiv(tnode *n)
{
    tnode *r = n->t_right;
    // The target stays and gets an explicit zero, since the store has to happen even though the
    // quotient is known.
    if (is_const(r) && quotient_always_zero(n, r->t_val)) {
        treeFree(r);
        n->t_right = treeConvTo(nodeConst(0), n->t_type);
        n->t_op = ASSIGN;
        treesChanged = 1;
        return n;
    }
    return group19(n);
}

tnode *group22_aslshift(tnode *n)
{
    tnode *r = n->t_right;
    // Also reached for "=>>" on unsigned targets: a count of the full width or more shifts
    // everything out in both directions.
    if (is_const(r) && uint64_t(r->t_val) >= 8 * uint64_t(nodeSize(n))) {
        treeFree(r);
        n->t_right = treeConvTo(nodeConst(0), n->t_type);
        n->t_op = ASSIGN;
        treesChanged = 1;
        return n;
    }
    if (is_bool(n) && is_const(r)) {
        treeFree(r);
        n->t_right = r = treeConvTo(nodeConst(0), n->t_type);
        treesChanged = 1;
    }
    return group9(n);
}

tnode *group23_asrshift(tnode *n)
{
    tnode *r = n->t_right;
    // A truth value is at most 1, and 1 >> 1 is already 0.
    if (is_bool(n) && is_const(r) && r->t_val != 0) {
        treeFree(r);
        n->t_right = treeConvTo(nodeConst(0), n->t_type);
        n->t_op = ASSIGN;
        treesChanged = 1;
        return n;
    }
    // Signed targets skip the full-width rule, because -1 shifted right stays -1 and does not
    // become 0.
    if (cls_of(n) == ARITH_UNSIGNED)
        return group22_aslshift(n);
    return group9(n);
}

// Group 24: "^" and "=^" by a constant.
tnode *group24(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    if (!is_const(r))
        return n;
    if (n->t_op == ASXOR && is_bool(n)) {
        // b ^ c is zero only when both are equal, and b is 0 or 1. Any other constant, such as 2,
        // makes the result true.
        if (r->t_val != 0 && r->t_val != 1) {
            treeFree(r);
            n->t_right = treeConvTo(nodeConst(1), n->t_type);
            n->t_op = ASSIGN;
            treesChanged = 1;
            return n;
        }
    } else if (!is_bool(n)) {
        // "=^" is limited by the width of its target, "^" by that of its result.
        const uint64_t m = n->t_op == ASXOR ? mask_of(l) : mask_of(n);
        const uint64_t c = uint64_t(r->t_val) & m;
        // The value is compared before it is written so that an unchanged constant does not ask
        // for another walk.
        if (r->t_val != constValueOf(r, c)) {
            r->t_val = constValueOf(r, c);
            treesChanged = 1;
        }
        // x ^ 0xFF is ~x for a byte. The test for 0 keeps an empty mask from counting as all ones.
        if (c == m && n->t_op == XOR && c != 0) {
            treeFree(r);
            n->t_right = nullptr;
            n->t_op = COMPL;
            treesChanged = 1;
            return n;
        }
    }
    if (r->t_val == 0)
        return keep_left(n);
    return n;
}

// Group 25: "|" and "=|" by a constant.
tnode *group25(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    if (!is_const(r))
        return n;
    // A truth value combined with a non-zero constant is true. For "|" the operand's effects are
    // kept; for "=|" the target is kept and 1 is stored.
    if (is_bool(n) && r->t_val != 0) {
        treesChanged = 1;
        if (n->t_op == OR)
            return constWithEffects(n, 1);
        treeFree(r);
        n->t_right = treeConvTo(nodeConst(1), n->t_type);
        n->t_op = ASSIGN;
        return n;
    }
    const uint64_t m = n->t_op == ASOR ? mask_of(l) : mask_of(n);
    const uint64_t c = uint64_t(r->t_val) & m;
    if (r->t_val != constValueOf(r, c)) {
        r->t_val = constValueOf(r, c);
        treesChanged = 1;
    }
    if (c == 0)
        return keep_left(n);
    // x | 0xFF is 0xFF for a byte, whatever x holds. For "=|" the constant already is the full
    // mask, so changing the operator to ASSIGN is enough.
    if (c == m) {
        treesChanged = 1;
        if (n->t_op == ASOR) {
            n->t_op = ASSIGN;
            return n;
        }
        return constWithEffects(n, c);
    }
    return n;
}

tnode *group26_rshift(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    if (!is_const(r))
        return group9(n);
    const int64_t s = r->t_val;
    if (l->t_op == LSHIFT) {
        // In a signed type the right shift would copy the sign, so the two shifts cannot be
        // merged.
        if (!is_const(l->t_right) || cls_of(n) != ARITH_UNSIGNED)
            return n;
        const uint32_t lc = uint32_t(l->t_right->t_val), sc = uint32_t(s);
        tnode *x = l->t_left;
        treeFree(l->t_right);
        nodeFreeTaken(l);
        n->t_left = x;
        // Only the difference of the counts is shifted, in the direction of the larger one. For a
        // byte, (x << 2) >> 5 becomes (x >> 3) & 7. Equal counts leave a shift by 0, which group9
        // removes later.
        if (sc < lc) {
            n->t_op = LSHIFT;
            r->t_val = lc - sc;
        } else {
            r->t_val = sc - lc;
        }
        // The bits that survive both shifts, logically (the value is
        // unsigned).
        const uint32_t xs = nodeSize(x);
        const uint64_t all = xs >= 8 || xs == 0 ? ~uint64_t(0) : sizeMaskN(xs);
        // The mask is all ones of the operand's size shifted right by the outer count: 0xFF >> 5
        // is 7. Counts of 64 and more are handled apart, as such a shift is undefined.
        tnode *m = nodeConst(int64_t(sc >= 64 ? 0 : all >> sc));
        m->t_type = x->t_type;
        treesChanged = 1;
        return buildtree(AND, n, m);
    }
    // (x & 0xF0) >> 4 becomes (x >> 4) & 0x0F. The mask must not be negative, or shifting it would
    // bring in copies of its sign.
    if (l->t_op == AND && is_const(l->t_right) && l->t_right->t_val >= 0 && l->t_left) {
        tnode *x = l->t_left, *m = l->t_right;
        nodeFreeTaken(l);
        tnode *count = treeCopy(r);
        n->t_left = x;
        tnode *ms = buildtree(RSHIFT, m, count);
        treesChanged = 1;
        return buildtree(AND, n, ms);
    }
    // Signed values are left out, because their sign remains after any number of shifts.
    if (cls_of(n) == ARITH_UNSIGNED && uint64_t(s) >= 8 * uint64_t(nodeSize(n))) {
        treesChanged = 1;
        return constWithEffects(n, 0);
    }
    return group9(n);
}

tnode *group27_xor(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    // A one-bit field counts as a bit here only if the other side is 0, 1 or a bit; with a larger
    // constant the result would need more than one bit.
    const bool one_bit_field = isZeroOneField(l) && ((is_const(r) && (r->t_val == 0 || r->t_val == 1)) || cls_of(r) == ARITH_BIT);
    if (cls_of(n) == ARITH_BIT || one_bit_field) {
        ctype *lt = l->t_type;
        // For single bits a ^ b is a != b. With a field f, f ^ 1 becomes f != 1, which
        // group2_equality turns into f == 0.
        n->t_op = NE;
        n->t_type = typeFindBasic(0, ARITH_BIT);
        treesChanged = 1;
        if (lt && isBoolType(lt))
            return treeConvTo(n, lt);
        return n;
    }
    return group24(n);
}

tnode *group28_or(tnode *n)
{
    tnode *r = n->t_right;
    // OROR would skip the right operand when the left is true, so effects keep the bitwise form.
    if (effects(r))
        return group25(n);
    if (nodeSize(n) == 0 && !is_const(r)) {
        n->t_op = OROR;
        // The flag keeps group4_logical from giving message 750 on this operator, since the
        // logical form was made here.
        n->t_flag |= NF_NEGCONST;
        treesChanged = 1;
        return n;
    }
    if (tnode *t = logical_of_widened_bits(n, OROR))
        return t;
    return group25(n);
}

// ---- Groups of comparison, logical and conditional operators -----------------------------

uint32_t inverse_eq(uint32_t op) { return op == EQ ? NE : EQ; }

tnode *group2_equality(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    // The address of a symbol is not zero, so the comparison is decided: "==" gives 0 and "!="
    // gives 1. An absolute symbol at address 0 turns the answer round.
    if (nodeIsZero(r) && l->t_op == ADDR && l->t_left && l->t_left->t_op == ID && l->t_left->t_sym) {
        const symbol *s = l->t_left->t_sym;
        bool v = n->t_op == NE;
        if ((s->s_flags & SF_ABSOLUTE) && s->s_value == 0)
            v = !v;
        return nodeToConst(n, v);
    }
    // A zero on the left of a pointer moves to the right, where the next rules expect the
    // constant.
    if (isptr(r) && nodeIsZero(l)) {
        n->t_left = r;
        n->t_right = l;
        l = n->t_left;
        r = n->t_right;
        treesChanged = 1;
    }
    if (isptr(l) && nodeIsZero(r) && nodeSize(l) != nodeSize(r)) {
        r->t_type = l->t_type;
        r->t_point = l->t_point;
        treesChanged = 1;
    }
    // ~x == c is x == ~c, and the complement of the constant is folded at once.
    if (l->t_op == COMPL && l->t_left && is_const(r) && nodeSize(r) == nodeSize(l)) {
        n->t_left = l->t_left;
        nodeFreeTaken(l);
        n->t_right = fold(buildtree(COMPL, r, nullptr));
        treesChanged = 1;
        return n;
    }
    if (is_const(r) && cls_of(l) == ARITH_BIT && !is_bool(l) && mask_of(l) == 1) {
        uint64_t c = uint64_t(r->t_val);
        // A bit compared with 0 or 1 is the bit or its NOT. For NE the constant is flipped first,
        // so b != 0 is handled as b == 1 and both give b.
        if (c < 2) {
            if (n->t_op == NE)
                c ^= 1;
            treeFree(r);
            nodeFreeTaken(n);
            treesChanged = 1;
            return c == 0 ? buildtree(NOT, l, nullptr) : l;
        }
        // A bit cannot equal 2 or more, so "==" is 0 and "!=" is 1.
        opt_pending_msg = 765;
        treesChanged = 1;
        return constWithEffects(n, n->t_op == NE);
    }
    if (isZeroOneField(l) && is_const(r)) {
        if (uint64_t(r->t_val) > 1) {
            alert_msg_once(754);
            treesChanged = 1;
            return constWithEffects(n, n->t_op == NE);
        }
        // f == 1 becomes f != 0, so that only comparisons with 0 are left for one-bit fields.
        if (r->t_val == 1) {
            n->t_op = inverse_eq(n->t_op);
            r->t_val = 0;
            treesChanged = 1;
        }
        return n;
    }
    // With a single-bit mask the result is either 0 or the mask itself, so (x & 8) == 8 is (x & 8)
    // != 0.
    if (is_const(r) && l->t_op == AND && l->t_right && treeEqual(l->t_right, r) && isOneBit(uint64_t(r->t_val))) {
        r->t_val = 0;
        n->t_op = inverse_eq(n->t_op);
        treesChanged = 1;
    }
    return n;
}

tnode *group3_branch(tnode *n)
{
    tnode *s = n->t_left;
    if (!s || s->t_op != SEMI || !s->t_right)
        return n;
    // A branch on (a; c) becomes a; followed by the branch on c. The SEMI node is reused on top,
    // so the order of evaluation stays the same.
    n->t_left = s->t_right;
    s->t_right = n;
    s->t_type = n->t_type;
    treesChanged = 1;
    return s;
}

tnode *group4_logical(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    const bool is_and = n->t_op == ANDAND;
    auto warn = [&](const tnode *k) {
        if (!(n->t_flag & NF_NEGCONST) && !(k->t_flag & NF_NEGCONST) && !in_library_function())
            alert_msg_once(750);
    };
    ctype *type = n->t_type;
    auto constant = [type](bool v) { return treeConvTo(nodeConst(v), type); };
    if (is_const(l)) {
        // The warning must come before the node is freed, because it reads the node's flags.
        warn(l);
        const bool v = l->t_val != 0;
        nodeFreeTaken(n);
        treesChanged = 1;
        // the operand's truth keeps the operator's type (an int where the
        // reader folded a conversion into it)
        if (v == is_and) {
            treeFree(l);
            return treeConvTo(truth_of(r), type);
        }
        // With 0 && r or 1 || r, r is not evaluated by the language's rules, so it is dropped even
        // if it has effects.
        treeFree(r);
        treeFree(l);
        return constant(v);
    }
    if (is_const(r)) {
        warn(r);
        const bool v = r->t_val != 0;
        treeFree(r);
        nodeFreeTaken(n);
        treesChanged = 1;
        if (v == is_and)
            return treeConvTo(truth_of(l), type);
        // The left operand does run in l && 0 and l || 1, so it stays in front of the constant.
        return buildtree(SEMI, l, constant(v));
    }
    return n;
}

// Decided comparisons keep the operands' effects and mark the constant as
// one that draws no further constant-operand warnings.
tnode *decided(tnode *n, bool v)
{
    tnode *c = constWithEffects(n, v);
    c->t_flag |= NF_NEGCONST;
    treesChanged = 1;
    return c;
}

// Decides only whether message 765 is due when an unsigned value is compared with 0. Enum types, a
// zero marked NF_ZEROSUBST and operands of different types draw none; the comparison is folded
// either way.
bool plain_unsigned_zero_cmp(const tnode *l, const tnode *r)
{
    ctype *lt = unq(l->t_type);
    return lt && lt->t_item != T_ENUM && !(r->t_flag & NF_ZEROSUBST) && l->t_type == r->t_type;
}

void set_const(tnode *k, uint64_t v)
{
    k->t_val = int64_t(v);
    treesChanged = 1;
}

// c < x as x >= c + 1 (and the like): the constant moves to the right.
tnode *move_const_right(tnode *n, uint32_t op, bool plus_one)
{
    // 5 < x becomes x >= 6. Callers asking for the added 1 have already dealt with the largest
    // value of the type, which would wrap.
    tnode *c = n->t_left;
    n->t_left = n->t_right;
    n->t_right = c;
    if (plus_one)
        c->t_val = int64_t(uint64_t(c->t_val) + 1);
    n->t_op = op;
    treesChanged = 1;
    return n;
}

// x < y and x >= y are each other's negation: one body serves both, with
// the decided value and the rewritten operators swapped.
tnode *group5_7_lt_ge(tnode *n, bool ge)
{
    tnode *l = n->t_left, *r = n->t_right;
    const bool never = ge;               // value when x < y can never hold
    const uint32_t ne_op = ge ? EQ : NE; // x < y that is x != y
    const uint32_t eq_op = ge ? NE : EQ; // x < y that is x == y
    const uint32_t swap_op = ge ? LT : GE;
    // A truth value is unsigned too: its largest value is 1, not 0.
    if (cls_of(l) == ARITH_UNSIGNED || cls_of(l) == ARITH_BIT) {
        // No unsigned value is below 0, so x < 0 is 0 and x >= 0 is 1.
        if (nodeIsZero(r)) {
            if (plain_unsigned_zero_cmp(l, r))
                opt_pending_msg = 765;
            return decided(n, never);
        }
        // 0 < x is x != 0, and the zero may stay on the left for that.
        if (nodeIsZero(l)) {
            n->t_op = ne_op;
            treesChanged = 1;
            return n;
        }
        if (is_const(r)) {
            // For a byte, x < 255 is x != 255, as no value lies above; x < 1 is x == 0.
            if (uint64_t(r->t_val) == mask_of(l)) {
                n->t_op = ne_op;
                treesChanged = 1;
            } else if (r->t_val == 1) {
                set_const(r, 0);
                n->t_op = eq_op;
            }
            return n;
        }
        if (is_const(l)) {
            if (uint64_t(l->t_val) == mask_of(r)) {
                opt_pending_msg = 765;
                return decided(n, never);
            }
            // For a byte, 254 < x leaves 255 as the one possible value, so it becomes 255 == x.
            if (uint64_t(l->t_val) == mask_of(r) - 1) {
                n->t_op = eq_op;
                set_const(l, uint64_t(l->t_val) + 1);
                return n;
            }
            return move_const_right(n, swap_op, true);
        }
        return n;
    }
    if (is_const(r)) {
        // The signed limits work the same way: in a signed byte nothing is below -128, and x < 127
        // is x != 127.
        if (r->t_val == min_of(r)) {
            opt_pending_msg = 766;
            return decided(n, never);
        }
        if (r->t_val == int64_t(max_of(l))) {
            n->t_op = ne_op;
            treesChanged = 1;
        }
        return n;
    }
    if (is_const(l)) {
        if (l->t_val == int64_t(max_of(r))) {
            opt_pending_msg = 765;
            return decided(n, never);
        }
        if (l->t_val == int64_t(max_of(r)) - 1) {
            n->t_op = eq_op;
            set_const(l, uint64_t(l->t_val) + 1);
            return n;
        }
        return move_const_right(n, swap_op, true);
    }
    return n;
}

tnode *group6_le_gt(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    const bool le = n->t_op == LE;
    // 5 <= x becomes x >= 5 and 5 > x becomes x < 5; the constant itself does not change.
    if (is_const(l) && !is_const(r))
        return move_const_right(n, le ? GE : LT, false);
    const uint8_t lc = cls_of(l);
    if (lc == ARITH_UNSIGNED || lc == ARITH_BIT) {
        // An unsigned x <= 0 can only hold for 0, so it is an equality, and x > 0 its opposite.
        if (nodeIsZero(r)) {
            n->t_op = le ? EQ : NE;
            treesChanged = 1;
            return n;
        }
        // x <= y becomes y >= x. This group leaves no LE or GT behind, so the later rules have
        // just LT and GE to deal with.
        if (!is_const(r)) {
            n->t_left = r;
            n->t_right = l;
            n->t_op = le ? GE : LT;
            treesChanged = 1;
            return n;
        }
        if (uint64_t(r->t_val) == mask_of(r)) {
            opt_pending_msg = 765;
            return decided(n, le);
        }
    } else {
        if (!is_const(r)) {
            n->t_left = r;
            n->t_right = l;
            n->t_op = le ? GE : LT;
            treesChanged = 1;
            return n;
        }
        if (r->t_val == int64_t(max_of(r))) {
            opt_pending_msg = 766;
            return decided(n, le);
        }
        // Only the smallest value itself is <= the smallest value: for a signed byte, x <= -128 is
        // x == -128.
        if (r->t_val == min_of(r)) {
            n->t_op = le ? EQ : NE;
            treesChanged = 1;
            return n;
        }
    }
    // x <= 5 becomes x < 6 and x > 5 becomes x >= 6. The largest value was decided above, so
    // adding 1 stays in range.
    set_const(r, uint64_t(r->t_val) + 1);
    n->t_op = le ? LT : GE;
    return n;
}

tnode *group8_quest(tnode *n)
{
    tnode *c = n->t_left, *colon = n->t_right;
    if (!c || !colon || colon->t_op != COLON || !colon->t_left || !colon->t_right)
        return n;
    tnode *a = colon->t_left, *b = colon->t_right;
    if (is_const(c)) {
        if (warn_level < 0 && !(c->t_flag & NF_NEGCONST))
            opt_pending_msg = 763;
        // The arm that is not chosen would not have been evaluated, so it is freed with its
        // effects.
        tnode *chosen = c->t_val != 0 ? a : b;
        treeFree(c->t_val != 0 ? b : a);
        treeFree(c);
        nodeFreeTaken(colon);
        nodeFreeTaken(n);
        treesChanged = 1;
        return chosen;
    }
    // c ? 1 : 0 is the truth value of c, and c ? 0 : 1 that of !c.
    if (is_const(a) && is_const(b) && ((a->t_val == 1 && b->t_val == 0) || (a->t_val == 0 && b->t_val == 1))) {
        if (a->t_val == 0)
            c = treeOptimise(buildtree(NOT, c, nullptr));
        ctype *t = colon->t_type;
        treeFree(a);
        treeFree(b);
        nodeFreeTaken(colon);
        nodeFreeTaken(n);
        // Set after the nested treeOptimise call, which leaves treesChanged at zero and would
        // otherwise end the outer walks too early.
        treesChanged = 1;
        return treeConvTo(truth_of(c), t);
    }
    // c ? *p : *q becomes *(c ? p : q), with a single read. The pointers and the objects must
    // agree in size and qualifiers, because one dereference now serves both arms.
    if (a->t_op == STAR && b->t_op == STAR && a->t_left && b->t_left && nodeSize(a->t_left) == nodeSize(b->t_left) &&
        nodeSize(a) == nodeSize(b) && typeQualMask(a->t_left->t_type) == typeQualMask(b->t_left->t_type) &&
        typeQualMask(a->t_type) == typeQualMask(b->t_type)) {
        // The arms may read their objects at a narrower size than the
        // pointers name (a narrowing folded into them): the read keeps it.
        ctype *type = a->t_type;
        tnode *pa = a->t_left, *pb = b->t_left;
        nodeFreeTaken(a);
        nodeFreeTaken(b);
        nodeFreeTaken(colon);
        nodeFreeTaken(n);
        treesChanged = 1;
        tnode *star = buildtree(STAR, buildtree(QUEST, c, buildtree(COLON, pa, pb)), nullptr);
        if (star && type)
            star->t_type = type;
        return star;
    }
    return n;
}

}    // namespace

tnode *optOperatorPhase(tnode *n)
{
    const uint64_t arity = tnodeArity(n);
    // The groups use their operands without testing them first, and this check is what allows
    // that.
    if ((arity == UNARY && !n->t_left) || (arity == BINARY && (!n->t_left || !n->t_right)))
        return n;
    switch (n->t_op) {
    case SIZEOF: return group1_sizeof(n);
    case MOD:
    case ASMOD: return group2_mod(n);
    case AND: return group3_and(n);
    case ARG1: case ARG2: case ARG3: case ARG4:
        // An argument wrapper around EMPTY disappears and leaves the EMPTY node in its place.
        if (n->t_left->t_op == EMPTY) {
            tnode *e = n->t_left;
            nodeFreeTaken(n);
            return e;
        }
        return n;
    case FORCE: return group6_force(n);
    case MUL: return group7_mul(n);
    case PLUS: return group8_plus(n);
    case UPLUS: {
        tnode *o = n->t_left;
        nodeFreeTaken(n);
        return o;
    }
    case MINUS: return group11_minus(n);
    case DIV: return group14_div(n);
    case SEMI:
    case SEMIPAREN: return group15_sequence(n);
    case LSHIFT: return group16_lshift(n);
    case ASSIGN: return group17_assign(n);
    case ASAND: return group4(n);
    case ASMUL: return group19(n);
    case ASDIV: return group20_asdiv(n);
    case ASPLUS: return group9(n);
    case ASMINUS: return group12(n);
    case ASLSHIFT: return group22_aslshift(n);
    case ASRSHIFT: return group23_asrshift(n);
    case ASXOR: return group24(n);
    case XOR: return group27_xor(n);
    case ASOR: return group25(n);
    case OR: return group28_or(n);
    case RSHIFT: return group26_rshift(n);
    case ID:
        if (n->t_sym)
            runtime_noteSym(n->t_sym);
        return n;
    case BITFIELD:
        // A field that fills its unit is the unit, when both have one size
        // (a field of a wider type keeps its own: it is widened when read).
        if (n->t_bitmemb && n->t_bitmemb->s_bitwidth == 8 && n->t_bitmemb->s_bitoffset == 0 && n->t_left &&
            nodeSize(n->t_left) == nodeSize(n)) {
            tnode *o = n->t_left;
            nodeFreeTaken(n);
            return o;
        }
        return n;
    case NOT: return foldNot(n);
    case EQ:
    case NE: return group2_equality(n);
    case CBRANCH:
    case JUMP: return group3_branch(n);
    case ANDAND:
    case OROR: return group4_logical(n);
    case LT: return group5_7_lt_ge(n, false);
    case LE:
    case GT: return group6_le_gt(n);
    case GE: return group5_7_lt_ge(n, true);
    case QUEST: return group8_quest(n);
    case COMPL:
        // On a single bit the complement is the logical negation: ~0 is 1 and ~1 is 0.
        if (cls_of(n->t_left) == ARITH_BIT) {
            n->t_op = NOT;
            return foldNot(n);
        }
        return n;
    default: return n;
    }
}
