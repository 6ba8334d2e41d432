// The compiler driver: translates a GCC-style command line and runs one
// back end (wex8 for ZIM devices, tuk-gcc for TUK devices).
#ifndef WEX8CC_WEX8CC_H
#define WEX8CC_WEX8CC_H

#include "drivers/options.h"

int wex8cc_main(int argc, char **argv);
// Runs args[0] with args[1..]; forced: always through a command file.
// Returns the child's exit status, -1 when it cannot be started.
int wex8cc_spawn(const argvec &args, bool forced);

#endif
