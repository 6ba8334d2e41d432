// Start-up code of the baseline and mid-range cores.
#include "codegen/zim/startup.h"

#include <strings.h>

#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/select/outbuf.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/setup.h"
#include "device/chip.h"
#include "device/chipinfo.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Prints the assembler text that zeroes and fills RAM before the program proper runs, working
// through a vector of data spaces. The two emit_ functions at the end choose an emitter by the
// device's family code. An emitter weighs all spaces with routine_pays, prints a shared loop if
// that wins, then walks the spaces again and gives each either a call or in-line instructions.
// This flag must have its final value before the enhanced mid-range emitters run, since it picks
// both their costs and their loop forms, and clearing and initialising must see the same value as
// data placement.
uint8_t linear_objects;
// Number the labels of the shared routines, so that a second run of an emitter in one output does
// not define clear_ram0 or init_ram0 twice. They advance even when no routine was printed, but not
// while output is suppressed.
static unsigned clear_count, init_count;
// Set once emit_initRam has told the bank tracker the state at reset; later calls then build on
// what the tracker has learnt since.
static uint8_t init_tracked;

// Belongs before data placement, not after it, because it also drops linear_objects.
void startup_reset(void)
{
    clear_count = init_count = 0;
    init_tracked = 0;
    linear_objects = 0;
}

static varspace *space_at(vector *v, uint32_t i) { return static_cast<varspace *>(vec_get(v, i)); }

// Compares prefixes without regard to case, so a name such as COMMON1 matches too. Such spaces
// need no bank selection, and several cost functions therefore charge them one instruction less.
static bool in_common(const varspace *s)
{
    return strncasecmp(s->v_name, "COMMON", 6) == 0 || strncasecmp(s->v_name, "BITCOMMON", 9) == 0;
}

// The instructions a far call adds for page selection.
static uint32_t page_cost(void)
{
    // Subtracting one keeps a device of exactly one 2048-word page at zero bits. With 8192 words,
    // 8191 >> 11 is 3, which has two bits, so the result is 4. No device or no program memory
    // costs nothing.
    uint32_t x = cur_chip && cur_chip->c_chip.zim1x.romsize ? (cur_chip->c_chip.zim1x.romsize - 1) >> 11 : 0;
    uint32_t bits = 0;
    for (; x; x >>= 1)
        bits++;
    return 2 * bits;
}

// The symbol of a space measured in bits is a bit address; the assembler divides it by eight to
// get the byte that clrf or FSR needs.
static const char *bit_suffix(const varspace *s) { return s->v_unitbits == 1 ? "/8" : ""; }
// Bytes to clear. They lie at the start of the space and the initialised bytes follow them, which
// is why the copying code begins at v_base plus this count.
static uint32_t cleared(const varspace *s) { return s->v_count1; }
static uint32_t initialised(const varspace *s) { return s->v_count2; }
// Alters estimates, not the instructions of a given form: a copied byte is then weighed as one
// instruction, so a routine has to serve far more data before it pays.
static bool fast_copy(void) { return globopt_level > 1 && (mode_word & (M_SPEEDOPT | M_SPACEOPT)); }

static int32_t bank_of(uint32_t address) { return int32_t(chip_bankOf(cur_chip, address)); }

// Whether a shared routine is cheaper than in-line code: one space alone
// costs more than `single`, or the spaces' in-line costs beyond `call` (what
// calling the routine costs) add up to `needed` or more. Empty spaces cost
// nothing.
template <class Cost>
static bool routine_pays(vector *spaces, Cost cost, uint32_t call, uint32_t single, uint32_t needed)
{
    // With call 3, single 11 and needed 9, two spaces costing 8 each save 5 + 5 = 10 and justify
    // the routine; one costing 11 saves 8 and does not.
    uint32_t savings = 0;
    for (uint32_t i = 0; i < vec_size(spaces); i++) {
        const uint32_t c = cost(space_at(spaces, i));
        // The callers pass needed as single - call + 1, so this early exit agrees with what the
        // sum would give. Keep the three arguments in step when a cost changes.
        if (c > single)
            return true;
        // A space no dearer than a call stays in line and saves nothing. The test also keeps the
        // unsigned subtraction from wrapping.
        if (c > call)
            savings += c - call;
    }
    return savings >= needed;
}

