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

__attribute__((weak)) const char *arith_prefix(const tnode *node)
{
    static const char *const letters[] = {"", "a", "l", "f", "l"};
    uint8_t cls = node && node->t_type ? typeArith(node->t_type) : 0;
    return cls < 5 ? letters[cls] : "";
}

__attribute__((weak)) void operand_bankAddr(tnode *, uint32_t temp) { emit_tempOffset(temp); }

__attribute__((weak)) void reg_operandText(tnode *, uint32_t reg, int) { emit_regName(reg); }

__attribute__((weak)) int frame_offset(symbol *)
{
    if (!cur_function || !(cur_function->s_track & TR_REENTRANT))
        return 0;
    return -int(incstack);
}

__attribute__((weak)) int func_frameSize(symbol *) { return 0; }
__attribute__((weak)) int func_frameOffset(symbol *) { return 0; }
__attribute__((weak)) void expand_hook(int) {}
__attribute__((weak)) void emit_afterHook(tnode *) {}
__attribute__((weak)) bool tree_markEeprom(tnode *) { return true; }
__attribute__((weak)) void track_callEntry(tnode *) {}
__attribute__((weak)) void track_callReturn(tnode *) {}
__attribute__((weak)) void regs_save(reg_set, reg_set) {}
__attribute__((weak)) void regs_restore(reg_set, reg_set) {}
