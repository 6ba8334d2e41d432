// The registry of pointer-target flags and the operations on flag sets.
// A set holds the flag records themselves; the records are ordered by id so
// that texts list flags in ascending id order.
#include "codegen/select/ptrflags.h"

#include <cstdarg>
#include <string>
#include <vector>

#include "codegen/front/main.h"
#include "codegen/front/treepoint.h"
#include "device/chipinfo.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/wexdebug.h"

namespace {

// Fixed ids all lie below PF_BANK0. The bank records are added per chip by ptrflags_init.
ptr_flag fixed_flags[] = {
    {PF_ANYBANK, "ANYBANK"},     {PF_CODEM, "CODEM"},       {PF_EEPROM, "EEPROM"},
    {PF_WARNED, "WARNED"},       {PF_NULL, "NULL"},         {PF_ABSCONST, "ABSCONST"},
    {PF_SECCONST, "SECCONST"},   {PF_STACKVAR, "STACKVAR"}, {PF_INSTRINVAR, "INSTRINVAR"},
    {PF_FUNC, "FUNC"},           {PF_FAR, "FAR"},           {PF_COMMON, "COMMON"},
    {PF_LINEAR, "LINEAR"},       {PF_ROMTARGET, "ROMTARGET"}, {PF_RAMTARGET, "RAMTARGET"},
};

// Slot 0 stays null because id 0 ends an argument list.
std::vector<ptr_flag *> *master_list;    // index: flag id
ptr_flagset all_banks;
uint32_t num_banks;

// Each argument is the address of a set element, and the element is itself a flag pointer, hence
// the double indirection. Ordering by id, not by address, gives the order in which flags_names
// lists flags.
int flag_cmp(const void *a, const void *b)
{
    const ptr_flag *fa = *static_cast<ptr_flag *const *>(a);
    const ptr_flag *fb = *static_cast<ptr_flag *const *>(b);
    return fa->pf_id < fb->pf_id ? -1 : fa->pf_id > fb->pf_id ? 1 : 0;
}

// Gives null for an id past the end or in a gap, so callers test the result before they store or
// remove it. The registry must have been built by ptrflags_init.
ptr_flag *get_flag(uint32_t id)
{
    DB_ASSERT(master_list != nullptr);
    if (!master_list || id >= master_list->size())
        return nullptr;
    return (*master_list)[id];
}

void set_flag(uint32_t id, ptr_flag *f)
{
    if (master_list->size() <= id)
        master_list->resize(id + 1, nullptr);
    (*master_list)[id] = f;
}

// The ids of a list ended by 0.
std::vector<uint32_t> ids_of(va_list ap)
{
    std::vector<uint32_t> ids;
    // Without the closing 0, va_arg would read arguments that were not passed.
    for (uint32_t id = va_arg(ap, uint32_t); id != 0; id = va_arg(ap, uint32_t))
        ids.push_back(id);
    return ids;
}

ptr_flagset set_of(const std::vector<uint32_t> &ids)
{
    ptr_flagset s = flags_new();
    for (uint32_t id : ids)
        flags_add(s, id);
    return s;
}

bool has_any(ptr_flagset set, const std::vector<uint32_t> &ids)
{
    for (uint32_t id : ids)
        if (flags_has(set, id))
            return true;
    return false;
}

// Removes the listed flags from a copy and looks at what is left, so the caller's set stays as it
// was. CODEM and NULL against the list NULL leaves CODEM and gives true; an empty set gives false.
// Listing one bank also removes its partner, as the two share a record.
bool has_other(ptr_flagset set, const std::vector<uint32_t> &ids)
{
    DB_ASSERT(set != nullptr);
    if (!set)
        return false;
    ptr_flagset copy = ptrset_copy(set);
    for (uint32_t id : ids)
        if (ptr_flag *f = get_flag(id))
            ptrset_remove(copy, uint64_t(f));
    const bool other = !ptrset_isEmpty(copy);
    ptrset_destroy(copy);
    return other;
}

// Creates the set on first use, so even a query may write p_flags; the const query functions
// therefore cast the const away. A null node gives null.
ptr_flagset flags_of(ptrnode *ptr)
{
    DB_ASSERT(ptr != nullptr);
    if (!ptr)
        return nullptr;
    if (!ptr->p_flags)
        ptr->p_flags = flags_new();
    return ptr->p_flags;
}

ptr_flagset alt_flags_of(ptrnode *ptr)
{
    DB_ASSERT(ptr != nullptr);
    if (!ptr)
        return nullptr;
    if (!ptr->p_flags2)
        ptr->p_flags2 = flags_new();
    return ptr->p_flags2;
}

// The banks of a pair share a record, so bank 1 is present as soon as bank 0 has been added.
bool bank_present(ptr_flagset set, uint32_t bank) { return flags_has(set, PF_BANK0 + bank); }

}    // namespace