// The in-line clear of one space: a selection, then one clrf per byte.
static void clear_inline(const varspace *s, const char *mask)
{
    // Where the flag is set, the assembler works out the bank from the symbol; otherwise the bank
    // follows from the space's base address.
    if (s->v_flags & VS_BANKSEL)
        out_direct("\tbanksel\t__p%s\n", s->v_bss->p_name);
    else if (!in_common(s))
        bank_selectFor(nullptr, 0, bank_of(s->v_base));
    // The mask cuts the address down to the register field of the instruction: five bits on the
    // baseline cores, seven on the mid-range ones.
    for (uint32_t i = 0; i < cleared(s); i++)
        out_direct("\tclrf\t((__p%s%s)+%u)&%s\n", s->v_bss->p_name, bit_suffix(s), i, mask);
}

// ---- baseline and enhanced baseline ------------------------------------------------

void zim12_clearRam(vector *spaces)
{
    if (suppress_output)
        return;
    // P is the page selection of a far call and D the cost charged for calling the routine. With
    // one page P is 0, so D is 3 and a single space must cost more than 11.
    const uint32_t P = page_cost(), D = P + 3;
    // Adds one for the bank selection outside common RAM. The outer test keeps an empty space at 0
    // instead of 1.
    auto cost_of = [](const varspace *s) { return cleared(s) ? cleared(s) + (in_common(s) ? 0 : 1) : 0; };
    const bool routine = routine_pays(spaces, cost_of, D, P + 11, 9);
    const unsigned N = clear_count;
    // The loop compares by XOR: W becomes zero when FSR equals the end address, and a second XOR
    // brings the end address back. The andlw limits the comparison to the low five bits, so the
    // bank bits in FSR do not disturb it; the upper bits of W are lost, which does not matter
    // here. A byte is cleared before the test, so the range must not be empty.
    if (routine)
        out_direct("psect clrtext,class=ENTRY,delta=2\n"
                   "global clear_ram%u\n;\tCalled with FSR containing the base address, and\n;\tW with the last "
                   "address+1\nclear_ram%u:\n\tclrwdt\t\t\t;clear the watchdog before getting into this "
                   "loop\nclrloop%u:\n\tclrf\tindf\t\t;clear RAM location pointed to by FSR\n\tincf\tfsr,f\t\t;increment "
                   "pointer\n\txorwf\tfsr,w\t\t;XOR with final address\n\tandlw\t1Fh\t\t;Test low bits "
                   "only\n\tbtfsc\tstatus,2\t;have we reached the end yet?\n\tretlw\t0\t\t;all done for this memory "
                   "range, return\n\txorwf\tfsr,w\t\t;XOR again to restore value\n\tgoto\tclrloop%u\t\t;do the next "
                   "byte\n\n",
                   N, N, N, N);
    for (uint32_t i = 0; i < vec_size(spaces); i++) {
        const varspace *s = space_at(spaces, i);
        if (!cleared(s) || !psect_kindWritten(s->v_bss))
            continue;
        out_direct("; Clear objects allocated to %s\npsect cinit,class=ENTRY,delta=2\n", s->v_name);
        // The same threshold as in routine_pays, so the spaces that call are those whose savings
        // were counted. Small spaces stay in line even when the routine exists.
        if (routine && cost_of(s) > D) {
            const char *p = s->v_bss->p_name, *S = bit_suffix(s);
            out_direct("\tmovlw\t__p%s%s\n\tmovwf\tfsr\n\tmovlw\t((__p%s%s)+0%Xh)&0xFF\n\tfcall\tclear_ram%u\n", p, S, p,
                       S, cleared(s), N);
            // the loop moves FSR, which holds the bank bits
            track_forget(TRK_BANK0 | TRK_BANK1 | TRK_BANK2);
        } else
            clear_inline(s, "01Fh");
    }
    clear_count++;
}

