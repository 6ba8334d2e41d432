// The run-time helpers of the floating-point rules (codegen/rules/float.rules)
// and of the baseline's eight-byte products and quotients
// (codegen/rules/basewide.rules) as functions of the program: each caller
// gets a call arc to the helper it uses, so the compiled stack places the helper's parameter block below the
// caller's block, in whatever bank has room, and the rules address the block
// where it was placed. A helper has no body here: the library supplies it.
#include "codegen/zim/rthelpers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/decl.h"
#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "support/stringcache.h"
#include "codegen/zim/interrupts.h"

namespace {

uint8_t arith(const tnode *n) { return n && n->t_type ? typeArith(n->t_type) : uint8_t(ARITH_NONE); }
const tnode *left(const tnode *n) { return n && tnodeHasLeft(n) ? n->t_left : nullptr; }
bool is_ptr(const tnode *n)
{
    const ctype *t = n && n->t_type ? typeUnqual(n->t_type) : nullptr;
    return t && t->t_item == T_PTR;
}

// "ft" for the 3-byte format, "fl" for the 4-byte one.
const char *family(uint32_t size) { return size == 3 ? "ft" : size == 4 ? "fl" : nullptr; }

const char *arith_helper(const char *stem, uint32_t op)
{
    switch (op) {
    case PLUS:
    case ASPLUS:
    case INCR: return sc_printf("___%sadd", stem);
    case MINUS:
    case ASMINUS:
    case DECR: return sc_printf("___%ssub", stem);
    case MUL:
    case ASMUL: return sc_printf("___%smul", stem);
    case DIV:
    case ASDIV: return sc_printf("___%sdiv", stem);
    case NEG: return sc_printf("___%sneg", stem);
    default: return nullptr;
    }
}

// A product, quotient or remainder of eight bytes on the baseline kinds,
// whose banks of 16 bytes cannot hold the temporaries of the in-line forms:
// ___omul (signed and unsigned products share their bytes), ___aodiv and
// ___aomod for signed operands, ___lodiv and ___lomod for unsigned ones.
const char *llong_helper(const tnode *tp)
{
    if (!(mode_word & M_ZIM12) || nodeSize(tp) != 8 || is_ptr(tp))
        return nullptr;
    const bool sgn = arith(tp) == ARITH_SIGNED;
    if (!sgn && arith(tp) != ARITH_UNSIGNED)
        return nullptr;
    switch (tp->t_op) {
    case MUL:
    case ASMUL: return "___omul";
    case DIV:
    case ASDIV: return sgn ? "___aodiv" : "___lodiv";
    case MOD:
    case ASMOD: return sgn ? "___aomod" : "___lomod";
    default: return nullptr;
    }
}

}  // namespace

const char *float_helperName(const tnode *tp)
{
    if (!tp || !tp->t_type)
        return nullptr;
    const tnode *l = left(tp);
    switch (tp->t_op) {
    case LT:
    case LE:
    case GT:
    case GE:
    case EQ:
    case NE: {
        // the 3-byte format tests equality with ">=" both ways
        const char *f = arith(l) == ARITH_FLOAT ? family(nodeSize(l)) : nullptr;
        if (!f)
            return nullptr;
        return (tp->t_op == EQ || tp->t_op == NE) && f[1] == 'l' ? "___fleq" : sc_printf("___%sge", f);
    }
    case CONV: {
        if (!l || !l->t_type)
            return nullptr;
        const uint32_t to = nodeSize(tp), from = nodeSize(l);
        const bool to_float = arith(tp) == ARITH_FLOAT, from_float = arith(l) == ARITH_FLOAT;
        if (to_float && !from_float) {
            // from an integer: the 3-byte format has one helper per class
            // and size, the 4-byte one takes a long (or a long long) and a
            // flag byte
            if (to == 4)
                return from == 8 ? "___xotofl" : from <= 4 ? "___xxtofl" : nullptr;
            if (to != 3)
                return nullptr;
            const char *letters = "bwtl";
            const char size = from >= 1 && from <= 4 ? letters[from - 1] : from == 8 ? 'o' : 0;
            if (!size)
                return nullptr;
            const bool sgn = arith(l) == ARITH_SIGNED && !isBoolType(l->t_type) && !is_ptr(l);
            return sc_printf("___%c%ctoft", sgn ? 'a' : 'l', size);
        }
        // to an integer through a long; an eight-byte integer is converted
        // in line
        if (from_float && !to_float && to >= 1 && to <= 4)
            if (const char *f = family(from))
                return sc_printf("___%stol", f);
        return nullptr;
    }
    default:
        if (arith(tp) != ARITH_FLOAT)
            return llong_helper(tp);
        if (const char *f = family(nodeSize(tp)))
            return arith_helper(f, tp->t_op);
        return nullptr;
    }
}

uint32_t float_helperBlock(const char *name)
{
    const std::string n = name;
    auto ends = [&](const char *tail) {
        const size_t k = std::strlen(tail);
        return n.size() >= k && n.compare(n.size() - k, k, tail) == 0;
    };
    if (ends("toft")) {
        // an integer of the size the letter says, to a 3-byte result
        const char s = n.size() > 4 ? n[4] : 'l';
        const uint32_t bytes = s == 'b' ? 1 : s == 'w' ? 2 : s == 't' ? 3 : s == 'l' ? 4 : 8;
        return std::max<uint32_t>(bytes, 3);
    }
    if (n == "___xxtofl")
        return 5;    // a long and the flag byte
    if (n == "___xotofl")
        return 9;    // a long long and the flag byte
    for (const char *ll : {"___omul", "___aodiv", "___lodiv", "___aomod", "___lomod"})
        if (n == ll)
            return 16;    // two eight-byte operands
    const uint32_t fsize = n.compare(0, 5, "___ft") == 0 ? 3 : 4;
    if (ends("tol"))
        return 4;    // the operand, then the long result
    if (ends("neg"))
        return fsize;
    return 2 * fsize;    // two operands
}

symbol *float_helperFor(const symbol *caller, uint32_t level, const tnode *node)
{
    const char *name = float_helperName(node);
    if (!name)
        return nullptr;
    symbol *h = symFindOrAdd(sc_printf("%s%s", int_levelPrefixOf(caller, level), name));
    if (!(h->s_flags & SF_RTHELPER)) {
        h->s_flags |= SF_RTHELPER | SF_LIBRARY;
        // (a declaration the program read keeps its type)
        const ctype *t = h->s_type ? typeUnqual(h->s_type) : nullptr;
        if (!t || t->t_item != T_FTN) {
            h->s_type = typeDerive(type_void, T_FTN);    // the result stays in the block
            h->s_class = VAR;
            h->s_storage = STG_EXTERN;
        }
    }
    h->s_parsize = std::max(h->s_parsize, float_helperBlock(name));
    return h;
}

symbol *float_helperHere(const tnode *node)
{
    const char *name = float_helperName(node);
    return name ? symLookup(sc_printf("%s%s", int_levelPrefix(), name)) : nullptr;
}

// The call graph's question: the helper that a
// function's tree node calls.
symbol *target_helperCallee(symbol *caller, uint32_t level, const tnode *node)
{
    return float_helperFor(caller, level, node);
}
