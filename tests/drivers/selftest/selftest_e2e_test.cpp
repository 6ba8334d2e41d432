// "--selfinit" and "--selftest" of wex8-cc in a private installation.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/drivers/wex8/tree.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Standard output without the stand-ins' own lines.
std::string without_standins(std::string out)
{
    for (const char *tool : {"zimc", "zimc18", "tuk-gcc"}) {
        std::string line = std::string(tool) + ": ran\n";
        for (size_t at; (at = out.find(line)) != std::string::npos;)
            out.erase(at, line.size());
    }
    return out;
}

// The self test's standard output as a terminal shows it: device names wiped
// by backspaces, trailing blanks cut.
std::string shown(const std::string &text)
{
    std::string out = without_standins(text), screen, row;
    size_t cursor = 0;
    for (char c : out) {
        if (c == '\n') {
            row.erase(row.find_last_not_of(' ') + 1);
            screen += row + "\n";
            row.clear();
            cursor = 0;
        } else if (c == '\b') {
            cursor = cursor ? cursor - 1 : 0;
        } else {
            if (cursor < row.size())
                row[cursor] = c;
            else
                row += c;
            cursor++;
        }
    }
    return screen + row;
}

std::string test_line(const char *name, const char *description, const char *result)
{
    char line[160];
    std::snprintf(line, sizeof line, "\t[%10s]\t%-40s\t\t%s\n", name, description, result);
    return line;
}

const std::string kAllPass = "Self test:\n" + test_line("docs", "Compiler documentation exists", "pass") +
                             test_line("integrity", "Installation integrity", "pass") +
                             test_line("compile", "Compile for every device", "pass") +
                             test_line("zim-as", "ZIM-AS: assemble for every device", "pass");

// The checksum list has a line of 64 hex digits, " *" and the path.
bool listed(const std::string &list, const std::string &path)
{
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);)
        if (line.size() == 66 + path.size() && line.substr(64) == " *" + path &&
            line.find_first_not_of("0123456789abcdef") == 64)
            return true;
    return false;
}

size_t runs(const Tree &t, const std::string &tool)
{
    std::string text = wextest::read_file(t.log_dir() + "/" + tool + ".runs");
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

class SelfTest : public ::testing::Test {
protected:
    Tree t;
    wextest::RunResult cc(const Lines &args, wextest::RunOptions opt = {}) { return t.exec(t.driver(), args, opt); }
    std::string manifest() const { return t.version() + "/manifest"; }
};

}  // namespace

