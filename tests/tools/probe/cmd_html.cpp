// Probe commands of the HTML report writer.
#include <cstdio>

#include "support/html.h"
#include "tests/tools/probe/probe.h"

// html-open PATH: opens a report page (fatal when it cannot be created).
static int cmd_html_open(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    html_open(argv[1], "t", nullptr, nullptr);
    html_close();
    std::printf("opened\n");
    return 0;
}
PROBE_COMMAND("html-open", cmd_html_open);
