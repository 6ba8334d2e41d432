// The call-graph reports at the end of the assembly output (";!" comment
// lines that IDE tools read), the FNCALL lines for the linker's stack
// analysis, and a function's entry in the HTML information file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/typeprint.h"
#include "codegen/front/wholeprog.h"
#include "codegen/front/types.h"
#include "codegen/select/outbuf.h"
#include "codegen/wholeprog/reports.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/bitset.h"
#include "support/dag.h"
#include "support/html.h"
#include "support/stringcache.h"
#include "support/vector.h"

namespace {
// Set when reportCriticalPaths prints a heading and cleared by the first path line under it. The
// next heading, or the end of the section, turns a flag still set into a "None." line, so it has
// to survive from one callback to the next.
bool pending_none;
uint32_t running_max = 0xFFFFFFFFu;    // all ones: no root has finished yet
// One index serves two lists: it picks the entry of cstack_spaces being reported and the matching
// block in each function's c_usage.
uint32_t report_space;

const char RULE[] =
    ";! ---------------------------------------------------------------------------------\n";

symbol *sym_of(const dag_node *n) { return static_cast<symbol *>(n->data); }

// Gives null when a link on the way is missing; callers pass the result straight to vec_size and
// so loop zero times.
vector *arcs_of(const symbol *s) { return s && s->s_calls && s->s_calls->c_node ? s->s_calls->c_node->arcs : nullptr; }

dag_arc *arc_at(vector *arcs, uint32_t i) { return static_cast<dag_arc *>(vec_get(arcs, i)); }

// An arc holds the stored symbol, and the reports want its copy for the level being walked. Code
// that needs the stored symbol's own flags reads a->target through sym_of instead.
symbol *target_of(const dag_arc *a, uint32_t levels) { return symIntlevelCopy(sym_of(a->target), levels); }

// A symbol without call information yields 0, so flag tests on it simply fail.
uint16_t call_flags(const symbol *s) { return s && s->s_calls ? s->s_calls->c_flags : 0; }

bool is_fn(const symbol *s) { return call_flags(s) & CN_FUNCTION; }

bool left_out(const symbol *s) { return s->s_track & (TR_EXCLUDED | TR_UNREFERENCED); }

// Both bits have to be set; one alone does not make a function absolute.
bool absolute(const symbol *s) { return (s->s_flags & (SF_ABSOLUTE | SF_EXTERNONLY)) == (SF_ABSOLUTE | SF_EXTERNONLY); }

// A function's own level setting wins; zero falls back to the level of the current walk.
uint32_t levels_of(const symbol *s) { return s->s_levels ? s->s_levels : cur_walklevel; }

// An index past the end gives null, so a function with no block for this space needs no separate
// check.
autoblock *usage_at(const symbol *s, uint32_t i)
{
    vector *u = s && s->s_calls ? s->s_calls->c_usage : nullptr;
    return i < vec_size(u) ? static_cast<autoblock *>(vec_get(u, i)) : nullptr;
}

uint32_t used_of(const autoblock *u) { return u->u_temps + u->u_vars + u->u_params; }

const char *space_name(const varspace *v) { return v && v->v_name ? v->v_name : ""; }

uint32_t sum_autos(const symbol *f)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < vec_size(f->s_autolist); i++)
        n += typeSize(static_cast<symbol *>(vec_get(f->s_autolist, i))->s_type);
    return n;
}

// "name(callname)", or the one name when they agree.
const char *both_names(const symbol *f)
{
    // A missing call name is treated like an equal one: the base name stands alone.
    const char *call = symCallName(f);
    if (call && std::strcmp(call, f->s_basename) != 0)
        return sc_printf("%s(%s)", f->s_basename, call);
    return f->s_basename;
}
}    // namespace

// Has to run before each walk. It also drops a "None." still owed, so the caller prints that
// first, as reportCriticalPathSection does.
void reportsReset(uint32_t space_index)
{
    pending_none = false;
    running_max = 0xFFFFFFFFu;
    report_space = space_index;
}

