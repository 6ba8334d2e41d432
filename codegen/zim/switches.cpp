// Switch strategies of the baseline and mid-range cores. Every emitter finds
// the tested selector byte in W (a wider selector's byte is loaded first) and
// jumps to a case label "%sl%u" or the default label; the table strategies
// dispatch through a table labelled "%sS%u".
//
// A one-byte part can see any byte value: in a partitioned switch the low
// byte of a selector whose high byte matched takes every value. A table
// that ends below 255 is therefore always entered through a test of the
// last case value, so that no selector jumps past it.
#include "codegen/zim/switches.h"

#include <bit>
#include <cstdarg>
#include <string>

#include "codegen/front/main.h"
#include "codegen/front/switchplan.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/select.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/interrupts.h"
#include "codegen/zim/setup.h"
#include "device/chipinfo.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

uint32_t arch(void) { return chip_archCode(); }
bool is_baseline(void) { return arch() <= 4; }
bool is_midrange(void) { return arch() == 8; }
bool is_emid(void) { return arch() == 16 || arch() == 32; }

const switch_case *case_at(const switch_info *sw, uint32_t i)
{
    return static_cast<const switch_case *>(vec_get(sw->cases, i));
}
uint32_t case_count(const switch_info *sw) { return vec_size(sw->cases); }
// The low bytes of the first and the last case value.
uint32_t first_byte(const switch_info *sw) { return uint32_t(sw->low & 0xFF); }
uint32_t last_byte(const switch_info *sw) { return uint32_t(sw->high & 0xFF); }

const char *prefix(void) { return int_levelPrefix(); }

void goto_label(uint32_t label) { out_printf("\tgoto\t%sl%u\n", prefix(), label); }

// The tested byte of a selector wider than one byte into W.
void load_byte(const switch_info *sw)
{
    const tnode *selector = sw->node ? sw->node->t_left : nullptr;
    if (!selector || nodeSize(selector) <= 1)
        return;
    std::string text = " movE33L ~" + std::to_string(sw->offset) + "/" + std::to_string(sw->base) + "LE34L\n";
    expand(sw->node, text.c_str(), 0);
}

// Words of program memory.
uint32_t program_words(void) { return cur_chip ? cur_chip->c_chip.zim1x.romsize : 0; }

// The words of a long jump (a page selection and a goto), which the
// assembler makes of "ljmp"; false on kinds without a direct table or past
// the overheads known.
bool ljmp_words(uint32_t *k, uint32_t *overhead)
{
    static const uint32_t rows[] = {2, 3, 4, 4, 6, 6};
    const uint32_t p = program_words();
    if (is_emid()) {
        *k = p <= 2048 ? 1 : 2;
        *overhead = 2;
        return true;
    }
    if (!is_midrange() || p == 0)
        return false;
    const uint32_t b = (p - 1) < 2048 ? 0 : uint32_t(std::bit_width((p - 1) >> 11));
    if (b > 5)
        return false;
    *k = b + 1;
    *overhead = rows[b];
    return true;
}

// A test of the last case value that keeps W: above it, the default.
void upper_test(const switch_info *sw)
{
    const uint32_t end = last_byte(sw) + 1;
    if (end > 255)
        return;
    out_printf("\taddlw\t-%u\n\tskipnc\n", end);
    goto_label(sw->deflabel);
    out_printf("\taddlw\t%u\n", end);
}
// Its words and the cycles it takes when the selector is in range.
uint32_t upper_testCost(const switch_info *sw) { return last_byte(sw) < 255 ? 4 : 0; }

// The entries of a table from the first case value up: the case's label
// where a case has that value, else the default's, until the last case (or,
// with all, until 255).
template <typename Entry>
void table_entries(const switch_info *sw, bool all, Entry entry)
{
    uint32_t i = 0;
    const uint32_t n = case_count(sw);
    for (uint32_t v = first_byte(sw); v <= 255; v++) {
        if (i >= n && !all)
            break;
        if (i < n && (case_at(sw, i)->value & 0xFF) == v) {
            entry(true, case_at(sw, i)->label);
            i++;
        } else {
            entry(false, sw->deflabel);
        }
    }
}

// ---- simple_byte ----------------------------------------------------------------------

int simple_estimate(switch_info *sw)
{
    if ((psect_pendingKind() & 0xFFF) == PK_ABSTEXT)
        return 0;
    const uint32_t n = case_count(sw);
    sw->instructions = n == 256 ? 766 : 3 * n + 1;
    sw->cycles = n == 256 ? 384 : (3 * n + 1) / 2 + 1;
    return 1;
}

