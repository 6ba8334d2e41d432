// Scanner.
#include "assembler/lexutil.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "support/alert.h"
#include "assembler/hooks.h"
#include "assembler/input.h"
#include "assembler/ops.h"
#include "support/stringcache.h"
#include "assembler/sym.h"
#include "assembler/util.h"

namespace {

// Turns characters from the input layer into grammar tokens. yylex returns a pushed-back token if
// one waits; otherwise next_token skips blanks, looks at the first character and hands numbers,
// strings, comments and words to their own scanners. They share the state S: the text collects in
// S.text and the value is left in S.val, so both must be used before the next scan overwrites
// them. What a word becomes depends on the modes set through the lex_set functions, so a mode must
// be set before the word it concerns is scanned.
struct scan_state {
    lex_value val{};
    // Zero means that no token is waiting, so a token numbered 0 cannot be pushed back.
    int saved_token = 0;
    lex_value saved_val{};
    int mode = LEX_MODE_NORMAL;
    uint32_t symmode = LEX_SYM_ORDINARY;
    unsigned radix = 10;
    const char *procname = nullptr;
    std::string text;         // grows with the token: no length limit
};

scan_state S;

// Filled once at start-up. Characters set by none of the loops, such as "@" and "~", keep class 0.
struct class_table {
    uint8_t c[128] = {};
    class_table()
    {
        for (int i = 'A'; i <= 'Z'; ++i)
            c[i] = CC_UPPER;
        for (int i = 'a'; i <= 'z'; ++i)
            c[i] = CC_LOWER;
        c['$'] = c['?'] = c['_'] = CC_LOWER;
        for (int i = '0'; i <= '9'; ++i)
            c[i] = CC_DIGIT | CC_HEX;
        for (int i = 'A'; i <= 'F'; ++i) {
            // Or-ing keeps the letter class already set: "A" ends as 0x41 and "a", 32 places
            // higher, as 0x42.
            c[i] |= CC_HEX;
            c[i + 32] |= CC_HEX;
        }
        for (int i : {'\b', '\t', '\f', '\r', ' '})
            c[i] = CC_BLANK;
        for (const char *p = "!\"#%&'()*+,-./:;<=>[\\]^"; *p; ++p)
            c[(unsigned char)*p] = CC_PUNCT;
    }
};

const class_table CLASSES;

// The range test gives the negative end-of-input code and bytes from 128 up no class, and keeps
// the index inside the table.
bool has(int c, uint8_t bits) { return c >= 0 && c < 128 && (CLASSES.c[c] & bits); }
bool is_letter(int c) { return has(c, CC_UPPER | CC_LOWER); }
bool is_digit(int c) { return has(c, CC_DIGIT); }
bool is_hex(int c) { return has(c, CC_HEX); }

// The character after the next one on the current line (two-character look-ahead).
int peek2()
{
    const char *rest = input_rest_of_line();
    return rest[0] ? (unsigned char)rest[1] : 0;
}

// The value of a digit or hexadecimal letter, -1 for anything else.
int digit_value(int c)
{
    if (!is_hex(c))
        return -1;
    // Setting bit 0x20 folds upper case to lower, so "F" and "f" both give 15.
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Reads digits in a radix; errors 788 (keeps what was read) and 223 (value 0).
uint64_t parse_digits(const std::string &digits, unsigned radix)
{
    uint64_t v = 0;
    for (char ch : digits) {
        int d = digit_value((unsigned char)ch);
        if (d < 0) {
            // A sign gets here when the default radix is 16: "1e+5" is collected whole, then
            // yields 0x1E and an error at "+".
            alert_msg(788, ch);
            return v;
        }
        if ((unsigned)d >= radix) {
            // One digit too large for the radix discards the whole number: "19" in radix 8 gives
            // 0, not 1.
            alert_msg(223);
            return 0;
        }
        // The arithmetic is unsigned, so a number beyond 64 bits wraps around without a message.
        v = v * radix + (unsigned)d;
    }
    return v;
}

// Decimal digits with an optional fraction and an optional exponent, with a
// fraction or an exponent present.
bool is_float_text(const std::string &t)
{
    size_t i = 0, n = t.size(), digits = 0;
    bool frac = false, expo = false;
    while (i < n && is_digit(t[i]))
        ++i, ++digits;
    if (i < n && t[i] == '.') {
        frac = true;
        ++i;
        while (i < n && is_digit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t ed = 0;
        while (i < n && is_digit(t[i]))
            ++i, ++ed;
        if (ed == 0)
            return false;
        expo = true;
    }
    // The whole text must be used up. "1e5", ".5" and "5." pass; "12" fails because it has neither
    // fraction nor exponent.
    return i == n && (frac || expo);
}

// Whether the next character continues the number collected so far.
bool continues_number(int n, unsigned radix)
{
    // Hexadecimal letters are taken even in an apparently decimal number, because the suffix that
    // decides the radix comes last, as in "0FFh".
    if (is_hex(n))
        return true;
    if (radix != 0)
        return false;
    if (n == '.')
        return true;
    // A sign belongs to the number only between an "e" and a digit. With a radix already fixed
    // this is not reached, so "0x1e+5" stays a sum.
    if ((n == '+' || n == '-') && !S.text.empty() && (S.text.back() == 'e' || S.text.back() == 'E'))
        return is_digit(peek2());
    return false;
}

// `c` is the first character, already read. Radix 0 lets prefix, suffix or S.radix decide; any
// other value is binding, and a suffix is then an error.
int scan_number_from(int c, int radix)
{
    std::string &t = S.text;
    t.clear();
    bool fixed = radix != 0;
    bool quoted = false;
    if (c == '\'' && asm_cmode_is(CMODE_TRESK)) {
        quoted = true;
        c = lex_getc();
    }
    if (radix == 0 && c == '0') {
        int n = lex_peekc();
        // The prefix counts only if a fitting digit follows. Otherwise "0b" stays whole and is
        // later taken as a backward reference to label 0.
        if ((n == 'x' || n == 'X') && is_hex(peek2())) {
            lex_getc();
            radix = 16;
            fixed = true;
            c = lex_getc();
        } else if ((n == 'b' || n == 'B') && (peek2() == '0' || peek2() == '1')) {
            lex_getc();
            radix = 2;
            fixed = true;
            c = lex_getc();
        }
    }
    if (is_hex(c) || (radix == 0 && c == '.')) {
        t += (char)c;
        while (continues_number(lex_peekc(), (unsigned)radix))
            t += (char)lex_getc();
    }

    bool bad_syntax = false;
    int n = lex_peekc();
    if (n == 'H' || n == 'h' || n == 'O' || n == 'o' || n == 'Q' || n == 'q') {
        lex_getc();
        // A suffix may not contradict or repeat a known radix: "17q" is 15, but "0x10h" is error
        // 794 with value 0.
        if (fixed)
            bad_syntax = true;
        else
            radix = (n == 'H' || n == 'h') ? 16 : 8;
        fixed = true;
    }
    if (quoted) {
        if (lex_peekc() == '\'')
            lex_getc();
        else
            alert_msg(876);
    }
    if (bad_syntax) {
        alert_msg(794);
        S.val.number = 0;
        return TOK_INT;
    }
    // "b", "f" and "B" are hexadecimal digits, so they were collected with the text and are sorted
    // out here. Case matters: "1b" and "1f" are label references, while "101B" is binary 5.
    if (!fixed && !t.empty()) {
        char last = t.back();
        if (last == 'f' || last == 'b') {
            S.val.number = parse_digits(t.substr(0, t.size() - 1), 10);
            return last == 'f' ? TOK_FWDREF : TOK_BACKREF;
        }
        if (last == 'B') {
            S.val.number = parse_digits(t.substr(0, t.size() - 1), 2);
            return TOK_INT;
        }
        // A point makes a float under any default radix. An exponent alone does so only in radix
        // 10, since in radix 16 "1e5" is the integer 0x1E5.
        if (t.find('.') != std::string::npos || (S.radix == 10 && is_float_text(t))) {
            if (!is_float_text(t)) {
                alert_msg(788, '.');
                S.val.real = 0;
            } else {
                S.val.real = std::strtod(t.c_str(), nullptr);
            }
            return TOK_FLOAT;
        }
    }
    S.val.number = parse_digits(t, fixed ? (unsigned)radix : S.radix);
    return TOK_INT;
}

int scan_string(int quote)
{
    std::string &t = S.text;
    t.clear();
    for (;;) {
        int c = lex_peekc();
        // The line end is only peeked at, so an unclosed string keeps its text and the end-of-line
        // token still follows.
        if (c <= 0) {
            alert_msg(968);
            break;
        }
        lex_getc();
        if (c == quote)
            break;
        t += (char)c;
    }
    // Interned because S.text is reused by the next token.
    S.val.text = sc_intern(t.c_str());
    return TOK_STRING;
}

// Looks without reading, so that the text after a macro name is still there for its arguments when
// it is expanded.
bool rest_begins_equ_or_set()
{
    const char *p = input_rest_of_line();
    while (*p == ' ' || *p == '\t' || *p == '\f')
        ++p;
    return strncasecmp(p, "equ", 3) == 0 || strncasecmp(p, "set", 3) == 0;
}

// Classifies a word; 0 means it was dropped and scanning goes on.
int classify_word(const char *w)
{
    int tok;
    if (S.mode == LEX_MODE_FNCONF || S.mode == LEX_MODE_CONFIG) {
        S.val.text = sc_intern(w);
        return TOK_STRING;
    }
    // Each mode's own words come before the general keywords, so a word known to both takes its
    // meaning from the mode. A result of 0 falls through to the later tables.
    if (S.mode == LEX_MODE_OPT && (tok = opt_control_classify(w)))
        return tok;
    if ((S.mode == LEX_MODE_LIST || S.mode == LEX_MODE_PROCESSOR) && (tok = list_option_find(w)))
        return tok;
    if (S.symmode == LEX_SYM_PSECT && (tok = psect_flag_classify(w)))
        return tok;
    if (S.mode == LEX_MODE_ASMOPT && (tok = asmopt_word_classify(w)))
        return tok;
    // One leading underscore keeps a name from being a keyword; "__x" and a lone "_" are still
    // looked up.
    bool plain_name = w[0] == '_' && w[1] && w[1] != '_';
    if (!plain_name && (tok = kw_classify(w, ops_find)))
        return tok;
    if (!is_letter((unsigned char)w[0])) {
        alert_msg(844);
        return 0;
    }
    asm_sym *sym = sym_enter(w, S.symmode);
    S.val.sym = sym;
    if ((sym->flags & SYM_NAMESPACE) == 0 && (sym->flags & SYM_MACRO)) {
        if (rest_begins_equ_or_set()) {
            alert_msg(843);
            return 0;
        }
        if (asm_macro_hooks_get()->expand) {
            // The hook pushes the macro's body as input. Returning 0 makes next_token go on there
            // instead of handing the macro's name to the grammar.
            asm_macro_hooks_get()->expand(sym);
            return 0;
        }
    }
    return TOK_NAME;
}

int scan_word(int c)
{
    std::string &t = S.text;
    t.clear();
    t += (char)c;
    // A character that cannot start a word stands alone as a one-character word, except in
    // processor mode, where names may begin with a digit.
    if (is_letter(c) || c == '?' || S.mode == LEX_MODE_PROCESSOR)
        for (int n = lex_peekc(); is_letter(n) || is_digit(n) || n == '@'; n = lex_peekc())
            t += (char)lex_getc();
    return classify_word(t.c_str());
}

int scan_comment()
{
    std::string &t = S.text;
    t.assign(1, ';');
    // Stops before the line end, so a comment is still followed by its end-of-line token.
    for (int c = lex_peekc(); c > 0; c = lex_peekc())
        t += (char)lex_getc();
    S.val.text = sc_intern(t.c_str());
    return TOK_COMMENT;
}

// Operators of one precedence share a token and differ by the code: "<" and "<=" are both
// TOK_RELOP, with 8 and 7.
int op(int token, uint64_t code)
{
    S.val.number = code;
    return token;
}

// The TRESK forms: a letter directly followed by a quote.
int tresk_quoted(int c)
{
    switch (c) {
    case 'A': case 'a': lex_getc(); return scan_string('\'');
    // The character passed on is the opening quote, which scan_number_from strips before it reads
    // the digits.
    case 'B': case 'b': return scan_number_from(lex_getc(), 2);
    case 'D': case 'd': return scan_number_from(lex_getc(), 10);
    case 'H': case 'h': return scan_number_from(lex_getc(), 16);
    case 'O': case 'o': return scan_number_from(lex_getc(), 8);
    default: return 0;
    }
}

int next_token()
{
    // The loop goes round again after a blank and after a word that was dropped or expanded.
    for (;;) {
        int c = lex_getc();
        if (c < 0)
            return -1;
        if (c == 0)
            return TOK_EOL;
        if (c == '\t' || c == '\f' || c == ' ')
            continue;
        // Must come before the switch, which would send a name that begins with a digit to the
        // number scanner.
        if (S.mode == LEX_MODE_PROCESSOR && c != ';' && c != '"' && c != '\'') {
            if (int tok = scan_word(c))
                return tok;
            continue;
        }
        switch (c) {
        case '"':
        case '\'':
            return scan_string(c);
        case '#': return TOK_HASH;
        case ';': return scan_comment();
        case '$':
        case '@':
            // "$1F" is 31. Without a hexadecimal digit behind it the character is a token of its
            // own.
            if (is_hex(lex_peekc()))
                return scan_number_from(lex_getc(), 16);
            return TOK_DOLLAR;
        case '%':
            if (is_digit(lex_peekc()))
                return scan_number_from(lex_getc(), 2);
            break;
        case '&': return op(TOK_ANDOP, 1);
        case '^': return op(TOK_OROP, 18);
        case '|': return op(TOK_OROP, 25);
        case '~': return op(TOK_NOTOP, 19);
        case '/': return op(TOK_MULOP, 2);
        case '(': return TOK_LPAREN;
        case ')': return TOK_RPAREN;
        case '*': return TOK_STAR;
        case '+': return TOK_PLUS;
        case ',': return TOK_COMMA;
        case '-': return TOK_MINUS;
        case ':': return TOK_COLON;
        case '=': return TOK_EQUALS;
        case '[': return TOK_LBRACK;
        case ']': return TOK_RBRACK;
        case '<': {
            int n = lex_peekc();
            if (n == '>') return lex_getc(), op(TOK_RELOP, 12);
            if (n == '=') return lex_getc(), op(TOK_RELOP, 7);
            if (n == '<') return lex_getc(), op(TOK_SHIFTOP, 15);
            return op(TOK_RELOP, 8);
        }
        case '>': {
            int n = lex_peekc();
            if (n == '=') return lex_getc(), op(TOK_RELOP, 5);
            if (n == '>') return lex_getc(), op(TOK_SHIFTOP, 16);
            return op(TOK_RELOP, 6);
        }
        case '.':
            // The point is a decimal prefix here, not a fraction: ".25" gives the integer 25.
            if (asm_cmode_is(CMODE_TRESK) && is_digit(lex_peekc()))
                return scan_number_from(lex_getc(), 10);
            break;
        default:
            if (asm_cmode_is(CMODE_TRESK) && lex_peekc() == '\'')
                if (int tok = tresk_quoted(c))
                    return tok;
            if (is_digit(c))
                return scan_number_from(c, 0);
            break;
        }
        if (int tok = scan_word(c))
            return tok;
    }
}

}  // namespace

uint8_t lex_char_class(int c) { return c >= 0 && c < 128 ? CLASSES.c[c] : 0; }

const lex_value *lex_token_value(void) { return &S.val; }
void lex_set_number(uint64_t n) { S.val.number = n; }

int yylex(void)
{
    if (S.saved_token) {
        int tok = S.saved_token;
        S.saved_token = 0;
        S.val = S.saved_val;
        return tok;
    }
    return next_token();
}

// Saves S.val as well, so it must be called before another token is scanned. There is one slot,
// and a second call replaces the first.
void token_unget(int token)
{
    S.saved_token = token;
    S.saved_val = S.val;
}

int scan_number(int radix) { return scan_number_from(lex_getc(), radix); }

int lex_mode(void) { return S.mode; }
void lex_set_mode(int mode) { S.mode = mode; }
uint32_t lex_symbol_mode(void) { return S.symmode; }
void lex_set_symbol_mode(uint32_t mode) { S.symmode = mode; }
unsigned lex_radix(void) { return S.radix; }
void lex_set_radix(unsigned radix) { S.radix = radix; }
const char *lex_processor_name(void) { return S.procname; }
void lex_set_processor_name(const char *word) { S.procname = sc_toUpper(word); }
const char *lex_token_text(void) { return S.text.c_str(); }

void lex_reset(void) { S = scan_state(); }
