// Function records: the saved statements of each body, their rebuilding into
// trees whenever the call graph, the level copies or reentrancy change, and
// the use scans that decide which variables are unused.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/datalists.h"
#include "codegen/front/decl.h"
#include "codegen/front/exprread.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/passes.h"
#include "codegen/front/prepare.h"
#include "codegen/front/reader.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/hash.h"
#include "support/memory.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Flattens statement trees into node sequences, turns them back into trees when asked, and keeps
// use counts for the variables they mention. Sequences go in through addStatement. reBuild then
// lays out parameters, builds the call graph, makes and lowers the trees, builds the graph again
// on the result, and moves conflicting calls out of argument lists. After that the uses are
// counted and saved, and dropUnusedVarsIn judges variables by those counts, so counting has to
// come before dropping. Throughout, cur_function and cur_intlevel name the function being worked
// on, and reBuild puts cur_intlevel back when it is done.
uint32_t wp_phase;
uint32_t wp_round;

namespace {
// Saved reference counts (the count before allocation).
std::unordered_map<const symbol *, uint32_t> saved_counts;

// Qualifiers are stripped before the test, so a qualified function type still counts; a null
// symbol or a symbol without a type gives false.
bool is_function(const symbol *s) { return s && s->s_type && typeUnqual(s->s_type) && typeUnqual(s->s_type)->t_item == T_FTN; }

// The lookup uses the name from symCallName, and without an assembly table the answer is false for
// any symbol.
bool asm_named(const symbol *s) { return asmref_tab && hash_haskey(asmref_tab, symCallName(s)); }

// Appends nodes in the order the walk meets them; returning the node leaves the tree as it is, so
// one WALK_NLR pass yields the prefix sequence that addStatement stores.
tnode *seq_visitor(void *ctx, tnode *n, uint8_t, uint8_t, uint8_t)
{
    vec_append(static_cast<vector *>(ctx), n);
    return n;
}
}    // namespace

uint32_t symSavedCount(const symbol *sym)
{
    // find is used rather than the index operator, so asking about a symbol that was never saved
    // gives 0 without adding an entry.
    auto it = saved_counts.find(sym);
    return it == saved_counts.end() ? 0 : it->second;
}

// A later save replaces the earlier one, so the map holds the count from the latest saveRefCounts
// or direct call.
void symSetSavedCount(symbol *sym, uint32_t n) { saved_counts[sym] = n; }

// Makes the empty record of a function and ties the two together. With a null fn the record
// belongs to no symbol, and the call graph and level steps are skipped.
funcrec *new_func(symbol *fn)
{
    if (pointGraphCompleted)
        alert_printf("Internal error - new_func() found pointGraphCompleted\n");
    auto *r = static_cast<funcrec *>(mem_alloc(sizeof(funcrec)));
    // Fields not set below rely on this clearing: funcAddTree and reBuild take a null f_label to
    // mean that the opening label has not been seen yet.
    std::memset(r, 0, sizeof *r);
    r->f_ranges[0] = VEC_CREATE();
    r->f_ranges[1] = VEC_CREATE();
    r->f_vars = VEC_CREATE();
    r->f_blocklist = VEC_CREATE();
    r->f_trees = VEC_CREATE();
    r->f_seqs = VEC_CREATE();
    r->f_funcsym = fn;
    // Level 0 means that none has been chosen, and it is stored as 1; level_of applies the same
    // default to s_levels.
    const uint32_t level = cur_intlevel ? cur_intlevel : 1;
    r->f_serving = uint16_t(level);
    r->f_declared = uint16_t(lex_levelmask | 1);
    if (!fn)
        return r;
    fn->s_func = r;
    fn->s_ointlevel = uint16_t(level);
    callGraphNode(fn);
    if (int_isISR(fn) || (fn->s_storage == STG_EXTERN && asm_named(fn))) {
        // The caller is still reading input at its own level, so cur_intlevel is put back whatever
        // int_assignLevel does to it.
        const uint32_t keep = cur_intlevel;
        int_assignLevel(fn);
        cur_intlevel = keep;
    }
    return r;
}

// The copy starts with the original's saved statements but no trees and no opening label; both
// appear at the next reBuild, where relabel_copy gives the labels of level copies new numbers.
funcrec *new_func_copy(symbol *copy, const funcrec *original)
{
    auto *r = static_cast<funcrec *>(mem_alloc(sizeof(funcrec)));
    std::memset(r, 0, sizeof *r);
    r->f_ranges[0] = VEC_CREATE();
    r->f_ranges[1] = VEC_CREATE();
    r->f_vars = VEC_CREATE();
    r->f_blocklist = VEC_CREATE();
    r->f_trees = VEC_CREATE();
    r->f_seqs = vec_copy(original->f_seqs, __FILE__, __LINE__);
    r->f_funcsym = copy;
    r->f_endline = original->f_endline;
    copy->s_func = r;
    return r;
}

