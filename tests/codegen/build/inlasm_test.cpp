// In-line assembly records and the type printer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codegen/front/backend.h"
#include "tests/codegen/build/cgbuild_harness.h"
#include "codegen/front/exprread.h"
#include "support/hash.h"
#include "codegen/front/inlasm.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/typeprint.h"
#include "codegen/front/types.h"
#include "support/vector.h"

namespace {

// Feeds single assembly records to asmStatement and checks the node, the messages and the global
// state they leave, then checks the text that asmLineOut and typeToString produce. asm_record
// supplies the newline that ends a record and chooses between file scope and function scope, which
// decides what becomes of a comment. An assembly record yields a node the test must free, while a
// comment record yields null. Names, pending comments and output switches live in globals, so each
// test starts with fresh and puts back the switches it sets.
tnode *asm_record(const std::string &rest, bool file_scope = false)
{
    cgbuild::text_source in(rest + "\n");
    in.file_scope = file_scope;
    return asmStatement(&in);
}

TEST(CgBuildAsm, RecordsBecomeAssemblyNodes)
{
    cgbuild::fresh();
    tnode *n = asm_record("<\" movlw 5 \">");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->t_op, INASM);
    // The blank after the opening marker goes with that token, but the one before the closing
    // marker stays in the text, and a newline is added.
    EXPECT_STREQ(n->t_text, "movlw 5 \n");
    EXPECT_TRUE(cgbuild::lines.empty());
    nodeFree(n);

    // Operand entries are checked, not used.
    n = asm_record("<\" movwf _x \"> o[r]\"=m\"(x) i[v]\"r\"(y) !clobber");
    // The text is the same as it would be without the operand entries, and well-formed entries
    // give no message.
    EXPECT_STREQ(n->t_text, "movwf _x \n");
    EXPECT_TRUE(cgbuild::lines.empty());
    nodeFree(n);

    // Each record breaks one rule. The loop expects a message and still a node, so a bad record
    // does not stop the reader.
    const char *bad[] = {
        "<\" movlw 5",                       // no closing marker
        "movlw 5",                           // no opening marker
        "<\" nop \"> o[r]\"=m\"",            // entry without its expression
        "<\" nop \"> o[r]\"\"(x)",           // empty constraint
        "<\" nop \"> !",                     // "!" alone
        "<\" nop \"> x[r]\"m\"(y)",          // neither input nor output
    };
    for (const char *text : bad) {
        // Without this, the message from the record before would satisfy the check for this one.
        cgbuild::lines.clear();
        cur_line++;    // 714 is reported once per position
        n = asm_record(text);
        ASSERT_NE(n, nullptr) << text;
        EXPECT_TRUE(cgbuild::said("(714) bad intermediate code")) << text;
        nodeFree(n);
    }
    // Without an opening marker the text is empty.
    n = asm_record("movlw 5");
    EXPECT_STREQ(n->t_text, "\n");
    nodeFree(n);
}

TEST(CgBuildAsm, NamesUsedByTheTextAreMadeKnown)
{
    cgbuild::fresh();
    symbol *x = cgtree::define("x", "uc", STG_EXTERN);
    tnode *n = asm_record("<\" movf _x,w \"> ");
    nodeFree(n);
    n = asm_record("<\" call _helper \"> ");
    nodeFree(n);
    n = asm_record("<\" movwf _x \"> ");
    nodeFree(n);
    n = asm_record("<\" goto _main \"> ");
    nodeFree(n);
    n = asm_record("<\" movlw a_b?_c \"> ");
    nodeFree(n);

    auto *e = static_cast<asmref_entry *>(hash_lookup(asmref_tab, sc_intern("_x")));
    ASSERT_NE(e, nullptr);
    // Two of the records name _x, the movf and the movwf, and both count on one entry.
    EXPECT_EQ(e->count, 2u);
    // A name that belongs to a symbol is entered under the symbol's base name. _helper has no
    // symbol defined here and keeps its own spelling.
    EXPECT_STREQ(e->name, symBasename(x));
    e = static_cast<asmref_entry *>(hash_lookup(asmref_tab, sc_intern("_helper")));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "_helper");
    // The goto names _main, yet no entry is made for it.
    EXPECT_EQ(hash_lookup(asmref_tab, sc_intern("_main")), nullptr);
    // A run that does not begin with "_" hides the names inside it.
    EXPECT_EQ(hash_lookup(asmref_tab, sc_intern("_b")), nullptr);
    // The named object is now read and written as if volatile.
    EXPECT_TRUE(x->s_track & TR_KEEP);
}

