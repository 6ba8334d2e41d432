/*
 * Supplies zeroed blocks, heap strings, trace output and the container assertion. The string
 * helpers allocate through mem_alloc, which ends the program on failure, so they make no null
 * checks. Two hooks, both empty at first, let other modules take over the out-of-memory message
 * and the trace output.
 */
#include "support/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

mem_oom_fn oom_hook = nullptr;
wex_trace_fn trace_hook = nullptr;

}  // namespace

void mem_outOfMemory(void)
{
    if (oom_hook)
        oom_hook();
    // The default, and the safety net for a hook that returns.
    fprintf(stderr, "%s: (296) out of memory\n", program_invocation_short_name);
    exit(1);
}

void mem_setOutOfMemoryHook(mem_oom_fn fn) { oom_hook = fn; }

void *mem_alloc(size_t n)
{
    // calloc(0) may give null; a 0-byte request still yields a real block.
    void *p = calloc(n ? n : 1, 1);
    if (!p)
        mem_outOfMemory();
    return p;
}

char *str_concat(const char *a, const char *b)
{
    size_t la = strlen(a), lb = strlen(b);
    char *r = static_cast<char *>(mem_alloc(la + lb + 1));
    memcpy(r, a, la);
    // The extra byte copies b's terminator along with its text.
    memcpy(r + la, b, lb + 1);
    return r;
}

// Frees a after the joined text is built, so b may point into a.
char *str_concatFree(char *a, const char *b)
{
    char *r = str_concat(a, b);
    free(a);
    return r;
}

char *str_vprintf(const char *fmt, va_list ap)
{
    // Sized to the output: a cut text would silently become a different path
    // or command line.
    va_list ap2;
    // Formatting uses up an argument list, so the first pass runs on a copy and ap stays usable
    // for a second.
    va_copy(ap2, ap);
    char small[256];
    int n = vsnprintf(small, sizeof small, fmt, ap2);
    va_end(ap2);
    if (n < 0) {
        fputs("vsnprintf failed in a mysterious way\n", stderr);
        abort();
    }
    char *r = static_cast<char *>(mem_alloc(static_cast<size_t>(n) + 1));
    // n excludes the terminator: 255 characters still fit in small, while 256 need the second
    // pass.
    if (static_cast<size_t>(n) < sizeof small) {
        memcpy(r, small, static_cast<size_t>(n) + 1);
    } else {
        va_copy(ap2, ap);
        vsnprintf(r, static_cast<size_t>(n) + 1, fmt, ap2);
        va_end(ap2);
    }
    return r;
}

char *str_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *r = str_vprintf(fmt, ap);
    va_end(ap);
    return r;
}

void wex_setTraceHook(wex_trace_fn fn) { trace_hook = fn; }

void wex_trace(const char *file, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *text = str_vprintf(fmt, ap);
    va_end(ap);
    if (trace_hook)
        trace_hook(file, line, text);
    else
        fprintf(stderr, "%s\n", text);
    free(text);
}

void wex_container_fail(const char *module, int line, const char *cond)
{
    fflush(stdout);
    fprintf(stderr, "%s: %s:%d: assertion failed: %s\n", program_invocation_short_name, module, line, cond);
    abort();
}
