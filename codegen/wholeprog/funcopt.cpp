// Per-function optimisation: the blocks of a function threaded through empty
// and duplicate blocks, unreachable blocks removed, uses of variables with a
// known constant value replaced, stores nobody reads removed, register
// variables chosen, and a dry run whose by-products (registers, temporary
// bytes, pushed bytes, known bits) feed the compiled-stack allocation.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/passes.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/prepare.h"
#include "codegen/front/reader.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/regs.h"
#include "codegen/select/select.h"
#include "codegen/wholeprog/blocks.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/hash.h"
#include "support/ptrset.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// Without a table of names used in assembly nothing counts as named there.
bool asm_named(const symbol *s) { return asmref_tab && s && hash_haskey(asmref_tab, symCallName(s)); }

// Gives 0 for a missing node or one that is not a constant, so callers that look the label up must
// cope with finding no block.
uint32_t label_of(const tnode *c) { return c && c->t_op == CONST ? uint32_t(c->t_val) : 0; }

void switch_labels(tnode *sw, std::vector<uint32_t> &out)
{
    forEachSwitchTarget(sw, [&](tnode *t) { out.push_back(label_of(t)); });
}

// Keeps the list sorted by cmpBlockOrder and free of duplicates. The binary search works only on a
// list already in that order, so other insertions must respect it.
void add_ordered(std::vector<bblock *> &set, bblock *b)
{
    auto it = std::lower_bound(set.begin(), set.end(), b,
                               [](const bblock *x, const bblock *y) { return cmpBlockOrder(x, y) < 0; });
    if (it == set.end() || *it != b)
        set.insert(it, b);
}

// The side effects of a dropped expression, as statements in its place.
void lower_in_place(std::vector<tnode *> &stmts, size_t at, tnode *expr)
{
    // The statement at `at` is replaced by zero or more statements. A null expression, or one
    // without effects to keep, just closes the gap. The caller still has to free whatever it had
    // in that slot apart from expr.
    vector *out = VEC_CREATE();
    if (expr)
        stmtLower(expr, out);
    std::vector<tnode *> add;
    for (uint32_t i = 0; i < vec_size(out); i++)
        if (tnode *t = treePrepare(static_cast<tnode *>(vec_get(out, i))))
            add.push_back(t);
    vec_destroy(out);
    stmts.erase(stmts.begin() + long(at));
    stmts.insert(stmts.begin() + long(at), add.begin(), add.end());
}

// A variable without a record in the block counts as not live there.
bool live_in(const varrec *r) { return r && !(r->v_state & VS_DEADENTRY); }

// ---- constant replacement --------------------------------------------------------------

// A known value in place of a variable, in one statement. A reentrant
// function's statements were split until the rules covered them; the value
// can simplify one into a form they do not cover (a comparison folded away
// leaves a bare remainder to add to). Such a statement keeps the variable:
// false, with `refused` set.
bool replace_known(funcrec *fr, tnode *&stmt, const symbol *v, int64_t value, bool &refused)
{
    symbol *fn = fr->f_funcsym;
    if (!fn || !(fn->s_track & TR_REENTRANT))
        return repltree(fr, stmt, v, value);
    // repltree changes the statement in place, so the way back has to be saved first.
    tnode *before = treeCopy(stmt);
    if (!repltree(fr, stmt, v, value)) {
        treeFree(before);
        return false;
    }
    // The trial runs on a second copy: the caller's statement gets only the plain replacement, and
    // the main loop simplifies it later.
    tnode *probe = treeOptimise(treeCopy(stmt));
    if (probe)
        probe = treePrepare(probe);
    // A statement without side effects is no loss, because the main loop drops it anyway. One that
    // was not coverable before the replacement is not refused either, since keeping the variable
    // would not help it.
    const bool lost = probe && nodeSideEffects(probe) != 0 && !stmtCoverable(probe) && stmtCoverable(before);
    treeFree(probe);
    if (!lost) {
        treeFree(before);
        return true;
    }
    // The statement is a reference into the block's list, so this assignment puts the saved tree
    // back in its place.
    treeFree(stmt);
    stmt = before;
    refused = true;
    return false;
}

// An auto starts as dead at the exit, since its value ends with the function; other kinds start as
// live. This is a first assumption: the fixed point withdraws it where a successor needs the
// value.
void reset_record(varrec *r)
{
    r->v_state = 0;
    r->v_exit = r->v_kind == STG_AUTO ? uint32_t(VX_DEADEXIT) : 0;
    r->v_refs = 0;
    r->v_first = r->v_firstset = VR_NONE;
    r->v_last = r->v_lastset = VR_LATE;
}

