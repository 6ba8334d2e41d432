// Statements of the baseline kinds whose eight-byte values need more bytes
// of temporaries at once than a bank holds. A function's temporaries share
// one bank of 16 bytes there, and an eight-byte value is computed in a
// temporary of its own (a result takes the place of an operand computed
// before it): two such values fit, three do not, as in (a - b) ^ (c - d)
// with every operand widened. A part of the value is computed first into a
// compiler-made auto of the function, placed like its other autos, and the
// statement reads it from there. Only parts evaluated on every path move,
// and only out of statements whose one side effect is their final store.
#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "codegen/front/build.h"
#include "codegen/front/main.h"
#include "codegen/front/prepare.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/select.h"
#include "codegen/wholeprog/blocks.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "device/chip.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// The bytes of a bank that a function's temporaries may take.
constexpr uint32_t BANK_BYTES = 16;
// Parts taken out of one statement at most.
constexpr uint32_t WIDE_SPLITS = 8;

// The autos of a function: the n-th part of any statement at one type
// takes the same one, in every build.
std::map<std::tuple<symbol *, uint32_t, uint32_t>, symbol *> wide_temps;

bool wide_value(const tnode *t)
{
    return t && t->t_type && !typeIsBit(t->t_type) && typeIsIntegral(t->t_type) && typeSize(t->t_type) == 8;
}

bool leaf(const tnode *t) { return tnodeArity(t) != UNARY && tnodeArity(t) != BINARY; }

// The temporary bytes a subtree's eight-byte values take: at the most
// (peak) and, once it is computed, those its value still lies in (held).
struct wide_need {
    uint32_t peak = 0, held = 0;
};

wide_need need(const tnode *t)
{
    wide_need n;
    if (!t || leaf(t) || t->t_op == CALL || t->t_op == CALLZAP)
        return n;
    const bool result = wide_value(t);
    const wide_need l = need(t->t_left);
    if (tnodeArity(t) == UNARY) {
        n.peak = std::max(l.peak, result ? std::max(l.held, 8u) : l.held);
        // a narrowing conversion reads its operand where it lies
        n.held = result ? 8 : (t->t_op == CONV ? l.held : 0);
        return n;
    }
    const wide_need r = need(t->t_right);
    // (the right operand's code comes first unless registers ask otherwise,
    // which values in memory do not)
    const uint32_t both = l.held + r.held;
    n.peak = std::max(std::max(r.peak, r.held + l.peak), result ? std::max(both, 8u) : both);
    n.held = result ? 8 : 0;
    return n;
}

bool side_effects(tnode *t) { return t && (nodeSideEffects(t) & 1); }

bool has_call(const tnode *t)
{
    if (!t)
        return false;
    if (t->t_op == CALL || t->t_op == CALLZAP || vec_size(t->t_args))
        return true;
    if (leaf(t))
        return false;
    return has_call(t->t_left) || (tnodeArity(t) == BINARY && has_call(t->t_right));
}

// The computed eight-byte parts of a value that run on every path.
void collect(tnode **slot, std::vector<tnode **> &out)
{
    tnode *t = *slot;
    if (!t || leaf(t))
        return;
    if (t->t_op == ANDAND || t->t_op == OROR || t->t_op == QUEST || (dopetab[t->t_op] & D_SEQ)) {
        collect(&t->t_left, out);
        return;
    }
    collect(&t->t_left, out);
    if (tnodeArity(t) == BINARY)
        collect(&t->t_right, out);
    if (wide_value(t) && need(t).peak >= 8 && t->t_op != BITFIELD)
        out.push_back(slot);
}

// A float converted to eight bytes, run on every path: it needs a temporary
// of nine bytes (the value and a count) unless it is stored straight into a
// variable, and the bank that holds a function's temporaries may have no
// nine bytes left beside the program's data.
// (long long)f + ll (or - ll) converted to a float again: the rules work the
// conversion and the sum in the parameter block of the helper that converts
// the sum back, which needs no eight bytes of temporaries or of an auto.
bool sum_in_helper_block(const tnode *t)
{
    if (!t || t->t_op != CONV || !t->t_type || typeArith(t->t_type) != ARITH_FLOAT)
        return false;
    const tnode *sum = t->t_left;
    if (!sum || (sum->t_op != PLUS && sum->t_op != MINUS) || !wide_value(sum) || !sum->t_right || sum->t_right->t_op != ID)
        return false;
    const tnode *c = sum->t_left;
    return c && c->t_op == CONV && c->t_left && c->t_left->t_type && typeArith(c->t_left->t_type) == ARITH_FLOAT &&
           leaf(c->t_left);
}

