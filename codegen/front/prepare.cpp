// Statement preparation and lowering: a statement tree becomes the simple
// statements that instruction selection covers one at a time (assignments,
// calls, jumps, conditional jumps on one relation, labels, returns).
#include "codegen/front/prepare.h"

#include <algorithm>
#include <vector>

#include "support/alert.h"
#include "support/vector.h"
#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/decl.h"
#include "codegen/front/fold.h"
#include "codegen/front/lower.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"

namespace {

struct emit_ctx {
    vector *out;
    uint32_t base;     // where the current statement was appended
    uint32_t count;    // statements inserted before it since
    bool calls;        // it calls a function
};

tnode *label_const(uint32_t label) { return nodeConst(int64_t(label)); }
tnode *jump_if(tnode *cond, uint32_t label) { return buildtree(CBRANCH, cond, label_const(label)); }
tnode *jump_to(uint32_t label) { return buildtree(JUMP, label_const(label), nullptr); }
tnode *label_at(uint32_t label) { return buildtree(LABEL, label_const(label), nullptr); }
bool is_volatile(const tnode *t) { return t->t_type && (typeQualMask(t->t_type) & QUAL_VOLATILE); }
bool is_bool(const tnode *t) { return t->t_type && isBoolType(t->t_type); }

tnode *fold(tnode *t) { return treeWalk(WALK_POST, nullptr, t, foldVisitor, 0, 0, 1); }

uint32_t emit(tnode *t, vector *out);
tnode *cond_value_visitor(void *ctx, tnode *n, uint8_t, uint8_t, uint8_t);

tnode *walk_values(tnode *t, vector *out) { return treeWalk(WALK_PRE, out, t, cond_value_visitor, 0, 0, 1); }

// The no-effect rule: an operator that does nothing itself leaves its
// operands as statements of their own.
uint32_t no_effect(tnode *t, vector *out)
{
    const uint64_t dope = dopetab[t->t_op];
    if (dope & (D_CONTROL | D_SIDEEFF))
        return emit(t, out);
    const uint64_t arity = dope & ARITY;
    tnode *l = arity == UNARY || arity == BINARY ? t->t_left : nullptr;
    tnode *r = arity == BINARY ? t->t_right : nullptr;
    nodeFreeTaken(t);
    if (l)
        lowerCondJump(l, out);
    if (r)
        lowerCondJump(r, out);
    return 1;
}

// Whether the condition names the target (rule of lowerCondValue).
bool names_target(tnode *c, const tnode *target)
{
    if (target->t_op != ID || !target->t_sym)
        return false;
    symbol *s = target->t_sym;
    const uint32_t size = target->t_type ? typeSize(target->t_type) : 0;
    for (tnode *t = c; t; t = tnodeHasLeft(t) ? t->t_left : nullptr) {
        if (t->t_op == ID && t->t_sym) {
            if (t->t_sym == s)
                return true;
            if ((s->s_flags & SF_FRAME) && (t->t_sym->s_flags & SF_PBLOCKALIAS) && t->t_sym->s_offset < size)
                return true;
        }
        for (uint32_t i = 0; i < vec_size(t->t_args); i++)
            if (treeFind(static_cast<tnode *>(vec_get(t->t_args, i)), s, nodeRefersToSymPred))
                return true;
        if (tnodeHasRight(t) && treeFind(t->t_right, s, nodeRefersToSymPred))
            return true;
    }
    return false;
}

tnode *store(uint32_t op, tnode *target, tnode *value)
{
    if (op == FORCE)
        return buildtree(FORCE, value, nullptr);
    return buildtree(op, treeCopy(target), value);
}

tnode *cond_value_visitor(void *ctx, tnode *n, uint8_t, uint8_t, uint8_t)
{
    vector *out = static_cast<vector *>(ctx);
    switch (n->t_op) {
    case ANDAND:
    case OROR: {
        symbol *t = symReuseTemp(cur_function, n);
        return logicalValueLower(ASSIGN, nodeId(t), n, out);
    }
    case FORCE: {
        tnode *o = n->t_left;
        if (o && (o->t_op == ANDAND || o->t_op == OROR)) {
            n->t_left = nullptr;
            return logicalValueLower(FORCE, n, o, out);
        }
        if (o && o->t_op == QUEST && o->t_right && o->t_right->t_op == COLON) {
            tnode *colon = o->t_right;
            tnode *c = o->t_left, *a = colon->t_left, *b = colon->t_right;
            nodeFreeTaken(colon);
            nodeFreeTaken(o);
            n->t_left = nullptr;
            return lowerCondValue(FORCE, n, c, a, b, out);
        }
        return n;
    }
    case ASSIGN: case ASAND: case ASPLUS: case ASMINUS: case ASXOR: case ASOR: {
        tnode *l = n->t_left, *r = n->t_right;
        if (!l || !r || l->t_op != ID || (nodeSideEffects(l) & 1))
            return n;
        const uint32_t op = n->t_op;
        if (r->t_op == ANDAND || r->t_op == OROR) {
            nodeFreeTaken(n);
            return logicalValueLower(op, l, r, out);
        }
        if (r->t_op == QUEST && r->t_right && r->t_right->t_op == COLON) {
            tnode *colon = r->t_right;
            tnode *c = r->t_left, *a = colon->t_left, *b = colon->t_right;
            nodeFreeTaken(colon);
            nodeFreeTaken(r);
            nodeFreeTaken(n);
            return lowerCondValue(op, l, c, a, b, out);
        }
        return n;
    }
    case QUEST: {
        tnode *colon = n->t_right;
        if (!colon || colon->t_op != COLON)
            return n;
        symbol *t = symReuseTemp(cur_function, n);
        tnode *c = n->t_left, *a = colon->t_left, *b = colon->t_right;
        nodeFreeTaken(colon);
        nodeFreeTaken(n);
        return lowerCondValue(ASSIGN, nodeId(t), c, a, b, out);
    }
    default:
        return n;
    }
}

// A pointer step inside the address of a read-modify-write target is made a
// statement of its own before the current one.
tnode *hoist_ptr_step(void *ctx, tnode *n, uint8_t, uint8_t, uint8_t)
{
    if ((n->t_op == ASPLUS || n->t_op == ASMINUS) && isptr(n) && n->t_left && !(nodeSideEffects(n->t_left) & 1)) {
        tnode *copy = treeCopy(n->t_left);
        lowerCondJump(n, static_cast<vector *>(ctx));
        return copy;
    }
    return n;
}

// What the nodes of a tree knew of their side effects, forgotten once a part
// of it has been made a statement of its own.
void forget_side_effects(tnode *tree)
{
    std::vector<tnode *> nodes{tree};
    while (!nodes.empty()) {
        tnode *t = nodes.back();
        nodes.pop_back();
        t->t_flag &= ~uint32_t(NF_SIDEEFF | NF_VOLATILE | NF_NOSIDE);
        if (tnodeHasLeft(t) && t->t_left)
            nodes.push_back(t->t_left);
        if (tnodeHasRight(t) && t->t_right)
            nodes.push_back(t->t_right);
        if (t->t_args)
            for (uint32_t i = 0; i < vec_size(t->t_args); i++)
                if (auto *a = static_cast<tnode *>(vec_get(t->t_args, i)))
                    nodes.push_back(a);
    }
}

#ifdef CG_ZIM18
constexpr uint32_t BASELINE_MODE = 0;    // the high-end build has no baseline cores
#else
constexpr uint32_t BASELINE_MODE = M_ZIM12;
#endif

tnode *target_addr_visitor(void *ctx, tnode *n, uint8_t, uint8_t, uint8_t)
{
    switch (n->t_op) {
    case INCR: case DECR: case ASMOD: case ASMUL: case ASPLUS: case ASMINUS: case ASDIV: break;
    default: return n;
    }
    tnode *l = n->t_left;
    if (!l || l->t_op == MEMBER || l->t_op == ID || l->t_op == BITFIELD || !(nodeSideEffects(l) & 1) ||
        !(mode_word & BASELINE_MODE) || l->t_op != STAR || !l->t_left)
        return n;
    vector *out = static_cast<vector *>(ctx);
    l->t_left = treeWalk(WALK_POST, out, l->t_left, hoist_ptr_step, 0, 0, 1);
    forget_side_effects(l);
    if (nodeSideEffects(l) & 1) {
        symbol *t = symReuseTemp(cur_function, l->t_left);
        tnode *address = l->t_left;
        l->t_left = nodeId(t);
        lowerCondJump(buildtree(ASSIGN, nodeId(t), address), out);
    }
    return n;
}

// An assignment whose value the statement goes on to use is made a statement
// of its own before it, and the statement reads the assigned place instead:
// "x = (y += 1)" becomes "y += 1; x = y", "(p += 5)->f |= 3" becomes
// "p += 5; p->f |= 3". A postfix step in a jump's condition or a returned
// value (where no statement can follow) keeps the old value in a temporary:
// "if (i++ < n)" becomes "t = i; i += 1; if (t < n)". The code rules cover
// assignments and those steps only as statements.
// Left alone: the statement itself, the parameter assignments of argument
// lists, places whose reading has an effect, and what is evaluated only on
// some paths or after another part's effects (right of "&&", "||", "?",
// "," and ";").
bool is_value_assign(const tnode *n)
{
    switch (n->t_op) {
    case ASSIGN: case ASMOD: case ASAND: case ASMUL: case ASPLUS: case ASMINUS: case ASDIV:
    case ASLSHIFT: case ASRSHIFT: case ASXOR: case ASOR:
        return n->t_left && n->t_right;
    default:
        return false;
    }
}

void hoist_assign_values(tnode *root, vector *out)
{
    struct slot {
        tnode **at;          // a left or right operand
        vector *args;        // or an argument list's element (never hoisted)
        uint32_t index;
        bool control;        // below a control operand
    };
    std::vector<slot> work;
    auto children = [&work](tnode *t, bool control) {
        // Of a jump's condition, a sequence and a choice, only the operand
        // evaluated first always is evaluated before the rest.
        if (t->t_op == COLON)
            return;
        // (A call's arguments are all evaluated before it.)
        const bool ctl = (dopetab[t->t_op < TREEOP_COUNT ? t->t_op : 0] & D_CONTROL) && t->t_op != CALL &&
                         t->t_op != CALLARGS;
        if (ctl || t->t_op == ANDAND || t->t_op == OROR || t->t_op == QUEST || t->t_op == COMMA || t->t_op == SEMI) {
            if (tnodeHasLeft(t) && t->t_left)
                work.push_back({&t->t_left, nullptr, 0, control || ctl});
            return;
        }
        // Pushed in reverse, so that the left operand is taken first.
        if (t->t_args)
            for (uint32_t i = vec_size(t->t_args); i-- > 0;)
                if (vec_get(t->t_args, i))
                    work.push_back({nullptr, t->t_args, i, control});
        if (tnodeHasRight(t) && t->t_right)
            work.push_back({&t->t_right, nullptr, 0, control});
        if (tnodeHasLeft(t) && t->t_left)
            work.push_back({&t->t_left, nullptr, 0, control});
    };
    children(root, root->t_flag & NF_RETASSIGN);
    bool changed = false;
    while (!work.empty()) {
        const slot s = work.back();
        work.pop_back();
        if (s.args) {
            children(static_cast<tnode *>(vec_get(s.args, s.index)), s.control);
            continue;
        }
        tnode *n = *s.at;
        if (is_value_assign(n) && !(nodeSideEffects(n->t_left) & 1)) {
            *s.at = treeCopy(n->t_left);
            lowerCondJump(n, out);
            changed = true;
            continue;
        }
        if (s.control && (n->t_op == INCR || n->t_op == DECR) && n->t_left && n->t_right && !is_bool(n) &&
            !target_leftFloatOrBit(n) && !(nodeSideEffects(n->t_left) & 1)) {
            symbol *t = symReuseTemp(cur_function, n->t_left);
            lowerCondJump(buildtree(ASSIGN, nodeId(t), treeCopy(n->t_left)), out);
            n->t_op = n->t_op == INCR ? ASPLUS : ASMINUS;
            *s.at = nodeId(t);
            lowerCondJump(n, out);
            changed = true;
            continue;
        }
        children(n, s.control);
    }
    if (changed)
        forget_side_effects(root);
}

tnode *stmt_fix_visitor(void *context, tnode *n, uint8_t, uint8_t control, uint8_t)
{
    auto *ctx = static_cast<emit_ctx *>(context);
    if ((n->t_op == INCR || n->t_op == DECR) && n->t_left && n->t_right && target_foldsAlways(n)) {
        tnode *x = n->t_left, *amount = n->t_right;
        const bool inc = n->t_op == INCR;
        auto step_of = [&](tnode *target) {
            if (is_bool(n) && !inc) {
                treeFree(amount);
                return buildtree(ASSIGN, target, treeConvTo(buildtree(NOT, treeCopy(target), nullptr), n->t_type));
            }
            return buildtree(is_bool(n) ? ASSIGN : inc ? ASPLUS : ASMINUS, target, amount);
        };
        // A call must see the step done (its arguments' effects come before
        // it), and an address with an effect is computed once.
        const bool later = !control && !ctx->calls &&
                           (x->t_op != STAR || (!target_leftFloatOrBit(n) && !(nodeSideEffects(x->t_left) & 1)));
        if (later) {
            // The old value is read here; the step follows the statement.
            tnode *copy = treeCopy(x);
            tnode *step = step_of(x);
            nodeFreeTaken(n);
            lowerCondJump(step, ctx->out);
            return copy;
        }
        if (target_leftFloatOrBit(n) || !control) {
            // The old value is kept in a temporary before the statement.
            auto insert = [ctx](tnode *stmt) {
                vec_insert(ctx->out, stmt, ctx->base + ctx->count);
                ctx->count++;
            };
            symbol *t;
            tnode *target;
            if (x->t_op != STAR) {
                t = symReuseTemp(cur_function, x);
                insert(buildtree(ASSIGN, nodeId(t), treeCopy(x)));
                target = x;
            } else {
                symbol *t1 = symReuseTemp(cur_function, x->t_left);
                insert(buildtree(ASSIGN, nodeId(t1), x->t_left));
                target = buildtree(STAR, nodeId(t1), nullptr);
                target->t_type = x->t_type;
                nodeFreeTaken(x);
                t = symReuseTemp(cur_function, target);
                insert(buildtree(ASSIGN, nodeId(t), treeCopy(target)));
            }
            insert(step_of(target));
            nodeFreeTaken(n);
            return nodeId(t);
        }
    }
    if ((n->t_op == CALL || n->t_op == CALLARGS) && n->t_args && !(n->t_flag & NF_ARGSORDERED)) {
        std::vector<tnode *> kept, moved;
        for (uint32_t i = 0; i < vec_size(n->t_args); i++) {
            tnode *a = static_cast<tnode *>(vec_get(n->t_args, i));
            if (a && a->t_op == ID) {
                treeFree(a);
                continue;
            }
            if (a && (dopetab[a->t_op] & 0x800C) == 0x8008 && a->t_op != PUSH && a->t_op != PUSHSP)
                moved.push_back(a);
            else
                kept.push_back(a);
        }
        std::stable_sort(moved.begin(), moved.end(),
                         [](const tnode *a, const tnode *b) { return cmpRegAssign(a, b) < 0; });
        vec_clear(n->t_args);
        for (tnode *a : kept)
            vec_append(n->t_args, a);
        for (tnode *a : moved)
            vec_append(n->t_args, a);
        n->t_flag |= NF_ARGSORDERED;
    }
    return n;
}

bool has_call(tnode *tree)
{
    return treeFind(tree, nullptr, [](const tnode *t, void *) { return t->t_op == CALL || t->t_op == CALLARGS; });
}

uint32_t emit(tnode *t, vector *out)
{
    t = walk_values(t, out);
    t = treeWalk(WALK_PRE, out, t, target_addr_visitor, 0, 0, 1);
    hoist_assign_values(t, out);
    const uint32_t n = vec_size(out);
    vec_append(out, t);
    emit_ctx ctx{out, n, 0, has_call(t)};
    t = treeWalk(WALK_POST, &ctx, t, stmt_fix_visitor, 0, 0, 1);
    // A step split off or a value taken out leaves the nodes above it
    // knowing effects that are no longer there.
    forget_side_effects(t);
    const uint32_t pos = n + ctx.count;
    if (nodeSideEffects(t) == 0) {
        vec_removeAt(out, pos);
        treeFree(t);
        return vec_size(out) == 0 ? 1 : 0;
    }
    vec_set(out, t, pos);
    return 0;
}

}    // namespace

