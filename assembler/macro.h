// Text macros and the repetition directives. A definition stores its body
// with parameter escapes; an expansion pushes the body as an in-memory input,
// so the parser simply sees more lines.
#ifndef WEX_ASSEMBLER_MACRO_H
#define WEX_ASSEMBLER_MACRO_H

#include <cstddef>
#include <string>

#include "assembler/value.h"

struct asm_sym;

// Expansions active at once; one more is refused with message 773.
enum : size_t { MACRO_MAX_FRAMES = 29 };

// Installs the macro processor's calls for the input layer and the scanner.
void macro_init(void);
// Forgets every definition and expansion (a fresh run).
void macro_reset(void);

// Reads the definition that follows "NAME macro" and makes the name a macro.
void macro_define(asm_sym *macro);
// Reads a definition and drops it (after its name was refused).
void macro_discard_definition(void);
// The repetitions: read the header and body, then expand at once.
void irp_start(void);
void irpc_start(void);
void rept_start(const asm_value *count);

void macro_expand(asm_sym *macro);
void macro_end_pass(void);
void macro_subst_arg(int escape);
// One actual argument from the current line; false when none is left.
bool read_macro_arg(std::string *arg);

// Expansions active now.
size_t macro_depth(void);
// The stored body of a macro name, or null.
const char *macro_body(const asm_sym *macro);

#endif
