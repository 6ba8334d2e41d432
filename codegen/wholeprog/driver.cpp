// The whole-program stage's driver: once every input is read it builds the
// call graph, solves the pointer-target graph, makes the per-level copies of
// functions, reports recursion and unused functions and variables, repeats
// optimisation, data placement and compiled-stack allocation until nothing
// moves, and writes the data, the compiled stack and the reports.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/datalists.h"
#include "codegen/front/emitdata.h"
#include "codegen/front/exprread.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/placement.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/spaces.h"
#include "codegen/front/typeprint.h"
#include "codegen/select/outbuf.h"
#include "codegen/front/reader.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/select/outbuf.h"
#include "codegen/wholeprog/reports.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/html.h"
#include "support/alert.h"
#include "support/dag.h"
#include "support/hash.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Set to 1 by wholeProgram once every pointer node has had its targets filtered and its size
// computed, and before check_romRam runs over the nodes. It is not cleared again here, so it stays
// 1 through the allocation rounds and the output.
uint8_t pointGraphCompleted;

// Created and filled by fncall_lines and then read by emitCompiledStack, so the call lines have to
// be written first. wholeProgram skips the compiled-stack output while this is null.
vector *cstack_objects;
// Emptied at the start of each allocation round and read by next_work at its end, so an entry
// brings functions back for one further round only. wholeProgram creates it before the loop.
vector *wp_paramGrowth;

namespace {
// Null until wholeProgram finds `_main` with a body, and set back to null when the symbol has
// none. The helpers that use it test for null first.
symbol *main_sym;
// The functions the current allocation round optimises. allocation_rounds owns the vector while it
// loops: it destroys the old list and puts next_work's list in its place.
vector *work_list;
uint32_t stack_mark;       // the compiled stack's bytes after the last round
// Each function's s_track as next_work last saw it. wholeProgram seeds it from the whole function
// list before the first round, and a difference in certain bits sends the function round again.
std::map<const symbol *, uint64_t> func_tracks;

// Accepts a null symbol and a symbol without a type, both giving false. Qualifiers are stripped
// first, so a qualified function type still counts.
bool is_function(const symbol *s)
{
    ctype *t = s && s->s_type ? typeUnqual(s->s_type) : nullptr;
    return t && t->t_item == T_FTN;
}

// Creates the list on first use, so callers get a vector they can walk even when no function was
// read. The list belongs to lex_functions and callers must not destroy it.
vector *func_list(void)
{
    if (!lex_functions)
        lex_functions = VEC_CREATE();
    return lex_functions;
}

void rebuild(vector *list, bool keep_returns, bool report) { reBuild(list, keep_returns, report); }

// Looks at the node's own type first and then at its operands and arguments, since a narrow result
// can hide a wide operand: a one-byte cast of an eight-byte sum is found through the cast's left
// child.
bool has_eightByteNode(const tnode *t)
{
    if (!t)
        return false;
    if (t->t_type && typeSize(t->t_type) == 8)
        return true;
    // The left and right links are followed only as far as the arity says they are operands; a
    // node of another arity has just its type and its argument list examined.
    const uint64_t arity = tnodeArity(t);
    if ((arity == UNARY || arity == BINARY) && has_eightByteNode(t->t_left))
        return true;
    if (arity == BINARY && has_eightByteNode(t->t_right))
        return true;
    for (uint32_t i = 0; i < vec_size(t->t_args); i++)
        if (has_eightByteNode(static_cast<const tnode *>(vec_get(t->t_args, i))))
            return true;
    return false;
}

// Whether a reentrant function of the list works with eight-byte values,
// which the target then keeps in registers of its own.
bool reentrant_eightBytes(vector *list)
{
    for (uint32_t i = 0; i < vec_size(list); i++) {
        auto *f = static_cast<symbol *>(vec_get(list, i));
        if (!(f->s_track & TR_REENTRANT) || !f->s_func)
            continue;
        for (uint32_t k = 0; k < vec_size(f->s_func->f_trees); k++)
            if (has_eightByteNode(static_cast<const tnode *>(vec_get(f->s_func->f_trees, k))))
                return true;
    }
    return false;
}

}    // namespace

// The target's registers for eight-byte values (the high-end build has none).
void target_reserveLongTemps(void);

// The -Q table's arcs, made again whenever the graph is rebuilt.
void wp_extraArcs(void)
{
    // Without a table there is nothing to add. Because the arcs are not part of any function body,
    // a graph rebuilt from the bodies alone would lose them.
    if (!extracall_tab)
        return;
    hash_foreach(extracall_tab, nullptr, [](void *, void *, void *value) -> int {
        auto *e = static_cast<extracall_entry *>(value);
        symbol *callee = symFindOrAdd(e->callee);
        symbol *caller = symFindOrAdd(e->caller);
        // A name with neither a body nor a function type is given the type "function returning
        // int" before it becomes a graph node, so both ends of the arc are functions by the time
        // addCallArc sees them.
        for (symbol *s : {callee, caller})
            if (!s->s_func && !is_function(s))
                s->s_type = typeDerive(type_int, T_FTN);
        callGraphNode(callee);
        callGraphNode(caller);
        addCallArc(caller, callee, false, 0);
        return 0;
    });
}