// A chip must be loaded first, since the bank count comes from cur_chip. A second call returns at
// once even if the chip has changed; ptrflags_reset has to come between.
void ptrflags_init(void)
{
    if (master_list)
        return;
    master_list = new std::vector<ptr_flag *>();
    for (ptr_flag &f : fixed_flags) {
        DB_ASSERT(get_flag(f.pf_id) == nullptr);
        set_flag(f.pf_id, &f);
    }
    all_banks = flags_new();
    num_banks = cur_chip ? cur_chip->c_chip.zim1x.banks : 0;
    DB_ASSERT(num_banks > 0);
    // Steps through the banks two at a time and registers one record under both ids. With 4 banks,
    // ids 16 and 17 share BANK0/1 and ids 18 and 19 share BANK2/3, so all_banks holds 2 records.
    for (uint32_t k = 0; k < num_banks; k += 2) {
        ptr_flag *pair = new ptr_flag{PF_BANK0 + k, sc_printf("BANK%u/%u", k, k + 1)};
        set_flag(PF_BANK0 + k, pair);
        ptrset_add(all_banks, uint64_t(pair));
        // An odd count leaves the last bank without a partner: with 3 banks, id 18 is registered
        // and id 19 is not.
        if (k + 1 == num_banks)
            break;
        set_flag(PF_BANK0 + k + 1, pair);
    }
}

// Setting master_list to null is what lets ptrflags_init build again. Until then the loops over
// the banks run zero times.
void ptrflags_reset(void)
{
    delete master_list;
    master_list = nullptr;
    all_banks = nullptr;
    num_banks = 0;
}

uint32_t ptrflags_bankCount(void) { return num_banks; }

ptr_flagset flags_new(void) { return ptrset_create(flag_cmp); }

void flags_free(ptr_flagset set)
{
    if (set)
        ptrset_destroy(set);
}

void flags_add(ptr_flagset set, uint32_t id)
{
    DB_ASSERT(set != nullptr);
    ptr_flag *f = get_flag(id);
    DB_ASSERT(f != nullptr);
    if (set && f)
        ptrset_add(set, uint64_t(f));
}

void flags_addList(ptr_flagset set, ...)
{
    va_list ap;
    va_start(ap, set);
    for (uint32_t id : ids_of(ap))
        flags_add(set, id);
    va_end(ap);
}

bool flags_has(ptr_flagset set, uint32_t id)
{
    DB_ASSERT(set != nullptr);
    ptr_flag *f = get_flag(id);
    return set && f && ptrset_contains(set, uint64_t(f));
}

// A bank pair counts as one member, so a set holding just banks 0 and 1 passes for PF_BANK0 and
// for PF_BANK0 + 1 alike.
bool flags_isOnly(ptr_flagset set, uint32_t id) { return flags_count(set) == 1 && flags_has(set, id); }

uint32_t flags_count(ptr_flagset set)
{
    DB_ASSERT(set != nullptr);
    return set ? ptrset_size(set) : 0;
}

bool flags_hasAnyOf(ptr_flagset set, ...)
{
    va_list ap;
    va_start(ap, set);
    const bool r = has_any(set, ids_of(ap));
    va_end(ap);
    return r;
}

bool flags_hasAnyList(ptr_flagset set, ...)
{
    va_list ap;
    va_start(ap, set);
    const bool r = has_any(set, ids_of(ap));
    va_end(ap);
    return r;
}

bool flags_hasOtherThanList(ptr_flagset set, ...)
{
    va_list ap;
    va_start(ap, set);
    const bool r = has_other(set, ids_of(ap));
    va_end(ap);
    return r;
}

bool flags_hasOtherThanVa(ptr_flagset set, ...)
{
    va_list ap;
    va_start(ap, set);
    const bool r = has_other(set, ids_of(ap));
    va_end(ap);
    return r;
}

// Two null sets are equal, but a null set differs from an empty one.
bool flags_equal(ptr_flagset a, ptr_flagset b)
{
    if (a == b)
        return true;
    return a && b && ptrset_equal(a, b);
}

bool flags_equalList(ptr_flagset set, ...)
{
    va_list ap;
    va_start(ap, set);
    ptr_flagset other = set_of(ids_of(ap));
    va_end(ap);
    const bool r = flags_equal(set, other);
    flags_free(other);
    return r;
}

