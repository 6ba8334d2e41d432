// Constant folding: operators over constants evaluated with the width and
// signedness of their operands, conversions of constants and of expressions
// that can be read or computed narrower; and the helpers of reassociation.
//
// Integer arithmetic is done on unsigned 64-bit values so that the host
// never meets an undefined overflow: sums, products and negations wrap, a
// signed division of the most negative value by -1 gives that value back
// (remainder 0), and a floating value outside the 64-bit range converts to
// the nearest end of it (NaN to 0).
#include "codegen/front/fold.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/alert.h"
#include "support/ptrset.h"
#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"

uint32_t opt_pending_msg;

namespace {

std::vector<term_rec> terms;
uint32_t term_serial;

ctype *unq(ctype *t) { return t ? typeUnqual(t) : nullptr; }
bool is_ptr_type(ctype *t) { return unq(t) && unq(t)->t_item == T_PTR; }
bool is_float(const ctype *t) { return t && typeArith(t) == ARITH_FLOAT; }
bool is_float(const tnode *n) { return n && is_float(n->t_type); }
bool is_basic_named(ctype *t, const char *name)
{
    ctype *u = unq(t);
    return u && u->t_item == T_BASIC && u->t_name && std::strcmp(u->t_name, name) == 0;
}
bool in_library_function() { return cur_function && (cur_function->s_flags & SF_LIBRARY); }
bool is_constant(const tnode *n) { return n && (n->t_op == CONST || n->t_op == FCONST); }

const tnode *below_conv(const tnode *t)
{
    while (t && t->t_op == CONV && t->t_left)
        t = t->t_left;
    return t;
}

int64_t sign_extend(uint64_t v, uint32_t size)
{
    if (size == 0 || size >= 8)
        return int64_t(v);
    const uint32_t bits = 8 * size;
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    v &= mask;
    if (v & (uint64_t(1) << (bits - 1)))
        v |= ~mask;
    return int64_t(v);
}

// Truncation toward zero, defined for every double.
int64_t double_to_i64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775808.0)
        return INT64_MAX;
    if (v < -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(v);
}

// The relational message a constant comparison leaves pending.
void note_constant_relation(const tnode *n)
{
    if (warn_level < 0 && !(n->t_flag & NF_NEGCONST))
        opt_pending_msg = 768;
}

bool is_relation(uint32_t op)
{
    return op == NE || op == EQ || op == LT || op == LE || op == GT || op == GE;
}

// Integer folding of the node's operator; false when the operator is not
// folded. l is the left operand's value, r the right one's.
bool fold_int(tnode *n, uint8_t cls, uint64_t l, uint64_t r, bool binary, uint64_t &out)
{
    const tnode *lt = n->t_left;
    if (cls == ARITH_UNSIGNED && binary) {
        switch (n->t_op) {
        case MOD:
        case DIV:
            if (r == 0) {
                alert_msg_once(743);
                out = l;
            } else {
                out = n->t_op == DIV ? l / r : l % r;
            }
            return true;
        case LT: case LE: case GT: case GE:
            note_constant_relation(n);
            out = n->t_op == LT ? l < r : n->t_op == LE ? l <= r : n->t_op == GT ? l > r : l >= r;
            return true;
        case RSHIFT: {
            const uint32_t size = nodeSize(lt);
            const uint32_t count = uint32_t(r & 63);
            const bool sign = size > 0 && ((l >> (8 * std::min(size, 8u) - 1)) & 1);
            if (typeArith(n->t_type) != ARITH_UNSIGNED && count != 0 && sign) {
                out = uint64_t(sign_extend(l, size) >> count);
            } else {
                if (size > 0 && size < 8)
                    l &= sizeMaskN(size);
                out = l >> count;
            }
            return true;
        }
        default:
            break;
        }
    }
    if (!binary) {
        switch (n->t_op) {
        case NOT: out = l == 0; return true;
        case NEG:
            out = 0 - l;
            n->t_left->t_flag |= NF_NEGCONST;
            return true;
        case COMPL: out = ~l; return true;
        default: return false;
        }
    }
    // A signed operand narrower than 8 bytes may hold its value without the
    // sign extended (a fold that masked it): signed operators read it
    // extended from its own width.
    auto signed_value = [cls](const tnode *t, uint64_t v) {
        const uint32_t size = t ? nodeSize(t) : 0;
        return cls == ARITH_SIGNED && size > 0 && size < 8 ? sign_extend(v, size) : int64_t(v);
    };
    const int64_t sl = signed_value(lt, l), sr = signed_value(n->t_right, r);
    switch (n->t_op) {
    case NE: case EQ: case LT: case LE: case GT: case GE:
        note_constant_relation(n);
        out = n->t_op == NE ? sl != sr : n->t_op == EQ ? sl == sr : n->t_op == LT ? sl < sr
            : n->t_op == LE ? sl <= sr : n->t_op == GT ? sl > sr : sl >= sr;
        break;
    case PLUS: out = l + r; break;
    case MINUS: out = l - r; break;
    case MUL: out = l * r; break;
    case DIV:
    case MOD:
        if (r == 0) {
            alert_msg_once(743);
            out = l;
        } else if (sr == -1) {
            // Also the most negative value: its quotient wraps to itself.
            out = n->t_op == DIV ? 0 - l : 0;
        } else {
            out = uint64_t(n->t_op == DIV ? sl / sr : sl % sr);
        }
        break;
    case AND: out = l & r; break;
    case OR: out = l | r; break;
    case XOR: out = l ^ r; break;
    case LSHIFT: out = l << (r & 63); break;
    case RSHIFT: out = uint64_t(sl >> (r & 63)); break;
    case ANDAND: out = l != 0 && r != 0; break;
    case OROR: out = l != 0 || r != 0; break;
    default: return false;
    }
    if (n->t_right->t_flag & NF_NEGCONST)
        n->t_left->t_flag |= NF_NEGCONST;
    return true;
}

