// Pointer-target graph: nodes, the arc set, the member nodes and the
// completion rounds that solve the graph.
#include "codegen/front/pointgraph.h"

#include <algorithm>
#include <map>
#include <vector>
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
#include "codegen/front/main.h"
#include "codegen/front/decl.h"
#include "codegen/front/storage.h"
#include "support/bitset.h"
#include "support/hash.h"

// Builds and solves a graph of what each pointer may point to. Symbols get nodes through symPoint,
// and pointAddArc records assignments as arcs with a dereference degree on each side.
// pointGraphSolve then repeats pointGraphComplete, which pushes target sets along the arcs and
// enters new ones, until a round changes nothing. The flag pointGraphCompleted splits the life of
// the graph: before it, queries return plain symbol nodes and arcs are stored; after it, they
// build and cache derived nodes for contents, members and addresses. pointGraphInit must run
// first, since the serials, arc tables and point_nodes are shared by the rest.
symbol *nullSym;
// The nodes that pointGraphComplete walks. Creating a node does not enter it here; step 3 of a
// round adds the nodes that arcs write to.
ptrset *point_nodes;

static uint32_t node_serial;
static uint32_t arc_serial;
// Arcs by (source serial, destination serial, sdeg, ddeg): each constraint
// is entered once. The vector keeps them in the order they were entered.
static std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, pointarc *> *arc_index;
static vector *arc_list;
// Member nodes of a completed graph by (member, node).
static std::map<std::pair<symbol *, ptrnode *>, ptrnode *> *member_nodes;

// Slots hold node pointers, hence the double indirection. The higher serial sorts first, so sets
// list the newest node first, and the order does not depend on memory addresses.
int pointNodeCmp(const void *a, const void *b)
{
    const ptrnode *x = *static_cast<ptrnode *const *>(a);
    const ptrnode *y = *static_cast<ptrnode *const *>(b);
    return x->p_serial > y->p_serial ? -1 : x->p_serial < y->p_serial ? 1 : 0;
}

// Restarts both serials along with the tables. Nodes made before a call must not be mixed with
// later ones, because two nodes with the same serial compare as equal in the sets.
void pointGraphInit(void)
{
    node_serial = 0;
    arc_serial = 0;
    delete arc_index;
    arc_index = new std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, pointarc *>;
    arc_list = VEC_CREATE();
    delete member_nodes;
    member_nodes = new std::map<std::pair<symbol *, ptrnode *>, ptrnode *>;
    point_nodes = ptrset_create(pointNodeCmp);
    nullSym = nullptr;
}

ptrnode *pointnodeNew(void)
{
    ptrnode *n = static_cast<ptrnode *>(mem_alloc(sizeof(ptrnode)));
    *n = ptrnode{};
    // The increment comes first, so serials start at 1.
    n->p_serial = ++node_serial;
    n->p_standsfor = ptrset_create(pointNodeCmp);
    n->p_targets = ptrset_create(pointNodeCmp);
    n->p_list = VEC_CREATE();
    n->p_flags = flags_new();
    n->p_flags2 = flags_new();
    return n;
}

// Creates the node on first use and keeps it in the symbol, so a symbol has one node. That node
// stands for itself, which lets code that walks p_standsfor treat symbol nodes and set nodes
// alike.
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
    // Walks a vector taken from the set, so the callback may add to the same set. Nodes added that
    // way are not visited in this walk.
    vector *v = ptrset_toVector(s);
    for (uint32_t i = 0; i < vec_size(v); i++)
        f(static_cast<ptrnode *>(vec_get(v, i)));
    vec_destroy(v);
}

// Returns true only when the target was new, which apply_arc uses to detect progress. It does not
// filter functions as pointAddTargets does; callers that care must check first.
bool pointAddTarget(ptrnode *node, ptrnode *target)
{
    if (!node->p_targets)
        node->p_targets = ptrset_create(pointNodeCmp);
    node->p_hastargets = 1;
    return ptrset_add(node->p_targets, reinterpret_cast<uintptr_t>(target)) == 1;
}

