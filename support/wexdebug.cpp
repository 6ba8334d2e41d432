// Developer trace facility.
#include "support/wexdebug.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

#include "support/alert.h"
#include "support/flavour.h"
#include "support/hash.h"
#include "support/memory.h"
#include "support/osdep.h"
#include "support/stringcache.h"
#include "support/tally_table.h"
#ifndef WEX_NO_SKIPLIST_DUMP
#include "support/skiplist.h"
#endif

#define MODULE "support/wexdebug"

uint32_t debug_word = 0;
extern "C" {
// The debugger script sets this by name through its expr command. C linkage keeps the name plain,
// and volatile makes the program read the variable again instead of assuming it unchanged.
volatile int gInDebugger = 0;
}

namespace {

const uint32_t DEFAULT_TRACE_WIDTH = 20;
const char *const DEFAULT_PACKAGE = "wex8_package.zip";
// Breaks at every assertion and at main, where the program learns that it
// runs under the debugger.
const char DEBUGGER_SCRIPT[] =
    "break set --name db_assert\nbreak set --name main\nbreak command add 2\nexpr gInDebugger=1\nDONE\nrun";

enum debugger_state { DBG_UNKNOWN, DBG_PRESENT, DBG_ABSENT };

// Plain data only: the at-exit step may run after static objects of other
// modules are gone, so nothing here has a destructor.
bool g_parsed = false;
// Used as an index into assert_mode_names and into the number table of db_assert, so the
// DB_ASSERT_ values must run from 0 in the order ignore, fatal, error, warning.
int g_assert_mode = DB_ASSERT_IGNORE;
FILE *gFile = nullptr;
const char *gFilePath = nullptr;
// Cleared only by h_out. While it is true, g_out forwards no file name and db_at_exit packs the
// trace file whatever g_app says.
bool g_out_default = true;
unsigned g_file_number = 1;
const char *g_package = nullptr;
hash_table *g_debuggers = nullptr;
tally_table *g_children = nullptr;
uint32_t g_indent_level = 0;
// Blanks written after the prefix, normally level times step: level 3 with a step of 4 gives 12.
uint32_t g_indent = 0;
uint32_t g_indent_step = 4;
uint32_t g_trace_width = DEFAULT_TRACE_WIDTH;
const char *gAlertSrc = nullptr;
int g_alert_line = 0;
const char *g_app = "wex8";
bool g_first_args = true;
debugger_state g_debugger_state = DBG_UNKNOWN;
const char *g_debugger_path = "/usr/bin/lldb";
bool g_at_exit_done = false;
bool g_atexit_registered = false;

const char *const assert_mode_names[] = {"ignore", "fatal", "error", "warning"};

// A failed argument check of the facility itself.
void self_check(bool ok, const char *cond, int line)
{
    // In ignore mode db_assert returns silently, so a failed check does not stop the caller.
    // Callers of DB_SELF_CHECK therefore handle the bad value again themselves.
    if (!ok)
        db_assert(cond, MODULE, line);
}
#define DB_SELF_CHECK(cond) self_check((cond), #cond, __LINE__)

void flush() { if (gFile) std::fflush(gFile); }

const char *base_of(const char *file)
{
    const char *b = file ? file : "";
    for (const char *p = b; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            b = p + 1;
    return b;
}

// "file:line" left-aligned in the trace width, "> " and the indent.
void write_prefix(const char *file, int line)
{
    std::string where = std::string(base_of(file)) + ":" + std::to_string(line);
    // Widths beyond a screenful only come from runaway nesting.
    const uint32_t cap = 4096;
    // Needs an open gFile. With width 20 and indent 4, "vector.cpp:209" is padded by six blanks,
    // then come "> " and four blanks. A longer text is not cut; it pushes the rest to the right.
    std::fprintf(gFile, "%-*s> %*s", (int)(g_trace_width < cap ? g_trace_width : cap), where.c_str(),
                 (int)(g_indent < cap ? g_indent : cap), "");
}

// Tests before adding, because the sum itself would wrap to a small number.
uint32_t add_sat(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

void recompute_indent()
{
    // The product is formed in 64 bits and then clamped, as a large level times a large step does
    // not fit in 32.
    uint64_t v = (uint64_t)g_indent_level * g_indent_step;
    g_indent = v > UINT32_MAX ? UINT32_MAX : (uint32_t)v;
}

// The container modules' dump and clash lines go into the trace file.
void container_trace(const char *file, int line, const char *text)
{
    if (!gFile)
        return;
    // Lines without a file are written bare, as the headings and tables of the vector dump are.
    if (file)
        write_prefix(file, line);
    std::fprintf(gFile, "%s\n", text);
    flush();
}

void at_exit_once() { db_at_exit(); }

// Opens the trace file; append mode for a path given as "+path".
FILE *open_trace(const char *path, bool append)
{
    FILE *f = std::fopen(path, append ? "a" : "w");
    if (!f)
        alert_msg_nls(141, "debug-out", path);   // fatal: does not return
    return f;
}

void use_trace_file(FILE *f, const char *path)
{
    if (gFile)
        std::fclose(gFile);
    gFile = f;
    // The interned copy is kept because the name is needed until the end of the run, long after
    // the option's argument list is gone.
    gFilePath = sc_intern(path);
    wex_setTraceHook(container_trace);
}

// For options that take a single argument. Callers make sure the list is not empty; any further
// arguments are reported and dropped.
const char *first_arg(const db_option *row, vector *args)
{
    const char *a = (const char *)vec_get(args, 0);
    if (vec_size(args) > 1)
        db_warning("ignoring extraneous arguments with \"%s\" option, using \"%s\"", row->name, a);
    return a;
}

// ---- sub-option handlers ---------------------------------------------------

void h_out(const db_option *row, vector *args)
{
    if (!vec_size(args)) {
        db_warning("option \"out\", must have a filename argument");
        return;
    }
    g_out_default = false;
    const char *a = first_arg(row, args);
    // The plus is stripped before the name is stored: "+run.out" appends to run.out, while
    // "run.out" starts it anew.
    bool append = a[0] == '+';
    const char *path = append ? a + 1 : a;
    // This looks at the path, so a second "out" in the same option list is reported and then
    // replaces the first.
    if (gFilePath)
        db_warning("debug-out file was set to \"%s\", resetting to \"%s\"", gFilePath, path);
    use_trace_file(open_trace(path, append), path);
}

void h_zip(const db_option *row, vector *args)
{
    const char *a = vec_size(args) ? (const char *)vec_get(args, 0) : DEFAULT_PACKAGE;
    // Unlike "out", the first name wins. The test comes before anything is removed, so an ignored
    // second option cannot delete a file.
    if (g_package) {
        db_warning("Zip file already set to \"%s\", ignoring addtional zip options", g_package);
        return;
    }
    if (vec_size(args))
        a = first_arg(row, args);
    // A plus keeps an existing archive for appending, the form g_zip hands to children. Without it
    // an old archive is removed now, so that the run starts with an empty package; db_package_add
    // creates the new one with the first file.
    if (a[0] == '+') {
        a++;
    } else if (file_exists(a)) {
        db_warning("Package zip \"%s\" already exists and will be over-written", a);
        if (std::remove(a) != 0)
            db_warning("Unable to remove \"%s\", it will be updated if possible", a);
    }
    g_package = sc_intern(a);
}

void h_assert(const db_option *row, vector *args)
{
    if (!vec_size(args)) {
        db_warning("option \"assert\", must have an argument");
        return;
    }
    const char *mode = sc_toLower(first_arg(row, args));
    // The position of the name is the mode. The argument was lowered first, so "Fatal" is accepted
    // and gives 1.
    for (int i = 0; i < 4; ++i)
        if (!std::strcmp(mode, assert_mode_names[i])) {
            g_assert_mode = i;
            return;
        }
    db_warning("unknown argument (%s) given to assert option", mode);
}

void h_debug(const db_option *, vector *args)
{
    if (!vec_size(args)) {
        db_warning("option \"debug\", must have at least one argument");
        return;
    }
    // Created on first use and never emptied, so names add up. Comparison ignores case, which
    // db_spawn relies on when it looks up a program.
    if (!g_debuggers)
        g_debuggers = hash_create(13, hash_stringNoCase, hash_stricmp, MODULE, __LINE__);
    // Takes the whole list: "debug:a:b" marks both a and b.
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        void *name = vec_get(args, i);
        if (!hash_haskey(g_debuggers, name))
            hash_insert(g_debuggers, name, name, MODULE, __LINE__);
    }
}

void h_num(const db_option *row, vector *args)
{
    if (!vec_size(args)) {
        db_warning("option \"num\", must have an argument");
        return;
    }
    const char *a = first_arg(row, args);
    char *end = nullptr;
    errno = 0;
    long long n = std::strtoll(a, &end, 10);
    // Rejects no digits, trailing characters ("3x"), overflow, zero, negatives and values that do
    // not fit the unsigned number. The previous number then stays in force.
    if (end == a || *end || errno || n < 1 || n > UINT32_MAX) {
        db_warning("\"num\" option must be a decimal integer > 0, using \"%u\"", g_file_number);
        return;
    }
    g_file_number = (unsigned)n;
}

// ---- forwarding generators -------------------------------------------------

const char *g_flag(int, const char *, const db_option *row)
{
    // Options that share a bit are all named: with DB_TRACE set, the forwarded list holds both
    // "default" and "on".
    return (debug_word & row->bits) ? row->name : nullptr;
}

const char *g_out(int, const char *, const db_option *row)
{
    // The added plus makes the child append to the parent's file instead of truncating it. A
    // default file is not passed on; the child then names its own.
    return (!g_out_default && gFilePath) ? sc_printf("%s:+%s", row->name, gFilePath) : nullptr;
}

const char *g_zip(int, const char *, const db_option *row)
{
    return g_package ? sc_printf("%s:+%s", row->name, g_package) : nullptr;
}

const char *g_assert(int, const char *, const db_option *)
{
    // The default mode is left out. Mode 2, for example, becomes "assert:error".
    return g_assert_mode != DB_ASSERT_IGNORE ? sc_printf("assert:%s", assert_mode_names[g_assert_mode]) : nullptr;
}

int add_debugger_name(void *arg, void *key, void *)
{
    // Each name gets a leading colon, so two of them give ":a:b" and g_debug only has to put
    // "debug" in front.
    const char *name = (const char *)key;
    // The family drivers are never run under the debugger from below.
    if (std::strncmp(sc_toLower(name), "zimc", 4))
        static_cast<std::string *>(arg)->append(":").append(name);
    return 0;
}

const char *g_debug(int caller, const char *, const db_option *)
{
    // Other callers get nothing, so debugger names are handed down only from a DBC_WEX8 caller.
    if (caller != DBC_WEX8 || !g_debuggers)
        return nullptr;
    std::string names;
    hash_foreach(g_debuggers, &names, add_debugger_name);
    return names.empty() ? nullptr : sc_concat("debug", names.c_str());
}

const char *g_num(int, const char *callee, const db_option *)
{
    // The number serves to name a child's default trace file, which db_parse opens only when some
    // trace bit is set.
    if (!debug_word)
        return nullptr;
    // Keyed by the callee's name, so each program called has a tally of its own.
    if (!g_children)
        g_children = tally_create(13, 1, hash_string, hash_strcmp);
    return sc_printf("num:%u", tally_add(g_children, const_cast<char *>(callee)));
}

// Searched from the top by db_parse, which accepts the first name that the item begins with, and
// walked in the same order by db_forward. A new name that starts with an existing one, such as
// "output" after "out", would never be reached unless placed before it.
const db_option options[] = {
    {DB_TRACE, "default", nullptr, g_flag},
    {DB_TRACE, "on", nullptr, g_flag},
    {0, "out", h_out, g_out},
    {DB_SDB, "sdb", nullptr, g_flag},
    {DB_DWARF, "dwarf", nullptr, g_flag},
    {0, "zip", h_zip, g_zip},
    {DB_ALERTS, "alerts", nullptr, g_flag},
    {0, "assert", h_assert, g_assert},
    {0, "debug", h_debug, g_debug},
    {DB_ADT, "adt", nullptr, g_flag},
    {0, "num", h_num, g_num},
};

void alert_copy(const char *line) { db_alert(line); }

// Writes one prefixed line per newline-separated piece; only the first piece
// is formatted.
void trace_pieces(const char *file, int line, const char *what, const char *text, const char *fmt, va_list ap)
{
    bool any = false;
    const char *p = text;
    while (*p) {
        size_t n = std::strcspn(p, "\n");
        // Empty pieces are skipped, so leading, doubled and trailing newlines produce no blank
        // lines.
        if (n) {
            std::string piece(p, n);
            write_prefix(file, line);
            // The argument list can be walked only once, so all conversions must stand in the
            // first piece. "a %d\nb %d" with 5 writes "a 5" and then "b %d" as it stands.
            if (!any && fmt)
                std::vfprintf(gFile, piece.c_str(), ap);
            else
                std::fputs(piece.c_str(), gFile);
            std::fputc('\n', gFile);
            any = true;
        }
        p += n;
        if (*p)
            ++p;
    }
    flush();
    if (!any)
        db_warning("%s (at %s:%d) contains no lines", what, file ? file : "", line);
}

// Name of a file inside the package: never absolute and never above the
// archive's root, so unpacking it stays inside the target directory.
std::string package_entry_name(const char *path)
{
    std::string p = path;
    for (char &c : p)
        if (c == '\\')
            c = '/';
    // Noted before the split, because the leading slash leaves only an empty part, which is
    // dropped. "/usr/../etc/x" becomes SYSTEM_ROOT/etc/x.
    bool absolute = !p.empty() && p[0] == '/';
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t slash = p.find('/', pos);
        if (slash == std::string::npos)
            slash = p.size();
        std::string part = p.substr(pos, slash - pos);
        // Goes up one level, but at the top it is simply dropped: "../a/./b\c.txt" becomes
        // a/b/c.txt.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        // After the last part this is one more than the length, which ends the loop.
        pos = slash + 1;
    }
    std::string name = absolute ? "SYSTEM_ROOT" : "";
    for (const std::string &part : parts)
        name += (name.empty() ? "" : "/") + part;
    return name.empty() ? std::string(base_of(path)) : name;
}

bool debugger_present()
{
    // The file system is asked once per debugger path; db_set_debugger resets the state.
    if (g_debugger_state == DBG_UNKNOWN)
        g_debugger_state = file_exists(g_debugger_path) ? DBG_PRESENT : DBG_ABSENT;
    return g_debugger_state == DBG_PRESENT;
}

}  // namespace

