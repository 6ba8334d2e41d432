// Target set-up of the high-end cores.
#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/tree.h"

void target_prelude(void) { mode_word |= M_AUTOSTATIC; }

// Until the high-end instruction selection stands, statements generated
// outside functions (in-line assembly) produce no code.
void gen_statement(tnode *tree) { treeFree(tree); }
