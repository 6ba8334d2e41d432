// Operations of modules that are not built yet and that the reader and the
// declaration records call. codegen/front/reader_seams.cpp holds the least form of each
// (weak definitions, so the real module replaces them without an edit).
#ifndef WEX_KOR_READER_SEAMS_H
#define WEX_KOR_READER_SEAMS_H

#include <cstdint>

#include "codegen/front/storage.h"

struct symbol;
struct vector;
struct hash_table;
struct tnode;

// Data placement: appends a variable to the allocation list.
void symDeclareAlloc(symbol *sym);

#endif
