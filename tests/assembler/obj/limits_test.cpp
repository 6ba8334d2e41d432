// Sources that reach the assembler's limits: directives that would take a
// psect past the device's memory, expressions too large to evaluate or to
// write, and a run that ends while the object is being written. Each ends
// in a numbered message and a well-formed (or no) object, never in a crash
// or runaway output.
#include <chrono>

#include "tests/assembler/obj/asm_run.h"

using wextest::read_file;

namespace {

const std::string DUMP = std::string(WEX_TEST_BIN_DIR) + "/wex-objdump";

struct LimitsTest : AsmRunTest {
    std::string dump(const std::string &name)
    {
        auto r = wextest::run({DUMP, dir.file(name + ".obj")}, opts);
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
    size_t object_size(const std::string &name) { return read_file(dir.file(name + ".obj")).size(); }
};

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(LimitsTest, DirectivesCannotTakeAPsectPastTheDevicesMemory)
{
    const std::string head = "\tpsect text,class=CODE\n\tnop\n";
    struct Case {
        const char *what;
        std::string body;
        const char *message;
    } cases[] = {
        // a rejected ALIGN has no effect at all
        {"negative align", "\talign -1\n\tnop\n", "t.as: 3: (856) ALIGN argument must be a positive constant"},
        {"align past memory", "\talign 0x40000000\n\tnop\n",
         "t.as: 3: (807) psect \"text\" grows past the end of the device's memory (0xF00100)"},
        {"org past memory", "\torg 0x7FFFFFFF\n\tnop\n", "t.as: 3: (807) psect \"text\""},
        {"negative org", "\torg -2\n\tnop\n", "t.as: 3: (855) ORG argument must be a positive constant"},
        {"ds past memory", "\tds 0x7FFFFFFFFFFFFFFF\n\tnop\n", "t.as: 3: (807) psect \"text\""},
        // many legal reservations together
        {"growing by steps", "\trept 40\n\tds 0x80000\n\tendm\n\tnop\n", "(807) psect \"text\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto r = as("t", head + c.body);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(count(r.err, "(8"), 1u) << r.err;   // reported once
        EXPECT_LT(object_size("t"), 1000u);
        dump("t");
    }
    // an alignment within memory is written, zeros up to it
    auto r = as("a", head + "\talign 0x10000\n\tnop\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(object_size("a"), 0x10000u);
    EXPECT_LT(object_size("a"), 0x12000u);
}

TEST_F(LimitsTest, SelfReferringAndDeepExpressions)
{
    // x refers to itself through its own value: the reference names x
    // instead of expanding without end
    auto r = as("x", "\tpsect text,class=CODE\n\trept 50\nx\tset x*3\n\tendm\n\tdb x\n");
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos);
    EXPECT_EQ(r.err.find("(779)"), std::string::npos) << r.err;
    dump("x");
    // too deep to write: one "too complex", no bogus operator kinds
    r = as("y", "\tpsect text,class=CODE\n\trept 200\ny\tset y*3\n\tendm\n\tdb y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(839) relocation too complex"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("(779)"), std::string::npos) << r.err;
    // deep but short enough for a record: written as it stands
    r = as("z", "\tpsect text,class=CODE\nlab:\tnop\nz\tset lab\n\trept 300\nz\tset -z\n\tendm\n\tdw z\n");
    EXPECT_EQ(r.status, 0) << r.err;
    dump("z");
}

TEST_F(LimitsTest, ExpressionsPastTheTermLimitAreReportedOnce)
{
    // x doubles its terms with every line
    auto r = as("d", "\tpsect text,class=CODE\nlab:\tnop\nx\tset lab\n\trept 40\nx\tset x+x\n\tendm\n\tdw x\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.err, "(806) expression has more than 10000 terms"), 1u) << r.err;
    dump("d");
}

TEST_F(LimitsTest, AccumulatingARelocatableValueTakesLinearTime)
{
    // 4000 additions of a label in an absolute psect: 4001 times its address
    std::string src = "\tpsect abstext,abs,ovrld,class=CODE\n\torg 0x10\nlab:\tnop\nx\tset lab\n"
                      "\trept 4000\nx\tset x+lab\n\tendm\n\tdw x\n";
    auto start = std::chrono::steady_clock::now();
    auto r = as("s", src);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(seconds, 20.0);
    EXPECT_NE(dump("s").find("TEXT pos=0x10 psect=\"abstext\" data=[00 f0 10 fa]"), std::string::npos) << dump("s");
}

TEST_F(LimitsTest, AnObjectCutShortByTheErrorLimitIsRemoved)
{
    // the undefined symbols are found while the object is written
    std::string src = "\tpsect text,class=CODE\n";
    for (int i = 0; i < 20; ++i)
        src += "\tcall\tundef" + std::to_string(i) + "\n";
    auto r = as("e", src, {"--emax=5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(800) undefined symbol"), std::string::npos) << r.err;
    EXPECT_FALSE(wextest::file_exists(dir.file("e.obj")));
}
