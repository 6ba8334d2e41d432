// What the tree builder needs of its neighbours: symbols' initial values, data
// lists and attributes. The pointer-target graph and storage choice it calls
// are declared with them.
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
