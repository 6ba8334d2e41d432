// Developer trace facility: "--wexdebug=" switches on a trace file with
// ENTER/EXIT lines, turns internal checks (db_assert) into numbered messages,
// forwards an equivalent option to spawned programs, can run a child under
// a debugger and can pack the run's files into one zip archive. Without the
// option every entry point returns at once and nothing is written.
#ifndef WEX_C_COMMON_WEXDEBUG_H
#define WEX_C_COMMON_WEXDEBUG_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "support/vector.h"

#if defined(__GNUC__)
#define DB_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define DB_PRINTF(f, a)
#endif

// Flag bits of debug_word.
enum : uint32_t {
    DB_TRACE = 1,     // "default", "on"
    DB_SDB = 2,
    DB_DWARF = 4,
    DB_ALERTS = 8,    // copy every message line into the trace file
    DB_ADT = 16,      // container tracking, master lists at exit
};
extern uint32_t debug_word;

// Who asks db_forward: the front driver or another driver.
enum db_caller : int { DBC_WEX8 = 0, DBC_DRIVER = 1 };

// Assert modes.
enum : int { DB_ASSERT_IGNORE = 0, DB_ASSERT_FATAL = 1, DB_ASSERT_ERROR = 2, DB_ASSERT_WARNING = 3 };

// One sub-option row of "--wexdebug=".
struct db_option;
typedef void (*dbo_handler)(const db_option *row, vector *args);   // args: const char * (interned)
typedef const char *(*dbo_optGenerator)(int caller, const char *callee, const db_option *row);
struct db_option {
    uint32_t bits;
    const char *name;
    dbo_handler handler;            // null for pure flags
    dbo_optGenerator generator;     // text forwarded to a child, or null
};

// Set to 1 by the debugger's command file when main is reached.
extern "C" volatile int gInDebugger;

// Option parsing and forwarding. db_forward returns an interned
// "--wexdebug=..." text, or null when nothing is to be forwarded.
void db_parse(const char *option);
const char *db_forward(int caller, const char *callee);

// Runs prog with argv (a vector of const char *, element 0 the program name;
// may be null) and returns its exit status (-1 when it cannot be started),
// under the debugger when its base name was named with "debug" or when
// force is nonzero. The caller's vector is not changed.
int db_spawn(const char *prog, vector *argv, int force);

// Trace lines. db_enter/db_exit/db_hexdump are only called while debug_word
// is nonzero (use the macros); the others do nothing without a trace file.
void db_enter(const char *file, int line, const char *name, const char *fmt = nullptr, ...) DB_PRINTF(4, 5);
void db_exit(const char *file, int line, const char *name, const char *fmt = nullptr, ...) DB_PRINTF(4, 5);
void tracef(const char *file, int line, const char *fmt, ...) DB_PRINTF(3, 4);
void trace(const char *file, int line, const char *text);
void db_printf(const char *fmt, ...) DB_PRINTF(1, 2);
void db_vprintf(const char *fmt, va_list ap) DB_PRINTF(1, 0);
void db_puts(const char *text);
void db_hexdump(const char *name, const void *addr, uint32_t count, uint32_t per_line, int chars,
                const char *file, int line);
void db_trace_args(vector *args);
void db_trace_argv(int argc, const char *const *argv);
void db_alert(const char *line);
// Calls fn (alert_vmsg and the like) with the number and the arguments while
// file:line is recorded for the "ALERT" copy line.
typedef int (*db_alert_fn)(unsigned number, va_list ap);
int db_alert_at(db_alert_fn fn, const char *file, int line, unsigned number, ...);
void db_assert(const char *cond, const char *file, int line);
void db_warning(const char *fmt, ...) DB_PRINTF(1, 2);
void db_package_add(const char *path, const char *comment);
void db_package_file(const char *path);
void db_at_exit(void);
void db_set_app(const char *name);
const char *db_get_app(void);
// The program's own application name (trace-file name and "APP" line).
const char *db_builtin_app(void);
// The trace file while one is open, else null; its path, else null.
FILE *db_trace_file(void);
const char *db_trace_path(void);
int db_get_assert_mode(void);

void db_set_indent_level(uint32_t level);
uint32_t db_get_indent_level(void);
void db_indent(void);
void db_outdent(void);
void db_set_indent_step(uint32_t step);
uint32_t db_get_indent_step(void);
uint32_t db_get_indent(void);
uint32_t db_get_trace_width(void);
void db_set_trace_width(uint32_t width);

// The debugger db_spawn looks for (tests point it elsewhere).
void db_set_debugger(const char *path);

#define DB_ENTER(...) do { if (debug_word) db_enter(__FILE__, __LINE__, __VA_ARGS__); } while (0)
#define DB_EXIT(...) do { if (debug_word) db_exit(__FILE__, __LINE__, __VA_ARGS__); } while (0)
#define TRACEF(...) tracef(__FILE__, __LINE__, __VA_ARGS__)
#define DB_ASSERT(cond) ((cond) ? (void)0 : db_assert(#cond, __FILE__, __LINE__))

#endif
