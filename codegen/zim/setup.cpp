// Target set-up of the baseline and mid-range cores.
#include "codegen/zim/setup.h"

#include <cstring>
#include <initializer_list>

#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/front/reader.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/regs.h"
#include "codegen/front/datalists.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/switches.h"
#include "device/chip.h"
#include "device/chipinfo.h"
#include "device/lists.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Fits the shared compiler state to the selected chip: its data spaces, temporary registers, float
// sizes, helper names and string table. setup_reset clears the state that the other steps build
// up. space_targetAdjust then edits one space at a time and, for common RAM, carves out the
// temporary area and fills btemp_excluded. regs_init subtracts that set from the allocator's
// registers, so it has to run after the spaces are adjusted. The remaining functions answer
// questions from cur_chip, mode_word and the current function.
uint32_t btemp_size;
uint32_t btemp_address;
uint8_t btemp_used;
reg_set btemp_excluded;
uint32_t largest_spaceSize;
varspace *top_bankSpace;
vector *eeprom_spaces;
vector *bigram_spaces;
static uint8_t eeprom_present;
uint8_t debugger_on;
uint32_t debugger_number;
// Not cleared by setup_reset, so message 1492 appears at most once however often the set-up is
// repeated.
static uint8_t float_notice;
uint8_t ltemp_reserved;
uint32_t ltemp_address;
int32_t ltemp_bank;

// Register numbers of the allocator's model.
enum : uint32_t { REG_FSR1L = 4, REG_FSR1H = 5, REG_BTEMP0 = 11, REG_BTEMP_LAST = 54, REG_LTEMP3 = 73 };

// The two vectors are dropped here, not freed; space_targetAdjust makes them again on first use.
// The debugger settings are left as they were.
void setup_reset(void)
{
    btemp_size = btemp_address = 0;
    btemp_used = 0;
    bitset_clear(&btemp_excluded);
    largest_spaceSize = 0;
    top_bankSpace = nullptr;
    eeprom_spaces = bigram_spaces = nullptr;
    eeprom_present = 0;
    ltemp_reserved = 0;
    ltemp_address = 0;
    ltemp_bank = 0;
}

// Gives 0 when no chip or architecture is set, so a test for one particular family fails instead
// of reading through null.
uint32_t chip_archCode(void) { return cur_chip && cur_chip->c_arch ? cur_chip->c_arch->bits : 0; }
static bool is_midrangeKind(void) { return chip_archCode() >= 8; }
static bool is_baselineKind(void) { return (mode_word & M_ZIM12) != 0; }

static bool starts(const char *name, const char *prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }
// A class without a space counts as number 0, the kind that space_targetAdjust qualifies as const.
static uint32_t range_kind(const memclass *cls) { return cls->space ? cls->space->number : 0; }

int class_isBankRam(const memclass *cls)
{
    if (std::strcmp(cls->name, "RAM") == 0)
        return 0;
    const uint32_t k = range_kind(cls);
    return k == 1 || k == 3;
}

int class_holdsBits(const memclass *cls)
{
    if (starts(cls->name, "ABS") || std::strcmp(cls->name, "RAM") == 0 || starts(cls->name, "BIGRAM"))
        return 0;
    return range_kind(cls) == 1;
}

int class_neitherBigRam(const varspace *a, const varspace *b)
{
    return std::strcmp(a->v_name, "BIGRAM") != 0 && std::strcmp(b->v_name, "BIGRAM") != 0;
}

// Withdraws the temporaries from index first up to index 11. With first = 6 these are registers 17
// to 22; with first = 12 the loop does nothing.
static void exclude_btempFrom(uint32_t first)
{
    for (uint32_t r = REG_BTEMP0 + first; r <= REG_BTEMP0 + 11; r++)
        bitset_add(&btemp_excluded, r);
}

// An ARCH 2 device whose higher RAM banks have no common memory.
static bool ebaseline_partCommon(void)
{
    // With 8 banks and a highest common bank of 3, 8 > 4 holds and banks 4 to 7 lack common
    // memory. The family test comes first and also guarantees that cur_chip is not null.
    return chip_archCode() == 2 && cur_chip->c_chip.zim1x.nrambanks > chip_maxCommonBank(cur_chip) + 1;
}

