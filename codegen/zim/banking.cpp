// Bank tracking and bank selection of the baseline, enhanced baseline,
// mid-range and enhanced mid-range cores.
#include "codegen/zim/banking.h"

#include <cstring>

#include "codegen/front/config.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/testopts.h"
#include "codegen/front/tree.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/ptrflags.h"
#include "codegen/select/regtable.h"
#include "codegen/zim/function.h"
#include "device/chip.h"
#include "device/chipinfo.h"
#include "support/wexdebug.h"

// Register numbers from here up are temporaries.
static const uint32_t REG_TEMPFIRST = 99;

// The bank-select bits at the low end of the tracked word. The value stays 0 until bsr_bitsInit
// runs.
uint32_t BSR_BITS;
bank_state bank_record = {nullptr, BANK_UNKNOWN};
// Bank of the current function's frame, read for autos, parameters and temporaries. While it is
// BANK_UNKNOWN, a frame request selects nothing.
int32_t func_frameBank = BANK_UNKNOWN;

// The two markers only need an identity of their own.
static const symbol sel_markers[2] = {};
// A forced-tracking request with this subject leaves bank_record alone, so the last real selection
// is still remembered after an access to common memory.
const symbol *const SEL_COMMON = &sel_markers[0];
// Temporaries and frame requests share this marker, so two of them in a row with the same known
// frame bank count as one selection.
const symbol *const SEL_FRAME = &sel_markers[1];

// One bit per core kind, from 1 to 32, or 0 when no chip is set. The dispatchers below assert on
// 0.
static uint32_t arch(void) { return cur_chip && cur_chip->c_arch ? cur_chip->c_arch->bits : 0; }
// A count of 0, as without a chip, makes the selectors return early just as a single bank does.
static uint32_t chip_banks(void) { return cur_chip ? cur_chip->c_chip.zim1x.banks : 0; }

void bsr_bitsInit(void)
{
    BSR_BITS = cur_chip ? chip_bankMask(cur_chip) : 0;
    // Tracked bits from 0x100 upwards have other meanings, so the mask must fit in the low byte.
    DB_ASSERT((BSR_BITS & ~0xFFu) == 0);
}

// With a null subject the record matches no later request, so the next forced selection counts as
// a change, unless its subject is SEL_COMMON.
void bank_reset(void) { bank_record = {nullptr, BANK_UNKNOWN}; }

// ---- where an object lies ------------------------------------------------------

// The byte address of a node's symbol, or -1 when it has none.
static int64_t sym_byteAddr(const symbol *s)
{
    if (!s || !(s->s_flags & SF_ABSOLUTE))
        return -1;
    int64_t addr = int64_t(s->s_value);
    // Bit objects hold a bit address: bit 83 lies in byte 10.
    if (typeIsBit(s->s_type))
        addr /= 8;
    return addr;
}

static int64_t node_byteAddr(const tnode *node)
{
    return node && node->t_op == ID ? sym_byteAddr(node->t_sym) : -1;
}

// A member instance of an absolute object takes its owner's address.
static const symbol *abs_owner(const symbol *s)
{
    // The climb stops at the first owner that is not absolute, because only an absolute owner has
    // an address to lend.
    while ((s->s_flags & SF_MEMBER) && s->s_owner && (s->s_owner->s_flags & SF_ABSOLUTE))
        s = s->s_owner;
    return s;
}

int32_t bank_ofAddr(const symbol *sym)
{
    // The -1 of a symbol without an address must be caught before the cast to unsigned, which
    // would turn it into a huge address.
    const int64_t addr = sym_byteAddr(abs_owner(sym));
    return addr < 0 ? BANK_UNKNOWN : int32_t(chip_bankOf(cur_chip, uint32_t(addr)));
}

static int32_t bank_ofQual(uint64_t q)
{
    // The qualifier word must match exactly; a combination of several bank qualifiers falls to the
    // default and gives no bank.
    switch (q) {
    case QUAL_BANK0: return 0;
    case QUAL_BANK1: return 1;
    case QUAL_BANK2: return 2;
    case QUAL_BANK3: return 3;
    case QUAL_NEAR: return BANK_COMMON;
    default: return BANK_UNKNOWN;
    }
}

