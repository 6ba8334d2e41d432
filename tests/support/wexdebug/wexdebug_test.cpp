#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::run;
using wextest::TempDir;

namespace {

std::string probe(const std::string &flavour) { return std::string(WEX_TEST_BIN_DIR) + "/wex-probe-" + flavour; }

// Runs "wexdebug OPS..." of a flavour's probe in dir.
wextest::RunResult wexdebug(const std::string &flavour, const TempDir &dir, std::vector<std::string> ops)
{
    ops.insert(ops.begin(), {probe(flavour), "wexdebug"});
    wextest::RunOptions o;
    o.cwd = dir.path();
    return run(ops, o);
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

// The trace file is named after the program's application name and number;
// ENTER raises the indent, EXIT lowers it, tracef formats only its first line.
TEST(WexDebug, TraceFileNameAndLines)
{
    struct {
        std::string flavour, option, appname, file;
    } cases[] = {
        {"cg", "--wexdebug=on", "-", "code generator-1.out"},
        {"asm", "--wexdebug=default", "-", "assembler-1.out"},
        {"drv", "--wexdebug=ON", "wex8-cc", "wex8-cc-1.out"},
        {"cg", "--wexdebug=on,num:3", "-", "code generator-3.out"},
    };
    for (auto &c : cases) {
        TempDir d;
        std::vector<std::string> ops;
        if (c.appname != "-")
            ops = {"appname", c.appname};
        ops.insert(ops.end(), {"parse", c.option, "enter", "f", "x=1", "tracef", "v=%d\nraw %d", "leave", "f", "7"});
        auto r = wexdebug(c.flavour, d, ops);
        EXPECT_EQ(r.status, 0) << c.file << r.err;
        EXPECT_EQ(r.err, "") << c.file;
        ASSERT_TRUE(wextest::file_exists(d.file(c.file))) << c.file;
        std::string t = read_file(d.file(c.file));
        EXPECT_TRUE(contains(t, "> ENTER f(x=1)\n")) << t;
        EXPECT_TRUE(contains(t, "cmd_wexdebug.cpp:7  >     v=42\ncmd_wexdebug.cpp:7  >     raw %d\n")) << t;
        EXPECT_TRUE(contains(t, "> EXIT f() -> 7\n")) << t;
    }
}

// An empty list switches nothing on: no file, nothing forwarded.
TEST(WexDebug, EmptyListDoesNothing)
{
    TempDir d;
    auto r = wexdebug("cg", d, {"parse", "--wexdebug=", "tracef", "x", "forward", "0", "cgzim", "state"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "FWD:(null)\nWORD:0 MODE:0 LEVEL:0 INDENT:0 WIDTH:20\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(wextest::file_exists(d.file("code generator-1.out")));
}

// Unknown items and bad values are warnings and the run goes on.
TEST(WexDebug, WarningsForUnknownItemsAndBadValues)
{
    struct {
        std::string option, warning, state;
    } cases[] = {
        {"--wexdebug=on,bogus", "unknown option \"bogus\"", "WORD:1 MODE:0"},
        {"--wexdebug=on,num:0", "\"num\" option must be a decimal integer > 0, using \"1\"", "WORD:1"},
        {"--wexdebug=on,num:7x", "\"num\" option must be a decimal integer > 0, using \"1\"", "WORD:1"},
        {"--wexdebug=on,num", "option \"num\", must have an argument", "WORD:1"},
        {"--wexdebug=assert:maybe", "unknown argument (maybe) given to assert option", "WORD:0 MODE:0"},
        {"--wexdebug=assert", "option \"assert\", must have an argument", "WORD:0 MODE:0"},
        {"--wexdebug=assert:fatal:x", "ignoring extraneous arguments with \"assert\" option, using \"fatal\"", "MODE:1"},
        {"--wexdebug=out", "option \"out\", must have a filename argument", "WORD:0"},
        {"--wexdebug=debug", "option \"debug\", must have at least one argument", "WORD:0"},
        {"--wexdebug=zip:a.zip,zip:b.zip", "Zip file already set to \"a.zip\", ignoring addtional zip options", "WORD:0"},
    };
    for (auto &c : cases) {
        TempDir d;
        auto r = wexdebug("cg", d, {"parse", c.option, "state"});
        EXPECT_EQ(r.status, 0) << c.option;
        EXPECT_TRUE(contains(r.err, "WEXDEBUG (warning): " + c.warning + "\n")) << c.option << ": " << r.err;
        EXPECT_TRUE(contains(r.out, c.state)) << c.option << ": " << r.out;
    }
    // A second option only warns; "assert" takes its argument lower-cased.
    TempDir d;
    auto r = wexdebug("cg", d, {"parse", "--wexdebug=assert:WARNING", "parse", "--wexdebug=on", "state"});
    EXPECT_EQ(r.err, "WEXDEBUG (warning): Ignoring extra --wexdebug options\n");
    EXPECT_EQ(r.out, "WORD:0 MODE:3 LEVEL:0 INDENT:0 WIDTH:20\n");
}

// An unopenable trace file ends the program with fatal message 141.
TEST(WexDebug, UnopenableTraceFileIsFatal)
{
    TempDir d;
    auto r = wexdebug("cg", d, {"parse", "--wexdebug=on,out:no/such/dir/t.out", "state"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "(141) can't open debug-out file \"no/such/dir/t.out\": No such file or directory"))
        << r.err;
    EXPECT_EQ(r.out, "");   // nothing after the fatal message ran

    // The default name in a directory that cannot be written.
    TempDir ro;
    ASSERT_EQ(chmod(ro.path().c_str(), 0500), 0);
    r = wexdebug("asm", ro, {"parse", "--wexdebug=on"});
    chmod(ro.path().c_str(), 0700);
    if (geteuid() != 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "can't open debug-out file \"assembler-1.out\"")) << r.err;
    }
}

// "out" names the file; a leading "+" appends to it, prefixes select items.
TEST(WexDebug, OutFileAppendsAndPrefixMatches)
{
    TempDir d;
    wextest::write_file(d.file("t.out"), "before\n");
    auto r = wexdebug("cg", d, {"parse", "--wexdebug=on,outfile:+t.out", "puts", "after"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(d.file("t.out")), "before\nafter\n");
    EXPECT_FALSE(wextest::file_exists(d.file("code generator-1.out")));

    r = wexdebug("cg", d, {"parse", "--wexdebug=out:a.out,out:t.out", "puts", "x"});
    EXPECT_TRUE(contains(r.err, "debug-out file was set to \"a.out\", resetting to \"t.out\"")) << r.err;
    EXPECT_EQ(read_file(d.file("t.out")), "x\n");
}

// Indentation: EXIT at level 0 warns and stays at 0; the setters recompute.
TEST(WexDebug, IndentAndWidth)
{
    TempDir d;
    auto r = wexdebug("cg", d, {"parse", "--wexdebug=on", "leave", "f", "-", "state", "step", "2", "level", "3",
                                "state", "width", "3", "state", "trace", "a\n\nb"});
    EXPECT_TRUE(contains(r.err, "min debug-out indent level reached")) << r.err;
    EXPECT_TRUE(contains(r.err, "desired trace width (3) is < default (20)")) << r.err;
    EXPECT_TRUE(contains(r.out, "WORD:1 MODE:0 LEVEL:0 INDENT:0 WIDTH:20\n"
                                "WORD:1 MODE:0 LEVEL:3 INDENT:6 WIDTH:20\n"
                                "WORD:1 MODE:0 LEVEL:3 INDENT:6 WIDTH:3\n"))
        << r.out;
    std::string t = read_file(d.file("code generator-1.out"));
    EXPECT_TRUE(contains(t, "cmd_wexdebug.cpp:8>       a\ncmd_wexdebug.cpp:8>       b\n")) << t;

    r = wexdebug("cg", d, {"parse", "--wexdebug=on", "tracef", "\n"});
    EXPECT_TRUE(contains(r.err, "tracef (at probe/cmd_wexdebug.cpp:7) contains no lines")) << r.err;
}

// Hex dumps: one line when the bytes fit, else one line per row with the
// short last row padded before the character column.
TEST(WexDebug, HexDump)
{
    TempDir d;
    auto r = wexdebug("cg", d, {"parse", "--wexdebug=on", "hexdump", "one", "AB", "8", "1", "hexdump", "rows",
                                "Hi\x01!!", "2", "1", "hexdump", "nochars", "xyz", "0", "0", "hexdump", "none", "",
                                "4", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string t = read_file(d.file("code generator-1.out"));
    EXPECT_TRUE(contains(t, ") | 41 42 | A B\n")) << t;
    EXPECT_TRUE(contains(t, " | 48 69 | H i\n")) << t;
    EXPECT_TRUE(contains(t, " | 01 21 | . !\n")) << t;
    EXPECT_TRUE(contains(t, " | 21    | !\n")) << t;
    EXPECT_TRUE(contains(t, ") | 78 79 7A\n")) << t;
    EXPECT_TRUE(contains(t, ") zero bytes\n")) << t;
}

// The argument list with the application line once, and message copies.
TEST(WexDebug, ArgumentsAndMessageCopies)
{
    TempDir d;
    auto r = wexdebug("cg", d, {"parse", "--wexdebug=on,alerts", "args", "2", "-x", "y.c", "args", "0", "warn",
                                "careful", "alertat", "zz"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string t = read_file(d.file("code generator-1.out"));
    EXPECT_TRUE(contains(t, "\nAPP: CODE GENERATOR\nARGS: -x y.c\nARGS: None\n")) << t;
    EXPECT_TRUE(contains(t, "ALERT> ")) << t;
    EXPECT_TRUE(contains(t, "careful")) << t;
    EXPECT_TRUE(contains(t, "at.c:77             > ")) << t;
    EXPECT_TRUE(contains(t, "unknown option \"zz\"")) << t;
}

// Assert modes: nothing by default, else message 1501/1502/1503.
TEST(WexDebug, AssertModes)
{
    struct {
        std::string option, number;
        int status;
        bool ran_on;
    } cases[] = {
        {"--wexdebug=", "", 0, true},
        {"--wexdebug=assert:warning", "(1501)", 0, true},
        {"--wexdebug=assert:error", "(1502)", 0, true},
        {"--wexdebug=assert:fatal", "(1503)", 1, false},
    };
    for (auto &c : cases) {
        TempDir d;
        auto r = wexdebug("cg", d, {"parse", c.option, "assert", "p != 0", "state"});
        EXPECT_EQ(r.status, c.status) << c.option;
        EXPECT_EQ(contains(r.out, "WORD"), c.ran_on) << c.option;
        if (c.number.empty())
            EXPECT_EQ(r.err, "") << c.option;
        else
            EXPECT_TRUE(contains(r.err, c.number + " assertion failure: p != 0 (probe/cmd_wexdebug.cpp:10)"))
                << c.option << ": " << r.err;
    }
}

// What a driver hands its children: the set flags, a shared file and
// archive, the assert mode, debugger names (not the family drivers', and only
// from the front driver) and a number per callee name.
TEST(WexDebug, ForwardedOption)
{
    TempDir d;
    auto r = wexdebug("drv", d, {"appname", "wex8", "parse", "--wexdebug=on,sdb,out:+t.out,zip:+p.zip,assert:error,"
                                                             "debug:cgzim:ZIMC18,adt,alerts,dwarf",
                                 "forward", "0", "cgzim", "forward", "1", "cgzim", "forward", "0", "aszim18"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "FWD:--wexdebug=default,on,out:+t.out,sdb,dwarf,zip:+p.zip,alerts,assert:error,debug:cgzim,adt,num:1\n"
              "FWD:--wexdebug=default,on,out:+t.out,sdb,dwarf,zip:+p.zip,alerts,assert:error,adt,num:2\n"
              "FWD:--wexdebug=default,on,out:+t.out,sdb,dwarf,zip:+p.zip,alerts,assert:error,debug:cgzim,adt,num:1\n");
}

// End to end: a driver spawns two children of one name with the forwarded
// option; each writes its own numbered trace file.
TEST(WexDebug, ChildrenTraceIntoNumberedFiles)
{
    TempDir d;
    std::string self = probe("drv");
    std::vector<std::string> child = {"0", self, "7", "wexdebug", "appname", "child", "parse", "@FWD=child", "puts",
                                      "@FWD=child"};
    std::vector<std::string> ops = {"appname", "drv", "parse", "--wexdebug=on", "puts", "parent", "spawn"};
    ops.insert(ops.end(), child.begin(), child.end());
    ops.push_back("spawn");
    ops.insert(ops.end(), child.begin(), child.end());
    auto r = wexdebug("drv", d, ops);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "STATUS:0\nSTATUS:0\n");
    EXPECT_EQ(read_file(d.file("drv-1.out")), "parent\n");
    EXPECT_EQ(read_file(d.file("child-1.out")), "--wexdebug=default,on,num:1\n");
    EXPECT_EQ(read_file(d.file("child-2.out")), "--wexdebug=default,on,num:2\n");
}

// With "out:+" and "zip:+" the children append to the parent's trace file
// and archive; the archive lists the trace file and the packed inputs under
// names that stay inside the archive.
TEST(WexDebug, PackageZip)
{
    TempDir d;
    ASSERT_EQ(mkdir(d.file("sub").c_str(), 0700), 0);
    wextest::write_file(d.file("in.c"), "int x;\n");
    wextest::write_file(d.file("sub/abs.c"), "int y;\n");
    wextest::write_file(d.file("pkg.zip"), "stale");
    std::string self = probe("drv");
    auto r = wexdebug("drv", d, {"appname", "drv", "setapp", "drv", "parse", "--wexdebug=on,out:t.out,zip:pkg.zip", "puts", "parent",
                                 "package", "sub/../in.c", "input", "package", "../" + d.path().substr(d.path().rfind('/') + 1) + "/in.c", "-",
                                 "package", d.file("sub/abs.c"), "-", "package", "missing.c", "-",
                                 "spawn", "0", self, "7", "wexdebug", "appname", "child", "parse", "@FWD=child",
                                 "puts", "from child"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Package zip \"pkg.zip\" already exists and will be over-written")) << r.err;
    EXPECT_EQ(read_file(d.file("t.out")), "parent\nfrom child\n");
    wextest::RunOptions o;
    o.cwd = d.path();
    auto l = run({"/usr/bin/unzip", "-Z1", "pkg.zip"}, o);
    ASSERT_EQ(l.status, 0) << l.err;
    std::string base = d.path().substr(d.path().rfind('/') + 1);
    std::string abs_entry = "SYSTEM_ROOT" + d.file("sub/abs.c") + "\n";
    EXPECT_EQ(l.out, "in.c\n" + base + "/in.c\n" + abs_entry + "t.out\n") << l.out;
    EXPECT_FALSE(contains(l.out, "..")) << l.out;
    auto t = run({"/usr/bin/unzip", "-p", "pkg.zip", "t.out"}, o);
    EXPECT_EQ(t.out, "parent\nfrom child\n");
    EXPECT_EQ(run({"/usr/bin/unzip", "-l", "pkg.zip"}, o).status, 0);
}

// A package that cannot be created is reported as such, not as a failure to
// finish it.
TEST(WexDebug, PackageThatCannotBeCreated)
{
    TempDir d;
    wextest::write_file(d.file("in.c"), "int x;\n");
    auto r = wexdebug("drv", d, {"appname", "drv", "parse", "--wexdebug=on,out:t.out,zip:nodir/p.zip", "package",
                                 "in.c", "-"});
    EXPECT_TRUE(contains(r.err, "Unable to init package zip file (nodir/p.zip) to add \"in.c\"")) << r.err;
    EXPECT_FALSE(contains(r.err, "finalize")) << r.err;
}

// "adt" lists the living containers at exit (skip lists not in drivers).
TEST(WexDebug, ContainerListsAtExit)
{
    for (std::string flavour : {"cg", "drv"}) {
        TempDir d;
        auto r = wexdebug(flavour, d, {"appname", "drv", "parse", "--wexdebug=adt", "containers"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string file = flavour == "cg" ? "code generator-1.out" : "drv-1.out";
        std::string t = read_file(d.file(file));
        size_t h = t.find("# Hash Table Master List:"), v = t.find("# Living Vector Master List:");
        size_t s = t.find("Skip");
        EXPECT_NE(h, std::string::npos) << t;
        EXPECT_NE(v, std::string::npos) << t;
        EXPECT_LT(h, v);
        if (flavour == "cg")
            EXPECT_TRUE(s != std::string::npos && h < s && s < v) << t;
        else
            EXPECT_EQ(s, std::string::npos) << t;
        EXPECT_TRUE(contains(t, "cmd_wexdebug.cpp")) << t;
    }
}

// Debugger mode: without the debugger the child runs normally after a
// warning; with one, it gets the command file and the child's arguments.
TEST(WexDebug, DebuggerMode)
{
    TempDir d;
    std::string echo = std::string(WEX_TEST_BIN_DIR) + "/argv_echo";
    auto r = wexdebug("drv", d, {"parse", "--wexdebug=debug:argv_echo", "debugger", d.file("none"), "spawn", "0",
                                 echo, "1", "a b"});
    EXPECT_TRUE(contains(r.err, "Debugger \"" + d.file("none") + "\" is not available")) << r.err;
    EXPECT_TRUE(contains(r.out, "1:3:a b\nSTATUS:0\n")) << r.out;

    // A stand-in debugger that keeps a copy of its command file.
    std::string fake = d.file("dbg");
    wextest::write_file(fake, "#!/bin/sh\ncp \"$2\" \"" + d.file("script") + "\"\nshift 2\necho \"$@\"\nexit 3\n");
    chmod(fake.c_str(), 0755);
    r = wexdebug("drv", d, {"parse", "--wexdebug=debug:ARGV_ECHO", "debugger", fake, "spawn", "0", echo, "2", "x",
                            "y", "spawn", "0", "/bin/true", "0", "spawn", "1", "/bin/true", "0"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "-- " + echo + " x y\nSTATUS:3\nSTATUS:0\n-- /bin/true\nSTATUS:3\n");
    EXPECT_EQ(read_file(d.file("script")), "break set --name db_assert\nbreak set --name main\nbreak command add 2\n"
                                           "expr gInDebugger=1\nDONE\nrun");
}
