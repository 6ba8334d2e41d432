/*
 * Checks tuk-pa at three levels: the staged program is run for its visible output, a probe program
 * is run to show what the command-line parser kept, and Application::guarded is called in this
 * process to see how exceptions turn into a message and a status. The first two go through
 * wextest::run and compare status and streams. The last hands guarded a function that throws and
 * reads the text from a string stream, so it needs no input files.
 */
#include "outliner/Application.h"
#include "outliner/PAException.h"

#include "tests/tools/run/run.h"

#include <gtest/gtest.h>
#include <libelf.h>
#include <tclap/ArgException.h>

#include <new>
#include <sstream>
#include <system_error>

using namespace pa;

namespace {

// Both directories are macros that the build must define as string literals.
const std::string kTukPa = std::string(WEX_STAGE_BIN) + "/tuk-pa";
const std::string kProbe = std::string(WEX_TEST_BIN_DIR) + "/pa-cmdline-probe";

// The arguments come by value so that the program's path can be put in front; the run helper
// expects it as the first word.
wextest::RunResult tukPa(std::vector<std::string> args)
{
    args.insert(args.begin(), kTukPa);
    return wextest::run(args);
}

// The probe prints "status=-1" when parsing lets the program go on, followed by the values kept.
// Its own exit status is then 0, so the two are checked separately.
wextest::RunResult probe(std::vector<std::string> args)
{
    args.insert(args.begin(), kProbe);
    return wextest::run(args);
}

// Runs body under guarded and returns what was written. The status check does not stop the test,
// so the text is still compared when the status is wrong.
std::string guardedOutput(const std::function<int()> &body, int expectedStatus = 1)
{
    std::ostringstream out;
    EXPECT_EQ(Application::guarded(body, out), expectedStatus);
    return out.str();
}

}  // namespace