namespace {
// The data objects' lists gathered for loops that treat them alike: clearing counts, dropping
// unused variables, the HTML table and the debug placement.
vector *object_lists[4];

void object_lists_set(void)
{
    // The array copies the list pointers, not the lists. Objects added to a list later are seen
    // through it, but a global made to point at another vector is not, which is why wholeProgram
    // calls this after its first dataLayoutAll.
    object_lists[0] = idata_list;
    object_lists[1] = const_list;
    object_lists[2] = nv_list;
    object_lists[3] = bss_list;
}

void scan_initialiser(symbol *obj)
{
    for (uint32_t i = 0; i < vec_size(obj->s_initlist); i++) {
        // The tree exists only so that usageVisitor can see what the initialiser mentions. The
        // walk may hand back a different root, so it is the returned tree that is freed.
        tnode *t = seqToTree(static_cast<vector *>(vec_get(obj->s_initlist, i)));
        if (!t)
            continue;
        t = treeWalk(WALK_NLR, nullptr, t, usageVisitor, 0, 0, 1);
        treeFree(t);
    }
}

void clear_counts(vector *list)
{
    for (uint32_t i = 0; i < vec_size(list); i++)
        static_cast<symbol *>(vec_get(list, i))->s_usecount = 0;
}

void count_functions(void)
{
    // Starts every function from zero and unreferenced before countRef walks the graph, so a
    // second call replaces the earlier counts instead of adding to them. wholeProgram relies on
    // this when it counts again after rebuilding the bodies.
    vector *fl = func_list();
    for (uint32_t i = 0; i < vec_size(fl); i++) {
        auto *f = static_cast<symbol *>(vec_get(fl, i));
        f->s_usecount = 0;
        f->s_track |= TR_UNREFERENCED;
    }
    forEachCallGraphMember(countRef);
}

void walk_usage(symbol *fn)
{
    funcrec *fr = fn->s_func;
    if (!fr)
        return;
    // The level is a bit mask, 1 for main's side and 1 << n for interrupt level n. A function with
    // no level recorded is walked as level 1, and the caller's level is put back at the end.
    const uint32_t keep = cur_intlevel;
    cur_intlevel = fn->s_levels ? fn->s_levels : 1;
    for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
        auto *t = static_cast<tnode *>(vec_get(fr->f_trees, k));
        // The visitor may replace a statement's root, so the result is stored back in the same
        // slot; keeping the old pointer would leave the body holding a tree that has been
        // superseded.
        vec_set(fr->f_trees, treeWalk(WALK_NLR, fn, t, usageVisitor, 0, 0, 0), k);
    }
    cur_intlevel = keep;
}

void indirect_targets(symbol *sym, int)
{
    // The graph walk offers functions as well as data nodes; only data nodes, the pointers calls
    // go through, are passed on.
    if (sym->s_calls && (sym->s_calls->c_flags & CN_DATA))
        markIndirectTargets(sym);
}
}    // namespace


symbol *wp_main(void) { return main_sym; }
unsigned wp_numLevels(void) { return mach_int_numLevels(); }
vector *wp_levelRoots(unsigned level) { return int_levelFuncs(level); }

// The result is cut to eight bits, so only levels 0 to 7 can show: f_declared 0x106 with levels
// 0x102 leaves 0x102, which is returned as 0x02. A null record gives 0.
uint32_t funcLevelBits(const funcrec *fn, uint32_t levels) { return fn ? uint8_t(fn->f_declared & levels) : 0; }

void markIndirectTargets(symbol *pointer)
{
    // Nothing is marked unless the pointer's own node says its value is used, so a function
    // reached only through calls that discard the result does not get CN_VALUSED from here.
    if (!pointer || !pointer->s_calls || !(pointer->s_calls->c_flags & CN_VALUSED) || !pointer->s_point ||
        !pointer->s_point->p_targets)
        return;
    vector *v = ptrset_toVector(pointer->s_point->p_targets);
    for (uint32_t i = 0; i < vec_size(v); i++) {
        symbol *t = static_cast<ptrnode *>(vec_get(v, i))->p_sym;
        // Helpers and functions defined outside the program are passed over, getting neither the
        // reached flag nor a graph node from this loop.
        if (!t || (t->s_flags & (SF_HELPER | SF_EXTERNONLY)))
            continue;
        t->s_flags |= SF_PTRREACHED;
        if (callnode *c = callGraphNode(t))
            c->c_flags |= CN_VALUSED;
    }
    // Frees only the temporary vector; the pointer nodes still belong to the graph.
    vec_destroy(v);
}

