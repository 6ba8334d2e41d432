// The end of the output of the baseline and mid-range target: the emulator
// and page-bit constants, the tables through which functions are called by
// pointer, the btemp area and its temporaries, the profiling bytes, the base
// labels of linear-memory psects and "end"; the run-time feature flags of the
// summary; and the small hooks the shared code generator calls.
#include "codegen/zim/final.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/placement.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/select/hooks.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/regs.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/dataobj.h"
#include "codegen/zim/interrupts.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/targetstate.h"
#include "device/chipinfo.h"
#include "support/alert.h"
#include "support/hash.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// Functions that share one entry of the function-pointer tables: a function
// and its per-level copies.
struct fp_group {
    std::vector<symbol *> funcs;
    // Order of registration; breaks ties when the tables are sorted.
    unsigned serial;
};
// Null until the first address-taken function is recorded, and null again once function_tables has
// written and freed the groups.
std::vector<fp_group> *groups;
// One bit per level that needs a table, bit 0 being the main line. It can be set without any
// group, and emit_final then writes an empty table.
uint32_t table_levels;

uint8_t resetbits_used, eeread_used, eeread_defined, eewrite_used, eewrite_defined;
int stackcall_value = -1;

bool is_emid(void) { return arch_isEnhancedMid(); }
const char *base(const symbol *s) { return s->s_basename ? s->s_basename : ""; }

bool stacked_model(void) { return (data_stack_model & (STACK_HYBRID | STACK_REENTRANT)) != 0; }

// Whether the function's code serves the level (0 the main line).
bool serves_level(const symbol *f, unsigned level)
{
    if (stacked_model())
        return true;
    const uint32_t bit = 1u << level;
    if (level == 0)
        return (f->s_levels & 1) != 0;
    if (!(f->s_levels & bit))
        return false;
    // For a level copy s_levels alone decides. An original must also be confirmed by
    // funcLevelBits, unless it has no function record.
    if (f->s_flags & SF_LEVELCOPY)
        return true;
    return !f->s_func || (funcLevelBits(f->s_func, bit) & bit);
}

// Stands in for a table without entries: the base is 0, and a call through the table loops on its
// own label.
void empty_table(const char *p)
{
    out_direct("\tglobal\t%sfpbase\n%sfpbase\tequ\t0\nglobal\t%sfptable\n%sfptable:\n\tgoto %sfptable\t;no entries\n", p, p,
               p, p, p);
}

unsigned page_bits(void)
{
    const uint32_t words = cur_chip ? cur_chip->c_chip.zim1x.romsize : 0;
    // The last address is used rather than the size, so a full device does not count one page too
    // many: 8192 words give 8191 >> 11 = 3, hence 2 bits. A page has 2048 words in the first group
    // of cores and 512 in the baseline group.
    const uint32_t last = words ? words - 1 : 0;
    switch (chip_archCode()) {
    case 8: case 16: case 32: return bits_highest(last >> 11);
    case 1: case 2: case 4: return bits_highest(last >> 9);
    default: DB_ASSERT(!"known ARCH code"); return 0;
    }
}