// ---- parsing -------------------------------------------------------------------

const char *db_builtin_app(void)
{
    // A name built into the program wins over the one the alert module knows.
    if (WEX_DEFAULT_APP_NAME)
        return WEX_DEFAULT_APP_NAME;
    const char *a = alert_get_appname();
    return a && *a ? a : "wex8";
}

void db_parse(const char *option)
{
    DB_SELF_CHECK(option != nullptr);
    if (!option)
        return;
    if (g_parsed) {
        db_warning("Ignoring extra --wexdebug options");
        return;
    }
    g_parsed = true;
    // Takes both the whole option, "--wexdebug=on,adt", and the bare list "on,adt".
    const char *eq = std::strchr(option, '=');
    vector *items = sc_split(eq ? eq + 1 : option, ",");
    for (uint32_t i = 0; i < vec_size(items); ++i) {
        const char *item = (const char *)vec_get(items, i);
        const db_option *row = nullptr;
        // Compares only as many characters as the row's name has, without regard to case, so that
        // "OUT:x.log" finds "out" with its argument still attached.
        for (const db_option &o : options)
            if (!strncasecmp(item, o.name, std::strlen(o.name))) {
                row = &o;
                break;
            }
        if (!row) {
            db_warning("unknown option \"%s\"", item);
            continue;
        }
        debug_word |= row->bits;
        if (row->handler) {
            const char *colon = std::strchr(item, ':');
            // Without a colon the handler gets an empty vector rather than null and reports the
            // missing argument or falls back to its default.
            vector *args = colon ? sc_split(colon + 1, ":") : vec_create(MODULE, __LINE__);
            row->handler(row, args);
            // Frees the array, not the strings in it; h_debug keeps those very pointers as keys in
            // g_debuggers.
            vec_destroy(args);
        }
    }
    vec_destroy(items);
    // Waits until all items are read, so "num" works at any place in the list: "on,num:3" opens
    // the application's name followed by "-3.out". A file already opened by "out" is kept.
    if (debug_word && !gFile) {
        const char *path = sc_printf("%s-%u.out", db_builtin_app(), g_file_number);
        use_trace_file(open_trace(path, false), path);
    }
    if (debug_word & DB_ALERTS)
        alert_set_trace_hook(alert_copy);
    // Switched on after the option vectors are destroyed, so these do not show up in the vector
    // list.
    if (debug_word & DB_ADT) {
        hash_setTracking(1);
#ifndef WEX_NO_SKIPLIST_DUMP
        skiplist_setTracking(1);
#endif
        vec_setTracking(1);
    }
    if ((gFile || g_package) && !g_atexit_registered) {
        // Programs call db_at_exit from their exit routine; this covers a
        // plain return from main.
        g_atexit_registered = true;
        std::atexit(at_exit_once);
    }
}

