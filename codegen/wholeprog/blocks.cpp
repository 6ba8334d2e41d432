// Basic blocks: a function's lowered statements cut at labels and jumps, one
// record per variable and block telling how the block uses it, statement
// covering that releases register variables when registers run out, and the
// register ranges with their load/store recount.
#include "codegen/wholeprog/blocks.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/front/main.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/prepare.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/front/optimise.h"
#include "codegen/front/reader.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/predicates.h"
#include "codegen/select/regs.h"
#include "codegen/select/rules.h"
#include "codegen/select/select.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/ptrset.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// What a function record keeps for its blocks.
struct fstate {
    std::vector<bblock *> blocks;
    // Maps a label number to the closed block that carries it. Look-ups go through blockOfLabel,
    // which also follows aliases, so the block stored here may be one that a duplicate now stands
    // for.
    std::unordered_map<uint32_t, bblock *> labels;
    std::unordered_map<const bblock *, bblock *> alias;
    // Failed tries of tryRegister only. The candidate set is compared by address and not by
    // content, so equal sets held in two places make two entries.
    std::set<std::tuple<const bblock *, const bitset *, const symbol *>> trymemo;
    // newRange puts ranges in list 0, the only one that coverStatement searches for a register to
    // give up. buildBlocks and freeRange handle both lists.
    std::vector<regrange *> ranges[2];
    // Union of the clobbers of the statements gathered for the open block. closeBlock copies it
    // into the block's b_regs and empties it for the next one.
    reg_set collect = nullptr;
    // The function's register set as it stood at the first build. Each rebuild starts from it
    // again, so registers found by an earlier build do not pile up.
    reg_set initial = nullptr;
    bool initial_set = false;
    // Number for the next block to be closed. It restarts at 0 with each build, and block 0 is the
    // one recountRange treats as the function's entry.
    uint32_t closed = 0;
};

std::unordered_map<const funcrec *, fstate> states;
uint32_t range_serial;

// The allocation classes, tried in order; this code generator has one.
const uint64_t ALLOC_CLASSES[] = {0x1bfffffffffff7full};

// Makes an empty state the first time a record is asked for. References into an unordered_map
// survive rehashing, so an fstate & held by a caller stays valid while states of other functions
// are added.
fstate &st(const funcrec *fr) { return states[fr]; }

reg_set allocatable() { return rset_allowed(); }

// Registers reserved for register variables while statements are covered.
reg_set reserved;
// Set while a block is covered to try a register for a variable: a
// statement that cannot be covered then only says the register will not do.
bool trial_cover = false;

bool is_array_or_func(const symbol *v)
{
    const ctype *t = v->s_type ? typeUnqual(v->s_type) : nullptr;
    return t && (t->t_item == T_ARRAY || t->t_item == T_FTN);
}

bool is_struct(const symbol *v)
{
    const ctype *t = v->s_type ? typeUnqual(v->s_type) : nullptr;
    return t && t->t_item == T_STRUCT;
}

// Accepts null, so noteVarUse can be called without a block; it then counts the use and makes no
// record.
funcrec *cur_record(const bblock *b) { return b ? b->owner : nullptr; }

// The variable an assignment-class node stores into directly, and whether
// the store covers only a part of it.
symbol *assign_target(tnode *lhs, bool &partial)
{
    partial = false;
    // Writing a bit-field leaves the other bits of the variable as they were, so the old value
    // still matters and the store counts as partial.
    if (lhs && lhs->t_op == BITFIELD) {
        partial = true;
        lhs = lhs->t_left;
    }
    return lhs && lhs->t_op == ID ? lhs->t_sym : nullptr;
}

// Gives the symbols in the node's points-to set and leaves out targets that have no symbol.
// Without such a set the result is empty, and the dereference is then noted against no variable.
std::vector<symbol *> pointer_targets(const tnode *star)
{
    std::vector<symbol *> out;
    if (!star || !star->t_point || !star->t_point->p_targets)
        return out;
    vector *v = ptrset_toVector(star->t_point->p_targets);
    for (uint32_t i = 0; i < vec_size(v); i++)
        if (symbol *s = static_cast<ptrnode *>(vec_get(v, i))->p_sym)
            out.push_back(s);
    vec_destroy(v);
    return out;
}

// Declared ahead because deref_node and deref_walk call each other. The visitor is either
// noteVarUse, which makes records, or updateVarUse, which only refreshes existing ones.
template <class Note> void deref_walk(bblock *b, tnode *n, bool partial, Note note);

// One access: reads of IDs and of pointer targets, stores into targets.
template <class Note> void deref_node(bblock *b, tnode *n, bool partial, Note note)
{
    if (!n)
        return;
    if (n->t_op == ID) {
        if (n->t_sym)
            note(b, n->t_sym, nullptr, partial);
        return;
    }
    if (isAssignOp(n->t_op) && n->t_left) {
        // The value is read before the target is written: in "x = x * y" x
        // is live on entry (a parameter arriving in W must be stored first).
        if (tnodeHasRight(n))
            deref_walk(b, n->t_right, partial, note);
        for (uint32_t i = 0; i < vec_size(n->t_args); i++)
            deref_walk(b, static_cast<tnode *>(vec_get(n->t_args, i)), partial, note);
        tnode *lhs = n->t_left;
        bool part = false;
        // A variable stored into directly is noted with the assignment node; a null tree in that
        // place would mean a read. The partial flag of an enclosing walk is kept even if this
        // store is a full one.
        if (symbol *v = assign_target(lhs, part)) {
            note(b, v, n, partial || part);
        } else {
            // Steps through member and bit-field selections to find the dereference beneath, so
            // that a store to a member reached through a pointer is noted on the pointer's targets
            // too.
            tnode *p = lhs;
            while (p && (p->t_op == BITFIELD || p->t_op == MEMBER))
                p = p->t_left;
            if (p && p->t_op == STAR) {
                // A store through a pointer may be narrower than its target:
                // every target is assigned in part.
                for (symbol *t : pointer_targets(p))
                    note(b, t, n, true);
                // The pointer itself is only read here, whatever is stored through it.
                deref_walk(b, p->t_left, partial, note);
            } else {
                deref_walk(b, lhs, partial, note);
            }
        }
        return;
    }
    if (n->t_op == STAR) {
        // With two or more possible targets it is not known which one is read, hence the partial
        // flag. The walk then goes on to the operand, so the pointer is noted as read as well.
        const std::vector<symbol *> targets = pointer_targets(n);
        for (symbol *t : targets)
            note(b, t, nullptr, partial || targets.size() > 1);
    }
    for (uint32_t i = 0; i < vec_size(n->t_args); i++)
        deref_walk(b, static_cast<tnode *>(vec_get(n->t_args, i)), partial, note);
    if (tnodeHasLeft(n))
        deref_walk(b, n->t_left, partial, note);
    if (tnodeHasRight(n))
        deref_walk(b, n->t_right, partial, note);
}

