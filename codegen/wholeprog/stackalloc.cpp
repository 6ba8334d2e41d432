// The compiled stack: every function that is not reentrant keeps its
// parameters, temporaries and autos in a static block per auto space. A block
// lies above the blocks of every function it calls and of the functions that
// may run while its arguments are evaluated, so functions that are never
// active together share memory. Interrupt levels are placed highest first,
// each above the previous one, and main's tree above all of them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/datalists.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/alert.h"
#include "support/dag.h"
#include "support/memory.h"
#include "support/ptrset.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Places the static blocks in rounds over the call graph. allocCompiledStack takes the interrupt
// roots and then main, and hands each to allocStackTree, which clears the usage records, works out
// the run-time stack frames and has allocAutoBlock place functions deepest first. That order
// matters because autoBaseFromCallees reads a block's base from callee records that must already
// be final. A function has one usage record per auto space, in the order of cstack_spaces, and a
// block holds parameters, then temporaries, then autos. The current interrupt level, the previous
// root's records and the list of moved objects are shared between these steps, and cstackNewPass
// must come before a fresh pass.
bool space_acceptsSym(varspace *space, symbol *sym);
// The frame needs of the target's entry code (the high-end build has none).
void func_stackNeeds(symbol *fn);

// While zero, allocStackTree clears the records and sizes frames but places no blocks.
uint8_t wp_placeFlag;
vector *moved_objects;
// Set once a run-time helper is met; from then on blocks are placed even under the reentrant stack
// model.
uint8_t wp_nonreentOutput;
uint8_t wp_reentOutput;