const char *db_forward(int caller, const char *callee)
{
    DB_SELF_CHECK(caller == DBC_WEX8 || caller == DBC_DRIVER);
    DB_SELF_CHECK(callee != nullptr);
    if (!callee || (caller != DBC_WEX8 && caller != DBC_DRIVER))
        return nullptr;
    // From here on the name no longer depends on the caller's buffer, which matters because g_num
    // uses it as a table key.
    callee = sc_intern(callee);
    std::string joined;
    for (const db_option &o : options) {
        const char *t = o.generator ? o.generator(caller, callee, &o) : nullptr;
        if (t)
            joined.append(joined.empty() ? "" : ",").append(t);
    }
    // When no generator has anything to say the result is null, and the caller has no option to
    // add to the child's command line.
    return joined.empty() ? nullptr : sc_concat("--wexdebug=", joined.c_str());
}

// ---- running children ----------------------------------------------------------

int db_spawn(const char *prog, vector *argv, int force)
{
    DB_SELF_CHECK(prog != nullptr);
    if (!prog)
        return -1;
    std::vector<const char *> args;
    for (uint32_t i = 0; i < vec_size(argv); ++i)
        args.push_back((const char *)vec_get(argv, i));
    // With no names given and no force, the debugger is not even looked for, so ordinary runs get
    // no warning about a missing one.
    bool named = g_debuggers && hash_count(g_debuggers);
    if (named || force) {
        if (!debugger_present()) {
            db_warning("Debugger \"%s\" is not available", g_debugger_path);
        } else {
            // Names are matched without directory and extension, so the user gives just the
            // program's plain name.
            const char *key = sc_stripExt(sc_baseName(prog));
            if (force || (g_debuggers && hash_haskey(g_debuggers, key))) {
                char *script = tmp_unique();
                FILE *f = script ? std::fopen(script, "w") : nullptr;
                if (f) {
                    std::fwrite(DEBUGGER_SCRIPT, 1, sizeof DEBUGGER_SCRIPT - 1, f);
                    std::fclose(f);
                    // The debugger reads its commands from the script, and everything after "--"
                    // is the program and its arguments. argv's own first entry is left out because
                    // prog takes its place.
                    std::vector<const char *> dargs{g_debugger_path, "-s", script, "--", prog};
                    for (size_t i = 1; i < args.size(); ++i)
                        dargs.push_back(args[i]);
                    dargs.push_back(nullptr);
                    int status = os_spawn(g_debugger_path, dargs.data());
                    // Removed only after os_spawn has returned, since the debugger reads the
                    // script while it runs.
                    std::remove(script);
                    std::free(script);
                    return status;
                }
                std::free(script);
            }
        }
    }
    // Reached for ordinary programs, but also when the debugger is absent or the script cannot be
    // written: the child then runs without it. The null marks the end of the argument array.
    args.push_back(nullptr);
    return os_spawn(prog, args.data());
}

