// Statements of a reentrant function that need more registers at once than
// the common area has: a part of the value is computed first into a
// temporary of the function's frame, and the statement reads it from there.
// Only parts evaluated on every path are moved, and only out of statements
// whose one side effect is their final store, so the values do not change.
// Likewise, in every function, the calls of a statement with several (each
// call's value waits in the frame while the next call runs) and the call of
// a statement the rules cannot cover otherwise.
#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/front/build.h"
#include "codegen/front/prepare.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/regs.h"
#include "codegen/select/rules.h"
#include "codegen/select/select.h"
#include "codegen/wholeprog/blocks.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// Splits of one statement at most: each one takes an operation out of it.
constexpr uint32_t SPLIT_BUDGET = 16;

// The temporaries of a function: the n-th split of any statement at one size
// and signedness takes the same one, in every build.
std::map<std::tuple<symbol *, uint32_t, uint32_t, uint32_t>, symbol *> split_temps;

bool covered(tnode *t)
{
    tnode *copy = treeCopy(t);
    markAssignPath(copy);
    const bool ok = gen_match(copy, GOAL_STMT, rset_allowed()) == 0;
    treeFree(copy);
    return ok;
}

bool side_effects(tnode *t) { return t && (nodeSideEffects(t) & 1); }

// A value the frame can hold: an integer of one to four bytes.
bool frame_value(tnode *t)
{
    if (!t || !t->t_type || typeIsBit(t->t_type) || !typeIsIntegral(t->t_type))
        return false;
    const uint32_t size = typeSize(t->t_type);
    return size >= 1 && size <= 4;
}

// A data or code address the frame can hold.
bool pointer_value(const tnode *t)
{
    const ctype *u = t && t->t_type ? typeUnqual(t->t_type) : nullptr;
    if (!u || u->t_item != T_PTR)
        return false;
    const uint32_t size = typeSize(t->t_type);
    return size >= 1 && size <= 4;
}

bool heavy(const tnode *t) { return t->t_op == MUL || t->t_op == DIV || t->t_op == MOD; }

struct candidate {
    tnode **slot;
    uint32_t depth, height;
    bool heavy;
};

uint32_t collect(tnode **slot, uint32_t depth, bool movable, std::vector<candidate> &out)
{
    tnode *t = *slot;
    if (!t)
        return 0;
    const uint64_t arity = tnodeArity(t);
    uint32_t height = 0;
    if (arity == UNARY || arity == BINARY) {
        // The right operand of "&&" and "||" and the arms of "?" run only on
        // some paths: nothing is taken out of them.
        const bool conditional = t->t_op == ANDAND || t->t_op == OROR || t->t_op == QUEST;
        if (t->t_left && t->t_op != CALL && t->t_op != CALLARGS)
            height = collect(&t->t_left, depth + 1, true, out);
        if (arity == BINARY && t->t_right && !conditional)
            height = std::max(height, collect(&t->t_right, depth + 1, true, out));
        height++;
    }
    if (movable && height >= 1 && t->t_op != BITFIELD && frame_value(t) &&
        !(t->t_op == CONV && height <= 1))
        out.push_back({slot, depth, height, heavy(t)});
    return height;
}

bool is_call(const tnode *t) { return t && (t->t_op == CALL || t->t_op == CALLZAP); }

// The one call of the statement, through the slots from the root down to it;
// none when there is no call or more than one.
bool find_call(tnode **slot, std::vector<tnode **> &path, uint32_t &calls)
{
    tnode *t = *slot;
    if (!t)
        return false;
    if (is_call(t)) {
        if (calls++ == 0)
            path.push_back(slot);
        return true;
    }
    const uint64_t arity = tnodeArity(t);
    bool below = false;
    if (arity == UNARY || arity == BINARY) {
        path.push_back(slot);
        const size_t mark = path.size();
        if (t->t_left && find_call(&t->t_left, path, calls))
            below = true;
        if (arity == BINARY && t->t_right && find_call(&t->t_right, path, calls))
            below = true;
        if (!below || path.size() == mark)
            path.resize(mark - 1);
    }
    return below;
}

// The argument values of a call (an argument is a store into the callee's
// parameter place, or a push).
std::vector<tnode **> argument_values(tnode *call)
{
    std::vector<tnode **> values;
    tnode *q = tnodeHasRight(call) ? call->t_right : nullptr;
    vector *args = q && q->t_op == CALLARGS ? q->t_args : call->t_args;
    if (q && q->t_op != CALLARGS)
        values.push_back(&call->t_right);
    for (uint32_t i = 0; i < vec_size(args); i++) {
        auto *a = static_cast<tnode *>(vec_get(args, i));
        if (a && a->t_op == ASSIGN)
            values.push_back(&a->t_right);
        else if (a && a->t_op == PUSH)
            values.push_back(&a->t_left);
        else if (a)
            values.push_back(nullptr);
    }
    return values;
}