// A statement of a body as read: kept as its node sequence, rebuilt into a
// tree by every rebuild of the stage.
void addStatement(funcrec *fn, vector *nodes)
{
    // Ownership of the sequence passes to this function in both cases: without a record the nodes
    // are freed at once, otherwise f_seqs keeps them for later rebuilds.
    if (!fn) {
        lexFreeNodes(nodes);
        return;
    }
    // A call named in the in-line assembly's call table is called from there.
    for (uint32_t i = 0; i + 1 < vec_size(nodes); i++) {
        // In prefix order the called expression directly follows its CALL node, so looking at
        // neighbouring pairs finds direct calls without building a tree. Writing the bound as i +
        // 1 also covers an empty sequence, where size minus 1 would wrap.
        auto *n = static_cast<tnode *>(vec_get(nodes, i));
        auto *f = static_cast<tnode *>(vec_get(nodes, i + 1));
        if (n->t_op == CALL && f->t_op == ID && f->t_sym && asm_named(f->t_sym))
            f->t_flag |= 0x800000;
    }
    vec_append(fn->f_seqs, nodes);
}

// The opening label names the function itself; a numbered label that happens
// to be the first statement is an ordinary jump target and must stay in the
// body (taken as the opening label, it would replace the function's own).
static bool is_opening_label(const tnode *t)
{
    return t && t->t_op == LABEL && t->t_left && t->t_left->t_op == ID;
}

// Has two modes: while wp_phase is 0 the tree is flattened and saved for rebuilding, and later it
// goes straight into the current trees, which the next reBuild frees.
void funcAddTree(funcrec *fn, tnode *tree)
{
    if (!fn || !tree)
        return;
    if (!wp_phase) {
        // While the input is read a tree is saved like any statement.
        vector *nodes = VEC_CREATE();
        treeWalk(WALK_NLR, nodes, tree, seq_visitor, 0, 0, 1);
        addStatement(fn, nodes);
        return;
    }
    // The opening label has to arrive before any other tree, which the assertion checks. It is
    // held in f_label and not in f_trees, so code that goes through the trees does not meet it.
    if (!fn->f_label) {
        DB_ASSERT(vec_size(fn->f_trees) == 0);
        if (is_opening_label(tree)) {
            fn->f_label = tree;
            return;
        }
    }
    vec_append(fn->f_trees, tree);
}

vector *funcStatements(funcrec *fn) { return fn ? fn->f_seqs : nullptr; }

vector *funcLowered(funcrec *fn) { return fn ? fn->f_trees : nullptr; }

void funcSetEndLine(symbol *fn, unsigned line)
{
    if (fn && fn->s_func)
        fn->s_func->f_endline = line;
}

// ---- rebuilding ----------------------------------------------------------------------