template <class Note> void deref_walk(bblock *b, tnode *n, bool partial, Note note) { deref_node(b, n, partial, note); }

// The record bookkeeping shared by the first recording and the recount.
void record_access(varrec *r, int16_t idx, const tnode *t, bool partial)
{
    // The first access in the block resets the state. Take "x = 5" as statement 0 and "x += 1" as
    // statement 2. The first gives VS_DEADENTRY and VS_FULL, v_first and v_firstset 0, and a known
    // exit value of 5. The second sets v_last and v_lastset to 2, adds VS_USED and drops the known
    // exit value.
    if (r->v_refs++ == 0 || r->v_first < 0) {
        r->v_firstset = r->v_lastset = VR_NONE;
        r->v_state = 0;
        r->v_first = idx;
        if (!partial && t) {
            // Only a plain assignment makes the value on entry dead; a compound one such as "x +=
            // 1" reads the old value first.
            if (t->t_op == ASSIGN)
                r->v_state = VS_DEADENTRY;
            r->v_last = r->v_lastset = idx;
            goto full;
        }
    }
    r->v_last = idx;
    // A null tree stands for a read: it moves v_last but leaves v_lastset and the known exit value
    // alone.
    if (!t) {
        r->v_state |= VS_USED;
        return;
    }
    r->v_lastset = idx;
    if (partial) {
        if (!(r->v_state & VS_PART)) {
            r->v_firstset = idx;
            r->v_state |= VS_PART;
        }
        // After a partial store the variable no longer holds just the constant that was assigned
        // before, so the exit value is unknown again.
        r->v_exit &= ~uint32_t(VX_KNOWNEXIT);
        if (t->t_op != ASSIGN)
            r->v_state |= VS_USED;
        return;
    }
full:
    if (!(r->v_state & VS_FULL)) {
        r->v_firstset = idx;
        r->v_state |= VS_FULL;
    }
    if (t->t_op != ASSIGN) {
        r->v_exit &= ~uint32_t(VX_KNOWNEXIT);
        r->v_state |= VS_USED;
    } else if (t->t_right && t->t_right->t_op == CONST && !is_struct(r->v_sym) && t->t_left &&
               t->t_left->t_op == ID) {
        // The value at the block's end is known only while the latest store is a constant assigned
        // to the whole variable. A later store of another kind clears the flag again.
        r->v_exit |= VX_KNOWNEXIT;
        r->v_exitval = t->t_right->t_val;
    } else {
        r->v_exit &= ~uint32_t(VX_KNOWNEXIT);
    }
}

// The function's own parameters are its autos here; a callee's parameter,
// stored before the call, is read by the call and lives past the function's
// blocks like a global.
uint32_t record_kind(const funcrec *fr, const symbol *v)
{
    if (v->s_storage != STG_PARAM)
        return v->s_storage;
    return v->s_owner && fr && fr->f_funcsym && v->s_owner != fr->f_funcsym ? uint32_t(STG_PARAM)
                                                                             : uint32_t(STG_AUTO);
}

varrec *new_record(bblock *b, symbol *v)
{
    auto *r = new varrec{};
    r->v_sym = v;
    r->v_kind = record_kind(b->owner, v);
    r->v_first = r->v_firstset = VR_NONE;
    r->v_last = r->v_lastset = VR_NONE;
    b->vars.push_back(r);
    return r;
}

// Frees the range alone and leaves the records that point to it untouched. That suits buildBlocks,
// which frees the blocks next; elsewhere freeRange detaches the records first.
void free_range(regrange *g)
{
    bitset_destroy(g->g_avail);
    delete g;
}

}    // namespace

// The range test depends on the order of the opcodes between ASMOD and ASOR, and EQ is shut out by
// name. An assignment opcode added outside that range has to be listed here, or its store would be
// noted as a read.
bool isAssignOp(uint32_t op)
{
    return op == ASSIGN || (op >= ASMOD && op <= ASOR && op != EQ) || op == INCR || op == DECR || op == ASLROTATE ||
           op == ASRROTATE;
}

std::vector<bblock *> &funcBlocks(funcrec *fr) { return st(fr).blocks; }

int cmpBlockOrder(const bblock *a, const bblock *b) { return a->b_num < b->b_num ? -1 : a->b_num > b->b_num ? 1 : 0; }

uint32_t blockHash(const symbol *sym) { return sym->s_serial; }

bblock *newBlock(funcrec *fr)
{
    auto *b = new bblock{};
    b->owner = fr;
    // An open block has the highest number, so it sorts behind the closed ones and is not taken
    // for the entry block 0.
    b->b_num = UINT32_MAX;
    return b;
}

// Frees the block with its statements, records and register set; null is accepted. The label and
// alias maps are not touched, so entries naming the block must be cleared or handed on by
// removeBlockLabels.
void freeBlock(bblock *b)
{
    if (!b)
        return;
    for (tnode *t : b->stmts)
        treeFree(t);
    for (varrec *r : b->vars)
        delete r;
    bitset_destroy(b->b_regs);
    delete b;
}

