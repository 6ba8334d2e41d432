// The program's data, the configuration block and the start-up code,
// written once at the end of the output.
#ifndef WEX_CGFRONT_EMITDATA_H
#define WEX_CGFRONT_EMITDATA_H

#include <cstdint>

struct symbol;
struct tnode;
struct vector;

void emitDataAndConfig(void);
// The storage of the spaces' placement lists and the code that clears and
// copies them.
void dataEmitSpace(vector *spaces);
// Marks the object written and writes its initial values; the bytes written.
uint32_t initEmitSym(symbol *sym);
// "__end_of" label of an object, once per output name.
void emitEndOf(symbol *sym);
// Index from 1 of a floating constant in the table; the table is written by
// fconstFlush.
uint32_t fconstIndex(const tnode *node);
void fconstFlush(void);

#endif