void db_set_debugger(const char *path)
{
    g_debugger_path = path ? sc_intern(path) : "/usr/bin/lldb";
    // A new path needs a new look at the file system.
    g_debugger_state = DBG_UNKNOWN;
}

// ---- trace lines -----------------------------------------------------------------

// An ENTER/EXIT line: prefix, the lead text, the formatted arguments
// between open and close.
static void write_call_line(const char *file, int line, const char *lead, const char *name, const char *open,
                            const char *close, const char *fmt, va_list ap)
{
    write_prefix(file, line);
    std::fprintf(gFile, "%s %s%s", lead, name ? name : "", fmt ? open : "");
    if (fmt)
        std::vfprintf(gFile, fmt, ap);
    std::fputs(close, gFile);
    flush();
}

void db_enter(const char *file, int line, const char *name, const char *fmt, ...)
{
    if (!gFile)
        return;
    va_list ap;
    va_start(ap, fmt);
    // Without a format the line ends in "name()"; with one it reads "name(arguments)".
    write_call_line(file, line, "ENTER", name, "(", fmt ? ")\n" : "()\n", fmt, ap);
    va_end(ap);
    // Comes after the line is written, while db_exit steps back before writing, so ENTER and its
    // EXIT stand in the same column and the lines between are set in.
    db_indent();
}