// The temporary area at the top of common RAM.
static void carve_btemp(varspace *s)
{
    s->v_order = 0;
    // Bank -1 still passes the size and top-bank test in space_targetAdjust, but
    // target_reserveLongTemps skips it as negative.
    s->v_bank = -1;
    s->v_qualbits = uint32_t(QUAL_NEAR);
    if (is_midrangeKind()) {
        // Without a software stack only two bytes are taken. Registers 11 and 13 to 22 are
        // withdrawn, and 12 stays available only on architecture 8.
        if (!(data_stack_model & (STACK_HYBRID | STACK_REENTRANT))) {
            btemp_size = 2;
            DB_ASSERT(s->v_size >= btemp_size);
            bitset_add(&btemp_excluded, REG_BTEMP0);
            exclude_btempFrom(2);
            if (chip_archCode() != 8)
                bitset_add(&btemp_excluded, REG_BTEMP0 + 1);
        } else {
            // All twelve temporaries get a byte, so nothing is added to btemp_excluded.
            btemp_size = 12;
            DB_ASSERT(s->v_size >= 12);
        }
    } else {
        // The area depends on how much common RAM there is: 16 bytes give 8, 6 bytes give 4 or all
        // 6 depending on the mode, and 3 bytes give 3. Below 8 bytes the whole space can be used
        // up, leaving v_size at 0.
        const uint32_t S = s->v_size;
        if (S >= 8)
            btemp_size = 8;
        else if (S >= 5)
            btemp_size = (summary_mode || addrqual_policy == 2 || addrqual_policy == 4) ? 4 : S;
        else {
            btemp_size = S;
            DB_ASSERT(btemp_size);
            if (S != 4)
                s->v_order = 500;
        }
        if (ebaseline_partCommon())
            s->v_order = 500;
        exclude_btempFrom(btemp_size);
    }
    // Keeps the unsigned subtraction that follows from wrapping round.
    if (btemp_size > s->v_size)
        btemp_size = s->v_size;
    s->v_size -= btemp_size;
    if (is_midrangeKind() && (runtime_flags & 0x8)) {
        // The profiler's bytes sit below the temporary area.
        DB_ASSERT(s->v_size >= 4);
        s->v_size = s->v_size >= 4 ? s->v_size - 4 : 0;
    }
    btemp_address = s->v_base + s->v_size;
    btemp_used = 1;
}

