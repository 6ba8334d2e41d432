// The baseline and enhanced baseline rules proved by execution: programs are
// compiled by cgzim for 10x20, 12x50 and 12x60 (with the start-up code that
// initialises and clears RAM), run on the simulator, and the variables they
// leave are compared with values computed by hand by C's rules (char 8 bits,
// int 16, short long 24, long 32). Each case is one statement with its own
// variables; cases share a program as far as the device's RAM holds them, so
// the variables spread over the banks and the code selects them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
const std::string ZIMRUN = std::string(WEX_TEST_BIN_DIR) + "/zimrun";

struct Type {
    const char *code;   // the type as the intermediate code writes it
    unsigned size;
    bool is_signed;
};
const Type types[] = {{"uc", 1, false}, {"c", 1, true},  {"ui", 2, false}, {"i", 2, true},
                      {"um", 3, false}, {"m", 3, true},  {"ul", 4, false}, {"l", 4, true}};
const Type pointer = {"*", 1, false};   // into RAM: one byte

const Type &type_of(const std::string &code)
{
    if (!code.empty() && code[0] == '*')
        return pointer;
    for (const Type &t : types)
        if (code == t.code)
            return t;
    ADD_FAILURE() << "no type " << code;
    return types[0];
}

// A value as a constant of the type: its bytes, signed types sign-extended.
std::string literal(int64_t v, const Type &t)
{
    const unsigned bits = 8 * t.size;
    uint64_t u = uint64_t(v) & (bits == 64 ? ~0ull : ((1ull << bits) - 1));
    if (t.is_signed && (u >> (bits - 1)))
        return std::to_string(int64_t(u) - int64_t(1ull << bits));
    return std::to_string(u);
}

std::string bytes(int64_t v, const Type &t)
{
    std::string out = "[";
    for (unsigned i = 0; i < t.size; i++)
        out += (i ? "," : "") + std::to_string((uint64_t(v) >> (8 * i)) & 0xFF);
    return out + "]";
}

struct Var {
    std::string name, type;
    int64_t init;
    bool initialised;
};

// One statement (intermediate code, without "[e" and "]"), the variables it
// needs and what one of them must hold afterwards.
struct Case {
    std::string what;
    std::vector<Var> vars;
    std::string stmt;
    std::string result;
    int64_t expect;
};

unsigned case_bytes(const Case &c)
{
    unsigned n = 0;
    for (const Var &v : c.vars)
        n += type_of(v.type).size;
    return n;
}

std::string bytes_of(const std::string &json, const std::string &name)
{
    const size_t at = json.find("\"name\":\"" + name + "\"");
    const size_t open = at == std::string::npos ? at : json.find("\"bytes\":[", at);
    if (open == std::string::npos)
        return "(missing)";
    const size_t start = open + 8;
    return json.substr(start, json.find(']', start) + 1 - start);
}

const char *const devices[] = {"10x20", "12x50", "12x60"};

