// Inlining of small functions: calls of functions whose psect carries the
// inline flag (or, with -auto_inline, of functions of at most 7 bytes) are
// replaced by copies of their bodies.
#ifndef WEX_ASSEMBLER_INLINE_H
#define WEX_ASSEMBLER_INLINE_H

struct asm_sym;
struct vector;

// Inlines the calls of one psect.
void inline_functions(asm_sym *psect);
// Inlines over every psect, keeps the functions still reached from
// elsewhere and empties the others, taking them out of the code psects.
void inline_program(vector *code_psects);
void inline_reset(void);

#endif
