// The rewriting visitor of the tree optimiser, general phase: the rules
// tried on every node before the per-operator rules.
#include <algorithm>
#include <vector>

#include "support/alert.h"
#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/decl.h"
#include "codegen/front/fold.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/wexdebug.h"

namespace {

ctype *unq(ctype *t) { return t ? typeUnqual(t) : nullptr; }
uint8_t cls_of(const tnode *n) { return n && n->t_type ? typeArith(n->t_type) : 0; }
bool is_float(const tnode *n) { return cls_of(n) == ARITH_FLOAT; }
bool is_relation(uint32_t op) { return op == NE || op == EQ || op == LT || op == LE || op == GT || op == GE; }

tnode *fold(tnode *t) { return treeWalk(WALK_POST, nullptr, t, foldVisitor, 0, 0, 1); }


// The sequence in the operand field moved above the node: the node takes the
// place of the sequence's value, and the sequence the node's.
tnode *hoist_sequence(tnode *n, tnode *&operand)
{
    tnode *s = operand;
    operand = s->t_right;
    s->t_right = n;
    s->t_type = n->t_type;
    s->t_point = n->t_point;
    s->t_plevel = n->t_plevel;
    treesChanged = 1;
    return s;
}

// A constant of the given type in place of the tree, after the parts of
// the tree that have side effects.
tnode *const_keeping(tnode *tree, int64_t value, ctype *type)
{
    tnode *c = treeConvTo(nodeConst(value), type);
    if (nodeSideEffects(tree) != 0)
        return buildtree(SEMI, tree, c);
    treeFree(tree);
    return c;
}

// Rule 2: a dereferenced constant address is an object at that address.
tnode *absolute_object(tnode *n)
{
    symbol *s = symNewFake();
    s->s_class = VAR;
    s->s_flags |= SF_ABSOLUTE;
    s->s_storage = STG_STATIC;
    s->s_value = uint64_t(n->t_left->t_val);
    s->s_type = n->t_type;
    symApplyAttrs(s);
    treeFree(n);
    return nodeId(s);
}

// Rule 13: x >> 8k of an unsigned variable reads its upper bytes.
tnode *byte_extract(tnode *n)
{
    tnode *id = n->t_left;
    const int64_t c = n->t_right->t_val;
    const uint32_t size = nodeSize(id);
    if (c <= 0 || c % 8 != 0 || uint64_t(c / 8) >= size)
        return nullptr;
    ctype *t = typeFindBasic(size - uint32_t(c / 8), cls_of(id));
    if (!t)
        return nullptr;
    ctype *node_type = n->t_type;
    const bool assign = n->t_op == ASRSHIFT;
    tnode *target = assign ? treeCopy(id) : nullptr;
    treeFree(n->t_right);
    nodeFreeTaken(n);
    tnode *off = nodeConst(c / 8);
    tnode *star = buildtree(STAR, buildtree(PLUS, buildtree(ADDR, id, nullptr), off), nullptr);
    tnode *value = buildtree(CONV, buildtree(CONV, star, typeNode(t)), typeNode(node_type));
    return assign ? buildtree(ASSIGN, target, value) : value;
}

// Rule 15: an operation on two widened operands done in the wider of their
// own types.
tnode *narrow_both(tnode *n)
{
    const uint64_t dope = dopetab[n->t_op];
    const bool binary = tnodeArity(n) == BINARY;
    const bool shift = dope & D_SHIFT;
    tnode *l = n->t_left;
    tnode *r = binary && !shift ? n->t_right : l;
    if (!l || !r || l->t_op != CONV || r->t_op != CONV || !l->t_left || !r->t_left)
        return nullptr;
    tnode *lo = l->t_left, *ro = r->t_left;
    if (nodeSize(lo) == 0 || nodeSize(ro) == 0 || is_float(n) || cls_of(lo) != cls_of(ro) || is_float(lo) ||
        isptr(lo) || nodeSize(lo) >= nodeSize(n) || nodeSize(ro) >= nodeSize(n) || lo->t_op == NEG)
        return nullptr;
    tnode *w = nodeSize(ro) > nodeSize(lo) ? ro : lo;
    // A constant count a narrow type of two bytes or more does not have would
    // make the shift undefined there (and dropped), where the wide one gives
    // zero; byte shifts keep such counts.
    const tnode *count = shift && binary && nodeSize(w) > 1 ? n->t_right : nullptr;
    while (count && count->t_op == CONV)
        count = count->t_left;
    if (count && count->t_op == CONST && (count->t_val < 0 || uint64_t(count->t_val) >= 8 * uint64_t(nodeSize(w))))
        return nullptr;
    // A signed quotient does not always fit the operands' type (the most
    // negative value divided by -1).
    if (n->t_op == DIV && cls_of(w) == ARITH_SIGNED)
        return nullptr;
    // Signed operands widened to an unsigned type are huge when negative:
    // their unsigned quotient, remainder and right shift are not the signed
    // ones widened (the bitwise operators are).
    if (cls_of(w) == ARITH_SIGNED && cls_of(n) != ARITH_SIGNED &&
        (n->t_op == DIV || n->t_op == MOD || n->t_op == RSHIFT))
        return nullptr;
    ctype *wt = w->t_type;
    ctype *former = n->t_type;
    tnode *new_right = nullptr;
    if (binary && !shift)
        new_right = w == ro ? convDrop(r) : treeConvTo(r, wt);
    else if (binary)
        new_right = n->t_right;
    tnode *new_left = treeConvTo(l, wt);
    const uint32_t op = n->t_op;
    nodeFreeTaken(n);
    tnode *redone = buildtree(op, new_left, new_right);
    return treeConvTo(redone, former);
}

// Rule 23's and 28's decided comparisons: the value of x op k for every x
// in [lo, hi] when k is outside it (k on the right).
bool decided_value(uint32_t op, bool k_positive)
{
    switch (op) {
    case NE: return true;
    case EQ: return false;
    case LT:
    case LE: return k_positive;
    default: return !k_positive;
    }
}

uint32_t inverse_side(uint32_t op)
{
    switch (op) {
    case LT: return GT;
    case LE: return GE;
    case GT: return LT;
    case GE: return LE;
    default: return op;
    }
}

// Rule 31: a sum split into terms, merged and rebuilt.
tnode *reassociate(tnode *n)
{
    ctype *type = n->t_type;
    const uint8_t changed = treesChanged;
    std::vector<term_rec> &terms = termVector();
    terms.clear();
    collectTerms(n, 1);
    std::sort(terms.begin(), terms.end(), [](const term_rec &a, const term_rec &b) { return cmpTerms(&a, &b) < 0; });
    for (size_t i = 0; i < terms.size(); i++) {
        if (nodeSideEffects(terms[i].tree) != 0)
            continue;
        for (size_t j = i + 1; j < terms.size();) {
            if (treeEqual(terms[i].tree, terms[j].tree)) {
                terms[i].coef = int64_t(uint64_t(terms[i].coef) + uint64_t(terms[j].coef));
                treeFree(terms[j].tree);
                terms.erase(terms.begin() + long(j));
            } else {
                j++;
            }
        }
    }
    for (size_t i = 0; i < terms.size();) {
        if (terms[i].coef == 0) {
            treeFree(terms[i].tree);
            terms.erase(terms.begin() + long(i));
        } else {
            i++;
        }
    }
    tnode *result;
    if (terms.empty()) {
        result = treeConvTo(nodeConst(0), type);
    } else {
        size_t k = 0;
        while (k < terms.size() && !nodeIsConstExpr(terms[k].tree))
            k++;
        if (k < terms.size()) {
            tnode *sum = treeMulConst(terms[k].tree, terms[k].coef);
            terms[k].coef = 1;
            for (size_t j = k + 1; j < terms.size();) {
                if (nodeIsConstExpr(terms[j].tree)) {
                    sum = buildtree(PLUS, sum, treeMulConst(terms[j].tree, terms[j].coef));
                    terms.erase(terms.begin() + long(j));
                } else {
                    j++;
                }
            }
            terms[k].tree = fold(sum);
        }
        result = treeMulConst(terms[0].tree, terms[0].coef);
        for (size_t j = 1; j < terms.size(); j++)
            result = commuteReassoc(buildtree(PLUS, result, treeMulConst(terms[j].tree, terms[j].coef)));
    }
    terms.clear();
    treesChanged = changed;
    result = fold(result);
    result->t_type = typeSetPointerSize(type, result->t_point);
    return result;
}

}    // namespace