// Strips address, bit-field, dereference and sum nodes down the left side, then judges the call or
// symbol beneath. The subject tells bank_select what the bank is for, so that it can recognise a
// repeated request.
int32_t bank_ofOperand(const tnode *node, const symbol **subject)
{
    const symbol *none = nullptr;
    // Callers that need no subject pass null, and the writes then land in the local. Clearing it
    // first gives every early return a defined subject.
    const symbol *&subj = subject ? *subject : none;
    subj = nullptr;
    while (node && (node->t_op == ADDR || node->t_op == BITFIELD || node->t_op == STAR || node->t_op == PLUS))
        node = node->t_left;
    if (!node)
        return BANK_UNKNOWN;
    if (node->t_op == CALL) {
        // A call through a pointer leaves its result in the area of the
        // functions the pointer reaches, which need not be common memory.
        tnode *called = node->t_left;
        symbol *fn = called && (called->t_op == ID || called->t_op == STAR) ? callTargetSym(called) : nullptr;
        symbol *rv = fn ? symRetval(fn) : nullptr;
        subj = rv;
        // A result whose function or space cannot be found has no known bank, rather than being
        // taken as common memory.
        return rv && rv->s_space ? rv->s_space->v_bank : BANK_UNKNOWN;
    }
    if (node->t_op != ID || !node->t_sym)
        return BANK_UNKNOWN;
    const symbol *s = node->t_sym;
    // Both flags must be set. The subject is the symbol itself, not SEL_COMMON, so under forced
    // tracking bank_select records it and selects bank 0.
    if ((s->s_track & (TR_REGVAR | TR_INREG)) == (TR_REGVAR | TR_INREG)) {
        subj = s;
        return BANK_COMMON;
    }
    if (s->s_flags & SF_ABSOLUTE) {
        const int64_t addr = sym_byteAddr(s);
        // Byte 11 counts as common at every optimisation level, whereas the two family tests
        // answer true only from globopt_level 2 up.
        if (addr == 11 || zim14_isUnbankedSfr(node) || zim14e_isUnbankedSfr(node)) {
            subj = SEL_COMMON;
            return BANK_COMMON;
        }
        subj = s;
        return bank_ofAddr(s);
    }
    subj = s;
    int32_t bank = symExternBankQual(s) ? bank_ofQual(symBankQual(s)) : BANK_UNKNOWN;
    // The space assigned to an object overrides its bank qualifier. A symbol that is only extern
    // keeps the qualifier's answer.
    if (s->s_space && !symIsExternOnly(s))
        bank = s->s_space->v_bank;
    return bank;
}

int32_t bank_ofAccess(const tnode *node) { return bank_ofOperand(node, nullptr); }

// Answers for the value of a node used as an address: which bank a constant, an address or a
// pointer points into. For a plain ID without a helpful pointer record it falls back to the
// symbol's storage and space.
int32_t bank_ofNode(const tnode *node)
{
    while (node && (node->t_op == BITFIELD || node->t_op == PLUS))
        node = node->t_left;
    if (!node)
        return BANK_UNKNOWN;
    // The device's own bank size: the baseline kinds have 32-byte banks.
    if (node->t_op == CONST)
        return int32_t(chip_bankOf(cur_chip, uint32_t(node->t_val)));
    if (node->t_op == ADDR)
        return bank_ofOperand(node, nullptr);
    if (const ptrnode *p = node->t_point) {
        const uint32_t nbanks = ptrflags_bankCount();
        uint32_t bank_flags = 0;
        int32_t first = -1;
        // Flags are tested for even banks only, so one flag stands for a pair of banks. A pointer
        // flagged just for bank 2 gives bank_flags 1 and first 2.
        for (uint32_t b = 0; b < nbanks; b += 2)
            if (ptr_hasBankFlag(p, b)) {
                bank_flags++;
                if (first < 0)
                    first = int32_t(b);
            }
        const bool any = ptr_hasFlag(p, PF_ANYBANK);
        if (!bank_flags && ptr_hasFlag(p, PF_COMMON) && !any)
            return BANK_COMMON;
        // The bank is certain only when a single pair is flagged. Two flagged pairs, or
        // PF_ANYBANK, leave it to the tests below.
        if (bank_flags == 1 && !any && chip_banks() > 1)
            return first;
        if (ptr_hasFlag(p, PF_NULL))
            return 0;
    }
    DB_ASSERT(node->t_op == ID);
    if (node->t_op != ID || !node->t_sym)
        return BANK_UNKNOWN;
    const symbol *s = node->t_sym;
    if (s->s_storage == STG_AUTO || s->s_storage == STG_PARAM || (s->s_flags & SF_FRAME))
        return func_frameBank;
    const ctype *t = typeUnqual(s->s_type);
    if (t && (t->t_item == T_STRUCT || t->t_item == T_ARRAY) && s->s_space) {
        const int32_t b = s->s_space->v_bank;
        // A space numbered beyond the chip's real banks has no single bank: on a 4-bank chip, 4
        // and above become BANK_UNKNOWN.
        return b >= int32_t(chip_banks()) ? BANK_UNKNOWN : b;
    }
    return BANK_UNKNOWN;
}

