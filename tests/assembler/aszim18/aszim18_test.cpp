// aszim18 as a user runs it: command lines, argument sources, the device,
// output files and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::run;
using wextest::RunOptions;
using wextest::TempDir;
using wextest::write_file;

namespace {

// Runs the built assembler with real command lines and checks its exit status, its messages and
// the files it leaves behind. The fixture gives each test its own working directory holding one
// small source, so relative names in the arguments resolve there. Runs within one test share that
// directory and the run options, so files and standard input set up for one run are still in place
// for the next.
const std::string ASM = std::string(WEX_STAGE_BIN) + "/aszim18";
const char *const SOURCE = "start: movlw 5\n movwf foo\n goto start\nfoo equ 0x20\n";

struct AszimTest : ::testing::Test {
    TempDir dir;
    RunOptions opts;
    void SetUp() override
    {
        opts.cwd = dir.path();
        // Message texts are matched literally below, so settings of these variables in the
        // caller's environment must not reach the assembler.
        opts.unsetenv = {"KVT_ERR_FORMAT", "KVT_WARN_FORMAT", "KVT_MSG_FORMAT"};
        write_file(dir.file("t.as"), SOURCE);
    }
    // Puts the program path in front of the arguments. The options are read at each call, so a
    // test can change them between runs.
    wextest::RunResult as(std::vector<std::string> args)
    {
        args.insert(args.begin(), ASM);
        return run(args, opts);
    }
};

}  // namespace