double value_of(const tnode *c) { return c->t_op == FCONST ? c->t_fval : double(c->t_val); }

// Floating folding; none when the operator is not folded, else the result.
tnode *fold_float(tnode *n, bool binary)
{
    tnode *l = n->t_left, *r = binary ? n->t_right : nullptr;
    const double lv = value_of(l);
    if (!binary) {
        if (n->t_op != NEG || l->t_op != FCONST)
            return nullptr;
        l->t_fval = -lv;
        return l;
    }
    const double rv = value_of(r);
    if (is_relation(n->t_op)) {
        note_constant_relation(n);
        bool v;
        switch (n->t_op) {
        case NE: v = lv != rv; break;
        case EQ: v = lv == rv; break;
        case LT: v = lv < rv; break;
        case LE: v = lv <= rv; break;
        case GT: v = lv > rv; break;
        default: v = lv >= rv; break;
        }
        return nodeToConst(n, v);
    }
    if (l->t_op != FCONST)
        return nullptr;
    switch (n->t_op) {
    case PLUS: l->t_fval = lv + rv; break;
    case MINUS: l->t_fval = lv - rv; break;
    case MUL: l->t_fval = lv * rv; break;
    case DIV:
        if (rv == 0.0)
            alert_msg_once(743);
        else
            l->t_fval = lv / rv;
        break;
    default: return nullptr;
    }
    return l;
}

// CONV(tree, T) made through the builder.
tnode *conv_to(tnode *tree, ctype *type)
{
    return buildtree(CONV, tree, typeNode(type));
}

// A conversion of a conditional taken into both arms (each arm's own
// conversion dropped first when strip is set); the conditional, now of the
// target type, takes the conversion's place.
tnode *conv_into_arms(tnode *n, bool strip)
{
    tnode *x = n->t_left;
    ctype *target = n->t_type;
    tnode *colon = x->t_right;
    colon->t_left = conv_to(strip ? convDrop(colon->t_left) : colon->t_left, target);
    colon->t_right = conv_to(strip ? convDrop(colon->t_right) : colon->t_right, target);
    colon->t_left->t_partner = colon->t_right;
    colon->t_right->t_partner = colon->t_left;
    colon->t_type = x->t_type = target;
    treeFree(n->t_right);
    nodeFreeTaken(n);
    return x;
}

bool types_compatible(ctype *a, ctype *b)
{
    if (is_ptr_type(a) || is_ptr_type(b))
        return is_ptr_type(a) && is_ptr_type(b) && typePtrSameQual(a, b);
    return typeSize(a) == typeSize(b) && typeArith(a) == typeArith(b);
}

