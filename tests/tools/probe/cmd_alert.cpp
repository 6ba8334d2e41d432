// Probe commands of the message module, the argument reader and the line copy.
//
//   alert OP...   runs the operations in order, then ends like a program
//                 (status 1 when an error was reported). Operations:
//     pos FILE LINE | nopos | col N | formats on|off | setformats E W M ("-" keeps)
//     limit N | warnlevel N | werror | disable LIST | state N OP | hook
//     msg|nls|once|nlsonce N [ARG...]   ARG is s:TEXT, d:INT or l:LONG
//     typed N TYPE FMT [ARG...] | text TYPE FMT [ARG...] | printf TEXT
//     cont FLAG TEXT | load PATH | lookup N | count | repeat K (next op K times)
//     errno N (sets errno) | exit N
//   argv TEXT      prints the arguments make_argv builds from TEXT
//   argv-stdin P   the same from standard input with program name P
//   startup ARG... the arguments a pass takes at start-up (args_startup)
//   lang NAME | banner | linecopy (lengths of the lines of standard input)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "support/alert.h"
#include "support/args.h"
#include "support/linecopy.h"
#include "tests/tools/probe/probe.h"

namespace {

using arg = std::variant<int, long, const char *>;

std::vector<arg> parse_args(char **v, int n)
{
    std::vector<arg> out;
    for (int i = 0; i < n; ++i) {
        const char *a = v[i];
        if (!std::strncmp(a, "d:", 2))
            out.emplace_back((int)std::strtol(a + 2, nullptr, 0));
        else if (!std::strncmp(a, "l:", 2))
            out.emplace_back(std::strtol(a + 2, nullptr, 0));
        else
            out.emplace_back(a + (std::strncmp(a, "s:", 2) ? 0 : 2));
    }
    return out;
}

// Calls f with up to three typed arguments.
template <class F>
int call(F f, const std::vector<arg> &a)
{
    switch (a.size()) {
    case 0: return f();
    case 1: return std::visit([&](auto x) { return f(x); }, a[0]);
    case 2: return std::visit([&](auto x, auto y) { return f(x, y); }, a[0], a[1]);
    default: return std::visit([&](auto x, auto y, auto z) { return f(x, y, z); }, a[0], a[1], a[2]);
    }
}

unsigned g_line;
const char *g_start = "";
const char *g_cur = "";
std::string g_file;

void out_hook(const char *line) { std::printf("HOOK:%s", line); }

// How many arguments an operation takes up to the next operation word.
int count_args(char **v, int n)
{
    static const char *const ops[] = {"pos", "nopos", "col", "formats", "setformats", "limit", "warnlevel",
                                      "werror", "disable", "state", "hook", "msg", "nls", "once", "nlsonce",
                                      "typed", "text", "printf", "cont", "load", "lookup", "count", "repeat",
                                      "errno", "exit"};
    int i = 0;
    for (; i < n; ++i)
        for (const char *op : ops)
            if (!std::strcmp(v[i], op))
                return i;
    return i;
}

int cmd_alert(int argc, char **argv)
{
    int repeat = 1;
    for (int i = 1; i < argc;) {
        std::string op = argv[i++];
        int n = count_args(argv + i, argc - i);
        char **a = argv + i;
        i += n;
        for (int k = 0; k < repeat; ++k) {
            if (op == "pos") {
                g_file = a[0];
                g_line = (unsigned)std::atoi(a[1]);
                alert_set_position(g_file.c_str(), &g_line, &g_start, &g_cur);
            } else if (op == "nopos") {
                alert_set_position(nullptr, nullptr, nullptr, nullptr);
            } else if (op == "col") {
                static const char line[4096] = {};
                g_start = line;
                g_cur = line + std::atoi(a[0]);
            } else if (op == "formats") {
                alert_use_formats(!std::strcmp(a[0], "on"));
            } else if (op == "setformats") {
                auto f = [&](int j) { return std::strcmp(a[j], "-") ? a[j] : nullptr; };
                alert_set_formats(f(0), f(1), f(2));
            } else if (op == "limit") {
                alert_set_error_limit((unsigned)std::atoi(a[0]));
            } else if (op == "warnlevel") {
                alert_set_warnlevel(std::atoi(a[0]));
            } else if (op == "werror") {
                alert_set_werror(1);
            } else if (op == "disable") {
                alert_msgdisable(a[0]);
            } else if (op == "state") {
                alert_msgstate((unsigned)std::atoi(a[0]), (unsigned)std::atoi(a[1]));
            } else if (op == "hook") {
                alert_set_output_hook(out_hook);
            } else if (op == "msg" || op == "nls" || op == "once" || op == "nlsonce") {
                unsigned num = (unsigned)std::atoi(a[0]);
                auto fn = op == "msg" ? alert_msg : op == "nls" ? alert_msg_nls : op == "once" ? alert_msg_once : alert_msg_nls_once;
                int r = call([&](auto... x) { return fn(num, x...); }, parse_args(a + 1, n - 1));
                std::printf("%s %u -> %d\n", op.c_str(), num, r);
            } else if (op == "typed") {
                unsigned num = (unsigned)std::atoi(a[0]);
                const char *type = a[1], *fmt = a[2];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
                call([&](auto... x) { return alert_typed(num, type, fmt, x...); }, parse_args(a + 3, n - 3));
            } else if (op == "text") {
                const char *type = a[0], *fmt = a[1];
                call([&](auto... x) { return alert_text(type, fmt, x...); }, parse_args(a + 2, n - 2));
#pragma GCC diagnostic pop
            } else if (op == "printf") {
                alert_printf("%s", a[0]);
            } else if (op == "cont") {
                alert_continue(std::atoi(a[0]), "%s", a[1]);
            } else if (op == "load") {
                std::printf("load -> %d\n", alert_load_msgfile(a[0]) ? 1 : 0);
            } else if (op == "lookup") {
                alert_info info;
                bool found = alert_lookup((unsigned)std::atoi(a[0]), &info);
                std::printf("lookup %u -> found=%d type=%u level=%d text=%s\n", info.number, found ? 1 : 0,
                            info.type, info.level, info.text);
            } else if (op == "count") {
                std::printf("errors=%u warnings=%u has=%d\n", alert_error_count(), alert_warning_count(),
                            alert_has_errors() ? 1 : 0);
            } else if (op == "errno") {
                errno = std::atoi(a[0]);
            } else if (op == "exit") {
                alert_exit(std::atoi(a[0]));
            } else if (op == "repeat") {
                // handled below
            } else {
                std::fprintf(stderr, "alert: unknown operation %s\n", op.c_str());
                return 2;
            }
        }
        repeat = op == "repeat" ? std::atoi(a[0]) : 1;
    }
    std::fflush(stdout);
    return alert_has_errors() ? 1 : 0;
}

void print_args(int count, char **v)
{
    std::printf("count=%d\n", count);
    for (int i = 0; v[i]; ++i)
        std::printf("[%s]\n", v[i]);
}

int cmd_argv(int argc, char **argv)
{
    int count = 0;
    char **v = make_argv(argc > 1 ? argv[1] : "", "PROBE", &count);
    print_args(count, v);
    return alert_has_errors() ? 1 : 0;
}

int cmd_argv_stdin(int argc, char **argv)
{
    int count = 0;
    char **v = make_argv(nullptr, argc > 1 ? argv[1] : "PROBE", &count);
    print_args(count, v);
    return alert_has_errors() ? 1 : 0;
}

int cmd_startup(int argc, char **argv)
{
    args_startup(&argc, &argv, "PROBE");
    print_args(argc, argv);
    return alert_has_errors() ? 1 : 0;
}

int cmd_lang(int argc, char **argv)
{
    int n = lang_from_name(argc > 1 ? argv[1] : nullptr);
    std::printf("%d %s\n", n, lang_code(n));
    return 0;
}

int cmd_banner(int, char **)
{
    version_banner();
    return 0;
}

int cmd_linecopy(int, char **)
{
    char *line = nullptr;
    while (read_line_copy(&line, stdin)) {
        std::printf("%zu\n", std::strlen(line));
        std::free(line);
    }
    std::printf("end\n");
    return 0;
}

}  // namespace

PROBE_COMMAND("alert", cmd_alert);
PROBE_COMMAND("argv", cmd_argv);
PROBE_COMMAND("argv-stdin", cmd_argv_stdin);
PROBE_COMMAND("startup", cmd_startup);
PROBE_COMMAND("lang", cmd_lang);
PROBE_COMMAND("banner", cmd_banner);
PROBE_COMMAND("linecopy", cmd_linecopy);