// The degrees count dereferences. On the source side, 0 is the node itself, 1 its targets and 2
// the targets of those; on the destination side, 1 is the node itself and 2 its targets. So p = &x
// is (p, 1, x, 0), p = *q is (p, 1, q, 2) and *p = q is (p, 2, q, 1). Returns true only when a new
// arc was stored.
bool pointAddArc(ptrnode *dst, uint32_t ddeg, ptrnode *src, uint32_t sdeg)
{
    if (!dst || !src)
        return false;
    // Once the graph is complete no arc is stored, as no round would process it. The source's
    // targets are copied straight into the destination, the degrees are ignored, and the result is
    // false.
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
    // The key is built after a member was replaced by its owner, so the addresses of two members
    // of one object, at the same level, make a single arc.
    auto key = std::make_tuple(src->p_serial, dst->p_serial, sdeg, ddeg);
    if (arc_index->count(key))
        return false;
    pointarc *a = static_cast<pointarc *>(mem_alloc(sizeof(pointarc)));
    *a = pointarc{src, dst, sdeg, ddeg, ++arc_serial, 0};
    (*arc_index)[key] = a;
    vec_append(arc_list, a);
    return true;
}

bool pointAddCopyArc(ptrnode *dst, ptrnode *src, uint32_t sdeg) { return pointAddArc(dst, 1, src, sdeg); }

// This is the live list, not a copy: it grows as arcs are entered.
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
    // Functions are accepted by function pointers, by unions, which may hold either kind, and by
    // nodes for which no symbol can be found to judge by.
    const bool take_all = symIsPtrToFtn(node) || !s || pointIsUnion(node);
    each_node(set, [&](ptrnode *t) {
        symbol *ts = pointSymOf(t);
        // A data pointer does not take functions as targets.
        if (!take_all && ts && is_function_type(ts->s_type))
            return;
        ptrset_add(node->p_targets, reinterpret_cast<uintptr_t>(t));
    });
}

// True for the null symbol's own node, or for a node standing for exactly that one. A level above
// 1, or an unset nullSym, gives false.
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

// Picks one symbol to represent a node. A node without its own takes the newest symbol it stands
// for that is not absolute at address 0; if there are only such symbols, the oldest of them is
// returned. The result is null when no symbol is found.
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
    // Array levels are peeled off first, so a table of function pointers counts as a function
    // pointer too.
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

// Gives the node for what lies behind a pointer. It stands for the pointer's targets, and its own
// targets are the union of theirs. With p -> {q, r}, q -> {a} and r -> {b}, the result stands for
// {q, r} and points to {a, b}. It is built once, so targets added to the pointer later do not show
// up in it.
ptrnode *pointCopyOf(ptrnode *node, uint32_t level)
{
    if (!pointGraphCompleted || !node)
        return node;
    if (!node->p_contents) {
        ptrnode *c = pointnodeNew();
        c->p_addr = node;
        // The empty set made by pointnodeNew is released before a copy of the targets takes its
        // place.
        ptrset_destroy(c->p_standsfor);
        c->p_standsfor = ptrset_copy(node->p_targets);
        node->p_contents = c;
        // At level 0 or 1, a pointer whose only target is the null symbol gets contents without
        // targets.
        if (!pointIsNullOnly(c, level))
            each_node(node->p_targets, [&](ptrnode *t) { pointAddTargets(c, t->p_targets); });
    }
    return node->p_contents;
}

// Adds the nodes reached after exactly depth steps along target sets; nodes passed on the way are
// left out. Depth falls with each call, so a cycle of pointers cannot recurse forever.
void pointCollect(ptrset *set, ptrnode *node, uint32_t depth)
{
    if (!node)
        return;
    if (depth == 0) {
        ptrset_add(set, reinterpret_cast<uintptr_t>(node));
        return;
    }
    each_node(node->p_targets, [&](ptrnode *t) { pointCollect(set, t, depth - 1); });
}