namespace {
// Frees the results of the last rebuild and leaves f_seqs alone, since the next trees are made
// from it. Clearing f_label lets the rebuild accept the opening label again.
void free_trees(funcrec *fr)
{
    for (uint32_t i = 0; i < vec_size(fr->f_trees); i++)
        treeFree(static_cast<tnode *>(vec_get(fr->f_trees, i)));
    vec_clear(fr->f_trees);
    if (fr->f_label)
        treeFree(fr->f_label);
    fr->f_label = nullptr;
}

uint32_t level_of(const symbol *fn) { return fn->s_levels ? fn->s_levels : 1; }

// A level copy is rebuilt from the same saved statements as its function, so
// its labels would repeat the function's: each gets a fresh number, the same
// for every use within the copy.
void relabel_copy(tnode *t, std::unordered_map<uint32_t, uint32_t> &fresh)
{
    const auto renumber = [&fresh](tnode *c) {
        // Labels that are identifiers, such as the function's own opening label, are not CONST and
        // keep their name; values of zero or below are left alone too.
        if (!c || c->t_op != CONST || c->t_val <= 0)
            return;
        // The first use of a number, whether a jump or the label itself, picks the new one and
        // later uses find it. If label 12 is met first in a forward jump and labelNew gives 40,
        // the LABEL node further on becomes 40 as well.
        auto [it, added] = fresh.try_emplace(uint32_t(c->t_val), 0);
        if (added)
            it->second = labelNew();
        c->t_val = it->second;
    };
    if (!t)
        return;
    switch (t->t_op) {
    case LABEL:
    case JUMP:
    case JUMPE:
    case ENDFUNC:
        renumber(t->t_left);
        return;
    // The condition on the left is searched like any expression, while the right operand is the
    // label itself and is renumbered directly.
    case CBRANCH:
        relabel_copy(t->t_left, fresh);
        renumber(t->t_right);
        return;
    case SWITCH:
        // The cases: a comma list of (value, label) branches and the default label.
        relabel_copy(t->t_left, fresh);
        // An explicit stack replaces recursion, so a switch with very many cases does not deepen
        // the call stack. The right operand is pushed first so that the left one is handled first,
        // which keeps the numbering in list order.
        for (std::vector<tnode *> pending{t->t_right}; !pending.empty();) {
            tnode *c = pending.back();
            pending.pop_back();
            if (c && c->t_op == COMMA) {
                pending.push_back(c->t_right);
                pending.push_back(c->t_left);
            } else {
                // A CBRANCH here is a case and carries its label on the right; anything else in
                // the list is taken as the default label.
                renumber(c && c->t_op == CBRANCH ? c->t_right : c);
            }
        }
        return;
    default:
        break;
    }
    if (tnodeHasLeft(t))
        relabel_copy(t->t_left, fresh);
    if (tnodeHasRight(t))
        relabel_copy(t->t_right, fresh);
}

// The value of a RETURN that no caller uses becomes a plain statement.
tnode *drop_return(symbol *fn, tnode *ret)
{
    tnode *value = ret->t_left;
    // The value is detached before the node is freed, otherwise treeFree would take it along.
    ret->t_left = nullptr;
    const char *old = ret->t_comment ? ret->t_comment : "";
    treeFree(ret);
    if (!value)
        return nullptr;
    // Without a side effect nothing of the statement is worth keeping, and null tells reBuild to
    // remove it from the list.
    if (!(nodeSideEffects(value) & 1)) {
        treeFree(value);
        return nullptr;
    }
    value->t_comment = sc_printf("%s;\tReturn value of %s is never used\n", old, symName(fn));
    return value;
}

ctype *return_type(const symbol *fn)
{
    ctype *t = fn->s_type ? typeUnqual(fn->s_type) : nullptr;
    return t && t->t_item == T_FTN ? t->t_sub : nullptr;
}

bool returns_value(const symbol *fn)
{
    ctype *r = return_type(fn);
    return r && typeSize(r) != 0;
}

// A returned value that a caller uses and that is passed in memory needs room
// in the parameter area: the value is written where the arguments were.
void size_for_return(symbol *fn)
{
    ctype *rt = return_type(fn);
    const uint32_t rsize = rt ? typeSize(rt) : 0;
    // This runs before reBuild builds its own graph, so CN_VALUSED is read from the flags already
    // on the function. If any of the conditions fails, no extra room is recorded.
    if (!fn->s_calls || !(fn->s_calls->c_flags & CN_VALUSED) || !rsize || !arg_inMemory(rt, fn)) {
        fn->s_vargsize = 0;
        return;
    }
    if (fn->s_track & TR_REENTRANT) {
        // 0 and 0xFFFFFFFF both stand for "not set". The first pass stores the argument size, and
        // later rebuilds then compare against that value instead of a fresh one.
        if (fn->s_parmin == 0 || fn->s_parmin == 0xFFFFFFFFu) {
            fn->s_parmin = fn->s_argsize;
            if (debug_word)
                db_printf("reBuild(%s)PGC(%u): s_parmin = %d\n", symName(fn), unsigned(pointGraphCompleted),
                          int(fn->s_parmin));
        }
        // With 2 bytes of arguments and a 4-byte result, s_argfudge becomes 2 and s_argsize 4. The
        // parameters are then laid out again with those values in place.
        if (rsize > fn->s_parmin) {
            fn->s_argfudge = rsize - fn->s_parmin;
            fn->s_argsize = rsize;
            if (debug_word)
                db_printf("reBuild(%s)PGC(%u): s_parmin = %d, s_parsize = %d\n", symName(fn),
                          unsigned(pointGraphCompleted), int(fn->s_parmin), int(fn->s_parsize));
            symLayoutParams(fn);
        }
    }
    // The arguments and the result share the area, so the larger size wins rather than the sum.
    // For a function that is not reentrant, with 2 argument bytes and a 4-byte result, s_parsize
    // becomes 4 and s_vargsize below becomes 2.
    fn->s_parsize = std::max(fn->s_parsize, rsize);
    symbol *rv = symRetval(fn);
    // When the result is a pointer with a points-to record, the size that pointSize gives for that
    // record can raise the area further.
    if (rv && rv->s_type && typeUnqual(rv->s_type) && typeUnqual(rv->s_type)->t_item == T_PTR && rv->s_point)
        fn->s_parsize = std::max(fn->s_parsize, uint32_t(pointSize(rv->s_point)));
    fn->s_vargsize = fn->s_parsize - fn->s_argsize;
}

bool value_in_memory(symbol *fn)
{
    ctype *rt = return_type(fn);
    return rt && typeSize(rt) && arg_inMemory(rt, fn);
}

// A statement in prefix form for the trace file.
std::string prefix_text(const tnode *t)
{
    // Operators come before their operands: y + 1 stored into x prints as the assignment operator,
    // x, the plus operator, y, 1. A missing operand prints as a dash, which keeps the positions
    // readable, and extra arguments follow in brackets.
    if (!t)
        return "-";
    std::string s;
    switch (t->t_op) {
    case ID: s = t->t_sym ? symName(t->t_sym) : "?"; break;
    case CONST: s = std::to_string(t->t_val); break;
    case REG: s = "R" + std::to_string(t->t_val); break;
    default: s = t->t_op < TREEOP_COUNT ? treeop_text[t->t_op] : "?"; break;
    }
    const uint64_t arity = tnodeArity(t);
    if (arity == UNARY || arity == BINARY)
        s += " " + prefix_text(t->t_left);
    if (arity == BINARY)
        s += " " + prefix_text(t->t_right);
    for (uint32_t i = 0; i < vec_size(t->t_args); i++)
        s += " [" + prefix_text(static_cast<const tnode *>(vec_get(t->t_args, i))) + "]";
    return s;
}

// The target's rewrites, again and again while they change the statement.
tnode *rewrite_statement(tnode *t)
{
    for (uint32_t round = 1; t; round++) {
        t = treePrepare(t);
        // The count is taken after treePrepare, so the loop is decided by what nodeRewrite
        // changes; preparation alone does not cause another round.
        const uint32_t before = rewrite_count;
        t = t ? nodeRewrite(t) : t;
        if (rewrite_count == before)
            break;
        // Reaching round 10 gives one message and does not end the loop, which stops when a round
        // makes no rewrite or the statement disappears.
        if (round == 10)
            alert_printf("Looping around nodeRewrite\n");
    }
    return t;
}

// The statements lowered into the simple statements that instruction
// selection covers; a statement with no effect, or a part of one, is reported
// once per position.
void lower_all(symbol *fn, funcrec *fr)
{
    // A separate vector is needed because one tree may lower to no statement, one or several.
    vector *lowered = VEC_CREATE();
    const bool quiet = fn->s_flags & SF_LIBRARY;
    for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
        auto *t = static_cast<tnode *>(vec_get(fr->f_trees, k));
        // Sets the position first, so that messages raised while this statement is lowered point
        // at its source line.
        nodeSetLine(t);
        t = nodeRewrite(treeOptimise(t));
        const uint32_t before = vec_size(lowered);
        const uint32_t dropped = stmtLower(t, lowered);
        // Lowering makes statements of its own (a compound assignment whose
        // operand went to a temporary); they get the target's rewrites too.
        for (uint32_t i = before; i < vec_size(lowered); i++)
            vec_set(lowered, nodeRewrite(static_cast<tnode *>(vec_get(lowered, i))), i);
        // An unchanged size means that the whole statement came to nothing, giving message 759; if
        // something was added but stmtLower still dropped a part, 760 is given instead. Library
        // functions get neither.
        if (!quiet && vec_size(lowered) == before)
            alert_msg_once(759);
        else if (!quiet && dropped)
            alert_msg_once(760);
        if (debug_word)
            for (uint32_t i = before; i < vec_size(lowered); i++)
                db_printf("lowered %s\n", prefix_text(static_cast<tnode *>(vec_get(lowered, i))).c_str());
    }
    vec_destroy(fr->f_trees);
    fr->f_trees = lowered;
}