namespace {
// Gives a new vector even when there is no pointer graph, so every caller can loop over the result
// and destroy it without a test.
vector *pointer_nodes(void) { return point_nodes ? ptrset_toVector(point_nodes) : VEC_CREATE(); }

// -N: the least auto and parameter sizes of named functions.
void size_minima(void)
{
    // The sizes are only ever raised: with a recorded auto size of 6, an entry of 4 leaves 6 and
    // an entry of 10 gives 10. A name that matches no symbol is ignored.
    if (!autosize_tab)
        return;
    hash_foreach(autosize_tab, nullptr, [](void *, void *, void *value) -> int {
        auto *e = static_cast<autosize_entry *>(value);
        if (symbol *s = symLookup(e->name)) {
            s->s_autosize = std::max(s->s_autosize, e->auto_size);
            s->s_parsize = std::max(s->s_parsize, e->param_size);
        }
        return 0;
    });
}

// A pointer returned by code outside the program points somewhere.
void external_returns(void)
{
    // Each outside function returning a pointer gets a dummy target for that pointer, so the
    // solver does not find the result pointing at nothing. This has to happen before
    // pointGraphSolve runs.
    for (uint32_t i = 0; i < vec_size(ext_funcs); i++) {
        auto *f = static_cast<symbol *>(vec_get(ext_funcs, i));
        ctype *t = f->s_type ? typeUnqual(f->s_type) : nullptr;
        ctype *r = t ? t->t_sub : nullptr;
        if (!r || !typeUnqual(r) || typeUnqual(r)->t_item != T_PTR)
            continue;
        if (symbol *dummy = dummy_targetSym(typeSub(r), r, 0, 0))
            pointAddArc(symPoint(symFuncProto(f)), 1, symPoint(dummy), 0);
    }
}

// Values returned through function pointers are used by their targets, per level.
void indirect_values(void)
{
    // Main's side is walked with level 1 and each interrupt level n with 1 << n, so level 2 uses
    // mask 4. Roots defined outside the program are skipped. cur_intlevel is restored afterwards,
    // while cur_walklevel is left at 1 whatever it was before.
    const uint32_t keep = cur_intlevel;
    cur_intlevel = cur_walklevel = 1;
    if (main_sym && !(main_sym->s_flags & SF_EXTERNONLY))
        forEachBelowRoot(main_sym, indirect_targets, CN_FUNCTION | CN_DATA);
    for (unsigned n = 1; n <= wp_numLevels(); n++) {
        vector *roots = wp_levelRoots(n);
        cur_intlevel = cur_walklevel = 1u << n;
        for (uint32_t i = 0; i < vec_size(roots); i++) {
            auto *r = static_cast<symbol *>(vec_get(roots, i));
            if (r && !(r->s_flags & SF_EXTERNONLY))
                forEachBelowRoot(r, indirect_targets, CN_FUNCTION | CN_DATA);
        }
    }
    cur_intlevel = keep;
    cur_walklevel = 1;
}

// One round's functions to optimise again: those whose tracked state, space
// or pointers changed, and everything that depends on them.
vector *next_work(vector *changed_ptrs)
{
    // Builds a new list which the caller owns. An empty list is the signal that the allocation has
    // settled.
    vector *next = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(work_list); i++) {
        auto *f = static_cast<symbol *>(vec_get(work_list, i));
        if ((f->s_flags & (SF_HELPER | SF_EXTERNONLY)) || (f->s_track & TR_EXCLUDED))
            continue;
        // Every function in the list should have been seeded in func_tracks. Should the assertion
        // let a missing one pass, its present state is taken as the old one, so it counts as
        // unchanged.
        auto it = func_tracks.find(f);
        DB_ASSERT(it != func_tracks.end());
        const uint64_t was = it == func_tracks.end() ? f->s_track : it->second;
        // The exclusive-or keeps the bits that differ, and the mask picks those that matter for
        // another round. Changes in other tracking bits are recorded below but do not bring the
        // function back.
        if ((was ^ f->s_track) & 0x18040000u)
            collectReferenced(next, f);
        // The new state is recorded whether or not it differed, so the next round compares with
        // this one and not with the start.
        func_tracks[f] = f->s_track;
    }
    for (uint32_t i = 0; i < vec_size(changed_ptrs); i++)
        collectReferenced(next, static_cast<symbol *>(vec_get(changed_ptrs, i)));
    for (uint32_t i = 0; i < vec_size(moved_objects); i++)
        collectReferenced(next, static_cast<symbol *>(vec_get(moved_objects, i)));
    for (uint32_t i = 0; i < vec_size(wp_paramGrowth); i++)
        collectReferenced(next, static_cast<symbol *>(vec_get(wp_paramGrowth, i)));
    // Both placement calls of the round added to this list. It is emptied once its objects have
    // been turned into work, or the same moves would cause another round for ever.
    vec_clear(moved_objects);
    return next;
}

