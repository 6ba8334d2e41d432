// Initial values of objects: written through the back end, or only sized
// with the pointer-target facts they imply.
#ifndef WEX_CGFRONT_INITEMIT_H
#define WEX_CGFRONT_INITEMIT_H

#include <cstdint>

struct ctype;
struct tnode;
struct symbol;
struct vector;

// The bytes that value v (the first of the current list, taken over) gives
// an object of type t; with write, the values and padding are written.
uint32_t initEmit(ctype *t, tnode *v, bool write, bool nested, symbol *sym);
// initEmit over a whole initialiser list (node sequences), which becomes the
// current list for the time of the call.
uint32_t initEmitList(ctype *t, vector *list, bool write, symbol *sym);

#endif
