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

// ---- compiled stack ------------------------------------------------------------------
extern uint8_t wp_placeFlag;           // blocks are placed, not only sized
extern vector *moved_objects;          // objects whose space changed this round
extern uint8_t wp_nonreentOutput;      // a compiled-stack function was optimised
extern uint8_t wp_reentOutput;         // a reentrant function was optimised
void queueMoved(symbol *sym);
void allocCompiledStack(void);
void allocStackTree(symbol *root);
void funcAutoSpaces(symbol *fn);
void reentrantFrame(symbol *fn);
void autoBaseFromCallees(symbol *fn);
void allocAutoBlock(symbol *fn, uint32_t depth);
// Forgets the previous root's blocks (a new pass starts at 0).
void cstackNewPass(void);
// The level's software- and hardware-stack maxima of the last pass.
uint32_t cstackLevelTotal(unsigned level, bool hardware);
autoblock *findUsage(symbol *fn, varspace *space);
varspace *chooseBlockSpace(symbol *fn, uint32_t size, ctype *type, bool temps, varspace *preferred);
void assignBlockSpace(symbol *sym, varspace *space, uint32_t size);
int cmpPlacementDensity(const void *a, const void *b);
void markMemoryVars(vector *vars, vector *blocks);
void markAutosInMemory(symbol *fn);
// A block's variable records, one call per record: the variable, the register
// that holds it there (0 none), its uses in the block, and whether the block
// loads it at entry or stores it at exit.
typedef void (*blockvar_fn)(void *ctx, symbol *var, uint32_t reg, uint32_t uses, bool load_or_store);
void blockEachVar(bblock *block, blockvar_fn fn, void *ctx);
// The walk the stage uses (blockEachVar; tests give their own records).
extern void (*wp_blockVars)(bblock *block, blockvar_fn fn, void *ctx);
tnode *blockFirstStatement(bblock *block);
// The compiled-stack objects of the placed functions, written psect by psect.
extern vector *cstack_objects;
void emitCompiledStack(vector *objects);
// Functions whose parameter bytes grew in the current round.
extern vector *wp_paramGrowth;

// ---- auto offsets and stack depth ----------------------------------------------------
void dumpauto(symbol *fn, int depth);
int cmpAutoOrder(const void *a, const void *b);
int cmpSymOwner(const void *a, const void *b);
void stackDepthWalk(symbol *fn, uint32_t depth);
// Forgets what the walks saw (before each root).
void stackDepthReset(void);
void reentrantStackBase(symbol *fn);
extern uint32_t wp_stackBase;          // the running hardware-stack base of the walks

// ---- order and work lists --------------------------------------------------------------
int cmpCallDepth(const void *a, const void *b);
int cmpFuncOrder(const void *a, const void *b);
void collectReferenced(vector *list, symbol *sym);
bool isLeafFunction(symbol *sym);
void callGraphRecompute(void);
void funcSetLine(symbol *fn);

// ---- services of the neighbouring modules ----------------------------------------------
bool arg_inMemory(ctype *type, symbol *fn);
// Optimises one function and runs it dry (frame, temporaries, pushed bytes).
void optimiseFunction(symbol *fn);
// Re-optimises the straight-line start of main.
void reoptStraightLine(symbol *fn);
// The known-bit tracking rounds over the whole program (phase 5).
void wp_trackRounds(void);
void ivt_collect(void);

// ---- roots --------------------------------------------------------------------------
symbol *wp_main(void);
unsigned wp_numLevels(void);
vector *wp_levelRoots(unsigned level);

#endif