bool reportPendingNone(void) { return pending_none; }
uint32_t reportMaxDepth(void) { return running_max; }

// Called once per function in walk order. The first member of each root closes the previous root's
// list and opens a new heading.
void reportCriticalPaths(symbol *f, int)
{
    autoblock *r = usage_at(f, report_space);
    if (cgFirstMember()) {
        if (pending_none)
            out_direct(";!    None.\n");
        symbol *root = cgWalkRoot();
        out_direct(";!\n;!Critical Paths under %s in %s\n;!\n", root ? root->s_basename : f->s_basename,
                   r ? space_name(r->u_space) : "");
        pending_none = true;
    }
    // This test comes after the heading, so a root with no block in this space still gets its
    // heading.
    if (!r)
        return;
    vector *arcs = arcs_of(f);
    for (uint32_t i = 0; i < vec_size(arcs); i++) {
        symbol *t = target_of(arc_at(arcs, i), levels_of(f));
        if (call_flags(t) & CN_DATA)
            continue;
        autoblock *tr = usage_at(t, report_space);
        // A callee is on the critical path when its block ends exactly where the caller's begins.
        // With the caller's base at 12, a callee at base 8 using 4 bytes is printed; one at base 5
        // using 4 ends at 9 and did not fix the caller's base. Callees that use nothing are
        // skipped.
        if (tr && used_of(tr) && used_of(tr) + tr->u_base == r->u_base) {
            out_direct(";!    %s->%s\n", f->s_basename, t->s_basename);
            pending_none = false;
        }
    }
}

void reportCallGraphTable(symbol *f, int)
{
    if (cgFirstMember()) {
        // The depth printed here belongs to the root just finished, which is why running_max is
        // reset only afterwards. All ones means there was no earlier root.
        if (running_max != 0xFFFFFFFFu && (data_stack_model & STACK_COMPILED))
            out_direct("%s;! Estimated maximum stack depth %d\n", RULE, int(running_max));
        running_max = 0;
        out_direct("%s;! (Depth) Function   \t        Calls       Base Space   Used Autos Params    Refs\n", RULE);
    }
    // Functions dropped here return before running_max is touched, so their depth does not count.
    if (left_out(f) || absolute(f))
        return;
    out_direct("%s", RULE);
    const uint32_t depth = f->s_hwdepth;
    running_max = std::max(running_max, depth);
    char line[512];
    int n = std::snprintf(line, sizeof line, ";! (%u) %s", depth, both_names(f));
    if (n < 0)
        n = 0;
    // Pads the name to column 58: a 20-character line gets 38 blanks, a line of 58 or more gets
    // none.
    out_direct("%s%*s", line, n < 58 ? 58 - n : 0, "");
    const unsigned long long autos = f->s_tempsize + f->s_savesize + sum_autos(f);
    const unsigned long long params = f->s_parsize + f->s_parsavesize;
    // With s_tempsize 2, s_savesize 1, autos of 5 bytes and s_parsize 4, the columns read 12, 8
    // and 4.
    out_direct("%4llu %5llu %6llu %7u\n", autos + params, autos, params, f->s_calls ? f->s_calls->c_refs : 0);
    vector *usage = f->s_calls ? f->s_calls->c_usage : nullptr;
    for (uint32_t i = 0; i < vec_size(usage); i++) {
        auto *u = static_cast<autoblock *>(vec_get(usage, i));
        if (!u->u_temps && !u->u_vars && !u->u_params)
            continue;
        out_direct(";!%43s%4u %-7.7s %4u %5u %6u\n", "", u->u_base, space_name(u->u_space), used_of(u),
                   u->u_temps + u->u_vars, u->u_params);
    }
    vector *arcs = arcs_of(f);
    for (uint32_t i = 0; i < vec_size(arcs); i++) {
        dag_arc *a = arc_at(arcs, i);
        if (a->kind != ARC_CALL && a->kind != ARC_ARG)
            continue;
        symbol *t = target_of(a, cur_walklevel);
        if (!is_fn(t) || absolute(t) || left_out(t))
            continue;
        out_direct(a->kind == ARC_ARG ? ";!%36.36s (ARG)%s\n" : ";!%36.36s%s\n", t->s_basename,
                   (a->flags & 1) ? " *" : "");
    }
}