// Returns 0 for a kind 1 class whose name begins with ABS or RAM, before any order, top bank or
// v_idata flags are set; otherwise returns 1. Changes made before that early exit stay in place.
int space_targetAdjust(varspace *s, memclass *cls)
{
    const uint32_t kind = range_kind(cls);
    if (kind == 3) {
        s->v_cstack = nullptr;
        for (psect_kind *p : {s->v_bss, s->v_data, s->v_nv}) {
            p->p_id |= PSECT_EEPROM;
            p->p_delta = 2;
            p->p_flags = sc_printf("class=%s,space=%d,delta=%d,noexec", cls->name, 3, 2);
        }
        // This mark is read again at the end of the function, where it selects class EEDATA for
        // v_idata on cores other than the baseline.
        s->v_idata->p_id |= PSECT_EEPROM;
        s->v_qualbits |= uint32_t(QUAL_EEPROM);
        if (!eeprom_spaces)
            eeprom_spaces = VEC_CREATE();
        vec_append(eeprom_spaces, s);
        eeprom_present = 1;
    }
    if (starts(s->v_name, "SFR") || starts(s->v_name, "BITSFR")) {
        s->v_cstack = nullptr;
        // VS_NOPLACE keeps register spaces out of the largest-space and top-bank search below, and
        // out of the search in target_reserveLongTemps.
        s->v_flags |= VS_NOPLACE | VS_ABS;
        s->v_parent = space_data;
    }
    if (s->v_unitbits == 1)
        s->v_cstack = nullptr;
    if (starts(s->v_name, "BIGRAM")) {
        s->v_cstack = nullptr;
        s->v_flags |= VS_BIGRAM;
        s->v_parent = space_data;
        for (psect_kind *p : {s->v_bss, s->v_data, s->v_idata, s->v_nv})
            p->p_id |= PSECT_BIGRAM;
        if (!bigram_spaces)
            bigram_spaces = VEC_CREATE();
        vec_append(bigram_spaces, s);
        // Sorted again after each append, largest space first and, for equal sizes, the higher
        // serial first. Sizes 80 (serial 3), 80 (serial 5) and 96 end up as 96, serial 5, serial
        // 3.
        vec_sort(bigram_spaces, [](const void *a, const void *b) {
            const varspace *x = *static_cast<varspace *const *>(a), *y = *static_cast<varspace *const *>(b);
            if (x->v_size != y->v_size)
                return x->v_size > y->v_size ? -1 : 1;
            return x->v_serial > y->v_serial ? -1 : x->v_serial < y->v_serial;
        });
    }
    if (kind == 1) {
        if (starts(cls->name, "ABS") || starts(cls->name, "RAM"))
            return 0;
        if (std::strcmp(cls->name, "COMMON") == 0)
            carve_btemp(s);
        else {
            // Banks 0, 1 and 3 get orders 1, 2 and 4. Bank 2 gets 5 below architecture 16, which
            // puts it after bank 3, and 3 from there on.
            s->v_order = (s->v_bank == 2 && chip_archCode() < 16) ? 5 : uint32_t(s->v_bank + 1);
            // Only banks 0 to 3 have a qualifier bit of their own, found by shifting QUAL_BANK0;
            // higher banks keep the bits they had.
            if (s->v_bank >= 0 && s->v_bank <= 3)
                s->v_qualbits = uint32_t(QUAL_BANK0) << s->v_bank;
            // Bank 5 goes from 6 to 306: behind the banks that do have common memory, yet still
            // ahead of the 500 that carve_btemp gives the common space on such a device.
            if (ebaseline_partCommon() && s->v_bank > int32_t(chip_maxCommonBank(cur_chip)))
                s->v_order += 300;
        }
    }
    // Runs after carve_btemp, so common RAM is measured by what is left of it. On a tie the space
    // seen first is kept.
    if (s->v_size && s->v_bank >= -1 && !(s->v_flags & VS_NOPLACE)) {
        if (s->v_size > largest_spaceSize)
            largest_spaceSize = s->v_size;
        if (!top_bankSpace || s->v_bank > top_bankSpace->v_bank)
            top_bankSpace = s;
    }
    if (kind == 0)
        s->v_qualbits = uint32_t(QUAL_CONST);
    psect_kind *id = s->v_idata;
    id->p_delta = 2;
    if (is_baselineKind())
        id->p_flags = sc_printf("class=ENTRY,space=%d,delta=%d", 0, 2);
    else if (id->p_id & PSECT_EEPROM)
        id->p_flags = sc_printf("class=EEDATA,space=%d,delta=%d,noexec", 3, 2);
    else
        id->p_flags = sc_printf("class=CODE,space=%d,delta=%d,noexec", 0, 2);
    return 1;
}

// Registers the seven names built on the stem, such as ___ftadd for "ft", then the extra names as
// they are given.
static void helper_names(const char *stem, std::initializer_list<const char *> more)
{
    for (const char *fmt : {"___%sadd", "___%sdiv", "___%smul", "___%ssub", "___%stol", "___%sneg", "___%sge"})
        extRefAdd(sc_printf(fmt, stem));
    for (const char *name : more)
        extRefAdd(name);
}

