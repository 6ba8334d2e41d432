// Statement nodes come from a pool of blocks and go back to it when deleted;
// nothing is returned to the allocator before the process ends.
#include "assembler/stmt.h"

#include <cstdlib>
#include <cstring>

#include "support/alert.h"
#include "assembler/input.h"
#include "support/memory.h"
#include "support/osdep.h"
#include "assembler/objfile.h"
#include "assembler/optim.h"
#include "assembler/parser.h"
#include "assembler/query.h"
#include "support/stringcache.h"
#include "assembler/sym.h"
#include "support/vector.h"

namespace {

// Creates statement nodes, links them into psect lists, tracks which jumps reach which labels, and
// recycles deleted nodes. new_stmt stamps a node with the input position and the waiting comments
// but leaves it unlinked; insert_stmt_after links it and gives it its psect. build_label_refs
// records jumps in their target labels and marks labels that must stay, and drop_unused_labels
// needs both results to be current. Deletion keeps these structures consistent by removing the
// jump's reference and handing comments to the next statement. The free list, serial counter and
// waiting comments live in S.
struct stmt_state {
    asm_stmt *free_list = nullptr;
    uint32_t free_count = 0;
    uint32_t serial = 0;
    vector *pending = nullptr;
    FILE *summary = nullptr;
    char *summary_name = nullptr;
    bool refs_scanned = false;    // labels named outside jumps are kept
};
stmt_state S;

// The node comes back uncleared, so callers zero it. An empty list is refilled with a block of 64:
// node 0 is returned and the other 63 are chained through op_prev.
asm_stmt *take_node()
{
    if (!S.free_list) {
        asm_stmt *block = static_cast<asm_stmt *>(mem_alloc(64 * sizeof(asm_stmt)));
        for (int i = 1; i < 64; ++i) {
            block[i].op_prev = S.free_list;
            S.free_list = &block[i];
            ++S.free_count;
        }
        return &block[0];
    }
    asm_stmt *n = S.free_list;
    S.free_list = n->op_prev;
    --S.free_count;
    return n;
}

}  // namespace

// The zeroed sentinels have op_type 0, which ends the list walks, and op_serial 0, which makes
// delete_stmt refuse them.
asm_psect *psect_record(asm_sym *psect)
{
    if (!psect)
        return nullptr;
    if (!psect->s_psect.record) {
        asm_psect *p = static_cast<asm_psect *>(mem_alloc(sizeof(asm_psect)));
        std::memset(p, 0, sizeof *p);
        p->sym = psect;
        p->head.op_next = &p->tail;
        p->tail.op_prev = &p->head;
        // Insertion copies the psect from the preceding node, so the head needs one for the first
        // statement.
        p->head.op_psect = p->tail.op_psect = psect;
        psect->s_psect.record = p;
    }
    return psect->s_psect.record;
}

bool psect_is_empty(const asm_psect *p) { return !p || p->head.op_next == &p->tail; }
asm_stmt *psect_first(asm_psect *p) { return p->head.op_next; }

asm_stmt *new_stmt(void)
{
    asm_stmt *n = take_node();
    std::memset(n, 0, sizeof *n);
    n->op_file = input_file_name();
    n->op_line = input_current_line();
    const char *rfile = input_recorded_file();
    uint64_t rline = input_recorded_line();
    // A recorded line of 0 means there is no recorded position, and both C fields stay empty.
    if (rline) {
        n->op_cfile = rfile && *rfile ? rfile : nullptr;
        n->op_cline = rline;
    }
    // The vector is handed over, not copied; clearing the pointer makes later comment lines start
    // a new one.
    if (S.pending) {
        n->op_comment = S.pending;
        S.pending = nullptr;
    }
    if (!input_listing_state())
        n->op_flags |= SF_UNLISTED;
    if (input_line_volatile())
        n->op_flags |= SF_VOLATILE;
    if (input_line_volsfr())
        n->op_flags |= SF_VOLATILE | SF_NOOPT;
    // A generated line reports the recorded position as its own. The line number is replaced even
    // when no recorded file name exists.
    if (input_line_generated()) {
        n->op_flags |= SF_GENERATED;
        if (rfile && *rfile)
            n->op_file = rfile;
        n->op_line = rline;
    }
    // Serials start at 1, leaving 0 to mark nodes in the pool and sentinels.
    n->op_serial = ++S.serial;
    return n;
}