namespace {
// Starting depths of the software and hardware stack for the tree being walked; zeroed by
// allocCompiledStack, raised after a level is done and copied into functions by funcAutoSpaces and
// reentrantFrame.
uint32_t sw_total, hw_total;
vector *prev_usage;                  // the previous root's usage records
// Indexed by interrupt level number; entry 0 is not written, as main's tree is not recorded here.
uint32_t level_sw[16], level_hw[16];

symbol *sym_of(dag_node *n) { return static_cast<symbol *>(n->data); }

// Both flags are required; an absolute symbol without the other one is not absolute in this sense.
bool absolute(const symbol *s) { return (s->s_flags & (SF_ABSOLUTE | SF_EXTERNONLY)) == (SF_ABSOLUTE | SF_EXTERNONLY); }
bool asm_routine(const symbol *s) { return (s->s_flags & SF_ASMROUTINE) == SF_ASMROUTINE; }
bool reentrant(const symbol *s) { return s->s_track & TR_REENTRANT; }
bool placed(const symbol *s) { return s->s_track & TR_BLOCKPLACED; }
// Levels form a bit mask in which 1 stands for main's tree; a function with no levels noted counts
// as belonging there.
uint32_t level_of(const symbol *fn) { return fn->s_levels ? fn->s_levels : 1; }
uint32_t dag_level(const symbol *s) { return s->s_calls ? s->s_calls->c_node->level : 0; }

// The first free unit above the block: base 10 with 2 of parameters, 3 of temporaries and 5 of
// autos ends at 20.
uint32_t end_of(const autoblock *u) { return u->u_base + u->u_temps + u->u_vars + u->u_params; }

// The index is a position in cstack_spaces, so the same index in two functions means the same
// space.
autoblock *usage_at(const symbol *fn, uint32_t i)
{
    return fn->s_calls && i < vec_size(fn->s_calls->c_usage) ? static_cast<autoblock *>(vec_get(fn->s_calls->c_usage, i))
                                                           : nullptr;
}

template <class F> void each_in(ptrset *s, F f)
{
    if (!s)
        return;
    // The set is copied to a vector that is owned and freed here; a null set counts as empty.
    vector *v = ptrset_toVector(s);
    for (uint32_t i = 0; i < vec_size(v); i++)
        f(static_cast<symbol *>(vec_get(v, i)));
    vec_destroy(v);
}

bool is_auto_space(const varspace *s) { return s && vec_indexOf(cstack_spaces, const_cast<varspace *>(s)) != 0xFFFFFFFFu; }

// Bytes of a space in use apart from the compiled stack itself, whose blocks
// the usage records already count.
uint64_t other_bytes(const varspace *s) { return uint64_t(spaceTotalBytes(s)) - s->v_used[0]; }

bool qualifies(const autoblock *u, uint32_t size)
{
    const varspace *s = u->u_space;
    // Summed in 64 bits so it cannot wrap. A block ending at 70 with 4 other bytes in a space of
    // 80 refuses 8 more, since 82 exceeds 80, but takes 6.
    const uint64_t need = uint64_t(end_of(u)) + size + other_bytes(s);
    // An auto space of no size is full (the baseline's temporary area may
    // take all of the common area), not unlimited.
    if ((s->v_size || is_auto_space(s)) && need > s->v_size)
        return false;
    // The space itself was checked above with the unfinished block counted; the enclosing spaces
    // are checked by their totals.
    return spaceHasRoom(s->v_parent, size);
}

bool fits_kind(const autoblock *u, bool bit, bool temps)
{
    // Bit objects go to bit spaces and others stay out of them; temporaries also need a space
    // marked for the compiled stack.
    if (bool(u->u_space->v_flags & VS_BIT) != bit)
        return false;
    return !temps || (u->u_space->v_flags & VS_CSTACK);
}

// The members reachable from the root along arcs of the kinds, deepest first.
std::vector<dag_node *> members_by_depth(symbol *root, uint32_t kinds)
{
    vector *walk = dag_topoSort(root->s_calls->c_node, kinds);
    std::vector<dag_node *> v;
    for (uint32_t i = 0; i < vec_size(walk); i++)
        v.push_back(static_cast<dag_node *>(vec_get(walk, i)));
    vec_destroy(walk);
    return v;
}

void sort_by_depth(std::vector<dag_node *> &v)
{
    std::stable_sort(v.begin(), v.end(), [](dag_node *a, dag_node *b) { return cmpCallDepth(&a, &b) < 0; });
}

symbol *member_copy(dag_node *n)
{
    // Works on the copy of the function for the current interrupt level; null tells the caller to
    // skip a node that is neither function nor data.
    symbol *s = symIntlevelCopy(sym_of(n), cur_intlevel ? cur_intlevel : 1);
    return s->s_calls && (s->s_calls->c_flags & (CN_FUNCTION | CN_DATA)) ? s : nullptr;
}

[[noreturn]] void no_stack(void)
{
    alert_printf("Internal error - no stack allocated to function\n");
    std::exit(1);
}
}    // namespace

int cmpCallDepth(const void *a, const void *b)
{
    const dag_node *x = *static_cast<dag_node *const *>(a), *y = *static_cast<dag_node *const *>(b);
    // The greater level comes first, so callees are handled before callers; the serial breaks ties
    // and keeps the order the same from run to run.
    if (x->level != y->level)
        return x->level > y->level ? -1 : 1;
    return x->serial < y->serial ? -1 : x->serial > y->serial ? 1 : 0;
}

int cmpFuncOrder(const void *a, const void *b)
{
    const symbol *x = *static_cast<symbol *const *>(a), *y = *static_cast<symbol *const *>(b);
    dag_node *nx = x->s_calls ? x->s_calls->c_node : nullptr, *ny = y->s_calls ? y->s_calls->c_node : nullptr;
    // Symbols without a call node sort behind those that have one.
    if (!nx || !ny)
        return nx ? -1 : ny ? 1 : 0;
    return cmpCallDepth(&nx, &ny);
}

void queueMoved(symbol *sym)
{
    if (!moved_objects)
        moved_objects = VEC_CREATE();
    vec_addUnique(moved_objects, sym);
}

