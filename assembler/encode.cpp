// Encoding of laid-out statements for the high-end cores. Every word goes
// through one sink: in object mode the object file's add_reloc, in listing
// mode the listing's hook. The form of a branch, jump or call follows the
// size layout gave it, so the bytes always match the addresses.
#include "assembler/encode.h"

#include <algorithm>
#include <vector>


#include "support/alert.h"
#include "assembler/expr.h"
#include "assembler/input.h"
#include "assembler/layout.h"
#include "support/memory.h"
#include "assembler/objfile.h"
#include "assembler/options.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "assembler/tlab.h"

namespace {

constexpr uint32_t TOK_DEST_F = 311;
constexpr uint32_t TOK_ACCESS_BANK = 277;
// The backward direction is passed to `tlab_find` as this value plus one, so the two codes must
// stay adjacent.
constexpr int DIR_FORWARD = 414;
// Bounds how many symbols may be under expansion at once; a symbol met beyond that depth is
// handled as a leaf and stays a reference.
constexpr size_t MAX_ALIAS_DEPTH = 64;

// Borrowed from the caller of `emobj_set_listing_hooks`, not copied, so the table must outlive the
// listing walk.
const emobj_listing_hooks *hooks;

// State kept from one `emobj` call to the next. `psect` and `listing` are compared with the next
// call's to notice a new walk, and the encoders below read `stmt` and `report` from here instead
// of taking them as parameters.
struct encoder {
    asm_stmt *stmt = nullptr;
    asm_sym *psect = nullptr;
    bool listing = false;
    bool report = false;          // object mode reports; listing mode is silent
};
encoder E;

// A missing psect or a delta of 0 counts as 1, so callers can divide by the result.
uint64_t delta_of(const asm_sym *ps) { return ps && ps->s_psect.delta ? ps->s_psect.delta : 1; }

// A value in a psect: a constant when the psect's addresses are final.
asm_value in_psect(asm_sym *ps, int64_t offs)
{
    // `offs` is in addressable units, not bytes: callers divide byte positions by the delta first.
    asm_value v = value_const(offs);
    if (!psect_is_absolute(ps)) {
        v.v_rtype = VK_PSECT;
        v.v_ref = ps;
    }
    return v;
}

// A leaf other than a defined symbol that stands for its value. `here` is
// the byte position `$` stands for.
asm_value resolve_leaf(const asm_value *v, const asm_stmt *at, bool quiet, uint64_t here)
{
    asm_value r = *v;
    switch (v->v_rtype) {
    case VK_SYMBOL: {
        // An undefined or self-valued symbol becomes a constant only with both flags set. The sum
        // is made unsigned so that overflow wraps instead of being undefined.
        const asm_sym *s = v->v_ref;
        if (s && (s->flags & SYM_ABS) && (s->flags & SYM_OVRLD) &&
            ((s->flags & SYM_UNDEFINED) || (s->value.v_rtype == VK_SYMBOL && s->value.v_ref == s)))
            return value_const((int64_t)((uint64_t)s->value.v_offs + (uint64_t)v->v_offs));
        return r;
    }
    case VK_DEFINED:
        eval_expr_node(&r);
        return r;
    case VK_PSECT:
        return psect_is_absolute(v->v_ref) ? value_const(v->v_offs) : r;
    case VK_HERE:
        // Without a statement there is no position to put in, so `$` stays unresolved.
        if (!at || !at->op_psect)
            return r;
        // Bytes become addressable units before the offset is added: at byte 6 with delta 2, `$`+1
        // gives 3 + 1 = 4.
        return in_psect(at->op_psect, (int64_t)(here / delta_of(at->op_psect) + (uint64_t)v->v_offs));
    case VK_FWDREF:
    case VK_BACKREF: {
        // For these two kinds `v_offs` holds the label's number, not an offset. A label that isn't
        // found yields the constant 0xFFFF, so encoding can go on.
        int dir = v->v_rtype == VK_FWDREF ? DIR_FORWARD : DIR_FORWARD + 1;
        asm_stmt *label = at ? tlab_find(at, (uint64_t)v->v_offs, dir, !quiet) : nullptr;
        if (!label || !label->op_psect)
            return value_const(0xFFFF);
        return in_psect(label->op_psect, (int64_t)(label->op_addr / delta_of(label->op_psect)));
    }
    default:
        return r;
    }
}

// Resolves bottom-up without native recursion. A defined symbol stands for
// its value, resolved in turn, except where that value leads back to the
// symbol itself: such a reference stays a reference to the name, as a
// symbol whose value is itself does. The walk is bounded; past the bound
// the rest stays as it is (and is then too complex to write).
asm_value resolve(const asm_value *v, const asm_stmt *at, bool quiet, uint64_t here)
{
    // A frame is seen twice: first to set up its node and push what it depends on, then, with
    // `started` set, to finish the node once those results are in place.
    struct frame {
        const asm_value *src;
        asm_value *out;
        bool started;
        asm_sym *expanding;       // the symbol whose value this frame resolved
    };
    asm_value result{};
    std::vector<frame> stack{{v, &result, false, nullptr}};
    std::vector<const asm_sym *> expanding;
    uint32_t visits = 0;
    while (!stack.empty()) {
        frame &f = stack.back();
        const asm_value *src = f.src;
        asm_value *out = f.out;
        if (f.started) {
            // The symbol's value is already in `out`; the reference's own offset and flags are
            // added on top. A symbol worth 0x20 referenced with offset 3 gives 0x23. Popping
            // `expanding` lets the same symbol be expanded again in a sibling branch.
            if (f.expanding) {
                out->v_offs = (int64_t)((uint64_t)out->v_offs + (uint64_t)src->v_offs);
                out->v_flags |= src->v_flags;
                expanding.pop_back();
            } else {
                eval_expr_node(out);
            }
            stack.pop_back();
            continue;
        }
        f.started = true;
        // Counts nodes on their first visit only. Shared symbols can multiply the work without any
        // cycle, which the check on `expanding` alone would not stop.
        if (++visits > 4 * EXPR_MAX_TERMS) {
            if (!quiet)
                alert_msg_once(806, (unsigned)EXPR_MAX_TERMS);
            *out = *src;
            stack.pop_back();
            continue;
        }
        uint8_t k = src->v_rtype;
        if (expr_is_unary(k) || expr_is_binary(k)) {
            *out = *src;
            // Children get new nodes, so resolving leaves the statement's own tree and the
            // symbols' values unchanged and they can be resolved again from another position.
            asm_value *left = nullptr, *right = nullptr;
            if (src->v_left)
                out->v_left = left = static_cast<asm_value *>(mem_alloc(sizeof(asm_value)));
            if (expr_is_binary(k) && src->v_right)
                out->v_right = right = static_cast<asm_value *>(mem_alloc(sizeof(asm_value)));
            // Right is pushed before left so that left comes off the stack first.
            if (right)
                stack.push_back({src->v_right, right, false, nullptr});
            if (left)
                stack.push_back({src->v_left, left, false, nullptr});
            continue;
        }
        asm_sym *s = k == VK_SYMBOL ? src->v_ref : nullptr;
        // With a = b and b = a, resolving a expands a, then b, then meets a again and leaves it as
        // a reference, which ends the loop.
        bool stands_for_value = s && !(s->flags & SYM_UNDEFINED) &&
                                !(s->value.v_rtype == VK_SYMBOL && s->value.v_ref == s) &&
                                expanding.size() < MAX_ALIAS_DEPTH &&
                                std::find(expanding.begin(), expanding.end(), s) == expanding.end();
        if (!stands_for_value) {
            *out = resolve_leaf(src, at, quiet, here);
            stack.pop_back();
            continue;
        }
        // The count stops at INT16_MAX instead of running past it.
        if (!quiet && s->refcount < INT16_MAX)
            ++s->refcount;
        // Must be set before the push below: growing the vector may move the frames and leave `f`
        // dangling. The symbol's value is resolved straight into this frame's `out`.
        f.expanding = s;
        expanding.push_back(s);
        stack.push_back({&s->value, out, false, nullptr});
    }
    return result;
}

// ------------------------------------------------------------------ values

asm_value op_k(int op, asm_value a, int64_t k)
{
    // `a` is a by-value copy, so the caller's node is not overwritten and one operand can feed
    // several fields.
    asm_value c = value_const(k);
    fold_expr(op, &a, &c);
    return a;
}

asm_value op_v(int op, asm_value a, const asm_value &b)
{
    fold_expr(op, &a, &b);
    return a;
}

// Quiet in listing mode, so a listing walk neither repeats messages nor counts symbol references a
// second time.
asm_value operand(const asm_operand &o) { return resolve_operand(&o.value, E.stmt, !E.report); }

// ------------------------------------------------------------------ output

void put(uint64_t base, const asm_value *v, unsigned nbytes, unsigned width)
{
    // In object mode `p_curr` is not touched here; the position check in `emobj` relies on
    // `add_reloc` having moved it. Note that `add_reloc` takes the byte count before the width,
    // the listing hook the other way round.
    if (!E.listing) {
        add_reloc(base, v, nbytes, width);
        return;
    }
    if (hooks && hooks->code_word)
        hooks->code_word(base, v, width, nbytes);
    E.psect->s_psect.p_curr += nbytes;
}

void word(uint64_t w) { put(w, nullptr, 2, 0); }
void word(uint64_t w, const asm_value &v, unsigned width) { put(w, &v, 2, width); }

// A fresh TEXT record (object) or relocatable-listing section (listing).
void new_section()
{
    if (E.listing) {
        if (hooks && hooks->new_section)
            hooks->new_section();
    } else {
        new_text_record();
    }
}

// Covers constants only, and a failure is just reported: the caller still writes the word.
void range(const asm_value &v, unsigned width, bool is_signed) { check_operand_range(&v, width, is_signed, E.report); }

// ------------------------------------------------------------------ instructions

bool zim18x() { return chip_arch_is(0x100); }

// Bit 8 is set for whatever `op_access` holds other than the access-bank token, so an unset one
// also gives 0x100.
uint64_t access_bit(const asm_stmt *s) { return s->op_access == TOK_ACCESS_BANK ? 0 : 0x100; }

asm_value file_operand(const asm_stmt *s)
{
    asm_value f = operand(s->op_arg1);
    if ((s->op_flags & SF_INDEXED) && value_is_const(&f) && f.v_offs >= 96 && E.report)
        alert_msg_once(2065);
    return f;
}

void enc_file(const asm_stmt *s, bool with_dest)
{
    // The file address fills bits 0 to 7, bit 8 comes from `access_bit` and bit 9 is the
    // destination. Opcode 0x2400 with destination f, no access token and address 0x12 gives
    // 0x2712.
    asm_value f = file_operand(s);
    uint64_t w = s->op_code | access_bit(s);
    if (with_dest && s->op_dest == TOK_DEST_F)
        w |= 0x200;
    word(w, f, 8);
}

void enc_bit(const asm_stmt *s)
{
    asm_value f = file_operand(s);
    asm_value b = operand(s->op_arg2);
    uint64_t w = s->op_code | access_bit(s);
    // A constant bit number goes into the fixed bits 9 to 11, so bit 3 adds 0x600. One out of
    // range is reported and cut to its low three bits: 9 is written as 1.
    if (value_is_const(&b)) {
        if ((b.v_offs < 0 || b.v_offs > 7) && E.report)
            alert_msg(842);
        word(w | (((uint64_t)b.v_offs & 7) << 9), f, 8);
        return;
    }
    // The value is not known yet, so its range check is recorded for later. Bit number and address
    // then share one 12-bit field, in which bit 8 stays 0 because that bit is already fixed in
    // `w`.
    if (E.report) {
        asm_value seven = value_const(7);
        add_range_check(&b, &seven, "bit number");
    }
    asm_value field = op_v(EOP_ADD, op_k(EOP_SHL, op_k(EOP_AND, b, 7), 9), op_k(EOP_AND, f, 255));
    word(w, field, 12);
}

void enc_movff(const asm_stmt *s, bool is_short)
{
    asm_value src = operand(s->op_arg1), dst = operand(s->op_arg2);
    if (is_short) {
        word(0xC000, src, 12);
        word(0xF000, dst, 12);
        return;
    }
    // The long form spreads two 14-bit addresses over three words: the top 4 bits of the source,
    // its low 10 bits with the top 2 of the destination, then the destination's low 12. Source
    // 0x1234 and destination 0x2345 give 0x0064, 0xF8D2, 0xF345.
    word(0x0060, op_k(EOP_SHR, src, 10), 4);
    word(0xF000, op_v(EOP_OR, op_k(EOP_SHL, op_k(EOP_AND, src, 1023), 2), op_k(EOP_AND, op_k(EOP_SHR, dst, 12), 3)),
         12);
    word(0xF000, op_k(EOP_AND, dst, 4095), 12);
}

void enc_lfsr(const asm_stmt *s)
{
    asm_value k = operand(s->op_arg2);
    int shift = zim18x() ? 10 : 8;
    // The register number is taken back out of opcode bits 4 and 5 and joined to the literal's top
    // four bits in one 6-bit field. With shift 8, register 1 and literal 0x123 the words are
    // 0xEE11 and 0xF023.
    int64_t fsr = (s->op_code >> 4) & 3;
    word(0xEE00, op_k(EOP_ADD, op_k(EOP_AND, op_k(EOP_SHR, k, shift), 15), fsr << 4), 6);
    word(0xF000, op_k(EOP_AND, k, (INT64_C(1) << shift) - 1), (unsigned)shift);
}

void enc_addfsr(const asm_stmt *s)
{
    asm_value n = operand(s->op_arg1), k = operand(s->op_arg2);
    // The register must be a constant from 0 to 3; anything else is encoded as 0.
    uint64_t fsr = value_is_const(&n) && n.v_offs >= 0 && n.v_offs <= 3 ? (uint64_t)n.v_offs : 0;
    range(k, 6, false);
    word(s->op_code | (fsr << 6), k, 6);
}

void enc_movsf(const asm_stmt *s)
{
    asm_value src = operand(s->op_arg1), dst = operand(s->op_arg2);
    range(src, 7, false);
    // Masked even after the range message, so an oversized offset cannot spill into neighbouring
    // fields.
    asm_value low7 = op_k(EOP_AND, src, 127);
    switch (s->op_type) {
    case SK_MOVSF:
        word(0xEB00, low7, 7);
        word(0xF000, dst, 12);
        break;
    case SK_MOVSFL:
        word(0x0002);
        // The 7-bit offset sits above destination bits 12 and 13: offset 0x12 and destination
        // 0x2345 give 0xF04A, then 0xF345.
        word(0xF000, op_v(EOP_OR, op_k(EOP_SHL, low7, 2), op_k(EOP_AND, op_k(EOP_SHR, dst, 12), 3)), 9);
        word(0xF000, op_k(EOP_AND, dst, 4095), 12);
        break;
    default:
        range(dst, 7, false);
        word(0xEB80, low7, 7);
        word(0xF000, op_k(EOP_AND, dst, 127), 7);
        break;
    }
}

// The displacement in words of a relative form that must lie in
// [lo, hi]; anything else is message 1223 (and the field is left 0).
int64_t relative_words(const asm_stmt *s, int64_t extra, int64_t lo, int64_t hi)
{
    int64_t d;
    if (branch_displacement(s, &d, !E.report)) {
        // `extra` is the byte distance from the statement's first word to the word holding the
        // branch. With a displacement of 10 and `extra` 2 the field is 4.
        int64_t q = (d - extra) / 2;
        if (q >= lo && q <= hi)
            return q;
    }
    if (E.report)
        alert_msg(1223);
    return 0;
}

void long_target(uint64_t first, const asm_stmt *s)
{
    // The byte address is halved to a word address, low 8 bits in the first word and the rest in
    // the second. With `first` 0xEF00, target 0x12346 gives 0xEFA3, 0xF091.
    asm_value k = operand(s->op_arg1);
    word(first, op_k(EOP_AND, op_k(EOP_SHR, k, 1), 255), 8);
    word(0xF000, op_k(EOP_SHR, k, 9), 12);
}

void enc_branch(const asm_stmt *s)
{
    uint32_t size = s->op_size;
    switch (s->op_type) {
    case SK_BRA:
    case SK_RCALL:
        // The mask turns a negative displacement into two's complement: -3 becomes 0x7FD.
        word(s->op_code | ((uint64_t)relative_words(s, 0, -1024, 1023) & 0x7FF));
        break;
    case SK_BCOND:
        if (size == 2) {
            word(s->op_code | ((uint64_t)relative_words(s, 0, -128, 127) & 0xFF));
        } else if (size == 4) {
            // Out of short reach, the condition is inverted by flipping bit 8 and skips the
            // one-word branch that follows. Opcode 0xE000 with displacement 1000 gives 0xE101,
            // then 0xD1F3, since (1000 - 2) / 2 is 499.
            word((s->op_code ^ 0x0100) | 1);
            word(0xD000 | ((uint64_t)relative_words(s, 2, -1024, 1023) & 0x7FF));
        } else {
            // Same inversion, skipping two words because the long jump takes two.
            word((s->op_code ^ 0x0100) | 2);
            long_target(0xEF00, s);
        }
        break;
    case SK_GOTO:
        if (size == 2)
            word(0xD000 | ((uint64_t)relative_words(s, 0, -1024, 1023) & 0x7FF));
        else
            long_target(0xEF00, s);
        break;
    default:   // call, fcall
        if (size == 2)
            word(0xD800 | ((uint64_t)relative_words(s, 0, -1024, 1023) & 0x7FF));
        else
            long_target(s->op_code, s);
        break;
    }
}

void enc_data(const asm_stmt *s)
{
    // Element sizes other than 2 and 4 are written as single bytes.
    unsigned size = s->op_code == 2 || s->op_code == 4 ? s->op_code : 1;
    unsigned reserved = data_element_bytes(s);
    for (const asm_data *d = s->op_data; d; d = d->next) {
        // `$` in a data list is the element's own position
        asm_value v = resolve(&d->value, s, !E.report, E.psect->s_psect.p_curr);
        put(0, &v, size, size * 8);
        // each element fills the room layout gave it
        for (unsigned i = size; i < reserved; ++i)
            put(0, nullptr, 1, 0);
    }
}

void set_position(uint64_t pos)
{
    // Bytes gathered so far belong to the old position, so they are flushed before `p_curr`
    // changes.
    if (!E.listing)
        flush_text_record();
    E.psect->s_psect.p_curr = pos;
    new_section();
}

void encode(asm_stmt *s)
{
    asm_psect_part &pp = E.psect->s_psect;
    switch (s->op_type) {
    case SK_SUBWF: case SK_MOVF: case SK_SWAPF: case SK_ROT: case SK_SKIPF: case SK_LOGF: case SK_INCF:
    case SK_ADDWF:
        enc_file(s, true);
        break;
    case SK_MULWF: case SK_CPFS: case SK_MOVWF: case SK_CLRF: enc_file(s, false); break;
    case SK_BITOP: case SK_BTFSC: enc_bit(s); break;
    // Layout's size picks the form: 4 bytes for the two-word one, otherwise three words.
    case SK_MOVFF: enc_movff(s, s->op_size == 4); break;
    case SK_MOVFFL: enc_movff(s, false); break;
    case SK_CALLW: case SK_PUSH: case SK_RETURN: case SK_TRET: case SK_DEBUG: case SK_TBL: case SK_TBL2:
    case SK_TBLX:
        word(s->op_code);
        break;
    case SK_ADDFSR: enc_addfsr(s); break;
    case SK_LFSR: enc_lfsr(s); break;
    case SK_LITOP: case SK_RETLW: case SK_MOVLW: word(s->op_code, operand(s->op_arg1), 8); break;
    case SK_ADDULNK: {
        asm_value k = operand(s->op_arg1);
        range(k, 6, false);
        word(s->op_code, k, 6);
        break;
    }
    case SK_PUSHL: {
        asm_value k = operand(s->op_arg1);
        range(k, 8, false);
        word(s->op_code, k, 8);
        break;
    }
    case SK_MOVSF: case SK_MOVSFL: case SK_MOVSS: enc_movsf(s); break;
    case SK_MOVLB: word(s->op_code, operand(s->op_arg1), zim18x() ? 6 : 4); break;
    // The bank is the address above its low 8 bits: 0x523 gives 0x0105.
    case SK_BANKSEL: word(0x0100, op_k(EOP_SHR, operand(s->op_arg1), 8), zim18x() ? 6 : 4); break;
    case SK_SETCNT: word(s->op_code, operand(s->op_arg1), 6); break;
    case SK_MISC0:
        // The two replacements for 0xFFFF differ in length, 4 bytes against 2, so layout has to
        // size this statement by the same errata bit.
        if (s->op_code != 0xFFFF) {
            word(s->op_code);
        } else if (asm_opt.errata & 0x20000) {
            word(0xF000);
            word(0xF000);
        } else {
            word(0xD000);   // a branch to the next instruction
        }
        break;
    case SK_TRAP: word(chip_arch_is(0x300) ? 0x00C0 : 0x00E0); break;
    case SK_BRA: case SK_RCALL: case SK_BCOND: case SK_GOTO: case SK_CALL: enc_branch(s); break;
    case SK_DATA: enc_data(s); break;
    case SK_DS: {
        asm_value n = operand(s->op_arg1);
        // A count that is not a positive constant reserves nothing, yet a new section still
        // begins. Three units with delta 2 move the position by 6 bytes.
        uint64_t count = value_is_const(&n) && n.v_offs > 0 ? (uint64_t)n.v_offs : 0;
        set_position(pp.p_curr + count * pp.delta);
        break;
    }
    case SK_ALIGN: {
        // zero bytes up to the boundary, several per call in the object
        uint64_t b = s->op_num ? s->op_num : 1;
        // The outer remainder keeps an aligned position from gaining a whole block: with boundary
        // 4, position 6 pads 2 and position 8 pads 0.
        uint64_t pad = (b - pp.p_curr % b) % b;
        for (unsigned n; pad; pad -= n) {
            n = E.listing ? 1 : (unsigned)std::min<uint64_t>(pad, 8);
            put(0, nullptr, n, 0);
        }
        break;
    }
    // Counted from the start of the psect, not from the current position.
    case SK_ORG: set_position(s->op_num * pp.delta); break;
    // Only a condition not yet constant goes into the object, and as written, without passing
    // through `operand`.
    case SK_IF: case SK_ELSIF:
        if (!value_is_const(&s->op_arg1.value) && !E.listing)
            write_cond_expr(&s->op_arg1.value);
        break;
    case SK_MESSG:
        if (E.report)
            alert_msg(s->op_code ? 2067 : 2066, s->op_str ? s->op_str : "");
        break;
    case SK_TLABEL:
        // the object walk checks the labels against layout's; a listing may
        // leave statements out
        if (!E.listing)
            tlab_define(s->op_tnum, s);
        break;
    case SK_LABEL: case SK_EQU: case SK_SET: case SK_DABS: case SK_ELSE: case SK_ENDIF: case SK_ENDM:
    case SK_INCLUDE: case SK_TITLE:
        break;
    default:
        if (E.report)
            alert_msg(812, (unsigned)s->op_type);
        break;
    }
}

}  // namespace

