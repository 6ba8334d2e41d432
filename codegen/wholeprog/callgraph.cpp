// The call graph: one node per function or function table, call arcs from
// caller to callee and argument arcs that keep a call's parameter area apart
// from the functions its arguments call; the walks from the roots (main and
// the interrupt functions of each level), the reach sets, and the reentrancy
// that recursion and sharing between levels force.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/reader.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/wholeprog/reports.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/alert.h"
#include "support/dag.h"
#include "support/memory.h"
#include "support/ptrset.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Builds and walks the call graph that the whole-program passes share. buildCallGraph clears the
// arcs of the last round, walks the statement trees for calls, adds the argument arcs, refills the
// reach sets and then marks recursive and shared functions, and its answer tells whether such a
// mark changed. The order matters, because each step reads the arcs or marks that the steps before
// it left. Nodes outlast a round through s_calls, while arcs and arg_pairs are made afresh. The
// walkers hand a callback the members below each root, with cur_walklevel and cur_intlevel set to
// the level of that root.
vector *ext_funcs;
// The last pair for which addArgArc made no arc because one function reaches the other.
symbol *isreached_record[2];
// A level mask and not a level number: 1 for main, 1 << n for interrupt level n. The walkers put
// it back to 1 when they finish.
uint32_t cur_walklevel = 1;

// The run-time helper that the target calls for an operator, or none (the
// high-end build codes no operator so).
symbol *target_helperCallee(symbol *caller, uint32_t level, const tnode *node);

