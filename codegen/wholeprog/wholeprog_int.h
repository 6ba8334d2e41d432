// The whole-program stage's own records and operations: function records and
// their rebuilding, the call graph, the per-level copies of functions and the
// stage's driver. One body of code serves both code generators; what differs
// per target reaches it through the interrupt module (level count and roots).
#ifndef WEX_CODEGEN_WHOLEPROG_INT_H
#define WEX_CODEGEN_WHOLEPROG_INT_H

#include <cstdint>

#include "codegen/front/wholeprog.h"

struct bitset;
struct dag_node;
struct dag_universe;
struct matrix;
struct ptrset;
struct bblock;
struct ctype;
struct varspace;

// Symbol flags owned by this stage.
enum : uint64_t {
    SF_NOTCOUNTED = 0x2000,    // dropped as unused: not yet counted by a later scan
};

// One per function with a body.
struct funcrec {
    vector *f_ranges[2];
    vector *f_vars;
    matrix *f_labelmap[2];
    matrix *f_trymemo;
    dag_universe *f_blocks;
    vector *f_blocklist;
    bblock *f_curblk;
    bitset *f_regs[2];
    symbol *f_funcsym;
    uint16_t f_serving;        // levels this record serves
    uint16_t f_declared;       // levels named by the interrupt-level pragma (bit 0 always)
    vector *f_trees;           // rebuilt statement trees
    tnode *f_label;            // the opening LABEL
    vector *f_seqs;            // saved node sequences, one per statement
    uint8_t f_blockopen;
    uint64_t f_entryknown, f_entryval;
    unsigned f_endline;
    uint32_t f_varrefs;        // references to its parameters and autos
};

// Call-graph record of a function or data object (symbol::s_calls).
struct callnode {
    symbol *c_sym;
    dag_node *c_node;
    uint16_t c_flags;
    vector *c_usage;
    ptrset *c_reach;
    ptrset *c_argreach;
    uint32_t c_refs;           // references to its and its callees' variables
};

// A function's usage of one auto space: its block there holds the parameters,
// then the temporaries, then the autos.
struct autoblock {
    varspace *u_space;
    uint32_t u_base;
    uint32_t u_temps;
    uint32_t u_vars;
    uint32_t u_params;
};

enum : uint16_t {
    CN_VISITING = 0x1,
    CN_DATA = 0x2,
    CN_FUNCTION = 0x4,
    CN_OPTIMISED = 0x20,
    CN_VALUSED = 0x80,
};

enum : uint32_t { ARC_CALL = 1, ARC_ARG = 2 };

// ---- function records and rebuilding ---------------------------------------------
extern uint32_t wp_phase;
extern uint32_t wp_round;       // allocation round (0 before the loop)
// A record for a level copy: the original's saved sequences, all else new.
funcrec *new_func_copy(symbol *copy, const funcrec *original);
void reBuild(vector *functions, bool keep_returns, bool report);
void scanUsage(funcrec *fr);
tnode *usageVisitor(void *owner, tnode *node, uint8_t conditional, uint8_t control, uint8_t used);
void registerUser(symbol *sym, symbol *fn);
void countRef(symbol *sym, int depth);
void saveRefCounts(vector *functions);
// Answers whether any variable was unused; with remove the unused ones leave
// the list.
bool dropUnusedVarsIn(vector *vars, bool remove);
uint32_t symSavedCount(const symbol *sym);
void symSetSavedCount(symbol *sym, uint32_t n);

// ---- call graph ---------------------------------------------------------------------
extern vector *ext_funcs;                // called functions without a body
extern symbol *isreached_record[2];
uint32_t extFuncIndex(symbol *sym);
int addCallArc(symbol *caller, symbol *callee, bool value_used, uint32_t arc_flags);
void addArgArc(symbol *a, symbol *b, uint32_t through_pointer);
bool buildCallGraph(void);
typedef void (*cg_callback)(symbol *sym, int depth);
void forEachCallGraphMember(cg_callback cb);
void forEachCallGraphFunc(cg_callback cb);
void forEachBelowRoot(symbol *root, cg_callback cb, uint16_t kinds);
void clearLevelMask(symbol *sym, int depth);
void addLevelMask(symbol *sym, int depth);
bool reentrancyAllowed(void);
bool ownerIsReentrant(const symbol *sym);
void checkReentrantCall(symbol *fn, int depth);
void queueNewlyReferenced(symbol *sym, int depth);
vector *newlyReferenced(void);
int cmpCallName(const symbol *a, const symbol *b);
bool funcReaches(const symbol *from, const symbol *to);
// The universe's node list (tests) and a reset between passes.
void callGraphReset(void);
void callGraphTrace(vector *functions);
extern uint32_t cur_walklevel;    // mask of the level being walked

// ---- per-level copies ------------------------------------------------------------------
extern uint8_t duplicates_exist;
bool duplicateFunctions(vector *functions);
// The function-pointer variables initialised with a function's address.
vector *funcAddressHolders(const symbol *fn);

// The -Q arcs, added to every new build of the graph.
void wp_extraArcs(void);

// ---- roots --------------------------------------------------------------------------
symbol *wp_main(void);
unsigned wp_numLevels(void);
vector *wp_levelRoots(unsigned level);

#endif