// Joins the names with commas in ascending id order. With 4 banks, CODEM plus bank 0 gives
// CODEM,BANK0/1, while NULL plus all banks gives ALLBANKS,NULL. The text is interned because the
// local string ends with the call.
const char *flags_names(ptr_flagset set)
{
    DB_ASSERT(set != nullptr);
    if (!set)
        return sc_intern("");
    // Without this start value, a bank count of 0 would skip the loop and pass for every bank
    // being present.
    bool every_bank = num_banks > 0;
    for (uint32_t b = 0; every_bank && b < num_banks; b++)
        every_bank = bank_present(set, b);
    std::string text;
    if (every_bank)
        text = "ALLBANKS";
    ptrset_iterBegin(set);
    while (ptrset_iterHasNext(set)) {
        const ptr_flag *f = reinterpret_cast<const ptr_flag *>(ptrset_iterNext(set));
        // Ids from PF_BANK0 up are bank records, which ALLBANKS already covers.
        if (every_bank && f->pf_id >= PF_BANK0)
            continue;
        if (!text.empty())
            text += ',';
        text += f->pf_name;
    }
    ptrset_iterEnd(set, 0);
    return sc_intern(text.c_str());
}

const char *flag_name(uint32_t id)
{
    ptr_flag *f = get_flag(id);
    DB_ASSERT(f != nullptr);
    return f ? f->pf_name : "";
}

uint32_t ptr_flagCount(const ptrnode *ptr) { return flags_count(flags_of(const_cast<ptrnode *>(ptr))); }

// Looks at the even banks only, because a pair shares one record: with 4 banks all set, the result
// is 2.
uint32_t ptr_bankFlagCount(const ptrnode *ptr)
{
    ptr_flagset set = flags_of(const_cast<ptrnode *>(ptr));
    uint32_t n = 0;
    for (uint32_t b = 0; b < num_banks; b += 2)
        if (bank_present(set, b))
            n++;
    return n;
}

void ptr_setFlag(ptrnode *ptr, uint32_t id) { flags_add(flags_of(ptr), id); }
void ptr_setAltFlag(ptrnode *ptr, uint32_t id) { flags_add(alt_flags_of(ptr), id); }

void ptr_setFlagList(ptrnode *ptr, ...)
{
    va_list ap;
    va_start(ap, ptr);
    for (uint32_t id : ids_of(ap))
        ptr_setFlag(ptr, id);
    va_end(ap);
}

void ptr_setAltFlagList(ptrnode *ptr, ...)
{
    va_list ap;
    va_start(ap, ptr);
    for (uint32_t id : ids_of(ap))
        ptr_setAltFlag(ptr, id);
    va_end(ap);
}

void ptr_setBankFlag(ptrnode *ptr, uint32_t bank) { ptr_setFlag(ptr, PF_BANK0 + bank); }

void ptr_setAllBanks(ptrnode *ptr)
{
    ptr_flagset set = flags_of(ptr);
    if (set && all_banks)
        ptrset_unionWith(set, all_banks);
}

// Replaces p_flags only; the memory kinds in p_flags2 stay.
void ptr_setOnlyFlag(ptrnode *ptr, uint32_t id)
{
    ptr_clearAllFlags(ptr);
    ptr_setFlag(ptr, id);
}

void ptr_setOnlyFlagList(ptrnode *ptr, ...)
{
    ptr_clearAllFlags(ptr);
    va_list ap;
    va_start(ap, ptr);
    for (uint32_t id : ids_of(ap))
        ptr_setFlag(ptr, id);
    va_end(ap);
}

// Clearing one bank clears its partner too: after bank 1 is removed, bank 0 is gone as well.
void ptr_clearFlag(ptrnode *ptr, uint32_t id)
{
    ptr_flagset set = flags_of(ptr);
    if (ptr_flag *f = get_flag(id); set && f)
        ptrset_remove(set, uint64_t(f));
}

void ptr_clearFlagList(ptrnode *ptr, ...)
{
    va_list ap;
    va_start(ap, ptr);
    for (uint32_t id : ids_of(ap))
        ptr_clearFlag(ptr, id);
    va_end(ap);
}

// Reads p_flags directly instead of through flags_of, so a pointer without a set does not get one
// just to be emptied.
void ptr_clearAllFlags(ptrnode *ptr)
{
    if (ptr && ptr->p_flags)
        ptrset_clear(ptr->p_flags);
}

bool ptr_hasFlag(const ptrnode *ptr, uint32_t id) { return flags_has(flags_of(const_cast<ptrnode *>(ptr)), id); }

bool ptr_hasAltFlag(const ptrnode *ptr, uint32_t id)
{
    return flags_has(alt_flags_of(const_cast<ptrnode *>(ptr)), id);
}