int spaceHasRoom(varspace *space, uint32_t size)
{
    // Room is needed in the space and its parents alike; a space of size 0 sets no limit here.
    for (varspace *s = space; s; s = s->v_parent)
        if (s->v_size && uint64_t(spaceTotalBytes(s)) + size > s->v_size)
            return 0;
    return 1;
}

autoblock *findUsage(symbol *fn, varspace *space)
{
    if (!fn || !fn->s_calls) {
        DB_ASSERT(fn && fn->s_calls);
        return nullptr;
    }
    for (uint32_t i = 0; i < vec_size(fn->s_calls->c_usage); i++) {
        auto *u = static_cast<autoblock *>(vec_get(fn->s_calls->c_usage, i));
        if (u->u_space == space)
            return u;
    }
    return nullptr;
}

// Takes the preferred space if it is an auto space that accepts the function and has room,
// otherwise the first usable one in record order, and null when none is. The answer reserves
// nothing; the caller must enter the size in the record.
varspace *chooseBlockSpace(symbol *fn, uint32_t size, ctype *type, bool temps, varspace *preferred)
{
    const bool bit = type && typeIsBit(type);
    // A type overrides the size passed in, and a bit object counts as 1.
    if (type)
        size = bit ? 1 : typeSize(type);
    if (preferred && !space_acceptsSym(preferred, fn))
        preferred = nullptr;
    if (!fn->s_calls || !vec_size(fn->s_calls->c_usage))
        alert_msg_nls(4);
    if (!is_auto_space(preferred))
        preferred = nullptr;
    auto usable = [&](const autoblock *u) {
        return space_acceptsSym(u->u_space, fn) && fits_kind(u, bit, temps) && qualifies(u, size);
    };
    if (preferred)
        if (autoblock *u = findUsage(fn, preferred); u && usable(u))
            return preferred;
    for (uint32_t i = 0; i < vec_size(fn->s_calls->c_usage); i++) {
        auto *u = static_cast<autoblock *>(vec_get(fn->s_calls->c_usage, i));
        if (usable(u))
            return u->u_space;
    }
    return nullptr;
}

void assignBlockSpace(symbol *sym, varspace *space, uint32_t size)
{
    const bool ordinary = !(sym->s_flags & (SF_EXTERNONLY | SF_HELPER)) && !absolute(sym) && !asm_routine(sym);
    if (space != sym->s_space) {
        queueMoved(sym);
        if (ordinary && sym->s_space)
            if (autoblock *old = findUsage(sym, sym->s_space))
                old->u_params = 0;
    }
    sym->s_space = space;
    autoblock *u = ordinary ? findUsage(sym, space) : nullptr;
    if (u) {
        u->u_params = size;
        // Parameters lie at the bottom of the block, so their offset is the base itself.
        sym->s_offset = uint16_t(u->u_base);
    } else {
        sym->s_offset = 0;
    }
    // The return value shares the place of the parameters and has to follow them on a move.
    if (symbol *rv = symRetval(sym)) {
        rv->s_space = space;
        rv->s_offset = sym->s_offset;
    }
    symLayoutParams(sym);
}

namespace {
int64_t density(const symbol *s)
{
    const uint32_t size = typeSize(s->s_type);
    if (!size)
        return 0;
    ctype *t = s->s_type;
    // Arrays are weighed by their element. Ten 2-byte elements used 20 times give 40, near makes
    // it 200, absence from nv_list 205, and 205 * 256 / 20 is 2624; the factor 256 keeps fractions
    // that the division would lose.
    while (t && typeUnqual(t) && typeUnqual(t)->t_item == T_ARRAY)
        t = typeUnqual(t)->t_sub;
    int64_t d = int64_t(s->s_usecount) * (t ? typeSize(t) : 1);
    if (typeQualMask(s->s_type) & QUAL_NEAR)
        d *= 5;
    if (s->s_track & TR_KEEP)
        d *= 5;
    if (vec_indexOf(nv_list, const_cast<symbol *>(s)) == 0xFFFFFFFFu)
        d += 5;
    return d * 256 / size;
}

bool density_ranked(const symbol *s) { return !(s->s_flags & SF_ABSOLUTE) && typeSize(s->s_type) != 0; }
}    // namespace

