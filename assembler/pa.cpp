// Procedural abstraction: instruction sequences that occur more than once
// in the code psects move into one procedure, and every occurrence becomes
// a call of it (a goto when the sequence ends in a return).
//
// Candidates are keyed by the hash sum and CRC of their shortest worthwhile
// prefix, sorted so that likely equal sequences stand next to each other,
// grouped, scored by the bytes their best common length saves, and
// abstracted best group first.
#include "assembler/pa.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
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
#include "support/wexdebug.h"

namespace {

// Shrinks the code psects by replacing repeated runs of statements with calls or gotos to one
// shared copy. pa_run picks the psects and hands them to pa_abstract, which records sizes, texts
// and jump counts, gathers and groups candidates, scores the groups and lets abstract rewrite the
// statement lists. The info map holds this data for a single run and must be filled before
// pa_closed and the comparing functions can answer correctly. The marks in PA last across runs, so
// a statement moved or inserted once is not taken again until pa_reset.
constexpr unsigned MAX_RUN = 20;
// Caps the pairs that score compares: a group of 100 members costs 1710 comparisons instead of
// 4950.
constexpr unsigned MAX_LEADERS = 19;
constexpr uint32_t CALL_OVERHEAD = 6;   // a call and a return
constexpr unsigned ABSTRACTED = 2;      // pa_closed's mask for the abstracted mark

struct pa_state {
    std::unordered_set<const asm_stmt *> abstracted;
    unsigned runs = 0;
};
pa_state PA;

// Working fields of a statement during one abstraction.
struct stmt_info {
    const char *text = nullptr;
    uint32_t size = 0;
    uint32_t hash = 0;
    // Counts the jumps to this statement. When it is exactly 1, first_ref is that only jump, which
    // is what lets a label move together with it.
    uint32_t refs = 0;
    asm_stmt *first_ref = nullptr;
    uint32_t prefix = 0, hash_sum = 0, hash_crc = 0;
};
// Several functions keep a reference to one entry while calls insert others. unordered_map keeps
// such references valid when it grows; a container that moves its elements would not.
std::unordered_map<const asm_stmt *, stmt_info> info;

const std::array<uint32_t, 256> &crc_table()
{
    // Built on the first call: the table of the reflected CRC-32, whose bits leave at the low end.
    // Entry 128 is the polynomial itself.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

uint32_t crc_byte(uint32_t crc, uint8_t b) { return crc_table()[(crc ^ b) & 0xFF] ^ (crc >> 8); }

uint32_t crc_word(uint32_t crc, uint32_t w)
{
    for (int k = 0; k < 4; ++k)
        crc = crc_byte(crc, static_cast<uint8_t>(w >> (8 * k)));
    return crc;
}

}  // namespace

uint32_t pa_text_hash(const char *text)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char *p = text; p && *p; ++p)
        crc = crc_byte(crc, static_cast<uint8_t>(*p));
    return crc;
}

