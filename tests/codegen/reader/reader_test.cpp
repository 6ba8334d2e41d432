// The intermediate-code reader and the declaration records in process: the
// inputs are written to files and read as the pass reads them, then the
// symbols, types, statements and messages they left are inspected.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "codegen/front/decl.h"
#include "support/hash.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "tests/tools/run/run.h"

using wextest::TempDir;
using wextest::write_file;

namespace {

// The numbers of the messages written (a message reported once per position
// is counted once).
std::vector<unsigned> raised;
// Runs the reader inside the test process, where its symbols, statements and counters are globals
// that outlast a call. fresh_pass therefore opens a test, or each row of a table, and also
// installs note_line, which takes the number behind the first parenthesis of a message, 714 from
// "t.c: 2: (714) ...", and adds it to raised for count_of. Texts go through read_one or
// read_inputs to lexReadInputs, and the tests then look at what is left behind. Calling read_one
// again without fresh_pass continues the same pass with one more file.
void note_line(const char *line)
{
    if (const char *p = std::strchr(line, '('))
        raised.push_back(unsigned(std::strtoul(p + 1, nullptr, 10)));
}

unsigned count_of(unsigned n)
{
    unsigned c = 0;
    for (unsigned m : raised)
        c += m == n;
    return c;
}

void fresh_pass()
{
    settings_reset();
    device_memspaces = nullptr;
    alert_set_output_hook(note_line);
    // The malformed inputs raise several errors in one pass; the high limit lets reading go on
    // past them.
    alert_set_error_limit(1000);
    // Cleared with each new pass, so that a count covers the messages of that pass alone.
    raised.clear();
    lexReset();
    symInit();
}

// Reads the texts as intermediate-code files, in order.
void read_inputs(const std::vector<std::string> &texts)
{
    // Has to stay in scope until the reader is done, since the input files live in it.
    TempDir d;
    std::vector<std::string> names;
    for (size_t i = 0; i < texts.size(); i++) {
        names.push_back(d.file("in" + std::to_string(i) + ".ir1"));
        write_file(names.back(), texts[i]);
    }
    // The pointers are taken after all names are in place: a growing vector may move its strings
    // and leave earlier pointers dangling.
    std::vector<char *> argv;
    for (auto &n : names)
        argv.push_back(n.data());
    lexReadInputs(int(argv.size()), argv.data());
}

// Each text gets its own source name, so that messages reported once per
// position are reported again for it.
void read_one(const std::string &body)
{
    static unsigned serial;
    read_inputs({"Version 4.0\n\"1 t" + std::to_string(++serial) + ".c\n" + body});
}

symbol *sym(const char *name) { return symLookup(name); }

// Node k of statement i of a function's statements.
tnode *node_at(vector *stmts, uint32_t i, uint32_t k)
{
    // A statement is itself a vector that holds its nodes in prefix order, so k = 0 is the
    // operator and its operands follow.
    return static_cast<tnode *>(vec_get(static_cast<vector *>(vec_get(stmts, i)), k));
}

// Reads tokens from an in-memory text.
std::vector<std::string> tokens_of(const std::string &text)
{
    lexstream s(text.c_str());
    std::vector<std::string> out;
    // Each token is copied at once, so nothing rests on how long the returned pointer stays good.
    while (const char *t = lexReadToken(&s))
        out.push_back(t);
    return out;
}

TEST(ReaderTokens, WhiteSpacePositionMarkersAndLongRuns)
{
    fresh_pass();
    cur_line = 1;
    // Tab, carriage return, newline, vertical tab, form feed and runs of blanks all separate
    // tokens and appear in none.
    EXPECT_EQ(tokens_of("[v\t_a\r\n `i  1\vE\f]"), (std::vector<std::string>{"[v", "_a", "`i", "1", "E", "]"}));
    // A marker sets the line and yields no token; the rest of its line names
    // the file.
    EXPECT_EQ(tokens_of("\"57\n[f"), std::vector<std::string>{"[f"});
    EXPECT_EQ(cur_line, 57u);
    // The file name runs to the end of the line, so a blank inside it is kept.
    EXPECT_EQ(tokens_of("\"12 my file.c\n]"), std::vector<std::string>{"]"});
    EXPECT_EQ(cur_line, 12u);
    EXPECT_STREQ(cur_file, "my file.c");
    // A marker with two quotes sets the line in the same way.
    EXPECT_EQ(tokens_of("\"\"8 lib/x.c\n]"), std::vector<std::string>{"]"});
    EXPECT_EQ(cur_line, 8u);
    // A line number beyond 32 bits is reported and leaves the line.
    raised.clear();
    // 99999999999 is more than 4294967295, the largest 32-bit value, so the 8 set before must
    // survive.
    EXPECT_EQ(tokens_of("\"99999999999\n]"), std::vector<std::string>{"]"});
    EXPECT_EQ(cur_line, 8u);
    EXPECT_EQ(count_of(714), 1u);
    // A run longer than a token is returned in pieces, nothing dropped.
    std::string run(1200, 'a');
    // The 1200 letters come back in three pieces, the first of full length, and the "b" behind the
    // blank is a token of its own.
    auto pieces = tokens_of(run + " b");
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].size(), size_t(LEX_TOKEN_MAX));
    EXPECT_EQ(pieces[0].size() + pieces[1].size() + pieces[2].size(), run.size());
    EXPECT_EQ(pieces[3], "b");
}