// The search starts at 1, which leaves 0 free to mean that no register has this name.
static uint32_t reg_named(const char *name)
{
    for (uint32_t r = 1; r <= REG_LAST; r++)
        if (reg_table[r].name && std::strcmp(reg_table[r].name, name) == 0)
            return r;
    return 0;
}

// Finds the bank of the place where a node's result sits at the given rule level: a temporary in
// the frame, a register, or the operand's own memory.
int32_t bank_ofTemp(const tnode *node, unsigned level, const symbol **subject)
{
    const symbol *none = nullptr;
    const symbol *&subj = subject ? *subject : none;
    // Looked up once, at the first call, so the register table must be filled by then.
    static const uint32_t cstack = reg_named("cstack");
    // The eight-byte registers lie in a RAM bank of their own.
    if (level < TNODE_RULES) {
        const int32_t b = btemp_bankOf(node->t_ret[level]);
        if (b != BANK_UNKNOWN) {
            subj = nullptr;
            return b;
        }
    }
    if (level < TNODE_RULES && node->t_ret[level] >= REG_TEMPFIRST) {
        subj = SEL_FRAME;
        return func_frameBank;
    }
    // A conversion may leave its operand where it was, so the walk goes down to the operand and
    // takes the level of its last rule, or 0 if it has none.
    while (node->t_op == CONV && node->t_left) {
        node = node->t_left;
        level = node->t_nrule ? node->t_nrule - 1 : 0;
        if (level < TNODE_RULES && node->t_ret[level] >= REG_TEMPFIRST) {
            subj = SEL_FRAME;
            return func_frameBank;
        }
    }
    // Without a usable register number, or with the cstack register, the value is still in memory
    // and bank_ofOperand decides. Calls go there too, since their result may lie in a banked
    // space.
    const bool memory = level >= TNODE_RULES || node->t_ret[level] == 0 || node->t_reg[level] == cstack;
    if (memory || node->t_op == CALL)
        return bank_ofOperand(node, subject);
    subj = SEL_COMMON;
    return BANK_COMMON;
}

// ---- selection --------------------------------------------------------------------

int32_t bank_current(void)
{
    switch (arch()) {
    case 1: return zim12_currentBank();
    case 2:
    case 4: return zim12e_currentBank();
    case 8: return zim14_currentBank();
    case 16:
    case 32: return zim14e_currentBank();
    default: DB_ASSERT(!"banking"); return BANK_UNKNOWN;
    }
}

// Used when the bank number is not known here: the banksel line names the symbol and leaves the
// number to the assembler.
static void banksel_fallback(const symbol *s)
{
    // The symbol index goes into the top twelve tracked bits, so index 5 becomes 0x00500000. A
    // second request for the same symbol then writes nothing.
    const uint32_t n = uint32_t(s->s_idx) << 20;
    if (track_holds(TRK_BANKSEL, n))
        return;
    if (!suppress_output) {
        if (typeIsBit(s->s_type))
            out_direct("\tbanksel\t(%s/8)&07fh\n", symBasename(s));
        else
            out_direct("\tbanksel\t%s\n", symBasename(s));
    }
    // The banksel may have changed the real bank bits to values not known here, so what was
    // tracked for them must be dropped.
    track_forget(arch() == 1 || arch() == 8 ? uint32_t(TRK_BANK0 | TRK_BANK1 | TRK_BANK2) : BSR_BITS);
    track_set(TRK_BANKSEL, n);
}

