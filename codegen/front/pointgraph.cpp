// Pointer-target graph: nodes, the arc set and the member nodes.
#include "codegen/front/pointgraph.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "support/alert.h"
#include "support/memory.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "support/wexdebug.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/wholeprog.h"

symbol *nullSym;
ptrset *member_point_nodes;

static uint32_t node_serial;
static uint32_t arc_serial;
// Arcs by (source serial, destination serial, sdeg, ddeg): each constraint
// is entered once. The vector keeps them in the order they were entered.
static std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, pointarc *> *arc_index;
static vector *arc_list;
// Member nodes of a completed graph by (member, node).
static std::map<std::pair<symbol *, ptrnode *>, ptrnode *> *member_nodes;

int pointNodeCmp(const void *a, const void *b)
{
    const ptrnode *x = *static_cast<ptrnode *const *>(a);
    const ptrnode *y = *static_cast<ptrnode *const *>(b);
    return x->p_serial > y->p_serial ? -1 : x->p_serial < y->p_serial ? 1 : 0;
}

void pointGraphInit(void)
{
    node_serial = 0;
    arc_serial = 0;
    delete arc_index;
    arc_index = new std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, pointarc *>;
    arc_list = VEC_CREATE();
    delete member_nodes;
    member_nodes = new std::map<std::pair<symbol *, ptrnode *>, ptrnode *>;
    member_point_nodes = ptrset_create(pointNodeCmp);
    nullSym = nullptr;
}

ptrnode *pointnodeNew(void)
{
    ptrnode *n = static_cast<ptrnode *>(mem_alloc(sizeof(ptrnode)));
    *n = ptrnode{};
    n->p_serial = ++node_serial;
    n->p_standsfor = ptrset_create(pointNodeCmp);
    n->p_targets = ptrset_create(pointNodeCmp);
    n->p_list = VEC_CREATE();
    n->p_flags = flags_new();
    n->p_flags2 = flags_new();
    return n;
}

ptrnode *symPoint(symbol *sym)
{
    if (!sym->s_point) {
        ptrnode *n = pointnodeNew();
        n->p_sym = sym;
        ptrset_add(n->p_standsfor, reinterpret_cast<uintptr_t>(n));
        sym->s_point = n;
    }
    return sym->s_point;
}

static ptrnode *node_at(ptrset *s, uint64_t m)
{
    (void)s;
    return reinterpret_cast<ptrnode *>(static_cast<uintptr_t>(m));
}

// Members of a node set in the set's order (newest node first).
template <class F> static void each_node(ptrset *s, F f)
{
    if (!s)
        return;
    vector *v = ptrset_toVector(s);
    for (uint32_t i = 0; i < vec_size(v); i++)
        f(static_cast<ptrnode *>(vec_get(v, i)));
    vec_destroy(v);
}

bool pointAddArc(ptrnode *dst, uint32_t ddeg, ptrnode *src, uint32_t sdeg)
{
    if (!dst || !src)
        return false;
    if (pointGraphCompleted) {
        if (src->p_targets) {
            if (!dst->p_targets)
                dst->p_targets = ptrset_create(pointNodeCmp);
            pointAddTargets(dst, src->p_targets);
        }
        return false;
    }
    if (!src->p_sym) {
        DB_ASSERT(!"src->p_sym");
        return false;
    }
    // The address of a member stands for the address of the object holding it.
    if (sdeg == 0 && (src->p_sym->s_flags & SF_MEMBER) && src->p_sym->s_owner) {
        sdeg = src->p_sym->s_instlevel;
        src = symPoint(src->p_sym->s_owner);
    }
    auto key = std::make_tuple(src->p_serial, dst->p_serial, sdeg, ddeg);
    if (arc_index->count(key))
        return false;
    pointarc *a = static_cast<pointarc *>(mem_alloc(sizeof(pointarc)));
    *a = pointarc{src, dst, sdeg, ddeg, ++arc_serial};
    (*arc_index)[key] = a;
    vec_append(arc_list, a);
    return true;
}

bool pointAddCopyArc(ptrnode *dst, ptrnode *src, uint32_t sdeg) { return pointAddArc(dst, 1, src, sdeg); }

vector *pointArcs(void) { return arc_list; }

static bool is_function_type(const ctype *t)
{
    const ctype *u = typeUnqual(const_cast<ctype *>(t));
    return u && u->t_item == T_FTN;
}

void pointAddTargets(ptrnode *node, ptrset *set)
{
    if (!node || !set)
        return;
    if (!node->p_targets)
        node->p_targets = ptrset_create(pointNodeCmp);
    symbol *s = pointSymOf(node);
    const bool take_all = symIsPtrToFtn(node) || !s || pointIsUnion(node);
    each_node(set, [&](ptrnode *t) {
        symbol *ts = pointSymOf(t);
        // A data pointer does not take functions as targets.
        if (!take_all && ts && is_function_type(ts->s_type))
            return;
        ptrset_add(node->p_targets, reinterpret_cast<uintptr_t>(t));
    });
}

bool pointIsNullOnly(const ptrnode *node, uint32_t level)
{
    if (!node || level > 1 || !nullSym)
        return false;
    if (node->p_sym == nullSym)
        return true;
    if (ptrset_size(node->p_standsfor) != 1)
        return false;
    const ptrnode *only = node_at(node->p_standsfor, ptrset_first(node->p_standsfor));
    return only && only->p_sym == nullSym;
}