void zim12_initRam(vector *spaces)
{
    if (suppress_output)
        return;
    // low is the cost of setting up and making a call, high that of the two routines themselves.
    const uint32_t P = page_cost(), low = 8 + P, high = 18 + P;
    const uint32_t per_byte = fast_copy() ? 1 : P + 1;
    auto cost_of = [&](const varspace *s) {
        return initialised(s) ? initialised(s) * per_byte + (in_common(s) ? 0 : 1) : 0;
    };
    // With two pages P is 2, so low is 10, high 20 and a byte costs 3 without fast_copy. Ten
    // banked bytes cost 31, above the limit of 30, and get the routine; nine cost 28 and save 18,
    // short of the 21 needed.
    const bool routine = routine_pays(spaces, cost_of, low, low + high, high + 1);
    const unsigned N = init_count;
    // The end address is kept in the temporary area: the byte below it is a
    // special function register on these cores. FSR reads its bits above the
    // chip's RAM as ones, so the end address carries them too.
    const char *end = btemp_size >= 3 ? "btemp+2" : "btemp-1";
    const uint32_t ram = (cur_chip ? cur_chip->c_chip.zim1x.banks : 1) * 32;
    // Four banks make 128 bytes and a mask of 80h; one bank gives E0h, and 256 bytes or more give
    // 0. The formula relies on the RAM size being a power of two.
    const uint32_t unimplemented = ram >= 256 ? 0 : 0xFF & ~(ram - 1);
    if (routine) {
        // The routine keeps its source address in btemp, so the area has to exist once this text
        // is printed.
        btemp_used = 1;
        // Initial values are program words that are called and return their byte in W. init_fetch
        // jumps to the word whose address is in btemp, taking the page bits from btemp into
        // status, so that word's return leads straight back to init_ram.
        out_direct("global btemp\npsect inittext,class=ENTRY,delta=2\n"
                   "global init_fetch%u,btemp\n;\tCalled with low address in FSR and high address in W\n"
                   "init_fetch%u:\n\tbcf status,5\nbtfsc (btemp)&07Fh,0\nbsf status,5\n\tbcf status,6\n"
                   "btfsc (btemp)&07Fh,1\nbsf status,6\n\tmovf btemp+1,w\n\tmovwf pc\n",
                   N, N);
        // btemp+1 is the low half of the source address: when its increment gives zero, the carry
        // goes into btemp. As in the clearing loop, a byte is moved before the end test, so the
        // count must be at least 1.
        out_direct("global init_ram%u\n;Called with:\n;\thigh address of idata address in btemp \n;\tlow address of "
                   "idata address in btemp+1 \n;\tlow address of data in FSR\n;\thigh address + 1 of data in "
                   "%s\ninit_ram%u:\n\tfcall init_fetch%u\n\tmovwf indf,f\n\tincf fsr,f\n\tmovf fsr,w\n\txorwf "
                   "%s,w\n\tbtfsc status,2\n\tretlw 0\n\tincf btemp+1,f\n\tbtfsc status,2\n\tincf btemp,f\n\tgoto "
                   "init_ram%u\n",
                   N, end, N, N, end, N);
    }
    for (uint32_t i = 0; i < vec_size(spaces); i++) {
        const varspace *s = space_at(spaces, i);
        const uint32_t n = initialised(s);
        if (!n || !psect_kindWritten(s->v_idata) || !psect_kindWritten(s->v_data))
            continue;
        out_direct("; Initialize objects allocated to %s\n", s->v_name);
        const char *ip = s->v_idata->p_name, *dp = s->v_data->p_name;
        // The first initialised byte, just past the cleared ones: base 30h with 5 cleared bytes
        // gives 35h.
        const uint32_t start = s->v_base + cleared(s);
        if (routine && cost_of(s) > low) {
            // The loop stops when FSR reaches this value: one past the last
            // byte, as FSR reads it.
            out_direct("psect cinit,class=ENTRY,delta=2\nglobal init_ram%u, __p%s\n", N, ip);
            out_direct("\tmovlw low((__p%s+%u)|0%Xh)\n\tmovwf %s,f\n\tmovlw high(__p%s)\n\tmovwf btemp,f\n"
                       "\tmovlw low(__p%s)\n\tmovwf btemp+1,f\n\tmovlw __p%s\n\tmovwf fsr,f\n\tfcall init_ram%u\n",
                       dp, n, unimplemented, end, ip, ip, dp, N);
        } else {
            out_direct("\tglobal __p%s\npsect cinit,class=ENTRY,delta=2\n", ip);
            // One selection serves all n bytes, so the initialised part of a space must lie within
            // one bank.
            if (!in_common(s))
                bank_selectFor(nullptr, 0, bank_of(start));
            for (uint32_t k = 0; k < n; k++)
                out_direct("\tfcall\t__p%s+%u\t\t;fetch initializer\n\tmovwf\t__p%s+%u&01fh\n", ip, k, dp, k);
        }
    }
    init_count++;
}

