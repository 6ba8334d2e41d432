// The template expander: turns a rule's template into assembly text for one
// matched node at one rule level. Escapes name operands (through their own
// location texts, expanded in turn), registers, bytes of a value, constants,
// labels and frame offsets, or hand over to the target's extraspecials.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "codegen/front/emitdata.h"
#include "codegen/front/main.h"
#include "codegen/front/storage.h"
#include "codegen/front/switchplan.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/hooks.h"
#include "codegen/select/matchstate.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/regs.h"
#include "codegen/select/rules.h"
#include "codegen/select/select.h"
#include "support/alert.h"
#include "support/wexdebug.h"

// Walks a rule template character by character, sends plain text to the output buffer and replaces
// escape letters with text taken from a node and its match level. An operand escape expands the
// chosen rule's location text through the same walker, so expansion recurses down the tree. The
// part wanted travels in the file-wide pair zero and base: number escapes adjust it, operand texts
// rescale it, and the escape that finally writes something mostly uses it up. The pair outlives a
// call to expand, so expand_reset is what gives a template a clean start.
int16_t incstack;
// Text appended as an assembler comment at the next line end, then set to null so that it appears
// once, even when a template has several lines.
const char *expand_comment;

namespace {

// With base set, zero is the index of a part and base the number of parts the value is cut into;
// with base 0, zero is a plain byte offset. For a 4-byte node, zero 1 and base 2 mean the half
// starting at byte 2.
int16_t zero, base;
bool operand_field;     // the line's first blank has been written as a tab
bool line_kept;         // Z= matched: a carriage return ends the line here
std::string dest_text;  // Z+ stores, Z- expands
// Null until a first Z+ has stored a text; Z- does nothing while it is null. The pointer is kept
// across calls, so the node has to outlive the last Z- that uses it.
tnode *dest_node;
int dest_level;
unsigned nesting;       // operand texts expanded within operand texts

// Operand texts nest as deep as the tree below the node; a location text
// that names itself would not end.
constexpr unsigned NESTING_MAX = 2 * MATCH_DEPTH_MAX;

// One parsed escape. The digit and path pointers point into the template text itself, so they hold
// only while that text is alive and unchanged.
struct Escape {
    char letter = 0;
    char mod = 0;           // '+', '-', '<', '>', '=' or 0
    bool keep = false;      // '!'
    bool signed_num = false;
    int num = 0;
    const char *digits = nullptr;   // component digits of G, X, Y
    const char *digits_end = nullptr;
    char sel = 0;           // N L R J D S H U, or 0
    const char *path = nullptr;     // J path digits
    const char *path_end = nullptr;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int read_number(const char *&p)
{
    long v = 0;
    while (is_digit(*p)) {
        // Stops accumulating after six digits, so the result is at most 999999 and cannot
        // overflow, while the loop still consumes the remaining digits.
        if (v < 100000)
            v = v * 10 + (*p - '0');
        p++;
    }
    return int(v);
}

void read_slash(const char *&p, Escape &e)
{
    // A slash without a digit after it is left in place and comes out as ordinary text.
    if (*p == '/' && is_digit(p[1])) {
        p++;
        int k = read_number(p);
        // A count inside a count refines it: with base 2 in force, "1/2" gives num 1 * 2 = 2 and
        // base 2 * 2 = 4, so the number now steps in units of the finer parts.
        if (base) {
            e.num *= base;
            base = int16_t(base * k);
        } else {
            base = int16_t(k);
        }
    }
}

// The selector after an escape; the J path is kept for the caller.
void read_selector(const char *&p, Escape &e)
{
    char c = *p;
    if (c == 'J') {
        p++;
        e.sel = 'J';
        e.path = p;
        // The path is a run of 0 and 1 digits closed by N. The closing N is consumed here,
        // otherwise it would be read as the start of a label escape.
        while (*p == '0' || *p == '1')
            p++;
        e.path_end = p;
        DB_ASSERT(*p == 'N');
        if (*p == 'N')
            p++;
    } else if (c == 'N' || c == 'L' || c == 'R' || c == 'D' || c == 'S' || c == 'H' || c == 'U') {
        e.sel = c;
        p++;
    }
}

// The modifier, number and part count of an escape.
void read_modifier(const char *&p, Escape &e)
{
    // Tested before the bare sign below: "+1" is a signed number, whereas "+" with no digit is a
    // modifier.
    if ((*p == '-' || *p == '+') && is_digit(p[1])) {
        bool neg = *p == '-';
        p++;
        e.num = read_number(p);
        if (neg)
            e.num = -e.num;
        e.signed_num = true;
    } else if (*p == '-' || *p == '+') {
        e.mod = *p++;
        // A run of signs counts as one modifier, the first sign deciding which.
        while (*p == '-' || *p == '+')
            p++;
    } else if (*p == '<' || *p == '>') {
        e.mod = *p;
        // The length of the run goes into num, so "<<" gives mod '<' and num 2.
        while (*p == e.mod) {
            e.num++;
            p++;
        }
    } else if (*p == '!') {
        e.keep = true;
        p++;
        // Without digits after the '!', num is 0 and just the keep flag is set.
        e.num = read_number(p);
    } else if (*p == '=' && e.letter == 'Z') {
        // Z alone takes '='; after another letter the character stays in the template as plain
        // text.
        e.mod = '=';
        p++;
        bool neg = false;
        if (*p == '-' || *p == '+')
            neg = *p++ == '-';
        e.num = read_number(p);
        if (neg)
            e.num = -e.num;
    } else if (is_digit(*p)) {
        e.num = read_number(p);
    }
    read_slash(p, e);
}

// Matched rules are numbered from 0, so the outermost level is the count less one. The result is
// -1 for a null node or one without a matched rule, and code that indexes the per-level arrays has
// to test for that.
int last_level(const tnode *n) { return n && n->t_nrule ? int(n->t_nrule) - 1 : -1; }

// The node and level a selector names from (node, level).
bool select_node(tnode *node, int level, const Escape &e, tnode **out, int *out_level)
{
    switch (e.sel) {
    case 'L':
        // Rules can be stacked on one node, so "left" first means the same node one level down.
        // Only from level 0 does it move to the left child, entering at that child's outermost
        // level.
        if (level > 0) {
            *out = node;
            *out_level = level - 1;
        } else {
            *out = node->t_left;
            *out_level = last_level(node->t_left);
        }
        break;
    case 'R':
        *out = tnodeHasRight(node) ? node->t_right : nullptr;
        *out_level = last_level(*out);
        break;
    case 'J': {
        tnode *t = node;
        int lv = level;
        // A 0 digit steps as L does and a 1 digit goes to the right child. From level 1, path "01"
        // first drops to level 0 of the same node, then enters its right child. The walk ends
        // early with null when a child is missing.
        for (const char *q = e.path; q < e.path_end && t; q++) {
            if (*q == '0') {
                if (lv > 0) {
                    lv--;
                } else {
                    t = t->t_left;
                    lv = last_level(t);
                }
            } else {
                t = tnodeHasRight(t) ? t->t_right : nullptr;
                lv = last_level(t);
            }
        }
        *out = t;
        *out_level = lv;
        break;
    }
    // The remaining selectors keep the node and level; S still matters later, to the Z escape.
    default:
        *out = node;
        *out_level = level;
        break;
    }
    // True promises a node but not a level: *out_level can still be -1.
    return *out != nullptr;
}

// Gives 0 for a null or untyped node, so callers can ask for a size without checking first.
uint32_t node_bytes(const tnode *n) { return n && n->t_type ? nodeSize(n) : 0; }

// The byte offset of the current part: zero scaled by the part size.
int scaled_zero(const tnode *node)
{
    // Zero 1 of base 2 on a 4-byte node gives 1 * 4 / 2 = 2. With base 0, zero already counts
    // bytes.
    if (base)
        return int(zero) * int(node_bytes(node)) / base;
    return zero;
}

void clear_counters()
{
    zero = 0;
    base = 0;
}

void write_constant(int64_t v)
{
    // Zero and negative values skip the configurable format and are written in plain decimal.
    if (v > 0)
        out_printf(const_fmt_ll, (long long)v);
    else
        out_printf("%lld", (long long)v);
}

void byte_suffix(const tnode *node, const Escape &e)
{
    // With a modifier present nothing is written and the counters stay as they are for a later
    // escape.
    if (e.mod)
        return;
    // On a 4-byte node with base 2, number 1 and zero 0 give 1 * (4 / 2), written as "+2". A
    // negative offset brings its own sign, and offset 0 writes nothing.
    int64_t off = int64_t(e.num + zero) * (base ? int64_t(node_bytes(node)) / base : 1);
    if (off > 0)
        out_printf("+%lld", (long long)off);
    else if (off < 0)
        out_printf("%lld", (long long)off);
    clear_counters();
}

bool bound_in_reg(const symbol *s) { return s && (s->s_track & TR_INREG); }

void expand_range(tnode *node, const char *text, const char *end, int level);

// The operand text of the selected node and level (letters L, R, J and the
// tilde), part number num.
void operand_text(tnode *xp, int lv, int num, bool keep)
{
    // A level without a matched rule has no location text; nothing is written and the counters
    // stay untouched.
    if (!xp || lv < 0 || uint32_t(lv) >= xp->t_nrule)
        return;
    const code_rule &rule = cg_rules->rules[xp->t_rule[lv]];
    const uint32_t n = rule.nloc;
    // Taken before num is added, so a kept operand leaves the counters exactly as the caller had
    // them.
    const int16_t saved_zero = zero, saved_base = base;
    const char *text = "";
    // Part 9 asks for the whole operand: the counters are dropped and the first location text is
    // used.
    if (num == 9) {
        clear_counters();
        if (n)
            text = rule.loc[0];
    } else {
        zero = int16_t(zero + num);
        if (n > 1) {
            uint32_t index;
            // Fewer parts than location texts means the number itself picks the text, and no part
            // remains to be passed down.
            if (base < int(n)) {
                index = uint32_t(num < 0 ? 0 : num);
                clear_counters();
            } else {
                // Splits the part between the choice of text and the position inside it. With 2
                // texts, base 4 and zero 3, the index is 3 * 2 / 4 = 1, zero becomes 3 - 4 * 1 / 2
                // = 1 and base 4 / 2 = 2: part 1 of 2 in the second text.
                index = uint32_t(zero) * n / uint32_t(base);
                zero = int16_t(zero - int(uint32_t(base) * index / n));
                base = int16_t(base / int(n));
                if (base == 1)
                    base = 0;
            }
            text = rule.loc[index < n ? index : n - 1];
        } else if (n == 1) {
            // An indirection left in memory names its parts in bytes of its
            // own size: the texts below it name a larger object (a member's
            // structure). A value it loaded into a register keeps its parts.
            // (A function reached through a pointer has no such parts.)
            const ctype *ft = xp->t_op == STAR && xp->t_type ? typeUnqual(xp->t_type) : nullptr;
            const int nsize = ft && ft->t_item != T_FTN ? int(node_bytes(xp)) : 0;
            // The size test requires parts of a whole number of bytes. For a 4-byte value with
            // base 2 and zero 1, zero becomes 2 and base 0.
            if (nsize && base && rule.result == 0 && base <= nsize && nsize % base == 0) {
                zero = int16_t(int(zero) * nsize / base);
                base = 0;
            }
            text = rule.loc[0];
        }
    }
    if (text && *text)
        expand_range(xp, text, nullptr, lv);
    if (keep) {
        zero = saved_zero;
        base = saved_base;
    }
}

uint32_t component(uint32_t r, unsigned d)
{
    // A register without the component asked for stands for itself, so narrow registers pass
    // through unchanged.
    if (r >= 1 && r <= REG_LAST && d < reg_table[r].ncomp)
        return reg_table[r].comp[d];
    return r;
}

// Letters G, X and Y.
void write_register(tnode *node, const Escape &e, tnode *xp, int lv)
{
    uint32_t r = 0;
    if (e.letter == 'G') {
        if (e.sel == 'N' && xp->t_op == ID) {
            // G with selector N on a symbol wants the register the variable lives in; a symbol
            // without one reports 703 and goes on with register 0.
            if (bound_in_reg(xp->t_sym))
                r = xp->t_sym->s_reg;
            else
                alert_msg(703);
        } else if (e.sel == 'N' && xp->t_op == REG) {
            r = uint32_t(xp->t_val);
        } else if (lv >= 0) {
            // G names the register holding the result of the level; X and Y below take the other
            // two per-level registers.
            r = xp->t_ret[lv];
        }
    } else if (lv >= 0) {
        r = e.letter == 'X' ? xp->t_reg[lv] : xp->t_scratch[lv];
    }
    const uint32_t size = node_bytes(node);
    // Numbers from TEMP_BASE up are temporaries in memory, so the component digits become byte
    // offsets instead of component registers.
    if (r >= TEMP_BASE) {
        operand_bankAddr(node, r);
        out_printf("%+d", scaled_zero(node));
        // The offset has been written, but base must survive until the part size below is
        // computed; it is cleared at the end.
        zero = 0;
        uint32_t running = base ? size / uint32_t(base) : size;
        uint32_t sum = 0;
        for (const char *d = e.digits; d < e.digits_end; d++) {
            // Each digit picks a half of what is left. For a 4-byte value, digits "11" add 2 and
            // then 1, giving "+3".
            running /= 2;
            sum += uint32_t(*d - '0') * running;
        }
        if (sum)
            out_printf("+%u", sum);
        base = 0;
        return;
    }
    bool as_is = false;
    for (const char *d = e.digits; d < e.digits_end; d++) {
        // Digit 9 ends the component walk and also disables the part selection below, so the
        // register reached so far is named whole.
        if (*d == '9') {
            as_is = true;
            break;
        }
        r = component(r, unsigned(*d - '0'));
    }
    if (!as_is && base >= 2 && r >= 1 && r <= REG_LAST) {
        int b = base, z = zero;
        uint32_t cur = r;
        bool done = false;
        // Descends until the register has as many components as parts remain. Take base 4, zero 3
        // and a register of two pairs: b becomes 2, index 3 / 2 = 1 picks the second pair and z
        // becomes 1; the loop then ends and component 1 of that pair is taken.
        while (reg_table[cur].ncomp && int(reg_table[cur].ncomp) != b) {
            int count = int(reg_table[cur].ncomp);
            b /= count;
            uint32_t idx = uint32_t(b ? z / b : 0);
            if (idx >= reg_table[cur].ncomp)
                idx = reg_table[cur].ncomp - 1;
            cur = reg_table[cur].comp[idx];
            z = b ? z % b : 0;
            // Fewer than two parts remain, so the register reached is the answer and must not be
            // divided again after the loop.
            if (b < 2) {
                done = true;
                break;
            }
        }
        if (!done && reg_table[cur].ncomp && int(reg_table[cur].ncomp) == b)
            cur = component(cur, unsigned(z));
        r = cur;
    } else if (!as_is && base == 0 && zero > 0 && r >= 1 && r <= REG_LAST && int(reg_table[r].ncomp) > zero &&
               reg_table[reg_table[r].comp[zero]].ncomp == 0) {
        // A byte offset already counted in bytes (the parts of an indirection)
        // names the byte register at that offset of a register of bytes.
        r = reg_table[r].comp[zero];
    }
    // The eight-byte registers have no name of their own in the output (their
    // bytes lie in a RAM bank): a byte of one is named by its component.
    if (!as_is && r >= 1 && r <= REG_LAST && reg_table[r].ncomp == 8)
        r = reg_table[r].comp[zero > 0 && zero < 8 ? zero : 0];
    clear_counters();
    reg_operandText(node, r, xp->t_type && typeArith(xp->t_type) == ARITH_SIGNED);
}

// The repeat count of a stepped line: how often the value steps by +1 or -1
// until it reaches 0, or -1 when that takes more than the value's bit width.
int64_t repeat_count(int64_t value, int step, const tnode *xp)
{
    const uint32_t size = node_bytes(xp);
    const uint32_t widest = longlong_is64() ? 8 : 4;
    const bool masked = xp && xp->t_type && typeArith(xp->t_type) == ARITH_UNSIGNED && size < widest;
    const uint64_t mask = size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * size)) - 1;
    // The value's width in bits bounds the repeats, so a large or wrapping value cannot flood the
    // output with lines.
    const int64_t limit = int64_t(size ? size : 1) * 8;
    int64_t count = 0;
    for (;;) {
        value = int64_t(uint64_t(value) + uint64_t(int64_t(step)));
        // Wraps an unsigned value narrower than the widest type at its own width, so a one-byte
        // 254 stepped by +1 reaches 0 after 255.
        if (masked)
            value = int64_t(uint64_t(value) & mask);
        // The step that lands on 0 is not counted, because the line in progress is already one
        // copy. Value 3 with step -1 passes 2 and 1 and returns 2: three lines in all.
        if (value == 0)
            return count;
        if (++count > limit)
            return -1;
    }
}