// Objects without a density (absolute or sizeless) first, then by density;
// ties by serial number.
int cmpPlacementDensity(const void *a, const void *b)
{
    const symbol *x = *static_cast<symbol *const *>(a), *y = *static_cast<symbol *const *>(b);
    const bool rx = density_ranked(x), ry = density_ranked(y);
    // The order is ascending, so the densest objects come last.
    if (rx != ry)
        return rx ? 1 : -1;
    if (rx) {
        const int64_t dx = density(x), dy = density(y);
        if (dx != dy)
            return dx < dy ? -1 : 1;
    }
    return x->s_serial < y->s_serial ? -1 : x->s_serial > y->s_serial ? 1 : 0;
}

// Goes through a pointer so that the walk over a block's variables can be replaced.
void (*wp_blockVars)(bblock *, blockvar_fn, void *) = blockEachVar;

void markMemoryVars(vector *vars, vector *blocks)
{
    // Sets the storage flag but does not clear old ones; allocAutoBlock clears them on the autos
    // first.
    for (uint32_t i = 0; i < vec_size(vars); i++) {
        auto *v = static_cast<symbol *>(vec_get(vars, i));
        if (v->s_storage == STG_AUTO)
            v->s_flags &= ~uint64_t(SF_WRITTEN);
    }
    // Every entry that is used in a block without a register there needs a
    // place in memory, not only the first of each block.
    for (uint32_t i = 0; i < vec_size(blocks); i++)
        wp_blockVars(static_cast<bblock *>(vec_get(blocks, i)),
                     [](void *, symbol *var, uint32_t reg, uint32_t uses, bool) {
                         if (uses && !reg)
                             var->s_track |= TR_STORAGE;
                     },
                     nullptr);
}

// ---- sizing and placing ------------------------------------------------------------

void funcAutoSpaces(symbol *fn)
{
    callnode *c = fn->s_calls;
    // Records are created once and then zeroed for reuse. Their order must stay that of
    // cstack_spaces, as usage_at compares functions by index.
    if (!vec_size(c->c_usage))
        for (uint32_t i = 0; i < vec_size(cstack_spaces); i++) {
            auto *u = static_cast<autoblock *>(mem_alloc(sizeof(autoblock)));
            std::memset(u, 0, sizeof *u);
            u->u_space = static_cast<varspace *>(vec_get(cstack_spaces, i));
            vec_append(c->c_usage, u);
        }
    for (uint32_t i = 0; i < vec_size(c->c_usage); i++) {
        auto *u = static_cast<autoblock *>(vec_get(c->c_usage, i));
        u->u_base = u->u_temps = u->u_params = u->u_vars = 0;
    }
    c->c_refs = fn->s_func ? fn->s_func->f_varrefs : 0;
    // A mark left from an earlier pass would let autoBaseFromCallees accept a base that has just
    // been zeroed.
    fn->s_track &= ~uint64_t(TR_BLOCKPLACED | TR_NORETSTACK);
    fn->s_swbase = sw_total;
    fn->s_stackbase = hw_total;
}

void reentrantFrame(symbol *fn)
{
    fn->s_swbase = sw_total;
    fn->s_stackbase = fn->s_hwdepth = hw_total;
    dag_node *n = fn->s_calls->c_node;
    for (uint32_t i = 0; i < vec_size(n->arcs); i++) {
        auto *a = static_cast<dag_arc *>(vec_get(n->arcs, i));
        // Argument arcs order blocks but add no depth, because those calls are over before this
        // function runs.
        if (a->kind == ARC_ARG)
            continue;
        symbol *g = symIntlevelCopy(sym_of(a->target), level_of(fn));
        if ((g->s_track & (TR_EXCLUDED | TR_UNREFERENCED)) || absolute(g) || !g->s_calls ||
            (g->s_calls->c_flags & CN_DATA))
            continue;
        fn->s_calls->c_refs += g->s_calls->c_refs;
        // Callees run one at a time, so the deepest counts: callees ending at 12 and 20 give a
        // base of 20.
        fn->s_swbase = std::max(fn->s_swbase, g->s_swbase + g->s_swframe);
        fn->s_stackbase = std::max(fn->s_stackbase, g->s_stackbase + g->s_hwused);
    }
    func_stackNeeds(fn);
    fn->s_hwused = fn->s_extralevels;
    fn->s_swframe = fn->s_incstack;
}

