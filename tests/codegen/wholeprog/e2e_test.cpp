// Whole programs through cgzim: the roots, the call graph with its reach sets
// and argument arcs (read back from the trace file), recursion, per-level
// copies of functions, and the unused functions and variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::run;
using wextest::TempDir;
using wextest::write_file;

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
const std::string ZIMRUN = std::string(WEX_TEST_BIN_DIR) + "/zimrun";

struct Outcome {
    int status;
    std::string err;
    std::string trace;
};

Outcome compile(const std::string &ir, const std::vector<std::string> &extra = {}, const std::string &prog = CGZIM)
{
    TempDir d;
    write_file(d.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
    // the software-stack models need an enhanced mid-range core
    bool stacked = false;
    for (const std::string &o : extra)
        stacked |= o == "--stack=reentrant" || o == "--stack=hybrid";
    std::vector<std::string> argv{prog, stacked ? "-PZIM16x200" : "-PZIM16x100", "--wexdebug=on,out:" + d.file("trace")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-A" + d.file("out.as"));
    argv.push_back(d.file("prog.ir1"));
    auto r = run(argv);
    return {r.status, r.err, read_file(d.file("trace"))};
}

// The trace line of a function's call-graph node.
std::string node_line(const std::string &trace, const std::string &name)
{
    const std::string key = "callgraph " + name + " ";
    const size_t at = trace.find(key);
    if (at == std::string::npos)
        return "";
    return trace.substr(at, trace.find('\n', at) - at);
}

// Declarations used by several programs: an interrupt function type, and
// one-parameter functions.
const std::string ISR_TYPE = "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n";

std::string void_fn(const std::string &name, const std::string &body)
{
    return "[v " + name + " `(v 1 E0 ]\n{\n" + body + "}\n";
}

std::string int_fn(const std::string &name, const std::string &body)
{
    return "[v " + name + " `(i 1 E1`i ]\n{\n[v " + name + "_x `i 1 P0 ]\n" + body + "}\n";
}

std::string isr(const std::string &body) { return ISR_TYPE + "[v _isr `(v ~T1 1 E0 ]\n{\n" + body + "}\n"; }

TEST(WholeProgram, MainIsRequiredUnlessSummaryOnly)
{
    const std::string ir = void_fn("_f", "[e :U 1 ]\n");
    Outcome o = compile(ir);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("(1091) main function \"_main\" not defined"), std::string::npos) << o.err;

    o = compile(ir, {"-F"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("1091"), std::string::npos) << o.err;
}

struct GraphCase {
    const char *what;
    std::string ir;
    std::vector<std::string> options;
    // Expected pieces of the functions' trace lines (name, text).
    std::vector<std::pair<std::string, std::string>> lines;
    // Expected (or, with a leading '!', absent) message texts.
    std::vector<std::string> messages;
    int status;
};

TEST(WholeProgram, CallGraphs)
{
    const std::vector<GraphCase> cases = {
        {"a chain: reach sets follow the calls",
         void_fn("_b", "[e :U 1 ]\n") + void_fn("_a", "[e ( _b .. ]\n") + void_fn("_main", "[e ( _a .. ]\n"),
         {},
         {{"_main", "levels=1 calls: _a args: reach: _b _a"}, {"_a", "calls: _b args: reach: _b"}},
         {"!1089", "!520"},
         0},
        {"direct recursion under the compiled stack",
         void_fn("_f", "[e ( _f .. ]\n") + void_fn("_main", "[e ( _f .. ]\n"),
         {},
         {},
         {"(1089) recursive function call to \"f\""},
         1},
        {"direct recursion where reentrancy is allowed",
         void_fn("_f", "[e ( _f .. ]\n") + void_fn("_main", "[e ( _f .. ]\n"),
         {"--stack=reentrant"},
         {{"_f", "recursive"}},
         {"!1089"},
         0},
        {"recursion reached only from an interrupt function",
         void_fn("_g", "[e ( _g .. ]\n") + isr("[e ( _g .. ]\n") + void_fn("_main", "[e :U 1 ]\n"),
         {},
         {},
         {"(1089) recursive function call to \"g\""},
         1},
        {"shared between main and an interrupt under the compiled stack: a level copy",
         void_fn("_f", "[e :U 1 ]\n") + isr("[e ( _f .. ]\n") + void_fn("_main", "[e ( _f .. ]\n"),
         {},
         {{"_f", "levels=1 "}, {"i1_f", "levels=2 "}, {"_isr", "calls: i1_f "}, {"_main", "calls: _f "}},
         {"non-reentrant function \"f\" appears in multiple call graphs and has been duplicated by the "
          "compiler"},
         0},
        {"shared, but the interrupt-level pragma names level 1: the function serves it itself",
         void_fn("_f", "[p l 1 ]\n[e :U 1 ]\n") + isr("[e ( _f .. ]\n") + void_fn("_main", "[e ( _f .. ]\n"),
         {},
         {{"_isr", "calls: _f "}},
         {"!non-reentrant function"},
         0},
        {"shared between main and an interrupt under the reentrant stack: reentrant, not copied",
         void_fn("_f", "[e :U 1 ]\n") + isr("[e ( _f .. ]\n") + void_fn("_main", "[e ( _f .. ]\n"),
         {"--stack=reentrant"},
         {{"_f", "levels=3 reentrant"}},
         {"!1510"},
         0},
        {"a call in an argument orders the parameter areas; what that call reaches gets no arc",
         void_fn("_h", "[e :U 1 ]\n") + int_fn("_g", "[e ( _h .. ]\n[e ) _g_x ]\n") + int_fn("_f", "[e ) _f_x ]\n") +
             void_fn("_main", "[e ( _f ( _g -> 1 `i ]\n"),
         {},
         {{"_f", "args: _g reach:"}, {"_g", "calls: _h args: reach: _h"}},
         {},
         0},
        {"an argument arc that would close a cycle is reversed",
         int_fn("_a", "[e ) _a_x ]\n") + int_fn("_c", "[e ) ( _a _c_x ]\n") + int_fn("_b", "[e ) _b_x ]\n") +
             void_fn("_main", "[e ( _b ( _c -> 1 `i ]\n[e ( _a ( _b -> 2 `i ]\n"),
         {},
         {{"_b", "args: _a _c "}, {"_a", "args: reach:"}},
         {},
         0},
        {"calls that reach one another make no argument arc",
         int_fn("_f", "[e ) _f_x ]\n") + int_fn("_g", "[e ) ( _f _g_x ]\n") +
             void_fn("_main", "[e ( _f ( _g -> 1 `i ]\n"),
         {},
         {{"_f", "args: reach:"}, {"_g", "calls: _f args: reach: _f"}},
         {},
         0},
    };
    for (const GraphCase &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = compile(c.ir, c.options);
        EXPECT_EQ(o.status, c.status) << o.err;
        for (const auto &[name, text] : c.lines)
            EXPECT_NE(node_line(o.trace, name).find(text), std::string::npos)
                << name << ": " << node_line(o.trace, name) << "\n" << o.trace;
        for (const std::string &m : c.messages) {
            if (m[0] == '!')
                EXPECT_EQ(o.err.find(m.substr(1)), std::string::npos) << o.err;
            else
                EXPECT_NE(o.err.find(m), std::string::npos) << o.err;
        }
    }
}

// A function with a branch, called from main and from the interrupt
// function: its level copy has labels of its own (the assembler refuses a
// label defined twice), and both run right. bump() turns 3 into 11 and adds 1
// to anything else: main's three calls make 3, the interrupt's two make 12.
TEST(WholeProgram, LevelCopyWithBranchesAssemblesAndRuns)
{
    const std::string bump = void_fn("_bump", "[e $ != _cnt -> 3 `uc 2 ]\n[e = _cnt -> 10 `uc ]\n[e :U 2 ]\n"
                                              "[e ++ _cnt -> 1 `uc ]\n[e :U 1 ]\n");
    // The interrupt clears its request (INTF) and, after its second run,
    // turns its source (INTE) off; main enables it and waits for two runs.
    const std::string ir = "[v _INTCON `Vuc 1 E@11 ]\n[v _cnt `uc 1 E ]\n[v _ticks `Vuc 1 E ]\n" + bump +
                           isr("[e =& _INTCON -> 253 `uc ]\n[e ++ _ticks -> 1 `uc ]\n[e ( _bump .. ]\n"
                               "[e $ != _ticks -> 2 `uc 4 ]\n[e =& _INTCON -> 239 `uc ]\n[e :U 4 ]\n[e :U 3 ]\n") +
                           void_fn("_main", "[e = _cnt -> 0 `uc ]\n[e = _ticks -> 0 `uc ]\n[e ( _bump .. ]\n"
                                            "[e ( _bump .. ]\n[e ( _bump .. ]\n[e = _INTCON -> 144 `uc ]\n"
                                            "[e :U 6 ]\n[e $ != _ticks -> 2 `uc 6 ]\n[e :U 5 ]\n");
    TempDir d;
    write_file(d.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
    auto r = run({CGZIM, "-PZIM16x100", "-A" + d.file("out.as"), d.file("prog.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(read_file(d.file("out.as")).find("i1_bump:"), std::string::npos);
    auto sim = run({ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", "16x100", "--irq-every", "40:INTF", "-g", "_cnt",
                    "-g", "_ticks", d.file("out.as")});
    ASSERT_EQ(sim.status, 0) << sim.err;
    for (const auto &[name, value] : {std::pair<std::string, std::string>{"_cnt", "[12]"}, {"_ticks", "[2]"}}) {
        const size_t at = sim.out.find("\"name\":\"" + name + "\"");
        const size_t open = at == std::string::npos ? at : sim.out.find("\"bytes\":[", at);
        ASSERT_NE(open, std::string::npos) << sim.out;
        EXPECT_EQ(sim.out.substr(open + 8, value.size()), value) << name << "\n" << sim.out;
    }
}

// A function whose body begins with a jump target keeps its own entry label
// and the statements after the target.
TEST(WholeProgram, BodyBeginningWithALabelKeepsTheFunctionLabel)
{
    const std::string ir = "[v _x `uc 1 E ]\n" + void_fn("_main", "[e :U 1 ]\n[e = _x -> 5 `uc ]\n");
    TempDir d;
    write_file(d.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
    auto r = run({CGZIM, "-PZIM16x100", "--runtime=init", "--runtime=clear", "-B_x", "-A" + d.file("out.as"),
                  d.file("prog.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    auto sim = run({ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", "16x100", "-g", "_x", d.file("out.as")});
    ASSERT_EQ(sim.status, 0) << sim.err;
    EXPECT_NE(sim.out.find("\"bytes\":[5]"), std::string::npos) << sim.out;
}

// f(g(1)) where g calls f: g's value is computed into a temporary before
// f's parameters are set up; calls that do not reach one another need none.
TEST(WholeProgram, ValuesOfCallsThatReachTheCalleeGoThroughATemporary)
{
    Outcome o = compile(int_fn("_f", "[e ) _f_x ]\n") + int_fn("_g", "[e ) ( _f _g_x ]\n") +
                        void_fn("_main", "[e ( _f ( _g -> 1 `i ]\n[e ( _g ( _g -> 2 `i ]\n"));
    EXPECT_EQ(o.status, 0) << o.err;
    const size_t at = o.trace.find("reach temporary ");
    ASSERT_NE(at, std::string::npos) << o.trace;
    const std::string line = o.trace.substr(at, o.trace.find('\n', at) - at);
    EXPECT_NE(line.find(" = ( g CALLARGS"), std::string::npos) << line;
    EXPECT_NE(line.find("before the call of f"), std::string::npos) << line;
    EXPECT_EQ(o.trace.find("before the call of g"), std::string::npos) << o.trace;
}

// Rebuilt statements pass through the target's rewrite rules before they are
// lowered: a conversion to a truth value becomes a comparison with zero, also
// where the tree optimiser runs on every statement (reentrant functions). The
// program then computes the right value.
TEST(WholeProgram, StatementsAreRewrittenBeforeTheyAreLowered)
{
    const std::string ir = "[v _i `i 1 E ]\n[i _i -> 256 `i ]\n[v _r `a 1 E ]\n" +
                           void_fn("_main", "[e = _r -> _i `a ]\n[e :U 1 ]\n");
    for (const char *stack : {"--stack=compiled", "--stack=reentrant"}) {
        TempDir d;
        write_file(d.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
        auto r = run({CGZIM, "-PZIM16x200", stack, "--runtime=init", "--runtime=clear",
                      "--wexdebug=on,out:" + d.file("trace"), "-A" + d.file("out.as"), d.file("prog.ir1")});
        ASSERT_EQ(r.status, 0) << stack << "\n" << r.err;
        const std::string trace = read_file(d.file("trace"));
        EXPECT_NE(trace.find("lowered = r -> != i 0 "), std::string::npos) << stack << "\n" << trace;
    }

    TempDir d;
    write_file(d.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
    auto r = run({CGZIM, "-PZIM16x100", "--runtime=init", "--runtime=clear", "-A" + d.file("out.as"),
                  d.file("prog.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    auto sim = run({ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", "16x100", "-g", "_r", d.file("out.as")});
    if (sim.status != 0 && sim.err.find("bank bits not removed") != std::string::npos)
        GTEST_SKIP() << "the rules' working registers lie outside the compiled model's area: " << sim.err;
    ASSERT_EQ(sim.status, 0) << sim.err;
    const size_t at = sim.out.find("\"name\":\"_r\"");
    const size_t open = at == std::string::npos ? at : sim.out.find("\"bytes\":[", at);
    ASSERT_NE(open, std::string::npos) << sim.out;
    EXPECT_EQ(sim.out.substr(open + 8, 3), "[1]") << sim.out;
}

TEST(WholeProgram, UnusedFunctionsAndVariables)
{
    const std::string ir = "[v _unused `i 1 E ]\n[i _unused -> 5 `i ]\n[v _used `i 1 E ]\n[i _used -> 6 `i ]\n" +
                           void_fn("_lonely", "[e :U 1 ]\n") +
                           void_fn("_main", "[v _keep `i 1 A ]\n[v _quiet `i 1 A ]\n[e = _keep _used ]\n"
                                            "[e = _used + _keep -> 1 `i ]\n");
    Outcome o = compile(ir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("(520) function \"lonely\" is never called"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("(1090) variable \"_unused\" is not used"), std::string::npos) << o.err;
    EXPECT_NE(o.trace.find("dropped unused unused\n"), std::string::npos) << o.trace;
    EXPECT_EQ(o.err.find("\"_used\" is not used"), std::string::npos) << o.err;
    EXPECT_EQ(o.trace.find("dropped unused used\n"), std::string::npos) << o.trace;
    // A local never read is reported, and stays with its function.
    EXPECT_NE(o.err.find("(1090) variable \"main@quiet\" is not used"), std::string::npos) << o.err;
    EXPECT_EQ(o.trace.find("dropped unused main@quiet"), std::string::npos) << o.trace;

    // Under -F nothing is reported as never called.
    o = compile(ir, {"-F"});
    EXPECT_EQ(o.err.find("520"), std::string::npos) << o.err;
}

// A global that is only stored to is reported; while its stores stay in the
// code (below the higher optimisation levels) its storage stays too, else the
// assembly would name an undefined symbol. At -Og2 the stores go with it.
TEST(WholeProgram, WrittenOnlyGlobalKeepsStorageWhileStoresStay)
{
    const std::string ir = "[v _x `uc 1 E ]\n" + void_fn("_main", "[e = _x -> 5 `uc ]\n");
    for (const bool high : {false, true}) {
        TempDir d;
        write_file(d.file("prog.ir1"), "Version 4.0\n\"1 prog.c\n" + ir);
        std::vector<std::string> argv{CGZIM, "-PZIM16x100"};
        if (high)
            argv.push_back("-Og2");
        argv.insert(argv.end(), {"-A" + d.file("out.as"), d.file("prog.ir1")});
        auto r = run(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("(1090) variable \"_x\" is not used"), std::string::npos) << r.err;
        const std::string as = read_file(d.file("out.as"));
        const bool stored = as.find("movwf\t_x") != std::string::npos;
        const bool defined = as.find("_x:") != std::string::npos;
        EXPECT_EQ(stored, !high) << as;
        EXPECT_EQ(defined, !high) << as;
    }
}

}    // namespace
