// The high-end target's answers to the type, symbol and space modules, storage
// choice, data placement and the pointer graph, and its data writers. The
// high-end build generates no code yet: pointers are two bytes, every pointer
// target shares one dummy object per kind, and no data is written.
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

unsigned ptr_defaultSize(void) { return 2; }

// Without the cp= option and the compatibility modes: by the program memory's size.
unsigned code_ptrSize(void)
{
    return cur_chip && cur_chip->c_chip.zim1x.romend >= 0x10000 ? 3 : 2;
}

unsigned fptr_size18(void) { return pointGraphCompleted ? 2 : 3; }

// long long has 64 bits when the --ll option asks for it.
int longlong_is64(void) { return (longlong_flags & 1) != 0; }

unsigned pointSize(const ptrnode *) { return 2; }

// No pointer-target flags.
ptr_flagset flags_new(void) { return ptrset_create(nullptr); }

// ---- what storage choice, data placement and the pointer graph ask ------------------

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

// No register classes yet: "allreg" is the empty set.
reg_set rset_ofReg(unsigned) { return nullptr; }

const char *reg_name(uint32_t reg) { return reg == 1 ? "wreg" : sc_printf("r%u", reg); }

// One dummy object per kind of target: the null target, and one for every
// other pointer target the program does not show.
symbol *dummy_targetSym(void *, void *, uint32_t, int null_flag)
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

void check_romRam(ptrnode *) {}

symbol *null_targetSym(void)
{
    if (!nullSym)
        nullSym = dummy_targetSym(nullptr, nullptr, 0, 1);
    return nullSym;
}

// A one-byte first parameter arrives in W, unless its function is reached
// from assembly code or is a reentrant declaration.
int param_isInW(symbol *param, unsigned position)
{
    symbol *owner = param ? param->s_owner : nullptr;
    if (!owner || position != 0 || (owner->s_track & 0x8000100) || typeSize(param->s_type) != 1)
        return 0;
    if ((owner->s_track & TR_REENTRANT) && (owner->s_flags & SF_EXTERNONLY))
        return 0;
    return 1;
}

// A reentrant variadic function's parameters lie in its frame.
uint32_t func_reentVariadic(symbol *fn)
{
    return (fn->s_track & TR_REENTRANT) && fn->s_vastart ? 0xFFFFFFFFu : 0u;
}

// Every space takes every object; no section attributes.
int space_acceptsVar(varspace *, symbol *) { return 1; }
bool space_acceptsSym(varspace *, symbol *) { return true; }
void space_classAttrs(lex_section *) {}
int space_noAttrs(symbol *, varspace *) { return 0; }

// Global objects may go to every byte space of data RAM that has a
// compiled stack: the banks and the common RAM.
vector *glob_spaces(void)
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
void glob_spaceAdd(varspace *, varspace *added)
{
    if (added->v_unitbits == 8)
        vec_addUnique(glob_spaces(), added);
}
void glob_spaceRemove(varspace *space) { vec_remove(glob_spaces(), space); }

int sym_isNotBtemp(const symbol *) { return 1; }
// No data objects are written; the run-time flags are all clear.
void emit_dataObjects(void) {}
void emit_runtimeFlags(void)
{
    pfLine("any_resetbits___ %d", 0);
    pfLine("any_eeprom_write___ %d", 0);
    pfLine("any_eeprom_read___ %d", 0);
    pfLine("any_stackcall___ %d", 0);
}

uint32_t func_hwStackUse(symbol *) { return 0; }
void pragma_stackcall(const char *) {}
// No register names: no register list is valid.
reg_set rset_parse(const char *) { return nullptr; }
void check_absInit(symbol *) {}
void emit_padding(unsigned) {}
// The data writers, start-up code and psect selection write nothing.
void emit_globalSym(symbol *) {}
void emit_dataSym(symbol *) {}
void emit_constLabel(symbol *) {}
void emit_constLabel2(symbol *) {}
void emit_retlwString(const unsigned char *, unsigned) {}
void emit_floatConst(unsigned, const char *, unsigned, uint32_t) {}
void emit_cinitStart(void) {}
void emit_cinitEnd(void) {}
psect_kind *strings_psect(void) { return nullptr; }
void emit_initRam(vector *) {}
void emit_clearRam(vector *) {}
void psect_select(symbol *, psect_kind *) {}
void ivt_selectBase(void) {}
void track_forgetAll2(void) {}