// Numbers the current block, gives it the collected clobbers, files it under its label and puts a
// fresh block in f_curblk. A caller holding the old pointer must load f_curblk again before adding
// anything, since the old block now belongs to the finished list.
void closeBlock(funcrec *fr)
{
    fstate &s = st(fr);
    bblock *b = fr->f_curblk;
    DB_ASSERT(fr->f_curblk);
    if (!b)
        return;
    b->b_num = s.closed++;
    bitset_assign(&b->b_regs, s.collect);
    s.blocks.push_back(b);
    // A block without a label of its own gets a new one, so that a jump can name it later and
    // blockOfLabel can find it.
    if (!b->b_label)
        b->b_label = labelNew();
    s.labels[b->b_label] = b;
    bitset_clear(&s.collect);
    fr->f_blockopen = 0;
    fr->f_curblk = newBlock(fr);
}

bblock *blockAlias(funcrec *fr, bblock *b)
{
    fstate &s = st(fr);
    // An alias chain is short; the bound only guards against a cycle.
    for (size_t n = 0; b && n <= s.blocks.size(); n++) {
        auto it = s.alias.find(b);
        // A missing, null or self-naming entry ends the chain, and the block reached so far is the
        // answer.
        if (it == s.alias.end() || !it->second || it->second == b)
            return b;
        b = it->second;
    }
    return b;
}

bblock *blockOfLabel(funcrec *fr, uint32_t label)
{
    fstate &s = st(fr);
    auto it = s.labels.find(label);
    return it == s.labels.end() ? nullptr : blockAlias(fr, it->second);
}

void setBlockAlias(funcrec *fr, bblock *b, bblock *alias) { st(fr).alias[b] = alias; }

// Must run while the alias of b is still set, since the alias names the heir. With A aliased to B
// and B to C, removing B moves B's labels to C, drops B's own entry and points A at C. Without an
// heir the entries are erased, and blockOfLabel then returns null for those labels.
void removeBlockLabels(funcrec *fr, bblock *b)
{
    fstate &s = st(fr);
    // A block removed because a duplicate stands for it hands its labels on,
    // so that jumps still naming them reach the duplicate.
    bblock *heir = blockAlias(fr, b);
    if (heir == b)
        heir = nullptr;
    auto hand_on = [&](auto &m) {
        for (auto it = m.begin(); it != m.end();) {
            if (it->second != b) {
                ++it;
            } else if (heir) {
                it->second = heir;
                ++it;
            } else {
                it = m.erase(it);
            }
        }
    };
    hand_on(s.labels);
    // The entry keyed by b has to go as well, or the key would outlive the block and could match a
    // new block at the same address.
    s.alias.erase(b);
    hand_on(s.alias);
}

void mapLabel(funcrec *fr, uint32_t label, bblock *b) { st(fr).labels[label] = b; }

// Copies the working list into f_blocklist, which code outside this file reads. It has to run
// again after the vector from funcBlocks is changed, or the two lists differ.
void syncBlockList(funcrec *fr)
{
    vec_clear(fr->f_blocklist);
    for (bblock *b : st(fr).blocks)
        vec_append(fr->f_blocklist, b);
}

// Variables the block never mentions are reported too, with a use count of 0. The last argument is
// true if the value is loaded on entry or stored on exit.
void blockEachVar(bblock *block, blockvar_fn fn, void *ctx)
{
    if (!block)
        return;
    for (varrec *r : block->vars)
        fn(ctx, r->v_sym, r->v_reg, r->v_refs, (r->v_state & VS_LOAD) || (r->v_exit & VX_STORE));
}

tnode *blockFirstStatement(bblock *block) { return block && !block->stmts.empty() ? block->stmts.front() : nullptr; }

varrec *blockVar(bblock *b, const symbol *v)
{
    for (varrec *r : b->vars)
        if (r->v_sym == v)
            return r;
    return nullptr;
}

// The use count and the user list are brought up to date before the tests below, so they also
// cover variables that get no record. Only scalars and structs that are the function's own, or
// globals with a single user, are followed further.
void noteVarUse(bblock *b, symbol *v, tnode *tree, bool partial)
{
    funcrec *fr = cur_record(b);
    v->s_usecount++;
    if (b && fr)
        registerUser(v, fr->f_funcsym);
    if (is_array_or_func(v) || (v->s_track & TR_KEEP) || (v->s_flags & (0x80 | 0x8000 | SF_EXTERNONLY)))
        return;
    const bool global = v->s_storage == STG_EXTERN || v->s_storage == STG_STATIC;
    // A global is followed only if exactly one function uses it; with a second user, its value in
    // memory could be needed while it is held in a register.
    if (global) {
        if (vec_size(v->s_usedby) != 1)
            return;
    } else if (v->s_storage != STG_PARAM && v->s_storage != STG_AUTO) {
        return;
    }
    if (!b || !fr)
        return;
    // Another function's parameter stored before a call is read by that
    // function: no store to it is dead here.
    if (!global && v->s_owner && v->s_owner != fr->f_funcsym)
        return;
    if (vec_indexOf(fr->f_vars, v) == 0xFFFFFFFFu) {
        vec_append(fr->f_vars, v);
        if (global)
            v->s_track |= TR_LOCALISED;
    }
    varrec *r = blockVar(b, v);
    if (!r)
        r = new_record(b, v);
    // A record with no accesses yet may still have exit flags from an earlier count. Only its
    // membership of a range survives.
    if (r->v_refs == 0)
        r->v_exit &= VX_RANGE;
    record_access(r, b->b_cur, tree, partial);
}

void noteDerefUse(bblock *b, tnode *node, bool partial) { deref_node(b, node, partial, noteVarUse); }

// Recounts into records that exist already. It neither makes records nor touches s_usecount, so it
// can be repeated. The caller must reset v_refs and keep b_cur at the index of the statement being
// walked.
void updateVarUse(bblock *b, symbol *v, tnode *tree, bool partial)
{
    varrec *r = blockVar(b, v);
    if (!r || r->v_skip)
        return;
    record_access(r, b->b_cur, tree, partial);
}

void recountVisitor(bblock *b, tnode *node, bool partial) { deref_node(b, node, partial, updateVarUse); }

bool regVarsActive(const symbol *fn)
{
    return globopt_level >= 2 || (data_stack_model & STACK_REENTRANT) || (fn && (fn->s_track & TR_REENTRANT));
}