// A call's value the frame can hold: an integer of one to four or eight
// bytes, or a float.
bool call_value(const tnode *t)
{
    if (!t || t->t_op != CALL || !t->t_type || typeIsBit(t->t_type))
        return false;
    const uint32_t size = typeSize(t->t_type);
    if (typeArith(t->t_type) == ARITH_FLOAT)
        return size == 3 || size == 4;
    return typeIsIntegral(t->t_type) && ((size >= 1 && size <= 4) || size == 8);
}

// A call that runs on every path of the statement and whose value the
// statement computes with: it goes first, as a statement of its own that
// keeps the value in the frame, so that no register has to hold another
// value across it (the function called may change them all). The call runs
// before the rest of the statement then, an order C leaves open: calls are
// not interleaved with the evaluation of other operands. Operands that run
// on some paths only, or after a sequence's first part, stay.
tnode **embedded_call(tnode **slot, bool whole)
{
    tnode *t = *slot;
    if (!t)
        return nullptr;
    if (is_call(t)) {
        if (!whole && call_value(t))
            return slot;
        for (tnode **v : argument_values(t))
            if (tnode **found = v ? embedded_call(v, false) : nullptr)
                return found;
        return nullptr;
    }
    const uint64_t arity = tnodeArity(t);
    if (arity != UNARY && arity != BINARY)
        return nullptr;
    // A plain store of the call's value, a returned call, a call as the
    // statement: the call is the whole value already.
    const bool store = t->t_op == ASSIGN;
    if (tnode **found = embedded_call(&t->t_left, whole && t->t_op == FORCE))
        return found;
    if (arity == BINARY && t->t_right && !(dopetab[t->t_op] & D_SEQ))
        return embedded_call(&t->t_right, whole && store);
    return nullptr;
}

// Of a statement with a call, only parts of the call's arguments move, and
// only when nothing else in the statement but its own store and the call has
// an effect: the arguments are computed before the call anyway.
bool collect_in_call(tnode *stmt, std::vector<candidate> &found)
{
    std::vector<tnode **> path;
    uint32_t calls = 0;
    tnode *root = stmt;
    find_call(&root, path, calls);
    if (calls != 1 || path.empty())
        return false;
    tnode *call = *path.back();
    for (size_t k = 0; k + 1 < path.size(); k++) {
        tnode *t = *path[k];
        tnode *next = *path[k + 1];
        if (k > 0 && (dopetab[t->t_op] & D_SIDEEFF))
            return false;
        for (tnode *side : {t->t_left, tnodeHasRight(t) ? t->t_right : nullptr})
            if (side && side != next && side_effects(side))
                return false;
    }
    if (side_effects(call->t_left))
        return false;
    std::vector<tnode **> values = argument_values(call);
    for (tnode **v : values)
        if (!v || side_effects(*v))
            return false;
    for (tnode **v : values)
        collect(v, 1, true, found);
    return true;
}

// What a folded argument value left in front of its store ("read; p = 0")
// for its effects alone, taken out of the statement's one call; none when
// there is none. The arguments are computed before the call anyway.
tnode *argument_effects(tnode *stmt)
{
    std::vector<tnode **> path;
    uint32_t calls = 0;
    tnode *root = stmt;
    find_call(&root, path, calls);
    if (calls != 1 || path.empty())
        return nullptr;
    tnode *call = *path.back();
    tnode *q = tnodeHasRight(call) ? call->t_right : nullptr;
    vector *args = q && q->t_op == CALLARGS ? q->t_args : call->t_args;
    tnode *effects = nullptr;
    for (uint32_t i = 0; i < vec_size(args); i++) {
        auto *a = static_cast<tnode *>(vec_get(args, i));
        if (!a || a->t_op != SEMI || !a->t_left || !a->t_right || !isAssignOp(a->t_right->t_op) ||
            side_effects(a->t_left))
            continue;
        tnode *effect = a->t_left;
        vec_set(args, a->t_right, i);
        nodeFreeTaken(a);
        effects = effects ? buildtree(SEMI, effects, effect) : effect;
    }
    return effects;
}