void treeForgetSideEffects(tnode *tree) { forget_side_effects(tree); }

uint32_t lowerCondJump(tnode *tree, vector *out)
{
    uint32_t flag = 0;
    tree = treeOptimise(tree);
    if (!tree)
        return 0;
    nodeSetLine(tree);
    tnode *l = tnodeHasLeft(tree) ? tree->t_left : nullptr;
    tnode *r = tnodeHasRight(tree) ? tree->t_right : nullptr;
    switch (tree->t_op) {
    case CBRANCH: {
        if (!l || !r)
            return emit(tree, out);
        while (l->t_op == SEMI && l->t_left && l->t_right) {
            flag |= lowerCondJump(l->t_left, out);
            tnode *b = l->t_right;
            nodeFreeTaken(l);
            tree->t_left = l = b;
        }
        if ((l->t_op == NE || l->t_op == EQ) && l->t_right && l->t_right->t_op == CONST && l->t_right->t_val == 0 &&
            l->t_left && l->t_left->t_op == ASSIGN && l->t_left->t_right && l->t_left->t_right->t_op == CONST) {
            alert_msg_once(758);
            tnode *assign = l->t_left;
            const bool nonzero = assign->t_right->t_val != 0;
            const bool never = (l->t_op == EQ) == nonzero;
            treeFree(l->t_right);
            nodeFreeTaken(l);
            tree->t_left = nullptr;
            flag = lowerCondJump(assign, out);
            if (never) {
                treeFree(r);
                nodeFreeTaken(tree);
                return flag;
            }
            nodeFreeTaken(tree);
            return emit(buildtree(JUMP, r, nullptr), out) | flag;
        }
        if (l->t_op == ANDAND && l->t_left && l->t_right) {
            const uint32_t skip = labelNew();
            tnode *a = l->t_left, *b = l->t_right;
            nodeFreeTaken(l);
            nodeFreeTaken(tree);
            flag |= lowerCondJump(jump_if(buildtree(NOT, a, nullptr), skip), out);
            flag |= lowerCondJump(buildtree(CBRANCH, b, r), out);
            flag |= lowerCondJump(label_at(skip), out);
            return flag;
        }
        if (l->t_op == OROR && l->t_left && l->t_right) {
            tnode *a = l->t_left, *b = l->t_right;
            nodeFreeTaken(l);
            nodeFreeTaken(tree);
            flag |= lowerCondJump(buildtree(CBRANCH, a, treeCopy(r)), out);
            flag |= lowerCondJump(buildtree(CBRANCH, b, r), out);
            return flag;
        }
        return emit(tree, out);
    }
    case ANDAND:
    case OROR: {
        const uint32_t skip = labelNew();
        tnode *cond = tree->t_op == ANDAND ? buildtree(NOT, l, nullptr) : l;
        nodeFreeTaken(tree);
        flag = lowerCondJump(jump_if(cond, skip), out);
        flag |= lowerCondJump(r, out);
        return emit(label_at(skip), out) | flag;
    }
    case FORCE: {
        // A returned sequence: its first part is a statement of its own.
        while (l && l->t_op == SEMI && l->t_left && l->t_right) {
            flag |= lowerCondJump(l->t_left, out);
            tnode *b = l->t_right;
            nodeFreeTaken(l);
            tree->t_left = l = b;
        }
        if (l && l->t_type && typeArith(l->t_type) == ARITH_BIT && !is_bool(l) && !nodeIsConstExpr(l) &&
            l->t_op != CONV) {
            // A one-bit value is returned as 0 or 1 on two paths.
            tnode *one = constOfType(1, l->t_type);
            const uint32_t l1 = labelNew(), l2 = labelNew();
            nodeFreeTaken(tree);
            lowerCondJump(jump_if(treeOptimise(fold(l)), l1), out);
            vec_append(out, buildtree(FORCE, constOfType(0, one->t_type), nullptr));
            vec_append(out, jump_to(l2));
            vec_append(out, label_at(l1));
            vec_append(out, buildtree(FORCE, one, nullptr));
            vec_append(out, label_at(l2));
            return flag;
        }
        return emit(tree, out) | flag;
    }
    case STAR:
        // As a volatile variable: a byte is read, a wider value needs no
        // code (its address may still have effects).
        if (is_volatile(tree) && nodeSize(tree) <= 1)
            return emit(tree, out);
        return no_effect(tree, out);
    case INCR:
    case DECR:
        if (!is_bool(tree))
            tree->t_op = tree->t_op == INCR ? ASPLUS : ASMINUS;
        return emit(tree, out);
    case COMMA:
    case SEMI:
        nodeFreeTaken(tree);
        flag = l ? lowerCondJump(l, out) : 0;
        flag |= r ? lowerCondJump(r, out) : 0;
        return flag;
    case QUEST: {
        if (!r || r->t_op != COLON)
            return no_effect(tree, out);
        tnode *a = r->t_left, *b = r->t_right;
        nodeFreeTaken(r);
        nodeFreeTaken(tree);
        auto unconv = [](tnode *t) {
            if (t && t->t_op == CONV && t->t_left) {
                tnode *x = t->t_left;
                treeFree(t->t_right);
                nodeFreeTaken(t);
                return x;
            }
            return t;
        };
        const uint32_t l1 = labelNew(), l2 = labelNew();
        flag = lowerCondJump(jump_if(buildtree(NOT, l, nullptr), l1), out);
        flag |= lowerCondJump(unconv(a), out);
        vec_append(out, jump_to(l2));
        vec_append(out, label_at(l1));
        flag |= lowerCondJump(unconv(b), out);
        return emit(label_at(l2), out) | flag;
    }
    case SWITCH:
        if (l && l->t_op == COMMA)
            return emit(tree, out);
        if (r && r->t_op == CONST) {
            nodeFreeTaken(tree);
            flag = lowerCondJump(l, out);
            return emit(buildtree(JUMP, r, nullptr), out) | flag;
        }
        return emit(tree, out);
    case ID:
        if ((tree->t_sym && (tree->t_sym->s_track & TR_SHARED)) || is_volatile(tree))
            return emit(tree, out);
        return no_effect(tree, out);
    default:
        return no_effect(tree, out);
    }
}