// Looks at direct targets only. With needVastart, one and the same target must carry one of the
// bits and have s_vastart set.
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
    // A node with a symbol is one known object, so its member resolves to that object's instance
    // symbol even after completion. Only a completed node without a symbol needs the set
    // construction below.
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
    // A reference into the map: a missing key yields a null slot, and the assignment below fills
    // it for later calls.
    ptrnode *&stored = (*member_nodes)[key];
    if (!stored) {
        stored = pointnodeNew();
        // Collects the same member from each object the pointer may reach. If pt points to {s1,
        // s2}, the targets become the nodes of that member in s1 and in s2.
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
    // The caller gets a second node, linked to the first through p_contents. It stands for the
    // member instances themselves, and its targets are what those members may point to.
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

// A node with a symbol gives its name without one leading underscore. Other nodes list their
// targets after an arrow or, having none, the nodes they stand for.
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
        // Limits the text to 16 characters before the closing part. "->(" with abcdef and count
        // makes 15; adding x would need a comma and a letter, 17 in all, so the result is
        // "->(abcdef,count,...)".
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

// ---- address nodes and register sets ---------------------------------------------

ptrnode *symAddrPoint(symbol *sym)
{
    if (!sym)
        return nullptr;
    if (!pointGraphCompleted)
        return symPoint(sym);
    if (!sym->s_addrpoint) {
        ptrnode *a = pointnodeNew();
        ptrnode *self = symPoint(sym);
        pointAddTarget(a, self);
        // An address inside an object may be used to reach the rest of it, so the owner counts as
        // a target next to the member.
        if ((sym->s_flags & SF_MEMBER) && sym->s_owner)
            pointAddTarget(a, symPoint(sym->s_owner));
        // Ties the address back to the symbol, so pointCopyOf on this node returns the symbol's
        // node instead of building a new one.
        a->p_contents = self;
        const uint32_t size = typeSize(sym->s_type);
        // An unsized extern array may reach anywhere.
        a->p_targetsize = size == 0 && (sym->s_flags & SF_EXTERNONLY) ? 65535 : size;
        sym->s_addrpoint = a;
    }
    return sym->s_addrpoint;
}

ptrnode *pointAddrOf(ptrnode *node)
{
    if (!pointGraphCompleted || !node)
        return node;
    if (!node->p_addr) {
        // Without a symbol there is nothing to build an address from. Nodes made by pointCopyOf,
        // and the contents nodes inside pointMember, already had p_addr filled in there.
        if (!node->p_sym) {
            DB_ASSERT(!"pp->p_sym");
            return node;
        }
        node->p_addr = symAddrPoint(node->p_sym);
    }
    return node->p_addr;
}

// After completion the result is the union of the register sets of the direct targets, kept in the
// node. Once it is filled, later changes to the targets or their s_regs are not picked up.
reg_set pointRegSet(ptrnode *node)
{
    if (!pointGraphCompleted || !node)
        return rset_ofReg(87);
    if (!node->p_regs)
        each_node(node->p_targets, [&](ptrnode *t) {
            if (t->p_sym)
                bitset_unionWith(&node->p_regs, t->p_sym->s_regs);
        });
    return node->p_regs;
}

// ---- completion ---------------------------------------------------------------------

namespace {

// The type below qualified wrappers, function and array levels.
ctype *below_ftn_array(ctype *t)
{
    t = typeUnqual(t);
    while (t && (t->t_item == T_FTN || t->t_item == T_ARRAY))
        t = typeUnqual(t->t_sub);
    return t;
}

// True for a pointer, an array of pointers or a function returning a pointer. A null symbol gives
// false.
bool pointer_below(const symbol *s)
{
    const ctype *t = s ? below_ftn_array(s->s_type) : nullptr;
    return t && t->t_item == T_PTR;
}

// The type below qualified wrappers, pointer and array levels.
ctype *below_ptr_array(ctype *t)
{
    t = typeUnqual(t);
    while (t && (t->t_item == T_PTR || t->t_item == T_ARRAY))
        t = typeUnqual(t->t_sub);
    return t;
}

bool is_pointer(ctype *t)
{
    const ctype *u = typeUnqual(t);
    return u && u->t_item == T_PTR;
}

bool abs_at_zero(const symbol *s) { return s && (s->s_flags & SF_ABSOLUTE) && s->s_value == 0; }

bool copy_arcs_both_ways(ptrnode *a, ptrnode *b)
{
    // Both calls are made before the results are combined; joining them directly with || would
    // skip the second arc whenever the first was new.
    const bool one = pointAddCopyArc(a, b, 1);
    const bool two = pointAddCopyArc(b, a, 1);
    return one || two;
}

// Pointers that one pointer may point to share their targets.
bool merge_target_targets(ptrnode *n)
{
    std::vector<ptrnode *> pointers;
    ptrset *all = ptrset_create(pointNodeCmp);
    each_node(n->p_targets, [&](ptrnode *t) {
        symbol *ts = pointSymOf(t);
        if (ts && is_pointer(ts->s_type)) {
            pointers.push_back(t);
            ptrset_unionWith(all, t->p_targets);
        }
    });
    bool grew = false;
    for (ptrnode *p : pointers) {
        const uint32_t before = ptrset_size(p->p_targets);
        pointAddTargets(p, all);
        // Growth is measured by size because pointAddTargets may refuse functions. Comparing with
        // the union instead would report a change in each round and the solver would not settle.
        grew |= ptrset_size(p->p_targets) != before;
    }
    ptrset_destroy(all);
    return grew;
}

// Parameters of a function pointer and of the functions it may reach are
// one; so are the parameter blocks of its targets on one interrupt level.
bool link_function_pointer(ptrnode *n, symbol *s)
{
    const ctype *below = below_ptr_array(s->s_type);
    if (!below || below->t_item != T_FTN || !s->s_paramlist)
        return false;
    bool changed = false;
    std::vector<symbol *> targets;
    each_node(n->p_targets, [&](ptrnode *t) {
        if (t->p_sym)
            targets.push_back(t->p_sym);
    });
    for (uint32_t i = 0; i < vec_size(s->s_paramlist); i++) {
        symbol *p = static_cast<symbol *>(vec_get(s->s_paramlist, i));
        if (!is_pointer(p->s_type))
            continue;
        for (symbol *f : targets) {
            if ((f->s_flags & SF_ABSFAKE) || vec_size(f->s_paramlist) <= i)
                continue;
            symbol *fp = static_cast<symbol *>(vec_get(f->s_paramlist, i));
            changed |= copy_arcs_both_ways(symPoint(p), symPoint(fp));
        }
    }
    // Among targets active on the same level, the first one's frame and space are given to the
    // others. The frame symbols of the first must be ensured before they are copied. This sharing
    // is not counted as a change.
    for (uint32_t level = 0; level < 3; level++) {
        symbol *first = nullptr;
        for (symbol *f : targets) {
            if (!(f->s_levels & (1u << level)) || abs_at_zero(f))
                continue;
            if (!first) {
                first = f;
                symEnsureFrameSyms(first);
                continue;
            }
            f->s_frame[0] = first->s_frame[0];
            f->s_space = first->s_space;
        }
    }
    return changed;
}

int cmp_tag_serial(const void *a, const void *b)
{
    const symbol *x = *static_cast<symbol *const *>(a);
    const symbol *y = *static_cast<symbol *const *>(b);
    const uint32_t sx = x ? x->s_serial : 0, sy = y ? y->s_serial : 0;
    return sx < sy ? -1 : sx > sy ? 1 : 0;
}

// The entries {tag, instances} of an object sorted by the tag's serial.
std::vector<std::pair<symbol *, vector *>> instance_entries(const symbol *o)
{
    std::vector<std::pair<symbol *, vector *>> entries;
    // The vector is flat, alternating a tag with its list of instances, so it is read two slots at
    // a time.
    for (uint32_t i = 0; i + 1 < vec_size(o->s_instances); i += 2)
        entries.emplace_back(static_cast<symbol *>(vec_get(o->s_instances, i)),
                             static_cast<vector *>(vec_get(o->s_instances, i + 1)));
    // A missing tag counts as serial 0 and sorts to the front; entries with equal serials keep
    // their order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return cmp_tag_serial(&a.first, &b.first) < 0;
    });
    return entries;
}

