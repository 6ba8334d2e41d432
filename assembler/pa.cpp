// Procedural abstraction: instruction sequences that occur more than once
// in the code psects move into one procedure, and every occurrence becomes
// a call of it (a goto when the sequence ends in a return).
#include "assembler/pa.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

#include "assembler/emasm.h"
#include "assembler/layout.h"
#include "assembler/options.h"
#include "assembler/query.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/stringcache.h"
#include "support/vector.h"

namespace {

constexpr unsigned MAX_RUN = 20;
constexpr unsigned MAX_LEADERS = 19;
constexpr uint64_t CALL_OVERHEAD = 6;   // a call and a return

struct pa_state {
    std::unordered_set<const asm_stmt *> abstracted;
    unsigned runs = 0;
};
pa_state PA;

struct stmt_info {
    const char *text;
};

std::map<const asm_stmt *, stmt_info> info;

bool marked(const asm_stmt *s) { return !s || s->op_serial == 0 || PA.abstracted.count(s) > 0; }
void mark(const asm_stmt *s) { PA.abstracted.insert(s); }

const char *text_of(asm_stmt *s)
{
    auto it = info.find(s);
    if (it != info.end())
        return it->second.text;
    asm_stmt bare = *s;
    bare.op_comment = nullptr;
    const char *t = sc_intern(emasm(&bare, EMASM_ABSTRACTION));
    emasm_reset();   // the text is not output
    info[s] = stmt_info{t};
    return t;
}

bool is_relative_jump(const asm_stmt *s)
{
    return s->op_type == QK_BRA || s->op_type == QK_BCOND || s->op_type == QK_RCALL || s->op_type == QK_GOTO;
}

// Whether a statement may be part of a moved sequence: an instruction that
// can run elsewhere. Labels and jumps end a sequence (their targets would
// not move with it).
bool acceptable(const asm_stmt *s)
{
    if (is_end(s) || is_label(s) || marked(s) || (s->op_flags & SF_SKIPPED) || is_relative_jump(s))
        return false;
    if (s->op_type == QK_DATA || s->op_type == QK_ORG || s->op_type == QK_SET || s->op_type == QK_EQU)
        return false;
    return is_abstractable(s);
}

uint64_t bytes_of(asm_stmt *s, unsigned n)
{
    uint64_t total = 0;
    for (unsigned k = 0; k < n && !is_end(s); ++k, s = s->op_next)
        total += s->op_size;
    return total;
}

// The n statements from s can move as a whole: nothing skips into or out of
// them and none is taken already.
bool closed(asm_stmt *s, unsigned n)
{
    if (n == 0 || marked(s) || is_branch_destination(s))
        return false;
    asm_stmt *x = s;
    for (unsigned k = 0; k < n; ++k, x = x->op_next) {
        if (is_end(x) || marked(x) || is_label(x))
            return false;
        if (k == 1 && is_branch_destination(x))
            return false;
        // a skip must land inside: on the statement after the one it skips
        if (is_skip(x) && k + 2 >= n)
            return false;
    }
    asm_stmt *after = first_non_label(x);
    return !after || !is_branch_destination(after);
}

// How many statements from a and b agree (both acceptable, equal text, not
// reaching each other), cut back to a closed run of at least `least` bytes.
unsigned common_length(asm_stmt *a, asm_stmt *b, uint64_t least)
{
    unsigned n = 0;
    for (asm_stmt *x = a, *y = b; n < MAX_RUN; x = x->op_next, y = y->op_next) {
        if (!acceptable(x) || !acceptable(y) || y == a || x == b || text_of(x) != text_of(y))
            break;
        ++n;
        if (is_return(x))
            break;
    }
    while (n > 0 && !(closed(a, n) && closed(b, n)))
        --n;
    return n > 0 && bytes_of(a, n) >= least ? n : 0;
}

bool same_sequence(asm_stmt *a, asm_stmt *b, unsigned n)
{
    if (a == b)
        return false;
    asm_stmt *x = a, *y = b;
    for (unsigned k = 0; k < n; ++k, x = x->op_next, y = y->op_next) {
        if (!acceptable(x) || !acceptable(y) || x == b || y == a || text_of(x) != text_of(y))
            return false;
    }
    return true;
}

asm_sym *procedure_psect()
{
    asm_sym *p = sym_enter(sc_printf("pa_nodes%u", PA.runs), SYM_PSECT | SYM_GLOBAL);
    p->s_psect.cls = sym_enter("CODE", SYM_CLASS);
    p->s_psect.reloc = 2;
    psect_record(p);
    return p;
}

struct group {
    std::vector<asm_stmt *> members;
    unsigned length = 0;
    uint64_t gain = 0;
    unsigned serial = 0;
    asm_stmt *leader = nullptr;
};

// The best common length among the pairs of a group's members and the
// leader that goes with it.
void score(group &g)
{
    std::map<unsigned, std::vector<std::pair<asm_stmt *, asm_stmt *>>> by_length;
    for (size_t i = 0; i < g.members.size() && i < MAX_LEADERS; ++i)
        for (size_t j = i + 1; j < g.members.size(); ++j) {
            if (marked(g.members[i]) || marked(g.members[j]))
                continue;
            unsigned l = common_length(g.members[i], g.members[j], CALL_OVERHEAD);
            if (l > 0)
                by_length[l].emplace_back(g.members[i], g.members[j]);
        }
    g.length = 0;
    g.gain = 0;
    g.leader = nullptr;
    uint64_t best = 0;
    for (auto &[len, pairs] : by_length) {
        uint64_t comlen = bytes_of(pairs.front().first, len) - CALL_OVERHEAD + 1;
        uint64_t gain = comlen * (pairs.size() - 1);
        if (!g.leader || gain > best || (gain == best && len > g.length)) {
            best = gain;
            g.length = len;
            g.leader = pairs.front().first;
        }
    }
    if (!g.leader)
        return;
    uint64_t comlen = bytes_of(g.leader, g.length) - CALL_OVERHEAD + 1;
    for (asm_stmt *m : g.members)
        if (same_sequence(g.leader, m, g.length))
            g.gain += comlen;
}

asm_stmt *jump_to_procedure(asm_stmt *proc, bool goto_form, const asm_stmt *at)
{
    asm_stmt *k = goto_form ? make_goto(proc) : make_call(proc);
    mark(k);
    k->op_file = at->op_file;
    k->op_line = at->op_line;
    k->op_cfile = at->op_cfile;
    k->op_cline = at->op_cline;
    k->op_depth = at->op_depth;
    k->op_text = ";call to abstracted procedure";
    return k;
}

void abstract(group &g, asm_sym *&psect)
{
    score(g);
    if (!g.leader)
        return;
    std::vector<asm_stmt *> occurrences;
    for (asm_stmt *m : g.members)
        if (m != g.leader && same_sequence(g.leader, m, g.length))
            occurrences.push_back(m);
    if (occurrences.empty())
        return;
    if (!closed(g.leader, g.length)) {
        std::fputs("\tFAILED VERIFY\n", stderr);
        return;
    }
    std::vector<asm_stmt *> run;
    asm_stmt *x = g.leader;
    for (unsigned k = 0; k < g.length; ++k, x = x->op_next)
        run.push_back(x);
    bool return_ended = is_return(run.back());

    asm_stmt *p = make_proc_label();
    asm_stmt *e = make_proc_label();
    asm_sym *end = e->op_label;
    sym_unhash(end);
    end->name = sc_printf("__end_of%s", p->op_label->name);
    sym_rehash(end);
    mark(p);
    mark(e);
    if (!psect)
        psect = procedure_psect();
    asm_psect *rec = psect_record(psect);
    insert_stmt_after(rec->tail.op_prev, p);
    insert_stmt_after(p, e);

    asm_stmt *k = jump_to_procedure(p, return_ended, g.leader);
    insert_stmt_after(g.leader->op_prev, k);
    asm_stmt *where = p;
    for (asm_stmt *s : run) {
        move_comments(s, k);
        unlink_stmt(s);
        s->op_cfile = nullptr;
        s->op_cline = 0;
        s->op_line = 0;
        insert_stmt_after(where, s);
        mark(s);
        where = s;
    }
    if (!return_ended) {
        asm_stmt *r = make_return();
        mark(r);
        insert_stmt_after(where, r);
    }
    for (asm_stmt *o : occurrences) {
        if (!closed(o, g.length))
            continue;
        asm_stmt *ko = jump_to_procedure(p, return_ended, o);
        insert_stmt_after(o->op_prev, ko);
        asm_stmt *s = o;
        for (unsigned n = 0; n < g.length; ++n) {
            asm_stmt *next = s->op_next;
            move_comments(s, ko);
            mark(s);
            delete_stmt(s);
            s = next;
        }
    }
}

}  // namespace

