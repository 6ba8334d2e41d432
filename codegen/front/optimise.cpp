// The tree optimiser's driver, its canonicalising pre-pass and the
// operations its rules share.
#include "codegen/front/optimise.h"

#include "support/alert.h"
#include "support/ptrset.h"
#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/decl.h"
#include "codegen/front/fold.h"
#include "codegen/front/main.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"

namespace {

// Drives the rewriting of one expression tree: preOptVisitor puts it into a regular form,
// optVisitor then walks it until a walk leaves treesChanged at zero or the limit is reached, and
// the root gets a last simplification. Rules may call treeOptimise again on a sub-tree, so depth
// counts the active calls and the outermost one resets the pending message and records the walk
// count. The functions after the visitors are tools for the rules: they replace a node by a
// constant, test operands for shared storage and expand boolean compound assignments.
uint32_t depth;
uint32_t walks;
// Made on the first full run of assignOverlap and cleared on each later one, so their contents
// mean nothing between calls.
ptrset *set_l, *set_r, *set_scratch;

bool in_library_function() { return cur_function && (cur_function->s_flags & SF_LIBRARY); }

// The all-ones value of a bit-field's width, or all ones for a field as
// wide as the widest integer.
uint64_t field_mask(const tnode *bf, bool &narrow)
{
    const uint32_t width = bf->t_bitmemb ? bf->t_bitmemb->s_bitwidth : 64;
    const uint32_t widest = longlong_is64() ? 64 : 32;
    narrow = width < widest;
    // A width of 3 gives 7. The shift is reached only for widths below 64, as shifting a 64-bit
    // value by 64 is undefined.
    return narrow ? (uint64_t(1) << width) - 1 : ~uint64_t(0);
}

// Unlinks the operand so that the caller can free the parent and still keep the operand.
tnode *detach_left(tnode *n)
{
    tnode *l = n->t_left;
    n->t_left = nullptr;
    return l;
}


bool same_id(const tnode *a, const tnode *b)
{
    return a && b && a->t_op == ID && b->t_op == ID && a->t_sym == b->t_sym;
}

}    // namespace

bool optimising(void)
{
    return globopt_level > 1 || (data_stack_model & STACK_REENTRANT) ||
           (cur_function && (cur_function->s_track & TR_REENTRANT));
}

uint32_t optWalkCount(void) { return walks; }

bool opt_afterLowering;

tnode *treeOptimise(tnode *tree)
{
    // A nested call, such as the one in group8_quest, must not lose a message the outer tree has
    // pending.
    if (depth == 0)
        opt_pending_msg = 0;
    if (!tree)
        return nullptr;
    depth++;
    // The walks and the branch rule below may put another node at the root, so the comment is
    // saved here and put back at the end.
    const char *comment = tree->t_comment;
    tree = treeWalk(WALK_POST, nullptr, tree, preOptVisitor, 0, 0, 0);
    // The counter starts at 10 and is tested after the decrement, so the tenth round leaves before
    // walking and nine walks are the limit.
    uint32_t counter = OPT_MAX_WALKS + 1;
    uint32_t made = 0;
    for (;;) {
        nodeSetLine(tree);
        counter--;
        treesChanged = 0;
        if (counter == 0)
            break;
        tree = treeWalk(WALK_POST, nullptr, tree, optVisitor, 0, (tree->t_flag & NF_RETASSIGN) ? 1 : 0, 1);
        made++;
        if (!treesChanged)
            break;
    }
    if (depth == 1)
        walks = made;
    if (opt_pending_msg && !in_library_function())
        alert_msg_once(opt_pending_msg);
    // A branch on zero is not taken and shrinks to its constant; on any other constant it becomes
    // an unconditional jump.
    if (tree->t_op == CBRANCH && tree->t_left && tree->t_left->t_op == CONST) {
        if (!(tree->t_flag & NF_NEGCONST) && !in_library_function())
            alert_msg_once(757);
        tnode *cond = tree->t_left;
        if (cond->t_val == 0) {
            treeFree(tree->t_right);
            nodeFreeTaken(tree);
            tree = cond;
        } else {
            tree->t_op = JUMP;
            // JUMP has its target on the left, where CBRANCH has its condition.
            tree->t_left = tree->t_right;
            tree->t_right = nullptr;
            treeFree(cond);
        }
    }
    // A field set to all zeros or all ones is cleared or set in place, unless
    // a rewrite rule made the store out of such an operation (turned back, it
    // would be rewritten again and again).
    if (tree->t_op == ASSIGN && tree->t_left && tree->t_left->t_op == BITFIELD && tree->t_right &&
        tree->t_right->t_op == CONST && !(tree->t_flag & NF_REWRITTEN)) {
        bool narrow;
        const uint64_t mask = field_mask(tree->t_left, narrow);
        // This waits until the walks are over, because group4 turns "=& 0" into an assignment and
        // group25 does the same for "=|" with a full mask. In a 3-bit field, storing 7 becomes "=|
        // 7".
        if (tree->t_right->t_val == 0)
            tree->t_op = ASAND;
        else if (uint64_t(tree->t_right->t_val) == mask)
            tree->t_op = ASOR;
    }
    depth--;
    tree->t_comment = comment;
    return tree;
}