// Works in four steps: records for each block, a fixed point that spreads liveness and known
// values along the arcs, replacement of reads, and a search for equal blocks. The predecessor
// lists must be up to date on entry. The result tells whether a read was replaced, not whether
// blocks were found equal.
bool const_replace(funcrec *fr, std::vector<bblock *> &blocks)
{
    bool replaced_any = false;
    for (uint32_t i = 0; i < vec_size(fr->f_vars); i++)
        symClearRegister(static_cast<symbol *>(vec_get(fr->f_vars, i)));
    const size_t n = blocks.size();
    for (bblock *b : blocks) {
        b->b_flags &= ~uint32_t(B_SKIP);
        for (varrec *r : b->vars)
            r->v_skip = 0;
        // Limits the work on large functions to about 2000 variable-block pairs. With 100 blocks
        // and 30 variables here, 2000 / 100 = 20 records are kept and the other 10 are marked as
        // skipped. From 2000 blocks on, a block over the limit is left out whole.
        if (b->vars.size() * n <= 2000)
            continue;
        if (n < 2000) {
            const size_t keep = 2000 / n;
            for (size_t k = keep; k < b->vars.size(); k++)
                b->vars[k]->v_skip = 1;
        } else {
            b->b_flags |= B_SKIP;
        }
    }
    // Recording.
    for (bblock *b : blocks) {
        if (b->b_flags & B_SKIP)
            continue;
        for (varrec *r : b->vars)
            if (!r->v_skip)
                reset_record(r);
        for (size_t j = 0; j < b->stmts.size(); j++) {
            // The index is capped one below VR_LATE, so that a real position cannot be mistaken
            // for that marker.
            b->b_cur = int16_t(std::min<size_t>(j, VR_LATE - 1));
            recountVisitor(b, b->stmts[j], false);
        }
        // A record never touched has no first reference.
        for (varrec *r : b->vars)
            if (!r->v_skip && r->v_refs == 0)
                r->v_last = r->v_lastset = VR_LATE;
    }
    // The fixed point over the graph.
    for (bool changed = true; changed;) {
        // The loop ends because the facts move one way: known entries and exits are only added,
        // and a dead exit is only withdrawn. A dead entry withdrawn below loses its dead exit
        // first, so it is not set again.
        changed = false;
        for (bblock *b : blocks) {
            if (b->b_flags & B_SKIP)
                continue;
            for (varrec *r : b->vars) {
                if (r->v_skip)
                    continue;
                // A block that neither reads nor assigns the variable passes deadness back from
                // its exit to its entry.
                if (!(r->v_state & (VS_USED | VS_FULL | VS_PART)) && (r->v_exit & VX_DEADEXIT) &&
                    !(r->v_state & VS_DEADENTRY)) {
                    r->v_state |= VS_DEADENTRY;
                    changed = true;
                }
                // In the same way a known value passes through a block that does not assign the
                // variable, from its entry to its exit.
                if ((r->v_state & VS_KNOWNENTRY) && !(r->v_state & (VS_FULL | VS_PART)) &&
                    !(r->v_exit & VX_KNOWNEXIT)) {
                    r->v_exit |= VX_KNOWNEXIT;
                    r->v_exitval = r->v_entryval;
                    changed = true;
                }
                bool have = false, agree = true;
                int64_t proposal = 0;
                for (bblock *p : b->b_pred) {
                    if (p->b_flags & B_SKIP)
                        continue;
                    varrec *pr = blockVar(p, r->v_sym);
                    if (!pr || pr->v_skip)
                        continue;
                    // A block that loops to itself without assigning the variable only hands back
                    // its own entry value, which must not count against the other predecessors.
                    if (p == b && !(r->v_state & (VS_FULL | VS_PART)))
                        continue;
                    // The variable is needed at this block's entry, so the predecessor has to keep
                    // it at its exit. Unless the predecessor assigns the whole of it, the need
                    // goes on to its entry as well.
                    if ((pr->v_exit & VX_DEADEXIT) && !(r->v_state & VS_DEADENTRY)) {
                        pr->v_exit &= ~uint32_t(VX_DEADEXIT);
                        if (!(pr->v_state & VS_FULL))
                            pr->v_state &= ~uint32_t(VS_DEADENTRY);
                        changed = true;
                    }
                    // The first predecessor considered proposes its exit value and the later ones
                    // must match it: 5 and 5 make the entry known as 5, 5 and 7 do not. An exit
                    // not yet known also blocks agreement, so a value carried round a loop of
                    // several blocks that do not assign it stays unproved.
                    if (!have) {
                        have = true;
                        if (pr->v_exit & VX_KNOWNEXIT)
                            proposal = pr->v_exitval;
                        else
                            agree = false;
                    } else if (!(pr->v_exit & VX_KNOWNEXIT) || pr->v_exitval != proposal) {
                        agree = false;
                    }
                }
                // The entry block is reached from the function's start too,
                // where nothing is known.
                if (b->b_num == 0)
                    agree = false;
                if (have && agree && !(r->v_state & VS_KNOWNENTRY)) {
                    r->v_state |= VS_KNOWNENTRY;
                    r->v_entryval = proposal;
                    changed = true;
                }
            }
        }
    }
    // Replacement.
    for (size_t bi = 0; bi < blocks.size(); bi++) {
        bblock *b = blocks[bi];
        if (debug_word)
            db_printf("Block:%u (%s:%llu)\n", unsigned(bi), b->b_file ? b->b_file : "",
                      static_cast<unsigned long long>(b->b_lineno));
        if (b->b_flags & B_SKIP) {
            if (debug_word)
                db_printf("\tskipped: B_SKIP\n");
            continue;
        }
        if (b->stmts.empty()) {
            if (debug_word)
                db_printf("\tskipped: no trees\n");
            continue;
        }
        for (varrec *r : b->vars) {
            symbol *v = r->v_sym;
            if (debug_word)
                db_printf("\tvariable: %s\n", symName(v));
            // A variable whose address is taken can change through a pointer, which the records do
            // not show.
            if (v->s_track & T_ADDR) {
                if (debug_word)
                    db_printf("\t\tskipped: T_ADDR\n");
                continue;
            }
            if (r->v_skip) {
                if (debug_word)
                    db_printf("\t\tskipped: V_SKIP\n");
                continue;
            }
            // Variables that in-line assembly names may change behind the code.
            if (asm_named(v))
                continue;
            // Reads after the last assignment take the value known at the exit. With the last
            // assignment in statement 2 and the last reference in 5, statements 3 to 5 are
            // rewritten; statement 2 is left alone, as its right side may read the older value.
            if ((r->v_exit & VX_KNOWNEXIT) && (r->v_state & VS_FULL) && !(r->v_state & VS_PART) &&
                r->v_lastset != VR_LATE && r->v_last != VR_LATE && r->v_last > r->v_lastset) {
                bool refused = false;
                for (int j = r->v_lastset + 1; j <= r->v_last && size_t(j) < b->stmts.size(); j++) {
                    const bool done = replace_known(fr, b->stmts[size_t(j)], v, r->v_exitval, refused);
                    if (debug_word)
                        db_printf("\t\trepltree() => %d\n", done ? 1 : 0);
                    replaced_any |= done;
                }
                // With the reads gone the assignment is the last reference. A refused statement
                // still reads the variable, so the range must stay as it was.
                if (!refused)
                    r->v_last = r->v_lastset;
            }
            if ((r->v_state & VS_KNOWNENTRY) && (r->v_state & VS_USED) && !(r->v_state & VS_DEADENTRY) &&
                r->v_first >= 0) {
                // Reads before the first assignment take the value known at the entry. The end is
                // exclusive: with a first read in 1 and a first assignment in 3, statements 1 and
                // 2 are rewritten, and an x = x + 1 in statement 3 keeps its x.
                int end = r->v_firstset >= 0 ? r->v_firstset : int(b->stmts.size());
                if (r->v_firstset < 0)
                    r->v_firstset = int16_t(std::min<size_t>(b->stmts.size(), VR_LATE - 1));
                bool refused = false;
                for (int j = r->v_first; j < end && size_t(j) < b->stmts.size(); j++) {
                    const bool done = replace_known(fr, b->stmts[size_t(j)], v, r->v_entryval, refused);
                    if (debug_word)
                        db_printf("\t\trepltree() => %d\n", done ? 1 : 0);
                    replaced_any |= done;
                }
            }
        }
    }
    // Duplicate blocks.
    if (blocks.size() > 2)
        for (size_t i = 0; i < blocks.size(); i++)
            for (size_t j = i + 1; j < blocks.size(); j++) {
                bblock *a = blocks[i], *b = blocks[j];
                // Two blocks are equal when they have the same trees in the same order and fall
                // through to the same block. Blocks already standing in for by another are passed
                // over, and so are empty ones, which the main loop threads away.
                if (blockAlias(fr, b) != b || blockAlias(fr, a) != a || a->stmts.size() != b->stmts.size() ||
                    a->b_next != b->b_next || a->stmts.empty())
                    continue;
                bool same = true;
                for (size_t k = 0; k < a->stmts.size() && same; k++)
                    same = treeEqual(a->stmts[k], b->stmts[k]);
                // The later block becomes an alias of the earlier one. Nothing is removed here, so
                // the list stays stable under the loops; the main loop redirects arcs through the
                // alias and can then drop the block as unreachable.
                if (same)
                    setBlockAlias(fr, b, a);
            }
    return replaced_any;
}