// Matches a statement against the registers left over by reserved. On failure it takes one
// register from a variable or range that conflicts and tries again. The result is 0 for an empty
// statement, a failed trial, or a failure from round 4 on. In earlier rounds a failure queues the
// function and still returns 1.
int coverStatement(funcrec *fr, tnode *tree, std::vector<symbol *> *vars, bblock *b)
{
    if (!tree || tree->t_op == EMPTY)
        return 0;
    fstate &s = st(fr);
    const size_t nclasses = sizeof ALLOC_CLASSES / sizeof ALLOC_CLASSES[0];
    size_t c = 0;
    reg_set conflict = nullptr;
    // Each release frees a register, so the tries are bounded by the variables
    // and ranges that can give one up.
    for (size_t tries = 0; c < nclasses && tries < 1000; tries++) {
        reg_set free = bitset_difference(allocatable(), reserved);
        reg_set avail = free;
        if (c + 1 < nclasses) {
            avail = bitset_intersection(free, rset_ofMask(ALLOC_CLASSES[c]));
            bitset_destroy(free);
        }
        reg_set interned = rset_intern(avail);
        bitset_destroy(avail);
        const uint32_t failed = gen_match(tree, GOAL_STMT, interned);
        if (!failed) {
            bitset_unionWith(&fr->f_regs[0], tree->t_clobber);
            bitset_destroy(conflict);
            return 1;
        }
        bitset_assign(&conflict, cg_conflictSet);
        reg_set cls = rset_ofMask(ALLOC_CLASSES[c]);
        const bool last = c + 1 == nclasses;
        // Goes on to the next class when the conflict reaches into it or lies wholly outside the
        // present one. With a single class, a conflict outside it ends the loop, since no release
        // could help.
        if ((!last && bitset_intersects(conflict, rset_ofMask(ALLOC_CLASSES[c + 1]))) ||
            !bitset_intersects(conflict, cls)) {
            c++;
            continue;
        }
        bool released = false;
        // One variable is released per try and the statement matched again, so no more registers
        // are given up than the match turns out to need.
        if (vars)
            for (symbol *v : *vars)
                if ((v->s_track & TR_REGVAR) && v->s_reg && rset_intersectsReg(conflict, v->s_reg)) {
                    bitset_remove(&reserved, v->s_reg);
                    symClearRegister(v);
                    released = true;
                    break;
                }
        // Only if no listed variable could help does a whole range go. Its blocks share one
        // register, so the register is cleared in the records of all of them and not just in b.
        if (!released && b)
            for (regrange *g : s.ranges[0]) {
                if (!g->g_reg || !rset_intersectsReg(conflict, g->g_reg) ||
                    std::find(g->g_blocks.begin(), g->g_blocks.end(), b) == g->g_blocks.end())
                    continue;
                for (bblock *x : g->g_blocks)
                    if (varrec *r = blockVar(x, g->g_sym))
                        r->v_reg = 0;
                bitset_remove(&reserved, g->g_reg);
                g->g_reg = 0;
                symClearRegister(g->g_sym);
                released = true;
                break;
            }
        if (!released)
            c++;
    }
    // tryRegister only wants to know whether the register will do, so a failure here raises no
    // alert and queues nothing.
    if (trial_cover) {
        bitset_destroy(conflict);
        return 0;
    }
    if (wp_round >= 4) {
        if (bitset_isEmpty(conflict))
            alert_msg_once(712);
        else
            alert_msg_once(1466, rset_print(conflict));
        bitset_destroy(conflict);
        return 0;
    }
    bitset_destroy(conflict);
    symbol *fn = fr->f_funcsym;
    if (fn && !(fn->s_flags & SF_NOTCOUNTED))
        queueMoved(fn);
    return 1;
}

tnode *markAssignPath(tnode *tree)
{
    // The path is marked in full only when it ends at an assignment. Without
    // one, only a node whose left operand holds a call keeps the left first
    // (the call's effects come first, as written); marks on the other nodes
    // would only force operands into an order that needs more registers
    // than the statement has.
    std::vector<std::pair<tnode *, bool>> path;    // node, path goes right
    tnode *found = nullptr;
    for (tnode *n = tree; n;) {
        if (isAssignOp(n->t_op)) {
            found = n;
            break;
        }
        const uint64_t arity = tnodeArity(n);
        if (arity == BINARY) {
            // The right side is taken if it holds an assignment. For "a + (b = c)" the addition
            // goes on the path as turning right, the walk stops at the assignment, the addition
            // gets 0x100 and the assignment is returned. If the statement is itself an assignment,
            // the path is empty and nothing is marked.
            const bool right =
                n->t_right && treeFind(n->t_right, nullptr, [](const tnode *x, void *) { return isAssignOp(x->t_op); });
            path.push_back({n, right});
            n = right ? n->t_right : n->t_left;
        } else if (arity == UNARY) {
            n = n->t_left;
        } else {
            break;
        }
    }
    for (auto &[p, right] : path) {
        if (right)
            p->t_flag |= 0x100;
        else if (p->t_op != CONV &&
                 (found || treeFind(p->t_left, nullptr, [](const tnode *x, void *) { return x->t_op == CALL; })))
            p->t_flag |= 0x80;
    }
    return found;
}

// Gives a weight, not a number of uses: an ID naming v, or a REG node with v's register, counts 2,
// and the visitor returns true once the total is 2 or more.
int countUses(const symbol *v, const tnode *node)
{
    struct ctx {
        const symbol *v;
        int n;
    } c{v, 0};
    treeFind(const_cast<tnode *>(node), &c, [](const tnode *x, void *p) -> bool {
        auto *k = static_cast<ctx *>(p);
        if (x->t_op == ASSIGN && x->t_left && x->t_left->t_op == ID && x->t_left->t_sym == k->v && x->t_right &&
            x->t_right->t_op == REG)
            k->n += 1;
        else if (x->t_op == ID && x->t_sym == k->v)
            k->n += 2;
        else if (x->t_op == REG && k->v->s_reg && uint32_t(x->t_val) == k->v->s_reg)
            k->n += 2;
        return k->n >= 2;
    });
    return c.n;
}

