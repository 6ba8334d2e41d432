// What the reader and the declaration records call of data placement.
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
