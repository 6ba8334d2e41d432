// The one allocation entry, heap-string helpers, and the always-on container
// assertion shared by the container modules.
#ifndef WEX_COMMON_MEMORY_H
#define WEX_COMMON_MEMORY_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// A new block of n zero bytes; never returns null. Failure raises the fatal
// "out of memory" message (296) through the out-of-memory hook. A request of
// 0 bytes yields a valid, distinct block. Release with free().
void *mem_alloc(size_t n);

// Called when the host cannot supply a block. The message module installs its
// fatal message 296 here; if the hook returns, the process still ends with
// status 1. nullptr restores the default (a line on stderr, exit(1)).
typedef void (*mem_oom_fn)(void);
void mem_setOutOfMemoryHook(mem_oom_fn fn);
// Ends the program as an allocation failure does (for sizes that cannot even
// be expressed).
[[noreturn]] void mem_outOfMemory(void);

// New heap strings; the caller frees them.
char *str_concat(const char *a, const char *b);
char *str_concatFree(char *a, const char *b);   // frees a
char *str_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
char *str_vprintf(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// Trace output of the containers (clash lines, master-list dumps). The trace
// facility installs its own writer; file/line are the attributed source
// position or nullptr/0 for plain dump lines. Default: the text to stderr.
typedef void (*wex_trace_fn)(const char *file, int line, const char *text);
void wex_setTraceHook(wex_trace_fn fn);
void wex_trace(const char *file, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Always-on precondition check of the container modules: reports program,
// module, line and condition text on stderr, then aborts. Each module wraps
// it as <MOD>_CHECK(cond) passing #cond, so the text is the condition as
// written rather than its macro expansion.
[[noreturn]] void wex_container_fail(const char *module, int line, const char *cond);
#define WEX_CHECK(module, cond, text) \
    ((cond) ? (void)0 : wex_container_fail(module, __LINE__, text))

#endif
