// Regenerates assembly text from the statement lists, symbols and psects, so
// that the output can be assembled again.
#include "assembler/emasm.h"

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/alert.h"
#include "assembler/expr.h"
#include "assembler/input.h"
#include "assembler/ops.h"
#include "assembler/options.h"
#include "assembler/parser.h"
#include "assembler/passes.h"
#include "support/set.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/vector.h"

namespace {

// Working state of the text writer. Text collects in line until flush sends it out, while result
// keeps a copy of the last statement for emasm's caller. last_file and last_line hold the position
// last announced, so that file and line directives appear only on a change.
struct emasm_state {
    std::string line;
    std::string result;
    const char *last_file = nullptr;
    uint64_t last_line = 0;
    vector *carried = nullptr;    // comments of a label that was left out
    bool listing = false;         // lines go to the listing, statements are encoded for it
};
emasm_state E;
// Kept outside emasm_state, so emasm_reset does not remove the callback.
emasm_list_line_fn list_line_fn = nullptr;

void put(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends formatted text to E.line; nothing reaches the output before flush. A formatting error
// appends nothing.
void put(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char small[256];
    va_list copy;
    // The first vsnprintf uses up its argument list, so it works on the copy and ap stays usable
    // for a second pass.
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n >= 0 && (size_t)n < sizeof small) {
        E.line.append(small, (size_t)n);
    } else if (n >= 0) {
        // Up to 255 characters fit the small buffer with the terminator. Longer text is formatted
        // again into a buffer of exactly n + 1 bytes, and the terminator is not appended.
        std::string big((size_t)n + 1, '\0');
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        E.line.append(big.data(), (size_t)n);
    }
    va_end(ap);
}

// Sends the collected text out and empties the buffer. While a listing is made and a callback is
// set, the text goes there; otherwise it goes to standard output.
void flush()
{
    if (E.listing && list_line_fn) {
        size_t from = 0;
        while (from < E.line.size()) {
            size_t nl = E.line.find('\n', from);
            // The callback gets one line per call with its newline included; a last piece without
            // a newline is passed as it is.
            size_t to = nl == std::string::npos ? E.line.size() : nl + 1;
            list_line_fn(E.line.substr(from, to - from).c_str());
            from = to;
        }
    } else {
        std::fwrite(E.line.data(), 1, E.line.size(), stdout);
    }
    E.line.clear();
}

// Hexadecimal output shows the 64-bit pattern, so -1 becomes $FFFFFFFFFFFFFFFF, while decimal
// output keeps the sign.
void put_number(int64_t n)
{
    if (asm_opt.hex_output)
        put("$%llX", (unsigned long long)n);
    else
        put("%lld", (long long)n);
}

const char *symbol_name(const asm_sym *s) { return s->name ? s->name : "L0"; }

// No newline is added here, so a comment's line ending has to be part of its string. Printing
// through "%s" keeps percent signs in the text from being read as formats.
void put_comments(vector *c)
{
    for (uint32_t i = 0; i < vec_size(c); ++i)
        put("%s", static_cast<const char *>(vec_get(c, i)));
}

// A symbol needs brackets when it prints as more than a name: with an offset, or as an equate,
// whose value is written in its place. Without them b+2 as the right side of a product would read
// as a*b+2.
bool needs_brackets(const asm_value *v)
{
    if (value_is_const(v))
        return false;
    if (v->v_rtype == VK_SYMBOL)
        return v->v_offs != 0 || (v->v_ref && (v->v_ref->flags & SYM_EQU));
    return true;
}

// Writes one side of an operator. An absent operand is written as 0.
void put_sub(const asm_value *v)
{
    if (!v) {
        put("0");
        return;
    }
    bool br = needs_brackets(v);
    if (br)
        put("(");
    emasm_operand(v);
    if (br)
        put(")");
}

const char *mnemonic(uint32_t token, uint32_t word)
{
    const char *n = ops_name_of((int)token, word);
    return n ? n : "?";
}

// Indexed operands take no access suffix. Slot values other than 276 and 277 print nothing, which
// leaves the choice open in the text.
void put_access(const asm_stmt *s)
{
    if (s->op_flags & SF_INDEXED)
        return;
    if (s->op_arg1.access == 276)
        put(",b");
    else if (s->op_arg1.access == 277)
        put(",c");
}

void put_file_operand(const asm_stmt *s)
{
    bool idx = (s->op_flags & SF_INDEXED) != 0;
    if (idx)
        put("[");
    emasm_addr_operand(&s->op_arg1);
    if (idx)
        put("]");
}

// Applies to labels whose refcount is exactly 1 and only in the normal mode; the other modes print
// them.
bool label_left_out(const asm_stmt *s, int mode)
{
    return s->op_type == 421 && mode == EMASM_NORMAL && s->op_label && s->op_label->refcount == 1;
}

// Appends the statement without its comments or newline to E.line, choosing the syntax by op_type.
// Leaving the buffer empty is a valid result: emasm then writes no line and hands the comments on.
void statement_text(asm_stmt *s, int mode)
{
    uint32_t t = s->op_type;
    uint32_t code = s->op_code;
    switch (t) {
    case 258: case 265: case 266: case 267: case 282: case 283: case 284: case 285:
        put("\t%s\t", mnemonic(t, code));
        put_file_operand(s);
        put(s->op_dest == 353 ? ",w" : ",f");
        put_access(s);
        break;
    case 286: case 287: case 360: case 361:
        put("\t%s\t", mnemonic(t, code));
        put_file_operand(s);
        put_access(s);
        break;
    case 259: case 281:
        put("\t%s\t", mnemonic(t, code));
        if (s->op_flags & SF_INDEXED) {
            put_file_operand(s);
            put(",");
            emasm_addr_operand(&s->op_arg2);
            break;
        }
        emasm_addr_operand(&s->op_arg1);
        // "f, b, bit" keeps the written form: its access slot holds neither
        // the banked nor the access word
        put(s->op_arg1.access == 0 ? ",b," : ",");
        emasm_addr_operand(&s->op_arg2);
        put_access(s);
        break;
    case 262: {
        put("\t%s\t", code == 1 ? "db" : code == 2 ? "dw" : "ddw");
        for (asm_data *d = s->op_data; d; d = d->next) {
            emasm_operand(&d->value);
            if (d->next)
                put(",");
        }
        break;
    }
    case 268: case 269: case 271:
        put("\t%s\t", mnemonic(t, code));
        emasm_addr_operand(&s->op_arg1);
        put(",");
        emasm_addr_operand(&s->op_arg2);
        break;
    case 270: case 272: case 333: case 363: case 364:
        put("\t%s\t", code == 0 && t == 333 ? "nop" : mnemonic(t, code));
        break;
    // Bits 4 and 5 of the code carry the first operand, so they are masked off for the name lookup
    // and printed as a number: a code with 0x20 set and 0x10 clear prints 2.
    case 273:
        put("\t%s\t%u,", mnemonic(t, code & ~0x30u), (code >> 4) & 3);
        emasm_addr_operand(&s->op_arg2);
        break;
    case 274: case 275: case 280: case 288: case 292: case 326: case 330: case 331: case 337: case 338:
    case 365:
        put("\t%s\t", mnemonic(t, code));
        emasm_addr_operand(&s->op_arg1);
        break;
    case 289: case 290:
        put("\t%s\t[", mnemonic(t, code));
        emasm_addr_operand(&s->op_arg1);
        put("],");
        emasm_addr_operand(&s->op_arg2);
        break;
    case 291:
        put("\t%s\t[", mnemonic(t, code));
        emasm_addr_operand(&s->op_arg1);
        put("],[");
        emasm_addr_operand(&s->op_arg2);
        put("]");
        break;
    case 293: case 315: case 299:
        put("\t%s\t", t == 293 ? "ds" : t == 315 ? "if" : "elsif");
        emasm_addr_operand(&s->op_arg1);
        break;
    case 294: put("\tdabs\t"); break;
    case 295: put("\telse"); break;
    case 296: put("\tendif"); break;
    case 297: case 300: case 316: case 351: case 352: break;
    case 324: put("\t%s \"%s\"", code ? "error" : "messg", s->op_str ? s->op_str : ""); break;
    case 325: put("\tgoto\t"), emasm_addr_operand(&s->op_arg1); break;
    // The lowest bit only selects the "f" operand, so it is removed before the mnemonic is looked
    // up. The next case does the same with bit 0x100.
    case 328:
        put("\t%s\t", mnemonic(t, code & ~1u));
        if (code & 1)
            put("\tf");
        break;
    case 329:
        put("\t%s\t", mnemonic(t, code & ~0x100u));
        emasm_addr_operand(&s->op_arg1);
        if (code & 0x100)
            put(",f");
        break;
    case 339: put("\torg\t%llu", (unsigned long long)s->op_num); break;
    case 348:
        put("%s\tset\t", s->op_label ? symbol_name(s->op_label) : "");
        emasm_operand(&s->op_arg2.value);
        break;
    case 362: put("\ttrap"); break;
    // The low two bits pick the pointer form, 0 to 3 for *, *+, *- and +*. They are masked off
    // first because the lookup uses the code without them.
    case 380: {
        static const char *const MODES[] = {"\t*", "\t*+", "\t*-", "\t+*"};
        put("\t%s\t%s", mnemonic(t, code & ~3u), MODES[code & 3]);
        break;
    }
    case 395: put("\talign\t%lld", (long long)s->op_num); break;
    case 416: put("%llu:", (unsigned long long)s->op_tnum); break;
    case 421: {
        asm_sym *l = s->op_label;
        put("%s:", l ? symbol_name(l) : "L0");
        if (mode == EMASM_REFCOUNTS)
            put("\t\t;refcnt %d", l ? l->refcount : 0);
        if (mode == EMASM_ABSTRACTION)
            return;
        // A global label is followed by a callstack line. The depth comes from the statement after
        // the label, or from the label itself when it ends the list, where the next op_type is 0.
        if (l && (l->flags & SYM_GLOBAL)) {
            asm_stmt *next = s->op_next;
            put("\n\tcallstack %u", next && next->op_type ? next->op_depth : s->op_depth);
        }
        break;
    }
    // Message 810 is given and nothing is appended, so emasm treats the statement as empty.
    default: {
        const char *n = ops_name_of((int)t, code);
        alert_msg(810, n ? n : "?");
        break;
    }
    }
}

}  // namespace