// Repeats the template line up to the escape: the line so far is ended and
// expanded again, count times.
void repeat_line(tnode *node, const char *line_start, const char *esc_start, int level, int64_t count)
{
    for (int64_t i = 0; i < count; i++) {
        // Ends the line in progress the way a template newline would, with its pending comment
        // before the line break.
        if (expand_comment) {
            out_printf("\t;%s", expand_comment);
            expand_comment = nullptr;
        }
        out_newline();
        operand_field = false;
        line_kept = false;
        const char *from = line_start;
        if (*from == '\b')
            from++;
        else
            out_putc('\t');
        // Stops just before the repeat escape. Including it would start the repetition again from
        // within each copy. Template text after the escape therefore follows the last copy alone.
        expand_range(node, from, esc_start, level);
    }
}

void stepped_line(tnode *node, tnode *xp, int64_t value, int step, const char *line_start, const char *esc_start,
                  int level)
{
    int64_t count = repeat_count(value, step, xp);
    if (count < 0) {
        // A shift or repeat count beyond the value's width cannot be meant.
        alert_msg_once(712);
        return;
    }
    repeat_line(node, line_start, esc_start, level, count);
}

void write_value(tnode *node, const Escape &e, tnode *xp)
{
    switch (xp->t_op) {
    case REG: out_printf("%s", reg_name(int64_t(xp->t_val))); break;
    case CONST: out_printf("%lld", (long long)xp->t_val); break;
    case FCONST:
        if (e.num == 1)
            out_printf("e%u", fconstIndex(xp));
        else
            out_printf("%#.17g", xp->t_fval);
        break;
    case INASM:
    case LITERAL: out_printf("%s", xp->t_text ? xp->t_text : ""); break;
    case CALL:
    case CALLZAP:
        if (xp->t_funptr)
            out_printf("%s", symCallName(xp->t_funptr));
        break;
    case ID: {
        const symbol *s = xp->t_sym;
        if (!s)
            break;
        const ctype *t = s->s_type ? typeUnqual(s->s_type) : nullptr;
        const bool function = t && t->t_item == T_FTN;
        // An absolute symbol is written as its number, but an absolute function keeps its name.
        if ((s->s_flags & SF_ABSOLUTE) && !function)
            out_printf("%llu", (unsigned long long)s->s_value);
        else if (bound_in_reg(s))
            out_printf("%s", reg_name(int64_t(s->s_reg)));
        else if ((s->s_flags & SF_HELPER) && function)
            out_printf("?%s", symBasename(s));
        else if (!suppress_output && s->s_storage <= 3 && s->s_owner && (s->s_owner->s_track & TR_REENTRANT))
            alert_msg(707);
        else
            out_printf("%s", symBasename(s));
        break;
    }
    default: break;
    }
    // Any part number still pending becomes a byte offset behind the name or value, such as "+1"
    // for the second byte.
    byte_suffix(node, e);
}

