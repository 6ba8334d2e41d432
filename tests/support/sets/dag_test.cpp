#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dag.h"
#include "support/vector.h"

namespace {

// A graph whose nodes carry one-letter names; the walk results come back as
// a string of names.
struct Graph {
    dag_universe *u;
    std::vector<dag_node *> nodes;
    explicit Graph(const char *names, dag_arc_cmp_fn cmp = nullptr) : u(dag_createUniverse(cmp))
    {
        for (const char *p = names; *p; p++)
            nodes.push_back(dag_addNode(u, reinterpret_cast<void *>(uintptr_t(*p))));
    }
    ~Graph() { dag_destroyUniverse(u); }
    dag_node *operator[](char c) const
    {
        for (dag_node *n : nodes)
            if (reinterpret_cast<uintptr_t>(n->data) == uintptr_t(c))
                return n;
        return nullptr;
    }
    // "ab bc" adds a -> b and b -> c with the given kind.
    void arcs(const char *pairs, uint32_t kind = 1)
    {
        for (const char *p = pairs; p[0] && p[1]; p += p[2] ? 3 : 2)
            dag_addArc((*this)[p[0]], (*this)[p[1]], 1, kind, 0);
    }
    std::string reach(char from, uint32_t order, uint32_t mask) const
    {
        return names(dag_reachable((*this)[from], order, mask));
    }
    static std::string names(vector *v)
    {
        std::string r;
        for (uint32_t i = 0; i < vec_size(v); i++)
            r += static_cast<char>(reinterpret_cast<uintptr_t>(static_cast<dag_node *>(vec_get(v, i))->data));
        vec_destroy(v);
        return r;
    }
};

std::string arc_names(vector *path)
{
    std::string r;
    for (uint32_t i = 0; i < vec_size(path); i++) {
        auto *a = static_cast<dag_arc *>(vec_get(path, i));
        if (!r.empty())
            r += ' ';
        r += static_cast<char>(reinterpret_cast<uintptr_t>(a->source->data));
        r += static_cast<char>(reinterpret_cast<uintptr_t>(a->target->data));
    }
    return r;
}

// Reverses the default order of a node's arcs.
int by_serial_descending(dag_node *l, dag_node *r, dag_arc *, dag_arc *)
{
    return l->serial > r->serial ? -1 : l->serial < r->serial ? 1 : 0;
}

}  // namespace

TEST(Dag, Orders)
{
    struct Case {
        const char *nodes, *arcs, *cycle_arcs;
        char from;
        uint32_t order, mask;
        const char *expect;
    } cases[] = {
        {"a", "", "", 'a', 1, 0, "a"},
        {"a", "", "", 'a', 2, 0, "a"},
        {"abc", "ab bc", "", 'a', 1, 1, "abc"},
        {"abc", "ab bc", "", 'a', 2, 1, "cba"},
        {"abc", "ab bc", "", 'a', 1, 2, "a"},
        {"abc", "ab bc", "", 'b', 1, 0, "bc"},
        // Diamond: d after b and c; the arc that sorts last is popped first.
        {"abcd", "ab ac bd cd", "", 'a', 1, 1, "acbd"},
        // Arcs of kind 3 pass masks 1, 2 and 3.
        {"abcd", "ab bd", "ac cd", 'a', 1, 2, "acd"},
        {"abcd", "ab bd", "ac cd", 'a', 1, 1, "acbd"},
        // A cycle b <-> c entered from a: each node once, the leftover of
        // lowest level taken first.
        {"abc", "ab bc cb", "", 'a', 1, 0, "acb"},
        {"abc", "ab bc ca", "", 'a', 1, 0, "abc"},
        // A node is listed once even when a self-loop re-counts it.
        {"ab", "aa ab", "", 'a', 1, 0, "ab"},
    };
    for (const Case &c : cases) {
        Graph g(c.nodes);
        g.arcs(c.arcs, 1);
        g.arcs(c.cycle_arcs, 3);
        EXPECT_EQ(g.reach(c.from, c.order, c.mask), c.expect) << c.nodes << " / " << c.arcs;
    }
}

