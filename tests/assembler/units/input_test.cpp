// Source input: the line reader, include files and line numbers, the
// cross-reference marks and in-memory texts.
#include "tests/assembler/units/fixture.h"

#include <cstdio>

#include "support/alert.h"
#include "assembler/hooks.h"
#include "assembler/input.h"
#include "assembler/lexutil.h"
#include "assembler/ops.h"
#include "assembler/sym.h"
#include "assembler/xref.h"

using InputTest = AsmTest;

TEST_F(InputTest, LineReaderReadsAnyLength)
{
    std::string longline(100000, 'x');
    std::string path = source("l.txt", longline + "\nshort\nlast");
    FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    size_t len = 0, size = 0;
    char *l = read_line_ex(f, &len, &size);
    // The length counts the newline, 100001 here, while the buffer size must also cover the
    // terminating null, so at least 100002. The caller owns each returned line and frees it.
    EXPECT_EQ(len, longline.size() + 1);
    EXPECT_GE(size, len + 1);
    EXPECT_EQ(std::string(l), longline + "\n");
    std::free(l);
    l = read_line_len(f, &len);
    EXPECT_EQ(std::string(l), "short\n");
    std::free(l);
    l = read_line(f);
    EXPECT_EQ(std::string(l), "last");   // no newline, returned as it is
    std::free(l);
    EXPECT_EQ(read_line(f), nullptr);
    std::fclose(f);
}