// Works in two passes: the first fixes the entries of each level and writes the totals, the second
// writes the tables. A group keeps the same position in each level's list. The groups are freed at
// the end, so this runs once per pass.
void function_tables(void)
{
    table_levels |= 1;
    std::vector<fp_group *> order;
    for (fp_group &g : *groups)
        order.push_back(&g);
    // Groups with more copies come first, so that the gaps of a level tend to fall at the end of
    // its list, where they can be cut off. Equal sizes are ordered latest first, which makes the
    // order fully determined.
    std::stable_sort(order.begin(), order.end(), [](const fp_group *a, const fp_group *b) {
        if (a->funcs.size() != b->funcs.size())
            return a->funcs.size() > b->funcs.size();
        return a->serial > b->serial;
    });
    std::map<unsigned, std::vector<symbol *>> per_level;
    const uint32_t saved_level = cur_intlevel;
    for (unsigned l = 0; l < 32; l++) {
        if (!(table_levels & (1u << l)))
            continue;
        // cur_intlevel holds a level bit, not a level number; it is set for each table and put
        // back after the last one.
        cur_intlevel = 1u << l;
        std::vector<symbol *> &entries = per_level[l];
        unsigned count = 0;
        for (fp_group *g : order) {
            symbol *entry = nullptr;
            for (symbol *f : g->funcs) {
                if (!serves_level(f, l))
                    continue;
                DB_ASSERT(!entry);    // "!added": a group holds one function per level
                if (!entry) {
                    entry = f;
                    count++;
                }
            }
            // A null entry is kept as a placeholder, or the groups after it would move to a
            // different position than in the other levels.
            entries.push_back(entry);
        }
        const char *p = int_levelName(1u << l);
        out_direct("\tglobal\t%sfptotal\n%sfptotal equ %u\n", p, p, count);
        // Only trailing gaps can go without moving another entry. With group A serving levels 0
        // and 1 and group B only level 0, level 1 starts as A, null and ends as A alone. The total
        // written above counts real functions only.
        while (!entries.empty() && !entries.back())
            entries.pop_back();
    }
    out_direct("\tfile \"\"\n\tline\t#\n");
    psect_select(nullptr, psect_kindRow(PK_FUNCTAB));
    psect_flushPending(0, 0);
    for (auto &[l, entries] : per_level) {
        cur_intlevel = 1u << l;
        const char *p = int_levelName(1u << l);
        if (entries.empty()) {
            empty_table(p);
            continue;
        }
        // Writes the jump header under the prefix of cur_intlevel, so that must already be set for
        // this level.
        emit_fptable();
        for (size_t i = 0; i < entries.size(); i++) {
            out_direct("\tfile \"\"\n\tline\t#\n");
            const symbol *f = entries[i];
            // A gap inside the list still takes one jump, to itself, so that the following entries
            // keep their offsets.
            if (!f) {
                out_printf("fp_%su%u:\n", p, unsigned(i));
                out_printf("\tljmp\tfp_%su%u\t; unused\n", p, unsigned(i));
            } else if (f->s_track & TR_UNREFERENCED) {
                out_printf("fp_%s equ 0\n", base(f));
            } else {
                out_printf("fp_%s:\n", base(f));
                if ((f->s_track & TR_ENTRYTABLE) && !(f->s_track & TR_NORETSTACK) && !(f->s_flags & SF_MAINTEXT)) {
                    out_printf("entry_%s:\n", base(f));
                    out_printf("\tglobal\tentry_%s\n", base(f));
                }
                out_printf("\tljmp\t%s\n", base(f));
            }
        }
        // The end label must directly follow the last entry, since the table size is computed as
        // its distance from the double-underscore label of emit_fptable.
        out_direct("\tglobal __end_of__%sfptable\n\t__end_of__%sfptable:\n", p, p);
        out_direct("\tglobal __size_of__%sfptable\n\t__size_of__%sfptable\tequ\t__end_of__%sfptable-__%sfptable\n", p, p,
                   p, p);
    }
    cur_intlevel = saved_level;
    delete groups;
    groups = nullptr;
}

// The eight-byte registers the target reserved in a RAM bank.
void ltemp_definitions(void)
{
    if (!ltemp_reserved)
        return;
    out_printf("\n\tDABS\t1,%u,%u\t;%s\n", ltemp_address, 32u, "___BTEMP");
    // One label per byte of the 32 reserved, starting at number 12: with an address of 0x20,
    // ___BTEMP12 is 020h and ___BTEMP43 is 03Fh.
    for (unsigned n = 12; n <= 43; n++)
        out_printf("\tglobal\t___BTEMP%u\n\t___BTEMP%u set 0%0Xh\n", n, n, ltemp_address + n - 12);
}

// Writes the btemp area and the names that overlay it. The interrupt flags symbol, when needed,
// shares the first byte and forces the area out even if nothing else used it.
void btemp_definitions(void)
{
    const bool flags_byte = int_needFlagsSym();
    if (!btemp_used && !flags_byte)
        return;
    uint32_t size = btemp_size;
    // The flags byte needs storage even when no temporaries were sized.
    if (size == 0 && flags_byte)
        size = 1;
    out_printf("\tglobal\tbtemp\n");
    out_printf("\tbtemp set 0%0Xh\n", btemp_address);
    out_printf("\n\tDABS\t1,%u,%u\t;%s\n", btemp_address, size, "btemp");
    if (flags_byte) {
        out_printf("\tglobal\t%s\n", int_flagsSym());
        out_printf("\t%s\tset btemp\n", int_flagsSym());
    }
    // The names overlap on purpose, each family dividing the same bytes into units of 2, 3 or 4. A
    // size of 6 gives wtemp0 to wtemp2 at 0, 2 and 4, ttemp0 and ttemp1 at 0 and 3, and ltemp0 at
    // 0.
    if (size >= 2) {
        for (uint32_t i = 0; i < size / 2; i++)
            out_printf("\tglobal\twtemp%u\n\twtemp%u set btemp+%u\n", i, i, 2 * i);
        if (size > 2)
            for (uint32_t i = 0; i < std::max(size / 3, 1u); i++)
                out_printf("\tglobal\tttemp%u\n\tttemp%u set btemp+%u\n", i, i, 3 * i);
    }
    if (size > 3) {
        // Capped at three, because the name ltemp3 is reserved for the overlay at offset 2, which
        // needs bytes 2 to 5 and so a size above 5.
        for (uint32_t i = 0; i < std::max(std::min(size / 4, 3u), 1u); i++)
            out_printf("\tglobal\tltemp%u\n\tltemp%u set btemp+%u\n", i, i, 4 * i);
        if (size > 5)
            out_printf("\tglobal\tltemp3\n\tltemp3 set btemp+2\n");
    }
}