void autoBaseFromCallees(symbol *fn)
{
    dag_node *n = fn->s_calls->c_node;
    for (uint32_t i = 0; i < vec_size(fn->s_calls->c_usage); i++) {
        auto *u = static_cast<autoblock *>(vec_get(fn->s_calls->c_usage, i));
        // Per space, the base is the highest end among the previous root, the callees and what
        // runs during argument evaluation. Ends of 8, 14 and 11 give 14.
        u->u_base = 0;
        if (prev_usage && i < vec_size(prev_usage))
            u->u_base = end_of(static_cast<autoblock *>(vec_get(prev_usage, i)));
        for (uint32_t k = 0; k < vec_size(n->arcs); k++) {
            auto *a = static_cast<dag_arc *>(vec_get(n->arcs, k));
            if (a->kind != ARC_CALL)
                continue;
            symbol *g = symIntlevelCopy(sym_of(a->target), level_of(fn));
            // A direct recursive call is skipped, as a block cannot lie above itself.
            if (g == fn || !g->s_calls || (g->s_calls->c_flags & CN_DATA))
                continue;
            if (autoblock *gu = usage_at(g, i))
                u->u_base = std::max(u->u_base, end_of(gu));
        }
        if (reentrant(fn))
            continue;
        each_in(fn->s_calls->c_argreach, [&](symbol *g) {
            // Functions of a lower level than this one are left out; they are placed later and
            // take their own base above this block if they need it.
            if (g == fn || !g->s_calls || dag_level(g) < dag_level(fn))
                return;
            // An unplaced function here means the depth order was broken; its base would read as 0
            // and blocks could overlap, so the run stops.
            if (!placed(g))
                no_stack();
            if (autoblock *gu = usage_at(g, i))
                u->u_base = std::max(u->u_base, end_of(gu));
        });
    }
}