// Writes simple values itself and leaves operators to emasm_expr, which comes back here for each
// side through put_sub. The recursion therefore follows the expression tree.
void emasm_operand(const asm_value *v)
{
    switch (v->v_rtype) {
    case VK_ABS:
    case VK_CONST: put_number(v->v_offs); return;
    case VK_SYMBOL: {
        const asm_sym *s = v->v_ref;
        // An equate is replaced by its value, except one defined as itself, which would recurse
        // without end. If x equates to a+2, the operand x+1 is written as (a+2)+1 in decimal
        // output.
        if (s && (s->flags & SYM_EQU) && !(s->value.v_rtype == VK_SYMBOL && s->value.v_ref == s)) {
            emasm_expr(&s->value);
        } else {
            put("%s", s ? symbol_name(s) : "L0");
        }
        if (v->v_offs) {
            put("+");
            put_number(v->v_offs);
        }
        return;
    }
    case VK_FLOAT: put("%.17g", v->v_float); return;
    case VK_FWDREF: put("%lluf", (unsigned long long)v->v_offs); return;
    case VK_BACKREF: put("%llub", (unsigned long long)v->v_offs); return;
    // Printable runs are quoted; quotes, backslashes and unprintable bytes are written as decimal
    // numbers between them. The text a"b becomes "a",34,"b". Bytes are read as unsigned because
    // isprint does not accept negative values other than EOF.
    case VK_STRING: {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(v->v_str ? v->v_str : "");
        bool first = true;
        while (*p) {
            if (!first)
                put(",");
            first = false;
            if (std::isprint(*p) && *p != '"' && *p != '\\') {
                const unsigned char *q = p;
                while (*q && std::isprint(*q) && *q != '"' && *q != '\\')
                    ++q;
                put("\"%.*s\"", (int)(q - p), reinterpret_cast<const char *>(p));
                p = q;
            } else {
                put("%d", *p++);
            }
        }
        return;
    }
    default: emasm_expr(v); return;
    }
}

