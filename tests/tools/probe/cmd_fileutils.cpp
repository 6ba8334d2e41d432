// Probe commands of file identification.
//
//   fileid PATH...     prints "0x<mask>" per path
//   copyfile SRC DST   prints the result of copyfile
// Both end through the exit routine, so "--wexdebug=" may come first:
//   fileid --wexdebug=on PATH...
#include <cstdio>
#include <cstring>

#include "support/alert.h"
#include "support/fileutils.h"
#include "tests/tools/probe/probe.h"
#include "support/wexdebug.h"

namespace {

int take_trace_option(int argc, char **argv)
{
    alert_set_exit_hook(db_at_exit);
    if (argc > 1 && !std::strncmp(argv[1], "--wexdebug", 10)) {
        db_parse(argv[1]);
        return 2;
    }
    return 1;
}

int cmd_fileid(int argc, char **argv)
{
    for (int i = take_trace_option(argc, argv); i < argc; ++i)
        std::printf("0x%llx\n", (unsigned long long)fileid(argv[i]));
    std::fflush(stdout);
    alert_exit(0);
}

int cmd_copyfile(int argc, char **argv)
{
    int i = take_trace_option(argc, argv);
    if (argc - i != 2) {
        std::fprintf(stderr, "usage: copyfile [--wexdebug=...] SRC DST\n");
        return 2;
    }
    std::printf("%d\n", copyfile(argv[i], argv[i + 1]));
    std::fflush(stdout);
    alert_exit(0);
}

}  // namespace

PROBE_COMMAND("fileid", cmd_fileid);
PROBE_COMMAND("copyfile", cmd_copyfile);
