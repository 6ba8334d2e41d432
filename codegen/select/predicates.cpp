// Rule predicates: numbered tests on a tree node that decide whether a rule
// may cover it. pred_first answers the numbers every target answers alike
// (sizes first, as they are asked most) and hands the others to pred_target,
// the baseline/mid-range target's tests.
#include "codegen/select/predicates.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "codegen/front/backend.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/config.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/select/prednames.h"
#include "codegen/select/ptrflags.h"
#include "device/chip.h"
#include "support/alert.h"
#include "support/ptrset.h"
#include "support/wexdebug.h"

// Set by the rewrite loop of statement code generation while it runs.
uint8_t in_rewrite;

namespace {

// The largest delay_cycles result that predicate 27 accepts. One cycle more fails the test and
// raises alert 1274 with this limit as its argument.
enum : uint64_t { DELAY_MAX = 50463240 };

// Gives 0 for a null or untyped node, so callers can compare sizes without checking first. The
// "less than" tests, such as predicates 76 and 158, therefore hold for an untyped node as well.
uint32_t size(const tnode *n) { return n && n->t_type ? nodeSize(n) : 0; }
uint8_t arith(const tnode *n) { return n && n->t_type ? typeArith(n->t_type) : uint8_t(ARITH_NONE); }
bool is_float(const tnode *n) { return arith(n) == ARITH_FLOAT; }
// An untyped node counts as nonfloat, because its class is ARITH_NONE, but a null node does not.
// That makes it differ from !is_float, which is true for null; narrowing and same_bank rely on the
// null case failing.
bool nonfloat(const tnode *n) { return n && arith(n) != ARITH_FLOAT; }
bool is_signed(const tnode *n) { return arith(n) == ARITH_SIGNED; }
bool is_unsigned(const tnode *n) { return arith(n) == ARITH_UNSIGNED; }
bool is_bool(const tnode *n) { return n && n->t_type && isBoolType(n->t_type); }
uint64_t quals(const tnode *n) { return n && n->t_type ? typeQualMask(n->t_type) : 0; }
bool is_volatile(const tnode *n) { return (quals(n) & QUAL_VOLATILE) != 0; }
bool const_or_far(const tnode *n) { return (quals(n) & (QUAL_CONST | QUAL_FAR)) != 0; }
const ctype *unqual(const tnode *n) { return n && n->t_type ? typeUnqual(n->t_type) : nullptr; }
bool is_ptr(const tnode *n) { return unqual(n) && unqual(n)->t_item == T_PTR; }

// With through_arrays set, arrays are peeled off one level at a time, so an array of arrays of
// structs counts as a struct. An array without an element type leaves t null and the answer is
// false.
bool is_struct(const tnode *n, bool through_arrays)
{
    const ctype *t = unqual(n);
    while (through_arrays && t && t->t_item == T_ARRAY)
        t = t->t_sub ? typeUnqual(t->t_sub) : nullptr;
    return t && t->t_item == T_STRUCT;
}

bool reentrant(const symbol *s) { return s && (s->s_track & TR_REENTRANT); }
bool cur_reentrant() { return reentrant(cur_function); }
bool is_op(const tnode *n, uint32_t op) { return n && n->t_op == op; }
symbol *id_sym(const tnode *n) { return is_op(n, ID) ? n->t_sym : nullptr; }
// Reads t_left only when the node is known to have a left operand; leaves and null nodes give
// null. The small tests above accept null in turn, so calls such as size(left(n)) need no check of
// their own.
const tnode *left(const tnode *n) { return n && tnodeHasLeft(n) ? n->t_left : nullptr; }
const tnode *right(const tnode *n) { return n && tnodeHasRight(n) ? n->t_right : nullptr; }
varspace *space_of(symbol *s) { return s ? symSpaceOf(s) : nullptr; }

bool named(const symbol *s, const char *name) { return s && std::strcmp(symBasename(s), name) == 0; }
bool name_starts(const symbol *s, const char *prefix)
{
    return s && std::strncmp(symBasename(s), prefix, std::strlen(prefix)) == 0;
}

// The pointer record of a node of pointer type.
ptrnode *ptr_of(const tnode *n) { return n ? n->t_point : nullptr; }

// Compares symbol pointers, not names or structure: both nodes must be IDs and refer to the same
// symbol entry. treeEqual is used instead where whole operand trees have to match.
bool same_id(const tnode *a, const tnode *b) { return is_op(a, ID) && is_op(b, ID) && a->t_sym == b->t_sym; }

// A one-bit value test at a byte position (ONEBIT_8 .. ONEBIT_56).
bool onebit_at(const tnode *n, uint32_t low)
{
    // The count must be exactly 1 and the reported position must fall in the eight bits starting
    // at low. With low 16, positions 16 to 23 pass, while 15 and 24 fail.
    uint32_t pos = 0;
    return const_bitCount(n->t_val, &pos) == 1 && pos >= low && pos < low + 8;
}

// Exactly one bit, the widest integer's sign bit alone included.
bool one_bit(int64_t v)
{
    // A lone sign bit makes v negative and would fail the v > 0 test below, so it is matched
    // first. Without 64-bit long long the pattern is the 32-bit sign bit in its sign-extended
    // form. Otherwise 64 passes, 96 fails with two bits set, and 0 fails.
    if (v == (longlong_is64() ? INT64_MIN : -int64_t(0x80000000)))
        return true;
    return v > 0 && std::popcount(uint64_t(v)) == 1;
}

// Matches an integer conversion from exactly `from` bytes to exactly `to` bytes. The signedness
// tested is that of the operand, since it decides how the new upper bytes are filled; the result
// only has to be nonfloat.
bool widening(const tnode *n, uint32_t to, uint32_t from, bool from_signed)
{
    const tnode *l = left(n);
    return size(n) == to && size(l) == from && (from_signed ? is_signed(l) : is_unsigned(l)) && nonfloat(n);
}

// Checks the operand for being nonfloat but not the result. Predicates 142, 148 and 180, whose
// results are 3 or 4 bytes long and could be floats by size, add nonfloat(n) themselves.
bool narrowing(const tnode *n, uint32_t to, uint32_t from) { return nonfloat(left(n)) && size(n) == to && size(left(n)) == from; }

// A REG node carries its register number in t_val; another node qualifies through its symbol,
// which must be marked TR_REGVAR and have s_reg in range. Both bounds are inclusive, so lo equal
// to hi asks for one register.
bool has_reg(const tnode *n, uint32_t lo, uint32_t hi)
{
    if (is_op(n, REG))
        return n->t_val >= lo && n->t_val <= hi;
    const symbol *s = n->t_sym;
    return s && (s->s_track & TR_REGVAR) && s->s_reg >= lo && s->s_reg <= hi;
}

bool single_zero_exp(const tnode *n, bool need_sign)
{
    // The value is narrowed to single precision and its bits are inspected: 0x7F800000 covers the
    // exponent and 0x80000000 the sign. A zero exponent field also covers denormals, so 1e-40
    // passes just as 0.0 does. With need_sign set, only values with the sign bit pass, such as
    // -0.0.
    const float f = float(n->t_fval);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits & 0x7F800000u) == 0 && (!need_sign || (bits & 0x80000000u));
}