void db_exit(const char *file, int line, const char *name, const char *fmt, ...)
{
    if (!gFile)
        return;
    db_outdent();
    va_list ap;
    va_start(ap, fmt);
    // A format here describes the result: "EXIT f() -> 5" with one, "EXIT f()" without.
    write_call_line(file, line, "EXIT", name, "() -> ", fmt ? "\n" : "()\n", fmt, ap);
    va_end(ap);
}

void tracef(const char *file, int line, const char *fmt, ...)
{
    if (!gFile || !fmt)
        return;
    va_list ap;
    va_start(ap, fmt);
    // The string goes in twice: once as the text to split, once as the sign that its first piece
    // is a format.
    trace_pieces(file, line, "tracef", fmt, fmt, ap);
    va_end(ap);
}

// Takes variable arguments only to have a va_list to hand on. The null format keeps trace_pieces
// from reading it, so a percent sign in the text is printed as it is.
static void trace_plain(const char *file, int line, const char *text, ...)
{
    va_list ap;
    va_start(ap, text);
    trace_pieces(file, line, "trace", text, nullptr, ap);
    va_end(ap);
}

void trace(const char *file, int line, const char *text)
{
    if (gFile && text)
        trace_plain(file, line, text);
}

void db_vprintf(const char *fmt, va_list ap)
{
    if (!gFile || !fmt)
        return;
    std::vfprintf(gFile, fmt, ap);
    flush();
}