TEST(ReaderTokens, EncodedNamesAndOperatorLookup)
{
    // A valid UTF-8 pair becomes one group, _0uC3A9, while a stray byte gets a group of its own.
    // Plain ASCII characters pass unchanged, also right behind a group.
    struct Row {
        const char *in, *out;
    } rows[] = {
        {"\xC3\xA9", "_0uC3A9"},
        {"\xE9x", "_0uE9x"},
        {"a\xE9", "a_0uE9"},
        {"\xC3\xA9\xE9", "_0uC3A9_0uE9"},
        {"_plain", "_plain"},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(nameEncode(r.in), r.out) << r.out;
    EXPECT_EQ(lexOpLookup("[\\"), int(SWITCH));
    EXPECT_EQ(lexOpLookup("[v"), int(REC_V));
    EXPECT_EQ(lexOpLookup("}"), int(RBRACE));
    // A name is no operator; -1 tells it apart from the operator codes.
    EXPECT_EQ(lexOpLookup("_x"), -1);
}

TEST(ReaderInputs, VersionLine)
{
    // The line has to match in number and in case, and a missing version is refused like a wrong
    // one. The 3.2 mark is set for that one version.
    struct Row {
        const char *line;
        bool accepted, v32;
    } rows[] = {
        {"Version 4.0", true, false},
        {"Version 3.2", true, true},
        {"Version 4.1", false, false},
        {"Version 3.1", false, false},
        {"version 4.0", false, false},
        {"", false, false},
    };
    for (const Row &r : rows) {
        // A pass of its own for each row, as the count of 718 would otherwise add up over the
        // rows.
        fresh_pass();
        read_inputs({std::string(r.line) + "\n[v _seen `i 1 E ]\n"});
        EXPECT_EQ(count_of(718), r.accepted ? 0u : 1u) << r.line;
        EXPECT_EQ(lexIsVersion32(), r.v32) << r.line;
        EXPECT_NE(sym("_seen"), nullptr) << "records after a bad version are still read";
    }
}

TEST(ReaderInputs, LabelsAndStringsArePassWide)
{
    fresh_pass();
    // Both files use label 3 and string 1, so just the renumbering by the reader can keep them
    // apart.
    auto file = [](const char *fn) {
        return "Version 4.0\n[a 1 104 105 0 ]\n[v " + std::string(fn) +
               " `(v 1 E0 ]\n{\n[e $U 3 ]\n[e :U 3 ]\n[e = _p :s 1 ]\n}\n";
    };
    read_inputs({file("_f"), file("_g")});
    ASSERT_EQ(vec_size(lex_functions), 2u);
    // Two labels are gathered for each function, the jump's and the definition's, so 0 and 1
    // belong to the first file and 2 and 3 to the second.
    std::vector<int64_t> labels, strs;
    for (uint32_t f = 0; f < 2; f++) {
        symbol *fn = static_cast<symbol *>(vec_get(lex_functions, f));
        vector *stmts = funcStatements(fn->s_func);
        ASSERT_EQ(vec_size(stmts), 3u);
        for (uint32_t i = 0; i < 2; i++)
            labels.push_back(node_at(stmts, i, 1)->t_val);
        // In "= _p :s 1" the string's number is node 3.
        strs.push_back(node_at(stmts, 2, 3)->t_val);
    }
    EXPECT_EQ(labels[0], labels[1]);   // one label within a file
    EXPECT_EQ(labels[2], labels[3]);
    EXPECT_NE(labels[0], labels[2]);   // label 3 of each file differs
    // String 1 of the second file becomes number 2 of the pass.
    EXPECT_EQ(strs, (std::vector<int64_t>{1, 2}));
    EXPECT_NE(lexStringByNumber(2), nullptr);
    // No more than two strings were read, so the next number finds nothing.
    EXPECT_EQ(lexStringByNumber(3), nullptr);
}

TEST(ReaderInputs, StringTailsAreMerged)
{
    fresh_pass();
    // Strings 2 and 3 are tails of string 1. String 5 gives the same value twice, 0x78 in
    // hexadecimal and 0170 in octal, both 120.
    read_one("[a 1 97 98 99 ]\n[a 2 98 99 ]\n[a 3 99 ]\n[a 4 ]\n[a 5 0x78 0170 ]\n");
    vector *kept = lexStrings();
    vector *merged = lexMergedStrings();
    ASSERT_EQ(vec_size(merged), 2u);
    ASSERT_EQ(vec_size(kept), 3u);   // "abc", "xx" and the empty string
    for (uint32_t i = 0; i < 2; i++) {
        lex_string *m = static_cast<lex_string *>(vec_get(merged, i));
        ASSERT_NE(m->container, nullptr);
        // Both tails point to string 1 itself: "c" does not go through "bc", although it is a tail
        // of that too.
        EXPECT_EQ(m->container->number, 1u);
        // "bc" starts at offset 1 of "abc" and "c" at offset 2.
        EXPECT_EQ(m->offset, m->number == 2 ? 1u : 2u);
    }
    const unsigned char *xx = lexStringByNumber(5);
    EXPECT_EQ(xx[0], 'x');
    EXPECT_EQ(xx[1], 'x');
    // The string's symbol is an array of its length.
    EXPECT_EQ(typeSize(symStringLiteral(1)->s_type), 3u);
    raised.clear();
    read_one("[a 9 4z ]\n");
    // Digits followed by a letter are no number and must not be read as 4.
    EXPECT_EQ(count_of(714), 1u);
}

TEST(ReaderInputs, ClosingABodyRestoresHiddenGlobal)
{
    fresh_pass();
    // The local _x is a `c and the global an `i, so the size tells which of the two is found after
    // the body closes.
    read_one("[v _x `i 1 E ]\n[v _f `(v 1 E0 ]\n{\n[v _x `c 1 A ]\n[e = _x -> 1 `c ]\n}\n[v _g `(v 1 E0 ]\n");
    EXPECT_TRUE(raised.empty());
    symbol *x = sym("_x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->s_storage, STG_EXTERN);
    EXPECT_EQ(typeSize(x->s_type), 2u);
    // _g is declared without a body, so _f stays alone in the list.
    ASSERT_EQ(vec_size(lex_functions), 1u);
    EXPECT_STREQ(static_cast<symbol *>(vec_get(lex_functions, 0))->s_lexname, "_f");
}

// Malformed inputs end in 714 and reading goes on; nothing is left open.
TEST(ReaderInputs, MalformedStructureIsReportedNotFatal)
{
    struct Row {
        const char *why, *body;
        // How many functions the pass must list afterwards. One whose body is not closed does not
        // count, while one with a faulty statement in a closed body does.
        unsigned functions;
    } rows[] = {
        {"stray brace at file level", "}\n}\n[v _f `(v 1 E0 ]\n{\n[e ( _f .. ]\n}\n", 1},
        {"statement outside a function", "[e = _a 1 ]\n", 0},
        {"empty record not closed", "[f x ]\n", 0},
        {"unknown record", "[q ]\n+\n", 0},
        {"record cut short", "[v _f `(v 1 E0 ]\n{\n[e = _a", 0},
        {"body never closed", "[v _f `(v 1 E0 ]\n{\n{\n[e = _a 1 ]\n", 0},
        {"label out of range", "[v _f `(v 1 E0 ]\n{\n[e $U 99999999999 ]\n}\n", 1},
        {"switch without label", "[v _f `(v 1 E0 ]\n{\n[e [\\ _a _b ]\n}\n", 1},
        {"type without its back-quote", "[v _a i 1 E ]\n[v _f `(v 1 E0 ]\n", 0},
    };
    for (const Row &r : rows) {
        fresh_pass();
        read_one(r.body);
        // At least one, because a single fault can lead to further messages as reading goes on.
        EXPECT_GE(count_of(714), 1u) << r.why;
        EXPECT_EQ(vec_size(lex_functions), r.functions) << r.why;
        // However the input broke off, the level is back at file scope, a single block number is
        // left and no function is current.
        EXPECT_EQ(block_level, 0) << r.why;
        EXPECT_EQ(vec_size(block_numbers), 1u) << r.why;
        EXPECT_EQ(cur_function, nullptr) << r.why;
    }
}

TEST(ReaderInputs, DeepNestingIsBounded)
{
    fresh_pass();
    // 2000 nested blocks are opened and closed in balance. Whatever the reader does with the
    // depth, it has to match the braces up again and end at file level with the one function
    // listed.
    std::string open(2000, '{'), close(2000, '}');
    std::string body = "[v _f `(v 1 E0 ]\n";
    for (char c : open)
        body += std::string(1, c) + "\n";
    for (char c : close)
        body += std::string(1, c) + "\n";
    read_one(body);
    EXPECT_EQ(vec_size(lex_functions), 1u);
    EXPECT_EQ(block_level, 0);
}

TEST(Declarations, DefinitionsDeclarationsAndArrays)
{
    fresh_pass();
    read_one("[v _a `i ~T0 @X0 1 E ]\n[v _b `i 0 E ]\n\"9\n[v _b `i 1 E ]\n"
             "[v _c `i -> 1 `ux E ]\n[v _d `i -> 0 `ux E ]\n[v _e `i 4 E ]\n");
    EXPECT_TRUE(raised.empty());
    symbol *a = sym("_a"), *b = sym("_b"), *c = sym("_c"), *d = sym("_d"), *e = sym("_e");
    EXPECT_FALSE(a->s_flags & SF_EXTERNONLY);
    EXPECT_EQ(typeUnqual(a->s_type)->t_item, T_BASIC);
    EXPECT_EQ(a->s_level, 0);
    EXPECT_FALSE(b->s_flags & SF_EXTERNONLY);
    // The line is that of the definition and not of the earlier declaration.
    EXPECT_EQ(b->s_line, 9u);
    EXPECT_EQ(typeUnqual(c->s_type)->t_item, T_ARRAY);
    EXPECT_EQ(typeUnqual(c->s_type)->t_dim, 1u);
    EXPECT_EQ(typeUnqual(d->s_type)->t_item, T_ARRAY);
    EXPECT_EQ(typeUnqual(d->s_type)->t_dim, 0u);
    // With a length of 0 and no later definition, _d stays a mere declaration.
    EXPECT_TRUE(d->s_flags & SF_EXTERNONLY);
    // Four elements of 2 bytes each.
    EXPECT_EQ(typeSize(e->s_type), 8u);
    EXPECT_NE(a->s_label, 0u);

    fresh_pass();
    read_one("[v _a `i _b E ]\n[v _c `i -2 E ]\n");
    // The count _b is not a constant, which gives 721; the constant -2 gives 740.
    EXPECT_EQ(count_of(721), 1u);
    EXPECT_EQ(count_of(740), 1u);
}

TEST(Declarations, QualifiersTravelIntoTheDeclaringSide)
{
    fresh_pass();
    // A const definition, then a plain declaration; a plain declaration, then
    // a const definition (each with its value).
    read_one("[v _k `Di 1 E ]\n[i _k -> 1 `i ]\n[v _k `i 0 E ]\n[v _m `i 0 E ]\n[v _m `Di 1 E ]\n[i _m -> 2 `i ]\n");
    EXPECT_TRUE(raised.empty());
    // The plain record must not take const away from _k, and _m must gain it from the record that
    // comes later.
    EXPECT_TRUE(typeQualMask(sym("_k")->s_type) & QUAL_CONST);
    EXPECT_TRUE(typeQualMask(sym("_m")->s_type) & QUAL_CONST);
}

TEST(Declarations, ParametersStaticsAndFunctionMarkers)
{
    fresh_pass();
    // The text behind the storage letter carries the details: "?" for no prototype, "2v" for two
    // parameters and more to follow, "@32" for a fixed address and "@_at+3" for a place 3 behind
    // another object.
    read_one("[v _ext `(i 0 E? ]\n[v _var `(v 0 E2v`i`*c ]\n[v _main `(v 1 E0 ]\n{\n"
             "[v _p `i 1 R2 ]\n[v F12 `i 1 S count ]\n[v _at `i 1 E@32 ]\n[v _rel `c 1 E@_at+3 ]\n}\n");
    EXPECT_TRUE(raised.empty()) << raised.size();
    EXPECT_TRUE(declIsPending("_ext"));
    EXPECT_TRUE(typeUnqual(sym("_ext")->s_type)->t_flags & TF_NOPROTO);
    ctype *vt = typeUnqual(sym("_var")->s_type);
    // The low byte of the dimension holds the number of declared parameters.
    EXPECT_EQ(vt->t_dim & 0xFF, 2u);
    EXPECT_TRUE(vt->t_flags & TF_VARIADIC);
    EXPECT_EQ(vec_size(vt->t_list), 2u);
    symbol *mainf = sym("_main");
    ASSERT_EQ(vec_size(mainf->s_paramlist), 1u);
    symbol *p = static_cast<symbol *>(vec_get(mainf->s_paramlist, 0));
    // The 2 of "R2" ends up as the parameter's index, although it is the only parameter in the
    // list.
    EXPECT_EQ(p->s_paramidx, 2u);
    EXPECT_TRUE(p->s_flags & SF_REGPARAM);
    EXPECT_EQ(p->s_owner, mainf);
    ASSERT_EQ(vec_size(mainf->s_statics), 1u);
    symbol *st = static_cast<symbol *>(vec_get(mainf->s_statics, 0));
    // A static local is named after its function as well, so equal names in two functions stay
    // apart.
    EXPECT_STREQ(st->s_basename, "main@count");
    EXPECT_TRUE(symIsLocalStatic(st));
    symbol *at = sym("_at"), *rel = sym("_rel");
    EXPECT_TRUE(at->s_flags & SF_ABSOLUTE);
    EXPECT_EQ(at->s_value, 32u);
    // A relative address is kept as base symbol and distance; it is not added up to 35.
    EXPECT_EQ(rel->s_addrbase, at);
    EXPECT_EQ(rel->s_value, 3u);
    // The definition takes the function off the pending list.
    read_one("[v _ext `(i 1 E0 ]\n");
    EXPECT_FALSE(declIsPending("_ext"));

    fresh_pass();
    // The letters left over behind the parameter count make the record faulty.
    read_one("[v _f `(v 1 E0zz ]\n");
    EXPECT_EQ(count_of(714), 1u);
}

TEST(Declarations, AttributesSpecifiersAndSections)
{
    fresh_pass();
    // A record with "~" declares an attribute and the kinds of its arguments; one with a T number
    // makes an instance that types refer to. _h takes two at once through ~T1T2, and _none refers
    // to T9, which does not exist. X5 and X6 carry the same section name.
    read_one("[t ~ __pair i i ]\n[t T1 __pair 3 4 ]\n[t ~ __interrupt . k ]\n[t T2 __interrupt ]\n"
             "[x X5 mysec ]\n[x X6 mysec ]\n"
             "[v _isr `(v 1 E0 ]\n[v _h `(v ~T1T2 1 E0 ]\n[v _s5 `i @X5 1 E ]\n[v _s6 `i @X6 1 E ]\n"
             "[v _abs `i @X5 1 E@40 ]\n[v _none `i ~T9 1 E ]\n");
    EXPECT_EQ(count_of(714), 1u);    // T9
    EXPECT_EQ(count_of(1422), 1u);   // the absolute object's section
    symbol *h = sym("_h");
    attr_record *pair = symGetAttr(h, "__pair");
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(vec_size(pair->params), 2u);
    EXPECT_EQ(attrArg(pair, 0)->ap_values->number, 3);
    EXPECT_EQ(attrArg(pair, 1)->ap_values->number, 4);
    // Asking past the last argument gives null and no error.
    EXPECT_EQ(attrArg(pair, 2), nullptr);
    EXPECT_NE(h->s_intspec, nullptr);
    EXPECT_EQ(sym("_isr")->s_intspec, nullptr);
    EXPECT_EQ(sym("_none")->s_attrs, nullptr);
    EXPECT_NE(sym("_s5")->s_section, nullptr);
    // Compared by address: two records with one name have to share one section.
    EXPECT_EQ(sym("_s5")->s_section, sym("_s6")->s_section);
    // The object at the fixed address 40 loses its section, which is what 1422 reports.
    EXPECT_EQ(sym("_abs")->s_section, nullptr);
    EXPECT_NE(symRemoveAttr(h, "__pair"), nullptr);
    EXPECT_TRUE(symHasAttr(h, "__interrupt"));
    EXPECT_NE(symRemoveAttr(h, "__interrupt"), nullptr);
    // Once the last attribute is removed the list itself is gone, not merely empty.
    EXPECT_EQ(h->s_attrs, nullptr);

    fresh_pass();
    read_one("[t ~ __pair i i ]\n[t T1 __pair 3 , 4 ]\n\"2\n[t T2 __nothing 1 ]\n");
    // The comma; the unknown attribute, whose rest is read as further records.
    EXPECT_GE(count_of(714), 2u);
}

TEST(Declarations, StructsUnionsEnumsAndNames)
{
    fresh_pass();
    // In S3 the ":3" is a bit-field member between two ordinary ones, so it has index 1 below. The
    // n records come later and give the tags, members and enumerators their source names.
    read_one("[s S1 `*uc 1 `i 1 ]\n[n S1 buf _data _len ]\n[s S2 `Vuc 1 ]\n[u S3 `i 1 :3 `uc 1 ]\n"
             "[c E1 0 -> 300 `ui .. ]\n[c E2 -1 100 .. ]\n[c E3 .. ]\n[n E1 wide _LO _HI ]\n"
             "[v _s1 `S1 1 E ]\n[v _s2 `S2 1 E ]\n[v _s3 `S3 1 E ]\n[v _e1 `E1 1 E ]\n[v _e2 `E2 1 E ]\n"
             "[v _e3 `E3 1 E ]\n");
    EXPECT_TRUE(raised.empty());
    // Tags are file-scope names; the externs that use them outlive the file.
    EXPECT_EQ(sym("S1"), nullptr);
    // Reaches a tag through the type of a variable, since looking up its name no longer finds it.
    auto tag_of = [](const char *var) { return typeUnqual(sym(var)->s_type)->t_tag; };
    symbol *s1 = tag_of("_s1");
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->s_class, SDECL);
    EXPECT_TRUE(s1->s_flags & SF_PTRMEMBERS);
    ctype *st = typeUnqual(s1->s_type);
    EXPECT_EQ(vec_size(st->t_list), 2u);
    // The first member of S1 is a pointer, which puts the structure on this list, here at its
    // head.
    EXPECT_EQ(vec_indexOf(declPointerStructs(), st), 0u);
    symbol *m1 = static_cast<symbol *>(vec_get(st->t_list, 1));
    EXPECT_STREQ(m1->s_realname, "_len");
    EXPECT_EQ(std::string(m1->s_basename), std::string(s1->s_basename) + "$_len");
    // The serial number keeps tags of the same source name distinct.
    EXPECT_EQ(std::string(s1->s_basename), "S" + std::to_string(s1->s_serial) + "buf");
    // The volatile member makes the type of the whole variable volatile.
    EXPECT_TRUE(typeQualMask(sym("_s2")->s_type) & QUAL_VOLATILE);
    symbol *s3 = tag_of("_s3");
    EXPECT_TRUE(s3->s_flags & SF_UNIONTAG);
    symbol *bf = static_cast<symbol *>(vec_get(typeUnqual(s3->s_type)->t_list, 1));
    EXPECT_TRUE(bf->s_isbitfield);
    EXPECT_EQ(bf->s_bitwidth, 3u);
    // The range of the values picks the type: 0 to 300 needs two unsigned bytes, -1 to 100 fits
    // one signed byte, and an empty list gives one unsigned byte.
    struct Row {
        const char *tag;
        uint8_t arith;
        uint32_t size;
    } rows[] = {{"_e1", ARITH_UNSIGNED, 2}, {"_e2", ARITH_SIGNED, 1}, {"_e3", ARITH_UNSIGNED, 1}};
    for (const Row &r : rows) {
        ctype *et = sym(r.tag)->s_type;
        EXPECT_EQ(et->t_arith, r.arith) << r.tag;
        EXPECT_EQ(et->t_size, r.size) << r.tag;
    }
    ctype *e1 = sym("_e1")->s_type;
    EXPECT_STREQ(symEnumeratorName(static_cast<symbol *>(vec_get(e1->t_list, 1))), "_HI");
    EXPECT_EQ(static_cast<symbol *>(vec_get(e1->t_list, 1))->s_value, 300u);

    // Faulty tag records: a value out of the int range, names for a tag that
    // is no struct, a struct defined twice at one level, a basic type's name.
    fresh_pass();
    // Structures that would hold themselves, directly or through another.
    read_one("[c E1 70000 .. ]\n\"2\n[n _x a ]\n\"3\n[s S1 `i 1 ]\n[s S1 `i 1 ]\n\"4\n[s i `c 1 ]\n"
             "\"5\n[s S4 `i 1 `S4 2 ]\n\"6\n[s S5 `S6 1 ]\n[s S6 `S5 1 ]\n[v _s5 `S5 1 E ]\n");
    // One for each of the six faults. Each has a line marker of its own, because a message
    // repeated at one position would be counted once.
    EXPECT_EQ(count_of(714), 6u);
}

TEST(Declarations, EqualStructsInTwoFilesAreAliased)
{
    fresh_pass();
    const std::string pair = "Version 4.0\n[s S1 `i 1 `c 1 ]\n[n S1 pair _a _b ]\n";
    // The third file uses the same tag and names but makes the second member an `i instead of a
    // `c.
    read_inputs({pair + "[v _one `S1 1 E ]\n", pair + "[v _two `S1 1 E ]\n",
                 "Version 4.0\n[s S1 `i 1 `i 1 ]\n[n S1 pair _a _b ]\n[v _three `S1 1 E ]\n"});
    EXPECT_TRUE(raised.empty());
    // The types are compared by address, so equality means one shared type and not just the same
    // layout.
    ctype *one = typeUnqual(sym("_one")->s_type), *two = typeUnqual(sym("_two")->s_type);
    ctype *three = typeUnqual(sym("_three")->s_type);
    // The second file's tag stands for the first one's; a different struct of
    // the same name does not.
    EXPECT_EQ(one, two);
    EXPECT_NE(one, three);
}

TEST(Statements, KeptPerFunctionWithInlineAssemblyAndComments)
{
    fresh_pass();
    read_one("[v _f `(v 1 E0 ]\n{\n[; ;a comment\n[; <\" nop \">\n[e = _a + _b -> 2 `i ]\n}\n[; <\" clrwdt \">\n");
    EXPECT_TRUE(raised.empty());
    ASSERT_EQ(vec_size(lex_functions), 1u);
    vector *stmts = funcStatements(static_cast<symbol *>(vec_get(lex_functions, 0))->s_func);
    // The assembly behind the closing brace belongs to no function and must not be added to _f;
    // the comment record is no statement either.
    ASSERT_EQ(vec_size(stmts), 2u);
    EXPECT_EQ(node_at(stmts, 0, 0)->t_op, uint32_t(INASM));
    // The blank at the front is dropped, the one at the end is kept and a newline is added.
    EXPECT_STREQ(node_at(stmts, 0, 0)->t_text, "nop \n");
    // The statement in prefix order: =, _a, +, _b, ->, 2, `i.
    vector *stmt = static_cast<vector *>(vec_get(stmts, 1));
    ASSERT_EQ(vec_size(stmt), 7u);
    EXPECT_EQ(node_at(stmts, 1, 0)->t_op, uint32_t(ASSIGN));
    // The source comment travels with the next statement read.
    EXPECT_STREQ(node_at(stmts, 1, 0)->t_comment, ";a comment");
    EXPECT_STREQ(node_at(stmts, 1, 1)->t_sym->s_lexname, "_a");
    EXPECT_EQ(node_at(stmts, 1, 4)->t_op, uint32_t(CONV));
    EXPECT_EQ(node_at(stmts, 1, 5)->t_val, 2);
}

TEST(LineDirectives, FileThenLineAndTheEmptyOutputName)
{
    fresh_pass();
    // The directives go to standard output, so they are caught there.
    testing::internal::CaptureStdout();
    asmFileLine(3, "a.c", 0);
    // The same file and line again writes nothing, and a new line in the same file writes the line
    // alone.
    asmFileLine(3, "a.c", 0);
    asmFileLine(5, "a.c", 0);
    asmFileLine(1, "", 0);
    // With an empty name the line directive is written on both calls, with "#" in place of the
    // number.
    asmFileLine(2, "", 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\tfile\t\"a.c\"\n\tline\t3\n\tline\t5\n\tfile\t\"\"\n\tline\t#\n\tline\t#\n");
}

}  // namespace