void write_part(tnode *node, const Escape &e, tnode *xp)
{
    int k = e.num + zero;
    uint32_t size = node_bytes(node);
    uint64_t mask = size >= 8 || size == 0 ? ~uint64_t(0) : (uint64_t(1) << (8 * size)) - 1;
    // With parts in force, k turns from a part index into a byte index and the mask narrows to one
    // part. A 4-byte 0x12345678 with base 4 and zero 1 gives k 1 and mask 0xFF, so 0x56 is written
    // as 86.
    if (base) {
        uint32_t part = size / uint32_t(base);
        mask = part >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * part)) - 1;
        k *= int(part);
    }
    // Keeps the shifts below under 64 bits; a byte index outside 0 to 7 falls back to the lowest
    // part.
    if (k < 0 || k > 7)
        k = 0;
    clear_counters();
    if (xp->t_op == CALL) {
        out_printf("%lld", (long long)xp->t_val);
        return;
    }
    if (xp->t_op == FCONST) {
        uint32_t fs = node_bytes(xp);
        // Above four bytes the shift and mask are written out as an expression; up to four bytes
        // the bits are computed here.
        if (fs > 4)
            out_printf("(%.17e >> %d) & %lld", xp->t_fval, 8 * k, (long long)mask);
        else
            out_printf("0x%llx", (unsigned long long)((fconst_bits(xp->t_fval, fs) >> (8 * k)) & mask));
        return;
    }
    int64_t v = xp->t_val;
    const uint32_t vs = node_bytes(xp);
    const bool is_signed = xp->t_type && typeArith(xp->t_type) == ARITH_SIGNED;
    // Sign-extends from the value's own size, so parts beyond it repeat the sign: a 2-byte 0xFFFE
    // becomes -2, and its byte 3 is written as 0xFF.
    if (is_signed && vs > 0 && vs < 8) {
        const int shift = int(64 - 8 * vs);
        v = int64_t(uint64_t(v) << shift) >> shift;
    }
    uint64_t shifted = is_signed ? uint64_t(v >> (8 * k)) : uint64_t(v) >> (8 * k);
    write_constant(int64_t(shifted & mask));
}