tnode *walk_fold(tnode *t) { return treeWalk(WALK_POST, nullptr, t, foldVisitor, 0, 0, 1); }

}    // namespace

tnode *treeFold(tnode *tree)
{
    if (!tree)
        return tree;
    return treeWalk(tree->t_op == SEMI ? WALK_LRN : WALK_POST, nullptr, tree, foldVisitor, 0, 0, 1);
}

tnode *foldVisitor(void *, tnode *n, uint8_t, uint8_t, uint8_t)
{
    if (!n)
        return n;
    if (n->t_op == CONV && n->t_left && n->t_right && !is_ptr_type(n->t_type) && !is_ptr_type(n->t_left->t_type))
        n = foldConv(n);
    if (n->t_op == CONV && n->t_left && n->t_left->t_op == FCONST && is_float(n)) {
        ctype *t = n->t_type;
        n = convDrop(n);
        n->t_type = t;
    }
    if (n->t_op == PLUS && n->t_left && n->t_right) {
        if (n->t_right->t_op == NEG) {
            tnode *neg = n->t_right;
            n->t_right = neg->t_left;
            nodeFree(neg);
            n->t_op = MINUS;
            treesChanged = 1;
        } else if (n->t_left->t_op == NEG) {
            tnode *neg = n->t_left;
            n->t_left = n->t_right;
            n->t_right = neg->t_left;
            nodeFree(neg);
            n->t_op = MINUS;
            treesChanged = 1;
        }
    }
    if (warn_level < 0 && (n->t_op == EQ || n->t_op == NE) && n->t_left && n->t_right &&
        !(n->t_left->t_flag & NF_NEGCONST) && !(n->t_right->t_flag & NF_ZEROSUBST)) {
        const tnode *z = below_conv(n->t_right);
        if (z && ((z->t_op == CONST && z->t_val == 0) || (z->t_op == FCONST && z->t_fval == 0.0))) {
            const tnode *x = n->t_left;
            while (x && (x->t_op == SEMI || x->t_op == ASSIGN || x->t_op == SEMIPAREN))
                x = x->t_right;
            if (x && (x->t_op == CONST || (x->t_op == ADDR && x->t_left && x->t_left->t_op == ID) ||
                      (x->t_op == PLUS && x->t_right && x->t_right->t_op == CONST)))
                opt_pending_msg = 768;
        }
    }

    const uint64_t arity = tnodeArity(n);
    if (arity != UNARY && arity != BINARY)
        return n;
    const bool binary = arity == BINARY;
    tnode *l = n->t_left, *r = binary ? n->t_right : nullptr;
    if (!is_constant(l) || (binary && !is_constant(r)) || !l->t_type || !n->t_type)
        return n;
    const uint8_t cls = typeArith(l->t_type);
    tnode *result;
    if (cls == ARITH_FLOAT) {
        result = fold_float(n, binary);
        if (!result)
            return n;
        if (result == n)
            return n;
    } else if (cls == ARITH_SIGNED || cls == ARITH_UNSIGNED || cls == ARITH_BIT) {
        if (l->t_op != CONST || (binary && r->t_op != CONST))
            return n;
        uint64_t v;
        if (!fold_int(n, cls, uint64_t(l->t_val), binary ? uint64_t(r->t_val) : 0, binary, v))
            return n;
        l->t_val = int64_t(v);
        result = l;
    } else {
        return n;
    }
    if (binary) {
        if (isptr(r) && !isptr(l))
            l->t_type = r->t_type;
        else if ((isptr(r) || !isptr(l)) && !is_float(n))
            convConst(n, l);
        treeFree(r);
    } else if (!is_float(n)) {
        convConst(n, l);
    }
    if (!l->t_point)
        l->t_point = n->t_point;
    nodeFreeTaken(n);
    return result;
}

