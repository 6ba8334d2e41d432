// Test probe: "wex-probe-<flavour> COMMAND ARGS..." runs one library call.
#include <cstdio>
#include <cstring>
#include <string>

#include "flavour.h"

static int cmd_flavour(int, char **)
{
    std::printf("%s\n", wex_flavour());
    return 0;
}

struct probe_cmd {
    const char *name;
    int (*fn)(int argc, char **argv);
};

// main searches this table by name, so a new command needs an entry here.
static const probe_cmd commands[] = {
    {"flavour", cmd_flavour},
};

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    // The handler sees the command name as its argv[0], and its result becomes the exit status;
    // status 2 marks a missing or unknown command.
    for (const probe_cmd &c : commands)
        if (std::strcmp(argv[1], c.name) == 0)
            return c.fn(argc - 1, argv + 1);
    std::fprintf(stderr, "%s: unknown command '%s'\n", argv[0], argv[1]);
    return 2;
}
