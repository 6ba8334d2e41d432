// Expression trees: the node pool, copies, structural
// equality and the walker. Trees come from input and can be arbitrarily deep,
// so every whole-tree operation here keeps its own stack on the heap.
#include "codegen/front/tree.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/bitset.h"
#include "support/memory.h"
#include "codegen/front/passes.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// ---- Pool -----------------------------------------------------------------------------
uint8_t treesChanged;

namespace {
// Last in, first out, and linked through t_type of the freed nodes, so that field holds no type
// until nodeAlloc clears the node.
tnode *free_list;
uint32_t free_count;
// Counts allocations, reused nodes included, so a serial stays unique even when a node's address
// comes round again.
uint64_t serial_counter;

tnode *next_free(tnode *t) { return reinterpret_cast<tnode *>(t->t_type); }

}

uint32_t nodePoolFreeCount(void) { return free_count; }
uint64_t nodeSerialCounter(void) { return serial_counter; }

// The node comes back zeroed apart from its in-use flag, source position and serial, so t_op is
// OP_NONE until the caller sets it. Any allocation sets treesChanged, even one made for a plain
// copy.
tnode *nodeAlloc(void)
{
    treesChanged = 1;
    tnode *t;
    if (free_list) {
        t = free_list;
        // The link has to be read before the memset wipes t_type.
        free_list = next_free(t);
        free_count--;
        std::memset(static_cast<void *>(t), 0, sizeof *t);
    } else {
        t = static_cast<tnode *>(mem_alloc(sizeof(tnode)));
        std::memset(static_cast<void *>(t), 0, sizeof *t);
    }
    t->t_flag = NODEINUSE;
    t->t_file = cur_file;
    t->t_line = cur_line;
    t->t_serial = ++serial_counter;
    return t;
}

namespace {
// Returns one node to the pool; its argument trees must be freed already.
void node_release(tnode *t)
{
    treesChanged = 1;
    vec_destroy(t->t_args);
    t->t_args = nullptr;
    for (bitset **s : {&t->t_clobber, &t->t_valregs, &t->t_accregs, &t->t_occupied}) {
        if (*s)
            bitset_destroy(*s);
        *s = nullptr;
    }
    t->t_flag &= ~uint32_t(NODEINUSE);
    t->t_text = nullptr;
    t->t_type = reinterpret_cast<ctype *>(free_list);
    free_list = t;
    free_count++;
}

// Frees a node after its left operand, its right operand and its argument
// trees (each only when asked), so the pool hands the root out first again.
void free_post_order(tnode *root, bool operands)
{
    // Each node is stacked twice: with false to push its subtrees, then with true, beneath them,
    // to be released once they are gone. The left operand is pushed last and so is popped first.
    std::vector<std::pair<tnode *, bool>> work{{root, false}};
    while (!work.empty()) {
        auto [t, expanded] = work.back();
        work.pop_back();
        if (expanded) {
            node_release(t);
            continue;
        }
        DB_ASSERT(t);
        DB_ASSERT((dopetab[t->t_op] & ARITY) != RESW);
        DB_ASSERT(t->t_flag & NODEINUSE);
        // A node already on the free list would be handed out twice.
        if (!(t->t_flag & NODEINUSE))
            continue;
        work.emplace_back(t, true);
        for (uint32_t i = vec_size(t->t_args); i-- > 0;)
            if (auto *arg = static_cast<tnode *>(vec_get(t->t_args, i)))
                work.emplace_back(arg, false);
        // nodeFree spares the operands of the root alone. Argument trees belong to their node and
        // go whole, their own operands included.
        if (operands || t != root) {
            if (tnodeHasRight(t))
                work.emplace_back(t->t_right, false);
            if (tnodeHasLeft(t))
                work.emplace_back(t->t_left, false);
        }
    }
}
}

void nodeFree(tnode *node)
{
    if (node)
        free_post_order(node, false);
}

void treeFree(tnode *tree)
{
    if (tree)
        free_post_order(tree, true);
}

void nodeFreeTaken(tnode *node)
{
    node->t_left = node->t_right = nullptr;
    nodeFree(node);
}