// Prints one function and recurses into its call and argument arcs, two columns deeper per level.
// CN_VISITING marks the functions on the current path, so recursion ends: for A calling B calling
// A, the second A is not printed.
void reportCallTree(symbol *f, int depth, bool arg, bool through_pointer)
{
    if (!f->s_calls || (f->s_calls->c_flags & CN_VISITING))
        return;
    f->s_calls->c_flags |= CN_VISITING;
    out_direct(";! %*s%s", 2 * depth, "", both_names(f));
    if (depth == 0)
        out_direct(" (ROOT)%s\n", through_pointer ? " *" : "");
    else
        out_direct("%s%s\n", arg ? " (ARG)" : "", through_pointer ? " *" : "");
    vector *arcs = arcs_of(f);
    for (uint32_t i = 0; i < vec_size(arcs); i++) {
        dag_arc *a = arc_at(arcs, i);
        if (a->kind != ARC_CALL && a->kind != ARC_ARG)
            continue;
        symbol *t = target_of(a, levels_of(f));
        // Data nodes are followed too, unlike in the table, where only functions are listed.
        if (!(call_flags(t) & (CN_FUNCTION | CN_DATA)) || left_out(t))
            continue;
        reportCallTree(t, depth + 1, a->kind == ARC_ARG, a->flags & 1);
    }
    // Clearing the mark on the way out lets the same function appear again under another caller.
    // Any new return between setting and clearing would hide it from later trees.
    f->s_calls->c_flags &= uint16_t(~CN_VISITING);
}

void reportCallGraphGraphs(symbol *f, int)
{
    // One call per root is enough, since the tree below the first member is printed recursively.
    if (!cgFirstMember())
        return;
    reportCallTree(f, 0, false, false);
    out_direct(";!\n");
}

// Writes the FNCALL lines for what the root reaches over call arcs and gathers the storage symbols
// of those functions into objects, which may be null. Returns true once at least one reached
// symbol was not skipped, even if no line was written.
bool emitFncalls(symbol *root, vector *objects)
{
    if (!root || !root->s_calls)
        return false;
    const uint32_t levels = root->s_levels ? root->s_levels : 1;
    bool any = false;
    vector *walk = dag_reachable(root->s_calls->c_node, 1, ARC_CALL);
    for (uint32_t i = 0; i < vec_size(walk); i++) {
        symbol *m = symIntlevelCopy(sym_of(static_cast<dag_node *>(vec_get(walk, i))), levels);
        if (!m->s_calls || left_out(m) || (m->s_flags & SF_OUTSIDESTACK))
            continue;
        any = true;
        // Data nodes write no FNCALL lines, but their autos and parameters are still collected
        // below.
        if (!(m->s_calls->c_flags & CN_DATA)) {
            vector *arcs = arcs_of(m);
            for (uint32_t k = 0; k < vec_size(arcs); k++) {
                dag_arc *a = arc_at(arcs, k);
                symbol *stored = sym_of(a->target);
                // The exclusion flag is read from the stored symbol, before it is replaced by its
                // level copy for the name.
                if (a->kind != ARC_CALL || !is_fn(stored) || (stored->s_track & TR_EXCLUDED))
                    continue;
                const char *callee = symCallName(symIntlevelCopy(stored, levels));
                if (std::strcmp(callee, "Fake") != 0)
                    out_direct("\tFNCALL\t%s,%s\n", symCallName(m), callee);
            }
        }
        // The FNCALL lines of such a function are already out; only its storage is kept from
        // objects.
        if (m->s_track & TR_REENTRANT)
            continue;
        // Takes only symbols that have a space, and adds each once even if several functions share
        // it.
        auto keep = [&](symbol *s) {
            if (s && s->s_space && objects)
                vec_addUnique(objects, s);
        };
        for (uint32_t k = 0; k < vec_size(m->s_autolist); k++)
            keep(static_cast<symbol *>(vec_get(m->s_autolist, k)));
        for (uint32_t k = 0; k < vec_size(m->s_paramlist); k++)
            keep(static_cast<symbol *>(vec_get(m->s_paramlist, k)));
        if (is_fn(m)) {
            keep(symRetval(m));
            keep(symAutoBase(m));
        }
    }
    vec_destroy(walk);
    return any;
}