void target_setup(void)
{
    type_string = typeQualify(type_uchar, QUAL_CONST);
    for (switch_strategy &row : zim_switchStrategies)
        vec_append(switch_strategies, &row);
    if (mode_word & M_IEEE_DBL)
        type_double->t_size = 4;
    // Widening float widens double too. With M_IEEE_DBL alone float keeps its size, so a 3-byte
    // float and a 4-byte double register both helper families.
    if (mode_word & M_IEEE_FLT)
        type_float->t_size = type_double->t_size = 4;
    if ((mode_word & (M_IEEE_DBL | M_IEEE_FLT)) && !summary_mode && c90_mode && !float_notice) {
        float_notice = 1;
        alert_msg(1492);
    }
    if (type_float->t_size == 3)
        helper_names("ft", {"___lbtoft", "___abtoft", "___awtoft", "___lwtoft", "___altoft", "___lltoft", "___lttoft",
                            "___attoft", "___aotoft", "___lotoft"});
    if (type_double->t_size == 4)
        helper_names("fl", {"___xxtofl", "___fleq", "___xotofl"});
    // These include the eight-byte helpers that float_helperName picks on the baseline, such as
    // ___omul and ___aodiv.
    for (const char *name :
         {"___lmul", "___tmul", "___wmul", "___bmul", "___lbmod", "___lbdiv", "___abmod", "___abdiv", "___lwmod",
          "___lwdiv", "___awmod", "___awdiv", "___aldiv", "___almod", "___llmod", "___lldiv", "___ltdiv", "___atdiv",
          "___atmod", "___ltmod", "___eetoc", "___ctoee", "___eetoi", "___itoee", "___eetom", "___mtoee", "___eetol",
          "___ltoee", "___eetoft", "___fttoee", "___eetofl", "___fltoee", "___asomul", "___omul", "___aodiv",
          "___aomod", "___lomod", "___lodiv", "___eetoo", "___otoee"})
        extRefAdd(name);
    // Constants and strings live in program memory, in the strings psect.
    psect_reset();
    // Follows psect_reset because that call forgets the psect state which the set-up makes anew.
    space_code->v_qualbits = uint32_t(QUAL_CONST);
    space_code->v_idata = psect_kindRow(is_baselineKind() ? PK_STRINGS_B : PK_STRINGS);
    strtab_kind = is_baselineKind() ? PK_STRTEXT_B : chip_isEMidrange2() ? PK_STRTEXT_E : PK_STRTEXT;
}

void regs_init(void)
{
    // Works on a copy, so btemp_excluded survives and this function can run again.
    reg_set excluded = bitset_copy(btemp_excluded);
    const bool stacked = (data_stack_model & (STACK_HYBRID | STACK_REENTRANT)) != 0;
    // Under a software stack the classes keep their temporaries: a function
    // that is not reentrant has its temporary area in the compiled stack, and
    // the class picks never give one to a reentrant function.
    if (stacked) {
        bitset_add(&excluded, REG_FSR1L);
        bitset_add(&excluded, REG_FSR1H);
    } else {
        // Without a software stack registers 19 to 54 are withdrawn, on top of whatever
        // carve_btemp excluded.
        for (uint32_t r = REG_BTEMP0 + 8; r <= REG_BTEMP_LAST; r++)
            bitset_add(&excluded, r);
    }
    reg_set all = rset_ofReg(REG_ALLREG);
    DB_ASSERT(all != nullptr);
    cg_availRegs = rset_intern(bitset_difference(all, excluded));
    // Statement code keeps to these, except on the enhanced mid-range under
    // a software stack, whose rules name registers of the whole temporary area.
    cg_targetRegs = (mode_word & M_ZIM14E) && stacked ? nullptr : cg_availRegs;
    bitset_destroy(excluded);
    if (mode_word & M_ZIM12) {
        for (uint32_t c = 89; c <= 93; c++)
            rclass_dropTemps(c);
    } else
        rclass_removeReg(92, REG_LTEMP3);
}

void target_reserveLongTemps(void)
{
    // One byte for each of ___BTEMP12 to ___BTEMP43, the 32 names looked up below; a single one
    // already declared cancels the reservation.
    enum : uint32_t { LTEMP_BYTES = 32 };
    if (ltemp_reserved || !(mode_word & M_ZIM14E) || !(data_stack_model & (STACK_HYBRID | STACK_REENTRANT)))
        return;
    // Registers the input declares are its own (a library may place them).
    for (unsigned n = 12; n <= 43; n++)
        if (symLookup(sc_printf("___BTEMP%u", n)))
            return;
    varspace *best = nullptr;
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        auto *s = static_cast<varspace *>(vec_get(space_list, i));
        // Bank 31 keeps the interrupt context's shadow registers.
        if (s->v_bank < 0 || s->v_bank >= 31 || s->v_unitbits != 8 || s->v_size < LTEMP_BYTES || !s->v_class ||
            !class_isBankRam(s->v_class) || (s->v_flags & (VS_ABS | VS_NOPLACE | VS_BIGRAM)))
            continue;
        // The highest usable bank wins, and the first one found is kept on a tie.
        if (!best || s->v_bank > best->v_bank)
            best = s;
    }
    if (!best)
        return;
    // The bytes come off the top of the space: base 1056 and size 80 become size 48, with the
    // temporaries at 1104. If no space qualifies, ltemp_reserved stays 0 and a later call searches
    // again.
    best->v_size -= LTEMP_BYTES;
    best->v_flags |= VS_CARVED;
    ltemp_address = best->v_base + best->v_size;
    ltemp_bank = best->v_bank;
    ltemp_reserved = 1;
}

