// The least of the pointer-target graph that the tree module reads: nodes made
// on first use, and the target reads. Weak, so that the graph's own module
// takes their place without an edit here.
#include "codegen/front/treepoint.h"

#include "support/memory.h"
#include "support/ptrset.h"
#include "codegen/front/sym.h"
#include "support/vector.h"

namespace {
// Keeps one graph node per symbol and answers questions from the node's target set. symPoint makes
// the node and hangs it on the symbol, pointAddTarget fills the set and pointAnyTargetFlag reads
// it. The counter here numbers the nodes, and pointNodeCmp orders their sets by that number.
uint32_t point_serial;
}

__attribute__((weak)) int pointNodeCmp(const void *a, const void *b)
{
    const auto *x = *static_cast<ptrnode *const *>(a);
    const auto *y = *static_cast<ptrnode *const *>(b);
    return x->p_serial > y->p_serial ? -1 : x->p_serial < y->p_serial ? 1 : 0;
}

__attribute__((weak)) ptrnode *symPoint(symbol *sym)
{
    if (sym->s_point)
        return sym->s_point;
    auto *p = static_cast<ptrnode *>(mem_alloc(sizeof(ptrnode)));
    p->p_sym = sym;
    // Counting up from 1 gives each node a serial of its own, so pointNodeCmp returns 0 only for a
    // node and itself.
    p->p_serial = ++point_serial;
    p->p_standsfor = ptrset_create(pointNodeCmp);
    // A new node represents just itself.
    ptrset_add(p->p_standsfor, reinterpret_cast<uint64_t>(p));
    p->p_targets = ptrset_create(pointNodeCmp);
    p->p_list = VEC_CREATE();
    sym->s_point = p;
    return p;
}

__attribute__((weak)) void pointAddTarget(ptrnode *node, ptrnode *target)
{
    if (!node->p_targets)
        node->p_targets = ptrset_create(pointNodeCmp);
    ptrset_add(node->p_targets, reinterpret_cast<uint64_t>(target));
    node->p_hastargets = 1;
}

__attribute__((weak)) ptrnode *pointCopyOf(ptrnode *node, uint32_t) { return node; }

__attribute__((weak)) symbol *pointSymOf(ptrnode *node) { return node ? node->p_sym : nullptr; }

__attribute__((weak)) bool pointAnyTargetFlag(ptrnode *node, uint64_t bits, bool need_vastart)
{
    if (!node || !node->p_targets)
        return false;
    bool found = false;
    ptrset_iterBegin(node->p_targets);
    while (!found && ptrset_iterHasNext(node->p_targets)) {
        auto *t = reinterpret_cast<ptrnode *>(ptrset_iterNext(node->p_targets));
        // A target without a symbol, such as a contents node, cannot match and is passed over.
        if (const symbol *s = t->p_sym)
            found = (s->s_track & bits) || (need_vastart && s->s_vastart);
    }
    // Reached after an early hit too, so the iteration begun above is closed either way.
    ptrset_iterEnd(node->p_targets, 0);
    return found;
}