// The allocation loop: optimise, place the data, allocate the compiled stack,
// and go again for whatever moved.
bool allocation_rounds(void)
{
    for (;;) {
        // Cleared before anything in the round can add to it, so that next_work sees this round's
        // growth alone.
        vec_clear(wp_paramGrowth);
        reBuild(work_list, false, false);
        callGraphRecompute();
        // Sorted every round because next_work supplies a new list and the call graph has just
        // been recomputed.
        vec_sort(work_list, cmpFuncOrder);
        for (uint32_t i = 0; i < vec_size(work_list); i++) {
            auto *f = static_cast<symbol *>(vec_get(work_list, i));
            optimiseFunction(symIntlevelCopy(f, f->s_levels ? f->s_levels : 1));
        }
        wp_phase = 5;
        wp_trackRounds();
        // False makes wholeProgram stop before it writes the data or the reports.
        if (alert_has_errors())
            return false;
        // wholeProgram sets this to 1 before the loop, so it is on during the first round's
        // optimising and tracking and off in the rounds that repeat them. It is set again for the
        // final output.
        use_diagnostics = 0;
        // Clearing and adding are two complete walks, so that no mask is cleared after the second
        // walk has begun to build it up.
        forEachCallGraphMember(clearLevelMask);
        forEachCallGraphMember(addLevelMask);
        // Data placement places every object afresh, so it runs before the
        // compiled stack, which then takes the room the data leave.
        for (uint32_t i = 0; i < vec_size(cstack_spaces); i++)
            static_cast<varspace *>(vec_get(cstack_spaces, i))->v_used[0] = 0;
        dataLayoutAll();
        dataPlaceAll(moved_objects, true);
        dataPlaceAll(moved_objects, false);
        wp_placeFlag = 1;
        cstackNewPass();
        allocCompiledStack();
        // The compiled stack's bytes: the high-water marks of the auto spaces.
        stack_mark = 0;
        for (uint32_t i = 0; i < vec_size(cstack_spaces); i++)
            stack_mark += static_cast<varspace *>(vec_get(cstack_spaces, i))->v_used[0];
        // Done after placement, when the objects' spaces are known for this round. The pointers it
        // returns bring back the functions that refer to them; the vector itself is the caller's
        // to destroy.
        vector *changed = pointFixSizes();
        vector *next = next_work(changed);
        vec_destroy(changed);
        if (!vec_size(next)) {
            vec_destroy(next);
            return true;
        }
        vec_destroy(work_list);
        work_list = next;
        // wp_round starts at 1, so the count reaches 100 when the 99th round still leaves work.
        // Placement that keeps swinging between states ends the program here instead of looping
        // for ever.
        if (++wp_round == 100) {
            alert_printf("Looping around allocGlobals()\n");
            std::exit(1);
        }
    }
}

// The FNCALL lines, which also gather the compiled-stack objects.
void fncall_lines(void)
{
    if (!wp_nonreentOutput)
        return;
    if (!cstack_objects)
        cstack_objects = VEC_CREATE();
    // emitFncalls both writes the lines and collects the objects, so it has to run even where only
    // the collection matters. The root line follows only if it reports true.
    if (main_sym && emitFncalls(main_sym, cstack_objects))
        out_direct("\tFNROOT\t%s\n", symBasename(main_sym));
    for (unsigned n = 1; n <= wp_numLevels(); n++) {
        vector *roots = wp_levelRoots(n);
        bool any = false;
        for (uint32_t i = 0; i < vec_size(roots); i++) {
            auto *r = static_cast<symbol *>(vec_get(roots, i));
            if (r && emitFncalls(r, cstack_objects)) {
                out_direct("\tFNCALL\tintlevel%u,%s\n", n, symCallName(r));
                any = true;
            }
        }
        // One pair of lines serves the whole level: a level with two roots gives two FNCALL lines
        // but a single FNROOT. A level for which nothing was emitted is not named at all.
        if (any)
            out_direct("\tglobal\tintlevel%u\n\tFNROOT\tintlevel%u\n", n, n);
    }
}

void software_stack(void)
{
    if (!space_stack || !space_stack->v_cstack)
        return;
    // The label is placed before the padding, so stackbase is the lowest address of the reserved
    // bytes. With no bytes to reserve, neither the section nor the label is written.
    const uint32_t bytes = spaceTotalBytes(space_stack);
    if (!bytes)
        return;
    psect_select(nullptr, space_stack->v_cstack);
    out_printf("\tglobal\tstackbase\n");
    out_printf("stackbase:\n");
    emit_padding(bytes);
}

// ---- reports ---------------------------------------------------------------------

void report_data_sizes(void)
{
    out_printf(";!\n;!Data Sizes:\n");
    out_printf(";!    Strings     %u\n", strings_size);
    out_printf(";!    Constant    %u\n", const_size);
    out_printf(";!    Data        %u\n", idata_size);
    out_printf(";!    BSS         %u\n", bss_size);
    out_printf(";!    Persistent  %u\n", nv_size);
    out_printf(";!    Stack       %u\n", stack_mark);
}

void report_auto_spaces(void)
{
    out_printf(";!\n;!Auto Spaces:\n;!    Space          Size  Autos    Used\n");
    for (uint32_t i = 0; i < vec_size(cstack_spaces); i++) {
        auto *s = static_cast<varspace *>(vec_get(cstack_spaces, i));
        out_printf(";!    %-14.14s%5u  %5u   %5u\n", s->v_name, s->v_size, s->v_used[0], spaceTotalBytes(s));
    }
}

uint32_t largest_target(vector *targets)
{
    // Targets of 2 and 10 bytes give 10. Targets without a symbol or a type are passed over, and
    // an empty set gives 0.
    uint32_t largest = 0;
    for (uint32_t k = 0; k < vec_size(targets); k++) {
        symbol *t = static_cast<ptrnode *>(vec_get(targets, k))->p_sym;
        if (t && t->s_type)
            largest = std::max(largest, typeSize(t->s_type));
    }
    return largest;
}

