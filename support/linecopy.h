// Reads one line of any length into a private heap copy.
#ifndef WEX_COMMON_LINECOPY_H
#define WEX_COMMON_LINECOPY_H

#include <cstdio>

// At end of input returns null and leaves *slot alone; otherwise stores a new
// heap copy of the line (line end included) in *slot and returns it. The
// caller frees the copy with free().
char *read_line_copy(char **slot, FILE *in);

#endif