// ---- register variables -----------------------------------------------------------------

void register_variables(funcrec *fr, std::vector<bblock *> &blocks)
{
    // Only parameters that arrive in a register become candidates. For each one a range of
    // connected blocks is grown, and the ranges then compete for registers in order of benefit.
    std::vector<symbol *> candidates;
    for (uint32_t i = 0; i < vec_size(fr->f_vars); i++) {
        auto *v = static_cast<symbol *>(vec_get(fr->f_vars, i));
        if (v->s_storage == STG_PARAM && v->s_passreg)
            candidates.push_back(v);
        // Other variables need the target's agreement, which this code
        // generator never gives.
    }
    for (symbol *v : candidates) {
        for (bblock *b : blocks) {
            varrec *r = blockVar(b, v);
            // A block is no use as a start if it has no record, already belongs to a range, or
            // neither refers to the variable nor carries it through.
            if (!r || (r->v_exit & VX_RANGE) ||
                (r->v_refs == 0 && (r->v_state & VS_DEADENTRY) && (r->v_exit & VX_DEADEXIT)))
                continue;
            uint32_t reg = 0;
            // The register the argument arrives in is tried first, because keeping it there avoids
            // a move; after that the wider set is tried. A result of 0 means no register is free.
            if (v->s_passreg)
                reg = tryRegister(b, v, rset_ofReg(v->s_passreg));
            if (!reg)
                reg = tryRegister(b, v, rset_ofReg(REG_ALLREG));
            if (!reg)
                continue;
            regrange *g = newRange(fr, v);
            g->g_blocks.push_back(b);
            g->g_prefer = reg;
            r->v_exit |= VX_RANGE;
            r->v_range = g;
            // The range grows to predecessors where the variable is live on entry and to
            // successors where it is live on exit, as long as the same register is possible there.
            // Sorted insertion can put a block before position k, so the scan repeats until a
            // round adds nothing. VX_RANGE keeps a block from being added twice.
            for (bool grew = true; grew;) {
                grew = false;
                for (size_t k = 0; k < g->g_blocks.size(); k++) {
                    bblock *x = g->g_blocks[k];
                    varrec *xr = blockVar(x, v);
                    std::vector<bblock *> near;
                    if (live_in(xr))
                        near.insert(near.end(), x->b_pred.begin(), x->b_pred.end());
                    if (xr && !(xr->v_exit & VX_DEADEXIT))
                        near.insert(near.end(), x->b_succ.begin(), x->b_succ.end());
                    for (bblock *y : near) {
                        varrec *yr = blockVar(y, v);
                        if (!yr || (yr->v_exit & VX_RANGE) || !tryRegister(y, v, rset_ofReg(reg)))
                            continue;
                        yr->v_exit |= VX_RANGE;
                        yr->v_range = g;
                        add_ordered(g->g_blocks, y);
                        grew = true;
                    }
                }
            }
            // One range is enough: after the first block that starts one, the remaining blocks are
            // not tried as further starts.
            break;
        }
    }
    // The list is copied for the walk, so it may change while the ranges are counted.
    for (regrange *g : std::vector<regrange *>(funcRanges(fr, 0)))
        recountRange(g);
    // Allocation: the ranges that pay, best first.
    std::vector<regrange *> &pending = funcRanges(fr, 0);
    // A round gives a register to at most one range or gives up one that failed, then starts
    // again, because either outcome changes the sums for the others. The limit on rounds is a
    // backstop.
    for (int guard = 0; !pending.empty() && guard < 1000; guard++) {
        for (regrange *g : pending) {
            const uint32_t size = g->g_sym->s_type ? typeSize(g->g_sym->s_type) : 1;
            uint32_t cost = 0;
            for (bblock *b : g->g_blocks)
                if (varrec *r = blockVar(b, g->g_sym))
                    cost += size * (((r->v_state & VS_LOAD) ? 1 : 0) + ((r->v_exit & VX_STORE) ? 1 : 0));
            // A 2-byte variable with 5 references and one load has weight 10, cost 2 and benefit
            // 8. After a failed attempt for the same symbol its size is taken off too, leaving 6.
            // Negative results become 0, which the test below treats as not worth a register.
            g->g_weight = uint16_t(size * g->g_refs);
            g->g_cost = uint16_t(cost);
            int benefit = int(g->g_weight) - int(cost) - ((g->g_sym->s_track & TR_REGCONFLICT) ? int(size) : 0);
            g->g_benefit = uint16_t(std::max(benefit, 0));
        }
        // The order is a list of its own, since the pending list loses members when a range is
        // freed or placed. The stable sort keeps ties in their existing order, so the output does
        // not vary between runs.
        std::vector<regrange *> order(pending.begin(), pending.end());
        std::stable_sort(order.begin(), order.end(),
                         [](const regrange *a, const regrange *b) { return cmpRangeOrder(a, b) < 0; });
        bool restart = false;
        for (regrange *g : order) {
            if (g->g_blocks.empty() || g->g_benefit < 1) {
                freeRange(g);
                continue;
            }
            uint32_t want = g->g_prefer;
            bool ok = true;
            // The whole range must share one register: the answer for the first block becomes the
            // demand on the later ones, and a single refusal fails the range.
            for (bblock *b : g->g_blocks) {
                const uint32_t r = tryRegister(b, g->g_sym, want ? rset_ofReg(want) : rset_ofReg(REG_ALLREG));
                if (!r) {
                    ok = false;
                    break;
                }
                want = r;
            }
            if (ok) {
                g->g_reg = want;
                for (bblock *b : g->g_blocks)
                    if (varrec *r = blockVar(b, g->g_sym))
                        r->v_reg = want;
                // The blocks are covered with the register in place before the availability of the
                // remaining ranges is worked out again, so that those ranges see it as taken.
                for (bblock *b : g->g_blocks)
                    if (!b->stmts.empty())
                        coverBlock(b, nullptr);
                auto &p = funcRanges(fr, 0);
                p.erase(std::find(p.begin(), p.end(), g));
                funcRanges(fr, 1).push_back(g);
                for (regrange *o : p)
                    rangeAvailability(o);
                restart = true;
                break;
            }
            // The mark lowers the benefit of later ranges of this symbol, and the failed range is
            // given up so that the next round cannot pick it again.
            g->g_sym->s_track |= TR_REGCONFLICT;
            freeRange(g);
            restart = true;
            break;
        }
        if (!restart)
            break;
    }
}
}    // namespace