// Shared by both pointer reports. The text report leaves out frame symbols through the default
// argument; the HTML table passes false and keeps them.
bool listed_pointer(ptrnode *p, bool no_frames = true)
{
    symbol *s = p->p_sym;
    if (!s || !s->s_type || !typeIsPtrThroughArrays(s->s_type) || (no_frames && (s->s_flags & SF_FRAME)))
        return false;
    // A parameter or local is listed only if its function is known and has a use count, so the
    // pointers of uncalled functions stay out of the report.
    if (s->s_storage == STG_PARAM || s->s_storage == STG_AUTO) {
        symbol *fn = symOwnerFunc(s);
        if (!fn || !fn->s_usecount)
            return false;
    }
    return true;
}

void report_pointers(void)
{
    out_printf("\n;!\n;!Pointer List with Targets:\n;!\n");
    vector *nodes = pointer_nodes();
    bool any = false;
    for (uint32_t i = 0; i < vec_size(nodes); i++) {
        auto *p = static_cast<ptrnode *>(vec_get(nodes, i));
        if (!listed_pointer(p))
            continue;
        any = true;
        symbol *s = p->p_sym;
        vector *targets = p->p_targets ? ptrset_toVector(p->p_targets) : VEC_CREATE();
        const uint32_t largest = largest_target(targets);
        out_printf(";!    %s\t%s size(%u) Largest target is %u", symName(s), typeToString(s->s_type), pointSize(p),
                   largest);
        for (uint32_t k = 0; k < vec_size(targets); k++) {
            symbol *t = static_cast<ptrnode *>(vec_get(targets, k))->p_sym;
            if (!t)
                continue;
            // Starts a fresh line at indexes 0, 4, 8 and so on, which keeps at most four targets
            // on a line.
            if (k % 4 == 0)
                out_printf("\n;!\t\t -> ");
            if (is_function(t))
                out_printf("%s(), ", symName(t));
            else if (!t->s_space || !t->s_type)
                out_printf("%s(UNKNOWN), ", symName(t));
            else
                out_printf("%s(%s[%u]), ", symName(t), t->s_space->v_name, typeSize(t->s_type));
        }
        out_printf("\n;!\n");
        vec_destroy(targets);
    }
    vec_destroy(nodes);
    if (!any)
        out_printf(";!    None.\n");
    out_printf("\n\n");
}

// The HTML information file's symbol and pointer tables.
void udf_symbols(vector *functions)
{
    // A separate vector is sorted for the table, so the function list and the data lists keep the
    // order that later output walks them in.
    vector *all = VEC_CREATE();
    vec_appendAll(all, functions);
    for (vector *list : object_lists)
        vec_appendAll(all, list);
    vec_sort(all, cmpSymSourceOrder);
    html_heading(2, "C Symbol Information");
    html_table_begin(6);
    for (const char *h : {"Name", "Type", "Space", "Size", "File Name", "Line number"})
        html_cell("<b>%s</b>", h);
    for (uint32_t i = 0; i < vec_size(all); i++) {
        auto *s = static_cast<symbol *>(vec_get(all, i));
        html_cell("<code>%s</code>", symBasename(s));
        html_cell("<code>%s</code>", s->s_type ? typeToString(s->s_type) : "");
        html_cell("%s", s->s_space ? s->s_space->v_name : "");
        html_cell("%u", s->s_type ? typeSize(s->s_type) : 0);
        html_cell("%s", s->s_filename ? s->s_filename : "");
        html_cell("%u", s->s_line);
    }
    html_table_end();
    vec_destroy(all);

    html_heading(2, "Pointer list with targets");
    html_table_begin(4);
    // Eight headings in a table begun with 4 make two heading rows: one for the pointer and one
    // for its targets. The empty heading matches the blank cell that starts each target's row.
    for (const char *h : {"<b>Pointer Name</b>", "<b>Pointer Type</b>", "<b>Pointer Size</b>",
                          "<b>Largest Pointer Target</b>", "", "<b>-> Target Name</b>", "<b>Target Space</b>",
                          "<b>Target Size</b>"})
        html_cell("%s", h);
    vector *nodes = pointer_nodes();
    for (uint32_t i = 0; i < vec_size(nodes); i++) {
        auto *p = static_cast<ptrnode *>(vec_get(nodes, i));
        if (!listed_pointer(p, false))
            continue;
        vector *targets = p->p_targets ? ptrset_toVector(p->p_targets) : VEC_CREATE();
        html_cell("%s", symName(p->p_sym));
        html_cell("%s", typeToString(p->p_sym->s_type));
        html_cell("%u", pointSize(p));
        html_cell("%u", largest_target(targets));
        for (uint32_t k = 0; k < vec_size(targets); k++) {
            symbol *t = static_cast<ptrnode *>(vec_get(targets, k))->p_sym;
            if (!t)
                continue;
            html_cell("%s", "");
            html_cell("-> %s", symName(t));
            html_cell("%s", t->s_space ? t->s_space->v_name : "");
            html_cell("%u", t->s_type ? typeSize(t->s_type) : 0);
        }
        vec_destroy(targets);
    }
    vec_destroy(nodes);
    html_table_end();
}

void mark_root(symbol *r)
{
    // A root must not already be marked as being visited; the flag is set here before the depth
    // walk starts from it.
    DB_ASSERT(r->s_calls && !(r->s_calls->c_flags & CN_VISITING));
    r->s_calls->c_flags |= CN_VISITING;
}

