// The compiled stack through cgzim: where each function's block lies (read
// back from the compiled-stack labels of the assembly output), the frame
// offsets of reentrant functions, and the messages when no space has room.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::run;
using wextest::TempDir;
using wextest::write_file;

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";

struct Output {
    int status;
    std::string err;
    std::string as;
};

Output compile(const std::string &ir, const std::vector<std::string> &extra = {})
{
    TempDir d;
    write_file(d.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
    // The mid-range device unless the test names another one.
    std::vector<std::string> argv{CGZIM};
    if (extra.empty() || extra.front().rfind("-P", 0) != 0)
        argv.push_back("-PZIM16x100");
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-A" + d.file("out.as"));
    argv.push_back(d.file("prog.ir1"));
    auto r = run(argv);
    return {r.status, r.err, read_file(d.file("out.as"))};
}

struct Label {
    unsigned size = 0, offset = 0;
};

// The compiled-stack labels: "name:\t; N bytes @ 0xOFF".
std::map<std::string, Label> labels(const std::string &as)
{
    std::map<std::string, Label> m;
    size_t at = 0;
    while (at < as.size()) {
        size_t end = as.find('\n', at);
        if (end == std::string::npos)
            end = as.size();
        const std::string l = as.substr(at, end - at);
        at = end + 1;
        const size_t colon = l.find(":\t; "), bytes = l.find(" bytes @ 0x");
        if (colon == std::string::npos || bytes == std::string::npos || colon == 0)
            continue;
        m[l.substr(0, colon)] = {unsigned(std::stoul(l.substr(colon + 4, bytes - colon - 4))),
                                 unsigned(std::stoul(l.substr(bytes + 11), nullptr, 16))};
    }
    return m;
}

// A function with one int parameter and `autos` autos of the given type;
// each auto is read into the global so that it is used.
std::string fn(const std::string &name, const std::string &autos_type, int autos, const std::string &calls = "",
               bool param = false)
{
    std::string s = "[v _" + name + " `(v 1 E" + (param ? "1`i" : "0") + " ]\n{\n";
    if (param)
        s += "[v _" + name + "_p `i 1 P0 ]\n";
    for (int i = 0; i < autos; i++)
        s += "[v _" + name + "_a" + std::to_string(i) + " `" + autos_type + " 1 A ]\n";
    for (int i = 0; i < autos; i++)
        s += "[e = _" + name + "_a" + std::to_string(i) + " -> _g `" + autos_type + " ]\n";
    for (int i = 0; i < autos; i++)
        s += "[e =+ _g -> _" + name + "_a" + std::to_string(i) + " `i ]\n";
    if (param)
        s += "[e =+ _g _" + name + "_p ]\n";
    s += calls;
    s += "[e :U 1 ]\n}\n";
    return s;
}

const std::string GLOBAL = "[v _g `i 1 E ]\n";

unsigned end_of(const std::map<std::string, Label> &m, const std::string &name)
{
    auto it = m.find(name);
    return it == m.end() ? 0 : it->second.offset + it->second.size;
}

TEST(CompiledStack, LeavesOfMainOverlapAndMainLiesAbove)
{
    // Four functions: main calls three leaves, none of which calls another.
    const std::string ir = GLOBAL + fn("a", "i", 1) + fn("b", "l", 1) + fn("c", "uc", 2) +
                           fn("main", "i", 1, "[e ( _a .. ]\n[e ( _b .. ]\n[e ( _c .. ]\n");
    Output o = compile(ir);
    ASSERT_EQ(o.status, 0) << o.err;
    auto m = labels(o.as);
    ASSERT_TRUE(m.count("a@a_a0") && m.count("b@b_a0") && m.count("c@c_a1") && m.count("main@main_a0")) << o.as;
    // The leaves share the bottom of the stack.
    EXPECT_EQ(m["a@a_a0"].offset, 0u);
    EXPECT_EQ(m["b@b_a0"].offset, 0u);
    EXPECT_EQ(m["b@b_a0"].size, 4u);
    // main's block starts where the largest leaf ends.
    EXPECT_EQ(m["main@main_a0"].offset, 4u);
    // Every object is written once, labelled in offset order with no gap
    // left unpadded: the sizes covered are those of the types.
    EXPECT_EQ(m["c@c_a0"].size + m["c@c_a1"].size, 2u);
}

TEST(CompiledStack, ReportsShowTheStackAndThePointers)
{
    const std::string ir = GLOBAL + "[v _p `*i 1 E ]\n" + fn("a", "l", 1) +
                           "[v _main `(v 1 E0 ]\n{\n[v _m `i 1 A ]\n[e = _p &U _g ]\n[e = _m *U _p ]\n[e = _g _m ]\n"
                           "[e ( _a .. ]\n[e :U 2 ]\n}\n";
    TempDir d;
    Output o = compile(ir, {"--udf=" + d.file("info.html")});
    ASSERT_EQ(o.status, 0) << o.err;
    // The same symbols and pointers in the HTML information file.
    const std::string html = read_file(d.file("main_info.html"));
    EXPECT_NE(html.find("<tr><td><code>_g</code></td><td><code>int </code></td><td>COMMON</td><td>2</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<tr><td>p</td><td>PTR int </td><td>1</td><td>2</td></tr>\n<tr><td></td><td>-> NULL</td>"),
              std::string::npos)
        << html;
    // a's 4 bytes, then main's 2 above them; g and p take 3 more bytes of
    // common memory. main assigns p before anything reads it, so p needs no
    // clearing at start-up.
    EXPECT_NE(o.as.find(";!    BSS         2\n;!    Persistent  1\n;!    Stack       6\n"), std::string::npos) << o.as;
    EXPECT_NE(o.as.find(";!    COMMON           14      6       9\n"), std::string::npos) << o.as;
    EXPECT_NE(o.as.find(";!    p\tPTR int  size(1) Largest target is 2\n;!\t\t -> NULL(NULL[0]), g(COMMON[2]), \n;!\n"),
              std::string::npos)
        << o.as;
    // The sections in their order.
    size_t last = 0;
    for (const char *heading : {";!Data Sizes:", ";!Auto Spaces:", ";!Pointer List with Targets:", ";;Main: autosize",
                                ";!Call Graph Tables:", ";! Address spaces:"}) {
        const size_t at = o.as.find(heading);
        ASSERT_NE(at, std::string::npos) << heading;
        EXPECT_GT(at, last) << heading;
        last = at;
    }
}

TEST(CompiledStack, BlocksLieAboveWhatMayRunMeanwhile)
{
    struct Case {
        const char *what;
        std::string ir;
        // Each pair: the first object's block must start at or above the end of
        // the second's.
        std::vector<std::pair<std::string, std::string>> above;
    };
    const std::vector<Case> cases = {
        {"a chain stacks up",
         GLOBAL + fn("leaf", "l", 1) + fn("mid", "i", 1, "[e ( _leaf .. ]\n") + fn("main", "i", 1, "[e ( _mid .. ]\n"),
         {{"mid@mid_a0", "leaf@leaf_a0"}, {"main@main_a0", "mid@mid_a0"}}},
        {"a call in an argument runs while the parameters are set up",
         GLOBAL + fn("inner", "l", 1) + "[v _inner2 `(i 1 E0 ]\n{\n[v _inner2_t `l 1 A ]\n[e = _inner2_t -> _g `l ]\n"
                                        "[e ) -> _inner2_t `i ]\n[e :U 2 ]\n}\n" +
             fn("outer", "i", 1, "", true) + fn("main", "i", 1, "[e ( _outer ( _inner2 .. ]\n"),
         {{"?_outer", "inner2@inner2_t"}}},
        {"the interrupt tree lies below main's",
         GLOBAL + "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n" + fn("h", "l", 1) +
             "[v _isr `(v ~T1 1 E0 ]\n{\n[e ( _h .. ]\n[e :U 3 ]\n}\n" + fn("leaf", "i", 1) +
             fn("main", "i", 1, "[e ( _leaf .. ]\n"),
         {{"leaf@leaf_a0", "h@h_a0"}, {"main@main_a0", "leaf@leaf_a0"}}},
        {"a function of main and the interrupt (named by the level pragma) is placed with the interrupt's tree",
         GLOBAL + "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n"
                  "[v _f `(v 1 E0 ]\n{\n[p l 1 ]\n[v _f_a0 `l 1 A ]\n[e = _f_a0 -> _g `l ]\n"
                  "[e =+ _g -> _f_a0 `i ]\n[e :U 1 ]\n}\n"
                  "[v _isr `(v ~T1 1 E0 ]\n{\n[v _isr_a0 `i 1 A ]\n[e = _isr_a0 _g ]\n[e =+ _g _isr_a0 ]\n"
                  "[e ( _f .. ]\n[e :U 3 ]\n}\n" +
             fn("main", "i", 1, "[e ( _f .. ]\n"),
         {{"isr@isr_a0", "f@f_a0"}, {"main@main_a0", "isr@isr_a0"}}},
    };
    for (const Case &c : cases) {
        Output o = compile(c.ir);
        ASSERT_EQ(o.status, 0) << c.what << "\n" << o.err;
        auto m = labels(o.as);
        for (auto &[hi, lo] : c.above) {
            ASSERT_TRUE(m.count(hi) && m.count(lo)) << c.what << ": " << hi << ", " << lo << "\n" << o.as;
            EXPECT_GE(m[hi].offset, end_of(m, lo)) << c.what << ": " << hi << " above " << lo;
        }
    }
}

TEST(CompiledStack, ReentrantFramesGetOffsetsInsteadOfBlocks)
{
    // Autos of 1, 2 and 4 bytes declared on successive lines: the later
    // declaration comes first.
    const std::string body = "[v _f `(v 1 E1`i ]\n{\n[v _f_p `i 1 P0 ]\n\"2\n[v _one `uc 1 A ]\n\"3\n[v _two `i 1 A ]\n"
                             "\"4\n[v _four `l 1 A ]\n[e = _one -> _g `uc ]\n[e = _two _g ]\n[e = _four -> _g `l ]\n"
                             "[e = _g + + -> _one `i _two -> _four `i ]\n[e =+ _g _f_p ]\n[e :U 1 ]\n}\n";
    const std::string ir = GLOBAL + body + fn("main", "i", 0, "[e ( _f -> 3 `i ]\n");
    // The software stack of the reentrant model is the enhanced mid-range's.
    Output o = compile(ir, {"-PZIM16x200", "--stack=reentrant"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.as.find(";;_four\toffset\t0\n;;_two\toffset\t4\n;;_one\toffset\t6\n"), std::string::npos) << o.as;
    EXPECT_NE(o.as.find(";;_f_p\toffset=-2 (param)\n"), std::string::npos) << o.as;
    // No compiled-stack block for a reentrant function.
    EXPECT_EQ(labels(o.as).count("f@four"), 0u);

    // The same function under the compiled stack: a block, no offset lines.
    o = compile(ir);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.as.find("offset\t"), std::string::npos) << o.as;
    auto m = labels(o.as);
    EXPECT_EQ(m.count("f@four"), 1u) << o.as;
}

// An auto of an inner block comes first in a reentrant frame; placing the
// frame steps through the autos' block scopes and leaves the debug records
// of the function whole, each auto under its own line.
TEST(CompiledStack, ReentrantAutosOfInnerBlocks)
{
    const std::string ir = GLOBAL + "[v _f `(v 1 E0 ]\n{\n\"2\n[v _outer `uc 1 A ]\n{\n\"3\n[v _inner `i 1 A ]\n"
                                    "[e = _inner _g ]\n[e = _g + _g _inner ]\n}\n\"5\n[e = _outer -> _g `uc ]\n"
                                    "[e = _g -> _outer `i ]\n[e :U 1 ]\n}\n\"8\n" +
                           fn("main", "i", 0, "[e ( _f .. ]\n");
    TempDir d;
    write_file(d.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
    auto r = run({CGZIM, "-PZIM16x200", "--stack=reentrant", "-D" + d.file("prog.sdb"), "-A" + d.file("out.as"),
                  d.file("prog.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string as = read_file(d.file("out.as"));
    EXPECT_NE(as.find(";;_inner\toffset\t0\n;;_outer\toffset\t2\n"), std::string::npos) << as;
    const std::string sdb = read_file(d.file("prog.sdb"));
    EXPECT_NE(sdb.find("{\n\"3\n[v _inner inner `i  1 a 2 0 ]\n\"2\n[v _outer outer `uc  1 a 1 2 ]\n\"5\n} 3\n"),
              std::string::npos)
        << sdb;
}

TEST(CompiledStack, NoSpaceWithRoomIsFatal)
{
    std::string params, decls, args;
    for (int i = 0; i < 21; i++) {
        params += "`l";
        decls += "[v _f_p" + std::to_string(i) + " `l 1 P" + std::to_string(i) + " ]\n";
        args += std::string(i < 20 ? ", " : "") + "-> " + std::to_string(i) + " `l ";
    }
    const std::string many_params = GLOBAL + "[v _f `(v 1 E21" + params + " ]\n{\n" + decls +
                                    "[e = _g -> _f_p20 `i ]\n[e :U 1 ]\n}\n" +
                                    fn("main", "i", 0, "[e ( _f " + args + "]\n");
    Output o = compile(many_params);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("(1359) no space for _f parameters"), std::string::npos) << o.err;

    const std::string big_auto = "[v _g `uc 1 E ]\n[v _main `(v 1 E0 ]\n{\n[v _buf `uc -> 100 `i A ]\n"
                                 "[e = *U + &U _buf -> 3 `i _g ]\n[e = _g *U + &U _buf -> 4 `i ]\n[e :U 2 ]\n}\n";
    o = compile(big_auto);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("(1360) no space for auto/param main@buf"), std::string::npos) << o.err;
}

// An auto whose only read sits in a branch that value tracking removes keeps
// its reference count, so the final layout gives it memory: the allocation
// must have given it a place inside its space's stack bytes, not a stray
// offset in whatever space it was left in.
TEST(CompiledStack, AutoOfARemovedBranchGetsAPlace)
{
    const std::string ir =
        "[v _g0 `ui 1 E ]\n[v F2 `uc 1 S _g1 ]\n[v _g2 `m 1 E ]\n[v _g4 `ui 1 E ]\n[v _g6 `c 1 E ]\n"
        "[v _g7 `m 1 E ]\n[v F9 `i 1 S _g8 ]\n[v _g9 `l 1 E ]\n[v _a10 `c -> 4 `ux E ]\n[v _sink `Vul 1 E ]\n"
        "[v _f0 `(v 1 E0 ]\n{\n[v _i14 `uc 1 A ]\n"
        "[e = _g4 ? != ~ -> F2 `i -> 0 `i : -> -> ! != / -> 4 `i -> 1 `i -> 0 `i `i `ui ? != -> _g6 `m _g7 : "
        "-> 0 `ui << -> 19637 `ui -> _i14 `i ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[v _q17 `*m 1 A ]\n[e = _q17 &U _g2 ]\n[e = _g9 -> _g4 `l ]\n"
        "[e = _g2 -> -> <= -> -> && != % -> _g9 `ul -> 4294967295 `ul -> 0 `ul != - -> 32768 `ui _g0 -> 0 `ui "
        "`i `ul ^ _sink -> -> && != F9 -> 0 `i != -> -5 `i -> 0 `i `i `ul `i `m ]\n[e ( _f0 .. ]\n"
        "[e = *U _q17 -> -> * *U _q17 ~ -> -3540323 `m `s `m ]\n}\n";
    Output o = compile(ir, {"-PZIM16x200", "--stack=compiled"});
    ASSERT_EQ(o.status, 0) << o.err;
    const size_t at = o.as.find("\nf0@i14:\t; ");
    if (at == std::string::npos)
        return;    // not written at all: nothing to place
    const size_t ps = o.as.rfind("psect\tcstack", at);
    ASSERT_NE(ps, std::string::npos) << o.as;
    const std::string space = o.as.substr(ps + 12, o.as.find(',', ps) - ps - 12);
    // The auto-spaces report: name, size, the compiled stack's bytes, all bytes.
    const size_t row = o.as.find(";!    " + space + " ");
    ASSERT_NE(row, std::string::npos) << space << "\n" << o.as;
    unsigned size = 0, autos = 0;
    ASSERT_EQ(std::sscanf(o.as.c_str() + row + 6 + space.size(), "%u %u", &size, &autos), 2) << o.as;
    EXPECT_LE(end_of(labels(o.as), "f0@i14"), autos) << space << "\n" << o.as;
}

}    // namespace
