#include "support/dag.h"

#include <cstdlib>
#include <unordered_set>

#include "support/alert.h"
#include "support/memory.h"
#include "support/set.h"
#include "support/wexdebug.h"
#include "support/vector.h"

#define DAG_MODULE "support/dag"

static uint32_t node_serials;

static inline bool passes(const dag_arc *a, uint32_t mask) { return (a->kind & mask) == mask; }

static inline dag_arc *arc_at(vector *arcs, uint32_t i) { return static_cast<dag_arc *>(vec_get(arcs, i)); }

static inline dag_node *node_of(uint64_t m) { return reinterpret_cast<dag_node *>(m); }

static inline uint64_t member_of(dag_node *n) { return reinterpret_cast<uint64_t>(n); }

dag_universe *dag_createUniverse(dag_arc_cmp_fn cmp)
{
    auto *u = static_cast<dag_universe *>(mem_alloc(sizeof(dag_universe)));
    u->nodes = vec_create(DAG_MODULE, __LINE__);
    u->arc_cmp = cmp;
    return u;
}

vector *dag_universeNodes(dag_universe *u) { return u->nodes; }

void dag_destroyUniverse(dag_universe *u)
{
    if (!u)
        return;
    dag_clearArcs(u);
    vec_destroy(u->nodes);
    std::free(u);
}

dag_node *dag_addNode(dag_universe *u, void *data)
{
    auto *n = static_cast<dag_node *>(mem_alloc(sizeof(dag_node)));
    n->data = data;
    n->arcs = vec_create(DAG_MODULE, __LINE__);
    n->level = 1;
    n->universe = u;
    n->serial = ++node_serials;
    vec_append(u->nodes, n);
    return n;
}

static void drop_cache(dag_node *n)
{
    set_destroy(n->reach_set);
    n->reach_set = nullptr;
    vec_destroy(n->walk);
    n->walk = nullptr;
}

static void arc_free(dag_arc *a)
{
    a->target->in_degree--;
    std::free(a);
}

void dag_removeNode(dag_node *n)
{
    dag_universe *u = n->universe;
    vec_remove(u->nodes, n);
    u->changed = 1;
    // The node's own arcs go with it, so no target keeps counting them.
    for (uint32_t i = 0; i < vec_size(n->arcs); i++)
        arc_free(arc_at(n->arcs, i));
    vec_destroy(n->arcs);
    drop_cache(n);
    std::free(n);
}

static void check_universes(const dag_node *from, const dag_node *to)
{
    if (from->universe != to->universe)
        alert_printf("attempt to mix DAG universes");
}

// Index of the newest arc of from with that target, label and kind.
static int32_t find_arc(dag_node *from, dag_node *to, uint32_t label, uint32_t kind)
{
    for (uint32_t i = vec_size(from->arcs); i-- > 0;) {
        const dag_arc *a = arc_at(from->arcs, i);
        if (a->target == to && a->label == label && a->kind == kind)
            return static_cast<int32_t>(i);
    }
    return -1;
}

static void arcs_changed(dag_node *from)
{
    from->universe->changed = 1;
    from->state &= ~DAG_ARCS_SORTED;
}

int dag_addArc(dag_node *from, dag_node *to, uint32_t label, uint32_t kind, uint32_t flags)
{
    check_universes(from, to);
    int32_t i = find_arc(from, to, label, kind);
    if (i >= 0) {
        arc_at(from->arcs, static_cast<uint32_t>(i))->flags |= flags;
        return 0;
    }
    auto *a = static_cast<dag_arc *>(mem_alloc(sizeof(dag_arc)));
    a->target = to;
    a->source = from;
    a->kind = kind;
    a->label = label;
    a->flags = flags;
    vec_append(from->arcs, a);
    to->in_degree++;
    arcs_changed(from);
    return 1;
}

