// What the tree builder needs of modules that do not stand yet: symbols'
// initial values, data lists and attributes. Each has a weak definition in
// build_seams.cpp with the least behaviour that keeps trees correct; the
// owning module's definition takes its place. The pointer-target graph and
// storage choice it calls are declared with them.
#ifndef WEX_KOR_BUILDSEAMS_H
#define WEX_KOR_BUILDSEAMS_H

#include <cstdint>

#include "codegen/front/pointgraph.h"
#include "codegen/front/storage.h"

struct tnode;
struct ctype;
struct symbol;
struct ptrnode;

// The initial-value tree of an object, or none.
tnode *symInitTree(symbol *sym);
// Data lists: objects cleared at start-up (bss) and initialised copies
// (idata).
enum : int { DATALIST_BSS = 0, DATALIST_IDATA = 1 };
bool symOnDataList(const symbol *sym, int list);
bool symHasAttr(const symbol *sym, const char *name);

#endif
