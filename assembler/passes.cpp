// The assembly-text writer's schedule.
#include "assembler/passes.h"

#include "assembler/emasm.h"
#include "assembler/stmt.h"

// Calls the emasm writer steps in fixed order; a null stream skips them.
void write_assembly_text(FILE *out)
{
    if (!out)
        return;
    emasm_fninfo();
    emasm_psects(0);
    print_summary_comments(0);
}