int dag_removeArc(dag_node *from, dag_node *to, uint32_t label, uint32_t kind)
{
    check_universes(from, to);
    int32_t i = find_arc(from, to, label, kind);
    if (i < 0)
        return 0;
    dag_arc *a = arc_at(from->arcs, static_cast<uint32_t>(i));
    vec_removeAt(from->arcs, static_cast<uint32_t>(i));
    arc_free(a);
    arcs_changed(from);
    return 1;
}

void dag_clearArcs(dag_universe *u)
{
    for (uint32_t i = 0; i < vec_size(u->nodes); i++) {
        auto *n = static_cast<dag_node *>(vec_get(u->nodes, i));
        for (uint32_t j = 0; j < vec_size(n->arcs); j++)
            std::free(arc_at(n->arcs, j));
        vec_clear(n->arcs);
        n->state = 0;
        n->in_degree = 0;
    }
    // Walks cached before the clear would still list the old successors.
    u->changed = 1;
}

int dag_cmpArcs(const void *left, const void *right)
{
    const dag_arc *l = *static_cast<dag_arc *const *>(left);
    const dag_arc *r = *static_cast<dag_arc *const *>(right);
    if (db_get_assert_mode() != DB_ASSERT_IGNORE && l->source != r->source)
        db_assert("(*left.arc)->source == (*rght.arc)->source", "support/dag", __LINE__);
    int diff = 0;
    dag_arc_cmp_fn cmp = l->source->universe->arc_cmp;
    if (cmp)
        diff = cmp(l->target, r->target, const_cast<dag_arc *>(l), const_cast<dag_arc *>(r));
    if (!diff && l->target->serial != r->target->serial)
        diff = l->target->serial < r->target->serial ? -1 : 1;
    if (!diff && l->label != r->label)
        diff = l->label < r->label ? -1 : 1;
    if (!diff && l->kind != r->kind)
        diff = l->kind < r->kind ? -1 : 1;
    // Two distinct arcs that compare equal would make the walk order depend
    // on the sort's tie handling.
    if (!diff && l != r && db_get_assert_mode() != DB_ASSERT_IGNORE)
        db_assert("diff || *left.arc == *rght.arc", "support/dag", __LINE__);
    return diff;
}

static void sort_arcs(dag_node *n)
{
    if (n->state & DAG_ARCS_SORTED)
        return;
    vec_sort(n->arcs, dag_cmpArcs);
    n->state |= DAG_ARCS_SORTED;
}

// Raises v's level above u's. In cycle mode the raise is carried on along v's
// arcs, guarded by the source's raising bit; an explicit stack keeps long
// cycles from exhausting the machine stack.
static void raise_level(dag_node *u, dag_node *v, uint32_t mask, bool cycle_mode, vector *frames)
{
    if (!cycle_mode) {
        if (v->level < u->level + 1)
            v->level = u->level + 1;
        return;
    }
    struct frame {
        dag_node *u, *v;
        uint32_t next_arc;
    };
    // Starts the raise of the arc u -> v; true when a frame was pushed.
    auto enter = [&](dag_node *from, dag_node *to) {
        if (from->state & DAG_RAISING)
            return;
        from->state |= DAG_RAISING;
        if (to->level < from->level + 1) {
            to->level = from->level + 1;
            auto *f = static_cast<frame *>(mem_alloc(sizeof(frame)));
            *f = {from, to, 0};
            vec_append(frames, f);
        } else {
            from->state &= ~DAG_RAISING;
        }
    };
    enter(u, v);
    while (vec_size(frames)) {
        auto *f = static_cast<frame *>(vec_last(frames));
        if (f->next_arc < vec_size(f->v->arcs)) {
            dag_arc *a = arc_at(f->v->arcs, f->next_arc++);
            if (passes(a, mask))
                enter(f->v, a->target);
            continue;
        }
        f->u->state &= ~DAG_RAISING;
        vec_pop(frames);
        std::free(f);
    }
}

// Leftover order: level, higher first, then serial, higher first; the walk
// takes leftovers from the end.
static int cmp_leftover(const void *a, const void *b)
{
    const dag_node *x = *static_cast<dag_node *const *>(a);
    const dag_node *y = *static_cast<dag_node *const *>(b);
    if (x->level != y->level)
        return x->level > y->level ? -1 : 1;
    if (x->serial != y->serial)
        return x->serial > y->serial ? -1 : 1;
    return 0;
}