tnode **float_conversion(tnode **slot)
{
    tnode *t = *slot;
    if (!t || leaf(t) || sum_in_helper_block(t))
        return nullptr;
    if (t->t_op == CONV && wide_value(t) && t->t_left && t->t_left->t_type &&
        typeArith(t->t_left->t_type) == ARITH_FLOAT)
        return slot;
    if (tnode **found = float_conversion(&t->t_left))
        return found;
    const bool some_paths = t->t_op == ANDAND || t->t_op == OROR || t->t_op == QUEST || (dopetab[t->t_op] & D_SEQ);
    return tnodeArity(t) == BINARY && !some_paths ? float_conversion(&t->t_right) : nullptr;
}

// The part to take out of a statement whose eight-byte values do not fit a
// bank, or none: a float converted to eight bytes that is not stored
// straight into a variable (it goes into an auto, which is such a variable),
// else the one that needs the most of the parts whose need is below the
// statement's (the innermost of equals).
tnode **part_to_take(tnode *stmt)
{
    if (!stmt || has_call(stmt))
        return nullptr;
    tnode **conv = nullptr;
    if (isAssignOp(stmt->t_op) && !side_effects(stmt->t_left) && !side_effects(stmt->t_right))
        conv = float_conversion(&stmt->t_right);
    else if ((stmt->t_op == CBRANCH || stmt->t_op == FORCE) && !side_effects(stmt->t_left))
        conv = float_conversion(&stmt->t_left);
    if (conv && !(stmt->t_op == ASSIGN && *conv == stmt->t_right && stmt->t_left && stmt->t_left->t_op == ID))
        return conv;
    const uint32_t peak = need(stmt).peak;
    if (peak <= BANK_BYTES)
        return nullptr;
    std::vector<tnode **> found;
    if (isAssignOp(stmt->t_op)) {
        if (side_effects(stmt->t_left) || side_effects(stmt->t_right))
            return nullptr;
        collect(&stmt->t_right, found);
        // the whole value of a plain store would only move the problem
        if (stmt->t_op == ASSIGN && !found.empty() && *found.back() == stmt->t_right)
            found.pop_back();
    } else if (stmt->t_op == CBRANCH || stmt->t_op == FORCE) {
        if (side_effects(stmt->t_left) || side_effects(tnodeHasRight(stmt) ? stmt->t_right : nullptr))
            return nullptr;
        collect(&stmt->t_left, found);
    } else {
        return nullptr;
    }
    tnode **best = nullptr;
    uint32_t best_peak = 0;
    for (tnode **slot : found) {
        const uint32_t p = need(*slot).peak;
        if (p < peak && p > best_peak) {
            best = slot;
            best_peak = p;
        }
    }
    return best;
}

void split(symbol *fn, tnode *stmt, uint32_t &made, std::vector<tnode *> &out)
{
    tnode **slot = made < WIDE_SPLITS ? part_to_take(stmt) : nullptr;
    if (!slot) {
        out.push_back(stmt);
        return;
    }
    tnode *part = *slot;
    const uint32_t n = made++;
    symbol *&temp = wide_temps[{fn, n, typeArith(part->t_type)}];
    if (!temp)
        temp = symNewFake();
    symMakeTemp(temp, fn, part, false);
    temp->s_type = typeUnqual(part->t_type);
    temp->s_flags |= SF_NOUNUSEDWARN;
    tnode *first = splitPartOut(stmt, slot, temp);
    if (debug_word)
        db_printf("auto %s for eight-byte values of line %u\n", symName(temp), stmt->t_line);
    // The pieces take the target's rewrites, as the statements they come
    // from did.
    split(fn, nodeRewrite(first), made, out);
    split(fn, nodeRewrite(stmt), made, out);
}

}    // namespace

void splitWideValues(symbol *fn, vector *stmts)
{
    if (!fn || !cur_chip || !chip_isBaseline(cur_chip) || (fn->s_track & TR_REENTRANT))
        return;
    std::vector<tnode *> out;
    bool changed = false;
    for (uint32_t i = 0; i < vec_size(stmts); i++) {
        auto *t = static_cast<tnode *>(vec_get(stmts, i));
        if (!part_to_take(t)) {
            out.push_back(t);
            continue;
        }
        t = treePrepare(t);
        if (!t)
            continue;
        uint32_t made = 0;
        split(fn, t, made, out);
        changed = true;
    }
    if (!changed)
        return;
    stmtsReplace(stmts, out);
}
