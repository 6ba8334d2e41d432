// What the whole-program stage writes about the program beside its code: the
// call-graph reports and FNCALL lines, the function information blocks and
// the code-coverage instrumentation with its table.
#ifndef WEX_CODEGEN_WHOLEPROG_REPORTS_H
#define WEX_CODEGEN_WHOLEPROG_REPORTS_H

#include <cstdint>

struct symbol;
struct vector;
struct bitset;
struct ctype;

// ---- call-graph reports (walk callbacks of forEachCallGraphMember/Func) -------------
// A new report walk: no pending "None.", no finished root, the auto space (an
// index into each function's usage records) whose critical paths are wanted.
void reportsReset(uint32_t space_index);
// Whether the last critical-path section is still without a path.
bool reportPendingNone(void);
// The estimate of the last root the table walked (all ones: none).
uint32_t reportMaxDepth(void);
void reportCriticalPaths(symbol *fn, int depth);
void reportCallGraphTable(symbol *fn, int depth);
void reportCallGraphGraphs(symbol *fn, int depth);
void reportCallTree(symbol *fn, int depth, bool arg, bool through_pointer);
// FNCALL lines below one root; the compiled-stack objects of its
// non-reentrant functions join the vector. True when any member was visited.
bool emitFncalls(symbol *root, vector *objects = nullptr);
void udfFunctionInfo(symbol *fn, int depth);
// Functions first, then declaration file (ignoring case), line and serial.
int cmpSymSourceOrder(const void *a, const void *b);

// The critical paths of every auto space; the call-graph tables with the
// estimate of the last root, then the call trees.
void reportCriticalPathSection(void);
void reportCallGraphSections(void);
// Tells the debug writer where every function and object went, in source
// order (statics of inner blocks come with their function).
void sdbPlaceSymbols(vector *functions, vector *const *lists, unsigned count);

// Set by the call-graph walks: the member is the first below its root, and
// the root being walked.
bool cgFirstMember(void);
symbol *cgWalkRoot(void);

// ---- function information block ----------------------------------------------------
// The known-bit states the block shows when tracking is on.
struct funcinfo_bits {
    uint64_t entry_known, entry_value;
    uint64_t exit_known, exit_value;
    uint64_t unchanged, interest;
};
// The registers the function's code uses.
const bitset *funcUsedRegs(const symbol *fn);
// The type the function returns (none when it has no type) and its size, 0
// for void.
ctype *funcReturnType(const symbol *fn, uint32_t *size);
// Writes the block through infoPrintf; bits null: tracking is off.
void funcInfoBlock(symbol *fn, const funcinfo_bits *bits);
// The function's known-bit states when tracking is on (false: off).
bool funcTrackedBits(symbol *fn, funcinfo_bits *out);
// Writes the function's code (its entry label, blocks and end).
void funcEmitCode(symbol *fn);
// Walk callback: declarations, debug records, information block and code
// of one function per level. funcInfoReset forgets what was written.
void outputFuncInfo(symbol *fn, int depth);
void funcInfoReset(void);
int cmpAutoOrder(const void *a, const void *b);

// ---- code coverage -----------------------------------------------------------------
// Instruments the functions (runs the coverage tool) and answers the probe
// records for the table, in instrumentation order.
vector *ccovInstrument(vector *functions);
void ccovInfoTable(vector *records);
// "__ccov<n>_start_blk<b>" takes the next counter value; "..._end_..." reuses it.
const char *ccovBlockLabel(bool start, uint32_t block);

#endif