// Long assignment chains: at most 5 nested assignments stay in one statement.
bool is_assign(const tnode *t) { return t && t->t_op == ASSIGN; }

bool plain_var(tnode *t) { return t && t->t_op == ID && !(nodeSideEffects(t) & 3); }

void split_chain(funcrec *fr, uint32_t &index)
{
    // The caller guarantees that this statement is an ASSIGN, so the chain can be followed down
    // the right operands.
    auto *stmt = static_cast<tnode *>(vec_get(fr->f_trees, index));
    std::vector<tnode **> nested;   // outermost first
    for (tnode **p = &stmt->t_right; is_assign(*p); p = &(*p)->t_right)
        nested.push_back(p);
    if (nested.size() <= 5)
        return;
    size_t remaining = nested.size();
    std::vector<tnode *> cut;
    // Cutting starts with the innermost assignment, because its value must be computed first. Take
    // a = b = c = d = e = f = g = h = 0, with 7 nested assignments: h = 0 is cut, then g = 0, and
    // a = b = c = d = e = f = 0 remains with 5.
    for (size_t k = nested.size(); k-- > 0 && remaining > 5;) {
        tnode **slot = nested[k];
        tnode *a = *slot;
        tnode *stand_in = nullptr;
        if (a->t_right && (a->t_right->t_op == CONST || plain_var(a->t_right)))
            stand_in = treeCopy(a->t_right);
        else if (plain_var(a->t_left))
            stand_in = treeCopy(a->t_left);
        if (!stand_in)
            continue;
        *slot = stand_in;
        cut.push_back(a);
        remaining--;
    }
    // Raising index with each insertion puts the cut assignments ahead of the statement in the
    // order they were cut, and leaves index on the shortened statement, so the caller's loop steps
    // past it.
    for (tnode *a : cut)
        vec_insert(fr->f_trees, a, index++);
}
}    // namespace

// ---- values passed between functions that reach one another -------------------------
//
// When an argument of a call of f calls a function that f reaches (or that
// reaches f), that inner call would overwrite f's parameters while they are
// being set up: its value goes through a temporary computed before the
// statement.

