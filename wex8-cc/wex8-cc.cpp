// Compiler driver main flow and child run.
#include "wex8-cc.h"

#include <cstdio>
#include <cstdlib>

#include "alert.h"
#include "cmdline.h"
#include "machdep.h"
#include "options_process.h"
#include "osdep.h"

namespace {

// Where temporary files go, for the message when none can be made there.
const char *temp_directory()
{
    // TEMP wins over TMP, and a variable set to an empty string counts as unset.
    for (const char *name : {"TEMP", "TMP"}) {
        const char *dir = std::getenv(name);
        if (dir && *dir)
            return dir;
    }
    return ".";
}

}  // namespace

// Runs args[0] with the remaining words, directly or through a command file, and returns the
// child's status. args must not be empty; wex8cc_main checks that before calling.
int wex8cc_spawn(const argvec &args, bool forced)
{
    const std::string &tool = args[0];
    std::string text;
    for (size_t i = 1; i < args.size(); i++) {
        if (i > 1)
            text += ' ';
        text += args[i];
    }
    int status;
    // The added 1 is the space between tool and arguments: a 10-character tool with 20 characters
    // of text counts as 31.
    if (!forced && tool.size() + text.size() + 1 <= os_max_cmdline()) {
        if (g_translation.verbose)
            std::printf("%s %s\n", tool.c_str(), text.c_str());
        // Flushed before the child starts, so that text buffered here can't appear after the
        // child's output.
        std::fflush(stdout);
        std::fflush(stderr);
        status = drv_spawn(args);
    } else {
        if (forced)
            drv_trace("Forced use of command file");
        else
            drv_trace("Command line length is too long for OS (%zu), using command file",
                      tool.size() + text.size() + 1);
        std::string cmdfile = drv_tmp_name(".cmd");
        drv_trace("Command file name: \"%s\"", cmdfile.c_str());
        // Writing starts at index 1 because the tool itself stays on the real command line. An
        // empty file name stops the test before any write is tried.
        if (cmdfile.empty() || !cmdfile_write(cmdfile, args, 1, cmdfile_quote)) {
            drv_trace("Could not create command file \"%s\"", cmdfile.c_str());
            // Without its arguments the child would build the wrong thing.
            alert_msg(141, "command", cmdfile.empty() ? temp_directory() : cmdfile.c_str());
            cleanup(1);
        }
        std::string at = "@" + cmdfile;
        if (g_translation.verbose)
            std::printf("%s %s [ %s ]\n", tool.c_str(), at.c_str(), text.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        status = drv_spawn({tool, at});
    }
    drv_trace("Execution returned %d", status);
    return status;
}

int wex8cc_main(int argc, char **argv)
{
    alert_set_appname("wex8-cc");
    // Installed before options_process, which can end the run through cleanup.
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
        // Passing true sends the arguments through a command file whatever their length.
        status = wex8cc_spawn(child, true);
        drv_trace("Returning status: %d", status);
    }
    // The normal path calls the exit hook's function itself.
    drv_trace_at_exit();
    std::fflush(stdout);
    return status;
}

int main(int argc, char **argv)
{
    return wex8cc_main(argc, argv);
}
