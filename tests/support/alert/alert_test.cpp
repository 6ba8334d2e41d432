// The message module as programs meet it: lines on standard error, counts,
// exit statuses, formats and message files.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/tools/run/run.h"

using wextest::run;
using wextest::RunOptions;
using wextest::RunResult;

namespace {

const std::string PROBE = std::string(WEX_TEST_BIN_DIR) + "/wex-probe-cg";

// Runs the probe's alert command on a list of operations. They run in order in one process, so
// positions, levels and states set by one operation hold for those after it.
RunResult alert(std::vector<std::string> ops, RunOptions opt = {})
{
    ops.insert(ops.begin(), {PROBE, "alert"});
    // Format variables inherited from the caller's environment would change the expected texts, so
    // they are removed unless the test sets them itself.
    for (const char *v : {"KVT_ERR_FORMAT", "KVT_WARN_FORMAT", "KVT_MSG_FORMAT"})
        if (!opt.setenv.count(v))
            opt.unsetenv.push_back(v);
    return run(ops, opt);
}

// Operations, the standard error they give, and the exit status.
struct Case {
    std::vector<std::string> ops;
    std::string err;
    int status;
};

// A final newline adds no empty last entry, but empty lines in between are kept.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

}  // namespace

TEST(Alert, TwentyFirstErrorEndsTheProgram)
{
    // The repeat count applies to the message after it. Twenty errors are printed; the 21st prints
    // the summary line in place of its own text and ends the process with status 1.
    auto r = alert({"pos", "a.c", "4", "repeat", "25", "msg", "716", "s:x"});
    EXPECT_EQ(r.status, 1);
    auto l = lines(r.err);
    ASSERT_EQ(l.size(), 21u) << r.err;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(l[i], "a.c: 4: (716) bad argument to -M option \"x\"");
    EXPECT_EQ(l[20], "a.c: 4: too many errors (21)");
    EXPECT_EQ(lines(r.out).size(), 20u);   // the 21st call never returned

    // With a limit of 0 the very first error already exceeds it, so neither message text appears
    // and the count shown is 1.
    auto z = alert({"nopos", "limit", "0", "msg", "716", "s:y", "msg", "716", "s:z"});
    EXPECT_EQ(z.status, 1);
    EXPECT_EQ(z.err, "too many errors (1)\n");
}

TEST(Alert, PlainLayouts)
{
    // A position gives the "file: line:" prefix. The nls operation puts a fixed phrase in its
    // place, but only when a position is set; after nopos there is no prefix at all. Message 140
    // ends with the system's error text, which is empty here because errno is not set, while 141
    // with errno 2 shows it. Errors give status 1; warnings and plain messages leave it at 0. A
    // continuation with 0 is held back until the one with 1 prints the joined line.
    const Case cases[] = {
        {{"pos", "a.c", "12", "msg", "140", "s:intermediate", "s:x.ir"},
         "a.c: 12: (140) can't open intermediate file \"x.ir\": \n", 1},
        {{"pos", "a.c", "12", "nls", "140", "s:library", "s:l.lib"},
         "Non line specific message: (140) can't open library file \"l.lib\": \n", 1},
        {{"nopos", "nls", "140", "s:library", "s:l.lib"}, "(140) can't open library file \"l.lib\": \n", 1},
        {{"pos", "b.as", "7", "msg", "1020", "s:FOO", "s:x.ini", "d:3"},
         "b.as: 7: (1020) unknown attribute \"FOO\" in chipinfo file \"x.ini\" at line 3 (warning)\n", 0},
        {{"pos", "b.as", "7", "msg", "1510", "s:f"},
         "b.as: 7: non-reentrant function \"f\" appears in multiple call graphs and has been duplicated by the compiler\n",
         0},
        {{"errno", "2", "msg", "141", "s:command", "s:f"},
         "(141) can't open command file \"f\": No such file or directory\n", 1},
        {{"msg", "9999"},
         "(9999) An error, warning or message was generated, but no description is available\n", 1},
        {{"typed", "5", "W", "watch %s", "s:out"}, "(5) watch out (warning)\n", 0},
        {{"text", "E", "plain %d", "d:3"}, "(0) plain 3\n", 1},
        {{"printf", "raw line"}, "raw line\n", 0},
        {{"cont", "0", "one ", "msg", "716", "s:q", "cont", "1", "two"},
         "(716) bad argument to -M option \"q\"\n\tone two\n", 1},
    };
    for (auto &c : cases) {
        auto r = alert(c.ops);
        // The failure text names the first two operations, so each row needs at least two.
        EXPECT_EQ(r.err, c.err) << c.ops[0] << " " << c.ops[1];
        EXPECT_EQ(r.status, c.status) << c.err;
    }
    // an output hook receives the finished lines instead of standard error
    auto h = alert({"hook", "msg", "716", "s:h"});
    EXPECT_EQ(h.err, "");
    EXPECT_NE(h.out.find("HOOK:(716) bad argument to -M option \"h\"\n"), std::string::npos);
}

