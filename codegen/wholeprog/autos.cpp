// Final places of autos once the compiled stack stands: which autos need
// memory, the frame offsets of reentrant functions, the orders of autos and of
// the compiled-stack listing, the hardware-stack walks, and the output of the
// compiled-stack psects.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/dag.h"
#include "support/hash.h"
#include "support/vector.h"
#include "support/wexdebug.h"

uint32_t wp_stackBase;

// The statements (in block order) from the first to the last that name each
// temporary the compiler made for a reentrant function; the code path of the
// stage gives them (the high-end build has none).
void frameTempSpans(symbol *fn, std::unordered_map<const symbol *, std::pair<uint32_t, uint32_t>> &spans);

namespace {
symbol *sym_of(dag_node *n) { return static_cast<symbol *>(n->data); }

bool is_function(const symbol *s)
{
    ctype *t = s && s->s_type ? typeUnqual(s->s_type) : nullptr;
    return t && t->t_item == T_FTN;
}

bool absolute(const symbol *s) { return (s->s_flags & (SF_ABSOLUTE | SF_EXTERNONLY)) == (SF_ABSOLUTE | SF_EXTERNONLY); }

uint32_t level_of(const symbol *fn) { return fn->s_levels ? fn->s_levels : 1; }

bool asm_named(const symbol *s) { return asmref_tab && hash_haskey(asmref_tab, symCallName(s)); }

uint32_t size_of(const symbol *s) { return s->s_type ? typeSize(s->s_type) : 0; }

template <class T> int order(T a, T b) { return a < b ? -1 : a > b ? 1 : 0; }

struct first_block {
    bool first;
    std::vector<std::pair<symbol *, bool>> hits;    // variable, needs memory
};
// Brings the reader's block nesting to the level at which an auto was
// declared, so that debug records written meanwhile fall into its scope.
void enter_scope_of(const symbol *v)
{
    cur_line = v->s_line;
    const uint8_t target = v->s_level;
    if (block_level > target) {
        while (block_level > target)
            lexScopeExit();
    } else if (block_level < target) {
        while (block_level < target && block_level < LEX_LEVEL_MAX)
            lexScopeEnter();
    } else {
        const auto entered = uint32_t(uintptr_t(vec_get(block_numbers, block_level)));
        if (entered == cur_line)
            return;
        if (block_level < 2) {
            sdbCurLine();
        } else {
            lexScopeExit();
            lexScopeEnter();
        }
    }
}
}    // namespace

int cmpAutoOrder(const void *a, const void *b)
{
    const symbol *x = *static_cast<symbol *const *>(a), *y = *static_cast<symbol *const *>(b);
    if (int c = order(y->s_passreg, x->s_passreg))
        return c;
    if (int c = order(y->s_level, x->s_level))
        return c;
    if (int c = order(y->s_line, x->s_line))
        return c;
    if (int c = order(size_of(y), size_of(x)))
        return c;
    if (int c = order(y->s_usecount, x->s_usecount))
        return c;
    return order(y->s_serial, x->s_serial);
}

int cmpSymOwner(const void *a, const void *b)
{
    const symbol *x = *static_cast<symbol *const *>(a), *y = *static_cast<symbol *const *>(b);
    DB_ASSERT(x->s_owner && y->s_owner);
    if (x->s_space != y->s_space) {
        const varspace *p = x->s_space, *q = y->s_space;
        if (!p || !q)
            return p ? -1 : 1;
        if (int c = order(q->v_bank, p->v_bank))
            return c;
        return order(q->v_serial, p->v_serial);
    }
    if (int c = order(x->s_offset, y->s_offset))
        return c;
    const bool tx = x->s_basename && x->s_basename[0] == '?', ty = y->s_basename && y->s_basename[0] == '?';
    if (tx != ty)
        return tx ? -1 : 1;
    if (int c = order(size_of(x), size_of(y)))
        return c;
    return order(x->s_serial, y->s_serial);
}