namespace {
dag_universe *universe;
// The argument arcs by the direction in which they were stored, so a pair that add_ordered turned
// round stands here as {b, a}. It must be cleared together with the arcs, or addArgArc would take
// a pair for done that has no arc.
std::set<std::pair<symbol *, symbol *>> arg_pairs;
vector *newly_referenced;
// True while a walk hands out its first entry, so a callback can tell through cgFirstMember that a
// new root begins.
bool first_member;
symbol *walk_root_sym;    // the root of the walk in progress

symbol *sym_of(dag_node *n) { return static_cast<symbol *>(n->data); }

bool is_function(const symbol *s)
{
    ctype *t = s && s->s_type ? typeUnqual(s->s_type) : nullptr;
    return t && t->t_item == T_FTN;
}

// Compares by name, then kind, then label, and not by address, so the order of arcs does not
// depend on where the nodes were allocated.
int arc_order(dag_node *a, dag_node *b, dag_arc *x, dag_arc *y)
{
    if (int c = cmpCallName(sym_of(a), sym_of(b)))
        return c;
    if (x->kind != y->kind)
        return x->kind < y->kind ? -1 : 1;
    return x->label < y->label ? -1 : x->label > y->label ? 1 : 0;
}

ptrset *sym_set(void) { return ptrset_create(symSerialCmp); }

// A function that has no level mask yet counts as belonging to main, so callers get a nonzero
// mask.
uint32_t level_of(const symbol *fn) { return fn->s_levels ? fn->s_levels : 1; }

bool extern_only(const symbol *s) { return s->s_flags & SF_EXTERNONLY; }

// Runs over a vector of its own made from the target set, so a callback may add targets without
// disturbing the loop. Targets that carry no symbol are passed over, and a null pointer node or a
// missing set gives no calls.
template <class F> void each_target(ptrnode *p, F f)
{
    if (!p || !p->p_targets)
        return;
    vector *v = ptrset_toVector(p->p_targets);
    for (uint32_t i = 0; i < vec_size(v); i++)
        if (symbol *s = static_cast<ptrnode *>(vec_get(v, i))->p_sym)
            f(s);
    vec_destroy(v);
}

template <class F> void each_in(ptrset *s, F f)
{
    vector *v = ptrset_toVector(s);
    for (uint32_t i = 0; i < vec_size(v); i++)
        f(static_cast<symbol *>(vec_get(v, i)));
    vec_destroy(v);
}

// The pointer expression of a call through a pointer, or none.
ptrnode *call_pointer(const tnode *call)
{
    // A call through a pointer has a STAR as its left operand; the points-to node wanted is the
    // one of the expression below the STAR, whose targets are the possible callees.
    const tnode *f = call->t_left;
    if (!f || f->t_op != STAR || !f->t_left)
        return nullptr;
    return f->t_left->t_point;
}

symbol *direct_callee(const tnode *call)
{
    const tnode *f = call->t_left;
    return f && f->t_op == ID ? f->t_sym : nullptr;
}

bool is_call(const tnode *t) { return t->t_op == CALL || t->t_op == CALLZAP; }

// Adds the call arcs of one tree node, with the owning function as the context. A direct call
// gives one arc, a call through a pointer one arc for each function among its targets. The callee
// is taken as the copy for the caller's level, so that code at different levels leads to different
// copies where they exist.
tnode *call_arc_visitor(void *ctx, tnode *n, uint8_t, uint8_t, uint8_t used)
{
    auto *caller = static_cast<symbol *>(ctx);
    const uint32_t level = level_of(caller);
    // an operator that the target codes as a call of a run-time helper
    if (symbol *h = target_helperCallee(caller, level, n)) {
        callGraphNode(h);
        addCallArc(caller, h, false, 0);
    }
    if (!is_call(n))
        return n;
    // The mark stays on the node after the walk, while the argument used holds just during this
    // visit.
    if (used)
        n->t_flag |= NF_VALUSED;
    if (symbol *callee = direct_callee(n)) {
        callGraphNode(callee);
        addCallArc(caller, symIntlevelCopy(callee, level), used, 0);
    } else {
        // Arc flag 1 tells a call through a pointer from a direct one, which passes 0.
        each_target(call_pointer(n), [&](symbol *t) {
            if (!is_function(t))
                return;
            callGraphNode(t);
            addCallArc(caller, symIntlevelCopy(t, level), used, 1);
        });
    }
    return n;
}

// ---- argument arcs ---------------------------------------------------------------

tnode *arg_arc_visitor(void *ctx, tnode *n, uint8_t, uint8_t, uint8_t)
{
    if (!is_call(n))
        return n;
    auto *a = static_cast<symbol *>(ctx);
    if (symbol *b = direct_callee(n))
        addArgArc(a, symIntlevelCopy(b, level_of(a)), 0);
    else
        each_target(call_pointer(n), [&](symbol *t) {
            if (is_function(t))
                addArgArc(a, t, 1);
        });
    return n;
}

// The context handed to the visitor is the function being called and not the one that contains the
// call, so the arcs run from it to whatever its arguments call.
void walk_for(symbol *callee, tnode *t) { treeWalk(WALK_POST, callee, t, arg_arc_visitor, 0, 0, 1); }

// For a call such as f(1, g(2)), g runs while the parameters of f may already hold values, so f
// gets an argument arc to g. The callee needs a body here; without one there is no scan.
void call_args_scan(tnode *call, symbol *callee)
{
    if (!callee || !callee->s_func)
        return;
    // The argument list hangs either on a CALLARGS node to the right or on the call itself.
    tnode *q = call->t_right;
    vector *args = q && q->t_op == CALLARGS ? q->t_args : call->t_args;
    if (!vec_size(args))
        return;
    // An argument that is stored to something other than a register shows that the call fills a
    // parameter area in memory. When no argument does so, there is nothing to keep apart and the
    // scan ends.
    bool any = false;
    for (uint32_t i = 0; i < vec_size(args); i++) {
        auto *a = static_cast<tnode *>(vec_get(args, i));
        if (a && tnodeArity(a) == BINARY && a->t_left && a->t_left->t_op != REG)
            any = true;
    }
    if (!any)
        return;
    // The expression that yields the function's address can contain calls too, and they run as
    // part of the same call.
    if (call->t_left && call->t_left->t_op == STAR)
        walk_for(callee, call->t_left->t_left);
    for (uint32_t i = 0; i < vec_size(args); i++) {
        auto *a = static_cast<tnode *>(vec_get(args, i));
        if (!a)
            continue;
        // For an argument that is an assignment, the value on the right is searched and the
        // parameter on the left is not. A SEMI or a node without a right side is searched whole.
        walk_for(callee, a->t_op == SEMI || !tnodeHasRight(a) ? a : a->t_right);
    }
}

// Looks for calls at any depth of a statement and scans the arguments of each. Nested calls are
// met as nodes of their own, so f(g(h())) gives a scan for f and another for g.
tnode *arg_statement_visitor(void *, tnode *n, uint8_t, uint8_t, uint8_t)
{
    if (is_call(n)) {
        if (symbol *b = direct_callee(n))
            call_args_scan(n, b);
        else
            each_target(call_pointer(n), [&](symbol *t) {
                if (is_function(t))
                    call_args_scan(n, t);
            });
    } else if (n->t_op == CALLASSIGN && n->t_right && is_call(n->t_right)) {
        // The place that receives the result may need calls of its own: in a[g()] = f(), the
        // function f gets an argument arc to g.
        symbol *b = direct_callee(n->t_right);
        if (b && n->t_left)
            walk_for(b, n->t_left);
    }
    return n;
}

// Marks from an earlier search would read as recursion in check_roots, so they go before a new
// search starts.
void clear_cycle_marks(void)
{
    if (!universe)
        return;
    for (uint32_t i = 0; i < vec_size(universe->nodes); i++)
        static_cast<dag_node *>(vec_get(universe->nodes, i))->marks &= ~DAG_CYCLE_MARK;
}

void clear_path_marks(vector *path)
{
    for (uint32_t i = 0; i < vec_size(path); i++) {
        auto *a = static_cast<dag_arc *>(vec_get(path, i));
        a->source->marks &= ~DAG_CYCLE_MARK;
        a->target->marks &= ~DAG_CYCLE_MARK;
    }
}

// Adds the argument arc a -> b unless it closes a cycle; then b -> a.
// Answers the pair recorded.
std::pair<symbol *, symbol *> add_ordered(symbol *a, symbol *b, uint32_t flags)
{
    // Both symbols must have their nodes already; addArgArc checks this before it comes here.
    dag_node *na = a->s_calls->c_node, *nb = b->s_calls->c_node;
    dag_addArc(na, nb, 1, ARC_ARG, flags);
    vector *path = VEC_CREATE();
    const int cycle = dag_findCycle(na, 0, path);
    std::pair<symbol *, symbol *> rec{a, b};
    // The search has marked the nodes on its path, and these marks must not outlast the arc that
    // is taken out. With a -> b and b -> c stored, a request for c -> a closes a cycle, so a -> c
    // is stored in its place and the answer is {a, c}.
    if (cycle) {
        clear_path_marks(path);
        dag_removeArc(na, nb, 1, ARC_ARG);
        dag_addArc(nb, na, 1, ARC_ARG, flags);
        rec = {b, a};
    }
    vec_destroy(path);
    arg_pairs.insert(rec);
    return rec;
}

// ---- walks ------------------------------------------------------------------------------

bool is_root_walkable(symbol *r) { return r && r->s_calls && !extern_only(r); }

// Calls f for main with mask 1, then for the roots of each interrupt level n with mask 1 << n, so
// level 2 is passed as 4. Main comes first, and the callbacks that gather levels see the interrupt
// levels in rising order after it.
void each_root(void (*f)(symbol *root, uint32_t level, void *ctx), void *ctx)
{
    if (symbol *m = wp_main())
        if (is_root_walkable(m))
            f(m, 1, ctx);
    for (unsigned n = 1; n <= wp_numLevels(); n++) {
        vector *roots = wp_levelRoots(n);
        for (uint32_t i = 0; i < vec_size(roots); i++) {
            auto *r = static_cast<symbol *>(vec_get(roots, i));
            if (is_root_walkable(r))
                f(r, 1u << n, ctx);
        }
    }
}
}    // namespace