namespace {
// Holds the state for one statement. Queued assignments are emitted before stmt in order, and the
// length of the queue also serves as the position in the reach_temps key.
struct reach_ctx {
    symbol *fn;
    tnode *stmt;
    std::vector<tnode *> queued;
};

// Same temporary for the same (caller, callee, inner function, position) in
// every rebuild; statements whose values there differ in size, signedness or
// kind take temporaries of their own, as the first value sets the type.
std::map<std::tuple<symbol *, symbol *, symbol *, size_t, uint32_t, uint32_t, bool>, symbol *> reach_temps;

symbol *called_fn(const tnode *call)
{
    const tnode *f = call->t_left;
    return f && f->t_op == ID ? f->t_sym : nullptr;
}

bool is_call_node(const tnode *n) { return n->t_op == CALL || n->t_op == CALLZAP; }

// Calls f for the named function or, through a pointer, for each function in the pointer's target
// set. A pointer without a target set yields no calls of f.
template <class F> void each_call_target(const tnode *call, F f)
{
    if (symbol *s = called_fn(call)) {
        f(s);
        return;
    }
    const tnode *fx = call->t_left;
    if (!fx || fx->t_op != STAR || !fx->t_left || !fx->t_left->t_point || !fx->t_left->t_point->p_targets)
        return;
    vector *v = ptrset_toVector(fx->t_left->t_point->p_targets);
    for (uint32_t i = 0; i < vec_size(v); i++)
        if (symbol *s = static_cast<ptrnode *>(vec_get(v, i))->p_sym)
            if (is_function(s))
                f(s);
    vec_destroy(v);
}

// Either direction is enough, and both functions need a record.
bool mutually_reached(symbol *a, symbol *b)
{
    return a && b && a->s_func && b->s_func && (funcReaches(a, b) || funcReaches(b, a));
}

// A call inside the tree whose function and the callee reach one another.
symbol *reached_call(tnode *tree, symbol *callee)
{
    struct find {
        symbol *callee, *found;
    } ctx{callee, nullptr};
    treeFind(tree, &ctx, [](const tnode *n, void *c) -> bool {
        auto *x = static_cast<find *>(c);
        if (!is_call_node(n))
            return false;
        each_call_target(n, [&](symbol *s) {
            // The visiting of targets cannot be stopped midway, so this test keeps the first
            // match. The pair is also left in isreached_record.
            if (!x->found && mutually_reached(s, x->callee)) {
                x->found = s;
                isreached_record[0] = x->callee;
                isreached_record[1] = s;
            }
        });
        return x->found != nullptr;
    });
    return ctx.found;
}

// Takes over the value expression, queues its assignment to a temporary, and returns a new node
// naming that temporary for the caller to put where the value was.
tnode *isreached_temp(reach_ctx &c, symbol *callee, symbol *inner, tnode *value)
{
    ctype *vt = value->t_type;
    symbol *&t = reach_temps[{c.fn, callee, inner, c.queued.size(), vt ? typeSize(vt) : 0, vt ? typeArith(vt) : 0,
                              isptr(value)}];
    // A temporary from an earlier rebuild may have left the function's list in the meantime, so it
    // is added again if absent; otherwise it would be used without being listed.
    if (!t)
        t = symNewTemp(c.fn, value, true);
    else
        vec_addUnique(c.fn->s_autolist, t);
    tnode *assign = buildtree(ASSIGN, nodeId(t), value);
    assign->t_file = value->t_file;
    assign->t_line = value->t_line;
    if (c.queued.empty())
        assign->t_comment = c.stmt->t_comment;
    if (debug_word)
        db_printf("reach temporary %s = %s before the call of %s\n", symName(t), prefix_text(value).c_str(),
                  symName(callee));
    c.queued.push_back(assign);
    return nodeId(t);
}

void scan_args(reach_ctx &c, tnode *call, symbol *callee)
{
    tnode *q = call->t_right;
    // Arguments hang either on a CALLARGS node or on the call itself.
    vector *args = q && q->t_op == CALLARGS ? q->t_args : call->t_args;
    for (uint32_t i = 0; i < vec_size(args); i++) {
        auto *a = static_cast<tnode *>(vec_get(args, i));
        if (!a || a->t_op != ASSIGN || !a->t_left || a->t_left->t_op == REG)
            continue;
        // An argument stored in memory is endangered by a conflicting call in its own value or in
        // a later one. If arguments 1 and 2 both contain such calls, the pass for argument 0 moves
        // the first, and the pass for argument 1 finds a plain temporary there and moves the
        // second.
        for (uint32_t j = i; j < vec_size(args); j++) {
            auto *b = static_cast<tnode *>(vec_get(args, j));
            if (!b || b->t_op != ASSIGN || !b->t_right)
                continue;
            if (symbol *inner = reached_call(b->t_right, callee)) {
                b->t_right = isreached_temp(c, callee, inner, b->t_right);
                break;
            }
        }
    }
}

tnode *reach_visitor(void *ctx, tnode *n, uint8_t, uint8_t, uint8_t)
{
    if (!is_call_node(n))
        return n;
    auto &c = *static_cast<reach_ctx *>(ctx);
    if (symbol *s = called_fn(n)) {
        scan_args(c, n, s);
        return n;
    }
    // Through a pointer: the pointer expression itself first.
    std::vector<symbol *> targets;
    // The targets are gathered beforehand because the loop may replace fx->t_left, the very
    // expression each_call_target reads them from.
    each_call_target(n, [&](symbol *s) { targets.push_back(s); });
    for (symbol *t : targets) {
        tnode *fx = n->t_left;
        if (fx && fx->t_op == STAR && fx->t_left)
            if (symbol *inner = reached_call(fx->t_left, t))
                fx->t_left = isreached_temp(c, t, inner, fx->t_left);
        scan_args(c, n, t);
    }
    return n;
}

void insert_reach_temps(symbol *fn, funcrec *fr)
{
    vector *out = VEC_CREATE();
    for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
        auto *t = static_cast<tnode *>(vec_get(fr->f_trees, k));
        // The context is new for each statement, so queue positions restart at 0 and a temporary
        // can serve several statements of the function when the rest of the key matches.
        reach_ctx c{fn, t, {}};
        // The walk is post-order, so inner calls are treated before the call around them and their
        // temporaries are queued first; an outer value that uses them is then computed after them.
        t = treeWalk(WALK_POST, &c, t, reach_visitor, 0, 0, 0);
        for (tnode *q : c.queued)
            vec_append(out, q);
        vec_append(out, t);
    }
    vec_destroy(fr->f_trees);
    fr->f_trees = out;
}
}    // namespace

