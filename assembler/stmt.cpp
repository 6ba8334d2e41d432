// Statement nodes come from a pool of blocks and go back to it when deleted;
// nothing is returned to the allocator before the process ends.
#include "stmt.h"

#include <cstdlib>
#include <cstring>

#include "alert.h"
#include "input.h"
#include "memory.h"
#include "osdep.h"
#include "stringcache.h"
#include "sym.h"
#include "vector.h"

namespace {

struct stmt_state {
    asm_stmt *free_list = nullptr;
    uint32_t free_count = 0;
    uint32_t serial = 0;
    vector *pending = nullptr;
    FILE *summary = nullptr;
    char *summary_name = nullptr;
};
stmt_state S;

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
    if (rline) {
        n->op_cfile = rfile && *rfile ? rfile : nullptr;
        n->op_cline = rline;
    }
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
    if (input_line_generated()) {
        n->op_flags |= SF_GENERATED;
        if (rfile && *rfile)
            n->op_file = rfile;
        n->op_line = rline;
    }
    n->op_serial = ++S.serial;
    return n;
}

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
    if (!node->op_cfile && !node->op_cline && where->op_type) {
        node->op_cfile = where->op_cfile;
        node->op_cline = where->op_cline;
    }
    return node;
}

void unlink_stmt(asm_stmt *node)
{
    node->op_prev->op_next = node->op_next;
    node->op_next->op_prev = node->op_prev;
}

int delete_stmt(asm_stmt *stmt)
{
    if (!stmt || stmt->op_serial == 0)
        return 0;
    if (stmt->op_comment) {
        asm_stmt *next = stmt->op_next;
        if (!next->op_comment)
            next->op_comment = VEC_CREATE();
        vec_appendAll(next->op_comment, stmt->op_comment);
    }
    unlink_stmt(stmt);
    stmt->op_serial = 0;
    stmt->op_prev = S.free_list;
    S.free_list = stmt;
    ++S.free_count;
    return 1;
}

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
    if (vec_size(S.pending) == 0)
        vec_append(S.pending, const_cast<char *>(sc_intern("\n")));
    vec_append(S.pending, const_cast<char *>(sc_printf("%s\n", text)));
}

void attach_pending_comments(vector *to)
{
    if (S.pending && to)
        vec_appendAll(to, S.pending);
    S.pending = nullptr;
}

vector *pending_comments(void) { return S.pending; }

void drop_pending_comments(void) { S.pending = nullptr; }

void print_summary_comments(int strip)
{
    if (!S.summary)
        return;
    std::fflush(S.summary);
    std::rewind(S.summary);
    size_t len = 0;
    while (char *line = read_line_len(S.summary, &len)) {
        const char *text = line;
        if (strip && line[0] == ';')
            text = len >= 2 ? line + 2 : line + len;
        std::fputs(text, stdout);
        std::free(line);
    }
}

void stmt_reset(void)
{
    if (S.summary)
        std::fclose(S.summary);
    S = stmt_state();
}
