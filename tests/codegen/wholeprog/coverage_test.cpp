// Code coverage through cgzim: the code generator runs from a private
// installation tree whose binary directory holds the stand-in of the
// coverage tool (or not), so the tool is found where an installation keeps it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// <dir>/wex8/v2.29/bin/cgzim with the suite's device data beside it.
class Install {
public:
    explicit Install(bool with_tool)
    {
        // Comes first: it also makes wex8/v2.29, the directory in which the zim link below is
        // created.
        fs::create_directories(bin());
        // A copy or hard link, not a symbolic link, so that the program's own path lies inside
        // this tree and not in the build directory.
        copy(std::string(WEX_STAGE_BIN) + "/cgzim", cgzim());
        fs::create_directory_symlink(std::string(WEX_STAGE_VERSION_DIR) + "/zim", dir_.file("wex8/v2.29/zim"));
        // Without the tool the tree is otherwise complete, so a failing run can be put down to the
        // tool alone.
        if (with_tool)
            copy(std::string(WEX_TEST_BIN_DIR) + "/wex-ccov-standin", tool());
    }
    std::string bin() const { return dir_.file("wex8/v2.29/bin"); }
    std::string cgzim() const { return bin() + "/cgzim"; }
    std::string tool() const { return bin() + "/wex-ccov"; }
    std::string file(const std::string &name) const { return dir_.file(name); }

private:
    // Tries a hard link first, which costs no copying. It fails across file systems, for example;
    // the error code overload then reports this without throwing, and the file is copied instead.
    static void copy(const std::string &from, const std::string &to)
    {
        std::error_code ec;
        fs::create_hard_link(from, to, ec);
        if (ec)
            fs::copy_file(from, to);
    }
    // Every path the methods above return lies below this directory. As a member it is built
    // before the constructor body runs, so bin() can already be used there.
    TempDir dir_;
};

// What one run leaves behind. The text in as is empty when no output file was written, so a test
// that expects a failure needs no special case.
struct Output {
    int status;
    std::string err;
    std::string as;
};

Output compile(const Install &in, const std::string &ir, std::map<std::string, std::string> env = {})
{
    // Puts the version line and a source line marker in front, so that the tests pass only
    // definitions and statements.
    write_file(in.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
    RunOptions opt;
    opt.setenv = std::move(env);
    for (const char *name : {"WEX_CCOV_COPY", "WEX_CCOV_STATUS", "WEX_CCOV_ANSWER"})
        if (!opt.setenv.count(name))
            opt.unsetenv.push_back(name);
    auto r = run({in.cgzim(), "-PZIM16x100", "--codecov=ram", "-A" + in.file("out.as"), in.file("prog.ir1")}, opt);
    return {r.status, r.err, wextest::file_exists(in.file("out.as")) ? read_file(in.file("out.as")) : ""};
}

// The smallest program the tests need: one function whose body is a single label.
const std::string MAIN_ONLY = "[v _main `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n";

TEST(Coverage, AMissingToolIsFatal)
{
    Install in(false);
    Output o = compile(in, MAIN_ONLY);
    EXPECT_EQ(o.status, 1);
    // The message must give the full path inside the private tree, which shows where the tool was
    // looked for.
    EXPECT_NE(o.err.find("(2045) could not find executable \"" + in.tool() + "\""), std::string::npos) << o.err;
}

TEST(Coverage, TheToolsFailureStatusIsPassedThrough)
{
    Install in(true);
    Output o = compile(in, MAIN_ONLY, {{"WEX_CCOV_STATUS", "3"}});
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.err.find("error (3)  executing " + in.tool()), std::string::npos) << o.err;
}

// g is tested once: both arms meet again at the return.
const std::string BRANCHES = "[v _g `uc 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e $ == _g -> 0 `uc 2 ]\n"
                             "[e = _g -> 1 `uc ]\n[e $U 3 ]\n[e :U 2 ]\n[e = _g -> 2 `uc ]\n[e :U 3 ]\n"
                             "[e :U 1 ]\n}\n";

