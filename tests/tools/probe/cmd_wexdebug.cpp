// Probe commands of the trace facility.
//
//   wexdebug OP...   runs the operations in order, then ends like a program
//                    (db_at_exit through the exit routine, status 0).
//     appname NAME         the program's own name (drivers' trace-file name)
//     setapp NAME          db_set_app
//     parse TEXT           db_parse
//     enter NAME ARG       db_enter with "%s" ARG ("-": no arguments)
//     leave NAME RESULT    db_exit with "%s" RESULT ("-": no result)
//     tracef TEXT | trace TEXT
//     printf TEXT | puts TEXT
//     hexdump NAME TEXT PERLINE CHARS   dumps the bytes of TEXT
//     args N A1..AN        db_trace_argv
//     forward KIND CALLEE  prints "FWD:<text>" or "FWD:(null)"
//     spawn FORCE PROG N A1..AN   db_spawn(PROG, [PROG, A...], FORCE), prints "STATUS:<n>"
//     debugger PATH        the debugger db_spawn runs
//     spawnfwd CALLEE PROG N A1..AN   the same with db_forward(DBC_WEX8, CALLEE)
//                          in place of every argument "@FWD"
//     assert COND          db_assert
//     package FILE COMMENT db_package_add ("-": no comment)
//     warn TEXT            a warning message line (copied with "alerts")
//     alertat TEXT         message 168 through db_alert_at
//     width N | step N | level N   the trace layout setters
//     containers           makes a vector and a hash table that stay alive
//     state                prints debug_word, the assert mode, level and indent
//     exit N               ends through the exit routine with status N
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/alert.h"
#include "support/hash.h"
#include "tests/tools/probe/probe.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

const char *opt(const char *a) { return std::strcmp(a, "-") ? a : nullptr; }

int cmd_wexdebug(int argc, char **argv)
{
    alert_set_exit_hook(db_at_exit);
    int i = 1;
    auto need = [&](int n) {
        if (i + n > argc) {
            std::fprintf(stderr, "wexdebug: %s needs %d arguments\n", argv[i - 1], n);
            std::exit(2);
        }
    };
    while (i < argc) {
        std::string op = argv[i++];
        if (op == "appname") {
            need(1);
            alert_set_appname(argv[i++]);
        } else if (op == "setapp") {
            need(1);
            db_set_app(argv[i++]);
        } else if (op == "parse") {
            need(1);
            db_parse(argv[i++]);
        } else if (op == "enter" || op == "leave") {
            need(2);
            const char *name = argv[i++];
            const char *a = opt(argv[i++]);
            if (op == "enter") {
                if (a)
                    DB_ENTER(name, "%s", a);
                else
                    DB_ENTER(name);
            } else if (a) {
                DB_EXIT(name, "%s", a);
            } else {
                DB_EXIT(name);
            }
        } else if (op == "tracef") {
            need(1);
            tracef("probe/cmd_wexdebug.cpp", 7, argv[i++], 42);
        } else if (op == "trace") {
            need(1);
            trace("probe\\cmd_wexdebug.cpp", 8, argv[i++]);
        } else if (op == "printf") {
            need(1);
            db_printf("%s", argv[i++]);
        } else if (op == "puts") {
            need(1);
            db_puts(argv[i++]);
        } else if (op == "hexdump") {
            need(4);
            const char *name = argv[i], *text = argv[i + 1];
            unsigned per = (unsigned)std::strtoul(argv[i + 2], nullptr, 10);
            int chars = std::atoi(argv[i + 3]);
            i += 4;
            if (debug_word)
                db_hexdump(name, text, (uint32_t)std::strlen(text), per, chars, "cmd_wexdebug.cpp", 9);
        } else if (op == "args") {
            need(1);
            int n = std::atoi(argv[i++]);
            need(n);
            db_trace_argv(n, argv + i);
            i += n;
        } else if (op == "forward") {
            need(2);
            const char *f = db_forward(std::atoi(argv[i]), opt(argv[i + 1]));
            i += 2;
            std::printf("FWD:%s\n", f ? f : "(null)");
        } else if (op == "spawn") {
            need(3);
            int force = std::atoi(argv[i]);
            const char *prog = argv[i + 1];
            int n = std::atoi(argv[i + 2]);
            i += 3;
            need(n);
            vector *v = VEC_CREATE();
            vec_append(v, const_cast<char *>(prog));
            const char *fwd = nullptr;
            for (int k = 0; k < n; ++k, ++i) {
                const char *a = argv[i];
                if (!std::strncmp(a, "@FWD=", 5)) {
                    if (!fwd)   // one child, one number
                        fwd = db_forward(DBC_WEX8, a + 5);
                    a = fwd ? fwd : "";
                }
                vec_append(v, const_cast<char *>(a));
            }
            std::fflush(stdout);
            int status = db_spawn(prog, v, force);
            vec_destroy(v);
            std::printf("STATUS:%d\n", status);
        } else if (op == "debugger") {
            need(1);
            db_set_debugger(argv[i++]);
        } else if (op == "assert") {
            need(1);
            db_assert(argv[i++], "probe/cmd_wexdebug.cpp", 10);
        } else if (op == "package") {
            need(2);
            db_package_add(argv[i], opt(argv[i + 1]));
            i += 2;
        } else if (op == "warn") {
            need(1);
            alert_text("W", "%s", argv[i++]);
        } else if (op == "alertat") {
            need(1);
            db_alert_at(alert_vmsg_nls, "probe/at.c", 77, 168, argv[i++]);
        } else if (op == "width" || op == "step" || op == "level") {
            need(1);
            uint32_t n = (uint32_t)std::strtoul(argv[i++], nullptr, 10);
            if (op == "width")
                db_set_trace_width(n);
            else if (op == "step")
                db_set_indent_step(n);
            else
                db_set_indent_level(n);
        } else if (op == "containers") {
            vec_append(VEC_CREATE(), nullptr);
            HASH_CREATE(7, hash_string, hash_strcmp);
        } else if (op == "state") {
            std::printf("WORD:%u MODE:%d LEVEL:%u INDENT:%u WIDTH:%u\n", debug_word, db_get_assert_mode(),
                        db_get_indent_level(), db_get_indent(), db_get_trace_width());
        } else if (op == "exit") {
            need(1);
            alert_exit(std::atoi(argv[i++]));
        } else {
            std::fprintf(stderr, "wexdebug: unknown operation '%s'\n", op.c_str());
            return 2;
        }
    }
    std::fflush(stdout);
    alert_exit(0);
}

}  // namespace

PROBE_COMMAND("wexdebug", cmd_wexdebug);
