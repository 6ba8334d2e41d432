// The differential run end to end, with a stand-in for cgzim (the real one
// does not write code yet): agreeing and differing globals of the corpus,
// and a failing generated program reduced to a small reproduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/tools/irgen/irgen.h"
#include "tests/tools/run/run.h"

namespace {

const std::string DIFFTEST = std::string(WEX_TEST_BIN_DIR) + "/wex-difftest";
const std::string FAKE = std::string(WEX_TEST_BIN_DIR) + "/irgen-fake-cgzim";
const std::string ZIMRUN = std::string(WEX_TEST_BIN_DIR) + "/zimrun";

wextest::RunResult difftest(const wextest::TempDir &d, std::vector<std::string> more)
{
    std::vector<std::string> args = {DIFFTEST, "--cgzim", FAKE, "--zimrun", ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR,
                                     "-p", "16x100", "--work", d.path()};
    args.insert(args.end(), more.begin(), more.end());
    return wextest::run(args);
}

size_t statements(const std::string &ir)
{
    size_t n = 0;
    for (size_t at = ir.find("\n[e "); at != std::string::npos; at = ir.find("\n[e ", at + 1))
        n++;
    return n;
}

// A warning of cgzim is no failure; a differing global is.
TEST(IrgenDifftest, CorpusRowsAgreeOrNameTheFirstDifferingGlobal)
{
    wextest::TempDir d;
    wextest::write_file(d.file("c.txt"), "rows r\nV=44 R=44\nV=44 R=301\nend\n"
                                         "table t rows=r devices=16x100\nVersion 4.0\n[v _q `uc 1 E ]\n[v _r `uc 1 E ]\n"
                                         "[v _main `(v 1 E0 ]\n{\n[f ]\n[e = _q -> 1 `uc ]\n[e = _r -> $V `uc ]\n}\n"
                                         "expect _q 1\nexpect _r $R\nend\n");
    auto r = difftest(d, {"--corpus", d.file("c.txt")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out.rfind("FAIL corpus t/r#2 device=16x100: _r expected 2d, got 2c\n"
                          "corpus on 16x100: 1 of 2 rows pass; ",
                          0),
              0u)
        << r.out;
    // the totals count the passing row's words and cycles, which are not 0
    EXPECT_EQ(r.out.find(" 0 program words"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" 0 cycles"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" cycles in all (passing rows)\n2 programs, 1 failures\n"), std::string::npos) << r.out;
    EXPECT_TRUE(wextest::file_exists(d.file("16x100-t-r-2.ir1")));

    // on two devices each row runs twice, spread over them once; the time
    // limit stops the run
    std::string both = wextest::read_file(d.file("c.txt"));
    both.replace(both.find("devices=16x100"), 14, "devices=16x100,16x200");
    wextest::write_file(d.file("c2.txt"), both);
    r = difftest(d, {"-p", "16x200", "--corpus", d.file("c2.txt")});
    EXPECT_NE(r.out.find("4 programs, "), std::string::npos) << r.out;
    r = difftest(d, {"-p", "16x200", "--corpus", d.file("c2.txt"), "--spread"});
    EXPECT_NE(r.out.find("2 programs, "), std::string::npos) << r.out;
    // rows left out by name, or sampled
    r = difftest(d, {"--corpus", d.file("c.txt"), "--except", "t/r#2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n1 programs, 0 failures\n"), std::string::npos) << r.out;
    r = difftest(d, {"--corpus", d.file("c.txt"), "--sample", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    r = difftest(d, {"--corpus", d.file("c.txt"), "--time-limit", "0.000001"});
    EXPECT_EQ(r.out, "0 programs, 0 failures (stopped at the time limit)\n");
}

TEST(IrgenDifftest, AFailingProgramIsReducedAndKept)
{
    // the first seed whose program divides with "/="
    uint64_t seed = 1;
    std::string whole;
    for (; seed < 100; seed++) {
        whole = irgen::write_ir(irgen::generate(seed, "16x100"));
        if (whole.find(" =/ ") != std::string::npos)
            break;
    }
    ASSERT_LT(seed, 100u);
    wextest::TempDir d;
    std::string s = std::to_string(seed);
    auto r = difftest(d, {"--seeds", s + "-" + s});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out.rfind("FAIL seed=" + s + " device=16x100: cgzim status 1: prog.c: 1: (714) bad intermediate code", 0),
              0u)
        << r.out;
    std::string small = wextest::read_file(d.file("16x100-" + s + ".ir1"));
    EXPECT_NE(small.find(" =/ "), std::string::npos);
    EXPECT_LT(statements(small) * 3, statements(whole)) << small;
    EXPECT_TRUE(wextest::file_exists(d.file("16x100-" + s + ".c")));
    EXPECT_TRUE(wextest::file_exists(d.file("16x100-" + s + ".expect")));
}

TEST(IrgenDifftest, BadCommandLines)
{
    wextest::TempDir d;
    EXPECT_EQ(wextest::run({DIFFTEST, "--zimrun", ZIMRUN}).status, 2);
    EXPECT_EQ(difftest(d, {"--seeds", "5-1"}).status, 2);
    EXPECT_EQ(difftest(d, {"-p", "18x400"}).status, 2);
    for (const char *bad : {"1-2-3", "x", "3,", ",3", "-1", "1-"})
        EXPECT_EQ(difftest(d, {"--seeds", bad}).status, 2) << bad;
    EXPECT_EQ(difftest(d, {"--sample", "0"}).status, 2);
}

// A seed list runs its seeds in order, and only those.
TEST(IrgenDifftest, SeedListsAndRanges)
{
    wextest::TempDir d;
    auto r = difftest(d, {"--seeds", "7,2-3", "--no-reduce"});
    std::string order;
    for (size_t at = r.out.find("seed="); at != std::string::npos; at = r.out.find("seed=", at + 1))
        order += r.out.substr(at + 5, r.out.find(' ', at) - at - 5) + " ";
    EXPECT_EQ(order, "7 2 3 ") << r.out;
    EXPECT_NE(r.out.find("3 programs, 3 failures"), std::string::npos) << r.out;
}

// The work directory is made when missing; one that cannot be made stops
// the run before any program instead of failing each one.
TEST(IrgenDifftest, WorkDirectoryIsMadeOrRefused)
{
    wextest::TempDir d;
    wextest::write_file(d.file("c.txt"), "rows r\nV=44\nend\n"
                                         "table t rows=r devices=16x100\nVersion 4.0\n[v _q `uc 1 E ]\n"
                                         "[v _main `(v 1 E0 ]\n{\n[f ]\n[e = _q -> $V `uc ]\n}\n"
                                         "expect _q 43\nend\n");
    auto r = difftest(d, {"--corpus", d.file("c.txt"), "--work", d.file("new/deeper")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(wextest::file_exists(d.file("new/deeper/16x100-t-r-1.ir1"))) << r.out << r.err;

    wextest::write_file(d.file("plain"), "");
    r = difftest(d, {"--corpus", d.file("c.txt"), "--work", d.file("plain/sub")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot make the work directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

}  // namespace