tnode *preOptVisitor(void *, tnode *n, uint8_t, uint8_t, uint8_t)
{
    if (!n)
        return n;
    // Shift counts wider than one byte are converted to one byte of the same signedness class.
    if ((dopetab[n->t_op] & D_SHIFT) && n->t_right && n->t_right->t_type && nodeSize(n->t_right) > 1) {
        if (ctype *t = typeFindBasic(1, typeArith(n->t_right->t_type)))
            n->t_right = treeConvTo(n->t_right, t);
    }
    switch (n->t_op) {
    case MINUS: {
        if (!n->t_left || !n->t_right)
            return n;
        tnode *leaf = n->t_right;
        // The flag goes on the constant below the conversions; group4_logical and the branch rule
        // above give no constant-operand message for a constant that has it.
        while (leaf->t_op == CONV && leaf->t_left)
            leaf = leaf->t_left;
        if (dopetab[leaf->t_op] & DT_INT)
            leaf->t_flag |= NF_NEGCONST;
        // The offset is widened before it is negated. An unsigned byte 1 negated in its own size
        // is 255, which would move a two-byte pointer forwards; widened first, it gives 0xFFFF,
        // which is -1.
        if (isptr(n) && nodeSize(n) > nodeSize(leaf)) {
            if (ctype *t = typeFindBasic(nodeSize(n), typeArith(leaf->t_type)))
                n->t_right = treeConvTo(n->t_right, t);
        }
        n->t_right = buildtree(NEG, n->t_right, nullptr);
        n->t_op = PLUS;
        treesChanged = 1;
        return n;
    }
    case NEG: {
        tnode *o = n->t_left;
        if (!o)
            return n;
        if (o->t_op == NEG) {
            tnode *inner = detach_left(o);
            nodeFree(o);
            nodeFree(n);
            return inner;
        }
        if (o->t_op == FCONST) {
            o->t_fval = -o->t_fval;
            nodeFree(n);
            return o;
        }
        // In one bit, -1 and 1 are the same value, so the negation drops out.
        if (o->t_type && typeArith(o->t_type) == ARITH_BIT) {
            nodeFree(n);
            return o;
        }
        return n;
    }
    case ASAND:
    case ASOR:
    case ASXOR: {
        tnode *l = n->t_left, *r = n->t_right;
        if (!l || !r)
            return n;
        if (l->t_op == ID) {
            if (n->t_op != ASXOR && same_id(l, r)) {
                treeFree(r);
                nodeFree(n);
                return l;
            }
            if (n->t_op == ASXOR && nodeIsZero(r)) {
                treeFree(r);
                nodeFree(n);
                return l;
            }
            // x =^ x becomes x = 0, and the right operand's node is reused as the zero.
            if (n->t_op == ASXOR && same_id(l, r)) {
                r->t_op = CONST;
                r->t_val = 0;
                r->t_sym = nullptr;
                n->t_op = ASSIGN;
                treesChanged = 1;
            }
            return n;
        }
        if (l->t_op == BITFIELD && r->t_op == CONST) {
            bool narrow;
            const uint64_t mask = field_mask(l, narrow);
            // Bits the field cannot hold are cut off: 9 for a 3-bit field becomes 1.
            if (narrow && (uint64_t(r->t_val) & ~mask)) {
                r->t_val = int64_t(uint64_t(r->t_val) & mask);
                treesChanged = 1;
                if (warn_level < 0)
                    opt_pending_msg = 767;
            }
        }
        return n;
    }
    default:
        return n;
    }
}

tnode *constWithEffects(tnode *n, uint64_t value)
{
    // Built first, since the type is read from the node that is freed below.
    tnode *result = treeConvTo(nodeConst(int64_t(value)), n->t_type);
    if (result->t_op == CONST)
        result->t_val = constValueOf(result, uint64_t(result->t_val));
    const uint64_t arity = tnodeArity(n);
    tnode *l = arity == UNARY || arity == BINARY ? n->t_left : nullptr;
    tnode *r = arity == BINARY ? n->t_right : nullptr;
    nodeFreeTaken(n);
    if (l) {
        if (nodeSideEffects(l) != 0)
            result = buildtree(SEMI, l, result);
        else
            treeFree(l);
    }
    // The right operand is wrapped last and so ends up in front: r; (l; value).
    if (r) {
        if (nodeSideEffects(r) != 0)
            result = buildtree(SEMI, r, result);
        else
            treeFree(r);
    }
    return result;
}