bool retv_in_wreg(const tnode *n)
{
    // Values of any size but one byte are ruled out first. The function concerned is then the
    // current one for a FORCE and the call target for a CALL; a one-byte CALLASSIGN is accepted
    // without looking its function up.
    if (size(n) != 1)
        return false;
    symbol *fn = nullptr;
    if (n->t_op == FORCE)
        fn = cur_function;
    else if (n->t_op == CALL)
        fn = callTargetSym(n->t_left);
    else if (n->t_op == CALLASSIGN)
        return true;
    if (!fn)
        return false;
    // A function that is not reentrant passes at once. A reentrant one must have no return bytes
    // on the stack and no s_vastart.
    return !reentrant(fn) || (func_stackRetSize(fn) == 0 && !fn->s_vastart);
}

// A copy of the current function's return value onto itself.
bool ret_side(const symbol *s, const symbol *rv)
{
    // Besides the return value symbol itself, a parameter alias with the same offset counts,
    // because both then begin at the same place. Offsets compare meaningfully within one function,
    // and retcopy also requires its two symbols to have the same owner.
    return s == rv || ((s->s_flags & SF_PARAMALIAS) && s->s_offset == rv->s_offset);
}

bool retcopy(const tnode *n)
{
    if (!is_op(n, ASSIGN) || !is_op(n->t_left, ID) || !is_op(n->t_right, ID))
        return false;
    const symbol *l = n->t_left->t_sym, *r = n->t_right->t_sym;
    symbol *rv = cur_function ? symRetval(cur_function) : nullptr;
    return l && r && rv && l->s_owner == r->s_owner && ret_side(l, rv) && ret_side(r, rv);
}

bool paramret(const tnode *n)
{
    // Looks for a parameter alias being assigned to the return value while the two share some, but
    // not identical, storage. Equal offsets are turned down below, as retcopy already recognises
    // that assignment as a copy onto itself.
    if (!is_op(n, ASSIGN) || !is_op(n->t_left, ID) || !is_op(n->t_right, ID) || !cur_function)
        return false;
    const symbol *l = n->t_left->t_sym, *r = n->t_right->t_sym;
    symbol *rv = symRetval(cur_function);
    symbol *proto = symFuncProto(cur_function);
    if (!l || !r || !rv || l != rv || l->s_owner != r->s_owner || !(r->s_flags & SF_PARAMALIAS) ||
        r->s_offset == rv->s_offset || !proto || !proto->s_type)
        return false;
    // Both ranges are half open. A two-byte parameter at offset 1 covers 1 to 3 and a two-byte
    // return value at offset 0 covers 0 to 2; 1 < 2 and 0 < 3, so they overlap. With the parameter
    // at offset 2, 2 < 2 fails and they merely touch. The return value's width comes from the
    // prototype's type, not from the symbol.
    const uint32_t r_lo = r->s_offset, r_hi = r_lo + (r->s_type ? typeSize(r->s_type) : 0);
    const uint32_t v_lo = rv->s_offset, v_hi = v_lo + typeSize(proto->s_type);
    return r_lo < v_hi && v_lo < r_hi;
}

bool is_volat(tnode *n)
{
    // For an ID the symbol decides: it has to be absolute or extern-only, and also be kept by
    // TR_KEEP or have a volatile type. A plain volatile variable defined here therefore gives
    // false, unlike in predicate 42. Other nodes go by the bit of value 2 in nodeSideEffects.
    if (const symbol *s = id_sym(n))
        return (s->s_flags & (SF_ABSOLUTE | SF_EXTERNONLY)) && ((s->s_track & TR_KEEP) || is_volatile(n));
    return (nodeSideEffects(n) & 2) != 0;
}

bool optim_3s_or_reent()
{
    // From optimisation level 2 either the speed or the space flag is enough. The two reentrancy
    // tests hold at any level, the first for the whole stack model and the second for the current
    // function alone.
    return (globopt_level >= 2 && (mode_word & M_SPEEDOPT)) || (data_stack_model & STACK_REENTRANT) ||
           cur_reentrant() || (globopt_level >= 2 && (mode_word & M_SPACEOPT));
}

bool commonmem(const tnode *n)
{
    // Each form of node is traced to a variable space, and the answer is whether its v_bank is -1:
    // the symbol's own space for an ID, that of the return value for a CALL, and that of a pointer
    // target for a STAR. A variable living in a register is excluded, as is anything without a
    // space.
    if (const symbol *s = id_sym(n)) {
        varspace *v = space_of(const_cast<symbol *>(s));
        return !(s->s_track & TR_REGVAR) && v && v->v_bank == -1;
    }
    if (is_op(n, CALL)) {
        symbol *fn = callTargetSym(n->t_left);
        varspace *v = fn ? space_of(symRetval(fn)) : nullptr;
        return v && v->v_bank == -1;
    }
    if (is_op(n, STAR)) {
        ptrnode *p = ptr_of(left(n));
        // Only the first entry of the target set is examined, so the remaining targets have no
        // influence on the result. A pointer without recorded targets gives false.
        ptrnode *first = p && p->p_targets ? reinterpret_cast<ptrnode *>(ptrset_first(p->p_targets)) : nullptr;
        varspace *v = first ? space_of(pointSymOf(first)) : nullptr;
        return v && v->v_bank == -1;
    }
    return false;
}

