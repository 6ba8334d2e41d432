// The scanner: number spellings, words by mode, operators, strings and the
// scanner's errors.
#include "tests/assembler/units/fixture.h"

#include "assembler/lexutil.h"
#include "assembler/ops.h"
#include "assembler/sym.h"
#include "assembler/util.h"

using ScannerTest = AsmTest;

namespace {

// One spelling with the token and value text expected for it, and the message numbers it must
// raise; an empty list means that none may appear.
struct number_case {
    const char *text;
    int token;
    const char *value;
    std::vector<unsigned> messages;
};

}  // namespace

// Prefixes and suffixes choose the radix: "1Fh" is 1 * 16 + 15 = 31. The value
// 18446744073709551617 is 2^64 + 1 and so wraps to 1.
TEST_F(ScannerTest, NumberSpellings)
{
    // Case matters for a trailing b: "3b" refers back to label 3, whereas "101B" is binary. "3B"
    // is therefore an error, since 3 is no binary digit. "0b" with no digits after it is a back
    // reference to label 0.
    const number_case cases[] = {
        {"0x1F", TOK_INT, "31", {}},     {"0X1f", TOK_INT, "31", {}},   {"$1F", TOK_INT, "31", {}},
        {"@1F", TOK_INT, "31", {}},      {"1Fh", TOK_INT, "31", {}},    {"1FH", TOK_INT, "31", {}},
        {"%101", TOK_INT, "5", {}},      {"0b101", TOK_INT, "5", {}},   {"101B", TOK_INT, "5", {}},
        {"17o", TOK_INT, "15", {}},      {"17q", TOK_INT, "15", {}},    {"17Q", TOK_INT, "15", {}},
        {"0", TOK_INT, "0", {}},         {"12345", TOK_INT, "12345", {}},
        {"18446744073709551617", TOK_INT, "1", {}},   // wraps at 64 bits
        {"3f", TOK_FWDREF, "3", {}},     {"3b", TOK_BACKREF, "3", {}},  {"12f", TOK_FWDREF, "12", {}},
        {"0b", TOK_BACKREF, "0", {}},
        {"3B", TOK_INT, "0", {223}},     {"19o", TOK_INT, "0", {223}},  {"0x1Fh", TOK_INT, "0", {794}},
        {"1a", TOK_INT, "0", {223}},
        {"1.5", TOK_FLOAT, "1.5", {}},   {"2e3", TOK_FLOAT, "2000", {}}, {"1.5e-2", TOK_FLOAT, "0.015", {}},
        {"1e+2", TOK_FLOAT, "100", {}},
    };
    for (const auto &c : cases) {
        auto toks = scan(std::string(c.text) + "\n");
        // Exactly two tokens, the number and the end of line, so no character of the spelling is
        // left over as a token of its own.
        ASSERT_EQ(toks.size(), 2u) << c.text;
        EXPECT_EQ(toks[0], (scanned{c.token, c.value})) << c.text;
        // Taking the numbers also empties the list for the next spelling.
        EXPECT_EQ(take_numbers(), c.messages) << c.text;
    }
}

// In radix 16 the letters e and d are digits: "1e5" is 256 + 224 + 5 = 485, and "10d" is 256 + 13
// = 269 rather than a decimal 10 with a suffix.
TEST_F(ScannerTest, DefaultRadix)
{
    lex_set_radix(16);
    auto toks = scan("10 1e5 10d\n");
    ASSERT_EQ(toks.size(), 4u);
    EXPECT_EQ(toks[0].value, "16");
    EXPECT_EQ(toks[1], (scanned{TOK_INT, "485"}));   // hexadecimal, not a float
    EXPECT_EQ(toks[2].value, "269");
}