// keep_returns leaves unused return values in place and skips the recount of uses. report set to
// false silences messages for the whole run and also leaves long assignment chains unsplit.
void reBuild(vector *functions, bool keep_returns, bool report)
{
    if (pointGraphCompleted)
        duplicateFunctions(functions);
    if (!report) {
        alert_msgstate(0, ALERT_OP_PUSH);
        alert_msgstate(0, ALERT_OP_DISABLE_ALL);
    }
    for (uint32_t i = 0; i < vec_size(functions); i++) {
        auto *fn = static_cast<symbol *>(vec_get(functions, i));
        if (!fn->s_func)
            continue;
        // Any widening from an earlier rebuild is cleared before the layout, so size_for_return
        // starts from the plain argument size with s_parsize and s_argsize equal.
        fn->s_argfudge = 0;
        fn->s_parsize = fn->s_argsize = symLayoutParams(fn);
        size_for_return(fn);
    }
    buildCallGraph();
    const uint32_t keep_level = cur_intlevel;
    for (uint32_t i = 0; i < vec_size(functions); i++) {
        auto *fn = static_cast<symbol *>(vec_get(functions, i));
        funcrec *fr = fn->s_func;
        if (!fr)
            continue;
        cur_intlevel = level_of(fn);
        cur_function = fn;
        // The rebuilt statements take the same temporaries again.
        fn->s_tempcount = 0;
        free_trees(fr);
        std::unordered_map<uint32_t, uint32_t> copy_labels;
        for (uint32_t k = 0; k < vec_size(fr->f_seqs); k++) {
            // Building the tree can leave a comment here. It is cleared before and after use, so
            // that it cannot end up on the following statement, and a comment the tree already has
            // takes precedence.
            pending_comment = nullptr;
            tnode *t = seqToTree(static_cast<vector *>(vec_get(fr->f_seqs, k)));
            if (fn->s_flags & SF_LEVELCOPY)
                relabel_copy(t, copy_labels);
            if (t && pending_comment && !t->t_comment)
                t->t_comment = pending_comment;
            pending_comment = nullptr;
            t = rewrite_statement(t);
            if (t)
                t = treeOptimise(t);
            if (!t)
                continue;
            if (!fr->f_label && vec_size(fr->f_trees) == 0 && is_opening_label(t))
                fr->f_label = t;
            else
                vec_append(fr->f_trees, t);
        }
        // Returned values nobody uses.
        if (returns_value(fn) && !keep_returns && !(typeQualMask(fn->s_type) & QUAL_MINVQM) &&
            !(fn->s_calls && (fn->s_calls->c_flags & CN_VALUSED)) && !asm_named(fn)) {
            // A function reaches this loop also when it has no call record at all, which counts as
            // its value being unused. Functions named in assembly were kept out, as their result
            // may be read there.
            for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
                auto *t = static_cast<tnode *>(vec_get(fr->f_trees, k));
                if (t->t_op != FORCE)
                    continue;
                if (tnode *v = drop_return(fn, t)) {
                    vec_set(fr->f_trees, v, k);
                } else {
                    vec_removeAt(fr->f_trees, k);
                    // The next statement has moved into slot k, so the index steps back. At k = 0
                    // the unsigned value wraps, and the loop's increment brings it to 0 again.
                    k--;
                }
            }
        } else if (returns_value(fn) && value_in_memory(fn)) {
            // The value goes where the caller finds it: the return-value symbol.
            for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
                auto *t = static_cast<tnode *>(vec_get(fr->f_trees, k));
                if (t->t_op != FORCE || !t->t_left)
                    continue;
                tnode *value = t->t_left;
                t->t_left = nullptr;
                tnode *a = buildtree(ASSIGN, nodeId(symRetval(fn)), value);
                a->t_flag |= NF_RETASSIGN;
                a->t_comment = t->t_comment;
                a->t_file = t->t_file;
                a->t_line = t->t_line;
                treeFree(t);
                vec_set(fr->f_trees, a, k);
            }
        }
        // Lowering follows the changes to the returns, so the assignments and plain statements
        // made above are lowered with the rest.
        lower_all(fn, fr);
        if (report)
            for (uint32_t k = 0; k < vec_size(fr->f_trees) && is_assign(static_cast<tnode *>(vec_get(fr->f_trees, k)));
                 k++)
                split_chain(fr, k);
    }
    cur_function = nullptr;
    // The graph now reflects the lowered trees. insert_reach_temps asks it which functions reach
    // one another, so it needs a loop of its own, after all functions have been lowered.
    buildCallGraph();
    for (uint32_t i = 0; i < vec_size(functions); i++) {
        auto *fn = static_cast<symbol *>(vec_get(functions, i));
        if (!fn->s_func)
            continue;
        cur_intlevel = level_of(fn);
        cur_function = fn;
        insert_reach_temps(fn, fn->s_func);
    }
    cur_function = nullptr;
    if (!keep_returns) {
        // Each rebuild counts the uses of parameters and autos afresh.
        for (uint32_t i = 0; i < vec_size(functions); i++) {
            auto *fn = static_cast<symbol *>(vec_get(functions, i));
            for (vector *list : {fn->s_paramlist, fn->s_autolist})
                for (uint32_t k = 0; k < vec_size(list); k++)
                    static_cast<symbol *>(vec_get(list, k))->s_usecount = 0;
        }
        // Counting waits until the loop above has zeroed every function: a body can mention
        // another function's parameters when it passes arguments, and zeroing those later would
        // lose the uses.
        for (uint32_t i = 0; i < vec_size(functions); i++) {
            auto *fn = static_cast<symbol *>(vec_get(functions, i));
            funcrec *fr = fn->s_func;
            if (!fr)
                continue;
            cur_intlevel = level_of(fn);
            for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
                auto *t = static_cast<tnode *>(vec_get(fr->f_trees, k));
                vec_set(fr->f_trees, treeWalk(WALK_NLR, fn, t, usageVisitor, 0, 0, 0), k);
            }
        }
    }
    cur_intlevel = keep_level;
    saveRefCounts(functions);
    // Uses from assembly are added after saveRefCounts, so they show in s_usecount but neither in
    // the saved counts nor in f_varrefs.
    if (asmref_tab)
        hash_foreach(asmref_tab, nullptr, [](void *, void *, void *value) -> int {
            auto *e = static_cast<asmref_entry *>(value);
            if (symbol *s = symLookup(e->name))
                s->s_usecount += e->count;
            return 0;
        });
    if (!report)
        alert_msgstate(0, ALERT_OP_POP);
}