TEST(Dag, ArcComparatorDecidesPopOrder)
{
    Graph g("abcd", by_serial_descending);
    g.arcs("ab ac bd cd");
    EXPECT_EQ(g.reach('a', 1, 0), "abcd");
}

TEST(Dag, LevelsAreLeftInTheNodes)
{
    Graph g("abcd");
    g.arcs("ab bc ad");
    EXPECT_EQ(g.reach('a', 1, 0), "adbc");
    EXPECT_EQ(g['a']->level, 1u);
    EXPECT_EQ(g['b']->level, 2u);
    EXPECT_EQ(g['c']->level, 3u);
    EXPECT_EQ(g['d']->level, 2u);
}

TEST(Dag, DuplicateArcOnlyGainsFlags)
{
    Graph g("ab");
    EXPECT_EQ(dag_addArc(g['a'], g['b'], 1, 1, 4), 1);
    EXPECT_EQ(dag_addArc(g['a'], g['b'], 1, 1, 8), 0);
    EXPECT_EQ(dag_addArc(g['a'], g['b'], 2, 1, 0), 1);   // another label
    ASSERT_EQ(vec_size(g['a']->arcs), 2u);
    EXPECT_EQ(static_cast<dag_arc *>(vec_get(g['a']->arcs, 0))->flags, 12u);
    EXPECT_EQ(g['b']->in_degree, 2u);
    EXPECT_EQ(dag_removeArc(g['a'], g['b'], 2, 1), 1);
    EXPECT_EQ(dag_removeArc(g['a'], g['b'], 2, 1), 0);
    EXPECT_EQ(g['b']->in_degree, 1u);
}

// Every change of the graph drops the cached walks.
TEST(Dag, CacheDroppedOnChange)
{
    Graph g("abcd");
    g.arcs("ab");
    EXPECT_EQ(g.reach('a', 1, 0), "ab");
    EXPECT_EQ(dag_isReachable(g['a'], g['c'], 0), 0);
    dag_addArc(g['b'], g['c'], 1, 1, 0);
    EXPECT_EQ(g.reach('a', 1, 0), "abc");
    EXPECT_EQ(dag_isReachable(g['a'], g['c'], 0), 1);
    EXPECT_EQ(g.reach('a', 2, 0), "cba");
    dag_removeArc(g['a'], g['b'], 1, 1);
    EXPECT_EQ(g.reach('a', 2, 0), "a");
    dag_addArc(g['a'], g['d'], 1, 1, 0);
    EXPECT_EQ(g.reach('a', 1, 0), "ad");
    dag_clearArcs(g.u);
    EXPECT_EQ(g.reach('a', 1, 0), "a");
    EXPECT_EQ(dag_isReachable(g['a'], g['d'], 0), 0);
    dag_addArc(g['a'], g['c'], 1, 1, 0);
    dag_addArc(g['c'], g['d'], 1, 1, 0);
    EXPECT_EQ(g.reach('a', 1, 0), "acd");
    dag_removeArc(g['c'], g['d'], 1, 1);
    dag_node *d = g['d'];
    std::erase(g.nodes, d);
    dag_removeNode(d);
    EXPECT_EQ(vec_size(dag_universeNodes(g.u)), 3u);
    EXPECT_EQ(g.reach('a', 1, 0), "ac");
}

TEST(Dag, SuccessorsFollowArcOrderAndMask)
{
    Graph g("abcd");
    g.arcs("ad ab", 1);
    g.arcs("ac", 2);
    EXPECT_EQ(Graph::names(dag_successors(g['a'], 0)), "dbc");
    EXPECT_EQ(Graph::names(dag_successors(g['a'], 1)), "db");
    EXPECT_EQ(Graph::names(dag_successors(g['a'], 2)), "c");
}

