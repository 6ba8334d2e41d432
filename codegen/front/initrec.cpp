// "[i" records: the initial values of objects, checked against the values
// an earlier input gave the same object.
#include <cstring>

#include "codegen/front/backend.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/datalists.h"
#include "codegen/front/decl.h"
#include "codegen/front/exprread.h"
#include "codegen/front/initemit.h"
#include "codegen/front/inlasm.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/prepare.h"
#include "codegen/front/reader.h"
#include "codegen/front/reader_seams.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/alert.h"
#include "support/vector.h"

namespace {

// Only the lone token "]" ends a record; a longer token that starts with "]" does not.
bool closes(const char *t) { return t && t[0] == ']' && !t[1]; }

bool is_aggregate(ctype *t)
{
    const ctype *u = typeUnqual(t);
    return u && (u->t_item == T_ARRAY || u->t_item == T_STRUCT);
}

// Takes the list over: the nodes of each value go first, then the vector holding them, so a
// sequence taken from it must not be used afterwards.
void free_list(vector *list)
{
    for (uint32_t i = 0; i < vec_size(list); i++)
        lexFreeNodes(static_cast<vector *>(vec_get(list, i)));
    vec_destroy(list);
}

// The caller frees the tree. The sequence has to stay usable, because one value may be converted
// several times: for the zero test, for the comparison and again when the list is sized.
tnode *tree_of(vector *seq) { return treePrepare(seqToTree(seq)); }

// A sequence that gives no tree counts as not zero, so its list is kept rather than dropped.
bool seq_is_zero(vector *seq)
{
    tnode *t = tree_of(seq);
    const bool zero = t && nodeIsZero(t);
    treeFree(t);
    return zero;
}

// Every value of a brace list is zero (the group markers aside).
bool all_zero(vector *list)
{
    for (uint32_t i = 0; i < vec_size(list); i++) {
        vector *seq = static_cast<vector *>(vec_get(list, i));
        const tnode *first = static_cast<const tnode *>(vec_get(seq, 0));
        // The first node tells a marker from a value: initEmit reads LABEL as the start of a brace
        // group and EMPTY as its end.
        if (first && (first->t_op == LABEL || first->t_op == EMPTY || first->t_op == INASM))
            continue;
        if (!seq_is_zero(seq))
            return false;
    }
    return true;
}

// Compares the prepared trees, not the raw node sequences. A value that gives no tree matches
// nothing, not even another such value, so the caller reports a difference.
bool same_value(vector *a, vector *b)
{
    tnode *x = tree_of(a), *y = tree_of(b);
    const bool same = x && y && treeEqual(x, y);
    treeFree(x);
    treeFree(y);
    return same;
}

// For an object whose values are all zero and whose list is not kept: one at an absolute address
// still has to go through check_absInit.
void drop(symbol *sym)
{
    if (sym->s_flags & SF_ABSOLUTE)
        check_absInit(sym);
}

}    // namespace