void zim12e_clearRam(vector *spaces) { zim12_clearRam(spaces); }
void zim12e_initRam(vector *spaces) { zim12_initRam(spaces); }

// ---- mid-range ----------------------------------------------------------------------------

void zim14_clearRam(vector *spaces)
{
    if (suppress_output)
        return;
    // With four pages P is 4, D is 7 and L is 15: one space of 16 bytes gets the routine, as do
    // two of 12, which save 5 + 5. The bank selection is not counted on this core.
    const uint32_t P = page_cost(), D = P + 3, L = P + 11;
    const bool routine = routine_pays(spaces, cleared, D, L, 9);
    const unsigned N = clear_count;
    // Differs from the baseline loop in comparing all eight bits of FSR, since bank selection for
    // direct access does not live in FSR here.
    if (routine)
        out_direct("psect clrtext,class=CODE,delta=2\n"
                   "global clear_ram%u\n;\tCalled with FSR containing the base address, and\n;\tW with the last "
                   "address+1\nclear_ram%u:\n\tclrwdt\t\t\t;clear the watchdog before getting into this "
                   "loop\nclrloop%u:\n\tclrf\tindf\t\t;clear RAM location pointed to by FSR\n\tincf\tfsr,f\t\t;increment "
                   "pointer\n\txorwf\tfsr,w\t\t;XOR with final address\n\tbtfsc\tstatus,2\t;have we reached the end "
                   "yet?\n\tretlw\t0\t\t;all done for this memory range, return\n\txorwf\tfsr,w\t\t;XOR again to "
                   "restore value\n\tgoto\tclrloop%u\t\t;do the next byte\n\n",
                   N, N, N, N);
    for (uint32_t i = 0; i < vec_size(spaces); i++) {
        const varspace *s = space_at(spaces, i);
        if (!cleared(s) || !psect_kindWritten(s->v_bss) || s->v_space == 3)
            continue;
        out_direct("; Clear objects allocated to %s\npsect cinit,class=CODE,delta=2,merge=1\n", s->v_name);
        if (routine && cleared(s) > D) {
            // FSR holds eight address bits and IRP supplies the ninth. A base of 120h passes 2,
            // the bank that starts at 256, and A0h passes 0. Common RAM appears in every bank, so
            // either setting reaches it.
            if (!in_common(s))
                zim14_selectIrp(s->v_base < 256 ? 0 : 2);
            const char *p = s->v_bss->p_name, *S = bit_suffix(s);
            // An end address of 100h becomes 0 through low(), and FSR likewise wraps from FFh to
            // 0, so the comparison still ends the loop there.
            out_direct("\tmovlw\tlow(__p%s%s)\n\tmovwf\tfsr\n\tmovlw\tlow((__p%s%s)+0%Xh)\n\tfcall\tclear_ram%u\n", p,
                       S, p, S, cleared(s), N);
        } else
            clear_inline(s, "07Fh");
    }
    clear_count++;
}