// The one argument of the statement's one call that has an effect of its
// own (a step through a pointer a call returned, say), when nothing else in
// the statement but its store has one: it is computed first into the frame,
// and the call passes the temporary. C does not order the evaluation of
// arguments, so none may read what it changes.
tnode **effect_argument(tnode *stmt)
{
    std::vector<tnode **> path;
    uint32_t calls = 0;
    tnode *root = stmt;
    find_call(&root, path, calls);
    if (path.empty())
        return nullptr;
    tnode *call = *path.back();
    if (!is_call(call) || side_effects(call->t_left))
        return nullptr;
    for (size_t k = 0; k + 1 < path.size(); k++) {
        tnode *t = *path[k];
        tnode *next = *path[k + 1];
        if (k > 0 && (dopetab[t->t_op] & D_SIDEEFF))
            return nullptr;
        for (tnode *side : {t->t_left, tnodeHasRight(t) ? t->t_right : nullptr})
            if (side && side != next && side_effects(side))
                return nullptr;
    }
    tnode **chosen = nullptr;
    for (tnode **v : argument_values(call)) {
        if (!v)
            return nullptr;
        if (!side_effects(*v))
            continue;
        if (chosen)
            return nullptr;
        chosen = v;
    }
    if (!chosen || (*chosen)->t_op == ID || is_call(*chosen))
        return nullptr;
    // A step or compound assignment through an address read with an effect
    // ("(*f())++"): the address goes first, and the target is reached through
    // it as through any pointer.
    tnode *a = *chosen;
    if (a->t_op == INCR || a->t_op == DECR || (isAssignOp(a->t_op) && a->t_op != ASSIGN)) {
        tnode *place = a->t_left;
        while (place && (place->t_op == MEMBER || place->t_op == BITFIELD))
            place = place->t_left;
        if (place && place->t_op == STAR && tnodeArity(place) == UNARY && side_effects(place->t_left) &&
            pointer_value(place->t_left))
            return &place->t_left;
    }
    return frame_value(a) ? chosen : nullptr;
}

// The part to take out of a statement the rules cannot cover, or none.
tnode **choose(tnode *stmt)
{
    std::vector<candidate> found;
    if (stmt->t_op == INASM || stmt->t_op == INCR || stmt->t_op == DECR)
        return nullptr;
    tnode *root = stmt;
    if (tnode **call = embedded_call(&root, true))
        return call;
    if (tnode **arg = effect_argument(stmt))
        return arg;
    if (!collect_in_call(stmt, found)) {
        if (isAssignOp(stmt->t_op)) {
            if (side_effects(stmt->t_left) || side_effects(stmt->t_right))
                return nullptr;
            // The whole value of a plain store would only move the problem.
            collect(&stmt->t_right, 1, stmt->t_op != ASSIGN, found);
            // Parts of the address stored to (an element's index) may move
            // too: they are computed before the store anyway.
            tnode *place = stmt->t_left;
            while (place && (place->t_op == MEMBER || place->t_op == BITFIELD))
                place = place->t_left;
            if (place && place->t_op == STAR && place->t_left)
                collect(&place->t_left, 1, false, found);
        } else {
            // A condition, a returned value or a switch's selector stays
            // whole; its parts may go.
            tnode *l = tnodeArity(stmt) != 0 ? stmt->t_left : nullptr;
            tnode *r = tnodeHasRight(stmt) ? stmt->t_right : nullptr;
            if (stmt->t_op != CBRANCH && stmt->t_op != FORCE && stmt->t_op != SWITCH)
                return nullptr;
            if (side_effects(l) || (stmt->t_op != SWITCH && side_effects(r)))
                return nullptr;
            if (l)
                collect(&stmt->t_left, 1, false, found);
            if (r && stmt->t_op != SWITCH)
                collect(&stmt->t_right, 1, false, found);
        }
    }
    const candidate *best = nullptr;
    for (const candidate &c : found) {
        if (!best) {
            best = &c;
            continue;
        }
        // The innermost multiplication or division first, else the deepest
        // subtree.
        if (c.heavy != best->heavy) {
            if (c.heavy)
                best = &c;
        } else if (c.heavy ? c.depth > best->depth : c.height > best->height) {
            best = &c;
        }
    }
    return best ? best->slot : nullptr;
}

uint32_t count_calls(const tnode *t)
{
    if (!t)
        return 0;
    uint32_t n = is_call(t) ? 1 : 0;
    const uint64_t arity = tnodeArity(t);
    if (arity == UNARY || arity == BINARY)
        n += count_calls(t->t_left);
    if (arity == BINARY)
        n += count_calls(t->t_right);
    for (uint32_t i = 0; i < vec_size(t->t_args); i++)
        n += count_calls(static_cast<const tnode *>(vec_get(t->t_args, i)));
    return n;
}