void range_labels(vector *list)
{
    for (uint32_t i = 0; i < vec_size(list); i++) {
        const auto *r = static_cast<const data_range *>(vec_get(list, i));
        out_printf("global __p%s\n__p%s\tequ\t%u\n", r->name, r->name, r->lowest);
    }
}

}    // namespace

// Returns the state to that of a fresh process. Groups left by a pass that never reached
// function_tables are freed here.
void final_reset(void)
{
    delete groups;
    groups = nullptr;
    table_levels = 0;
    resetbits_used = eeread_used = eeread_defined = eewrite_used = eewrite_defined = 0;
    stackcall_value = -1;
}

void final_addTableLevels(uint32_t levels) { table_levels |= levels; }

// Records a function whose address is taken, so that function_tables gives it an entry. Enhanced
// mid-range devices record nothing here.
void func_addrTaken(symbol *f)
{
    DB_ASSERT(f != nullptr && (f->s_track & T_ADDR));
    if (!f || is_emid())
        return;
    if (!groups)
        groups = new std::vector<fp_group>;
    // Function start and every address escape report the function: it
    // takes one entry, or its label would be defined twice.
    for (const fp_group &g : *groups)
        if (std::find(g.funcs.begin(), g.funcs.end(), f) != g.funcs.end())
            return;
    const unsigned serial = unsigned(groups->size());
    if (!vec_size(f->s_levelcopies)) {
        // A function with no level yet counts as main-line code; otherwise serves_level would
        // refuse it everywhere and its entry would be missing.
        if (!f->s_levels)
            f->s_levels = 1;
        // A level copy reported by itself falls through both branches and adds no group, because
        // the group made for its original already lists the copies.
        groups->push_back({{f}, serial});
    } else if (!(f->s_flags & SF_LEVELCOPY)) {
        fp_group g{{f}, serial};
        for (uint32_t i = 0; i < vec_size(f->s_levelcopies); i++) {
            auto *copy = static_cast<symbol *>(vec_get(f->s_levelcopies, i));
            if (copy && copy != f)
                g.funcs.push_back(copy);
        }
        groups->push_back(std::move(g));
    }
    // A name found in asmref_tab requests a table for each level of the function.
    if (asmref_tab && f->s_basename && hash_haskey(asmref_tab, f->s_basename))
        table_levels |= f->s_levels;
}

// Writes the head of a table, a computed jump that adds the offset in W to the program counter.
// Offset 0 lands on the goto at fpbase, so the real entries begin at offset 1.
void emit_fptable(void)
{
    const char *p = int_levelName(cur_intlevel ? cur_intlevel : 1);
    out_direct("\tglobal\t%sfptable,__%sfptable\n__%sfptable:\n%sfptable:\n", p, p, p, p);
    if (is_emid()) {
        out_direct("\tmovlp high(%sfptable)\n", p);
    } else if (chip_archCode() == 8) {
        // Loading pclath needs W, so the offset is parked in btemp+1 meanwhile. Setting btemp_used
        // makes btemp_definitions write the area, which works because emit_final calls it after
        // the tables.
        btemp_used = 1;
        out_direct("\tmovwf (btemp+1)&07Fh\n\tmovlw high(%sfptable)\n\tmovwf pclath\n\tmovf (btemp+1)&07Fh,w\n", p);
    }
    out_direct("\taddwf pc\n");
    out_direct("\tglobal\t%sfpbase\n%sfpbase:\n", p, p);
    out_direct("\tgoto %sfpbase\t; Call via a null pointer and you will get stuck here.\n", p);
}

