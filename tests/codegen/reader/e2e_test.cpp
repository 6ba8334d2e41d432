// cgzim run on intermediate code as the family driver runs it: whole
// programs are read without a message, faulty inputs end in their numbered
// message and status 1.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::run;
using wextest::TempDir;
using wextest::write_file;

namespace {

// Runs the cgzim executable on intermediate-code files and checks its exit status, its messages
// and, for sound programs, the assembly file it writes. Sound programs may also end in a failure
// that only_uncovered accepts, and without_uncovered filters the messages before they are
// compared. Faulty inputs come from a table whose rows are written to a file behind a valid
// version line, one run for each row. Every run places the files it writes in a TempDir.
const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
// Both this and the program's directory come from macros that the build has to define.
const std::string FIXTURES = CG_READER_FIXTURES;

TEST(CgReaderRun, WholeProgramsAreRead)
{
    // Each inner list is one run, so main2.ir1 and util2.ir1 are read together as a single
    // program.
    const std::vector<std::vector<std::string>> programs = {
        {"counter.ir1"},
        {"shapes.ir1"},
        {"main2.ir1", "util2.ir1"},
    };
    // Variables only ever stored into, and objects never read, are unused
    // (shapes.c switches on _kind without cases: only the jump to the
    // default stays).
    const std::map<std::string, std::string> unused = {
        {"counter.ir1", "counter.c: 1: (1090) variable \"_overflows\" is not used (warning)\n"},
        {"shapes.ir1", "shapes.c: 1: (1090) variable \"_name\" is not used (warning)\n"
                       "shapes.c: 1: (1090) variable \"_raw\" is not used (warning)\n"
                       "shapes.c: 1: (1090) variable \"_kind\" is not used (warning)\n"
                       "shapes.c: 11: (1090) variable \"main@a\" is not used (warning)\n"},
        {"main2.ir1", "main2.c: 1: (1090) variable \"_msg\" is not used (warning)\n"
                      "util2.c: 1: (1090) variable \"_status\" is not used (warning)\n"},
    };
    // The expected messages are looked up by the first file of the run.
    for (const auto &files : programs) {
        TempDir d;
        // The argument list starts with the program itself; the input files are appended behind
        // the options in the order of the list, which is also the order of the messages expected
        // for the pair.
        std::vector<std::string> argv = {CGZIM, "-PZIM16x100", "-A" + d.file("out.as")};
        for (const auto &f : files)
            argv.push_back(FIXTURES + "/" + f);
        auto r = run(argv);
        // What this test reads is read even where the code rules do not
        // cover a statement yet.
        EXPECT_TRUE(r.status == 0 || wextest::only_uncovered(r.err)) << files[0] << "\n" << r.err;
        // The texts must be equal, so an additional message fails the test as much as a lost one.
        // A program without an entry in the map makes at throw, so a new run needs an entry even
        // if it expects no message.
        EXPECT_EQ(wextest::without_uncovered(r.err), unused.at(files[0])) << files[0];
        // Shows that the output file was written and names the processor chosen by the option.
        EXPECT_NE(read_file(d.file("out.as")).find("\tprocessor\t16x100\n"), std::string::npos);
    }
    // Input and output named as positional arguments: the input is read as
    // standard input.
    TempDir d;
    // Without the -A option the second name takes the output; only the status is checked here.
    auto r = run({CGZIM, "-PZIM16x100", FIXTURES + "/counter.ir1", d.file("out.as")});
    EXPECT_TRUE(r.status == 0 || wextest::only_uncovered(r.err)) << r.err;
}

// A row owns none of its texts, so what it points to must live as long as the table. The message
// is searched for as a part of the error output, which lets a row leave out the position where it
// does not matter.
struct FailRow {
    const char *why;
    const char *ir;           // after the version line
    const char *message;
};

// Declarations read in place inside the element count of the one before.
std::string nested_records()
{
    std::string text = "\"2 t.c\n";
    // No record is closed: the text runs "[v _v0 `i [v _v1 `i" and so on, so each new record
    // begins where the element count of the one before is due, 5000 levels deep.
    for (int i = 0; i < 5000; i++)
        text += "[v _v" + std::to_string(i) + " `i ";
    return text + "\n";
}
// Kept at namespace scope because the table below holds a bare pointer into this string.
const std::string NESTED_RECORDS = nested_records();

TEST(CgReaderRun, FaultyInputsEndWithTheirMessageAndStatusOne)
{
    // The quoted number at the start of a row sets the line, and the name behind it the file, that
    // messages report. A later marker such as "5 changes the line alone, so the conflict is
    // reported at t.c: 5 and refers back to t.c:2.
    const FailRow rows[] = {
        {"bad record", "\"2 t.c\n[q ]\n", "t.c: 2: (714) bad intermediate code"},
        {"stray brace", "\"3 t.c\n}\n", "t.c: 3: (714) bad intermediate code"},
        {"truncated record", "\"2 t.c\n[v _a `i", "(714) bad intermediate code"},
        {"bad storage class", "\"2 t.c\n[v _a `i 1 Q ]\n", "t.c: 2: (267) bad storage class"},
        {"conflicting declarations", "\"2 t.c\n[v _a `i 1 E ]\n\"5\n[v _a `c 1 E ]\n",
         "t.c: 5: (1098) conflicting declarations for variable \"_a\" (t.c:2)"},
        {"register and memory parameter", "\"2 t.c\n[v _f `(v 1 E0 ]\n{\n[v _p `i 1 R2 ]\n[v _p `i 1 P2 ]\n}\n",
         "(1098) conflicting declarations for variable \"_p\""},
        {"function defined twice", "\"2 t.c\n[v _f `(v 1 E0 ]\n{\n[e ( _f .. ]\n}\n\"7\n[v _f `(v 1 E0 ]\n",
         "t.c: 7: (237) function \"_f\" redefined"},
        {"extra token", "\"2 t.c\n[v _a `i 1 E more ]\n", "(722) bad variable syntax in intermediate code"},
        {"interrupt argument of the wrong kind",
         "\"2 t.c\n[t ~ __interrupt i ]\n[t T1 __interrupt 5 ]\n[v _isr `(v ~T1 1 E0 ]\n",
         "(1318) invalid argument to attribute/specifier \"__interrupt\""},
        {"element count not constant", "\"2 t.c\n[v _a `i _n E ]\n", "(721) element count must be constant expression"},
        {"records nested too deep inside an expression", NESTED_RECORDS.c_str(), "(1121) expression error"},
        {"bit parameter", "\"2 t.c\n[v _f `(v 1 E0 ]\n{\n[v _p `b 1 P0 ]\n}\n",
         "(698) bit variables must be global or static"},
        {"bad pragma", "\"2 t.c\n[p q ]\n", "t.c: 2: (715) bad pragma \"q\""},
        {"interrupt level beyond the last", "\"2 t.c\n[p l 7 ]\n", "(1372) interrupt level cannot be greater than 2"},
        {"unknown configuration setting", "\"2 t.c\n[p x NOSUCH = 1 ]\n",
         "(1363) unknown configuration setting/register (NOSUCH = 1) used"},
    };
    for (const FailRow &row : rows) {
        TempDir d;
        write_file(d.file("t.ir1"), std::string("Version 4.0\n") + row.ir);
        auto r = run({CGZIM, "-PZIM16x100", "-A" + d.file("out.as"), d.file("t.ir1")});
        // These checks do not stop the test, so one failing row still lets the rest run; the row's
        // first text tells which one it was.
        EXPECT_EQ(r.status, 1) << row.why;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << row.why << "\n" << r.err;
    }
}

TEST(CgReaderRun, VersionAndMissingInput)
{
    TempDir d;
    write_file(d.file("old.ir1"), "Version 3.1\n[v _a `i 1 E ]\n");
    auto r = run({CGZIM, "-PZIM16x100", "-A" + d.file("out.as"), d.file("old.ir1")});
    EXPECT_EQ(r.status, 1);
    // The message must name the version that is wanted, not the 3.1 found in the file.
    EXPECT_NE(r.err.find("(718) incompatible intermediate code version; should be 4.0"), std::string::npos) << r.err;
    // The missing file stands before a good one: being able to read the second must not turn the
    // run into a success.
    r = run({CGZIM, "-PZIM16x100", "-A" + d.file("out.as"), d.file("absent.ir1"), FIXTURES + "/counter.ir1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(140) can't open intermediate file \"" + d.file("absent.ir1") + "\""), std::string::npos)
        << r.err;
}

}  // namespace