// Works in two stages: first all values up to "]" are collected as node sequences, then the type
// decides how they are checked against an earlier list and stored. Nothing is stored for an object
// that is not const when its values are all zero.
void lexInitRecord(lexstream *s)
{
    const uint8_t sdb_was = sdb_on;
    // Off only while the record is read; both ways out of the reading stage must restore it and
    // clear lex_in_initialiser.
    sdb_on = 0;
    lex_in_initialiser = 1;
    const char *name = lexGetName(s);
    if (!name || closes(name)) {
        alert_msg_once(714);
        sdb_on = sdb_was;
        lex_in_initialiser = 0;
        return;
    }
    symbol *sym = symFindOrAdd(name);
    // Saved before the new position overwrites it, since message 1478 for a scalar names the place
    // of the earlier value.
    const char *earlier_file = sym->s_initfile;
    const unsigned earlier_line = sym->s_initline;
    // libSymWanted answers by this flag for a known symbol, so an object with an initialiser no
    // longer makes a library module wanted.
    sym->s_flags &= ~uint64_t(SF_EXTERNONLY);
    sym->s_initfile = cur_file;
    sym->s_initline = cur_line;
    sym->s_filename = cur_file;
    sym->s_line = cur_line;

    vector *values = VEC_CREATE();
    for (;;) {
        const char *t = lexNextToken(s);
        if (!t) {
            alert_msg_once(714);
            break;
        }
        if (closes(t))
            break;
        if (std::strcmp(t, "[;") == 0) {
            tnode *tree = asmStatement(s);
            if (!tree)
                continue;
            // Assembly ahead of the first value is generated at once, or freed in summary mode.
            // After a value it joins the list as a sequence of one node, which keeps its place
            // among the values and is the form initEmit's reader recognises.
            if (!vec_size(values) && !summary_mode) {
                gen_statement(tree);
            } else if (vec_size(values)) {
                vector *one = VEC_CREATE();
                vec_append(one, tree);
                vec_append(values, one);
            } else {
                treeFree(tree);
            }
            continue;
        }
        // The token already belongs to the value, so it goes back for lexReadExpr to read the
        // expression from its start.
        lexPushBack(t);
        vector *seq = VEC_CREATE();
        if (!lexReadExpr(s, seq)) {
            alert_msg_once(714);
            break;
        }
        vec_append(values, seq);
    }
    sdb_on = sdb_was;
    lex_in_initialiser = 0;
    if (!vec_size(values)) {
        vec_destroy(values);
        return;
    }

    const uint64_t q = typeQualMask(sym->s_type);
    const bool is_const = q & QUAL_CONST, persistent = q & QUAL_PERSISTENT;
    if (persistent)
        alert_msg(1081, sym->s_basename);
    vector *first = static_cast<vector *>(vec_get(values, 0));
    // A single zero needs no list unless the object is const. This comes before the test for
    // aggregates, so it covers both kinds.
    if (!is_const && vec_size(values) == 1 && seq_is_zero(first)) {
        free_list(values);
        drop(sym);
        return;
    }

    if (!is_aggregate(sym->s_type)) {
        if (vec_size(values) != 1)
            alert_msg_once(714);
        if (sym->s_initlist && vec_size(sym->s_initlist) && !same_value(static_cast<vector *>(vec_get(sym->s_initlist, 0)), first))
            alert_msg_once(1478, sym->s_basename, earlier_file ? earlier_file : "", earlier_line);
        // Freed only after the comparison above has read it; the newer value then replaces the
        // earlier one.
        if (sym->s_initlist)
            free_list(sym->s_initlist);
        treeFree(sym->s_inittree);
        sym->s_initlist = values;
        sym->s_inittree = tree_of(first);
        // Called with write off for its side effect alone: it records which targets the object's
        // pointer value may have. The size it returns is not needed for a scalar.
        initEmitList(sym->s_type, values, false, sym);
        return;
    }

    if (vector *earlier = sym->s_initlist) {
        if (vec_size(earlier) != vec_size(values)) {
            alert_msg_once(1478, sym->s_basename, "null", 0u);
        } else {
            // The sizes are equal here, so one index is valid in both lists. Each differing pair
            // is reported at the position of the new value.
            for (uint32_t i = 0; i < vec_size(values); i++) {
                vector *a = static_cast<vector *>(vec_get(earlier, i)), *b = static_cast<vector *>(vec_get(values, i));
                if (same_value(a, b))
                    continue;
                const tnode *at = static_cast<const tnode *>(vec_get(b, 0));
                alert_msg_once(1478, sym->s_basename, at && at->t_file ? at->t_file : "",
                               at ? unsigned(at->t_line) : 0u);
            }
        }
        free_list(earlier);
        // Cleared because the all-zero exit below returns without storing a new list.
        sym->s_initlist = nullptr;
    }
    // Tested only after the comparison, so an all-zero list is still checked against the values of
    // an earlier input.
    if (!is_const && all_zero(values)) {
        free_list(values);
        drop(sym);
        return;
    }
    sym->s_initlist = values;
    const uint32_t bytes = initEmitList(sym->s_type, values, false, sym);
    // An array declared without a size takes it from its values.
    ctype *u = typeUnqual(sym->s_type);
    if (u->t_item == T_ARRAY && u->t_dim == 0) {
        const uint32_t element = typeSize(u->t_sub);
        if (!element) {
            alert_msg(1082);
        } else {
            ctype *sized = typeCopyFresh(u);
            // Rounds up so that a partly filled last element counts: 10 bytes of 4-byte elements
            // give (10 + 3) / 4 = 3.
            typeSetDim(sized, (bytes + element - 1) / element);
            // The size was set on a copy of the unqualified type, so any qualifiers the declared
            // type had must be put back.
            sym->s_type = sym->s_type == u ? sized : typeQualify(sized, typeQualMask(sym->s_type));
            symApplyAttrs(sym);
        }
    }
}

// lexInitRecord sets this tree for scalars only; the values of an array or structure are found in
// s_initlist.
tnode *symInitTree(symbol *sym) { return sym ? sym->s_inittree : nullptr; }

// DATALIST_BSS asks about bss_list and any other number about idata_list. An object that is on no
// list yet answers false to both.
bool symOnDataList(const symbol *sym, int list)
{
    if (!sym || !sym->s_datalist)
        return false;
    return list == DATALIST_BSS ? sym->s_datalist == bss_list : sym->s_datalist == idata_list;
}