void db_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    db_vprintf(fmt, ap);
    va_end(ap);
}

void db_puts(const char *text)
{
    if (!gFile || !text)
        return;
    std::fputs(text, gFile);
    std::fputc('\n', gFile);
    flush();
}

void db_hexdump(const char *name, const void *addr, uint32_t count, uint32_t per_line, int chars,
                const char *file, int line)
{
    if (!gFile)
        return;
    // A null address with a count is reported and then treated as zero bytes, so nothing is read
    // through it.
    DB_SELF_CHECK(addr != nullptr || count == 0);
    if (!addr)
        count = 0;
    const unsigned char *bytes = static_cast<const unsigned char *>(addr);
    write_prefix(file, line);
    std::fprintf(gFile, "Hexdump: %s (%p)", name ? name : "", addr);
    if (count == 0) {
        std::fputs(" zero bytes\n", gFile);
        flush();
        return;
    }
    // Zero means all on one line, and a width beyond the data is cut to it. This also keeps the
    // loop's step above zero.
    if (per_line == 0 || per_line > count)
        per_line = count;
    bool one_line = count <= per_line;
    for (uint32_t start = 0; start < count; start += per_line) {
        uint32_t n = count - start < per_line ? count - start : per_line;
        // A single line continues the heading; several lines each get their own prefix and start
        // address.
        if (one_line) {
            std::fputs(" |", gFile);
        } else {
            std::fputc('\n', gFile);
            write_prefix(file, line);
            std::fprintf(gFile, "%p |", static_cast<const void *>(bytes + start));
        }
        for (uint32_t i = 0; i < n; ++i)
            std::fprintf(gFile, " %02X", bytes[start + i]);
        if (chars) {
            // Fills a short last line so that the character columns align: 20 bytes at 16 per line
            // leave 12 gaps of three blanks.
            for (uint32_t i = n; i < per_line; ++i)
                std::fputs("   ", gFile);
            std::fputs(" |", gFile);
            for (uint32_t i = 0; i < n; ++i)
                std::fprintf(gFile, " %c", std::isprint(bytes[start + i]) ? bytes[start + i] : '.');
        }
    }
    std::fputc('\n', gFile);
    flush();
}