bool bitoff(const tnode *n, uint32_t offset)
{
    // Follows the left operands down to the first BITFIELD, so the test can be asked of a node
    // above the bit field too. A NULLARY node on the way ends the search with false, since it has
    // no operand to follow.
    while (n && n->t_op != BITFIELD) {
        if (tnodeArity(n) == NULLARY)
            return false;
        n = n->t_left;
    }
    return n && n->t_bitmemb && n->t_bitmemb->s_bitoffset == offset;
}

bool is_eeprom(const tnode *n)
{
    // A named object needs both space number 3 and the EEPROM qualifier; either one alone is not
    // enough. For a dereference, the flags in the pointer's record decide and no space is looked
    // up.
    if (symbol *s = id_sym(n)) {
        varspace *v = space_of(s);
        return v && v->v_space == 3 && (quals(n) & QUAL_EEPROM);
    }
    if (is_op(n, STAR)) {
        const tnode *l = left(n);
        return is_ptr(l) && ptr_of(l) && ptr_hasFlag(ptr_of(l), PF_EEPROM);
    }
    return false;
}

bool is_code(const tnode *n)
{
    if (is_op(n, STAR)) {
        ptrnode *p = ptr_of(left(n));
        return p && ptr_hasFlag(p, PF_CODEM);
    }
    // Parameters, autos and symbols marked TR_INREG are excluded before v_space 0 is accepted. A
    // symbol with no space gives false and is not taken for space 0.
    if (symbol *s = id_sym(n)) {
        varspace *v = space_of(s);
        return !(s->s_track & TR_INREG) && s->s_storage != STG_PARAM && s->s_storage != STG_AUTO && v &&
               v->v_space == 0;
    }
    return false;
}

// A call through a pointer that was never given a target.
bool null_fptr(const tnode *n)
{
    // Answers false until pointGraphCompleted is set, so a pointer is not treated as targetless
    // while the graph is still being built. The call has to go through a STAR or an ID.
    if (!is_op(n, CALL) || !pointGraphCompleted || !(is_op(n->t_left, STAR) || is_op(n->t_left, ID)))
        return false;
    const symbol *f = n->t_funptr;
    // The targetless case shows up as a placeholder function symbol: a helper that is absolute and
    // has the value 0. An absolute helper at another address does not match.
    return f && (f->s_flags & SF_HELPER) && (f->s_flags & SF_ABSOLUTE) && f->s_value == 0;
}

bool invalid_targ(const tnode *n)
{
    // Narrower than null_fptr, as the call must be made through a STAR. Asking this predicate can
    // have a side effect: when the pointer's record leads to a symbol, alert 1088 names it. The
    // result is true whether or not a symbol is found.
    if (!null_fptr(n) || !is_op(n->t_left, STAR))
        return false;
    ptrnode *rec = n->t_left->t_point;
    ptrnode *addr = rec ? pointAddrOf(rec) : nullptr;
    if (symbol *s = addr ? pointSymOf(addr) : nullptr)
        alert_msg_once(1088, symName(s));
    return true;
}

bool bmulop(const tnode *n)
{
    const symbol *s = id_sym(n);
    DB_ASSERT(s != nullptr);
    if (!s)
        return false;
    const char *name = symCallName(s);
    // Names are compared from the end, so whatever stands before the listed ending is ignored:
    // "x___bmul" matches as "___bmul" does. The length check comes first because name + len - el
    // would otherwise point before the start of a short name.
    const size_t len = std::strlen(name);
    for (const char *end : {"___abdiv", "___lbdiv", "___lbmod", "___abmod", "___bmul"}) {
        const size_t el = std::strlen(end);
        if (len >= el && std::strcmp(name + len - el, end) == 0)
            return true;
    }
    return false;
}

bool bsf_shift(const tnode *n)
{
    // Recognises one-byte trees of the shape x = (x << 1) | 1 or x = (x >> 1) | 128, with the
    // shift as the left operand of the right side and x the same ID in both places. The shift
    // count and the operators of n and r are not examined here.
    const tnode *x = left(n), *r = right(n);
    if (size(n) != 1 || !is_op(x, ID) || !r)
        return false;
    const tnode *sh = r->t_left;
    if (!sh || (sh->t_op != LSHIFT && sh->t_op != RSHIFT) || !same_id(x, sh->t_left))
        return false;
    const tnode *amount = right(r);
    // A constant must be the bit that the shift leaves vacant: 1 at the bottom after a left shift,
    // 128 at the top after a right shift. A CONV is accepted for a left shift alone, and other
    // operands pass in both directions.
    if (is_op(amount, CONST))
        return amount->t_val == (sh->t_op == LSHIFT ? 1 : 128);
    if (is_op(amount, CONV))
        return sh->t_op == LSHIFT;
    return true;
}

bool is_shift(const tnode *n) { return n && (n->t_op == LSHIFT || n->t_op == RSHIFT); }

bool use_swapf(const tnode *n)
{
    const tnode *e = n;
    if (is_op(n, ASSIGN)) {
        // For an assignment the test moves to the right-hand side, which must be an XOR, PLUS or
        // OR whose first shift works on the destination itself. A node that is not an ASSIGN is
        // examined as it stands.
        e = n->t_right;
        if (!e || (e->t_op != XOR && e->t_op != PLUS && e->t_op != OR) || !is_shift(e->t_left) ||
            !treeEqual(e->t_left->t_left, n->t_left))
            return false;
    }
    // Both operands must be one-byte shifts of equal trees in opposite directions, as in (x << 4)
    // | (x >> 4). The shift counts are not compared here.
    const tnode *a = left(e), *b = right(e);
    return is_shift(a) && is_shift(b) && a->t_op != b->t_op && size(a) == 1 && size(b) == 1 &&
           treeEqual(a->t_left, b->t_left);
}

bool direct_ptr(const tnode *n)
{
    // The type is checked on n but the record is taken from its left operand. Exactly one bank
    // flag must be set, so that the bank is known; a pointer flagged for any bank or for code is
    // refused even if its bank count is 1.
    ptrnode *p = ptr_of(left(n));
    return is_ptr(n) && p && !ptr_hasAnyFlag(p, PF_ANYBANK, PF_CODEM, 0u) && ptr_bankFlagCount(p) == 1;
}