// Writes the closing parts in a fixed order: the tables come before the btemp area because they
// may start to use it, and "end" comes last because the assembler reads nothing after it.
void emit_final(void)
{
    if (debugger_on)
        out_direct("global\t___IT\n___IT\tequ\t%d\n", int(debugger_number));
    out_direct("global\t___latbits\n___latbits\tequ\t%u\n", page_bits());
    if (groups)
        function_tables();
    else if (table_levels)
        empty_table(int_levelPrefix());
    // The strings psect was referenced but its header never written, so it is selected once here
    // to make it exist.
    if (!suppress_output && strtab_referenced && !strtab_headerDone) {
        psect_select(nullptr, strings_psect());
        psect_setSecConst();
        if (!summary_mode)
            psect_flushPending(0, 1);
    }
    if (!suppress_output) {
        btemp_definitions();
        ltemp_definitions();
    }
    // Four single bytes directly below btemp, going down: with btemp at 0x7E they lie at 0x7D,
    // 0x7C, 0x7B and 0x7A.
    if (runtime_flags & 0x8) {
        const char *names[] = {"___DCByte", "___DCDelay", "___flp_WREG_temp", "___flp_GIE_temp"};
        for (unsigned i = 0; i < 4; i++)
            out_printf("\tDABS\t1,%u,1,%s\n", btemp_address - (i + 1), names[i]);
    }
    range_labels(range_uninitList());
    range_labels(range_initList());
    out_printf("\tend\n");
}

// ---- run-time feature flags -------------------------------------------------------------

void runtime_noteSym(symbol *s)
{
    if (!s || !s->s_basename)
        return;
    const char *n = s->s_basename;
    // These names count for symbols of any type, so the test stands before the function check that
    // the eeprom routines must pass.
    if (!resetbits_used &&
        (std::strcmp(n, "___resetbits") == 0 || std::strcmp(n, "___powerdown") == 0 || std::strcmp(n, "___timeout") == 0))
        resetbits_used = 1;
    const ctype *t = s->s_type ? typeUnqual(s->s_type) : nullptr;
    if (!t || t->t_item != T_FTN)
        return;
    const bool defined = !(s->s_flags & SF_EXTERNONLY);
    if (std::strcmp(n, "_eeprom_read") == 0) {
        eeread_used = 1;
        // Accumulates over all sightings, so a single one with a definition is enough, whatever
        // the order.
        eeread_defined |= defined;
    } else if (std::strcmp(n, "_eeprom_write") == 0) {
        eewrite_used = 1;
        eewrite_defined |= defined;
    }
}

void emit_runtimeFlags(void)
{
    pfLine("any_resetbits___ %d", int(resetbits_used));
    // The eeprom flags are 1 only for a routine that is used but not defined by the program
    // itself.
    pfLine("any_eeprom_write___ %d", eewrite_used && !eewrite_defined ? 1 : 0);
    pfLine("any_eeprom_read___ %d", eeread_used && !eeread_defined ? 1 : 0);
    if (stackcall_value >= 0)
        pfLine("any_stackcall___ %d", stackcall_value);
}

void pragma_stackcall(const char *word)
{
    if (!word)
        return;
    if (strcasecmp(word, "stackcall=on") == 0)
        stackcall_value = 1;
    else if (strcasecmp(word, "stackcall=off") == 0)
        stackcall_value = 0;
}

// ---- small target hooks ------------------------------------------------------------------

void track_forgetAll(tnode *)
{
    // The mask leaves out bits 12 to 19, so what is tracked under those bits is kept. The bank is
    // forgotten separately.
    track_forget(~uint32_t(0x000FF000));
    bank_reset();
}

void track_forgetAll2(void) { track_forgetAll(nullptr); }

void code_bankReset(void) { bank_reset(); }

bool chip_isEMidrange3(void) { return is_emid(); }

int range_overlaps(int32_t a, int32_t n, int32_t b, int32_t m)
{
    // Compares first and last units, so ranges that merely touch do not overlap: 4 units at 0 and
    // 2 at 4 give 0, while 1 unit at 3 gives 1. The 64-bit sums cannot overflow for 32-bit
    // arguments.
    return int64_t(a) <= int64_t(b) + m - 1 && int64_t(b) <= int64_t(a) + n - 1;
}

void err_pushreg(reg_set regs) { alert_msg(687, rset_print(regs)); }
void err_popreg(reg_set regs) { alert_msg(687, rset_print(regs)); }

