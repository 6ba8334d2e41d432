// Target set-up of the high-end cores.
#include "codegen/front/backend.h"
#include "codegen/front/main.h"

void target_prelude(void) { mode_word |= M_AUTOSTATIC; }
