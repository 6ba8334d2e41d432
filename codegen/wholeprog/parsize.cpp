// The upkeep of parameter sizes at every call: the smallest argument bytes
// seen, and the functions whose parameters grew once the allocation rounds
// run, so that their users are optimised again.
#include "codegen/front/main.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/ptrset.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Keeps two argument byte counts per function: s_parsize, which only rises here, and s_parmin.
// setIndirectParsize works once the points-to graph is complete: it adds up the argument bytes of
// a call through a pointer and hands them to symSetParsize for each pointed-to function whose
// parameter count fits. symSetParsize updates both counts and, while wp_round is above zero,
// queues a function whose s_parmin must change in wp_paramGrowth.
void symSetParsize(symbol *fp, uint32_t bytes, uint8_t compound)
{
    if (!fp)
        return;
    if (debug_word)
        db_printf("symSetParsize: %s (%p), parcur = %u, in_compassign = %d, s_parmin = %d s_parsize = %d, "
                  "s_vastart = %d, PGC(%u)\n",
                  symName(fp), static_cast<void *>(fp), bytes, int(compound), int(fp->s_parmin), int(fp->s_parsize),
                  int(fp->s_vastart), unsigned(pointGraphCompleted));
    if (compound) {
        DB_ASSERT(!fp->s_vastart);
        // A zero size leaves before the doubling, so it cannot overwrite s_parmin with 0; 3 bytes
        // count as 6.
        if (bytes == 0)
            return;
        bytes *= 2;
    }
    const bool running = wp_round > 0;
    bool grow = false;
    // Without s_vastart a difference in either direction counts; with it only a smaller size does.
    // With s_parmin 4 and 6 bytes passed, only the first kind is queued.
    if (!fp->s_vastart)
        grow = running && fp->s_parmin != bytes;
    else
        grow = bytes < fp->s_parmin && running;
    if (grow) {
        // An exempt function merely stays out of the queue; its sizes are still updated below.
        const bool exempt = (fp->s_flags & 0x400) ||
                            ((fp->s_flags & SF_EXTERNONLY) &&
                             ((fp->s_type && (typeUnqual(fp->s_type)->t_flags & 1)) || vec_size(fp->s_paramlist) == 0));
        if (!exempt) {
            if (!wp_paramGrowth)
                wp_paramGrowth = VEC_CREATE();
            vec_addUnique(wp_paramGrowth, fp);
            if (debug_word)
                db_printf("Rebuild it!\n");
        }
    }
    // With s_vastart set s_parmin is a true minimum: at s_parmin 4 and s_parsize 6, a call passing
    // 8 raises s_parsize to 8 and leaves s_parmin alone.
    if (fp->s_vastart && fp->s_parmin <= bytes) {
        if (fp->s_parsize < bytes)
            fp->s_parsize = bytes;
        return;
    }
    // Without s_vastart the latest call wins, even when it is smaller, while s_parsize keeps the
    // largest size.
    fp->s_parmin = bytes;
    if (!grow && debug_word)
        db_printf("Updated\n");
    if (fp->s_parsize < bytes)
        fp->s_parsize = bytes;
}

void setIndirectParsize(tnode *call)
{
    if (!call || !pointGraphCompleted)
        return;
    DB_ASSERT(call->t_op == CALL);
    DB_ASSERT(call->t_left && call->t_left->t_op == STAR);
    if (!call->t_left || call->t_left->t_op != STAR || !call->t_left->t_left)
        return;
    tnode *p = call->t_left->t_left;
    ptrnode *pn = p->t_point;
    if (!pn || !pn->p_targets)
        return;
    uint32_t nargs = 0, bytes = 0;
    tnode *q = call->t_right;
    // The arguments hang either under a CALLARGS node on the right or on the call itself.
    vector *args = q && q->t_op == CALLARGS ? q->t_args : call->t_args;
    for (uint32_t i = 0; i < vec_size(args); i++)
        if (auto *a = static_cast<tnode *>(vec_get(args, i))) {
            nargs++;
            // An argument written as an assignment is measured by its destination, not by the
            // value stored into it.
            bytes += nodeSize(a->t_op == ASSIGN && a->t_left ? a->t_left : a);
        }
    vector *v = ptrset_toVector(pn->p_targets);
    for (uint32_t i = 0; i < vec_size(v); i++) {
        symbol *t = static_cast<ptrnode *>(vec_get(v, i))->p_sym;
        if (!t || !t->s_type || typeUnqual(t->s_type)->t_item != T_FTN)
            continue;
        const uint32_t params = vec_size(t->s_paramlist);
        // Three arguments match a two-parameter function only if s_vastart is set; otherwise the
        // counts must be equal.
        if (t->s_vastart ? params <= nargs : params == nargs)
            symSetParsize(t, bytes, (call->t_flag & NF_CALLASSIGN) ? 1 : 0);
    }
    vec_destroy(v);
}
