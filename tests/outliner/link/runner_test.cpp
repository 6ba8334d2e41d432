// Child runs: both streams captured whole whatever order the child writes
// them in, arguments passed unchanged, and every way a child can fail.
#include "outliner/PAException.h"
#include "outliner/PARunner.h"

#include <gtest/gtest.h>

#include <chrono>

using pa::PARunner;

namespace {

struct Captured {
    int status;
    std::vector<char> out, err;
};

Captured runChild(const std::vector<std::string> &args, int stderrWait = PARunner::kStderrWaitSeconds)
{
    PARunner runner;
    runner.stderrWaitSeconds = stderrWait;
    Captured c;
    c.status = runner.Run(args, c.out, c.err);
    return c;
}

// Joins function and message, so one comparison checks both where a run failed and why; a run that
// throws nothing gives "no failure".
std::string failureOf(const std::vector<std::string> &args, int stderrWait = PARunner::kStderrWaitSeconds)
{
    try {
        runChild(args, stderrWait);
    } catch (const pa::PAException &e) {
        return e.function() + ": " + e.what();
    }
    return "no failure";
}

}  // namespace

TEST(PARunner, SilentChildGivesOneNulEach)
{
    const Captured c = runChild({"true"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, std::vector<char>{'\0'});
    EXPECT_EQ(c.err, std::vector<char>{'\0'});
}

TEST(PARunner, MegabyteOnStderrBeforeStdoutDoesNotBlock)
{
    // The megabyte exceeds a default Linux pipe buffer of 64 KiB, so a parent that read stdout to
    // its end first would leave both processes waiting for each other.
    const Captured c = runChild(
        {"sh", "-c", "head -c 1048576 /dev/zero | tr '\\0' x >&2; printf 'out\\r\\nend'; exit 3"});
    EXPECT_EQ(c.status, 3);
    EXPECT_EQ(PARunner::text(c.out), "out\nend");
    const std::string err = PARunner::text(c.err);
    EXPECT_EQ(err.size(), 1048576u);
    EXPECT_EQ(err.find_first_not_of('x'), std::string::npos);
}

TEST(PARunner, ArgumentsArriveUnchanged)
{
    // printf reuses its format for each remaining argument, so each gets its own brackets and the
    // empty one shows as [].
    const Captured c = runChild({"printf", "[%s]", "a b", "\"quoted\"", "", "tab\there"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(PARunner::text(c.out), "[a b][\"quoted\"][][tab\there]");
}

TEST(PARunner, Failures)
{
    EXPECT_EQ(failureOf({"/nonexistent/pa-no-such-program"}),
              "SpawnChildProcess: _spawnvp() failed, child process not started");
    EXPECT_EQ(failureOf({}), "SpawnChildProcess: _spawnvp() failed, child process not started");
    // The tool's own output still works after a failed start.
    EXPECT_EQ(PARunner::text(runChild({"echo", "still"}).out), "still\n");
}

TEST(PARunner, SignalledChildIsAFailure)
{
    // $$ is the shell's own process id, so the shell itself dies of the signal; the result is a
    // status, 137 here and 139 below, not an exception.
    EXPECT_EQ(runChild({"sh", "-c", "kill -KILL $$"}).status, 128 + 9);
    EXPECT_EQ(runChild({"sh", "-c", "kill -SEGV $$"}).status, 128 + 11);
}

TEST(PARunner, StderrHeldOpenPastTheLimitDoesNotHang)
{
    // A grandchild keeps standard error open after standard output ended.
    const auto start = std::chrono::steady_clock::now();
    // The background sleep redirects only its stdout, so it holds the inherited stderr for five
    // seconds while the limit is one.
    EXPECT_EQ(failureOf({"sh", "-c", "(sleep 5 >/dev/null &); exit 0"}, 1),
              "Read: Reading stderr of child process failed");
    // Four seconds lies between the limit and the sleep, so waiting for the grandchild would show
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}
