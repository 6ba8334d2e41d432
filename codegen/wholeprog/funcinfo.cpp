// The information block of each function (a comment block before its code
// that describes its parameters, autos, return value, registers, data sizes
// and callers), copied byte for byte to the "funcdat=" file.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/wholeprog.h"
#include "codegen/front/typeprint.h"
#include "codegen/front/types.h"
#include "codegen/select/outbuf.h"
#include "codegen/wholeprog/reports.h"
#include "codegen/wholeprog/wholeprog_int.h"
#ifndef CG_ZIM18
#include "codegen/zim/psect.h"
#endif
#include "support/bitset.h"
#include "support/dag.h"
#include "support/hash.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/vector.h"

// The formatted text goes to the assembly output and, when funcdat_file is open, to that file as
// well, which keeps the two copies identical. Lines meant for the assembler alone, such as the
// global directives in outputFuncInfo, use out_direct instead.
void infoPrintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const char *text = sc_vprintf(fmt, ap);
    va_end(ap);
    // The text is passed as an argument and not as the format: it is already expanded, and a %
    // from a file name would be read as a conversion a second time.
    out_direct("%s", text);
    if (funcdat_file)
        std::fputs(text, funcdat_file);
}

namespace {
bool reentrant(const symbol *f) { return f->s_track & TR_REENTRANT; }

const char *space_name(const varspace *v) { return v && v->v_name ? v->v_name : ""; }

// Drops the first character of the name, whatever it is, so "_count" gives "count". A null or
// empty name gives "", and the test of the first character keeps the +1 inside the string.
const char *lex_tail(const symbol *s) { return s->s_lexname && s->s_lexname[0] ? s->s_lexname + 1 : ""; }

// In a reentrant function the location is [STACK] with or without a space, since there is no fixed
// address to show. Otherwise a variable with a space shows its offset as a signed 16-bit number
// (0xFFFE prints as -2) and up to six characters of the space's name. The caller supplies
// no_storage because the parameter and auto columns pad it differently.
void memory_location(const symbol *f, const symbol *v, const char *no_storage)
{
    if (!v->s_space)
        infoPrintf("%s", reentrant(f) ? " [STACK] " : no_storage);
    else if (!reentrant(f))
        infoPrintf(" %3d[%-6.6s] ", int(int16_t(v->s_offset)), space_name(v->s_space));
    else
        infoPrintf(" [STACK] ");
}

void pointer_targets(const symbol *v)
{
    if (!typeIsPtrThroughArrays(v->s_type) || !v->s_point || !v->s_point->p_targets)
        return;
    // The vector is a temporary list made from the set, destroyed below; the set itself stays with
    // the variable.
    vector *targets = ptrset_toVector(v->s_point->p_targets);
    for (uint32_t i = 0; i < vec_size(targets); i++) {
        const symbol *t = static_cast<ptrnode *>(vec_get(targets, i))->p_sym;
        // Four targets go on a line: a list of six breaks before targets 0 and 4.
        if (i % 4 == 0)
            infoPrintf("\n;;\t\t -> ");
        infoPrintf("%s(%u), ", t ? symName(t) : "", t ? typeSize(t->s_type) : 0);
    }
    vec_destroy(targets);
}

// A parameter passed in a register and an auto without TR_STORAGE show a register; the others go
// to memory_location. optimiseFunction sets TR_STORAGE on the autos in use, so this column depends
// on its having run.
void variable_line(const symbol *f, const symbol *v, bool is_param)
{
    infoPrintf(";;  %-12.12s ", lex_tail(v));
    infoPrintf("%4u ", typeSize(v->s_type));
    if (is_param && v->s_passreg)
        infoPrintf("   %-9.7s", reg_name(v->s_passreg));
    else if (!is_param && !(v->s_track & TR_STORAGE))
        infoPrintf("   %-9.7s", reg_name(v->s_reg));
    else
        memory_location(f, v, is_param ? "(no storage) " : " (no storage) ");
    infoPrintf("%.24s", typeToString(v->s_type));
    pointer_targets(v);
    infoPrintf("\n");
}

// The two flags SF_ABSOLUTE and SF_EXTERNONLY hide a callee only when both are set; one of them
// alone leaves it listed.
bool callee_listed(const symbol *t)
{
    return t && t->s_calls && (t->s_calls->c_flags & CN_FUNCTION) &&
           (t->s_flags & (SF_ABSOLUTE | SF_EXTERNONLY)) != (SF_ABSOLUTE | SF_EXTERNONLY) &&
           !(t->s_track & (TR_EXCLUDED | TR_UNREFERENCED));
}

// Returns the lowest level whose root list holds the function. Levels count from 1, which leaves 0
// free to mean that it is no root.
unsigned root_level(const symbol *f)
{
    for (unsigned n = 1; n <= wp_numLevels(); n++) {
        vector *roots = wp_levelRoots(n);
        if (vec_indexOf(roots, f) != 0xFFFFFFFFu)
            return n;
    }
    return 0;
}

}    // namespace