// Throws away the former blocks, records and ranges and builds them anew from f_trees, so pointers
// to any of them held from before are dead afterwards. Without a function symbol, or for a
// function pointer without a function record, it stops early with no blocks.
void buildBlocks(funcrec *fr)
{
    fstate &s = st(fr);
    symbol *fn = fr->f_funcsym;
    // 1: everything of the previous build goes.
    s.labels.clear();
    s.alias.clear();
    // The keys hold block addresses. Once the old blocks are freed a new one may get the same
    // address, and a stale entry would then refuse it a register.
    s.trymemo.clear();
    vec_clear(fr->f_vars);
    for (int k = 0; k < 2; k++) {
        for (regrange *g : s.ranges[k])
            free_range(g);
        s.ranges[k].clear();
    }
    for (bblock *b : s.blocks)
        freeBlock(b);
    s.blocks.clear();
    vec_clear(fr->f_blocklist);
    freeBlock(fr->f_curblk);
    fr->f_curblk = nullptr;
    fr->f_blockopen = 0;
    s.closed = 0;
    bitset_clear(&s.collect);
    // 2: a function pointer uses what its targets use.
    if (fn && fn->s_calls && (fn->s_calls->c_flags & CN_DATA)) {
        if (fn->s_calls->c_reach) {
            vector *v = ptrset_toVector(fn->s_calls->c_reach);
            for (uint32_t i = 0; i < vec_size(v); i++)
                if (auto *t = reinterpret_cast<symbol *>(vec_get(v, i)))
                    bitset_unionWith(&fn->s_regs, t->s_regs);
            vec_destroy(v);
        }
        if (!fn->s_func)
            return;
    }
    if (!fn)
        return;
    // 3: registers and parameters.
    if (!s.initial_set) {
        s.initial = bitset_copy(fn->s_regs);
        s.initial_set = true;
    }
    // The function's clobbers and the reserved set both start again from the first build's
    // registers.
    bitset_assign(&fn->s_regs, s.initial);
    bitset_assign(&reserved, s.initial);
    symLayoutParams(fn);
    std::vector<symbol *> params;
    for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++) {
        auto *p = static_cast<symbol *>(vec_get(fn->s_paramlist, i));
        params.push_back(p);
        // Each parameter starts out in the register it is passed in, with 0 for one passed in
        // memory. It is also put in params, so that covering can take the register back.
        p->s_reg = p->s_passreg;
        if (p->s_passreg)
            symSetRegister(p, p->s_passreg);
    }
    const bool quiet = fn->s_flags & SF_LIBRARY;
    // 4: the statements.
    for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
        auto *src = static_cast<tnode *>(vec_get(fr->f_trees, k));
        vector *lowered = VEC_CREATE();
        nodeSetLine(src);
        // A copy is lowered, because lowering and preparing rework the tree while f_trees must
        // stay fit for the next build.
        const uint32_t dropped = stmtLower(treeCopy(src), lowered);
        if (!quiet && vec_size(lowered) == 0)
            alert_msg_once(759);
        else if (!quiet && dropped)
            alert_msg_once(760);
        splitForFrame(fn, lowered);
        splitPointerTargets(fn, lowered);
        splitWideValues(fn, lowered);
        for (uint32_t j = 0; j < vec_size(lowered); j++) {
            auto *t = static_cast<tnode *>(vec_get(lowered, j));
            t = treePrepare(t);
            if (!t)
                continue;
            coverStatement(fr, t, nullptr, nullptr);
            markAssignPath(t);
            if (!fr->f_curblk)
                fr->f_curblk = newBlock(fr);
            bblock *b = fr->f_curblk;
            if (!fr->f_blockopen) {
                fr->f_entryknown = track_bits.known;
                fr->f_entryval = track_bits.value;
            }
            // Covered a second time now that the evaluation order is marked. This time the
            // parameters are on offer, so one of them can give up its register. The clobbers
            // tested below come from this pass.
            coverStatement(fr, t, &params, nullptr);
            if (t->t_op != JUMP) {
                // Cuts straight-line code where the clobbers change: with {1} collected and {1,2}
                // next, a new block starts. rangeAvailability subtracts a block's whole set, so
                // separate blocks keep registers usable where they are free. If the set is still
                // empty after a label, a statement that clobbers anything leaves the label in a
                // block of its own.
                if (fr->f_blockopen && !bitset_equal(t->t_clobber, s.collect)) {
                    const bool collected_in = bitset_containsAll(allocatable(), s.collect);
                    if (collected_in || bitset_containsAll(allocatable(), t->t_clobber)) {
                        closeBlock(fr);
                        b = fr->f_curblk;
                    }
                }
                bitset_unionWith(&s.collect, t->t_clobber);
            }
            if (!fr->f_blockopen) {
                b->b_file = t->t_file;
                b->b_lineno = t->t_line;
            }
            // The statement is not in the list yet, so the size is its index. It must be set
            // before noteDerefUse, which records it, and it is capped so that an index stays below
            // VR_LATE.
            b->b_cur = int16_t(std::min<size_t>(b->stmts.size(), VR_LATE - 1));
            noteDerefUse(b, t, false);
            bitset_unionWith(&fn->s_regs, t->t_clobber);
            switch (t->t_op) {
            case LABEL:
                if (fr->f_blockopen)
                    closeBlock(fr);
                // closeBlock has replaced the current block, so it is fetched again. The label's
                // tree is not kept: number, line, file and comment move to the block. A label
                // number of 0 makes closeBlock invent one.
                b = fr->f_curblk;
                b->b_label = t->t_left && t->t_left->t_op == CONST ? uint32_t(t->t_left->t_val) : 0;
                b->b_lineno = t->t_line;
                b->b_file = t->t_file;
                b->b_comment = t->t_comment;
                fr->f_blockopen = 1;
                treeFree(t);
                break;
            case CBRANCH:
            case JUMP:
            case JUMPE:
            case SWITCH:
                // A branch is the last statement of its block, so the block is closed at once and
                // the code behind it starts another.
                b->stmts.push_back(t);
                b->b_lastline = t->t_line;
                if (!b->b_lineno)
                    b->b_lineno = t->t_line;
                fr->f_blockopen = 1;
                closeBlock(fr);
                break;
            case ENDFUNC:
                if (fr->f_blockopen)
                    closeBlock(fr);
                // The end of the function gets a block without statements. f_endline is kept
                // because dumpauto sets the current line from it.
                b = fr->f_curblk;
                b->b_label = t->t_left && t->t_left->t_op == CONST ? uint32_t(t->t_left->t_val) : 0;
                b->b_lineno = b->b_lastline = t->t_line;
                b->b_file = t->t_file;
                fr->f_blockopen = 1;
                fr->f_endline = t->t_line;
                closeBlock(fr);
                treeFree(t);
                break;
            default:
                b->stmts.push_back(t);
                b->b_lastline = t->t_line;
                fr->f_blockopen = 1;
                break;
            }
        }
        vec_destroy(lowered);
    }
    // 5: a block never opened goes.
    if (fr->f_curblk && !fr->f_blockopen) {
        freeBlock(fr->f_curblk);
        fr->f_curblk = nullptr;
    } else if (fr->f_curblk) {
        // Statements after the last label without an end: close them too.
        if (!fr->f_curblk->b_lastline)
            fr->f_curblk->b_lastline = fr->f_curblk->b_lineno;
        closeBlock(fr);
        freeBlock(fr->f_curblk);
        fr->f_curblk = nullptr;
    }
    syncBlockList(fr);
    // 6: every block has a record of every variable, in the function's order.
    for (bblock *b : s.blocks) {
        // Nothing is lost in the reordering, because noteVarUse enters a variable in f_vars before
        // making its record. Afterwards, record i of each block belongs to variable i of f_vars.
        std::vector<varrec *> ordered;
        for (uint32_t i = 0; i < vec_size(fr->f_vars); i++) {
            auto *v = static_cast<symbol *>(vec_get(fr->f_vars, i));
            varrec *r = blockVar(b, v);
            if (!r) {
                r = new varrec{};
                r->v_sym = v;
                r->v_kind = record_kind(fr, v);
                r->v_first = r->v_firstset = r->v_last = r->v_lastset = VR_NONE;
            }
            ordered.push_back(r);
        }
        b->vars = ordered;
    }
}