void allocAutoBlock(symbol *fn, uint32_t depth)
{
    callnode *c = fn->s_calls;
    // The visiting mark ends the recursion when two functions are each reachable from the other's
    // arguments.
    if (!c || (c->c_flags & CN_VISITING))
        return;
    // 1. What may run while its arguments are evaluated, at its own depth.
    c->c_flags |= CN_VISITING;
    each_in(c->c_argreach, [&](symbol *g) {
        if (g->s_calls && !placed(g) && dag_level(g) == dag_level(fn))
            allocAutoBlock(g, depth);
    });
    c->c_flags &= ~CN_VISITING;
    // 2. A function of several levels is placed with its highest one.
    const uint32_t level = cur_intlevel ? cur_intlevel : 1;
    if (fn->s_func && fn->s_levels) {
        // With levels 6, that is bits 2 and 4, the highest is 4: the walk at level 2 returns here
        // and the one at level 4 goes on.
        const uint32_t top = 1u << (31 - __builtin_clz(fn->s_levels));
        if (top != 1 && top != level)
            return;
    }
    // 3.
    fn->s_lmask[0] = uint16_t(fn->s_lmask[0] | level);
    // Marked before the early returns below, so functions that need no block also count as placed
    // for their callers.
    fn->s_track |= TR_BLOCKPLACED;
    if (fn->s_func) {
        // The autos get a place exactly when the final layout will mark them
        // as needing memory: an object marked later would have none, and one
        // whose every use optimisation has removed since (a dead store) would
        // take room that nothing reads.
        for (uint32_t i = 0; i < vec_size(fn->s_autolist); i++)
            static_cast<symbol *>(vec_get(fn->s_autolist, i))->s_track &= ~uint64_t(TR_STORAGE);
        markMemoryVars(fn->s_func->f_vars, fn->s_func->f_blocklist);
        markAutosInMemory(fn);
    }
    // 4.
    // (a run-time helper's parameter block is needed whatever else is
    // placed, and is written with the compiled stack)
    if (fn->s_flags & SF_RTHELPER)
        wp_nonreentOutput = 1;
    if ((fn->s_track & TR_EXCLUDED) || absolute(fn) || (data_stack_model == STACK_REENTRANT && !wp_nonreentOutput))
        return;
    // 5.
    autoBaseFromCallees(fn);
    // 6. Parameters.
    const bool reent = reentrant(fn);
    const bool siblings = fn->s_partners && !ptrset_isEmpty(fn->s_partners);
    // A reentrant function goes on just to look through its partners, and returns after them
    // without a parameter block.
    if (reent && !siblings)
        return;
    uint32_t params = fn->s_parsize + (reent ? 0 : fn->s_parsavesize);
    bool param_block = true;
    if (!reent && params == 0) {
        if (fn->s_flags & SF_ASMROUTINE)
            return;
        // Without parameters there is no block to share, but temporaries and autos still have to
        // be placed.
        param_block = false;
    }
    if (param_block) {
        // 7. The targets of one function pointer share one parameter block.
        varspace *pspace = fn->s_space;
        each_in(fn->s_partners, [&](symbol *g) {
            if (g == fn || (g->s_track & (TR_REENTRANT | TR_UNREFERENCED)) || !g->s_calls)
                return;
            if (placed(g)) {
                // A partner already placed decides the preferred space, so the targets tend to
                // meet in one place; an unplaced one has its bases worked out now.
                if (!reent)
                    pspace = g->s_space;
            } else {
                autoBaseFromCallees(g);
            }
            DB_ASSERT(g->s_parsize == fn->s_parsize);
            if (!reent)
                fn->s_parsavesize = std::max(fn->s_parsavesize, g->s_parsavesize);
            // The shared block must clear the callees of all these targets: bases of 12 and 30
            // give 30.
            for (uint32_t i = 0; i < vec_size(c->c_usage); i++)
                if (autoblock *gu = usage_at(g, i))
                    usage_at(fn, i)->u_base = std::max(usage_at(fn, i)->u_base, gu->u_base);
        });
        if (reent)
            return;
        // Computed again because a partner may have raised the save size.
        params = fn->s_parsize + fn->s_parsavesize;
        // 8.
        if (!(fn->s_flags & SF_OUTSIDESTACK)) {
            varspace *sp = chooseBlockSpace(fn, params, nullptr, false, pspace);
            if (!sp)
                alert_msg_nls(1359, symBasename(fn));
            assignBlockSpace(fn, sp, params);
        }
        // 9.
        if (fn->s_flags & SF_ASMROUTINE)
            return;
        if (params && siblings)
            each_in(fn->s_partners, [&](symbol *g) {
                if (g == fn || !placed(g) || absolute(g) || asm_routine(g) || !g->s_calls)
                    return;
                if (!(g->s_flags & (SF_OUTSIDESTACK | SF_HELPER))) {
                    autoblock *gu = findUsage(g, fn->s_space), *fu = findUsage(fn, fn->s_space);
                    // Copied first, since assignBlockSpace takes the partner's offset from this
                    // base.
                    if (gu && fu)
                        gu->u_base = fu->u_base;
                }
                assignBlockSpace(g, fn->s_space, params);
                DB_ASSERT(g->s_space == fn->s_space && g->s_offset == fn->s_offset);
            });
    }
    // A table of function addresses has a place in the order, and nothing
    // of its own to place.
    if (!(c->c_flags & CN_FUNCTION))
        return;
    // 10. Temporaries and saved context.
    const bool outside = (fn->s_flags & (SF_OUTSIDESTACK | SF_HELPER)) || absolute(fn) || asm_routine(fn);
    symbol *autobase = symAutoBase(fn);
    const uint32_t temps = fn->s_savesize + fn->s_tempsize;
    // From round 6 on, the space chosen earlier is preferred, which keeps objects from moving
    // without need.
    varspace *pref = wp_round >= 6 && autobase ? autobase->s_space : nullptr;
    varspace *tsp = chooseBlockSpace(fn, temps, nullptr, true, pref);
    if (!tsp)
        alert_msg_nls(1358, symBasename(fn), temps);
    autoblock *tu = findUsage(fn, tsp);
    // Must be entered before the autos are placed, as their offsets start above the temporaries.
    if (!outside && tu)
        tu->u_temps = temps;
    if (autobase) {
        if (autobase->s_space != tsp)
            queueMoved(fn);
        autobase->s_space = tsp;
        autobase->s_offset = uint16_t(tu ? tu->u_base + tu->u_params : 0);
    }
    // 11. Autos, and parameters that arrive in a register and are saved.
    std::vector<symbol *> autos;
    // The same symbol can be reached from both lists below; counting it twice would give it two
    // places.
    auto add = [&](symbol *v) {
        if (std::find(autos.begin(), autos.end(), v) == autos.end())
            autos.push_back(v);
    };
    for (uint32_t i = 0; i < vec_size(fn->s_autolist); i++) {
        auto *v = static_cast<symbol *>(vec_get(fn->s_autolist, i));
        if (v->s_track & TR_STORAGE)
            add(v);
    }
    // A parameter that arrives in a register and is used keeps its place even
    // when the blocks so far held it in the register: a later statement may
    // need the register, and the parameter is then stored at the entry. One
    // that is only stored to keeps a place for those stores (they stay at
    // this optimisation level, and the code names the parameter's place).
    for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++) {
        auto *v = static_cast<symbol *>(vec_get(fn->s_paramlist, i));
        if (v->s_passreg && (symSavedCount(v) || (v->s_flags & SF_STORED)))
            add(v);
    }
    std::stable_sort(autos.begin(), autos.end(),
                     [](symbol *a, symbol *b) { return cmpPlacementDensity(&a, &b) < 0; });
    uint32_t all = 0;
    for (symbol *v : autos)
        if (!typeIsBit(v->s_type))
            all += typeSize(v->s_type);
    varspace *apref = wp_round >= 6 && !autos.empty() ? autos.back()->s_space : nullptr;
    // Asks for one space that holds the non-bit autos together; when there is none, the loop below
    // tries them one by one from their old space.
    varspace *asp = chooseBlockSpace(fn, all, nullptr, false, apref);
    // 12.
    for (symbol *v : autos) {
        const bool bit = typeIsBit(v->s_type);
        varspace *want = !bit && asp ? asp : v->s_space;
        varspace *sp = chooseBlockSpace(fn, 0, v->s_type, false, want);
        if (!sp)
            alert_msg_nls(1360, symBasename(v));
        if (sp != v->s_space)
            queueMoved(v);
        v->s_space = sp;
        autoblock *u = findUsage(fn, sp);
        if (outside || !u) {
            v->s_offset = 0;
            continue;
        }
        // With base 30, parameters 4 and temporaries 6 the first auto lands at 40; if it takes 2,
        // the next lands at 42. Adding to u_vars also makes the next room check count it.
        v->s_offset = uint16_t(u->u_base + u->u_params + u->u_temps + u->u_vars);
        u->u_vars += bit ? 1 : typeSize(v->s_type);
        DB_ASSERT(!u->u_space->v_size || u->u_space->v_size >= end_of(u));
    }
    if (debug_word)
        for (uint32_t i = 0; i < vec_size(c->c_usage); i++) {
            auto *u = static_cast<autoblock *>(vec_get(c->c_usage, i));
            if (end_of(u) > u->u_base)
                db_printf("block %s %s base=%u params=%u temps=%u vars=%u\n", symCallName(fn), u->u_space->v_name,
                          u->u_base, u->u_params, u->u_temps, u->u_vars);
        }
}