TEST(Coverage, GraphsGoOutProbesComeBackAndTheTableFollowsTheCode)
{
    Install in(true);
    Output o = compile(in, BRANCHES, {{"WEX_CCOV_COPY", in.file("graph.xml")}});
    // An ASSERT, since the graph and the assembler text read below mean nothing after a failed
    // run.
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string xml = read_file(in.file("graph.xml"));
    EXPECT_NE(xml.find("<fn name=\"_main\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<bb type=\"entry\">\n      <idx>0</idx>\n      <succs>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<bb type=\"exit\">"), std::string::npos) << xml;
    // Every block is labelled at both ends; the first start is the function.
    EXPECT_NE(o.as.find("__ccov1_start_blk0 equ _main\n"), std::string::npos) << o.as;
    EXPECT_NE(o.as.find("global __ccov1_end_blk0\n"), std::string::npos) << o.as;
    // The table comes after the code, its fixed header first.
    const size_t code = o.as.rfind("\tsignat\t_main,");
    // rfind above takes the last signat line of _main, so the header found here must lie behind
    // the function's final mention.
    const size_t header = o.as.find(";\n; Code-coverage Info Header\n;\n");
    ASSERT_NE(header, std::string::npos) << o.as;
    EXPECT_GT(header, code);
    // The search starts at the header. SIZE 16 counts the fields listed here, itself included:
    // four single bytes and three words of four bytes, 4 + 12.
    EXPECT_NE(o.as.find("\tdb  16 ; SIZE\n\tddw 1  ; VERSION\n\tdb  1  ; POINTSIZE\n\tdb  8  ; UNITSIZE\n"
                        "\tdb  1  ; FLAGS=SET\n\tddw 0  ; Reserved\n\tddw 0  ; Reserved\n;\n; Code-coverage Info\n",
                        header),
              std::string::npos)
        << o.as;
    // The probe's symbol is a bit address: dividing by 8 gives the byte and the low three bits the
    // position in it. Bit address 259, for example, is byte 32, bit 3.
    EXPECT_NE(o.as.find("\t; Function: main, coverage: 0\n\tddw 0 \t; CC_ADDR_SPACE=Data\n"
                        "\tddw (__ccovbit1_0)/8 \t; CC_ADDR\n\tddw 1 \t; NUM_POINTS\n"
                        "\tddw (__ccovbit1_0)&7 \t; OFFSET\n\tddw 0 \t; Reserved\n\tddw 1 \t; RANGE_SPACE=Program\n"
                        "\tddw 1 \t; NUM_RANGES\n\tddw __ccov1_start_blk0 \t; block 0 START_ADDR\n"
                        "\tddw __ccov1_end_blk0 \t; block 0 END_ADDR\n"),
              std::string::npos)
        << o.as;
}

// f has blocks 0, 1, 3, 4 ... 13 and f1 blocks 0, 1, 3: "f1" with 3 and "f"
// with 13 print alike, yet each probe gets its own bit.
TEST(Coverage, EveryFunctionAndBlockGetsItsOwnBit)
{
    std::string f;
    // Each round tests g, may skip one assignment and meets again at its own label, 10 to 15. Six
    // rounds in a row take the block numbers of f up to 13.
    for (int i = 0; i < 6; i++)
        f += "[e $ == _g -> " + std::to_string(i) + " `uc " + std::to_string(10 + i) + " ]\n[e = _g -> " +
             std::to_string(i + 1) + " `uc ]\n[e :U " + std::to_string(10 + i) + " ]\n";
    // main calls both functions, so f and f1 are each reached from the program's entry.
    const std::string ir = "[v _g `uc 1 E ]\n[v _f `(v 1 E0 ]\n{\n" + f + "[e :U 1 ]\n}\n" +
                           "[v _f1 `(v 1 E0 ]\n{\n[e $ == _g -> 0 `uc 2 ]\n[e = _g -> 1 `uc ]\n[e :U 2 ]\n"
                           "[e :U 1 ]\n}\n[v _main `(v 1 E0 ]\n{\n[e ( _f .. ]\n[e ( _f1 .. ]\n[e :U 1 ]\n}\n";
    Install in(true);
    // Repeats, unknown functions and blocks, and foreign elements are passed over.
    write_file(in.file("answer.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wexcov>\n"
                                      "<fn name=\"_f\"><probe>13</probe><probe>13 1</probe><probe>0 1 1 99</probe>"
                                      "<probe>x</probe></fn>\n<fn name=\"_f1\"><probe>3</probe></fn>\n"
                                      "<fn name=\"_none\"><probe>0</probe></fn><other/>\n</wexcov>\n");
    Output o = compile(in, ir, {{"WEX_CCOV_ANSWER", in.file("answer.xml")}, {"WEX_CCOV_COPY", in.file("g.xml")}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string xml = read_file(in.file("g.xml"));
    // If f had no block 13, the answer's probe for it would be passed over as unknown and the test
    // would miss its point.
    ASSERT_NE(xml.find("<idx>13</idx>"), std::string::npos) << xml;
    // Instrumentation order: f's blocks 0 and 13, then f1's block 3.
    EXPECT_NE(o.as.find("\t; Function: f, coverage: 0,1\n\tddw 0 \t; CC_ADDR_SPACE=Data\n"
                        "\tddw (__ccovbit1_0)/8"),
              std::string::npos)
        << o.as;
    // The answer lists 13 before 0, yet block 0 gets number 1 and block 13 number 2: numbers
    // follow the code, not the answer.
    EXPECT_NE(o.as.find("\t; Function: f, coverage: 13\n\tddw 0 \t; CC_ADDR_SPACE=Data\n"
                        "\tddw (__ccovbit2_13)/8"),
              std::string::npos)
        << o.as;
    // The running number keeps the names apart: __ccovbit2_13 and __ccovbit3_3 differ even though
    // function and block both read "f13" when joined.
    EXPECT_NE(o.as.find("\t; Function: f1, coverage: 3\n\tddw 0 \t; CC_ADDR_SPACE=Data\n"
                        "\tddw (__ccovbit3_3)/8"),
              std::string::npos)
        << o.as;
    // The second probe for block 13 must neither add block 1 to the first one's list nor, as the
    // next check shows, take a fourth bit.
    EXPECT_EQ(o.as.find("coverage: 13,1"), std::string::npos) << o.as;
    EXPECT_EQ(o.as.find("__ccovbit4"), std::string::npos) << o.as;
}

}    // namespace
