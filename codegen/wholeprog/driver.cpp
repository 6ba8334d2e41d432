// The whole-program stage's driver: once every input is read it builds the
// call graph, solves the pointer-target graph, makes the per-level copies of
// functions, reports recursion and unused functions and variables, and
// prepares the work list of the functions to generate.
#include <cstring>
#include <map>

#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/datalists.h"
#include "codegen/front/exprread.h"
#include "codegen/front/main.h"
#include "codegen/front/pointgraph.h"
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
#include "support/hash.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/vector.h"

uint8_t pointGraphCompleted;

namespace {
symbol *main_sym;
vector *work_list;
std::map<const symbol *, uint64_t> func_tracks;

bool is_function(const symbol *s)
{
    ctype *t = s && s->s_type ? typeUnqual(s->s_type) : nullptr;
    return t && t->t_item == T_FTN;
}

vector *func_list(void)
{
    if (!lex_functions)
        lex_functions = VEC_CREATE();
    return lex_functions;
}

void rebuild(vector *list, bool keep_returns, bool report) { reBuild(list, keep_returns, report); }

}    // namespace

// The -Q table's arcs, made again whenever the graph is rebuilt.
void wp_extraArcs(void)
{
    if (!extracall_tab)
        return;
    hash_foreach(extracall_tab, nullptr, [](void *, void *, void *value) -> int {
        auto *e = static_cast<extracall_entry *>(value);
        symbol *callee = symFindOrAdd(e->callee);
        symbol *caller = symFindOrAdd(e->caller);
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
vector *object_lists[4];

void object_lists_set(void)
{
    object_lists[0] = idata_list;
    object_lists[1] = const_list;
    object_lists[2] = nv_list;
    object_lists[3] = bss_list;
}

void scan_initialiser(symbol *obj)
{
    for (uint32_t i = 0; i < vec_size(obj->s_initlist); i++) {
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
    const uint32_t keep = cur_intlevel;
    cur_intlevel = fn->s_levels ? fn->s_levels : 1;
    for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
        auto *t = static_cast<tnode *>(vec_get(fr->f_trees, k));
        vec_set(fr->f_trees, treeWalk(WALK_NLR, fn, t, usageVisitor, 0, 0, 0), k);
    }
    cur_intlevel = keep;
}

void indirect_targets(symbol *sym, int)
{
    if (sym->s_calls && (sym->s_calls->c_flags & CN_DATA))
        markIndirectTargets(sym);
}
}    // namespace

namespace {
void fncall_lines(void)
{
    bool nonreent = false;
    vector *fl = func_list();
    for (uint32_t i = 0; i < vec_size(fl); i++)
        nonreent = nonreent || !(static_cast<symbol *>(vec_get(fl, i))->s_track & TR_REENTRANT);
    if (!nonreent)
        return;
    vector *objects = VEC_CREATE();
    if (main_sym && emitFncalls(main_sym, objects))
        out_direct("\tFNROOT\t%s\n", main_sym->s_basename);
    for (unsigned n = 1; n <= wp_numLevels(); n++) {
        vector *roots = wp_levelRoots(n);
        bool any = false;
        for (uint32_t i = 0; i < vec_size(roots); i++) {
            auto *r = static_cast<symbol *>(vec_get(roots, i));
            if (r && emitFncalls(r, objects)) {
                out_direct("\tFNCALL\tintlevel%u,%s\n", n, symCallName(r));
                any = true;
            }
        }
        if (any)
            out_direct("\tglobal\tintlevel%u\n\tFNROOT\tintlevel%u\n", n, n);
    }
    vec_destroy(objects);
}
}    // namespace

symbol *wp_main(void) { return main_sym; }
unsigned wp_numLevels(void) { return mach_int_numLevels(); }
vector *wp_levelRoots(unsigned level) { return int_levelFuncs(level); }

uint32_t funcLevelBits(const funcrec *fn, uint32_t levels) { return fn ? uint8_t(fn->f_declared & levels) : 0; }

void markIndirectTargets(symbol *pointer)
{
    if (!pointer || !pointer->s_calls || !(pointer->s_calls->c_flags & CN_VALUSED) || !pointer->s_point ||
        !pointer->s_point->p_targets)
        return;
    vector *v = ptrset_toVector(pointer->s_point->p_targets);
    for (uint32_t i = 0; i < vec_size(v); i++) {
        symbol *t = static_cast<ptrnode *>(vec_get(v, i))->p_sym;
        if (!t || (t->s_flags & (SF_HELPER | SF_EXTERNONLY)))
            continue;
        t->s_flags |= SF_PTRREACHED;
        if (callnode *c = callGraphNode(t))
            c->c_flags |= CN_VALUSED;
    }
    vec_destroy(v);
}

void wholeProgram(void)
{
    wp_phase = 1;
    // 1-3: the roots.
    dataLayoutAll();
    object_lists_set();
    main_sym = symLookup("_main");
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
    // 4-6: the graph from the bodies and the -Q arcs.
    rebuild(func_list(), true, true);
    buildCallGraph();
    // 9: a never assigned global pointer points where start-up clearing leaves it.
    for (uint32_t i = 0; i < vec_size(bss_list); i++) {
        auto *s = static_cast<symbol *>(vec_get(bss_list, i));
        const ctype *t = typeUnqual(s->s_type);
        if (!t || t->t_item != T_PTR || s->s_ismemb || (s->s_point && !ptrset_isEmpty(s->s_point->p_targets)))
            continue;
        treeFree(buildtree(ASSIGN, nodeId(s), constOfType(0, s->s_type)));
    }
    // 10-11: the pointer graph to its fixed point, then sized.
    pointGraphSolve([] {
        reBuild(func_list(), true, true);
        });
    if (point_nodes) {
        vector *nodes = ptrset_toVector(point_nodes);
        for (uint32_t i = 0; i < vec_size(nodes); i++) {
            auto *p = static_cast<ptrnode *>(vec_get(nodes, i));
            pointFilterTargets(p, true);
            if (p->p_sym)
                symSetMsgPosIfKnown(p->p_sym);
            pointSize(p);
        }
        vec_destroy(nodes);
    }
    pointGraphCompleted = 1;
    if (point_nodes) {
        vector *nodes = ptrset_toVector(point_nodes);
        for (uint32_t i = 0; i < vec_size(nodes); i++) {
            auto *p = static_cast<ptrnode *>(vec_get(nodes, i));
            if (p->p_sym)
                symSetMsgPosIfKnown(p->p_sym);
            check_romRam(p);
        }
        vec_destroy(nodes);
    }
    rebuild(func_list(), true, true);
    // 12: a value used through a function pointer is used from its targets.
    forEachCallGraphMember(indirect_targets);
    // 13-15: reentrancy, use counts, never-called functions.
    forEachCallGraphMember(checkReentrantCall);
    count_functions();
    vector *fl = func_list();
    for (uint32_t i = 0; i < vec_size(fl); i++) {
        auto *f = static_cast<symbol *>(vec_get(fl, i));
        f = symIntlevelCopy(f, f->s_levels ? f->s_levels : 1);
        if (f->s_usecount) {
            walk_usage(f);
            continue;
        }
        if (summary_mode || (f->s_flags & SF_LIBRARY))
            continue;
        symSetMsgPosIfKnown(f);
        alert_msg(typeQualMask(f->s_type) & QUAL_INLINE ? 2053 : 520, symName(f));
    }
    if (summary_mode)
        return;
    // 17: unreferenced functions whose address is taken still get a name.
    rebuild(func_list(), true, true);
    count_functions();
    for (uint32_t i = 0; i < vec_size(fl); i++) {
        auto *f = static_cast<symbol *>(vec_get(fl, i));
        if (f->s_usecount || !(f->s_track & T_ADDR))
            continue;
        const char *n = symName(f);
        out_printf(";; Function %s is unused but had its address taken\n", n);
        out_printf("global %s\n", n);
        out_printf("%s equ 0\n", n);
    }
    // 18: object use from the initialisers.
    for (vector *list : object_lists)
        clear_counts(list);
    for (uint32_t i = 0; i < vec_size(bss_list); i++) {
        auto *s = static_cast<symbol *>(vec_get(bss_list, i));
        s->s_flags |= SF_WRITTEN;
    }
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
    for (uint32_t i = 0; i < vec_size(work_list); i++)
        walk_usage(static_cast<symbol *>(vec_get(work_list, i)));
    for (vector *list : {idata_list, nv_list, bss_list}) {
        dropUnusedVarsIn(list, true);
        for (uint32_t i = 0; i < vec_size(list); i++) {
            auto *s = static_cast<symbol *>(vec_get(list, i));
            symSetSavedCount(s, s->s_usecount);
        }
    }
    // 22-23: counts saved, data laid out, the rounds prepared.
    saveRefCounts(work_list);
    use_diagnostics = 1;
    dataLayoutAll();
    vec_destroy(pointFixSizes());
    func_tracks.clear();
    for (uint32_t i = 0; i < vec_size(fl); i++) {
        auto *f = static_cast<symbol *>(vec_get(fl, i));
        func_tracks[f] = f->s_track;
    }
    wp_round = 1;
    cur_intlevel = 1;
    callGraphTrace(fl);
    // 27: where everything went, for the debug file.
    wp_phase = 6;
    sdbPlaceSymbols(fl, object_lists, 4);
    forEachCallGraphMember([](symbol *s, int) { s->s_track &= ~uint64_t(TR_UNREFERENCED); });
    // 29: the linker's call graph.
    fncall_lines();
    // 32: the call-graph reports.
    reportCriticalPathSection();
    reportCallGraphSections();
    // 33-35: each function, its HTML entry, the coverage table last.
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
    cur_intlevel = 1;
}