// Each node is listed once: a node that a cycle made the walk take early is
// not appended again when its last predecessor is processed later.
vector *dag_topoSort(dag_node *s, uint32_t mask)
{
    set *to_visit = set_create(nullptr);
    set *reached = set_create(nullptr);
    set_add(to_visit, member_of(s));
    while (!set_isEmpty(to_visit)) {
        dag_node *x = node_of(set_min(to_visit));
        set_remove(to_visit, member_of(x));
        x->remaining = 0;
        x->level = 1;
        x->path_marks = 0;
        set_add(reached, member_of(x));
        sort_arcs(x);
        for (uint32_t i = 0; i < vec_size(x->arcs); i++) {
            dag_arc *a = arc_at(x->arcs, i);
            if (passes(a, mask) && !set_contains(reached, member_of(a->target)))
                set_add(to_visit, member_of(a->target));
        }
    }
    vector *nodes = set_toVector(reached);
    for (uint32_t i = 0; i < vec_size(nodes); i++) {
        auto *x = static_cast<dag_node *>(vec_get(nodes, i));
        for (uint32_t j = 0; j < vec_size(x->arcs); j++) {
            dag_arc *a = arc_at(x->arcs, j);
            if (passes(a, mask))
                a->target->remaining++;
        }
    }
    vec_destroy(nodes);

    vector *walk = vec_createSized(set_count(reached), DAG_MODULE, __LINE__);
    vector *stack = vec_create(DAG_MODULE, __LINE__);
    vector *frames = vec_create(DAG_MODULE, __LINE__);
    vector *leftover = nullptr;
    bool cycle_mode = false;
    vec_append(stack, s);
    for (;;) {
        if (!vec_size(stack)) {
            if (set_isEmpty(reached))
                break;
            if (!leftover) {
                leftover = set_toVector(reached);
                vec_sort(leftover, cmp_leftover);
                cycle_mode = true;
            }
            dag_node *next;
            do
                next = static_cast<dag_node *>(vec_pop(leftover));
            while (!set_contains(reached, member_of(next)));
            vec_append(stack, next);
        }
        auto *x = static_cast<dag_node *>(vec_pop(stack));
        if (!set_remove(reached, member_of(x)))
            continue;
        vec_append(walk, x);
        for (uint32_t i = 0; i < vec_size(x->arcs); i++) {
            dag_arc *a = arc_at(x->arcs, i);
            dag_node *t = a->target;
            if (!passes(a, mask) || t->remaining == 0)
                continue;
            t->remaining--;
            raise_level(x, t, mask, cycle_mode, frames);
            if (t->remaining == 0)
                vec_append(stack, t);
        }
    }
    vec_destroy(leftover);
    vec_destroy(frames);
    vec_destroy(stack);
    set_destroy(reached);
    set_destroy(to_visit);
    return walk;
}

static void refresh(dag_universe *u)
{
    if (!u->changed)
        return;
    for (uint32_t i = 0; i < vec_size(u->nodes); i++)
        drop_cache(static_cast<dag_node *>(vec_get(u->nodes, i)));
    u->changed = 0;
}

vector *dag_reachable(dag_node *n, uint32_t order, uint32_t mask)
{
    refresh(n->universe);
    if (!n->walk || n->walk_order != order || n->walk_mask != mask) {
        vec_destroy(n->walk);
        n->walk = dag_topoSort(n, mask);
        n->walk_order = order;
        n->walk_mask = mask;
    }
    if (order == 1)
        return vec_copy(n->walk, DAG_MODULE, __LINE__);
    uint32_t size = vec_size(n->walk);
    vector *r = vec_createSized(size ? size : 1, DAG_MODULE, __LINE__);
    for (uint32_t i = size; i-- > 0;)
        vec_append(r, vec_get(n->walk, i));
    return r;
}