// The result is the base-two logarithm of the capacity strtab_setup computes: 3 banks give 6 here
// and 64 there. The bank limits in both functions must stay in step.
uint32_t bank_countClass(void)
{
    if (chip_archCode() != 1)
        return 8;
    const uint32_t n = cur_chip->c_chip.zim1x.nrambanks;
    return n <= 1 ? 5 : n <= 3 ? 6 : n <= 7 ? 7 : 8;
}

bool chip_isEMidrange2(void) { return chip_archCode() == 16 || chip_archCode() == 32; }

uint32_t strtab_capacity;

// Tells whether strings and constants fit the table. strtab_capacity is set before any refusal, so
// it is valid even when the answer is false.
bool strtab_setup(void)
{
    const psect_kind *d = psect_kindRow(is_baselineKind() ? PK_STRINGS_B : PK_STRINGS);
    strtab_capacity = 256;
    if (chip_archCode() == 1) {
        const uint32_t n = cur_chip->c_chip.zim1x.nrambanks;
        strtab_capacity = n <= 1 ? 32 : n <= 3 ? 64 : n <= 7 ? 128 : 256;
    }
    if (psectAnyRename(d->p_name) || minvqm_mode)
        return false;
    // The answer depends on the current function, so it can differ from one function to the next.
    if (cur_function && cur_function->s_type && (typeQualMask(cur_function->s_type) & QUAL_MINVQM))
        return false;
    const uint32_t T = strings_size, K = const_size;
    // With a capacity of 256 off the baseline the limit is 242: strings and constants together may
    // reach 241 bytes, strings alone 240. A baseline capacity of 32 gives 22, hence 21 and 20. An
    // empty table is refused as well.
    const uint32_t limit = strtab_capacity - (is_baselineKind() ? 10 : 14);
    if (T + K == 0 || T + K >= limit)
        return false;
    return T < limit - 1;
}

bool strtab_enabled(void)
{
    // Leaves before strtab_setup, so strtab_capacity is not refreshed in these cases.
    if (chip_isEMidrange2() || psect_absConst || psect_secConst)
        return false;
    return strtab_setup();
}

uint32_t chip_topBankReent(void)
{
    if (!cur_function || (cur_function->s_track & TR_REENTRANT) || func_frameBank == BANK_COMMON)
        return 0;
    switch (chip_archCode()) {
    case 1:
    case 2:
    case 4:
    case 8: {
        // A device without bank bits has one bank: bit 0.
        uint32_t bits = cur_chip->c_chip.zim1x.bankselbits, top = 0;
        // Finds the position of the highest set bit: 96 gives 6, 32 gives 5, and 0 gives 0.
        while (bits >>= 1)
            top++;
        return top;
    }
    case 16:
    case 32: return 1;
    default: DB_ASSERT(!"device family known to the baseline/mid-range build"); return 0;
    }
}

// Each word names the emulator as "DORVEX=" and a decimal number; anything
// else, a number with other characters or out of range included, is refused
// and the next word examined.
void popt_parseDebugger(vector *words)
{
    // When several words are valid the last one wins; a refused word leaves the earlier setting
    // alone.
    for (uint32_t i = 0; i < vec_size(words); i++) {
        const char *w = static_cast<const char *>(vec_get(words, i));
        const char *digits = w && std::strncmp(w, "DORVEX=", 7) == 0 ? w + 7 : nullptr;
        uint64_t n = 0;
        bool ok = digits && *digits;
        for (const char *c = digits; ok && *c; c++) {
            ok = *c >= '0' && *c <= '9';
            n = n * 10 + uint32_t(*c - '0');
            // Testing the range after each digit keeps n far below the 64-bit limit however long
            // the word is. 2147483647 is accepted and 2147483648 refused.
            ok = ok && n <= INT32_MAX;
        }
        if (!ok) {
            alert_msg(680);
            continue;
        }
        debugger_on = 1;
        debugger_number = uint32_t(n);
    }
}
