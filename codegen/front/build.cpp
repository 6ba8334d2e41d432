// The tree builder: operator nodes typed, given their pointer bookkeeping and
// checked as they are made; conversions and constant ranges.
#include "codegen/front/build.h"

#include <cstring>
#include <vector>

#include "support/alert.h"
#include "codegen/front/backend.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "support/ptrset.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"

// Lets operandSubst read a never-stored object as zero or as its initial value. A const object
// with an initialiser is replaced whether or not the switch is on.
uint8_t const_replace_on;

namespace {

// Passes null through, so the type tests below also hold for a node without a type.
ctype *unq(ctype *t) { return t ? typeUnqual(t) : nullptr; }
bool is_ptr_type(ctype *t) { return unq(t) && unq(t)->t_item == T_PTR; }
bool is_struct_type(ctype *t) { return unq(t) && unq(t)->t_item == T_STRUCT; }

bool is_basic_named(ctype *t, const char *name)
{
    ctype *u = unq(t);
    return u && u->t_item == T_BASIC && u->t_name && std::strcmp(u->t_name, name) == 0;
}

bool in_library_function() { return cur_function && (cur_function->s_flags & SF_LIBRARY); }

// TR_KEEP counts the same as the volatile qualifier: buildtree then keeps every store to the
// object and operandSubst every read of it.
bool is_volatile_sym(const symbol *s)
{
    return (s->s_track & TR_KEEP) || (s->s_type && (typeQualMask(s->s_type) & QUAL_VOLATILE));
}

// The pointer node and its level belong together and are copied as a pair. The level counts
// dereferences from the node: build_star adds one and build_addr takes one away, so the address of
// *p is back at the level of p.
void take_point(tnode *n, const tnode *from)
{
    n->t_point = from ? from->t_point : nullptr;
    n->t_plevel = from ? from->t_plevel : 0;
}

// The parts of a tree that must still run when its value is dropped: each
// maximal subtree whose own operator has side effects, joined by ";" in
// evaluation order; everything else is freed. None when nothing remains.
tnode *keep_effects(tnode *tree)
{
    // An explicit stack replaces recursion. The right operand is pushed before the left one, so
    // the left is popped first and kept fills in evaluation order.
    std::vector<tnode *> work{tree};
    std::vector<tnode *> kept;
    while (!work.empty()) {
        tnode *t = work.back();
        work.pop_back();
        if (!t)
            continue;
        if (!(nodeSideEffects(t) & 1)) {
            treeFree(t);
            continue;
        }
        // A node with an effect of its own, an argument vector or no operands stays whole. Other
        // nodes are only carriers: the node is freed and its operands are looked at in turn.
        if ((dopetab[t->t_op] & D_SIDEEFF) || t->t_args || tnodeArity(t) == NULLARY) {
            kept.push_back(t);
            continue;
        }
        uint64_t arity = tnodeArity(t);
        tnode *l = arity != NULLARY ? t->t_left : nullptr;
        tnode *r = arity == BINARY ? t->t_right : nullptr;
        nodeFree(t);
        if (r)
            work.push_back(r);
        if (l)
            work.push_back(l);
    }
    // Joined from the back: kept a, b, c gives c, then (b; c), then (a; (b; c)), so the last
    // effect is innermost on the right.
    tnode *result = nullptr;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        result = result ? buildtree(SEMI, *it, result) : *it;
    return result;
}

// Step 8 of buildtree: the variable an assignment stores to, when it is one.
symbol *store_base(tnode *l)
{
    tnode *b = l;
    // Each round strips members and bit-fields, then a STAR that meets an ADDR below offsets and
    // conversions. For *(&s + 2) the walk passes STAR, PLUS and ADDR and ends at s.
    for (;;) {
        while (b && (b->t_op == MEMBER || b->t_op == BITFIELD))
            b = b->t_left;
        if (!b || b->t_op != STAR)
            break;
        b = b->t_left;
        while (b && (b->t_op == PLUS || b->t_op == CONV))
            b = b->t_left;
        if (!b || b->t_op != ADDR)
            break;
        b = b->t_left;
    }
    return b && b->t_op == ID ? b->t_sym : nullptr;
}

void report_deprecated(const tnode *n, const tnode *operand)
{
    if (!operand || operand->t_op != ID || !operand->t_sym)
        return;
    const symbol *s = operand->t_sym;
    if (!symHasAttr(s, "__deprecated__"))
        return;
    const char *declared = s->s_filename ? s->s_filename : "";
    const char *here = n->t_file ? n->t_file : "";
    // A use in the file that declares the object stays silent. Missing file names compare as empty
    // strings, so two missing ones also count as the same file.
    if (std::strcmp(declared, here) == 0)
        return;
    ctype *u = unq(s->s_type);
    alert_msg_once(1385, u && u->t_item == T_FTN ? "function" : "variable", symName(s), declared,
                   unsigned(s->s_line));
}

// The size is worked out from the node's pointer targets, so the build functions call it only
// after t_point has its final value.
void set_pointer_size(tnode *n) { n->t_type = typeSetPointerSize(n->t_type, n->t_point); }

bool message_714_once()
{
    alert_msg_once(714);
    return true;
}

tnode *build_addr(tnode *n, tnode *l)
{
    ctype *t = l->t_type;
    // The address of an array is typed as a pointer to its innermost element: for int a[2][3] the
    // result points to int. The array's qualifiers are read before the loop strips the array
    // levels and are put back on the element.
    if (unq(t) && unq(t)->t_item == T_ARRAY) {
        uint64_t q = typeQualMask(t);
        t = unq(t);
        while (t && t->t_item == T_ARRAY)
            t = t->t_sub;
        t = typeQualify(t ? t : type_void, q);
    }
    n->t_type = typeDerive(t ? t : type_void, T_PTR);
    if (l->t_op == ID) {
        n->t_point = symAddrPoint(l->t_sym);
        n->t_plevel = 0;
    } else if (l->t_op == CALL) {
        // The address of a call's result refers to the called function's return-value symbol, the
        // one build_force links to what the function returns. It relies on t_funptr, which
        // build_call has set on the CALL node.
        n->t_point = l->t_funptr ? symAddrPoint(symRetval(l->t_funptr)) : nullptr;
        n->t_plevel = 0;
    } else {
        n->t_point = l->t_point ? pointAddrOf(l->t_point) : nullptr;
        n->t_plevel = l->t_plevel - 1;
    }
    set_pointer_size(n);
    return n;
}

// Finds the called function where it can, so that the result carries that function's pointer
// targets. The node returned may be a constant instead of n, and l may be exchanged for a new
// operand on the way.
tnode *build_call(tnode *n, tnode *l, tnode *r)
{
    symbol *called = nullptr;
    if (l->t_op == STAR) {
        tnode *o = l->t_left;
        if (o && o->t_op == ADDR && o->t_left && o->t_left->t_op == ID && o->t_left->t_sym &&
            (o->t_left->t_sym->s_flags & SF_HELPER)) {
            called = o->t_left->t_sym;
        } else if (o && o->t_op == CONST) {
            // A call through a constant address becomes a direct call of an absolute function
            // symbol. Address and type are taken from l before it is freed, and both l and n's
            // left operand must then name the new node, since the code below reads them.
            called = symAbsFunction(uint64_t(o->t_val), l->t_type);
            tnode *id = nodeId(called);
            id->t_type = l->t_type;
            treeFree(l);
            n->t_left = l = id;
        }
        // Reached for each call written through STAR, also when the target was resolved to a
        // symbol just above.
        int_setIndirCalls();
    }
    if (cur_function)
        cur_function->s_track &= ~TR_NOCALLS;
    if (l->t_op == ID && l->t_sym) {
        l->t_sym->s_track |= TR_CALLED;
        if (l->t_flag & NF_NOPROTO) {
            alert_msg_once(1518, "direct", symName(l->t_sym));
            n->t_flag |= NF_NOPROTO;
        }
    } else if (l->t_op == STAR) {
        if (unq(l->t_type) && (unq(l->t_type)->t_flags & TF_NOPROTO))
            l->t_flag |= NF_NOPROTO;
        if (l->t_flag & NF_NOPROTO) {
            symbol *ps = l->t_point ? pointSymOf(l->t_point) : nullptr;
            alert_msg_once(1518, "indirect", ps ? symName(ps) : "unknown pointer");
            n->t_flag |= NF_NOPROTO;
        }
    }
    n->t_type = typeSub(l->t_type);
    symbol *fn = called ? called : callTargetSym(l);
    n->t_funptr = l->t_funptr = fn;
    // Once the pointer graph is complete, a call of an absolute helper at address 0 is reported
    // and replaced by a one-byte zero. The whole call goes, arguments included, so n must not be
    // used afterwards.
    if (fn && (fn->s_flags & (SF_ABSOLUTE | SF_HELPER)) == (SF_ABSOLUTE | SF_HELPER) && fn->s_value == 0 &&
        pointGraphCompleted) {
        alert_msg_once(1471);
        treeFree(n);
        return constOfType(0, type_uchar);
    }
    if (fn)
        callGraphNode(fn);
    // Two excluded names take their pointer targets from elsewhere: ___va_start from the
    // return-value symbol of the function being read, ___va_arg from its first argument. Both
    // leave before the prototype rule below.
    if (l->t_op == ID && l->t_sym && (l->t_sym->s_track & TR_EXCLUDED)) {
        const char *name = l->t_sym->s_lexname ? l->t_sym->s_lexname : "";
        if (std::strcmp(name, "___va_start") == 0) {
            n->t_point = cur_function ? symAddrPoint(symRetval(cur_function)) : nullptr;
            n->t_plevel = 0;
            set_pointer_size(n);
            return n;
        }
        if (std::strcmp(name, "___va_arg") == 0) {
            if (r && r->t_op == COMMA && r->t_left && r->t_left->t_op == ARGRV && r->t_left->t_left)
                n->t_point = r->t_left->t_left->t_point;
            return n;
        }
    }
    symbol *proto = fn ? symFuncProto(fn) : nullptr;
    // The prototype's pointer node at level 1 is the same pair that build_force links to returned
    // pointers, so targets found in the callee's return statements reach its callers.
    if (proto) {
        n->t_point = symPoint(proto);
        n->t_plevel = 1;
        if (is_ptr_type(n->t_type))
            n->t_type = typeSetPointerSize(proto->s_type, n->t_point);
    }
    return n;
}

// Gives the returned value the function's return type and records where a returned pointer may
// point.
tnode *build_force(tnode *n, tnode *l)
{
    if (l->t_op == ID && l->t_sym)
        l->t_sym->s_flags |= SF_RETURNED;
    if (cur_function && unq(cur_function->s_type) && unq(cur_function->s_type)->t_item == T_FTN)
        n->t_type = unq(cur_function->s_type)->t_sub;
    if (cur_function && is_ptr_type(n->t_type)) {
        n->t_point = symPoint(symFuncProto(cur_function));
        n->t_plevel = 1;
        if (l->t_point) {
            // Two arcs are needed because the result is looked up in two ways: build_call reads
            // the prototype's node, while build_addr on a call reads the return-value symbol's.
            pointAddArc(n->t_point, 1, l->t_point, l->t_plevel);
            pointAddArc(symPoint(symRetval(cur_function)), 1, l->t_point, l->t_plevel);
            ptrset *visited = ptrset_create(symSerialCmp);
            memberTargetsAdd(pointSymOf(l->t_point), n->t_point, l->t_plevel, visited);
            ptrset_destroy(visited);
        }
    }
    set_pointer_size(n);
    return n;
}

tnode *build_star(tnode *n, tnode *l)
{
    n->t_type = typeSub(l->t_type);
    if (!l->t_point) {
        if (l->t_op == ID && l->t_sym) {
            const char *name = l->t_sym->s_lexname ? l->t_sym->s_lexname : symName(l->t_sym);
            alert_msg_once(1230, name[0] == '_' ? name + 1 : name);
        }
    } else {
        // The copy is taken at the operand's level and the result lies one dereference further:
        // with p at level 0, *p is at level 1.
        n->t_point = pointCopyOf(l->t_point, l->t_plevel);
        n->t_plevel = l->t_plevel + 1;
    }
    set_pointer_size(n);
    return n;
}

// Below a chain of CONV nodes.
const tnode *below_convs(const tnode *t)
{
    while (t && t->t_op == CONV)
        t = t->t_left;
    return t;
}

tnode *build_minus(tnode *n, tnode *l, tnode *r)
{
    // Subtracting a negated value is an addition: a - (-b) becomes a + b. Only the NEG node is
    // freed, and r must follow to its operand because the checks below use it.
    if (r->t_op == NEG) {
        n->t_op = PLUS;
        n->t_right = r->t_left;
        nodeFree(r);
        r = n->t_right;
    }
    take_point(n, l);
    if (pointGraphCompleted && is_basic_named(l->t_type, "x")) {
        const tnode *a = below_convs(l), *b = below_convs(r);
        if (isptr(a) && isptr(b) && !pointSameTargets(a->t_point, a->t_plevel, b->t_point, b->t_plevel))
            alert_msg_once(1350);
    }
    return n;
}

tnode *build_conv(tnode *n, tnode *l, tnode *r)
{
    n->t_flag |= l->t_flag & NF_NEGCONST;
    n->t_type = r->t_type;
    if (is_ptr_type(n->t_type)) {
        if (isptr(l)) {
            ctype *from = unq(typeSub(l->t_type)), *to = unq(typeSub(n->t_type));
            if (is_struct_type(from) && is_struct_type(to))
                typeCheckPtrConv(l->t_type, n->t_type);
            take_point(n, l);
        } else {
            // A constant, bare or under one conversion, gives a known address. Any other integer
            // still gets a target symbol, but with address 0 and a last argument of 0.
            const tnode *c = l->t_op == CONST ? l : (l->t_op == CONV && l->t_left && l->t_left->t_op == CONST ? l->t_left : nullptr);
            uint64_t address = 0;
            if (c) {
                // An unsigned constant is cut to its operand's size, so that sign bits held above
                // that size do not become part of the address.
                address = uint64_t(c->t_val);
                if (typeArith(l->t_type) == ARITH_UNSIGNED)
                    address &= sizeMaskN(nodeSize(l));
            }
            symbol *target = symAbsCallTarget(address, typeSub(n->t_type), l->t_type, c ? 1 : 0);
            // The operand gets the same target as the result, so both sides of the conversion
            // describe one pointer at level 0.
            n->t_point = l->t_point = target ? symAddrPoint(target) : nullptr;
            n->t_plevel = l->t_plevel = 0;
        }
    }
    set_pointer_size(n);
    return n;
}

tnode *build_member(tnode *n, tnode *l, tnode *r)
{
    // On a bare type the member number in r turns into that member's offset, or 0 with a message
    // when there is none. The conversion still reads l, so l is freed last.
    if (l->t_op == TYPE) {
        nodeFree(n);
        symbol *m = r->t_op == CONST ? typeMemberAt(l->t_type, uint32_t(r->t_val)) : nullptr;
        if (!m)
            message_714_once();
        r->t_op = CONST;
        r->t_val = m ? int16_t(m->s_offset) : 0;
        tnode *result = treeConv(r, l);
        treeFree(l);
        return result;
    }
    symbol *m = nullptr;
    // The right operand holds the member's number, not its offset. The sign is tested first
    // because the cast to unsigned would turn -1 into a huge number.
    if (is_struct_type(l->t_type) && r->t_op == CONST && r->t_val >= 0)
        m = typeMemberAt(l->t_type, uint32_t(r->t_val));
    if (!m) {
        // A member access the intermediate code cannot mean: the object alone
        // stands in, so no later stage meets a member node without a member.
        message_714_once();
        nodeFree(n);
        treeFree(r);
        return l;
    }
    n->t_sym = m;
    // A member takes on the qualifiers of its object: in a const structure each member accessed is
    // const too.
    n->t_type = typeQualify(m->s_type, typeQualMask(l->t_type));
    // The pointer node remembers each structure type it is accessed as, once per type.
    if (l->t_point) {
        if (!l->t_point->p_list)
            l->t_point->p_list = VEC_CREATE();
        vec_addUnique(l->t_point->p_list, unq(l->t_type));
    }
    n->t_point = pointMember(m, l->t_point, l->t_plevel - 1);
    n->t_plevel = 1;
    set_pointer_size(n);
    return n;
}

void merge_targets(ptrnode *into, ptrnode *from)
{
    if (!from || !from->p_targets)
        return;
    // The vector is made for this walk alone and must be destroyed at the end.
    vector *v = ptrset_toVector(from->p_targets);
    for (size_t i = 0; i < vec_size(v); i++)
        pointAddTarget(into, static_cast<ptrnode *>(vec_get(v, i)));
    vec_destroy(v);
}

tnode *build_colon(tnode *n, tnode *l, tnode *r)
{
    // Each branch can find the other through its partner link. When build_quest frees one branch
    // it has to clear the link in the survivor.
    l->t_partner = r;
    r->t_partner = l;
    if (is_ptr_type(n->t_type) && l->t_point && r->t_point) {
        // The result may point wherever either branch does, so the node of a fake symbol collects
        // the targets of both.
        ptrnode *joined = symPoint(symNewFake());
        // While the graph is still growing, the branches' own nodes are added as targets, and the
        // level goes up by one to match the extra step. Afterwards only the targets found so far
        // are merged.
        if (!pointGraphCompleted) {
            if (l->t_point->p_sym)
                pointAddTarget(joined, l->t_point);
            if (r->t_point->p_sym)
                pointAddTarget(joined, r->t_point);
            n->t_plevel += 1;
        }
        merge_targets(joined, r->t_point);
        merge_targets(joined, l->t_point);
        n->t_point = joined;
    }
    set_pointer_size(n);
    return n;
}

void build_label(tnode *l)
{
    if (!cur_function || l->t_op != ID || !l->t_sym)
        return;
    symbol *s = l->t_sym;
    if (s->s_storage != STG_PARAM && s->s_storage != STG_AUTO)
        return;
    if (!s->s_lexname || !cur_function->s_lexname || std::strcmp(s->s_lexname, cur_function->s_lexname) != 0)
        return;
    // A parameter or local variable with the function's own name would hide it here: in a function
    // f with a local f, the label operand would otherwise name the variable.
    l->t_sym = cur_function;
    if (cur_function->s_storage == STG_EXTERN && !(cur_function->s_flags & SF_REFERENCED) &&
        !(cur_function->s_track & TR_EXCLUDED))
        cur_function->s_flags |= SF_REFERENCED;
}

tnode *build_assign(tnode *n, tnode *l, tnode *r)
{
    // The left side supplies the pointer data when it has any, else the value stored.
    take_point(n, l->t_point ? l : r);
    if (l->t_point && r->t_point) {
        pointAddArc(l->t_point, l->t_plevel, r->t_point, r->t_plevel);
        ctype *rt = unq(r->t_type);
        // A function may have one copy per interrupt level. When its address is stored, the
        // pointer is also linked to the copies for levels other than the current one, so that a
        // call through it from any of them is accounted for.
        if (rt && rt->t_item == T_PTR && unq(rt->t_sub) && unq(rt->t_sub)->t_item == T_FTN && r->t_point->p_targets) {
            vector *targets = ptrset_toVector(r->t_point->p_targets);
            for (size_t i = 0; i < vec_size(targets); i++) {
                symbol *f = static_cast<ptrnode *>(vec_get(targets, i))->p_sym;
                if (!f || (f->s_flags & SF_HELPER) || !unq(f->s_type) || unq(f->s_type)->t_item != T_FTN)
                    continue;
                symbol *here = symIntlevelCopy(f, cur_intlevel);
                for (size_t k = 0; k < vec_size(f->s_levelcopies); k++) {
                    symbol *copy = static_cast<symbol *>(vec_get(f->s_levelcopies, k));
                    if (copy && copy != here)
                        pointAddArc(l->t_point, l->t_plevel, symAddrPoint(copy), 0);
                }
            }
            vec_destroy(targets);
        }
        ptrset *visited = ptrset_create(symSerialCmp);
        // A stored pointer to a structure also brings the pointers among its members into the
        // graph.
        memberTargetsAdd(pointSymOf(r->t_point), l->t_point, r->t_plevel, visited);
        ptrset_destroy(visited);
    }
    set_pointer_size(n);
    return n;
}

tnode *build_quest(tnode *n, tnode *l, tnode *r)
{
    // A constant condition picks its branch at once: 1 ? a : b is a. The other branch never runs,
    // so it is freed with any effects it has. Both are fetched before the COLON node that holds
    // them is freed.
    if (l->t_op == CONST && r->t_op == COLON) {
        tnode *chosen = l->t_val ? r->t_left : r->t_right;
        tnode *other = l->t_val ? r->t_right : r->t_left;
        treeFree(other);
        nodeFree(r);
        treeFree(l);
        nodeFree(n);
        chosen->t_partner = nullptr;
        return chosen;
    }
    n->t_type = r->t_type;
    take_point(n, r);
    return n;
}

// Per-operator rules of buildtree, after typing.
tnode *build_rules(tnode *n, tnode *l, tnode *r)
{
    switch (n->t_op) {
    case SIZEOFT: n->t_type = typeFindBasic(2, ARITH_UNSIGNED); return n;
    case ADDR: return build_addr(n, l);
    case CALL: return build_call(n, l, r);
    case FORCE: return build_force(n, l);
    case STAR: return build_star(n, l);
    // In 1 + p the pointer stands on the right, so its targets are taken from there. Otherwise the
    // left operand supplies them.
    case PLUS: take_point(n, (!isptr(l) && isptr(r) && r->t_point) ? r : l); return n;
    case INCR:
    case DECR:
    case ASPLUS:
    case ASMINUS: take_point(n, l); return n;
    case MINUS: return build_minus(n, l, r);
    case CONV: return build_conv(n, l, r);
    case MEMBER: return build_member(n, l, r);
    case COLON: return build_colon(n, l, r);
    case LABEL:
    case ENDFUNC: build_label(l); return n;
    case SADDR: {
        if (l->t_op != CONST) {
            message_714_once();
            nodeFree(n);
            return l;
        }
        nodeFree(n);
        // The constant is the number of a string literal. The result is built afresh as the
        // address of that literal's symbol, so build_addr gives it its type and targets.
        symbol *s = symStringLiteral(uint32_t(l->t_val));
        treeFree(l);
        return buildtree(ADDR, nodeId(s), nullptr);
    }
    case SEMIPAREN:
        // Only the outermost SEMIPAREN of a nest keeps its operator. One directly below becomes a
        // plain COMMA.
        if (l->t_op == SEMIPAREN)
            l->t_op = COMMA;
        if (r->t_op == SEMIPAREN)
            r->t_op = COMMA;
        [[fallthrough]];
    case SEMI:
        n->t_type = r->t_type;
        take_point(n, r);
        return n;
    case ASSIGN: return build_assign(n, l, r);
    case QUEST: return build_quest(n, l, r);
    case SWITCH:
        // A selector of size zero is widened to one byte of the same arithmetic class, and the
        // switch takes that type. The temporary type node is freed only after its type has been
        // read.
        if (nodeSize(l) == 0) {
            tnode *tn = typeNode(typeFindBasic(1, typeArith(l->t_type)));
            n->t_left = l = treeConv(l, tn);
            n->t_type = tn->t_type;
            treeFree(tn);
        }
        return n;
    case CALLARGS: n->t_args = VEC_CREATE(); return n;
    default: return n;
    }
}

}    // namespace