// Finds the registers that no block of the range clobbers. With {1,2,3,4} allocatable, 4 reserved,
// and blocks clobbering {1} and {2}, only 3 is left; reference counts 3 and 5 add up to 8. The
// result depends on what reserved holds at the time. An empty range is left as it was.
void rangeAvailability(regrange *g)
{
    if (g->g_blocks.empty())
        return;
    reg_set avail = bitset_difference(allocatable(), reserved);
    uint32_t refs = 0;
    for (bblock *b : g->g_blocks) {
        bitset_subtract(&avail, b->b_regs);
        if (varrec *r = blockVar(b, g->g_sym))
            refs += r->v_refs;
    }
    g->g_refs = uint16_t(std::min<uint32_t>(refs, UINT16_MAX));
    // Compared before the old set is freed; a changed set asks for a recount. The range then owns
    // the new set.
    if (!bitset_equal(avail, g->g_avail))
        g->g_recount = 1;
    bitset_destroy(g->g_avail);
    g->g_avail = avail;
}

namespace {
// Tells whether the register may hold a value that memory lacks, by a store in the block or by a
// mark carried in from a predecessor. A block without a record counts as no.
bool assigns_or_marks(const varrec *r) { return r && ((r->v_state & (VS_FULL | VS_PART | VS_LOADMARK)) != 0); }

bool in_range(const regrange *g, const bblock *b)
{
    return std::find(g->g_blocks.begin(), g->g_blocks.end(), b) != g->g_blocks.end();
}

bool arrives_in_reg(const symbol *v) { return v->s_storage == STG_PARAM && v->s_passreg; }
}    // namespace

