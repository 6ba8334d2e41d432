// Target set-up of the high-end cores.
#include "backend.h"
#include "main.h"

void target_prelude(void) { mode_word |= M_AUTOSTATIC; }