// Takes over both operands: they end up in the result or are freed. The result can be null, an
// operand or a node with another operator, so callers must go on with the returned tree and not
// touch l or r. Steps run in order: operands substituted, node typed, unread store dropped,
// operator rules applied.
tnode *buildtree(uint32_t op, tnode *l, tnode *r)
{
    // An operator number beyond the table uses row 0, which keeps the lookup within bounds.
    uint64_t dope = dopetab[op < TREEOP_COUNT ? op : 0];
    uint64_t arity = dope & ARITY;
    if (arity == RESW) {
        // Record keywords never become nodes.
        treeFree(l);
        treeFree(r);
        message_714_once();
        return nullptr;
    }
    if (arity == UNARY && r) {
        treeFree(r);
        r = nullptr;
    }
    if ((arity != NULLARY && !l) || (arity == BINARY && !r)) {
        // An operator without its operands: nothing can be built.
        treeFree(l);
        treeFree(r);
        message_714_once();
        return nullptr;
    }
    // Equality does not depend on operand order, so the larger operand is put on the left.
    if ((op == EQ || op == NE) && nodeSize(l) < nodeSize(r)) {
        tnode *t = l;
        l = r;
        r = t;
    }
    tnode *n = nodeAlloc();
    // The comment moves up to the new root and is cleared below, so one node owns it. If both
    // operands have one, the left one moves and the right one stays.
    if (l && l->t_comment) {
        n->t_comment = l->t_comment;
        l->t_comment = nullptr;
    } else if (r && r->t_comment) {
        n->t_comment = r->t_comment;
        r->t_comment = nullptr;
    }
    if (l && l->t_point)
        take_point(n, l);
    else if (r && r->t_point)
        take_point(n, r);
    n->t_op = op;

    // ADDR needs the object itself, and the left side of an operator with side effects can be the
    // place stored to. Putting a known value there would lose the object.
    if (op != ADDR && !(dope & D_SIDEEFF))
        l = operandSubst(l);
    if (arity == BINARY)
        r = operandSubst(r);

    if (arity == UNARY) {
        n->t_left = l;
        n->t_height = l->t_height + 1;
        n->t_plevel = l->t_plevel;
    } else if (arity == BINARY) {
        n->t_left = l;
        n->t_right = r;
        n->t_height = (l->t_height > r->t_height ? l->t_height : r->t_height) + 1;
        n->t_plevel = l->t_plevel;
    }

    report_deprecated(n, l);
    report_deprecated(n, r);

    switch (dope & DOPTYPE) {
    case DT_BOOL:
        n->t_type = type_bit;
        n->t_flag |= ((l ? l->t_flag : 0) | (r ? r->t_flag : 0)) & NF_NEGCONST;
        break;
    case DT_VOID: n->t_type = type_void; break;
    case DT_INT: n->t_type = type_long; break;
    default: n->t_type = (op == SIZEOF || !l) ? type_long : l->t_type; break;
    }

    // A store to a variable that nothing reads is dropped; what the left side
    // computes with side effects still runs, and volatile objects are always
    // stored to.
    if ((dope & 0xC00C) == 0x8008) {
        // TR_NEVERREAD alone is not enough: the optimisation level must be at least 2, or the
        // stack model or the object itself reentrant.
        symbol *base = store_base(l);
        if (base && (base->s_track & TR_NEVERREAD) && !is_volatile_sym(base) && !(nodeSideEffects(l) & 2) &&
            (globopt_level >= 2 || (data_stack_model & STACK_REENTRANT) || (base->s_track & TR_REENTRANT))) {
            nodeFree(n);
            // A step or compound assignment keeps the target's type as its
            // value: "*++p" still reads through an address.
            tnode *value = op != ASSIGN && r && l->t_type && r->t_type &&
                                   typeUnqual(r->t_type) != typeUnqual(l->t_type)
                               ? treeConvTo(r, l->t_type)
                               : r;
            // What is left is the effects followed by the value: when a is never read, a[i++] = 5
            // becomes (i++; 5). With no effects the value stands alone.
            tnode *effects = keep_effects(l);
            return effects ? buildtree(SEMI, effects, value) : value;
        }
    }
    return build_rules(n, l, r);
}

