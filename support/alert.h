// Numbered messages: every diagnostic of the suite's programs is a number
// looked up in the message database, laid out with the current source
// position and written to standard error (or an installed output hook).
#ifndef WEX_COMMON_ALERT_H
#define WEX_COMMON_ALERT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define ALERT_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ALERT_PRINTF(f, a)
#endif

// Message types of the database and of lookups.
enum : uint32_t {
    ALERT_T_UNKNOWN = 0,     // database line whose type field was not recognised
    ALERT_T_FATAL = 1,
    ALERT_T_MESSAGE = 2,     // advisory
    ALERT_T_ERROR = 3,
    ALERT_T_WARNING = 4,
    ALERT_T_SUPPRESSED = 5,  // only as the result of a lookup
};

// States of a message number in a message-state frame.
enum alert_state : int {
    ALERT_S_NONE = 0,
    ALERT_S_DISABLED = 1,    // messages and warnings suppressed
    ALERT_S_DEMOTE = 2,      // error shown as warning
    ALERT_S_PROMOTE = 3,     // warning shown as error
    ALERT_S_OFF = 4,         // everything but a fatal message suppressed
};

// Operations of alert_msgstate beyond the states 0-4.
enum : unsigned {
    ALERT_OP_PUSH = 5,
    ALERT_OP_POP = 6,
    ALERT_OP_DISABLE_ALL = 7,
    ALERT_OP_CLEAR = 8,
};

struct alert_info {
    uint32_t type;           // ALERT_T_*
    uint32_t number;
    const char *text;        // printf format; lives as long as the program
    int32_t level;           // warning level (type ALERT_T_WARNING)
};

typedef void (*alert_output_hook)(const char *line);   // line ends in '\n'
typedef void (*alert_pre_hook)(unsigned number);
typedef void (*alert_exit_hook)(void);

// Issuing numbered messages. Each returns 1 when a line was written and 0 when
// the message was dropped; a fatal message does not return.
int alert_msg(unsigned number, ...);
int alert_msg_nls(unsigned number, ...);        // without source position
int alert_msg_once(unsigned number, ...);       // once per (number, file, line)
int alert_msg_nls_once(unsigned number, ...);
int alert_vmsg(unsigned number, va_list ap);
int alert_vmsg_nls(unsigned number, va_list ap);
int alert_vmsg_once(unsigned number, va_list ap);
int alert_vmsg_nls_once(unsigned number, va_list ap);

// Type strings: "F"/"f" fatal, "E"/"e" error, "M"/"m" message, "-9".."9" a
// warning of that level; anything else a warning of level 10.
int alert_typed(unsigned number, const char *type, const char *fmt, ...) ALERT_PRINTF(3, 4);
int alert_text(const char *type, const char *fmt, ...) ALERT_PRINTF(2, 3);
// Raw line: no number, position or counting.
int alert_printf(const char *fmt, ...) ALERT_PRINTF(1, 2);
int alert_vprintf(const char *fmt, va_list ap) ALERT_PRINTF(1, 0);
// Appends to a pending continuation line that begins with a tab; a nonzero
// flag writes the line out.
int alert_continue(int flag, const char *fmt, ...) ALERT_PRINTF(2, 3);

// Set-up and queries.
unsigned alert_set_error_limit(unsigned limit);     // returns the previous limit
int alert_set_warnlevel(int level);                 // returns the previous threshold
void alert_set_werror(int flag);
void alert_use_formats(int on);
// Each format is taken unless its KVT_* environment variable is set; a null
// argument keeps the default.
void alert_set_formats(const char *err, const char *warn, const char *msg);
// The caller owns everything pointed to; it is read when a message is written.
// The column is *curpos - *linestart (both may be null).
void alert_set_position(const char *file, const unsigned *line,
                        const char *const *linestart, const char *const *curpos);
void alert_set_output_hook(alert_output_hook fn);
void alert_set_pre_hook(alert_pre_hook fn);
alert_pre_hook alert_get_pre_hook(void);
bool alert_has_errors(void);
unsigned alert_error_count(void);
unsigned alert_warning_count(void);
void alert_msgdisable(const char *list);
void alert_msgstate(unsigned number, unsigned op);
int alert_get_msgstate(unsigned number);
bool alert_is_msgnum(int number);
bool alert_load_msgfile(const char *path);
void alert_open_msgfile(void);
const char *alert_get_msgfile(void);
// Looks a message up with the current states applied; false when no table
// holds the number (out then holds the default error record).
bool alert_lookup(unsigned number, alert_info *out);

// The application name of the "%a" format letter and the version banner:
// the flavour's default, or what a driver sets at start-up.
void alert_set_appname(const char *name);
const char *alert_get_appname(void);

// Ending the program: a fatal message and "too many errors" end through
// alert_exit, which runs the installed end-of-run hook (the trace facility's)
// first. Programs use it for their own exits as well.
void alert_set_exit_hook(alert_exit_hook fn);
[[noreturn]] void alert_exit(int status);
// Receives a copy of every finished line (the trace facility's message copy).
void alert_set_trace_hook(alert_output_hook fn);

// The built-in database text (generated from support/msgdb.txt).
extern const unsigned char wex_msgdb_text[];
extern const std::size_t wex_msgdb_text_len;

// Returns the module to its state at program start (for tests).
void alert_reset(void);

#endif