// Puts higher banks first and, within a bank, lower serial numbers first. The elements are
// pointers, so the arguments point to pointers. The serial number makes the order independent of
// how the sort treats equal banks.
static int cmp_initOrder(const void *a, const void *b)
{
    const varspace *x = *static_cast<varspace *const *>(a), *y = *static_cast<varspace *const *>(b);
    if (x->v_bank != y->v_bank)
        return x->v_bank > y->v_bank ? -1 : 1;
    return x->v_serial < y->v_serial ? -1 : x->v_serial > y->v_serial;
}

void zim14_initRam(vector *spaces)
{
    if (suppress_output)
        return;
    // H is the cost of the routines and W that of a call. With P at 2 and 3 per byte, one space of
    // 9 bytes costs 27, above H + W = 26, and gets the routine.
    const uint32_t P = page_cost(), H = P + 14, W = P + 8;
    const uint32_t per_byte = fast_copy() ? 1 : P + 1;
    auto cost_of = [&](const varspace *s) { return initialised(s) * per_byte; };
    const bool routine = routine_pays(spaces, cost_of, W, H + W, H + 1);
    const unsigned N = init_count;
    if (routine) {
        btemp_used = 1;
        // pclath is loaded before pc is written, because that write takes the upper address bits
        // from pclath.
        out_direct("global btemp\npsect inittext,class=CODE,delta=2\n"
                   "global init_fetch%u,btemp\n;\tCalled with low address in FSR and high address in W\n"
                   "init_fetch%u:\n\tmovf btemp,w\n\tmovwf pclath\n\tmovf btemp+1,w\n\tmovwf pc\n",
                   N, N);
        out_direct("global init_ram%u\n;Called with:\n;\thigh address of idata address in btemp \n;\tlow address of "
                   "idata address in btemp+1 \n;\tlow address of data in FSR\n;\thigh address + 1 of data in "
                   "btemp-1\ninit_ram%u:\n\tfcall init_fetch%u\n\tmovwf indf,f\n\tincf fsr,f\n\tmovf fsr,w\n\txorwf "
                   "btemp-1,w\n\tbtfsc status,2\n\tretlw 0\n\tincf btemp+1,f\n\tbtfsc status,2\n\tincf btemp,f\n\tgoto "
                   "init_ram%u\n",
                   N, N, N, N);
    }
    // Reorders the caller's own vector, and the order remains after the return. The decision above
    // does not depend on it.
    vec_sort(spaces, cmp_initOrder);
    for (uint32_t i = 0; i < vec_size(spaces); i++) {
        const varspace *s = space_at(spaces, i);
        const uint32_t n = initialised(s);
        if (!n || (s->v_flags & VA_NOINIT) || !psect_kindWritten(s->v_idata) || !psect_kindWritten(s->v_data))
            continue;
        out_direct("; Initialize objects allocated to %s\n", s->v_name);
        const char *ip = s->v_idata->p_name, *dp = s->v_data->p_name;
        const uint32_t start = s->v_base + cleared(s);
        // Common RAM is copied in line here whatever its size; other spaces call the routine above
        // the same threshold that routine_pays used.
        if (!in_common(s) && routine && n * per_byte > W) {
            out_direct("psect cinit,class=CODE,delta=2,merge=1\nglobal init_ram%u, __p%s\n", N, ip);
            // Tests the first initialised byte rather than the base, since that is where FSR
            // starts writing.
            zim14_selectIrp(start > 255 ? 2 : 0);
            out_direct("\tmovlw low(__p%s+%u)\n\tmovwf btemp-1,f\n\tmovlw high(__p%s)\n\tmovwf btemp,f\n\tmovlw "
                       "low(__p%s)\n\tmovwf btemp+1,f\n\tmovlw low(__p%s)\n\tmovwf fsr,f\n\tfcall init_ram%u\n",
                       dp, n, ip, ip, dp, N);
        } else {
            out_direct("\tglobal __p%s\npsect cinit,class=CODE,delta=2,merge=1\n", ip);
            if (!in_common(s))
                bank_selectFor(nullptr, 0, bank_of(start));
            for (uint32_t k = 0; k < n; k++)
                out_direct("\tfcall\t__p%s+%u\t\t;fetch initializer\n\tmovwf\t__p%s+%u&07fh\t\t\n", ip, k, dp, k);
        }
    }
    init_count++;
}