TEST_F(ScannerTest, LegacyFormsOnlyInTheirMode)
{
    // Scanned before the mode is switched on: the letter is then an ordinary name and the quoted
    // part a separate string.
    auto plain = scan("H'0101'\n");
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0], (scanned{TOK_NAME, "H"}));
    EXPECT_EQ(plain[1], (scanned{TOK_STRING, "0101"}));

    asm_cmode_set("tresk");
    // The letter before the quote gives the radix, in either case, and a leading dot means
    // decimal. A'x' yields a string, not a number.
    auto toks = scan("B'0101' H'FF' D'10' O'17' .10 A'x' h'1\n");
    std::vector<scanned> want = {{TOK_INT, "5"},  {TOK_INT, "255"}, {TOK_INT, "10"}, {TOK_INT, "15"},
                                 {TOK_INT, "10"}, {TOK_STRING, "x"}, {TOK_INT, "1"}, {TOK_EOL, ""}};
    EXPECT_EQ(toks, want);
    EXPECT_EQ(take_numbers(), std::vector<unsigned>{876});   // the last one lacks its closing quote
}

// Keywords match in any case, but a leading underscore makes "_movwf" and "__movwf" plain names,
// while "__maxram" is a keyword in its own right. The value 28160 is 0x6E00, the subop of movwf.
TEST_F(ScannerTest, WordsAndKeywords)
{
    auto toks = scan("MOVWF MovWf movwf _movwf __movwf __maxram a@b ?x $\n");
    std::vector<scanned> want = {
        {360, "28160"}, {360, "28160"}, {360, "28160"}, {TOK_NAME, "_movwf"}, {TOK_NAME, "__movwf"},
        {397, "0"},     {TOK_NAME, "a@b"}, {TOK_NAME, "?x"}, {TOK_DOLLAR, "0"}, {TOK_EOL, ""},
    };
    ASSERT_EQ(toks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(toks[i].token, want[i].token) << i;
        // For the remaining tokens only the kind is compared.
        if (want[i].token == TOK_NAME || want[i].token == 360) {
            EXPECT_EQ(toks[i].value, want[i].value) << i;
        }
    }
    EXPECT_TRUE(take_messages().empty());
}

// The four bad characters are the dot, the percent sign, the exclamation mark and 0x7F. Scanning
// resumes right behind each one, so the x after the percent sign still comes out as a name.
TEST_F(ScannerTest, LexicalErrorsSkipOneCharacter)
{
    auto toks = scan("p.q %x !\x7f\n");
    std::vector<scanned> want = {{TOK_NAME, "p"}, {TOK_NAME, "q"}, {TOK_NAME, "x"}, {TOK_EOL, ""}};
    EXPECT_EQ(toks, want);
    EXPECT_EQ(take_numbers(), (std::vector<unsigned>{844, 844, 844, 844}));
}