TEST(TukPaProgram, Version)
{
    const auto r = tukPa({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    // The four indexes below are valid only after this check.
    ASSERT_EQ(got.size(), 4u) << r.out;
    EXPECT_EQ(got[0], "Tarvell WEX Procedural Abstraction Tool");
    EXPECT_EQ(got[1], "Version: 2.29");
    // Revision and date differ from build to build, so just the start of these lines is compared.
    EXPECT_EQ(got[2].rfind("Build revision: ", 0), 0u);
    EXPECT_EQ(got[3].rfind("Build date: ", 0), 0u);
}

TEST(TukPaProgram, Help)
{
    for (const char *flag : {"--help", "-h"}) {
        // The rest of the command line is complete, so the help text comes from the flag and not
        // from a missing argument.
        const auto r = tukPa({flag, "-s", "a.o"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Fragments are searched for instead of the whole text, so a change in line wrapping
        // between them does no harm.
        for (const char *text : {"USAGE:", "--pa-ignore <ignored_file>", "--pa-ignore-function <ignored_function_sym>",
                                 "--standalone", "--verbose", "--debug <scope>", "--arch-option <option>", "--keep",
                                 "--ignore_rest", "<files or \"-- linker command\">", "Arch specific options",
                                 "Keep the temporary files generated", "Tarvell WEX Procedural Abstraction Tool"})
            EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

// A lone "--" and "-s" without files both count as a missing linker command. Standard output must
// stay empty, unlike the failures that guarded reports.
TEST(TukPaProgram, CommandLineErrorsGoToStandardError)
{
    struct Case {
        std::vector<std::string> args;
        const char *error;
    };
    const Case cases[] = {
        {{}, "Required argument missing: linker_command"},
        {{"-s", "-v"}, "Required argument missing: linker_command"},
        {{"--"}, "Required argument missing: linker_command"},
        {{"-s", "a.o", "-i"}, "Missing a value for this argument!"},
    };
    for (const Case &c : cases) {
        const auto r = tukPa(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("PARSE ERROR"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

TEST(TukPaCommandLine, OptionValues)
{
    // The short and long spellings feed one list in the order given, and the free words after "-s"
    // become the command. No "debug=" line appears because an empty list prints nothing.
    const auto r = probe({"-i", "x.o", "--pa-ignore", "libm.a", "-f", "main", "-a", "shortcall", "-k", "-s", "a.o",
                          "libx.a"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "status=-1\n"
              "ignore=x.o\nignore=libm.a\n"
              "ignore-function=main\n"
              "arch=shortcall\n"
              "standalone=1\nkeep=1\ndiagnostics=0\n"
              "command=a.o\ncommand=libx.a\n");
}

// Either a debug scope, whatever its name, or "-v" turns diagnostics on; without them the value is
// 0.
TEST(TukPaCommandLine, DebugScopeSwitchesDiagnosticsOn)
{
    EXPECT_NE(probe({"-d", "anything", "-s", "a.o"}).out.find("diagnostics=1\n"), std::string::npos);
    EXPECT_NE(probe({"-v", "-s", "a.o"}).out.find("diagnostics=1\n"), std::string::npos);
    EXPECT_NE(probe({"-s", "a.o"}).out.find("diagnostics=0\n"), std::string::npos);
}

// Everything after "--" is the linker's, word for word, including words
// that look like our own options.
TEST(TukPaCommandLine, LinkerCommandAfterDoubleDash)
{
    // The first "-v" is the tool's and sets diagnostics to 1. The second "-v" and the "-s" are the
    // linker's, so standalone stays 0, and "out/app elf" remains one word with its blank.
    const auto r = probe({"-v", "--", "tuk-ld", "-v", "-o", "out/app elf", "--undefined=*init*", "-s", "a.o"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "status=-1\n"
              "standalone=0\nkeep=0\ndiagnostics=1\n"
              "command=tuk-ld\ncommand=-v\ncommand=-o\ncommand=out/app elf\ncommand=--undefined=*init*\n"
              "command=-s\ncommand=a.o\n");
}

// Every failure ends as one line on standard output and status 1, after the
// stack has unwound.
TEST(TukPaFailures, OneLineForEveryKind)
{
    EXPECT_EQ(guardedOutput([]() -> int { throw PAException("boom", "src/pa/X.cpp", 12, "Read"); }),
              "src/pa/X.cpp@12: Read: boom\n");
    // Nothing has failed in libelf at this point, so the text in brackets is the fallback. A
    // libelf error left pending by earlier code in this process could change it.
    EXPECT_EQ(guardedOutput([]() -> int { throw ElfErrorExn("Not an ELF file", "src/pa/PAElf.cpp", 7, "ElfFile"); }),
              "src/pa/PAElf.cpp@7: ElfFile: Not an ELF file (no libelf error)\n");
    // Only the leading "a.o: " is compared, because the rest is the system's wording of the error.
    EXPECT_EQ(guardedOutput([]() -> int {
                  throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "a.o");
              }).substr(0, 5),
              "a.o: ");
    EXPECT_EQ(guardedOutput([]() -> int { throw TCLAP::ArgException("Invalid linker command line", "tuk-ld"); }),
              "Argument error: Invalid linker command line Argument: tuk-ld\n");
    EXPECT_EQ(guardedOutput([]() -> int { throw std::out_of_range("block idx too large"); }),
              "Error: block idx too large\n");
    EXPECT_EQ(guardedOutput([]() -> int { throw std::bad_alloc(); }), "Error: std::bad_alloc\n");
    // An int is not derived from std::exception, so this one reaches the catch-all.
    EXPECT_EQ(guardedOutput([]() -> int { throw 42; }), "Error: unknown failure\n");
    // A body that returns normally has its status passed through and nothing written.
    EXPECT_EQ(guardedOutput([] { return 0; }, 0), "");

    bool cleaned = false;
    // Holds a reference to the flag, so that the destructor's mark can still be read after the
    // object is gone. An exception that nobody catches need not unwind the stack at all, and the
    // flag would then stay false.
    struct Cleanup {
        bool &flag;
        ~Cleanup() { flag = true; }
    };
    guardedOutput([&]() -> int {
        Cleanup c{cleaned};
        throw std::out_of_range("x");
    });
    EXPECT_TRUE(cleaned);
}

TEST(TukPaFailures, ElfErrorCarriesLibelfText)
{
    // libelf must be told the version before elf_begin; otherwise the call below would fail for
    // that reason instead of the bad descriptor.
    ASSERT_NE(elf_version(EV_CURRENT), EV_NONE);
    ASSERT_EQ(elf_begin(-1, ELF_C_READ, nullptr), nullptr);  // leaves a libelf error pending
    // Built directly after the failing call, since libelf remembers just the latest error. The
    // number is then read from the exception, not from libelf again.
    const ElfErrorExn e("elf_begin", "src/pa/PAElf.cpp", 3, "ElfFile");
    ASSERT_NE(e.elfError(), 0);
    std::ostringstream out;
    printElfErrorExn(out, e);
    // The printer adds no line end of its own, whereas the output of guarded has one.
    EXPECT_EQ(out.str(), "src/pa/PAElf.cpp@3: ElfFile: elf_begin (" + std::string(elf_errmsg(e.elfError())) + ")");
}
