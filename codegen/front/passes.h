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
// The memory description symInit makes the RAM spaces from: the -PMS
// specifications when there are any, else the loaded device's.
struct chipinfo;
struct memspace;
void spacesDescribeDevice(const chipinfo *chip, memspace *specs);
// Symbols, types, spaces and psects.
void symInit(void);
// Nesting of the data spaces by address range (data placement).
void varspaceNest(void);
// The -F summary dump.
void pfDump(void);

#endif