// Only the enhanced mid-range selector is given the forced flag. BANK_REQ_COMMONVIS has an effect
// only on cores 2 and 4, as the other selectors return on a negative bank.
static void family_select(const tnode *node, int32_t bank, bool forced)
{
    switch (arch()) {
    case 1: zim12_selectBank(node, bank, false); break;
    case 2:
    case 4: zim12e_selectBank(node, bank, false); break;
    case 8: zim14_selectBank(node, bank, false); break;
    case 16:
    case 32: zim14e_selectBank(node, bank, forced); break;
    default: DB_ASSERT(!"banking"); break;
    }
}

// Turns a request code or a plain bank number into a bank and a subject, updates bank_record under
// forced tracking, and passes the result to the family selector. An unknown bank ends in a banksel
// line for a plain symbol, or in nothing.
void bank_select(const tnode *node, unsigned level, int32_t bank, bool forced_tracking)
{
    int32_t b = bank;
    const symbol *subject = nullptr;
    bool request = false;
    switch (bank) {
    case BANK_REQ_FRAME: b = func_frameBank; subject = SEL_FRAME; break;
    case BANK_REQ_ZERO: b = 0; subject = SEL_COMMON; break;
    case BANK_REQ_OPERAND:
        DB_ASSERT(node != nullptr);
        if (!node) {
            if (forced_tracking)
                bank_reset();
            return;
        }
        b = bank_ofTemp(node, level, &subject);
        break;
    case BANK_REQ_COMMONVIS:
        if (forced_tracking)
            bank_reset();
        // The selection that follows can make the last banksel stale, so a later request for that
        // symbol must write its line again.
        track_forget(TRK_BANKSEL);
        family_select(node, BANK_REQ_COMMONVIS, forced_tracking);
        return;
    default: request = node != nullptr; break;
    }
    bool changed = false;
    if (forced_tracking) {
        // A repeat needs the same non-null subject and the same known bank. A plain bank number
        // has no subject, so it always counts as a change.
        const bool same = bank_record.sel_sym && bank_record.sel_sym == subject && bank_record.sel_bank == b &&
                          b != BANK_UNKNOWN && !request;
        if (!same && subject != SEL_COMMON) {
            bank_record = {subject, b};
            changed = true;
        }
    }
    // A forced selection needs a real bank number, since the enhanced mid-range selector ignores
    // BANK_COMMON.
    if (changed && b == BANK_COMMON)
        b = 0;
    if (node && b == BANK_UNKNOWN) {
        if (node->t_op == ID && node->t_sym)
            banksel_fallback(node->t_sym);
        return;
    }
    // Catches BANK_UNKNOWN without a node, such as a frame request before the frame bank is known.
    if (b < BANK_COMMON)
        return;
    track_forget(TRK_BANKSEL);
    // A changed record forces a new movlb on the enhanced mid-range cores even if the tracked bits
    // already hold the bank.
    family_select(node, b, changed);
}

void bank_selectFor(const tnode *node, unsigned level, int32_t bank)
{
    const bool forced = cur_function && symHasMinvqmQual(cur_function) && !test_oldbanking.on;
    bank_select(node, level, bank, forced);
}

// ---- baseline and enhanced baseline ---------------------------------------------

static int32_t common_visible;

// Writes bsf or bcf only if the tracked bit differs or is unknown. Tracking is updated even under
// suppressed output, so that a silent pass sees the same state as a writing one.
static void bit_select(const char *reg, const char *label, uint32_t track, int value, int32_t bank, const char *force)
{
    if (!track_holds(track, value ? track : 0) && !suppress_output)
        out_direct("\tb%cf\t%s\t;%s=%d,%s select bank%d\n", value ? 's' : 'c', reg, label, value, force, int(bank));
    track_set(track, value ? track : 0);
}