TEST_F(SelfTest, InitThenEveryTestPasses)
{
    auto init = cc({"--selfinit"});
    EXPECT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(init.out, "");
    std::string list = wextest::read_file(manifest());
    EXPECT_TRUE(listed(list, "./bin/wex8-cc")) << list;
    EXPECT_TRUE(has(list, " *./docs/README.txt\n"));
    EXPECT_TRUE(has(list, " *./zim/bin/wex8\n"));

    // Files of the user's named like the test's own, in the working and the
    // temporary directory, are left alone.
    for (const std::string &dir : {t.work(), t.tmp()})
        for (const char *name : {"startup.c", "wst.c", "wst.sx"})
            wextest::write_file(dir + "/" + name, "mine\n");

    auto r = cc({"-v", "--selftest"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(shown(r.out), kAllPass);
    EXPECT_EQ(r.err, "");
    // Every device is shown while it is built.
    EXPECT_TRUE(has(without_standins(r.out), "16x100 (c90)\b\b\b\b\b\b\b\b\b\b\b\b            \b\b\b\b\b\b\b\b\b\b\b\b")) << r.out;

    // Two runs for each mid-range device, then one assembly each; TUK
    // devices once each with the device pack.
    EXPECT_EQ(runs(t, "zimc"), 6u * 2 + 6);
    EXPECT_EQ(runs(t, "zimc18"), 4u * 2 + 4);
    EXPECT_EQ(runs(t, "tuk-gcc"), 3u);
    Lines gcc = t.argv_of("tuk-gcc");
    ASSERT_EQ(gcc.size(), 4u);
    EXPECT_EQ(Lines(gcc.begin(), gcc.begin() + 3),
              (Lines{"-mmcu=tukqx300", "-mdevice=tukqx300", "-mdfp=" + t.version() + "/dfp/wex8"}));
    EXPECT_TRUE(gcc[3].ends_with("/wst.c"));
    for (const std::string &dir : {t.work(), t.tmp()})
        for (const char *name : {"startup.c", "wst.c", "wst.sx"})
            EXPECT_EQ(wextest::read_file(dir + "/" + name), "mine\n") << dir << "/" << name;
    // The private directories are gone.
    for (const auto &e : fs::directory_iterator(t.tmp()))
        EXPECT_FALSE(e.path().filename().string().starts_with("wex8-selftest-")) << e.path();

    // One installed file changes: the integrity test fails, and says so.
    wextest::write_file(t.version() + "/zim/dat/zimc.ini", wextest::read_file(t.version() + "/zim/dat/zimc.ini") + ";\n");
    auto bad = cc({"-v", "--selftest=integrity"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "Self test:\n" + test_line("integrity", "Installation integrity", "fail"));
    EXPECT_EQ(bad.err, "\nProblems identified:\n\tThe integrity test did not successfully validate\n\n");
    // Without "-v" a chosen test prints nothing.
    auto quiet = cc({"--selftest=integrity"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// The manifest does not list itself, nor a temporary file of its writer, so
// a second initialisation (from inside the installation, without a temporary
// directory set) still validates.
TEST_F(SelfTest, ReinitStillValidates)
{
    wextest::RunOptions inside;
    inside.cwd = t.version();
    inside.setenv["TEMP"] = "";
    inside.unsetenv.push_back("TMP");
    for (int i = 0; i < 2; i++) {
        auto r = cc({"-v", "--selfinit"}, inside);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Compiler installation found at: " + t.version() +
                             "\nCompiler installation identified as non-windows OS\n"
                             "Generating installation integrity hashes...done\n"
                             "Compiler integrity hash file save to: " +
                             t.version() + "/manifest\n");
    }
    EXPECT_FALSE(has(wextest::read_file(manifest()), "manifest"));
    auto r = cc({"--selftest=integrity"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    auto refused = cc({"--selfinit=" + t.work() + "/nowhere"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "A valid compiler installation could not be found at: " + t.work() + "/nowhere\n");
}

TEST_F(SelfTest, FailuresBecomeProblemLines)
{
    // No manifest, no documentation.
    t.remove(t.version() + "/docs");
    auto r = cc({"-v", "--selftest=docs,integrity"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Self test:\n" + test_line("docs", "Compiler documentation exists", "fail") +
                         test_line("integrity", "Installation integrity", "fail"));
    EXPECT_EQ(r.err, "\nProblems identified:\n\tCould not find any README documentation\n"
                     "\tThe integrity test did not successfully validate\n\n");
    t.make_dir(t.version() + "/docs");
    wextest::write_file(t.version() + "/docs/ReadMe.md", "");
    r = cc({"-v", "--selftest=docs"});
    EXPECT_EQ(r.err, "\nProblems identified:\n\tCould not find any user guide documentation\n\n");

    // A failing family driver: its messages reach the problem line through
    // the error file, and after the first failure no C99 runs follow.
    wextest::RunOptions failing;
    failing.setenv["WEX_STANDIN_STATUS"] = "2";
    r = cc({"-v", "--selftest=compile:zim"}, failing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(shown(r.out), "Self test:\n" + test_line("compile", "Compile for every device", "fail"));
    EXPECT_EQ(runs(t, "zimc"), 6u);
    EXPECT_FALSE(t.ran("zimc18"));
    EXPECT_FALSE(t.ran("tuk-gcc"));
    EXPECT_TRUE(has(r.err, "\t10x20\t\terror(1): " + t.zim_bin() + "/wex8 -q -E")) << r.err;
    EXPECT_TRUE(has(r.err, "/errors --std=c90 --opt=none --msgdisable=0 --rom=default,0-100 --chip=10x20 --outdir="))
        << r.err;
    EXPECT_TRUE(has(r.err, "/wst.c \nMessages from compiler:\n(908) exit status = 2\n\n")) << r.err;

    // The assembler test hands the error file through zim-as to wex8.
    r = cc({"-v", "--selftest=zim-as"}, failing);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "\t18x900\t\terror(1): ")) << r.err;
    EXPECT_TRUE(has(r.err, "-mcpu=18x900 -Xwex8 -E")) << r.err;
    EXPECT_TRUE(has(r.err, "Messages from ZIM-AS:\n(908) exit status = 2\n")) << r.err;

    // Missing drivers.
    t.remove(t.zim_bin() + "/wex8");
    t.remove(t.zimas_bin() + "/zim-as");
    r = cc({"-v", "--selftest=compile:tuk,zim-as"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nProblems identified:\n\tCould not locate WEX8 command line driver\n"
                     "\tCould not locate ZIM-AS command line driver\n\n");
}

TEST_F(SelfTest, Selection)
{
    struct Case {
        const char *option;
        Lines ran;
        Lines idle;
    } cases[] = {
        {"--selftest=compile:zim18", {"zimc18"}, {"zimc", "tuk-gcc"}},
        {"--selftest=COMPILE:tuk", {"tuk-gcc"}, {"zimc", "zimc18"}},
        {"--selftest=compile:zim:zim18", {"zimc", "zimc18"}, {"tuk-gcc"}},
        {"--selftest=compile", {"zimc", "zimc18", "tuk-gcc"}, {}},
        {"--selftest=docs", {}, {"zimc", "zimc18", "tuk-gcc"}},
    };
    for (const Case &c : cases) {
        auto r = cc({c.option});
        EXPECT_EQ(r.status, 0) << c.option << r.err;
        for (const std::string &tool : c.ran)
            EXPECT_TRUE(t.ran(tool)) << c.option << " " << tool;
        for (const std::string &tool : c.idle)
            EXPECT_FALSE(t.ran(tool)) << c.option << " " << tool;
    }
    // No item matches: every test runs, and is shown.
    cc({"--selfinit"});
    auto r = cc({"--selftest=nosuch"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(shown(r.out), kAllPass);
}