// The part to take out of the statement, or none. In any function, a
// statement with two calls or more takes out its calls until one is left
// (or none can go): the value of a call lies in the called function's
// parameter area or in registers, where the next call would overwrite it.
// A statement the rules cannot cover takes out its call as well (one in the
// element number of a compound assignment's target, say), and a reentrant
// function's statement then other parts as choose() finds them.
tnode **part_to_take(symbol *fn, tnode *stmt, uint32_t made)
{
    if (made >= SPLIT_BUDGET)
        return nullptr;
    tnode *root = stmt;
    if (count_calls(stmt) >= 2)
        if (tnode **call = embedded_call(&root, true))
            return call;
    const bool reentrant = fn->s_track & TR_REENTRANT;
    if ((!reentrant && count_calls(stmt) == 0) || covered(stmt))
        return nullptr;
    if (reentrant)
        return choose(stmt);
    if (tnode **call = embedded_call(&root, true))
        return call;
    return effect_argument(stmt);
}

// A statement the front end made around a temporary that had no place yet
// ("*t += 1" of a step through "*p++", t holding p) missed the rewrites that
// need one: they are tried again, and kept when they make the statement
// coverable.
tnode *rewrite_again(tnode *stmt)
{
    if (!stmt || covered(stmt))
        return stmt;
    tnode *again = nodeRewrite(treeCopy(stmt));
    if (!again || !covered(again)) {
        treeFree(again);
        return stmt;
    }
    again->t_file = stmt->t_file;
    again->t_line = stmt->t_line;
    again->t_comment = stmt->t_comment;
    stmt->t_comment = nullptr;
    treeFree(stmt);
    return again;
}

// Whether the statement names a temporary the compiler made.
bool names_temp(const tnode *t)
{
    if (!t)
        return false;
    if (t->t_op == ID)
        return t->t_sym && (t->t_sym->s_flags & SF_HELPER) && t->t_sym->s_storage == STG_AUTO;
    const uint64_t arity = tnodeArity(t);
    return (arity == UNARY || arity == BINARY) &&
           (names_temp(t->t_left) || (arity == BINARY && names_temp(t->t_right)));
}

void split(symbol *fn, tnode *stmt, uint32_t &made, std::vector<tnode *> &out)
{
    if (!stmt)
        return;
    if (fn->s_track & TR_REENTRANT)
        stmt = rewrite_again(stmt);
    if ((fn->s_track & TR_REENTRANT) && stmt->t_op == SEMI && stmt->t_left && stmt->t_right && !covered(stmt)) {
        // A rewrite may give back a sequence ("t = a; t -= b"): its parts
        // run in the same order as statements of their own.
        tnode *l = stmt->t_left, *r = stmt->t_right;
        for (tnode *part : {l, r}) {
            part->t_file = stmt->t_file;
            part->t_line = stmt->t_line;
        }
        l->t_comment = stmt->t_comment;
        stmt->t_comment = nullptr;
        nodeFreeTaken(stmt);
        for (tnode *part : {l, r}) {
            if (isAssignOp(part->t_op) || covered(part)) {
                split(fn, part, made, out);
                continue;
            }
            // A part kept for its effects alone (the read of a volatile
            // object whose value a folded comparison no longer needs) is
            // lowered as a statement is.
            vector *lowered = VEC_CREATE();
            stmtLower(part, lowered);
            for (uint32_t i = 0; i < vec_size(lowered); i++)
                split(fn, treePrepare(static_cast<tnode *>(vec_get(lowered, i))), made, out);
            vec_destroy(lowered);
        }
        return;
    }
    if ((fn->s_track & TR_REENTRANT) && !covered(stmt))
        if (tnode *effects = argument_effects(stmt)) {
            effects->t_file = stmt->t_file;
            effects->t_line = stmt->t_line;
            vector *lowered = VEC_CREATE();
            stmtLower(effects, lowered);
            for (uint32_t i = 0; i < vec_size(lowered); i++)
                split(fn, treePrepare(static_cast<tnode *>(vec_get(lowered, i))), made, out);
            vec_destroy(lowered);
            treeForgetSideEffects(stmt);
        }
    tnode **slot = part_to_take(fn, stmt, made);
    if (!slot) {
        out.push_back(stmt);
        return;
    }
    tnode *part = *slot;
    const uint32_t n = made++;
    // An address keeps its own temporaries: the temporary takes the targets
    // the address may reach, and with them the pointer's size and class.
    const bool address = pointer_value(part);
    symbol *&temp =
        split_temps[{fn, n, typeSize(part->t_type), address ? ~uint32_t(0) : uint32_t(typeArith(part->t_type))}];
    if (!temp)
        temp = symNewFake();
    splitTempReady(temp, fn, part, address);
    tnode *first = splitPartOut(stmt, slot, temp);
    if (debug_word)
        db_printf("frame temporary %s for a part of line %u\n", symName(temp), stmt->t_line);
    // The pieces take the target's rewrites, as the statements they come
    // from did.
    split(fn, nodeRewrite(first), made, out);
    if (!address) {
        split(fn, nodeRewrite(stmt), made, out);
        return;
    }
    // A step through the address now reads a plain pointer: it is lowered
    // again, as the front end lowers such steps (the old value kept first).
    vector *lowered = VEC_CREATE();
    stmtLower(stmt, lowered);
    for (uint32_t i = 0; i < vec_size(lowered); i++)
        if (tnode *piece = treePrepare(static_cast<tnode *>(vec_get(lowered, i))))
            split(fn, nodeRewrite(piece), made, out);
    vec_destroy(lowered);
}
}    // namespace

