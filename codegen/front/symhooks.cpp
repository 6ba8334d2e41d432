// What the type, symbol and space modules ask of the back end and the
// whole-program stage, in the least form that keeps their results right until
// those modules stand. Weak, so that the real definitions take their place
// without an edit here.
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

#include "codegen/front/backend.h"
#include "device/chipinfo.h"
#include "device/lists.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "support/ptrset.h"
#include "codegen/front/spaces.h"
#include "support/stringcache.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"
#include "codegen/front/placement.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"


#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
__attribute__((weak)) unsigned ptr_defaultSize(void) { return 2; }
#endif

#ifdef CG_ZIM18
// Without the cp= option and the compatibility modes: by the program memory's size.
__attribute__((weak)) unsigned code_ptrSize(void)
{
    return cur_chip && cur_chip->c_chip.zim1x.romend >= 0x10000 ? 3 : 2;
}

__attribute__((weak)) unsigned fptr_size18(void) { return pointGraphCompleted ? 2 : 3; }
#endif

#ifdef CG_ZIM18
// The high-end function start module is not built yet.
__attribute__((weak)) int longlong_is64(void) { return (longlong_flags & 1) != 0; }
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
__attribute__((weak)) unsigned pointSize(const ptrnode *) { return 2; }
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
__attribute__((weak)) ptr_flagset flags_new(void) { return ptrset_create(nullptr); }
#endif

// ---- what storage choice, data placement and the pointer graph ask ------------------

#ifdef CG_ZIM18
namespace {
std::map<std::string, symbol *> dummy_targets;
vector *global_spaces;
const vector *made_for;    // the space list of the pass the objects above belong to

void fresh_pass_check(void)
{
    if (made_for == space_list)
        return;
    made_for = space_list;
    dummy_targets.clear();
    global_spaces = nullptr;
}
}    // namespace
#endif

#ifdef CG_ZIM18
// No register classes yet: "allreg" is the empty set.
__attribute__((weak)) reg_set rset_ofReg(unsigned) { return nullptr; }

__attribute__((weak)) const char *reg_name(uint32_t reg) { return reg == 1 ? "wreg" : sc_printf("r%u", reg); }
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
// One dummy object per kind of target: the null target, and one for every
// other pointer target the program does not show.
__attribute__((weak)) symbol *dummy_targetSym(void *, void *, uint32_t, int null_flag)
{
    fresh_pass_check();
    const char *name = null_flag ? "NULL" : "DEFAULT";
    symbol *&s = dummy_targets[name];
    if (!s) {
        s = symNewAbsArray(name, 0, 1, 0);
        if (null_flag) {
            s->s_storage = STG_STATIC;
            s->s_space = space_null;
        }
    }
    return s;
}
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
__attribute__((weak)) void check_romRam(ptrnode *) {}
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
__attribute__((weak)) symbol *null_targetSym(void)
{
    if (!nullSym)
        nullSym = dummy_targetSym(nullptr, nullptr, 0, 1);
    return nullSym;
}
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
// A one-byte first parameter arrives in W, unless its function is reached
// from assembly code or is a reentrant declaration.
__attribute__((weak)) int param_isInW(symbol *param, unsigned position)
{
    symbol *owner = param ? param->s_owner : nullptr;
    if (!owner || position != 0 || (owner->s_track & 0x8000100) || typeSize(param->s_type) != 1)
        return 0;
    if ((owner->s_track & TR_REENTRANT) && (owner->s_flags & SF_EXTERNONLY))
        return 0;
    return 1;
}
#endif

#ifdef CG_ZIM18
// The high-end function entry is not built yet.
__attribute__((weak)) uint32_t func_reentVariadic(symbol *fn)
{
    return (fn->s_track & TR_REENTRANT) && fn->s_vastart ? 0xFFFFFFFFu : 0u;
}
#endif

#ifdef CG_ZIM18
// The high-end target's own answer is not built yet.
__attribute__((weak)) int space_acceptsVar(varspace *, symbol *) { return 1; }
__attribute__((weak)) bool space_acceptsSym(varspace *, symbol *) { return true; }
#endif
#ifdef CG_ZIM18
// The high-end psect module is not built yet.
__attribute__((weak)) void space_classAttrs(lex_section *) {}
__attribute__((weak)) int space_noAttrs(symbol *, varspace *) { return 0; }
#endif

#ifdef CG_ZIM18
// The high-end target's own spaces are not built yet.
// Global objects may go to every byte space of data RAM that has a
// compiled stack: the banks and the common RAM.
__attribute__((weak)) vector *glob_spaces(void)
{
    fresh_pass_check();
    if (!global_spaces) {
        global_spaces = VEC_CREATE();
        for (uint32_t i = 0; i < vec_size(cstack_spaces); i++) {
            varspace *s = static_cast<varspace *>(vec_get(cstack_spaces, i));
            if (s->v_unitbits == 8)
                vec_append(global_spaces, s);
        }
    }
    return global_spaces;
}
__attribute__((weak)) void glob_spaceAdd(varspace *, varspace *added)
{
    if (added->v_unitbits == 8)
        vec_addUnique(glob_spaces(), added);
}
__attribute__((weak)) void glob_spaceRemove(varspace *space) { vec_remove(glob_spaces(), space); }
#endif

#ifdef CG_ZIM18
__attribute__((weak)) int sym_isNotBtemp(const symbol *) { return 1; }
// The high-end target's data writers are not built yet.
__attribute__((weak)) void emit_dataObjects(void) {}
__attribute__((weak)) void emit_runtimeFlags(void)
{
    pfLine("any_resetbits___ %d", 0);
    pfLine("any_eeprom_write___ %d", 0);
    pfLine("any_eeprom_read___ %d", 0);
    pfLine("any_stackcall___ %d", 0);
}
#endif

#ifdef CG_ZIM18
__attribute__((weak)) uint32_t func_hwStackUse(symbol *) { return 0; }
__attribute__((weak)) void pragma_stackcall(const char *) {}
#endif
#ifdef CG_ZIM18
// Register names are the back end's: until it stands no list is valid.
__attribute__((weak)) reg_set rset_parse(const char *) { return nullptr; }
#endif
#ifdef CG_ZIM18
__attribute__((weak)) void check_absInit(symbol *) {}
__attribute__((weak)) void emit_padding(unsigned) {}
// The data writers of the back end: nothing is written until it stands.
__attribute__((weak)) void emit_globalSym(symbol *) {}
__attribute__((weak)) void emit_dataSym(symbol *) {}
__attribute__((weak)) void emit_constLabel(symbol *) {}
__attribute__((weak)) void emit_constLabel2(symbol *) {}
__attribute__((weak)) void emit_retlwString(const unsigned char *, unsigned) {}
__attribute__((weak)) void emit_floatConst(unsigned, const char *, unsigned, uint32_t) {}
__attribute__((weak)) void emit_cinitStart(void) {}
__attribute__((weak)) void emit_cinitEnd(void) {}
__attribute__((weak)) psect_kind *strings_psect(void) { return nullptr; }
// The high-end start-up code and psect module are not built yet.
__attribute__((weak)) void emit_initRam(vector *) {}
__attribute__((weak)) void emit_clearRam(vector *) {}
__attribute__((weak)) void psect_select(symbol *, psect_kind *) {}
__attribute__((weak)) void ivt_selectBase(void) {}
__attribute__((weak)) void track_forgetAll2(void) {}
#endif