// Marks the autos of a function that need memory: used without a register in
// a block, loaded or stored at a block's edge, or referenced without being
// seen in any block. Marks are only added, so the compiled-stack allocation
// can run it to place everything the final layout will mark.
void markAutosInMemory(symbol *fn)
{
    vector *autos = fn->s_autolist;
    for (uint32_t i = 0; i < vec_size(autos); i++)
        static_cast<symbol *>(vec_get(autos, i))->s_track &= ~uint64_t(TR_INBLOCK);
    vector *blocks = fn->s_func ? fn->s_func->f_blocklist : nullptr;
    for (uint32_t i = 0; i < vec_size(blocks); i++) {
        first_block fb{i == 0, {}};
        wp_blockVars(static_cast<bblock *>(vec_get(blocks, i)),
                     [](void *ctx, symbol *var, uint32_t reg, uint32_t uses, bool load_or_store) {
                         auto *f = static_cast<first_block *>(ctx);
                         const bool arrives_there = f->first && reg && var->s_passreg;
                         f->hits.push_back({var, (uses && !reg) || (load_or_store && !arrives_there)});
                     },
                     &fb);
        for (auto &[var, needs] : fb.hits) {
            var->s_track |= TR_INBLOCK;
            if (needs)
                var->s_track |= TR_STORAGE;
        }
    }
    for (uint32_t i = 0; i < vec_size(autos); i++) {
        auto *v = static_cast<symbol *>(vec_get(autos, i));
        if (!(v->s_track & TR_INBLOCK) && (v->s_usecount || asm_named(v)))
            v->s_track |= TR_STORAGE;
    }
}

