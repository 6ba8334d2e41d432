// The compiler driver's modules in process: command-file quoting against the
// reader, option lookup, device identification, built-in order and the
// device-list file.
#include <gtest/gtest.h>

#include "drivers/cmdline.h"
#include "drivers/devices.h"
#include "drivers/options.h"
#include "drivers/options_process.h"
#include "tests/tools/run/run.h"

namespace {

// Writes args to a command file and reads it back as a driver reads "@file".
argvec round_trip(const argvec &args, std::string (*quote)(const std::string &))
{
    // The directory lives until the function returns, so the file is still there while
    // cmdline_parse reads it. The quoter is a parameter so that both quoting forms run through the
    // same reader.
    wextest::TempDir dir;
    std::string path = dir.file("args.cmd");
    EXPECT_TRUE(cmdfile_write(path, args, 0, quote));
    std::string at = "@" + path;
    char prog[] = "wex8-cc";
    char *argv[] = {prog, at.data(), nullptr};
    return cmdline_parse(2, argv, nullptr);
}

}  // namespace

TEST(CommandFile, LosslessQuotingReadsBackExactly)
{
    // Each word must come back byte for byte, even with line ends inside it or a trailing
    // backslash. @notafile has to survive as a word although the reader expands @ names. The list
    // holds no empty string, since cmdline_parse drops empty words.
    const argvec awkward = {
        "plain", "x y", "c:\\dir\\file.c", "\\\\server\\x", "-DP=a\\\\b", "ends\\", "\\", "it's", "'", "\"",
        "q\"x", "say \"hi\" it's", "a\\\"b", "a\\'b", "a\\ b", "tab\tin", "  lead and trail  ", "@notafile",
        "--x=\"\"", "'\"'\"", "two\nlines", "cr\r", "\r\n",
    };
    EXPECT_EQ(round_trip(awkward, cmdfile_quote), awkward);
}

TEST(CommandFile, CompilerDriverFormOfCommonArguments)
{
    const std::pair<const char *, const char *> cases[] = {
        {"-DX=1", "-DX=1"},
        {"a b", "\"a\\ b\""},
        {"c:\\x", "c:\\\\x"},
        {"--errformat=%f: error: %s", "\"--errformat=%f:\\ error:\\ %s\""},
        {"it's", "\"it\\'s\""},
        {"q\"x", "\"q\"'\"'\"x\""},
        {"ends\\", "\"ends\\\\\""},
    };
    for (auto [arg, line] : cases)
        EXPECT_EQ(cmdfile_quote(arg), line) << arg;
}

TEST(CommandFile, PeerQuotingKeepsItsForm)
{
    // In this form a space brings surrounding quotes but no backslash, and the backslashes of a
    // path stay single.
    EXPECT_EQ(cmdfile_quote_peer("x y"), "\"x y\"");
    EXPECT_EQ(cmdfile_quote_peer("a\"b"), "a\\\"b");
    EXPECT_EQ(cmdfile_quote_peer("c:\\dir\\file.c"), "c:\\dir\\file.c");
    // The forms the reader gives back unchanged.
    const argvec peer_safe = {"x y", "c:\\dir\\file.c", "-DX=1"};
    EXPECT_EQ(round_trip(peer_safe, cmdfile_quote_peer), peer_safe);
}

TEST(CommandFile, ReaderKeepsMissingFilesAndDropsEmptyArguments)
{
    // The user's own words keep their backslashes; only command files carry
    // escapes.
    char prog[] = "/some/where/wex8-cc", at[] = "@", missing[] = "@/no/such/file", empty[] = "",
         esc[] = "a\\ b\\q", unc[] = "\\\\server\\x.c";
    char *argv[] = {prog, at, empty, missing, esc, unc, nullptr};
    // Six entries go in, counting the program, and four words come out: the empty one is gone,
    // while a bare @ and a name that cannot be opened stay as words.
    EXPECT_EQ(cmdline_parse(6, argv, nullptr), (argvec{"@", "@/no/such/file", "a\\ b\\q", "\\\\server\\x.c"}));
    // Takes no argument, so it must follow a cmdline_parse call; the name is the last part of that
    // call's argv[0].
    EXPECT_STREQ(cmdline_progname(), "wex8-cc");
}

TEST(CommandFile, NestedAndSelfNamingFilesEnd)
{
    wextest::TempDir dir;
    std::string inner = dir.file("inner.cmd"), outer = dir.file("outer.cmd"), self = dir.file("self.cmd");
    wextest::write_file(inner, "b \"c d\"\n");
    // The words of inner.cmd take the place of its @ line, between a and e, and "c d" stays one
    // word.
    wextest::write_file(outer, "a\n@" + inner + "\ne\n");
    wextest::write_file(self, "x\n@" + self + "\n");
    std::string at_outer = "@" + outer, at_self = "@" + self;
    char prog[] = "wex8-cc";
    char *argv[] = {prog, at_outer.data(), nullptr};
    EXPECT_EQ(cmdline_parse(2, argv, nullptr), (argvec{"a", "b", "c d", "e"}));
    char *argv2[] = {prog, at_self.data(), nullptr};
    argvec got = cmdline_parse(2, argv2, nullptr);
    // back() needs a non-empty vector. How many x words come before the last one is not checked.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), at_self);   // left as written once the nesting is too deep
}