// Sort order for a vector of symbol pointers, hence the double indirection: functions first, then
// file name without regard to case, line and serial. The serial separates symbols declared on the
// same line.
int cmpSymSourceOrder(const void *a, const void *b)
{
    const symbol *x = *static_cast<symbol *const *>(a), *y = *static_cast<symbol *const *>(b);
    // The type is checked as well, so a function without call information still sorts among the
    // functions.
    const bool fx = is_fn(x) || (x->s_type && typeUnqual(x->s_type) && typeUnqual(x->s_type)->t_item == T_FTN);
    const bool fy = is_fn(y) || (y->s_type && typeUnqual(y->s_type) && typeUnqual(y->s_type)->t_item == T_FTN);
    if (fx != fy)
        return fx ? -1 : 1;
    const int c = strcasecmp(x->s_filename ? x->s_filename : "", y->s_filename ? y->s_filename : "");
    if (c)
        return c < 0 ? -1 : 1;
    if (x->s_line != y->s_line)
        return x->s_line < y->s_line ? -1 : 1;
    if (x->s_serial != y->s_serial)
        return x->s_serial < y->s_serial ? -1 : 1;
    return 0;
}

namespace {
// Drops the first character, so "_count" gives "count"; a missing or empty name gives an empty
// string.
const char *lex_tail(const symbol *s) { return s->s_lexname && s->s_lexname[0] ? s->s_lexname + 1 : ""; }

void udf_regs(const symbol *f)
{
    bool first = true;
    const bitset *regs = funcUsedRegs(f);
    // Register 0 is passed over and 98 is the last one looked at. A null set skips the loop,
    // leaving first true, and prints "None".
    for (uint32_t r = 1; regs && r < 99; r++)
            if (bitset_contains(regs, r)) {
                html_printf(first ? "%s" : ", %s", reg_name(r));
                first = false;
            }
    if (first)
        html_printf("None\n");
}
}    // namespace

void udfFunctionInfo(symbol *f, int)
{
    if (!udf_page || !f)
        return;
    html_cell("<code>%s</code>", html_escape(symName(f)));
    html_cell("%s", "");
    html_heading(4, "Parameters");
    if (vec_size(f->s_paramlist)) {
        html_table_begin(4);
        html_cell("<b>Name</b>");
        html_cell("<b>Size</b>");
        html_cell("<b>Reg/space</b>");
        html_cell("<b>Type</b>");
        for (uint32_t i = 0; i < vec_size(f->s_paramlist); i++) {
            auto *p = static_cast<symbol *>(vec_get(f->s_paramlist, i));
            html_cell("<code>%s</code>", html_escape(lex_tail(p)));
            html_cell("%lu", static_cast<unsigned long>(typeSize(p->s_type)));
            // A nonzero s_passreg means the parameter arrives in a register. Otherwise its offset
            // is shown as a signed 16-bit number, so 0xFFFE appears as -2.
            if (p->s_passreg)
                html_cell("%s", reg_name(p->s_passreg));
            else
                html_cell("%d[%s] ", int(int16_t(p->s_offset)), space_name(p->s_space));
            html_cell("%s", html_escape(typeToString(p->s_type)));
        }
        html_table_end();
    } else {
        html_printf("<br>\nNone");
    }
    html_heading(4, "Auto variables");
    // The table is opened by the first auto that is not a helper. A function with helpers only
    // thus shows "None" instead of an empty table.
    bool opened = false;
    for (uint32_t i = 0; i < vec_size(f->s_autolist); i++) {
        auto *a = static_cast<symbol *>(vec_get(f->s_autolist, i));
        if (a->s_flags & SF_HELPER)
            continue;
        if (!opened) {
            html_table_begin(4);
            html_cell("<b>Name</b>");
            html_cell("<b>Size</b>");
            html_cell("<b>Reg/space</b>");
            html_cell("<b>Type</b>");
            opened = true;
        }
        html_cell("<code>%s</code>", html_escape(lex_tail(a)));
        html_cell("%lu ", static_cast<unsigned long>(typeSize(a->s_type)));
        // TR_STORAGE decides between a memory offset and a register name.
        if (a->s_track & TR_STORAGE)
            html_cell("%d[%s] ", int(int16_t(a->s_offset)), space_name(a->s_space));
        else
            html_cell("%s", reg_name(a->s_reg));
        html_cell("%s", html_escape(typeToString(a->s_type)));
    }
    if (opened)
        html_table_end();
    else
        html_printf("None");
    html_heading(4, "Return value");
    uint32_t rsize = 0;
    // A null return type is printed as "void".
    ctype *rt = funcReturnType(f, &rsize);
    html_printf("type: %s\n", rt ? html_escape(typeToString(rt)) : "void");
    html_printf("size: %ld\n", long(rsize));
    html_heading(4, "Registers used");
    udf_regs(f);
}

