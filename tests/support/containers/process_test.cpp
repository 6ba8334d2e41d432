// Behaviour that ends the process, seen from outside through the probe.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/run/run.h"

namespace {

// Runs the probe program as a child process, so an abort or exit there comes back as a status and
// the test process lives on. args is taken by value because the program path is put in front of
// it.
wextest::RunResult probe(std::vector<std::string> args, const wextest::RunOptions &opt = {})
{
    args.insert(args.begin(), std::string(WEX_TEST_BIN_DIR) + "/wex-probe-cg");
    return wextest::run(args, opt);
}

// Splits at line feeds and drops whatever follows the last one: "a\nb\n" gives two lines, "a\nb"
// only one. Output that ends without a line feed therefore comes up one line short.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1)
        lines.push_back(text.substr(p, q - p));
    return lines;
}

}  // namespace

TEST(ContainerChecks, FailedPreconditionReportsAndAborts)
{
    // Each row holds a probe command that breaks one precondition, the source file the report must
    // name and the condition text it must quote. Rewording a checked condition in the library
    // means changing its row here.
    const struct { std::vector<std::string> args; const char *where, *cond; } cases[] = {
        {{"vec-check", "null-append"}, "support/vector:", "p != NULL"},
        {{"vec-check", "iter-unbegun"}, "support/vector:", "p->iterator != NULL"},
        {{"vec-check", "end-null-more"}, "support/vector:", "more == 0"},
        {{"vec-check", "append-all-null"}, "support/vector:", "n != NULL"},
        {{"vec-check", "destroyed"}, "support/vector:", "is_alive(p)"},
        {{"hash-check", "size-zero"}, "support/hash:", "size != 0"},
        {{"hash-check", "destroyed"}, "support/hash:", "is_alive(h)"},
        {{"freecache-check", "size-zero"}, "support/freecache:", "obj_size != 0"},
        {{"freecache-check", "max-zero"}, "support/freecache:", "max_objs != 0"},
        {{"freecache-check", "size-small"}, "support/freecache:", "obj_size >= sizeof (void*)"},
        {{"freecache-check", "free-null"}, "support/freecache:", "obj != NULL"},
    };
    for (const auto &c : cases) {
        auto r = probe(c.args);
        EXPECT_EQ(r.status, 128 + 6) << c.cond;   // SIGABRT
        // The match ends at the colon after the file, so edits that shift lines in the library
        // don't disturb it.
        EXPECT_NE(r.err.find(std::string("wex-probe-cg: ") + c.where), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cond), std::string::npos) << r.err;
    }
}

TEST(MemAlloc, ExhaustionIsFatal296)
{
    wextest::RunOptions opt;
    // Let the sanitizer's allocator report failure as the host's would.
    opt.setenv["ASAN_OPTIONS"] = "allocator_may_return_null=1:detect_leaks=0";
    // The size is 2^63 - 65536 bytes, more than a 64-bit address space can supply, so the request
    // fails on hosts of different memory size alike. The expected end is an ordinary exit with
    // status 1, unlike the abort status 134 of the precondition checks.
    auto r = probe({"mem-alloc", "0x7fffffffffff0000"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("(296) out of memory"), std::string::npos) << r.err;

    // A request for 0 bytes must not be mistaken for exhaustion.
    auto ok = probe({"mem-alloc", "0"}, opt);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "ok\n");
}