// Replaces a variable by its value where that is known, in three ways: the address of a pointer's
// single target, a const object's initialiser, or the start value of an object never stored to.
// The tree passed in is changed, freed or returned as it is, so only the result may be used.
tnode *operandSubst(tnode *tree)
{
    if (!tree)
        return nullptr;
    if (cur_function && (typeQualMask(cur_function->s_type) & QUAL_MINVQM))
        return tree;
    if ((minvqm_mode & 2) || globopt_level == 0)
        return tree;
    ctype *u = unq(tree->t_type);
    if (u && (u->t_item == T_STRUCT || u->t_item == T_FTN))
        return tree;
    if (tree->t_op != ID || !tree->t_sym)
        return tree;
    symbol *s = tree->t_sym;
    if (s->s_storage != STG_EXTERN && s->s_storage != STG_STATIC)
        return tree;
    // Objects the hardware or other code may change are always read.
    if (is_volatile_sym(s))
        return tree;
    bool is_const = s->s_type && (typeQualMask(s->s_type) & QUAL_CONST);
    tnode *init = symInitTree(s);
    if ((s->s_track & T_ADDR) && !(is_const && init))
        return tree;

    // With the graph complete, a pointer that has one possible target can hold only that address:
    // if p points to x alone, p is read as &x. Arrays and targets in the NULL space are left out.
    if (pointGraphCompleted && isptr(tree) && tree->t_point && tree->t_point->p_targets &&
        ptrset_size(tree->t_point->p_targets) == 1) {
        ptrnode *only = reinterpret_cast<ptrnode *>(ptrset_first(tree->t_point->p_targets));
        symbol *t = only ? only->p_sym : nullptr;
        varspace *sp = t ? symSpaceOf(t) : nullptr;
        if (t && !(unq(t->s_type) && unq(t->s_type)->t_item == T_ARRAY) &&
            !(sp && sp->v_name && std::strcmp(sp->v_name, "NULL") == 0)) {
            s->s_flags |= SF_VALUEKNOWN;
            // The old node serves as the type for the conversion, so it can be freed only
            // afterwards.
            tnode *result = treeConv(buildtree(ADDR, nodeId(t), nullptr), tree);
            treeFree(tree);
            return result;
        }
    }

    auto copy_value = [&](bool rebuild_addr) {
        s->s_flags |= SF_VALUEKNOWN;
        // Works on a copy because the initialiser still belongs to the symbol. An address in it
        // gets its pointer data renewed, either by building the ADDR node again or by updating it
        // in place.
        tnode *c = treeCopy(init);
        if (c->t_op == ADDR && c->t_left && c->t_left->t_op == ID) {
            if (rebuild_addr) {
                tnode *x = c->t_left;
                nodeFree(c);
                c = buildtree(ADDR, x, nullptr);
            } else {
                c->t_point = symAddrPoint(c->t_left->t_sym);
                c->t_plevel = 0;
                c->t_type = typeSetPointerSize(c->t_type, c->t_point);
            }
        }
        // The value reads as the object would: in the object's type.
        tnode *result = treeConv(c, tree);
        treeFree(tree);
        return result;
    };
    if (is_const && init)
        return copy_value(false);
    if (const_replace_on && !(s->s_flags & SF_STORED)) {
        // An object in the cleared data that is never stored to stays zero. The node is rewritten
        // in place and keeps its type, so the constant has the object's size.
        if (symOnDataList(s, DATALIST_BSS)) {
            tree->t_op = CONST;
            tree->t_val = 0;
            tree->t_sym = nullptr;
            tree->t_flag |= NF_ZEROSUBST;
            s->s_flags |= SF_READASZERO;
            // One reference to the object has gone with the node. The test keeps the count from
            // wrapping below zero.
            if (s->s_usecount)
                s->s_usecount--;
            return tree;
        }
        if (symOnDataList(s, DATALIST_IDATA) && init)
            return copy_value(true);
    }
    return tree;
}

