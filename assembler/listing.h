// The listing (-L): the program as assembly text with line numbers,
// addresses and code, in pages, then the symbol table; and beside it the
// relocatable listing (.rlf), the same text in object records with the
// relocatable fields left for the linker to fill in.
#ifndef WEX_ASSEMBLER_LISTING_H
#define WEX_ASSEMBLER_LISTING_H

#include <cstdio>

// Writes the listing to `list` and the relocatable listing to `rlf`; either
// may be null (that output is left out). The driver calls it after layout.
// (Declared in passes.h as well.)
void write_listing(FILE *list, FILE *rlf);

// The steps, for tests: list_begin installs the outputs and takes the time.
void list_begin(FILE *list, bool rlf_open);
void list_line(const char *text);
void list_body(void);
void list_symbols(void);
void list_end(void);

// The time shown in the page headers: the environment's SOURCE_DATE_EPOCH
// (seconds, shown in UTC) when set, so that listings can be reproduced;
// otherwise the time of the run.
const char *list_time_text(void);

void list_reset(void);

#endif
