/*
 * Copies the line sc_readLine returns onto the heap, so the caller owns what it gets.
 */
#include "support/linecopy.h"

#include <cstring>

#include "support/memory.h"
#include "support/stringcache.h"

char *read_line_copy(char **slot, FILE *in)
{
    const char *line = sc_readLine(in);
    if (!line)
        return nullptr;
    char *copy = strdup(line);
    if (!copy)
        mem_outOfMemory();
    *slot = copy;
    return copy;
}