// Works out where a range must load and store, then drops the first block that does not pay and
// starts over, since its neighbours' loads and stores change with it. Returns whether a block
// left. An emptied range is not freed here.
bool recountRange(regrange *g)
{
    symbol *v = g->g_sym;
    bool left = false;
    for (int guard = 0; guard < 1000; guard++) {
        rangeAvailability(g);
        bool assigned = false;
        for (bblock *b : g->g_blocks)
            if (varrec *r = blockVar(b, v)) {
                // Marks are derived anew each round, because one may have come through a block
                // that has since left the range.
                r->v_state &= ~uint32_t(VS_LOADMARK);
                assigned |= (r->v_state & (VS_FULL | VS_PART)) != 0;
            }
        const bool localised = (v->s_track & TR_LOCALISED) && (v->s_storage == STG_EXTERN || v->s_storage == STG_STATIC);
        bblock *entry = nullptr;
        for (bblock *b : g->g_blocks)
            if (b->b_num == 0)
                entry = b;
        // On entry a global's value is in memory, so the entry block loads it unless its first
        // access there is a plain full assignment.
        if (entry && localised) {
            varrec *r = blockVar(entry, v);
            if (r && !(r->v_state & VS_DEADENTRY)) {
                r->v_state |= arrives_in_reg(v) ? VS_LOADMARK : VS_LOAD;
                assigned = true;
            }
        }
        // Marks, loads and stores depend on each other across edges, so the blocks are gone
        // through until a pass adds nothing.
        for (bool changed = true; changed;) {
            changed = false;
            for (bblock *b : g->g_blocks) {
                varrec *e = blockVar(b, v);
                if (!e)
                    continue;
                // Carries the mark forward from a predecessor that assigns the variable or is
                // marked itself. If no block of the range assigns it, register and memory agree
                // and no mark is spread from here.
                if (assigned && !(e->v_state & VS_LOADMARK)) {
                    bool mark = b->b_num == 0 && localised;
                    for (bblock *p : b->b_pred)
                        if (p != b && assigns_or_marks(blockVar(p, v)))
                            mark = true;
                    if (mark) {
                        e->v_state |= VS_LOADMARK;
                        changed = true;
                    }
                }
                // The block must load if control can arrive from outside the range, or from a
                // block that stores on exit. It need not if its first access overwrites the value
                // anyway.
                if (!(e->v_state & (VS_DEADENTRY | VS_LOAD)))
                    for (bblock *p : b->b_pred) {
                        varrec *pr = blockVar(p, v);
                        if (p != b && (!in_range(g, p) || (pr && (pr->v_exit & VX_STORE)))) {
                            e->v_state = (e->v_state | VS_LOAD) & ~uint32_t(VS_LOADMARK);
                            changed = true;
                            break;
                        }
                    }
                // A store is needed if the value may be newer than memory and some other successor
                // that does not overwrite it first lies outside the range or loads it. A value
                // dead at the exit is not stored.
                if (!(e->v_exit & VX_DEADEXIT)) {
                    bool store = false;
                    if ((b->b_num == 0 && arrives_in_reg(v)) || assigns_or_marks(e))
                        for (bblock *x : b->b_succ) {
                            varrec *sr = blockVar(x, v);
                            if (x != b && !(sr && (sr->v_state & VS_DEADENTRY)) &&
                                (!in_range(g, x) || (sr && (sr->v_state & VS_LOAD))))
                                store = true;
                        }
                    // A block without successors leaves the function, so a global changed there
                    // must reach memory even though no later block asks for it.
                    if (!store && v->s_storage != STG_AUTO && v->s_storage != STG_PARAM && b->b_succ.empty() &&
                        !(typeQualMask(v->s_type) & QUAL_CONST) && assigns_or_marks(e))
                        store = true;
                    if (store && !(e->v_exit & VX_STORE)) {
                        e->v_exit |= VX_STORE;
                        changed = true;
                    } else if (!store) {
                        e->v_exit &= ~uint32_t(VX_STORE);
                    }
                } else {
                    e->v_exit &= ~uint32_t(VX_STORE);
                }
            }
        }
        // Benefit per block; the first block that does not pay leaves.
        bblock *leaving = nullptr;
        for (bblock *b : g->g_blocks) {
            varrec *e = blockVar(b, v);
            if (!e)
                continue;
            // Each reference counts 1, edges crossed without a load or store add to it, and a load
            // and a store cost 1 each. A block loaded and stored gets 1-1-1 = -1 for one reference
            // if its neighbours add nothing, and leaves; with three references it gets 1 and
            // stays.
            int32_t benefit = e->v_refs;
            for (bblock *x : b->b_succ) {
                varrec *sr = blockVar(x, v);
                if (x == b || (sr && (sr->v_state & (VS_DEADENTRY | VS_LOAD))))
                    continue;
                benefit++;
                if (x->b_pred.size() > 1)
                    for (bblock *p : x->b_pred)
                        if (p != b && assigns_or_marks(blockVar(p, v)))
                            benefit++;
            }
            for (bblock *p : b->b_pred) {
                varrec *pr = blockVar(p, v);
                if (pr && !(pr->v_exit & VX_STORE) && assigns_or_marks(pr))
                    benefit++;
            }
            if (e->v_state & VS_LOAD)
                benefit--;
            if (e->v_exit & VX_STORE)
                benefit--;
            if (b->b_num == 0 && !(v->s_track & TR_REGMEM) && (v->s_track & TR_REGVAR))
                benefit++;
            e->v_benefit = benefit;
            if (benefit <= 0) {
                leaving = b;
                break;
            }
        }
        if (!leaving)
            break;
        left = true;
        varrec *e = blockVar(leaving, v);
        // The block is detached completely, or later passes would still treat it as holding the
        // register.
        e->v_exit &= ~uint32_t(VX_RANGE | VX_STORE);
        e->v_reg = 0;
        e->v_range = nullptr;
        e->v_state &= ~uint32_t(VS_LOAD | VS_LOADMARK);
        g->g_blocks.erase(std::find(g->g_blocks.begin(), g->g_blocks.end(), leaving));
        g->g_recount = 1;
        if (g->g_blocks.empty()) {
            g->g_refs = 0;
            g->g_benefit = 0;
            break;
        }
    }
    if (left)
        rangeAvailability(g);
    return left;
}

// Detaches the range from its blocks' records, takes it out of the owner's lists and deletes it.
// Erasing shifts the vector, so a loop over funcRanges must not keep an iterator across the call.
void freeRange(regrange *g)
{
    for (bblock *b : g->g_blocks)
        if (varrec *r = blockVar(b, g->g_sym)) {
            r->v_exit &= ~uint32_t(VX_RANGE);
            r->v_reg = 0;
            r->v_range = nullptr;
        }
    if (g->g_owner) {
        for (auto &list : st(g->g_owner).ranges) {
            auto it = std::find(list.begin(), list.end(), g);
            if (it != list.end())
                list.erase(it);
        }
    }
    free_range(g);
}

// Puts the range with the greater benefit first, then the one with more references, then a
// parameter that already arrives in a register. It returns 0 on a full tie.
int cmpRangeOrder(const regrange *a, const regrange *b)
{
    if (a->g_benefit != b->g_benefit)
        return a->g_benefit > b->g_benefit ? -1 : 1;
    if (a->g_refs != b->g_refs)
        return a->g_refs > b->g_refs ? -1 : 1;
    const bool ra = arrives_in_reg(a->g_sym), rb = arrives_in_reg(b->g_sym);
    return ra == rb ? 0 : ra ? -1 : 1;
}

