// Minimal message module: replaced by the database-driven one.
#include "alert.h"

#include <cstdio>
#include <cstdlib>

#include "flavour.h"

// Raised by emit for each numbered message, whatever entry point it came through; alert_printf
// output does not count. alert_reset sets it back to zero.
static unsigned g_errors;
// Holds the caller's pointer, not a copy, so a name given to alert_set_appname must stay valid for
// as long as it may be read back.
static const char *g_app = WEX_DEFAULT_APP_NAME;
static alert_exit_hook g_exit_hook;

// Prints the number alone, so message 141 comes out as "(141) " and a newline. The arguments are
// never read, which means their types and count cannot matter here.
static int emit(unsigned number, va_list ap)
{
    std::fprintf(stderr, "(%u) ", number);
    (void)ap;
    std::fputc('\n', stderr);
    ++g_errors;
    return 1;
}

// The four forms share emit, so each call prints and counts, including a repeated one.
int alert_vmsg(unsigned n, va_list ap) { return emit(n, ap); }
int alert_vmsg_nls(unsigned n, va_list ap) { return emit(n, ap); }
int alert_vmsg_once(unsigned n, va_list ap) { return emit(n, ap); }
int alert_vmsg_nls_once(unsigned n, va_list ap) { return emit(n, ap); }
// Builds a "..." function from its va_list counterpart. The result goes through r because va_end
// has to run before the return.
#define VARIADIC(name, vname)                 \
    int name(unsigned n, ...)                 \
    {                                         \
        va_list ap;                           \
        va_start(ap, n);                      \
        int r = vname(n, ap);                 \
        va_end(ap);                           \
        return r;                             \
    }
VARIADIC(alert_msg, alert_vmsg)
VARIADIC(alert_msg_nls, alert_vmsg_nls)
VARIADIC(alert_msg_once, alert_vmsg_once)
VARIADIC(alert_msg_nls_once, alert_vmsg_nls_once)

int alert_typed(unsigned, const char *, const char *, ...) { return 1; }
int alert_text(const char *, const char *, ...) { return 1; }
int alert_vprintf(const char *fmt, va_list ap)
{
    // Goes straight to stderr and leaves g_errors alone; the newline is added here, so fmt should
    // not end in one.
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    return 1;
}
int alert_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = alert_vprintf(fmt, ap);
    va_end(ap);
    return r;
}
int alert_continue(int, const char *, ...) { return 1; }
unsigned alert_set_error_limit(unsigned) { return 20; }
int alert_set_warnlevel(int) { return 0; }
void alert_set_werror(int) {}
void alert_use_formats(int) {}
void alert_set_formats(const char *, const char *, const char *) {}
void alert_set_position(const char *, const unsigned *, const char *const *, const char *const *) {}
void alert_set_output_hook(alert_output_hook) {}
void alert_set_pre_hook(alert_pre_hook) {}
alert_pre_hook alert_get_pre_hook(void) { return nullptr; }
bool alert_has_errors(void) { return g_errors != 0; }
unsigned alert_error_count(void) { return g_errors; }
unsigned alert_warning_count(void) { return 0; }
void alert_msgdisable(const char *) {}
void alert_msgstate(unsigned, unsigned) {}
int alert_get_msgstate(unsigned) { return 0; }
bool alert_is_msgnum(int) { return false; }
bool alert_load_msgfile(const char *) { return false; }
void alert_open_msgfile(void) {}
const char *alert_get_msgfile(void) { return nullptr; }
// Answers false without writing the record, so a caller must test the result before reading any
// field.
bool alert_lookup(unsigned, alert_info *) { return false; }
void alert_set_appname(const char *name) { g_app = name; }
const char *alert_get_appname(void) { return g_app ? g_app : ""; }
void alert_set_exit_hook(alert_exit_hook fn) { g_exit_hook = fn; }
void alert_exit(int status)
{
    // The hook has to run first, because std::exit does not return.
    if (g_exit_hook)
        g_exit_hook();
    std::exit(status);
}
void alert_set_trace_hook(alert_output_hook) {}
void alert_reset(void) { g_errors = 0; }