tnode *foldConv(tnode *n)
{
    tnode *x = n->t_left, *tn = n->t_right;
    if (n->t_op != CONV || !x || !tn || !n->t_type || !x->t_type)
        return n;
    ctype *target = n->t_type;
    const uint32_t s = nodeSize(n);
    const bool tfloat = is_float(target);
    const bool xfloat = is_float(x);

    // Constants.
    if (tfloat && (x->t_op == CONST || x->t_op == FCONST)) {
        double v;
        if (x->t_op == FCONST)
            v = x->t_fval;
        else if (nodeSize(x) >= 8 && typeArith(x->t_type) == ARITH_UNSIGNED)
            v = double(uint64_t(x->t_val));
        else
            v = double(x->t_val);
        treeFree(x);
        treeFree(tn);
        n->t_left = n->t_right = nullptr;
        n->t_op = FCONST;
        n->t_fval = v;
        n->t_height = 1;
        return n;
    }
    if (!tfloat && x->t_op == FCONST) {
        const double v = x->t_fval;
        treeFree(x);
        treeFree(tn);
        n->t_left = n->t_right = nullptr;
        n->t_op = CONST;
        if (isBoolType(target)) {
            n->t_val = v != 0.0;
        } else {
            n->t_val = double_to_i64(v);
            // The value is held as the type holds it.
            convConst(n, n);
        }
        return n;
    }
    if (x->t_op == CONST && (typeIsBit(target) || isBoolType(target))) {
        x->t_val = typeIsBit(target) ? (x->t_val & 1) : (x->t_val != 0);
        x->t_type = target;
        treeFree(tn);
        nodeFreeTaken(n);
        return x;
    }
    if (x->t_op == CONST) {
        convConst(tn, x);
        ctype *below = typeStripFtnArray(target);
        if (is_ptr_type(below)) {
            symbol *t = symAbsCallTarget(uint64_t(x->t_val), typeSub(unq(below)), x->t_type, 1);
            x->t_point = t ? symAddrPoint(t) : nullptr;
            x->t_plevel = 0;
        }
        treeFree(tn);
        nodeFreeTaken(n);
        return x;
    }

    // A conditional whose arms can be read at the size takes the
    // conversion into them.
    if (x->t_op == QUEST && x->t_right && x->t_right->t_op == COLON && x->t_right->t_left &&
        x->t_right->t_right && nodeReadableAtSize(x->t_right->t_left, s) &&
        nodeReadableAtSize(x->t_right->t_right, s)) {
        return conv_into_arms(n, false);
    }

    // Read directly at the narrower size. A bit-field's type says how its
    // bits are read (a signed field extends its top bit): it keeps its own
    // unless the other reads them the same way. A sequence whose value is a
    // constant or truth value is not retyped here: that value would keep its
    // own type (a one-bit -1 reads as 1); the conversion moves into it below.
    const tnode *last = x;
    while (last->t_op == SEMI && last->t_right)
        last = last->t_right;
    const bool value_kept = x->t_op == SEMI && (last->t_op == CONST || last->t_op == ANDAND || last->t_op == OROR);
    const bool field_kept = x->t_op == BITFIELD && (typeArith(target) != typeArith(x->t_type) || nodeSize(x) != s);
    if ((nodeReadableAtSize(x, s) || (x->t_op == REG && nodeSize(x) == s)) && !tfloat && !xfloat &&
        !isBoolType(target) && !field_kept && !value_kept) {
        const uint32_t xs = nodeSize(x);
        x->t_type = typeSetPointerSize(typeQualify(unq(target), typeQualMask(x->t_type)), x->t_point);
        if (s < xs && x->t_op != SIZEOF && !in_library_function())
            alert_msg_once(752);
        treeFree(tn);
        nodeFreeTaken(n);
        treesChanged = 1;
        return x;
    }
    if (typeEqual(unq(target), unq(x->t_type)) || types_compatible(target, x->t_type)) {
        treeFree(tn);
        nodeFreeTaken(n);
        treesChanged = 1;
        return x;
    }

    // A left shift by at least the narrower width leaves none of its bits:
    // moved inside, the conversion would make it a shift the narrower type
    // does not have (which is then dropped, keeping the unshifted value).
    if (x->t_op == LSHIFT && x->t_right && x->t_right->t_op == CONST &&
        (x->t_right->t_val < 0 || uint64_t(x->t_right->t_val) >= 8 * uint64_t(s)))
        return n;
    const uint32_t xs = nodeSize(x);
    switch (x->t_op) {
    case SEMI:
        n->t_left = x->t_right;
        x->t_right = n;
        x->t_type = target;
        treesChanged = 1;
        return x;
    case LSHIFT: {
        // A constant count the narrow type does not have would shift the
        // narrow value out altogether, where the wide one leaves zero bits.
        const tnode *c = x->t_right;
        while (c && c->t_op == CONV)
            c = c->t_left;
        if (c && c->t_op == CONST && (c->t_val < 0 || uint64_t(c->t_val) >= 8 * uint64_t(s)))
            break;
        if (s <= xs && !tfloat && x->t_left) {
            n->t_left = x->t_left;
            x->t_left = n;
            x->t_type = target;
            treesChanged = 1;
            return x;
        }
        break;
    }
    case CONV: {
        tnode *y = x->t_left;
        const uint8_t ycls = y ? typeArith(y->t_type) : 0;
        if (y && (ycls == ARITH_UNSIGNED || ycls == ARITH_BIT) && !xfloat && !isptr(x) && !tfloat &&
            xs > nodeSize(y)) {
            n->t_left = convDrop(x);
            treesChanged = 1;
            return n;
        }
        break;
    }
    default: break;
    }

    if (xs < s || tfloat || xfloat || isBoolType(target))
        return n;
    if (s < xs && !is_basic_named(x->t_type, "x") && !is_basic_named(x->t_type, "ux") && !in_library_function())
        alert_msg_once(752);
    const uint64_t arity = tnodeArity(x);
    if (arity != UNARY && arity != BINARY)
        return n;
    if (is_ptr_type(target) && s != typeSize(type_x))
        return n;
    if (x->t_op == CONV) {
        tnode *y = x->t_left;
        // A conversion to a truth value or a bit changes the value, not
        // just its width: it must stay below the narrowing.
        if (!y || isBoolType(x->t_type) || typeIsBit(x->t_type))
            return n;
        if (!(nodeSize(y) >= s && !is_float(y))) {
            const uint8_t tc = typeArith(target);
            if (tc != typeArith(x->t_type) || tc != typeArith(y->t_type))
                return n;
        }
        n->t_left = convDrop(x);
        treesChanged = 1;
        return n;
    }
    const uint64_t dope = dopetab[x->t_op];
    if ((dope & D_NARROWLOW) && !(dope & D_SIDEEFF)) {
        tnode *a = x->t_left, *b = arity == BINARY ? x->t_right : nullptr;
        if (!a || (arity == BINARY && !b))
            return n;
        const bool tptr = is_ptr_type(target);
        if (tptr && isptr(a) && !typePtrSameQual(target, a->t_type))
            return n;
        if (b && nodeSize(b) < s)
            return n;
        x->t_left = conv_to(a, target);
        x->t_left->t_point = n->t_point;
        if (b && !(dope & D_SHIFT) && !tptr) {
            x->t_right = conv_to(b, target);
            x->t_right->t_point = n->t_point;
        }
        x->t_type = target;
        treeFree(tn);
        nodeFreeTaken(n);
        return x;
    }
    if (x->t_op == QUEST && x->t_right && x->t_right->t_op == COLON) {
        tnode *colon = x->t_right;
        tnode *a = colon->t_left, *b = colon->t_right;
        if (a && b && a->t_op == CONV && b->t_op == CONV && a->t_left && b->t_left && !is_float(a->t_left) &&
            !is_float(b->t_left)) {
            return conv_into_arms(n, true);
        }
    }
    return n;
}