// `where` must have a successor, so it may be the head sentinel but not the tail. The psect is
// left as it is.
void link_stmt_after(asm_stmt *where, asm_stmt *node)
{
    node->op_prev = where;
    node->op_next = where->op_next;
    where->op_next->op_prev = node;
    where->op_next = node;
}

asm_stmt *insert_stmt_after(asm_stmt *where, asm_stmt *node)
{
    link_stmt_after(where, node);
    node->op_psect = where->op_psect;
    // The C position is inherited only if the node has neither file nor line, and not from a
    // sentinel, whose op_type is 0.
    if (!node->op_cfile && !node->op_cline && where->op_type) {
        node->op_cfile = where->op_cfile;
        node->op_cline = where->op_cline;
    }
    return node;
}

// The node's own links stay as they were, and link_stmt_after overwrites them when the node is
// placed elsewhere.
void unlink_stmt(asm_stmt *node)
{
    node->op_prev->op_next = node->op_next;
    node->op_next->op_prev = node->op_prev;
}

namespace {

constexpr uint32_t T_LABEL = 421;

void keep_named_labels(const asm_value *v, const asm_stmt *jump_label)
{
    if (!v)
        return;
    // Masking VK_SEG lets a symbol reference that carries this bit count like a plain one. Symbols
    // without a defining statement are not marked.
    if ((v->v_rtype & ~VK_SEG) == VK_SYMBOL && v->v_ref) {
        asm_sym *s = v->v_ref;
        if (s->def_stmt && s->def_stmt != jump_label)
            s->flags |= SYM_KEPT;
        return;
    }
    if (v->v_rtype == VK_ABS || v->v_rtype == VK_CONST)
        return;
    // Any other kind is walked as an expression, so both labels in a difference such as b - a are
    // kept.
    keep_named_labels(v->v_left, jump_label);
    keep_named_labels(v->v_right, jump_label);
}

// A label named anywhere but as a jump's plain target (data, literals,
// offsets, equates, the start address) must survive label clean-up: only
// jumps are counted in `op_refs`.
void keep_labels_named_outside_jumps()
{
    vector *psects = sym_psects();
    for (uint32_t i = 0; i < vec_size(psects); ++i) {
        asm_psect *p = static_cast<asm_sym *>(vec_get(psects, i))->s_psect.record;
        if (!p)
            continue;
        for (asm_stmt *s = psect_first(p); s->op_type; s = s->op_next) {
            // The exemption covers only the first operand and only the label that jump_target
            // returns. If it returns null, a label named there is kept.
            asm_stmt *target = jump_target(s);
            keep_named_labels(&s->op_arg1.value, target);
            keep_named_labels(&s->op_arg2.value, nullptr);
            for (asm_data *d = s->op_data; d; d = d->next)
                keep_named_labels(&d->value, nullptr);
        }
    }
    size_t count = 0;
    asm_sym **all = sym_sort(&count);
    for (size_t i = 0; i < count; ++i)
        if (all[i]->flags & (SYM_EQU | SYM_DEFABS))
            keep_named_labels(&all[i]->value, nullptr);
    std::free(all);
    const asm_parse_info *info = parse_info();
    if (info->has_start)
        keep_named_labels(&info->start, nullptr);
}

}  // namespace

