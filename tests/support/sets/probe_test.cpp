#include <gtest/gtest.h>

#include <string>

#include "tests/tools/run/run.h"

using wextest::run;

namespace {
std::string probe(const char *flavour) { return std::string(WEX_TEST_BIN_DIR) + "/wex-probe-" + flavour; }
}  // namespace

// A failed container check writes the module, the line and the condition to
// standard error and aborts.
TEST(SetsProbe, FailedChecksAbortWithReport)
{
    struct Case {
        const char *flavour;
        std::vector<std::string> args;
        const char *report;
    } cases[] = {
        {"cg", {"bitset-add", "127", "128"}, "support/bitset:"},
        {"asm", {"bitset-add", "63", "64"}, "support/bitset:"},
        {"cg", {"numset-add", "0", "18446744073709551615"}, "support/numset:"},
        {"cg", {"ptrset-hasnext"}, "support/ptrset:"},
        {"cg", {"matrix-get"}, "support/matrix:"},
    };
    const char *conditions[] = {"bitset_canContain(mp)", "bitset_canContain(mp)", "numset_canContain(n)",
                                "sp->table == NULL || sp->iterator != NULL", "n == m->dimensions"};
    int i = 0;
    for (const Case &c : cases) {
        std::vector<std::string> argv{probe(c.flavour)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run(argv);
        EXPECT_EQ(r.status, 128 + 6) << c.args[0];
        EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string("assertion failed: ") + conditions[i]), std::string::npos) << r.err;
        i++;
    }
}

// Members between the assembler's bit-set limit and 128 go to the pointer
// part instead of failing the bit set's capacity check.
TEST(SetsProbe, AssemblerSetsTakeNumbersAboveItsBitSet)
{
    auto r = run({probe("asm"), "set-add", "100", "64", "3", "63", "127"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3\n63\n64\n100\n127\n");
    auto b = run({probe("asm"), "bitset-add", "63", "0"});
    EXPECT_EQ(b.out, "0\n63\n");
}

TEST(SetsProbe, TrackedSkipListTraceAndMasterList)
{
    auto r = run({probe("cg"), "skiplist-trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("SKIPLIST @ probe.c:7 (#1) clashed 1 times inserting ("), std::string::npos) << r.err;
    size_t head = r.err.find("# Skiplist Master List:\n# ptr    file:line    max_usage    clashes/inserts    "
                             "max_chain    voidcmp    voidhash    alive\n");
    ASSERT_NE(head, std::string::npos) << r.err;
    // The list with clashes comes first; the destroyed list is still listed.
    size_t first = r.err.find("    probe.c:7    2    1/2    2    n    n    n\n");
    size_t second = r.err.find("    probe.c:9    0    0/0    0    Y    Y    Y\n");
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_NE(second, std::string::npos) << r.err;
    EXPECT_LT(first, second);

    // Drivers hold no skip lists and write no master list.
    auto d = run({probe("drv"), "skiplist-trace"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err.find("Master List"), std::string::npos) << d.err;
}