// ---- Terms of sums -----------------------------------------------------------------------
std::vector<term_rec> &termVector(void) { return terms; }

void collectTerms(tnode *t, int64_t c)
{
    // Sums nest on both sides: a work list keeps deep trees off the stack.
    std::vector<std::pair<tnode *, uint64_t>> work{{t, uint64_t(c)}};
    while (!work.empty()) {
        auto [n, k] = work.back();
        work.pop_back();
        const uint64_t arity = tnodeArity(n);
        const bool sizes_differ = arity == BINARY && n->t_left && n->t_right && nodeSize(n->t_left) != nodeSize(n->t_right);
        if (!is_float(n) && !sizes_differ) {
            if ((n->t_op == MUL || n->t_op == LSHIFT) && n->t_right) {
                if (n->t_right->t_op == CONV && n->t_right->t_left && n->t_right->t_left->t_op == CONST)
                    n->t_right = walk_fold(n->t_right);
                if (n->t_right->t_op == CONST) {
                    const uint64_t v = uint64_t(n->t_right->t_val);
                    const uint64_t f = n->t_op == MUL ? v : uint64_t(1) << (v & 63);
                    tnode *l = n->t_left;
                    treeFree(n->t_right);
                    nodeFreeTaken(n);
                    work.push_back({l, k * f});
                    continue;
                }
            } else if ((n->t_op == PLUS || n->t_op == MINUS) && n->t_left && n->t_right) {
                tnode *l = n->t_left, *r = n->t_right;
                const bool minus = n->t_op == MINUS;
                nodeFreeTaken(n);
                // Pushed right first so that the left operand's terms come first.
                work.push_back({r, minus ? 0 - k : k});
                work.push_back({l, k});
                continue;
            } else if (n->t_op == NEG && n->t_left) {
                tnode *l = n->t_left;
                n->t_left = nullptr;
                nodeFree(n);
                work.push_back({l, 0 - k});
                continue;
            }
        }
        terms.push_back({n, int64_t(k), ++term_serial});
    }
}

