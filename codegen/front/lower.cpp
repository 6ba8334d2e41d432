// Lowering before instruction selection: sizeof becomes a constant, member
// access address arithmetic, calls the call form with one argument-passing
// statement per argument, and the variadic intrinsics their pointer steps.
#include "codegen/front/lower.h"

#include <cstring>
#include <map>
#include <vector>

#include "support/alert.h"
#include "support/ptrset.h"
#include "support/vector.h"
#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/fold.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"

namespace {

// Running parameter offsets of the called functions.
std::map<const symbol *, uint32_t> arg_offsets;
// Side effects taken out of the arguments of the calls being lowered.
std::map<tnode *, std::vector<tnode *>> call_effects;

ctype *unq(ctype *t) { return t ? typeUnqual(t) : nullptr; }
bool is_float(const tnode *n) { return n && n->t_type && typeArith(n->t_type) == ARITH_FLOAT; }
bool reentrant(const symbol *s) { return s && (s->s_track & TR_REENTRANT); }

tnode *below_conv(tnode *t)
{
    while (t && t->t_op == CONV && t->t_left)
        t = t->t_left;
    return t;
}

// Step 1: a same-size conversion below an operator whose low bytes depend
// only on its operands' low bytes adds nothing.
tnode *strip_same_size(tnode *c)
{
    if (!c || c->t_op != CONV || !c->t_left || !c->t_type || !c->t_left->t_type)
        return c;
    tnode *x = c->t_left;
    if (nodeSize(x) != nodeSize(c) || is_float(c) || is_float(x) || typeArith(c->t_type) == ARITH_BIT ||
        typeArith(x->t_type) == ARITH_BIT)
        return c;
    if (isptr(c) && isptr(x) && !typePtrSameQual(c->t_type, x->t_type))
        return c;
    return convDrop(c);
}

tnode *lower_sizeof(tnode *n)
{
    tnode *o = n->t_left;
    if (!o || (isptr(o) && !pointGraphCompleted))
        return n;
    const uint32_t size = o->t_type ? typeSize(o->t_type) : 0;
    if (size == 0)
        alert_msg_once(761);
    return nodeToConst(n, size);
}

tnode *lower_addr(tnode *n)
{
    tnode *o = n->t_left;
    if (!o)
        return n;
    if (o->t_op == STAR && o->t_left) {
        tnode *p = o->t_left;
        p->t_type = typeSetPointerSize(n->t_type, p->t_point);
        nodeFree(o);
        n->t_left = nullptr;
        nodeFree(n);
        return p;
    }
    if (o->t_op == ID && o->t_sym) {
        ctype *u = unq(o->t_sym->s_type);
        if (u && u->t_item == T_FTN)
            o->t_sym->s_track |= T_ADDR;
        if (!isptr(n) && (o->t_sym->s_flags & SF_ABSOLUTE))
            nodeToConst(n, int64_t(o->t_sym->s_value));
    }
    return n;
}

tnode *lower_star(tnode *n)
{
    tnode *a = n->t_left;
    if (!a || a->t_op != ADDR || !a->t_left)
        return n;
    tnode *x = a->t_left;
    auto replace_both = [&]() {
        x->t_type = n->t_type;
        x->t_point = n->t_point;
        x->t_plevel = n->t_plevel;
        a->t_left = nullptr;
        nodeFree(a);
        n->t_left = nullptr;
        nodeFree(n);
        return x;
    };
    if (nodeIsStruct(x)) {
        if (x->t_op == CALL && nodeSize(x) == nodeSize(n))
            return replace_both();
        const tnode *k = x;
        if ((k->t_op == SEMI || k->t_op == SEMIPAREN) && k->t_right)
            k = k->t_right;
        if (k->t_op == CALL || k->t_op == CALLZAP || x->t_op == QUEST || x->t_op == ASSIGN)
            return n;
    }
    if (x->t_op != ID && x->t_op != STAR) {
        // *&x of an expression is x seen as the dereferenced type.
        a->t_op = TYPE;
        a->t_left = nullptr;
        a->t_type = n->t_type;
        a->t_point = nullptr;
        n->t_op = CONV;
        n->t_left = x;
        n->t_right = a;
        treesChanged = 1;
        return n;
    }
    if (!nodeReadableAtSize(x, nodeSize(n)))
        return n;
    return replace_both();
}

#ifndef CG_ZIM18
// A pointer of one byte (into one bank pair, or an entry of the string
// table) and one of two that may reach more do not hold an address in the
// same form, so their difference is taken only after the narrower one is
// widened into the wider one's form, as a store into it would widen it.
// The wider one's conversion to the difference's type may have been folded
// away already (it is read as that type): a difference of that type has
// pointers on both sides.
static bool difference_type(const ctype *t)
{
    const ctype *u = t ? typeUnqual(const_cast<ctype *>(t)) : nullptr;
    return u && u->t_item == T_BASIC && u->t_name && std::strcmp(u->t_name, "x") == 0;
}

static void widen_narrower_pointer(tnode *n)
{
    if (!pointGraphCompleted)
        return;
    tnode **ls = &n->t_left, **rs = &n->t_right;
    while ((*ls)->t_op == CONV && (*ls)->t_left)
        ls = &(*ls)->t_left;
    while ((*rs)->t_op == CONV && (*rs)->t_left)
        rs = &(*rs)->t_left;
    const bool both = isptr(*ls) && isptr(*rs);
    if (!both && !(difference_type(n->t_type) && (isptr(*ls) || isptr(*rs))))
        return;
    const uint32_t lz = nodeSize(*ls), rz = nodeSize(*rs);
    if (lz + rz != 3 || (lz != 1 && lz != 2))
        return;
    tnode **narrow = lz < rz ? ls : rs;
    if (!isptr(*narrow) || (!both && nodeSize(narrow == ls ? n->t_left : n->t_right) != 2))
        return;
    // Its targets alone would size the widening narrow again.
    ctype *wide = typeCopyFresh((*narrow)->t_type);
    typeSetPointerSizeDeep(wide, 2);
    tnode *c = buildtree(CONV, *narrow, typeNode(wide));
    c->t_type = wide;
    *narrow = c;
    if (isptr(n) && nodeSize(n) < 2)
        n->t_type = wide;
    treesChanged = 1;
}
#else
static void widen_narrower_pointer(tnode *) {}
#endif

tnode *lower_minus(tnode *n)
{
    if (!n->t_left || !n->t_right)
        return n;
    widen_narrower_pointer(n);
    tnode *l = n->t_left, *r = n->t_right;
    if (pointGraphCompleted && isptr(l) && isptr(r) &&
        !pointSameTargets(l->t_point, l->t_plevel, r->t_point, r->t_plevel))
        alert_msg_once(1350);
    tnode *bl = below_conv(l), *br = below_conv(r);
    if (!isptr(bl))
        return n;
    if (!isptr(br)) {
        if (nodeSize(r) > nodeSize(l)) {
            ctype *t = typeFindBasic(nodeSize(l), typeArith(r->t_type));
            if (t)
                n->t_right = treeConvTo(r, t);
        }
        return n;
    }
    n->t_point = nullptr;
    n->t_plevel = 1;
    ctype *former = n->t_type;
    ctype *t = ptrOffsetType(l, ARITH_SIGNED);
    if (!t || typeSize(t) >= nodeSize(n))
        return n;
    n->t_left = treeConvTo(l, t);
    n->t_right = treeConvTo(r, t);
    n->t_type = t;
    treesChanged = 1;
    if (typeSize(t) < typeSize(former))
        return buildtree(CONV, n, typeNode(former));
    return n;
}

tnode *lower_member(tnode *n)
{
    tnode *s = n->t_left;
    symbol *m = n->t_sym;
    if (!s || !m || s->t_op == TYPE)
        return n;
    ptrnode *spoint = s->t_point;
    const uint32_t slevel = s->t_plevel;
    const uint64_t quals = s->t_type ? typeQualMask(s->t_type) : 0;
    ctype *mtype = typeQualify(m->s_type, quals);
    tnode *addr = buildtree(ADDR, s, nullptr);
    addr->t_type = typeDerive(mtype, T_PTR);
    tnode *off = nodeConst(int64_t(m->s_offset));
    off->t_type = type_ux;
    tnode *star = buildtree(STAR, buildtree(PLUS, addr, off), nullptr);
    star->t_type = mtype;
    star->t_point = pointMember(m, spoint, slevel - 1);
    star->t_plevel = 1;
    if (star->t_point && n->t_point && n->t_point->p_targets)
        pointAddTargets(star->t_point, n->t_point->p_targets);
    treeFree(n->t_right);
    nodeFreeTaken(n);
    if (!m->s_isbitfield)
        return star;
    tnode *bf = buildtree(BITFIELD, star, nullptr);
    bf->t_bitmemb = m;
    bf->t_type = mtype;
    const uint32_t size = nodeSize(star);
    if (size > 1 && m->s_bitoffset + m->s_bitwidth <= 8) {
        // A field of a wider type lies in one byte all the same: the unit is
        // that byte, so that neither a read nor a store touches the bytes
        // after it (another member, or past the end of the structure).
        if (ctype *byte = typeFindBasic(1, typeArith(mtype) == ARITH_SIGNED ? ARITH_SIGNED : ARITH_UNSIGNED))
            star->t_type = typeQualify(byte, typeQualMask(mtype));
    } else if (m->s_bitwidth >= 2 && m->s_bitoffset + m->s_bitwidth > 8 * size) {
        // The field straddles the byte boundary: read both bytes.
        if (ctype *wide = typeFindBasic(2 * size, ARITH_UNSIGNED))
            star->t_type = wide;
    }
    return bf;
}

// ---- Calls ------------------------------------------------------------------------------
struct call_ctx {
    std::vector<tnode *> effects;
};

tnode *lower_va_start(tnode *n)
{
    treeFree(n);
    symbol *fn = cur_function;
    if (!fn)
        return nodeConst(0);
    fn->s_vastart = 1;
    fn->s_track |= TR_VASTART;
    const int64_t in_memory = int64_t(fn->s_parsize) - int64_t(funcArgFudge(fn));
    int64_t d = in_memory;
    if (reentrant(fn)) {
        ctype *u = unq(fn->s_type);
        const int64_t ret = u && u->t_item == T_FTN && u->t_sub ? typeSize(u->t_sub) : 0;
        d = ret - in_memory;
    }
    return buildtree(PLUS, buildtree(ADDR, nodeId(symRetval(fn)), nullptr), nodeConst(d));
}

tnode *lower_va_arg(tnode *n)
{
    tnode *a = n->t_right;
    if (!a || a->t_op != COMMA || !a->t_left || a->t_left->t_op != ARGRV || !a->t_left->t_left)
        return n;
    // Detach ap from below the conversions that wrap it.
    tnode **slot = &a->t_left->t_left;
    while ((*slot)->t_op == CONV && (*slot)->t_left)
        slot = &(*slot)->t_left;
    tnode *ap = *slot;
    if (!isptr(ap))
        return n;
    tnode *kind = a->t_right;
    uint32_t size = 0;
    if (kind && isptr(kind))
        size = pointSize(pointCopyOf(ap->t_point, ap->t_plevel));
    else if (kind && kind->t_type)
        size = typeSize(kind->t_type);
    // A stand-in takes ap's place so that freeing the call leaves ap.
    *slot = nodeConst(0);
    treeFree(n);
    tnode *step = nodeConst(size);
    step->t_type = type_x;
    return buildtree(reentrant(cur_function) ? ASMINUS : INCR, ap, step);
}

tnode *make_reg(uint32_t reg, ctype *type)
{
    tnode *r = nodeAlloc();
    r->t_op = REG;
    r->t_val = reg;
    r->t_type = type;
    return r;
}

tnode *lower_call(tnode *n)
{
    tnode *f = n->t_left;
    if (!f)
        return n;
    if (f->t_op == ID && f->t_sym) {
        f->t_sym->s_track |= TR_CALLED;
        if (f->t_sym->s_track & TR_EXCLUDED) {
            const char *name = f->t_sym->s_lexname ? f->t_sym->s_lexname : "";
            if (std::strcmp(name, "___va_start") == 0)
                return lower_va_start(n);
            if (std::strcmp(name, "___va_arg") == 0)
                return lower_va_arg(n);
        }
    }
    if (n->t_right && n->t_right->t_op == CALLARGS)
        return n;
    symbol *fn = n->t_funptr;
    if (!fn)
        return n;
    tnode *empty = nodeAlloc();
    empty->t_op = EMPTY;
    empty->t_type = type_void;
    tnode *q = buildtree(CALLARGS, empty, nullptr);
    q->t_funptr = n->t_funptr;
    q->t_flag |= n->t_flag & NF_NOPROTO;
    arg_offsets[fn] = 0;
    tnode *args = n->t_right;
    n->t_right = q;
    call_ctx ctx;
    flattenArgs(n, q, args);
    auto it = call_effects.find(n);
    if (it != call_effects.end()) {
        ctx.effects = std::move(it->second);
        call_effects.erase(it);
    }
    for (uint32_t i = vec_size(q->t_args); i-- > 0;) {
        tnode *e = static_cast<tnode *>(vec_get(q->t_args, i));
        if (e && e->t_op == EMPTY) {
            vec_removeAt(q->t_args, i);
            treeFree(e);
        }
    }
    symSetParsize(fn, arg_offsets[fn], (n->t_flag & NF_CALLASSIGN) ? 1 : 0);
    if (f->t_op == STAR)
        setIndirectParsize(n);
    tnode *result = n;
    for (tnode *e : ctx.effects)
        result = buildtree(SEMI, e, result);
    symbol *t = callTargetSym(f);
    // Without a parameter list, the type's declared parameter count tells
    // a prototype with parameters from a declaration without any.
    ctype *tft = t ? typeStripPtrs(unq(t->s_type)) : nullptr;
    const uint32_t declared = tft && tft->t_item == T_FTN ? (tft->t_dim & 0xFF) : 0;
    if (t && !(t->s_flags & SF_OUTSIDESTACK) && vec_size(t->s_paramlist) == 0 && declared == 0 &&
        vec_size(q->t_args) != 0) {
        if (f->t_op == ID) {
            ctype *u = unq(f->t_type);
            if (!(u && (u->t_flags & TF_VARIADIC)))
                alert_msg_once(1464, symName(f->t_sym));
        } else if (f->t_op == STAR) {
            alert_msg_once(1464, "INDIRECT");
        }
    }
    if (uint32_t missing = call_missingArgBytes(n)) {
        tnode *sp = nodeAlloc();
        sp->t_op = PUSHSP;
        sp->t_type = type_void;
        sp->t_val = missing;
        vec_insert(q->t_args, sp, 0);
    }
    treesChanged = 1;
    return result;
}

}    // namespace

