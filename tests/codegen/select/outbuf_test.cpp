// Output line buffer: joins and flushes, suppression, long lines, direct
// text between lines and write failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "codegen/select/outbuf.h"
#include "support/alert.h"

namespace {

// Checks the output line buffer by capturing stdout and comparing the exact text that reaches it.
// A test appends through the out_ functions and then calls written(), which flushes, takes the
// captured text and starts a new capture, so the next call returns only what came later. Text
// whose line is still open stays in the buffer, and that buffer outlives a test, so TearDown ends
// the line while the capture is still active. suppress_output is global too and is cleared before
// and after each fixture test.
struct LineBuffer : ::testing::Test {
    void SetUp() override
    {
        suppress_output = 0;
        testing::internal::CaptureStdout();
    }
    std::string written()
    {
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return out;
    }
    void TearDown() override
    {
        out_newline();   // leave the buffer empty for the next test
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        suppress_output = 0;
    }
};

TEST_F(LineBuffer, CarriageReturnJoinsLinesUntilTheNextLineEnd)
{
    out_printf("\tmovlw\t%d\r", 5);
    // The carriage return ended the line in the buffer but held back its write; the next line feed
    // releases both lines in order.
    EXPECT_EQ(written(), "");
    out_printf("\tmovwf\t%s\n", "x");
    EXPECT_EQ(written(), "\tmovlw\t5\n\tmovwf\tx\n");

    // a line end inside a format writes at that point and keeps the rest
    out_printf("a\nb");
    EXPECT_EQ(written(), "a\n");
    out_putc('c');
    out_newline();
    EXPECT_EQ(written(), "bc\n");
}

TEST_F(LineBuffer, SuppressedOutputCollectsNothing)
{
    out_printf("kept");
    suppress_output = 1;
    out_printf("lost %d\n", 1);
    out_putc('x');
    out_newline();
    out_direct("lost too\n");
    suppress_output = 0;
    // "kept" was appended before suppression began, so it is still pending and not lost.
    EXPECT_EQ(written(), "");
    out_newline();
    EXPECT_EQ(written(), "kept\n");
}

TEST_F(LineBuffer, LongLinesAreNeverCut)
{
    std::string name(10000, 'n');
    out_printf("\tcall\t_%s\n", name.c_str());
    EXPECT_EQ(written(), "\tcall\t_" + name + "\n");
    // growth across many small appends
    for (int i = 0; i < 700; i++)
        out_putc('a' + i % 26);
    out_newline();
    std::string line = written();
    // 700 letters and the line end make 701.
    EXPECT_EQ(line.size(), 701u);
    EXPECT_EQ(line.substr(0, 3), "abc");
}

TEST_F(LineBuffer, DirectTextComesAfterJoinedLines)
{
    out_printf("first\r");
    out_printf("open");
    out_direct("\tdirect %d\n", 7);
    // The direct text first pushes out the finished "first" line, while "open", which has no end
    // yet, stays behind it.
    EXPECT_EQ(written(), "first\n\tdirect 7\n");
    out_newline();
    EXPECT_EQ(written(), "open\n");
}

TEST_F(LineBuffer, RawTextGoesAheadOfJoinedLines)
{
    out_printf("first\r");
    out_raw("\tpsect\ttext%d\n", 1);
    EXPECT_EQ(written(), "\tpsect\ttext1\n");
    out_printf("second\n");
    EXPECT_EQ(written(), "first\nsecond\n");
}

TEST(LineBufferDeath, FailedWriteIsFatal)
{
    // The threadsafe style runs the child as a fresh process, so replacing stdout there leaves the
    // parent's stream alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!std::freopen("/dev/full", "w", stdout))
                std::_Exit(3);
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            out_printf("\tnop\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "can't write output file");
}

}    // namespace