// Hardware-stack depths: the levels highest first, each above the previous,
// then main.
void stack_depths(void)
{
    uint32_t running = 0, level1_base = 0;
    bool level1 = false;
    // For each level, the deepest use by any one root and what lies below it. There is one slot
    // more than there are levels, so that level n can index it directly.
    std::vector<uint32_t> below(wp_numLevels() + 1, 0);
    for (unsigned n = wp_numLevels(); n >= 1; n--) {
        vector *roots = wp_levelRoots(n);
        if (!vec_size(roots))
            continue;
        uint32_t first = 0;
        cur_intlevel = cur_walklevel = 1u << n;
        for (uint32_t i = 0; i < vec_size(roots); i++) {
            auto *r = static_cast<symbol *>(vec_get(roots, i));
            if (!r || !r->s_calls)
                continue;
            mark_root(r);
            stackDepthReset();
            r->s_stackbase = wp_stackBase = running;
            stackDepthWalk(r, 0);
            first = std::max(first, r->s_stackbase + r->s_hwused);
            below[n] = std::max(below[n], r->s_hwused + r->s_hwbelow);
        }
        running += first;
        if (n == 1) {
            level1 = true;
            level1_base = first;
        }
    }
    cur_intlevel = cur_walklevel = 1;
    if (!main_sym || !main_sym->s_calls)
        return;
    mark_root(main_sym);
    stackDepthReset();
    main_sym->s_stackbase = wp_stackBase = level1 ? level1_base : 0;
    stackDepthWalk(main_sym, 0);
    stackDepthReset();
    main_sym->s_calls->c_flags |= CN_VISITING;
    main_sym->s_hwdepth = main_sym->s_hwused;
    reentrantStackBase(main_sym);
    // The second pass works from main towards the higher levels, each interrupting what is below.
    // If main has 5 below it and below[1] is 4, a level 2 root using 2 gets a depth of 2 + 5 + 4 =
    // 11.
    running = main_sym->s_hwbelow;
    for (unsigned n = 1; n <= wp_numLevels(); n++) {
        vector *roots = wp_levelRoots(n);
        for (uint32_t i = 0; i < vec_size(roots); i++) {
            auto *r = static_cast<symbol *>(vec_get(roots, i));
            if (!r || !r->s_calls)
                continue;
            r->s_calls->c_flags |= CN_VISITING;
            r->s_hwdepth = r->s_hwused + running;
            stackDepthReset();
            reentrantStackBase(r);
        }
        running += below[n];
    }
}

void report_main_frame(void)
{
    if (!main_sym)
        return;
    out_printf(";;\n;;Main: autosize = %u, tempsize = %u, incstack = %u, save=%u\n;;\n\n", main_sym->s_autosize,
               main_sym->s_tempsize, main_sym->s_incstack, main_sym->s_savesize);
}

void report_address_spaces(void)
{
    out_printf("\n;! Address spaces:\n\n");
    out_printf(";!Name               Size   Autos  Total    Cost      Usage\n");
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        auto *s = static_cast<varspace *>(vec_get(space_list, i));
        const uint32_t total = spaceTotalBytes(s);
        // A space of size 0 is shown as 0.0% to avoid dividing by zero; 64 bytes used of 256 give
        // 25.0%. The three size columns are in hexadecimal, so that space's size prints as 100.
        const double usage = s->v_size ? 100.0 * total / s->v_size : 0.0;
        out_printf(";!%-15.15s %6X  %5X  %6X    %4u      %5.1f%%\n", s->v_name, s->v_size, s->v_used[0], total,
                   s->v_order, usage);
    }
    out_printf("\n");
}
}    // namespace

// Moves the message position to the function's first statement. A function without a body or
// without blocks leaves the position as it was.
void funcSetLine(symbol *fn)
{
    DB_ASSERT(fn != nullptr);
    if (!fn || !fn->s_func || !vec_size(fn->s_func->f_blocklist))
        return;
    if (tnode *t = blockFirstStatement(static_cast<bblock *>(vec_get(fn->s_func->f_blocklist, 0))))
        nodeSetLine(t);
}

