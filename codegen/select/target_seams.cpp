// The least form of the target operations that statement code generation
// and the template expander call, until the target files define them. Each
// is weak, so the target's own definition takes its place without an edit.
#include <cstdio>

#include "codegen/front/decl.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/hooks.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/select.h"
#include "support/alert.h"

__attribute__((weak)) int func_frameOffset(symbol *) { return 0; }
__attribute__((weak)) void expand_hook(int) {}
__attribute__((weak)) void emit_afterHook(tnode *) {}
__attribute__((weak)) bool tree_markEeprom(tnode *) { return true; }
__attribute__((weak)) void regs_save(reg_set, reg_set) {}
__attribute__((weak)) void regs_restore(reg_set, reg_set) {}