// Returns a register that can hold v throughout the block, or 0. Nothing is assigned: v_reg and
// b_regs are put back, and the caller has to enter the register itself. At most three candidates
// are tried. Failures are remembered but successes are not, so asking again after a success covers
// the block again.
uint32_t tryRegister(bblock *b, symbol *v, reg_set candidates)
{
    funcrec *fr = b->owner;
    if (!regVarsActive(fr ? fr->f_funcsym : nullptr))
        return 0;
    fstate &s = st(fr);
    const auto key = std::make_tuple(static_cast<const bblock *>(b), static_cast<const bitset *>(candidates),
                                     static_cast<const symbol *>(v));
    if (s.trymemo.count(key))
        return 0;
    reg_set c = bitset_copy(candidates);
    reg_set clobbered = nullptr;
    for (tnode *t : b->stmts)
        treeWalk(WALK_NLR, &clobbered, t, collect_callRegs, 0, 0, 0);
    // Registers gathered from the statements' calls, and those held by other variables in this
    // block, are taken out first, as a trial with them would be wasted.
    bitset_subtract(&c, clobbered);
    bitset_destroy(clobbered);
    for (varrec *r : b->vars)
        if (r->v_sym != v && r->v_reg)
            bitset_remove(&c, r->v_reg);
    varrec *rec = blockVar(b, v);
    for (int n = 0; n < 3 && rec && !bitset_isEmpty(c); n++) {
        const uint32_t r = target_blockHook(b, c) ? bitset_first(c) : 0;
        if (!r)
            break;
        rec->v_reg = r;
        reg_set keep = bitset_copy(b->b_regs);
        trial_cover = true;
        const bool ok = !b->stmts.empty() && coverBlock(b, v);
        trial_cover = false;
        rec->v_reg = 0;
        bitset_assign(&b->b_regs, keep);
        bitset_destroy(keep);
        if (ok) {
            bitset_destroy(c);
            return r;
        }
        bitset_remove(&c, r);
    }
    bitset_destroy(c);
    s.trymemo.insert(key);
    return 0;
}

// Covers the block's statements with the registers its records name and works out b_regs afresh.
// With v given it is a trial, and the result says whether v kept its register; without v the
// result is false. The block must have an owner.
bool coverBlock(bblock *b, symbol *v)
{
    funcrec *fr = b->owner;
    symbol *fn = fr ? fr->f_funcsym : nullptr;
    // The reserved set is shared by the whole file, so it is rebuilt here from this block's
    // records alone.
    bitset_clear(&reserved);
    reg_set collected = nullptr;
    std::vector<symbol *> list;
    if (v)
        list.push_back(v);
    for (uint32_t i = 0; i < vec_size(fr->f_vars); i++) {
        auto *w = static_cast<symbol *>(vec_get(fr->f_vars, i));
        varrec *r = blockVar(b, w);
        if (!r)
            continue;
        // Variables come in f_vars order, and the first to name a register gets it. A later one
        // loses its own if that register is already held or was clobbered by an earlier load.
        if (r->v_reg && !bitset_contains(reserved, r->v_reg) && !bitset_contains(collected, r->v_reg)) {
            symClearRegister(w);
            tnode *load = symLoadTree(w, r->v_reg);
            // The register is reserved only after the load is covered, since the load itself has
            // to write it. The load's clobbers count even if the block turns out not to need one.
            coverStatement(fr, load, &list, nullptr);
            bitset_unionWith(&collected, load->t_clobber);
            treeFree(load);
            symSetRegister(w, r->v_reg);
            bitset_add(&reserved, r->v_reg);
            if (!v)
                list.push_back(w);
        } else {
            symClearRegister(w);
            r->v_reg = 0;
        }
    }
    bitset_unionWith(&collected, reserved);
    const bool active = regVarsActive(fn);
    bool covered = true;
    for (size_t j = 0; j < b->stmts.size(); j++) {
        regVarTransitions(b, int(j), OUT_TRACK);
        // A reference into the list, so a tree replaced by the optimiser is the one the block
        // keeps.
        tnode *&t = b->stmts[j];
        nodeSetLine(t);
        if (tnode *o = treeOptimise(t))
            t = o;
        if (active)
            for (varrec *r : b->vars) {
                if (!r->v_reg || !(r->v_exit & VX_DEADEXIT) || (r->v_exit & VX_STORE) || r->v_last != int16_t(j))
                    continue;
                if (countUses(r->v_sym, t) == 1)
                    r->v_exit |= VX_DIES;
            }
        // The register of a variable marked as dying leaves the reserved set before the statement
        // is covered, so the statement itself may use it.
        for (varrec *r : b->vars)
            if (r->v_reg && (r->v_exit & VX_DIES))
                bitset_remove(&reserved, r->v_reg);
        covered &= coverStatement(fr, t, &list, b) != 0;
        bitset_unionWith(&collected, t->t_clobber);
    }
    // Must be read before the stores below, which take the register off the variable.
    const bool held = v && (v->s_track & TR_REGVAR) && covered;
    for (varrec *r : b->vars) {
        if (!r->v_reg || !(r->v_exit & VX_STORE))
            continue;
        symClearRegister(r->v_sym);
        tnode *store = symStoreTree(r->v_sym, r->v_reg);
        coverStatement(fr, store, &list, b);
        bitset_unionWith(&collected, store->t_clobber);
        treeFree(store);
        // Once stored, the variable is done with its register, so the stores still to come may use
        // it.
        list.erase(std::remove(list.begin(), list.end(), r->v_sym), list.end());
        bitset_remove(&reserved, r->v_reg);
    }
    if (!bitset_equal(collected, b->b_regs))
        bitset_assign(&b->b_regs, collected);
    bitset_destroy(collected);
    return held;
}

std::vector<regrange *> &funcRanges(funcrec *fr, int k) { return st(fr).ranges[k]; }

// The range belongs to the function's state until freeRange or the next build frees it. Serials
// start at 1 and run on across functions.
regrange *newRange(funcrec *fr, symbol *v)
{
    auto *g = new regrange{};
    g->g_sym = v;
    g->g_owner = fr;
    g->g_serial = ++range_serial;
    st(fr).ranges[0].push_back(g);
    return g;
}

// Null until the first build has run. The set stays the property of the function's state.
reg_set funcInitialRegs(funcrec *fr) { return st(fr).initial; }

// Visits the targets in written order by pushing the right side of a comma before the left: ((a,
// b), c) gives a, b, c. Keeping its own stack spares a long case list deep recursion. For a
// CBRANCH entry the visitor gets the right operand, otherwise the entry itself.
void forEachSwitchTarget(tnode *sw, const std::function<void(tnode *)> &visit)
{
    std::vector<tnode *> pending{sw->t_right};
    while (!pending.empty()) {
        tnode *t = pending.back();
        pending.pop_back();
        if (!t)
            continue;
        if (t->t_op == COMMA) {
            pending.push_back(t->t_right);
            pending.push_back(t->t_left);
        } else
            visit(t->t_op == CBRANCH ? t->t_right : t);
    }
}
