// Basic blocks of a function with one record per variable and block, register
// variables and ranges, function output and per-function optimisation: the
// whole-program stage's code path from a function's lowered statements to its
// code.
#ifndef WEX_CODEGEN_WHOLEPROG_BLOCKS_H
#define WEX_CODEGEN_WHOLEPROG_BLOCKS_H

#include <cstdint>
#include <functional>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/wholeprog/track.h"

struct funcrec;
struct symbol;
struct tnode;
struct regrange;
struct vector;

// State flags of a variable record.
enum : uint32_t {
    VS_DEADENTRY = 0x1,    // its first access assigns it in full
    VS_KNOWNENTRY = 0x2,   // value known on entry
    VS_LOAD = 0x4,         // load at entry
    VS_LOADMARK = 0x8,     // load at entry (register arrival, recount mark)
    VS_USED = 0x10,
    VS_FULL = 0x20,        // assigned in full
    VS_MERGE1 = 0x40,
    VS_PART = 0x80,        // assigned in part
    VS_MERGE2 = 0x100,
};
// Exit flags of a variable record.
enum : uint32_t {
    VX_DEADEXIT = 0x1,
    VX_KNOWNEXIT = 0x2,
    VX_STORE = 0x4,
    VX_STORE8 = 0x8,
    VX_RANGE = 0x10,
    VX_SDBPENDING = 0x20,
    VX_STORED = 0x40,
    VX_DIES = 0x80,        // dies in its register at its last reference
};

enum : int16_t { VR_NONE = -1, VR_LATE = 32767 };

struct varrec {
    symbol *v_sym;
    int64_t v_entryval, v_exitval;
    int32_t v_benefit;
    uint32_t v_reg;
    uint16_t v_refs;
    int16_t v_first, v_last, v_firstset, v_lastset;
    uint32_t v_kind;
    uint32_t v_state, v_exit;
    uint8_t v_skip;        // left out of constant replacement here
    regrange *v_range;
};

// Block flags.
enum : uint32_t { B_SKIP = 0x1, B_REMOVED = 0x4, B_KEEPEND = 0x8 };

struct bblock {
    std::vector<tnode *> stmts;
    std::vector<bblock *> b_succ, b_pred;    // ordered by block number
    bblock *b_next;
    std::vector<varrec *> vars;              // in the function's variable order
    track_state entry, exit;
    track_state written;                     // bits written with a known value
    uint64_t unchanged;
    reg_set b_regs;
    funcrec *owner;
    uint32_t b_num;
    uint32_t b_label;
    uint32_t b_lineno, b_lastline;
    const char *b_file;
    const char *b_comment, *b_endcomment;
    uint32_t b_flags;
    int16_t b_cur;                           // statement index while recounting
    const char *b_covstart, *b_covend;       // coverage labels, when coverage is on
};

struct regrange {
    symbol *g_sym;
    std::vector<bblock *> g_blocks;          // ordered by block number
    reg_set g_avail;
    uint16_t g_refs, g_benefit, g_cost, g_weight;
    uint32_t g_reg, g_prefer;
    uint8_t g_recount;
    funcrec *g_owner;
    uint32_t g_serial;
};