// Follows predecessors backwards from start and returns false as soon as a route from the entry
// block, number 0, cannot be ruled out. A block met again adds no new route and so counts as
// unreachable. The caller must pass depth 0, start equal to b and an empty visited list.
bool blockUnreachable(bblock *b, int depth, bblock *start, std::vector<bblock *> &visited)
{
    if (b->b_num == 0)
        return false;
    if (b->b_pred.empty() || (b->b_flags & (B_REMOVED | 0x100)))
        return true;
    if ((b == start && depth > 0) || std::find(visited.begin(), visited.end(), b) != visited.end())
        return true;
    for (bblock *p : b->b_pred) {
        if (p == b)
            continue;
        // A predecessor numbered below the start ends the search as reachable. In a dead loop of
        // blocks 5 and 6, block 5 is found unreachable, but 6 still sees 5 before it and survives
        // the round; the next pass rebuilds the arcs without 5 and removes 6.
        if (p->b_num < start->b_num)
            return false;
        // The bit marks the block as being on the current path, which stops the recursion on
        // loops. It is cleared on the way back so that the flags hold nothing from one query to
        // the next.
        b->b_flags |= 0x100;
        const bool unreachable = blockUnreachable(p, depth + 1, start, visited);
        b->b_flags &= ~uint32_t(0x100);
        if (!unreachable)
            return false;
    }
    visited.push_back(b);
    return true;
}