// The tree is consumed, while type_node stays with the caller, who frees it; a CONV node therefore
// gets a type node of its own.
tnode *treeConv(tnode *tree, tnode *type_node)
{
    ctype *target = type_node->t_type;
    uint8_t cls = typeArith(target);
    uint32_t size = typeSize(target);
    // A conversion within one class is dropped in favour of the direct one,
    // unless it narrows to fewer bytes than the target keeps: then its
    // truncation is part of the value.
    while (tree->t_op == CONV && tree->t_left && typeArith(tree->t_type) == typeArith(tree->t_left->t_type) &&
           cls == typeArith(tree->t_type) &&
           (nodeSize(tree) >= nodeSize(tree->t_left) || size <= nodeSize(tree))) {
        // Within one class, four bytes cut to one and widened to four keep the inner conversion,
        // as 1 >= 4 and 4 <= 1 both fail. Cut to two and then to one, the first step goes, because
        // 1 <= 2.
        tnode *inner = tree->t_left;
        treeFree(tree->t_right);
        nodeFree(tree);
        tree = inner;
    }
    if (nodeSize(tree) == size && typeArith(tree->t_type) == cls) {
        tree->t_type = target;
        if (type_node->t_point)
            tree->t_point = type_node->t_point;
        return tree;
    }
    // Float targets are left out because convConst only masks the stored bits there. Turning an
    // integer into a float needs a real CONV node.
    if (tree->t_op == CONST && cls != ARITH_FLOAT) {
        convConst(type_node, tree);
        return tree;
    }
    tnode *tn = typeNode(target);
    tn->t_point = type_node->t_point;
    return buildtree(CONV, tree, tn);
}