// ---- enhanced mid-range ----------------------------------------------------------------------

void zim14e_clearRam(vector *spaces)
{
    if (suppress_output)
        return;
    // T is the cost of the routine and D that of a call; both grow when a two-byte size has to be
    // handled. In the short form 13 banked bytes cost 14, over the limit of 13, while 12 stay in
    // line.
    const uint32_t T = linear_objects ? 12 : 6, D = linear_objects ? 10 : 7;
    auto cost_of = [](const varspace *s) { return cleared(s) ? cleared(s) + (in_common(s) ? 0 : 1) : 0; };
    const bool routine = routine_pays(spaces, cost_of, D, D + T, T + 1);
    const unsigned N = clear_count;
    // Takes 1 from the low size byte and the borrow from the high one, then ORs both to test for
    // zero. The movlw between the two subtractions leaves the carry flag alone, so the borrow
    // survives. A size of 100h becomes 00FFh after the first byte.
    if (routine && linear_objects)
        out_direct("psect clrtext,class=CODE,delta=2\nglobal clear_ram%u\n;\tCalled with FSR0 containing the base "
                   "address, and\n;\tbtemp/btemp+1 has the size to clear\nclear_ram%u:\n\tclrwdt\t\t\t;clear the "
                   "watchdog before getting into this loop\nclrloop%u:\n\tclrf\tindf0\t\t;clear RAM location pointed "
                   "to by FSR\n\taddfsr\t0,1\n\tmovlw\t1\n\tsubwf\tbtemp,f\n\tmovlw\t0\n\tsubwfb btemp+1,f\n\tmovf "
                   "btemp+1,w\n\tiorwf btemp,w\n\tskipz\n\tgoto clrloop%u\t;have we reached the end "
                   "yet?\n\tretlw\t0\t\t;all done for this memory range, return\n",
                   N, N, N, N);
    else if (routine)
        out_direct("psect clrtext,class=CODE,delta=2\nglobal clear_ram%u\n;\tCalled with FSR0 containing the base "
                   "address, and\n;\tWREG with the size to clear\nclear_ram%u:\n\tclrwdt\t\t\t;clear the watchdog "
                   "before getting into this loop\nclrloop%u:\n\tclrf\tindf0\t\t;clear RAM location pointed to by "
                   "FSR\n\taddfsr\t0,1\n\tdecfsz wreg\t\t;Have we reached the end of clearing yet?\n\tgoto "
                   "clrloop%u\t;have we reached the end yet?\n\tretlw\t0\t\t;all done for this memory range, "
                   "return\n",
                   N, N, N, N);
    for (uint32_t i = 0; i < vec_size(spaces); i++) {
        const varspace *s = space_at(spaces, i);
        // A space flagged VS_BIGRAM is cleared even when the kind of its psect is not among those
        // written.
        if (!cleared(s) || s->v_space == 3 || !(psect_kindWritten(s->v_bss) || (s->v_flags & VS_BIGRAM)))
            continue;
        const char *p = s->v_bss->p_name, *S = bit_suffix(s);
        out_direct("; Clear objects allocated to %s\npsect cinit,class=CODE,delta=2,merge=1\n\tglobal __p%s\n",
                   s->v_name, p);
        if (routine && cost_of(s) > D) {
            // FSR0 covers the whole 16-bit address, so neither form selects a bank. A size of 150h
            // goes out as 50h in btemp and 01h in btemp+1; the other form passes it in W, so it
            // must fit in one byte.
            if (linear_objects) {
                btemp_used = 1;
                out_direct("\tmovlw\tlow(__p%s%s)\n\tmovwf\tfsr0l\n\tmovlw\thigh(__p%s%s)\n\tmovwf\tfsr0h\n\tmovlw\tlow(0%"
                           "Xh)\n\tmovwf\tbtemp\n\tmovlw\thigh(0%Xh)\n\tmovwf\tbtemp+1\n\tfcall\tclear_ram%u\n",
                           p, S, p, S, cleared(s), cleared(s), N);
            } else
                out_direct("\tmovlw\tlow(__p%s%s)\n\tmovwf\tfsr0l\n\tmovlw\thigh(__p%s%s)\n\tmovwf\tfsr0h\n\tmovlw\t0%"
                           "Xh\n\tfcall\tclear_ram%u\n",
                           p, S, p, S, cleared(s), N);
        } else
            clear_inline(s, "07Fh");
    }
    clear_count++;
}

