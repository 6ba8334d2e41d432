// Storage choice: the memory space of every variable, the frame symbols,
// parameter lists and layout of functions, prototypes, temporaries, the
// placeholder functions of absolute calls, the function a call reaches, and
// the load and store trees of variables kept in registers.
#ifndef WEX_CGFRONT_STORAGE_H
#define WEX_CGFRONT_STORAGE_H

#include <cstdint>

struct symbol;
struct ctype;
struct tnode;
struct varspace;
struct vector;

// What symChooseSpace answers without reporting when no space has room: no
// space at all, recognised by data placement.
extern varspace *const space_noroom;
// Spaces made for named sections.
extern vector *section_spaces;

void symSetSpace(symbol *sym);
// A data space for the symbol, none (functions, declarations, or no room
// with report: error 1250) or space_noroom (no room, without report).
varspace *symChooseSpace(symbol *sym, bool report);

// The "?" parameter block and "??" auto block of a function.
void symMakeFrameSyms(symbol *fn);
void symEnsureFrameSyms(symbol *fn);
symbol *symRetval(symbol *fn);
symbol *symAutoBase(symbol *fn);

void symBuildParamList(symbol *sym);
void symEnsureParamList(symbol *sym);
void symMakeParams(symbol *fn);
// Registers and offsets of the parameters; answers the bytes passed in memory.
uint32_t symLayoutParams(symbol *fn);
// The adjustment of a function's parameter offsets that the whole-program
// stage sets (0 until it does).
uint32_t funcArgFudge(const symbol *fn);
symbol *symFuncProto(symbol *sym);

void symMakeTemp(symbol *temp, symbol *fn, tnode *tree, bool listed);
symbol *symNewTemp(symbol *fn, tnode *tree, bool listed);
symbol *symReuseTemp(symbol *fn, tnode *tree);

symbol *symNewAbsArray(const char *name, uint64_t quals, uint32_t length, uint64_t address);
symbol *symAbsFunction(uint64_t address, ctype *ftype);
symbol *symAbsCallTarget(uint64_t address, ctype *type, ctype *type2, int found);
symbol *callTargetSym(tnode *called);

tnode *symLoadTree(symbol *sym, uint32_t reg);
tnode *symStoreTree(symbol *sym, uint32_t reg);
tnode *symIndirectStoreTree(symbol *ptr, tnode *value);
void symReloadAll(void);

// Order of symbol sets and lists: missing or nameless symbols last, then by
// serial, then by name. Equal only for the same symbol.
int symCompareSerial(const symbol *a, const symbol *b);
bool symIsReferencedData(const symbol *sym);
bool funcCheckProfileStack(symbol *fn, bool report);

#endif