int simple_emit(switch_info *sw)
{
    DB_ASSERT(sw->size == 1);
    const uint32_t n = case_count(sw);
    if (n == 0) {
        goto_label(sw->deflabel);
        return 1;
    }
    load_byte(sw);
    out_printf("\tasmopt push\n\tasmopt off\n");
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; i++) {
        const switch_case *c = case_at(sw, i);
        if (i != 255) {
            out_printf("\txorlw\t%llu^%u\t; case %llu\n", (unsigned long long)(c->value & 0xFF), previous,
                       (unsigned long long)c->value);
            out_printf("\tskipnz\n");
        }
        goto_label(c->label);
        previous = uint32_t(c->value & 0xFF);
    }
    if (n != 256)
        goto_label(sw->deflabel);
    out_printf("\tasmopt pop\n");
    return 1;
}

// ---- direct_byte ---------------------------------------------------------------------------

// The computed jump adds the table's low address to the index, so the page
// register takes the carry: a table may cross a 256-word boundary.
constexpr uint32_t CARRY_WORDS = 2;

int direct_estimate(switch_info *sw)
{
    DB_ASSERT(case_count(sw) != 0);
    uint32_t k, overhead;
    if (case_count(sw) == 0 || !ljmp_words(&k, &overhead))
        return 0;
    const uint32_t table = (((sw->high - sw->low) & 255) + 1) * k;
    if (table > 256)
        return 0;
    overhead += CARRY_WORDS;
    if (sw->low != 0)
        overhead += 3;
    if (sw->high != 255)
        overhead += 4;
    sw->cycles = overhead;
    sw->instructions = table + overhead;
    return 1;
}

int direct_emit(switch_info *sw)
{
    uint32_t k, overhead;
    if (!ljmp_words(&k, &overhead))
        return 0;
    const char *reg = is_emid() ? "fsr0l" : "fsr";
    load_byte(sw);
    const uint32_t table = labelNew();
    const char *p = prefix();
    const uint32_t f = first_byte(sw), last = last_byte(sw);
    if (f != 0) {
        out_printf("\taddlw\t-%u\n", f);
        out_printf("\tskipc\ngoto %sl%u\n", p, sw->deflabel);
    }
    out_printf("\tmovwf %s\n", reg);
    if (last < 255) {
        out_printf("\tmovlw\t%d\n", int(last + 1 - f));
        out_printf("\tsubwf\t%s,w\nskipnc\ngoto %sl%u\n", reg, p, sw->deflabel);
    }
    if (is_emid())
        out_printf("movlp high(%sS%u)\n", p, table);
    else
        out_printf("movlw high(%sS%u)\nmovwf pclath\n", p, table);
    switch (k) {
    case 2:
        out_printf(is_emid() ? "\tlslf %s,w\n" : "\tclrc\n\trlf %s,w\n", reg);
        break;
    case 3: out_printf("\tclrc\n\trlf %s,w\n\taddwf %s,w\n", reg, reg); break;
    case 4: out_printf("\tclrc\n\trlf %s,f\n\trlf %s,w\n", reg, reg); break;
    case 5: out_printf("\tmovf %s,w\n\tclrc\n\trlf %s,f\n\trlf %s,f\n\taddwf %s,w\n", reg, reg, reg, reg); break;
    case 6: out_printf("\tclrc\n\trlf %s,f\n\tmovf %s,w\n\trlf %s,f\n\taddwf %s,w\n", reg, reg, reg, reg); break;
    default: break;
    }
    if (k >= 2 && k <= 6)
        out_printf("\taddlw low(%sS%u)\n", p, table);
    else
        out_printf("\tmovlw low(%sS%u)\n\taddwf %s,w\n", p, table, reg);
    out_printf("\tskipnc\n\tincf pclath,f\n");
    out_printf("\tmovwf pc\n");
    psect_chooseKind(nullptr, PK_SWTEXT);
    if (!suppress_output && !summary_mode)
        psect_emit(nullptr, false);
    out_printf("%sS%u:\n", p, table);
    table_entries(sw, false, [&](bool, uint32_t label) { out_printf("\tljmp\t%sl%u\n", p, label); });
    psect_chooseKind(cur_function, PK_TEXT);
    if (!suppress_output && !summary_mode)
        psect_emit(nullptr, true);
    return 1;
}

// ---- search_byte: never usable --------------------------------------------------------------

int search_estimate(switch_info *) { return 0; }
int search_emit(switch_info *) { return 0; }

// ---- the table strategies -------------------------------------------------------------------

int jumptable_estimate(switch_info *sw)
{
    if (is_baseline())
        return 0;
    const bool offset = first_byte(sw) != 0;
    sw->instructions = offset ? 263 : 260;
    sw->cycles = offset ? 9 : 6;
    return 1;
}