bool direct_addr(const tnode *n)
{
    symbol *s = id_sym(n);
    DB_ASSERT(s != nullptr);
    // The tests from here on run from exclusions to acceptances. A symbol marked TR_INREG is
    // refused first, whatever its storage class.
    if (!s || (s->s_track & TR_INREG))
        return false;
    if (cur_chip && chip_isBaseline(cur_chip) && (quals(n) & QUAL_CONTROL))
        return false;
    varspace *v = space_of(s);
    // Comes before the parameter and auto tests below, so a local placed in a VS_BIGRAM space is
    // refused and not accepted by its storage class.
    if (v && (v->v_flags & VS_BIGRAM))
        return false;
    const bool on_stack = (s->s_track & TR_REENTRANT) != 0;
    // Parameters and autos that are not reentrant pass without a look at the number of their
    // space, and even with no space at all. An auto must also belong to a function that is not
    // reentrant.
    if (s->s_storage == STG_PARAM && !on_stack)
        return true;
    if (s->s_storage == STG_AUTO && !on_stack && !reentrant(s->s_owner))
        return true;
    // With no space to consult, just an extern-only symbol passes. From here on v is not null,
    // which the name comparison and the last test depend on.
    if (!v)
        return (s->s_flags & SF_EXTERNONLY) != 0;
    if (cur_chip && chip_isEMidrange(cur_chip) && std::strcmp(v->v_name, "BIGRAM") == 0)
        return false;
    // What remains is decided by the space number alone: 1 passes and the others fail, including
    // 0, which is_code accepts, and 3, which is_eeprom looks for.
    return v->v_space == 1;
}

bool huge_copy(const tnode *n)
{
    // From 16 bytes on the size alone decides. A smaller copy counts only in a reentrant function
    // and when both sides are dereferences of something other than an ADDR.
    if (size(n) > 15)
        return true;
    const tnode *l = left(n), *r = right(n);
    return is_op(l, STAR) && is_op(r, STAR) && !is_op(l->t_left, ADDR) && !is_op(r->t_left, ADDR) &&
           cur_reentrant();
}

bool same_bank(const tnode *n, uint32_t sz)
{
    // The node itself must have the given size and not be a float. Both operands then need a
    // symbol with a space; if either is missing the banks cannot be compared and the answer is
    // false.
    if (!nonfloat(n) || size(n) != sz)
        return false;
    varspace *a = space_of(left(n) ? left(n)->t_sym : nullptr);
    varspace *b = space_of(right(n) ? right(n)->t_sym : nullptr);
    return a && b && a->v_bank == b->v_bank;
}

bool same_bytes(int64_t v, int nbytes)
{
    // Each higher byte is compared with the lowest one: 0x11111111 passes for four bytes and
    // 0x11111112 does not. Bytes from nbytes upwards are ignored, so predicate 190 can hold where
    // 191 fails, as for 0x11111111 with its zero upper half.
    const uint64_t u = uint64_t(v);
    for (int i = 1; i < nbytes; i++)
        if (((u >> (8 * i)) & 0xFF) != (u & 0xFF))
            return false;
    return true;
}

bool is_zero(const tnode *n)
{
    if (n->t_op != FCONST)
        return n->t_val == 0;
    // A four-byte float constant also counts as zero when its single-precision exponent field is
    // zero, which takes in denormals such as 1e-40. Other sizes must equal 0.0, a comparison that
    // -0.0 satisfies too.
    if (size(n) == 4)
        return single_zero_exp(n, false) || n->t_fval == 0.0;
    return n->t_fval == 0.0;
}

bool unsconv(const tnode *n)
{
    // The general form of an unsigned conversion: any sizes will do as long as the result is
    // strictly larger. Unlike widening, it also accepts a bool operand.
    const tnode *l = left(n);
    return l && size(n) > size(l) && (is_unsigned(l) || is_bool(l)) && nonfloat(n);
}

bool right_use_left(const tnode *n)
{
    const tnode *l = left(n), *r = right(n);
    if (!l || !r)
        return false;
    // Finds the left side again as the second operand on the right, as in x = y + x. When the left
    // side is not an ID, the comparison moves one level down on both sides, which fits *p = y +
    // *p. Predicate 43 covers the first-operand form, x = x + y.
    if (is_op(l, ID))
        return same_id(l, right(r));
    const tnode *rr = right(r);
    return is_op(l->t_left, ID) && rr && same_id(l->t_left, rr->t_left);
}

bool delay_band(tnode *n, uint64_t most)
{
    // There is no lower bound, so the bands nest: 9 cycles fail predicate 24 with its limit of 8
    // but pass 25, 26 and 27. A caller that wants the tightest band has to ask in that order.
    return delay_cycles(n) <= most;
}

}    // namespace

bool is_data_8_ptr(tnode *node)
{
    // Needs a one-byte pointer whose record names a bank or common memory and does not carry
    // PF_CODEM. A pointer without a record gives false here and in is_code_8_ptr.
    ptrnode *p = ptr_of(node);
    return size(node) == 1 && is_ptr(node) && p && !ptr_hasFlag(p, PF_CODEM) &&
           (ptr_hasAnyBankFlag(p) || ptr_hasFlag(p, PF_COMMON));
}

bool is_code_8_ptr(tnode *node)
{
    // PF_CODEM is required here and barred in is_data_8_ptr, so the two never hold together. A
    // record that mixes code and bank flags satisfies neither of them.
    ptrnode *p = ptr_of(node);
    return size(node) == 1 && is_ptr(node) && p && ptr_hasFlag(p, PF_CODEM) && !ptr_hasAnyBankFlag(p) &&
           !ptr_hasFlag(p, PF_COMMON);
}