void stmt_message_position(const asm_stmt *s)
{
    // `op_cfile` and `op_cline` take precedence when set. With no file name at all the current
    // file is kept and only the line changes.
    const char *file = s->op_cfile ? s->op_cfile : s->op_file;
    if (file)
        input_set_current_file(file);
    input_set_current_line(s->op_cline ? s->op_cline : s->op_line);
}

asm_value resolve_operand(const asm_value *v, const asm_stmt *at, bool quiet)
{
    // Without a statement `$` stays unresolved and temporary labels become 0xFFFF.
    return resolve(v, at, quiet, at ? at->op_addr : 0);
}

bool check_operand_range(const asm_value *v, unsigned width, bool is_signed, bool report)
{
    // Width 0 means there is no field, and from 64 up the shifts below would be undefined.
    if (!value_is_const(v) || width == 0 || width >= 64)
        return true;
    int64_t x = v->v_offs;
    // For width 6 this accepts -32 to 31 signed and 0 to 63 unsigned.
    bool ok = is_signed ? x >= -(INT64_C(1) << (width - 1)) && x < (INT64_C(1) << (width - 1))
                        : x >= 0 && x < (INT64_C(1) << width);
    if (!ok && report)
        alert_msg_once(1339, width, is_signed ? "signed" : "unsigned");
    return ok;
}

