// The argument reader, the start-up of a pass, the language table, the
// version banner and the line copy, run as processes.
#include <gtest/gtest.h>

#include <pty.h>
#include <cctype>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/run/run.h"

using wextest::run;
using wextest::RunOptions;

namespace {

const std::string PROBE = std::string(WEX_TEST_BIN_DIR) + "/wex-probe-cg";

// The count includes argv[0], hence the + 1, and the first "[]" is that argument, which the reader
// leaves empty.
std::string listed(const std::vector<std::string> &args)
{
    std::string s = "count=" + std::to_string(args.size() + 1) + "\n[]\n";
    for (auto &a : args)
        s += "[" + a + "]\n";
    return s;
}

}  // namespace

TEST(Args, TextsBecomeArguments)
{
    // Quotes only group characters and do not end an argument, so 'd e'f gives "d ef" and 'it''s'
    // gives "its". A pair of empty quotes still makes an argument, a carriage return counts as
    // white space, and an open quote runs to the end of the text.
    struct Case {
        std::string text;
        std::vector<std::string> args;
    } cases[] = {
        {"a \"b c\" 'd e'f", {"a", "b c", "d ef"}},
        {"  -x\t\t-y  \r", {"-x", "-y"}},
        {"mix\"ed q\"uote 'it''s' \"\"", {"mixed quote", "its", ""}},
        {"\"open quote runs to the end", {"open quote runs to the end"}},
        {"", {}},
    };
    for (auto &c : cases) {
        auto r = run({PROBE, "argv", c.text});
        EXPECT_EQ(r.out, listed(c.args)) << c.text;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Args, OverlongArgumentIsCutWithOneError)
{
    // One character over the limit of 2048. The excess is dropped with a single error, and reading
    // goes on, so "y" still arrives; the status is 1 all the same.
    std::string arg(2049, 'a');
    auto r = run({PROBE, "argv", "x " + arg + " y"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "(917) argument too long\n");
    EXPECT_EQ(r.out, listed({"x", std::string(2048, 'a'), "y"}));
    auto ok = run({PROBE, "argv", std::string(2048, 'b')});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
}

TEST(Args, RedirectedStandardInput)
{
    RunOptions in;
    // Redirected input is read to its end, not just to the first line without a continuation. The
    // backslash joins the next line, and "last" counts although no newline follows it.
    in.input = "-a \"b c\"\n-d \\\n-e\nlast";   // continuation, and no final newline
    auto r = run({PROBE, "argv-stdin", "CGZIM"}, in);
    EXPECT_EQ(r.out, listed({"-a", "b c", "-d", "-e", "last"}));
    EXPECT_EQ(r.err, "");   // 337 is below the default threshold
    EXPECT_EQ(r.status, 0);
    // CR-LF lines give the same arguments
    in.input = "-a\r\n-b\r\n";
    EXPECT_EQ(run({PROBE, "argv-stdin", "CGZIM"}, in).out, listed({"-a", "-b"}));
}

TEST(Args, PassStartUpFromFilePromptOrCommandLine)
{
    wextest::TempDir d;
    wextest::write_file(d.file("cmd"), "-q --opt=\"a b\"\n" + d.file("in.ir") + "\n");
    auto f = run({PROBE, "startup", "@" + d.file("cmd")});
    EXPECT_EQ(f.status, 0);
    std::string expect = listed({"-q", "--opt=a b", d.file("in.ir")});
    // In a start-up argv[0] holds the pass's name instead of being empty; the first "[]" in the
    // text is that entry.
    expect.replace(expect.find("[]"), 2, "[startup]");
    EXPECT_EQ(f.out, expect);

    auto missing = run({PROBE, "startup", "@" + d.file("nothere")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "(141) can't open command file \"" + d.file("nothere") + "\": No such file or directory\n");
    EXPECT_EQ(missing.out, "");

    RunOptions in;
    in.input = "-x y\n";
    // Without arguments the pass reads its standard input.
    auto none = run({PROBE, "startup"}, in);
    EXPECT_EQ(none.out, "count=3\n[startup]\n[-x]\n[y]\n");

    // "@" names a command file only when it is the sole argument; with another one beside it, "@a"
    // is passed on unchanged.
    auto plain = run({PROBE, "startup", "@a", "b"});
    EXPECT_EQ(plain.out, "count=3\n[startup]\n[@a]\n[b]\n");
}

// On a terminal the prompt is written and only a continued line goes on.
TEST(Args, TerminalPrompt)
{
    int master = -1;
    // The child's standard streams are the new terminal, which makes the probe prompt as it would
    // for a user.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(PROBE.c_str(), PROBE.c_str(), "argv-stdin", "CGZIM", (char *)nullptr);
        // Reached only if execl fails; the child must leave at once, or it would go on running the
        // tests in its copy of this process.
        _exit(127);
    }
    auto send = [&](const std::string &s) { ASSERT_EQ(write(master, s.data(), s.size()), (ssize_t)s.size()); };
    send("-a \\\n");
    send("-b\n");
    send("-never\n");
    std::string all;
    char buf[256];
    // Reading ends when the child closes its side, which Linux reports as an error rather than end
    // of file. Draining before waitpid keeps the child from blocking on a full terminal buffer.
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        all.append(buf, (size_t)n);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    size_t first = all.find("CGZIM> ");
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_NE(all.find("CGZIM> ", first + 1), std::string::npos) << all;   // after the continuation
    // The terminal turns each newline into CR-LF.
    EXPECT_NE(all.find("count=3\r\n[]\r\n[-a]\r\n[-b]\r\n"), std::string::npos) << all;
    // The terminal may echo the typed "-never", so the test looks for the bracketed form, which
    // only the probe prints.
    EXPECT_EQ(all.find("[-never]"), std::string::npos) << all;
}

TEST(Args, LanguageTable)
{
    // Native names, English names and codes match in any case, but abbreviations such as "Deu" do
    // not. An unknown name gives 255 and falls back to "en".
    const std::pair<const char *, const char *> cases[] = {
        {"Deutsch", "7 de\n"}, {"DE", "7 de\n"}, {"german", "7 de\n"}, {"francais", "12 fr\n"},
        {"English", "9 en\n"}, {"en", "9 en\n"}, {"Italian", "255 en\n"}, {"Deu", "255 en\n"}};
    for (auto [name, expect] : cases)
        EXPECT_EQ(run({PROBE, "lang", name}).out, expect) << name;
}

TEST(Args, VersionBanner)
{
    auto r = run({PROBE, "banner"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> l;
    std::istringstream in(r.out);
    for (std::string s; std::getline(in, s);)
        l.push_back(s);
    ASSERT_EQ(l.size(), 8u) << r.out;
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], "Product:\tWEX8");
    EXPECT_EQ(l[2], "Component:\tcode generator");
    EXPECT_EQ(l[3], "Version:\t2.29 ");
    // "Mmm dd yyyy", the day padded with a blank
    std::string date = l[4].substr(std::string("Build date:\t").size());
    ASSERT_EQ(date.size(), 11u) << l[4];
    EXPECT_TRUE(std::isupper((unsigned char)date[0]) && date[3] == ' ' && date[6] == ' ') << date;
    EXPECT_EQ(l[5], "Release:\t");
    std::string build = l[6].substr(std::string("Build number:\t").size());
    // Fourteen digits, of which the first four must equal the year, found at offset 7 of "Mmm dd
    // yyyy".
    EXPECT_EQ(build.size(), 14u);
    EXPECT_EQ(build.find_first_not_of("0123456789"), std::string::npos) << build;
    EXPECT_EQ(build.substr(0, 4), date.substr(7)) << "the build number starts with the build year";
    EXPECT_NE(l[7].find(date.substr(7)), std::string::npos) << l[7];
}

TEST(Args, LineCopyKeepsLongLinesWhole)
{
    RunOptions in;
    in.input = std::string(4999, 'z') + "\nshort\nend-without-newline";
    auto r = run({PROBE, "linecopy"}, in);
    // The lengths include the newline where there is one: 4999 + 1, 5 + 1, and 19 for the last
    // line, which has none.
    EXPECT_EQ(r.out, "5000\n6\n19\nend\n");
    in.input = "";
    EXPECT_EQ(run({PROBE, "linecopy"}, in).out, "end\n");
}
