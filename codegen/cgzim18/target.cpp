// Target set-up of the high-end cores.
#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/tree.h"

#include <cstring>
#include <initializer_list>

#include "codegen/front/spaces.h"
#include "codegen/front/types.h"
#include "device/lists.h"
#include "support/stringcache.h"
#include "support/vector.h"

void target_prelude(void) { mode_word |= M_AUTOSTATIC; }

// The high-end cores keep their bank-select register apart from the tracked
// bits of the baseline and mid-range build: nothing to set up.
void bsr_bitsInit(void) {}

// The least of the high-end memory-space set-up that keeps the passes right
// until the high-end target set-up stands.
static bool starts(const char *name, const char *prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

// Data RAM (space 1) and EEPROM (space 3) classes get byte spaces.
int class_isBankRam(const memclass *cls)
{
    return std::strcmp(cls->name, "RAM") != 0 && cls->space && (cls->space->number & ~2u) == 1;
}

int class_holdsBits(const memclass *cls)
{
    return !starts(cls->name, "ABS") && std::strcmp(cls->name, "RAM") != 0 && !starts(cls->name, "BIGRAM") &&
           cls->space && cls->space->number == 1;
}

static void drop_cstack(varspace *s) { s->v_cstack = nullptr; }

// The structural part of the target's adjustment: which spaces keep a
// compiled stack, what the EEPROM and linear spaces are, and the common RAM's
// order and qualifier. Reserving the back end's temporary area in common RAM
// and the search orders of the banks are the back end's.
int space_targetAdjust(varspace *s, memclass *cls)
{
    if (s->v_space == 3) {
        drop_cstack(s);
        for (psect_kind *p : {s->v_bss, s->v_data, s->v_nv}) {
            p->p_flags = sc_printf("class=%s,space=%d,delta=%d,noexec", cls->name, 3, 2);
            p->p_delta = 2;
        }
        for (psect_kind *p : {s->v_bss, s->v_data, s->v_idata, s->v_nv})
            p->p_id |= PSECT_EEPROM;
        s->v_qualbits |= uint32_t(QUAL_EEPROM);
    }
    if (starts(s->v_name, "SFR") || starts(s->v_name, "BITSFR")) {
        drop_cstack(s);
        s->v_flags |= VS_NOPLACE | VS_ABS;
        s->v_parent = space_data;
    }
    if (starts(s->v_name, "BIGRAM")) {
        drop_cstack(s);
        s->v_flags |= VS_BIGRAM;
        s->v_parent = space_data;
        for (psect_kind *p : {s->v_bss, s->v_data, s->v_idata, s->v_nv})
            p->p_id |= PSECT_BIGRAM;
    }
    if (s->v_unitbits == 1)
        drop_cstack(s);
    if (std::strcmp(cls->name, "COMMON") == 0) {
        s->v_order = 0;
        s->v_bank = -1;
        s->v_qualbits = uint32_t(QUAL_NEAR);
    }
    return 1;
}

// The strategy rows without their estimators and emitters: no strategy can
// code a switch (1379) until the back end stands.
static switch_strategy strategy_rows[] = {
    {"simple_byte", 1, 1u << 1, 0, 0, nullptr, nullptr, 1, 1},
    {"direct_byte", 1, 1u << 3, 1, 0, nullptr, nullptr, 1, 0},
    {"search_byte", 1, 1u << 2, 0, 0, nullptr, nullptr, 1, 1},
    {"jumptable", 1, 1u << 7, 1, 1, nullptr, nullptr, 1, 0},
    {"rangetable", 1, 1u << 8, 1, 1, nullptr, nullptr, 0, 0},
    {"spacedrange", 1, 1u << 9, 1, 1, nullptr, nullptr, 0, 0},
    {"locatedrange", 1, 1u << 10, 1, 1, nullptr, nullptr, 0, 0},
};

void target_setup(void)
{
    for (switch_strategy &row : strategy_rows)
        vec_append(switch_strategies, &row);
    type_string = typeQualify(type_uchar, QUAL_CONST);
}

int class_neitherBigRam(const varspace *a, const varspace *b)
{
    return std::strcmp(a->v_name, "BIGRAM") != 0 && std::strcmp(b->v_name, "BIGRAM") != 0;
}

void regs_init(void) {}

// Until the high-end instruction selection stands, statements generated
// outside functions (in-line assembly) produce no code.
void gen_statement(tnode *tree) { treeFree(tree); }
// Nor are there rewrite rules yet.
uint32_t rewrite_count;
tnode *nodeRewrite(tnode *tree) { return tree; }