// Spreads the bank number over FSR bits 5 to 7, leaving alone the bits the chip has no banks for.
// With eight banks, bank 5 sets bits 5 and 7 and clears bit 6.
void zim12_selectBank(const tnode *, int32_t bank, bool forced)
{
    if (bank == BANK_COMMON || bank < 0 || chip_banks() <= 1)
        return;
    const char *force = forced ? " force" : "";
    if (forced && !suppress_output)
        out_direct("asmopt push\nasmopt off\n");
    bit_select("fsr,5", "FSR5", TRK_BANK0, bank & 1, bank, force);
    if (chip_banks() > 2)
        bit_select("fsr,6", "FSR6", TRK_BANK1, (bank >> 1) & 1, bank, force);
    if (chip_banks() > 4)
        bit_select("fsr,7", "FSR7", TRK_BANK2, (bank >> 2) & 1, bank, force);
    if (forced && !suppress_output)
        out_direct("asmopt pop\n");
}

int32_t zim12_currentBank(void)
{
    if ((track_bits.known & (TRK_BANK0 | TRK_BANK1)) != (TRK_BANK0 | TRK_BANK1))
        return BANK_UNKNOWN;
    // BANK0 clear and BANK1 set, for example, give bank 2.
    return int32_t(((track_bits.value & TRK_BANK0) ? 1 : 0) | ((track_bits.value & TRK_BANK1) ? 2 : 0));
}

static void movlb(int32_t bank, bool forced)
{
    if (suppress_output)
        return;
    // The asmopt lines around a forced movlb keep the assembler's optimiser from removing it.
    if (forced)
        out_direct("asmopt push\nasmopt off\n\tmovlb %d\t;%s select bank%d\nasmopt pop\n", int(bank), " force",
                   int(bank));
    else
        out_direct("\tmovlb %d\t;%s select bank%d\n", int(bank), "", int(bank));
}

void zim12e_selectBank(const tnode *, int32_t bank, bool forced)
{
    const int32_t max_common = int32_t(chip_maxCommonBank(cur_chip));
    if (bank != BANK_REQ_COMMONVIS) {
        // If every bank up to the chip's last shows the common registers, there is nothing to
        // select. With max_common 3 that holds for 4 banks but not for 8.
        if (bank == BANK_COMMON) {
            if (int32_t(chip_banks()) <= max_common + 1)
                return;
        } else {
            if (bank < 0 || chip_banks() <= 1)
                return;
            // Remembered even when no movlb follows, so a later request for common registers
            // returns to the bank of this kind used last.
            if (bank <= max_common)
                common_visible = bank;
        }
    }
    const int32_t b = bank == BANK_REQ_COMMONVIS || bank == BANK_COMMON ? common_visible : bank;
    if (!forced && track_holds(BSR_BITS, uint32_t(b)))
        return;
    movlb(b, forced);
    track_set(BSR_BITS, uint32_t(b));
}

int32_t zim12e_currentBank(void)
{
    // One unknown bit is enough to make the whole number unknown. A zero mask means there is no
    // such register to read.
    if (!BSR_BITS || (track_bits.known & BSR_BITS) != BSR_BITS)
        return BANK_UNKNOWN;
    return int32_t(track_bits.value & BSR_BITS);
}

// ---- mid-range ----------------------------------------------------------------------

bool zim14_isUnbankedSfr(const tnode *node)
{
    if (arch() != 8 || globopt_level < 2)
        return false;
    const int64_t a = node_byteAddr(node);
    // A node without an address yields -1, which falls outside the range.
    return a >= 2 && a <= 4;
}