bool assignOverlap(tnode *n)
{
    if (n->t_flag & NF_OVERLAP)
        return true;
    if (n->t_flag & NF_NOOVERLAP)
        return false;
    if (tnodeArity(n) != BINARY || !n->t_left || !n->t_right)
        return false;
    if (!set_l) {
        set_l = ptrset_create(symSerialCmp);
        set_r = ptrset_create(symSerialCmp);
        set_scratch = ptrset_create(nullptr);
    }
    ptrset_clear(set_l);
    ptrset_clear(set_r);
    ptrset_clear(set_scratch);
    const uint32_t fl = collectTreeSyms(n->t_left, set_l, set_scratch);
    addPointerTargets(set_l, set_scratch);
    ptrset_clear(set_scratch);
    const uint32_t fr = collectTreeSyms(n->t_right, set_r, set_scratch);
    addPointerTargets(set_r, set_scratch);
    ptrset_clear(set_scratch);
    // Stores the answer in the node's flags; later calls return it without looking at the operands
    // again.
    auto answer = [n](bool overlap) {
        n->t_flag |= overlap ? NF_OVERLAP : NF_NOOVERLAP;
        return overlap;
    };
    // Tested before the collected flags, so a side that names no symbols gives "no overlap"
    // whatever those flags say.
    if (ptrset_isEmpty(set_l) || ptrset_isEmpty(set_r))
        return answer(false);
    if ((fl & 1) || (fr & 1) || ((fl & 4) && (fr & 2)))
        return answer(true);
    auto contains = [](ptrset *s, const symbol *sym) {
        return sym && ptrset_contains(s, reinterpret_cast<uint64_t>(sym));
    };
    bool auto_block = false;
    bool overlap = false;
    ptrset_iterBegin(set_l);
    while (ptrset_iterHasNext(set_l)) {
        auto *s = reinterpret_cast<symbol *>(ptrset_iterNext(set_l));
        if (s->s_flags & SF_FRAME)
            auto_block = true;
        if (contains(set_r, s) || (s->s_storage == 0x4000 && s->s_owner && contains(set_r, symRetval(s->s_owner)))) {
            overlap = true;
            break;
        }
    }
    ptrset_iterEnd(set_l, 0);
    if (overlap)
        return answer(true);
    // The opposite direction: a parameter read on the right while the left names the return value
    // of the same function.
    if (auto_block) {
        ptrset_iterBegin(set_r);
        while (ptrset_iterHasNext(set_r)) {
            auto *r = reinterpret_cast<symbol *>(ptrset_iterNext(set_r));
            if (r->s_storage == STG_PARAM && r->s_owner && contains(set_l, symRetval(r->s_owner))) {
                overlap = true;
                break;
            }
        }
        ptrset_iterEnd(set_r, 0);
    }
    return answer(overlap);
}

tnode *boolCompoundAssign(tnode *n)
{
    uint32_t op;
    switch (n->t_op) {
    case ASMOD: op = MOD; break;
    case ASMUL: op = MUL; break;
    case ASPLUS: op = PLUS; break;
    case ASMINUS: op = MINUS; break;
    case ASDIV: op = DIV; break;
    case ASLSHIFT: op = LSHIFT; break;
    default: return n;
    }
    tnode *l = n->t_left, *r = n->t_right;
    if (!l || !r || !r->t_type || !l->t_type)
        return n;
    // Two truth values are combined as int, because 1 + 1 must give 2, which is true, and not wrap
    // to 0.
    ctype *w = isBoolType(r->t_type) ? type_int : r->t_type;
    tnode *result;
    if (!(nodeSideEffects(l) & 1)) {
        tnode *value = buildtree(op, treeConvTo(treeCopy(l), w), treeConvTo(treeCopy(r), w));
        tnode *truth = buildtree(NE, value, treeConvTo(nodeConst(0), value->t_type));
        result = buildtree(ASSIGN, treeCopy(l), treeConvTo(truth, l->t_type));
    } else {
        // With side effects in the lvalue, a dereference is needed whose address can be saved;
        // without one the node goes back unchanged.
        tnode *star = l->t_op == BITFIELD ? l->t_left : l;
        if (!star || star->t_op != STAR || !star->t_left)
            return n;
        // The address and the old value are taken once.
        symbol *t1 = symReuseTemp(cur_function, star->t_left);
        symbol *t2 = symReuseTemp(cur_function, star);
        // Builds new nodes at each call, as the lvalue appears once in the read and once in the
        // store.
        auto reread = [&]() {
            tnode *s = buildtree(STAR, nodeId(t1), nullptr);
            s->t_type = star->t_type;
            if (l->t_op != BITFIELD)
                return s;
            tnode *bf = nodeCopy(l);
            bf->t_left = s;
            return bf;
        };
        tnode *first = buildtree(ASSIGN, nodeId(t1), treeCopy(star->t_left));
        tnode *second = buildtree(ASSIGN, nodeId(t2), reread());
        tnode *value = buildtree(op, treeConvTo(nodeId(t2), w), treeConvTo(treeCopy(r), w));
        tnode *store = buildtree(ASSIGN, reread(), treeConvTo(value, l->t_type));
        result = buildtree(SEMI, buildtree(SEMI, first, second), store);
    }
    // The result holds copies only, so the whole original can go.
    treeFree(n);
    return result;
}
