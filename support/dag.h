// Directed graphs (call graphs, block graphs) whose arcs carry a kind word:
// every walk follows only the arcs whose kind holds all bits of a mask, so one
// graph holds several relations. Topological walks from a node are cached per
// node until the graph changes.
#ifndef WEX_C_COMMON_DAG_H
#define WEX_C_COMMON_DAG_H

#include <cstdint>

struct vector;
struct set;
struct dag_node;
struct dag_arc;

// Orders two arcs of one node: their targets, then the arcs themselves.
typedef int (*dag_arc_cmp_fn)(dag_node *left_target, dag_node *right_target, dag_arc *left,
                              dag_arc *right);

// Set in dag_node::marks on a node that dag_findCycle found on a cycle.
#define DAG_CYCLE_MARK 0x8000u
#define DAG_PATH_MARK 0x8000u

// dag_node::state bits
#define DAG_ARCS_SORTED 0x1u
#define DAG_RAISING 0x2u

struct dag_universe {
    vector *nodes;          // in creation order
    uint8_t changed;        // cached walks are stale while set
    dag_arc_cmp_fn arc_cmp;
};

struct dag_node {
    void *data;             // the caller's payload
    vector *arcs;           // outgoing dag_arc records
    uint32_t level;         // depth left by the latest walk
    uint32_t marks;         // DAG_CYCLE_MARK
    uint32_t in_degree;     // arcs of any kind pointing here
    dag_universe *universe;
    uint32_t path_marks;    // DAG_PATH_MARK while on dag_findCycle's path
    set *reach_set;         // cached by dag_isReachable, or null
    uint32_t reach_mask;
    vector *walk;           // cached by dag_reachable, or null
    uint32_t walk_mask;
    uint32_t walk_order;
    uint32_t serial;        // final tie-break of every order
    uint32_t remaining;     // unprocessed predecessors during a walk
    uint8_t state;          // DAG_ARCS_SORTED, DAG_RAISING
};

struct dag_arc {
    dag_node *target;
    dag_node *source;
    uint32_t kind;
    uint32_t label;
    uint32_t flags;
};

dag_universe *dag_createUniverse(dag_arc_cmp_fn cmp);
vector *dag_universeNodes(dag_universe *u);
void dag_destroyUniverse(dag_universe *u);
dag_node *dag_addNode(dag_universe *u, void *data);
// Arcs into the node must have been removed first.
void dag_removeNode(dag_node *n);
// 1 when a new arc was made; 0 when an equal arc (target, label, kind) exists,
// which then only gains the flags.
int dag_addArc(dag_node *from, dag_node *to, uint32_t label, uint32_t kind, uint32_t flags);
int dag_removeArc(dag_node *from, dag_node *to, uint32_t label, uint32_t kind);
void dag_clearArcs(dag_universe *u);

// New vector (the caller destroys it) of the nodes reachable from n along arcs
// passing the mask (0: all arcs), n first; order 1 gives the topological order,
// any other order its reverse.
vector *dag_reachable(dag_node *n, uint32_t order, uint32_t mask);
int dag_isReachable(dag_node *n, dag_node *target, uint32_t mask);
vector *dag_successors(dag_node *n, uint32_t mask);
// 1 when a cycle can be reached from n; the arcs leading into it are put at the
// front of path when one is given.
int dag_findCycle(dag_node *n, uint32_t mask, vector *path);
vector *dag_topoSort(dag_node *n, uint32_t mask);
// Orders two arc slots of one node (a vector-sort comparator).
int dag_cmpArcs(const void *left, const void *right);

#endif