// Writes a node by its kind. An operator node with an offset is bracketed as a whole, so the
// offset applies to the result: a*b with offset 4 is written as (a*b+4).
void emasm_expr(const asm_value *v)
{
    bool offs = v->v_offs != 0;
    uint8_t k = v->v_rtype;
    if (offs)
        put("(");
    if (value_is_const(v)) {
        // the offset follows as for every node: "(0+5)"
        put("0");
    } else if (expr_is_unary(k)) {
        put("%s", expr_op_name(k));
        put_sub(v->v_left);
    } else if (expr_is_binary(k)) {
        put_sub(v->v_left);
        put("%s", expr_op_name(k));
        put_sub(v->v_right);
    } else if (k == VK_DEFINED) {
        put("defined \"%s\" ", v->v_str ? v->v_str : "");
    } else if (k == VK_SYMBOL) {
        put("%s", v->v_ref ? symbol_name(v->v_ref) : "L0");
    } else if (k == VK_HERE) {
        put("$");
    } else if (k == VK_PSECT || k == (VK_PSECT | VK_SEG) || k == (VK_SYMBOL | VK_SEG)) {
        // a segment prints as the operator that made it, so the text reads back
        if (k & VK_SEG)
            put("seg ");
        put("%s", v->v_ref && v->v_ref->name ? v->v_ref->name : "");
    } else if (k == VK_FWDREF || k == VK_BACKREF || k == VK_FLOAT || k == VK_STRING) {
        asm_value plain = *v;
        plain.v_offs = k == VK_FWDREF || k == VK_BACKREF ? v->v_offs : 0;
        emasm_operand(&plain);
        offs = offs && k != VK_FWDREF && k != VK_BACKREF;
    }
    if (offs) {
        put("+");
        put_number(v->v_offs);
        put(")");
    }
}