int cmpCallName(const symbol *a, const symbol *b) { return std::strcmp(symCallName(a), symCallName(b)); }

void callGraphReset(void)
{
    if (universe)
        dag_destroyUniverse(universe);
    universe = nullptr;
    arg_pairs.clear();
    ext_funcs = nullptr;
    newly_referenced = nullptr;
    isreached_record[0] = isreached_record[1] = nullptr;
    cur_walklevel = 1;
}

// Answers the symbol's node, making it at the first request along with the universe if there is
// none. Whether the node is a function or data is settled from the type at that moment and not
// looked at again, which is why a symbol with a body must already have a function node.
callnode *callGraphNode(symbol *sym)
{
    if (!sym)
        return nullptr;
    if (!universe)
        universe = dag_createUniverse(arc_order);
    if (sym->s_calls) {
        DB_ASSERT(!sym->s_func || (sym->s_calls->c_flags & CN_FUNCTION));
        return sym->s_calls;
    }
    auto *c = static_cast<callnode *>(mem_alloc(sizeof(callnode)));
    std::memset(c, 0, sizeof *c);
    c->c_sym = sym;
    c->c_flags = is_function(sym) ? CN_FUNCTION : CN_DATA;
    c->c_node = dag_addNode(universe, sym);
    c->c_usage = VEC_CREATE();
    c->c_reach = sym_set();
    c->c_argreach = sym_set();
    sym->s_calls = c;
    return c;
}

// Gives a function without a body its number in ext_funcs, counted from 1 because 0 means that the
// symbol is no such function. The first one is appended at index 0, so both s_idx and the answer
// are 1; asking again finds the same place.
uint32_t extFuncIndex(symbol *sym)
{
    if (!sym || sym->s_func || !is_function(sym))
        return 0;
    if (!ext_funcs)
        ext_funcs = VEC_CREATE();
    uint32_t i = vec_indexOf(ext_funcs, sym);
    if (i == 0xFFFFFFFFu) {
        callGraphNode(sym);
        i = vec_append(ext_funcs, sym);
        sym->s_idx = i + 1;
    }
    return i + 1;
}