uint32_t funcArgOffset(const symbol *fn)
{
    auto it = arg_offsets.find(fn);
    return it == arg_offsets.end() ? 0 : it->second;
}

void flattenArgs(tnode *call, tnode *q, tnode *args)
{
    // Argument chains can be long: a work list walks them in order.
    std::vector<tnode *> work{args};
    while (!work.empty()) {
        tnode *t = work.back();
        work.pop_back();
        if (!t)
            continue;
        switch (t->t_op) {
        case COMMA:
            work.push_back(t->t_right);
            work.push_back(t->t_left);
            nodeFreeTaken(t);
            break;
        case ARGRV: case ARG1: case ARG2: case ARG3: case ARG4:
            work.push_back(t->t_left);
            t->t_left = nullptr;
            nodeFree(t);
            break;
        case SEMI:
            call_effects[call].push_back(t->t_left);
            work.push_back(t->t_right);
            nodeFreeTaken(t);
            break;
        case EMPTY:
            treeFree(t);
            break;
        default:
            argAssign(q, call->t_funptr, t);
            break;
        }
    }
}

void argAssign(tnode *q, symbol *fn, tnode *a)
{
    if (!fn) {
        vec_insert(q->t_args, a, 0);
        return;
    }
    const uint32_t passed = vec_size(q->t_args);
    symbol *p = nullptr;
    ctype *type;
    bool prototyped = false;
    if (vec_size(fn->s_paramlist) > passed) {
        p = symParam(fn, passed);
        prototyped = p != nullptr;
    }
    if (prototyped) {
        type = unq(p->s_type);
        if (a->t_point)
            pointAddArc(symPoint(p), 1, a->t_point, a->t_plevel);
    } else {
        type = unq(a->t_type);
        p = symRetval(fn);
        if (a->t_point) {
            pointAddArc(symPoint(p), 1, a->t_point, a->t_plevel);
            pointAddArc(symPoint(p), 1, symPoint(p), 0);
        }
    }
    if (!type)
        type = type_int;
    ptrnode *pp = symPoint(p);
    ctype *sized = typeSetPointerSize(type, pp);
    // The parameter's pointer targets and sized type on a node of the move.
    auto as_param = [&](tnode *t) {
        t->t_point = pp;
        t->t_plevel = 1;
        t->t_type = sized;
    };
    tnode *stmt;
    // Where the parameter arrives, not where the callee's output happens to
    // hold it at the moment (it lets go of the register once the value is
    // stored).
    const uint32_t arrival = p->s_passreg ? p->s_passreg : p->s_reg;
    if (arrival) {
        tnode *reg = make_reg(arrival, type);
        stmt = buildtree(ASSIGN, reg, a);
        as_param(reg);
        as_param(stmt);
    } else if (reentrant(fn)) {
        stmt = buildtree(PUSH, a, nullptr);
        as_param(stmt);
    } else {
        uint32_t k = 0;
        if (prototyped) {
            p->s_flags &= ~uint64_t(SF_INDEXVAR);
            p->s_usecount++;
        } else {
            k = arg_offsets[fn];
        }
        tnode *off = nodeConst(k);
        off->t_type = type_ux;
        tnode *dest = buildtree(STAR, buildtree(PLUS, buildtree(ADDR, nodeId(p), nullptr), off), nullptr);
        dest->t_type = type;
        dest->t_point = nullptr;
        stmt = buildtree(ASSIGN, dest, a);
        if (stmt->t_op == ASSIGN) {
            as_param(dest);
            as_param(stmt);
        }
    }
    arg_offsets[fn] += stmt->t_type ? typeSize(stmt->t_type) : 0;
    vec_insert(q->t_args, stmt, 0);
}