void db_trace_args(vector *args)
{
    if (!gFile)
        return;
    if (g_first_args) {
        g_first_args = false;
        std::fprintf(gFile, "\nAPP: %s\n", sc_toUpper(db_builtin_app()));
    }
    std::fputs("ARGS:", gFile);
    if (!vec_size(args))
        std::fputs(" None", gFile);
    for (uint32_t i = 0; i < vec_size(args); ++i) {
        const char *a = (const char *)vec_get(args, i);
        std::fprintf(gFile, " %s", a ? a : "");
    }
    std::fputc('\n', gFile);
    flush();
}

void db_trace_argv(int argc, const char *const *argv)
{
    if (!gFile)
        return;
    vector *v = vec_create(MODULE, __LINE__);
    // Stops at argc or at the first null, whichever comes first.
    for (int i = 0; argv && i < argc && argv[i]; ++i)
        vec_append(v, const_cast<char *>(argv[i]));
    db_trace_args(v);
    vec_destroy(v);
}

void db_alert(const char *line)
{
    if (!gFile || !line || !(debug_word & DB_ALERTS))
        return;
    // Set only while db_alert_at is running; other alerts have no source position and get a fixed
    // lead instead.
    if (gAlertSrc)
        write_prefix(gAlertSrc, g_alert_line);
    else
        std::fputs("ALERT> ", gFile);
    std::fputs(line, gFile);
    size_t n = std::strlen(line);
    // Adds the newline only when the alert text lacks one, so lines neither run together nor gain
    // a blank line.
    if (!n || line[n - 1] != '\n')
        std::fputc('\n', gFile);
    flush();
}

int db_alert_at(db_alert_fn fn, const char *file, int line, unsigned number, ...)
{
    DB_SELF_CHECK(fn != nullptr);
    if (!fn)
        return 0;
    // Saved and put back afterwards, so an alert raised from within another does not lose the
    // outer one's position.
    const char *saved = gAlertSrc;
    int saved_line = g_alert_line;
    // An empty string rather than null, so that db_alert still writes the prefix with the line
    // number.
    gAlertSrc = file ? file : "";
    g_alert_line = line;
    va_list ap;
    va_start(ap, number);
    int r = fn(number, ap);
    va_end(ap);
    gAlertSrc = saved;
    g_alert_line = saved_line;
    return r;
}

void db_assert(const char *cond, const char *file, int line)
{
    // Indexed by the assertion mode: fatal uses 1503, error 1502 and warning 1501. Entry 0 only
    // fills the place of ignore, which returns before the lookup.
    static const unsigned numbers[] = {0, 1503, 1502, 1501};
    if (g_assert_mode == DB_ASSERT_IGNORE)
        return;
    alert_msg_nls(numbers[g_assert_mode], cond ? cond : "", file ? file : "", line);
}

void db_warning(const char *fmt, ...)
{
    std::string f = std::string("WEXDEBUG (warning): ") + (fmt ? fmt : "");
    va_list ap;
    va_start(ap, fmt);
    alert_vprintf(f.c_str(), ap);
    va_end(ap);
}

// ---- package zip -------------------------------------------------------------------

