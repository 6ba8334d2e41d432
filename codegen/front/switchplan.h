// Switch planning: a switch node becomes a switch record, the record is
// planned against the target's strategy table (split into one-byte levels
// where no strategy codes it whole), and the chosen strategies' emitters
// write the code, each level preceded by the planner's report comment.
#ifndef WEX_CODEGEN_FRONT_SWITCHPLAN_H
#define WEX_CODEGEN_FRONT_SWITCHPLAN_H

#include <cstdint>

#include "codegen/front/backend.h"

struct tnode;
struct symbol;
struct vector;

// The switch kinds a switch node may request (index = kind).
enum : uint32_t {
    SWK_AUTO = 0,
    SWK_SIMPLE = 1,
    SWK_SEARCH = 2,
    SWK_DIRECT = 3,
    SWK_SPEED = 4,
    SWK_SPACE = 5,
    SWK_TIME = 6,
    SWK_JUMPTABLE = 7,
    SWK_RANGETABLE = 8,
    SWK_SPACEDRANGE = 9,
    SWK_LOCATEDRANGE = 10,
    SWK_COUNT = 11,
};
extern const char *const swtype_keywords[SWK_COUNT];

struct switch_case {
    uint64_t value;            // masked to the entry's size
    uint32_t label;
    uint32_t size;
};

// One switch, or one part of a partitioned switch.
struct switch_info {
    const switch_strategy *strategy;   // none in the record built from the node
    tnode *node;               // the switch node; its left operand is the selector
    vector *cases;             // switch_case *
    uint32_t size;             // bytes of selector decided at this level
    uint32_t offset;           // this level's position in the selector, in units of size
    uint32_t base;             // units of this level's size in the selector
    uint32_t kind;             // requested switch kind (index into swtype_keywords)
    uint32_t deflabel;
    uint64_t high, low;        // largest and smallest case value after sorting
    uint32_t instructions, cycles;   // written by the strategy's estimator
    uint32_t label;            // where a sub-switch begins; 0 at the top
    uint32_t serial;
    vector *parts;             // switch_info *, or none
    const char *comment;       // interned report text, or none
};

void switchGenerate(tnode *node);
switch_info *switchPlan(switch_info *sw);
switch_info *switchChooseStrategy(switch_info *sw);
switch_info *switchPartition(switch_info *sw);
int switchEmitParts(switch_info *plan);
int switchCmpStrategy(const switch_info *a, const switch_info *b);
int switchCmpCaseUnsigned(const switch_case *a, const switch_case *b);
int switchCmpCaseSigned(const switch_case *a, const switch_case *b);
void switchSortCases(switch_info *sw);
switch_info *switchPartNew(void);
switch_info *switchPartCopy(const switch_info *sw);
void switchPartFree(switch_info *sw);
void switchAddCase(switch_info *sw, uint64_t value, uint32_t label);
switch_case *switchCaseNew(void);
void switchCaseFree(switch_case *c);
switch_case *switchCaseCopy(const switch_case *c);
uint64_t switchCaseSpan(const vector *cases);
void switchPlanMark(const switch_info *plan, symbol *fn);

#endif