// "name+" of the function's auto area, for a function that is not reentrant.
void write_autoBase()
{
    if (!cur_function || (cur_function->s_track & TR_REENTRANT))
        return;
    if (const symbol *area = symAutoBase(cur_function))
        out_printf("%s+", symBasename(area));
}

void write_frame(const Escape &e)
{
    write_autoBase();
    // The function's two frame-size fields.
    const int size = cur_function ? int(cur_function->s_autosize + cur_function->s_tempsize) : 0;
    // The '>' form adds the function's frame offset and ignores incstack; the other two move the
    // frame size by the current stack adjustment, down for '<' and up otherwise.
    if (e.mod == '>')
        out_printf("%d", size + (cur_function ? func_frameOffset(cur_function) : 0));
    else if (e.mod == '<')
        out_printf("%d", size - incstack);
    else
        out_printf("%d", size + incstack);
}

void end_line()
{
    if (expand_comment) {
        out_printf("\t;%s", expand_comment);
        expand_comment = nullptr;
    }
}

// After a line end: end of text, a line without a tab, or a tab.
const char *after_lineEnd(const char *p, const char *end)
{
    // No tab is written at the end of the text, so a template ending in a newline leaves no stray
    // indentation. A leading backspace marks a line that starts in column one, such as a label.
    if (p == end || !*p)
        return p;
    if (*p == '\b')
        return p + 1;
    out_putc('\t');
    return p;
}

