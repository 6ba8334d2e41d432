// Skip-list insertion and lookup, and DAG ordering, at 10^5 elements.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "support/dag.h"
#include "support/skiplist.h"
#include "support/vector.h"

namespace {

// Unsigned 32-bit, so the index arithmetic below stays unsigned; the chain loops test i + 1 < N to
// stay inside the node array.
constexpr uint32_t N = 100000;

// The seed is fixed, so both skip-list benchmarks use the same keys in the same order.
std::vector<uint64_t> keys()
{
    std::vector<uint64_t> k(N);
    uint64_t x = 88172645463325252ull;
    for (auto &v : k) {   // xorshift: spread keys, the same every run
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Only the stored key gets its lowest bit set, which keeps it nonzero; x is left alone so
        // the generator's sequence continues undisturbed.
        v = x | 1;
    }
    return k;
}

void BM_SkiplistInsert(benchmark::State &state)
{
    auto k = keys();
    for (auto _ : state) {
        skiplist *l = skiplist_create(nullptr, nullptr, nullptr, __FILE__, __LINE__);
        for (uint64_t v : k)
            skiplist_insert(l, v, v, __FILE__, __LINE__);
        benchmark::DoNotOptimize(skiplist_count(l));
        // Destroying the list stays out of the measured time, while creating it is included.
        state.PauseTiming();
        skiplist_destroy(l);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_SkiplistInsert)->Unit(benchmark::kMillisecond);

void BM_SkiplistLookup(benchmark::State &state)
{
    auto k = keys();
    skiplist *l = skiplist_create(nullptr, nullptr, nullptr, __FILE__, __LINE__);
    // Filled once before the timed loop, so that only lookups are measured.
    for (uint64_t v : k)
        skiplist_insert(l, v, v, __FILE__, __LINE__);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t v : k)
            sum += skiplist_lookup(l, v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
    skiplist_destroy(l);
}
BENCHMARK(BM_SkiplistLookup)->Unit(benchmark::kMillisecond);

// A layered call-graph-like DAG: 10^5 nodes, each with arcs to three nodes
// further on. Every iteration changes the graph so the walk is recomputed.
void BM_DagOrder(benchmark::State &state)
{
    dag_universe *u = dag_createUniverse(nullptr);
    std::vector<dag_node *> nodes;
    for (uint32_t i = 0; i < N; i++)
        nodes.push_back(dag_addNode(u, nullptr));
    std::srand(1);
    // Arcs lead only to higher indices, so no cycle can arise, and the arc to i + 1 makes every
    // node reachable from nodes[0].
    for (uint32_t i = 0; i + 1 < N; i++) {
        dag_addArc(nodes[i], nodes[i + 1], 1, 1, 0);
        for (int j = 0; j < 2; j++) {
            // The target falls in i + 1 to N - 1: for i = 99990 the remainder is 0 to 8, giving
            // 99991 to 99999.
            uint32_t t = i + 1 + static_cast<uint32_t>(std::rand()) % (N - i - 1 > 0 ? N - i - 1 : 1);
            dag_addArc(nodes[i], nodes[t < N ? t : N - 1], 1, 1, 0);
        }
    }
    uint32_t flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        flip ^= 1;
        // Odd iterations add the arc and even ones remove it. Label 2 keeps it distinct from a
        // random label 1 arc between the same two nodes.
        if (flip)
            dag_addArc(nodes[0], nodes[N - 1], 2, 1, 0);
        else
            dag_removeArc(nodes[0], nodes[N - 1], 2, 1);
        state.ResumeTiming();
        vector *walk = dag_reachable(nodes[0], 1, 1);
        benchmark::DoNotOptimize(vec_size(walk));
        vec_destroy(walk);
    }
    state.SetItemsProcessed(state.iterations() * N);
    dag_destroyUniverse(u);
}
BENCHMARK(BM_DagOrder)->Unit(benchmark::kMillisecond);

// The same question again on the unchanged graph: the cached walk is copied.
void BM_DagOrderCached(benchmark::State &state)
{
    dag_universe *u = dag_createUniverse(nullptr);
    std::vector<dag_node *> nodes;
    for (uint32_t i = 0; i < N; i++)
        nodes.push_back(dag_addNode(u, nullptr));
    for (uint32_t i = 0; i + 1 < N; i++)
        dag_addArc(nodes[i], nodes[i + 1], 1, 1, 0);
    // An untimed first walk fills the cache, so even the first measured iteration finds it there.
    vec_destroy(dag_reachable(nodes[0], 1, 1));
    for (auto _ : state) {
        vector *walk = dag_reachable(nodes[0], 1, 1);
        benchmark::DoNotOptimize(vec_size(walk));
        vec_destroy(walk);
    }
    dag_destroyUniverse(u);
}
BENCHMARK(BM_DagOrderCached)->Unit(benchmark::kMillisecond);

}  // namespace