// The first twelve operators share token kinds, so their values must be checked to tell them
// apart; the others are identified by token alone, in source order.
TEST_F(ScannerTest, Operators)
{
    auto toks = scan("<> <= << < >= >> > & ^ | ~ / ( ) * + , - : = [ ] #\n");
    std::vector<scanned> want = {
        {TOK_RELOP, "12"}, {TOK_RELOP, "7"},  {TOK_SHIFTOP, "15"}, {TOK_RELOP, "8"}, {TOK_RELOP, "5"},
        {TOK_SHIFTOP, "16"}, {TOK_RELOP, "6"}, {TOK_ANDOP, "1"},   {TOK_OROP, "18"}, {TOK_OROP, "25"},
        {TOK_NOTOP, "19"}, {TOK_MULOP, "2"},
    };
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(toks[i], want[i]) << i;
    std::vector<int> rest = {419, 420, 409, 407, 264, 406, 367, 404, 418, 417, 383, TOK_EOL};
    ASSERT_EQ(toks.size(), want.size() + rest.size());
    // Continues where the first group ended, at index 12.
    for (size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(toks[want.size() + i].token, rest[i]) << i;
}

TEST_F(ScannerTest, StringsAndComments)
{
    // The unclosed string stops at the line end, which is still delivered as a token, so the next
    // line scans normally.
    auto toks = scan("\"a b\" 'c' \"open\nx ; note\n");
    std::vector<scanned> want = {{TOK_STRING, "a b"}, {TOK_STRING, "c"},  {TOK_STRING, "open"}, {TOK_EOL, ""},
                                 {TOK_NAME, "x"},     {TOK_COMMENT, "; note"}, {TOK_EOL, ""}};
    EXPECT_EQ(toks, want);
    EXPECT_EQ(take_numbers(), std::vector<unsigned>{968});
}

// Names and strings of 20000 characters must arrive uncut.
TEST_F(ScannerTest, LongTokensAreKeptWhole)
{
    std::string name(20000, 'q');
    std::string digits(5000, '7');
    auto toks = scan(name + " \"" + name + "\" " + digits + "\n");
    ASSERT_EQ(toks.size(), 4u);
    EXPECT_EQ(toks[0], (scanned{TOK_NAME, name}));
    EXPECT_EQ(toks[1], (scanned{TOK_STRING, name}));
    EXPECT_EQ(toks[2].token, TOK_INT);
    // The number is compared by its spelling, since 5000 digits do not fit in 64 bits. The text is
    // still that of the number although the end of line was scanned after it.
    EXPECT_EQ(std::string(lex_token_text()), digits);
}

TEST_F(ScannerTest, ModesChooseTheTables)
{
    // Tokens are pulled one at a time, so a mode must be set before the word it is meant to affect
    // is read. The word "config" appears twice to be read once in each symbol mode.
    start({source("m.as", "x\nconfig config\n18x400 foo\nFOO BAR\n")});
    lex_set_mode(LEX_MODE_LIST);
    EXPECT_EQ(next().token, TOK_LIST_X);
    EXPECT_EQ(next().token, TOK_EOL);
    lex_set_mode(LEX_MODE_NORMAL);
    lex_set_symbol_mode(LEX_SYM_PSECT);
    EXPECT_EQ(next(), (scanned{TOK_NAME, "config"}));
    // Reading the word in psect mode has also entered it as a psect.
    EXPECT_NE(sym_lookup("config", SYM_PSECT), nullptr);
    lex_set_symbol_mode(LEX_SYM_ORDINARY);
    EXPECT_EQ(next().token, TOK_CONFIG);
    next();
    lex_set_mode(LEX_MODE_PROCESSOR);
    EXPECT_EQ(next().token, TOK_PROCNAME);
    // The stored name is in upper case although the source has "18x400".
    EXPECT_STREQ(lex_processor_name(), "18X400");
    EXPECT_EQ(next().token, TOK_PROCNAME);
    next();
    lex_set_mode(LEX_MODE_CONFIG);
    EXPECT_EQ(next(), (scanned{TOK_STRING, "FOO"}));
    EXPECT_EQ(next(), (scanned{TOK_STRING, "BAR"}));
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(ScannerTest, UngetReturnsTokenAndValue)
{
    start({source("u.as", "12 34\n")});
    EXPECT_EQ(next(), (scanned{TOK_INT, "12"}));
    // Only the token is handed back, yet the next read must also return its value, 12.
    token_unget(TOK_INT);
    EXPECT_EQ(next(), (scanned{TOK_INT, "12"}));
    EXPECT_EQ(next(), (scanned{TOK_INT, "34"}));
}

TEST_F(ScannerTest, MacroNameBeforeEquIsAnError)
{
    // Marking the symbol by hand stands in for a macro definition.
    asm_sym *m = sym_enter("m", 0);
    m->flags |= SYM_MACRO;
    auto toks = scan("m equ 3\nm\n");
    // the macro name is dropped; no macro processor is present to expand it
    ASSERT_GE(toks.size(), 3u);
    // With the name dropped, the first token left is the "equ" itself.
    EXPECT_EQ(toks[0].token, 300);
    EXPECT_EQ(take_numbers(), std::vector<unsigned>{843});

    // a note psect of the same name is no macro
    asm_sym *p = sym_enter("n", SYM_PSECT | SYM_NOTE);
    EXPECT_EQ(p->flags & SYM_NOTE, SYM_NOTE);
    lex_set_symbol_mode(LEX_SYM_PSECT);
    auto again = scan("n equ\n");
    EXPECT_EQ(again[0], (scanned{TOK_NAME, "n"}));
    EXPECT_TRUE(take_messages().empty());
}
