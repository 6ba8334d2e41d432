// The reader of the intermediate code: input streams, tokens, source
// positions, encoded names, block levels, labels and strings, and the record
// dispatch. Block levels and the current function live in the symbol module
// (block_level, block_numbers, cur_function, cur_module), which the reader
// drives.
#ifndef WEX_KOR_READER_H
#define WEX_KOR_READER_H

#include <cstdint>
#include <cstdio>

#include "codegen/front/exprread.h"

struct vector;
struct symbol;
struct tnode;
struct funcrec;
struct ctype;

// One input being read: a file (or a library module in it), or a text in
// memory. It is the token source of the expression reader.
struct lexstream : exprsource {
    FILE *file = nullptr;       // none for an in-memory text
    const char *text = nullptr; // next character of an in-memory text
    int64_t remaining = -1;     // bytes left; -1 unlimited
    uint8_t descramble = 0;     // library module bodies
    uint8_t rewrite = 0;        // in-memory text of the instruction rewriter
    uint8_t pos = 0;            // descrambling counter

    explicit lexstream(FILE *f) : file(f) {}
    explicit lexstream(const char *t) : text(t) {}
    const char *nextToken() override;
    const char *restOfLine() override;
    bool readRecord(unsigned op) override;
    uint64_t takeSwitchKind() override;
    bool atFileScope() override;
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
bool lexIsVersion32(void);
bool lexIsStructFtn(const symbol *sym);
void lexBadCode(void);
const char *nameEncode(const char *name);

// ---- Expressions ---------------------------------------------------------------
// Appends the nodes of one prefix expression to list (tnode *, prefix
// order), labels renumbered per input and string numbers offset per input;
// false when the input ended inside it (the nodes read are freed).
bool lexReadExpr(lexstream *s, vector *list);
// Reads one expression, optimised and prepared; false when the input ended
// inside it. *constant tells whether it came out as a CONST, whose value and
// type are then given.
bool lexReadConst(lexstream *s, int64_t *value, ctype **type, bool *constant);
// Frees a node list made by lexReadExpr.
void lexFreeNodes(vector *list);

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
struct varspace;
struct lex_section {
    const char *name;
    varspace *space;    // made by storage choice on first use
    uint32_t kind;      // the psect kind the space was made for
};
lex_section *lexSectionByNumber(const char *number);

// Handlers of the records that the reader keeps or reads itself
// (reader_records.cpp).
void lexAsmRecord(lexstream *s);
void lexStringRecord(lexstream *s);
void lexSectionRecord(lexstream *s);
void lexSpecifierRecord(lexstream *s);
// "[p" and "[i" records (pragma.cpp, initrec.cpp).
void lexPragmaRecord(lexstream *s);
void lexPragmaReset(void);
void lexInitRecord(lexstream *s);
// Psect renames of the pragma records.
const char *psectMapName(const char *name);
bool psectIsRenameTarget(const char *name);
bool psectAnyRename(const char *name);
// A name the assembly output may use as a psect name: letters, digits and
// "_$?.@" only, so that it cannot end a directive or add flags to it.
bool psectNameValid(const char *name);
// The psect group of the next function.
uint32_t lexLineNumber(void);
extern const char *text_psect_name;
extern uint8_t mainexit_flag;
// Clears the per-input tables (named specifiers).
void lexClearFileTables(void);
void lexResetRecords(void);

// The statements of a function record (node sequences) and the last line of
// its body.
vector *funcStatements(funcrec *fn);
// The simple statements the body's statements were lowered to (tnode *).
vector *funcLowered(funcrec *fn);
void funcSetEndLine(symbol *fn, unsigned line);

// Later modules of the pass that the reader calls.
void libScanInputs(vector *libraries);
void dataLayoutAll(void);

#endif