namespace {

bool marked(const asm_stmt *s) { return PA.abstracted.count(s) > 0; }
void mark(const asm_stmt *s) { PA.abstracted.insert(s); }

stmt_info &I(const asm_stmt *s) { return info[s]; }

bool assembled(const asm_stmt *s) { return !(s->op_flags & SF_SKIPPED); }

// These jumps may belong to a sequence, matched by where the target lies instead of by text. A
// statement with a target but a type not listed here makes pa_same_sequence fail.
bool comparable_jump(const asm_stmt *s)
{
    switch (s->op_type) {
    case QK_BTFSC: case QK_DECFSZ: case QK_CPFS: case QK_GOTO: return true;
    default: return false;
    }
}

// Directives that place or define rather than run stay where they are.
bool directive(const asm_stmt *s)
{
    switch (s->op_type) {
    case QK_DATA: case QK_ORG: case QK_SET: case QK_EQU: case QK_INCLUDE: case QK_TITLE: case QK_SUBTITLE:
        return true;
    default: return false;
    }
}

// A relative branch or call cannot follow its sequence into another place:
// its reach is limited and it is not lengthened later.
bool relative_jump(const asm_stmt *s)
{
    return s->op_type == QK_BRA || s->op_type == QK_BCOND || s->op_type == QK_RCALL;
}

bool abstractable(const asm_stmt *s)
{
    return assembled(s) && !directive(s) && !relative_jump(s) && is_abstractable(s);
}

const char *text_of(const asm_stmt *s)
{
    stmt_info &in = I(s);
    if (!in.text) {
        // Works on a copy without the comment, so statements that differ only in comments get the
        // same text. Interning makes equal texts the same pointer, which the comparisons by !=
        // rely on.
        asm_stmt bare = *s;
        bare.op_comment = nullptr;
        in.text = sc_intern(emasm(&bare, EMASM_ABSTRACTION));
        emasm_reset();   // the text is not output
    }
    return in.text;
}

void prepare_stmt(asm_stmt *s)
{
    stmt_info &in = I(s);
    in.text = nullptr;
    text_of(s);
    in.size = s->op_size;
    asm_stmt *t = comparable_jump(s) ? jump_target(s) : nullptr;
    // The text of a jump names its target label, which differs between copies, so a jump within
    // its psect is hashed by opcode, type and distance. The hash only sorts and filters;
    // pa_same_sequence decides.
    if (t && t->op_psect == s->op_psect)
        in.hash = static_cast<uint32_t>((uint64_t(s->op_code) << 16) | (uint64_t(s->op_type) << 8) |
                                        (t->op_addr - s->op_addr));
    else
        in.hash = pa_text_hash(in.text);
}

uint64_t bytes_of(const asm_stmt *s, unsigned n)
{
    uint64_t total = 0;
    for (unsigned k = 0; k < n && !is_end(s); ++k, s = s->op_next)
        total += I(s).size;
    return total;
}

// Whether t is one of the n - 1 statements after s.
bool within(const asm_stmt *s, unsigned n, const asm_stmt *t)
{
    const asm_stmt *x = s->op_next;
    for (unsigned k = 1; k < n && !is_end(x); ++k, x = x->op_next)
        if (x == t)
            return true;
    return false;
}

// The n statements from s can be moved as a whole: nothing enters them from
// outside but at s, and nothing inside jumps out (mask 2 also refuses
// statements taken already).
bool pa_closed(asm_stmt *s, unsigned n, unsigned mask)
{
    if (n == 0)
        return false;
    bool masked = mask & ABSTRACTED;
    if (masked && marked(s))
        return false;
    asm_stmt *x = s;
    for (unsigned k = 0; k < n; ++k, x = x->op_next) {
        if (is_end(x))
            return false;
        if (k > 0 && masked && marked(x))
            return false;
        if (!is_label(x)) {
            if (k == 1 && is_branch_destination(x))
                return false;
        } else if (is_branch_destination(x)) {
            // The label's only jump must lie in the run, since another one would be left pointing
            // at code that has moved or gone. This is checked for a label at s too.
            asm_stmt *r = I(x).first_ref;
            if (!r || I(x).refs != 1)
                return false;
            if (is_branch_destination(r) && I(r).refs != 1)
                return false;
            if (r != s && !within(s, n, r))
                return false;
        }
        if (comparable_jump(x)) {
            asm_stmt *t = jump_target(x);
            if (!t)
                return false;
            if (is_branch_destination(t) && I(t).refs != 1)
                return false;
            if (t != s && !within(s, n, t))
                return false;
        }
    }
    // x is now just past the run. Labels there are passed over, and a branch destination behind
    // them refuses the run; the end of the psect does not.
    asm_stmt *after = first_non_label(x);
    return is_end(after) || !is_branch_destination(after);
}

// 1-based position of t among the n statements from s; 0 outside.
unsigned position_in(const asm_stmt *s, unsigned n, const asm_stmt *t)
{
    const asm_stmt *x = s;
    for (unsigned k = 1; k <= n && !is_end(x); ++k, x = x->op_next)
        if (x == t)
            return k;
    return 0;
}

unsigned pa_common_length(asm_stmt *a, asm_stmt *b, uint32_t least)
{
    unsigned n = 0;
    uint64_t bytes = 0;
    for (asm_stmt *x = a, *y = b; n < MAX_RUN; x = x->op_next, y = y->op_next) {
        // Besides the end and the marks, this stops where one run reaches the start of the other,
        // so that the two do not overlap.
        if (is_end(x) || is_end(y) || marked(x) || marked(y) || y == a || x == b)
            break;
        if (comparable_jump(x) && comparable_jump(y) && same_jump(x, y)) {
            asm_stmt *tx = jump_target(x), *ty = jump_target(y);
            if (!tx || !ty || !is_branch_destination(tx) || !is_branch_destination(ty) ||
                tx->op_addr - x->op_addr != ty->op_addr - y->op_addr)
                break;
        } else if (is_label(x)) {
            if (!is_label(y) || !is_branch_destination(x) || !is_branch_destination(y) || I(y).refs != 1 ||
                I(x).refs != 1)
                break;
        } else if (!abstractable(x) || !abstractable(y) || text_of(x) != text_of(y)) {
            break;
        }
        ++n;
        bytes += I(x).size;
        if (is_return(x))
            break;
    }
    if (bytes < least)
        return 0;
    // Only a is tested here; abstract tests the other copies before replacing them. If the last of
    // seven 2-byte statements jumps out and the rest are closed, 6 statements and 12 bytes remain,
    // which still reaches a least of 6.
    while (n > 0 && !pa_closed(a, n, ABSTRACTED))
        --n;
    return n > 0 && bytes_of(a, n) >= least ? n : 0;
}

bool pa_same_sequence(asm_stmt *a, asm_stmt *b, unsigned n)
{
    if (a == b || marked(a) || marked(b))
        return false;
    asm_stmt *x = a, *y = b;
    for (unsigned k = 0; k < n; ++k, x = x->op_next, y = y->op_next) {
        if (is_end(x) || is_end(y) || marked(x) || marked(y) || (k > 0 && (x == b || y == a)))
            return false;
        // Targets are compared by position, so a jump to the fourth statement matches only a jump
        // to the fourth. Targets outside both runs give 0 and match here; it is pa_closed that
        // refuses such runs.
        asm_stmt *tx = jump_target(x), *ty = jump_target(y);
        if (!tx != !ty)
            return false;
        if (!tx) {
            // A label that nothing jumps to is compared by text, like a plain statement; a label
            // with a jump may have another name if its jump stands at the same position in both
            // runs.
            if (!is_label(x) || !I(x).first_ref) {
                if (text_of(x) != text_of(y))
                    return false;
            } else if (!is_label(y) || !I(y).first_ref || I(x).refs != 1 || I(y).refs != 1 ||
                       position_in(a, n, I(x).first_ref) != position_in(b, n, I(y).first_ref)) {
                return false;
            }
        } else if (!comparable_jump(x) || !same_jump(x, y) || position_in(a, n, tx) != position_in(b, n, ty)) {
            return false;
        }
    }
    return true;
}

// Keys compare as plain unsigned numbers: the sign of a wrapping difference
// is no ordering (it is not transitive), and a sort by it need not bring
// equal keys together.
int sign_of(uint32_t a, uint32_t b) { return a < b ? -1 : a > b; }

bool pa_cmp_candidates(const asm_stmt *a, const asm_stmt *b)
{
    const stmt_info &ia = info.at(a), &ib = info.at(b);
    // The arguments are swapped so that longer prefixes come first. Line and serial at the end
    // settle ties instead of leaving them to the sort.
    if (int d = sign_of(ib.prefix, ia.prefix))
        return d < 0;
    if (int d = sign_of(ia.hash_sum, ib.hash_sum))
        return d < 0;
    if (int d = sign_of(ia.hash_crc, ib.hash_crc))
        return d < 0;
    if (a->op_line != b->op_line)
        return a->op_line < b->op_line;
    return a->op_serial < b->op_serial;
}

struct subgroup {
    std::vector<std::pair<asm_stmt *, asm_stmt *>> pairs;
    unsigned length = 0;
    uint32_t comlen = 0, gain = 0, serial = 0;
};

struct group {
    std::vector<asm_stmt *> members;
    unsigned length = 0;
    uint32_t comlen = 0, gain = 0, serial = 0;
    asm_stmt *leader = nullptr;
};

template <class G> bool pa_cmp_groups(const G *a, const G *b)
{
    // Higher gain goes first; on equal gain the later serial does.
    if (int d = sign_of(b->gain, a->gain))
        return d < 0;
    return sign_of(b->serial, a->serial) < 0;
}

struct pa_context {
    std::vector<asm_sym *> psects;
    asm_sym *procedures = nullptr;
    uint32_t serial = 0;
};

// The best common length of a group's member pairs, its leader and gain.
void score(pa_context &cx, group &g)
{
    std::map<unsigned, subgroup> by_length;
    for (size_t i = 0; i < g.members.size() && i < MAX_LEADERS; ++i)
        for (size_t j = i + 1; j < g.members.size(); ++j) {
            unsigned l = pa_common_length(g.members[i], g.members[j], CALL_OVERHEAD);
            if (l == 0)
                continue;
            subgroup &sg = by_length[l];
            if (sg.pairs.empty()) {
                sg.length = l;
                sg.serial = ++cx.serial;
                uint64_t bytes = bytes_of(g.members[i], l);
                if (bytes + 1 <= CALL_OVERHEAD)
                    db_assert("sp->ss_comlen > 0", __FILE__, __LINE__);
                // The added 1 keeps a run of exactly 6 bytes at 1 instead of 0, so it can still
                // gain; a run of 10 bytes gives 5.
                sg.comlen = static_cast<uint32_t>(bytes - CALL_OVERHEAD + 1);
            }
            sg.pairs.emplace_back(g.members[i], g.members[j]);
            sg.gain = sg.comlen * static_cast<uint32_t>(sg.pairs.size() - 1);
        }
    // Cleared because abstract scores a group again, and a result from the first time must not
    // survive.
    g.leader = nullptr;
    g.length = 0;
    g.comlen = 0;
    g.gain = 0;
    if (by_length.empty())
        return;
    const subgroup *best = nullptr;
    for (auto &[len, sg] : by_length)
        if (!best || pa_cmp_groups(&sg, best))
            best = &sg;
    g.length = best->length;
    g.comlen = best->comlen;
    g.leader = best->pairs.front().first;
    // The number of pairs is not the number of copies, so the gain counts the members that really
    // match the leader at this length, including those whose common run was longer.
    uint32_t others = 0;
    for (asm_stmt *m : g.members)
        if (m != g.leader && pa_same_sequence(g.leader, m, g.length))
            ++others;
    g.gain = g.comlen * others;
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

bool label_kept(const asm_stmt *s)
{
    const char *name = s->op_label ? s->op_label->name : nullptr;
    return name && (sc_hasPrefix(name, "__end_of_") || sc_hasPrefix(name, "__ccov"));
}

void abstract(pa_context &cx, group &g)
{
    // Better groups may already have taken statements of this one, so leader and length are worked
    // out afresh from what is unmarked.
    score(cx, g);
    if (!g.leader)
        return;
    std::vector<asm_stmt *> occurrences;
    // the psect holding most occurrences, the first to reach that count
    std::vector<std::pair<asm_sym *, unsigned>> tally;
    asm_sym *top = nullptr;
    unsigned top_count = 0;
    for (asm_stmt *m : g.members) {
        if (m == g.leader || !pa_same_sequence(g.leader, m, g.length))
            continue;
        occurrences.push_back(m);
        auto it = std::find_if(tally.begin(), tally.end(), [&](auto &e) { return e.first == m->op_psect; });
        if (it == tally.end())
            it = tally.insert(tally.end(), {m->op_psect, 0});
        if (++it->second > top_count) {
            top_count = it->second;
            top = it->first;
        }
    }
    if (occurrences.empty())
        return;
    if (!pa_closed(g.leader, g.length, ABSTRACTED)) {
        std::fputs("\tFAILED VERIFY\n", stderr);
        return;
    }
    // Collected before anything moves, since op_next of a moved statement leads into the
    // procedure.
    std::vector<asm_stmt *> run;
    asm_stmt *x = g.leader;
    for (unsigned k = 0; k < g.length; ++k, x = x->op_next)
        run.push_back(x);
    // A run ending in a return is reached by goto: its own return then goes back to the original
    // caller, and none needs adding.
    bool return_ended = is_return(run.back());

    asm_stmt *p = make_proc_label();
    asm_stmt *e = make_proc_label();
    asm_sym *end = e->op_label;
    sym_unhash(end);
    end->name = sc_printf("__end_of%s", p->op_label->name);
    sym_rehash(end);
    mark(p);
    mark(e);
    cx.procedures = top;
    asm_psect *rec = psect_record(top);
    p->op_psect = top;
    e->op_psect = top;
    // The procedure goes at the end of its psect. The body is then inserted from p onwards and so
    // ends up before the end label e.
    insert_stmt_after(rec->tail.op_prev, p);
    insert_stmt_after(p, e);

    asm_stmt *k = jump_to_procedure(p, return_ended, g.leader);
    insert_stmt_after(g.leader->op_prev, k);
    asm_stmt *where = p;
    for (asm_stmt *s : run) {
        move_comments(s, k);
        unlink_stmt(s);
        // Shared code belongs to no single source line, so the position is cleared; the jump that
        // replaces the run keeps it.
        s->op_file = nullptr;
        s->op_line = 0;
        s->op_cfile = nullptr;
        s->op_cline = 0;
        s->op_psect = top;
        insert_stmt_after(where, s);
        mark(s);
        where = s;
    }
    if (!return_ended) {
        asm_stmt *r = make_return();
        r->op_psect = top;
        r->op_depth = run.back()->op_depth;
        mark(r);
        insert_stmt_after(where, r);
    }
    for (asm_stmt *o : occurrences) {
        // Only the leader was tested so far. An occurrence overlapping the moved run or one
        // already replaced now holds marked statements and is left as it is.
        if (!pa_closed(o, g.length, ABSTRACTED))
            continue;
        asm_stmt *ko = jump_to_procedure(p, return_ended, o);
        insert_stmt_after(o->op_prev, ko);
        asm_stmt *s = o;
        for (unsigned n = 0; n < g.length; ++n) {
            asm_stmt *next = s->op_next;
            move_comments(s, ko);
            // Marked even when it is about to be deleted: the address may still be listed as a
            // later occurrence, and the mark makes pa_closed refuse it at once.
            mark(s);
            if (is_label(s)) {
                if (!label_kept(s))
                    delete_label_stmt(s);
            } else {
                delete_stmt(s);
            }
            s = next;
        }
    }
}

// A candidate's keys: the hash sum and CRC of its shortest prefix of more
// than the call overhead that can move as a whole.
bool candidate_keys(asm_stmt *s)
{
    unsigned n = 0;
    uint64_t bytes = 0;
    for (asm_stmt *x = s; n < MAX_RUN && !is_end(x); x = x->op_next) {
        bool ok;
        if (comparable_jump(x) && assembled(x)) {
            asm_stmt *t = jump_target(x);
            ok = t && is_branch_destination(t);
        } else if (is_branch_destination(x)) {
            ok = assembled(x) && I(x).refs == 1;
        } else {
            ok = abstractable(x);
        }
        if (!ok)
            break;
        ++n;
        bytes += I(x).size;
    }
    if (bytes < CALL_OVERHEAD)
        return false;
    while (n > 0 && !pa_closed(s, n, 0))
        --n;
    if (n == 0 || bytes_of(s, n) < CALL_OVERHEAD)
        return false;
    stmt_info &in = I(s);
    in.hash_sum = 0;
    in.hash_crc = 0xFFFFFFFFu;
    unsigned k = 0;
    bytes = 0;
    for (asm_stmt *x = s; k < n; x = x->op_next) {
        in.hash_sum += I(x).hash;
        in.hash_crc = crc_word(in.hash_crc, I(x).hash);
        bytes += I(x).size;
        ++k;
        // Stops at the first closed prefix above 6 bytes: with 2-byte statements not before the
        // fourth, at 8. If none is found, prefix is all n statements. Keys of a short prefix let
        // sequences meet that differ later on.
        if (bytes > CALL_OVERHEAD && pa_closed(s, k, 0))
            break;
    }
    in.prefix = k;
    return true;
}

void pa_abstract(pa_context &cx)
{
    if (cx.psects.empty())
        return;
    std::unordered_set<const asm_sym *> taking_part(cx.psects.begin(), cx.psects.end());

    // reference counts of the branch destinations
    for (asm_sym *p : cx.psects) {
        // Must come before prepare_stmt, which reads op_size and op_addr.
        size_psect(p);
        for (asm_stmt *s = psect_first(p->s_psect.record); !is_end(s); s = s->op_next)
            prepare_stmt(s);
    }
    for (asm_sym *p : cx.psects)
        for (asm_stmt *s = psect_first(p->s_psect.record); !is_end(s); s = s->op_next) {
            if (!assembled(s))
                continue;
            asm_stmt *t = jump_target(s);
            if (t && is_branch_destination(t) && ++I(t).refs == 1)
                I(t).first_ref = s;
        }
    // a jump from a psect that takes no part also enters its target, which
    // must then not move
    for (uint32_t i = 0; i < vec_size(sym_psects()); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(sym_psects(), i));
        if (!p || taking_part.count(p) || !p->s_psect.record || psect_is_empty(p->s_psect.record))
            continue;
        for (asm_stmt *s = psect_first(p->s_psect.record); !is_end(s); s = s->op_next) {
            asm_stmt *t = assembled(s) ? jump_target(s) : nullptr;
            // Adding 2 means the count cannot be 1, the value a label needs in order to move, even
            // when no other jump exists.
            if (t && taking_part.count(t->op_psect))
                I(t).refs += 2;
        }
    }

    std::vector<asm_stmt *> candidates;
    for (asm_sym *p : cx.psects)
        for (asm_stmt *s = psect_first(p->s_psect.record); !is_end(s); s = s->op_next)
            if (assembled(s) && candidate_keys(s))
                candidates.push_back(s);
    std::sort(candidates.begin(), candidates.end(), pa_cmp_candidates);

    std::vector<group> groups;
    for (size_t i = 0; i < candidates.size();) {
        asm_stmt *first = candidates[i];
        const stmt_info &fi = I(first);
        size_t j = i + 1;
        group g;
        // Takes neighbours as long as they match first. A group exists only once a second member
        // is found, so a lone candidate is dropped.
        for (; j < candidates.size(); ++j) {
            const stmt_info &oj = I(candidates[j]);
            if (oj.hash_sum != fi.hash_sum || oj.prefix != fi.prefix || !pa_same_sequence(first, candidates[j], fi.prefix))
                break;
            if (g.members.empty()) {
                g.members.push_back(first);
                g.serial = ++cx.serial;
            }
            g.members.push_back(candidates[j]);
        }
        if (!g.members.empty())
            groups.push_back(std::move(g));
        i = j;
    }

    // Pointers are taken only now that groups has stopped growing, as push_back may move the
    // elements.
    std::vector<group *> order;
    for (group &g : groups)
        order.push_back(&g);
    std::sort(order.begin(), order.end(), pa_cmp_groups<group>);
    for (group *g : order)
        score(cx, *g);
    // Best first matters: what abstract marks is lost to the groups after it.
    std::sort(order.begin(), order.end(), pa_cmp_groups<group>);
    for (group *g : order)
        abstract(cx, *g);
    // If nothing was abstracted this is still the psect created by pa_run, which joins the list
    // here.
    if (std::find(cx.psects.begin(), cx.psects.end(), cx.procedures) == cx.psects.end())
        cx.psects.push_back(cx.procedures);
}

asm_sym *pa_new_psect(unsigned number)
{
    asm_sym *p = sym_enter(sc_printf("pa_nodes%u", number), SYM_PSECT | SYM_GLOBAL);
    p->s_psect.cls = sym_enter("CODE", SYM_CLASS);
    p->s_psect.reloc = 2;
    psect_record(p);
    return p;
}

}  // namespace

bool pa_wanted(void)
{
    // Needs both -O alone and --opt=space. Bit 0 or 4 of the errata number turns it off, so
    // --errata=16 is enough.
    return asm_opt.optimise && asm_opt.opt_space && !asm_opt.opt_debug && !asm_opt.no_pa && !(asm_opt.errata & 0x11);
}

void pa_run(vector *psects, vector *code_psects)
{
    if (!pa_wanted())
        return;
    pa_context cx;
    cx.procedures = pa_new_psect(PA.runs++);
    for (uint32_t i = 0; i < vec_size(psects); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(psects, i));
        if (p && p->name && !sc_hasPrefix(p->name, "int") && !psect_is_empty(p->s_psect.record))
            cx.psects.push_back(p);
    }
    info.clear();
    pa_abstract(cx);
    // The keys are addresses of statements, some deleted by now, so nothing is kept for the next
    // run.
    info.clear();
    for (asm_sym *p : cx.psects)
        if (vec_indexOf(code_psects, p) == (uint32_t)-1)
            vec_append(code_psects, p);
}

void pa_reset(void)
{
    // Also restarts the pa_nodes numbers and drops the marks, which would be wrong for statements
    // of another program at the same addresses.
    PA = pa_state();
    info.clear();
}

