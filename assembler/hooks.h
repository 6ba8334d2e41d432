// Calls from the input layer and the scanner into the macro processor. The
// macro processor installs them when it starts; until then a macro name is
// never expanded and a parameter escape yields nothing.
#ifndef WEX_ASSEMBLER_HOOKS_H
#define WEX_ASSEMBLER_HOOKS_H

struct asm_sym;

struct asm_macro_hooks {
    void (*expand)(asm_sym *macro);     // start one expansion of a macro name
    void (*end_pass)(void);             // a macro or repetition text is exhausted
    void (*subst_arg)(int escape);      // push the argument text of a parameter escape
};

void asm_set_macro_hooks(const asm_macro_hooks *hooks);   // null removes them
const asm_macro_hooks *asm_macro_hooks_get(void);         // never null

#endif