int cmpTerms(const term_rec *a, const term_rec *b)
{
    const bool pa = isptr(a->tree), pb = isptr(b->tree);
    if (pa != pb)
        return pa ? -1 : 1;
    const bool ca = nodeIsConstExpr(a->tree), cb = nodeIsConstExpr(b->tree);
    if (ca != cb)
        return ca ? 1 : -1;
    if (a->coef != b->coef)
        return a->coef > b->coef ? -1 : 1;
    if (a->serial != b->serial)
        return a->serial < b->serial ? -1 : 1;
    return 0;
}

uint32_t (*fold_operandClass)(tnode *node) = target_operandClass;

tnode *commuteReassoc(tnode *n)
{
    tnode *l = n->t_left, *r = n->t_right;
    if (!l || !r || !l->t_type || !r->t_type)
        return n;
    // Two operands with effects or volatile reads keep their order.
    if (nodeSize(l) == nodeSize(r) && !isptr(l) && !(nodeSideEffects(l) && nodeSideEffects(r)) &&
        (isptr(r) || fold_operandClass(r) > fold_operandClass(l))) {
        n->t_left = r;
        n->t_right = l;
        l = n->t_left;
        r = n->t_right;
        treesChanged = 1;
    }
    if (!target_foldsFloat(n))
        return n;
    if (!(dopetab[n->t_op] & D_ASSOC) || l->t_op != n->t_op || !l->t_left || !l->t_right)
        return n;
    tnode *a = l->t_left, *b = l->t_right, *c = r;
    if (nodeIsConstExpr(c)) {
        if (nodeIsConstExpr(b)) {
            l->t_left = b;
            l->t_right = c;
            if (!isptr(c))
                l->t_type = b->t_type;
            else
                n->t_type = c->t_type;
            n->t_left = a;
            n->t_right = l;
            treesChanged = 1;
            return walk_fold(n);
        }
        if (n->t_op == PLUS && a->t_op == ADDR) {
            tnode *tn = typeNode(b->t_type);
            l->t_left = b;
            l->t_right = treeConv(c, tn);
            treeFree(tn);
            l->t_type = b->t_type;
            n->t_left = a;
            n->t_right = l;
            treesChanged = 1;
        }
        return n;
    }
    if (!nodeIsConstExpr(l) && fold_operandClass(c) > fold_operandClass(b)) {
        l->t_right = c;
        n->t_right = b;
        treesChanged = 1;
        n->t_left = commuteReassoc(l);
    }
    return n;
}

