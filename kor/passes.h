// Phases of the reader and symbol modules that main runs in order.
#ifndef WEX_KOR_PASSES_H
#define WEX_KOR_PASSES_H

#include <cstdint>

// Reads every input (count names; none: standard input is the one input).
void lexReadInputs(int count, char **names);
// The reader's current source position (messages are bound to it).
extern const char *cur_file;
extern unsigned cur_line;
// Names that library scanning must resolve (-B, -N, -Q).
void extRefAdd(const char *name);
// Symbols, types, spaces and psects.
void symInit(void);
// The -F summary dump.
void pfDump(void);

#endif
