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

// Jump, skip and unreachable-code rules: none yet, so a jump pass changes
// nothing.
void jump_rules(asm_sym *) {}
void final_jump_sweep(asm_sym *) {}
