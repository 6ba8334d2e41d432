// The target hooks beside the predicates: whether parameters and return
// values travel in W, and the block hook of register-variable choice. Kept
// apart from the predicates, which need the statement code generator, so
// that the declaration modules can ask about W alone.
#include "codegen/select/predicates.h"

#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/select/fnhelpers.h"

namespace {
bool reentrant(const symbol *s) { return s && (s->s_track & TR_REENTRANT); }
}    // namespace

uint32_t func_retInW(symbol *fn)
{
    if (!fn || (mode_word & M_ZIM12) || (fn->s_track & TR_NORETSTACK))
        return 0;
    symbol *owner = fn->s_owner;
    if (owner && reentrant(owner) && func_stackRetSize(owner) == 0 && owner->s_vastart)
        return 0;
    symbol *proto = symFuncProto(fn);
    if (!proto || !proto->s_type)
        return 0;
    return typeSize(proto->s_type) == 1 ? 1 : 0;
}

int param_isInW(symbol *param, unsigned position)
{
    symbol *owner = param ? param->s_owner : nullptr;
    if (!owner || (owner->s_track & (T_ADDR | TR_NORETSTACK)))
        return 0;
    if ((param->s_type && (typeQualMask(param->s_type) & QUAL_MINVQM)) || (minvqm_mode & 2))
        if (param->s_usecount == 0)
            return 0;
    const bool byte0 = position == 0 && param->s_type && typeSize(param->s_type) == 1;
    if (reentrant(owner)) {
        if (owner->s_flags & SF_EXTERNONLY)
            return 0;
        return byte0 && (func_stackRetSize(owner) != 0 || !owner->s_vastart);
    }
    return byte0;
}

bool target_blockHook(void *, void *) { return false; }