void zim14e_initRam(vector *spaces)
{
    if (suppress_output)
        return;
    const uint32_t T = linear_objects ? 13 : 11, D = linear_objects ? 10 : 7;
    // The weight of one byte fetched by a call and stored.
    const uint32_t F = fast_copy() ? 1 : 3;
    auto fetch_cost = [&](const varspace *s) { return initialised(s) * F + (in_common(s) ? 0 : 1); };
    // Two instructions for each byte, plus four to load FSR0. Without fast_copy, 4 banked bytes
    // cost 13 either way and 5 cost 15 against 16 for fetching; with it, fetching is cheaper at
    // any size.
    auto pointer_cost = [](const varspace *s) { return 2 * initialised(s) + 4 + (in_common(s) ? 0 : 1); };
    auto cost_of = [&](const varspace *s) {
        const uint32_t f = fetch_cost(s), p = pointer_cost(s);
        // Compares the routine with the cheaper in-line form, the one the loop below would print.
        return !initialised(s) ? 0 : f < p ? f : p;
    };
    const bool routine = routine_pays(spaces, cost_of, D, D + T, T + 1);
    if (routine) {
        out_direct("psect inittext,class=CODE,delta=2\n");
        if (linear_objects)
            out_direct("global init_ram,btemp\ninit_ram:\n\tmovwf btemp,f\ninitloop:\n\tmoviw fsr0++\n\tmovwi "
                       "fsr1++\n\tmovlw 1\nsubwf btemp,f\nmovlw 0\nsubwfb btemp+1,f\n\tmovf btemp+1,w\n\tiorwf "
                       "btemp,w\n\tskipz\n\tgoto initloop\n\tretlw 0\n");
        else
            out_direct("global init_ram,btemp\ninit_ram:\n\tmovwf btemp,f\ninitloop:\n\tmoviw fsr0++\n\tmovwi "
                       "fsr1++\n\tdecfsz btemp\n\tgoto initloop\n\tretlw 0\n");
        // Both loop forms count down in btemp.
        btemp_used = 1;
    }
    for (uint32_t i = 0; i < vec_size(spaces); i++) {
        const varspace *s = space_at(spaces, i);
        const uint32_t n = initialised(s);
        if (!n || (s->v_flags & VA_NOINIT) || !psect_kindWritten(s->v_idata) || !psect_kindWritten(s->v_data))
            continue;
        const char *ip = s->v_idata->p_name, *dp = s->v_data->p_name;
        out_direct("; Initialize objects allocated to %s\n\tglobal __p%s,__p%s\npsect cinit,class=CODE,delta=2,merge=1\n",
                   s->v_name, ip, dp);
        const uint32_t start = s->v_base + cleared(s);
        if (routine && cost_of(s) > D) {
            // Setting bit 7 of the high byte turns the FSR towards program memory, so moviw reads
            // the initial values as data without calling them.
            out_direct("\tmovlw low(__p%s)\n\tmovwf fsr0l\n\tmovlw high(__p%s)|80h\n\tmovwf fsr0h\n", ip, ip);
            // The high half of the size goes to btemp+1 first and the low half travels in W,
            // because init_ram itself stores W into btemp.
            if (linear_objects)
                out_direct("\tmovlw low(__p%s)\n\tmovwf fsr1l\n\tmovlw high(__p%s)\n\tmovwf fsr1h\n\tmovlw "
                           "high(0%Xh)\n\tmovwf btemp+1\n\tmovlw low(0%Xh)\n\tfcall init_ram\n",
                           dp, dp, n, n);
            else
                out_direct("\tmovlw low(__p%s)\n\tmovwf fsr1l\n\tmovlw high(__p%s)\n\tmovwf fsr1h\n\tmovlw "
                           "0%Xh\n\tfcall init_ram\n",
                           dp, dp, n);
        } else if (fetch_cost(s) <= pointer_cost(s)) {
            if (!in_common(s))
                bank_selectFor(nullptr, 0, bank_of(start));
            for (uint32_t k = 0; k < n; k++)
                out_direct("\tfcall\t__p%s+%u\t\t;fetch initializer\n\tmovwf\t__p%s+%u&07fh\t\t\n", ip, k, dp, k);
        } else {
            out_direct("\tmovlw low(__p%s)\n\tmovwf fsr0l\n\tmovlw high(__p%s)|80h\n\tmovwf fsr0h\n", ip, ip);
            if (!in_common(s))
                bank_selectFor(nullptr, 0, bank_of(start));
            // FSR0 advances by itself, so the destinations must rise one at a time from 0 to stay
            // in step with the values read.
            for (uint32_t k = 0; k < n; k++)
                out_direct("\tmoviw fsr0++\n\tmovwf (__p%s+%u)&07Fh\n", dp, k);
        }
    }
}