void allocStackTree(symbol *root)
{
    if (!root || !root->s_calls)
        return;
    if (!(root->s_flags & SF_EXTERNONLY)) {
        std::vector<dag_node *> members = members_by_depth(root, ARC_CALL);
        sort_by_depth(members);
        // Records are cleared for the whole tree before frames or blocks are computed, so no
        // figure of an earlier pass is read.
        for (dag_node *n : members)
            if (symbol *s = member_copy(n))
                funcAutoSpaces(s);
        for (dag_node *n : members)
            if (symbol *s = member_copy(n))
                reentrantFrame(s);
        if (wp_placeFlag) {
            // Every arc kind: argument arcs order blocks as calls do.
            std::vector<dag_node *> all = members_by_depth(root, 0);
            for (dag_node *n : all) {
                symbol *s = sym_of(n);
                each_in(s->s_partners, [&](symbol *g) {
                    if (!g->s_calls)
                        return;
                    dag_node *m = g->s_calls->c_node;
                    // Partners are lifted to the deeper of their levels, 2 and 5 both becoming 5,
                    // so they are placed at the same depth. This changes the graph nodes, hence
                    // the new sort below.
                    n->level = m->level = std::max(n->level, m->level);
                });
            }
            sort_by_depth(all);
            for (dag_node *n : all)
                if (symbol *s = member_copy(n))
                    allocAutoBlock(s, n->level - 1);
        }
    }
    for (uint32_t i = 0; i < vec_size(root->s_calls->c_usage); i++) {
        auto *u = static_cast<autoblock *>(vec_get(root->s_calls->c_usage, i));
        const uint32_t used = end_of(u);
        DB_ASSERT(!u->u_space->v_size || u->u_space->v_size >= used);
        // Raises the space's high-water mark to the end of the root's block; other_bytes subtracts
        // this figure to avoid counting the stack twice.
        u->u_space->v_used[0] = std::max(u->u_space->v_used[0], used);
    }
}