// Answers 1 when the arc is new and 0 when it exists already or cannot be made. The callee must
// have a node, while the caller gets one here.
int addCallArc(symbol *caller, symbol *callee, bool value_used, uint32_t arc_flags)
{
    if (!callee || !callee->s_calls || !caller)
        return 0;
    callGraphNode(caller);
    if (value_used || (typeQualMask(callee->s_type) & QUAL_MINVQM)) {
        callee->s_calls->c_flags |= CN_VALUSED;
        callee->s_flags |= SF_PTRREACHED;
    }
    extFuncIndex(callee);
    // Counts each request, so a second call of the same function raises the use count even though
    // dag_addArc then adds nothing.
    callee->s_usecount++;
    if (!dag_addArc(caller->s_calls->c_node, callee->s_calls->c_node, 1, ARC_CALL, arc_flags))
        return 0;
    // A function table or pointer has parameters of its own, which are tied to those of the target
    // by position. The counts must agree: with two on one side and three on the other, nothing is
    // tied. A repeated arc has already returned above, so the ties are made once per arc.
    if ((caller->s_calls->c_flags & CN_DATA) && caller->s_paramlist && callee->s_paramlist &&
        vec_size(caller->s_paramlist) == vec_size(callee->s_paramlist))
        for (uint32_t i = 0; i < vec_size(caller->s_paramlist); i++)
            pointAddArc(symPoint(static_cast<symbol *>(vec_get(callee->s_paramlist, i))), 1,
                        symPoint(static_cast<symbol *>(vec_get(caller->s_paramlist, i))), 1);
    return 1;
}

bool funcReaches(const symbol *from, const symbol *to)
{
    // Reads the stored set and walks nothing, so the answer is as fresh as the last fill_reach of
    // from.
    return from && to && from->s_calls && ptrset_contains(from->s_calls->c_reach, reinterpret_cast<uintptr_t>(to));
}

// Keeps the parameter area of a apart from b. When the arc can be stored as a -> b, that is all.
// When the order had to be turned round, now or earlier, a is paired with the functions that b
// reaches as well, one by one.
void addArgArc(symbol *a, symbol *b, uint32_t through_pointer)
{
    if (!a || !b || a == b || ((a->s_flags & SF_ABSOLUTE) && a->s_value == 0))
        return;
    if (!a->s_calls || !b->s_calls)
        return;
    // Where one function calls the other, directly or through others, no argument arc is made and
    // the pair is just noted.
    if (a->s_func && b->s_func && (funcReaches(a, b) || funcReaches(b, a))) {
        isreached_record[0] = a;
        isreached_record[1] = b;
        return;
    }
    if (arg_pairs.count({a, b}))
        return;
    if (!arg_pairs.count({b, a})) {
        // A first member other than a means that add_ordered stored b -> a, and the loop below
        // must still run.
        if (add_ordered(a, b, through_pointer).first == a)
            return;
    }
    each_in(b->s_calls->c_reach, [&](symbol *d) {
        // A pair known in either direction is settled already; adding it again could store both
        // directions at once.
        if (d == a || d == b || !d->s_calls || arg_pairs.count({d, b}) || arg_pairs.count({b, d}))
            return;
        add_ordered(a, d, through_pointer);
    });
}

bool reentrancyAllowed(void) { return data_stack_model & (STACK_REENTRANT | STACK_AUTOHYBRID); }

bool ownerIsReentrant(const symbol *sym)
{
    // Starts at the owner, so a mark on the symbol itself does not count. A null symbol, or one
    // without an owner, answers false.
    for (const symbol *o = sym ? sym->s_owner : nullptr; o; o = o->s_owner)
        if (o->s_track & TR_REENTRANT)
            return true;
    return false;
}

// Passes the members below a root to the callback, as the copies for cur_walklevel, with their
// level in the walk less one. A direct caller must therefore set cur_walklevel first if it wants
// another level than main.
void forEachBelowRoot(symbol *root, cg_callback cb, uint16_t kinds)
{
    if (!root || !root->s_calls)
        return;
    vector *walk = dag_reachable(root->s_calls->c_node, 1, ARC_CALL);
    for (uint32_t i = 0; i < vec_size(walk); i++) {
        auto *n = static_cast<dag_node *>(vec_get(walk, i));
        symbol *s = symIntlevelCopy(sym_of(n), cur_walklevel);
        if (s->s_calls && (s->s_calls->c_flags & kinds))
            cb(s, int(n->level) - 1);
        // Dropped after the first entry even if the kinds filter kept that entry from the
        // callback.
        first_member = false;
    }
    vec_destroy(walk);
}

