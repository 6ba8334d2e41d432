// Inlining of small functions: a call of a function whose psect asks for
// it (or, with -auto_inline, of a very small one) is replaced by a copy of
// the function's body.
#include "assembler/inline.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "assembler/encode.h"
#include "assembler/expr.h"
#include "assembler/layout.h"
#include "assembler/options.h"
#include "assembler/query.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "assembler/util.h"
#include "support/alert.h"
#include "support/hash.h"
#include "support/stringcache.h"
#include "support/vector.h"

namespace {

// Bounds the rounds of inline_functions. Two functions that call each other would otherwise supply
// a new candidate with each copied body; calls left after the last round stay calls.
constexpr int REPEAT_LIMIT = 50;
enum check : int { SUITABLE = 1, UNSUITABLE = 2 };

// Shared by the whole pass and cleared by inline_reset. The copies number makes label names unique
// per copied body, and inlined lists the callees whose own bodies inline_program may remove; a
// callee can be listed more than once.
struct inline_state {
    // one answer per psect and question: a psect that suits as a caller
    // may still not suit as a callee
    std::unordered_map<const asm_sym *, int> checked[2];
    uint64_t copies = 0;
    std::vector<asm_sym *> inlined;
};
inline_state I;

bool has_inline_flag(const asm_sym *p) { return p->s_psect.inline_attr || (p->s_psect.optim & 0x08); }

// Gives a symbol only for a plain reference. For sym+2 there is no label to look up in a copied
// body, so the result is null.
asm_sym *target_symbol(const asm_stmt *s)
{
    const asm_value &v = s->op_arg1.value;
    return v.v_rtype == VK_SYMBOL && v.v_offs == 0 ? v.v_ref : nullptr;
}

bool label_is_global(const asm_stmt *jump)
{
    asm_sym *t = target_symbol(jump);
    return t && (t->flags & SYM_GLOBAL);
}

// Looks back over labels for a skip instruction. A skip passes over a single instruction, so a
// call behind one must not grow into a whole body. A statement with op_type 0 ends the search.
bool after_skip(const asm_stmt *s)
{
    asm_stmt *p = s->op_prev;
    while (p && p->op_type && is_label(p))
        p = p->op_prev;
    return p && p->op_type && is_skip(p);
}

bool is_end_label(const asm_stmt *s)
{
    return s->op_type == QK_LABEL && s->op_label && s->op_label->name && sc_hasPrefix(s->op_label->name, "__end_of");
}

// The one form of data allowed in a body to be copied: a single constant 0xFFFF with no reference
// and no further items.
bool plain_errata_nop(const asm_stmt *s)
{
    const asm_data *d = s->op_data;
    return s->op_code == 2 && d && !d->next && value_is_const(&d->value) && !d->value.v_ref && d->value.v_offs == 0xFFFF;
}

// Mode 0 asks whether calls inside the psect may be replaced, mode 1 whether its body may be
// copied elsewhere. The walk has to reach an "__end_of" label without meeting a forbidden
// statement, so an empty psect, or one without that label, is unsuitable.
bool inline_check(int mode, asm_sym *k, const char *name)
{
    auto &cache = I.checked[mode == 1];
    auto cached = cache.find(k);
    // Later questions end here, which also limits message 1433 to once per psect until the state
    // is reset.
    if (cached != cache.end())
        return cached->second == SUITABLE;
    asm_psect *p = k->s_psect.record;
    const asm_stmt *named = nullptr;
    bool suitable = false;
    if (!psect_is_empty(p)) {
        for (asm_stmt *s = psect_first(p); !is_end(s); s = s->op_next) {
            if (s->op_type == QK_LABEL && s->op_label && s->op_label->name) {
                if (name && std::strcmp(s->op_label->name, name) == 0)
                    named = s;
                // An excluded label does not prevent copying; it sets keep, so inline_program
                // leaves the original body in place.
                if (asm_opt.exclusions && hash_haskey(asm_opt.exclusions, const_cast<char *>(s->op_label->name)))
                    k->s_psect.keep = 1;
                if (is_end_label(s)) {
                    suitable = mode == 0 || eligible_code_psect(k);
                    break;
                }
            }
            if (mode != 1)
                continue;
            bool bad = false;
            switch (s->op_type) {
            case 293: case QK_ORG: case 395: case QK_RCALL: case 263: bad = true; break;
            // The mask drops the lowest bit, so both 0x0010 and 0x0011 are refused.
            case QK_RETURN: bad = (s->op_code & ~1u) == 0x0010; break;
            // A goto needs a plain label as its target, since inline_copy redirects jumps by label
            // name; an offset such as label+2 could not be matched.
            case QK_GOTO: bad = !target_symbol(s) || label_is_global(s); break;
            case QK_BRA: case QK_BCOND: bad = label_is_global(s); break;
            case QK_DATA: bad = !plain_errata_nop(s); break;
            default: break;
            }
            if (bad)
                break;
        }
    }
    // The message is given only where the psect asked for inlining and the callee's name is known.
    // If the walk passed the label of that name, it becomes the reported position.
    if (!suitable && has_inline_flag(k) && name) {
        if (named)
            stmt_message_position(named);
        alert_msg(1433, name);
    }
    cache[k] = suitable ? SUITABLE : UNSUITABLE;
    return suitable;
}

// The callee's psect of a call, when it is another psect of the group.
asm_sym *callee_psect(const asm_stmt *call)
{
    if (call->op_type != QK_CALL || after_skip(call))
        return nullptr;
    asm_sym *k = value_psect(&call->op_arg1.value);
    // Excluding the caller's own psect keeps a directly recursive function from being copied into
    // itself.
    if (!k || k == call->op_psect || !same_pa_group(k, call->op_psect) || (k->flags & SYM_NOTE))
        return nullptr;
    return k;
}

const char *callee_name(const asm_stmt *call)
{
    asm_sym *t = target_symbol(call);
    return t ? t->name : nullptr;
}

bool inline_ok(const asm_stmt *call)
{
    asm_sym *k = callee_psect(call);
    return k && has_inline_flag(k) && inline_check(1, k, callee_name(call));
}

// For callees that did not ask for inlining; those that did are left to inline_ok. A true result
// has the side effect of marking the callee as kept.
bool auto_inline_ok(const asm_stmt *call)
{
    if (!asm_opt.auto_inline)
        return false;
    asm_sym *k = callee_psect(call);
    if (!k || has_inline_flag(k) || !inline_check(1, k, callee_name(call)) || !eligible_code_psect(k))
        return false;
    // The size has to be computed before laid_size is read; a size of 7 is still accepted and 8 is
    // not.
    size_psect(k);
    if (k->s_psect.laid_size > 7)
        return false;
    // Set before inline_copy runs, which then does not list this psect for removal, so the
    // original body stays available.
    k->s_psect.keep = 1;
    return true;
}

// Builds a label statement together with its symbol, defined in the caller's psect. The caller of
// this function still has to insert it.
asm_stmt *new_label(const char *name, const asm_stmt *call, bool global)
{
    asm_stmt *l = new_stmt();
    l->op_type = QK_LABEL;
    asm_sym *sym = sym_enter_internal(name);
    sym->flags &= ~(uint64_t)SYM_UNDEFINED;
    if (global)
        sym->flags |= SYM_GLOBAL;
    // The highest count is a pinned one: point_at does not raise it further, so it cannot
    // overflow.
    sym->refcount = INT16_MAX;
    sym->def_stmt = l;
    sym->value = asm_value{};
    sym->value.v_rtype = VK_PSECT;
    sym->value.v_ref = call->op_psect;
    sym->psect = call->op_psect;
    l->op_label = sym;
    l->op_flags |= SF_VISITED | SF_INLINED;
    l->op_depth = call->op_depth;
    return l;
}

// The copy gets its own serial number and starts unlinked. The references to the original label,
// its comment and its list neighbours belong to the original statement and must not be carried
// over.
asm_stmt *copy_of(const asm_stmt *s)
{
    asm_stmt *n = new_stmt();
    uint32_t serial = n->op_serial;
    *n = *s;
    n->op_serial = serial;
    n->op_refs = nullptr;
    n->op_comment = nullptr;
    n->op_next = n->op_prev = nullptr;
    return n;
}

// Redirects a copied jump, keeping three things in step: the operand, the label's use count and
// its list of references.
void point_at(asm_stmt *jump, asm_stmt *label)
{
    jump->op_arg1.value = value_symbol(label->op_label);
    if (label->op_label->refcount < INT16_MAX)
        ++label->op_label->refcount;
    add_label_ref(jump, label);
}

// Appends statements to the copied body. The insertion point moves to the statement just added, so
// successive calls of put keep the source order.
struct copier {
    asm_sym *callee;
    const asm_stmt *call;
    asm_stmt *where;
    bool nested = false;