TEST(Alert, FormattedLayoutsAndEnvironment)
{
    std::vector<std::string> ops = {"formats", "on", "pos", "m.c", "9", "col", "5",
                                    "msg", "716", "s:a", "nls", "716", "s:b", "msg", "1020", "s:K", "s:c.ini", "d:2",
                                    "msg", "1510", "s:g"};
    auto r = alert(ops);
    // With formats on, errors gain the "(error)" suffix that the plain layout omits. The column is
    // set but the default formats do not show it. For nls the phrase stands in for the file and
    // the line is empty, which leaves the second colon. Message 1510 still has neither number nor
    // suffix.
    EXPECT_EQ(r.err,
              "m.c: 9: (716) bad argument to -M option \"a\" (error)\n"
              "Non line specific message: : (716) bad argument to -M option \"b\" (error)\n"
              "m.c: 9: (1020) unknown attribute \"K\" in chipinfo file \"c.ini\" at line 2 (warning)\n"
              "m.c: 9: non-reentrant function \"g\" appears in multiple call graphs and has been duplicated by the compiler\n");

    // the program's formats, every letter, and the environment winning over them
    std::vector<std::string> set = {"setformats", "E<%f|%l|%c|%n|%a|%q|%%|%s>%", "W<%n:%s>", "-"};
    std::vector<std::string> tail = {"errno", "13", "msg", "140", "s:x", "s:y", "nls", "716", "s:n",
                                     "msg", "1020", "s:K", "s:c.ini", "d:2", "msg", "1510", "s:g"};
    std::vector<std::string> all = {"formats", "on", "pos", "m.c", "9", "col", "5"};
    all.insert(all.end(), set.begin(), set.end());
    all.insert(all.end(), tail.begin(), tail.end());
    auto f = alert(all);
    // An unknown letter such as %q prints just the letter, %% prints one percent sign, and a lone
    // % at the end prints nothing. For nls, %f gives the phrase and %l is empty, but %c still
    // gives 5. The reason for errno 13 joins the text of 140 only.
    EXPECT_EQ(f.err,
              "E<m.c|9|5|140|code generator|q|%|can't open x file \"y\": Permission denied>\n"
              "E<Non line specific message||5|716|code generator|q|%|bad argument to -M option \"n\">\n"
              "W<1020:unknown attribute \"K\" in chipinfo file \"c.ini\" at line 2>\n"
              "m.c: 9: non-reentrant function \"g\" appears in multiple call graphs and has been duplicated by the compiler\n");

    RunOptions env;
    // The warning variable is left out on purpose: alert() unsets it, so the warning line must
    // still come from the program's own W<...> format.
    env.setenv = {{"KVT_ERR_FORMAT", "ERR %n %s"}, {"KVT_MSG_FORMAT", "MSG %s (%a)"}};
    auto e = alert(all, env);
    EXPECT_EQ(e.err,
              "ERR 140 can't open x file \"y\": Permission denied\n"
              "ERR 716 bad argument to -M option \"n\"\n"
              "W<1020:unknown attribute \"K\" in chipinfo file \"c.ini\" at line 2>\n"
              "MSG non-reentrant function \"g\" appears in multiple call graphs and has been duplicated by the compiler (code generator)\n");

    // the assembler's and a driver's application name
    auto a = run({std::string(WEX_TEST_BIN_DIR) + "/wex-probe-asm", "alert", "formats", "on", "setformats",
                  "%a: %s", "-", "-", "msg", "716", "s:x"});
    EXPECT_EQ(a.err, "assembler: bad argument to -M option \"x\"\n");
}

