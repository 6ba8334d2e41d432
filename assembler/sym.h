// The assembler's symbol table: ordinary symbols, psects and class names in
// one chained hash table, with the predefined symbols and psect ordering.
#ifndef WEX_ASSEMBLER_SYM_H
#define WEX_ASSEMBLER_SYM_H

#include <cstddef>
#include <cstdint>

#include "assembler/value.h"

struct set;
struct vector;
struct asm_psect;
struct asm_stmt;

// Flag bits.
enum : uint64_t {
    SYM_GLOBAL = 0x10,
    SYM_PURE = 0x20,
    SYM_OVRLD = 0x40,
    SYM_ABS = 0x80,
    SYM_PSECT = 0x100,
    SYM_UNDEFINED = 0x200,    // ordinary symbol; for a psect: common
    SYM_COMMON = 0x200,
    SYM_BIT = 0x400,
    SYM_LOCAL = 0x800,
    SYM_MACRO = 0x1000,       // ordinary symbol; for a psect: note
    SYM_NOTE = 0x1000,
    SYM_MACRO_PARAM = 0x2000,
    SYM_CLASS = 0x8000,
    SYM_EXTERN = 0x10000,
    SYM_KEPT = 0x20000,
    SYM_EQU = 0x40000,
    SYM_FNADDR = 0x80000,
    SYM_FNROOT = 0x100000,
    SYM_SIGNAT = 0x200000,
    SYM_DEFABS = 0x400000,
    SYM_FNSIZE = 0x2000000,
    SYM_DABS = 0x10000000,
};
// The namespace of a record: 0 ordinary, SYM_PSECT or SYM_CLASS.
enum : uint32_t { SYM_NAMESPACE = 0x8100 };

// Attributes of a psect record.
struct asm_psect_part {
    uint64_t size;
    uint16_t limit;
    uint64_t reloc;
    struct asm_sym *cls;      // class name record
    struct asm_sym *with;     // psect this one is placed with
    asm_psect *record;        // statement list
    uint32_t with_order;
    uint32_t number;          // creation order from 0
    uint8_t p_space;
    uint8_t delta;
    uint32_t group;
    vector *comments;         // comment lines before the psect directive
    uint8_t inline_attr;
    uint32_t optim;           // 0x01 optim, 0x08 inline, 0x10 pa, 0x20 jump, 0x40 peep, 0x80 remove, 0x100 minvqm, 0x200 codecov
    uint8_t keep;
    uint8_t noexec;
    uint8_t lowdata;
    // Layout and encoding state (byte positions within the psect).
    uint64_t p_curr;          // current position while laying out or encoding
    uint64_t lowest;          // lowest position that holds anything (or the first ORG)
    uint8_t low_set;          // the first ORG has set `lowest`
    uint64_t laid_size;       // size after layout
};

struct asm_sym {
    const char *name;         // interned
    asm_value value;
    asm_psect_part s_psect;
    const char *def_file;
    uint64_t def_line;
    asm_sym *hash_link;
    asm_sym *psect;           // for a label: the psect it was defined in
    set *fncall, *fnarg, *fnbreak, *fnindir;
    asm_stmt *def_stmt;
    uint64_t flags;
    uint16_t reserved;        // 0xFFFF for the errata-count symbol
    uint16_t local_number;
    uint16_t signature;
    int16_t refcount;
    uint16_t size2, size1;
    uint32_t serial;
};

enum : uint32_t { SYM_BUCKETS = 60493 };

void sym_init(void);
asm_sym *sym_enter(const char *name, uint32_t mode);
asm_sym *sym_find(const char *name);                       // ordinary symbols only
// sym_enter of an ordinary symbol that the assembler itself defines: no
// cross-reference line is written for it.
asm_sym *sym_enter_internal(const char *name);
asm_sym *sym_lookup(const char *name, uint32_t mode);      // any namespace, no entering
asm_sym *new_local_label(void);
void sym_unhash(asm_sym *sym);
void sym_rehash(asm_sym *sym);
asm_sym *sym_copy(const asm_sym *sym);
void sym_free(asm_sym *sym);
asm_sym *sym_define_abs(const char *name, int64_t value);
void inlined_name(const asm_sym *function, const asm_sym *psect, int code);
void define_inlined_names(void);
vector *psect_with_order(void);
bool is_abs_ovrld(const asm_sym *sym);
// Every record of the table sorted by name (bytewise), in a new array the
// caller frees; the table itself stays usable.
asm_sym **sym_sort(size_t *count);

// Psect records in creation order (a vector the table owns).
vector *sym_psects(void);
asm_sym *sym_unnamed_psect(void);
uint32_t sym_count(void);
size_t sym_longest_name(void);
uint32_t sym_hash(const char *name);
// The first record of a bucket's chain (0 to SYM_BUCKETS - 1), for walks in
// table order.
asm_sym *sym_bucket_head(uint32_t bucket);

#endif