// ---- use scans -------------------------------------------------------------------------

void registerUser(symbol *sym, symbol *fn)
{
    if (!sym || !fn)
        return;
    if (!sym->s_usedby)
        sym->s_usedby = VEC_CREATE();
    vec_addUnique(sym->s_usedby, fn);
}

namespace {
// The variable an assignment stores into: directly, through a bit-field or
// member; none when it stores through a pointer.
symbol *store_target(tnode *lhs)
{
    while (lhs && (lhs->t_op == BITFIELD || lhs->t_op == MEMBER || lhs->t_op == CONV))
        lhs = lhs->t_left;
    return lhs && lhs->t_op == ID ? lhs->t_sym : nullptr;
}

ptrnode *store_pointer(tnode *lhs)
{
    while (lhs && (lhs->t_op == BITFIELD || lhs->t_op == MEMBER))
        lhs = lhs->t_left;
    if (!lhs || lhs->t_op != STAR)
        return nullptr;
    // Outside summary mode a store through a pointer is expected to have its points-to record; in
    // summary mode null is accepted, and mark_targets then marks nothing.
    if (!lhs->t_point && !summary_mode)
        DB_ASSERT(lhs->t_point);
    return lhs->t_point;
}

// A store through a pointer may land in any of its targets, so all of them that have a symbol get
// the flags.
void mark_targets(ptrnode *p, uint64_t bits)
{
    if (!p || !p->p_targets)
        return;
    vector *v = ptrset_toVector(p->p_targets);
    for (uint32_t i = 0; i < vec_size(v); i++)
        if (symbol *s = static_cast<ptrnode *>(vec_get(v, i))->p_sym)
            s->s_flags |= bits;
    vec_destroy(v);
}

// EQ is ruled out by name so that the range test cannot take a comparison for a store.
bool assignment_class(uint32_t op) { return op == ASSIGN || (op >= ASMOD && op <= ASOR && op != EQ) || op == INCR || op == DECR || op == ASLROTATE || op == ASRROTATE; }
}    // namespace

// Counts each identifier that is read and flags the variables stored into. With a null owner, as
// from scanUsage, uses are counted but no user is registered.
tnode *usageVisitor(void *owner, tnode *node, uint8_t, uint8_t, uint8_t used)
{
    auto *fn = static_cast<symbol *>(owner);
    if (node->t_op == ID) {
        if (node->t_sym) {
            node->t_sym->s_usecount++;
            if (fn)
                registerUser(node->t_sym, fn);
        }
        return node;
    }
    if (!assignment_class(node->t_op) || !node->t_left)
        return node;
    // Only a plain assignment sets SF_WRITTEN; the other storing operators set SF_STORED alone.
    const uint64_t bits = node->t_op == ASSIGN ? (SF_STORED | SF_WRITTEN) : SF_STORED;
    symbol *target = store_target(node->t_left);
    if (target)
        target->s_flags |= bits;
    else
        mark_targets(store_pointer(node->t_left), bits);
    // A stored-into variable whose value is not read is no reference: walk
    // only the right-hand side.
    if (target && (node->t_op == ASSIGN || !used)) {
        // x = y counts y but not x, and x++ as a statement counts nothing. In z = x++ the right
        // side is walked as used, so x is counted. A store such as *p = y has no direct target and
        // is walked in full, which counts p too.
        if (node->t_right)
            node->t_right = treeWalk(WALK_NLR, owner, node->t_right, usageVisitor, 0, 0, 1);
        return nullptr;
    }
    return node;
}

// Takes back the unused marking along with counting the use. TR_NEVERREAD stays set, so a variable
// that was already reported is not reported again.
void countRef(symbol *sym, int)
{
    sym->s_usecount++;
    sym->s_flags &= ~uint64_t(SF_NOTCOUNTED);
    sym->s_track &= ~uint64_t(TR_UNREFERENCED);
}

