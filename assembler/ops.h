// The instruction and keyword table of the high-end assembler and the four
// small keyword tables its scanner consults in particular modes. Every word
// maps to a grammar token number and a sub-op (the instruction's base word,
// a directive's variant or an operator code).
#ifndef WEX_ASSEMBLER_OPS_H
#define WEX_ASSEMBLER_OPS_H

#include <cstddef>
#include <cstdint>

// Grammar token numbers shared by the scanner, the grammar and the
// statements' op_type.
enum asm_token : int {
    TOK_SUBWF = 258,
    TOK_BITOP = 259,          // bcf, bsf, btg
    TOK_COND = 260,
    TOK_DATA = 262,           // db, dw, ddw
    TOK_DF = 263,
    TOK_COMMA = 264,
    TOK_MOVF = 265,
    TOK_LFSR = 273,
    TOK_NOT_TOKEN = 279,      // the empty word
    TOK_CONST = 300,          // equ
    TOK_RETURN = 328,         // return, retfie
    TOK_MISC0 = 333,          // operand-less instructions
    TOK_EOL = 358,
    TOK_COLON = 367,
    TOK_PROCNAME = 370,
    TOK_LIST_C = 371,
    TOK_LIST_X = 375,
    TOK_TBL = 380,            // tblrd, tblwt
    TOK_TBL2 = 381,
    TOK_TBLX = 382,           // tblrd/tblwt with pointer update
    TOK_HASH = 383,
    TOK_DOLLAR = 384,
    TOK_CONFIG = 398,
    TOK_STRING = 399,
    TOK_COMMENT = 400,
    TOK_ANDOP = 401,
    TOK_OROP = 402,
    TOK_NOTOP = 403,
    TOK_EQUALS = 404,
    TOK_RELOP = 405,
    TOK_MINUS = 406,
    TOK_PLUS = 407,
    TOK_SHIFTOP = 408,
    TOK_STAR = 409,
    TOK_MULOP = 410,
    TOK_DEFINED = 412,
    TOK_FUNC = 413,
    TOK_FWDREF = 414,
    TOK_BACKREF = 415,
    TOK_INT = 416,
    TOK_RBRACK = 417,
    TOK_LBRACK = 418,
    TOK_LPAREN = 419,
    TOK_RPAREN = 420,
    TOK_NAME = 421,
    TOK_FLOAT = 422,
    TOK_PSECT_FLAG = 344,     // plain psect flag; sub-op is its bit
};

// STATUS bits an instruction writes or reads.
enum : uint32_t {
    ST_C = 0x01,
    ST_DC = 0x02,
    ST_Z = 0x04,
    ST_OV = 0x08,
    ST_N = 0x10,
};

// Processor-core bits of the rows.
enum : uint32_t {
    CORE_ALL18 = 0x380,       // every high-end core
    CORE_EXT18 = 0x100,       // only the extended cores
};

struct ops_row {
    const char *name;         // lower case
    uint16_t token;
    uint16_t subop;
    uint16_t extra;
    uint16_t reserved;
    uint32_t cores;
    uint32_t status_written;
    uint32_t status_read;
};

// A closed hash table over rows: slot array of N entries (N prime), probe
// steps 1, 3, 5, ...; with a fast-reject table for the first eight positions
// when built with one.
struct ops_table {
    const ops_row *rows;
    size_t nrows;
    uint32_t nslots;
    const ops_row **slots;
    bool reject;              // use the per-position character filter
    uint8_t seen[128];        // bit i: some name has this character at position i
    size_t longest;           // longest name; a longer word is never found
};

// Builds a table: rows are placed in row order, each at the first free slot
// of its own probe sequence. The code generator builds one over its own rows.
void ops_table_build(ops_table *t, const ops_row *rows, size_t nrows, uint32_t nslots, bool reject);
const ops_row *ops_table_find(const ops_table *t, const char *word);
// The hash of the scheme: h = ((h >> 2) + (c << 9)) mod 65536 over the bytes.
uint32_t ops_hash(const char *word, bool signed_chars);

// The assembler's rows (202, in table order) and finders.
const ops_row *ops_rows(size_t *count);
const ops_row *ops_find(const char *word);           // word already lower case
const ops_row *psect_flag_find(const char *word);
const ops_row *opt_control_find(const char *word);
const ops_row *asmopt_word_find(const char *word);
const ops_row *list_option_row(const char *word);

typedef const ops_row *(*ops_finder)(const char *word);

// Scanner-facing classification: lower-cases the word (A-Z only), looks it up
// with the finder, stores the row's sub-op as the token value and, for rows
// with a core mask, makes it the current core mask. Result: the token, or 0.
int kw_classify(const char *word, ops_finder finder);
int psect_flag_classify(const char *word);
int opt_control_classify(const char *word);
int asmopt_word_classify(const char *word);
// LIST options; in processor-name mode every word is a processor name.
int list_option_find(const char *word);

// The core mask of the last instruction word classified.
uint32_t ops_core_mask(void);
void ops_set_core_mask(uint32_t mask);
// Error 849 when the device lacks the current core mask.
void check_insn_for_chip(void);

// Reverse lookups by token and base word (first row in table order whose
// token matches and whose word matches after the token's don't-care bits are
// cleared). None found prints a raw line and yields null / 0.
const char *ops_name_of(int token, uint32_t word);
uint32_t ops_status_written(int token, uint32_t word);
uint32_t ops_status_read(int token, uint32_t word);

// clrw clears WREG: its word is clrf's with WREG's access-bank offset.
void ops_set_wreg_address(uint32_t address);
uint16_t ops_clrw_word(void);

#endif