namespace {
struct walk_req {
    cg_callback cb;
    uint16_t kinds;
};
// The level and root are set before the walk, because callbacks such as addLevelMask read them
// instead of getting them as arguments.
void walk_root(symbol *root, uint32_t level, void *ctx)
{
    auto *w = static_cast<walk_req *>(ctx);
    cur_walklevel = level;
    cur_intlevel = level;
    first_member = true;
    walk_root_sym = root;
    forEachBelowRoot(root, w->cb, w->kinds);
}
}    // namespace

bool cgFirstMember(void) { return first_member; }
symbol *cgWalkRoot(void) { return walk_root_sym; }

// A member reached from several roots is passed once for each of them, so the callback must bear
// repeats. The interrupt level of the caller is kept and put back, since walk_root overwrites it.
void forEachCallGraphMember(cg_callback cb)
{
    const uint32_t keep = cur_intlevel;
    walk_req w{cb, CN_FUNCTION | CN_DATA};
    each_root(walk_root, &w);
    cur_walklevel = 1;
    cur_intlevel = keep;
}

void forEachCallGraphFunc(cg_callback cb)
{
    const uint32_t keep = cur_intlevel;
    walk_req w{cb, CN_FUNCTION};
    each_root(walk_root, &w);
    cur_walklevel = 1;
    cur_intlevel = keep;
}

// Meant for a pass of its own before addLevelMask: clearing and adding in one walk would wipe out
// the bits that an earlier root had given.
void clearLevelMask(symbol *sym, int) { sym->s_levels = 0; }

// Gathers a bit for each level that reaches the symbol, while s_ointlevel keeps just the last one.
// A symbol reached from main and from level 2 ends with s_levels 1 | 4 = 5 and s_ointlevel 4.
void addLevelMask(symbol *sym, int)
{
    sym->s_levels = uint16_t(sym->s_levels | cur_walklevel);
    sym->s_ointlevel = uint16_t(cur_walklevel);
}

void queueNewlyReferenced(symbol *sym, int)
{
    if (!(sym->s_flags & SF_NOTCOUNTED))
        return;
    // Clearing the flag is what keeps the symbol from being queued again when another root or a
    // later round meets it.
    sym->s_flags &= ~uint64_t(SF_NOTCOUNTED);
    if (!newly_referenced)
        newly_referenced = VEC_CREATE();
    vec_addUnique(newly_referenced, sym);
}

vector *newlyReferenced(void) { return newly_referenced; }

void checkReentrantCall(symbol *fn, int)
{
    if (!fn->s_calls || (fn->s_track & TR_REENTRANT) || !fn->s_partners || ptrset_isEmpty(fn->s_partners))
        return;
    symbol *hit = nullptr;
    each_in(fn->s_calls->c_reach, [&](symbol *s) {
        // The loop cannot stop early, so the test of hit keeps the first partner found, and one
        // message is given for the function whatever the number of partners it reaches.
        if (!hit && ptrset_contains(fn->s_partners, reinterpret_cast<uintptr_t>(s)))
            hit = s;
    });
    if (hit)
        alert_msg_nls(1481, symName(fn), symName(hit));
}

// Follows a type down to the function type in it and marks the symbol that has the type. For an
// array of pointers to functions the loop goes from array to pointer to function, and then marks
// the array symbol, as that is what the calls go through.
void markReentrant(symbol *sym, ctype *t)
{
    std::unordered_set<const ctype *> seen;
    symbol *s = sym;
    while (t && s && seen.insert(t).second) {
        if ((typeQualMask(s->s_type) & QUAL_MINVQM) || (s->s_owner && (typeQualMask(s->s_owner->s_type) & QUAL_MINVQM)))
            minvqm_mode |= 1;
        ctype *u = typeUnqual(t);
        if (!u)
            return;
        if (u->t_item == T_FTN) {
            if (s->s_track & TR_EXCLUDED)
                return;
            if (is_function(s)) {
                funcSetReentrant(s);
            } else {
                // A pointer or table has no function record to change, so the track bit and the
                // program-wide flag are set directly.
                s->s_track |= TR_REENTRANT;
                any_reentrant = 1;
            }
            return;
        }
        if (u->t_item == T_PTR || u->t_item == T_ARRAY) {
            t = u->t_sub;
            continue;
        }
        if (u->t_item == T_STRUCT) {
            // Members are walked for the same symbol.
            for (uint32_t i = 0; i < vec_size(u->t_list); i++) {
                auto *m = static_cast<symbol *>(vec_get(u->t_list, i));
                if (m && m->s_type && !seen.count(m->s_type))
                    markReentrant(s, m->s_type);
            }
        }
        return;
    }
}