// An object seen through two struct types: members at one position alias.
bool link_member_instances(symbol *s)
{
    symbol *o = s->s_owner;
    if (!o)
        return false;
    bool changed = false;
    auto entries = instance_entries(o);
    for (size_t i = 0; i < entries.size(); i++)
        for (size_t j = i + 1; j < entries.size(); j++) {
            vector *a = entries[i].second, *b = entries[j].second;
            // Members are paired by position, up to the shorter list. Pairs linked in an earlier
            // round are refused by pointAddArc and so no longer count as changes.
            const uint32_t n = std::min(vec_size(a), vec_size(b));
            for (uint32_t k = 0; k < n; k++)
                changed |= copy_arcs_both_ways(symPoint(static_cast<symbol *>(vec_get(a, k))),
                                               symPoint(static_cast<symbol *>(vec_get(b, k))));
        }
    return changed;
}

// A struct copied into another copies its members.
bool link_struct_copies(pointarc *a)
{
    symbol *ss = a->src->p_sym, *ds = a->dst->p_sym;
    if (!ss || !ds || !vec_size(ss->s_instances) || !vec_size(ds->s_instances))
        return false;
    auto src = instance_entries(ss), dst = instance_entries(ds);
    bool changed = false;
    for (size_t i = 0; i < src.size(); i++) {
        size_t j = i;
        while (j < dst.size() && dst[j].first && src[i].first && dst[j].first->s_serial < src[i].first->s_serial)
            j++;
        if (j >= dst.size())
            break;
        if (dst[j].first != src[i].first || dst[j].second == src[i].second)
            continue;
        vector *sm = src[i].second, *dm = dst[j].second;
        // When either object is, holds or returns a pointer, the copy is treated as aliasing and
        // the members are linked in both directions.
        const bool both = pointer_below(ss) || pointer_below(ds);
        const uint32_t n = std::min(vec_size(sm), vec_size(dm));
        for (uint32_t k = 0; k < n; k++) {
            ptrnode *from = symPoint(static_cast<symbol *>(vec_get(sm, k)));
            ptrnode *to = symPoint(static_cast<symbol *>(vec_get(dm, k)));
            changed |= pointAddCopyArc(to, from, 1);
            if (both)
                changed |= pointAddCopyArc(from, to, 1);
        }
    }
    return changed;
}

