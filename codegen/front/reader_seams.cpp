// The least form of what the reader and the declaration records need of
// modules that are not built yet: the whole-program stage's function records,
// the back end's declaration hooks, storage choice, data placement, library
// scanning and data layout. Every definition is weak, so the module that
// implements it takes its place.
#include "codegen/front/reader_seams.h"

#include <cstdlib>
#include <string>

#include "support/alert.h"
#include "support/wexdebug.h"
#include "codegen/front/backend.h"
#include "codegen/front/exprread.h"
#include "codegen/front/prepare.h"
#include "support/memory.h"
#include "codegen/front/reader.h"
#include "codegen/front/tree.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"

// The function record of a body read: its statements as node sequences,
// the simple statements they lower to, and the body's last line.
struct funcrec {
    symbol *fn;
    vector *statements;    // vector of tnode * per statement
    vector *lowered;       // tnode * per simple statement
    unsigned end_line;
};

namespace {
// A statement in prefix form for the trace file.
std::string prefix_text(const tnode *t)
{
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
}    // namespace

__attribute__((weak)) funcrec *new_func(symbol *fn)
{
    funcrec *r = static_cast<funcrec *>(mem_alloc(sizeof(funcrec)));
    r->fn = fn;
    r->statements = VEC_CREATE();
    r->lowered = VEC_CREATE();
    r->end_line = 0;
    if (fn)
        fn->s_func = r;
    return r;
}

__attribute__((weak)) void addStatement(funcrec *fn, vector *nodes)
{
    if (!fn) {
        lexFreeNodes(nodes);
        return;
    }
    vec_append(fn->statements, nodes);
    // The statement is prepared and lowered as the whole-program stage does
    // when it rebuilds the body; the sequence stays for those rebuilds.
    const char *reader_comment = pending_comment;
    pending_comment = nullptr;
    tnode *tree = seqToTree(nodes);
    if (tree && pending_comment)
        tree->t_comment = pending_comment;
    pending_comment = reader_comment;
    if (!tree)
        return;
    tree = treePrepare(tree);
    vector *simple = VEC_CREATE();
    const uint32_t flag = stmtLower(tree, simple);
    if (vec_size(simple) == 0)
        alert_msg_once(759);
    else if (flag)
        alert_msg_once(760);
    for (uint32_t i = 0; i < vec_size(simple); i++) {
        tnode *t = static_cast<tnode *>(vec_get(simple, i));
        if (debug_word)
            db_printf("lowered %s\n", prefix_text(t).c_str());
        vec_append(fn->lowered, t);
    }
    vec_destroy(simple);
}

__attribute__((weak)) vector *funcLowered(funcrec *fn) { return fn ? fn->lowered : nullptr; }

// A statement that arrives as a tree is kept as its node sequence.
__attribute__((weak)) void funcAddTree(funcrec *fn, tnode *tree)
{
    vector *nodes = VEC_CREATE();
    treeWalk(WALK_NLR, nodes, tree, [](void *ctx, tnode *n, uint8_t, uint8_t, uint8_t) -> tnode * {
        vec_append(static_cast<vector *>(ctx), n);
        return n;
    }, 0, 0, 1);
    addStatement(fn, nodes);
}

__attribute__((weak)) vector *funcStatements(funcrec *fn) { return fn ? fn->statements : nullptr; }

__attribute__((weak)) void funcSetEndLine(symbol *fn, unsigned line)
{
    if (fn && fn->s_func)
        fn->s_func->end_line = line;
}

__attribute__((weak)) void psect_flushPending(int, int) {}

// Interrupt functions are those that carry an interrupt specifier.
__attribute__((weak)) int int_isISR(const symbol *sym) { return sym && sym->s_intspec != nullptr; }

__attribute__((weak)) void target_declVar(symbol *) {}

__attribute__((weak)) uint32_t sym_smallSize(const symbol *sym)
{
    uint32_t size = typeSize(sym->s_type);
    return size <= 3 ? size : 0;
}

// Signed when a value is negative; one byte when every value fits in one,
// else two. An enumeration without constants is unsigned and one byte.
__attribute__((weak)) void enum_setRange(void *enum_type, int64_t smallest, int64_t largest)
{
    ctype *t = static_cast<ctype *>(enum_type);
    if (smallest > largest) {
        t->t_arith = ARITH_UNSIGNED;
        t->t_size = 1;
        return;
    }
    bool is_signed = smallest < 0;
    t->t_arith = is_signed ? ARITH_SIGNED : ARITH_UNSIGNED;
    bool one = is_signed ? (smallest >= -128 && largest <= 127) : largest <= 255;
    t->t_size = one ? 1 : 2;
}

__attribute__((weak)) void markReentrant(symbol *sym, ctype *)
{
    const ctype *t = typeUnqual(sym->s_type);
    if (t && t->t_item == T_FTN)
        funcSetReentrant(sym);
    else
        sym->s_track |= TR_REENTRANT;
}

__attribute__((weak)) void sdbEnum(void *) {}