// ---- building -----------------------------------------------------------------------------

namespace {
// Cleared at the start of buildCallGraph and returned at its end, so marks must be set through
// set_reentrant and set_recursive to be noticed.
bool changed_reentrancy;

void set_reentrant(symbol *f)
{
    // a run-time helper keeps its one parameter block: each interrupt level
    // calls a copy of its own
    if (f->s_flags & SF_RTHELPER)
        return;
    if (funcSetReentrant(f))
        changed_reentrancy = true;
}

void set_recursive(symbol *f)
{
    if (funcSetRecursive(f))
        changed_reentrancy = true;
}

// The functions of the program followed by the external ones, without doubles. The vector belongs
// to the caller.
vector *all_functions(void)
{
    vector *v = VEC_CREATE();
    vec_appendAll(v, lex_functions);
    for (uint32_t i = 0; i < vec_size(ext_funcs); i++)
        vec_addUnique(v, vec_get(ext_funcs, i));
    return v;
}

// A call through a pointer is coded once for all of its targets, so they must agree on how they
// take their frames. If p may point to f, which is reentrant, and to g, which is not, both are
// made reentrant.
void mixed_targets(void)
{
    if (!point_nodes)
        return;
    vector *nodes = ptrset_toVector(point_nodes);
    for (uint32_t i = 0; i < vec_size(nodes); i++) {
        auto *p = static_cast<ptrnode *>(vec_get(nodes, i));
        if (!p->p_targets || ptrset_size(p->p_targets) < 2 || !symIsPtrToFtn(p))
            continue;
        std::vector<symbol *> funcs;
        bool some = false, not_all = false;
        each_target(p, [&](symbol *t) {
            t->s_track |= T_ADDR;
            // Helpers neither take part in the comparison nor get the mark.
            if (!is_function(t) || (t->s_flags & SF_HELPER))
                return;
            funcs.push_back(t);
            (t->s_track & TR_REENTRANT ? some : not_all) = true;
        });
        if (some && not_all)
            for (symbol *f : funcs)
                set_reentrant(f);
    }
    vec_destroy(nodes);
}

// Takes the targets of the function's own arcs and all that they call. Targets of call arcs go to
// c_reach, those of argument arcs to c_argreach, and from there on just call arcs are followed.
// The function itself turns up in c_reach only if some call path leads back to it.
void fill_reach(symbol *fn)
{
    callnode *c = fn->s_calls;
    ptrset_clear(c->c_reach);
    ptrset_clear(c->c_argreach);
    const uint32_t level = level_of(fn);
    for (uint32_t i = 0; i < vec_size(c->c_node->arcs); i++) {
        auto *a = static_cast<dag_arc *>(vec_get(c->c_node->arcs, i));
        if (!(a->kind & ARC_CALL) && !(a->kind & ARC_ARG))
            continue;
        vector *walk = dag_reachable(a->target, 1, ARC_CALL);
        ptrset *into = (a->kind & ARC_CALL) ? c->c_reach : c->c_argreach;
        for (uint32_t k = 0; k < vec_size(walk); k++)
            ptrset_add(into, reinterpret_cast<uintptr_t>(symIntlevelCopy(sym_of(static_cast<dag_node *>(vec_get(walk, k))), level)));
        vec_destroy(walk);
    }
}

// Recursion and sharing below the roots. Every root is searched for call
// cycles, an interrupt root as well as main: a cycle reached only from an
// interrupt function would otherwise keep a static frame.
void check_roots(void)
{
    clear_cycle_marks();
    std::vector<std::pair<symbol *, uint32_t>> roots;
    symbol *m = wp_main();
    if (m && is_root_walkable(m))
        roots.push_back({m, 1});
    for (unsigned n = 1; n <= wp_numLevels(); n++) {
        vector *list = wp_levelRoots(n);
        for (uint32_t i = 0; i < vec_size(list); i++) {
            auto *r = static_cast<symbol *>(vec_get(list, i));
            if (!r)
                continue;
            if (!r->s_calls)
                alert_msg_nls(4);
            if (is_root_walkable(r))
                roots.push_back({r, 1u << n});
        }
    }
    // All roots are searched before the first mark is read, because a cycle may be found from one
    // root and its functions met in the walk of another.
    for (auto &r : roots)
        dag_findCycle(r.first->s_calls->c_node, ARC_CALL, nullptr);
    std::unordered_set<symbol *> seen;
    for (size_t i = 0; i < roots.size(); i++) {
        vector *walk = dag_reachable(roots[i].first->s_calls->c_node, 1, ARC_CALL);
        for (uint32_t k = 0; k < vec_size(walk); k++) {
            auto *n = static_cast<dag_node *>(vec_get(walk, k));
            symbol *s = sym_of(n);
            // insert fails when an earlier root reached the same symbol. If main calls f and a
            // level 1 interrupt function calls it too, the walk of main enters f and the second
            // walk finds it shared.
            const bool shared = !seen.insert(s).second;
            if (!is_function(s))
                continue;
            if (n->marks & DAG_CYCLE_MARK) {
                // Recursion needs a stack that allows it, a qualifier on the function, or an
                // earlier recursive mark; otherwise it is reported, once for the function. A
                // function on a cycle is not tested for sharing as well.
                if (reentrancyAllowed() || (typeQualMask(s->s_type) & QUAL_REENTRANT) || (s->s_track & TR_RECURSIVE)) {
                    set_recursive(s);
                } else {
                    symSetMsgPosIfKnown(s);
                    alert_msg_once(1089, symName(s));
                }
            } else if (shared && i > 0 && reentrancyAllowed()) {
                set_reentrant(s);
            }
        }
        vec_destroy(walk);
    }
}

// Evens out the marks between a pointer variable and the functions it may point to. The pointer
// gathers bits from target to target, and each target gets those gathered so far. Recursive goes
// before reentrant, so a target that lacks both is set recursive when both bits are there.
void pointer_flags(void)
{
    if (!point_nodes)
        return;
    vector *nodes = ptrset_toVector(point_nodes);
    for (uint32_t i = 0; i < vec_size(nodes); i++) {
        auto *p = static_cast<ptrnode *>(vec_get(nodes, i));
        symbol *v = p->p_sym;
        if (!v || is_function(v) || !symIsPtrToFtn(p))
            continue;
        each_target(p, [&](symbol *t) {
            if (!is_function(t))
                return;
            const uint64_t both = TR_REENTRANT | TR_RECURSIVE;
            const uint64_t bits = (v->s_track | t->s_track) & both;
            if ((bits & TR_RECURSIVE) && !(t->s_track & TR_RECURSIVE))
                set_recursive(t);
            else if ((bits & TR_REENTRANT) && !(t->s_track & TR_REENTRANT))
                set_reentrant(t);
            v->s_track |= bits;
        });
    }
    vec_destroy(nodes);
}
}    // namespace

