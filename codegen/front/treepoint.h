// What the tree module needs of the pointer-target graph: the node record and
// the few operations the tree queries read (pointgraph.cpp).
#ifndef WEX_KOR_TREEPOINT_H
#define WEX_KOR_TREEPOINT_H

#include <cstdint>

struct ptrset;
struct vector;
struct bitset;
struct symbol;

struct ptrnode {
    symbol *p_sym;           // none for contents nodes
    ptrset *p_standsfor;     // the nodes this node represents
    ptrset *p_targets;       // what the pointer may point to, or none
    vector *p_list;
    ptrnode *p_addr;         // contents node: the pointer it stands for
    ptrnode *p_contents;     // cache of pointCopyOf
    ptrset *p_flags;
    ptrset *p_flags2;
    uint32_t p_hastargets;
    uint32_t p_targetsize;
    bitset *p_regs;
    uint32_t p_serial;
};

// Larger serial first: the order of every node set.
int pointNodeCmp(const void *a, const void *b);
// The symbol's node, made on first use.
ptrnode *symPoint(symbol *sym);
// Adds a target to a node's target set (made when missing); true when it was
// not there yet.
bool pointAddTarget(ptrnode *node, ptrnode *target);
// The contents node of a pointer for a level: the node itself until the graph
// is complete.
ptrnode *pointCopyOf(ptrnode *node, uint32_t level);
symbol *pointSymOf(ptrnode *node);
// True when some target's symbol has any of the s_track bits (and, when
// asked, uses va_start).
bool pointAnyTargetFlag(ptrnode *node, uint64_t bits, bool need_vastart);

#endif