// Compiles a whole program for one device and runs it; returns the
// simulator's report of the named globals (empty after a failed step).
std::string compile_and_run(const std::string &device, const std::string &ir,
                            const std::vector<std::string> &globals, const std::vector<std::string> &simArgs = {},
                            const std::vector<std::string> &cgArgs = {})
{
    wextest::TempDir d;
    wextest::write_file(d.file("t.ir1"), ir);
    std::vector<std::string> cgArgv = {CGZIM, "-PZIM" + device, "--runtime=init", "--runtime=clear"};
    cgArgv.insert(cgArgv.end(), cgArgs.begin(), cgArgs.end());
    cgArgv.insert(cgArgv.end(), {"-A" + d.file("t.as"), d.file("t.ir1")});
    auto cg = wextest::run(cgArgv);
    EXPECT_EQ(cg.status, 0) << device << cg.err;
    if (cg.status != 0)
        return "";
    std::vector<std::string> argv = {ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", device, d.file("t.as")};
    argv.insert(argv.end(), simArgs.begin(), simArgs.end());
    for (const std::string &g : globals) {
        argv.push_back("-g");
        argv.push_back(g);
    }
    auto sim = wextest::run(argv);
    EXPECT_EQ(sim.status, 0) << device << sim.err;
    return sim.status == 0 ? sim.out : "";
}

// RAM the cases of one program may take: 10x20 has 16 bytes outside its
// common area, the enhanced baseline kinds four banks of 16.
unsigned ram_budget(const std::string &device) { return device == "10x20" ? 12 : 52; }

void run_program(const std::string &device, const std::vector<Case> &cases)
{
    std::string ir = "Version 4.0\n\"1 t.c\n";
    for (const Case &c : cases)
        for (const Var &v : c.vars) {
            ir += "[v _" + v.name + " `" + v.type + " 1 E ]\n";
            if (v.initialised)
                ir += "[i _" + v.name + " -> " + literal(v.init, type_of(v.type)) + " `" + v.type + " ]\n";
        }
    ir += "[v _main `(v 1 E0 ]\n{\n";
    for (const Case &c : cases)
        ir += "[e " + c.stmt + " ]\n";
    ir += "[e :U 1 ]\n}\n";
    wextest::TempDir d;
    wextest::write_file(d.file("t.ir1"), ir);
    auto cg = wextest::run({CGZIM, "-PZIM" + device, "--runtime=init", "--runtime=clear", "-A" + d.file("t.as"),
                            d.file("t.ir1")});
    ASSERT_EQ(cg.status, 0) << device << "\n" << cg.err << "\n" << ir;
    std::vector<std::string> argv = {ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", device, d.file("t.as")};
    for (const Case &c : cases) {
        argv.push_back("-g");
        argv.push_back("_" + c.result);
    }
    auto sim = wextest::run(argv);
    ASSERT_EQ(sim.status, 0) << device << "\n" << sim.err << "\n" << ir << wextest::read_file(d.file("t.as"));
    for (const Case &c : cases) {
        const Type *t = nullptr;
        for (const Var &v : c.vars)
            if (v.name == c.result)
                t = &type_of(v.type);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(bytes_of(sim.out, "_" + c.result), bytes(c.expect, *t))
            << device << ": " << c.what << "\n" << ir << wextest::read_file(d.file("t.as"));
    }
}

// Runs the cases on the baseline devices, as many to a program as RAM holds
// (and at most `most`, where the code of each is long: a function lies in
// one page of program memory).
void run_cases(const std::vector<Case> &cases, const std::vector<std::string> &on = {devices, devices + 3},
               size_t most = SIZE_MAX)
{
    for (const std::string &device : on) {
        SCOPED_TRACE(device);
        std::vector<Case> batch;
        unsigned used = 0;
        for (const Case &c : cases) {
            if (!batch.empty() && (used + case_bytes(c) > ram_budget(device) || batch.size() == most)) {
                run_program(device, batch);
                batch.clear();
                used = 0;
            }
            batch.push_back(c);
            used += case_bytes(c);
        }
        if (!batch.empty())
            run_program(device, batch);
    }
}

std::string k(int64_t v, const std::string &t) { return "-> " + literal(v, type_of(t)) + " `" + t; }

struct BinCase {
    const char *t;
    int64_t a, b;
    const char *op;
    int64_t r;
};

// Each binary case three ways: both operands in memory, the right one a
// constant, the left one a constant.
std::vector<Case> binary(const std::vector<BinCase> &table)
{
    std::vector<Case> out;
    int i = 0;
    for (const BinCase &c : table) {
        const std::string n = std::to_string(i++), t = c.t;
        const std::string what = t + " " + std::to_string(c.a) + " " + c.op + " " + std::to_string(c.b);
        out.push_back({what, {{"a" + n, t, c.a, true}, {"b" + n, t, c.b, true}, {"r" + n, t, 0, false}},
                       "= _r" + n + " " + c.op + " _a" + n + " _b" + n, "r" + n, c.r});
        out.push_back({what + " (constant right)", {{"c" + n, t, c.a, true}, {"s" + n, t, 0, false}},
                       "= _s" + n + " " + c.op + " _c" + n + " " + k(c.b, t), "s" + n, c.r});
        out.push_back({what + " (constant left)", {{"d" + n, t, c.b, true}, {"q" + n, t, 0, false}},
                       "= _q" + n + " " + c.op + " " + k(c.a, t) + " _d" + n, "q" + n, c.r});
    }
    return out;
}

TEST(ExecBaseline, AdditiveAndBitwiseOperators)
{
    run_cases(binary({
        {"uc", 200, 100, "+", 44},       {"uc", 10, 20, "-", 246},         {"uc", 240, 60, "&", 48},
        {"uc", 240, 15, "|", 255},       {"uc", 255, 15, "^", 240},        {"c", -100, -100, "+", 56},
        {"c", 5, 100, "-", -95},         {"ui", 65535, 1, "+", 0},         {"ui", 3, 5, "-", 65534},
        {"ui", 0x12FF, 0x0101, "+", 0x1400}, {"i", 1000, 2000, "-", -1000}, {"i", -300, 0x00FF, "&", 212},
        {"ui", 0xF0F0, 0x0FF0, "|", 0xFFF0}, {"i", 0x1234, -1, "^", ~0x1234}, {"um", 16777215, 1, "+", 0},
        {"m", -5000000, -3000000, "+", -8000000}, {"m", 0x100000, 1, "-", 0x0FFFFF},
        {"um", 0x00FF00, 0x0F00F0, "|", 0x0FFFF0}, {"ul", 0x00FFFFFF, 1, "+", 0x01000000},
        {"l", 0, 1, "-", -1},            {"ul", 0x10000000, 0x0FFFFFFF, "-", 1},
        {"l", 0x7FFF00FF, 0x00FFFF00, "&", 0x00FF0000}, {"ul", 305419896, 4294967295, "^", 3989547399},
    }));
}

// Products and quotients are worked out in the registers of the common
// area (8 bytes on 10x20, 4 on the enhanced baseline kinds) while they
// hold them, and in temporaries of the function's frame beyond that.
TEST(ExecBaseline, MultiplicationAndDivision)
{
    run_cases(binary({
        {"uc", 20, 13, "*", 4},         {"c", 100, 3, "*", 44},         {"uc", 200, 7, "/", 28},
        {"uc", 200, 7, "%", 4},         {"ui", 300, 300, "*", 24464},   {"i", -300, 100, "*", -30000},
        {"c", -7, 2, "/", -3},          {"c", -7, 2, "%", -1},          {"i", -30000, 7, "%", -5},
        {"ui", 65535, 256, "/", 255},   {"ui", 1000, 7, "%", 6},        {"um", 1193046, 16, "*", 2311520},
        {"um", 16777215, 3, "/", 5592405}, {"m", -1000000, 999, "%", -1}, {"l", -100000, 20000, "*", -2000000000},
        {"ul", 4000000000, 7, "%", 3},
    }),
              {devices, devices + 3}, 2);
    // A signed quotient of four bytes needs 13 bytes of temporaries besides
    // its operands: more RAM than 10x20 has.
    run_cases(binary({{"l", -2147483647, 10, "/", -214748364}}), {"12x50", "12x60"}, 2);
    // A widened value divided twice: the copies the divisions work on are
    // the temporaries their operands were computed into (copies beside them
    // made 17 bytes, more than a bank holds).
    run_cases({{"((long)g / d) / 254", {{"g", "i", -12345, true}, {"d", "l", 97, true}, {"r", "l", 0, false}},
                "= _r / / -> _g `l _d " + k(254, "l"), "r", -12345 / 97 / 254},
               {"((unsigned long)h / e) % 7", {{"h", "ui", 54321, true}, {"e", "ul", 9, true}, {"q", "ul", 0, false}},
                "= _q % / -> _h `ul _e " + k(7, "ul"), "q", 54321 / 9 % 7}},
              {"12x50", "12x60"}, 1);
}

// A value read through a pointer meets a variable: a byte is left in W for
// the operator above it, a wider value in registers of the common area or a
// temporary of the frame where those are taken.
TEST(ExecBaseline, ValuesThroughAPointer)
{
    const BinCase table[] = {
        {"uc", 200, 100, "+", 44}, {"uc", 200, 100, "&", 64},       {"uc", 200, 100, "^", 172},
        {"i", -300, 7, "*", -2100}, {"um", 8388608, 23, ">>", 1},   {"ul", 1, 31, "<<", 2147483648},
        {"l", -65536, 4, ">>", -4096}, {"ul", 4000000000, 3, "/", 1333333333},
    };
    std::vector<Case> cases;
    for (const BinCase &c : table) {
        const std::string n = std::to_string(cases.size()), t = c.t;
        cases.push_back({"*p " + std::string(c.op) + " b (" + t + ")",
                         {{"a" + n, t, c.a, true}, {"b" + n, t, c.b, true}, {"r" + n, t, 0, false},
                          {"p" + n, "*" + t, 0, false}},
                         "= _p" + n + " &U _a" + n + " ]\n[e = _r" + n + " " + c.op + " *U _p" + n + " _b" + n, "r" + n,
                         c.r});
    }
    run_cases(cases, {devices, devices + 3}, 2);
}

TEST(ExecBaseline, UnaryOperatorsShiftsAndConversions)
{
    std::vector<Case> cases;
    int i = 0;
    struct Un {
        const char *t, *op;
        int64_t a, r;
    } unary[] = {
        {"uc", "-U", 5, 251},  {"uc", "~", 15, 240},  {"c", "-U", -128, -128}, {"i", "~", 1000, -1001},
        {"ui", "-U", 0x0100, 0xFF00}, {"m", "-U", 8388607, -8388607}, {"ul", "-U", 0x00010000, 0xFFFF0000},
    };
    for (const Un &c : unary) {
        const std::string n = std::to_string(i++), t = c.t;
        cases.push_back({std::string(c.op) + " " + t + " " + std::to_string(c.a),
                         {{"a" + n, t, c.a, true}, {"r" + n, t, 0, false}}, "= _r" + n + " " + c.op + " _a" + n,
                         "r" + n, c.r});
    }
    struct Sh {
        const char *t, *op;
        int64_t a, by, r;
    } shifts[] = {
        {"uc", "<<", 129, 1, 2},        {"uc", ">>", 129, 1, 64},       {"c", ">>", -128, 1, -64},
        {"c", ">>", -7, 7, -1},         {"ui", "<<", 4660, 4, 9024},    {"ui", ">>", 32768, 15, 1},
        {"i", ">>", -32768, 3, -4096},  {"i", "<<", 1, 0, 1},           {"m", ">>", -70000, 9, -137},
        {"ul", ">>", 2147483648, 31, 1}, {"l", "<<", 0x00ABCDEF, 8, 0xABCDEF00},
    };
    for (const Sh &c : shifts) {
        const std::string n = std::to_string(i++), t = c.t;
        const std::string what = t + " " + std::to_string(c.a) + c.op + std::to_string(c.by);
        cases.push_back({what, {{"a" + n, t, c.a, true}, {"r" + n, t, 0, false}},
                         "= _r" + n + " " + c.op + " _a" + n + " " + k(c.by, "uc"), "r" + n, c.r});
        cases.push_back({what + " (count in memory)",
                         {{"b" + n, t, c.a, true}, {"n" + n, "uc", c.by, true}, {"s" + n, t, 0, false}},
                         "= _s" + n + " " + c.op + " _b" + n + " _n" + n, "s" + n, c.r});
    }
    struct Cv {
        const char *from, *to;
        int64_t a, r;
    } conversions[] = {
        {"c", "i", -2, -2},      {"uc", "l", 200, 200},   {"c", "ul", -1, 4294967295}, {"i", "m", -300, -300},
        {"ui", "l", 40000, 40000}, {"l", "c", 0x12345680, -128}, {"m", "ui", 0x123456, 0x3456},
        {"l", "um", -2, 16777214},
    };
    for (const Cv &c : conversions) {
        const std::string n = std::to_string(i++);
        cases.push_back({std::string(c.from) + " to " + c.to + " " + std::to_string(c.a),
                         {{"a" + n, c.from, c.a, true}, {"r" + n, c.to, 0, false}},
                         "= _r" + n + " -> _a" + n + " `" + c.to, "r" + n, c.r});
    }
    run_cases(cases);
}

// Compound assignments in place, by a variable and by a constant, and
// increments. (The others become assignments by the rewrite step.)
TEST(ExecBaseline, CompoundAssignments)
{
    std::vector<Case> cases;
    int i = 0;
    struct Cc {
        const char *t, *op;
        int64_t a, b, r;
    } table[] = {
        {"uc", "=+", 200, 100, 44},     {"c", "=-", 5, 100, -95},        {"ui", "=+", 0x12FF, 0x0101, 0x1400},
        {"ui", "=-", 3, 5, 65534},      {"i", "=&", -300, 0x00FF, 212},  {"l", "=|", 0x12000034, 0x00560000, 0x12560034},
        {"um", "=^", 0x123456, 0xFFFFFF, 0xEDCBA9}, {"uc", "++", 255, 1, 0}, {"ui", "--", 0, 1, 65535},
        {"i", "++", 255, 1, 256},       {"c", "--", -128, 1, 127},
    };
    for (const Cc &c : table) {
        const std::string n = std::to_string(i++), t = c.t;
        const std::string what = t + " " + std::to_string(c.a) + " " + c.op + " " + std::to_string(c.b);
        cases.push_back({what + " (constant)", {{"x" + n, t, c.a, true}}, std::string(c.op) + " _x" + n + " " + k(c.b, t),
                         "x" + n, c.r});
        if (std::string(c.op) != "++" && std::string(c.op) != "--")
            cases.push_back({what, {{"y" + n, t, c.a, true}, {"b" + n, t, c.b, true}},
                             std::string(c.op) + " _y" + n + " _b" + n, "y" + n, c.r});
    }
    // The variable added is the target: its high byte must be read before
    // the carry of the low bytes reaches it.
    const struct {
        const char *t, *op;
        int64_t a, r;
    } self[] = {{"ui", "=+", 0x40D6, 0x81AC}, {"ul", "=+", 0x40FFFFD6, 0x81FFFFAC}, {"i", "=-", 0x1280, 0}};
    for (const auto &c : self) {
        const std::string n = std::to_string(i++);
        cases.push_back({std::string(c.t) + " x " + c.op + " x", {{"z" + n, c.t, c.a, true}},
                         std::string(c.op) + " _z" + n + " _z" + n, "z" + n, c.r});
    }
    run_cases(cases);
}

// Comparisons as branches: each case sets its result to 1 when the relation
// holds, by jumping over the statement that sets 2.
TEST(ExecBaseline, Comparisons)
{
    struct Rel {
        const char *t;
        int64_t a, b;
        const char *op;
        bool holds;
    } table[] = {
        {"uc", 200, 100, ">", true},   {"uc", 100, 100, ">", false},  {"uc", 255, 0, "<=", false},
        {"c", -1, 0, "<", true},       {"c", -128, 127, ">=", false}, {"ui", 0x0100, 0x00FF, ">", true},
        {"i", -1, 1, "<", true},       {"i", 300, 300, "<=", true},   {"um", 0x800000, 0x7FFFFF, ">=", true},
        {"m", -8388608, 0, ">", false}, {"ul", 4000000000, 1, "<", false}, {"l", -5, -5, "==", true},
        {"l", 1, -1, "!=", true},      {"ul", 0x12345678, 0x12345679, ">", false},
    };
    std::vector<Case> cases;
    int i = 0;
    for (const Rel &c : table) {
        for (bool konst : {false, true}) {
            const std::string n = std::to_string(i++), t = c.t;
            const std::string right = konst ? k(c.b, t) : "_b" + n;
            std::vector<Var> vars = {{"a" + n, t, c.a, true}, {"r" + n, "uc", 0, false}};
            if (!konst)
                vars.push_back({"b" + n, t, c.b, true});
            const std::string l1 = std::to_string(100 + i);
            cases.push_back({t + " " + std::to_string(c.a) + " " + c.op + " " + std::to_string(c.b) +
                                 (konst ? " (constant)" : ""),
                             vars,
                             "= _r" + n + " -> 1 `uc ]\n[e $ " + std::string(c.op) + " _a" + n + " " + right + " " + l1 +
                                 " ]\n[e = _r" + n + " -> 2 `uc ]\n[e :U " + l1,
                             "r" + n, c.holds ? 1 : 2});
        }
    }
    run_cases(cases);
}

}    // namespace

namespace {

// A constant table lies in program memory, one retlw per byte: a byte at a
// known offset comes back from a call of its entry, a wider entry from a
// call of each of its bytes.
TEST(ExecBaseline, ConstantTableBytes)
{
    const std::string ir = "Version 4.0\n\"1 t.c\n[v _t `Duc -> 4 `ux E ]\n"
                           "[i _t :U 0 -> 9 `uc -> 3 `uc -> 200 `uc -> 77 `uc .. ]\n[v _r `uc 1 E ]\n[v _q `uc 1 E ]\n"
                           "[v _u `Dui -> 2 `ux E ]\n[i _u :U 0 -> 1 `ui -> 770 `ui .. ]\n[v _w `ui 1 E ]\n[v _l `ul 1 E ]\n[v _z `ui 1 E ]\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _r *U + &U _t -> 3 `ui ]\n[e = _q *U &U _t ]\n"
                           "[e = _w *U + &U _u -> 2 `ui ]\n[e = _l -> *U + &U _u -> 2 `ui `ul ]\n[e = _z *U &U _u ]\n[e :U 1 ]\n}\n";
    for (const char *device : devices) {
        const std::string out = compile_and_run(device, ir, {"_r", "_q", "_w", "_l", "_z"});
        EXPECT_EQ(bytes_of(out, "_r"), "[77]") << device;
        EXPECT_EQ(bytes_of(out, "_q"), "[9]") << device;
        EXPECT_EQ(bytes_of(out, "_w"), "[2,3]") << device;
        EXPECT_EQ(bytes_of(out, "_l"), "[2,3,0,0]") << device;
        EXPECT_EQ(bytes_of(out, "_z"), "[1,0]") << device;
    }
}

// Unsigned bit-fields in one-byte units: read, and stored into without
// touching their neighbours (the shifts count in the low bits of FSR).
TEST(ExecBaseline, UnsignedBitFields)
{
    const std::string ir = "Version 4.0\n\"1 t.c\n[s S1 :4 `uc 1 :3 `uc 1 :6 `uc 1 ]\n[n S1 s1 _m0 _m1 _m2 ]\n"
                           "[v _s `S1 1 E ]\n[i _s :U 0 -> 12 `uc -> 5 `uc -> 33 `uc .. ]\n[v _b `uc 1 E ]\n[v _c `uc 1 E ]\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _b . _s 1 ]\n[e = . _s 0 -> 3 `uc ]\n[e = . _s 2 -> 45 `uc ]\n"
                           "[e = _c . _s 2 ]\n[e :U 1 ]\n}\n";
    for (const char *device : devices) {
        const std::string out = compile_and_run(device, ir, {"_b", "_c", "_s"});
        EXPECT_EQ(bytes_of(out, "_b"), "[5]") << device;
        EXPECT_EQ(bytes_of(out, "_c"), "[45]") << device;
        EXPECT_EQ(bytes_of(out, "_s"), "[83,45]") << device;   // 3 | 5 << 4, then 45
    }
}

// Compound assignments to elements of two and four bytes at constant
// offsets: each byte of the element, and no byte of its neighbours, changes.
TEST(ExecBaseline, CompoundAssignmentsToElements)
{
    const struct {
        const char *decl, *stmts, *global, *bytes;
    } programs[] = {
        {"[v _a `ui -> 3 `ux E ]\n[i _a :U 0 -> 1000 `ui -> 2000 `ui -> 5 `ui .. ]\n",
         "[e =+ *U + &U _a -> 2 `ui -> 259 `ui ]\n[e -- *U + &U _a -> 4 `ui -> 1 `ui ]\n", "_a",
         "[232,3,211,8,4,0]"},   // 1000, 2259, 4
        {"[v _l `ul -> 2 `ux E ]\n[i _l :U 0 -> 7 `ul -> 16777215 `ul .. ]\n",
         "[e ++ *U + &U _l -> 4 `ui -> 1 `ul ]\n[e =^ *U + &U _l -> 4 `ui -> 4278190081 `ul ]\n", "_l",
         "[7,0,0,0,1,0,0,254]"},   // 7, 0x1000000 ^ 0xFF000001
    };
    for (const auto &p : programs)
        for (const char *device : devices) {
            const std::string ir = std::string("Version 4.0\n\"1 t.c\n") + p.decl + "[v _main `(v 1 E0 ]\n{\n" +
                                   p.stmts + "[e :U 1 ]\n}\n";
            const std::string out = compile_and_run(device, ir, {p.global});
            EXPECT_EQ(bytes_of(out, p.global), p.bytes) << device;
        }
}

// A structure of five bytes copied whole, between banks where the device
// has them.
TEST(ExecBaseline, StructureCopy)
{
    for (const char *device : devices) {
        const bool banked = std::string(device) != "10x20";
        const std::string ir = std::string("Version 4.0\n\"1 t.c\n[s S1 `i 1 `ui 1 `uc 1 ]\n[n S1 s1 _m0 _m1 _m2 ]\n") +
                               "[v _s4 `" + (banked ? "X" : "") + "S1 1 E ]\n[i _s4 :U 0 -> 1 `i -> 65535 `ui -> 4 `uc .. ]\n" +
                               "[v _s5 `" + (banked ? "P" : "") + "S1 1 E ]\n[i _s5 :U 0 -> -2 `i -> 773 `ui -> 6 `uc .. ]\n" +
                               "[v _main `(v 1 E0 ]\n{\n[e = _s4 _s5 ]\n[e :U 1 ]\n}\n";
        const std::string out = compile_and_run(device, ir, {"_s4"});
        EXPECT_EQ(bytes_of(out, "_s4"), "[254,255,5,3,6]") << device;
    }
}

// Bit-fields of signed type are read with their sign, and compound
// assignments change a field of either kind in place (products through an
// assignment of the operation), leaving its neighbours alone.
TEST(ExecBaseline, SignedBitFieldsAndCompoundAssignmentsToFields)
{
    const std::string ir = "Version 4.0\n\"1 t.c\n[s S1 :3 `uc 1 :4 `c 1 :7 `c 1 ]\n[n S1 s1 _m0 _m1 _m2 ]\n"
                           "[v _s `S1 1 E ]\n[i _s :U 0 -> 5 `uc -> -3 `c -> -40 `c .. ]\n[v _a `l 1 E ]\n[v _b `c 1 E ]\n"
                           "[v _g `c 1 E ]\n[i _g -> 3 `c ]\n[v _main `(v 1 E0 ]\n{\n"
                           "[e = _a -> . _s 1 `l ]\n[e = _b . _s 2 ]\n[e =+ . _s 1 -> 5 `c ]\n[e -- . _s 2 -> 1 `c ]\n"
                           "[e =<< . _s 0 -> 1 `i ]\n[e =>> . _s 2 -> 2 `i ]\n[e =* . _s 1 _g ]\n[e =- . _s 0 _g ]\n"
                           "[e :U 1 ]\n}\n";
    for (const char *device : devices) {
        const std::string out = compile_and_run(device, ir, {"_a", "_b", "_s"});
        EXPECT_EQ(bytes_of(out, "_a"), "[253,255,255,255]") << device;   // -3
        EXPECT_EQ(bytes_of(out, "_b"), "[216]") << device;               // -40
        // m0 = (5 << 1) - 3 in three bits, m1 = (-3 + 5) * 3, m2 = (-40 - 1) >> 2
        EXPECT_EQ(bytes_of(out, "_s"), "[55,117]") << device;            // 7 | 6 << 3, -11 in seven bits
    }
}

// Compound assignments and steps through a pointer: in place through the
// index register for the byte-wise operators (the carry or borrow of each
// byte goes into the next), as an assignment of the operation for the others.
TEST(ExecBaseline, CompoundAssignmentsThroughAPointer)
{
    struct Pc {
        const char *t, *op;
        int64_t a, b, r;
        bool in_memory;   // the right operand a variable, not a constant
    } table[] = {
        {"uc", "=+", 200, 100, 44, true},          {"c", "=-", 5, 100, -95, false},
        {"ui", "=+", 0x12FF, 0x0101, 0x1400, true}, {"ui", "=+", 0x12FF, 0x0101, 0x1400, false},
        {"i", "=-", 3, 5, -2, true},               {"i", "=-", 0x0100, 1, 0x00FF, false},
        {"um", "=+", 0x7FFFFF, 1, 0x800000, true}, {"m", "=-", 0, 1, -1, true},
        {"ul", "=+", 0x00FFFFFF, 0x00000101, 0x01000100, true}, {"l", "=-", 0, 1, -1, true},
        {"um", "=&", 0x123456, 0x0F0F0F, 0x020406, false}, {"l", "=|", 0x12000034, 0x00560000, 0x12560034, true},
        {"ul", "=^", 305419896, 4294967295, 3989547399, false}, {"ui", "++", 65535, 1, 0, false},
        {"l", "--", 0, 1, -1, false},              {"uc", "--", 0, 1, 255, false},
        {"i", "=*", -300, 7, -2100, false},        {"uc", "=/", 200, 7, 28, true},
        {"ul", "=%", 4000000000, 7, 3, false},     {"ui", "=<<", 0x1234, 4, 0x2340, false},
        {"i", "=>>", -32768, 3, -4096, false},
    };
    std::vector<Case> cases;
    for (const Pc &c : table) {
        const std::string n = std::to_string(cases.size()), t = c.t;
        std::vector<Var> vars = {{"x" + n, t, c.a, true}, {"p" + n, "*" + t, 0, false}};
        std::string right = k(c.b, std::string(c.op) == "=<<" || std::string(c.op) == "=>>" ? "i" : t);
        if (c.in_memory) {
            vars.push_back({"b" + n, t, c.b, true});
            right = "_b" + n;
        }
        cases.push_back({"*p " + std::string(c.op) + " " + std::to_string(c.b) + " (" + t + ")", vars,
                         "= _p" + n + " &U _x" + n + " ]\n[e " + c.op + " *U _p" + n + " " + right, "x" + n, c.r});
    }
    run_cases(cases, {devices, devices + 3}, 3);
}

// A function's result read from its parameter area when the compiled stack
// lies in a bank other than 0: named without the bank bits of its address
// (the instruction's file field has five bits).
TEST(ExecBaseline, CallResultInAnotherBank)
{
    const std::string ir =
        "Version 4.0\n\"1 t.c\n[v _g0 `ul 1 E ]\n[i _g0 -> 1 `ul ]\n[v _g1 `ul 1 E ]\n[i _g1 -> 2 `ul ]\n"
        "[v _g2 `ul 1 E ]\n[i _g2 -> 3 `ul ]\n[v _r `ul 1 E ]\n[v _q `uc 1 E ]\n"
        "[v _f `(ul 1 E0 ]\n[v _f@x `ui 1 P ]\n{\n[e ) -> * -> _f@x `ul -> 65537 `ul `ul ]\n[e $U 1 ]\n[e :U 1 ]\n}\n"
        "[v _h `(uc 1 E0 ]\n[v _h@y `uc 1 P ]\n{\n[e ) + _h@y -> 1 `uc ]\n[e $U 2 ]\n[e :U 2 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _r ( _f -> 515 `ui ]\n[e = _q ( _h -> 41 `uc ]\n[e =+ _g0 _r ]\n"
        "[e =+ _g1 _r ]\n[e =+ _g2 _r ]\n[e :U 3 ]\n}\n";
    const std::string out = compile_and_run("12x50", ir, {"_r", "_q", "_g2"});
    EXPECT_EQ(bytes_of(out, "_r"), "[3,2,3,2]");   // 515 * 65537
    EXPECT_EQ(bytes_of(out, "_q"), "[42]");
    EXPECT_EQ(bytes_of(out, "_g2"), "[6,2,3,2]");
}

// Constant tables at a computed offset: the entry is reached through the
// string table's head, whose last instruction adds W to the program counter.
TEST(ExecBaseline, ConstantTableAtAComputedOffset)
{
    const std::string ir =
        "Version 4.0\n\"1 t.c\n[v _t `Dui -> 4 `ux E ]\n[i _t :U 0 -> 900 `ui -> 3 `ui -> 4660 `ui -> 77 `ui .. ]\n"
        "[v _b `Duc -> 5 `ux E ]\n[i _b :U 0 -> 1 `uc -> 2 `uc -> 3 `uc -> 200 `uc -> 5 `uc .. ]\n"
        "[v _l `Dul -> 2 `ux E ]\n[i _l :U 0 -> 1 `ul -> 305419896 `ul .. ]\n"
        "[v _i `uc 1 E ]\n[i _i -> 2 `uc ]\n[v _j `uc 1 E ]\n[i _j -> 3 `uc ]\n"
        "[v _r `ui 1 E ]\n[v _q `uc 1 E ]\n[v _w `ul 1 E ]\n[v _main `(v 1 E0 ]\n{\n"
        "[e = _r *U + &U _t * -> _i `ui -> 2 `ui ]\n[e = _q *U + &U _b -> _j `ui ]\n"
        "[e =+ _q *U + &U _b -> _i `ui ]\n[e = _w *U + &U _l * -> & _j -> 1 `uc `ui -> 4 `ui ]\n[e :U 1 ]\n}\n";
    for (const char *device : devices) {
        const std::string out = compile_and_run(device, ir, {"_r", "_q", "_w"});
        EXPECT_EQ(bytes_of(out, "_r"), "[52,18]") << device;           // 4660
        EXPECT_EQ(bytes_of(out, "_q"), "[203]") << device;             // 200 + 3
        EXPECT_EQ(bytes_of(out, "_w"), "[120,86,52,18]") << device;   // 0x12345678
    }
}

// Calls through function pointers: through the function-pointer table by
// the function's offset in it; every result, a byte as well, comes back in
// the parameter area of the functions the pointer reaches, whose bank is
// selected after the call (the pointers and the wider results' destinations
// lie in another bank where there is one).
TEST(ExecBaseline, CallsThroughFunctionPointers)
{
    for (const char *device : devices) {
        const std::string q = std::string(device) == "10x20" ? "" : "X";
        const std::string ir =
            "Version 4.0\n\"1 t.c\n[v _g `uc 1 E ]\n[v _r `" + q + "ui 1 E ]\n[v _q `uc 1 E ]\n[v _w `" + q + "l 1 E ]\n"
            "[v _p1 `" + q + "*(ui 1 E ]\n[v _p2 `" + q + "*(uc 1 E ]\n[v _p3 `" + q + "*(v 1 E ]\n[v _p4 `" + q +
            "*(l 1 E ]\n"
            "[v _f1 `(ui 1 E1`uc ]\n{\n[v _a `uc 1 P0 ]\n[e ) * -> _a `ui -> 300 `ui ]\n[e $U 1 ]\n[e :U 1 ]\n}\n"
            "[v _f2 `(uc 1 E1`uc ]\n{\n[v _b `uc 1 P0 ]\n[e ) + _b -> 5 `uc ]\n[e $U 2 ]\n[e :U 2 ]\n}\n"
            "[v _f3 `(v 1 E0 ]\n{\n[e = _g -> 9 `uc ]\n[e :U 3 ]\n}\n"
            "[v _f4 `(l 1 E0 ]\n{\n[e ) -> -100000 `l ]\n[e $U 4 ]\n[e :U 4 ]\n}\n"
            "[v _main `(v 1 E0 ]\n{\n[e = _p1 &U _f1 ]\n[e = _p2 &U _f2 ]\n[e = _p3 &U _f3 ]\n[e = _p4 &U _f4 ]\n"
            "[e = _r ( *U _p1 -> 7 `uc ]\n[e = _q ( *U _p2 -> 37 `uc ]\n[e ( *U _p3 .. ]\n[e = _w ( *U _p4 .. ]\n"
            "[e :U 5 ]\n}\n";
        const std::string out = compile_and_run(device, ir, {"_r", "_q", "_g", "_w"});
        EXPECT_EQ(bytes_of(out, "_r"), "[52,8]") << device;   // 2100
        EXPECT_EQ(bytes_of(out, "_q"), "[42]") << device;
        EXPECT_EQ(bytes_of(out, "_g"), "[9]") << device;
        EXPECT_EQ(bytes_of(out, "_w"), "[96,121,254,255]") << device;   // -100000
    }
}

// Pointers to constants: they hold the offset of their entry in the string
// table, set by assignment and by an initial value, and every byte is read
// through the table's head.
TEST(ExecBaseline, ReadsThroughPointersToConstants)
{
    const std::string ir =
        "Version 4.0\n\"1 t.c\n[v _t `Duc -> 4 `ux E ]\n[i _t :U 0 -> 5 `uc -> 6 `uc -> 7 `uc -> 8 `uc .. ]\n"
        "[v _u `Dui -> 3 `ux E ]\n[i _u :U 0 -> 1 `ui -> 4660 `ui -> 43981 `ui .. ]\n"
        "[v _m `Dum -> 1 `ux E ]\n[i _m :U 0 -> 1193046 `um .. ]\n"
        "[v _l `Dul -> 2 `ux E ]\n[i _l :U 0 -> 1 `ul -> 305419896 `ul .. ]\n"
        "[v _c `*Duc 1 E ]\n[v _d `*Dui 1 E ]\n[v _e `*Dul 1 E ]\n[i _e &U *U + &U _l -> 4 `ui ]\n[v _f `*Dum 1 E ]\n"
        "[v _i `uc 1 E ]\n[i _i -> 2 `uc ]\n[v _q `uc 1 E ]\n[v _r `ui 1 E ]\n[v _w `ul 1 E ]\n[v _x `um 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _c &U *U + &U _t -> 1 `ui ]\n[e = _d &U *U + &U _u * -> _i `ui -> 2 `ui ]\n"
        "[e = _f &U _m ]\n[e = _q *U _c ]\n[e =+ _q *U _c ]\n[e = _r *U _d ]\n[e = _w *U _e ]\n[e = _x *U _f ]\n"
        "[e :U 1 ]\n}\n";
    for (const char *device : devices) {
        const std::string out = compile_and_run(device, ir, {"_q", "_r", "_w", "_x"});
        EXPECT_EQ(bytes_of(out, "_q"), "[12]") << device;              // 6 + 6
        EXPECT_EQ(bytes_of(out, "_r"), "[205,171]") << device;         // 43981
        EXPECT_EQ(bytes_of(out, "_w"), "[120,86,52,18]") << device;   // 0x12345678
        EXPECT_EQ(bytes_of(out, "_x"), "[86,52,18]") << device;        // 0x123456
    }
}

// A bit-field as a condition (any of its bits set), and truth values
// stored into wider integers.
TEST(ExecBaseline, BitFieldConditionsAndTruthValues)
{
    const std::string ir =
        "Version 4.0\n\"1 t.c\n[s S1 `i 1 :1 `uc 1 :3 `uc 1 ]\n[n S1 s1 _m0 _m1 _m2 ]\n[v _s `S1 1 E ]\n"
        "[i _s :U 0 -> 300 `i -> 1 `uc -> 0 `uc .. ]\n[v _a `i 1 E ]\n[i _a -> -5 `i ]\n[v _b `i 1 E ]\n[i _b -> 7 `i ]\n"
        "[v _r `uc 1 E ]\n[v _q `uc 1 E ]\n[v _w `ui 1 E ]\n[v _l `l 1 E ]\n[v _main `(v 1 E0 ]\n{\n"
        "[e = _r -> 1 `uc ]\n[e $ != -> . _s 1 `ui -> 0 `ui 1 ]\n[e = _r -> 2 `uc ]\n[e :U 1 ]\n"
        "[e = _q -> 1 `uc ]\n[e $ != -> . _s 2 `ui -> 0 `ui 2 ]\n[e = _q -> 2 `uc ]\n[e :U 2 ]\n"
        "[e = _w -> < _a _b `ui ]\n[e = _l -> == _a _b `l ]\n[e :U 3 ]\n}\n";
    for (const char *device : devices) {
        const std::string out = compile_and_run(device, ir, {"_r", "_q", "_w", "_l"});
        EXPECT_EQ(bytes_of(out, "_r"), "[1]") << device;   // the field holds 1
        EXPECT_EQ(bytes_of(out, "_q"), "[2]") << device;   // the field holds 0
        EXPECT_EQ(bytes_of(out, "_w"), "[1,0]") << device;
        EXPECT_EQ(bytes_of(out, "_l"), "[0,0,0,0]") << device;
    }
}

// Floats of three bytes through the run-time helpers (run natively by the
// simulator): arithmetic, a comparison, conversions both ways and a compound
// assignment. The plain baseline's RAM holds too little for the helpers'
// blocks beside a program's floats.
TEST(ExecBaseline, Floats)
{
    const std::string ir =
        "Version 4.0\n\"1 t.c\n[v _a `f 1 E ]\n[i _a -> .1.5 `f ]\n[v _b `f 1 E ]\n[i _b -> .-2.25 `f ]\n"
        "[v _c `f 1 E ]\n[v _d `f 1 E ]\n[v _e `f 1 E ]\n[v _i `i 1 E ]\n[i _i -> -7 `i ]\n[v _j `i 1 E ]\n"
        "[v _k `uc 1 E ]\n[v _r `uc 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = _c + _a _b ]\n[e = _d * _a -> .4.5 `f ]\n"
        "[e = _e -> _i `f ]\n[e = _j -> _b `i ]\n[e = _k -> _d `uc ]\n[e = _r -> 1 `uc ]\n[e $ < _b _a 1 ]\n"
        "[e = _r -> 2 `uc ]\n[e :U 1 ]\n[e =- _a _b ]\n[e :U 2 ]\n}\n";
    for (const char *device : {"12x50", "12x60"}) {
        const std::string out = compile_and_run(device, ir, {"_a", "_c", "_d", "_e", "_j", "_k", "_r"});
        EXPECT_EQ(bytes_of(out, "_c"), "[0,64,191]") << device;   // -0.75
        EXPECT_EQ(bytes_of(out, "_d"), "[0,216,64]") << device;   // 6.75
        EXPECT_EQ(bytes_of(out, "_e"), "[0,224,192]") << device;  // -7
        EXPECT_EQ(bytes_of(out, "_j"), "[254,255]") << device;    // -2
        EXPECT_EQ(bytes_of(out, "_k"), "[6]") << device;
        EXPECT_EQ(bytes_of(out, "_r"), "[1]") << device;
        EXPECT_EQ(bytes_of(out, "_a"), "[0,112,64]") << device;   // 3.75
    }
}

// The enhanced baseline's interrupt: the hardware keeps W, STATUS, BSR and
// FSR, and the handler keeps the btemp bytes it uses. Main widens a signed
// int into a long through btemp, twice per round, while a timer interrupt
// every 23 cycles does the same with other values: any byte the handler
// changes under main shows in main's result.
TEST(ExecBaseline, InterruptKeepsTheScratchBytesOfTheCodeItInterrupts)
{
    const std::string ir =
        "Version 4.0\n\"1 t.c\n[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@10 ]\n"
        "[v _INTIE `Vuc 1 E@11 ]\n[v _g `i 1 E ]\n[i _g -> -3 `i ]\n[v _s `l 1 E ]\n[v _err `uc 1 E ]\n"
        "[v _ig `i 1 E ]\n[i _ig -> 4660 `i ]\n[v _is `l 1 E ]\n[v _ticks `Vuc 1 E ]\n"
        "[v _isr `(v ~T1 1 E0 ]\n{\n[e =& _INTCON -> 251 `uc ]\n[e =^ _is -> _ig `l ]\n[e ++ _ticks -> 1 `uc ]\n"
        "[e $ != _ticks -> 41 `uc 2 ]\n[e =& _INTIE -> 251 `uc ]\n[e :U 2 ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _INTIE -> 4 `uc ]\n[e = _INTCON -> 128 `uc ]\n[e :U 4 ]\n"
        "[e =^ _s -> _g `l ]\n[e =^ _s -> _g `l ]\n[e $ == _s -> 0 `l 5 ]\n[e = _err -> 1 `uc ]\n[e :U 5 ]\n"
        "[e $ != _ticks -> 41 `uc 4 ]\n[e :U 3 ]\n}\n";
    const std::string out = compile_and_run("12x60", ir, {"_err", "_s", "_is", "_ticks"}, {"--irq-every", "23:T0IF"});
    EXPECT_EQ(bytes_of(out, "_ticks"), "[41]");
    EXPECT_EQ(bytes_of(out, "_err"), "[0]");
    EXPECT_EQ(bytes_of(out, "_s"), "[0,0,0,0]");
    EXPECT_EQ(bytes_of(out, "_is"), "[52,18,0,0]");   // 41 times 0x1234
}

// A call reaches only the first half of a page: main is long enough that the
// function after it lies in the second half, and is called at its entry in
// the jump table, for a statement, a byte and wider values (one narrowed).
TEST(ExecBaseline, CallsReachAFunctionInTheUpperHalfOfAPage)
{
    std::string ir = "Version 4.0\n\"1 t.c\n[v _a0 `ui 1 E ]\n[v _a1 `ui 1 E ]\n[v _n `uc 1 E ]\n[v _r `uc 1 E ]\n"
                     "[v _w `ui 1 E ]\n[v _g `(uc 1 E0 ]\n{\n[e ++ _n -> 1 `uc ]\n[e ) _n ]\n[e :U 2 ]\n}\n"
                     "[v _h `(ui 1 E0 ]\n{\n[e ) -> 1234 `ui ]\n[e :U 4 ]\n}\n"
                     "[v _k `(um 1 E0 ]\n{\n[e ) -> 1193046 `um ]\n[e :U 5 ]\n}\n[v _v `ui 1 E ]\n"
                     "[v _main `(v 1 E0 ]\n{\n";
    for (int i = 0; i < 70; i++)
        ir += "[e =+ _a" + std::to_string(i % 2) + " -> " + std::to_string(i + 1) + " `ui ]\n";
    ir += "[e ( _g .. ]\n[e = _r ( _g .. ]\n[e = _w ( _h .. ]\n[e = _v -> ( _k .. `ui ]\n[e :U 3 ]\n}\n";
    for (const char *device : devices) {
        const std::string out = compile_and_run(device, ir, {"_n", "_r", "_w", "_v", "_a0"});
        EXPECT_EQ(bytes_of(out, "_n"), "[2]") << device;
        EXPECT_EQ(bytes_of(out, "_r"), "[2]") << device;
        EXPECT_EQ(bytes_of(out, "_w"), "[210,4]") << device;
        EXPECT_EQ(bytes_of(out, "_v"), "[86,52]") << device;    // 0x123456 narrowed
        EXPECT_EQ(bytes_of(out, "_a0"), "[201,4]") << device;   // 1 + 3 + ... + 69
    }
}

// A signed byte result of a call through a pointer (in bank 0), widened into
// bank 0: with bank 0 full the return area lies in another bank, selected
// for each read of it (the byte and its sign).
TEST(ExecBaseline, WidenedResultOfACallThroughAPointerInAnotherBank)
{
    const std::string ir = "Version 4.0\n\"1 t.c\n[v _fill `Puc -> 13 `ux E ]\n[v _p `P*(c 1 E ]\n[v _w `Pi 1 E ]\n"
                           "[v _f `(c 1 E0 ]\n{\n[e ) -> -3 `c ]\n[e $U 2 ]\n[e :U 2 ]\n}\n[v _main `(v 1 E0 ]\n{\n"
                           "[e = *U + &U _fill -> 12 `ui -> 3 `uc ]\n[e = _p &U _f ]\n"
                           "[e = _w -> ( *U _p .. `i ]\n[e :U 3 ]\n}\n";
    for (const char *device : {"12x50", "12x60"})
        EXPECT_EQ(bytes_of(compile_and_run(device, ir, {"_w"}), "_w"), "[253,255]") << device;
}

// An interrupt function longer than the first half of page 0: its entry
// at the vector jumps to a body of its own.
TEST(ExecBaseline, LongInterruptFunction)
{
    std::string ir = "Version 4.0\n\"1 t.c\n[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@10 ]\n"
                     "[v _INTIE `Vuc 1 E@11 ]\n[v _a `ui 1 E ]\n[v _b `ui 1 E ]\n[v _ticks `Vuc 1 E ]\n"
                     "[v _isr `(v ~T1 1 E0 ]\n{\n[e =& _INTCON -> 251 `uc ]\n";
    for (int i = 0; i < 70; i++)
        ir += "[e =+ _" + std::string(i % 2 ? "b" : "a") + " -> " + std::to_string(i + 1) + " `ui ]\n";
    ir += "[e ++ _ticks -> 1 `uc ]\n[e $ != _ticks -> 2 `uc 2 ]\n[e =& _INTIE -> 251 `uc ]\n[e :U 2 ]\n[e :U 1 ]\n}\n"
          "[v _main `(v 1 E0 ]\n{\n[e = _INTIE -> 4 `uc ]\n[e = _INTCON -> 128 `uc ]\n[e :U 4 ]\n"
          "[e $ != _ticks -> 2 `uc 4 ]\n[e :U 3 ]\n}\n";
    const std::string out = compile_and_run("12x60", ir, {"_a", "_b", "_ticks"}, {"--irq-every", "500:T0IF"});
    EXPECT_EQ(bytes_of(out, "_ticks"), "[2]");
    EXPECT_EQ(bytes_of(out, "_a"), "[146,9]");    // twice 1 + 3 + ... + 69
    EXPECT_EQ(bytes_of(out, "_b"), "[216,9]");    // twice 2 + 4 + ... + 70
}

}    // namespace

namespace {

// Floats of three bytes (the top bytes of an IEEE single) on the enhanced
// baseline: each operation calls a run-time helper, whose parameter block
// the compiled stack places and whose code returns with retlw; a helper
// called from a function takes the second level of the hardware stack.
TEST(ExecBaseline, FloatOperationsThroughTheHelpers)
{
    const std::string ir =
        "Version 4.0\n\"1 t.c\n"
        "[v _a `f 1 E ]\n[i _a -> .1.5 `f ]\n[v _b `f 1 E ]\n[i _b -> .2.25 `f ]\n[v _i `i 1 E ]\n[i _i -> -7 `i ]\n"
        "[v _s `f 1 E ]\n[v _d `f 1 E ]\n[v _p `f 1 E ]\n[v _q `f 1 E ]\n[v _n `f 1 E ]\n[v _c `f 1 E ]\n"
        "[v _t `i 1 E ]\n[v _r `uc 1 E ]\n[v _g `f 1 E ]\n"
        "[v _h `(f 1 E1`f ]\n{\n[v _h@x `f 1 P0 ]\n[e ) * _h@x -> .4 `f ]\n[e $U 1 ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = _s + _a _b ]\n[e = _d - _a _b ]\n[e = _p * _a _b ]\n[e = _q / _b _a ]\n[e = _n -U _a ]\n"
        "[e = _c -> _i `f ]\n[e = _t -> + _s -> .0.5 `f `i ]\n"
        "[e = _r -> 0 `uc ]\n"
        "[e $ >= _a _b 2 ]\n[e =| _r -> 1 `uc ]\n[e :U 2 ]\n"
        "[e $ ! >= _b _b 3 ]\n[e =| _r -> 2 `uc ]\n[e :U 3 ]\n"
        "[e $ == _a _b 4 ]\n[e =| _r -> 4 `uc ]\n[e :U 4 ]\n"
        "[e $ < -> .1.5 `f _a 5 ]\n[e =| _r -> 8 `uc ]\n[e :U 5 ]\n"
        "[e = _g ( _h _b ]\n"
        "[e :U 6 ]\n}\n";
    for (const char *device : {"12x50", "12x60"}) {
        SCOPED_TRACE(device);
        const std::string out = compile_and_run(device, ir, {"_s", "_d", "_p", "_q", "_n", "_c", "_t", "_r", "_g"});
        EXPECT_EQ(bytes_of(out, "_s"), "[0,112,64]");    // 3.75
        EXPECT_EQ(bytes_of(out, "_d"), "[0,64,191]");    // -0.75
        EXPECT_EQ(bytes_of(out, "_p"), "[0,88,64]");     // 3.375
        EXPECT_EQ(bytes_of(out, "_q"), "[0,192,63]");    // 1.5
        EXPECT_EQ(bytes_of(out, "_n"), "[0,192,191]");   // -1.5
        EXPECT_EQ(bytes_of(out, "_c"), "[0,224,192]");   // -7.0
        EXPECT_EQ(bytes_of(out, "_t"), "[4,0]");         // (int)4.25
        EXPECT_EQ(bytes_of(out, "_r"), "[15]");          // no jump taken
        EXPECT_EQ(bytes_of(out, "_g"), "[0,16,65]");     // 9.0, from the called function
    }
}

}    // namespace

namespace {

// A 4-byte double narrowed to the 3-byte float rounds its dropped byte to
// nearest, ties to even, the carry running through the kept bytes; widened
// back it gains a zero low byte.
TEST(ExecBaseline, DoubleNarrowedToFloat)
{
    const std::string ir =
        "Version 4.0\n\"1 t.c\n"
        "[v _d0 `d 1 E ]\n[i _d0 -> .1.0000152587890625 `d ]\n"          // 3F800080h: a tie, kept even
        "[v _d1 `d 1 E ]\n[i _d1 -> .1.0000457763671875 `d ]\n"          // 3F800180h: a tie, rounded up
        "[v _d2 `d 1 E ]\n[i _d2 -> .1.0000153779983520507812 `d ]\n"    // 3F800081h: above half
        "[v _d3 `d 1 E ]\n[i _d3 -> .1.99999988079071044921875 `d ]\n"   // 3FFFFFFFh: carried to 2
        "[v _f0 `f 1 E ]\n[v _f1 `f 1 E ]\n[v _f2 `f 1 E ]\n[v _f3 `f 1 E ]\n[v _w `d 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _f0 -> _d0 `f ]\n[e = _f1 -> _d1 `f ]\n[e = _f2 -> _d2 `f ]\n"
        "[e = _f3 -> _d3 `f ]\n[e = _w -> _f1 `d ]\n[e :U 1 ]\n}\n";
    for (const char *device : {"12x50", "12x60"}) {
        SCOPED_TRACE(device);
        const std::string out =
            compile_and_run(device, ir, {"_f0", "_f1", "_f2", "_f3", "_w"}, {}, {"-MIEEE_DBL", "--std=c99"});
        EXPECT_EQ(bytes_of(out, "_f0"), "[0,128,63]");
        EXPECT_EQ(bytes_of(out, "_f1"), "[2,128,63]");
        EXPECT_EQ(bytes_of(out, "_f2"), "[1,128,63]");
        EXPECT_EQ(bytes_of(out, "_f3"), "[0,0,64]");
        EXPECT_EQ(bytes_of(out, "_w"), "[0,2,128,63]");
    }
}

}    // namespace

namespace {

std::string llbytes(uint64_t v)
{
    std::string out = "[";
    for (int i = 0; i < 8; i++)
        out += (i ? "," : "") + std::to_string((v >> (8 * i)) & 0xFF);
    return out + "]";
}

std::string llk(uint64_t v, const char *t) { return "-> " + std::to_string(int64_t(v)) + " `" + t; }

// Integers of eight bytes on the enhanced baseline: each value is computed in
// one temporary of eight bytes from operands read where they lie (four banks
// of 16 bytes: a, b and the results spread over them, so a carry crosses
// between banks), shifts count in FSR (by four bytes first for 32 or more),
// and a constant meets a variable without a temporary of its own. Products
// and quotients call run-time helpers; a helper's result is copied out of its
// block before the next call of the same helper.
TEST(ExecBaseline, EightByteIntegers)
{
    const uint64_t A = 0x80FF00FFFFFF0001ull, B = 0x7F0100FF00FFFFFFull;
    struct Ll {
        const char *stmt;   // the value stored into _r, over _a, _b (uo), _n and _m (uc)
        uint64_t expect;
    };
    const Ll cases[] = {
        {"+ _a _b", A + B},
        {"- _a _b", A - B},
        {"- _b _a", B - A},
        {"+ _a -> 255 `uo", A + 255},
        {"- _a -> 65537 `uo", A - 65537},
        {"- -> 1 `uo _b", 1 - B},
        {"+ -> -1 `uo _b", B - 1},
        {"<< _a -> 5 `uc", A << 5},
        {"<< _b -> 40 `uc", B << 40},
        {">> _a -> 63 `uc", A >> 63},
        {">> _a -> 31 `uc", A >> 31},
        {">> _b _n", B >> 37},
        {"<< _a _m", A << 3},
        {"-> >> -> _a `o -> 36 `uc `uo", uint64_t(int64_t(A) >> 36)},
        {"-> >> -> _a `o _m `uo", uint64_t(int64_t(A) >> 3)},
        {"-> >> -> _a `o _n `uo", uint64_t(int64_t(A) >> 37)},
        {"* _a _b", A * B},
        {"/ _a -> 1000003 `uo", A / 1000003},
        {"% -> -5 `uo _b", uint64_t(-5) % B},
        {"-> / -> _a `o -> -7 `o `uo", uint64_t(int64_t(A) / -7)},
        {"-> % -> _a `o -> 10 `o `uo", uint64_t(int64_t(A) % 10)},
        {"-> / -> _b `o -> _a `o `uo", uint64_t(int64_t(B) / int64_t(A))},
        {"^ * _a -> 3 `uo _b", (A * 3) ^ B},
        {"* * _a _b - _b _a", A * B * (B - A)},
    };
    std::string head = "Version 4.0\n\"1 t.c\n[v _a `uo 1 E ]\n[i _a " + llk(A, "uo") + " ]\n[v _b `uo 1 E ]\n[i _b " +
                       llk(B, "uo") + " ]\n[v _n `uc 1 E ]\n[i _n -> 37 `uc ]\n[v _m `uc 1 E ]\n[i _m -> 3 `uc ]\n";
    // (four results to a program; one beside a helper, whose block of 16
    // bytes takes a bank as the temporaries do)
    const size_t helpers = 16;
    for (const char *device : {"12x50", "12x60"})
        for (size_t at = 0, end; at < std::size(cases); at = end) {
            end = std::min(at + (at < helpers ? 4 : 1), std::size(cases));
            std::string ir = head, stmts;
            std::vector<std::string> names;
            for (size_t i = at; i < end; i++) {
                const std::string r = "_r" + std::to_string(i);
                ir += "[v " + r + " `uo 1 E ]\n";
                stmts += "[e = " + r + " " + cases[i].stmt + " ]\n";
                names.push_back(r);
            }
            const std::string out = compile_and_run(device, ir + "[v _main `(v 1 E0 ]\n{\n" + stmts + "[e :U 1 ]\n}\n",
                                                    names, {}, {"--ll=1"});
            for (size_t i = at; i < end; i++)
                EXPECT_EQ(bytes_of(out, "_r" + std::to_string(i)), llbytes(cases[i].expect))
                    << device << ": " << cases[i].stmt;
        }
}

// Comparisons of eight bytes with constants, signed and unsigned, where the
// values differ only in the low byte, are equal, or differ in sign.
TEST(ExecBaseline, EightByteComparisonsWithConstants)
{
    struct Rel {
        const char *t, *op;
        int64_t a, k;
        bool holds;
    };
    const Rel rels[] = {
        {"uo", ">", 0x100000000, 0xFFFFFFFF, true},  {"uo", ">", 5, 5, false},      {"uo", "<=", 5, 5, true},
        {"uo", "<=", 6, 5, false},                   {"uo", ">", -1, 1, true},      {"o", ">", -1, 1, false},
        {"o", ">", 1, -1, true},                     {"o", "<=", -2, -2, true},     {"o", "<=", -1, -2, false},
        {"o", ">", 0x100, 0xFF, true},               {"o", "<=", -0x100, -0xFF, true},
    };
    for (const char *device : {"12x50", "12x60"})
        for (size_t at = 0; at < std::size(rels); at += 5) {
            std::string ir = "Version 4.0\n\"1 t.c\n", stmts;
            std::vector<std::string> names;
            const size_t end = std::min(at + 5, std::size(rels));
            for (size_t i = at; i < end; i++) {
                const std::string n = std::to_string(i);
                ir += "[v _x" + n + " `" + rels[i].t + " 1 E ]\n[i _x" + n + " -> " + std::to_string(rels[i].a) +
                      " `" + rels[i].t + " ]\n[v _c" + n + " `uc 1 E ]\n";
                stmts += "[e = _c" + n + " -> " + rels[i].op + " _x" + n + " -> " + std::to_string(rels[i].k) +
                         " `" + rels[i].t + " `uc ]\n";
                names.push_back("_c" + n);
            }
            const std::string out = compile_and_run(device, ir + "[v _main `(v 1 E0 ]\n{\n" + stmts + "[e :U 1 ]\n}\n",
                                                    names, {}, {"--ll=1"});
            for (size_t i = at; i < end; i++)
                EXPECT_EQ(bytes_of(out, "_c" + std::to_string(i)), rels[i].holds ? "[1]" : "[0]")
                    << device << ": " << rels[i].a << " " << rels[i].op << " " << rels[i].k << " (" << rels[i].t
                    << ")";
        }
}

// Compound assignments in place, on every baseline device (one variable of
// eight bytes and a temporary fit even the 16 bytes of 10x20), and through a
// pointer and by a helper on the enhanced baseline.
TEST(ExecBaseline, EightByteCompoundAssignments)
{
    const uint64_t X = 0x00FFFFFFFFFFFFFFull;
    const uint64_t Y = 0x0123456789000100ull;   // borrows through a constant's 0FFh byte
    struct Cc {
        const char *stmt;
        uint64_t expect;
        uint64_t x = 0x00FFFFFFFFFFFFFFull;
    };
    const Cc cases[] = {
        {"++ _x -> 1 `uo", X + 1},
        {"=+ _x -> 65535 `uo", X + 65535},
        {"=- _x -> 65535 `uo", Y - 65535, Y},
        {"-- _x -> 16777471 `uo", Y - 16777471, Y},
        {"-- _x -> 1 `uo", X - 1},
        {"=+ _x _x", X + X},
        {"=- _x -> 2 `uo", X - 2},
        {"=<< _x -> 33 `uc", X << 33},
        {"=>> _x -> 7 `uc", X >> 7},
        {"=^ _x -> 81985529216486895 `uo", X ^ 81985529216486895ull},
        {"=<< *U _p -> 12 `uc", X << 12},
        {"= *U _p + *U _p -> 1 `uo", X + 1},
        {"=* _x -> 1000 `uo", X * 1000},
        {"=/ _x -> 3 `uo", X / 3},
        {"=% _x -> 1000 `uo", X % 1000},
    };
    for (const char *device : devices)
        for (const Cc &c : cases) {
            // (a helper's block of 16 bytes does not fit 10x20 beside x)
            const bool through = std::string(c.stmt).find("_p") != std::string::npos;
            if ((through || std::string("*/%").find(c.stmt[1]) != std::string::npos) && device == std::string("10x20"))
                continue;
            const std::string ir = "Version 4.0\n\"1 t.c\n[v _x `uo 1 E ]\n[i _x " + llk(c.x, "uo") +
                                   " ]\n[v _main `(v 1 E0 ]\n{\n" +
                                   (through ? "[v _p `*uo 1 A ]\n[e = _p &U _x ]\n" : "") + "[e " + c.stmt +
                                   " ]\n[e :U 1 ]\n}\n";
            EXPECT_EQ(bytes_of(compile_and_run(device, ir, {"_x"}, {}, {"--ll=1"}), "_x"), llbytes(c.expect))
                << device << ": " << c.stmt;
        }
}

// A statement that keeps three values of eight bytes would need 24 bytes of
// temporaries, more than a bank holds: a result takes the place of an
// operand computed into a temporary of its own (the left one, or the right
// one of k - x, k + x and of a variable with x). Where both operands of an
// operation need two such values each, as in (a - b) ^ (c - d) with every
// operand widened, one operand is computed first into an auto of the
// function. Constants with 0FFh bytes carry and borrow through
// the bytes added in place; shifts by 32 or more move the bytes of the
// temporary they read.
TEST(ExecBaseline, EightByteResultsTakeTheirOperandsPlace)
{
    const uint64_t A = 0x80FF00FFFFFF0001ull, B = 0x7F0100FF00FFFFFFull, X = A ^ B;
    const uint64_t H = 0xBEEF, S = 0x89ABCDEF, C = 200, K = 0x00FF00FFFFFF00FFull, M = 0x0F0F0F0F0F0F0F0Full;
    const std::string k = llk(K, "uo");
    struct Ll {
        std::string stmt;   // over _a, _b (uo), _c (uc), _h (us), _s (ul), _n (uc) and _p (&_b)
        uint64_t expect;
    };
    const Ll cases[] = {
        {"^ - ^ -> _h `uo _a -> _s `uo " + llk(M, "uo"), ((H ^ A) - S) ^ M},
        {"+ -> _c `uo -U *U _p", C - B},
        {"^ -> _h `uo - " + llk(0xFFFF0000ull, "uo") + " *U _p", H ^ (0xFFFF0000ull - B)},
        {"- *U _p ^ -> _h `uo _a", B - (H ^ A)},
        {"<< ^ _a _b -> 40 `uc", X << 40},
        {">> ^ _a _b -> 36 `uc", X >> 36},
        {"-> >> -> ^ _a _b `o -> 36 `uc `uo", uint64_t(int64_t(X) >> 36)},
        {"<< ^ _a _b _n", X << 37},
        {"+ ^ _a _b " + k, X + K},
        {"- ^ _a _b " + k, X - K},
        {"+ " + k + " ^ _a _b", K + X},
        {"- " + k + " ^ _a _b", K - X},
        {"- -> 1 `uo ^ _a _b", 1 - X},
        {"- ~ _a -U _b", ~A + B},
        {"- _a ^ _b -> _h `uo", A - (B ^ H)},
        {"+ _a ^ _b -> _h `uo", A + (B ^ H)},
        {"^ _a - _b -> _h `uo", A ^ (B - H)},
        {"& _a - _b -> _s `uo", A & (B - S)},
        {"| _a - _b -> _s `uo", A | (B - S)},
        {"- _a _b", A - B},
        {"^ ^ -> _h `uo - _a -> _s `uo ^ -> _c `uo - _b -> _h `uo", (H ^ (A - S)) ^ (C ^ (B - H))},
        {"-> > ^ -> _h `uo - _a -> _s `uo ^ -> _c `uo - _b -> _h `uo `uo", ((H ^ (A - S)) > (C ^ (B - H))) ? 1u : 0u},
        {"+ ^ -> _h `uo ^ _a -> _s `uo ^ -> _c `uo ^ _b -> _h `uo", (H ^ (A ^ S)) + (C ^ (B ^ H))},
    };
    const std::string head = "Version 4.0\n\"1 t.c\n[v _a `uo 1 E ]\n[i _a " + llk(A, "uo") + " ]\n[v _b `uo 1 E ]\n[i _b " +
                             llk(B, "uo") + " ]\n[v _c `uc 1 E ]\n[i _c -> 200 `uc ]\n[v _h `us 1 E ]\n[i _h -> " +
                             std::to_string(H) + " `us ]\n[v _s `ul 1 E ]\n[i _s -> " + std::to_string(S) +
                             " `ul ]\n[v _n `uc 1 E ]\n[i _n -> 37 `uc ]\n";
    // (two to a program; the last three, long in code, one each)
    for (const char *device : {"12x50", "12x60"})
        for (size_t at = 0, end; at < std::size(cases); at = end) {
            end = std::min(at + (at + 3 < std::size(cases) ? 2 : 1), std::size(cases));
            std::string ir = head, stmts;
            std::vector<std::string> names;
            for (size_t i = at; i < end; i++) {
                const std::string r = "_r" + std::to_string(i);
                ir += "[v " + r + " `uo 1 E ]\n";
                stmts += "[e = " + r + " " + cases[i].stmt + " ]\n";
                names.push_back(r);
            }
            ir += "[v _main `(v 1 E0 ]\n{\n[v _p `*uo 1 A ]\n[e = _p &U _b ]\n" + stmts + "[e :U 1 ]\n}\n";
            const std::string out = compile_and_run(device, ir, names, {}, {"--ll=1"});
            for (size_t i = at; i < end; i++)
                EXPECT_EQ(bytes_of(out, "_r" + std::to_string(i)), llbytes(cases[i].expect))
                    << device << ": " << cases[i].stmt;
        }
}

// Floats and integers of eight bytes on the enhanced baseline: a float to
// long long in line (the shift count in a ninth byte of the temporary), for
// both float sizes; long long to a float through a helper.
TEST(ExecBaseline, FloatsAndEightByteIntegers)
{
    const std::string decl = "Version 4.0\n\"1 t.c\n";
    struct Conv {
        const char *value;   // the float constant
        int64_t expect;
    };
    const Conv conv[] = {{"1099511627776.0", 1099511627776}, {"-12345.0", -12345}, {"0.75", 0},
                         {"-3.5", -3}, {"-12884901888.0", -12884901888}};
    for (bool ieee : {false, true})
        for (const char *device : {"12x50", "12x60"}) {
            const std::vector<std::string> cg = ieee ? std::vector<std::string>{"--ll=1", "-MIEEE_FLT"}
                                                     : std::vector<std::string>{"--ll=1"};
            const char *how = ieee ? " (4-byte floats): " : ": ";
            // (two to a program: four banks of 16 bytes hold little more)
            for (size_t at = 0; at < std::size(conv); at += 2) {
                std::string ir = decl, stmts;
                std::vector<std::string> names;
                for (size_t i = at; i < std::min(at + 2, std::size(conv)); i++) {
                    const std::string n = std::to_string(i);
                    ir += "[v _f" + n + " `f 1 E ]\n[i _f" + n + " -> ." + conv[i].value + " `f ]\n[v _r" + n +
                          " `o 1 E ]\n";
                    stmts += "[e = _r" + n + " -> _f" + n + " `o ]\n";
                    names.push_back("_r" + n);
                }
                const std::string out =
                    compile_and_run(device, ir + "[v _main `(v 1 E0 ]\n{\n" + stmts + "[e :U 1 ]\n}\n", names, {}, cg);
                for (size_t i = at; i < std::min(at + 2, std::size(conv)); i++)
                    EXPECT_EQ(bytes_of(out, "_r" + std::to_string(i)), llbytes(uint64_t(conv[i].expect)))
                        << device << how << conv[i].value;
            }
            const std::string ir = decl +
                                   "[v _x `o 1 E ]\n[i _x -> -12345 `o ]\n[v _y `uo 1 E ]\n[i _y -> 1099512676352 `uo ]\n"
                                   "[v _g `f 1 E ]\n[v _h `f 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = _g -> _x `f ]\n"
                                   "[e = _h -> _y `f ]\n[e :U 1 ]\n}\n";
            const std::string out = compile_and_run(device, ir, {"_g", "_h"}, {}, cg);
            // -12345, and 2^40 + 2^20 (in the 3-byte float 2^40)
            EXPECT_EQ(bytes_of(out, "_g"), ieee ? "[0,228,64,198]" : "[228,64,198]") << device << how;
            EXPECT_EQ(bytes_of(out, "_h"), ieee ? "[8,0,128,83]" : "[0,128,83]") << device << how;
        }
}

// An auto whose one store optimisation removes (its value is never read; the
// volatile read stays) takes no room: with 15 of the 16 bytes of the 10x20's
// bank taken, the program still has a place for everything it does use.
TEST(ExecBaseline, DeadStoreAutoTakesNoRoom)
{
    const std::string ir =
        "Version 4.0\n\"1 t.c\n[v _a `l 1 E ]\n[i _a -> 5 `l ]\n[v _b `l 1 E ]\n[i _b -> 7 `l ]\n"
        "[v _c `l 1 E ]\n[i _c -> 4660 `l ]\n[v _d `uc 1 E ]\n[v _sink `Vui 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n[v _v `i 1 A ]\n[e = _v -> != _sink -> 0 `ui `i ]\n[e =+ _a _b ]\n"
        "[e = _d -> _c `uc ]\n[e :U 1 ]\n}\n";
    const std::string out = compile_and_run("10x20", ir, {"_a", "_d"});
    EXPECT_EQ(bytes_of(out, "_a"), "[12,0,0,0]");
    EXPECT_EQ(bytes_of(out, "_d"), "[52]");
}

}    // namespace