const bitset *funcUsedRegs(const symbol *f) { return f->s_regs; }

// The type is returned even when it is void, so a caller must test the size, not the pointer, to
// learn that nothing comes back. A null result means there is no function type or no type below
// it, and the size is 0 then too.
ctype *funcReturnType(const symbol *f, uint32_t *size)
{
    ctype *ft = f->s_type ? typeUnqual(f->s_type) : nullptr;
    ctype *rt = ft ? ft->t_sub : nullptr;
    // void is a one-byte basic type elsewhere (pointer arithmetic); nothing
    // comes back from it.
    const bool is_void = !rt || typeUnqual(rt) == type_void ||
                         (typeUnqual(rt)->t_name && std::strcmp(typeUnqual(rt)->t_name, "v") == 0);
    *size = is_void ? 0 : typeSize(rt);
    return rt;
}

// A null bits leaves out the section on tracked objects; the rest is printed from what earlier
// passes stored in the symbol and its call node.
void funcInfoBlock(symbol *f, const funcinfo_bits *bits)
{
    infoPrintf("\n;; *************** function %s *****************\n", f->s_basename);
    infoPrintf(";; Defined at:\n;;\t\tline %u in file \"%s\"\n", f->s_line, f->s_filename ? f->s_filename : "");
    infoPrintf(";; Parameters:    Size  Location     Type\n");
    if (!vec_size(f->s_paramlist))
        infoPrintf(";;\t\tNone\n");
    for (uint32_t i = 0; i < vec_size(f->s_paramlist); i++)
        variable_line(f, static_cast<symbol *>(vec_get(f->s_paramlist, i)), true);
    infoPrintf(";; Auto vars:     Size  Location     Type\n");
    // A flag and not the length of the list decides on "None", because a list that holds nothing
    // but SF_HELPER symbols prints no line.
    bool any_auto = false;
    for (uint32_t i = 0; i < vec_size(f->s_autolist); i++) {
        auto *a = static_cast<symbol *>(vec_get(f->s_autolist, i));
        if (a->s_flags & SF_HELPER)
            continue;
        variable_line(f, a, false);
        any_auto = true;
    }
    if (!any_auto)
        infoPrintf(";;\t\tNone\n");

    infoPrintf(";; Return value:  Size  Location     Type\n");
    // A size of 0 covers both void and a missing type. Otherwise the value is shown in the
    // register func_retInW names, at the function's own offset in its space, or on the stack for a
    // reentrant function, tested in that order.
    uint32_t rsize = 0;
    ctype *rt = funcReturnType(f, &rsize);
    const char *rtext = rt ? typeToString(rt) : "void";
    if (!rsize)
        infoPrintf(";;\t\tNone               void\n");
    else if (uint32_t reg = func_retInW(f))
        infoPrintf(";;                  %u    %-9.7s %.24s\n", rsize, reg_name(reg), rtext);
    else if (!reentrant(f))
        infoPrintf(";;                  %u  %3d[%-6.6s] %.24s\n", rsize, int(int16_t(f->s_offset)),
                   f->s_space ? space_name(f->s_space) : "None", rtext);
    else
        infoPrintf(";;                  %u  [STACK] %.24s\n", rsize, rtext);

    infoPrintf(";; Registers used:\n");
    const bitset *regs = funcUsedRegs(f);
    bool first = true;
    // Numbering starts at 1 because register number 0 stands for no register in this code. The
    // flag picks the indented start for the first name and a comma for later ones; if it is still
    // set afterwards, nothing was printed.
    for (uint32_t r = 1; regs && r < 99; r++)
        if (bitset_contains(regs, r)) {
            infoPrintf(first ? ";;\t\t%s" : ", %s", reg_name(r));
            first = false;
        }
    infoPrintf(first ? ";;\t\tNone\n" : "\n");

    if (bits) {
        // On exit: bits known on entry and untouched keep their entry value;
        // the rest are what the exit state knows.
        const uint64_t eu = bits->entry_known & bits->unchanged;
        // With entry_known F, unchanged 3, entry_value 5, exit_known C and exit_value 8, eu is 3
        // and known is F. The value is 1 from the entry and 8 from the exit, so the line shows
        // F/9.
        const uint64_t known = eu | bits->exit_known;
        // Where both sources know a bit, the entry value wins, because the bit was not touched.
        // The last term can set only bits outside the known mask.
        const uint64_t value = (bits->entry_value & eu) | (bits->exit_value & bits->exit_known & ~eu) |
                               (bits->unchanged & bits->entry_value & ~eu & ~bits->exit_known);
        infoPrintf(";; Tracked objects:\n;;\t\tOn entry : %llX/%llX", static_cast<unsigned long long>(bits->entry_known),
                   static_cast<unsigned long long>(bits->entry_value));
        infoPrintf("\n;;\t\tOn exit  : %llX/%llX", static_cast<unsigned long long>(known),
                   static_cast<unsigned long long>(value));
        // The second number is a constant 0 that keeps the two-number shape of the lines above.
        infoPrintf("\n;;\t\tUnchanged: %llX/%llX\n", static_cast<unsigned long long>(bits->unchanged & bits->interest),
                   0ull);
    }

    vector *usage = f->s_calls ? f->s_calls->c_usage : nullptr;
    if (vec_size(usage)) {
        // Prints one line of the table, one column for each space. A space with 2 parameter bytes,
        // 3 variable bytes and 1 temporary byte shows 2, 3 and 1, then 6 in the totals line.
        auto row = [&](const char *title, uint32_t which) {
            infoPrintf("%s", title);
            for (uint32_t i = 0; i < vec_size(usage); i++) {
                auto *u = static_cast<autoblock *>(vec_get(usage, i));
                const uint32_t n = which == 0 ? u->u_params
                                   : which == 1 ? u->u_vars
                                   : which == 2 ? u->u_temps
                                                : u->u_params + u->u_vars + u->u_temps;
                infoPrintf("%8u", n);
            }
        };
        // The names are cut and padded to eight characters so that they stand over the eight-wide
        // numbers of the rows.
        infoPrintf(";; Data sizes:   ");
        for (uint32_t i = 0; i < vec_size(usage); i++)
            infoPrintf("%8.8s", space_name(static_cast<autoblock *>(vec_get(usage, i))->u_space));
        row("\n;;      Params:  ", 0);
        row("\n;;      Locals:  ", 1);
        row("\n;;      Temps:   ", 2);
        row("\n;;      Totals:  ", 3);
        uint32_t total = 0;
        for (uint32_t i = 0; i < vec_size(usage); i++) {
            auto *u = static_cast<autoblock *>(vec_get(usage, i));
            total += u->u_params + u->u_vars + u->u_temps;
        }
        infoPrintf("\n;;Total ram usage: %8u bytes\n", total);
    }
    if (f->s_hwused)
        infoPrintf(";; Hardware stack levels used: %4u\n", f->s_hwused);
    if (f->s_hwbelow)
        infoPrintf(";; Hardware stack levels required when called: %4u\n", f->s_hwbelow);

    infoPrintf(";; This function calls:\n");
    bool calls = false;
    vector *arcs = f->s_calls && f->s_calls->c_node ? f->s_calls->c_node->arcs : nullptr;
    const uint32_t levels = f->s_levels ? f->s_levels : 1;
    for (uint32_t i = 0; i < vec_size(arcs); i++) {
        auto *a = static_cast<dag_arc *>(vec_get(arcs, i));
        if (a->kind != ARC_CALL)
            continue;
        // The arc leads to a symbol that may have copies per interrupt level, so the copy that
        // fits this function's levels is the one tested and named. A level mask of 0 counts as 1,
        // as in optimiseFunction.
        symbol *t = symIntlevelCopy(static_cast<symbol *>(a->target->data), levels);
        if (!callee_listed(t))
            continue;
        infoPrintf(";;\t\t%s\n", t->s_basename);
        calls = true;
    }
    if (!calls)
        infoPrintf(";;\t\tNothing\n");

    infoPrintf(";; This function is called by:\n");
    vector *callers = f->s_usedby;
    for (uint32_t i = 0; i < vec_size(callers); i++) {
        auto *c = static_cast<symbol *>(vec_get(callers, i));
        // A function that calls itself is not named as its own caller; recursion is reported in
        // the line on the model below.
        if (c != f)
            infoPrintf(";;\t\t%s\n", c->s_basename);
    }
    if (!vec_size(callers)) {
        if (f == wp_main())
            infoPrintf(";;\t\tStartup code after reset\n");
        else if (unsigned n = root_level(f))
            infoPrintf(";;\t\tInterrupt level %u\n", n);
    }
    if (reentrant(f) || (f->s_track & TR_RECURSIVE))
        infoPrintf(";; This function uses a reentrant model%s\n", (f->s_track & TR_RECURSIVE) ? " (it is recursive)" : "");
    else
        infoPrintf(";; This function uses a non-reentrant model\n");
    infoPrintf(";;\n");
}