bool pred_first(tnode *node, uint32_t number)
{
    // A null node is simply false here, whereas pred_target raises alert 689 for one. Numbers 224
    // and 225 must be answered in this switch, as pred_target refuses anything above 223.
    if (!node)
        return false;
    switch (number) {
    case 1: case 53: return size(node) == 1;                    // ISBYTE, OBJ_1_BYTES
    case 5: case 55: return size(node) == 2;                    // WORD, OBJ_2_BYTES
    case 7: case 56: return size(node) == 3;                    // TRIWORD, OBJ_3_BYTES
    case 8: case 57: return size(node) == 4;                    // DWORD, OBJ_4_BYTES
    case 9: case 58: return size(node) == 8;                    // QWORD, OBJ_8_BYTES
    // These upper-bound tests set no minimum, so a node of size 0 passes 76, 102, 173 and 206 to
    // 208.
    case 76: return size(node) < 5;                             // OBJ_LESSTHAN_5_BYTES
    case 102: return size(node) < 33;                           // OBJ_LESSTHAN_33_BYTES
    case 152: return size(node) > 4;                            // OBJ_GREATERTHAN_4_BYTES
    case 173: return size(node) < 3;                            // OBJ_LESSTHAN_3_BYTES
    case 206: return size(node) < 7;                            // OBJ_LESSTHAN_7_BYTES
    case 207: return size(node) < 16;                           // OBJ_LESSTHAN_16_BYTES
    case 208: return size(node) < 32;                           // OBJ_LESSTHAN_32_BYTES
    case 209: return size(node) > 31;                           // OBJ_GREATERTHAN_31_BYTES
    case 33: return nonfloat(node) && size(node) == 4;          // LONG
    case 34:                                                    // LLONG
        return nonfloat(node) && size(node) == 8 && (is_signed(node) || is_unsigned(node) || is_bool(node));
    case 2: return cur_reentrant();                             // REENT
    case 11: return id_sym(node) && (node->t_sym->s_track & TR_EXCLUDED);   // INLINE_FUNC
    case 21: return named(node->t_sym, "__delay");              // DELAY
    case 22: return named(node->t_sym, "__delaywdt");           // DELAYWDT
    case 23: return named(node->t_sym, "__delay3");             // DELAY3
    case 24: return delay_band(node, 8);                        // NOLOOP
    case 25: return delay_band(node, 1792);                     // ONELOOP
    case 26: return delay_band(node, 197126);                   // TWOLOOP
    case 27:                                                    // THREELOOP
        // The last of the four bands: a longer delay fits none of them, so the failure is reported
        // as well as returned.
        if (delay_band(node, DELAY_MAX))
            return true;
        alert_msg_once(1274, static_cast<unsigned long>(DELAY_MAX));
        return false;
    case 32: return optim_3s_or_reent();                        // OPTIM_3S_OR_REENT
    case 41: return assignOverlap(node);                        // OVERLAP
    case 42: return is_volatile(node);                          // VOLATILE
    case 77: {                                                  // STACKID
        // The reentrancy asked about is that of the function owning the parameter or auto, which
        // need not be the current function as in predicate 2.
        const symbol *s = id_sym(node);
        return s && (s->s_storage == STG_PARAM || s->s_storage == STG_AUTO) && reentrant(s->s_owner);
    }
    // Depends on the rewrite loop's flag and not on the node, so the same node can get different
    // answers at different times.
    case 80: return in_rewrite != 0;                            // IN_REWRITE
    case 105: return null_fptr(node);                           // NULLFPTR
    case 151: return use_swapf(node);                           // USE_SWAPF
    case 174: return is_ptr(right(node)) && is_ptr(left(node)); // PTR_TO_PTR
    case 215: return is_unsigned(node) || is_bool(node);        // UNSIGNED
    case 224: return is_bool(node);                             // IS_BOOL
    case 225:                                                   // IS_BOOL_OP
        // The range check must come first, as t_op is used as an index into dopetab.
        return node->t_op < TREEOP_COUNT && (dopetab[node->t_op] & DOPTYPE) == DT_BOOL;
    default: return pred_target(node, number);
    }
}