// The operand is fetched first because nodeFreeTaken clears both operand fields. The TYPE tree is
// freed separately for the same reason: nothing would reach it afterwards.
tnode *convDrop(tnode *conv)
{
    tnode *x = conv->t_left;
    treeFree(conv->t_right);
    nodeFreeTaken(conv);
    return x;
}

// Only nodes on the free list go back to the heap; trees still in use are untouched and can be
// freed into the pool later.
void nodePoolRelease(void)
{
    while (free_list) {
        tnode *t = free_list;
        free_list = next_free(t);
        std::free(t);
    }
    free_count = 0;
}

// ---- Copies -------------------------------------------------------------------------------
tnode *nodeCopy(const tnode *src)
{
    // A shallow copy: the operands are shared with the source, so freeing both trees would reach
    // them twice unless the caller replaces them, as treeCopy does. Argument list, register sets
    // and rule choices are not carried over, and the copy has a serial of its own.
    tnode *t = nodeAlloc();
    t->t_op = src->t_op;
    // Overwrites the flags nodeAlloc set, so the source must be a live node for the copy to carry
    // NODEINUSE.
    t->t_flag = src->t_flag;
    t->t_height = src->t_height;
    t->t_val = src->t_val;
    t->t_file = src->t_file;
    t->t_line = src->t_line;
    t->t_funptr = src->t_funptr;
    t->t_point = src->t_point;
    t->t_plevel = src->t_plevel;
    t->t_left = src->t_left;
    t->t_right = src->t_right;
    t->t_sym = src->t_sym;
    t->t_fval = src->t_fval;
    t->t_bitmemb = src->t_bitmemb;
    t->t_swkind = src->t_swkind;
    t->t_partner = src->t_partner;
    t->t_comment = src->t_comment;
    t->t_text = src->t_text ? sc_intern(src->t_text) : nullptr;
    t->t_type = src->t_type ? typeSetPointerSize(src->t_type, src->t_point) : nullptr;
    return t;
}

tnode *treeCopy(const tnode *tree)
{
    if (!tree)
        return nullptr;
    tnode *root = nodeCopy(tree);
    // Pairs of a fresh copy and its source; the copy's operands still point
    // into the source tree until its entry is taken.
    std::vector<std::pair<tnode *, const tnode *>> work{{root, tree}};
    while (!work.empty()) {
        auto [c, src] = work.back();
        work.pop_back();
        if (tnodeArity(c) == NULLARY)
            continue;
        if (src->t_args) {
            // nodeCopy left t_args null, so the copy gets its own list here. Null entries are
            // kept, which preserves the argument positions.
            c->t_args = VEC_CREATE();
            for (uint32_t i = 0; i < vec_size(src->t_args); i++) {
                auto *a = static_cast<const tnode *>(vec_get(src->t_args, i));
                tnode *ac = a ? nodeCopy(a) : nullptr;
                vec_append(c->t_args, ac);
                if (ac)
                    work.emplace_back(ac, a);
            }
        }
        if (tnodeHasLeft(src)) {
            c->t_left = nodeCopy(src->t_left);
            work.emplace_back(c->t_left, src->t_left);
        }
        if (tnodeHasRight(src)) {
            c->t_right = nodeCopy(src->t_right);
            work.emplace_back(c->t_right, src->t_right);
        }
    }
    return root;
}

// ---- Equality ---------------------------------------------------------------------------------
namespace {
// Called once the operators are known to match. Operators without a case here compare unequal,
// even a node with itself, so a false answer does not prove that two trees differ.
bool leaf_equal(const tnode *a, const tnode *b)
{
    switch (a->t_op) {
    case TYPE:
        return typeEqual(a->t_type, b->t_type);
    case CONST:
        return a->t_val == b->t_val;
    case ID: {
        const symbol *s1 = a->t_sym, *s2 = b->t_sym;
        if (!s1 || !s2)
            return s1 == s2 && a->t_type == b->t_type;
        // Two placeholders for one absolute address stand for one object.
        if ((s1->s_flags & SF_ABSOLUTE) && (s1->s_flags & SF_HELPER))
            return s1->s_flags == s2->s_flags && s1->s_value == s2->s_value;
        return s1 == s2 && a->t_type == b->t_type && (!a->t_type || nodeSize(a) == nodeSize(b));
    }
    case EMPTY:
        return true;
    default:
        return false;
    }
}
}

