// Per-level copies of functions. A function with a static frame must not run
// in the main line and in an interrupt at once, so every further interrupt
// level that reaches it gets its own copy: own parameters, autos, record and
// call-graph node, its statements rebuilt from the same saved sequences.
#include <cstring>
#include <map>
#include <string>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/alert.h"
#include "support/hash.h"
#include "support/memory.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Gives each listed function reached from several interrupt levels one body per level: the
// original keeps the lowest level and the others get copies. duplicateFunctions rebuilds the level
// masks over the call graph, then walks the list; make_copy appends each copy to that same list,
// where SF_LEVELCOPY keeps it from being copied again. Original and copies share one s_levelcopies
// vector, indexed by level. addFuncPtrTarget has to record pointer initialisers before the
// copying, because make_copy reads them to make the new copy a target of the same pointers.
uint8_t duplicates_exist;

namespace {
// Function base name -> the function-pointer variables initialised with its address.
std::map<std::string, vector *> address_holders;

// Looked up by call name; with no table, no function counts as named.
bool asm_named(const symbol *s) { return asmref_tab && hash_haskey(asmref_tab, symCallName(s)); }

bool is_ftn_type(const ctype *t)
{
    const ctype *u = t ? typeUnqual(const_cast<ctype *>(t)) : nullptr;
    return u && u->t_item == T_FTN;
}

// A fresh pointer node for a copied variable, its targets those of the original.
void copy_point(symbol *from, symbol *to)
{
    // A variable without a pointer node leaves its copy without one too.
    if (!from->s_point)
        return;
    ptrnode *p = symPoint(to);
    // The sets are duplicated rather than shared, so targets added later to one variable do not
    // show up in the other.
    ptrnode *q = from->s_point;
    if (q->p_targets)
        p->p_targets = ptrset_copy(q->p_targets);
    if (q->p_flags)
        p->p_flags = ptrset_copy(q->p_flags);
    p->p_hastargets = q->p_hastargets;
    p->p_targetsize = q->p_targetsize;
}

symbol *copy_local(symbol *v, symbol *g, const char *prefix, uint32_t b, bool is_param)
{
    symbol *n = symNew();
    n->s_storage = v->s_storage;
    n->s_class = v->s_class;
    n->s_type = v->s_type;
    n->s_flags = v->s_flags & 0x2019b8d98ull;
    // The joined std::string dies at the end of the statement, so the name must be interned to
    // outlive it.
    n->s_basename = sc_intern((std::string(prefix) + symBasename(v)).c_str());
    n->s_callname = n->s_basename;
    n->s_lexname = v->s_lexname;
    n->s_realname = v->s_realname;
    n->s_filename = v->s_filename;
    n->s_line = v->s_line;
    n->s_reg = v->s_reg;
    n->s_owner = g;
    n->s_levels = uint16_t(1u << b);
    n->s_block = v->s_block;
    n->s_level = v->s_level;
    n->s_offset = v->s_offset;
    // A parameter stays in the original's space and keeps its saved count, while an auto has its
    // space chosen anew.
    if (is_param) {
        symSetSavedCount(n, symSavedCount(v));
        n->s_track = 0;
        n->s_space = v->s_space;
    } else {
        n->s_track = v->s_track & ~uint64_t(0x1 | 0x2 | 0x1000000);
        n->s_lmask[0] = uint16_t(1u << b);
        n->s_space = symChooseSpace(n, false);
    }
    copy_point(v, n);
    return n;
}

symbol *make_copy(symbol *f, uint32_t b, vector *functions)
{
    const char *prefix = sc_printf("i%u", b);
    symbol *g = symNew();
    g->s_levels = uint16_t(1u << b);
    g->s_ointlevel = uint16_t(cur_walklevel);
    g->s_type = typeCopyFresh(f->s_type);
    g->s_storage = f->s_storage;
    g->s_class = f->s_class;
    // Slot b must already exist; duplicateFunctions pads the vector before calling.
    vec_set(f->s_levelcopies, g, b);
    // The same vector, not a duplicate: a copy registered later is visible through every sibling.
    g->s_levelcopies = f->s_levelcopies;
    g->s_basename = sc_intern((std::string(prefix) + symBasename(f)).c_str());
    g->s_callname = g->s_basename;
    if (!summary_mode) {
        symSetMsgPosIfKnown(f);
        alert_msg_once(1510, symName(f));
    }
    g->s_lexname = f->s_lexname;
    g->s_realname = f->s_realname;
    g->s_filename = f->s_filename;
    g->s_line = f->s_line;
    g->s_parsize = f->s_parsize;
    g->s_track = f->s_track & (T_ADDR | TR_NOCALLS);
    g->s_flags = (f->s_flags & SF_LIBRARY) | SF_LEVELCOPY;
    g->s_space = symChooseSpace(g, false);
    if (f->s_paramlist) {
        g->s_paramlist = VEC_CREATE();
        for (uint32_t i = 0; i < vec_size(f->s_paramlist); i++)
            vec_append(g->s_paramlist, copy_local(static_cast<symbol *>(vec_get(f->s_paramlist, i)), g, prefix, b, true));
    }
    for (uint32_t i = 0; i < vec_size(f->s_autolist); i++)
        vec_append(g->s_autolist, copy_local(static_cast<symbol *>(vec_get(f->s_autolist, i)), g, prefix, b, false));
    for (uint32_t i = 0; i < vec_size(f->s_temps); i++) {
        // Autos were copied in list order, so an index into the original's list also finds the
        // copy: the temporary at index 3 there is index 3 here.
        const uint32_t at = vec_indexOf(f->s_autolist, vec_get(f->s_temps, i));
        if (at == 0xFFFFFFFFu) {
            DB_ASSERT(!"temporary among the autos");
            continue;
        }
        if (!g->s_temps)
            g->s_temps = VEC_CREATE();
        vec_append(g->s_temps, vec_get(g->s_autolist, at));
    }
    // The record: same saved sequences, everything else new.
    const uint32_t keep_level = cur_intlevel;
    // The current level is switched to the copy's while its record is built, then restored for the
    // caller.
    cur_intlevel = 1u << b;
    const uint16_t declared = f->s_func->f_declared;
    funcrec *r = new_func_copy(g, f->s_func);
    r->f_serving = uint16_t(1u << b);
    r->f_declared = declared;
    cur_intlevel = keep_level;
    callGraphNode(g);
    symMakeFrameSyms(g);
    vec_append(functions, g);
    // Variables initialised with the original's address may now reach the copy too, so each gets
    // an arc to it.
    auto it = address_holders.find(symBasename(f));
    if (it != address_holders.end())
        for (uint32_t i = 0; i < vec_size(it->second); i++)
            pointAddArc(symPoint(static_cast<symbol *>(vec_get(it->second, i))), 1, symAddrPoint(g), 0);
    return g;
}
}    // namespace

