// The least form of what the reader and the declaration records need of
// modules that are not built yet: the whole-program stage's function records,
// the back end's declaration hooks, storage choice, data placement, library
// scanning and data layout. Every definition is weak, so the module that
// implements it takes its place.
#include "codegen/front/reader_seams.h"

#include <cstdlib>

#include "codegen/front/backend.h"
#include "support/memory.h"
#include "codegen/front/reader.h"
#include "codegen/front/tree.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"

// The function record of a body read: its statements as node sequences,
// and the body's last line.
struct funcrec {
    symbol *fn;
    vector *statements;    // vector of tnode * per statement
    unsigned end_line;
};

__attribute__((weak)) funcrec *new_func(symbol *fn)
{
    funcrec *r = static_cast<funcrec *>(mem_alloc(sizeof(funcrec)));
    r->fn = fn;
    r->statements = VEC_CREATE();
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
}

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

// Until the back end covers statements, in-line assembly outside functions
// produces no code.
__attribute__((weak)) void gen_statement(tnode *tree) { treeFree(tree); }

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


