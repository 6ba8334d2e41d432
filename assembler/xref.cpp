// Cross-reference file writer.
#include "assembler/xref.h"

#include <cstdio>

namespace {
// Writes cross-reference lines to one shared stream. While none is open the line writers do
// nothing; opening again closes the previous file first, even if the new one fails.
FILE *crf;
}

bool xref_open(const char *path)
{
    xref_close();
    crf = std::fopen(path, "w");
    return crf != nullptr;
}

bool xref_is_open(void) { return crf != nullptr; }

void xref_file_line(const char *file)
{
    if (crf)
        std::fprintf(crf, "~%s\n", file);
}

void xref_symbol_line(const char *name, uint64_t line)
{
    if (crf)
        std::fprintf(crf, "%s %lld\n", name, (long long)line);
}

void xref_close(void)
{
    if (crf)
        std::fclose(crf);
    crf = nullptr;
}