// Runs one round and answers true when it changed a reentrancy mark. It may be called again and
// again: nodes are kept and the arcs are made anew.
bool buildCallGraph(void)
{
    changed_reentrancy = false;
    const uint32_t keep_level = cur_intlevel;
    mixed_targets();
    // The universe is emptied of arcs and not replaced, because the symbols still point to their
    // nodes through s_calls.
    if (universe)
        dag_clearArcs(universe);
    else
        universe = dag_createUniverse(arc_order);
    arg_pairs.clear();
    // Must follow the clearing, or the arcs it adds would be lost.
    wp_extraArcs();
    vector *funcs = all_functions();
    for (uint32_t i = 0; i < vec_size(funcs); i++) {
        auto *f = static_cast<symbol *>(vec_get(funcs, i));
        f = symIntlevelCopy(f, level_of(f));
        callGraphNode(f);
        funcrec *fr = f->s_func;
        if (fr) {
            cur_intlevel = level_of(f);
            for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
                auto *t = static_cast<tnode *>(vec_get(fr->f_trees, k));
                // The walk answers the tree to keep, which may differ from the one passed in, so
                // it is stored back in its place.
                vec_set(fr->f_trees, treeWalk(WALK_POST, f, t, call_arc_visitor, 0, 0, 0), k);
            }
        }
        // More than one bit in the mask means that one level can interrupt the function while
        // another runs it: 5 has two bits, main and level 2. Its direct callees are exposed in the
        // same way and are marked with it.
        if (reentrancyAllowed() && __builtin_popcount(level_of(f)) > 1) {
            set_reentrant(f);
            vector *succ = dag_successors(f->s_calls->c_node, ARC_CALL);
            for (uint32_t k = 0; k < vec_size(succ); k++) {
                symbol *c = sym_of(static_cast<dag_node *>(vec_get(succ, k)));
                if (is_function(c))
                    set_reentrant(c);
            }
            vec_destroy(succ);
        }
    }
    cur_intlevel = keep_level;
    // The walks from the roots need the complete call arcs, so they start when the loop over all
    // functions is done.
    forEachCallGraphMember(queueNewlyReferenced);
    // Functions below several roots are scanned more than once; arg_pairs keeps this from adding
    // their arcs again. The reach sets are refilled later, so addArgArc reads them here as they
    // stood before this round.
    forEachCallGraphFunc([](symbol *f, int) {
        funcrec *fr = f->s_func;
        if (!fr)
            return;
        for (uint32_t k = 0; k < vec_size(fr->f_trees); k++)
            treeWalk(WALK_POST, f, static_cast<tnode *>(vec_get(fr->f_trees, k)), arg_statement_visitor, 0, 0, 0);
    });
    for (uint32_t i = 0; i < vec_size(funcs); i++) {
        auto *f = static_cast<symbol *>(vec_get(funcs, i));
        if (f->s_func && f->s_calls)
            fill_reach(f);
    }
    vec_destroy(funcs);
    check_roots();
    pointer_flags();
    cur_intlevel = keep_level;
    return changed_reentrancy;
}

