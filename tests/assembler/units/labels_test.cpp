// Label statements and the jumps that refer to them (what label clean-up may
// delete and what it must keep), and macro redefinition.
#include "tests/assembler/units/fixture.h"

#include <cstring>
#include <string>

#include "assembler/input.h"
#include "assembler/lexutil.h"
#include "assembler/macro.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/vector.h"

namespace {

class LabelTest : public ParsedAsmTest {
protected:
    asm_sym *parse(const std::string &text)
    {
        parse_source(text);
        return sym_lookup("text", SYM_PSECT);
    }
    // The label names still in the psect, in order.
    static std::string labels(asm_sym *psect)
    {
        std::string out;
        for (asm_stmt *s = psect_first(psect->s_psect.record); s->op_type; s = s->op_next)
            if (s->op_type == 421)
                out += std::string(s->op_label->name) + " ";
        return out;
    }
};

TEST_F(LabelTest, CleanUpDeletesOnlyLabelsNothingNames)
{
    asm_sym *text = parse("\tpsect\ttext\n"
                          "\tglobal\tentry\n"
                          "entry:\tbra\tjumped\n"
                          "unused:\tnop\n"
                          "jumped:\tnop\n"
                          "data:\tnop\n"
                          "offset:\tnop\n"
                          "__end_of_f:\tnop\n"
                          "gen:\tnop\t;#\n"
                          "\tpsect\tconst\n"
                          "\tdw\tdata\n"
                          "\tgoto\toffset+2\n");
    ASSERT_TRUE(text);
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    build_label_refs(text);
    asm_stmt *jumped = sym_find("jumped")->def_stmt;
    ASSERT_EQ(vec_size(jumped->op_refs), 1u);
    EXPECT_EQ(static_cast<asm_stmt *>(vec_get(jumped->op_refs, 0))->op_type, 274u);
    EXPECT_TRUE(sym_find("entry")->flags & SYM_KEPT);

    EXPECT_EQ(drop_unused_labels(text), 1u);
    EXPECT_EQ(labels(text), "entry jumped data offset __end_of_f gen ");
    asm_sym *unused = sym_find("unused");
    EXPECT_TRUE(unused->flags & SYM_UNDEFINED);
    EXPECT_EQ(unused->def_stmt, nullptr);

    // once its jump is deleted, the label goes too
    delete_stmt(static_cast<asm_stmt *>(vec_get(jumped->op_refs, 0)));
    EXPECT_EQ(vec_size(jumped->op_refs), 0u);
    EXPECT_EQ(drop_unused_labels(text), 1u);
    EXPECT_EQ(labels(text), "entry data offset __end_of_f gen ");
    free_label_refs(text);
}

TEST_F(LabelTest, LabelBeforeReusesOrMakesOne)
{
    asm_sym *text = parse("\tpsect\ttext\n\tnop\nhere:\tnop\n");
    asm_stmt *first = psect_first(text->s_psect.record);
    asm_stmt *made = label_before(first);
    EXPECT_EQ(made->op_prev, &text->s_psect.record->head);
    EXPECT_EQ(made->op_next, first);
    EXPECT_EQ(made->op_type, 421u);
    EXPECT_EQ(std::strncmp(made->op_label->name, "L", 1), 0);
    EXPECT_EQ(made->op_label->def_stmt, made);
    EXPECT_EQ(made->op_psect, text);
    EXPECT_NE(made->op_serial, 0u);

    asm_stmt *here = sym_find("here")->def_stmt;
    EXPECT_EQ(label_before(here->op_next), here);
    // a second label before the same statement is not made
    EXPECT_EQ(label_before(first), made);

    add_label_ref(first, made);
    add_label_ref(first, made);
    EXPECT_EQ(vec_size(made->op_refs), 1u);
    remove_label_ref(first, made);
    EXPECT_EQ(vec_size(made->op_refs), 0u);
}

TEST_F(LabelTest, DeletedStatementHandsOnItsComments)
{
    asm_sym *text = parse("\tpsect\ttext\n; one\n; two\n\tnop\n\tclrw\n");
    asm_stmt *nop = psect_first(text->s_psect.record);
    ASSERT_TRUE(has_comments(nop));
    EXPECT_EQ(vec_size(nop->op_comment), 3u);   // a blank line, then the two lines
    asm_stmt *next = nop->op_next;
    EXPECT_EQ(delete_stmt(nop), 1);
    EXPECT_EQ(delete_stmt(nop), 0);
    EXPECT_EQ(vec_size(next->op_comment), 3u);
}

}  // namespace

namespace {

using MacroTest = ParsedAsmTest;

// The scanner expands a macro name before any definition could follow it,
// so a second definition reaches the macro processor only from the caller.
TEST_F(MacroTest, RedefinitionWarnsOnlyForAnotherBody)
{
    parse_source("m\tmacro\n\tnop\n\tendm\n");
    asm_sym *m = sym_find("m");
    ASSERT_TRUE(m && (m->flags & SYM_MACRO));
    EXPECT_STREQ(macro_body(m), "\tnop\n");
    take_messages();
    for (const char *body : {"\tnop\n\tendm\n", "\tclrw\n\tendm\n"}) {
        input_reset();
        start({source("b.as", std::string("m\tmacro\n") + body)});
        while (lex_peekc() > 0 || input_depth() == 0)
            lex_getc();   // the header's name and word, as the parser reads them
        macro_define(m);
    }
    EXPECT_EQ(take_numbers(), std::vector<unsigned>{1260});
    EXPECT_STREQ(macro_body(m), "\tclrw\n");
}

}  // namespace