void expand_range(tnode *node, const char *text, const char *end, int level)
{
    DB_ASSERT(node != nullptr);
    DB_ASSERT(level >= 0);
    if (!node || !text || level < 0)
        return;
    // The check comes before the increment, so this early return leaves nesting balanced.
    if (nesting >= NESTING_MAX) {
        alert_msg_once(712);
        return;
    }
    nesting++;
    const char *p = text;
    const char *line_start = text;
    while (p != end && *p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Bytes above 126 are copied as they are and take no part in the escape syntax.
        if (c > 126) {
            out_putc(c);
            p++;
            continue;
        }
        if (c == '\n' || c == '\r') {
            // Any pending comment must go out before the line break, or it would land on the
            // following line.
            end_line();
            if (nesting == 1)
                expand_lineEnd();
            // A carriage return joins the lines unless Z= kept this one.
            if (c == '\n' || line_kept)
                out_newline();
            else
                out_putc('\r');
            if (c == '\n')
                line_kept = false;
            operand_field = false;
            p = after_lineEnd(p + 1, end);
            line_start = p;
            continue;
        }
        if (c == ' ') {
            // The first blank separates mnemonic from operands and becomes a tab; later blanks
            // stay blanks. The flag is shared with nested operand texts, so a blank inside an
            // operand counts too.
            out_putc(operand_field ? ' ' : '\t');
            operand_field = true;
            p++;
            continue;
        }
        // A semicolon ends the text. Doubled, it writes one semicolon and still ends there; a
        // backquote is how a semicolon is written in mid-text.
        if (c == ';') {
            if (p + 1 != end && p[1] == ';')
                out_putc(';');
            break;
        }
        if (c == '`') {
            out_putc(';');
            p++;
            continue;
        }
        // F is missing from the letters and so prints as itself, like lower-case letters, digits
        // and punctuation.
        if (!std::strchr("ABCDEGHIJKLMNOPQRSTUVWXYZ~", c) || c == 0) {
            out_putc(c);
            p++;
            continue;
        }

        // An escape.
        const char *esc_start = p;
        Escape e;
        e.letter = char(c);
        p++;
        bool alt_form = false;
        if (e.letter == '~' && (*p == 'G' || *p == 'X' || *p == 'Y')) {
            alt_form = true;
            e.letter = *p++;
        }
        (void)alt_form;
        tnode *xp = nullptr;
        int lv = level;
        switch (e.letter) {
        case 'G':
        case 'X':
        case 'Y':
            e.digits = p;
            while (is_digit(*p))
                p++;
            e.digits_end = p;
            read_selector(p, e);
            // The counters stay pending if the selected node does not exist, because
            // write_register is what clears them.
            if (select_node(node, level, e, &xp, &lv))
                write_register(node, e, xp, lv);
            continue;
        case 'L':
        case 'R': {
            e.num = read_number(p);
            read_slash(p, e);
            e.sel = e.letter;
            if (select_node(node, level, e, &xp, &lv))
                operand_text(xp, lv, e.num, false);
            continue;
        }
        case 'J': {
            e.sel = 'J';
            e.path = p;
            while (*p == '0' || *p == '1')
                p++;
            e.path_end = p;
            if (*p == 'N')
                p++;
            if (select_node(node, level, e, &xp, &lv))
                operand_text(xp, lv, 0, false);
            continue;
        }
        case 'U': continue;
        case '~': {
            if (*p == '~') {
                p++;
                continue;
            }
            read_modifier(p, e);
            // The part is added to zero here, and operand_text is then given 0, so the number is
            // not counted twice. Part 9 is passed on unchanged, as it asks for the whole operand.
            const int part = e.num;
            if (part != 9)
                zero = int16_t(zero + part);
            read_selector(p, e);
            // Parts of an indirection turn into byte offsets before its address text is expanded:
            // part 1 of 2 in a 4-byte value becomes offset 2 with base 0.
            if (node->t_op == STAR && base) {
                const int nsize = int(node_bytes(node));
                DB_ASSERT(base <= nsize && nsize % base == 0);
                zero = int16_t(int(zero) * nsize / base);
                base = 0;
            }
            if (e.sel == 'N' || e.sel == 0) {
                operand_text(node, level, part == 9 ? 9 : 0, e.keep);
            } else if (select_node(node, level, e, &xp, &lv)) {
                operand_text(xp, lv, part == 9 ? 9 : 0, e.keep);
            }
            continue;
        }
        default: break;
        }

        read_modifier(p, e);
        // D and H take no selector; DD and HH are their silent forms.
        bool silent = false;
        if (e.letter == 'D' || e.letter == 'H') {
            if (*p == e.letter) {
                silent = true;
                p++;
            }
        } else {
            read_selector(p, e);
        }
        if (!select_node(node, level, e, &xp, &lv)) {
            DB_ASSERT(xp != nullptr);
            continue;
        }
        char buf[64];
        switch (e.letter) {
        case 'A': out_printf("%s", arith_prefix(xp)); break;
        case 'B':
            if (e.mod == '-')
                stepped_line(node, xp, int64_t(nodeStride(xp)) + zero, -1, line_start, esc_start, level);
            else
                out_printf("%llu", (unsigned long long)nodeStride(xp));
            break;
        case 'C':
            // Three meanings by node: the bit position of a bit field, the frame address of a
            // local variable held in memory, or, for other nodes, a byte index moved into zero for
            // the escapes that follow.
            if (xp->t_op == BITFIELD && xp->t_bitmemb) {
                out_printf("%d", int(xp->t_bitmemb->s_bitoffset));
            } else if (xp->t_op == ID && xp->t_sym &&
                       (xp->t_sym->s_storage == STG_PARAM || xp->t_sym->s_storage == STG_AUTO) &&
                       !bound_in_reg(xp->t_sym)) {
                const int fo = frame_offset(xp->t_sym);
                // The offset is signed: parameters lie below the frame.
                const int own = int16_t(xp->t_sym->s_offset);
                out_printf("(%d)+%lld", fo, (long long)own);
                // Computed before byte_suffix, which clears the counters it depends on. With frame
                // offset 6, own offset -4 and part offset 1, the text is "(6)+-4+1" and the hook
                // receives 3.
                const int off = (e.num + zero) * (base ? int(node_bytes(node)) / base : 1);
                byte_suffix(node, e);
                expand_hook(fo + own + off);
            } else {
                zero = int16_t(zero + const_bitByte(xp));
                if (!base)
                    base = int16_t(node_bytes(xp));
            }
            break;
        case 'D':
            if (!silent)
                out_printf("%d", scaled_zero(node));
            else
                zero = int16_t(scaled_zero(node));
            if (!e.keep || silent)
                clear_counters();
            break;
        case 'E': {
            int result = do_extraspecial(xp, e.num, zero, lv);
            // The target's result becomes the new zero, so an extraspecial can choose the part for
            // later escapes; a result of 0 also drops the part count.
            zero = int16_t(result);
            if (result == 0)
                base = 0;
            break;
        }
        case 'H':
            if (!silent)
                out_printf("%s", half_prefix(node, e.num + zero, base ? base : 1));
            clear_counters();
            break;
        case 'I':
            if (e.sel && e.sel != 'N') {
                alert_msg(705, e.sel);
                break;
            }
            // These adjustments happen even while output is suppressed, so that incstack follows
            // pushes and pops in such a pass too; just the frame text is held back.
            if (e.mod == '-') {
                incstack = int16_t(incstack - int(node_bytes(node)));
            } else if (e.mod == '+') {
                // Excluding modifiers matters here: "I<" has num 1 from its run length and must
                // reach write_frame, not change incstack.
                incstack = int16_t(incstack + int(node_bytes(node)));
            } else if (e.num && e.mod == 0) {
                incstack = int16_t(incstack + e.num);
            } else if (!suppress_output) {
                write_frame(e);
            }
            break;
        case 'K':
        case 'M': break;
        case 'N': out_printf("%s", node_labelText(xp).c_str()); break;
        case 'O':
            // A switch node hands over to the switch generator, which produces its code; other
            // operators write their mnemonic stem.
            if (xp->t_op == SWITCH)
                switchGenerate(xp);
            else if (xp->t_op < TREEOP_COUNT && treeop_stem[xp->t_op])
                out_printf("%s", treeop_stem[xp->t_op]);
            break;
        case 'P': out_printf("%s", putwsize(nodeStride(xp), e.num)); break;
        case 'Q': {
            // The stem table is the fallback when there is no special mnemonic for this operator
            // and operand.
            const char *m = rmw_mnemonic(xp->t_op, xp, e.num);
            if (!m && xp->t_op < TREEOP_COUNT)
                m = treeop_stem[xp->t_op];
            if (m)
                out_printf("%s", m);
            break;
        }
        case 'S': write_value(node, e, xp); break;
        case 'T':
            if (xp->t_op == BITFIELD && xp->t_bitmemb) {
                out_printf("%d", int(xp->t_bitmemb->s_bitwidth));
            } else {
                uint64_t v = uint64_t(xp->t_val);
                uint32_t b = constLog2(v, xp);
                // If the constant is not a power of two, its complement is tried, which serves
                // masks with one bit clear. An unsigned one-byte 0xF7 inverts and masks to 8,
                // giving bit 3. constLog2 counts from 1 and uses 0 for no match, hence the
                // subtraction when writing.
                if (!b) {
                    v = ~v;
                    const uint32_t vs = node_bytes(xp);
                    if (xp->t_type && typeArith(xp->t_type) == ARITH_UNSIGNED && vs < 8)
                        v &= (uint64_t(1) << (8 * vs)) - 1;
                    b = constLog2(v, xp);
                }
                out_printf("%d", int(b) - 1);
            }
            break;
        case 'V':
            if (e.mod == '+' || e.mod == '-') {
                const int step = e.mod == '+' ? 1 : -1;
                // On a call, the signed V moves the stack adjustment by the call's value and
                // writes nothing; on other nodes it repeats the current line.
                if (xp->t_op == CALL) {
                    incstack = int16_t(incstack + step * int(xp->t_val));
                } else {
                    int64_t v = xp->t_op == BITFIELD && xp->t_bitmemb ? int64_t(xp->t_bitmemb->s_bitoffset)
                                                                      : xp->t_val;
                    stepped_line(node, xp, v + zero, step, line_start, esc_start, level);
                }
            } else {
                write_part(node, e, xp);
            }
            break;
        case 'W': out_printf("%s", putwsize(node_bytes(xp), e.num)); break;
        case 'Z':
            if (e.mod == '=') {
                if (e.num < 0) {
                    clear_counters();
                } else if (e.num == zero) {
                    // A matching line is kept and its carriage returns now end lines. With zero 1,
                    // a line opening with "Z=0" is skipped and one opening with "Z=1" is written.
                    line_kept = true;
                } else {
                    // Skipping runs to a newline or semicolon, not to a carriage return, so lines
                    // joined by carriage returns are kept or dropped as a group.
                    while (p != end && *p && *p != '\n' && *p != ';')
                        p++;
                    if (p != end && *p == '\n')
                        p++;
                }
            } else if (e.mod == '+') {
                const char *q = p;
                while (q != end && *q && *q != '\n' && *q != ';')
                    q++;
                // The rest of the line is saved unexpanded, with its node and level, so its
                // escapes are resolved at the time Z- asks for it.
                dest_text.assign(p, size_t(q - p));
                dest_node = node;
                dest_level = level;
                p = q;
            } else if (e.mod == '-') {
                if (dest_node) {
                    const int16_t sz = zero, sb = base;
                    if (e.keep)
                        clear_counters();
                    // Expands a copy, since a Z+ inside the text would overwrite dest_text while
                    // it is being read.
                    const std::string text_copy = dest_text;
                    expand_range(dest_node, text_copy.c_str(), nullptr, dest_level);
                    if (e.keep) {
                        zero = sz;
                        base = sb;
                    }
                }
            } else {
                const uint64_t size = e.sel == 'S' && xp->t_type ? typeSize(xp->t_type) : node_bytes(xp);
                std::snprintf(buf, sizeof buf, "%llu", (unsigned long long)size);
                out_printf("%s", buf);
            }
            break;
        default: break;
        }
    }
    // Reached at the end of the text or at a semicolon; nested operand texts skip the hook because
    // their line is still being built.
    if (nesting == 1)
        expand_lineEnd();
    nesting--;
}

} // namespace