TEST_F(InputTest, LineEndsAndMissingNewline)
{
    alert_set_warnlevel(-1);
    // "nop" and its CR LF give the first two tokens, "x", "y" and LF the next three. "last" still
    // gets a TOK_EOL although the text ends without a newline.
    auto toks = scan("nop\r\nx\ry\nlast");
    // CR LF reads as LF; a lone CR is a character of its own
    std::vector<int> want = {333, TOK_EOL, TOK_NAME, TOK_NAME, TOK_EOL, TOK_NAME, TOK_EOL};
    ASSERT_EQ(toks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(toks[i].token, want[i]) << i;
    EXPECT_EQ(take_numbers(), (std::vector<unsigned>{844, 337}));
}

TEST_F(InputTest, IncludeKeepsTheOuterLineNumbers)
{
    // more lines than 16 bits count, so a narrow saved line would go wrong
    std::string outer;
    for (int i = 0; i < 70000; ++i)
        outer += "\n";
    outer += "inc\nafter\n";
    std::string inc = source("inc.as", "one\ntwo\n");
    start({source("outer.as", outer)});
    scanned t = next();
    while (t.token == TOK_EOL)
        t = next();
    EXPECT_EQ(t, (scanned{TOK_NAME, "inc"}));
    EXPECT_EQ(input_current_line(), 70001u);
    EXPECT_EQ(next().token, TOK_EOL);
    ASSERT_EQ(open_include(inc.c_str()), 1);
    EXPECT_EQ(next(), (scanned{TOK_NAME, "one"}));
    EXPECT_EQ(input_current_line(), 1u);
    EXPECT_EQ(std::string(input_current_file()), inc);
    next();
    EXPECT_EQ(next(), (scanned{TOK_NAME, "two"}));
    EXPECT_EQ(input_current_line(), 2u);
    next();
    EXPECT_EQ(next(), (scanned{TOK_NAME, "after"}));
    EXPECT_EQ(input_current_line(), 70002u);
    EXPECT_EQ(std::string(input_current_file()), dir.file("outer.as"));
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(InputTest, CrossReferenceMarksAndSymbolLines)
{
    std::string crf = dir.file("x.crf");
    ASSERT_TRUE(xref_open(crf.c_str()));
    std::string inc = source("i.as", "q\n");
    start({source("a.as", "p p\ninc\nr\n"), source("b.as", "s\n")});
    for (scanned t = next(); t.token > 0; t = next())
        if (t.token == TOK_NAME && t.value == "inc") {
            skip_line();
            open_include(inc.c_str());
        }
    xref_close();
    // A "~" line names the file whenever reading enters it, and again on the return from the
    // include. Repeated names are not merged: "p p" gives "p 1" twice.
    std::string want = "~" + dir.file("a.as") + "\np 1\np 1\ninc 2\n~" + inc + "\nq 1\n~" + dir.file("a.as") +
                       "\nr 3\n~" + dir.file("b.as") + "\ns 1\n";
    EXPECT_EQ(wextest::read_file(crf), want);
}

TEST_F(InputTest, MissingSourceIsReportedAndTheNextOneRead)
{
    auto good = source("good.as", "x\n");
    start({dir.file("missing.as"), good});
    EXPECT_EQ(next(), (scanned{TOK_NAME, "x"}));
    auto lines = take_messages();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test; the text after
    // the colon is left open.
    EXPECT_EQ(lines[0].rfind("140 can't open  file \"" + dir.file("missing.as") + "\": ", 0), 0u) << lines[0];
    EXPECT_EQ(open_include(dir.file("none.as").c_str()), 0);
    EXPECT_EQ(take_messages()[0].rfind("140 can't open include file", 0), 0u);
}

namespace {
int substitutions;
void subst(int escape)
{
    ++substitutions;
    // Escape 1 becomes the text "5" and any other escape becomes nothing; the replacement is
    // pushed as input of its own, to be read before the rest of the body.
    push_text_input(escape == 1 ? "5" : "", INPUT_ARG);
}
int ends;
void end_pass() { ++ends; }
const asm_macro_hooks test_hooks = {nullptr, end_pass, subst};
}  // namespace

TEST_F(InputTest, ParameterEscapesInsideMacroText)
{
    asm_set_macro_hooks(&test_hooks);
    substitutions = ends = 0;
    start({source("m.as", "before\nafter\n")});
    EXPECT_EQ(next(), (scanned{TOK_NAME, "before"}));
    EXPECT_EQ(next().token, TOK_EOL);
    // a body with an escape in mid-line, one at the line end, and no final newline
    push_text_input("movlw \x7f\x01, w\nnop \x7f\x02\nnop", INPUT_MACRO);
    // The body reads as "movlw 5, w", "nop" and "nop". The empty replacement leaves the second
    // line's end in place, and the last line gets a TOK_EOL without having a newline.
    std::vector<int> want = {331, TOK_INT, TOK_COMMA, 353, TOK_EOL, 333, TOK_EOL, 333, TOK_EOL};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(next().token, want[i]) << i;
    EXPECT_EQ(substitutions, 2);
    EXPECT_EQ(next(), (scanned{TOK_NAME, "after"}));
    // Checked only after "after" has been read, when the macro text is used up and input is back
    // in the file. The body's lines do not count there, so the line is 2.
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(input_current_line(), 2u);
    // Takes the hooks out again, so that later tests do not run these counters.
    asm_set_macro_hooks(nullptr);
}

TEST_F(InputTest, EscapeByteInAFileIsNoEscape)
{
    asm_set_macro_hooks(&test_hooks);
    substitutions = 0;
    auto toks = scan("p \x7f\x01 q\n");
    EXPECT_EQ(substitutions, 0);
    EXPECT_EQ(toks.front(), (scanned{TOK_NAME, "p"}));
    // One message for each of the two bytes, 7f and 01, which are plain stray characters when they
    // come from a file.
    EXPECT_EQ(take_numbers(), (std::vector<unsigned>{844, 844}));
    asm_set_macro_hooks(nullptr);
}

TEST_F(InputTest, LineMarks)
{
    start({source("k.as", "movwf x ;volatile\nnop ;# from C\nnop\n")});
    // One token is enough to bring in a line and set its marks; skip_line then discards the
    // remainder so the next call starts on the following line.
    next();
    EXPECT_TRUE(input_line_volatile());
    EXPECT_FALSE(input_line_generated());
    skip_line();
    next();
    EXPECT_TRUE(input_line_generated());
    // Still 1 although the scanner is on the second line: a line marked as generated does not move
    // the recorded line.
    EXPECT_EQ(input_recorded_line(), 1u);
    skip_line();
    next();
    // The third line has no mark, so neither flag may carry over from the lines before.
    EXPECT_FALSE(input_line_generated());
    EXPECT_FALSE(input_line_volatile());
}