tnode *treeConvTo(tnode *tree, ctype *type)
{
    tnode *tn = typeNode(type);
    tnode *r = treeConv(tree, tn);
    // Saved after the conversion and restored after the temporary is freed, so that changes made
    // by the conversion still count and freeing the type node does not.
    const uint8_t changed = treesChanged;
    treeFree(tn);
    treesChanged = changed;
    return r;
}

void convConst(const tnode *target, tnode *c)
{
    ctype *t = target->t_type;
    // A one-bit target keeps the lowest bit only: 3 becomes 1 and 2 becomes 0.
    if (nodeMask(target) == 1) {
        c->t_val &= 1;
        c->t_type = t;
        return;
    }
    uint32_t size = nodeSize(target);
    // With eight bytes nothing has to be cut, and the shift below would be by 64 bits, which is
    // undefined. With size 0 there is no sign bit to test.
    if (size == 0 || size >= 8) {
        c->t_type = t;
        return;
    }
    uint32_t bits = 8 * size;
    int64_t p = int64_t(1) << bits;
    uint64_t mask = uint64_t(p) - 1;
    // For one byte the mask is 255 and the sign bit is 128: 200 has it set, so the bits above are
    // filled and the value becomes -56.
    auto sign_extend = [&](int64_t v) {
        uint64_t u = uint64_t(v) & mask;
        if (u & (uint64_t(1) << (bits - 1)))
            u |= ~mask;
        return int64_t(u);
    };
    uint8_t cls = typeArith(t);
    if (cls == ARITH_FLOAT) {
        c->t_val = int64_t(uint64_t(c->t_val) & mask);
    } else if (is_basic_named(t, "x")) {
        c->t_val = sign_extend(c->t_val);
    } else {
        bool is_signed = cls == ARITH_SIGNED;
        // The unsigned range reaches down to -p, so a negated constant passes quietly: for one
        // byte -256 to 255 is accepted, and -1 becomes 255. Signed bytes accept -128 to 127, so
        // 200 is reported and wraps to -56.
        int64_t lo = is_signed ? -p / 2 : -p, hi = is_signed ? p / 2 - 1 : p - 1;
        if ((c->t_val < lo || c->t_val > hi) && !in_library_function() && !(c->t_flag & NF_NEGCONST))
            alert_msg_once(751);
        c->t_val = is_signed ? sign_extend(c->t_val) : int64_t(uint64_t(c->t_val) & mask);
    }
    c->t_type = t;
}