bool pa_wanted(void)
{
    return asm_opt.optimise && asm_opt.opt_space && !asm_opt.opt_debug && !asm_opt.no_pa && !(asm_opt.errata & 0x11);
}

void pa_run(vector *psects, vector *code_psects)
{
    if (!pa_wanted())
        return;
    std::vector<asm_sym *> taking_part;
    for (uint32_t i = 0; i < vec_size(psects); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(psects, i));
        if (p && p->name && !sc_hasPrefix(p->name, "int") && !psect_is_empty(p->s_psect.record))
            taking_part.push_back(p);
    }
    if (taking_part.empty())
        return;
    info.clear();
    for (asm_sym *p : taking_part) {
        size_psect(p);
        free_label_refs(p);
        build_label_refs(p);
    }

    // candidate starts, keyed by the texts of their shortest worthwhile prefix
    std::map<std::vector<const char *>, group> groups;
    std::vector<std::vector<const char *>> order;
    for (asm_sym *p : taking_part) {
        for (asm_stmt *s = psect_first(p->s_psect.record); !is_end(s); s = s->op_next) {
            unsigned n = 0;
            for (asm_stmt *x = s; n < MAX_RUN && acceptable(x); x = x->op_next) {
                ++n;
                if (is_return(x))
                    break;
            }
            if (n == 0 || bytes_of(s, n) < CALL_OVERHEAD)
                continue;
            unsigned k = 0;
            std::vector<const char *> key;
            uint64_t total = 0;
            for (asm_stmt *x = s; k < n; x = x->op_next) {
                key.push_back(text_of(x));
                total += x->op_size;
                ++k;
                if (total >= CALL_OVERHEAD && closed(s, k))
                    break;
            }
            if (!closed(s, k))
                continue;
            auto [it, fresh] = groups.try_emplace(key);
            if (fresh)
                order.push_back(key);
            it->second.members.push_back(s);
        }
    }

    std::vector<group *> live;
    unsigned serial = 0;
    for (auto &key : order) {
        group &g = groups[key];
        if (g.members.size() < 2)
            continue;
        g.serial = ++serial;
        score(g);
        live.push_back(&g);
    }
    std::stable_sort(live.begin(), live.end(), [](const group *a, const group *b) {
        return a->gain != b->gain ? a->gain > b->gain : a->serial > b->serial;
    });
    asm_sym *procs = nullptr;
    for (group *g : live)
        abstract(*g, procs);
    ++PA.runs;
    info.clear();
    if (procs && vec_indexOf(code_psects, procs) == (uint32_t)-1)
        vec_append(code_psects, procs);
}

void pa_reset(void)
{
    PA = pa_state();
    info.clear();
}