int dag_isReachable(dag_node *n, dag_node *target, uint32_t mask)
{
    dag_universe *u = n->universe;
    refresh(u);
    if (!n->reach_set || n->reach_mask != mask) {
        for (uint32_t i = 0; i < vec_size(u->nodes); i++) {
            auto *x = static_cast<dag_node *>(vec_get(u->nodes, i));
            x->marks &= ~DAG_CYCLE_MARK;
            x->level = 1;
            x->path_marks = 0;
            x->remaining = 0;
        }
        vector *walk = dag_topoSort(n, mask);
        set *s = set_create(nullptr);
        for (uint32_t i = 0; i < vec_size(walk); i++)
            set_add(s, member_of(static_cast<dag_node *>(vec_get(walk, i))));
        vec_destroy(walk);
        set_destroy(n->reach_set);
        n->reach_set = s;
        n->reach_mask = mask;
    }
    return set_contains(n->reach_set, member_of(target));
}

vector *dag_successors(dag_node *n, uint32_t mask)
{
    vector *r = vec_create(DAG_MODULE, __LINE__);
    for (uint32_t i = 0; i < vec_size(n->arcs); i++) {
        dag_arc *a = arc_at(n->arcs, i);
        if (passes(a, mask))
            vec_append(r, a->target);
    }
    return r;
}

// Depth-first search for a node met again while it is on the search path.
// Every node so met is marked. The path receives the chain of arcs from the
// start down to the arc that closes the first cycle found: once a node has
// found a cycle, its later branches still mark nodes but add no arcs. Nodes
// whose search found no cycle are not searched again (the answer would be the
// same), and an explicit stack keeps deep graphs off the machine stack.
int dag_findCycle(dag_node *x, uint32_t mask, vector *path)
{
    struct frame {
        dag_node *node;
        uint32_t next_arc;
        bool found;
        bool records;   // may add its arc to the path
    };
    std::unordered_set<dag_node *> acyclic;
    vector *frames = vec_create(DAG_MODULE, __LINE__);
    vector *chain = vec_create(DAG_MODULE, __LINE__);   // the path's arcs, deepest first
    int result = 0;

    // The result of the search of one node, to the frame that asked for it
    // (none for the start node).
    auto report = [&](frame *parent, int found) {
        if (!parent) {
            result = found;
            return;
        }
        if (found) {
            if (!parent->found && parent->records && path)
                vec_append(chain, arc_at(parent->node->arcs, parent->next_arc - 1));
            parent->found = true;
        }
    };
    auto enter = [&](dag_node *n, frame *parent) {
        if (n->path_marks & DAG_PATH_MARK) {
            n->marks |= DAG_CYCLE_MARK;
            report(parent, 1);
            return;
        }
        if (acyclic.count(n)) {
            report(parent, 0);
            return;
        }
        n->path_marks |= DAG_PATH_MARK;
        auto *f = static_cast<frame *>(mem_alloc(sizeof(frame)));
        *f = {n, 0, false, !parent || (parent->records && !parent->found)};
        vec_append(frames, f);
    };

    enter(x, nullptr);
    while (vec_size(frames)) {
        auto *f = static_cast<frame *>(vec_last(frames));
        if (f->next_arc < vec_size(f->node->arcs)) {
            dag_arc *a = arc_at(f->node->arcs, f->next_arc++);
            if (passes(a, mask))
                enter(a->target, f);
            continue;
        }
        f->node->path_marks &= ~DAG_PATH_MARK;
        if (!f->found)
            acyclic.insert(f->node);
        vec_pop(frames);
        uint32_t depth = vec_size(frames);
        report(depth ? static_cast<frame *>(vec_get(frames, depth - 1)) : nullptr, f->found);
        std::free(f);
    }
    // Each arc goes in front of those found before it, and all of them in
    // front of what the path held already.
    for (uint32_t i = 0, n = vec_size(chain); i < n; i++)
        vec_insert(path, vec_get(chain, n - 1 - i), i);
    vec_destroy(chain);
    vec_destroy(frames);
    return result;
}
