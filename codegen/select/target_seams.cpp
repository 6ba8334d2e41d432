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

// The escapes belong to the target; until they stand an escape writes nothing.
__attribute__((weak)) int do_extraspecial(tnode *, int, int zero, int) { return zero; }

__attribute__((weak)) const char *putwsize(uint32_t size, int form)
{
    switch (size) {
    case 0: return "v";
    case 1: return form == 1 ? "c" : "b";
    case 2: return form == 1 ? "i" : "w";
    case 3: return form == 1 ? "m" : "t";
    case 4: return "l";
    case 8: return "o";
    default: alert_msg(685); return "";
    }
}

__attribute__((weak)) const char *arith_suffix(tnode *node) { return putwsize(node ? nodeSize(node) : 0, 1); }

__attribute__((weak)) const char *half_prefix(tnode *, int byte, int size)
{
    switch (size) {
    case 1: return "low(";
    case 2: return byte == 1 ? "high(" : "low(";
    case 3:
    case 4:
        switch (byte) {
        case 0: return "low(";
        case 1: return "high(";
        case 2: return "low highword(";
        case 3: return "high highword(";
        default: return "";
        }
    default: return "";
    }
}

__attribute__((weak)) const char *rmw_mnemonic(uint32_t, tnode *, int) { return nullptr; }

__attribute__((weak)) int const_bitByte(tnode *node)
{
    if (!node)
        return 0;
    uint64_t v = uint64_t(node->t_val);
    uint32_t bit = constLog2(v, node);
    if (!bit)
        bit = constLog2(~v & nodeMask(node), node);
    return bit ? int(bit - 1) / 8 : 0;
}

__attribute__((weak)) int func_frameOffset(symbol *) { return 0; }
__attribute__((weak)) void expand_hook(int) {}
__attribute__((weak)) void emit_afterHook(tnode *) {}
__attribute__((weak)) bool tree_markEeprom(tnode *) { return true; }
__attribute__((weak)) void track_callEntry(tnode *) {}
__attribute__((weak)) void track_callReturn(tnode *) {}
__attribute__((weak)) void regs_save(reg_set, reg_set) {}
__attribute__((weak)) void regs_restore(reg_set, reg_set) {}