// Returns the label directly in front of the statement, or makes one. The statement must be
// linked, since its op_prev is the insertion point.
asm_stmt *label_before(asm_stmt *stmt)
{
    asm_stmt *prev = stmt->op_prev;
    if (prev && prev->op_type == T_LABEL)
        return prev;
    // Built without new_stmt, so that the position comes from `stmt` rather than the input and
    // waiting comments are not taken.
    asm_stmt *n = take_node();
    std::memset(n, 0, sizeof *n);
    n->op_type = T_LABEL;
    n->op_file = stmt->op_file;
    n->op_line = stmt->op_line;
    n->op_cfile = stmt->op_cfile;
    n->op_cline = stmt->op_cline;
    n->op_serial = ++S.serial;
    asm_sym *sym = new_local_label();
    sym->def_stmt = n;
    sym->psect = stmt->op_psect;
    sym->refcount = 1;        // the definition, as the parser counts it
    // new_local_label returns a symbol that refers to itself; here it is defined, so its value
    // becomes a reference to the psect.
    sym->value = asm_value{};
    sym->value.v_rtype = VK_PSECT;
    sym->value.v_ref = stmt->op_psect;
    n->op_label = sym;
    insert_stmt_after(prev, n);
    return n;
}

// A jump is recorded once however often it is added, so one removal is enough.
void add_label_ref(asm_stmt *from, asm_stmt *label)
{
    if (!label->op_refs)
        label->op_refs = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(label->op_refs); ++i)
        if (vec_get(label->op_refs, i) == from)
            return;
    vec_append(label->op_refs, from);
}

void remove_label_ref(asm_stmt *from, asm_stmt *label)
{
    if (!label || !label->op_refs)
        return;
    vec_remove(label->op_refs, from);
}

void build_label_refs(asm_sym *psect)
{
    // The scan covers all psects and therefore runs once, until stmt_reset clears the flag.
    if (!S.refs_scanned) {
        keep_labels_named_outside_jumps();
        S.refs_scanned = true;
    }
    asm_psect *p = psect ? psect->s_psect.record : nullptr;
    if (psect_is_empty(p))
        return;
    for (asm_stmt *s = psect_first(p); s->op_type; s = s->op_next) {
        if (asm_stmt *target = jump_target(s))
            add_label_ref(s, target);
        if (s->op_type == T_LABEL && s->op_label) {
            uint64_t f = s->op_label->flags;
            // A defined global label stays even if no jump in the psect reaches it.
            if ((f & SYM_GLOBAL) && !(f & SYM_UNDEFINED))
                s->op_label->flags |= SYM_KEPT;
        }
    }
}

void free_label_refs(asm_sym *psect)
{
    asm_psect *p = psect ? psect->s_psect.record : nullptr;
    if (!p)
        return;
    for (asm_stmt *s = psect_first(p); s->op_type; s = s->op_next)
        if (s->op_refs) {
            vec_destroy(s->op_refs);
            s->op_refs = nullptr;
        }
}

// Returns 0 and keeps the label if its name has one of the two prefixes, otherwise the result of
// delete_stmt.
int delete_label_stmt(asm_stmt *stmt)
{
    asm_sym *sym = stmt->op_label;
    if (sym && sym->name && (sc_hasPrefix(sym->name, "__end_of_") || sc_hasPrefix(sym->name, "__ccov")))
        return 0;
    if (sym) {
        // The symbol must let go of the statement first: the node returns to the pool, and
        // def_stmt would soon point at an unrelated statement.
        sym->flags |= SYM_UNDEFINED;
        sym->refcount = 0;
        sym->def_stmt = nullptr;
    }
    optim_note_label_deleted();
    return delete_stmt(stmt);
}

unsigned drop_unused_labels(asm_sym *psect)
{
    asm_psect *p = psect ? psect->s_psect.record : nullptr;
    if (psect_is_empty(p))
        return 0;
    unsigned count = 0;
    for (asm_stmt *s = psect_first(p), *next; s->op_type; s = next) {
        // Taken before the deletion, after which the node belongs to the pool.
        next = s->op_next;
        if (s->op_type != T_LABEL || (s->op_flags & (SF_GENERATED | SF_NOOPT)))
            continue;
        if (s->op_label && (s->op_label->flags & SYM_KEPT))
            continue;
        if (s->op_refs && vec_size(s->op_refs) > 0)
            continue;
        count += (unsigned)delete_label_stmt(s);
    }
    return count;
}

