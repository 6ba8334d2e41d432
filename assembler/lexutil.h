// The scanner: turns the character stream of the input layer into grammar
// tokens, scanning numbers in every radix form, strings and words, and
// classifying words through the keyword tables by scanner mode.
#ifndef WEX_ASSEMBLER_LEXUTIL_H
#define WEX_ASSEMBLER_LEXUTIL_H

#include <cstdint>

struct asm_sym;

// Character classes.
enum : uint8_t {
    CC_UPPER = 0x01,
    CC_LOWER = 0x02,          // a-z, "$", "?", "_"
    CC_DIGIT = 0x04,
    CC_BLANK = 0x08,
    CC_PUNCT = 0x10,
    CC_HEX = 0x40,
};
uint8_t lex_char_class(int c);

// Scanner modes set by the grammar.
enum lex_mode_t : int {
    LEX_MODE_NORMAL = 0,
    LEX_MODE_OPT = 3,         // after "opt" or "$"
    LEX_MODE_LIST = 4,        // after "list"
    LEX_MODE_PROCESSOR = 5,   // after "processor"
    LEX_MODE_FNCONF = 6,      // after "fnconf": words are strings
    LEX_MODE_CONFIG = 10,     // after "config": words are strings
    LEX_MODE_ASMOPT = 11,     // after "asmopt"
};
// Symbol modes: the namespace names are entered in; the psect namespace is
// also the psect-flag mode of the scanner.
enum : uint32_t {
    LEX_SYM_ORDINARY = 0,
    LEX_SYM_PSECT = 0x100,
    LEX_SYM_CLASS = 0x8000,
};

// The value of the last token.
struct lex_value {
    uint64_t number;          // INT, FWDREF, BACKREF, keyword sub-op, operator code
    double real;              // FLOAT
    const char *text;         // STRING, COMMENT (interned)
    asm_sym *sym;             // NAME
};
const lex_value *lex_token_value(void);
void lex_set_number(uint64_t n);

int yylex(void);
void token_unget(int token);
int scan_number(int radix);

int lex_mode(void);
void lex_set_mode(int mode);
uint32_t lex_symbol_mode(void);
void lex_set_symbol_mode(uint32_t mode);
unsigned lex_radix(void);
void lex_set_radix(unsigned radix);
const char *lex_processor_name(void);           // interned upper case, or null
void lex_set_processor_name(const char *word);
const char *lex_token_text(void);               // text of the last word or number

void lex_reset(void);                           // fresh scanner state (tests)

#endif
