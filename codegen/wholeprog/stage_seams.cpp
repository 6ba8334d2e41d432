// The least form of what function output calls of its neighbours, until
// their modules define it. Each is weak, so the real definition takes its
// place without an edit.
#include "codegen/wholeprog/blocks.h"

__attribute__((weak)) void startfun(symbol *) {}
__attribute__((weak)) void emit_funcExit(symbol *) {}
__attribute__((weak)) void code_bankReset(void) {}
// Bits 12 to 19 are never changed by in-line assembly.
__attribute__((weak)) void track_forgetAll(tnode *) { track_forget(~uint64_t(0xFF000)); }
__attribute__((weak)) void sdbVarPlaced(symbol *) {}
__attribute__((weak)) void wp_requeue(symbol *) {}
