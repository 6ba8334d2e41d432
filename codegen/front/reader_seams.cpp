// The least form of what the reader and the declaration records need of
// modules that are not built yet: the interrupt module's levels and roots,
// the back end's declaration hooks, storage choice, data placement, library
// scanning and data layout. Every definition is weak, so the module that
// implements it takes its place.
#include "codegen/front/reader_seams.h"

#include <cstdlib>

#include "codegen/front/backend.h"
#include "support/memory.h"
#include "codegen/front/reader.h"
#include "codegen/front/tree.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"

#ifdef CG_ZIM18
// The high-end psect module is not built yet.
__attribute__((weak)) void psect_flushPending(int, int) {}
#endif

#ifdef CG_ZIM18
// The interrupt module of the high-end build is not built yet.
// Interrupt functions are those that carry an interrupt specifier.
__attribute__((weak)) int int_isISR(const symbol *sym) { return sym && sym->s_intspec != nullptr; }

// The interrupt levels: two (high and low priority) on the high-end cores.
__attribute__((weak)) unsigned mach_int_numLevels(void) { return 2; }

// The root functions of a level: the interrupt functions read, a low-priority
// one at level 2 where there is one.
__attribute__((weak)) vector *int_levelFuncs(unsigned level)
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
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
__attribute__((weak)) void target_declVar(symbol *) {}
#endif

#ifdef CG_ZIM18
__attribute__((weak)) uint32_t sym_smallSize(const symbol *sym)
{
    uint32_t size = typeSize(sym->s_type);
    return size <= 3 ? size : 0;
}
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
// Signed when a value is negative; one byte when every value fits in one,
// else two. An enumeration without constants is unsigned and one byte.
__attribute__((weak)) void enum_setRange(void *enum_type, int64_t smallest, int64_t largest)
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
#endif