void reportCriticalPathSection(void)
{
    for (uint32_t i = 0; i < vec_size(cstack_spaces); i++) {
        reportsReset(i);
        forEachCallGraphFunc(reportCriticalPaths);
        // No further heading follows the last root of a space, so its "None." has to be printed
        // here, before the next reset clears the flag.
        if (pending_none)
            out_direct(";!    None.\n");
    }
    out_direct("\n");
}

void reportCallGraphSections(void)
{
    // The reset puts running_max back to all ones, which keeps the first table heading from
    // printing a depth for a root that does not exist.
    reportsReset(0);
    out_direct(";!\n;!Call Graph Tables:\n;!\n");
    forEachCallGraphFunc(reportCallGraphTable);
    // The table prints a root's depth only when the next root starts, so the last one is printed
    // here.
    out_direct("%s;! Estimated maximum stack depth %d\n%s", RULE, int(running_max), RULE);
    out_direct(";!\n;! Call Graph Graphs:\n;!\n");
    forEachCallGraphFunc(reportCallGraphGraphs);
}

// Merges the functions and the given lists into one vector, sorts it and passes the symbols to
// sdbVarPlaced in that order. The merged vector is temporary; the symbols stay with their owners.
void sdbPlaceSymbols(vector *functions, vector *const *lists, unsigned count)
{
    vector *all = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(functions); i++) {
        auto *f = static_cast<symbol *>(vec_get(functions, i));
        // left_out() holds for these functions from here on, so a call-graph report run while the
        // flag is set would omit them.
        f->s_track |= TR_UNREFERENCED;
        vec_append(all, f);
    }
    for (unsigned k = 0; k < count; k++)
        for (uint32_t i = 0; i < vec_size(lists[k]); i++)
            vec_append(all, vec_get(lists[k], i));
    vec_sort(all, cmpSymSourceOrder);
    suppress_output = 0;
    for (uint32_t i = 0; i < vec_size(all); i++) {
        auto *s = static_cast<symbol *>(vec_get(all, i));
        // Statics declared inside a block reach the writer with their function.
        if (s->s_level > 1 && (s->s_storage & 0x5))
            continue;
        // Set before the writer is called, so a function is written with itself as current.
        // Functions sort first, so the variables after them are written with the last function
        // still current.
        if (is_fn(s) || (s->s_type && typeUnqual(s->s_type) && typeUnqual(s->s_type)->t_item == T_FTN))
            cur_function = s;
        sdbVarPlaced(s);
    }
    vec_destroy(all);
}

#ifdef CG_ZIM18
// The high-end build has no basic blocks yet: nothing to instrument.
vector *ccovInstrument(vector *) { return nullptr; }
void ccovInfoTable(vector *) {}
#endif