// The expander gives nodes their local label numbers.
std::string node_labelText(tnode *node)
{
    // The number is allotted on first use and stays on the node, so a jump and its target get the
    // same label whichever is written first.
    if (!node->t_label)
        node->t_label = labelNew();
    char buf[48];
    uint32_t level = levelOfMask(cur_intlevel);
    // Above level 1 the level is appended, so label 12 at level 2 reads "12_2" and stays distinct
    // from the plain "12".
    if (level > 1)
        std::snprintf(buf, sizeof buf, "%" PRIu32 "_%u", node->t_label, level);
    else
        std::snprintf(buf, sizeof buf, "%" PRIu32, node->t_label);
    return buf;
}

void expand(tnode *node, const char *text, int level)
{
    expand_range(node, text, nullptr, level);
}

void expand_reset(void)
{
    // Leaves operand_field and the text stored by Z+ alone; the former has its own reset below.
    clear_counters();
    line_kept = false;
}

void expand_clearOperandField(void) { operand_field = false; }

// With expand_base, lets code outside the expander see which part is pending in the middle of a
// template.
int16_t expand_zero(void) { return zero; }
int16_t expand_base(void) { return base; }

void emit_regName(uint32_t reg) { out_printf("%s", reg_name(int64_t(reg))); }

void emit_tempOffset(uint32_t temp)
{
    write_autoBase();
    // Temporaries are numbered from TEMP_BASE, so the difference is the offset: TEMP_BASE + 3
    // writes 3, after the auto area's name where write_autoBase supplies one.
    out_printf("%d", int(temp) - int(TEMP_BASE));
}
