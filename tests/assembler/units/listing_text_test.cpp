// The text writer in listing mode: each line reaches the listing's formatter
// on its own, and a statement's code never lands on the comments before it.
#include "tests/assembler/units/fixture.h"

#include <string>
#include <vector>

#include "assembler/emasm.h"
#include "assembler/encode.h"
#include "assembler/layout.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"

namespace {

std::vector<std::string> lines;
std::vector<std::string> events;   // "line TEXT" and "code" in the order they came

void take_line(const char *text)
{
    lines.emplace_back(text);
    events.push_back(std::string("line ") + text);
}
void take_word(uint64_t, const asm_value *, unsigned, unsigned) { events.emplace_back("code"); }
void take_address(asm_stmt *, const asm_value *) {}
void take_section() {}
const emobj_listing_hooks HOOKS = {take_word, take_address, take_section};

class ListingTextTest : public ParsedAsmTest {
protected:
    void SetUp() override
    {
        ParsedAsmTest::SetUp();
        emasm_reset();
        lines.clear();
        events.clear();
    }
    void TearDown() override
    {
        emasm_set_list_line(nullptr);
        emobj_set_listing_hooks(nullptr);
        ParsedAsmTest::TearDown();
    }
};

TEST_F(ListingTextTest, LinesGoOneByOneToTheListing)
{
    parse_source("\tpsect\ttext,class=CODE\n; first\n; second\n\tnop\n\tmovlw\t5\n");
    size_all_psects();
    emasm_set_list_line(take_line);
    emobj_set_listing_hooks(&HOOKS);
    testing::internal::CaptureStdout();
    emasm_psects(1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    ASSERT_GE(lines.size(), 6u);
    for (const std::string &l : lines) {
        EXPECT_EQ(l.back(), '\n') << l;
        EXPECT_EQ(l.find('\n'), l.size() - 1) << l;
    }
    // the comments come before the statement's own line
    auto at = [](const std::string &text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text)
                return (long)i;
        return -1L;
    };
    EXPECT_LT(at("; second\n"), at("\tnop\t\n"));
    EXPECT_LT(at("\tnop\t\n"), at("\tmovlw\t5\n"));
    // each statement's code is handed over before its own line, after the
    // comment lines that precede it
    std::string order;
    for (const std::string &e : events)
        if (e == "code" || e == "line ; second\n" || e == "line \tnop\t\n" || e == "line \tmovlw\t5\n")
            order += e + "|";
    EXPECT_EQ(order, "line ; second\n|code|line \tnop\t\n|code|line \tmovlw\t5\n|");

    // after listing mode the writer goes back to standard output
    testing::internal::CaptureStdout();
    emasm_fninfo();
    emasm_psect_body(sym_lookup("text", SYM_PSECT), EMASM_NORMAL);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\tmovlw\t5\n"), std::string::npos);
}

}  // namespace