TEST_F(AszimTest, NoDeviceIsFatal)
{
    auto r = as({"t.as"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(2042) no target device specified; use the -mcpu option to specify a target device"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(wextest::file_exists(dir.file("t.obj")));
}

TEST_F(AszimTest, CrossReferenceFile)
{
    auto r = as({"-mcpu=18x400", "-C", "t.as"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A "~" line names the source, then each occurrence of a symbol follows in source order with
    // its line number. Mnemonics such as "movlw" are not listed.
    EXPECT_EQ(read_file(dir.file("t.crf")), "~t.as\nstart 1\nfoo 2\nstart 3\nfoo 4\n");
    EXPECT_TRUE(wextest::file_exists(dir.file("t.obj")));
}

TEST_F(AszimTest, OutputNamesFollowTheFirstSource)
{
    write_file(dir.file("u.as"), "bar:\n");
    auto r = as({"-mcpu=18x400", "-C", "-L", "t.as", "u.as"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Both sources go into the one file named after t.as, and line numbers start again at 1 below
    // "~u.as".
    EXPECT_EQ(read_file(dir.file("t.crf")), "~t.as\nstart 1\nfoo 2\nstart 3\nfoo 4\n~u.as\nbar 1\n");
    for (const char *f : {"t.obj", "t.lst", "t.rlf"})
        EXPECT_TRUE(wextest::file_exists(dir.file(f))) << f;
    EXPECT_FALSE(wextest::file_exists(dir.file("u.obj")));

    // "-O" with a name names the output; "-A" writes the assembly text
    r = as({"-mcpu=18x400", "-Oout.o", "t.as"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(wextest::file_exists(dir.file("out.o")));
    r = as({"-mcpu=18x400", "-A", "t.as"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(wextest::file_exists(dir.file("t.opt")));

    // a dot in a directory name is no extension
    std::filesystem::create_directories(dir.file("v1.2"));
    write_file(dir.file("v1.2/src"), "x:\n");
    r = as({"-mcpu=18x400", "-C", "v1.2/src"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Cutting the name at its last dot would turn "v1.2/src" into "v1" and the output into
    // "v1.crf".
    EXPECT_TRUE(wextest::file_exists(dir.file("v1.2/src.crf")));
    EXPECT_TRUE(wextest::file_exists(dir.file("v1.2/src.obj")));
}

TEST_F(AszimTest, OptionErrors)
{
    // The limits are tried from both sides: -F14 fails and -F15 passes, -T59 fails and -T60
    // passes. Zero is accepted for -F but refused for -T. The chip name is reported in capitals,
    // so "99x999" comes back as "99X999". The last row holds options that must be accepted without
    // a word.
    struct {
        std::vector<std::string> args;
        int status;
        std::string message;   // "" means no message at all
    } cases[] = {
        {{"-F14", "-mcpu=18x400", "t.as"}, 1, "(835) form length must be >= 15 (error)"},
        {{"-F-3", "-mcpu=18x400", "t.as"}, 1, "(835) form length must be >= 15 (error)"},
        {{"-F15", "-mcpu=18x400", "t.as"}, 0, ""},
        {{"-F0", "-mcpu=18x400", "t.as"}, 0, ""},
        {{"-T59", "-mcpu=18x400", "t.as"}, 1, "(834) page width must be >= 60 (error)"},
        {{"-T0", "-L", "-mcpu=18x400", "t.as"}, 1, "(834) page width must be >= 60 (error)"},
        {{"-T60", "-mcpu=18x400", "t.as"}, 0, ""},
        {{"--frobnicate", "-mcpu=18x400", "t.as"}, 1, "(168) unknown option \"--frobnicate\" (error)"},
        {{"-mcpu=18x400"}, 1, "(836) no file arguments"},
        {{"-mcpu=99x999", "t.as"}, 1, "(922) chip \"99X999\" not present in chipinfo file"},
        {{"-mcpu=18x400", "missing.as"}, 1, "(140) can't open  file \"missing.as\": No such file or directory"},
        {{"-Cnone.ini", "-mcpu=18x400", "t.as"}, 1, "none.ini"},
        {{"-mcpu=18x400", "-Onodir/t.obj", "t.as"}, 1, "(1222) can't create object file nodir/t.obj (error)"},
        {{"-mcpu=18x400", "-A", "-Onodir/t.opt", "t.as"}, 1, "(1220) can't create assembler file nodir/t.opt"},
        {{"-mcpu=18x400", "-Lnodir/t.lst", "t.as"}, 1, "(1219) can't create list file nodir/t.lst"},
        {{"-n", "-Nothing", "-no_pa", "-R1F", "-X", "-mfoo", "-Bname", "-mcpu=18x400", "t.as"}, 0, ""},
    };
    for (const auto &c : cases) {
        auto r = as(c.args);
        // The joined arguments identify the row in a failure report, since the rows all pass
        // through the same checks.
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        if (c.message.empty())
            EXPECT_EQ(r.err, "") << line;
        else
            EXPECT_NE(r.err.find(c.message), std::string::npos) << line << "\n" << r.err;
    }
}

// No step creates "nodir". The object gets an explicit name because its default name would follow
// the source path into that directory, as the cross-reference name does.
TEST_F(AszimTest, FileFailuresStillRunToTheEnd)
{
    // the cross-reference file cannot be made: reported, and the object is
    // still written; the run fails
    auto r = as({"-mcpu=18x400", "-C", "-Oout.obj", "nodir/../t.as"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(461) can't create cross reference file \"nodir/../t.crf\""), std::string::npos) << r.err;
    EXPECT_TRUE(wextest::file_exists(dir.file("out.obj")));
}

TEST_F(AszimTest, DeviceFromAnyOtherOption)
{
    // the first unknown option names the device; a second one is ignored,
    // and -mcpu= always replaces it
    EXPECT_EQ(as({"-18x400", "-16x999", "t.as"}).status, 0);
    // "-99x999" would name an unknown chip, so success here shows that -mcpu= replaced it before
    // the chip was looked up.
    auto r = as({"-99x999", "-mcpu=18x900", "t.as"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Among several -mcpu= options the last one counts: the valid 18x400 gives way to 99x999,
    // which ends in message 922.
    r = as({"-mcpu=18x400", "-mcpu=99x999", "t.as"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(922)"), std::string::npos);
    // a lone "-" names no device
    r = as({"-", "t.as"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(2042)"), std::string::npos);
}

TEST_F(AszimTest, VersionBanner)
{
    // Neither a device nor a source is given, yet the run succeeds, so the banner must come before
    // the checks behind messages 2042 and 836.
    auto r = as({"--ver"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Component:\tassembler"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Version:\t2.29"), std::string::npos) << r.out;
}

TEST_F(AszimTest, ArgumentsFromACommandFileOrStandardInput)
{
    // The line break separates arguments like a blank does, and the single quotes are not part of
    // the file name.
    write_file(dir.file("args.txt"), "-mcpu=18x400 -C\n't.as'\n");
    auto r = as({"@args.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(wextest::file_exists(dir.file("t.crf")));

    // Without this removal the file left by the first run would satisfy the check after the
    // second.
    std::filesystem::remove(dir.file("t.crf"));
    // This input stays set for the rest of the test; the run with the unopenable command file
    // below takes its arguments from the same text.
    opts.input = "-mcpu=18x400 -C t.as\n";
    r = as({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(wextest::file_exists(dir.file("t.crf")));

    // a command file that cannot be opened: reported, and the arguments come
    // from standard input as they are
    r = as({"@nofile.txt"});
    // The status is 1 even though the arguments from standard input are complete and valid.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(1217) can't open command file nofile.txt (error)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nofile.txt: No such file or directory"), std::string::npos) << r.err;
    EXPECT_TRUE(wextest::file_exists(dir.file("t.obj")));
}

// -F3 lies below the minimum of 15 and so raises message 835 on demand; the runs differ in the
// layout, the destination or the suppression of that message.
TEST_F(AszimTest, MessageLayoutAndMessageFile)
{
    auto r = as({"-E0", "-F3", "-mcpu=18x400", "t.as"});
    EXPECT_EQ(r.status, 1);
    // the plain layout has no type word after the text
    EXPECT_NE(r.err.find("(835) form length must be >= 15\n"), std::string::npos) << r.err;

    // Here -E carries a file name, so the message goes to errs.txt and the error stream must stay
    // empty.
    r = as({"-Eerrs.txt", "-F3", "-mcpu=18x400", "t.as"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(read_file(dir.file("errs.txt")).find("(835) form length must be >= 15"), std::string::npos);

    // a message file that cannot be made leaves the messages where they were
    r = as({"-Enodir/errs.txt", "-F3", "-mcpu=18x400", "t.as"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nodir/errs.txt: No such file or directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(835) form length must be >= 15"), std::string::npos) << r.err;

    // Only the message is checked here, not the exit status.
    r = as({"--edf=nothere.txt", "-mcpu=18x400", "t.as"});
    EXPECT_NE(r.err.find("Could not open error description file nothere.txt"), std::string::npos) << r.err;
    r = as({"--msgdisable=835:off", "-F3", "-mcpu=18x400", "t.as"});
    EXPECT_EQ(r.err, "");
}

TEST_F(AszimTest, BadInputEndsInMessagesNotCrashes)
{
    // a long line, a long word, stray bytes, a missing last newline, an
    // unterminated string and numbers in error
    std::string src = std::string(200000, 'x') + "\n\x01\x7f\x80\xff %% . 3B 0x1Fh 99999999999999999999999\n\"open\nlast";
    write_file(dir.file("bad.as"), src);
    auto r = as({"-mcpu=18x400", "-C", "bad.as"});
    EXPECT_EQ(r.status, 1);
    for (const char *m : {"(844) lexical error", "(223) digit out of range", "(794) invalid number syntax",
                          "(968) unterminated string"})
        EXPECT_NE(r.err.find(m), std::string::npos) << m;
    // A sanitizer build prints this name on a memory error and by default also exits with status
    // 1, so the status check alone could not tell such a stop from ordinary errors.
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos);
}

TEST_F(AszimTest, TooManySymbolsIsFatal)
{
    // The labels s0 to s60491 are all distinct, so each one takes a new symbol. The count has to
    // stay large enough to pass the assembler's limit if that limit is raised.
    std::string src;
    for (int i = 0; i < 60492; ++i)
        src += "s" + std::to_string(i) + ":\n";
    write_file(dir.file("many.as"), src);
    auto r = as({"-mcpu=18x400", "many.as"});
    EXPECT_EQ(r.status, 1);
    // Only the first 500 characters are shown on failure, to keep the report short.
    EXPECT_NE(r.err.find("(309) too many symbols"), std::string::npos) << r.err.substr(0, 500);
}

TEST_F(AszimTest, InformationFileAndTrace)
{
    std::string udf = dir.file("info.html");
    auto r = as({"--udf=" + udf, "--wexdebug=default", "-mcpu=18x400", "t.as"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The name given to --udf is not used as it stands: "info.html" leads to "main_info.html" and
    // "toc_info.html" in the same directory.
    std::string page = read_file(dir.file("main_info.html"));
    EXPECT_NE(page.find("<a name=\"AS\">"), std::string::npos) << page;
    EXPECT_NE(page.find("Command Line Arguments for Assembler"), std::string::npos) << page;
    EXPECT_NE(page.find("<code>-mcpu=18x400</code>"), std::string::npos) << page;
    EXPECT_TRUE(wextest::file_exists(dir.file("toc_info.html")));
    // the trace shows the arguments and the core registers as they were found
    std::string trace = read_file(dir.file("assembler-1.out"));
    EXPECT_NE(trace.find("ARGS: "), std::string::npos) << trace;
    EXPECT_NE(trace.find("wreg = 0xFE8"), std::string::npos) << trace;
}

// In the j71, j71e and tresk modes the code generator's lines (";#") take
// the low byte of a banked file operand and the high byte of a movlb
// operand; the user's own lines and access-bank operands stay as written.
TEST_F(AszimTest, CompatibilityModesRewriteTheGeneratedOperands)
{
    // The ";#" comments mark generated lines, and "; mine" marks the user's own line, which must
    // never gain low or high. "_x,w,c" is the access-bank case, and 0x20 is a plain number without
    // a symbol.
    write_file(dir.file("c.as"), "\tglobal\t_x,_y\n\tpsect\ttext,class=CODE\n"
                                 "\tmovwf\t_x+1,b\t;# gen\n\tbcf\t_y,3\t;# gen\n\tmovf\t_x,w,c\t;# gen\n"
                                 "\tmovlb\t_x\t;# gen\n\taddwf\t_x*2+_y,f\t;# gen\n\tmovwf\t_x\t; mine\n"
                                 "\tmovwf\t0x20\t;# gen\n");
    // Lines containing "added" are expected in the rewriting modes only, the others in every mode.
    // "_x+1" is wrapped as a whole in low (...), while in "_x*2+_y" low goes to each symbol
    // separately. The output also spells out the bank flag, ",b" for symbols and ",c" for 0x20,
    // which is printed as 32.
    const std::vector<std::string> rewritten = {
        "\tmovwf\tlow (_x+1),b\t;# assembler added low\n",
        "\tbcf\tlow _y,3,b\t;# assembler added low\n",
        "\tmovf\t_x,w,c\t;# gen\n",
        "\tmovlb\thigh _x\t;# assembler added high\n",
        "\taddwf\t((low _x)*2)+(low _y),f,b\t;# assembler added low\n",
        "\tmovwf\t_x,b\t; mine\n",
        "\tmovwf\t32,c\t;# gen\n",
    };
    // The empty entry stands for a run without --cmode, which must behave like "kvt" and rewrite
    // nothing.
    for (std::string mode : {"j71", "j71e", "tresk", "kvt", ""}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"-mcpu=18x400", "-A", "c.as"};
        if (!mode.empty())
            args.insert(args.begin(), "--cmode=" + mode);
        auto r = as(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Each mode writes the same c.opt, so it has to be read before the next run replaces it.
        std::string text = read_file(dir.file("c.opt"));
        bool rewrites = mode == "j71" || mode == "j71e" || mode == "tresk";
        for (const std::string &line : rewritten)
            EXPECT_EQ(text.find(line) != std::string::npos, rewrites || line.find("added") == std::string::npos)
                << line << text;
        // Also catches a rewrite of a line that the table does not list when the mode should leave
        // everything alone.
        EXPECT_EQ(text.find("assembler added") != std::string::npos, rewrites);
    }
}