TEST(OptionLookup, ExactTokenAndTwoCharacterKeys)
{
    // Has to run before the lookups; the null means no override rows.
    options_initialize(OPT_TOOL_CC, true, nullptr);
    // A null second part means that no row may be found. -DNAME=1 is found by its first two
    // characters and --help=target by the part before '='.
    const std::pair<const char *, const char *> cases[] = {
        {"-mcpu=zim16x100", "-mcpu"}, {"-DNAME=1", "-D"}, {"-I/usr/x", "-I"}, {"-v", "-v"},
        {"--help=target", "--help"},  {"-O5", nullptr},   {"-O", nullptr},    {"main.c", nullptr},
    };
    for (auto [word, row] : cases) {
        const option_row *found = option_lookup(word, nullptr);
        if (row) {
            ASSERT_NE(found, nullptr) << word;
            EXPECT_STREQ(found->name, row) << word;
        } else {
            EXPECT_EQ(found, nullptr) << word;
        }
    }
    // Group members are found only inside their group.
    const option_row *map = option_lookup("-Map=out.map", "LKR");
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->name, "-Map");
    const option_row *outside = option_lookup("-Map=out.map", nullptr);   // the "-M" row by its first two characters
    ASSERT_NE(outside, nullptr);
    EXPECT_STREQ(outside->name, "-M");
    const option_row *top = option_lookup("-nostdlib", nullptr);
    const option_row *member = option_lookup("-nostdlib", "LKR");
    ASSERT_TRUE(top && member);
    // Two rows share the name -nostdlib; comparing addresses shows that the group argument chose
    // between them.
    EXPECT_NE(top, member);
}

TEST(OptionLookup, HelpCategories)
{
    // The bits of the named categories are combined: 0x1 + 0x8 = 0x9 for two names, 0x200 + 0x100
    // + 0x20 = 0x320 for three.
    EXPECT_EQ(option_HelpCategories("common,target"), 0x9u);
    EXPECT_EQ(option_HelpCategories("joined,separate,undocumented"), 0x320u);
    EXPECT_EQ(option_HelpCategories("bogus,Common"), 0u);
}

TEST(DeviceType, FamilyFromTheName)
{
    // Case does not matter, zim may be left off, and so may the -mcpu= part, as in 10x20. An empty
    // or unknown name gives DEV_NONE.
    const std::pair<const char *, uint32_t> cases[] = {
        {"-mcpu=zim16x200", DEV_ZIM}, {"-mcpu=ZIM16X200", DEV_ZIM}, {"-mcpu=18x400", DEV_ZIM18},
        {"-mcpu=zim18x400", DEV_ZIM18}, {"-mcpu=quXYZ", DEV_TUK},   {"-mcpu=TUKqx8", DEV_TUK},
        {"-mcpu=19x", DEV_NONE},        {"-mcpu=RF1", DEV_ZIM},     {"10x20", DEV_ZIM},
        {"-mcpu", DEV_NONE},            {"-mcpu=", DEV_NONE},       {"-mcpu=zim", DEV_NONE},
    };
    for (auto [word, type] : cases)
        EXPECT_EQ(option_DeviceType(word), type) << word;
}

TEST(Builtins, OrderIgnoresLeadingUnderscores)
{
    EXPECT_LT(compareBuiltinNames("__builtin_software_breakpoint", "__builtin_tuk_cli"), 0);
    // A plain comparison would put __c first, because '_' sorts before 'b'.
    EXPECT_LT(compareBuiltinNames("_b", "__c"), 0);
    EXPECT_LT(compareBuiltinNames("__a", "_a"), 0);   // equal without underscores: full names
    // Equal names give 1, not 0, so the result cannot be read like that of strcmp.
    EXPECT_EQ(compareBuiltinNames("x", "x"), 1);
}

TEST(DeviceXml, GrandchildAttributesInOrder)
{
    wextest::TempDir dir;
    struct Case {
        const char *text;
        bool ok;
        // Expected names in document order, in lower case and with entities resolved. Failing
        // input must leave the list empty, even when a good attribute came before the error, as in
        // the mismatched case.
        argvec devices;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<r><f id=\"skip\"><d a=\"X1\" b='Y&amp;2'/><d c=\"z3\"></d></f><g><d n=\"W\"/></g></r>\n",
         true, {"x1", "y&2", "z3", "w"}},
        {"<?xml version=\"1.0\"?>\n<!-- c --><r>\n</r>\n", false, {}},                 // no children
        {"<r><f><d a=\"x\"/></f></r>\n", false, {}},                                    // no declaration
        {"<?xml version=\"2.0\"?>\n<r><f><d a=\"x\"/></f></r>\n", false, {}},
        {"<?xml version=\"1.0\"?>\n<r><f><d a=\"x\"/></g></r>\n", false, {}},          // mismatched
        {"<?xml version=\"1.0\"?>\n<r><f><d a=\"x/></f></r>\n", false, {}},            // open quote
    };
    for (const Case &c : cases) {
        wextest::write_file(dir.file("d.xml"), c.text);
        argvec devices;
        EXPECT_EQ(getDeviceListFromXml(dir.file("d.xml"), devices), c.ok) << c.text;
        EXPECT_EQ(devices, c.devices) << c.text;
    }
    argvec none;
    EXPECT_FALSE(getDeviceListFromXml(dir.file("missing.xml"), none));
}
