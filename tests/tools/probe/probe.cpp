// Test probe main: dispatches to the commands the probe files register.
#include <cstdio>
#include <map>
#include <string>

#include "support/flavour.h"
#include "tests/tools/probe/probe.h"

// Static registrars fill one map before main looks up its first argument there; being
// function-local, the map is built on first use, whichever file's registrars run first.
static std::map<std::string, probe_fn> &registry()
{
    static std::map<std::string, probe_fn> r;
    return r;
}

// Registering a name twice keeps only the later function.
probe_registrar::probe_registrar(const char *name, probe_fn fn) { registry()[name] = fn; }

static int cmd_flavour(int, char **)
{
    std::printf("%s\n", wex_flavour());
    return 0;
}
PROBE_COMMAND("flavour", cmd_flavour);

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    auto it = registry().find(argv[1]);
    if (it == registry().end()) {
        std::fprintf(stderr, "%s: unknown command '%s'\n", argv[0], argv[1]);
        return 2;
    }
    // Dropping the program name leaves the command in argv[0]: "probe spawn ls" arrives with argc
    // 2.
    return it->second(argc - 1, argv + 1);
}