tnode *negCanonicalise(tnode *n)
{
    n = relop_swap(n);
    for (;;) {
        tnode *l = n->t_left, *r = tnodeArity(n) == BINARY ? n->t_right : nullptr;
        if (!l || !r)
            return n;
        if (n->t_op == PLUS && l->t_op == NEG) {
            n->t_left = r;
            n->t_right = l;
        } else if ((n->t_op == PLUS || n->t_op == ASPLUS) && r->t_op == NEG) {
            n->t_op = n->t_op == PLUS ? MINUS : ASMINUS;
            n->t_right = r->t_left;
            nodeFree(r);
        } else if (n->t_op == MINUS && r->t_op == PLUS && r->t_left && r->t_right) {
            // a - (b + c) is (a - b) - c.
            tnode *b = r->t_left, *c = r->t_right;
            r->t_op = MINUS;
            r->t_left = l;
            r->t_right = b;
            r->t_type = n->t_type;
            n->t_left = r;
            n->t_right = c;
        } else if (n->t_op == MINUS && l->t_op == NEG) {
            // (-a) - b is -(a + b).
            n->t_op = PLUS;
            n->t_left = l->t_left;
            l->t_left = n;
            l->t_type = n->t_type;
            treesChanged = 1;
            return l;
        } else if (n->t_op == MINUS && r->t_op == NEG) {
            n->t_op = PLUS;
            n->t_right = r->t_left;
            nodeFree(r);
        } else {
            return n;
        }
        treesChanged = 1;
    }
}

namespace {
// The range [lower, upper) of the values x can have and the constant c's
// value as the comparison sees it; false when x's range is not bounded or
// c is no constant. huge: an unsigned constant above every signed value.
bool cmp_const_range(const tnode *x, const tnode *c, int64_t &lower, int64_t &upper, int64_t &value, bool &huge)
{
    uint32_t csize = 8;
    bool csigned = true;
    const tnode *k = c;
    for (;; k = k->t_left) {
        const uint32_t sz = nodeSize(k);
        if (sz && sz < csize)
            csize = sz;
        if (typeArith(k->t_type) == ARITH_UNSIGNED)
            csigned = false;
        if (k->t_op != CONV || !k->t_left)
            break;
    }
    if (k->t_op != CONST)
        return false;
    uint64_t raw = uint64_t(k->t_val);
    value = csigned ? sign_extend(raw, csize) : int64_t(csize < 8 ? raw & sizeMaskN(csize) : raw);
    huge = !csigned && csize >= 8 && int64_t(raw) < 0;

    // The operand's range, from its innermost operand outwards: a widening
    // keeps the value (but a signed one widened to an unsigned type may be
    // any value of it); a conversion no wider than the value truncates or
    // reinterprets it into its own type's range. (Taking the signedness from
    // the outer type alone would see "(long)(unsigned char)c" of a signed c
    // as a signed byte, and a comparison narrowed on that wraps its constant.)
    std::vector<const tnode *> chain;
    const tnode *y = x;
    while (y->t_op == CONV && y->t_left) {
        chain.push_back(y);
        y = y->t_left;
    }
    uint32_t vsize = nodeSize(y);
    bool vsigned = typeArith(y->t_type) == ARITH_SIGNED, vbit = typeIsBit(y->t_type);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const uint32_t sz = nodeSize(*it);
        const bool sg = typeArith((*it)->t_type) == ARITH_SIGNED;
        if (sz == 0 || (vbit && sz >= vsize))
            continue;
        if (sz <= vsize || (vsigned && !sg)) {
            vsize = sz;
            vsigned = sg;
            vbit = typeIsBit((*it)->t_type);
        }
    }
    if (vbit || vsize == 0) {
        lower = 0;
        upper = 2;
    } else if (vsize >= (longlong_is64() ? 8u : 4u)) {
        return false;
    } else if (vsigned) {
        lower = -(int64_t(1) << (8 * vsize - 1));
        upper = int64_t(1) << (8 * vsize - 1);
    } else {
        lower = 0;
        upper = int64_t(1) << (8 * vsize);
    }
    return true;
}
} // namespace

int64_t constValueOf(const tnode *typed, uint64_t v)
{
    const uint32_t size = nodeSize(typed);
    return typeArith(typed->t_type) == ARITH_SIGNED && size > 0 && size < 8 ? sign_extend(v, size) : int64_t(v);
}

bool isZeroOneField(const tnode *n)
{
    return n && n->t_op == BITFIELD && n->t_bitmemb && n->t_bitmemb->s_bitwidth == 1 &&
           typeArith(n->t_type) != ARITH_SIGNED;
}

bool cmpConstInRange(const tnode *x, const tnode *c, uint32_t op)
{
    int64_t lower, upper, value;
    bool huge = false;
    if (!cmp_const_range(x, c, lower, upper, value, huge))
        return true;
    if (op == LT)
        lower++;
    else if (op == GT)
        upper--;
    if (huge)
        return false;
    return lower <= value && value < upper;
}

