// The small helpers of functions that the front, the escapes and function
// entry share: argument placement, frame size, the ___BTEMP table, the
// arithmetic helpers' class letter, the prelude's byte macros and the width
// of the widest integer. Kept apart from function entry so that asking them
// brings in no code generation.
#include "codegen/zim/function.h"

#include <cstring>

#include "codegen/front/config.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/select/hooks.h"
#include "codegen/select/outbuf.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/targetstate.h"
#include "device/chip.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// The ___BTEMPn symbols declared, and their unreferenced marks.
symbol *btemp_syms[44];
bool btemp_unref[44];

bool is_emid(void) { return chip_archCode() == 16 || chip_archCode() == 32; }
bool reentrant(const symbol *fn) { return fn && (fn->s_track & TR_REENTRANT); }
bool variadic(const symbol *fn) { return fn && fn->s_vastart; }

// The number n of a "___BTEMPn" name (0..43), else -1.
int btemp_index(const symbol *s)
{
    if (!s || !s->s_basename || std::strncmp(s->s_basename, "___BTEMP", 8) != 0)
        return -1;
    const char *d = s->s_basename + 8;
    if (!*d || std::strlen(d) > 2 || std::strspn(d, "0123456789") != std::strlen(d))
        return -1;
    const int n = (d[0] - '0') * (d[1] ? 10 : 1) + (d[1] ? d[1] - '0' : 0);
    return n <= 43 ? n : -1;
}

}    // namespace

bool arg_inMemory(ctype *type, symbol *fn)
{
    const uint32_t size = typeSize(type);
    // An eight-byte integer comes back in registers (lltemp0), as the
    // narrower values do in btemp: the parameter area of a reentrant
    // function lies on the software stack, where a caller would have to read
    // it back above the stack pointer once the callee has popped it.
    if (is_emid() && reentrant(fn))
        return size >= 5 && !(size == 8 && typeIsIntegral(type));
    if ((mode_word & M_ZIM12) || (fn && (fn->s_track & TR_NORETSTACK)))
        return size != 0;
    return size >= 2;
}

uint32_t call_missingArgBytes(tnode *call)
{
    symbol *fn = call ? callTargetSym(call->t_left) : nullptr;
    if (!reentrant(fn) || !variadic(fn))
        return 0;
    const uint32_t want = func_stackRetSize(fn);
    if (!want)
        return 0;
    uint32_t given = 0;
    const tnode *q = call->t_right;
    if (q && q->t_op == CALLARGS)
        for (uint32_t i = 0; i < vec_size(q->t_args); i++) {
            const tnode *a = static_cast<const tnode *>(vec_get(q->t_args, i));
            if (a && a->t_type)
                given += typeSize(a->t_type);
        }
    return given < want ? want - given : 0;
}

uint32_t func_reentVariadic(symbol *fn)
{
    return reentrant(fn) && variadic(fn) && func_stackRetSize(fn) == 0 ? 0xFFFFFFFFu : 0;
}

uint32_t func_frameSize(symbol *fn, bool with_args)
{
    const bool va = fn->s_vastart != 0;
    const uint32_t frame = fn->s_autosize + fn->s_tempsize;
    if (const uint32_t ret = func_stackRetSize(fn)) {
        uint32_t size = frame + (va ? 0 : fn->s_argfudge);
        if (with_args && !va && fn->s_parmin <= ret)
            size -= ret - fn->s_parmin;
        return size;
    }
    return frame + (with_args && !va ? fn->s_argsize : 0);
}

// Levels of the hardware stack a function's calls take, below and beyond it.
uint32_t func_hwStackUse(symbol *fn) { return fn->s_stackbase + fn->s_calldepth; }

const char *arith_prefix(const tnode *node)
{
    static const char *const arithn[] = {"", "a", "l", "f", "l"};
    const uint8_t cls = node && node->t_type ? typeArith(node->t_type) : 0;
    DB_ASSERT(cls != ARITH_BIT || isBoolType(node->t_type));
    DB_ASSERT(cls < sizeof arithn / sizeof arithn[0]);
    return cls < sizeof arithn / sizeof arithn[0] ? arithn[cls] : "";
}

void emit_byteMacros(void)
{
    out_printf("getbyte\tmacro\tval,pos\n\t(((val) >> (8 * pos)) and 0xff)\nendm\n");
    for (unsigned k = 0; k <= 7; k++)
        out_printf("byte%u\tmacro\tval\n\t(getbyte(val,%u))\nendm\n", k, k);
    out_printf("getword\tmacro\tval,pos\n\t(((val) >> (8 * pos)) and 0xffff)\nendm\n");
    for (unsigned k = 0; k <= 3; k++)
        out_printf("word%u\tmacro\tval\n\t(getword(val,%u))\nendm\n", k, 2 * k);
    out_printf("gettword\tmacro\tval,pos\n\t(((val) >> (8 * pos)) and 0xffffff)\nendm\n");
    for (unsigned k = 0; k <= 2; k++)
        out_printf("tword%u\tmacro\tval\n\t(gettword(val,%u))\nendm\n", k, 3 * k);
    out_printf("getdword\tmacro\tval,pos\n\t(((val) >> (8 * pos)) and 0xffffffff)\nendm\n");
    for (unsigned k = 0; k <= 1; k++)
        out_printf("dword%u\tmacro\tval\n\t(getdword(val,%u))\nendm\n", k, 4 * k);
}

int longlong_is64(void) { return summary_mode ? (longlong_flags & 1) != 0 : longlong_flags == 3; }

uint32_t frameptr_fsr1(void)
{
    const sfr *reg = cur_chip ? chip_findSFR(cur_chip, "FSR1L") : nullptr;
    if (!reg) {
        DB_ASSERT(data_stack_model & STACK_COMPILED);
        return 0;
    }
    return reg->sfr_address;
}

// ---- the ___BTEMP table ----------------------------------------------------------------------

void btemp_markUsed(symbol *sym)
{
    const int n = btemp_index(sym);
    if (n >= 0)
        btemp_syms[n] = sym;
}

void btemp_clearUsed(unsigned n)
{
    const unsigned first = n >= 12 && n <= 19 ? 12 : n >= 20 && n <= 27 ? 20 : n >= 28 && n <= 35 ? 28 : 36;
    for (unsigned i = first; i < first + 8; i++)
        btemp_unref[i] = false;
}

int sym_btempCheck(symbol *sym)
{
    const int n = btemp_index(sym);
    if (n >= 0) {
        if (!btemp_syms[n])
            return 1;
        btemp_unref[n] = true;
        return 0;
    }
    if ((data_stack_model & STACK_REENTRANT) || reentrant(cur_function))
        return 1;
    return globopt_level > 1 && (mode_word & (M_SPEEDOPT | M_SPACEOPT)) ? 1 : 0;
}

int sym_isNotBtemp(const symbol *sym)
{
    const int n = btemp_index(sym);
    return n < 0 || !btemp_syms[n] || !btemp_unref[n];
}

symbol *btemp_symbol(unsigned n) { return n < 44 ? btemp_syms[n] : nullptr; }
