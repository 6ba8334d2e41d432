// wex8 in a private installation: what the family driver is given, which
// family driver runs, the error file and the exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/drivers/wex8/tree.h"

namespace {

using Lines = std::vector<std::string>;

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

// A failing family driver: the rewritten words in order, message 908 in the
// error file (truncated first), status 1.
TEST(Wex8, FailingFamilyDriverReportsInTheErrorFile)
{
    Tree t;
    wextest::write_file(t.work() + "/errs.txt", "stale text of an earlier run\n");
    wextest::RunOptions opt;
    opt.setenv["WEX_STANDIN_STATUS"] = "2";
    auto r = t.exec(t.wex8(), {"-Eerrs.txt", "--chip=16x100", "x.c"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t.argv_of("zimc"), (Lines{"-E+errs.txt", "--chip=16x100", "x.c"}));
    EXPECT_EQ(wextest::read_file(t.work() + "/errs.txt"), "(908) exit status = 2\n");
    EXPECT_FALSE(has(r.out, "908"));

    // "-E+" appends to what is there; without an error file the driver's own
    // messages go to standard output.
    auto a = t.exec(t.wex8(), {"-E+errs.txt", "--chip=16x100", "x.c"}, opt);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(t.argv_of("zimc"), (Lines{"-E+errs.txt", "--chip=16x100", "x.c"}));
    EXPECT_EQ(wextest::read_file(t.work() + "/errs.txt"), "(908) exit status = 2\n(908) exit status = 2\n");
    auto p = t.exec(t.wex8(), {"--chip=16x100", "x.c"}, opt);
    EXPECT_EQ(p.status, 1);
    EXPECT_TRUE(has(p.out, "(908) exit status = 2")) << p.out;
    EXPECT_EQ(p.err, "");
}

TEST(Wex8, RewritesOptionsAndChoosesTheFamilyDriver)
{
    Tree t;
    t.add_standin(t.zim_bin(), "zimcd");
    t.add_standin(t.zim_bin(), "zimc18d");
    struct Case {
        Lines args;
        const char *driver;
        Lines words;
    } cases[] = {
        {{"--wex8cc", "-q", "--opt=none", "--chip=16x100", "x.c"}, "zimc",
         {"--wex8cc", "-q", "--opt=none", "--chip=16x100", "x.c"}},
        {{"--CHIP=18x400", "x.c"}, "zimc18", {"--CHIP=18x400", "x.c"}},
        {{"--bins=debug", "--chip=16x100"}, "zimcd", {"--chip=16x100"}},
        {{"--bins=debug", "--bins=release", "--chip=18x900"}, "zimc18", {"--chip=18x900"}},
        {{"--chip=16x100", "--memorysummary", "outdir", "-v"}, "zimc",
         {"--chip=16x100", "--summary=+xml", "--summarydir=outdir", "-v"}},
        {{"--chip=16x100", "--memorysummary", "-v"}, "zimc", {"--chip=16x100", "--summary=+xml", "-v"}},
        // The same extension twice is selected once; its option follows the
        // other words.
        {{"--ext=ZCF", "--chip=16x100", "--zcf", "x.c"}, "zimc", {"--chip=16x100", "x.c", "--ccmode=zcf"}},
        {{"--ext=qar", "--chip=16x100"}, "zimc", {"--chip=16x100", "--ccmode=qar"}},
        {{"--ext=wex8", "--chip=16x100"}, "zimc", {"--chip=16x100"}},
        {{"-E", "-E+", "--std=c90", "--chip=16x100"}, "zimc", {"-E", "-E", "--std=c90", "--chip=16x100"}},
    };
    for (const Case &c : cases) {
        auto r = t.exec(t.wex8(), c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << r.out << r.err;
        EXPECT_EQ(t.argv_of(c.driver), c.words) << c.args[0];
    }
}

TEST(Wex8, ChipInfoAsksBothFamilyDrivers)
{
    Tree t;
    auto r = t.exec(t.wex8(), {"--chipinfo", "-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.argv_of("zimc"), (Lines{"-v", "-q", "--chipinforaw"}));
    EXPECT_EQ(t.argv_of("zimc18"), (Lines{"-v", "-q", "--chipinforaw"}));
    // One family driver failing is still a success; both failing is not.
    std::filesystem::copy_file("/bin/false", t.zim_bin() + "/zimc18", std::filesystem::copy_options::overwrite_existing);
    auto one = t.exec(t.wex8(), {"--chipinfo"});
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(has(one.out, "(908) exit status = 1")) << one.out;
    std::filesystem::copy_file("/bin/false", t.zim_bin() + "/zimc", std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(t.exec(t.wex8(), {"--chipinfo"}).status, 1);
}

TEST(Wex8, Failures)
{
    Tree t;
    struct Case {
        Lines args;
        const char *message;
    } cases[] = {
        {{"--ext=zcf", "--ext=qar", "--chip=16x100"}, "(1444) respecified C extension from \"ZCF\" to \"QAR\""},
        {{"--ext=bogus", "--chip=16x100"}, "(1443) unknown --EXT sub-option \"bogus\""},
        {{"-Eno/such/dir/errs.txt", "--chip=16x100"}, "(141) can't open error file \"no/such/dir/errs.txt\""},
    };
    for (const Case &c : cases) {
        auto r = t.exec(t.wex8(), c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
        EXPECT_FALSE(t.ran("zimc")) << c.message;
    }
    t.remove(t.zim_bin() + "/zimc");
    auto r = t.exec(t.wex8(), {"--chip=16x100", "x.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "(900) exec failed: " + t.zim_bin() + "/zimc")) << r.out;
}

// A short line goes directly; one past the host's limit through a command
// file that the family driver reads back.
TEST(Wex8, LongLinesGoThroughACommandFile)
{
    Tree t;
    auto r = t.exec(t.wex8(), {"-v", "--chip=16x100", "x.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, t.zim_bin() + "/zimc -v --chip=16x100 x.c\n")) << r.out;

    Lines args = {"--chip=16x100", "-Dtext=a b", "-Dq=say \"hi\""};
    for (int i = 0; i < 2000; i++)
        args.push_back("src/module_with_a_long_name_" + std::to_string(i) + ".c");
    r = t.exec(t.wex8(), args);
    EXPECT_EQ(r.status, 0) << r.out;
    Lines argv = t.argv_of("zimc");
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_EQ(argv[0][0], '@');
    Lines lines = t.cmdlines_of("zimc");
    ASSERT_EQ(lines.size(), args.size());
    EXPECT_EQ(lines[0], "--chip=16x100");
    EXPECT_EQ(lines[1], "\"-Dtext=a b\"");
    EXPECT_EQ(lines[2], "\"-Dq=say \\\"hi\\\"\"");
    EXPECT_EQ(lines.back(), args.back());
}

// A "--chip=" inside a command file chooses the family driver as well.
TEST(Wex8, CommandFileChoosesTheFamilyDriver)
{
    Tree t;
    wextest::write_file(t.work() + "/args.cmd", "-q\n--chip=18x400\nx.c\n");
    auto r = t.exec(t.wex8(), {"@args.cmd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.argv_of("zimc18"), (Lines{"-q", "--chip=18x400", "x.c"}));
    EXPECT_FALSE(t.ran("zimc"));
}

// wex8-cc now runs the real wex8: the family driver gets the compiler
// driver's translation, and its failure reaches the user as status 1.
TEST(Wex8, UnderTheCompilerDriver)
{
    Tree t;
    struct Case {
        const char *cpu;
        const char *driver;
        const char *chip;
    } cases[] = {{"-mcpu=16x100", "zimc", "--chip=16x100"}, {"-mcpu=zim18x400", "zimc18", "--chip=18x400"}};
    for (const Case &c : cases) {
        auto r = t.cc({c.cpu, "main.c"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        Lines argv = t.argv_of(c.driver);
        ASSERT_GE(argv.size(), 5u) << c.cpu;
        EXPECT_EQ(Lines(argv.begin(), argv.begin() + 5), (Lines{"--wex8cc", "-q", "--opt=none", c.chip, "main.c"}));
        EXPECT_EQ(argv.back(), "--msgformat=%f:%l:%c: advisory: (%n) %s");
    }
    wextest::RunOptions opt;
    opt.setenv["WEX_STANDIN_STATUS"] = "3";
    auto r = t.cc({"-mcpu=16x100", "main.c"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "exit status = 3")) << r.out;
}