void convConstCopy(const tnode *target, tnode *c) { convConst(target, c); }

bool constInRange(uint32_t op, int64_t value, const tnode *node)
{
    if (op != CONST)
        return false;
    uint32_t size = nodeSize(node);
    bool is_signed = typeArith(node->t_type) == ARITH_SIGNED;
    // At the widest integer size, eight bytes with 64-bit long long and four without, only a
    // negative value for an unsigned type is refused.
    if (size >= (longlong_is64() ? 8u : 4u))
        return value >= 0 || is_signed;
    if (!is_signed && value < 0)
        return false;
    uint64_t m = nodeMask(node);
    if (is_signed) {
        // For a signed byte the mask is 255 and half is 127, which gives the range -128 to 127.
        int64_t half = int64_t(m / 2);
        return -half - 1 <= value && value <= half;
    }
    return uint64_t(value) <= m;
}

// The right operand must be a constant power of two, as treeMulConst checks before calling. Cases
// that a shift or mask cannot express come back unchanged.
tnode *pow2Reduce(tnode *node)
{
    tnode *r = node->t_right;
    uint8_t cls = typeArith(node->t_type);
    bool is_unsigned = cls == ARITH_UNSIGNED || cls == ARITH_BIT;
    switch (node->t_op) {
    case MOD:
    case ASMOD:
        // A mask gives the remainder only when the dividend cannot be
        // negative; a signed remainder keeps its sign.
        if (!is_unsigned)
            return node;
        node->t_op = node->t_op == MOD ? AND : ASAND;
        // Unsigned x % 8 becomes x & 7.
        r->t_val -= 1;
        treesChanged = 1;
        return node;
    case MUL: node->t_op = LSHIFT; break;
    case ASMUL: node->t_op = ASLSHIFT; break;
    case DIV:
        // A shift rounds down but signed division rounds towards zero: -3 / 2 is -1, while -3
        // shifted right by one is -2. Signed types therefore keep the division, except the type
        // named "x".
        if (!is_unsigned && !is_basic_named(node->t_type, "x"))
            return node;
        node->t_op = RSHIFT;
        break;
    case ASDIV:
        if (!is_unsigned)
            return node;
        node->t_op = ASRSHIFT;
        break;
    default: return node;
    }
    treesChanged = 1;
    uint64_t v = uint64_t(r->t_val) & sizeMaskN(nodeSize(r));
    // constLog2 yields the exponent plus one, leaving 0 to mean that the value is no power of two.
    // For 8 it gives 4, so the shift count is 3.
    r->t_val = int64_t(constLog2(v, r)) - 1;
    tnode *tn = typeNode(typeFindBasic(1, typeArith(r->t_type)));
    node->t_right = treeConv(r, tn);
    treeFree(tn);
    return node;
}

