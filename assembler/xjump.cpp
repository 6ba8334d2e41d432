// Cross-jumping and block motion: the last rules the jump loop tries for a
// goto. A run of instructions that also stands before the same destination
// elsewhere is replaced by a jump into the other copy; the body of an
// interrupt function moves to the place of a goto that reaches it.
#include "assembler/xjump.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "assembler/config.h"
#include "assembler/expr.h"
#include "assembler/query.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/stringcache.h"
#include "support/vector.h"

namespace {

constexpr uint32_t TOK_F = 311;

bool is_transfer(const asm_stmt *s) { return s && (s->op_type == QK_GOTO || is_return(s)); }

asm_stmt *prev_non_label(const asm_stmt *s)
{
    asm_stmt *p = s->op_prev;
    while (p && p->op_type && is_label(p))
        p = p->op_prev;
    return p && p->op_type ? p : nullptr;
}

bool after_skip(const asm_stmt *s) { return is_skip(prev_non_label(s)); }

bool directly_after_skip(const asm_stmt *s) { return s->op_prev && s->op_prev->op_type && is_skip(s->op_prev); }

// Matching backwards ends here: the instruction stays out of the run.
bool stop_instruction(const asm_stmt *s)
{
    if (s->op_type == QK_CALL)
        return true;
    bool writes = s->op_dest == TOK_F || s->op_type == QK_MOVWF;
    return writes && operand_is_pc(&s->op_arg1);
}

asm_stmt *defining(const asm_stmt *j)
{
    const asm_value &v = j->op_arg1.value;
    if (v.v_rtype != VK_SYMBOL || v.v_offs != 0 || !v.v_ref || (v.v_ref->flags & SYM_UNDEFINED))
        return nullptr;
    asm_stmt *d = v.v_ref->def_stmt;
    return d && d->op_serial ? d : nullptr;
}

bool label_named(const asm_stmt *s, const char *prefix)
{
    return s && s->op_type == QK_LABEL && s->op_label && s->op_label->name && sc_hasPrefix(s->op_label->name, prefix);
}

asm_stmt *resume;   // where the walk goes on

// Positions of the statements of the psect being walked, so that the equal
// gotos of a jump are found through its label's referrers (or, for a goto
// to an address or an outside symbol, through the index below), not by a
// walk over the whole psect for every goto.
std::unordered_map<const asm_stmt *, size_t> position;
std::map<std::pair<const asm_sym *, int64_t>, std::vector<asm_stmt *>> by_address;

// The index key of a goto without a label of its own: the symbol (none for
// a plain number) and the offset; false for anything more complex.
bool address_key(const asm_stmt *j, std::pair<const asm_sym *, int64_t> *key)
{
    const asm_value &v = j->op_arg1.value;
    if (v.v_left || v.v_right)
        return false;
    if (value_is_const(&v))
        *key = {nullptr, v.v_offs};
    else if (v.v_rtype == VK_SYMBOL && v.v_ref)
        *key = {v.v_ref, v.v_offs};
    else
        return false;
    return true;
}

// The other gotos to J's label (or address) in J's psect, in statement order.
std::vector<asm_stmt *> equal_gotos(asm_stmt *j)
{
    std::vector<asm_stmt *> out;
    auto consider = [&](asm_stmt *z) {
        if (z && z != j && z->op_serial && z->op_psect == j->op_psect && position.count(z) && same_instruction(z, j))
            out.push_back(z);
    };
    if (asm_stmt *label = defining(j)) {
        for (uint32_t i = 0; i < vec_size(label->op_refs); ++i)
            consider(static_cast<asm_stmt *>(vec_get(label->op_refs, i)));
    } else if (std::pair<const asm_sym *, int64_t> key; address_key(j, &key)) {
        auto it = by_address.find(key);
        if (it != by_address.end())
            for (asm_stmt *z : it->second)
                consider(z);
    }
    std::sort(out.begin(), out.end(), [](const asm_stmt *a, const asm_stmt *b) { return position[a] < position[b]; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// A goto to the label directly before x (made when there is none).
void jump_before(asm_stmt *where, asm_stmt *x)
{
    asm_stmt *label = label_before(x);
    asm_stmt *g = make_goto(label);
    g->op_file = where->op_file;
    g->op_line = where->op_line;
    g->op_depth = where->op_depth;
    insert_stmt_after(where->op_prev, g);
    resume = g;
}

// Deletes from s on, up to a label (or, with `data_stop`, a data statement,
// or one directly followed by a label when `data_before_label`).
void delete_from(asm_stmt *s, bool data_stop, bool data_before_label)
{
    while (!is_end(s) && !is_label(s)) {
        if (s->op_type == QK_DATA) {
            if (data_stop)
                return;
            if (data_before_label && is_label(s->op_next))
                return;
        }
        asm_stmt *next = s->op_next;
        if (s->op_type == QK_LABEL)
            delete_label_stmt(s);
        else
            delete_stmt(s);
        s = next;
    }
}

bool block_motion(asm_stmt *j)
{
    asm_stmt *d = defining(j);
    if (!d || d->op_psect != j->op_psect)
        return false;
    asm_stmt *p = prev_non_label(d);
    // the block must not be entered by falling into it
    if (!p || !is_transfer(p) || after_skip(p))
        return false;
    if (!label_named(p->op_next, "int_fun") && !label_named(p->op_next ? p->op_next->op_next : nullptr, "int_fun"))
        return false;
    asm_stmt *t = first_non_label(p->op_next);
    if (!t)
        return false;
    asm_stmt *q = nullptr;
    for (asm_stmt *s = t; !is_end(s); s = s->op_next)
        if (label_named(s, "save") && is_transfer(s->op_prev)) {
            q = s->op_prev;
            break;
        }
    if (!q) {
        asm_stmt *last = j->op_psect->s_psect.record->tail.op_prev;
        q = last;
    }
    // and must not fall out of its end
    if (!q || !q->op_type || !(is_transfer(q) || q->op_type == QK_BRA))
        return false;
    for (asm_stmt *s = p->op_next; s; s = s->op_next) {
        if (s == j)
            return false;
        if (s == q)
            break;
    }
    asm_stmt *first = p->op_next;
    // take the block out and put it where the jump stands
    first->op_prev->op_next = q->op_next;
    q->op_next->op_prev = first->op_prev;
    first->op_prev = j;
    q->op_next = j->op_next;
    j->op_next->op_prev = q;
    j->op_next = first;
    resume = j->op_prev;
    delete_stmt(j);
    return true;
}

bool into_target(asm_stmt *j)
{
    asm_stmt *d = defining(j);
    if (!d)
        return false;
    asm_stmt *rj = nullptr, *rd = nullptr;
    for (asm_stmt *a = j->op_prev, *b = d->op_prev; a && b && a->op_type && b->op_type;
         a = a->op_prev, b = b->op_prev) {
        if (a == d || b == j || stop_instruction(b) || !same_instruction(a, b))
            break;
        rj = a;
        rd = b;
    }
    if (!rj || after_skip(rj))
        return false;
    jump_before(rj, rd);
    delete_from(rj, false, true);
    return true;
}

bool with_first_equal(asm_stmt *j)
{
    for (asm_stmt *z : equal_gotos(j)) {
        asm_stmt *rz = z, *rj = j;
        for (asm_stmt *a = prev_non_label(z), *b = prev_non_label(j); a && b; a = prev_non_label(a), b = prev_non_label(b)) {
            if (a == j || b == z || a == rj || b == rz || stop_instruction(a) || !same_instruction(a, b))
                break;
            rz = a;
            rj = b;
        }
        if (rj == j || rz->op_type == QK_GOTO)
            continue;
        asm_stmt *before_rj = rj->op_prev && rj->op_prev->op_type ? rj->op_prev : nullptr;
        asm_stmt *before_rz = rz->op_prev && rz->op_prev->op_type ? rz->op_prev : nullptr;
        if (before_rj && before_rj->op_type == QK_GOTO && defining(before_rj) && defining(before_rj) == before_rz)
            continue;
        if (!(before_rj && before_rj->op_type == QK_GOTO) && after_skip(rj))
            continue;
        if (comment_is_hash(rj))
            continue;
        if (is_return(rz) && rj->op_arg1.value.v_rtype != VK_SYMBOL)
            continue;
        jump_before(rj, rz);
        delete_from(rj, true, false);
        return true;
    }
    return false;
}

// Walking back from s, a label comes before any transfer that does not
// directly follow a skip.
bool live_start(const asm_stmt *s)
{
    for (const asm_stmt *t = s->op_prev; t && t->op_type; t = t->op_prev) {
        if (is_label(t))
            return true;
        if (is_transfer(t))
            return directly_after_skip(t);
    }
    return false;
}

bool with_later_equal(asm_stmt *j)
{
    if (!position.count(j))
        return false;
    for (asm_stmt *w : equal_gotos(j)) {
        if (position[w] <= position[j])
            continue;
        asm_stmt *rw = nullptr, *rj = nullptr;
        for (asm_stmt *a = w->op_prev, *b = j->op_prev; a && b && a->op_type && b->op_type;
             a = a->op_prev, b = b->op_prev) {
            if (a == j || stop_instruction(a) || !same_instruction(a, b))
                break;
            rw = a;
            rj = b;
        }
        if (!rw || after_skip(rj) || !live_start(rj) || !live_start(rw))
            continue;
        jump_before(rj, rw);
        delete_from(rj, false, false);
        return true;
    }
    return false;
}

}  // namespace

bool cross_jump(asm_stmt *j, asm_stmt **next)
{
    if (j->op_type != QK_GOTO || is_protected(j) || after_skip(j))
        return false;
    resume = nullptr;
    bool done = block_motion(j) || (!codecov_present() && (into_target(j) || with_first_equal(j))) ||
                with_later_equal(j);
    if (done && resume)
        *next = resume->op_next;
    return done;
}

void cross_jump_begin(asm_sym *psect)
{
    position.clear();
    by_address.clear();
    asm_psect *p = psect ? psect->s_psect.record : nullptr;
    if (psect_is_empty(p))
        return;
    size_t n = 0;
    for (asm_stmt *s = psect_first(p); !is_end(s); s = s->op_next) {
        position[s] = n++;
        std::pair<const asm_sym *, int64_t> key;
        if (s->op_type == QK_GOTO && !defining(s) && address_key(s, &key))
            by_address[key].push_back(s);
    }
}
