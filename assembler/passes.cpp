// Plain forms of the steps whose modules are not in the program yet.
#include "assembler/passes.h"

#include "assembler/emasm.h"
#include "assembler/optim.h"
#include "assembler/stmt.h"

void write_assembly_text(FILE *out)
{
    if (!out)
        return;
    emasm_fninfo();
    emasm_psects(0);
    print_summary_comments(0);
}

// The final sweep of the jump rules (hoisting common instructions over a
// conditional branch): not built yet, so it changes nothing.
void final_jump_sweep(asm_sym *) {}
