// Argument reader, language table and version banner.
#include "support/args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "support/linecopy.h"
#include "support/memory.h"
#include "support/stringcache.h"

namespace {

// Turns a command line, given as text or read from standard input, into an argument vector, and
// also maps language names to numbers and prints the version banner. args_startup calls make_argv
// when the program has no arguments or a single @file; make_argv resets the shared reader R, then
// pulls characters from args_getc, which refills from next_line. Because R is file-wide state,
// only one parse can run at a time.
struct reader {
    const char *pos = nullptr;    // next character of the text or of the line
    bool from_stdin = false;
    bool is_tty = false;
    bool start_pending = false;   // read the first line as after a continuation
    const char *progname = "";
    char *line = nullptr;         // last line read from standard input
};

reader R;

// Reads the next line of standard input; false at the end of input.
bool next_line(bool prompt)
{
    // Redirected input gets no prompt; it goes to standard error so that standard output stays
    // clear of it.
    if (prompt && R.is_tty) {
        std::fprintf(stderr, "%s> ", R.progname);
        std::fflush(stderr);
    }
    char *fresh = nullptr;
    if (!read_line_copy(&fresh, stdin)) {
        // An empty string rather than null, since args_getc dereferences pos straight away when
        // reading standard input.
        R.pos = "";
        return false;
    }
    // The old line is released only once a new one has arrived; after a failed read R.line still
    // owns it and make_argv frees it.
    std::free(R.line);
    R.line = fresh;
    size_t n = std::strlen(fresh);
    if (n == 0 || (fresh[n - 1] != '\n' && fresh[n - 1] != '\r'))
        alert_msg(337);
    R.pos = R.line;
    return true;
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char *dup_or_die(const char *s, size_t n)
{
    char *p = static_cast<char *>(mem_alloc(n + 1));
    std::memcpy(p, s, n);
    p[n] = 0;
    return p;
}

}  // namespace

// Returns 0 at the end of the list. Joining lines at a trailing backslash applies to standard
// input only; in a text argument the backslash is an ordinary character.
int args_getc(void)
{
    if (!R.from_stdin) {
        if (!R.pos || !*R.pos)
            return 0;
        return (unsigned char)*R.pos++;
    }
    for (;;) {
        if (R.start_pending) {
            R.start_pending = false;
            if (!next_line(true))
                return 0;
            continue;
        }
        int c = (unsigned char)*R.pos;
        // Backslash and line end both vanish, so "ab\" followed by "cd" reads as "abcd". A
        // backslash elsewhere is returned as is.
        if (c == '\\' && (R.pos[1] == 0 || R.pos[1] == '\n' || R.pos[1] == '\r')) {
            if (!next_line(true))
                return 0;
            continue;
        }
        if (c == 0) {
            // A terminal ends the list with its line; redirected input goes on.
            if (R.is_tty || !next_line(false))
                return 0;
            continue;
        }
        ++R.pos;
        return c;
    }
}

char **make_argv(const char *text, const char *progname, int *argc_out)
{
    std::free(R.line);
    R = reader();
    R.progname = progname ? progname : "";
    char *owned = nullptr;
    if (text) {
        while (*text == ' ' || *text == '\t')
            ++text;
        size_t n = std::strlen(text);
        while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r'))
            --n;
        owned = dup_or_die(text, n);
        R.pos = owned;
    } else {
        R.from_stdin = true;
        R.is_tty = isatty(0);
        // With pos empty, a terminal would otherwise report the end of the list before reading
        // anything.
        R.start_pending = true;
        R.pos = "";
    }

    size_t cap = 1024, count = 0;
    char **vec = static_cast<char **>(mem_alloc(cap * sizeof(char *)));
    // Slot 0 is an empty placeholder for the program name, which args_startup replaces; real
    // arguments start at index 1.
    vec[count++] = dup_or_die("", 0);
    static char arg[ARGS_MAX_ARG + 1];
    int c = args_getc();
    for (;;) {
        while (c && is_space(c))
            c = args_getc();
        if (!c)
            break;
        size_t len = 0;
        int quote = 0;
        // Quotes may open and close inside an argument and are dropped: a"b c"d becomes "ab cd",
        // and "" alone yields an empty argument. The other quote character is literal inside a
        // quoted part, and an unclosed quote runs to the end of the input.
        while (c && (quote || !is_space(c))) {
            if (quote && c == quote) {
                quote = 0;
            } else if (!quote && (c == '"' || c == '\'')) {
                quote = c;
            } else if (len < ARGS_MAX_ARG) {
                arg[len++] = (char)c;
            } else {
                alert_msg(917);
            }
            c = args_getc();
        }
        if (count + 1 >= cap) {
            char **grown = static_cast<char **>(mem_alloc((cap + 1024) * sizeof(char *)));
            std::memcpy(grown, vec, count * sizeof(char *));
            std::free(vec);
            vec = grown;
            cap += 1024;
        }
        vec[count++] = dup_or_die(arg, len);
    }
    // The arguments are separate copies, so the source buffers can go.
    std::free(owned);
    std::free(R.line);
    R.line = nullptr;
    R.pos = nullptr;

    char **result = static_cast<char **>(mem_alloc((count + 1) * sizeof(char *)));
    std::memcpy(result, vec, count * sizeof(char *));
    std::free(vec);
    if (argc_out)
        *argc_out = (int)count;
    return result;
}

void args_startup(int *argc, char ***argv, const char *progname)
{
    // Fetched first because make_argv overwrites *argc and the vector is replaced below.
    const char *arg0 = *argc > 0 ? (*argv)[0] : "";
    if (*argc == 2 && (*argv)[1][0] == '@') {
        const char *name = (*argv)[1] + 1;
        if (!std::freopen(name, "r", stdin))
            alert_msg(141, "command", name);
    } else if (*argc > 1) {
        // Ordinary arguments stay untouched, in the caller's original vector.
        return;
    }
    char **v = make_argv(nullptr, progname, argc);
    std::free(v[0]);
    v[0] = dup_or_die(arg0, std::strlen(arg0));
    *argv = v;
}

// ---- language table ------------------------------------------------------

namespace {
struct lang_row {
    int number;
    const char *names;
    const char *code;
};
// Order matters: "English" and "en" occur in two rows, and the earlier one makes them give 9, not
// 255.
const lang_row LANGS[] = {
    {7, "German;Deutsch", "de"},
    {9, "English", "en"},
    {12, "French;Francais", "fr"},
    {255, "English", "en"},
};
}  // namespace

int lang_from_name(const char *name)
{
    if (!name)
        return 255;
    size_t n = std::strlen(name);
    for (const lang_row &row : LANGS) {
        if (n == 2 && strcasecmp(name, row.code) == 0)
            return row.number;
        for (const char *p = row.names; *p;) {
            size_t len = std::strcspn(p, ";,");
            // Whole names must match, ignoring case: "deutsch" gives 7, "Deut" falls through to
            // 255.
            if (len == n && strncasecmp(p, name, n) == 0)
                return row.number;
            p += len;
            if (*p)
                ++p;
        }
    }
    return 255;
}

const char *lang_code(int lang)
{
    if (lang == 7)
        return "de";
    if (lang == 12)
        return "fr";
    // Covers 9, 255 and every number without a code of its own.
    return "en";
}

int lang_current(void) { return 9; }

// ---- version ---------------------------------------------------------------

const char *version_string(void) { return sc_intern(WEX_VERSION_TEXT); }

int version_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = std::vprintf(fmt, ap);
    va_end(ap);
    return r;
}

void version_banner(void)
{
    version_printf("\n");
    version_printf("Product:\t%s\n", "WEX8");
    version_printf("Component:\t%s\n", alert_get_appname());
    version_printf("Version:\t%s%c\n", version_string(), ' ');
    version_printf("Build date:\t%s\n", version_build_date());
    version_printf("Release:\t%s\n", "");
    version_printf("Build number:\t%s\n", version_build_number());
    // Skips seven characters and prints at most four, so a date laid out as "Mmm dd yyyy" yields
    // the year; a shorter layout would break this.
    version_printf("Copyright (C) %.4s The WEX8 developers\n", version_build_date() + 7);
}