bool treeEqual(const tnode *a, const tnode *b)
{
    // All pairs must match, so their order does not matter. Types of inner nodes are not compared:
    // two PLUS nodes over equal operands are equal whatever their t_type.
    std::vector<std::pair<const tnode *, const tnode *>> work{{a, b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (!x || !y) {
            if (x != y)
                return false;
            continue;
        }
        if (x->t_op != y->t_op)
            return false;
        if (x->t_args) {
            if (!y->t_args || vec_size(x->t_args) != vec_size(y->t_args))
                return false;
            for (uint32_t i = 0; i < vec_size(x->t_args); i++)
                work.emplace_back(static_cast<const tnode *>(vec_get(x->t_args, i)),
                                  static_cast<const tnode *>(vec_get(y->t_args, i)));
        } else if (y->t_args) {
            return false;
        }
        switch (tnodeArity(x)) {
        case BINARY:
            work.emplace_back(x->t_right, y->t_right);
            [[fallthrough]];
        case UNARY:
            // Bit-fields match by width and offset, so two different member symbols covering the
            // same bits of equal left operands count as equal.
            if (x->t_op == BITFIELD) {
                const symbol *m1 = x->t_bitmemb, *m2 = y->t_bitmemb;
                if (!m1 || !m2) {
                    if (m1 != m2)
                        return false;
                } else if (m1->s_bitwidth != m2->s_bitwidth || m1->s_bitoffset != m2->s_bitoffset) {
                    return false;
                }
            }
            work.emplace_back(x->t_left, y->t_left);
            break;
        case NULLARY:
            if (!leaf_equal(x, y))
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

// ---- Walking --------------------------------------------------------------------------------
namespace {
enum : uint8_t { STEP_NEXT, STEP_ARGS, STEP_RIGHT_DONE, STEP_LEFT_DONE };
enum : uint8_t { SLOT_ROOT, SLOT_LEFT, SLOT_RIGHT, SLOT_ARG };

// One node in progress on treeWalk's stack. digits is shifted down as steps are taken, argi is the
// next argument to walk, and cond, ctrl and used are handed to the visitor.
struct walk_frame {
    tnode *node;
    uint32_t digits;     // steps still to take
    uint32_t argi;
    uint8_t step;
    uint8_t cond, ctrl, used;
    uint8_t slot;        // where the parent stores this node's result
    uint32_t slot_index;
};

// Chosen for each node, while children start again from the caller's order, so the change for ";"
// is not inherited. 266 is octal 412: right, left, node; a ";" gets 273, octal 421: left, right,
// node.
uint32_t order_for(const tnode *t, uint32_t order)
{
    if (t->t_op != SEMI)
        return order;
    switch (order) {
    case WALK_POST:
        return WALK_LRN;
    case WALK_PRE:
        return WALK_NLR;
    case WALK_RNL:
        // Octal 241: left, node, right, the mirror of WALK_RNL, which is octal 142.
        return 161;
    default:
        return order;
    }
}

walk_frame make_frame(tnode *t, uint32_t order, uint8_t cond, uint8_t ctrl, uint8_t used, uint8_t slot, uint32_t idx)
{
    DB_ASSERT(t->t_flag & NODEINUSE);
    walk_frame f{};
    f.node = t;
    f.digits = order_for(t, order);
    f.cond = cond;
    f.ctrl = ctrl || (t->t_flag & NF_RETASSIGN);
    f.used = used;
    f.slot = slot;
    f.slot_index = idx;
    return f;
}
}

tnode *treeWalk(uint32_t order, void *context, tnode *tree, tree_visitor visitor, uint8_t conditional,
                uint8_t control, uint8_t used)
{
    if (!tree)
        return nullptr;
    std::vector<walk_frame> stack;
    stack.push_back(make_frame(tree, order, conditional, control, used, SLOT_ROOT, 0));
    tnode *result = tree;
    bool finished = false;
    while (!finished) {
        // f refers into the vector, and push_back may move the frames. Hence each child is built
        // as a local, and this frame's step and index are updated before the push.
        walk_frame &f = stack.back();
        tnode *t = f.node;
        const uint64_t dope = dopetab[t->t_op < TREEOP_COUNT ? t->t_op : 0];
        bool done = false;
        if (f.step == STEP_ARGS) {
            // Control comes back here after each argument; when none is left, the right operand
            // follows under the same digit 2.
            if (f.argi < vec_size(t->t_args)) {
                const uint32_t i = f.argi++;
                if (auto *arg = static_cast<tnode *>(vec_get(t->t_args, i))) {
                    walk_frame child = make_frame(arg, order, f.cond, f.ctrl, 1, SLOT_ARG, i);
                    stack.push_back(child);
                }
                continue;
            }
            f.step = STEP_RIGHT_DONE;
            if (tnodeHasRight(t)) {
                // Both bits must be set for the right operand to become conditional. The flag then
                // holds for the whole subtree below; arguments and the left operand just inherit
                // the parent's.
                const uint8_t cond = f.cond || (dope & (D_SEQ | D_LOGIC)) == (D_SEQ | D_LOGIC);
                walk_frame child = make_frame(t->t_right, order, cond, f.ctrl, 1, SLOT_RIGHT, 0);
                stack.push_back(child);
                continue;
            }
        }
        f.step = STEP_NEXT;
        if (f.digits == 0) {
            done = true;
        } else {
            const uint32_t d = f.digits & 7;
            f.digits >>= 3;
            if (d & 4) {
                // A returned node replaces t at once, so the remaining digits walk the new node's
                // operands: under WALK_PRE, octal 124, the visit comes first and the replacement's
                // right and left follow. Null drops the remaining digits, so operands not yet
                // walked are skipped.
                tnode *r = visitor(context, t, f.cond, f.ctrl, f.used);
                if (r)
                    f.node = r;
                else
                    done = true;
            } else if (d & 2) {
                f.step = STEP_ARGS;
                f.argi = 0;
            } else if ((d & 1) && tnodeHasLeft(t)) {
                const uint8_t ctrl = f.ctrl || (dope & D_CONTROL);
                // used is false only for the left side of a ";"; it is set afresh for each child,
                // not inherited.
                walk_frame child = make_frame(t->t_left, order, f.cond, ctrl, t->t_op != SEMI, SLOT_LEFT, 0);
                f.step = STEP_LEFT_DONE;
                stack.push_back(child);
            }
        }
        if (!done)
            continue;
        // This node's walk is over: hand the node to the parent.
        const walk_frame out = f;
        // out is a copy because the pop ends the life of the frame f refers to.
        stack.pop_back();
        if (stack.empty()) {
            result = out.node;
            finished = true;
            continue;
        }
        tnode *parent = stack.back().node;
        switch (out.slot) {
        case SLOT_LEFT:
            parent->t_left = out.node;
            break;
        case SLOT_RIGHT:
            parent->t_right = out.node;
            break;
        case SLOT_ARG:
            if (vec_get(parent->t_args, out.slot_index) != out.node)
                vec_set(parent->t_args, out.node, out.slot_index);
            break;
        default:
            break;
        }
    }
    return result;
}

// Tests a node before anything below it and stops at the first match. The order is the same for
// every operator, ";" included, so with several matches the one returned need not come first in
// execution order. Returns null for an empty tree or when nothing matches.
tnode *treeFind(tnode *tree, void *context, tree_pred pred)
{
    std::vector<tnode *> work;
    if (tree)
        work.push_back(tree);
    while (!work.empty()) {
        tnode *t = work.back();
        work.pop_back();
        if (pred(t, context))
            return t;
        // Pushed in reverse: arguments first, then the right, then the left.
        if (tnodeHasLeft(t))
            work.push_back(t->t_left);
        if (tnodeHasRight(t))
            work.push_back(t->t_right);
        for (uint32_t i = vec_size(t->t_args); i-- > 0;)
            if (auto *a = static_cast<tnode *>(vec_get(t->t_args, i)))
                work.push_back(a);
    }
    return nullptr;
}
