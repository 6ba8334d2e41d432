// Procedural abstraction (--opt=space with -O): repeated instruction
// sequences of the code psects become procedures.
#ifndef WEX_ASSEMBLER_PA_H
#define WEX_ASSEMBLER_PA_H

struct vector;

// Whether the options ask for abstraction.
bool pa_wanted(void);
// Abstracts over one list of psects; a procedure psect it fills is appended
// to code_psects.
void pa_run(vector *psects, vector *code_psects);
void pa_reset(void);

#endif