// Mode 0 means no operand and prints nothing. Only mode 2 looks for a register name; modes 1, 3
// and 4 print the value as it stands.
void emasm_addr_operand(const asm_operand *op)
{
    switch (op->mode) {
    case 0: return;
    case 1: case 3: case 4: emasm_operand(&op->value); return;
    case 2: {
        // a name defined after its use is known by now
        asm_value v;
        // Evaluation works on a copy, so the statement keeps its expression and can still be
        // written in its original form when no register matches.
        copyexpr(&v, &op->value);
        eval_expr(&v);
        // Negative values are kept out because the cast would turn them into large addresses: -1
        // would be looked up as 0xFFFFFFFF.
        if (value_is_const(&v) && v.v_offs >= 0)
            if (const char *n = sfr_name((uint32_t)v.v_offs)) {
                put("%s", n);
                return;
            }
        emasm_operand(&op->value);
        return;
    }
    default: alert_msg(809, (int)op->mode); return;
    }
}

// Returns the text of one statement with the directives and comments before it. The pointer refers
// to E.result and holds until the next call. E.line is cleared first, so callers must flush
// waiting text beforehand.
const char *emasm(asm_stmt *s, int mode)
{
    E.line.clear();
    statement_text(s, mode);
    std::string body;
    // The statement is formatted first and set aside: whether it is empty decides if anything is
    // written, and its directives and comments have to come before it.
    body.swap(E.line);
    if (body.empty() || label_left_out(s, mode)) {
        // its comments go with the next statement written
        if (s->op_comment) {
            if (!E.carried)
                E.carried = VEC_CREATE();
            vec_appendAll(E.carried, s->op_comment);
        }
        E.result.clear();
        return E.result.c_str();
    }
    if (asm_opt.assembly_output && mode != EMASM_ABSTRACTION) {
        // The C source position is preferred when the statement has one; otherwise the assembly
        // position is used.
        const char *file = s->op_cline && s->op_cfile ? s->op_cfile : s->op_file;
        uint64_t line = s->op_cline ? s->op_cline : s->op_line;
        // Pointers are compared, not the text, so an equal name stored elsewhere produces another
        // file directive.
        if (file && file != E.last_file) {
            put("\tfile\t\"%s\"\n", file);
            E.last_file = file;
            // Line numbers start over with a new file; the zero makes the next test write a line
            // directive even when the number equals the previous file's.
            E.last_line = 0;
        }
        if (line != E.last_line) {
            put("\tline\t%llu\n", (unsigned long long)line);
            E.last_line = line;
        }
    }
    // Comments of statements left out earlier come before this statement's own, which keeps the
    // source order.
    if (E.carried) {
        put_comments(E.carried);
        E.carried = nullptr;
    }
    put_comments(s->op_comment);
    if (E.listing) {
        // the statement's code belongs on its own line, not on the comment
        // lines before it
        flush();
        emobj(s, 1);
    }
    E.line += body;
    // Trailing text includes the notes that rewrite_compat_operands stores in op_text, such as ";#
    // assembler added low".
    if (mode != EMASM_ABSTRACTION && s->op_text && *s->op_text)
        put("\t%s", s->op_text);
    put("\n");
    // Copied, so the returned text survives the flush that empties E.line.
    E.result = E.line;
    return E.result.c_str();
}

