// The high-end target's answers to the reader, the declaration records, the
// interrupt levels, in-line assembly and the lowering of calls: interrupt
// functions are those with an interrupt specifier, on two levels;
// declarations need nothing of the target; no frame-pointer register, pointer
// class or return in W is named.
#include <cstdint>

#include "codegen/front/backend.h"
#include "codegen/front/reader.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/vector.h"

void psect_flushPending(int, int) {}

// Interrupt functions are those that carry an interrupt specifier.
int int_isISR(const symbol *sym) { return sym && sym->s_intspec != nullptr; }

// The interrupt levels: two (high and low priority) on the high-end cores.
unsigned mach_int_numLevels(void) { return 2; }

// The root functions of a level: the interrupt functions read, a low-priority
// one at level 2 where there is one.
vector *int_levelFuncs(unsigned level)
{
    static vector *roots;
    if (!roots)
        roots = VEC_CREATE();
    vec_clear(roots);
    for (uint32_t i = 0; i < vec_size(lex_functions); i++) {
        symbol *f = static_cast<symbol *>(vec_get(lex_functions, i));
        if (!int_isISR(f) || (f->s_flags & SF_LEVELCOPY))
            continue;
        const unsigned at = mach_int_numLevels() > 1 && (typeQualMask(f->s_type) & QUAL_LOWPRI) ? 2 : 1;
        if (at == level)
            vec_append(roots, f);
    }
    return roots;
}

void target_declVar(symbol *) {}

uint32_t sym_smallSize(const symbol *sym)
{
    uint32_t size = typeSize(sym->s_type);
    return size <= 3 ? size : 0;
}

// Signed when a value is negative; one byte when every value fits in one,
// else two. An enumeration without constants is unsigned and one byte.
void enum_setRange(void *enum_type, int64_t smallest, int64_t largest)
{
    ctype *t = static_cast<ctype *>(enum_type);
    if (smallest > largest) {
        t->t_arith = ARITH_UNSIGNED;
        t->t_size = 1;
        return;
    }
    bool is_signed = smallest < 0;
    t->t_arith = is_signed ? ARITH_SIGNED : ARITH_UNSIGNED;
    bool one = is_signed ? (smallest >= -128 && largest <= 127) : largest <= 255;
    t->t_size = one ? 1 : 2;
}

// The bytes of a reentrant variadic function's parameter area that a call
// leaves unfilled.
uint32_t call_missingArgBytes(tnode *call)
{
    symbol *fn = call ? callTargetSym(call->t_left) : nullptr;
    if (!fn || !fn->s_vastart || !(fn->s_track & TR_REENTRANT) || fn->s_parsize < 5)
        return 0;
    uint32_t given = 0;
    tnode *q = call->t_right;
    if (q && q->t_op == CALLARGS)
        for (uint32_t i = 0; i < vec_size(q->t_args); i++) {
            const tnode *a = static_cast<const tnode *>(vec_get(q->t_args, i));
            if (a && a->t_type)
                given += typeSize(a->t_type);
        }
    return given < fn->s_parsize ? fn->s_parsize - given : 0;
}

void runtime_noteSym(symbol *) {}

uint32_t size_withPointer(uint32_t size, tnode *) { return size; }

uint32_t frameptr_fsr1(void) { return 0; }
// Every pointer has the pointer-class table's first row.
uint32_t pointPtrId(ptrnode *) { return 0; }
uint32_t func_retInW(symbol *) { return 0; }

// Statements select their psect as they come; no interrupt level is assigned
// beyond the reader's.
uint8_t psect_reselect;
void int_assignLevel(symbol *) {}

// No pointer-target flag registry.
void ptrflags_init(void) {}