void dumpauto(symbol *fn, int)
{
    const uint32_t level = cur_walklevel ? cur_walklevel : 1;
    if (!fn->s_func || (fn->s_autosdone & level))
        return;
    if (debug_word)
        db_printf("dumpauto %s\n", symCallName(fn));
    fn->s_track &= ~uint64_t(TR_UNREFERENCED);
    symLayoutParams(fn);
    vector *autos = fn->s_autolist;
    if (!autos)
        autos = fn->s_autolist = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(autos); i++)
        static_cast<symbol *>(vec_get(autos, i))->s_track &= ~uint64_t(TR_STORAGE);
    markAutosInMemory(fn);
    // A parameter that arrives in a register keeps a place in memory as
    // well: a statement may need the register, and the parameter is then
    // stored at the entry (after this layout has been made).
    for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++) {
        auto *p = static_cast<symbol *>(vec_get(fn->s_paramlist, i));
        if (p->s_passreg && p->s_usecount)
            p->s_track |= TR_STORAGE;
    }
    // Parameters kept in a register but needing memory get a frame slot.
    for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++) {
        auto *p = static_cast<symbol *>(vec_get(fn->s_paramlist, i));
        if ((p->s_track & (TR_STORAGE | TR_REGVAR)) == (TR_STORAGE | TR_REGVAR))
            vec_addUnique(autos, p);
    }
    vec_sort(autos, cmpAutoOrder);
    const bool reentrant = fn->s_track & TR_REENTRANT;
    uint32_t counter = 0;
    if (reentrant) {
        const uint8_t old_level = block_level;
        // The lines recorded for the open levels belong to the reader's
        // walk, not to this function's blocks.
        for (uint32_t k = 1; k < vec_size(block_numbers); k++)
            vec_set(block_numbers, nullptr, k);
        // The compiler's temporaries live within the statements that made
        // them: those whose statements do not meet share places, so that the
        // frame stays within reach of the indexed instructions.
        std::unordered_map<const symbol *, std::pair<uint32_t, uint32_t>> spans;
        bool made = false;
        for (uint32_t i = 0; i < vec_size(autos); i++) {
            auto *v = static_cast<symbol *>(vec_get(autos, i));
            made = made || ((v->s_track & TR_STORAGE) && (v->s_flags & SF_HELPER));
        }
        if (made)
            frameTempSpans(fn, spans);
        std::vector<symbol *> shared;
        for (uint32_t i = 0; i < vec_size(autos); i++) {
            auto *v = static_cast<symbol *>(vec_get(autos, i));
            if (!(v->s_track & TR_STORAGE))
                continue;
            if ((v->s_flags & SF_HELPER) && spans.count(v)) {
                shared.push_back(v);
                continue;
            }
            const uint32_t mask = v->s_type ? typeAlign(v->s_type) : 0;
            const uint32_t offset = (counter + mask) & ~mask;
            v->s_offset = uint16_t(offset);
            counter = offset + size_of(v);
            out_printf(";;%s\toffset\t%d\n", symBasename(v), int(offset));
            enter_scope_of(v);
        }
        std::stable_sort(shared.begin(), shared.end(), [&](const symbol *a, const symbol *b) {
            return spans[a].first < spans[b].first;
        });
        struct place {
            uint32_t last, size;
        };
        std::vector<place> places;
        std::vector<uint32_t> place_of(shared.size());
        for (size_t k = 0; k < shared.size(); k++) {
            const auto span = spans[shared[k]];
            size_t p = 0;
            while (p < places.size() && places[p].last >= span.first)
                p++;
            if (p == places.size())
                places.push_back({0, 0});
            places[p].last = std::max(places[p].last, span.second);
            places[p].size = std::max(places[p].size, size_of(shared[k]));
            place_of[k] = uint32_t(p);
        }
        std::vector<uint32_t> place_at(places.size());
        for (size_t p = 0; p < places.size(); p++) {
            place_at[p] = counter;
            counter += places[p].size;
        }
        for (size_t k = 0; k < shared.size(); k++) {
            shared[k]->s_offset = uint16_t(place_at[place_of[k]]);
            out_printf(";;%s\toffset\t%d\n", symBasename(shared[k]), int(shared[k]->s_offset));
        }
        while (block_level > old_level)
            lexScopeExit();
        while (block_level < old_level)
            lexScopeEnter();
        for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++) {
            auto *p = static_cast<symbol *>(vec_get(fn->s_paramlist, i));
            if ((p->s_track & TR_STORAGE) && !(p->s_track & TR_REGVAR))
                out_printf(";;%s\toffset=%d (param)\n", symBasename(p), int(int16_t(p->s_offset)));
        }
    }
    if (fn->s_func->f_endline)
        cur_line = fn->s_func->f_endline;
    fn->s_autosize = reentrant ? counter : 0;
    fn->s_autosdone = uint16_t(fn->s_autosdone | level);
}

namespace {
// Depth at which each function was last walked below the current root: a
// function reached again no deeper has nothing new to say, so shared callees
// are walked once per depth and not once per path.
std::unordered_map<const symbol *, uint32_t> walked;
}    // namespace

void stackDepthReset(void) { walked.clear(); }

void stackDepthWalk(symbol *fn, uint32_t depth)
{
    uint32_t best_base = 0, best_below = 0;
    dag_node *n = fn->s_calls->c_node;
    for (uint32_t i = 0; i < vec_size(n->arcs); i++) {
        auto *a = static_cast<dag_arc *>(vec_get(n->arcs, i));
        if (a->kind != ARC_CALL)
            continue;
        symbol *g = symIntlevelCopy(sym_of(a->target), level_of(fn));
        if (!is_function(g) || !g->s_calls || (g->s_track & (TR_EXCLUDED | TR_UNREFERENCED)) ||
            (g->s_calls->c_flags & CN_VISITING))
            continue;
        g->s_calldepth = std::max(g->s_calldepth, depth + 1);
        auto seen = walked.find(g);
        if (seen == walked.end() || seen->second < depth + 1) {
            walked[g] = depth + 1;
            g->s_calls->c_flags |= CN_VISITING;
            g->s_stackbase = wp_stackBase;
            stackDepthWalk(g, depth + 1);
        }
        best_base = std::max(best_base, g->s_hwused + g->s_stackbase);
        best_below = std::max(best_below, g->s_hwused + g->s_hwbelow);
    }
    fn->s_hwbelow = std::max(fn->s_hwbelow, best_below);
    if (best_base > wp_stackBase)
        fn->s_stackbase = best_base;
    fn->s_calls->c_flags &= ~CN_VISITING;
}

