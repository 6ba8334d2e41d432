// Whole programs through cgzim: the FNCALL lines, the report sections at the
// end of the output, the function information blocks and their "funcdat="
// copy, and code coverage with the stand-in of the coverage tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

namespace fs = std::filesystem;
using wextest::read_file;
using wextest::RunOptions;
using wextest::run;
using wextest::TempDir;
using wextest::write_file;

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";

struct Output {
    int status;
    std::string err;
    std::string as;
};

Output compile(const TempDir &d, const std::string &ir, const std::vector<std::string> &extra = {},
               const std::string &prog = CGZIM, const RunOptions &opt = {})
{
    write_file(d.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
    // The mid-range device unless the test names another one.
    std::vector<std::string> argv{prog};
    if (extra.empty() || extra.front().rfind("-P", 0) != 0)
        argv.push_back("-PZIM16x100");
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-A" + d.file("out.as"));
    argv.push_back(d.file("prog.ir1"));
    auto r = run(argv, opt);
    return {r.status, r.err, read_file(d.file("out.as"))};
}

std::string void_fn(const std::string &name, const std::string &body)
{
    return "[v " + name + " `(v 1 E0 ]\n{\n" + body + "}\n";
}

// main calls a(1) and b; a calls c.
const std::string TREE = void_fn("_c", "[e :U 1 ]\n") + void_fn("_b", "[e :U 1 ]\n") +
                         "[v _a `(v 1 E1`i ]\n{\n[v _a_x `i 1 P0 ]\n[e ( _c .. ]\n[e :U 1 ]\n}\n" +
                         void_fn("_main", "[e ( _a -> 1 `i ]\n[e ( _b .. ]\n[e :U 1 ]\n");

size_t at(const std::string &text, const std::string &what)
{
    const size_t p = text.find(what);
    EXPECT_NE(p, std::string::npos) << "missing: " << what << "\n" << text;
    return p;
}

TEST(Reports, FncallLinesThenTheRootAndTheSectionsInOrder)
{
    TempDir d;
    Output o = compile(d, TREE);
    ASSERT_EQ(o.status, 0) << o.err;
    const size_t root = at(o.as, "\tFNROOT\t_main\n");
    for (const char *line : {"\tFNCALL\t_main,_a\n", "\tFNCALL\t_main,_b\n", "\tFNCALL\t_a,_c\n"})
        EXPECT_LT(at(o.as, line), root) << line;
    size_t last = 0;
    for (const char *heading : {";!Data Sizes:", ";!Auto Spaces:", ";!Pointer List with Targets:",
                                ";!Critical Paths under _main in ", ";;Main: autosize = ", ";!Call Graph Tables:",
                                ";! Call Graph Graphs:", ";! Address spaces:"}) {
        const size_t p = at(o.as, heading);
        EXPECT_GT(p, last) << heading;
        last = p;
    }
    EXPECT_NE(o.as.find(";! _main (ROOT)\n;!   _a\n;!     _c\n;!   _b\n;!\n"), std::string::npos) << o.as;
    // A table row: the cumulative stack depth and name padded to 58 columns,
    // then the sizes and references (a's parameter is only stored to, by the
    // call: no reference); the block's base and space; the callee.
    at(o.as, ";! (2) _a" + std::string(49, ' ') + "   2     0      2       0\n;!" + std::string(46, ' ') +
                 "0 COMMON     2     0      2\n;!" + std::string(34, ' ') + "_c\n");
    EXPECT_NE(o.as.find(";! Estimated maximum stack depth "), std::string::npos) << o.as;
}

TEST(Reports, ReentrantProgramsHaveNoFncallLines)
{
    TempDir d;
    // The software stack of the reentrant model is the enhanced mid-range's.
    Output o = compile(d, TREE, {"-PZIM16x200", "--stack=reentrant"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.as.find("FNCALL"), std::string::npos) << o.as;
    EXPECT_EQ(o.as.find("FNROOT"), std::string::npos) << o.as;
    EXPECT_NE(o.as.find(";; This function uses a reentrant model\n"), std::string::npos) << o.as;
}

TEST(Reports, InformationBlocksAndTheirCopy)
{
    TempDir d;
    Output o = compile(d, TREE, {"--funcdat=" + d.file("fd.txt")});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string copy = read_file(d.file("fd.txt"));
    // The copy holds the blocks and nothing else; each stands in the output.
    std::vector<std::string> blocks;
    const std::string head = "\n;; *************** function ";
    for (size_t p = copy.find(head); p != std::string::npos;) {
        const size_t next = copy.find(head, p + 1);
        blocks.push_back(copy.substr(p, next == std::string::npos ? std::string::npos : next - p));
        p = next;
    }
    ASSERT_EQ(copy.rfind(head, 0), 0u) << copy;
    ASSERT_EQ(blocks.size(), 4u) << copy;
    for (const std::string &b : blocks)
        EXPECT_NE(o.as.find(b), std::string::npos) << b;
    for (const char *fn : {"_main", "_a", "_b", "_c"})
        EXPECT_NE(copy.find(head + fn + " *****************\n"), std::string::npos) << fn;
    EXPECT_NE(copy.find(";; Defined at:\n;;\t\tline "), std::string::npos) << copy;
    EXPECT_NE(copy.find(";; This function is called by:\n;;\t\tStartup code after reset\n"), std::string::npos)
        << copy;
    // a takes one int and calls c; c has neither parameters nor autos.
    EXPECT_NE(copy.find(";;  a_x" + std::string(13, ' ') + "2 "), std::string::npos) << copy;
    EXPECT_NE(copy.find(";; This function calls:\n;;\t\t_c\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find(";; Parameters:    Size  Location     Type\n;;\t\tNone\n;; Auto vars:     Size  Location     "
                        "Type\n;;\t\tNone\n"),
              std::string::npos)
        << copy;
    EXPECT_NE(copy.find(";; This function uses a non-reentrant model\n;;\n"), std::string::npos) << copy;
}

// A function renamed by the call-name pragma is declared under both names;
// one that takes variable arguments is written like any other.
TEST(Reports, RenamedAndVariadicFunctionsAreWritten)
{
    TempDir d;
    Output o = compile(d, void_fn("_f", "[e :U 1 ]\n") + "[p c _f _fx ]\n" +
                              "[v ___va_start `(*uc 1 E0 ]\n[p i ___va_start ]\n[v _ap `*uc 1 E ]\n" +
                              "[v _v `(v 1 E1`i ]\n{\n[v _v_x `i 1 P0 ]\n[e = _ap ( ___va_start .. ]\n[e :U 1 ]\n}\n" +
                              void_fn("_main", "[e ( _f .. ]\n[e ( _v -> 1 `i ]\n[e :U 2 ]\n"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.as.find("\tglobal\t_f\n\tglobal\t_fx\n"), std::string::npos) << o.as;
    for (const char *piece : {";; *************** function _v *****************\n", "\n_v:\n", "\tmovwf\t_ap\n",
                              "\tsignat\t_v,"})
        EXPECT_NE(o.as.find(piece), std::string::npos) << piece << "\n" << o.as;
}

// The HTML information file ends with an entry per function: its parameters,
// autos, return value and registers.
TEST(Reports, HtmlFunctionEntries)
{
    TempDir d;
    const std::string ir = "[v _g `i 1 E ]\n[v _a `(i 1 E1`i ]\n{\n[v _a_x `i 1 P0 ]\n[v _a_l `uc 1 A ]\n"
                           "[e = _a_l -> _a_x `uc ]\n[e ) -> _a_l `i ]\n[e :U 1 ]\n}\n" +
                           void_fn("_main", "[e = _g ( _a -> 1 `i ]\n[e :U 2 ]\n");
    Output o = compile(d, ir, {"--udf=" + d.file("info.html")});
    ASSERT_EQ(o.status, 0) << o.err;
    // The page is a frameset; its body holds the sections.
    const std::string html = read_file(d.file("main_info.html"));
    const size_t info = html.find(">Function Information</h2>\n<table class=\"funcinfo\">\n");
    ASSERT_NE(info, std::string::npos) << html;
    const std::string entries = html.substr(info);
    const size_t main_at = entries.find("<tr><td><code>main</code></td><td>");
    const size_t a_at = entries.find("<tr><td><code>a</code></td><td>");
    ASSERT_NE(main_at, std::string::npos) << entries;
    ASSERT_NE(a_at, std::string::npos) << entries;
    const std::string main_entry = entries.substr(main_at, a_at - main_at), a_entry = entries.substr(a_at);
    EXPECT_NE(main_entry.find("Parameters</h4>\n<br>\nNone<h4"), std::string::npos) << main_entry;
    EXPECT_NE(main_entry.find("Auto variables</h4>\nNone<h4"), std::string::npos) << main_entry;
    EXPECT_NE(main_entry.find("Return value</h4>\ntype: void \nsize: 0\n"), std::string::npos) << main_entry;
    const std::string header = "<tr><td><b>Name</b></td><td><b>Size</b></td><td><b>Reg/space</b></td><td><b>Type</b></td></tr>\n";
    EXPECT_NE(a_entry.find("Parameters</h4>\n<table class=\"funcinfo\">\n" + header +
                           "<tr><td><code>a_x</code></td><td>2</td><td>0[COMMON] </td><td>int </td></table>"),
              std::string::npos)
        << a_entry;
    EXPECT_NE(a_entry.find("Auto variables</h4>\n<table class=\"funcinfo\">\n" + header +
                           "<tr><td><code>a_l</code></td><td>1 </td><td>2[COMMON] </td><td>unsigned char </td></table>"),
              std::string::npos)
        << a_entry;
    EXPECT_NE(a_entry.find("Return value</h4>\ntype: int \nsize: 2\n"), std::string::npos) << a_entry;
    EXPECT_NE(a_entry.find("Registers used</h4>\nwreg"), std::string::npos) << a_entry;
}

TEST(Reports, AnUncreatableFunctionDataFileIsAWarning)
{
    TempDir d;
    Output o = compile(d, TREE, {"--funcdat=" + d.file("no/dir/fd.txt")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("(461) can't create function data file \"" + d.file("no/dir/fd.txt") + "\" (warning)"),
              std::string::npos)
        << o.err;
}

}    // namespace