void emobj_set_listing_hooks(const emobj_listing_hooks *h) { hooks = h; }

void emobj(asm_stmt *s, int listing)
{
    if (!s || !s->op_type || !s->op_psect)
        return;
    asm_sym *ps = s->op_psect;
    asm_psect_part &pp = ps->s_psect;
    if (!pp.delta)
        pp.delta = 1;
    // Reaching the first statement again is what reveals a second walk over the same psect in the
    // same mode.
    bool first = s->op_prev == &pp.record->head;
    // Comes before `tlab_reset`, which takes no psect of its own.
    tlab_select(ps);
    if (ps != E.psect || (listing != 0) != E.listing || first) {
        // a new walk over a psect
        pp.p_curr = 0;
        tlab_reset();
    }
    // Set before the skipped-statement return as well, so the statement after a skipped one is not
    // mistaken for the start of a new walk.
    E.stmt = s;
    E.psect = ps;
    E.listing = listing != 0;
    E.report = !E.listing;
    if (s->op_flags & SF_SKIPPED)
        return;
    if (E.report) {
        stmt_message_position(s);
        // Catches any statement whose encoded length differs from the size layout gave it, at the
        // statement that follows. ORG is exempt because it sets the position itself.
        if (s->op_type != SK_ORG && s->op_addr != pp.p_curr)
            alert_msg(840);
    }
    uint64_t start = s->op_addr;
    encode(s);
    // Runs after `encode`, so the listing receives a statement's words before its address. The
    // address comes from layout's `op_addr`, not from `p_curr`, which has already moved on.
    if (E.listing && hooks && hooks->address) {
        asm_value addr = in_psect(ps, (int64_t)(start / pp.delta));
        hooks->address(s, &addr);
    }
}
