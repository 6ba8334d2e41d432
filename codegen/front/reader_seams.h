// Operations of modules that are not built yet and that the reader and the
// declaration records call. codegen/front/reader_seams.cpp holds the least form of each
// (weak definitions, so the real module replaces them without an edit).
#ifndef WEX_KOR_READER_SEAMS_H
#define WEX_KOR_READER_SEAMS_H

#include <cstdint>

struct symbol;
struct vector;
struct hash_table;
struct tnode;

// Storage choice: the memory space of a declared variable. Seam: the space
// stays unset.
void symSetSpace(symbol *sym);
// Parameter lists of pointers to functions and of prototypes. Seam: an empty
// parameter list.
void symBuildParamList(symbol *sym);
void symMakeParams(symbol *fn);
// Data placement: appends a variable to the allocation list.
void symDeclareAlloc(symbol *sym);

#endif