namespace {
// The levels each function has been written for.
std::unordered_map<const symbol *, uint32_t> output_levels;

// The position of the highest set bit: masks 1, 2 and 4 give 0, 1 and 2. A mask of 0 also gives 0.
unsigned level_number(uint32_t mask)
{
    unsigned n = 0;
    while (mask > 1) {
        mask >>= 1;
        n++;
    }
    return n;
}

#ifdef CG_ZIM18
// The high-end psects are not built yet: the code stays where it is.
void select_text(symbol *) {}
#else
void select_text(symbol *f) { psect_chooseKind(f, PK_TEXT); }
#endif

// Turns the success flag into the pointer-or-null form funcInfoBlock takes. The result is the
// caller's own buffer, so it lives no longer than that.
funcinfo_bits *bits_of(symbol *f, funcinfo_bits *out)
{
    return funcTrackedBits(f, out) ? out : nullptr;
}
}    // namespace

// Functions marked as written are passed over by outputFuncInfo, so the marks must go before a new
// round of output.
void funcInfoReset(void) { output_levels.clear(); }

// Writes one function for the interrupt level in cur_walklevel. The early returns let it be asked
// for repeatedly, by a walk or through a partner, without its code appearing twice for a level.
void outputFuncInfo(symbol *f, int)
{
    const uint32_t level = cur_walklevel;
    // 1-2: a reentrant function once; a copy stands in for its original.
    if (reentrant(f) && output_levels.count(f) && output_levels[f])
        return;
    if (f->s_func && funcNeedsLevelCopy(f, level) && funcLevelBits(f->s_func, level))
        return;
    if (f->s_ointlevel && f->s_ointlevel != level && asmref_tab && hash_haskey(asmref_tab, symCallName(f)))
        return;
    // 3: the interrupt levels that reach a shared function.
    if (!reentrant(f)) {
        // For level mask 4, n is 2: k = 1 tests bit 1 of s_levels and k = 2 tests bit 0. Only
        // levels below the current one are looked at, and interrupt routines get no such line.
        const unsigned n = level_number(level);
        for (unsigned k = 1; k <= n; k++)
            if ((f->s_levels & (1u << (n - k))) && !int_isISR(f))
                out_direct("\tglobal\tintlevel%u\n", k);
    }
    // 4: hand-written (excluded) functions have no code here; one taking
    // variable arguments has, like any other.
    uint32_t &done = output_levels[f];
    // Looking the function up has created an entry of 0 if there was none, which counts as not
    // written. That is why the test for reentrant functions above checks the value as well as the
    // presence.
    if ((done & level) || (f->s_track & TR_EXCLUDED) || !f->s_calls ||
        !(f->s_calls->c_flags & CN_FUNCTION))
        return;
    // The mark is set before the partners are written: a partner that lists this function in turn
    // would otherwise call back here without end.
    done |= level;
    // 5: declarations, then the functions that share its pointer's calls.
    if ((f->s_flags & SF_ASMROUTINE) == SF_ASMROUTINE)
        return;
    emit_globalSym(f);
    if (f->s_partners) {
        vector *siblings = ptrset_toVector(f->s_partners);
        for (uint32_t i = 0; i < vec_size(siblings); i++) {
            auto *g = reinterpret_cast<symbol *>(vec_get(siblings, i));
            if (g != f && !(g->s_track & TR_UNREFERENCED))
                outputFuncInfo(g, 0);
        }
        vec_destroy(siblings);
    }
    // A function renamed for its callers is known by that name as well.
    if (std::strcmp(symCallName(f), f->s_basename) != 0) {
        symEnsureFrameSyms(f);
        out_direct("\tglobal\t%s\n", symCallName(f));
    }
    // 6-7
    cur_function = f;
    funcrec *fr = f->s_func;
    if (!fr)
        return;
    // callee_listed tests this flag too, so a function written here can appear in the call lists
    // of functions written later.
    f->s_track &= ~uint64_t(TR_UNREFERENCED);
    sdbVarPlaced(f);
    sdbPrintf("{\n");
    if (!suppress_output) {
        // A copy is sorted because funcInfoBlock still prints s_autolist in its own order.
        vector *autos = VEC_COPY(f->s_autolist);
        vec_sort(autos, cmpAutoOrder);
        for (uint32_t i = 0; i < vec_size(autos); i++)
            sdbSymbol(static_cast<symbol *>(vec_get(autos, i)), 1);
        vec_destroy(autos);
        for (uint32_t i = 0; i < vec_size(f->s_paramlist); i++)
            sdbSymbol(static_cast<symbol *>(vec_get(f->s_paramlist, i)), 0);
        for (uint32_t i = 0; i < vec_size(f->s_statics); i++) {
            auto *s = static_cast<symbol *>(vec_get(f->s_statics, i));
            // A static nobody uses is recorded only if it must be kept and was declared at a level
            // deeper than 1.
            if (s->s_usecount || ((s->s_track & TR_KEEP) && s->s_level > 1))
                sdbVarPlaced(s);
        }
    }
    // 8
    cur_funcrec = fr;
    regs_init();
    symSetMsgPosIfKnown(f);
    // 9
    if (!suppress_output) {
        funcinfo_bits bits{};
        funcInfoBlock(f, bits_of(f, &bits));
    }
    // 10-12: the code in its text psect, between its size symbol and its end.
    select_text(f);
    psect_flushPending(0, 0);
    // The size is an expression for the assembler, since the code it measures has not been emitted
    // yet. For "_main" the line reads __size_of_main equ __end_of_main-_main.
    asmFileLineIfActive(cur_line, cur_file, 0);
    if (!suppress_output)
        out_direct("\tglobal\t__size_of%s\n\t__size_of%s\tequ\t__end_of%s-%s\n", f->s_basename, f->s_basename,
                   f->s_basename, f->s_basename);
    funcEmitCode(f);
    // 13-14
    if (fr->f_endline)
        cur_line = fr->f_endline;
    // The current line has just been moved to the function's last line, where that is known, so
    // the position belongs to the end of the body. The brace after it closes the one opened before
    // the variables.
    sdbCurLine();
    sdbPrintf("} %u\n", f->s_autosize);
    out_direct("\tsignat\t%s,%u\n", f->s_basename, funcSignature(f));
}