TEST(Tracking, VectorMasterList)
{
    auto r = probe({"vec-dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Living records by capacity (largest first), then file; the destroyed
    // one only counts in the summary; sites newest first, then the total.
    std::vector<std::string> lines = lines_of(r.err);
    // Two headings, three living records, the summary heading, two lines left unchecked, three
    // sites and the total make 12. ASSERT is used because the indexing below relies on that count.
    ASSERT_EQ(lines.size(), 12u) << r.err;
    EXPECT_EQ(lines[0], "# Living Vector Master List:");
    EXPECT_EQ(lines[1], "# ptr    file:line    max_count/capacity    alive");
    // The address at the start of each record differs between runs, so only its "0x" prefix and
    // the text after it are compared.
    const char *living[] = {"    a.c:10    11/20    Y", "    c.c:30    11/20    Y", "    b.c:20    1/3    Y"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(lines[2 + i].rfind("# 0x", 0), 0u) << lines[2 + i];
        EXPECT_NE(lines[2 + i].find(living[i]), std::string::npos) << lines[2 + i];
    }
    EXPECT_EQ(lines[5], "# Vector Master List Summary:");
    // Rebuilds a summary row with the exact column widths, so spacing is part of the check. The
    // three sums are living, destroyed and both together, each as number of vectors / total
    // capacity.
    auto row = [](const char *file, int line, const char *sums) {
        char b[256];
        snprintf(b, sizeof b, "# %35s:%-5d                        %s", file, line, sums);
        return std::string(b);
    };
    EXPECT_EQ(lines[8], row("b.c", 20, "1/3    0/0    1/3"));
    EXPECT_EQ(lines[9], row("c.c", 30, "1/20    0/0    1/20"));
    EXPECT_EQ(lines[10], row("a.c", 10, "1/20    1/10    2/30"));
    // Living: 3 vectors with 3 + 20 + 20 = 43 slots. The destroyed one from a.c adds 1 and 10,
    // giving 4/53.
    EXPECT_EQ(lines[11], row("Total Summary", 0, "3/43    1/10    4/53"));
}

TEST(Tracking, HashMasterListAndClashTrace)
{
    auto r = probe({"hash-dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 6u) << r.err;
    // The third key meets two entries in the single bucket. With the one clash of the second key
    // that makes the 3 clashes shown in the table's record below.
    EXPECT_EQ(lines[0], "HASH @ one.c:5 (2/1) clashed 1 times inserting (0x2,0x14)");
    EXPECT_EQ(lines[1], "HASH @ one.c:5 (3/1) clashed 2 times inserting (0x3,0x1e)");
    EXPECT_EQ(lines[2], "# Hash Table Master List:");
    EXPECT_EQ(lines[3], "# ptr    file:line    max_util/capacity    max_usage/capacity    clashes    voidcmp    voidhash    alive");
    // Most clashes first; the destroyed table is still listed.
    EXPECT_NE(lines[4].find("    one.c:5    1/1    3/1    3    Y    Y    Y"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find("    str.c:6    1/7    1/7    0    n    n    n"), std::string::npos) << lines[5];
}

TEST(StringCacheSettings, LimitAndCachingOff)
{
    // Limit 2: three texts are entered, the fourth comes back as a copy.
    auto r = probe({"sc-limit", "2", "a", "b", "c", "d", "a"});
    EXPECT_EQ(r.status, 0);
    // The last "a" still finds its entry although the limit has been reached: a full cache stops
    // new entries, not lookups.
    EXPECT_EQ(r.out, "a=1\nb=1\nc=1\nd=0\na=1\n");
    auto off = probe({"sc-nocache"});
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, "same=0 owned=1\n");
}

TEST(Example, TallyWordsThroughTheLibrary)
{
    wextest::TempDir dir;
    wextest::write_file(dir.file("in.txt"), "The cat, the dog.\nthe CAT\n\nbird");
    auto r = probe({"tally-words", dir.file("in.txt"), "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    // "The", "the", "the" count as one word and "cat", "CAT" as another, with punctuation left
    // out. "dog" and "bird" complete the 4 distinct words, but the argument 2 limits the list to
    // the top two. "bird" also shows that a last line without a line feed is read.
    EXPECT_EQ(r.out, "4 distinct words\n     3 the\n     2 cat\n");
    // An unreadable input is an ordinary failure with status 1, not an abort.
    EXPECT_EQ(probe({"tally-words", dir.file("missing.txt")}).status, 1);
}