TEST(Dag, FindCycle)
{
    struct Case {
        const char *nodes, *arcs;
        uint32_t mask;
        int found;
        const char *path, *marked;
    } cases[] = {
        {"ab", "ab ba", 1, 1, "ab ba", "a"},
        {"ab", "ab ba", 2, 0, "", ""},
        {"abcd", "ab ac bd cd", 0, 0, "", ""},
        // After the first cycle is found, later branches mark their cycle
        // nodes but add no arcs: the path is one chain from the start.
        {"abcde", "ab bc cb ad de ed", 0, 1, "ab bc cb", "bd"},
    };
    for (const Case &c : cases) {
        Graph g(c.nodes);
        g.arcs(c.arcs);
        vector *path = vec_create(__FILE__, __LINE__);
        EXPECT_EQ(dag_findCycle(g['a'], c.mask, path), c.found) << c.arcs;
        EXPECT_EQ(arc_names(path), c.path) << c.arcs;
        std::string marked;
        for (dag_node *n : g.nodes) {
            if (n->marks & DAG_CYCLE_MARK)
                marked += static_cast<char>(reinterpret_cast<uintptr_t>(n->data));
            EXPECT_FALSE(n->path_marks & DAG_PATH_MARK);
        }
        EXPECT_EQ(marked, c.marked) << c.arcs;
        vec_destroy(path);
    }
    // The found arcs go in front of what the path held.
    Graph g("abc");
    g.arcs("ab ba bc");
    vector *path = vec_create(__FILE__, __LINE__);
    vec_append(path, vec_get(g['b']->arcs, 1));
    EXPECT_EQ(dag_findCycle(g['a'], 0, path), 1);
    EXPECT_EQ(arc_names(path), "ab ba bc");
    vec_destroy(path);
}

// Deep and wide graphs: no recursion on the machine stack, and shared
// sub-graphs are searched once.
TEST(Dag, LargeGraphs)
{
    const uint32_t n = 100000;
    dag_universe *u = dag_createUniverse(nullptr);
    std::vector<dag_node *> chain;
    for (uint32_t i = 0; i < n; i++)
        chain.push_back(dag_addNode(u, nullptr));
    for (uint32_t i = 0; i + 1 < n; i++)
        dag_addArc(chain[i], chain[i + 1], 1, 1, 0);
    dag_addArc(chain[n - 1], chain[1], 1, 1, 0);
    vector *path = vec_create(__FILE__, __LINE__);
    EXPECT_EQ(dag_findCycle(chain[0], 0, path), 1);
    EXPECT_EQ(vec_size(path), n);
    vector *walk = dag_reachable(chain[0], 1, 0);
    ASSERT_EQ(vec_size(walk), n);
    EXPECT_EQ(vec_get(walk, 0), chain[0]);
    vec_destroy(walk);
    vec_destroy(path);
    dag_destroyUniverse(u);

    // 40 diamonds in a row: 2^40 paths, one search.
    u = dag_createUniverse(nullptr);
    dag_node *prev = dag_addNode(u, nullptr);
    dag_node *start = prev;
    for (int i = 0; i < 40; i++) {
        dag_node *l = dag_addNode(u, nullptr), *r = dag_addNode(u, nullptr), *j = dag_addNode(u, nullptr);
        dag_addArc(prev, l, 1, 1, 0);
        dag_addArc(prev, r, 1, 1, 0);
        dag_addArc(l, j, 1, 1, 0);
        dag_addArc(r, j, 1, 1, 0);
        prev = j;
    }
    EXPECT_EQ(dag_findCycle(start, 0, nullptr), 0);
    EXPECT_EQ(dag_isReachable(start, prev, 1), 1);
    EXPECT_EQ(dag_isReachable(prev, start, 1), 0);
    dag_destroyUniverse(u);
}
