// The directed corpus: its templates expand as written, malformed files are
// refused with their line, and every row is intermediate code that cgzim
// reads without a message.
#include <gtest/gtest.h>

#include <stdexcept>
#include <sstream>
#include <string>

#include "tests/tools/irgen/corpus.h"
#include "tests/tools/run/run.h"

using namespace irgen;

namespace {

TEST(IrgenCorpus, RowsExpandTheTemplateWithDefaultsAndLongestKeysFirst)
{
    std::vector<CorpusCase> cs = corpus_read("# a comment\n"
                                             "rows r X= RT=$T\n"
                                             "T=uc R=7\n"
                                             "T=l X=-> R=-1 SKIP=16x100\n"
                                             "end\n"
                                             "table t rows=r devices=16x100,16x200\n"
                                             "[v _r `$RT 1 E ] $X.\n"
                                             "expect _r $R\n"
                                             "end\n");
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].name, "t/r#1");
    EXPECT_EQ(cs[0].ir, "[v _r `uc 1 E ] .\n");
    EXPECT_EQ(cs[1].ir, "[v _r `l 1 E ] ->.\n");
    EXPECT_EQ(cs[1].expect, (std::vector<std::pair<std::string, int64_t>>{{"_r", -1}}));
    EXPECT_TRUE(corpus_runs_on(cs[0], "16x200"));
    EXPECT_FALSE(corpus_runs_on(cs[0], "10x20"));
    // a row's SKIP leaves out a device of the table
    EXPECT_TRUE(corpus_runs_on(cs[0], "16x100"));
    EXPECT_FALSE(corpus_runs_on(cs[1], "16x100"));
    EXPECT_TRUE(corpus_runs_on(cs[1], "16x200"));
}

TEST(IrgenCorpus, MalformedFilesNameTheirLine)
{
    const struct {
        const char *text;
        const char *message;
    } bad[] = {
        {"rows r\nT\nend\n", "corpus line 2: \"T\" is not KEY=VALUE"},
        {"rows r\nT=1\nend\ntable t rows=r\nx\n", "corpus line 5: table t has no end"},
        {"table t rows=q\nend\n", "corpus line 2: no rows named q"},
        {"rows r\nT=1\nend\ntable t rows=r\n$T $Q\nend\n", "corpus line 6: t/r#1 leaves a $KEY unexpanded"},
        {"rows r\nR=x\nend\ntable t rows=r\nexpect _r $R\nend\n", "corpus line 6: expected value \"x\" of t/r#1 is not a number"},
        {"something\n", "corpus line 1: expected \"rows\" or \"table\""},
    };
    for (const auto &b : bad) {
        try {
            corpus_read(b.text);
            ADD_FAILURE() << b.text;
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), b.message);
        }
    }
}

TEST(IrgenCorpus, CgzimReadsEveryRow)
{
    std::vector<CorpusCase> cs = corpus_read(wextest::read_file(IRGEN_CORPUS));
    ASSERT_FALSE(cs.empty());
    const std::vector<std::string> all = {"10x20", "12x50", "12x60", "16x100", "16x200", "16x300"};
    const std::string cgzim = std::string(WEX_STAGE_BIN) + "/cgzim";
    wextest::TempDir dir;
    // each row once, on the devices of its table in turn
    for (size_t i = 0; i < cs.size(); i++) {
        const std::vector<std::string> &devs = cs[i].devices.empty() ? all : cs[i].devices;
        const std::string &d = devs[i % devs.size()];
        wextest::write_file(dir.file("row.ir1"), cs[i].ir);
        auto r = wextest::run({cgzim, "-PZIM" + d, "-A" + dir.file("out.as"), dir.file("row.ir1")});
        EXPECT_TRUE(r.status == 0 || wextest::only_uncovered(r.err + r.out))
            << cs[i].name << " on " << d << ": " << r.err;
        // The optimiser may warn about a row's constructs; anything else is
        // a fault.
        // Statements the code rules do not cover yet are the differential
        // run's business, not a reading fault.
        std::istringstream lines(wextest::without_uncovered(r.err + r.out));
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.size() > 10 && line.compare(line.size() - 10, 10, " (warning)") == 0)
                << cs[i].name << " on " << d << ": " << line;
    }
}

}  // namespace