// Nothing to add after a statement here.
void emit_afterHook(tnode *) {}

namespace {
// moviw and movwi reach 32 bytes below FSR1 and 31 above it.
enum { INDEX_LOW = -32, INDEX_HIGH = 31 };
// Set by expand_hook while a line is being expanded and consumed by expand_lineEnd when it is
// complete.
bool frame_farOffset;
int frame_farValue;
}    // namespace

// A frame address the C letter wrote beyond the reach of an indexed move.
void expand_hook(int offset)
{
    if (offset >= INDEX_LOW && offset <= INDEX_HIGH)
        return;
    frame_farOffset = true;
    frame_farValue = offset;
}

// A move through FSR1 to a frame byte out of its reach: FSR1 is stepped
// towards the byte around it (addfsr changes no flag, so a carry chain
// through the move survives; an interrupt keeps FSR1 in its shadow).
void expand_lineEnd(void)
{
    if (!frame_farOffset)
        return;
    // Cleared before any of the returns below, so the note cannot carry over to the next line.
    frame_farOffset = false;
    if (suppress_output)
        return;
    std::string line = out_takeLine();
    const size_t at = line.find("]fsr1");
    const size_t op = line.find_first_not_of(" \t");
    const bool indexed = op != std::string::npos && (line.compare(op, 5, "moviw") == 0 || line.compare(op, 5, "movwi") == 0);
    // The far offset belonged to some other instruction, so the line goes back unchanged.
    if (at == std::string::npos || !indexed) {
        out_printf("%s", line.c_str());
        return;
    }
    // Steps of 31 bytes, which addfsr takes either way.
    const int step = frame_farValue < 0 ? -INDEX_HIGH : INDEX_HIGH;
    int shift = 0;
    std::string before, after;
    // For offset 70 two steps of 31 give a shift of 62 and leave 8; for -40 one step of -31 leaves
    // -9. Each step before the move has an opposite one after it, so FSR1 ends where it began.
    while (frame_farValue - shift < INDEX_LOW || frame_farValue - shift > INDEX_HIGH) {
        shift += step;
        before += "\taddfsr fsr1," + std::to_string(step) + "\n";
        // The newline comes first here, so the last restoring step ends without one.
        after += "\n\taddfsr fsr1," + std::to_string(-step);
    }
    // The correction goes in just before the closing bracket, so the assembler subtracts the shift
    // from the offset as written.
    line.insert(at, "-(" + std::to_string(shift) + ")");
    out_printf("%s%s%s", before.c_str(), line.c_str(), after.c_str());
}

namespace {
bool eeprom_typed(const tnode *n)
{
    if (!n)
        return false;
    if (n->t_type && (typeQualMask(n->t_type) & QUAL_EEPROM))
        return true;
    // An identifier may lack the qualifier on its node, so the type of its symbol is checked as
    // well.
    return n->t_op == ID && n->t_sym && n->t_sym->s_type && (typeQualMask(n->t_sym->s_type) & QUAL_EEPROM);
}
}    // namespace

// Reads of eeprom objects go through the read routine and must keep their
// form: the address of one, or a bit-field in one, is never rewritten.
// Stores into eeprom get the written mark the rules test.
bool tree_markEeprom(tnode *tp)
{
    if (!tp)
        return true;
    if (tp->t_op == ADDR && tp->t_left && tp->t_left->t_op == ID && eeprom_typed(tp->t_left)) {
        // The mark goes on the identifier, not on the address node. When the identifier is visited
        // after its parent, the last line therefore answers false for it too.
        tp->t_left->t_flag |= NF_EEREAD;
        return false;
    }
    if (tp->t_op == BITFIELD && eeprom_typed(tp)) {
        tp->t_flag |= NF_EEREAD;
        return false;
    }
    // "==" sits among the compound assignments in the operator order but
    // only reads its operands.
    const bool assigns = tp->t_op == ASSIGN || (tp->t_op >= ASMOD && tp->t_op <= ASOR && tp->t_op != EQ) ||
                         tp->t_op == INCR || tp->t_op == DECR;
    if (assigns) {
        DB_ASSERT(tp->t_left);
        tnode *l = tp->t_left;
        // Only a direct target, an identifier or a dereference, is marked; other left sides are
        // left alone.
        if (l && (l->t_op == STAR || l->t_op == ID) && eeprom_typed(l))
            l->t_flag |= NF_EEPROM;
    }
    return !(tp->t_flag & NF_EEREAD);
}