TEST(CgBuildAsm, CommentsAreWrittenOrKeptForTheNextStatement)
{
    cgbuild::fresh();
    testing::internal::CaptureStdout();
    // At file scope the comment goes straight to the output, so nothing is left pending for a
    // later statement.
    EXPECT_EQ(asm_record(";main.c: 3: int x;", true), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ";main.c: 3: int x;\n");
    EXPECT_EQ(asm_comments, 1);
    EXPECT_EQ(pending_comment, nullptr);

    EXPECT_EQ(asm_record(";main.c: 5: x = 1;"), nullptr);
    EXPECT_STREQ(pending_comment, ";main.c: 5: x = 1;");
    EXPECT_EQ(asm_record(";more"), nullptr);
    // A second comment is joined to the first with nothing between them, hence the two semicolons
    // in a row.
    EXPECT_STREQ(pending_comment, ";main.c: 5: x = 1;;more");

    // A long pending comment stays as it is.
    pending_comment = sc_intern(std::string(600, ';').c_str());
    asm_record(";dropped");
    EXPECT_EQ(std::strlen(pending_comment), 600u);

    // With the summary nothing is written or kept.
    pending_comment = nullptr;
    // Set before both calls, because the two scopes take different paths, one writing and one
    // keeping, and both must stay silent.
    summary_mode = 1;
    testing::internal::CaptureStdout();
    asm_record(";quiet", true);
    asm_record(";quiet");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pending_comment, nullptr);
    summary_mode = 0;

    // Inside an expression a comment record yields no node.
    tnode *t = cgbuild::read("+ _a [; ;note\n_b");
    // The record ends at its newline, so reading goes on with _b, which becomes the right operand
    // of the "+".
    EXPECT_EQ(cgbuild::typed(t), "+`i a`i b`i");
    EXPECT_STREQ(pending_comment, ";note");
    treeFree(t);
}

TEST(CgBuildAsm, NodesAreWrittenWithTheirPosition)
{
    cgbuild::fresh();
    tnode *n = asm_record("<\" movlw 5 \">");
    // Changed after the record was read. The 12 in the output shows that the position is taken
    // when the node is written, not when it is made.
    cur_line = 12;
    testing::internal::CaptureStdout();
    // Cleared first, so that the 1 found afterwards can only come from asmLineOut.
    psect_reselect = 0;
    asmLineOut(n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "# 12 \"t.c\"\nmovlw 5 \n");
    EXPECT_EQ(psect_reselect, 1);

    // With this switch on the position line is left out and only the assembly text is written.
    codecov_ram = 1;
    testing::internal::CaptureStdout();
    asmLineOut(n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "movlw 5 \n");
    codecov_ram = 0;

    suppress_output = 1;
    testing::internal::CaptureStdout();
    asmLineOut(n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    suppress_output = 0;
    // The same node was written three times. asmLineOut does not take it over, so it is freed
    // here.
    nodeFree(n);
}

TEST(CgBuildTypes, TypesPrintAsText)
{
    cgbuild::fresh();
    ctype *ftn_ic = typeDerive(type_int, T_FTN);
    // Each parameter prints with a comma after it, the last one too, and the return type follows
    // the closing parenthesis: "FTN(int ,char ,)int ".
    vec_append(ftn_ic->t_list, type_int);
    vec_append(ftn_ic->t_list, type_char);
    ctype *variadic = typeDerive(type_int, T_FTN);
    variadic->t_flags |= TF_VARIADIC;
    ctype *arr = typeDerive(type_int, T_ARRAY);
    // An array prints its element type first and the dimension after it, whereas "PTR " goes in
    // front of what it points to.
    typeSetDim(arr, 10);
    ctype *tagged = typeFromString("S9");
    symbol *tag = symNew();
    tag->s_realname = sc_intern("point");
    // The printed name comes from the tag symbol. The "S8" row has no tag set and prints the bare
    // keyword.
    tagged->t_tag = tag;

    struct Row {
        ctype *type;
        const char *text;
    } rows[] = {
        {typeFromString("*Duc"), "PTR const unsigned char "},
        {ftn_ic, "FTN(int ,char ,)int "},
        {arr, "int [10]"},
        {variadic, "FTN(...)int "},
        {typeFromString("f"), "float "},
        {typeFromString("d"), ""},
        {typeFromString("ux"), "unsigned ux"},
        {typeFromString("x"), "x"},
        {typeFromString("o"), "long "},    // without 64-bit integers "o" is long
        {typeFromString("b"), "bit "},
        {typeFromString("v"), "void "},
        {typeFromString("Vi"), "volatile int "},
        {typeFromString("VDi"), " int "},
        {typeFromString("Ai"), " int "},
        {typeFromString("Pc"), "bank0 char "},
        {tagged, "struct point"},
        {typeFromString("S8"), "struct "},
        {nullptr, "(NOTYPE)"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(std::string(typeToString(r.type)), r.text);
}

TEST(CgBuildTypes, OverlongTextsStopAtAPieceBoundary)
{
    cgbuild::fresh();
    ctype *t = type_int;
    for (int i = 0; i < 400; i++)
        t = typeDerive(t, T_PTR);
    std::string text = typeToString(t);
    // 400 pointers would need 1600 characters. 255 pieces of 4 make 1020, and one more would reach
    // 1024, so the text stops there and the int at the end of the chain is never printed.
    EXPECT_EQ(text.size(), 1020u);    // 255 whole "PTR " pieces
    EXPECT_EQ(text.substr(0, 8), "PTR PTR ");
    EXPECT_EQ(text.find("int"), std::string::npos);

    // A name that does not fit gives way to the shorter one.
    ctype *st = typeFromString("S5");
    symbol *tag = symNew();
    tag->s_realname = sc_intern(std::string(2000, 'n').c_str());
    // The 2000 characters of s_realname cannot fit, so s_lexname is printed in its place, after
    // the keyword.
    tag->s_lexname = sc_intern("short_tag");
    st->t_tag = tag;
    EXPECT_EQ(std::string(typeToString(st)), "struct short_tag");
}

}    // namespace