void emasm_psect_body(asm_sym *psect, int mode)
{
    asm_psect *p = psect->s_psect.record;
    if (psect_is_empty(p))
        return;
    // Whatever is still waiting must go out now, because emasm clears the buffer before its first
    // statement.
    flush();
    if (psect != sym_unnamed_psect()) {
        put_comments(psect->s_psect.comments);
        put("\n\tpsect\t%s\n", psect->name);
        flush();
    }
    for (asm_stmt *s = psect_first(p); s->op_type; s = s->op_next) {
        // resolve_conditionals flags the statements of branches not taken; they remain in the list
        // but are not written.
        if (s->op_flags & SF_SKIPPED)
            continue;
        emasm(s, mode);
        flush();
    }
}

// Writes the header, the statements of the unnamed psect, the declarations of the named psects
// with their attributes, the dabs lines, the bodies and finally the register equates. The bodies
// can then switch to a psect by name alone. A nonzero listing sends the output through flush to
// the listing callback.
void emasm_psects(int listing)
{
    E.listing = listing != 0;
    const asm_parse_info *info = parse_info();
    const char *dev = chip_name();
    if (!asm_opt.device) {
        alert_msg_once(814);
        dev = "none";
    }
    put("\tprocessor\t%s\n", dev);
    if (info->has_fnconf)
        put("\tfnconf\t%s,%s,%s,%u\n", info->fnconf[0], info->fnconf[1], info->fnconf[2], info->fnconf_size);
    if (info->form_length)
        put("\tpagelength %d\n", info->form_length);
    if (info->page_width)
        put("\tpagewidth %d\n", info->page_width);
    flush();
    // statements outside every psect come first: no directive can switch
    // back to the unnamed psect once a named one is current
    emasm_psect_body(sym_unnamed_psect(), EMASM_NORMAL);
    vector *psects = sym_psects();
    for (uint32_t i = 0; i < vec_size(psects); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(psects, i));
        if (p == sym_unnamed_psect())
            continue;
        const asm_psect_part &pp = p->s_psect;
        put("\tpsect\t%s", p->name);
        put((p->flags & SYM_GLOBAL) ? ",global" : ",local");
        if (p->flags & SYM_NOTE) put(",note");
        if (p->flags & SYM_ABS) put(",abs");
        if (p->flags & SYM_OVRLD) put(",ovrld");
        if (p->flags & SYM_BIT) put(",bit");
        if (p->flags & SYM_COMMON) put(",common");
        // Attributes that are zero or null are omitted from the declaration.
        if (pp.size) put(",size=%llu", (unsigned long long)pp.size);
        if (pp.reloc) put(",reloc=%llu", (unsigned long long)pp.reloc);
        if (pp.cls) put(",class=%s", pp.cls->name);
        if (pp.with) put(",with=%s", pp.with->name);
        if (pp.p_space) put(",space=%u", pp.p_space);
        if (pp.delta) put(",delta=%u", pp.delta);
        if (pp.lowdata) put(",lowdata");
        if (pp.noexec) put(",noexec");
        if (pp.keep) put(",keep");
        if (pp.inline_attr) put(",inline");
        if (pp.group) put(",group=%u", pp.group);
        if (pp.optim & 0x100) put(",minvqm");
        if (pp.optim & 0x200) put(",codecov");
        // Bit 0x01 says that an optim list was given. Each word brings its colon and the last one
        // is cut off, so 0x31 gives "pa:jump"; with no other listed bit set the list is empty.
        if (pp.optim & 0x01) {
            std::string words;
            static const struct { uint32_t bit; const char *name; } OPT[] = {
                {0x08, "inline:"}, {0x10, "pa:"}, {0x20, "jump:"}, {0x40, "peep:"}, {0x80, "remove:"}, {0x200, "codecov:"}};
            for (const auto &o : OPT)
                if (pp.optim & o.bit)
                    words += o.name;
            if (!words.empty())
                words.pop_back();
            put(",optim=%s", words.c_str());
        }
        put("\n");
    }
    for (uint32_t i = 0; i < vec_size(info->dabs); ++i) {
        const asm_dabs *d = static_cast<const asm_dabs *>(vec_get(info->dabs, i));
        put("\tdabs\t%u,0x%llX,%llu", d->space, (unsigned long long)d->address, (unsigned long long)d->size);
        if (d->name)
            put(",%s", d->name->name);
        put("\n");
    }
    flush();
    for (uint32_t i = 0; i < vec_size(psects); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(psects, i));
        if (p != sym_unnamed_psect())
            emasm_psect_body(p, EMASM_NORMAL);
    }
    // Operands were written with register names where an address matched, so these equates give
    // the names their values when the text is assembled again.
    for (uint32_t code = 1; code <= SFR_COUNT; ++code) {
        uint32_t addr = sfr_address(code);
        if (const char *n = sfr_name(addr)) {
            put("%s\tequ\t0x%llX\n", n, (unsigned long long)addr);
            flush();
        }
    }
    // Later flushes go to standard output again.
    E.listing = false;
}