void zim14_selectBank(const tnode *node, int32_t bank, bool forced)
{
    if (bank < 0 || chip_banks() <= 1)
        return;
    if (node && zim14_isUnbankedSfr(node))
        return;
    const char *force = forced ? " force" : "";
    // Must be taken before the first rp call, which changes the tracked bits. Unknown bits count
    // as 0 here.
    const int32_t current = ((track_bits.known & track_bits.value & TRK_BANK0) ? 1 : 0) |
                            ((track_bits.known & track_bits.value & TRK_BANK1) ? 2 : 0);
    if (forced && !suppress_output)
        out_direct("asmopt push\nasmopt off\n");
    auto rp = [&](uint32_t track, int bit, int value) {
        // Below level 2 a bit already right is skipped only if the whole bank is unchanged. Going
        // from bank 1 to 3 then writes RP0 and RP1; at level 2 it writes only RP1.
        const bool keep = track_holds(track, value ? track : 0) && (globopt_level > 1 || bank == current);
        if (!keep && !suppress_output)
            out_direct("\tb%cf\tstatus, %d\t;RP%d=%d,%s select bank%d\n", value ? 's' : 'c', bit, bit - 5, value, force,
                       int(bank));
        track_set(track, value ? track : 0);
    };
    rp(TRK_BANK0, 5, bank & 1);
    if (chip_banks() > 2)
        rp(TRK_BANK1, 6, (bank >> 1) & 1);
    if (forced && !suppress_output)
        out_direct("asmopt pop\n");
}

void zim14_selectIrp(int32_t bank)
{
    if (chip_banks() <= 1 || bank < 0)
        return;
    // IRP covers banks in pairs, so only bit 1 of the number matters: banks 0 and 1 clear it, 2
    // and 3 set it.
    const uint32_t want = (bank & 2) ? uint32_t(TRK_IRP) : 0u;
    if (track_holds(TRK_IRP, want))
        return;
    if (!suppress_output)
        out_direct("\tb%cf\tstatus, 7\t;select IRP bank%d\n", want ? 's' : 'c', int(bank));
    track_set(TRK_IRP, want);
}

// Both cores track the bank in the same TRK_BANK0 and TRK_BANK1 bits, so the baseline reader
// serves here too.
int32_t zim14_currentBank(void) { return zim12_currentBank(); }

// ---- enhanced mid-range ----------------------------------------------------------------

bool zim14e_isUnbankedSfr(const tnode *node)
{
    if ((arch() != 16 && arch() != 32) || globopt_level < 2)
        return false;
    const int64_t a = node_byteAddr(node);
    return a >= 2 && a <= 11;
}

void zim14e_selectBank(const tnode *node, int32_t bank, bool forced)
{
    if (bank < 0 || chip_banks() <= 1)
        return;
    if (node && zim14e_isUnbankedSfr(node))
        return;
    if (forced || !track_holds(BSR_BITS, uint32_t(bank)))
        movlb(bank, forced);
    // Runs under suppressed output as well, where movlb has written nothing.
    track_set(BSR_BITS, uint32_t(bank));
}

int32_t zim14e_currentBank(void) { return zim12e_currentBank(); }

// An unknown bank would put a meaningless value in the pointer's high byte,
// so neither writer accepts one: the caller reloads the byte from the pointer.
bool zim14e_selectBankPair(int32_t bank)
{
    if (bank == BANK_UNKNOWN || bank < BANK_COMMON)
        return false;
    // The high byte is half the bank number, so bank 4 loads 2. For common memory and banks 0 and
    // 1 W is not loaded, because zim14e_setFsrHigh clears the byte directly.
    if (bank != BANK_COMMON && chip_banks() > 1 && (bank >> 1) != 0 && !suppress_output)
        out_direct("\tmovlw %d\t; select bank%d/%d\n", int(bank >> 1), int(bank), int(bank + 1));
    return true;
}

// Follows zim14e_selectBankPair for the same bank, with W untouched in between, since the movwf
// stores what that call loaded.
bool zim14e_setFsrHigh(const tnode *node, unsigned level, int32_t bank)
{
    if (bank == BANK_UNKNOWN || bank < BANK_COMMON)
        return false;
    if (suppress_output)
        return true;
    static const uint32_t fsr0 = reg_named("fsr0");
    const char *reg = node && level < TNODE_RULES && node->t_ret[level] == fsr0 ? "fsr0h" : "fsr1h";
    // This test must stay in step with the one in zim14e_selectBankPair; otherwise movwf would
    // store a W that was never loaded.
    if (bank != BANK_COMMON && chip_banks() > 1 && (uint32_t(bank) >> 1) != 0)
        out_direct("\tmovwf %s\t\n", reg);
    else
        out_direct("\tclrf %s\t\n", reg);
    return true;
}