// Without this, the first root of a new pass would start above the last interrupt root of the pass
// before.
void cstackNewPass(void) { prev_usage = nullptr; }

uint32_t cstackLevelTotal(unsigned level, bool hardware)
{
    return level < 16 ? (hardware ? level_hw[level] : level_sw[level]) : 0;
}

void allocCompiledStack(void)
{
    sw_total = hw_total = 0;
    const uint32_t keep = cur_intlevel;
    for (unsigned n = wp_numLevels(); n >= 1 && n < 16; n--) {
        vector *roots = wp_levelRoots(n);
        if (!vec_size(roots))
            continue;
        // The level number becomes a mask: level 2 walks with 4, and main's tree below uses 1.
        cur_intlevel = cur_walklevel = 1u << n;
        uint32_t sw = 0, hw = 0;
        for (uint32_t i = 0; i < vec_size(roots); i++) {
            auto *r = static_cast<symbol *>(vec_get(roots, i));
            if (!r || !r->s_calls)
                continue;
            allocStackTree(r);
            // The next root starts above this one, even within the same level.
            prev_usage = r->s_calls->c_usage;
            // Roots of one level count by the largest, not by their sum.
            sw = std::max(sw, r->s_swbase + r->s_swframe);
            hw = std::max(hw, r->s_stackbase + r->s_hwused);
        }
        sw_total += sw;
        hw_total += hw;
        level_sw[n] = sw;
        level_hw[n] = hw;
    }
    // Main's tree comes last; prev_usage still names the last interrupt root, so its blocks lie
    // above that root's.
    cur_intlevel = cur_walklevel = 1;
    symbol *m = wp_main();
    allocStackTree(m);
    if (space_stack && m)
        space_stack->v_used[4] = m->s_swframe + m->s_swbase + sw_total;
    // Callers keep the level they were working in.
    cur_intlevel = keep;
}