void addFuncPtrTarget(symbol *fn, symbol *pointer)
{
    DB_ASSERT(fn != nullptr);
    DB_ASSERT(pointer != nullptr);
    if (!fn || !pointer || !is_ftn_type(fn->s_type))
        return;
    // The reference lets the first use of a name fill in the null entry that operator[] has just
    // created.
    vector *&v = address_holders[symBasename(fn)];
    if (!v)
        v = VEC_CREATE();
    vec_append(v, pointer);
}

vector *funcAddressHolders(const symbol *fn)
{
    // Uses find, so asking about an unknown function adds no entry; the map keeps the returned
    // vector.
    auto it = address_holders.find(symBasename(fn));
    return it == address_holders.end() ? nullptr : it->second;
}

bool duplicateFunctions(vector *functions)
{
    // All masks are cleared before any is rebuilt, so no bits from an earlier pass survive.
    forEachCallGraphMember(clearLevelMask);
    forEachCallGraphMember(addLevelMask);
    bool made = false;
    // The size is read again on each turn because make_copy lengthens this list.
    for (uint32_t i = 0; i < vec_size(functions); i++) {
        auto *f = static_cast<symbol *>(vec_get(functions, i));
        // Saved first, since the loop below narrows s_levels to a single bit. Mask 0x0015 leaves
        // level 0 with the original and asks for copies i2 and i4.
        const uint32_t mask = f->s_levels;
        if ((f->s_track & (TR_REENTRANT | TR_EXCLUDED)) || (f->s_flags & SF_EXTERNONLY) || !f->s_func ||
            __builtin_popcount(mask) <= 1 || (f->s_flags & SF_LEVELCOPY) ||
            asm_named(f))
            continue;
        duplicates_exist = 1;
        int b0 = -1;
        for (uint32_t b = 0; b < 16; b++) {
            if (!(mask & (1u << b)))
                continue;
            if (b0 < 0) {
                b0 = int(b);
                f->s_func->f_serving = uint16_t(1u << b);
                f->s_levels = uint16_t(1u << b);
                f->s_ointlevel = uint16_t(cur_walklevel);
                continue;
            }
            const uint16_t declared = f->s_func->f_declared;
            if (declared >= 2 && (declared & (1u << b)))
                continue;    // the function's own code serves that level
            if (!f->s_levelcopies)
                f->s_levelcopies = VEC_CREATE();
            // Levels without a copy stay null: for b = 4 an empty vector grows to five slots.
            while (vec_size(f->s_levelcopies) <= b)
                vec_append(f->s_levelcopies, nullptr);
            vec_set(f->s_levelcopies, f, uint32_t(b0));
            // A slot filled by an earlier call is kept, so repeating the pass makes no second
            // copy, and the result is true only when new ones were added.
            if (!vec_get(f->s_levelcopies, b)) {
                make_copy(f, b, functions);
                made = true;
            }
        }
    }
    return made;
}
