// Compiler driver main flow and child run.
#include "drivers/wex8-cc.h"

#include <cstdio>
#include <cstdlib>

#include "support/alert.h"
#include "drivers/cmdline.h"
#include "drivers/machdep.h"
#include "drivers/options_process.h"
#include "support/osdep.h"

int wex8cc_spawn(const argvec &args, bool forced)
{
    return cmdfile_spawn(args, forced, cmdfile_quote, g_translation.verbose != 0);
}

// The braces give driver_main this driver's name, its translation and spawn functions and its
// closing message; the assembler driver fills the same record with its own.
int wex8cc_main(int argc, char **argv)
{
    return driver_main(argc, argv, {"wex8-cc", options_process, wex8cc_spawn, true, "compilation terminated."});
}

int main(int argc, char **argv)
{
    return wex8cc_main(argc, argv);
}