int delete_stmt(asm_stmt *stmt)
{
    // A serial of 0 also means already deleted, so a second call cannot put the node on the free
    // list twice.
    if (!stmt || stmt->op_serial == 0)
        return 0;
    // Without this the label's op_refs would still hold the node after its reuse.
    remove_label_ref(stmt, jump_target(stmt));
    // The comments go behind those of the next statement. For the last statement that is the tail
    // sentinel.
    copy_comments(stmt->op_next, stmt);
    unlink_stmt(stmt);
    stmt->op_serial = 0;
    stmt->op_prev = S.free_list;
    S.free_list = stmt;
    ++S.free_count;
    return 1;
}

// Lines starting with ";!" go to a temporary file for print_summary_comments; others wait for the
// next new_stmt or attach_pending_comments.
void add_comment_line(const char *text)
{
    if (text[0] == ';' && text[1] == '!') {
        if (!S.summary) {
            // the name is made together with the file, so nobody else can
            // have created or replaced it in between
            S.summary_name = tmp_unique();
            if (S.summary_name)
                S.summary = std::fopen(S.summary_name, "r+");
            if (!S.summary)
                alert_msg(141, "temp", S.summary_name ? S.summary_name : "");
        }
        if (S.summary)
            std::fprintf(S.summary, "%s\n", text);
        return;
    }
    if (!S.pending)
        S.pending = VEC_CREATE();
    // Each group opens with an empty line, so two comment lines make three entries.
    if (vec_size(S.pending) == 0)
        vec_append(S.pending, const_cast<char *>(sc_intern("\n")));
    vec_append(S.pending, const_cast<char *>(sc_printf("%s\n", text)));
}

// With a null destination the waiting comments are dropped.
void attach_pending_comments(vector *to)
{
    if (S.pending && to)
        vec_appendAll(to, S.pending);
    S.pending = nullptr;
}

vector *pending_comments(void) { return S.pending; }

void drop_pending_comments(void) { S.pending = nullptr; }

void move_comments(asm_stmt *from, asm_stmt *to)
{
    if (!from->op_comment)
        return;
    copy_comments(to, from);
    from->op_comment = nullptr;
}

// Appends to the destination's own vector, so `from` keeps its comments; move_comments clears them
// afterwards.
void copy_comments(asm_stmt *to, const asm_stmt *from)
{
    if (!from->op_comment || vec_size(from->op_comment) == 0)
        return;
    if (!to->op_comment)
        to->op_comment = VEC_CREATE();
    vec_appendAll(to->op_comment, from->op_comment);
}

void clear_comments(asm_stmt *stmt) { stmt->op_comment = nullptr; }

void each_comment(const asm_stmt *stmt, void (*fn)(const char *line))
{
    for (uint32_t i = 0; i < vec_size(stmt->op_comment); ++i)
        fn(static_cast<const char *>(vec_get(stmt->op_comment, i)));
}

bool has_comments(const asm_stmt *stmt) { return vec_size(stmt->op_comment) > 0; }

void print_summary_comments(int strip)
{
    if (!S.summary)
        return;
    // The stream turns from writing to reading here, which C allows only after a flush or a
    // repositioning.
    std::fflush(S.summary);
    std::rewind(S.summary);
    size_t len = 0;
    while (char *line = read_line_len(S.summary, &len)) {
        const char *text = line;
        // Drops the two marker characters: ";!Total" prints as "Total". The length test keeps a
        // one-character line from being read past its end.
        if (strip && line[0] == ';')
            text = len >= 2 ? line + 2 : line + len;
        std::fputs(text, stdout);
        if (strip)
            rlf_text(text, std::strlen(text));
        std::free(line);
    }
}

// Pool blocks are abandoned rather than freed, and serials start over at 1.
void stmt_reset(void)
{
    if (S.summary)
        std::fclose(S.summary);
    S = stmt_state();
}
