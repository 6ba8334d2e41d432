// Pointer-target graph: the nodes that symbols hold (their record is in
// treepoint.h) and the constraint arcs recorded between them while the
// program is read. Only what the type, symbol and tree modules need is here;
// the completion rounds and size fixing belong to the whole-program stage.
#ifndef WEX_KOR_POINTGRAPH_H
#define WEX_KOR_POINTGRAPH_H

#include <cstdint>

#include "codegen/front/backend.h"
#include "codegen/front/treepoint.h"

struct ptrset;
struct symbol;
struct vector;

// One constraint: every node reached from dst by ddeg-1 target steps may point
// to every node reached from src by sdeg target steps.
struct pointarc {
    ptrnode *src;
    ptrnode *dst;
    uint32_t sdeg;
    uint32_t ddeg;
    uint32_t serial;
    uint32_t seen;    // source targets counted when a copy arc was last applied
};

// The symbol that stands for the null target (made by the target on first use).
extern symbol *nullSym;
// Nodes of member instances that hold pointers (highest serial first).
extern ptrset *point_nodes;

// Made by symInit: the arc set, the member-node index, the member node set.
void pointGraphInit(void);
ptrnode *pointnodeNew(void);
bool pointAddArc(ptrnode *dst, uint32_t ddeg, ptrnode *src, uint32_t sdeg);
bool pointAddCopyArc(ptrnode *dst, ptrnode *src, uint32_t sdeg);
// The arcs recorded so far, in the order they were entered.
vector *pointArcs(void);
void pointAddTargets(ptrnode *node, ptrset *set);
bool pointIsNullOnly(const ptrnode *node, uint32_t level);
bool symIsPtrToFtn(ptrnode *node);
bool pointIsUnion(ptrnode *node);
// Depth 0 adds the node, 1 its targets, more the targets' collections.
void pointCollect(ptrset *set, ptrnode *node, uint32_t depth);
// After completion, the address node of a symbol (before: its own node).
ptrnode *symAddrPoint(symbol *sym);
ptrnode *pointAddrOf(ptrnode *node);
reg_set pointRegSet(ptrnode *node);
// Drops function targets from a data pointer.
void pointFilterTargets(ptrnode *node, bool strict);
// One completion round; true when anything changed.
bool pointGraphComplete(void);
// Rounds until one changes nothing, the hook run before each; the 99th round
// that still changes something ends the program with status 1.
bool pointGraphSolve(void (*before_round)(void));
// After completion: pointer types sized for their targets; answers the
// symbols whose pointer size changed.
vector *pointFixSizes(void);
ptrnode *pointMember(symbol *member, ptrnode *node, uint32_t level);
const char *pointName(const ptrnode *node);

#endif