// Writes the symbol declarations and function information in two passes over the sorted symbols:
// the first settles the reference counts, the second prints by them.
void emasm_fninfo(void)
{
    size_t count = 0;
    asm_sym **all = sym_sort(&count);
    for (size_t i = 0; i < count; ++i) {
        asm_sym *s = all[i];
        // References to an equate also count for the symbol it stands for: an equate used twice
        // raises an unused target from 0 to 2, so the target is declared too. The symbol itself is
        // changed, so a second call would add the counts again.
        if ((s->flags & SYM_EQU) && s->value.v_rtype == VK_SYMBOL && s->value.v_ref && s->value.v_ref != s)
            s->value.v_ref->refcount = (int16_t)(s->value.v_ref->refcount + s->refcount);
    }
    for (size_t i = 0; i < count; ++i) {
        asm_sym *s = all[i];
        // Only the listed combinations of these flag bits give a declaration. The local ones also
        // need a reference, and a symbol matching neither test skips all the details below.
        uint64_t m = s->flags & 0x19B10;
        if (m == 0x10 || m == 0x210 || m == 0x10000 || m == 0x10010 || m == 0x10200 || m == 0x10210)
            put("\tglobal\t%s\n", s->name);
        else if ((m == 0x800 || m == 0xA00) && s->refcount)
            put("\tlocal\t%s\n", s->name);
        else
            continue;
        // A global symbol gets its details even without references, a local one only when it is
        // used.
        if (s->refcount || (s->flags & SYM_GLOBAL)) {
            if (s->flags & SYM_SIGNAT)
                put("\tsignat\t%s,%u\n", s->name, s->signature);
            if (s->flags & SYM_FNSIZE)
                put("\tFNSIZE\t%s,%u,%u\n", s->name, s->size1, s->size2);
            if (s->flags & SYM_EQU) {
                put("%s\tequ\t", s->name);
                emasm_operand(&s->value);
                put("\n");
            }
            if (s->flags & SYM_FNADDR)
                put("\tFNADDR\t%s\n", s->name);
            if (s->flags & SYM_FNROOT)
                put("\tFNROOT\t%s\n", s->name);
            struct { set *members; const char *word; } lists[] = {
                {s->fncall, "FNCALL"}, {s->fnarg, "FNARG"}, {s->fnbreak, "FNBREAK"}};
            for (auto &l : lists) {
                if (!l.members)
                    continue;
                set_iterBegin(l.members);
                while (set_iterHasNext(l.members)) {
                    // These sets store symbol pointers as integers, hence the cast back; the
                    // fnindir set below holds plain numbers and is printed directly.
                    auto *callee = reinterpret_cast<asm_sym *>((uintptr_t)set_iterNext(l.members));
                    put("\t%s\t%s,%s\n", l.word, s->name, callee->name);
                }
                set_iterEnd(l.members, 0);
            }
            if (s->fnindir) {
                set_iterBegin(s->fnindir);
                while (set_iterHasNext(s->fnindir))
                    put("\tFNINDIR\t%s,%llu\n", s->name, (unsigned long long)set_iterNext(s->fnindir));
                set_iterEnd(s->fnindir, 0);
            }
        }
        flush();
    }
    // The sorted array belongs to this function; the symbols it points to do not and stay alive.
    std::free(all);
    const asm_parse_info *info = parse_info();
    for (uint32_t i = 0; i < vec_size(info->fnalign); ++i) {
        // Each entry is itself a vector of symbols and becomes one FNALIGN line with the names
        // separated by commas.
        vector *names = static_cast<vector *>(vec_get(info->fnalign, i));
        put("\tFNALIGN\t");
        for (uint32_t j = 0; j < vec_size(names); ++j)
            put("%s%s", j ? "," : "", static_cast<asm_sym *>(vec_get(names, j))->name);
        put("\n");
    }
    flush();
}

void emasm_set_list_line(emasm_list_line_fn fn) { list_line_fn = fn; }

// Forgets collected text, carried comments and the last position, so the next program starts with
// fresh file and line directives.
void emasm_reset(void) { E = emasm_state(); }