TEST(Alert, WarningLevelsAndOnce)
{
    // 337 is a warning of level -1
    auto r = alert({"pos", "w.c", "1", "msg", "337", "warnlevel", "-1", "msg", "337", "count"});
    EXPECT_EQ(r.err, "w.c: 1: (337) line does not have a newline on the end (warning)\n");
    EXPECT_NE(r.out.find("msg 337 -> 0\nmsg 337 -> 1\nerrors=0 warnings=1 has=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);

    // warnings count as errors only with werror
    EXPECT_EQ(alert({"msg", "1020", "s:a", "s:b", "d:1", "werror"}).status, 1);

    auto o = alert({"pos", "o.c", "3", "once", "716", "s:a", "once", "716", "s:a", "pos", "o.c", "4",
                    "once", "716", "s:a", "once", "337", "warnlevel", "-1", "once", "337", "once", "337"});
    EXPECT_EQ(o.err,
              "o.c: 3: (716) bad argument to -M option \"a\"\n"
              "o.c: 4: (716) bad argument to -M option \"a\"\n"
              "o.c: 4: (337) line does not have a newline on the end (warning)\n");
}

TEST(Alert, MessageStates)
{
    // A suppressed error is not counted either, hence status 0 in the second row, where ":OFF"
    // also shows that case does not matter. In the state operations 2 makes a warning, 3 an error
    // and 4 suppresses; message number 0 with 5 pushes a frame and with 6 pops it.
    const Case cases[] = {
        // a bare number leaves errors alone, ":off" suppresses them
        {{"disable", "716,1020", "msg", "716", "s:a", "msg", "1020", "s:K", "s:f", "d:1"},
         "(716) bad argument to -M option \"a\"\n", 1},
        {{"disable", "1,716:OFF", "msg", "716", "s:a"}, "", 0},
        // "0" disables every message and warning, never an error
        {{"disable", "0", "msg", "1510", "s:f", "msg", "1020", "s:K", "s:f", "d:1", "msg", "716", "s:b"},
         "(716) bad argument to -M option \"b\"\n", 1},
        // a fatal message is never suppressed
        {{"disable", "296:off", "msg", "296", "msg", "716", "s:c"}, "(296) out of memory\n", 1},
        // demoted errors are warnings, promoted warnings errors
        {{"state", "716", "2", "msg", "716", "s:d"}, "(716) bad argument to -M option \"d\" (warning)\n", 0},
        {{"state", "1020", "3", "msg", "1020", "s:K", "s:f", "d:1"},
         "(1020) unknown attribute \"K\" in chipinfo file \"f\" at line 1\n", 1},
        // frames: a pushed state is gone after the pop
        {{"state", "0", "5", "state", "716", "4", "msg", "716", "s:e", "state", "0", "6", "msg", "716", "s:f"},
         "(716) bad argument to -M option \"f\"\n", 1},
    };
    for (auto &c : cases) {
        auto r = alert(c.ops);
        EXPECT_EQ(r.err, c.err) << c.ops[1];
        EXPECT_EQ(r.status, c.status) << c.ops[1];
    }
}

TEST(Alert, FatalMessagesAlwaysEndTheProgram)
{
    auto r = alert({"msg", "296", "msg", "716", "s:never"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "(296) out of memory\n");
    // The probe reports each call after it returns, so empty output proves that the fatal call did
    // not come back.
    EXPECT_EQ(r.out, "");
    // a warning threshold above every level still lets a fatal message out
    auto t = alert({"warnlevel", "50", "typed", "141", "F", "can't open %s", "s:report", "msg", "716", "s:never"});
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.err, "(141) can't open report\n");
}

TEST(Alert, LongTextsAreCutNotOverflowed)
{
    std::string big(20000, 'x');
    // Three lines come back, so the first two cut texts still end in a newline. The 510 characters
    // include the "(716) " prefix, and the sizes leave out the newline that lines() strips.
    auto r = alert({"msg", "716", "s:" + big, "printf", big, "cont", "1", big});
    auto l = lines(r.err);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].size(), 510u);   // the text buffer
    EXPECT_EQ(l[0].substr(0, 30), "(716) bad argument to -M optio");
    EXPECT_EQ(l[1].size(), 8190u);
    EXPECT_EQ(l[2].size(), 8190u);
}

