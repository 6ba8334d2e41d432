// The encoder's diagnostics as a user meets them: aszim18 run on a source,
// numbered messages on standard error, the exit status, and the object file
// written all the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/run/run.h"

namespace {

const std::string ASM = std::string(WEX_STAGE_BIN) + "/aszim18";

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct EncoderMessages : ::testing::Test {
    wextest::TempDir dir;
    wextest::RunResult as(const std::string &source, std::vector<std::string> options)
    {
        wextest::write_file(dir.file("t.as"), source);
        wextest::RunOptions opts;
        opts.cwd = dir.path();
        opts.unsetenv = {"KVT_ERR_FORMAT", "KVT_WARN_FORMAT", "KVT_MSG_FORMAT"};
        options.insert(options.begin(), ASM);
        options.push_back("t.as");
        return wextest::run(options, opts);
    }
};

TEST_F(EncoderMessages, BadOperandsAreReportedAtTheirLines)
{
    struct bad {
        const char *source;
        std::vector<std::string> options;
        const char *message;      // one line of standard error
        int status;
    } cases[] = {
        // a branch to another psect cannot be relative
        {"\tpsect one,class=CODE\n\tbra far\n\tpsect two,class=CODE\nfar:\tnop\n", {"-mcpu=18x400"},
         "t.as: 2: (1223) relative branch/call offset out of range (error)", 1},
        // the short conditional form is checked too, not cut to eight bits
        {"\tbz L\n\tds 400\nL:\tnop\n", {"-mcpu=18x400", "-no_trans"},
         "t.as: 1: (1223) relative branch/call offset out of range (error)", 1},
        {"\tbz L ;#\n\tds 400\nL:\tnop\n", {"-mcpu=18x400"},
         "(1223) relative branch/call offset out of range (error)", 1},
        {"\tbra L\n\tds 2100\nL:\tnop\n", {"-mcpu=18x400"},
         "t.as: 1: (1223) relative branch/call offset out of range (error)", 1},
        {"\tnop\n\tbcf 0x20,8,c\n", {"-mcpu=18x400"}, "t.as: 2: (842) bad bit number (error)", 1},
        {"\taddfsr 1,64\n", {"-mcpu=18x500"},
         "t.as: 1: (1339) operand must be a 6-bit wide unsigned value (error)", 1},
        {"\tpushl 256\n", {"-mcpu=18x400", "--xinst"},
         "t.as: 1: (1339) operand must be a 8-bit wide unsigned value (error)", 1},
        {"\taddwf [0x60],f\n", {"-mcpu=18x400", "--xinst"}, "t.as: 1: (2065) offset out of range (error)", 1},
        {"\tbra 3f\n", {"-mcpu=18x400"}, "t.as: 1: (803) undefined temporary label (error)", 1},
        {"\tnop\n\tmessg \"half way\"\n", {"-mcpu=18x400"}, "t.as: 2: half way", 0},
        {"\terror \"stop here\"\n", {"-mcpu=18x400"}, "t.as: 1: (2067) stop here (error)", 1},
        // data: 256 does not fit a byte; -1 does, silently
        {"\tdb -1\n\tdb 256\n", {"-mcpu=18x400"},
         "t.as: 2: (1352) truncation of operand value (0x100) to 8 bits (warning)", 0},
    };
    for (const bad &c : cases) {
        SCOPED_TRACE(c.source);
        auto r = as(c.source, c.options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(count(r.err, c.message), 1u) << r.err;
        EXPECT_TRUE(wextest::file_exists(dir.file("t.obj")));
    }
}

TEST_F(EncoderMessages, EveryBadStatementIsReportedInOneRun)
{
    auto r = as("\tbcf 0x20,9,c\n\tbsf 0x20,8,c\n\tbra 5b\n\tnop\n", {"-mcpu=18x400"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.err, "(842)"), 2u) << r.err;
    EXPECT_EQ(count(r.err, "(803)"), 1u) << r.err;
}

}  // namespace

namespace {

// The object file carries the same relaxed forms as the listing: a branch
// over 300 bytes (skip + BRA) and one over 3000 (skip + GOTO), each TEXT
// record at its position.
TEST_F(EncoderMessages, ObjectHoldsTheRelaxedForms)
{
    auto r = as("\tbz L1\n\tds 300\nL1:\tbc L2\n\tds 3000\nL2:\tnop\n", {"-mcpu=18x400"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto dump = wextest::run({std::string(WEX_TEST_BIN_DIR) + "/wex-objdump", dir.file("t.obj")});
    ASSERT_EQ(dump.status, 0) << dump.err;
    for (const char *text : {"TEXT pos=0x0 psect=\"\" data=[01 e1 96 d0]",
                             "TEXT pos=0x130 psect=\"\" data=[02 e3 77 ef 06 f0]",
                             "TEXT pos=0xcee psect=\"\" data=[00 f0]"})
        EXPECT_NE(dump.out.find(text), std::string::npos) << text << "\n" << dump.out;
}

}  // namespace
