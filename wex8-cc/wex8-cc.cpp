// Compiler driver main flow and child run.
#include "wex8-cc.h"

#include <cstdio>
#include <cstdlib>

#include "alert.h"
#include "cmdline.h"
#include "machdep.h"
#include "options_process.h"
#include "osdep.h"

int wex8cc_spawn(const argvec &args, bool forced)
{
    return cmdfile_spawn(args, forced, cmdfile_quote, g_translation.verbose != 0);
}

int wex8cc_main(int argc, char **argv)
{
    alert_set_appname("wex8-cc");
    alert_set_exit_hook(drv_trace_at_exit);
    argvec args = cmdline_args(argc, argv);
    argvec child = options_process(args);
    drv_trace_set_app("wex8-cc");
    int status;
    if (child.empty()) {
        alert_printf("%s: fatal error: no input files\ncompilation terminated.", cmdline_progname());
        status = 1;
    } else {
        drv_trace("Executing driver: \"%s\"", child[0].c_str());
        status = wex8cc_spawn(child, true);
        drv_trace("Returning status: %d", status);
    }
    drv_trace_at_exit();
    std::fflush(stdout);
    return status;
}

int main(int argc, char **argv)
{
    return wex8cc_main(argc, argv);
}
