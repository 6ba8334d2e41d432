// The code generators run as the family driver runs them: command line in,
// assembly file and exit status out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::run;
using wextest::TempDir;
using wextest::write_file;

namespace {

// The build has to define WEX_STAGE_BIN as the directory that holds both programs, since the tests
// start them by full path.
const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
const std::string CGZIM18 = std::string(WEX_STAGE_BIN) + "/cgzim18";
// The least whole program: an empty main function.
const std::string MAIN_ONLY = "[v _main `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n";
// Built from MAIN_ONLY and so has to stay below it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const std::string EMPTY_IR = "Version 4.0\n" + MAIN_ONLY;

// Stops just before the build number, so a test that compares this prefix holds for whatever
// number the program carries. OneBuildNumberInTheHeaderAndTheBanner appends the number itself.
const std::string HEADER_START = "\tsubtitle\t\"Tarvell Brindle WEX8 C Compiler v2.29 build ";

TEST(CgzimRun, EmptyIntermediateCodeGivesTheHeader)
{
    TempDir d;
    write_file(d.file("empty.ir1"), EMPTY_IR);
    auto r = run({CGZIM, "-PZIM16x100", "-A" + d.file("out.as"), d.file("empty.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string as = read_file(d.file("out.as"));
    // rfind with start position 0 can match nowhere but at the beginning, so a result of 0 means
    // "starts with". The same idiom recurs in the tests below.
    ASSERT_EQ(as.rfind(HEADER_START, 0), 0u) << as;
    EXPECT_NE(as.find(" O1 \"\n\npagewidth 120\n\tprocessor\t16x100\ninclude \""), std::string::npos) << as;
    // The include path is matched from "/zim/include" on, because what precedes it is not fixed
    // here. The match runs on into the first macro, which shows that nothing stands between the
    // include line and getbyte.
    EXPECT_NE(as.find("/zim/include/proc/16x100.cgen.inc\"\ngetbyte\tmacro\tval,pos\n"), std::string::npos);
    EXPECT_NE(as.find("dword1\tmacro\tval\n\t(getdword(val,4))\nendm\nclrc\tmacro\n\tbcf\t3,0\n\tendm\n"), std::string::npos);
    EXPECT_NE(as.find("skipnz\tmacro\n\tbtfsc\t3,2\n\tendm\n"), std::string::npos);
    EXPECT_EQ(as.find("pushw"), std::string::npos);   // only the enhanced mid-range
}

// Checks the order of the prelude as well as its content: getbyte comes before clrc, clrc before
// skipnz, and on the devices that have them the stack macros follow skipnz directly.
TEST(CgzimRun, PreludePerFamily)
{
    TempDir d;
    write_file(d.file("empty.ir1"), EMPTY_IR);
    const struct {
        const char *device;
        bool stack_macros;    // the enhanced mid-range's software-stack push and pop
    } rows[] = {{"10x20", false}, {"12x50", false}, {"12x60", false},
                {"16x100", false}, {"16x200", true}, {"16x300", true}};
    for (const auto &row : rows) {
        auto r = run({CGZIM, std::string("-PZIM") + row.device, "-A" + d.file("out.as"), d.file("empty.ir1")});
        ASSERT_EQ(r.status, 0) << row.device << r.err;
        const std::string as = read_file(d.file("out.as"));
        const size_t bytes = as.find("getbyte\tmacro"), flags = as.find("clrc\tmacro"),
                     last = as.find("skipnz\tmacro\n\tbtfsc\t3,2\n\tendm\n");
        ASSERT_NE(last, std::string::npos) << row.device;
        EXPECT_LT(bytes, flags) << row.device;
        EXPECT_LT(flags, last) << row.device;
        // 30 is the length of the skipnz macro text searched for above, so the cut starts right
        // behind it. The expected push and pop text has 63 characters, which the 64 taken here
        // cover; a longer expectation needs a longer cut.
        const std::string after = as.substr(last + 30, 64);
        if (row.stack_macros)
            EXPECT_EQ(after.rfind("pushw\tmacro\n\tmovwi fsr1++\n\tendm\npopw\tmacro\n\tmoviw --fsr1\n\tendm\n", 0), 0u)
                << row.device << after;
        else
            EXPECT_EQ(as.find("pushw"), std::string::npos) << row.device;
    }
}

TEST(CgzimRun, PsectDirectiveWithFlagsAndLabelOnEachDevice)
{
    TempDir d;
    // Two functions with autos: one compiled-stack psect, introduced once.
    write_file(d.file("two.ir1"), "Version 4.0\n[v _f `(v 1 E0 ]\n{\n[v _x `uc 1 A ]\n[e = _x -> 1 `uc ]\n[e :U 1 ]\n}\n"
                                  "[v _main `(v 1 E0 ]\n{\n[v _i `uc 1 A ]\n[e = _i -> 0 `uc ]\n[e ( _f .. ]\n"
                                  "[e :U 2 ]\n}\n");
    for (const char *device : {"10x20", "12x50", "12x60", "16x100", "16x200", "16x300"}) {
        auto r = run({CGZIM, std::string("-PZIM") + device, "-A" + d.file("out.as"), d.file("two.ir1")});
        ASSERT_EQ(r.status, 0) << device << r.err;
        const std::string as = read_file(d.file("out.as"));
        const size_t at = as.find("psect\tcstack");
        ASSERT_NE(at, std::string::npos) << device << as;
        // The name of the space may differ between devices, so it is cut out of the output: 12 is
        // the length of "psect\tcstack", and the name runs up to the next comma. From
        // "psect\tcstackBANK0,class=" this takes "BANK0", and the expected text is then built
        // around that name.
        const std::string space = as.substr(at + 12, as.find(',', at) - at - 12);
        const std::string first = "psect\tcstack" + space + ",class=" + space + ",space=1,noexec\nglobal __pcstack" +
                                  space + "\n__pcstack" + space + ":\n";
        EXPECT_EQ(as.compare(at, first.size(), first), 0) << device << as.substr(at, 120);
        // Searching on from the end of the first introduction finds a repeated label, as there
        // would be if the autos of the second function opened the psect again.
        EXPECT_EQ(as.find("__pcstack" + space + ":", at + first.size()), std::string::npos) << device;
    }
}

TEST(CgzimRun, HeaderOptionsAndOutputThroughPositionalArguments)
{
    TempDir d;
    write_file(d.file("empty.ir1"), EMPTY_IR);
    // The lines vary on purpose: a decimal and a hexadecimal address, a space and a tab as
    // separator, blanks around the entry and an empty line. Names come out without their leading
    // underscore and addresses in hexadecimal, while the _Xbits entry must give no equ at all.
    write_file(d.file("sfrs"), "_PORTA 5\n_Xbits 6\n  _TRISA\t0x86  \n\n");
    // There is no -A here, so the first plain argument is the input and the second one the output.
    auto r = run({CGZIM, "-PZIM16x300", "-OG5", "--cgen_inc=/my/inc", "--sfrs=" + d.file("sfrs"),
                  d.file("empty.ir1"), d.file("out.as")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string as = read_file(d.file("out.as"));
    EXPECT_NE(as.find(" Og9 \"\n"), std::string::npos) << as;
    EXPECT_NE(as.find("include \"/my/inc/16x300.cgen.inc\"\n"), std::string::npos);
    EXPECT_NE(as.find("pushw\tmacro\n"), std::string::npos);
    EXPECT_NE(as.find("PORTA equ 0x5\n"), std::string::npos);
    EXPECT_NE(as.find("TRISA equ 0x86\n"), std::string::npos);
    EXPECT_EQ(as.find("Xbits"), std::string::npos);
}

TEST(CgzimRun, HighEndBuildRunsItsPhases)
{
    TempDir d;
    write_file(d.file("empty.ir1"), "Version 3.2\n" + MAIN_ONLY);
    // -A stands alone here and takes the next argument as its file name; other runs attach the
    // name to the option.
    auto r = run({CGZIM18, "-PZIM18x400", "-MEMI_WORD", "-M21", "-A", d.file("out.as"), d.file("empty.ir1")});
    EXPECT_EQ(r.status, 1);   // -M21 is beyond the high-end layout
    EXPECT_NE(r.err.find("(716) bad argument to -M option \"21\""), std::string::npos) << r.err;
    r = run({CGZIM18, "-PZIM18x400", "-MEMI_WORD", "-A", d.file("out.as"), d.file("empty.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(d.file("out.as")).find("\tprocessor\t18x400\n"), std::string::npos);
}

// The message is looked up as a substring of standard error, so a row need not spell out the text
// around it.
struct FailRow {
    std::vector<std::string> args;   // "@D/" is replaced by the temporary directory
    const char *message;
};

TEST(CgzimRun, BadCommandLinesEndWithTheirMessageAndStatusOne)
{
    TempDir d;
    write_file(d.file("empty.ir1"), EMPTY_IR);
    write_file(d.file("badsfrs"), "_PORTA 5\n_PORTB zz\n_PORTC\n");
    const FailRow rows[] = {
        {{"-Y"}, "(717) illegal switch \"Y\""},
        {{"--nosuch"}, "(717) illegal switch \"-\""},
        {{"-Mfoo"}, "(716) bad argument to -M option \"foo\""},
        {{"-Ocx"}, "(747) unrecognized option \"x\" to -Z"},
        {{"--addrqual=maybe"}, "(923) unknown suboption \"maybe\""},
        {{"--cmode=nosuch"}, "(923) unknown suboption \"nosuch\""},
        {{"--volsfrs=10-"}, "(923) unknown suboption \"10-\""},
        {{"-PDORVEX=1,bogus"}, "(680) bad format for -P option"},
        {{"-PDORVEX3"}, "(680) bad format for -P option"},
        {{"--sfrs=@D/badsfrs"}, "(2101) malformed line 2 in sfr addresses file"},
        {{"--sfrs=@D/nofile"}, "(141) can't open sfr addresses file"},
        {{"-C@D/nochip.ini"}, "(141) can't open chip info file"},
        {{"-PZIM16x200"}, "chip (16x100) redefined by -PZIM16x200"},
        {{"-A/nonexistent/dir/out.as"}, "(378) can't create output file \"/nonexistent/dir/out.as\""},
        {{"-D/nonexistent/dir/x.sdb"}, "(461) can't create symbol (SDB) file"},
        {{"-A@D/out.as", "@D/missing.ir1"}, "(140) can't open intermediate file"},
    };
    for (const FailRow &row : rows) {
        // Each row starts with a chip already chosen, which is what makes the -PZIM16x200 row a
        // redefinition.
        std::vector<std::string> argv = {CGZIM, "-PZIM16x100"};
        for (std::string a : row.args) {
            // The placeholder may stand inside an argument, as in "--sfrs=@D/badsfrs". One
            // occurrence is replaced, so an argument can hold no more than one.
            size_t at = a.find("@D/");
            if (at != std::string::npos)
                a.replace(at, 3, d.path() + "/");
            argv.push_back(a);
        }
        // A row that brings its own -A has it last or followed by one input name, so looking at
        // the last two arguments is enough. With the two fixed entries argv has at least two
        // elements, which keeps the size() - 2 index in range. Other rows get a valid output and
        // input, so that the option under test is what fails.
        bool has_output = argv.back().rfind("-A", 0) == 0 || argv[argv.size() - 2].rfind("-A", 0) == 0;
        if (!has_output) {
            argv.push_back("-A" + d.file("out.as"));
            argv.push_back(d.file("empty.ir1"));
        }
        auto r = run(argv);
        EXPECT_EQ(r.status, 1) << row.message;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
    // These two runs cannot be table rows, because the loop puts a valid -P option in front of
    // every row.
    auto r = run({CGZIM, "-A" + d.file("out.as"), d.file("empty.ir1")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no chip specified, use -P<chip> option"), std::string::npos);
    r = run({CGZIM, "-PZIMnosuch", "-A" + d.file("out.as"), d.file("empty.ir1")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nosuch"), std::string::npos) << r.err;
}

TEST(CgzimRun, OutputPlacesSummaryModeAndMessageFile)
{
    TempDir d;
    write_file(d.file("empty.ir1"), EMPTY_IR);
    wextest::RunOptions opt;
    opt.input = EMPTY_IR;
    // -A with nothing after it: the output stays on standard output and
    // standard input is the one input.
    auto r = run({CGZIM, "-PZIM10x20", "-A"}, opt);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(HEADER_START, 0), 0u);
    EXPECT_NE(r.out.find("\tprocessor\t10x20\n"), std::string::npos);

    // -F: the summary replaces the output; no header. A program without
    // interrupts, reentrant functions or pointer calls says so.
    r = run({CGZIM, "-PZIM10x20", "-F", "-A" + d.file("f.as"), d.file("empty.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing the whole file, not a part of it, is what proves that -F leaves out the header.
    EXPECT_EQ(read_file(d.file("f.as")),
              "any_reent___ 0\nany_minvqm___ 0\nany_indir_calls___ 0\nany_duplicates___ 0\n"
              "any_interrupts___ 0\nany_addrqual___ 0\nany_longlongs___ 0\nany_resetbits___ 0\n"
              "any_eeprom_write___ 0\nany_eeprom_read___ 0\n");
    // The settings show in their lines.
    r = run({CGZIM, "-PZIM10x20", "-F", "--interrupts=6", "--addrqual=request", "--duplicates", "-A" + d.file("g.as"),
             d.file("empty.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string summary = read_file(d.file("g.as"));
    EXPECT_NE(summary.find("any_interrupts___ 6\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("any_addrqual___ 2\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("any_duplicates___ 1\n"), std::string::npos) << summary;
    // Summary values of the pragma records head the lines.
    write_file(d.file("sum.ir1"), "Version 4.0\n\"1 s.c\n[v _x `i 1 E ]\n[p f _x 5 f _x 48 ]\n");
    r = run({CGZIM, "-PZIM10x20", "-F", "-A" + d.file("s.as"), d.file("sum.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The two values recorded for _x are added, 5 + 48 = 53, and the line comes directly before
    // the first fixed one.
    EXPECT_EQ(read_file(d.file("s.as")).rfind("_x\t53\nany_reent___ 0\n", 0), 0u) << read_file(d.file("s.as"));

    // -E<file>: messages are appended to the file, not standard error.
    write_file(d.file("msgs"), "before\n");
    // The file already holds a line, so appending can be told from overwriting: "before" must
    // still come first afterwards.
    r = run({CGZIM, "-E" + d.file("msgs"), "-PZIM10x20", "-Y", "-A" + d.file("e.as"), d.file("empty.ir1")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    std::string msgs = read_file(d.file("msgs"));
    EXPECT_EQ(msgs.rfind("before\n", 0), 0u);
    EXPECT_NE(msgs.find("(717) illegal switch \"Y\""), std::string::npos) << msgs;

    // A message file that cannot be opened leaves standard error in place.
    r = run({CGZIM, "-E/nonexistent/dir/msgs", "-PZIM10x20", "-Y", "-A" + d.file("e.as"), d.file("empty.ir1")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(717) illegal switch \"Y\""), std::string::npos) << r.err;

    // Neither a chip nor an input is named, yet the status is 0: the banner needs no further
    // arguments.
    r = run({CGZIM, "--ver"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Component:\tcode generator\n"), std::string::npos) << r.out;
}

TEST(CgzimRun, IntermediateCodeFaultsGiveStatusOne)
{
    TempDir d;
    write_file(d.file("old.ir1"), "Version 3.1\n");
    // The version line is accepted here and the unknown record letter q is what fails, giving 714.
    // The other file fails on its version already, giving 718.
    write_file(d.file("records.ir1"), "Version 4.0\n[q _x ]\n");
    for (const char *name : {"old.ir1", "records.ir1"}) {
        auto r = run({CGZIM, "-PZIM16x100", "-A" + d.file("out.as"), d.file(name)});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find(std::string(name) == "old.ir1" ? "(718)" : "(714)"), std::string::npos) << r.err;
    }
}

TEST(CgzimRun, ArgumentsFromAnAtFileAndFromStandardInput)
{
    TempDir d;
    write_file(d.file("empty.ir1"), EMPTY_IR);
    // In the command file each argument stands on its own line; the standard input case below
    // separates them by spaces.
    write_file(d.file("cmd"), "-PZIM12x50\n-OS\n-A" + d.file("a.as") + "\n" + d.file("empty.ir1") + "\n");
    auto r = run({CGZIM, "@" + d.file("cmd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(d.file("a.as")).find(" O9s \"\n"), std::string::npos);

    wextest::RunOptions opt;
    // With no arguments at all the program reads its command line from standard input, so the
    // intermediate code has to come from a named file.
    opt.input = "-PZIM12x60 -A" + d.file("b.as") + " " + d.file("empty.ir1") + "\n";
    r = run({CGZIM}, opt);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(d.file("b.as")).find("\tprocessor\t12x60\n"), std::string::npos);

    // The file nocmd is not created, so the open fails.
    r = run({CGZIM, "@" + d.file("nocmd")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(141) can't open command file"), std::string::npos) << r.err;
}

// A directory that cannot be opened counts as not empty, so a test expecting emptiness fails
// instead of passing on a missing directory.
bool dir_is_empty(const std::string &path)
{
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return false;
    int n = 0;
    while (dirent *e = readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            n++;
    closedir(dir);
    return n == 0;
}

// Whether the process has a handler for SIGINT (its caught-signal mask).
bool catches_sigint(pid_t pid)
{
    // Relies on the Linux /proc layout. If the field is not found the answer is false, and the
    // caller's loop asks again.
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigCgt:");
    if (at == std::string::npos)
        return false;
    // The 7 skips "SigCgt:", and strtoull skips the blank after it. Signal n is bit n - 1 of the
    // hexadecimal mask, so SIGINT, number 2, is bit 1: a mask of 0x2 gives true and 0x1 gives
    // false.
    unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (SIGINT - 1)) & 1;
}

// An interrupt while the program waits for its input: status 151 at once,
// and nothing left in the temporary directory.
TEST(CgzimRun, InterruptDuringInputEndsWith151)
{
    // The output goes to d and TEMP points to tmp, so out.as cannot disturb the check that the
    // temporary directory is empty.
    TempDir d, tmp;
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        // The child must drop its own copy of the write end, or the pipe could not reach end of
        // file while the child lives.
        close(in[1]);
        setenv("TEMP", tmp.path().c_str(), 1);
        // An ignored signal stays ignored across exec, so the default is restored in case the test
        // itself was started with SIGINT ignored.
        signal(SIGINT, SIG_DFL);
        std::string out = "-A" + d.file("out.as");
        execl(CGZIM.c_str(), "cgzim", "-PZIM16x100", out.c_str(), static_cast<char *>(nullptr));
        // Reached when execl fails. _exit ends the child without running the exit handlers and
        // stream flushes it inherited from the test process.
        _exit(127);
    }
    close(in[0]);
    (void)!write(in[1], "Version 4.0\n", 12);
    // Interrupt only once the handler is in place, as a user pressing the
    // key while input is read.
    for (int i = 0; i < 500 && !catches_sigint(pid); i++)
        usleep(20000);
    // The loop above waits up to 500 times 20 ms, about ten seconds. A signal sent before the
    // handler is installed would kill the child by default action, and there would be no exit
    // status to check.
    ASSERT_TRUE(catches_sigint(pid));
    kill(pid, SIGINT);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // The write end stays open until the child is gone. Closed earlier, it would give the child
    // end of file, and the child could finish on its own instead of through the interrupt.
    close(in[1]);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 151);
    EXPECT_TRUE(dir_is_empty(tmp.path()));
}

}  // namespace

TEST(CgzimRun, OneBuildNumberInTheHeaderAndTheBanner)
{
    TempDir d;
    write_file(d.file("empty.ir1"), EMPTY_IR);
    for (const std::string &cg : {CGZIM, CGZIM18}) {
        auto ver = run({cg, "--ver"});
        size_t at = ver.out.find("Build number:\t");
        ASSERT_NE(at, std::string::npos) << ver.out;
        // 14 is the length of "Build number:\t", and the number behind it also has 14 characters.
        // The space appended in the comparison below makes sure that the header's number is no
        // longer than that.
        std::string number = ver.out.substr(at + 14, 14);
        auto r = run({cg, cg == CGZIM ? "-PZIM16x100" : "-PZIM18x400", "-A" + d.file("out.as"), d.file("empty.ir1")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(d.file("out.as")).rfind(HEADER_START + number + " ", 0), 0u) << number;
    }
}

TEST(CgzimRun, UserChipFileWithoutMemoryRanges)
{
    // a device of no particular kind, with interrupt data but no RAM banks:
    // the linear-memory queries answer 0 instead of failing
    TempDir d;
    write_file(d.file("empty.ir1"), EMPTY_IR);
    write_file(d.file("any.ini"),
               "[d]\nARCH=ANY\nINTSRC=A,1\nINTSTAT=FF1,6,7\nIVTBASE=E5D,8,E5E,0,E5F,0\nIVTENABLE=MVECEN,1\n");
    for (const std::string &cg : {CGZIM, CGZIM18}) {
        // The device is given as ZIMd while the chip file's section is [d]: the family prefix is
        // not part of the name looked up.
        auto r = run({cg, "-PZIMd", "-C" + d.file("any.ini"), "-A" + d.file("out.as"), d.file("empty.ir1")});
        EXPECT_EQ(r.status, 0) << cg << r.err;
        EXPECT_EQ(read_file(d.file("out.as")).rfind(HEADER_START, 0), 0u);
    }
}