    asm_stmt *put(asm_stmt *n)
    {
        n->op_flags |= SF_INLINED;
        n->op_depth = call->op_depth;
        // A statement without a source position takes that of the call; one that has a position
        // keeps its place in the callee.
        if (!n->op_file) {
            n->op_file = call->op_file;
            n->op_line = call->op_line;
        }
        where = insert_stmt_after(where, n);
        return n;
    }
};

// Copies the callee's statements from first up to its end label behind after, with returns turned
// into jumps to ret. The result tells whether the body holds a call that could be inlined in turn.
bool inline_copy(asm_stmt *first, asm_stmt *after, asm_stmt *ret, asm_sym *callee, const asm_stmt *call)
{
    if (!callee->s_psect.keep)
        I.inlined.push_back(callee);
    uint64_t number = ++I.copies;
    std::unordered_map<std::string, asm_stmt *> copied;
    std::vector<asm_stmt *> pending;
    copier c{callee, call, after};
    for (asm_stmt *s = first; !is_end(s); s = s->op_next) {
        if (s->op_flags & SF_SKIPPED)
            continue;
        if (is_end_label(s))
            break;
        bool indirect = s->op_text && std::strcmp(s->op_text, ";indir") == 0;
        switch (s->op_type) {
        case QK_LABEL: {
            const char *name = s->op_label && s->op_label->name ? s->op_label->name : "";
            // The copy number keeps names apart when a function is inlined repeatedly: a label
            // "loop" in the third copy is named "i3Lloop".
            asm_stmt *l = c.put(new_label(sc_printf("i%lluL%s", (unsigned long long)number, name), call, true));
            copied[name] = l;
            break;
        }
        case QK_GOTO: case QK_BRA: case QK_BCOND: {
            asm_stmt *n = copy_of(s);
            if (n->op_type == QK_GOTO)
                n->op_code = 0xEF00;
            asm_sym *t = target_symbol(s);
            // A backward jump finds its copied label at once. A forward one waits in pending,
            // because its label has not been copied yet.
            auto it = t && t->name ? copied.find(t->name) : copied.end();
            if (it != copied.end())
                point_at(n, it->second);
            else
                pending.push_back(n);
            c.put(n);
            break;
        }
        case QK_CALL: case QK_RCALL: {
            if (!c.nested && (inline_ok(s) || auto_inline_ok(s)))
                c.nested = true;
            asm_stmt *n = copy_of(s);
            asm_sym *t = target_symbol(s);
            if (value_psect(&s->op_arg1.value) == callee) {
                n->op_type = QK_CALL;
                n->op_code = 0xEC00;
                auto it = t && t->name ? copied.find(t->name) : copied.end();
                if (it != copied.end())
                    point_at(n, it->second);
                else
                    pending.push_back(n);
            }
            c.put(n);
            break;
        }
        case QK_RETLW:
            // Returning with a literal becomes a load of that literal followed by a jump behind
            // the body. Statements with the text ";indir" are copied as returns.
            if (!indirect) {
                asm_stmt *m = copy_of(s);
                m->op_type = QK_MOVLW;
                m->op_code = 0x0E00;
                c.put(m);
                asm_stmt *g = make_goto(ret);
                // The added jump takes the source position of the return it stands for; put would
                // otherwise give it that of the call.
                g->op_file = s->op_file;
                g->op_line = s->op_line;
                c.put(g);
                break;
            }
            c.put(copy_of(s));
            break;
        case QK_RETURN:
            if (!indirect) {
                asm_stmt *g = make_goto(ret);
                g->op_file = s->op_file;
                g->op_line = s->op_line;
                c.put(g);
                break;
            }
            c.put(copy_of(s));
            break;
        default: c.put(copy_of(s)); break;
        }
    }
    // All labels of the body exist now, so forward jumps can be resolved. A target that is not in
    // the body keeps its original symbol.
    for (asm_stmt *n : pending) {
        asm_sym *t = target_symbol(n);
        auto it = t && t->name ? copied.find(t->name) : copied.end();
        if (it != copied.end())
            point_at(n, it->second);
    }
    return c.nested;
}

// Replaces a call by the callee's body; the result tells of a nested
// candidate, and `after` receives the statement the walk goes on from.
bool inline_call(asm_stmt *call, asm_stmt **after)
{
    asm_sym *k = value_psect(&call->op_arg1.value);
    *after = call->op_next;
    // Nothing to copy: the call stays, and the walk goes on behind it because *after has been set
    // already.
    if (!k || psect_is_empty(k->s_psect.record))
        return false;
    // The first label is the insertion point and the second the target of the former returns. Both
    // are in the list before the copy starts, so the body lands between them.
    asm_stmt *l1 = new_label(sc_printf("iL%llu", (unsigned long long)next_generated_label_number()), call, false);
    asm_stmt *l2 = new_label(sc_printf("iL%llu", (unsigned long long)next_generated_label_number()), call, false);
    insert_stmt_after(call, l1);
    insert_stmt_after(l1, l2);
    bool nested = inline_copy(psect_first(k->s_psect.record), l1, l2, k, call);
    if (asm_sym *callee = target_symbol(call))
        inlined_name(callee, k, 1);
    // Deleted last, because inline_copy takes the psect, depth and position from the call and the
    // callee's name is read from it too.
    delete_stmt(call);
    *after = l2->op_next;
    return nested;
}

}  // namespace

