// The steps the driver runs after reading its options, in order. Each is
// provided by the module that owns it; passes.cpp holds the plain forms of
// the ones whose module is not part of the program yet.
#ifndef WEX_ASSEMBLER_PASSES_H
#define WEX_ASSEMBLER_PASSES_H

#include <cstdio>

struct asm_sym;
struct vector;

int yyparse(void);                      // reads every source as one program
void tlab_init(void);
void drop_pending_comments(void);
void cfg_make_psects(void);
void resolve_conditionals(asm_sym *psect);
void note_coverage_psect(asm_sym *psect);
// Compatibility-mode operand rewrite of the code generator's statements.
void rewrite_compat_operands(vector *code_psects);
// The optimiser schedule over the code psects and the abstraction lists.
void optimise_program(vector *code_psects, vector *pa_general, vector *pa_groups);
// Errata workarounds; returns the number of words inserted.
unsigned long errata_insert(vector *code_psects);
// Writers. Each takes the open stream; a null stream (the file could not be
// made) writes nothing.
void write_assembly_text(FILE *out);
void size_all_psects(void);
struct asm_stmt;
// Encodes one statement into the object file (listing non-zero: into the
// listing line instead).
void emobj(asm_stmt *stmt, int listing);
void write_listing(FILE *list, FILE *rlf);
void write_object(FILE *out);

#endif