// The order of the steps matters: the flow is settled before reads and stores are judged, stores
// go before registers are chosen, and the dry run comes last because it measures the final code.
// The results stay in the symbol for the allocation and for the information block.
void optimiseFunction(symbol *fn)
{
    if (!fn || !fn->s_calls)
        return;
    // The level is switched for this function alone and must be restored on both ways out below
    // the data case; a mask of 0 counts as 1.
    const uint32_t keep_level = cur_intlevel;
    cur_intlevel = fn->s_levels ? fn->s_levels : 1;
    callnode *cn = fn->s_calls;
    // 1
    if (cn->c_flags & CN_DATA) {
        // A pointer that is called can destroy the registers of whatever it reaches, so it gets
        // the union of its targets' sets, read from the copies for this level. With no reach set
        // the result is empty.
        reg_set regs = nullptr;
        if (cn->c_reach) {
            vector *v = ptrset_toVector(cn->c_reach);
            for (uint32_t i = 0; i < vec_size(v); i++)
                if (auto *t = reinterpret_cast<symbol *>(vec_get(v, i)))
                    bitset_unionWith(&regs, symIntlevelCopy(t, cur_intlevel)->s_regs);
            vec_destroy(v);
        }
        bitset_assign(&fn->s_regs, regs);
        bitset_destroy(regs);
    }
    funcrec *fr = fn->s_func;
    if (!(cn->c_flags & CN_FUNCTION) || !fr) {
        cur_intlevel = keep_level;
        return;
    }
    // 2
    (fn->s_track & TR_REENTRANT ? wp_reentOutput : wp_nonreentOutput) = 1;
    symbol *keep_fn = cur_function;
    cur_function = fn;
    buildBlocks(fr);
    std::vector<bblock *> &blocks = funcBlocks(fr);
    for (uint32_t i = 0; i < vec_size(fn->s_autolist); i++) {
        auto *a = static_cast<symbol *>(vec_get(fn->s_autolist, i));
        // Autos in use get TR_STORAGE, which variable_line reads later to show a memory location
        // and not a register.
        if (a->s_usecount)
            a->s_track |= TR_STORAGE;
    }
    // 3: fall-through successors.
    for (size_t i = 0; i < blocks.size(); i++) {
        bblock *b = blocks[i];
        bblock *c = i + 1 < blocks.size() ? blocks[i + 1] : nullptr;
        // The next block in order is the default successor. A block that ends in ENDFUNC or SWITCH
        // has none, and one that ends in a jump gets the jump's target.
        b->b_next = c;
        if (b->stmts.empty())
            continue;
        tnode *t = b->stmts.back();
        if (t->t_op == ENDFUNC || t->t_op == SWITCH) {
            b->b_next = nullptr;
        } else if (t->t_op == JUMP || t->t_op == JUMPE) {
            DB_ASSERT(t->t_left && t->t_left->t_op == CONST);
            // The jump is freed once b_next holds its target, so its comment is kept with the
            // block. A block that held nothing else is now empty and can be threaded away.
            b->b_endcomment = t->t_comment ? t->t_comment : b->b_endcomment;
            b->b_next = blockOfLabel(fr, label_of(t->t_left));
            treeFree(t);
            b->stmts.pop_back();
        } else {
            DB_ASSERT(c);
        }
    }
    // 5: the main loop.
    const bool may_replace = !(typeQualMask(fn->s_type) & QUAL_MINVQM) && !(minvqm_mode & 2);
    // Each pass rebuilds the arcs from scratch, threads and removes blocks, replaces constants and
    // simplifies. Another pass follows whenever something changed, since one step opens the way
    // for the next. With replacement allowed, a normal end therefore means that the records
    // const_replace has just made still match the statements.
    for (int pass = 0; pass < 1000; pass++) {
        bool changed = false;
        for (bblock *b : blocks) {
            b->b_succ.clear();
            b->b_pred.clear();
        }
        std::vector<std::pair<bblock *, bblock *>> arcs;
        for (bblock *b : blocks) {
            if (b->b_next) {
                // Labels may have been mapped to another block by threading or by duplicate
                // detection, so the fall-through is looked up again.
                bblock *n = blockOfLabel(fr, b->b_next->b_label);
                if (n && n != b->b_next) {
                    b->b_next = n;
                    changed = true;
                }
                arcs.push_back({b, b->b_next});
            }
            if (b->stmts.empty())
                continue;
            tnode *t = b->stmts.back();
            if (t->t_op == CBRANCH) {
                bblock *target = blockOfLabel(fr, label_of(t->t_right));
                // Both outcomes lead to the same block, so the branch goes and only the effects of
                // its condition stay. The condition is detached before the branch is freed.
                if (target == b->b_next) {
                    tnode *cond = t->t_left;
                    t->t_left = nullptr;
                    nodeFreeTaken(t);
                    b->stmts.pop_back();
                    if (cond) {
                        std::vector<tnode *> &s = b->stmts;
                        // lower_in_place replaces an existing slot, so an empty one is added for
                        // it to fill.
                        s.push_back(nullptr);
                        lower_in_place(s, s.size() - 1, cond);
                    }
                    changed = true;
                } else if (target) {
                    arcs.push_back({b, target});
                }
            } else if (t->t_op == SWITCH) {
                std::vector<uint32_t> labels;
                switch_labels(t, labels);
                for (uint32_t l : labels)
                    if (bblock *target = blockOfLabel(fr, l))
                        arcs.push_back({b, target});
            }
        }
        // Empty blocks lead on to their successor.
        for (size_t i = 1; i + 1 < blocks.size(); i++) {
            bblock *b = blocks[i];
            if (!b->stmts.empty())
                continue;
            DB_ASSERT(b->b_next != nullptr);
            if (!b->b_next)
                continue;
            bblock *n = b->b_next;
            // Two empty blocks that lead to each other form an endless loop; mapping each onto the
            // other would leave neither label with a real block.
            if (n->stmts.empty() && n->b_next == b)
                continue;
            bblock *to = blockOfLabel(fr, n->b_label);
            // The last condition skips a mapping that is already in place, which would otherwise
            // report a change on every pass.
            if (to && to != b && blockOfLabel(fr, b->b_label) != to) {
                mapLabel(fr, b->b_label, to);
                changed = true;
            }
        }
        // The arcs were collected before the threading above, so labels mapped there take effect
        // in the next pass. Ordered insertion also merges repeats: two switch cases with one
        // target give one arc.
        for (auto &a : arcs) {
            add_ordered(a.first->b_succ, a.second);
            add_ordered(a.second->b_pred, a.first);
        }
        std::vector<bblock *> remove;
        std::vector<bblock *> visited;
        for (bblock *b : blocks) {
            if (b->b_flags & B_SKIP)
                continue;
            DB_ASSERT(!(b->b_flags & B_REMOVED));
            // Blocks are only marked here and removed afterwards, because the search for later
            // blocks still walks their predecessor lists.
            if (blockUnreachable(b, 0, b, visited)) {
                b->b_flags |= B_REMOVED;
                remove.push_back(b);
            }
            visited.clear();
        }
        if (!remove.empty()) {
            changed = true;
            // Fall-through pointers, arcs and labels that lead to the block must all go before it
            // is freed, or later steps would follow a dangling pointer.
            for (bblock *b : remove) {
                blocks.erase(std::find(blocks.begin(), blocks.end(), b));
                for (bblock *o : blocks) {
                    if (o->b_next == b)
                        o->b_next = nullptr;
                }
                for (bblock *o : blocks) {
                    o->b_succ.erase(std::remove(o->b_succ.begin(), o->b_succ.end(), b), o->b_succ.end());
                    o->b_pred.erase(std::remove(o->b_pred.begin(), o->b_pred.end(), b), o->b_pred.end());
                }
                removeBlockLabels(fr, b);
                freeBlock(b);
            }
        }
        bool replaced = false;
        if (may_replace)
            replaced = const_replace(fr, blocks);
        if (may_replace && (changed || replaced)) {
            for (bblock *b : blocks) {
                if ((b->b_flags & B_SKIP) || b->stmts.empty())
                    continue;
                // The index moves on only when a statement stays. After a removal or an insertion
                // the same position is looked at again, so lowered statements are simplified too.
                for (size_t j = 0; j < b->stmts.size();) {
                    tnode *t = treeOptimise(b->stmts[j]);
                    if (t)
                        t = treePrepare(t);
                    // A constant in place of a variable may leave a statement
                    // that only reads (x ^= 0 becomes x): nothing is left to do.
                    if (t && t->t_op != LABEL && nodeSideEffects(t) == 0) {
                        treeFree(t);
                        t = nullptr;
                    }
                    if (!t) {
                        b->stmts.erase(b->stmts.begin() + long(j));
                        continue;
                    }
                    if (t->t_op == SEMI) {
                        // A decided branch condition keeps its effects in
                        // front of the branch (f() <= -3 became f(), 0): the
                        // parts become statements of their own, so that the
                        // branch ends its block again and the decided one
                        // goes, before the flow is analysed once more.
                        lower_in_place(b->stmts, j, t);
                        continue;
                    }
                    // A branch decided as taken has become a plain jump. As in step 3, its target
                    // moves into b_next and the statement goes.
                    if (t->t_op == JUMP) {
                        b->b_next = blockOfLabel(fr, label_of(t->t_left));
                        treeFree(t);
                        b->stmts.erase(b->stmts.begin() + long(j));
                        continue;
                    }
                    b->stmts[j] = t;
                    j++;
                }
            }
            continue;
        }
        if (!may_replace && changed)
            continue;
        break;
    }
    syncBlockList(fr);
    // 6: reads that may come before any assignment. An auto read in the entry
    // block before anything assigns it holds whatever the memory held; a
    // parameter that arrives in a register (an auto while it is held there)
    // holds the argument.
    if (!blocks.empty() && blocks.front()->b_pred.empty())
        for (varrec *r : blocks.front()->vars)
            if (r->v_sym->s_storage == STG_AUTO && !(r->v_sym->s_flags & SF_PARAM) && (r->v_state & VS_USED) &&
                !(r->v_state & (VS_FULL | VS_PART)))
                r->v_state |= VS_DEADENTRY;
    for (bblock *b : blocks)
        for (varrec *r : b->vars) {
            // A variable that is dead at the entry but read, with no assignment in the block, has
            // no value to read. The line is set to the first such statement so that the message
            // points there.
            if ((r->v_state & (VS_DEADENTRY | VS_USED)) == (VS_DEADENTRY | VS_USED) &&
                !(r->v_state & (VS_FULL | VS_PART)) && r->v_first >= 0 && size_t(r->v_first) < b->stmts.size()) {
                nodeSetLine(b->stmts[size_t(r->v_first)]);
                alert_msg_once(748, symName(r->v_sym));
            }
            // The marker VR_LATE is cut down to the last real position, so that with four
            // statements it becomes 3. An empty block gives 0.
            const int16_t last = int16_t(b->stmts.empty() ? 0 : std::min<size_t>(b->stmts.size() - 1, VR_LATE - 1));
            if (r->v_last > last)
                r->v_last = last;
        }
    // 7: stores nobody reads. A variable whose address is taken or that
    // in-line assembly names may be read behind the code: its stores stay.
    for (bblock *b : blocks)
        for (varrec *r : b->vars) {
            symbol *v = r->v_sym;
            // One reference, a full assignment and a value dead at both ends mean that the
            // assignment is the only use in the block. Parts assigned through other forms are
            // turned away by the check for a plain ASSIGN to the variable.
            if ((r->v_state & (VS_FULL | VS_DEADENTRY)) != (VS_FULL | VS_DEADENTRY) ||
                !(r->v_exit & VX_DEADEXIT) || r->v_refs != 1 || r->v_firstset < 0 ||
                size_t(r->v_firstset) >= b->stmts.size() || (v->s_track & (T_ADDR | TR_KEEP)) || asm_named(v) ||
                (typeQualMask(v->s_type) & QUAL_VOLATILE))
                continue;
            tnode *t = b->stmts[size_t(r->v_firstset)];
            if (!t || t->t_op != ASSIGN || !t->t_left || t->t_left->t_op != ID || t->t_left->t_sym != v)
                continue;
            DB_ASSERT(r->v_firstset == r->v_first);
            // The right side is detached before the assignment is freed, because its effects must
            // still happen: x = f() leaves f(), while x = 5 leaves nothing.
            tnode *value = t->t_right;
            t->t_right = nullptr;
            treeFree(t);
            const size_t before = b->stmts.size();
            lower_in_place(b->stmts, size_t(r->v_firstset), value);
            const long shift = long(b->stmts.size()) - long(before);
            // Later indexes in this block move with the statements.
            for (varrec *o : b->vars) {
                // If the store vanishes, the shift is -1 and positions after it move down by one;
                // if its value becomes two statements, the shift is +1. The two markers are not
                // positions and stay as they are.
                for (int16_t *f : {&o->v_first, &o->v_last, &o->v_firstset, &o->v_lastset})
                    if (*f != VR_NONE && *f != VR_LATE && *f > r->v_firstset)
                        *f = int16_t(*f + shift);
            }
            r->v_refs = 0;
        }
    // 8
    register_variables(fr, blocks);
    // 9: the dry run.
    bitset_assign(&fn->s_regs, funcInitialRegs(fr));
    // These counters are global and still hold the figures of the function before. The peak of
    // temporary bytes is not reset again, so it covers the covering below as well as the dry run.
    incstack = 0;
    cg_tempBytes = 0;
    cg_tempMax = 0;
    for (bblock *b : blocks)
        if (!b->stmts.empty())
            coverBlock(b, nullptr);
    // The set starts from the registers in use on entry and gains those of each block.
    // funcUsedRegs hands this set to the information block.
    for (bblock *b : blocks)
        bitset_unionWith(&fn->s_regs, b->b_regs);
    for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++) {
        auto *p = static_cast<symbol *>(vec_get(fn->s_paramlist, i));
        if (p->s_passreg)
            bitset_add(&p->s_regs, p->s_passreg);
    }
    track_active = 1;
    cn->c_flags |= CN_OPTIMISED;
    // Tracking starts with nothing known, with every bit of interest and every bit taken as
    // changed, so no assumption about the callers enters the result.
    track_bits.known = 0;
    track_interest = ~uint64_t(0);
    track_changed = ~uint64_t(0);
    int16_t deepest = 0;
    // Covering the blocks may have moved this counter, so it is cleared again to measure the dry
    // run alone.
    incstack = 0;
    outputFunction(fr, OUT_DRYRUN);
    // The sign tells the direction of the count, and only the amount matters here: -6 gives 6.
    deepest = incstack > 0 ? incstack : int16_t(-incstack);
    if (track_active && !blocks.empty())
        track_function(fr);
    // A reentrant function records 0, so its pushed bytes do not enter this figure.
    fn->s_incstack = (fn->s_track & TR_REENTRANT) ? 0 : uint32_t(deepest);
    fn->s_tempsize = cg_tempMax;
    // The callers' function and level come back last, since the dry run and the tracking above
    // still work under this function's own.
    cur_function = keep_fn;
    cur_intlevel = keep_level;
}