void saveRefCounts(vector *functions)
{
    for (uint32_t i = 0; i < vec_size(functions); i++) {
        auto *fn = static_cast<symbol *>(vec_get(functions, i));
        uint32_t total = 0;
        for (vector *list : {fn->s_paramlist, fn->s_autolist})
            for (uint32_t k = 0; k < vec_size(list); k++) {
                auto *v = static_cast<symbol *>(vec_get(list, k));
                // The count is kept apart because s_usecount is zeroed and rebuilt later.
                // TR_STORAGE is set here when there are uses but is not cleared when there are
                // none.
                symSetSavedCount(v, v->s_usecount);
                if (v->s_usecount)
                    v->s_track |= TR_STORAGE;
                total += v->s_usecount;
            }
        if (fn->s_func)
            fn->s_func->f_varrefs = total;
    }
}

void scanUsage(funcrec *fr)
{
    // Works on temporary trees made from the saved sequences and freed after the walk, so the
    // function's current trees are not touched.
    for (uint32_t k = 0; k < vec_size(fr->f_seqs); k++) {
        tnode *t = seqToTree(static_cast<vector *>(vec_get(fr->f_seqs, k)));
        if (!t)
            continue;
        t = treeWalk(WALK_NLR, nullptr, t, usageVisitor, 0, 0, 0);
        treeFree(t);
    }
}

// ---- unused variables ------------------------------------------------------------------

namespace {
vector *ext_objects;    // extern-only objects, by their 1-based index
}

namespace {
bool stores_dropped(const symbol *v)
{
    return globopt_level >= 2 || (data_stack_model & STACK_REENTRANT) || (v->s_track & TR_REENTRANT);
}
}    // namespace

// Returns whether any variable was found unused, including those kept for their stores. With
// remove false the vector is left as it is, though variables are still marked and reported.
bool dropUnusedVarsIn(vector *vars, bool remove)
{
    bool any = false;
    vector *kept = remove ? VEC_CREATE() : nullptr;
    for (uint32_t i = 0; i < vec_size(vars); i++) {
        auto *v = static_cast<symbol *>(vec_get(vars, i));
        // An s_idx of 0 means no number yet, so an object met again keeps the one it has; the
        // first object listed gets 1.
        if ((v->s_flags & SF_EXTERNONLY) && !is_function(v) && !v->s_idx) {
            if (!ext_objects)
                ext_objects = VEC_CREATE();
            v->s_idx = vec_append(ext_objects, v) + 1;
        }
        // A zero count is not enough: the variable must also have no way of being read that the
        // count would miss, such as a taken address, volatile access, a mention in assembly, an
        // absolute location or a definition elsewhere.
        const bool unused = v->s_usecount == 0 && sym_isNotBtemp(v) &&
                            !(v->s_track & (TR_KEEPUSED | T_ADDR | TR_KEEPUSED2)) && !(v->s_flags & SF_EXTERNONLY) &&
                            !(typeQualMask(v->s_type) & QUAL_VOLATILE) && !asm_named(v) &&
                            !(v->s_flags & SF_ABSOLUTE);
        if (!unused) {
            if (kept)
                vec_append(kept, v);
            continue;
        }
        any = true;
        v->s_flags |= SF_NOTCOUNTED;
        // A variable kept for its stores meets this again in later rounds;
        // it is reported once.
        const bool reported = v->s_track & TR_NEVERREAD;
        v->s_track |= TR_NEVERREAD;
        const bool exempt_name = (v->s_lexname && v->s_lexname[0] == 'F') || symHasAttr(v, "__unused__");
        const bool param = v->s_storage == STG_PARAM;
        // Exempt names and repeat reports affect the message alone; the variable still counts as
        // unused. Parameters are reported only when warn_level is below -1.
        if (!reported && !exempt_name && (warn_level < -1 || !param)) {
            symbol *owner = symOwnerFunc(v);
            const bool quiet = (v->s_flags & (SF_HELPER | SF_LIBRARY | SF_NOUNUSEDWARN | SF_NOUNUSEDWARN2)) ||
                               (owner && (owner->s_flags & SF_LIBRARY));
            if (!quiet) {
                symSetMsgPosIfKnown(v);
                alert_msg(1090, symBasename(v));
            }
        }
        // Stores to it are dropped only at the higher optimisation levels or
        // under a reentrant model; while they stay, so must the object.
        if (kept && (v->s_flags & SF_STORED) && !stores_dropped(v))
            vec_append(kept, v);
    }
    if (kept) {
        // The trace compares the old list with the new one, so it has to run before vars is
        // cleared.
        if (debug_word)
            for (uint32_t i = 0; i < vec_size(vars); i++)
                if (vec_indexOf(kept, vec_get(vars, i)) == 0xFFFFFFFFu)
                    db_printf("dropped unused %s\n", symName(static_cast<symbol *>(vec_get(vars, i))));
        // The same vector object is refilled, so whoever holds it sees the shorter list, with the
        // remaining variables in their former order.
        vec_clear(vars);
        vec_appendAll(vars, kept);
        vec_destroy(kept);
    }
    return any;
}

void dropUnusedVars(vector *symbols) { dropUnusedVarsIn(symbols, true); }