void wholeProgram(void)
{
    // Every function was read and lowered before.
    struct after_lowering {
        // The flag is tied to a local object so that each of the early returns below clears it as
        // well as the normal end.
        after_lowering() { opt_afterLowering = true; }
        ~after_lowering() { opt_afterLowering = false; }
    } lowered;
    wp_phase = 1;
    // 1-3: set-up and the roots.
    if (addrqual_policy == 1 || addrqual_policy == 8)
        wp_placeFlag = 1;
    ivt_collect();
    if (!moved_objects)
        moved_objects = VEC_CREATE();
    dataLayoutAll();
    object_lists_set();
    // With no compiled-stack space configured, the data space takes that part, so the allocation
    // loop has at least one space to reset, fill and measure.
    if (!vec_size(cstack_spaces) && space_data) {
        vec_append(cstack_spaces, space_data);
        space_data->v_flags |= VS_CSTACK;
    }
    main_sym = symLookup("_main");
    // Without a body for main there is no root to start from, so the stage ends here: silently in
    // summary mode, otherwise with a message.
    if (!main_sym || !main_sym->s_func) {
        main_sym = nullptr;
        if (summary_mode)
            return;
        alert_msg_nls(1091, "_main");
        return;
    }
    if (mainexit_flag) {
        main_sym->s_flags |= SF_MAINTEXT;
        main_sym->s_usecount = 1;
    }
    // 4-6: the graph from the bodies and the -Q arcs; the -N minima.
    size_minima();
    rebuild(func_list(), true, true);
    buildCallGraph();
    // 7-9: pointers from outside, main's start, never assigned pointers.
    external_returns();
    reoptStraightLine(main_sym);
    for (uint32_t i = 0; i < vec_size(bss_list); i++) {
        auto *s = static_cast<symbol *>(vec_get(bss_list, i));
        const ctype *t = typeUnqual(s->s_type);
        // Picks plain pointer variables that have no targets yet; members of aggregates are left
        // out.
        if (!t || t->t_item != T_PTR || s->s_ismemb || (s->s_point && !ptrset_isEmpty(s->s_point->p_targets)))
            continue;
        // Stands for the zero that start-up code leaves in the variable. The tree is freed at
        // once, so only what building the assignment records is wanted, and it must be recorded
        // before the graph is solved.
        treeFree(buildtree(ASSIGN, nodeId(s), constOfType(0, s->s_type)));
    }
    // 10-11: the pointer graph to its fixed point, then sized and checked.
    pointGraphSolve([] { reBuild(func_list(), true, true); });
    vector *nodes = pointer_nodes();
    // Filtering and sizing go over all the nodes before the checks begin, because a check may look
    // at another pointer and should find it already settled.
    for (uint32_t i = 0; i < vec_size(nodes); i++) {
        auto *p = static_cast<ptrnode *>(vec_get(nodes, i));
        pointFilterTargets(p, true);
        if (p->p_sym)
            symSetMsgPosIfKnown(p->p_sym);
        pointSize(p);
    }
    pointGraphCompleted = 1;
    for (uint32_t i = 0; i < vec_size(nodes); i++) {
        auto *p = static_cast<ptrnode *>(vec_get(nodes, i));
        if (p->p_sym)
            symSetMsgPosIfKnown(p->p_sym);
        check_romRam(p);
    }
    vec_destroy(nodes);
    rebuild(func_list(), true, true);
    // 12: a value used through a function pointer is used from its targets.
    indirect_values();
    // 13-15: reentrancy, use counts, never-called functions.
    forEachCallGraphMember(checkReentrantCall);
    count_functions();
    // This pointer is kept to the end of the function, so the vector behind lex_functions must not
    // be replaced while the stage runs.
    vector *fl = func_list();
    for (uint32_t i = 0; i < vec_size(fl); i++) {
        auto *f = static_cast<symbol *>(vec_get(fl, i));
        // Work continues on the copy for the function's own level, so both the use count tested
        // and the body walked are that copy's.
        f = symIntlevelCopy(f, f->s_levels ? f->s_levels : 1);
        if (f->s_usecount) {
            walk_usage(f);
            continue;
        }
        // Unused library functions are expected and get no message. For the rest, an inline
        // function has a message number of its own.
        if (summary_mode || (f->s_flags & SF_LIBRARY))
            continue;
        symSetMsgPosIfKnown(f);
        alert_msg(typeQualMask(f->s_type) & QUAL_INLINE ? 2053 : 520, symName(f));
    }
    if (summary_mode)
        return;
    // 17: unreferenced functions whose address is taken still get a name.
    rebuild(func_list(), true, true);
    // Counted afresh because the rebuild may have changed which calls remain in the bodies.
    count_functions();
    for (uint32_t i = 0; i < vec_size(fl); i++) {
        auto *f = static_cast<symbol *>(vec_get(fl, i));
        if (f->s_usecount || !(f->s_track & T_ADDR))
            continue;
        const char *n = symName(f);
        out_printf(";; Function %s is unused but had its address taken\n", n);
        out_printf("global %s\n", n);
        // Gives the name a value of 0, so that code which took the address still assembles
        // although the function has no body in the output.
        out_printf("%s equ 0\n", n);
    }
    // 18: object use from the initialisers; what start-up code writes.
    for (vector *list : object_lists)
        clear_counts(list);
    for (uint32_t i = 0; i < vec_size(nv_list); i++) {
        auto *s = static_cast<symbol *>(vec_get(nv_list, i));
        if (s->s_track & TR_KEEP)
            s->s_flags |= SF_WRITTEN | SF_STORED;
    }
    // Every object here counts as written, but an ordinary one does not yet count as stored.
    // Absolute, outside and kept objects get both flags, as their contents may matter beyond the
    // assignments seen.
    for (uint32_t i = 0; i < vec_size(bss_list); i++) {
        auto *s = static_cast<symbol *>(vec_get(bss_list, i));
        s->s_flags |= SF_WRITTEN;
        if ((s->s_flags & (SF_ABSOLUTE | SF_EXTERNONLY)) || (s->s_track & TR_KEEP))
            s->s_flags |= SF_STORED;
    }
    // The initialisers belong to no function, so their uses must not be credited to the last one
    // processed.
    cur_function = nullptr;
    cur_funcrec = nullptr;
    for (vector *list : {const_list, idata_list})
        for (uint32_t i = 0; i < vec_size(list); i++) {
            auto *s = static_cast<symbol *>(vec_get(list, i));
            s->s_flags |= SF_WRITTEN;
            scan_initialiser(s);
        }
    // 19: the work list.
    work_list = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(fl); i++) {
        auto *f = static_cast<symbol *>(vec_get(fl, i));
        // At this optimisation level an uncalled function is still compiled, provided that it is
        // not a library one and that neither it nor the data stack model is reentrant. Otherwise a
        // use count of 0 keeps it off the list.
        const bool kept_anyway = globopt_level == 1 && data_stack_model != STACK_REENTRANT &&
                                 !(f->s_track & TR_REENTRANT) && !(f->s_flags & SF_LIBRARY);
        if (f->s_usecount || kept_anyway)
            vec_addUnique(work_list, f);
    }
    // 20: phase 2, unused values and variables.
    wp_phase = 2;
    rebuild(work_list, false, true);
    for (vector *list : object_lists)
        dropUnusedVarsIn(list, true);
    for (uint32_t i = 0; i < vec_size(work_list); i++) {
        auto *f = static_cast<symbol *>(vec_get(work_list, i));
        dropUnusedVarsIn(f->s_paramlist, false);
        dropUnusedVarsIn(f->s_autolist, false);
    }
    // 21: phase 3, the final statements counted again.
    wp_phase = 3;
    rebuild(work_list, false, true);
    for (vector *list : object_lists)
        clear_counts(list);
    // The counts were just cleared, so they now reflect what is left in the work list's bodies
    // after the phase 2 removals.
    for (uint32_t i = 0; i < vec_size(work_list); i++)
        walk_usage(static_cast<symbol *>(vec_get(work_list, i)));
    // The constants had their counts cleared with the others but are not in this loop, so no
    // constant is dropped or has its count saved here.
    for (vector *list : {idata_list, nv_list, bss_list}) {
        dropUnusedVarsIn(list, true);
        for (uint32_t i = 0; i < vec_size(list); i++) {
            auto *s = static_cast<symbol *>(vec_get(list, i));
            symSetSavedCount(s, s->s_usecount);
        }
    }
    // 22-23: counts saved, data laid out, the frames sized, the rounds prepared.
    saveRefCounts(work_list);
    use_diagnostics = 1;
    // Moves noted so far are dropped, so that the first round answers only for its own.
    vec_clear(moved_objects);
    // Decided before the layout and the first stack allocation below, so that both already see the
    // registers as taken.
    if (reentrant_eightBytes(work_list))
        target_reserveLongTemps();
    dataLayoutAll();
    vec_destroy(pointFixSizes());
    cstackNewPass();
    allocCompiledStack();
    func_tracks.clear();
    // Covers every function and not just the work list, because a later round may bring in
    // functions that the first one did not hold.
    for (uint32_t i = 0; i < vec_size(fl); i++) {
        auto *f = static_cast<symbol *>(vec_get(fl, i));
        func_tracks[f] = f->s_track;
    }
    if (!wp_paramGrowth)
        wp_paramGrowth = VEC_CREATE();
    wp_round = 1;
    cur_intlevel = 1;
    callGraphTrace(fl);
    // 24: the allocation loop.
    if (!allocation_rounds())
        return;
    // 25: coverage probes (the tracking rounds see their statements).
    vector *probes = !summary_mode && codecov_ram ? ccovInstrument(fl) : nullptr;
    // 26-27: final output from here on; where everything went, for the debug file.
    func_tracks.clear();
    wp_phase = 6;
    use_diagnostics = 1;
    mainexit_flag = 0;
    for (uint32_t i = 0; i < vec_size(fl); i++)
        static_cast<symbol *>(vec_get(fl, i))->s_track |= TR_UNREFERENCED;
    suppress_output = 0;
    sdbPlaceSymbols(fl, object_lists, 4);
    // 28: offsets inside the blocks.
    forEachCallGraphMember(dumpauto);
    cur_intlevel = 1;
    // Errors raised up to this point stop the stage before the call lines, the data and the
    // reports are written.
    if (alert_has_errors())
        return;
    // 29-31: the linker's call graph, the data, the compiled stack.
    fncall_lines();
    cur_function = nullptr;
    emitDataAndConfig();
    // Null when fncall_lines returned early and nothing else had made the list; there is then no
    // compiled stack to write.
    if (cstack_objects)
        emitCompiledStack(cstack_objects);
    software_stack();
    // 32: the reports.
    report_data_sizes();
    if (udf_page)
        udf_symbols(fl);
    report_auto_spaces();
    report_pointers();
    reportCriticalPathSection();
    // Prints nothing itself but fills in the stack bases and depths on the symbols, so it comes
    // before the call graph and function reports.
    stack_depths();
    report_main_frame();
    reportCallGraphSections();
    report_address_spaces();
    // 33-35: each function, its HTML entry.
    funcInfoReset();
    forEachCallGraphMember(outputFuncInfo);
    if (udf_page) {
        html_heading(2, "Function Information");
        html_set_class("funcinfo");
        html_table_begin(2);
        forEachCallGraphMember(udfFunctionInfo);
        html_table_end();
        html_clear_class();
    }
    // 35: the coverage table ends the stage's output.
    cur_intlevel = 1;
    // The pointer is null when coverage was not asked for, and this test relies on vec_size taking
    // that as empty.
    if (vec_size(probes))
        ccovInfoTable(probes);
}