tnode *treeMulConst(tnode *tree, int64_t c)
{
    if (c == -1)
        return buildtree(NEG, tree, nullptr);
    if (c == 1)
        return tree;
    tnode *k = nodeConst(c);
    k->t_type = tree->t_type;
    tnode *m = buildtree(MUL, tree, k);
    // The operator is tested again because buildtree may return null or something other than a MUL
    // node.
    if (m && m->t_op == MUL && constLog2(uint64_t(c), m) != 0)
        m = pow2Reduce(m);
    return m;
}

tnode *foldNot(tnode *n)
{
    tnode *o = n->t_left;
    if (!o)
        return n;
    uint64_t dope = dopetab[o->t_op];
    // A negated comparison turns into the opposite one in the same node: !(a < b) becomes a >= b.
    // The logical operators are boolean too, but have no such inverse and are handled below.
    if ((dope & DOPTYPE) == DT_BOOL && !(dope & D_LOGIC)) {
        static const uint32_t inverse[][2] = {{LT, GE}, {LE, GT}, {GT, LE}, {GE, LT}, {EQ, NE}, {NE, EQ}};
        for (const auto &p : inverse) {
            if (o->t_op == p[0]) {
                nodeFree(n);
                o->t_op = p[1];
                treesChanged = 1;
                return o;
            }
        }
    }
    switch (o->t_op) {
    case NOT: {
        tnode *inner = o->t_left;
        nodeFree(o);
        nodeFree(n);
        return inner;
    }
    case SEMI:
        // In (a; b) only b is the value, so the negation moves there and a still runs first.
        o->t_right = buildtree(NOT, o->t_right, nullptr);
        nodeFree(n);
        return o;
    case ANDAND:
    case OROR:
        // De Morgan's rule: !(a && b) becomes !a || !b. Evaluation still stops after the first
        // operand in the same cases, and the height grows by one for the new NOT nodes.
        o->t_left = buildtree(NOT, o->t_left, nullptr);
        o->t_right = buildtree(NOT, o->t_right, nullptr);
        o->t_op = o->t_op == ANDAND ? OROR : ANDAND;
        o->t_height += 1;
        nodeFree(n);
        return o;
    default: break;
    }
    // For a single bit, !b is the same as b == 0, so the NOT becomes a comparison.
    if (o->t_type && unq(o->t_type) == unq(type_bit)) {
        nodeFree(n);
        return buildtree(EQ, o, constOfType(0, o->t_type));
    }
    return n;
}