uint32_t stmtLower(tnode *tree, vector *out)
{
    if (!tree)
        return 0;
    nodeSetLine(tree);
    const char *comment = tree->t_comment;
    tree->t_comment = nullptr;
    const uint32_t n = vec_size(out);
    const uint32_t flag = lowerCondJump(tree, out);
    if (comment && vec_size(out)) {
        const uint32_t at = vec_size(out) > n ? n : vec_size(out) - 1;
        static_cast<tnode *>(vec_get(out, at))->t_comment = comment;
    }
    return flag;
}

tnode *lowerCondValue(uint32_t op, tnode *target, tnode *c, tnode *a, tnode *b, vector *out)
{
    const bool named = names_target(c, target);
    if (!named && op == ASSIGN && !is_volatile(target)) {
        const bool calls_ok = !findNonReentrantCall(a) || target->t_op != ID || !target->t_sym ||
                              !(target->t_sym->s_flags & SF_FRAME);
        tnode *probe = buildtree(ASSIGN, treeCopy(target), treeCopy(a));
        const bool stores = probe && (nodeSideEffects(probe) & 1);
        treeFree(probe);
        if (calls_ok && !stores) {
            // The false value is stored first and overwritten on the true path.
            const uint32_t skip = labelNew();
            emit(store(ASSIGN, target, b), out);
            lowerCondJump(jump_if(buildtree(NOT, c, nullptr), skip), out);
            emit(store(ASSIGN, target, a), out);
            vec_append(out, label_at(skip));
            return target;
        }
    }
    const uint32_t l1 = labelNew(), l2 = labelNew();
    lowerCondJump(jump_if(c, l1), out);
    emit(store(op, target, b), out);
    vec_append(out, jump_to(l2));
    vec_append(out, label_at(l1));
    emit(store(op, target, a), out);
    if (op == FORCE) {
        nodeFreeTaken(target);
        return label_at(l2);
    }
    vec_append(out, label_at(l2));
    return target;
}

tnode *treePrepare(tnode *tree)
{
    if (!tree)
        return nullptr;
    tree = treeWalk(WALK_POST, nullptr, tree, markCallAssignVisitor, 0, 0, 0);
    tree = treeWalk(WALK_POST, nullptr, tree, membVisitor, 0, 0, 0);
    tree = treeWalk(WALK_POST, nullptr, tree, foldVisitor, 0, 0, 0);
    return treeOptimise(tree);
}