tnode *membVisitor(void *, tnode *n, uint8_t, uint8_t, uint8_t)
{
    if (!n)
        return n;
    const uint64_t dope = dopetab[n->t_op];
    const uint64_t arity = dope & ARITY;
    if ((dope & D_NARROWLOW) && (arity == UNARY || arity == BINARY)) {
        n->t_left = strip_same_size(n->t_left);
        if (arity == BINARY)
            n->t_right = strip_same_size(n->t_right);
    }
    switch (n->t_op) {
    case SIZEOF: return lower_sizeof(n);
    case ADDR: return lower_addr(n);
    case CALL: return lower_call(n);
    case STAR: return lower_star(n);
    case MINUS: return lower_minus(n);
    case CONV: return foldConv(n);
    case MEMBER: return lower_member(n);
    default: return n;
    }
}

tnode *markCallAssignVisitor(void *, tnode *n, uint8_t, uint8_t, uint8_t)
{
    if (n && n->t_op == CALLASSIGN && n->t_right && n->t_right->t_op == CALL)
        n->t_right->t_flag |= NF_CALLASSIGN;
    return n;
}

namespace {
tnode *label_const(uint32_t label) { return nodeConst(int64_t(label)); }
tnode *jump_if(tnode *cond, uint32_t label) { return buildtree(CBRANCH, cond, label_const(label)); }

bool names_sym(tnode *e, symbol *s)
{
    return treeFind(e, s, nodeRefersToSymPred) != nullptr;
}

// Whether storing into x could change what e reads: x itself, storage x
// shares (a function's result shares its parameters' area), a pointer
// target that may be x, or a function e calls, which may read x.
bool store_reaches(tnode *x, tnode *e)
{
    if (names_sym(e, x->t_sym))
        return true;
    if (treeFind(e, nullptr, [](const tnode *t, void *) { return t->t_op == CALL; }))
        return true;
    tnode probe{};
    probe.t_op = ASSIGN;
    probe.t_left = x;
    probe.t_right = e;
    return assignOverlap(&probe);
}
}    // namespace