symbol *pointSymOf(ptrnode *node)
{
    if (!node)
        return nullptr;
    if (node->p_sym)
        return node->p_sym;
    symbol *last = nullptr, *found = nullptr;
    each_node(node->p_standsfor, [&](ptrnode *m) {
        if (found || !m->p_sym)
            return;
        last = m->p_sym;
        if (!((m->p_sym->s_flags & SF_ABSOLUTE) && m->p_sym->s_value == 0))
            found = m->p_sym;
    });
    return found ? found : last;
}

bool symIsPtrToFtn(ptrnode *node)
{
    symbol *s = pointSymOf(node);
    if (!s)
        return false;
    ctype *t = typeUnqual(s->s_type);
    while (t && t->t_item == T_ARRAY)
        t = typeUnqual(t->t_sub);
    if (!t || t->t_item != T_PTR)
        return false;
    ctype *target = typeUnqual(typeUnqual(t->t_sub));
    return target && target->t_item == T_FTN;
}

bool pointIsUnion(ptrnode *node)
{
    symbol *s = pointSymOf(node);
    ctype *t = s ? typeUnqual(s->s_type) : nullptr;
    return t && t->t_item == T_STRUCT && (t->t_flags & TF_UNION);
}

ptrnode *pointCopyOf(ptrnode *node, uint32_t level)
{
    if (!pointGraphCompleted || !node)
        return node;
    if (!node->p_contents) {
        ptrnode *c = pointnodeNew();
        c->p_addr = node;
        ptrset_destroy(c->p_standsfor);
        c->p_standsfor = ptrset_copy(node->p_targets);
        node->p_contents = c;
        if (!pointIsNullOnly(c, level))
            each_node(node->p_targets, [&](ptrnode *t) { pointAddTargets(c, t->p_targets); });
    }
    return node->p_contents;
}

void pointTargetsAtDepth(ptrset *set, ptrnode *node, uint32_t depth)
{
    if (!node)
        return;
    if (depth == 0) {
        ptrset_add(set, reinterpret_cast<uintptr_t>(node));
        return;
    }
    each_node(node->p_targets, [&](ptrnode *t) { pointTargetsAtDepth(set, t, depth - 1); });
}

bool pointAnyTargetFlag(ptrnode *node, uint64_t bits, bool needVastart)
{
    bool any = false;
    if (node)
        each_node(node->p_targets, [&](ptrnode *t) {
            if (t->p_sym && (t->p_sym->s_track & bits) && (!needVastart || t->p_sym->s_vastart))
                any = true;
        });
    return any;
}

ptrnode *pointMember(symbol *member, ptrnode *node, uint32_t level)
{
    if (!member || !member->s_ismemb) {
        DB_ASSERT(!"mp->s_ismemb");
        return node;
    }
    if (!node) {
        DB_ASSERT(!"sp");
        return node;
    }
    // All members of a union share the object's node.
    const ctype *st = member->s_struct;
    if ((st && (st->t_flags & TF_UNION)) || (st && st->t_tag && (st->t_tag->s_flags & SF_UNIONTAG)))
        return node;
    if (!pointGraphCompleted || node->p_sym) {
        if (!node->p_sym) {
            DB_ASSERT(!"sp->p_sym");
            return node;
        }
        symbol *inst = symStructMembers(node->p_sym, member->s_idx, member->s_struct, level);
        return inst ? symPoint(inst) : node;
    }
    ptrnode *pt = node->p_contents ? node->p_contents : node;
    auto key = std::make_pair(member, pt);
    ptrnode *&stored = (*member_nodes)[key];
    if (!stored) {
        stored = pointnodeNew();
        each_node(pt->p_targets, [&](ptrnode *t) {
            if (!t->p_sym) {
                DB_ASSERT(!"target has a symbol");
                return;
            }
            symbol *inst = symStructMembers(t->p_sym, member->s_idx, member->s_struct, level);
            if (inst)
                ptrset_add(stored->p_targets, reinterpret_cast<uintptr_t>(symPoint(inst)));
        });
        stored->p_targetsize = pointSize(stored);
    }
    if (!stored->p_addr) {
        ptrnode *a = pointnodeNew();
        a->p_contents = stored;
        ptrset_assign(a->p_standsfor, stored->p_targets);
        if (!pointIsNullOnly(a, level))
            each_node(a->p_standsfor, [&](ptrnode *s) { pointAddTargets(a, s->p_targets); });
        stored->p_addr = a;
    }
    return stored->p_addr;
}

const char *pointName(const ptrnode *node)
{
    if (!node)
        return sc_intern("");
    if (node->p_sym) {
        const char *n = node->p_sym->s_basename ? node->p_sym->s_basename : "";
        return sc_intern(n[0] == '_' ? n + 1 : n);
    }
    const bool targets = !ptrset_isEmpty(node->p_targets);
    std::string text = targets ? "->(" : "(";
    bool all = true, first = true;
    each_node(targets ? node->p_targets : node->p_standsfor, [&](ptrnode *m) {
        if (!all)
            return;
        const char *name = m->p_sym && m->p_sym->s_basename ? m->p_sym->s_basename : "";
        if (text.size() + (first ? 0 : 1) + std::string(name).size() > 16) {
            if (!first)
                text += ",";
            all = false;
            return;
        }
        if (!first)
            text += ",";
        text += name;
        first = false;
    });
    if (!all)
        text += "...";
    text += ")";
    return sc_intern(text.c_str());
}
