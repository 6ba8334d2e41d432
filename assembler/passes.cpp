// Plain forms of the steps whose modules are not in the program yet: reading
// sources only scans them (names still reach the symbol table and the
// cross-reference file), and the writers write nothing.
#include "passes.h"

#include "input.h"
#include "lexutil.h"

int yyparse(void)
{
    for (;;) {
        int tok = yylex();
        if (tok <= 0)
            return 0;
        if (tok == 358) {
            lex_set_mode(LEX_MODE_NORMAL);
            lex_set_symbol_mode(LEX_SYM_ORDINARY);
            skip_line();
        }
    }
}

void tlab_init(void) {}
void drop_pending_comments(void) {}
void cfg_make_psects(void) {}
void resolve_conditionals(asm_sym *) {}
void note_coverage_psect(asm_sym *) {}
void rewrite_compat_operands(vector *) {}
void optimise_program(vector *, vector *, vector *) {}
unsigned long errata_insert(vector *) { return 0; }
void write_assembly_text(FILE *) {}
void size_all_psects(void) {}
void write_listing(FILE *, FILE *) {}
void write_object(FILE *) {}
