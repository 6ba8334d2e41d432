// Switch records: one per switch and per part of a partitioned switch. The
// planner that fills them is not built yet; the symbol module walks finished
// plans to mark functions whose switches cannot be inlined.
#ifndef WEX_KOR_SWITCHPLAN_H
#define WEX_KOR_SWITCHPLAN_H

#include <cstdint>

#include "codegen/front/backend.h"

struct tnode;
struct vector;

struct switch_case {
    uint64_t value;            // masked to the entry's size
    uint32_t label;
    uint32_t size;
};

struct switch_rec {
    const switch_strategy *strategy;   // none in the record built from the node
    tnode *node;
    vector *cases;             // switch_case *
    uint32_t size;             // bytes of selector decided at this level
    uint32_t offset;
    uint32_t base;
    uint32_t kind;             // requested switch kind
    uint32_t deflabel;
    uint64_t high, low;
    uint32_t instructions, cycles;
    uint32_t label;            // where a sub-switch begins; 0 at the top
    uint32_t serial;
    vector *parts;             // switch_rec *, or none
    const char *comment;
};

#endif