// Replaces the suitable calls in one psect. Each walk continues behind a freshly copied body, so
// calls inside that body are left for the next round.
void inline_functions(asm_sym *p)
{
    if (!p || (p->flags & SYM_NOTE) || psect_is_empty(p->s_psect.record) || !inline_check(0, p, nullptr))
        return;
    for (int round = 0; round < REPEAT_LIMIT; ++round) {
        bool nested = false;
        for (asm_stmt *s = psect_first(p->s_psect.record); !is_end(s);) {
            if (s->op_type == QK_CALL && !after_skip(s) && (inline_ok(s) || auto_inline_ok(s))) {
                asm_stmt *next = nullptr;
                nested |= inline_call(s, &next);
                s = next;
                continue;
            }
            s = s->op_next;
        }
        // Another round pays only if a copied body brought in a further candidate.
        if (!nested)
            break;
    }
}

// Inlines throughout the program, then rebuilds the label references, and finally empties the
// inlined functions that nothing outside them calls or jumps to. The order matters: leftover
// references can be judged only after the replaced calls are gone.
void inline_program(vector *code_psects)
{
    vector *all = sym_psects();
    for (uint32_t i = 0; i < vec_size(all); ++i)
        inline_functions(static_cast<asm_sym *>(vec_get(all, i)));
    // References are freed for all psects before any are rebuilt, as a jump may refer to a label
    // in another psect.
    for (uint32_t i = 0; i < vec_size(all); ++i)
        free_label_refs(static_cast<asm_sym *>(vec_get(all, i)));
    // a function still called or jumped to from elsewhere stays
    for (uint32_t i = 0; i < vec_size(all); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(all, i));
        build_label_refs(p);
        if (psect_is_empty(p->s_psect.record))
            continue;
        for (asm_stmt *s = psect_first(p->s_psect.record); !is_end(s); s = s->op_next) {
            if (s->op_type != QK_CALL && s->op_type != QK_GOTO)
                continue;
            asm_sym *k = value_psect(&s->op_arg1.value);
            // A function's calls and jumps to itself do not count; otherwise a recursive one would
            // hold itself in the program.
            if (k && k != p && has_inline_flag(k))
                k->s_psect.keep = 1;
        }
    }
    for (asm_sym *k : I.inlined) {
        // A psect listed twice is handled once, because the first pass over it takes it out of
        // code_psects.
        if (k->s_psect.keep || vec_indexOf(code_psects, k) == (uint32_t)-1)
            continue;
        vec_remove(code_psects, k);
        asm_psect *rec = k->s_psect.record;
        for (asm_stmt *s = psect_first(rec), *next; !is_end(s); s = next) {
            // Read before the statement is deleted, since the link is gone afterwards.
            next = s->op_next;
            if (s->op_type == QK_LABEL) {
                const char *name = s->op_label && s->op_label->name ? s->op_label->name : "";
                // Global labels starting with an underscore and labels named "iL..." survive in
                // the emptied psect, so their symbols keep a defining statement.
                bool keep = ((s->op_label->flags & SYM_GLOBAL) && name[0] == '_') || sc_hasPrefix(name, "iL");
                if (!keep)
                    delete_label_stmt(s);
                continue;
            }
            delete_stmt(s);
        }
    }
}

// Clears the cached answers along with the list and the copy number, so a following program is
// judged afresh and its label numbering starts again at 1.
void inline_reset(void) { I = inline_state(); }
