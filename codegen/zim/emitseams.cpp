// The least of the psect writer, interrupt levels, function entry and final
// output that the escapes and switch strategies need: weak, so that the
// owning modules' definitions take their place.
#include "codegen/zim/emitseams.h"

#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "support/stringcache.h"

namespace {
uint32_t pending_kind;
}

__attribute__((weak)) uint8_t strtab_referenced;
__attribute__((weak)) uint8_t strtab_far;
__attribute__((weak)) uint8_t isr_readsStrings;

__attribute__((weak)) void psect_chooseKind(symbol *, uint32_t kind) { pending_kind = kind; }
__attribute__((weak)) void psect_emit(const tnode *, bool) {}
__attribute__((weak)) uint32_t psect_pendingKind(void) { return pending_kind; }

__attribute__((weak)) const char *int_levelName(uint32_t mask)
{
    if (mask <= 1)
        return "";
    return sc_printf("i%u", levelOfMask(mask));
}

__attribute__((weak)) const char *int_levelPrefix(void)
{
    if (!cur_function || (cur_function->s_track & TR_REENTRANT))
        return "";
    return int_levelName(cur_intlevel);
}

__attribute__((weak)) void emit_movwfSaved(symbol *) {}
__attribute__((weak)) void func_addrTaken(symbol *) {}
__attribute__((weak)) void btemp_clearUsed(unsigned) {}
__attribute__((weak)) void final_addTableLevels(uint32_t) {}