// The short dispatch reaches the table in W words; a long one carries into
// the page register.
bool short_rangeDispatch(const switch_info *sw) { return is_emid() && last_byte(sw) < 127; }

int rangetable_estimate(switch_info *sw)
{
    if (is_baseline() || first_byte(sw) != 0)
        return 0;
    sw->instructions = uint32_t(sw->high - sw->low) + 5 + upper_testCost(sw);
    sw->cycles = 2 + (short_rangeDispatch(sw) ? 2 : 4) + upper_testCost(sw);
    return 1;
}

int spacedrange_estimate(switch_info *sw)
{
    // W is doubled in one byte: entries above 127 cannot be reached.
    if (is_baseline() || first_byte(sw) != 0 || last_byte(sw) > 127)
        return 0;
    sw->instructions = 2 * uint32_t(sw->high - sw->low) + 7 + (is_emid() ? 0 : 1) + upper_testCost(sw);
    sw->cycles = 4 + (is_emid() ? 0 : 1) + (short_rangeDispatch(sw) ? 2 : 4) + upper_testCost(sw);
    return 1;
}

int locatedrange_estimate(switch_info *sw)
{
    if (is_baseline() || first_byte(sw) != 0)
        return 0;
    sw->instructions = uint32_t(sw->high - sw->low) + 1 + upper_testCost(sw);
    sw->cycles = 3 + upper_testCost(sw);
    return 1;
}

int table_emit(switch_info *sw, bool range, bool spaced, bool brw_ok)
{
    DB_ASSERT(case_count(sw) != 0);
    if (case_count(sw) == 0 || is_baseline())
        return 0;
    load_byte(sw);
    const uint32_t table = labelNew();
    const char *reg = is_emid() ? "fsr0l" : "fsr";
    const char *p = prefix();
    auto long_dispatch = [&] {
        out_printf("\tmovwf %s\n\tmovlw high(%sS%u)\n\tmovwf pclath\n\tmovlw low(%sS%u)\n\taddwf %s,w\n\tskipnc\n"
                   "incf pclath\n\tmovwf pc\n",
                   reg, p, table, p, table, reg);
    };
    if (!range) {
        if (first_byte(sw) != 0) {
            out_printf("\taddlw\t-%u\n", first_byte(sw));
            out_printf("\tskipc\ngoto %sl%u\n", p, sw->deflabel);
        }
        out_printf("\tasmopt push\n\tasmopt off\n");
        long_dispatch();
    } else {
        upper_test(sw);
        out_printf("\tasmopt push\n\tasmopt off\n");
        if (spaced)
            out_printf(is_emid() ? "\tlslf wreg,w\n" : "\tmovwf %s\naddwf %s,w\n", reg, reg);
        if (!brw_ok)
            out_printf(is_emid() ? "\tbrw\n" : "\taddwf pc\n");
        else if (short_rangeDispatch(sw))
            out_printf("\tbrw\n");
        else
            long_dispatch();
    }
    out_printf("%sS%u:\n", p, table);
    table_entries(sw, !range, [&](bool is_case, uint32_t label) {
        if (spaced && !is_case)
            out_printf("\tnop\t;switch padding\n");
        out_printf("\tgoto\t%sl%u\n", p, label);
        if (spaced && is_case)
            out_printf("\tgoto\t%sl%u\t;switch padding\n", p, sw->deflabel);
    });
    out_printf("\tasmopt pop\n");
    return 1;
}

int jumptable_emit(switch_info *sw) { return table_emit(sw, false, false, true); }
int rangetable_emit(switch_info *sw) { return table_emit(sw, true, false, true); }
int spacedrange_emit(switch_info *sw) { return table_emit(sw, true, true, true); }
int locatedrange_emit(switch_info *sw) { return table_emit(sw, true, false, false); }

}    // namespace

switch_strategy zim_switchStrategies[ZIM_SWITCH_STRATEGIES] = {
    {"simple_byte", 1, 1u << 1, 0, 0, simple_estimate, simple_emit, 1, 1},
    {"direct_byte", 1, 1u << 3, 1, 0, direct_estimate, direct_emit, 1, 0},
    {"search_byte", 1, 1u << 2, 0, 0, search_estimate, search_emit, 1, 1},
    {"jumptable", 1, 1u << 7, 1, 1, jumptable_estimate, jumptable_emit, 1, 0},
    {"rangetable", 1, 1u << 8, 1, 1, rangetable_estimate, rangetable_emit, 0, 0},
    {"spacedrange", 1, 1u << 9, 1, 1, spacedrange_estimate, spacedrange_emit, 0, 0},
    {"locatedrange", 1, 1u << 10, 1, 1, locatedrange_estimate, locatedrange_emit, 0, 0},
};