bool returns_pointer_function(const symbol *s)
{
    ctype *t = typeUnqual(s->s_type);
    while (t && t->t_item == T_PTR)
        t = typeUnqual(t->t_sub);
    return t && t->t_item == T_FTN && is_pointer(t->t_sub);
}

// The nodes are copied out, without duplicates, so apply_arc can add targets while looping over
// them.
std::vector<ptrnode *> collected(ptrnode *node, uint32_t depth)
{
    std::vector<ptrnode *> out;
    ptrset *set = ptrset_create(pointNodeCmp);
    pointCollect(set, node, depth);
    each_node(set, [&](ptrnode *n) { out.push_back(n); });
    ptrset_destroy(set);
    return out;
}

// One pass of an arc: what its sources may point to flows into its
// destinations. True when a target was added.
bool apply_arc(pointarc *a)
{
    if (a->ddeg < 1) {
        DB_ASSERT(!"ap->ddeg >= 1");
        return false;
    }
    // A plain copy or address arc depends only on its source's targets,
    // which only grow: unchanged since the last pass, it adds nothing.
    const bool plain = a->sdeg <= 1 && a->ddeg == 1;
    // An address arc has just one source, the node itself, so its count is fixed at 1 and it is
    // applied only once.
    const uint32_t now = a->sdeg == 0 ? 1 : ptrset_size(a->src->p_targets);
    if (plain && now == a->seen && now)
        return false;
    std::vector<ptrnode *> sources = a->sdeg == 0 ? std::vector<ptrnode *>{a->src} : collected(a->src, a->sdeg);
    std::vector<ptrnode *> dests = a->ddeg == 1 ? std::vector<ptrnode *>{a->dst} : collected(a->dst, a->ddeg - 1);
    bool added = false;
    for (ptrnode *d : dests) {
        // The null symbol receives no targets from direct assignments or from stores through one
        // pointer.
        if (a->ddeg <= 2 && pointIsNullOnly(d, 0))
            continue;
        const bool data = !symIsPtrToFtn(d) && !pointIsUnion(d);
        symbol *dsym = pointSymOf(d);
        for (ptrnode *s : sources) {
            symbol *ssym = pointSymOf(s);
            if (data && ssym && is_function_type(ssym->s_type))
                continue;
            if (!pointAddTarget(d, s))
                continue;
            added = true;
            // When the destination is a function returning a pointer, or a pointer to one, its
            // prototype and return value are linked with those of the new target. These arcs are
            // taken up in the next round.
            if (dsym && ssym && returns_pointer_function(dsym)) {
                copy_arcs_both_ways(symPoint(symFuncProto(dsym)), symPoint(symFuncProto(ssym)));
                copy_arcs_both_ways(symPoint(symRetval(dsym)), symPoint(symRetval(ssym)));
            }
        }
    }
    if (plain)
        a->seen = now;
    return added;
}

}    // namespace