// ---- blocks --------------------------------------------------------------------
bblock *newBlock(funcrec *fr);
void closeBlock(funcrec *fr);
void freeBlock(bblock *b);
void buildBlocks(funcrec *fr);
// The blocks of a record (none before the first build).
std::vector<bblock *> &funcBlocks(funcrec *fr);
varrec *blockVar(bblock *b, const symbol *v);
void noteVarUse(bblock *b, symbol *v, tnode *tree, bool partial);
void noteDerefUse(bblock *b, tnode *node, bool partial);
void updateVarUse(bblock *b, symbol *v, tnode *tree, bool partial);
void recountVisitor(bblock *b, tnode *node, bool partial);
int cmpBlockOrder(const bblock *a, const bblock *b);
uint32_t blockHash(const symbol *sym);
int cmpRangeOrder(const regrange *a, const regrange *b);
void rangeAvailability(regrange *g);
bool recountRange(regrange *g);
void freeRange(regrange *g);
uint32_t tryRegister(bblock *b, symbol *v, reg_set candidates);
bool coverBlock(bblock *b, symbol *v);
int coverStatement(funcrec *fr, tnode *tree, std::vector<symbol *> *vars, bblock *b);
tnode *markAssignPath(tnode *tree);
// In a reentrant function, lowered statements that need more registers than
// there are are split through temporaries of the frame (the vector is
// changed in place).
void splitForFrame(symbol *fn, vector *stmts);
// On the baseline kinds, lowered statements whose eight-byte values need more
// temporaries at once than a bank holds are split through autos of the
// function (the vector is changed in place).
void splitWideValues(symbol *fn, vector *stmts);
// Lowered statements that change a value reached through a pointer whose
// reading has an effect, which the rules do not cover, compute the pointer
// first into a temporary of the function (the vector is changed in place).
void splitPointerTargets(symbol *fn, vector *stmts);
// Whether the rules cover the statement with every register free.
bool stmtCoverable(tnode *stmt);
// Puts temp in the place of the part at *slot and returns the assignment
// temp = part that goes before stmt, with stmt's position and comment.
tnode *splitPartOut(tnode *stmt, tnode **slot, symbol *temp);
// Readies a compiler-made temporary of fn for the part it will hold: the
// part's type, unqualified (keepClass keeps the targets an address may reach
// when the sizes agree); outside a reentrant frame an auto with a space.
void splitTempReady(symbol *temp, symbol *fn, tnode *part, bool keepClass);
// Puts the statements made by a split in the place of the function's.
void stmtsReplace(vector *stmts, const std::vector<tnode *> &out);
int countUses(const symbol *v, const tnode *node);
// The block a label leads to, through the alias map; none for an unknown label.
bblock *blockOfLabel(funcrec *fr, uint32_t label);
bblock *blockAlias(funcrec *fr, bblock *b);
void setBlockAlias(funcrec *fr, bblock *b, bblock *alias);
void mapLabel(funcrec *fr, uint32_t label, bblock *b);
// Forgets every label and alias that leads to the block (it is removed).
void removeBlockLabels(funcrec *fr, bblock *b);
std::vector<regrange *> &funcRanges(funcrec *fr, int k);
regrange *newRange(funcrec *fr, symbol *v);
reg_set funcInitialRegs(funcrec *fr);
// The block list of the function record follows the blocks.
void syncBlockList(funcrec *fr);
// A block's variable records, one call per record: the variable, the register
// that holds it there (0 none), its uses in the block, and whether the block
// loads it at entry or stores it at exit.
typedef void (*blockvar_fn)(void *ctx, symbol *var, uint32_t reg, uint32_t uses, bool load_or_store);
void blockEachVar(bblock *block, blockvar_fn fn, void *ctx);
tnode *blockFirstStatement(bblock *block);
// Whether register variables are tried for the function.
bool regVarsActive(const symbol *fn);
bool isAssignOp(uint32_t op);

// ---- function output -------------------------------------------------------------
enum : int { OUT_REAL = 0, OUT_TRACK = 1, OUT_DRYRUN = 2 };
void outputFunction(funcrec *fr, int mode);
void regVarTransitions(bblock *b, int j, int mode);
// The tree may be replaced (a compound assignment becomes a plain one).
bool repltree(funcrec *fr, tnode *&tree, const symbol *x, int64_t value);
bool reoptStraightLine(funcrec *fr);
void reoptStraightLine(symbol *main_fn);
tnode *bssCheck(tnode *stmt, bool before_label);
// Set while coverage labels are written.
extern uint8_t wp_coverage;

// ---- per-function optimisation ------------------------------------------------------
void optimiseFunction(symbol *fn);
bool blockUnreachable(bblock *b, int depth, bblock *start, std::vector<bblock *> &visited);


// ---- what the stage calls of its neighbours ----------------------------------------
// Forgets the selected bank at a block start.
void code_bankReset(void);
// Forgets the tracked bits an in-line assembly statement may change.
void track_forgetAll(tnode *tree);

// Each jump target of a SWITCH statement's case list, in the list's order.
void forEachSwitchTarget(tnode *sw, const std::function<void(tnode *)> &visit);

#endif