// The graph on the trace file: one line per function with a body, its levels,
// reentrancy, arcs and reach set.
void callGraphTrace(vector *functions)
{
    if (!debug_word)
        return;
    for (uint32_t i = 0; i < vec_size(functions); i++) {
        auto *f = static_cast<symbol *>(vec_get(functions, i));
        if (!f->s_calls)
            continue;
        std::string line = std::string("callgraph ") + symCallName(f) + " levels=" + std::to_string(f->s_levels);
        // Just the stronger word is printed when both marks are set.
        if (f->s_track & TR_RECURSIVE)
            line += " recursive";
        else if (f->s_track & TR_REENTRANT)
            line += " reentrant";
        std::string calls, args;
        dag_node *n = f->s_calls->c_node;
        for (uint32_t k = 0; k < vec_size(n->arcs); k++) {
            auto *a = static_cast<dag_arc *>(vec_get(n->arcs, k));
            (a->kind == ARC_CALL ? calls : args) += std::string(" ") + symCallName(sym_of(a->target));
        }
        line += " calls:" + calls + " args:" + args + " reach:";
        each_in(f->s_calls->c_reach, [&](symbol *s) { line += std::string(" ") + symCallName(s); });
        db_printf("%s\n", line.c_str());
    }
}

bool isLeafFunction(symbol *sym)
{
    if (!is_function(sym) || sym->s_class == TYPENAME)
        return false;
    DB_ASSERT(sym->s_calls && sym->s_calls->c_node && sym->s_calls->c_node->arcs);
    // Argument arcs count as well as call arcs, so a function that has just an argument arc is no
    // leaf.
    return !sym->s_calls || !vec_size(sym->s_calls->c_node->arcs);
}

// The walks from the roots are cached per node: a round whose graph changed
// takes them afresh.
void callGraphRecompute(void)
{
    auto again = [](symbol *root) {
        if (!root || !root->s_calls)
            return;
        dag_node *n = root->s_calls->c_node;
        vec_destroy(n->walk);
        n->walk = nullptr;
        // The vector handed back is not wanted; the call is made for the walk it leaves in the
        // node.
        vec_destroy(dag_reachable(n, 1, ARC_CALL));
    };
    again(wp_main());
    for (unsigned n = 1; n <= wp_numLevels(); n++) {
        vector *roots = wp_levelRoots(n);
        for (uint32_t i = 0; i < vec_size(roots); i++)
            again(static_cast<symbol *>(vec_get(roots, i)));
    }
}

// Whatever depends on a changed symbol: the function itself, the function
// that encloses it, and every user of a user, so all of them are optimised
// again.
void collectReferenced(vector *list, symbol *sym)
{
    // Works through a stack of its own in place of recursion, and seen lets each symbol be handled
    // once, so symbols that use each other do not loop.
    std::vector<symbol *> pending{sym};
    std::unordered_set<symbol *> seen;
    while (!pending.empty()) {
        symbol *s = pending.back();
        pending.pop_back();
        if (!s || !seen.insert(s).second)
            continue;
        if (is_function(s) && s->s_usecount)
            vec_addUnique(list, s);
        // The nearest enclosing function is enough, since its own owners are looked at when its
        // turn comes.
        for (symbol *o = s->s_owner; o; o = o->s_owner)
            if (is_function(o)) {
                pending.push_back(o);
                break;
            }
        for (uint32_t i = 0; i < vec_size(s->s_usedby); i++) {
            auto *u = static_cast<symbol *>(vec_get(s->s_usedby, i));
            // A user that is in the list already is taken as followed, including one that an
            // earlier call with the same list put there.
            if (vec_indexOf(list, u) != 0xFFFFFFFFu)
                continue;
            vec_append(list, u);
            pending.push_back(u);
        }
    }
}
