// Pointer-target graph: the nodes that symbols hold and the constraint arcs
// recorded between them while the program is read. Only what the type and
// symbol modules need is here; the completion rounds, size fixing and the
// address/contents nodes of a completed graph belong to the whole-program
// stage when it is built.
#ifndef WEX_KOR_POINTGRAPH_H
#define WEX_KOR_POINTGRAPH_H

#include <cstdint>

#include "backend.h"

struct ptrset;
struct symbol;
struct vector;

struct ptrnode {
    symbol *p_sym;              // none for contents nodes
    ptrset *p_standsfor;        // the nodes this node represents
    ptrset *p_targets;          // what the pointer may point to
    vector *p_list;
    ptrnode *p_addr;            // contents node: its address node; else a cache
    ptrnode *p_copy;            // cache of the contents node
    ptr_flagset p_flags;
    ptr_flagset p_flags2;
    uint32_t p_hastargets;
    uint32_t p_targetsize;
    reg_set p_regs;
    uint32_t p_serial;
};

// One constraint: every node reached from dst by ddeg-1 target steps may point
// to every node reached from src by sdeg target steps.
struct pointarc {
    ptrnode *src;
    ptrnode *dst;
    uint32_t sdeg;
    uint32_t ddeg;
    uint32_t serial;
};

// The symbol that stands for the null target (made by the target on first use).
extern symbol *nullSym;
// Nodes of member instances that hold pointers (highest serial first).
extern ptrset *member_point_nodes;

// Made by symInit: the arc set, the member-node index, the member node set.
void pointGraphInit(void);
// Node sets order by serial, larger serial first.
int pointNodeCmp(const void *a, const void *b);
ptrnode *pointnodeNew(void);
ptrnode *symPoint(symbol *sym);
bool pointAddArc(ptrnode *dst, uint32_t ddeg, ptrnode *src, uint32_t sdeg);
bool pointAddCopyArc(ptrnode *dst, ptrnode *src, uint32_t sdeg);
// The arcs recorded so far, in the order they were entered.
vector *pointArcs(void);
void pointAddTargets(ptrnode *node, ptrset *set);
bool pointIsNullOnly(const ptrnode *node, uint32_t level);
symbol *pointSymOf(const ptrnode *node);
bool symIsPtrToFtn(const ptrnode *node);
bool pointIsUnion(const ptrnode *node);
ptrnode *pointCopyOf(ptrnode *node, uint32_t level);
void pointTargetsAtDepth(ptrset *set, ptrnode *node, uint32_t depth);
bool pointAnyTargetFlag(const ptrnode *node, uint64_t bits, bool needVastart);
ptrnode *pointMember(symbol *member, ptrnode *node, uint32_t level);
const char *pointName(const ptrnode *node);

#endif