void checkVoidPtrArith(const tnode *n)
{
    switch (n->t_op) {
    case NOT: case AND: case MUL: case PLUS: case INCR: case MINUS: case DECR: case NEG: case DIV:
    case LSHIFT: case ASMOD: case ASAND: case ASMUL: case ASPLUS: case ASMINUS: case ASDIV: case ASLSHIFT:
    case ASRSHIFT: case ASXOR: case ASOR: case RSHIFT: case XOR: case OR: case COMPL: break;
    default: return;
    }
    if (in_library_function() || !isptr(n))
        return;
    ctype *pt = unq(typeSub(n->t_type));
    while (pt && pt->t_item == T_QUALIFIED)
        pt = pt->t_sub;
    // A pointer whose target type has no arithmetic class, such as void, has no element size to
    // step by. Library functions were let through above without a message.
    if (pt && pt->t_item == T_BASIC && pt->t_arith == ARITH_NONE)
        alert_msg_once(1496);
}

void memberTargetsAdd(symbol *sym, ptrnode *node, uint32_t level, ptrset *visited)
{
    // Nested structures are walked with a work list: their depth comes from
    // the program's declarations.
    struct item {
        symbol *sym;
        uint32_t level;
    };
    std::vector<item> work{{sym, level}};
    while (!work.empty()) {
        item it = work.back();
        work.pop_back();
        if (!it.sym)
            continue;
        // The starting symbol's own pointer levels are already part of the level passed in, so
        // they are not added again; pointer members found later add one per level. This needs
        // callers to pass an empty visited set.
        bool first = ptrset_isEmpty(visited);
        ctype *t = unq(it.sym->s_type);
        while (t && t->t_item == T_PTR) {
            t = unq(t->t_sub);
            if (!first)
                it.level++;
        }
        // A structure that points to its own type leads back to the same member symbols. The set
        // stops the walk there, which would otherwise never end.
        if (ptrset_contains(visited, uint64_t(reinterpret_cast<uintptr_t>(it.sym))))
            continue;
        ptrset_add(visited, uint64_t(reinterpret_cast<uintptr_t>(it.sym)));
        if (!t || t->t_item != T_STRUCT)
            continue;
        uint32_t count = typeMemberCount(t);
        // Counting down puts the last member on the stack first, so the first one is handled next.
        // The test before the decrement also copes with a structure without members.
        for (uint32_t i = count; i-- > 0;) {
            symbol *m = typeMemberAt(t, i);
            if (!m)
                continue;
            pointMember(m, node, it.level);
            work.push_back({m, it.level});
        }
    }
}
