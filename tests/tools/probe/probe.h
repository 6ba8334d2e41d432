// Test probe commands. Each module's cmd_<module>.cpp registers its commands with
// PROBE_COMMAND; "wex-probe-<flavour> COMMAND ARGS..." runs one of them.
#ifndef WEX_TESTS_PROBE_H
#define WEX_TESTS_PROBE_H

using probe_fn = int (*)(int argc, char **argv);   // argv[0] is the command name

struct probe_registrar {
    probe_registrar(const char *name, probe_fn fn);
};

#define PROBE_CONCAT2(a, b) a##b
#define PROBE_CONCAT(a, b) PROBE_CONCAT2(a, b)
#define PROBE_COMMAND(name, fn) \
    static probe_registrar PROBE_CONCAT(probe_reg_, __LINE__)(name, fn)

#endif