bool stmtCoverable(tnode *stmt) { return covered(stmt); }

void splitTempReady(symbol *temp, symbol *fn, tnode *part, bool keepClass)
{
    symMakeTemp(temp, fn, part, false);
    if (!keepClass || typeSize(temp->s_type) != typeSize(part->t_type))
        temp->s_type = typeUnqual(part->t_type);
    // In a compiled frame the temporary is an auto as any other: it takes
    // a space once (placement may move it later), and no place is shared by
    // statement spans (those are the reentrant frame's, which the helper
    // mark asks for).
    if (!(fn->s_track & TR_REENTRANT)) {
        if (!temp->s_space)
            symSetSpace(temp);
        temp->s_flags &= ~uint64_t(SF_HELPER);
    }
    temp->s_flags |= SF_NOUNUSEDWARN;
}

void stmtsReplace(vector *stmts, const std::vector<tnode *> &out)
{
    vec_clear(stmts);
    for (tnode *t : out)
        vec_append(stmts, t);
}

tnode *splitPartOut(tnode *stmt, tnode **slot, symbol *temp)
{
    tnode *part = *slot;
    *slot = nodeId(temp);
    treeForgetSideEffects(stmt);
    tnode *first = buildtree(ASSIGN, nodeId(temp), part);
    first->t_file = stmt->t_file;
    first->t_line = stmt->t_line;
    first->t_comment = stmt->t_comment;
    stmt->t_comment = nullptr;
    return first;
}

void splitForFrame(symbol *fn, vector *stmts)
{
    if (!fn)
        return;
    std::vector<tnode *> out;
    for (uint32_t i = 0; i < vec_size(stmts); i++) {
        auto *t = static_cast<tnode *>(vec_get(stmts, i));
        if (!(fn->s_track & TR_REENTRANT) && count_calls(t) == 0) {
            out.push_back(names_temp(t) ? rewrite_again(t) : t);
            continue;
        }
        t = t ? treePrepare(t) : t;
        if (!t)
            continue;
        uint32_t made = 0;
        split(fn, t, made, out);
    }
    stmtsReplace(stmts, out);
}

namespace {
bool made_temp(const symbol *s, const symbol *fn)
{
    return s && s->s_owner == fn && (s->s_flags & SF_HELPER) && s->s_storage == STG_AUTO;
}

void name_spans(const tnode *t, const symbol *fn, uint32_t at,
                std::unordered_map<const symbol *, std::pair<uint32_t, uint32_t>> &spans)
{
    if (!t)
        return;
    if (t->t_op == ID && made_temp(t->t_sym, fn)) {
        auto it = spans.find(t->t_sym);
        if (it == spans.end())
            spans[t->t_sym] = {at, at};
        else
            it->second.second = at;
    }
    const uint64_t arity = tnodeArity(t);
    if (arity == UNARY || arity == BINARY)
        name_spans(t->t_left, fn, at, spans);
    if (arity == BINARY)
        name_spans(t->t_right, fn, at, spans);
    for (uint32_t i = 0; i < vec_size(t->t_args); i++)
        name_spans(static_cast<const tnode *>(vec_get(t->t_args, i)), fn, at, spans);
}
}    // namespace

void frameTempSpans(symbol *fn, std::unordered_map<const symbol *, std::pair<uint32_t, uint32_t>> &spans)
{
    vector *blocks = fn && fn->s_func ? fn->s_func->f_blocklist : nullptr;
    uint32_t at = 0;
    for (uint32_t i = 0; i < vec_size(blocks); i++)
        for (tnode *t : static_cast<bblock *>(vec_get(blocks, i))->stmts)
            name_spans(t, fn, at++, spans);
}