// Drops functions from the targets of a node that is neither a function pointer nor a union. With
// strict, a pointer whose t_arith is 0 is also left as it is.
void pointFilterTargets(ptrnode *node, bool strict)
{
    if (!node || !node->p_targets || symIsPtrToFtn(node))
        return;
    symbol *s = pointSymOf(node);
    const ctype *t = s ? typeUnqual(s->s_type) : nullptr;
    if (t && t->t_item == T_STRUCT && (t->t_flags & TF_UNION))
        return;
    if (strict && t && t->t_item == T_PTR && t->t_arith == 0)
        return;
    ptrset *kept = ptrset_create(pointNodeCmp);
    each_node(node->p_targets, [&](ptrnode *x) {
        symbol *xs = pointSymOf(x);
        if (!(xs && is_function_type(xs->s_type)))
            ptrset_add(kept, reinterpret_cast<uintptr_t>(x));
    });
    node->p_targets = kept;
}

// Runs one round and returns true when another is needed. Step 1 enters arcs before the list is
// copied, so they are propagated in this round; arcs from steps 2 and 4 wait for the next.
bool pointGraphComplete(void)
{
    const uint32_t arcs_before = arc_serial;
    bool changed = false;

    // 1. Per node.
    std::vector<ptrnode *> vastart_blocks;
    each_node(point_nodes, [&](ptrnode *n) {
        symbol *s = n->p_sym;
        if (!s)
            return;
        if (pointer_below(s))
            changed |= merge_target_targets(n);
        changed |= link_function_pointer(n, s);
        if (s->s_flags & SF_MEMBER)
            changed |= link_member_instances(s);
        symbol *owner = s->s_owner;
        if (owner && is_function_type(owner->s_type) && owner->s_vastart && s->s_storage == STG_PARAM &&
            s->s_basename && s->s_basename[0] == '?')
            vastart_blocks.push_back(n);
    });
    // The collected '?' parameters of functions with s_vastart are linked pairwise. Three of them
    // give three pairs and up to six arcs.
    for (size_t i = 0; i < vastart_blocks.size(); i++)
        for (size_t j = i + 1; j < vastart_blocks.size(); j++)
            changed |= copy_arcs_both_ways(vastart_blocks[i], vastart_blocks[j]);

    // 2. Arc propagation, newest arcs first, until a pass adds nothing.
    std::vector<pointarc *> arcs;
    for (uint32_t i = vec_size(arc_list); i-- > 0;)
        arcs.push_back(static_cast<pointarc *>(vec_get(arc_list, i)));
    // With p = &x entered before q = p, the first pass visits q = p while p is still empty, then
    // gives x to p. The second pass carries x to q, and the third adds nothing and ends the loop.
    for (bool again = true; again;) {
        again = false;
        for (pointarc *a : arcs) {
            // The result can be ignored: new arcs are not in the copied list, but they raise
            // arc_serial, which makes the function ask for another round.
            link_struct_copies(a);
            if (apply_arc(a))
                again = changed = true;
        }
    }

    // 3. Every arc's destinations take part in completion.
    for (pointarc *a : arcs)
        pointCollect(point_nodes, a->dst, a->ddeg ? a->ddeg - 1 : 0);

    // 4. Dummy targets for pointer parameters that assembly code may pass,
    //    then the target facts of every node.
    each_node(point_nodes, [&](ptrnode *n) {
        symbol *s = n->p_sym;
        if (s && is_pointer(s->s_type) && (s->s_storage == STG_PARAM || s->s_storage == STG_AUTO) &&
            !(s->s_flags & SF_DUMMYTARGET) && s->s_owner && asmref_tab &&
            hash_haskey(asmref_tab, symCallName(s->s_owner)) && s->s_owner->s_paramlist &&
            vec_indexOf(s->s_owner->s_paramlist, s) != 0xFFFFFFFFu) {
            symbol *dummy = dummy_targetSym(typeSub(s->s_type), s->s_type, 0, 0);
            if (dummy)
                pointAddArc(n, 1, symPoint(dummy), 0);
            // Set even when no dummy was made, so a parameter is handled once and cannot keep the
            // rounds going.
            s->s_flags |= SF_DUMMYTARGET;
        }
        // Computed afresh in each round as the largest type size among the targets: sizes 2 and 6
        // give 6.
        n->p_targetsize = 0;
        n->p_hastargets = !ptrset_isEmpty(n->p_targets);
        each_node(n->p_targets, [&](ptrnode *t) {
            if (!t->p_sym)
                return;
            t->p_sym->s_track |= T_ADDR;
            n->p_targetsize = std::max(n->p_targetsize, typeSize(t->p_sym->s_type));
        });
    });
    // A constraint entered this round is not yet satisfied: another round
    // must take it.
    return changed || arc_serial != arcs_before;
}