// ---- dispatch by family ---------------------------------------------------------------------

void emit_clearRam(vector *spaces)
{
    switch (chip_archCode()) {
    case 1: zim12_clearRam(spaces); break;
    case 2:
    case 4: zim12e_clearRam(spaces); break;
    case 8: zim14_clearRam(spaces); break;
    case 16:
    case 32: zim14e_clearRam(spaces); break;
    // The negated string is false, so the assertion fails for an unknown family code, and no
    // clearing code is printed.
    default: DB_ASSERT(!"device family known to the baseline/mid-range build"); break;
    }
}

void emit_initRam(vector *spaces)
{
    // Claims bank 0 on the first call, so that call has to come before any start-up code that
    // leaves another bank selected.
    if (!init_tracked) {
        // Start-up code runs from reset: bank 0 is selected.
        init_tracked = 1;
        // Comes before track_set, so that it cannot wipe out the zeros recorded there.
        track_forget(~0x000FF000u);
        track_set(TRK_BANK0 | TRK_BANK1 | BSR_BITS, 0);
    }
    switch (chip_archCode()) {
    case 1: zim12_initRam(spaces); break;
    case 2:
    case 4: zim12e_initRam(spaces); break;
    case 8: zim14_initRam(spaces); break;
    case 16:
    case 32: zim14e_initRam(spaces); break;
    default: DB_ASSERT(!"device family known to the baseline/mid-range build"); break;
    }
}
