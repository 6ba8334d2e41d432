// The reader of the intermediate code: input streams, tokens, source
// positions, encoded names, block levels, labels and strings, and the record
// dispatch. Block levels and the current function live in the symbol module
// (block_level, block_numbers, cur_function, cur_module), which the reader
// drives.
#ifndef WEX_KOR_READER_H
#define WEX_KOR_READER_H

#include <cstdint>
#include <cstdio>

struct vector;
struct symbol;
struct tnode;
struct funcrec;

// One input being read: a file (or a library module in it), or a text in
// memory.
struct lexstream {
    FILE *file;             // none for an in-memory text
    const char *text;       // next character of an in-memory text
    tnode *base;            // tree that paths in expressions name
    int64_t remaining;      // bytes left; -1 unlimited
    uint8_t descramble;     // library module bodies
    uint8_t rewrite;        // in-memory text of the instruction rewriter
    uint8_t pos;            // descrambling counter
};

// Operator numbers of the record keywords and of the operators the reader
// treats specially (their place in the sorted token table).
enum : int {
    LEX_OP_COUNT = 79,
    OP_CBRANCH = 5, OP_GOTO = 6, OP_GOTOE = 7, OP_CONV = 27, OP_NEG = 28, OP_EMPTY = 30,
    OP_LABEL = 34, OP_LABELE = 35, OP_STRREF = 36, OP_ASM = 59, OP_SWITCH = 60,
    OP_STRING = 61, OP_ENUM = 62, OP_STMT = 63, OP_EMPTYREC = 64, OP_INIT = 65, OP_NAMES = 66,
    OP_PRAGMA = 67, OP_STRUCT = 68, OP_SPEC = 69, OP_UNION = 70, OP_VAR = 71, OP_SECTION = 72,
    OP_LBRACE = 74, OP_RBRACE = 77,
};

// Longest token kept; a longer run is returned in pieces of this length.
enum : unsigned { LEX_TOKEN_MAX = 510 };
// Deepest block nesting and deepest nesting of records read inside
// expressions that the reader accepts.
enum : unsigned { LEX_LEVEL_MAX = 255, LEX_RECORD_NEST_MAX = 64 };

// ---- Reader state --------------------------------------------------------------
extern uint8_t in_function;
extern funcrec *cur_funcrec;
extern uint32_t file_number;
extern uint32_t string_base;
extern uint32_t string_max;
extern uint8_t in_library;
extern uint32_t lib_count;
extern uint32_t switch_type_pending;
// Set while an initialiser record is read: label numbers stay as written.
extern uint8_t lex_in_initialiser;
// Functions whose bodies were read, in input order.
extern vector *lex_functions;
// Interrupt-level mask of the next function (1: main line only).
extern uint16_t lex_levelmask;
// Per-file pragma state, reset by lexSetFile.
extern int32_t libnum_group;
extern uint32_t minvqm_subsets;
extern uint8_t quals_dump;

// ---- Token layer ---------------------------------------------------------------
// The next token (in a buffer that the next read overwrites), or null at the
// end of the input. Source-position markers are consumed here.
const char *lexReadToken(lexstream *s);
// The pushed-back token first, else lexReadToken.
const char *lexNextToken(lexstream *s);
// As lexNextToken, passed through nameEncode.
const char *lexGetName(lexstream *s);
void lexPushBack(const char *token);
const char *lexEncodeToken(const char *token);
// Skips white space and reads one character, which must be c (else 714).
// True when it was.
bool lexSkipTo(lexstream *s, int c);
// The rest of the current line (without the newline), interned; null at the
// end of the input.
const char *lexReadString(lexstream *s);
// The next line (newline kept) in buf, at most size - 1 characters; its
// length, or -1 at the end.
int lexReadLine(char *buf, int size, lexstream *s);
// Operator number 0 to 78 of a token, or -1.
int lexOpLookup(const char *token);
// The text of operator number 0 to 78.
const char *lexOpName(int op);
// The operand count of operator 0 to 78 (0, 1, 2), or 3 for record keywords.
int lexOpArity(int op);
bool lexIsVersion32(void);
bool lexIsStructFtn(const symbol *sym);
void lexBadCode(void);
const char *nameEncode(const char *name);

// ---- Expressions ---------------------------------------------------------------
// One token of a statement kept as text: the operator number (-1 for a
// leaf that is no operator), its text, and for label and string operands the
// pass-wide number.
struct lex_item {
    int op;
    const char *text;
    int64_t value;
};
// Appends the items of one prefix expression to list (lex_item *); false when
// the input ended inside it.
bool lexReadExpr(lexstream *s, vector *list);
// Value of a constant expression read as items: an integer, a negated one, or
// either converted to a type. False when the expression is not constant.
// Sets *type_name to the type it was converted to ("l" when none).
bool lexConstValue(vector *items, int64_t *value, const char **type_name);
// Frees a list made by lexReadExpr.
void lexFreeItems(vector *list);

// ---- Reading -------------------------------------------------------------------
void lexParseFile(lexstream *s);
void lexReadInputs(int count, char **names);
// Reads one more input from a stream, numbered and scoped as a file input.
void lexReadStream(lexstream *s);
void lexScopeEnter(void);
void lexScopeExit(void);
void lexSetFile(const char *name);
// Resets the reader for another pass over inputs (tests and the fuzzing
// harness read many inputs in one process).
void lexReset(void);

// Line directives of the output.
void asmFileLine(unsigned line, const char *file, int force);
void asmFileLineIfActive(unsigned line, const char *file, int force);

// Names that library scanning must resolve.
void extRefAdd(const char *name);
vector *lexExtRefs(void);

// ---- Records kept for the modules that handle them -----------------------------
// A record the reader recognised but leaves to a later module (pragmas,
// initialisers, attribute definitions and in-line assembly outside a tree):
// its keyword's operator number, its position and its tokens up to, not
// including, "]".
struct lex_record {
    int op;
    const char *file;
    unsigned line;
    vector *tokens;          // interned strings
};
vector *lexKeptRecords(void);

// String-literal records.
struct lex_string {
    symbol *sym;
    lex_string *container;   // after merging, else none
    unsigned char *data;
    uint32_t offset;
    uint32_t length;
    uint32_t number;
    uint32_t serial;
};
// The kept strings after merging (lex_string *), and the merged ones.
vector *lexStrings(void);
vector *lexMergedStrings(void);
const unsigned char *lexStringByNumber(uint32_t number);
// Sorts and merges string tails (run after the last input).
void lexMergeStrings(void);

// Sections named by "[x" records.
struct lex_section {
    const char *name;
};
lex_section *lexSectionByNumber(const char *number);

// Handlers of the records that the reader keeps or reads itself
// (reader_records.cpp).
void lexAsmRecord(lexstream *s);
void lexStringRecord(lexstream *s);
void lexSectionRecord(lexstream *s);
void lexSpecifierRecord(lexstream *s);
void lexKeepRecord(lexstream *s, int op);
// Clears the per-input tables (named specifiers).
void lexClearFileTables(void);
void lexResetRecords(void);
// The in-line assembly text of a "[;" record, or none for a comment.
const char *lexAsmText(lexstream *s);

// Statement text of a function read before the tree reader is in place:
// per statement, a vector of lex_item.
vector *funcStatementText(funcrec *fn);
void funcAddStatementText(funcrec *fn, vector *items);
void funcSetEndLine(symbol *fn, unsigned line);

// Later modules of the pass that the reader calls (reader_seams.cpp holds
// their least form until they stand).
void libScanInputs(vector *libraries);
void dataLayoutAll(void);

#endif