// The hook runs before each round, including the last one, which finds nothing to do. The only
// result is true; a graph still changing in round 99 is reported and ends the run.
bool pointGraphSolve(void (*before_round)(void))
{
    for (unsigned round = 1;; round++) {
        if (before_round)
            before_round();
        if (!pointGraphComplete())
            return true;
        if (round >= 99) {
            alert_printf("Looping around pointGraphComplete()\n");
            alert_exit(1);
        }
    }
}

// Sets pointer sizes from the solved targets and returns the symbols whose size changed, in a new
// vector. Before completion that vector is empty.
vector *pointFixSizes(void)
{
    vector *resized = VEC_CREATE();
    if (!pointGraphCompleted)
        return resized;
    each_node(point_nodes, [&](ptrnode *n) {
        // pointer_below also rejects nodes without a symbol, so the type fetched next is sure to
        // be a pointer.
        if (ptrset_isEmpty(n->p_targets) || !pointer_below(n->p_sym))
            return;
        ctype *p = below_ftn_array(n->p_sym->s_type);
        const unsigned size = pointSize(n);
        if (size != p->t_size) {
            // The size is written into the type object itself, so whatever shares that object sees
            // the new size.
            p->t_size = size;
            vec_append(resized, n->p_sym);
        }
    });
    // Structs are laid out only after the pointer sizes are final, because the sizes and offsets
    // of their members depend on them.
    for (uint32_t i = 0; i < vec_size(pointer_structs); i++)
        typeLayout(static_cast<ctype *>(vec_get(pointer_structs, i)));
    return resized;
}