bool pred_target(tnode *node, uint32_t number)
{
    // Numbers 1 to 223 get through. For the rest the name is looked up only below PRED_COUNT,
    // which keeps an out-of-range number from indexing past pred_names.
    if (!node || number == 0 || number > 223) {
        alert_msg(689, number < PRED_COUNT ? pred_names[number] : "");
        return false;
    }
    tnode *n = node;
    const tnode *l = left(n);
    const int64_t v = n->t_val;
    // The same bits without a sign, for masks and for range tests that must turn down negative
    // values: -1 becomes the largest 64-bit number, so u <= 255 fails where v <= 255 would hold.
    const uint64_t u = uint64_t(v);
    switch (number) {
    case 3: return retv_in_wreg(n);                                          // RETV_IN_WREG
    case 4: return is_ptr(n);                                                // ISPTR
    case 6: return n->t_type && typeIsBit(n->t_type);                        // ISQBIT
    // Looks through arrays, so an array of structs can match; predicate 156 wants the struct
    // itself.
    case 10: return size(n) == 8 && is_struct(n, true);                      // STRUCT8
    case 12: return named(n->t_sym, "___builtin_memcpy");                    // MEMCPY
    case 13: case 14: case 17: {                                             // MEMCPY_DEST/SRC/SZ
        // The number selects the argument: 13 gives $0, 14 gives $1 and 17 gives $2. It is a
        // prefix match, so further characters may follow, and either the node's own symbol or the
        // one behind its pointer record may carry the name.
        const char *prefix = number == 13 ? "___builtin_memcpy$0" : number == 14 ? "___builtin_memcpy$1"
                                                                                  : "___builtin_memcpy$2";
        ptrnode *p = n->t_point;
        return name_starts(n->t_sym, prefix) || (p && name_starts(pointSymOf(p), prefix));
    }
    case 15: return is_data_8_ptr(n);                                        // IS_DATA_8_PTR
    // A pure code pointer of any size; is_code_8_ptr asks much the same but wants one byte. A
    // record that could also reach data through a bank, PF_ANYBANK or PF_COMMON fails.
    case 16: {                                                               // CONSTPTR
        ptrnode *p = ptr_of(n);
        return is_ptr(n) && p && ptr_hasFlag(p, PF_CODEM) && !ptr_hasAnyBankFlag(p) &&
               !ptr_hasAnyFlag(p, PF_ANYBANK, PF_COMMON, 0u);
    }
    // Zero is left out here, while predicate 101 accepts 0 to 255.
    case 18: return v >= 1 && v <= 255;                                      // SMALLCONST
    case 19: return named(n->t_sym, "___nop");                               // NOOP
    case 20: return named(n->t_sym, "___builtin_software_breakpoint");       // BREAKPOINT
    case 28: return treeSymFlag(n, TR_REENTRANT);                            // REENT_CALL
    case 29: return retcopy(n);                                              // RETCOPY
    case 30: return is_volat(n);                                             // IS_VOLAT
    // A symbol's object qualifies either by being larger than 4 bytes or, at any size, by lying in
    // a VS_BIGRAM space. Const and far objects never qualify.
    case 31: {                                                               // BIG_OBJ_LIN_ID
        varspace *sp = space_of(id_sym(n));
        return sp && !const_or_far(n) && (size(n) > 4 || (sp->v_flags & VS_BIGRAM));
    }
    case 35: return nonfloat(n) && size(n) == 3;                             // SHLONG
    // Number 36 wants v_space 0 and number 37 any other space; comparing the two truth values
    // serves both. A symbol without a space fails both of them.
    case 36: case 37: {                                                      // CODE_/RAM_BIG_OBJ
        varspace *sp = space_of(n->t_sym);
        return sp && ((sp->v_space == 0) == (number == 36)) && size(n) >= 5 && size(n) <= 255;
    }
    case 38: return !const_or_far(n) && size(n) >= 5 && size(n) <= 255;      // BIG_OBJ
    case 39: return commonmem(n);                                            // COMMONMEM
    case 40: return n->t_bitmemb && n->t_bitmemb->s_bitwidth == 1;           // ONEBITF
    case 43: return is_op(l, ID) && right(n) && same_id(l, right(n)->t_left);   // SAMEID
    case 44: return !is_float(n);                                            // NOTFLOAT
    case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:  // BITOFF_0..7
        // Predicates 45 to 52 map to offsets 0 to 7, so 47 asks for a bit field starting at bit
        // offset 2.
        return bitoff(n, number - 45);
    case 54: return size(n) == 1 && size(l) == 2;                            // WORD_TO_BYTE
    case 59: {                                                               // ISBANKPTR
        // Broader than is_data_8_ptr: the pointer may have any size, and PF_ANYBANK or PF_NULL is
        // enough in place of a definite bank.
        ptrnode *p = ptr_of(n);
        return is_ptr(n) && p && !ptr_hasFlag(p, PF_CODEM) &&
               (ptr_hasAnyBankFlag(p) || ptr_hasAnyFlag(p, PF_ANYBANK, PF_COMMON, PF_NULL, 0u));
    }
    case 60: return is_ptr(n) && ptr_of(n) && ptr_hasFlag(ptr_of(n), PF_EEPROM);   // EEPROMPTR
    case 61: return size(l) == 1;                                            // LISBYTE
    case 62:                                                                 // IS_BOOLEAN_BIT
        return (n->t_type && typeIsBit(n->t_type)) ||
               (is_op(n, BITFIELD) && n->t_bitmemb && n->t_bitmemb->s_bitwidth == 1);
    case 63: return (is_unsigned(n) && size(n) == 1) || is_bool(n);          // ISUNSBYTE
    case 64: return is_float(n);                                             // ISFLOAT
    case 65: return is_signed(n) && size(n) == 1;                            // ISSIGNBYTE
    case 66: {                                                               // USE_HWSTACK
        // A CALLASSIGN keeps its call on the right, so that is unwrapped first. When no target
        // symbol can be found the answer is false.
        const tnode *call = is_op(n, CALLASSIGN) ? n->t_right : n;
        DB_ASSERT(is_op(call, CALL));
        symbol *fn = call ? callTargetSym(call->t_left) : nullptr;
        return fn && !(fn->s_track & TR_NORETSTACK);
    }
    case 67: case 123: return v == -1;                                       // MINUSONE, HEXFF..FF
    // The mask removes the one byte allowed to be set, and nothing may remain: 0x1200 passes and
    // 0x1201 does not. Zero passes 68, 69 and 70 alike, whereas 185 rules it out by its bit count.
    case 68: return (u & ~uint64_t(0xFF00)) == 0;                            // SECONDBYTE
    case 69: return (u & ~uint64_t(0xFF0000)) == 0;                          // THIRDBYTE
    case 70: return (u & ~uint64_t(0xFF000000)) == 0;                        // FOURTHBYTE
    case 71: return v == 256;                                                // BYTE256
    case 72: return v == 65536;                                              // BYTE65536
    case 73: return v == 16777216;                                           // BYTE16777216
    case 74:                                                                 // SAMESAME
        // Equal sizes and no floats on either side; signedness is not compared, so a signed to
        // unsigned conversion of the same width matches.
        return l && !is_float(n) && !is_float(l) && arith(n) && arith(l) && size(n) == size(l);
    case 75: return unqual(n) && unqual(n)->t_item == T_FTN;                 // ISFTN
    case 78: return is_eeprom(n);                                            // ISEEPROM
    case 79: return is_ptr(l);                                               // LPTR
    case 81: return is_float(n) && size(n) == 4;                             // ISDOUBLE
    case 82: return is_float(n) && size(n) == 3;                             // TRIFLOAT
    case 83: return is_signed(l) && size(l) == 1;                            // LSIGNBYTE
    case 84: return size(l) == 2;                                            // LWORD
    case 85: return (is_unsigned(l) && size(l) == 1) || is_bool(l);          // LUNSBYTE
    case 86: case 92: return size(l) == 3;                                   // LTRIWORD, LSHLONG
    case 87: return is_code(n);                                              // ISCODE
    case 88: return is_signed(n) && size(n) == 2;                            // SIGNWORD
    case 89: return is_signed(l) && size(l) == 2;                            // LSIGNWORD
    case 90: return is_signed(n) && size(n) == 4;                            // SIGNLONG
    case 91: return is_signed(n) && size(n) == 8;                            // SIGNLLONG
    case 93: return is_unsigned(l) && size(l) == 2;                          // LUNSWORD
    case 94: return is_unsigned(n) && size(n) == 4;                          // UNSLONG
    case 95: return is_unsigned(n) && size(n) == 8;                          // UNSLLONG
    case 96: return is_unsigned(n) && size(n) == 3;                          // UNSSHLONG
    case 97: return is_unsigned(n) && size(n) == 2;                          // UNSWORD
    case 98: return is_unsigned(l) && size(l) == 3;                          // LUNSSHLONG
    // PF_NULL must be the only flag, so a pointer that may hold null or something else fails. As
    // in null_fptr, nothing matches before the pointer graph is complete.
    case 99: {                                                               // NULLPTR
        ptrnode *p = ptr_of(n);
        return is_ptr(n) && pointGraphCompleted && p && ptr_isOnlyFlag(p, PF_NULL);
    }
    case 100: return l && size(n) == size(l);                                // SAMESIZE
    case 101: return u <= 255;                                               // EIGHTBIT
    case 103: return bmulop(n);                                              // BMULOP
    case 104: return reentrant(id_sym(n));                                   // REENT_FUNC
    // Holds just for a CALL whose target is known and has return bytes on the stack; an unresolved
    // target gives false.
    case 106: {                                                              // RETV_ON_STACK
        symbol *fn = is_op(n, CALL) ? callTargetSym(n->t_left) : nullptr;
        return fn && func_stackRetSize(fn) != 0;
    }
    case 107: return invalid_targ(n);                                        // INVALID_TARG
    case 108: {                                                              // REENT_VA_FUNC
        if (const symbol *s = id_sym(n))
            return s->s_vastart && reentrant(s);
        ptrnode *p = is_op(n, STAR) ? ptr_of(l) : nullptr;
        return p && pointAnyTargetFlag(p, TR_REENTRANT, false);
    }
    case 109: {                                                              // INDIRFUNC
        DB_ASSERT(is_op(n, ID) || is_op(n, STAR));
        const symbol *fn = callTargetSym(n);
        return fn && (fn->s_track & T_ADDR);
    }
    case 110: {                                                              // STACK_FUNC
        const symbol *s = id_sym(n);
        return s && (s->s_track & TR_ENTRYTABLE) && !(s->s_track & TR_NORETSTACK);
    }
    case 111:                                                                // ABSFUNC
        return n->t_sym && (n->t_sym->s_flags & SF_HELPER) && (n->t_sym->s_flags & SF_ABSOLUTE);
    case 112: case 113: {                                                    // IS_CTRL, IS_OPTION
        // Both numbers want an absolute symbol with the control qualifier, and its value tells
        // them apart: nonzero for 112 and zero for 113.
        const symbol *s = id_sym(n);
        return s && (quals(n) & QUAL_CONTROL) && (s->s_flags & SF_ABSOLUTE) && ((s->s_value != 0) == (number == 112));
    }
    case 114: return v == 0x800000;                                          // HEX800000
    // Everything below the top byte must be clear, and zero passes as well.
    case 115: return (u & 0x00FFFFFFFFFFFFFFull) == 0;                       // HEXKK00000000000000
    case 116: return onebit_at(n, 56);                                       // ONEBIT_56
    case 117: return onebit_at(n, 48);                                       // ONEBIT_48
    case 118: return onebit_at(n, 40);                                       // ONEBIT_40
    case 119: return onebit_at(n, 32);                                       // ONEBIT_32
    case 120: return onebit_at(n, 24);                                       // ONEBIT_24
    case 121: return onebit_at(n, 16);                                       // ONEBIT_16
    case 122: return onebit_at(n, 8);                                        // ONEBIT_8
    case 124: return widening(n, 4, 1, true);                                // SIGNBYTE_TO_LONG
    case 125: return widening(n, 8, 1, true);                                // SIGNBYTE_TO_LLONG
    case 126: return widening(n, 4, 3, true);                                // SIGNSHLONG_TO_LONG
    case 127: return widening(n, 8, 3, true);                                // SIGNSHLONG_TO_LLONG
    case 128: return widening(n, 4, 2, true);                                // SIGNWORD_TO_LONG
    case 129: return widening(n, 8, 2, true);                                // SIGNWORD_TO_LLONG
    case 130: return widening(n, 4, 2, false);                               // UNSWORD_TO_LONG
    case 131: return widening(n, 8, 2, false);                               // UNSWORD_TO_LLONG
    case 132: return widening(n, 4, 3, false);                               // UNSSHLONG_TO_LONG
    case 133: return widening(n, 8, 3, false);                               // UNSSHLONG_TO_LLONG
    case 134: return strtab_enabled();                                       // SMALL_CONST_DATA
    case 135: return is_float(n) && size(n) == 4 && is_float(l) && size(l) == 3;   // TRI_TO_DOUBLE
    case 136: return is_signed(n) && size(n) == 3;                           // SIGNSHLONG
    case 137: return widening(n, 3, 1, true);                                // SIGNBYTE_TO_SHLONG
    case 138: return widening(n, 3, 2, true);                                // SIGNWORD_TO_SHLONG
    case 139: return widening(n, 3, 2, false);                               // UNSWORD_TO_SHLONG
    case 140: return is_float(n) && size(n) == 3 && is_float(l) && size(l) == 2;   // WORD_TO_TRI
    case 141: return is_float(l) && size(n) == 3 && size(l) == 4;            // DOUBLE_TO_TRI
    case 142: return narrowing(n, 3, 4) && nonfloat(n);                      // LONG_TO_SHLONG
    case 143: return narrowing(n, 2, 4);                                     // LONG_TO_WORD
    case 144: return narrowing(n, 1, 4);                                     // LONG_TO_BYTE
    case 145: return narrowing(n, 2, 3);                                     // SHLONG_TO_WORD
    case 146: return narrowing(n, 1, 3);                                     // SHLONG_TO_BYTE
    case 147: return narrowing(n, 2, 8);                                     // LLONG_TO_WORD
    case 148: return narrowing(n, 4, 8) && nonfloat(n);                      // LLONG_TO_LONG
    case 149: return narrowing(n, 1, 8);                                     // LLONG_TO_BYTE
    case 150: return bsf_shift(n);                                           // BSF_SHIFT
    case 153: return direct_ptr(n);                                          // DIRECT_PTR
    case 154: return direct_addr(n);                                         // DIRECT_ADDR
    case 155: {                                                              // SFRMEM
        varspace *sp = space_of(n->t_sym);
        return sp && (sp->v_flags & VS_NOPLACE);
    }
    case 156: return size(n) <= 4 && is_struct(n, false);                    // SMALLSTRUCT
    case 157: return huge_copy(n);                                           // STRUCT_HUGE_COPY
    case 158: return size(n) < 64;                                           // INDEX_OBJ
    case 159: return size(n) >= 5 && size(n) <= 255;                         // ANY_BIG_OBJ
    case 160: return (data_stack_model & STACK_COMPILED) != 0;               // COMPILED_STACK
    case 161: return v == 0x8000;                                            // HEX8000
    case 162: return v == 0xFFFF;                                            // HEXFFFF
    case 163:                                                                // OK_PTR_ASSIGN
        // Just ASSIGN and PUSH are held to equal sizes, the first between its operands and the
        // second between node and operand. Other operators pass unchecked.
        if (is_op(n, ASSIGN))
            return size(l) == size(right(n));
        if (is_op(n, PUSH))
            return size(n) == size(l);
        return true;
    case 164: return !is_volatile(n) && size(n) == 1;                        // ISBYTE_NONVOL
    case 165: return (mode_word & M_ZIM12) || optim_3s_or_reent();           // OPTIM_3S_OR_ZIM12_OR_REENT
    case 166: {                                                              // SAMEBANKPTR
        // Both operands must be pointers with a record and without PF_CODEM before their banks are
        // compared, so a code pointer never counts as sharing a bank.
        ptrnode *a = is_ptr(l) ? ptr_of(l) : nullptr, *b = is_ptr(right(n)) ? ptr_of(right(n)) : nullptr;
        return a && b && !ptr_hasFlag(a, PF_CODEM) && !ptr_hasFlag(b, PF_CODEM) && ptr_sameBanks(a, b);
    }
    case 167: return !is_volatile(n) && size(n) == 2;                        // WORD_NONVOL
    case 168: return !is_volatile(n) && nonfloat(n) && size(n) == 3;         // SHLONG_NONVOL
    case 169: return !is_volatile(n) && nonfloat(n) && size(n) == 4;         // LONG_NONVOL
    case 170: return !is_volatile(n) && nonfloat(n) && size(n) == 8;         // LLONG_NONVOL
    case 171: return l && size(n) > size(l) && size(l) == 1 && is_signed(l) && nonfloat(n);   // SIGNCONV
    // The exact opposite of predicate 41, which asks assignOverlap as well.
    case 172: return !assignOverlap(n);                                      // NOVERLAP
    case 175: return paramret(n);                                            // PARAMRET
    case 176: return size(n) == 4 && !assignOverlap(n);                      // LONG_NOVERVOL
    case 177: return widening(n, 8, 4, true);                                // SIGNLONG_TO_LLONG
    // The range test keeps the bit in the lowest byte and excludes zero; then 64 passes and 96
    // fails. Predicate 185 does the same for the second byte by its mask.
    case 178: return same_bank(n, 4);                                        // LONG_SAME_BANK
    case 179: return same_bank(n, 8);                                        // LLONG_SAME_BANK
    case 180: return narrowing(n, 3, 8) && nonfloat(n);                      // LLONG_TO_SHLONG
    case 181: return same_bank(n, 3);                                        // SHLONG_SAME_BANK
    case 182: return v >= -256 && v <= -1;                                   // SMALLNEG
    case 183: return (u & 0xFF) == 0;                                        // CONST_LOW_ZERO
    case 184: return v >= 1 && v <= 255 && std::popcount(u) == 1;            // ONEBIT_IN_1ST
    case 185: return (u & ~uint64_t(0xFF00)) == 0 && std::popcount(u) == 1;  // ONEBIT_IN_2ND
    case 186: return one_bit(v);                                             // ONEBIT
    case 187: {                                                              // ONEBITCOMP
        // Tests whether all bits but one are set within the node's size. For one byte, 0xFB gives
        // ~u & 0xFF = 0x04, a single bit, and passes. Size 0 would leave an empty mask, and from
        // size 8 on the shift would reach 64 bits, which is undefined, so both are refused first.
        const uint32_t sz = size(n);
        if (sz == 0 || sz >= 8)
            return false;
        return one_bit(int64_t(~u & ((uint64_t(1) << (8 * sz)) - 1)));
    }
    case 188: return v >= 1 && v <= 31;                                      // FIVEBIT
    case 189: return v >= 0;                                                 // POSITIVE
    case 190: return same_bytes(v, 4);                                       // DWORDSAMEBYTECONST
    case 191: return same_bytes(v, 8);                                       // QWORDSAMEBYTECONST
    case 192: return has_reg(n, 1, 1);                                       // HASWREG
    case 193: return has_reg(n, 78, 79);                                     // HASMREG
    case 194: return has_reg(n, 11, 22);                                     // HASBTEMP
    case 195: return has_reg(n, 58, 64);                                     // HASWTEMP
    case 196: return has_reg(n, 65, 69);                                     // HASTTEMP
    case 197: return has_reg(n, 70, 72);                                     // HASLTEMP
    case 198: return has_reg(n, 74, 77);                                     // HASLLTEMP
    case 199: return widening(n, 8, 4, false);                               // UNSLONG_TO_LLONG
    case 200: return is_ptr(n) && ptr_of(n) && ptr_hasFlag(ptr_of(n), PF_CODEM);   // PTR_TO_CONST
    case 201: case 202: case 203: case 204: case 205:                        // STRUCT2..STRUCT6
        // The size follows from the number, 2 for 201 up to 6 for 205. Nothing but the size is
        // tested.
        return size(n) == number - 199;
    case 210:                                                                // UNSCONV_NOT_PTR
        // The assertion records that rules should ask this of a CONV node only, as the operand and
        // result types are compared as those of a conversion.
        DB_ASSERT(is_op(n, CONV));
        return !is_ptr(n) && !is_ptr(l) && unsconv(n);
    case 211: return unsconv(n);                                             // UNSCONV
    // Uses the unsigned copy, so the range is 0 to 15 and negative values fail.
    case 212: return u <= 15;                                                // NIBBLE
    case 213: return is_zero(n);                                             // ISZERO
    // Requires the sign bit together with a zero exponent field, so -0.0 and negative denormals
    // pass while +0.0 fails; is_zero accepts all of these for four-byte constants.
    case 214: return is_op(n, FCONST) && size(n) == 4 && single_zero_exp(n, true);   // ISFLNEGZERO
    case 216: return is_signed(n);                                           // SIGNED
    case 217: return right_use_left(n);                                      // RIGHTUSELEFT
    case 218: return nodeSideEffects(n) != 0;                                // SIDE_EFFECT
    case 219: return v >= -32 && v <= 31;                                    // INDEXED
    case 220: return is_float(l);                                            // LISFLOAT
    case 221: return is_float(l) && size(l) == 4;                            // LISDOUBLE
    case 222: return (n->t_flag & NF_EEPROM) != 0;                           // ISWRITTEN
    case 223: return is_eeprom(l);                                           // LISEEPROM
    default: break;
    }
    // Reached when a number between 1 and 223 has no case in this switch, for instance 1, which
    // pred_first answers itself. The lookup has no PRED_COUNT check, so pred_names has to cover
    // numbers up to 223.
    alert_msg(689, pred_names[number]);
    return false;
}
