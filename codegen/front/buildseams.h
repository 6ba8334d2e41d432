// What the tree builder needs of modules that do not stand yet: the
// pointer-target graph's arcs and address nodes, the placeholder functions
// and dummy targets of storage choice, symbols' initial values, data lists and
// attributes, and the pointer-conversion check of the types. Each has a weak
// definition in build_seams.cpp with the least behaviour that keeps trees
// correct; the owning module's definition takes its place.
#ifndef WEX_KOR_BUILDSEAMS_H
#define WEX_KOR_BUILDSEAMS_H

#include <cstdint>

struct tnode;
struct ctype;
struct symbol;
struct ptrnode;

// Pointer-target graph. Until it is built, the address of an object is the
// object's own node read at level 0 (the level convention of the trees), so
// taking an address never yields a node-less, null-looking pointer.
ptrnode *symAddrPoint(symbol *sym);
ptrnode *pointAddrOf(ptrnode *node);
ptrnode *pointMember(symbol *member, ptrnode *node, uint32_t level);
bool pointAddArc(ptrnode *dest, uint32_t dest_level, ptrnode *src, uint32_t src_level);

// Storage choice: placeholder functions at absolute addresses, dummy pointer
// targets, the function a call reaches.
symbol *symAbsFunction(uint64_t address, ctype *ftype);
symbol *symAbsCallTarget(uint64_t address, ctype *type, ctype *type2, int found);
symbol *callTargetSym(tnode *called);

// The adjustment of a function's parameter offsets that the whole-program
// stage sets (0 until it does).
uint32_t funcArgFudge(const symbol *fn);
// A temporary of the function for a tree, typed from it; the same symbols
// in the same order on every rebuild of the function.
symbol *symReuseTemp(symbol *fn, tnode *tree);

// Symbols of a function: its prototype symbol (typed with the return type)
// and its return-value symbol.
symbol *symFuncProto(symbol *fn);
symbol *symRetval(symbol *fn);

// The initial-value tree of an object, or none.
tnode *symInitTree(symbol *sym);
// Data lists: objects cleared at start-up (bss) and initialised copies
// (idata).
enum : int { DATALIST_BSS = 0, DATALIST_IDATA = 1 };
bool symOnDataList(const symbol *sym, int list);
bool symHasAttr(const symbol *sym, const char *name);

// Reports a doubtful conversion between pointers to structures.
bool typeCheckPtrConv(ctype *from, ctype *to);

#endif
