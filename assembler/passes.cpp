// Plain forms of the steps whose modules are not in the program yet.
#include "assembler/passes.h"

#include "assembler/emasm.h"
#include "assembler/stmt.h"

void optimise_program(vector *, vector *, vector *) {}

void write_assembly_text(FILE *out)
{
    if (!out)
        return;
    emasm_fninfo();
    emasm_psects(0);
    print_summary_comments(0);
}