bool cmpConstOutcome(const tnode *x, const tnode *c, uint32_t op)
{
    int64_t lower, upper, value;
    bool huge = false;
    if (!cmp_const_range(x, c, lower, upper, value, huge))
        return op == NE;
    // Out of range: the constant lies above every value or below them all.
    switch (op) {
    case NE: return true;
    case EQ: return false;
    case LT: return huge || value > lower;
    case LE: return huge || value >= lower;
    case GT: return !huge && value < lower;
    default: return !huge && value <= lower;
    }
}

namespace {
tnode *narrow_source(tnode *x, uint64_t flag)
{
    tnode *t = x;
    while (t && t->t_op != CONV) {
        const uint64_t arity = tnodeArity(t);
        if (!(dopetab[t->t_op] & flag) || (arity != UNARY && arity != BINARY))
            return nullptr;
        if (arity == BINARY && (!t->t_right || t->t_right->t_op != CONST))
            return nullptr;
        t = t->t_left;
    }
    if (!t || !t->t_left || !t->t_type)
        return nullptr;
    tnode *y = t->t_left;
    const uint32_t ys = nodeSize(y);
    if (ys == 0 || ys >= nodeSize(t))
        return nullptr;
    if (isptr(y) && ys < (pointGraphCompleted ? 1u : 2u))
        return nullptr;
    if (is_float(t) || typeArith(y->t_type) != ARITH_UNSIGNED)
        return nullptr;
    tnode *deeper = narrow_source(y, flag);
    return deeper ? deeper : y;
}
}    // namespace

tnode *truncSource(tnode *x) { return narrow_source(x, D_NARROWLOW); }
tnode *zextSource(tnode *x)
{
    tnode *src = narrow_source(x, D_NARROWEXACT);
    if (!src)
        return nullptr;
    // Every level down to the source counts: a constant combined in above an
    // inner widening sets bits the source does not have as well, "~" sets
    // all the upper bits, and a signed quotient by a negative constant is
    // negative.
    const uint64_t mask = nodeMask(src);
    for (const tnode *t = x; t && t != src; t = t->t_left) {
        const int64_t c = t->t_op != NOT && t->t_right ? t->t_right->t_val : 0;
        if (t->t_op == NOT || ((t->t_op == OR || t->t_op == XOR) && (c < 0 || uint64_t(c) > mask)) ||
            (t->t_op == DIV && c < 0 && t->t_type && typeArith(t->t_type) == ARITH_SIGNED))
            return nullptr;
    }
    return src;
}

ctype *ptrOffsetType(tnode *n, uint8_t cls)
{
    const uint32_t size = nodeSize(n);
    if (pointGraphCompleted && isptr(n) && n->t_point) {
        uint32_t m = 0;
        if (ptrset *targets = n->t_point->p_targets) {
            ptrset_iterBegin(targets);
            while (ptrset_iterHasNext(targets)) {
                auto *p = reinterpret_cast<ptrnode *>(ptrset_iterNext(targets));
                if (!p || !p->p_sym)
                    continue;
                uint32_t s = p->p_sym->s_type ? typeSize(p->p_sym->s_type) : 0;
                if (s == 0 && (p->p_sym->s_flags & SF_EXTERNONLY))
                    s = 65535;
                m = std::max(m, s);
            }
            ptrset_iterEnd(targets, 0);
        }
        if (m != 0) {
            const uint64_t need = cls == ARITH_SIGNED ? 2 * uint64_t(m) - 1 : uint64_t(m) - 1;
            uint32_t w = intSizeForValue(uint32_t(std::min<uint64_t>(need, UINT32_MAX)));
            if (size < w) {
                w = size;
                cls = ARITH_UNSIGNED;
            }
            w = size_withPointer(w, n);
            ctype *t = typeFindBasic(w ? w : 1, cls);
            if (t)
                return t;
        }
    }
    ctype *t = typeFindBasic(size ? size : 1, cls);
    return t ? t : type_int;
}

bool isByteShift(const tnode *n)
{
    return n && (n->t_op == LSHIFT || n->t_op == RSHIFT) && n->t_right && n->t_right->t_op == CONST &&
           n->t_right->t_val % 8 == 0;
}
