// Control flow proved by execution: whole programs in intermediate code go
// through cgzim as the driver runs it and then through the simulator, and the
// globals they leave are compared with values computed here. Switches run
// under every strategy the planner may pick, on selectors of every width and
// signedness; functions are called through pointers with arguments and
// results of every width.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

namespace {

const std::string DEVICE = "16x100";

int type_size(const std::string &t)
{
    static const std::map<std::string, int> sizes = {{"c", 1}, {"uc", 1}, {"i", 2}, {"ui", 2},
                                                      {"m", 3}, {"um", 3}, {"l", 4}, {"ul", 4},
                                                      {"o", 8}, {"uo", 8}};
    auto it = sizes.find(t);
    return it == sizes.end() ? 0 : it->second;
}

// The value as a variable of type t holds it (two's complement, C's
// conversion).
int64_t fit(int64_t v, const std::string &t)
{
    const int bits = 8 * type_size(t);
    uint64_t u = uint64_t(v) & (bits == 64 ? ~0ull : (1ull << bits) - 1);
    if (t[0] != 'u' && bits < 64 && (u >> (bits - 1)) & 1)
        u |= ~0ull << bits;
    return int64_t(u);
}

std::string k(int64_t v, const std::string &t) { return "-> " + std::to_string(fit(v, t)) + " `" + t; }

// The bytes of each named global after the program ran; an empty map (and a
// test failure) when cgzim or the simulator failed.
std::map<std::string, std::vector<int>> run_program(const std::string &ir, const std::vector<std::string> &globals)
{
    std::map<std::string, std::vector<int>> out;
    wextest::TempDir dir;
    const std::string irFile = dir.file("p.ir1"), asFile = dir.file("p.as");
    wextest::write_file(irFile, ir);
    wextest::RunResult c = wextest::run({std::string(WEX_STAGE_BIN) + "/cgzim", "-PZIM" + DEVICE, "--ll=1",
                                         "--runtime=init", "--runtime=clear", "-A" + asFile, irFile});
    EXPECT_EQ(c.status, 0) << c.out << c.err << ir;
    // warnings about what a valid program happens to contain are allowed
    std::istringstream lines(c.out + c.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.size() >= 10 && line.compare(line.size() - 10, 10, " (warning)") == 0) << line << "\n" << ir;
    if (c.status != 0)
        return out;
    std::vector<std::string> args = {std::string(WEX_TEST_BIN_DIR) + "/zimrun", "--instdir", WEX_STAGE_VERSION_DIR,
                                     "-p", DEVICE};
    for (const std::string &g : globals)
        args.insert(args.end(), {"-g", g});
    args.push_back(asFile);
    wextest::RunResult z = wextest::run(args);
    EXPECT_EQ(z.status, 0) << z.err << wextest::read_file(asFile);
    if (z.status != 0)
        return out;
    for (const std::string &g : globals) {
        size_t at = z.out.find("\"name\":\"" + g + "\"");
        if (at == std::string::npos)
            continue;
        size_t b = z.out.find("\"bytes\":[", at), e = z.out.find(']', b);
        std::istringstream in(z.out.substr(b + 9, e - b - 9));
        for (std::string item; std::getline(in, item, ',');)
            out[g].push_back(std::atoi(item.c_str()));
    }
    if (::testing::Test::HasFailure())
        out.clear();
    return out;
}

std::vector<int> bytes(int64_t v, int size)
{
    std::vector<int> b;
    for (int i = 0; i < size; i++)
        b.push_back(int((uint64_t(v) >> (8 * i)) & 0xFF));
    return b;
}

// ---- Switches ---------------------------------------------------------------------

struct SwitchCase {
    const char *what;
    const char *type;                 // the selector's type
    const char *kind;                 // the strategy asked for ("" for the planner's choice)
    std::vector<int64_t> cases;       // case values
    std::vector<int64_t> probes;      // selector values tried
};

// A range of case values.
std::vector<int64_t> span(int64_t from, int64_t to, int64_t step = 1)
{
    std::vector<int64_t> v;
    for (int64_t x = from; x <= to; x += step)
        v.push_back(x);
    return v;
}

// The program: a function switches on a global and returns the number of the
// case taken (its index plus 1), or 200 for the default; main calls it once
// per probe value.
std::string switch_program(const SwitchCase &c)
{
    const std::string t = c.type;
    std::ostringstream o;
    o << "Version 4.0\n\"1 sw.c\n[v _s `" << t << " 1 E ]\n";
    for (size_t i = 0; i < c.probes.size(); i++)
        o << "[v _r" << i << " `uc 1 E ]\n";
    o << "[v _pick `(uc 1 E0 ]\n\"2\n{\n";
    if (*c.kind)
        o << "[p w " << c.kind << " ]\n";
    const int done = 1, deflt = 2, first = 10;
    std::string chain = std::to_string(deflt);
    for (size_t i = c.cases.size(); i-- > 0;)
        chain = ", $ " + std::to_string(c.cases[i]) + " " + std::to_string(first + int(i)) + " " + chain;
    o << "\"3\n[e [\\ _s " << chain << " ]\n";
    for (size_t i = 0; i < c.cases.size(); i++)
        o << "[e :U " << first + int(i) << " ]\n[e ) " << k(int64_t(i) + 1, "uc") << " ]\n[e $U " << done << " ]\n";
    o << "[e :U " << deflt << " ]\n[e ) " << k(200, "uc") << " ]\n[e :U " << done << " ]\n}\n";
    o << "[v _main `(v 1 E0 ]\n\"4\n{\n";
    for (size_t i = 0; i < c.probes.size(); i++)
        o << "[e = _s " << k(c.probes[i], t) << " ]\n[e = _r" << i << " ( _pick .. ]\n";
    o << "}\n";
    return o.str();
}

void check_switch(const SwitchCase &c)
{
    SCOPED_TRACE(c.what);
    std::vector<std::string> globals;
    for (size_t i = 0; i < c.probes.size(); i++)
        globals.push_back("_r" + std::to_string(i));
    const std::string ir = switch_program(c);
    auto got = run_program(ir, globals);
    if (got.empty())
        return;
    for (size_t i = 0; i < c.probes.size(); i++) {
        int want = 200;
        for (size_t j = 0; j < c.cases.size(); j++)
            if (fit(c.cases[j], c.type) == fit(c.probes[i], c.type))
                want = int(j) + 1;
        EXPECT_EQ(got["_r" + std::to_string(i)], std::vector<int>{want})
            << "selector " << c.probes[i] << "\n" << ir;
    }
}

TEST(ExecFlow, SwitchesReachTheirCases)
{
    const SwitchCase cases[] = {
        {"sparse bytes", "uc", "", {3, 7, 100, 255}, {0, 3, 7, 8, 100, 254, 255}},
        {"signed bytes", "c", "", {-128, -1, 0, 5, 127}, {-128, -127, -1, 0, 1, 5, 127}},
        {"simple chain", "uc", "simple", span(0, 9), {0, 5, 9, 10, 255}},
        {"dense table from 0", "uc", "jumptable", span(0, 20), {0, 1, 20, 21, 255}},
        {"table after a gap", "uc", "jumptable", {5, 6, 8, 9, 30}, {4, 5, 7, 8, 30, 31, 255}},
        {"signed table", "c", "jumptable", {-3, -2, -1, 0, 1, 2}, {-4, -3, -1, 0, 2, 3, 127}},
        {"direct table", "uc", "direct", span(2, 40, 2), {0, 1, 2, 3, 40, 41, 255}},
        {"range table", "uc", "rangetable", span(0, 12), {0, 12, 13, 255}},
        {"spaced range", "uc", "spacedrange", span(0, 12, 3), {0, 1, 3, 12, 13, 200}},
        {"dense words", "ui", "", span(0x100, 0x10F), {0, 0x100, 0x10F, 0x110, 0x0F, 0xFFFF}},
        {"sparse words", "ui", "", {1, 0x100, 0x1234, 0xFFFF}, {1, 0x101, 0x1234, 0x1334, 0xFFFF, 0xFF}},
        {"signed words", "i", "", {-300, -1, 0, 255, 256, 32767}, {-300, -44, -1, 0, 255, 256, 32767, -32768}},
        {"three bytes", "um", "", {0x10000, 0x123456, 5}, {0x10000, 0x123456, 0x123457, 5, 0x10005}},
        {"signed longs", "l", "", {-70000, -1, 1, 0x7FFFFFFF}, {-70000, -69999, -1, 1, 0x7FFFFFFF, 0x17FFFFFF}},
        {"long longs", "o", "", {-5, 0x100000000, 7}, {-5, 0x100000000, 0x100000007, 7, -4, 0}},
        {"unsigned longs by table", "ul", "jumptable", {0x80000000, 0x80000001, 0x80000002, 0x80000003},
         {0x80000000, 0x80000003, 0x80000004, 0x00000001, 0x80000100}},
    };
    for (const SwitchCase &c : cases)
        check_switch(c);
}

// ---- Calls through function pointers -------------------------------------------------

// A function of the program: its name, result type ("v" for none), parameter
// types and body statements (parameters are _NAME0, _NAME1, ...).
struct Fn {
    std::string name, result;
    std::vector<std::string> params, body;
};

std::string function_ir(const Fn &f, int &label)
{
    std::ostringstream o;
    o << "[v _" << f.name << " `(" << f.result << " 1 E" << f.params.size();
    for (const std::string &t : f.params)
        o << "`" << t;
    o << " ]\n{\n";
    for (size_t i = 0; i < f.params.size(); i++)
        o << "[v _" << f.name << i << " `" << f.params[i] << " 1 P" << i << " ]\n";
    const int ret = ++label;
    for (const std::string &s : f.body)
        o << "[e " << (s.rfind(") ", 0) == 0 ? s + " ]\n[e $U " + std::to_string(ret) : s) << " ]\n";
    o << "[e :U " << ret << " ]\n}\n";
    return o.str();
}

TEST(ExecFlow, CallsThroughFunctionPointers)
{
    // Two functions of one type share a pointer; the others have results and
    // arguments of every width (floats and long longs among them); one has no
    // result.
    const std::vector<Fn> fns = {
        {"add", "uc", {"uc", "ui"}, {") + _add0 -> _add1 `uc"}},
        {"sub", "uc", {"uc", "ui"}, {") - _sub0 -> _sub1 `uc"}},
        {"tri", "i", {"i"}, {") _tri0"}},
        {"inc", "um", {"c", "um"}, {") _inc1"}},
        {"mix", "l", {"l", "uc", "l"}, {"= _r9 _mix1", ") _mix2"}},
        {"put", "v", {"ui"}, {"= _g _put0"}},
        {"nop", "uc", {}, {") " + k(77, "uc")}},
        {"flt", "f", {"f"}, {") _flt0"}},
        {"big", "o", {"o"}, {") _big0"}},
    };
    std::ostringstream o;
    o << "Version 4.0\n\"1 fp.c\n[v _g `ui 1 E ]\n";
    const char *results[][2] = {{"r1", "uc"}, {"r2", "uc"}, {"r3", "i"}, {"r4", "um"}, {"r5", "l"},
                                {"r6", "uc"}, {"r7", "uc"}, {"r8", "uc"}, {"r9", "uc"},
                                {"rf", "f"},  {"ro", "o"}, {"rw", "o"}, {"rd", "o"}};
    for (auto &r : results)
        o << "[v _" << r[0] << " `" << r[1] << " 1 E ]\n";
    o << "[v _pb `*(uc 1 E ]\n[v _pi `*(i 1 E ]\n[v _pm `*(um 1 E ]\n[v _pl `*(l 1 E ]\n"
         "[v _pv `*(v 1 E ]\n[v _pn `*(uc 1 E ]\n[v _pf `*(f 1 E ]\n[v _po `*(o 1 E ]\n";
    int label = 0;
    for (const Fn &f : fns)
        o << function_ir(f, label);
    o << "[v _main `(v 1 E0 ]\n{\n"
         "[e = _pb &U _add ]\n"
         "[e = _r1 ( *U _pb , " << k(40, "uc") << " " << k(0x1202, "ui") << " ]\n"
         "[e = _pb &U _sub ]\n"
         "[e = _r2 ( *U _pb , " << k(40, "uc") << " " << k(0x1202, "ui") << " ]\n"
         "[e = _pi &U _tri ]\n"
         "[e = _r3 ( *U _pi " << k(-1234, "i") << " ]\n"
         "[e = _pm &U _inc ]\n"
         "[e = _r4 ( *U _pm , " << k(-2, "c") << " " << k(0x00FFFF, "um") << " ]\n"
         "[e = _pl &U _mix ]\n"
         "[e = _r5 ( *U _pl , , " << k(0x12345678, "l") << " " << k(9, "uc") << " " << k(-100000, "l") << " ]\n"
         // a result of four bytes widened to eight
         "[e = _rw -> ( *U _pl , , " << k(1, "l") << " " << k(9, "uc") << " " << k(-100000, "l") << " `o ]\n"
         // and of a direct call
         "[e = _rd -> ( _mix , , " << k(1, "l") << " " << k(9, "uc") << " " << k(-100000, "l") << " `o ]\n"
         "[e = _pv &U _put ]\n"
         "[e ( *U _pv " << k(0xBEEF, "ui") << " ]\n"
         "[e = _pn &U _nop ]\n"
         // a call inside an expression, and a test of the pointer
         "[e = _r6 + " << k(3, "uc") << " ( *U _pn .. ]\n"
         "[e $ == _pn -> 0 `*(uc 90 ]\n"
         "[e = _r7 " << k(1, "uc") << " ]\n"
         "[e :U 90 ]\n"
         "[e = _r8 ( *U _pb , " << k(1, "uc") << " " << k(2, "ui") << " ]\n"
         "[e = _pf &U _flt ]\n[e = _rf ( *U _pf -> .1.5 `f ]\n"
         "[e = _po &U _big ]\n[e = _ro ( *U _po " << k(0x0123456789ABCDEF, "o") << " ]\n"
         "}\n";
    std::vector<std::string> globals = {"_g"};
    for (auto &r : results)
        globals.push_back(std::string("_") + r[0]);
    auto got = run_program(o.str(), globals);
    if (got.empty())
        return;
    EXPECT_EQ(got["_r1"], bytes(42, 1));
    EXPECT_EQ(got["_r2"], bytes(38, 1));
    EXPECT_EQ(got["_r3"], bytes(-1234, 2));
    EXPECT_EQ(got["_r4"], bytes(0x00FFFF, 3));
    EXPECT_EQ(got["_r5"], bytes(-100000, 4));
    EXPECT_EQ(got["_rw"], bytes(-100000, 8));
    EXPECT_EQ(got["_rd"], bytes(-100000, 8));
    EXPECT_EQ(got["_r9"], bytes(9, 1));
    EXPECT_EQ(got["_g"], bytes(0xBEEF, 2));
    EXPECT_EQ(got["_r6"], bytes(80, 1));
    EXPECT_EQ(got["_r7"], bytes(1, 1));
    EXPECT_EQ(got["_r8"], bytes(255, 1));
    EXPECT_EQ(got["_rf"], bytes(0x3FC000, 3));    // 1.5 as a 24-bit float
    EXPECT_EQ(got["_ro"], bytes(0x0123456789ABCDEF, 8));
}

// ---- Bit variables ---------------------------------------------------------------------

TEST(ExecFlow, BitVariables)
{
    // bits set and cleared by constants (as the coverage probes set theirs)
    // in a function, then tested for zero where their values are not known
    const std::string ir = "Version 4.0\n\"1 bit.c\n"
                           "[v _b1 `b 1 E ]\n[v _b2 `b 1 E ]\n[v _b3 `Xb 1 E ]\n[v _b4 `Xb 1 E ]\n"
                           "[v _r `uc 1 E ]\n[v _s `uc 1 E ]\n[v _t `uc 1 E ]\n"
                           "[v _set `(v 1 E0 ]\n{\n"
                           "[e = _b1 -> 1 `b ]\n[e = _b2 -> 1 `b ]\n[e = _b2 -> 0 `b ]\n"
                           "[e = _b3 -> 1 `b ]\n[e = _b4 -> 1 `b ]\n[e = _b4 -> 0 `b ]\n[e :U 1 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e ( _set .. ]\n"
                           "[e $ == _b1 -> 0 `b 20 ]\n[e = _r -> 1 `uc ]\n[e :U 20 ]\n"
                           "[e $ != _b2 -> 0 `b 21 ]\n[e = _s -> 2 `uc ]\n[e :U 21 ]\n"
                           "[e $ == _b3 -> 0 `b 22 ]\n[e = _t -> 3 `uc ]\n[e :U 22 ]\n"
                           "}\n";
    auto got = run_program(ir, {"_b1", "_b2", "_b3", "_b4", "_r", "_s", "_t"});
    if (got.empty())
        return;
    EXPECT_EQ(got["_b1"], bytes(1, 1));
    EXPECT_EQ(got["_b2"], bytes(0, 1));
    EXPECT_EQ(got["_b3"], bytes(1, 1));
    EXPECT_EQ(got["_b4"], bytes(0, 1));
    EXPECT_EQ(got["_r"], bytes(1, 1));
    EXPECT_EQ(got["_s"], bytes(2, 1));
    EXPECT_EQ(got["_t"], bytes(3, 1));
}

// The coverage probes: each probe block sets its bit when it runs. The
// stand-in tool gives every block of main its own probe here: the test, its
// two arms and the join.
TEST(ExecFlow, CoverageProbesSetTheirBits)
{
    wextest::TempDir dir;
    const std::string bin = dir.file("wex8/v2.29/bin");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(std::string(WEX_STAGE_BIN) + "/cgzim", bin + "/cgzim");
    std::filesystem::copy_file(std::string(WEX_TEST_BIN_DIR) + "/wex-ccov-standin", bin + "/wex-ccov");
    std::filesystem::create_directory_symlink(std::string(WEX_STAGE_VERSION_DIR) + "/zim", dir.file("wex8/v2.29/zim"));
    wextest::write_file(dir.file("p.ir1"), "Version 4.0\n\"1 cov.c\n[v _g `uc 1 E ]\n[v _main `(v 1 E0 ]\n{\n"
                                           "[e $ == _g -> 0 `uc 2 ]\n[e = _g -> 1 `uc ]\n[e $U 3 ]\n[e :U 2 ]\n"
                                           "[e = _g -> 2 `uc ]\n[e :U 3 ]\n[e :U 1 ]\n}\n");
    wextest::RunOptions opt;
    opt.unsetenv = {"WEX_CCOV_COPY", "WEX_CCOV_STATUS", "WEX_CCOV_ANSWER"};
    wextest::RunResult c = wextest::run({bin + "/cgzim", "-PZIM" + DEVICE, "--codecov=ram", "--runtime=init",
                                         "--runtime=clear", "-A" + dir.file("p.as"), dir.file("p.ir1")},
                                        opt);
    ASSERT_EQ(c.status, 0) << c.err;
    std::string as = wextest::read_file(dir.file("p.as"));
    // the bit of each probe block, in block order
    std::map<int, std::string> bits;
    const std::string mark = "; Function: main, coverage: ";
    for (size_t at = as.find(mark); at != std::string::npos; at = as.find(mark, at + 1)) {
        const size_t b = as.find("(__ccovbit", at);
        bits[std::atoi(as.c_str() + at + mark.size())] = as.substr(b + 1, as.find(')', b) - b - 1);
    }
    // The table after the code is for the debugger, not for the simulator.
    const size_t table = as.find(";\n; Code-coverage Info Header");
    ASSERT_NE(table, std::string::npos) << as;
    wextest::write_file(dir.file("run.as"), as.substr(0, table) + "\tend\n");
    std::vector<std::string> args = {std::string(WEX_TEST_BIN_DIR) + "/zimrun", "--instdir", WEX_STAGE_VERSION_DIR,
                                     "-p", DEVICE, "-g", "_g"};
    for (const auto &[block, bit] : bits)
        args.insert(args.end(), {"-g", bit});
    args.push_back(dir.file("run.as"));
    wextest::RunResult z = wextest::run(args);
    ASSERT_EQ(z.status, 0) << z.err << as;
    auto value = [&](const std::string &name) {
        size_t at = z.out.find("\"name\":\"" + name + "\"");
        return at == std::string::npos ? -1 : std::atoi(z.out.c_str() + z.out.find("\"bytes\":[", at) + 9);
    };
    EXPECT_EQ(value("_g"), 2);
    // g is 0: the arm that sets 1 is passed over, everything else runs
    std::vector<int> set;
    for (const auto &[block, bit] : bits)
        set.push_back(value(bit));
    EXPECT_EQ(set, (std::vector<int>{1, 0, 1, 1})) << as;
}

// Names from the input of any length pass through every text that is made of
// them: operand texts, switch byte loads, the function-pointer table and its
// offsets, and bit operands.
TEST(ExecFlow, LongNamesPassThroughEveryText)
{
    const std::string n(300, 'q');
    const std::string ir = "Version 4.0\n\"1 long.c\n"
                           "[v _w" + n + " `ui 1 E ]\n[i _w" + n + " -> 513 `ui ]\n[v _x" + n + " `uc 1 E ]\n"
                           "[i _x" + n + " -> 200 `uc ]\n[v _r" + n + " `uc 1 E ]\n"
                           "[v _b" + n + " `b 1 E ]\n[v _p" + n + " `*(uc 1 E ]\n"
                           "[v _f" + n + " `(uc 1 E1`uc ]\n{\n[v _a" + n + " `uc 1 P0 ]\n"
                           "[e ) + _a" + n + " -> 1 `uc ]\n[e $U 1 ]\n[e :U 1 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n"
                           "[e = _x" + n + " + _x" + n + " -> 7 `uc ]\n"
                           "[e = _p" + n + " &U _f" + n + " ]\n"
                           "[e = _r" + n + " ( *U _p" + n + " _x" + n + " ]\n"
                           "[e [\\ _w" + n + " , $ 1 10 , $ 513 11 12 ]\n"
                           "[e :U 10 ]\n[e $U 12 ]\n[e :U 11 ]\n[e = _b" + n + " -> 1 `b ]\n[e :U 12 ]\n"
                           "}\n";
    auto got = run_program(ir, {"_x" + n, "_r" + n, "_b" + n});
    if (got.empty())
        return;
    EXPECT_EQ(got["_x" + n], bytes(207, 1));
    EXPECT_EQ(got["_r" + n], bytes(208, 1));
    EXPECT_EQ(got["_b" + n], bytes(1, 1));
}

} // namespace