bool ptr_hasAnyFlag(const ptrnode *ptr, ...)
{
    va_list ap;
    va_start(ap, ptr);
    const bool r = has_any(flags_of(const_cast<ptrnode *>(ptr)), ids_of(ap));
    va_end(ap);
    return r;
}

bool ptr_hasAllFlags(const ptrnode *ptr, ...)
{
    va_list ap;
    va_start(ap, ptr);
    const std::vector<uint32_t> ids = ids_of(ap);
    va_end(ap);
    for (uint32_t id : ids)
        if (!ptr_hasFlag(ptr, id))
            return false;
    return true;
}

// A pointer without flags gives false, so false does not prove that the flag is set;
// ptr_isOnlyFlag tests that.
bool ptr_hasOtherThan(const ptrnode *ptr, uint32_t id)
{
    ptr_flagset set = flags_of(const_cast<ptrnode *>(ptr));
    return set && !ptrset_isEmpty(set) && has_other(set, {id});
}

bool ptr_hasOtherThanList(const ptrnode *ptr, ...)
{
    va_list ap;
    va_start(ap, ptr);
    const bool r = has_other(flags_of(const_cast<ptrnode *>(ptr)), ids_of(ap));
    va_end(ap);
    return r;
}

bool ptr_isOnlyFlag(const ptrnode *ptr, uint32_t id) { return flags_isOnly(flags_of(const_cast<ptrnode *>(ptr)), id); }

bool ptr_hasAnyBankFlag(const ptrnode *ptr)
{
    ptr_flagset set = flags_of(const_cast<ptrnode *>(ptr));
    for (uint32_t b = 0; b < num_banks; b++)
        if (bank_present(set, b))
            return true;
    return false;
}

// With no banks registered the loop does not run and the answer is true, whereas
// ptr_hasAnyBankFlag then gives false.
bool ptr_hasAllBankFlags(const ptrnode *ptr)
{
    ptr_flagset set = flags_of(const_cast<ptrnode *>(ptr));
    for (uint32_t b = 0; b < num_banks; b++)
        if (!bank_present(set, b))
            return false;
    return true;
}

bool ptr_hasBankFlag(const ptrnode *ptr, uint32_t bank) { return ptr_hasFlag(ptr, PF_BANK0 + bank); }

// Compares the banks alone, so pointers that differ in NULL or CODEM can still match.
bool ptr_sameBanks(const ptrnode *a, const ptrnode *b)
{
    DB_ASSERT(a != nullptr);
    DB_ASSERT(b != nullptr);
    for (uint32_t bank = 0; bank < num_banks; bank++)
        if (ptr_hasBankFlag(a, bank) != ptr_hasBankFlag(b, bank))
            return false;
    return true;
}

bool ptr_sameFlags(const ptrnode *a, const ptrnode *b)
{
    return flags_equal(flags_of(const_cast<ptrnode *>(a)), flags_of(const_cast<ptrnode *>(b)));
}

bool ptr_flagsExceptAre(const ptrnode *ptr, ...)
{
    va_list ap;
    va_start(ap, ptr);
    const std::vector<uint32_t> except = ids_of(ap);
    const std::vector<uint32_t> are = ids_of(ap);
    va_end(ap);
    ptr_flagset set = flags_of(const_cast<ptrnode *>(ptr));
    if (!set)
        return false;
    // Removing from a copy keeps the excluded flags in the pointer's own set.
    ptr_flagset rest = ptrset_copy(set);
    for (uint32_t id : except)
        if (ptr_flag *f = get_flag(id))
            ptrset_remove(rest, uint64_t(f));
    ptr_flagset want = set_of(are);
    const bool r = flags_equal(rest, want);
    flags_free(rest);
    flags_free(want);
    return r;
}

// The caller gets a set of its own, to be freed with flags_free. A null node gives an empty set,
// not null.
ptr_flagset ptr_copyFlags(const ptrnode *ptr)
{
    ptr_flagset set = flags_of(const_cast<ptrnode *>(ptr));
    return set ? ptrset_copy(set) : flags_new();
}

// Builds the common part of p_flags and the list as a new set that the caller owns. Asking for
// bank 1 puts in the pair's record, so the result has bank 0 too.
ptr_flagset ptr_flagsAmong(const ptrnode *ptr, ...)
{
    va_list ap;
    va_start(ap, ptr);
    const std::vector<uint32_t> ids = ids_of(ap);
    va_end(ap);
    ptr_flagset out = flags_new();
    for (uint32_t id : ids)
        if (ptr_hasFlag(ptr, id))
            flags_add(out, id);
    return out;
}

const char *ptr_flagNames(const ptrnode *ptr) { return flags_names(flags_of(const_cast<ptrnode *>(ptr))); }
