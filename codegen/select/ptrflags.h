// Flags of a pointer's targets: where a pointer may point (program memory,
// EEPROM, which RAM banks, common memory, null, functions, stack variables).
// Each pointer-graph node keeps two sets: p_flags with the target flags and
// p_flags2 with the memory kinds its targets lie in (ROMTARGET, RAMTARGET).
// Lists of ids are variable argument lists ended by 0.
#ifndef WEX_CODEGEN_SELECT_PTRFLAGS_H
#define WEX_CODEGEN_SELECT_PTRFLAGS_H

#include <cstdint>

#include "codegen/front/backend.h"

struct ptrnode;

enum : uint32_t {
    PF_ANYBANK = 1,
    PF_CODEM = 2,
    PF_EEPROM = 3,
    PF_WARNED = 4,
    PF_NULL = 5,
    PF_ABSCONST = 6,
    PF_SECCONST = 7,
    PF_STACKVAR = 8,
    PF_INSTRINVAR = 9,
    PF_FUNC = 10,
    PF_FAR = 11,
    PF_COMMON = 12,
    PF_LINEAR = 13,
    PF_ROMTARGET = 14,
    PF_RAMTARGET = 15,
    PF_BANK0 = 16,           // the flag of bank b is PF_BANK0 + b
};

struct ptr_flag {
    uint32_t pf_id;
    const char *pf_name;
};

// Builds the flag registry for the loaded chip's bank count (once).
void ptrflags_init(void);
// Forgets the registry, so that the next ptrflags_init builds it for the
// chip then loaded (tests load several chips in one process).
void ptrflags_reset(void);
// The number of RAM banks the registry was built for.
uint32_t ptrflags_bankCount(void);

ptr_flagset flags_new(void);
void flags_free(ptr_flagset set);
void flags_add(ptr_flagset set, uint32_t id);
void flags_addList(ptr_flagset set, ...);
bool flags_has(ptr_flagset set, uint32_t id);
bool flags_isOnly(ptr_flagset set, uint32_t id);
uint32_t flags_count(ptr_flagset set);
bool flags_hasAnyOf(ptr_flagset set, ...);
bool flags_hasAnyList(ptr_flagset set, ...);
bool flags_hasOtherThanList(ptr_flagset set, ...);
bool flags_hasOtherThanVa(ptr_flagset set, ...);
bool flags_equal(ptr_flagset a, ptr_flagset b);
bool flags_equalList(ptr_flagset set, ...);
const char *flags_names(ptr_flagset set);
const char *flag_name(uint32_t id);

uint32_t ptr_flagCount(const ptrnode *ptr);
uint32_t ptr_bankFlagCount(const ptrnode *ptr);
void ptr_setFlag(ptrnode *ptr, uint32_t id);
void ptr_setAltFlag(ptrnode *ptr, uint32_t id);
void ptr_setFlagList(ptrnode *ptr, ...);
void ptr_setAltFlagList(ptrnode *ptr, ...);
void ptr_setBankFlag(ptrnode *ptr, uint32_t bank);
void ptr_setAllBanks(ptrnode *ptr);
void ptr_setOnlyFlag(ptrnode *ptr, uint32_t id);
void ptr_setOnlyFlagList(ptrnode *ptr, ...);
void ptr_clearFlag(ptrnode *ptr, uint32_t id);
void ptr_clearFlagList(ptrnode *ptr, ...);
void ptr_clearAllFlags(ptrnode *ptr);
bool ptr_hasFlag(const ptrnode *ptr, uint32_t id);
bool ptr_hasAltFlag(const ptrnode *ptr, uint32_t id);
bool ptr_hasAnyFlag(const ptrnode *ptr, ...);
bool ptr_hasAllFlags(const ptrnode *ptr, ...);
bool ptr_hasOtherThan(const ptrnode *ptr, uint32_t id);
bool ptr_hasOtherThanList(const ptrnode *ptr, ...);
bool ptr_isOnlyFlag(const ptrnode *ptr, uint32_t id);
bool ptr_hasAnyBankFlag(const ptrnode *ptr);
bool ptr_hasAllBankFlags(const ptrnode *ptr);
bool ptr_hasBankFlag(const ptrnode *ptr, uint32_t bank);
bool ptr_sameBanks(const ptrnode *a, const ptrnode *b);
bool ptr_sameFlags(const ptrnode *a, const ptrnode *b);
// p_flags less the first list equals exactly the set of the second list.
bool ptr_flagsExceptAre(const ptrnode *ptr, ...);
ptr_flagset ptr_copyFlags(const ptrnode *ptr);
ptr_flagset ptr_flagsAmong(const ptrnode *ptr, ...);
const char *ptr_flagNames(const ptrnode *ptr);

#endif
