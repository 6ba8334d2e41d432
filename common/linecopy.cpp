/*
 * Hands getline's heap buffer to the caller, newline included; on failure *slot stays untouched.
 */
#include "linecopy.h"

#include <cstdlib>

char *read_line_copy(char **slot, FILE *in)
{
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&buf, &cap, in);
    if (n < 0) {
        std::free(buf);
        return nullptr;
    }
    *slot = buf;
    return buf;
}