void db_package_add(const char *path, const char *comment)
{
    if (!g_package || !path || !file_exists(path))
        return;
    // The archive must not swallow itself.
    struct stat a, b;
    // Compares device and inode instead of names, so another spelling of the path or a link is
    // recognised too.
    if (stat(path, &a) == 0 && stat(g_package, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return;
    // The trace file may be the very file being packed, and its buffered lines must be on disk
    // before the archive reads it.
    flush();
    std::string entry = package_entry_name(path);
    int err = 0;
    bool exists = file_exists(g_package);
    // An existing archive is opened for update; otherwise a new one is requested, and ZIP_EXCL
    // makes that fail if the file has appeared in the meantime.
    zip_t *z = zip_open(g_package, exists ? 0 : ZIP_CREATE | ZIP_EXCL, &err);
    if (!z) {
        if (exists)
            db_warning("Unable to open package zip file (%s) for reading to append \"%s\"", g_package, path);
        else
            db_warning("Unable to init package zip file (%s) to add \"%s\"", g_package, path);
        return;
    }
    // Only names the file; libzip reads it in zip_close, so it must stay in place until then.
    zip_source_t *src = zip_source_file(z, path, 0, -1);
    // An entry of the same name is replaced, so packing a file twice keeps the later state. Once
    // added, the source belongs to the archive.
    zip_int64_t idx = src ? zip_file_add(z, entry.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS) : -1;
    if (idx < 0) {
        // The source passes to the archive only on success, so after a failed add it is still ours
        // to free.
        zip_source_free(src);
        db_warning("Unable to add archive \"%s\" (from \"%s\") to package zip (%s)", entry.c_str(), path, g_package);
    } else {
        zip_set_file_compression(z, (zip_uint64_t)idx, ZIP_CM_DEFLATE, 6);
        if (comment && *comment) {
            size_t n = std::strlen(comment);
            // The length parameter has 16 bits; without the cap, a comment of 65537 bytes would be
            // stored as one of length 1.
            zip_file_set_comment(z, (zip_uint64_t)idx, comment, (zip_uint16_t)(n > 0xFFFF ? 0xFFFF : n), 0);
        }
    }
    // A new archive is only created when it is closed: a package that cannot
    // be created shows here.
    if (zip_close(z) != 0) {
        if (exists)
            db_warning("Unable to finalize package zip (%s) after adding \"%s\"", g_package, path);
        else
            db_warning("Unable to init package zip file (%s) to add \"%s\"", g_package, path);
        // A failed zip_close leaves the archive open, so its handle has to be released separately.
        zip_discard(z);
    }
}

void db_package_file(const char *path) { db_package_add(path, nullptr); }

// ---- end of run ------------------------------------------------------------------------

void db_at_exit(void)
{
    // This runs both from a program's exit routine and from the atexit handler; the second call
    // must not dump or pack again.
    if (g_at_exit_done)
        return;
    g_at_exit_done = true;
    // The master lists go in before the trace file is packed, so the packed
    // copy is complete.
    if ((debug_word & DB_ADT) && gFile) {
        hash_dumpMasterList();
#ifndef WEX_NO_SKIPLIST_DUMP
        skiplist_dumpMasterList();
#endif
        vec_dumpMasterList();
    }
    flush();
    // A file chosen with "out" may be shared with child programs, so it is packed only where g_app
    // equals the built-in name. A default file belongs to one program and is packed by it.
    if (gFilePath && (!std::strcmp(g_app, db_builtin_app()) || g_out_default))
        db_package_file(gFilePath);
    if (gFile) {
        // Unhooked before the close, so later container messages are not sent to a file that is
        // gone.
        wex_setTraceHook(nullptr);
        std::fclose(gFile);
        gFile = nullptr;
    }
}

// ---- small accessors ----------------------------------------------------------------

void db_set_app(const char *name)
{
    DB_SELF_CHECK(name != nullptr);
    if (name)
        g_app = sc_intern(name);
}
const char *db_get_app(void) { return g_app; }
FILE *db_trace_file(void) { return gFile; }
const char *db_trace_path(void) { return gFilePath; }
int db_get_assert_mode(void) { return g_assert_mode; }

void db_set_indent_level(uint32_t level)
{
    g_indent_level = level;
    recompute_indent();
}
uint32_t db_get_indent_level(void) { return g_indent_level; }

void db_indent(void)
{
    if (g_indent_level == UINT32_MAX) {
        db_warning("max debug-out indent level readched");
        return;
    }
    g_indent_level++;
    // Adds one step, stopping at the largest value instead of wrapping round to a small indent.
    g_indent = add_sat(g_indent, g_indent_step);
}

void db_outdent(void)
{
    if (g_indent_level == 0) {
        db_warning("min debug-out indent level reached");
        return;
    }
    g_indent_level--;
    // Stops at 0, as an unsigned subtraction would otherwise wrap to a huge indent.
    g_indent = g_indent > g_indent_step ? g_indent - g_indent_step : 0;
}

void db_set_indent_step(uint32_t step)
{
    g_indent_step = step;
    recompute_indent();
}
uint32_t db_get_indent_step(void) { return g_indent_step; }
uint32_t db_get_indent(void) { return g_indent; }
uint32_t db_get_trace_width(void) { return g_trace_width; }

void db_set_trace_width(uint32_t width)
{
    if (width < 4)
        db_warning("desired trace width (%u) is < default (%u)", width, DEFAULT_TRACE_WIDTH);
    g_trace_width = width;
}
