// The cross-reference file (.crf): a mark line each time reading moves into a
// file, and a line for every lookup of a symbol by name.
#ifndef WEX_ASSEMBLER_XREF_H
#define WEX_ASSEMBLER_XREF_H

#include <cstdint>

bool xref_open(const char *path);       // false when it cannot be created
bool xref_is_open(void);
void xref_file_line(const char *file);  // "~<file>"
void xref_symbol_line(const char *name, uint64_t line);
void xref_close(void);

#endif