tnode *logicalValueLower(uint32_t op, tnode *x, tnode *e, vector *out)
{
    const bool is_and = e->t_op == ANDAND;
    tnode *l = e->t_left, *r = e->t_right;
    nodeFreeTaken(e);
    ctype *xt = x->t_type;
    auto value = [&](int v) { return constOfType(v, xt); };
    auto branches = [&](uint32_t m) {
        if (is_and) {
            vec_append(out, jump_if(buildtree(NOT, l, nullptr), m));
            vec_append(out, jump_if(buildtree(NOT, r, nullptr), m));
        } else {
            vec_append(out, jump_if(l, m));
            vec_append(out, jump_if(r, m));
        }
    };
    const bool volatile_x = xt && (typeQualMask(xt) & QUAL_VOLATILE);
    if (op == ASSIGN && x->t_op == ID && x->t_sym && !volatile_x && !store_reaches(x, l) && !store_reaches(x, r)) {
        const uint32_t m = labelNew();
        vec_append(out, buildtree(ASSIGN, treeCopy(x), value(is_and ? 0 : 1)));
        branches(m);
        vec_append(out, buildtree(ASSIGN, treeCopy(x), value(is_and ? 1 : 0)));
        vec_append(out, buildtree(LABEL, label_const(m), nullptr));
        return x;
    }
    const uint32_t m = labelNew(), nl = labelNew();
    branches(m);
    if (op == FORCE) {
        // The FORCE node stands only for its type from here on.
        x->t_left = nullptr;
        nodeFree(x);
        vec_append(out, buildtree(FORCE, value(is_and ? 1 : 0), nullptr));
        vec_append(out, buildtree(JUMP, label_const(nl), nullptr));
        vec_append(out, buildtree(LABEL, label_const(m), nullptr));
        vec_append(out, buildtree(FORCE, value(is_and ? 0 : 1), nullptr));
        return buildtree(LABEL, label_const(nl), nullptr);
    }
    vec_append(out, buildtree(op, treeCopy(x), value(is_and ? 1 : 0)));
    vec_append(out, buildtree(JUMP, label_const(nl), nullptr));
    vec_append(out, buildtree(LABEL, label_const(m), nullptr));
    vec_append(out, buildtree(op, treeCopy(x), value(is_and ? 0 : 1)));
    vec_append(out, buildtree(LABEL, label_const(nl), nullptr));
    return x;
}