TEST(Alert, ExternalMessageFile)
{
    wextest::TempDir d;
    // The end of this text looks like a record of its own for 716. A loader that read the file in
    // short pieces would take it for one.
    std::string long_text = std::string(300, 'y') + " 716\tF\tplanted";
    wextest::write_file(d.file("user.txt"),
                        std::string("# texts\n")
                        + "716\tE\tBAD ARGUMENT \"%s\" TO -M\n"
                        + "1510\n"
                        + "140\tE\tcannot open %d%n\n"
                        + "337\tE\tno newline at end\n"
                        + "712\tE\t" + long_text + "\n"
                        + "296\tF\tmemory gone %s\n");
    // The threshold of -1 is needed for 337 to appear at all, and errno 0 leaves the reason after
    // the colon of 140 empty.
    auto r = alert({"load", d.file("user.txt"), "warnlevel", "-1", "msg", "716", "s:a", "msg", "1510", "s:f",
                    "errno", "0", "msg", "140", "s:library", "s:l", "msg", "337", "lookup", "712"});
    EXPECT_EQ(r.err,
              "Malformed error information on line 3, in file " + d.file("user.txt") + "\n\n"
              "(716) BAD ARGUMENT \"a\" TO -M\n"
              "non-reentrant function \"f\" appears in multiple call graphs and has been duplicated by the compiler\n"
              "(140) can't open library file \"l\": \n"
              "(337) no newline at end (warning)\n");
    // the long line is one record: its tail does not replace message 716
    EXPECT_NE(r.out.find("lookup 712 -> found=1 type=3 level=0 text=" + long_text + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("load -> 1"), std::string::npos);
    EXPECT_EQ(r.status, 1);

    // A file that cannot be opened makes load return 0 without printing an error, and the built-in
    // texts stay in use.
    auto missing = alert({"load", d.file("none.txt"), "msg", "716", "s:a"});
    EXPECT_NE(missing.out.find("load -> 0"), std::string::npos);
    EXPECT_EQ(missing.err, "(716) bad argument to -M option \"a\"\n");
}

TEST(Alert, InstallationMessageFileButNotTheCurrentDirectory)
{
    wextest::TempDir d;
    // The probe is copied into a small installation tree because the message file is found from
    // the program's own place: bin/probe reads ../zim/dat/en_msgs.txt.
    std::string bin = d.file("v/bin");
    ASSERT_EQ(run({"mkdir", "-p", bin, d.file("v/zim/dat"), d.file("work")}).status, 0);
    ASSERT_EQ(run({"cp", PROBE, bin + "/probe"}).status, 0);
    // This file sits in the working directory, and its text must not show up in either run below.
    wextest::write_file(d.file("work/en_msgs.txt"), "716\tW\tplanted %s\n");
    RunOptions opt;
    opt.cwd = d.file("work");
    // The zim/dat directory exists but is still empty, so the built-in text is used.
    auto plain = run({bin + "/probe", "alert", "msg", "716", "s:a"}, opt);
    EXPECT_EQ(plain.err, "(716) bad argument to -M option \"a\"\n");

    // The kind field here is "4" rather than a letter; the text is taken over, but 716 remains an
    // error with status 1.
    wextest::write_file(d.file("v/zim/dat/en_msgs.txt"), "716\t4\tinstalled text %s\n");
    auto inst = run({bin + "/probe", "alert", "msg", "716", "s:a"}, opt);
    EXPECT_EQ(inst.err, "(716) installed text a\n");   // still an error
    EXPECT_EQ(inst.status, 1);
}
