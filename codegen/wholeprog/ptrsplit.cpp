// Statements that change a value reached through a pointer whose reading has
// an effect ("*f() -= 1.0", "(*pp[i++])++", "*(p += 2) ^= y") and that the
// rules cannot cover as they stand. The rules that read the target, compute
// and store it again read the pointer twice, so they take only pointers read
// without effects. The pointer is computed first into a temporary of the
// function, once, and the statement reaches its target through that
// temporary. C leaves the order of the target's address and the right
// operand of a compound assignment open, so computing the address first
// keeps the meaning. Only addresses evaluated on every path of the
// statement move, and only out of statements the rules do not cover, so
// every statement that has code today keeps it.
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "codegen/front/build.h"
#include "codegen/front/prepare.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/wholeprog/blocks.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// Addresses taken out of one statement at most.
constexpr uint32_t TARGET_SPLITS = 8;

// The temporaries of a function: the n-th address taken out of any of its
// statements at one size takes the same one, in every build.
std::map<std::tuple<symbol *, uint32_t, uint32_t>, symbol *> ptr_temps;

bool side_effects(tnode *t) { return t && (nodeSideEffects(t) & 1); }

bool pointer_type(ctype *t)
{
    const ctype *u = typeUnqual(t);
    return u && u->t_item == T_PTR;
}

bool is_call(const tnode *t) { return t && (t->t_op == CALL || t->t_op == CALLZAP); }

// The slot of the address through which an assignment reaches its target
// (under members and bit-fields), when reading that address has an effect.
tnode **effect_address(tnode *assign)
{
    tnode *place = assign->t_left;
    while (place && (place->t_op == MEMBER || place->t_op == BITFIELD))
        place = place->t_left;
    if (place && place->t_op == STAR && tnodeArity(place) == UNARY && side_effects(place->t_left))
        return &place->t_left;
    return nullptr;
}

// The first such address of an assignment (of any kind, the statement's own
// or one whose value it uses) evaluated on every path of the tree; the
// innermost where one address holds another.
tnode **find_address(tnode **slot)
{
    tnode *t = *slot;
    if (!t || is_call(t))
        return nullptr;
    const uint64_t arity = tnodeArity(t);
    if (arity != UNARY && arity != BINARY)
        return nullptr;
    if (isAssignOp(t->t_op))
        if (tnode **address = effect_address(t)) {
            tnode **inner = find_address(address);
            return inner ? inner : address;
        }
    if (tnode **found = t->t_left ? find_address(&t->t_left) : nullptr)
        return found;
    // The right operand of "&&" and "||", the arms of "?" and what follows a
    // sequence's first part run only on some paths or after other effects.
    if (arity == BINARY && t->t_right && t->t_op != ANDAND && t->t_op != OROR && t->t_op != QUEST &&
        !(dopetab[t->t_op] & D_SEQ))
        return find_address(&t->t_right);
    return nullptr;
}

// An address a temporary can hold.
bool temp_value(const tnode *t)
{
    if (!t || !t->t_type || !pointer_type(t->t_type))
        return false;
    const uint32_t size = typeSize(t->t_type);
    return size >= 1 && size <= 4;
}

symbol *make_temp(symbol *fn, uint32_t n, tnode *part)
{
    symbol *&temp = ptr_temps[{fn, n, typeSize(part->t_type)}];
    if (!temp)
        temp = symNewFake();
    // The temporary takes the targets the address may reach, and with them
    // the pointer's size and class.
    splitTempReady(temp, fn, part, true);
    return temp;
}

void split(symbol *fn, tnode *stmt, uint32_t &made, std::vector<tnode *> &out);

// Lowers a statement made here as the statements of a function are lowered
// (a pointer's step put after its copy, an assignment's value taken out)
// and splits its pieces.
void lower_and_split(symbol *fn, tnode *stmt, uint32_t &made, std::vector<tnode *> &out)
{
    vector *lowered = VEC_CREATE();
    stmtLower(stmt, lowered);
    for (uint32_t i = 0; i < vec_size(lowered); i++)
        if (tnode *piece = treePrepare(static_cast<tnode *>(vec_get(lowered, i))))
            split(fn, nodeRewrite(piece), made, out);
    vec_destroy(lowered);
}

void split(symbol *fn, tnode *stmt, uint32_t &made, std::vector<tnode *> &out)
{
    if (!stmt)
        return;
    if (made >= TARGET_SPLITS || stmt->t_op == INASM || stmtCoverable(stmt)) {
        out.push_back(stmt);
        return;
    }
    tnode *root = stmt;
    if (tnode **slot = find_address(&root); slot && temp_value(*slot)) {
        symbol *temp = make_temp(fn, made++, *slot);
        tnode *first = splitPartOut(stmt, slot, temp);
        if (debug_word)
            db_printf("pointer temporary %s for a target of line %u\n", symName(temp), stmt->t_line);
        // The address may step a pointer or assign one ("t = p++"), and the
        // statement may use an assignment's value: both are lowered again.
        lower_and_split(fn, first, made, out);
        lower_and_split(fn, stmt, made, out);
        return;
    }
    out.push_back(stmt);
}

}    // namespace

void splitPointerTargets(symbol *fn, vector *stmts)
{
    if (!fn)
        return;
    std::vector<tnode *> out;
    bool changed = false;
    for (uint32_t i = 0; i < vec_size(stmts); i++) {
        auto *t = static_cast<tnode *>(vec_get(stmts, i));
        tnode *root = t;
        if (!t || t->t_op == INASM || !find_address(&root)) {
            out.push_back(t);
            continue;
        }
        t = treePrepare(t);
        if (!t)
            continue;
        uint32_t made = 0;
        std::vector<tnode *> pieces;
        split(fn, t, made, pieces);
        // The pieces take the frame's splits, as the statements did.
        vector *v = VEC_CREATE();
        for (tnode *piece : pieces)
            vec_append(v, piece);
        splitForFrame(fn, v);
        for (uint32_t j = 0; j < vec_size(v); j++)
            out.push_back(static_cast<tnode *>(vec_get(v, j)));
        vec_destroy(v);
        changed = true;
    }
    if (!changed)
        return;
    stmtsReplace(stmts, out);
}