tnode *optVisitor(void *, tnode *n, uint8_t, uint8_t, uint8_t)
{
    DB_ASSERT(n);
    if (!n)
        return n;
    // 2. An object at a constant address.
    if (n->t_op == STAR && n->t_left && n->t_left->t_op == CONST && n->t_left->t_val != 0)
        return absolute_object(n);
    // 3. Adding nothing.
    if ((n->t_op == PLUS || n->t_op == MINUS) && n->t_left && n->t_right && nodeIsZero(n->t_right)) {
        tnode *l = n->t_left;
        treeFree(n->t_right);
        nodeFreeTaken(n);
        return l;
    }
    // 4. Writes through pointers to read-only objects; void arithmetic.
    if (pointGraphCompleted) {
        if (symbol *t = ptrAssignTarget(n))
            alert_msg_once(1467, symName(t));
        checkVoidPtrArith(n);
    }
    // 5. Link-time constants.
    if (nodeIsConstExpr(n))
        n = fold(n);
    const uint64_t arity = tnodeArity(n);
    DB_ASSERT(arity != RESW);
    // 7. ~x + 1 is -x.
    if (n->t_op == PLUS && n->t_right && n->t_right->t_op == CONST && n->t_right->t_val == 1 && n->t_left &&
        n->t_left->t_op == COMPL) {
        tnode *c = n->t_left;
        treeFree(n->t_right);
        nodeFreeTaken(n);
        c->t_op = NEG;
        treesChanged = 1;
        return c;
    }
    n->t_nrule = 0;
    uint64_t dope = dopetab[n->t_op];
    // 9, 10. Sequences are hoisted out of operands.
    if ((arity == UNARY || arity == BINARY) && n->t_left && n->t_left->t_op == SEMI &&
        (n->t_op == CALL || ((dope & (D_CONTROL | D_SIDEEFF)) != (D_CONTROL | D_SIDEEFF) && n->t_op != SEMI &&
                             n->t_op != SEMIPAREN && n->t_op != COLON && n->t_op != COMMA))) {
        return hoist_sequence(n, n->t_left);
    }
    if (arity == BINARY && n->t_right && n->t_right->t_op == SEMI && n->t_op != COMMA && n->t_op != COLON &&
        !(dope & D_SEQ)) {
        return hoist_sequence(n, n->t_right);
    }
    // 11. Canonical order of commutative operands.
    if ((dope & D_COMMUT) && arity == BINARY && n->t_left && n->t_right) {
        n = commuteReassoc(n);
        dope = dopetab[n->t_op];
    }
    tnode *l = tnodeHasLeft(n) ? n->t_left : nullptr;
    tnode *r = tnodeHasRight(n) ? n->t_right : nullptr;
    // 12. Shifts by counts the type does not have.
    if ((dope & D_SHIFT) && l && r && r->t_op == CONST) {
        const int64_t c = r->t_val;
        if (c < 0 || (nodeSize(n) > 1 && uint64_t(c) >= 8 * uint64_t(nodeSize(n)))) {
            alert_msg_once(753, long(c));
            treeFree(r);
            nodeFreeTaken(n);
            treesChanged = 1;
            return l;
        }
    }
    // 13. The upper bytes of an unsigned variable read directly.
    if (optimising() && (n->t_op == RSHIFT || n->t_op == ASRSHIFT) && l && l->t_op == ID &&
        cls_of(l) == ARITH_UNSIGNED && r && r->t_op == CONST) {
        if (tnode *t = byte_extract(n))
            return t;
    }
    // 14. A constant wider than the bit-field it is combined into.
    if ((n->t_op == ASAND || n->t_op == ASMUL || n->t_op == ASPLUS || n->t_op == ASMINUS || n->t_op == ASXOR ||
         n->t_op == ASOR) &&
        l && l->t_op == BITFIELD && !isBoolType(l->t_type) && r && r->t_op == CONST &&
        uint64_t(r->t_val) > nodeMask(l)) {
        r->t_val = int64_t(uint64_t(r->t_val) & nodeMask(l));
        treesChanged = 1;
    }
    // 15. Two widened operands.
    if ((dope & D_NARROWEXACT) && l) {
        if (tnode *t = narrow_both(n))
            return t;
    }
    // 16. Compound division by a widened value.
    if ((n->t_op == ASDIV || n->t_op == ASMOD) && r && r->t_op == CONV && r->t_left) {
        tnode *ro = r->t_left;
        if (nodeSize(ro) <= nodeSize(n) && nodeSize(n) < nodeSize(r) && cls_of(ro) == cls_of(n)) {
            n->t_right = treeConvTo(convDrop(r), n->t_type);
            treesChanged = 1;
            return n;
        }
    }
    // 17. Consecutive shifts by constants, while the sum stays a count the
    // type has.
    if (optimising() && (dope & D_SHIFT) && l && l->t_op == n->t_op && r && r->t_op == CONST && l->t_right &&
        l->t_right->t_op == CONST && l->t_left && (n->t_op == LSHIFT || cls_of(l) == cls_of(n)) &&
        r->t_val >= 0 && l->t_right->t_val >= 0 &&
        uint64_t(r->t_val) + uint64_t(l->t_right->t_val) < 8 * uint64_t(nodeSize(n))) {
        r->t_val += l->t_right->t_val;
        n->t_left = l->t_left;
        treeFree(l->t_right);
        nodeFreeTaken(l);
        l = n->t_left;
        treesChanged = 1;
    }
    // 18. AND in a narrower type.
    if (n->t_op == AND && l && r) {
        tnode *x = zextSource(l);
        if (x && nodeSize(x) != 0) {
            ctype *former = n->t_type;
            ctype *xt = unq(x->t_type);
            n->t_left = treeConvTo(l, x->t_type);
            n->t_right = treeConvTo(r, xt);
            n->t_type = xt;
            treesChanged = 1;
            return treeConvTo(n, former);
        }
        x = r->t_op == CONST ? truncSource(l) : nullptr;
        if (x && nodeSize(x) != 0 && nodeSize(x) < nodeSize(n) && cmpConstInRange(x, r, AND)) {
            ctype *former = n->t_type;
            ctype *xt = x->t_type;
            tnode *a = treeConvTo(l, xt), *b = treeConvTo(r, xt);
            nodeFreeTaken(n);
            return treeConvTo(buildtree(AND, a, b), former);
        }
    }
    // 19. A masked right shift of a narrowed value shifts the narrow value.
    if (optimising() && n->t_op == AND && r && r->t_op == CONST && l && l->t_op == CONV && l->t_left &&
        nodeSize(n) < nodeSize(l->t_left) && l->t_left->t_op == RSHIFT && l->t_left->t_right &&
        l->t_left->t_right->t_op == CONST) {
        tnode *sh = l->t_left;
        const int64_t c = sh->t_right->t_val;
        const uint32_t bits = 8 * nodeSize(n);
        if (c >= 0 && uint64_t(c) < bits && uint64_t(r->t_val) < (uint64_t(1) << (bits - uint32_t(c)))) {
            tnode *x = sh->t_left, *count = sh->t_right;
            nodeFreeTaken(sh);
            l->t_left = x;
            n->t_left = buildtree(RSHIFT, l, count);
            treesChanged = 1;
            return n;
        }
    }
    // 20. One widened operand.
    if (optimising() && (dope & D_NARROWEXACT) && n->t_op != OR && !is_float(n) && l) {
        tnode *x = zextSource(l);
        if (x && nodeSize(x) != 0) {
            bool narrow = arity == UNARY;
            if (!narrow && r) {
                // The constant is taken to the narrow type: it must be a
                // value of that type.
                tnode *y = r->t_op == CONST ? nullptr : zextSource(r);
                narrow = (r->t_op == CONST && constInRange(CONST, r->t_val, x)) ||
                         (y && nodeSize(y) <= nodeSize(x) && cls_of(y) == cls_of(x));
                // A constant count the narrow type does not have would shift
                // the narrow value out, where the wide one leaves zero bits.
                const tnode *c = r;
                while (c && c->t_op == CONV)
                    c = c->t_left;
                if ((dope & D_SHIFT) && c && c->t_op == CONST &&
                    (c->t_val < 0 || uint64_t(c->t_val) >= 8 * uint64_t(nodeSize(x))))
                    narrow = false;
            }
            if (narrow && n->t_op == NOT) {
                n->t_left = treeConvTo(l, x->t_type);
                treesChanged = 1;
            } else if (narrow) {
                // Converting l may fold x away (a shift by zero): its type
                // is read first.
                ctype *former = n->t_type, *xt = x->t_type;
                if (arity == BINARY && !(dope & D_SHIFT))
                    n->t_right = treeConvTo(r, xt);
                n->t_left = treeConvTo(l, xt);
                n->t_type = xt;
                treesChanged = 1;
                n = treeConvTo(n, former);
                l = tnodeHasLeft(n) ? n->t_left : nullptr;
                r = tnodeHasRight(n) ? n->t_right : nullptr;
            }
        }
    }
    if (is_relation(n->t_op) && l && r) {
        // 21. A widened floating value against zero.
        if (l->t_op == CONV && l->t_left && is_float(l) && is_float(l->t_left) && nodeIsZero(r)) {
            n->t_left = l = convDrop(l);
            r->t_type = l->t_type;
            treesChanged = 1;
        }
        // 22. Both sides fit a byte.
        if (optimising()) {
            uint32_t kl = nodeByteKind(l);
            if (kl != 0 && kl == nodeByteKind(r)) {
                // Sign-extended bytes compared as unsigned values keep their
                // order as unsigned bytes.
                if (cls_of(l) == ARITH_UNSIGNED)
                    kl = ARITH_UNSIGNED;
                if (ctype *bt = typeFindBasic(1, uint8_t(kl))) {
                    n->t_left = l = treeConvTo(l, bt);
                    n->t_right = r = treeConvTo(r, bt);
                    treesChanged = 1;
                }
            }
        }
        // 23. A constant against a widened value.
        if (optimising()) {
            const bool k_right = r->t_op == CONST;
            tnode *k = k_right ? r : (l->t_op == CONST ? l : nullptr);
            tnode *x = k_right ? l : r;
            if (k && x->t_op == CONV && x->t_left && nodeSize(x->t_left) < nodeSize(x)) {
                tnode *in = x->t_left;
                if (!(cls_of(in) == ARITH_SIGNED && cls_of(x) == ARITH_UNSIGNED)) {
                    const int64_t kv = constValueOf(k, uint64_t(k->t_val));
                    if (!constInRange(CONST, kv, in)) {
                        opt_pending_msg = 764;
                        bool v = decided_value(k_right ? n->t_op : inverse_side(n->t_op), kv > 0);
                        alert_msg_once(cls_of(l) == ARITH_UNSIGNED ? 765 : 766);
                        return constWithEffects(n, v);
                    }
                    if (cls_of(in) == cls_of(x) || (cls_of(in) == ARITH_UNSIGNED && !is_float(x))) {
                        k->t_type = in->t_type;
                        const uint32_t op = n->t_op;
                        tnode *inner = convDrop(x);
                        nodeFreeTaken(n);
                        return k_right ? buildtree(op, inner, k) : buildtree(op, k, inner);
                    }
                }
            }
        }
        // 24. An unsigned view of a sign-extended value.
        if (cls_of(l) == ARITH_UNSIGNED && nodeSize(l) > 1 && r->t_op == CONST && l->t_op == CONV && l->t_left &&
            l->t_left->t_op == CONV && l->t_left->t_left) {
            tnode *m = l->t_left, *nn = m->t_left;
            if (cls_of(m) == ARITH_SIGNED && nodeSize(m) == nodeSize(l) && cls_of(nn) == ARITH_SIGNED &&
                nodeSize(nn) < nodeSize(m) && r->t_val >= 0 && uint64_t(r->t_val) <= nodeMask(nn) / 2) {
                if (ctype *ut = typeFindBasic(nodeSize(nn), ARITH_UNSIGNED)) {
                    m->t_left = nullptr;
                    treeFree(l);
                    n->t_left = l = buildtree(CONV, nn, typeNode(ut));
                    n->t_right = r = treeConvTo(r, ut);
                    treesChanged = 1;
                }
            }
        }
        // 25. A floating constant against a widened float.
        if (is_float(l) && nodeSize(l) <= 4 && l->t_op == CONV && l->t_left && is_float(l->t_left) &&
            nodeSize(l->t_left) < nodeSize(l) && r->t_op == FCONST) {
            tnode *nn = l->t_left;
            const uint64_t a = fconst_bits(r->t_fval, nodeSize(nn));
            const uint64_t b = fconst_bits(r->t_fval, nodeSize(l));
            if ((a << (8 * (nodeSize(l) - nodeSize(nn)))) == b) {
                n->t_left = l = convDrop(l);
                r->t_type = nn->t_type;
                treesChanged = 1;
            } else if (n->t_op == EQ || n->t_op == NE) {
                opt_pending_msg = 764;
                n = constWithEffects(n, n->t_op == NE);
                l = tnodeHasLeft(n) ? n->t_left : nullptr;
                r = tnodeHasRight(n) ? n->t_right : nullptr;
            }
        }
    }
    if (is_relation(n->t_op) && l && r) {
        // 26. An unsigned value above zero is one not zero.
        if (n->t_op == GT && cls_of(l) == ARITH_UNSIGNED && nodeIsZero(r)) {
            n->t_op = NE;
            treesChanged = 1;
        }
        // 27. Comparing the old value of an increment compares the new one.
        if ((n->t_op == EQ || n->t_op == NE) && (l->t_op == INCR || l->t_op == DECR) && l->t_left && l->t_right) {
            const bool inc = l->t_op == INCR;
            tnode *sum = buildtree(inc ? PLUS : MINUS, r, treeCopy(l->t_right));
            n->t_right = r = buildtree(CONV, sum, typeNode(l->t_left->t_type));
            l->t_op = inc ? ASPLUS : ASMINUS;
            treesChanged = 1;
        }
        // 28. A widened value against a constant.
        if (l->t_op == CONV && l->t_left && nodeSize(l->t_left) < nodeSize(l) &&
            (cls_of(l->t_left) == ARITH_BIT || nodeSize(l->t_left) != 0)) {
            tnode *in = l->t_left;
            if (r->t_op != CONST && nodeIsConstExpr(r))
                n->t_right = r = fold(r);
            if (r->t_op == CONST &&
                (cls_of(l) == ARITH_SIGNED || cls_of(in) == ARITH_UNSIGNED || cls_of(in) == ARITH_BIT)) {
                if (!cmpConstInRange(l, r, n->t_op)) {
                    // Decided by the same range that found the constant
                    // outside it (a truth value widened twice ranges over
                    // 0 and 1, not over its intermediate type).
                    const bool v = cmpConstOutcome(l, r, n->t_op);
                    opt_pending_msg = 764;
                    n->t_left = nullptr;    // kept for its effects
                    return buildtree(SEMI, l, nodeToConst(n, v));
                }
                n->t_left = l = convDrop(l);
                n->t_right = r = treeConvTo(r, l->t_type);
                treesChanged = 1;
            }
        }
        // 29. Equality with a one-bit value.
        if ((n->t_op == EQ || n->t_op == NE) &&
            ((!isBoolType(l->t_type) && cls_of(l) == ARITH_BIT) || isZeroOneField(l)) &&
            r->t_op != CONV && nodeIsConstExpr(r)) {
            n->t_right = r = fold(r);
            if (r->t_op == CONST) {
                const bool eq = n->t_op == EQ;
                const int64_t c = r->t_val;
                if (c == 0 || c == 1) {
                    treeFree(r);
                    nodeFreeTaken(n);
                    treesChanged = 1;
                    return (c == 1) == eq ? l : buildtree(NOT, l, nullptr);
                }
                treeFree(r);
                nodeFreeTaken(n);
                treesChanged = 1;
                return const_keeping(l, eq ? 0 : 1, type_long);
            }
        }
        // 30. Two widened integers compared in their common type.
        if (l->t_op == CONV && r->t_op == CONV && l->t_left && r->t_left && typeIsIntegral(l->t_type) &&
            typeIsIntegral(l->t_left->t_type) && typeIsIntegral(r->t_left->t_type)) {
            ctype *t = typeCommonIntegral(l->t_left->t_type, r->t_left->t_type);
            // A signed operand widened to an unsigned type orders its negative
            // values above the others there, but not in the common type; only
            // equality survives the change.
            const bool order_kept = n->t_op == EQ || n->t_op == NE || cls_of(l) != ARITH_UNSIGNED ||
                                    (cls_of(l->t_left) != ARITH_SIGNED && cls_of(r->t_left) != ARITH_SIGNED);
            if (t && order_kept && typeSize(t) < typeSize(l->t_type)) {
                l->t_type = r->t_type = t;
                if (l->t_right)
                    l->t_right->t_type = t;
                if (r->t_right)
                    r->t_right->t_type = t;
                treesChanged = 1;
            }
        }
    }
    // 31. Sums regrouped (not across side effects, which keep their order).
    if (globopt_level > 0 && (n->t_op == PLUS || n->t_op == MINUS) && nodeSideEffects(n) == 0)
        n = reassociate(n);
    // 32. The index of pointer arithmetic in the offset type of the targets.
    if ((n->t_op == PLUS || n->t_op == MINUS || n->t_op == ASPLUS || n->t_op == ASMINUS) && tnodeHasRight(n) &&
        isptr(n->t_left) && !isptr(n->t_right)) {
        tnode *idx = n->t_right;
        if (!(idx->t_op == CONST && nodeSize(idx) == nodeSize(n->t_left))) {
            if (idx->t_op == ID && idx->t_sym)
                idx->t_sym->s_flags |= SF_INDEXVAR;
            ctype *t = idx->t_op == CALL ? typeFindBasic(nodeSize(n->t_left), ARITH_SIGNED)
                                         : ptrOffsetType(n->t_left, cls_of(idx));
            if (t && typeSize(t) < nodeSize(idx))
                n->t_right = treeConvTo(idx, t);
        }
    }
    return optOperatorPhase(n);
}