void reentrantStackBase(symbol *fn)
{
    dag_node *n = fn->s_calls->c_node;
    for (uint32_t i = 0; i < vec_size(n->arcs); i++) {
        auto *a = static_cast<dag_arc *>(vec_get(n->arcs, i));
        if (a->kind != ARC_CALL)
            continue;
        symbol *g = symIntlevelCopy(sym_of(a->target), level_of(fn));
        if (!is_function(g) || !g->s_calls || absolute(g) || (g->s_track & (TR_EXCLUDED | TR_UNREFERENCED)) ||
            (g->s_calls->c_flags & CN_VISITING))
            continue;
        // The deepest path counts; a path no deeper than one already walked
        // changes nothing below.
        const uint32_t depth = fn->s_hwdepth + g->s_hwused;
        auto seen = walked.find(g);
        if (seen != walked.end() && seen->second >= depth + 1)
            continue;
        walked[g] = depth + 1;
        g->s_calls->c_flags |= CN_VISITING;
        g->s_hwdepth = depth;
        reentrantStackBase(g);
    }
    fn->s_calls->c_flags &= ~CN_VISITING;
}

// ---- the compiled-stack psects ------------------------------------------------------

namespace {
// The bytes an object covers in its psect.
uint32_t covered(const symbol *obj)
{
    if (symbol *fn = obj->s_owner) {
        if (fn->s_frame[0] == obj)
            return fn->s_parsavesize + fn->s_parsize;
        if (fn->s_frame[1] == obj)
            return fn->s_savesize + fn->s_tempsize;
    }
    return size_of(obj);
}

bool written(const symbol *obj)
{
    return (obj->s_track & (TR_STORAGE | TR_REGCONFLICT)) || (obj->s_flags & SF_FRAME);
}
}    // namespace

void emitCompiledStack(vector *objects)
{
    vec_sort(objects, cmpSymOwner);
    psect_kind *current = nullptr;
    uint32_t position = 0, owed = 0;
    auto pay = [&] {
        if (owed)
            emit_padding(owed);
        owed = 0;
    };
    for (uint32_t i = 0; i < vec_size(objects); i++) {
        auto *obj = static_cast<symbol *>(vec_get(objects, i));
        const symbol *owner = obj->s_owner;
        if (!(written(obj) && !(owner && absolute(owner))))
            continue;
        psect_kind *ps = obj->s_space ? obj->s_space->v_cstack : nullptr;
        if (ps && ps != current) {
            pay();
            psect_select(obj, ps);
            current = ps;
            position = 0;
        } else if (!ps && (obj->s_flags & SF_HELPER)) {
            pay();
            position = 0;
            current = nullptr;
        }
        if (obj->s_offset != position) {
            const uint32_t diff = obj->s_offset > position ? obj->s_offset - position : 0;
            if (diff)
                emit_padding(diff);
            owed = owed > diff ? owed - diff : 0;
            position = obj->s_offset;
        }
        emit_globalSym(obj);
        const uint32_t size = covered(obj);
        if ((obj->s_track & TR_STORAGE) || (obj->s_flags & SF_FRAME)) {
            if (obj->s_type && typeIsBit(obj->s_type))
                out_printf("%s:\t; 1 bit \n", symBasename(obj));
            else
                out_printf("%s:\t; %u bytes @ 0x%X\n", symBasename(obj), size, unsigned(obj->s_offset));
        } else {
            out_printf("%s: ;@ 0x%X\n", symBasename(obj), unsigned(obj->s_offset));
        }
        owed = std::max(owed, size);
    }
    pay();
}
