// The program in memory: psects, each a doubly linked list of statement nodes
// between two sentinels, the node pool, and comment lines.
#ifndef WEX_ASSEMBLER_STMT_H
#define WEX_ASSEMBLER_STMT_H

#include <cstdint>
#include <cstdio>

#include "assembler/value.h"

struct asm_sym;
struct vector;

enum : uint32_t {
    SF_UNLISTED = 0x0001,
    SF_VOLATILE = 0x0002,
    SF_VISITED = 0x0008,
    SF_SKIPPED = 0x0010,      // lies in a conditional branch that is not assembled
    SF_GENERATED = 0x0020,    // written by the code generator
    SF_NOOPT = 0x0040,
    SF_INLINED = 0x4000,
    SF_INDEXED = 0x8000,
};

// Operand modes.
enum : uint32_t { AM_NONE = 0, AM_LITERAL = 1, AM_FILE = 2, AM_ADDRESS = 3, AM_BIT = 4 };

struct asm_operand {
    uint32_t mode;
    uint32_t access;
    asm_value value;
};

struct asm_data {
    asm_data *next;
    asm_value value;
};

struct asm_stmt {
    uint32_t op_type;
    uint32_t op_dest;
    const char *op_file;
    uint32_t op_access;
    uint64_t op_line;
    const char *op_cfile;
    uint64_t op_cline;
    uint64_t op_num;
    asm_operand op_arg1;
    asm_operand op_arg2;
    asm_sym *op_label;
    const char *op_str;
    uint64_t op_tnum;
    asm_data *op_data;
    vector *op_comment;
    const char *op_text;
    asm_stmt *op_next;
    asm_stmt *op_prev;
    asm_sym *op_psect;
    uint16_t op_code;
    uint32_t op_flags;
    vector *op_refs;
    uint32_t op_depth;
    uint32_t op_serial;
    // Set by layout: the byte position of the statement in its psect and the
    // bytes it takes. A branch's size only grows within one layout.
    uint64_t op_addr;
    uint32_t op_size;
};

struct asm_psect {
    asm_sym *sym;
    asm_stmt head;
    asm_stmt tail;
};

// The statement list of a psect symbol, made on first use.
asm_psect *psect_record(asm_sym *psect);
bool psect_is_empty(const asm_psect *p);
asm_stmt *psect_first(asm_psect *p);

asm_stmt *new_stmt(void);
asm_stmt *insert_stmt_after(asm_stmt *where, asm_stmt *node);
void link_stmt_after(asm_stmt *where, asm_stmt *node);
void unlink_stmt(asm_stmt *node);
int delete_stmt(asm_stmt *stmt);

// Label statements and the statements that refer to them.
asm_stmt *label_before(asm_stmt *stmt);
void add_label_ref(asm_stmt *from, asm_stmt *label);
void remove_label_ref(asm_stmt *from, asm_stmt *label);
void build_label_refs(asm_sym *psect);
void free_label_refs(asm_sym *psect);
int delete_label_stmt(asm_stmt *stmt);
unsigned drop_unused_labels(asm_sym *psect);

// Comment lines.
void add_comment_line(const char *text);
void attach_pending_comments(vector *to);
void print_summary_comments(int strip);
void drop_pending_comments(void);
void move_comments(asm_stmt *from, asm_stmt *to);
void copy_comments(asm_stmt *to, const asm_stmt *from);
void clear_comments(asm_stmt *stmt);
void each_comment(const asm_stmt *stmt, void (*fn)(const char *line));
bool has_comments(const asm_stmt *stmt);
vector *pending_comments(void);

void stmt_reset(void);

#endif
