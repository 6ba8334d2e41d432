// The floating-point part of generated programs: its evaluator against
// hand-computed results, determinism, and cgzim compiling what it writes
// without a message on the mid-range.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "tests/tools/irgen/irgen.h"
#include "tests/tools/rtlib/rtlib.h"
#include "tests/tools/run/run.h"

namespace {

using namespace irgen;

FloatVar float_var(const char *name, bool isFloat, Base b, uint32_t init)
{
    FloatVar v;
    v.name = name;
    v.isFloat = isFloat;
    v.base = b;
    v.init = init;
    return v;
}

void add_stmt(FloatPart &fp, FloatStmt::Kind k, int dst, FloatArg a, int op, int off, FloatArg b)
{
    FloatStmt s;
    s.kind = k;
    s.dst = dst;
    s.a = a;
    s.b = b;
    s.op = op;
    s.off = off;
    fp.stmts.push_back(s);
}

std::string hex_of(const std::vector<Global> &gs, const std::string &name)
{
    for (const Global &g : gs)
        if (g.name == name) {
            std::string s;
            char b[4];
            for (uint8_t x : g.bytes) {
                std::snprintf(b, sizeof b, "%02x", x);
                s += b;
            }
            return s;
        }
    return "(missing)";
}

TEST(IrgenFloats, EvaluatorAgreesWithHandComputedResults)
{
    Program p = float_program(1, "16x100");
    FloatPart &fp = p.floats;
    fp.vars.clear();
    fp.stmts.clear();
    auto var = [&](const char *name, bool isFloat, Base b, uint32_t init) {
        fp.vars.push_back(float_var(name, isFloat, b, init));
        return int(fp.vars.size()) - 1;
    };
    // 1.5, 2.25 and 1/3 in the 3-byte format, low byte first in the bytes
    const int x = var("x", true, UC, 0x3FC000), y = var("y", true, UC, 0x401000), z = var("z", true, UC, 0);
    const int n = var("n", false, SI, uint32_t(-300)), t = var("t", false, UC, 0), u = var("u", false, UC, 0),
              w = var("w", false, SL, 0), q = var("q", true, UC, 0);
    auto st = [&](FloatStmt::Kind k, int dst, FloatArg a, FloatArg b, int op) { add_stmt(fp, k, dst, a, op, 0, b); };
    FloatArg none;
    st(FloatStmt::Arith, z, {x, 0}, {y, 0}, 0);                 // z = 3.75
    st(FloatStmt::Compound, z, {-1, 0x3F8000}, none, 1);        // z -= 1: 2.75
    st(FloatStmt::ToInt, t, {z, 0}, none, 0);                   // t = 2
    st(FloatStmt::RelBranch, u, {x, 0}, {y, 0}, 3);             // 1.5 >= 2.25 fails: 2
    st(FloatStmt::FromInt, y, {n, 0}, none, 0);                 // y = -300
    st(FloatStmt::Neg, x, {y, 0}, none, 0);                     // x = 300
    st(FloatStmt::ToInt, w, {y, 0}, none, 0);                   // w = -300
    st(FloatStmt::Arith, q, {-1, 0x3F8000}, {-1, 0x404000}, 3); // q = 1/3, rounded up
    const std::vector<Global> g = evaluate(p);
    EXPECT_EQ(hex_of(g, "_z"), "003040");    // 2.75 = 0x403000
    EXPECT_EQ(hex_of(g, "_t"), "02");
    EXPECT_EQ(hex_of(g, "_u"), "02");
    EXPECT_EQ(hex_of(g, "_y"), "0096c3");    // -300 = 0xC39600
    EXPECT_EQ(hex_of(g, "_x"), "009643");
    EXPECT_EQ(hex_of(g, "_w"), "d4feffff");
    EXPECT_EQ(hex_of(g, "_q"), "abaa3e");
    // the texts name every statement
    const std::string ir = write_ir(p), c = write_c(p);
    EXPECT_NE(ir.find("[e =- _z -> .1 `f ]"), std::string::npos) << ir;
    EXPECT_NE(c.find("if (x >= y) u = 1; else u = 2;"), std::string::npos) << c;
    EXPECT_NE(c.find("w = (long)y;"), std::string::npos) << c;
}

// A pointer to floats gets an element of an array and a scalar and moves
// within the array; floats are stored, changed and read through it, at
// offsets either way.
TEST(IrgenFloats, FloatsThroughAPointer)
{
    Program p = float_program(1, "16x100");
    FloatPart &fp = p.floats;
    fp = FloatPart();
    auto var = [&](const char *name, uint32_t init) {
        fp.vars.push_back(float_var(name, true, UC, init));
        return int(fp.vars.size()) - 1;
    };
    // 1.5, and the array 1.0, 2.0, 0
    const int x = var("x", 0x3FC000), r = var("r", 0), a = var("a", 0), q = var("q", 0);
    fp.vars[size_t(a)].elems = {0x3F8000, 0x400000, 0};
    fp.vars[size_t(q)].isPointer = true;
    auto st = [&](FloatStmt::Kind k, int dst, FloatArg a, int op = 0, int off = 0, FloatArg b = {}) {
        add_stmt(fp, k, dst, a, op, off, b);
    };
    st(FloatStmt::PointAt, q, {a, 1});                           // q = &a[1]
    st(FloatStmt::Compound, q, {x, 0}, 0);                       // a[1] += x: 3.5
    st(FloatStmt::Copy, q, {q, uint32_t(-1)}, 0, 1);             // q[1] = q[-1]: a[2] = 1.0
    st(FloatStmt::Step, q, {}, -1);                              // q = &a[0]
    st(FloatStmt::Arith, r, {q, 1}, 2, 0, {x, 0});               // r = q[1] * x: 5.25
    st(FloatStmt::PointAt, q, {x, 0});                           // q = &x
    st(FloatStmt::Neg, q, {q, 0});                               // *q = -*q: x = -1.5
    const std::vector<Global> g = evaluate(p);
    EXPECT_EQ(hex_of(g, "_a"), "00803f00604000803f");
    EXPECT_EQ(hex_of(g, "_r"), "00a840");
    EXPECT_EQ(hex_of(g, "_x"), "00c0bf");
    EXPECT_EQ(hex_of(g, "_q"), "(missing)");   // a pointer is not observed
    const std::string ir = write_ir(p), c = write_c(p);
    for (const char *text : {"[v _a `f -> 3 `ux E ]", "[i _a :U 0 -> .1 `f -> .2 `f -> .0 `f .. ]", "[v _q `*f 1 E ]",
                             "[e = _q &U *U + &U _a -> 3 `ui ]", "[e =+ *U _q _x ]",
                             "[e = *U + _q -> 3 `ux *U - _q -> 3 `ux ]", "[e -- _q -> 3 `ui ]",
                             "[e = _r * *U + _q -> 3 `ux _x ]", "[e = _q &U _x ]", "[e = *U _q -U *U _q ]"})
        EXPECT_NE(ir.find(text), std::string::npos) << text << "\n" << ir;
    for (const char *text : {"float a[3] = {1, 2, 0};", "float *q;", "q = &a[1];", "q[1] = q[-1];", "q += -1;",
                             "r = q[1] * x;", "*q = -*q;"})
        EXPECT_NE(c.find(text), std::string::npos) << text << "\n" << c;
}

TEST(IrgenFloats, SameSeedSamePartAndTheIntegerPartStays)
{
    Program a = generate(5, "16x100"), b = generate(5, "16x100");
    const std::string plain = write_ir(a);
    add_floats(a, 5);
    add_floats(b, 5);
    EXPECT_EQ(write_ir(a), write_ir(b));
    EXPECT_FALSE(a.floats.stmts.empty());
    // the float part leaves the integer program as it was
    Program c = a;
    c.floats = FloatPart();
    EXPECT_EQ(write_ir(c), plain);
    EXPECT_NE(write_ir(float_program(5, "16x100")), write_ir(float_program(6, "16x100")));
}

// The interrupt function's statements run once per interrupt, after main's
// part as far as their values go, and the function both levels call rounds
// at every step.
TEST(IrgenFloats, InterruptPartRunsOncePerInterrupt)
{
    Program p = float_program(1, "16x100");
    p.isrRuns = 3;
    p.isrTicks = add_var(p, "isr_ticks", UC);
    p.irqPeriod = 100;
    FloatPart &fp = p.floats;
    fp.vars = {float_var("x", true, UC, 0x3FC000), float_var("y", true, UC, 0), float_var("z", true, UC, 0x3F8000)};
    fp.fn = {{2, 0x400000}, {0, 0x3F8000}};    // ffx * 2 + 1
    FloatStmt call;
    call.kind = FloatStmt::Call;
    call.dst = 1;
    call.a.var = 0;
    fp.stmts = {call};                          // main: y = ffn(1.5) = 4
    call.dst = call.a.var = 2;
    FloatStmt add;
    add.kind = FloatStmt::Compound;
    add.dst = 0;
    add.a.var = 0;
    fp.isrStmts = {call, add};                  // each run: z = ffn(z), x += x
    const std::vector<Global> g = evaluate(p);
    EXPECT_EQ(hex_of(g, "_y"), "008040");       // 4
    EXPECT_EQ(hex_of(g, "_z"), "007041");       // 1, 3, 7, 15
    EXPECT_EQ(hex_of(g, "_x"), "004041");       // 1.5 * 8 = 12
    const std::string ir = write_ir(p), c = write_c(p);
    EXPECT_NE(ir.find("[v _ffn `(f 1 E1`f ]\n{\n[v _ffx `f 1 P0 ]\n[e ) + * _ffx -> .2 `f -> .1 `f ]\n}\n"),
              std::string::npos) << ir;
    const size_t isr = ir.find("[v _isr "), main = ir.find("[v _main ");
    ASSERT_NE(isr, std::string::npos);
    EXPECT_NE(ir.find("[e = _z ( _ffn _z ]", isr), std::string::npos) << ir;
    EXPECT_LT(ir.find("[e = _z ( _ffn _z ]", isr), main);
    EXPECT_NE(ir.find("[e = _y ( _ffn _x ]", main), std::string::npos) << ir;
    EXPECT_NE(c.find("float ffn(float ffx) { return ((ffx * (float)2) + (float)1); }"), std::string::npos) << c;
}

// Generated float programs of devices with an interrupt: even seeds give the
// interrupt function float statements, and on the mid-range kinds a function
// that main and the interrupt function both call (reentrant on the enhanced
// mid-range). Beside integer code on the enhanced baseline there is no RAM
// for them; programs without an interrupt are what they were.
TEST(IrgenFloats, InterruptFunctionsGetFloatsWhereTheDeviceHasThem)
{
    for (const char *d : {"16x100", "16x200", "12x60"})
        for (uint64_t seed : {2, 4, 6, 8}) {
            const bool mid = d[0] == '1' && d[1] == '6';
            Program mixed = generate(seed, d, FLOAT_PART_WORDS);
            add_floats(mixed, seed);
            Program alone = float_program(seed, d);
            for (const Program *q : {&alone, &mixed}) {
                const Program &p = *q;
                ASSERT_NE(p.isrRuns, 0) << d << " " << seed;
                EXPECT_EQ(p.floats.isrStmts.empty(), !mid && q == &mixed) << d << " " << seed;
                EXPECT_EQ(p.floats.fn.empty(), !mid) << d << " " << seed;
                if (mid) {
                    const std::string ir = write_ir(p);
                    EXPECT_NE(ir.find(std::string("[v _ffn `") + (d[3] == '2' ? "R(" : "(")), std::string::npos);
                }
            }
        }
    for (uint64_t seed : {1, 3}) {
        const Program p = float_program(seed, "16x100");
        EXPECT_EQ(p.isrRuns, 0);
        EXPECT_TRUE(p.floats.isrStmts.empty() && p.floats.fn.empty());
    }
}

// Where RAM is small the part's variables keep within it, in each float
// format: the plain baseline's one bank of 16 bytes less the largest helper
// block, and the enhanced baseline's four banks less a helper block per
// level and the interrupt function's frame when it has an interrupt; beside
// integer code on the enhanced baseline, what the integer code leaves of
// the data budget less a helper block (and it keeps some of that budget
// free). The enhanced baseline's parts have integers of eight bytes.
TEST(IrgenFloats, ProgramsOfTheBaselineKeepToItsRam)
{
    auto part_bytes = [](const Program &p) {
        int bytes = 0;
        // (a pointer takes up to two bytes)
        for (const FloatVar &v : p.floats.vars)
            bytes += v.isPointer ? 2
                     : v.isFloat ? (v.isDouble ? p.floats.dsize : p.floats.size) * std::max<int>(1, int(v.elems.size()))
                                 : base_size(v.base);
        return bytes;
    };
    bool eight = false;
    for (const auto &[size, dsize] : {std::pair{3, 0}, {4, 0}, {3, 4}})
        for (uint64_t seed = 1; seed <= 300; seed++)
            for (const char *d : {"10x20", "12x60"}) {
                const Program p = float_program(seed, d, size, dsize);
                for (const FloatVar &v : p.floats.vars)
                    eight = eight || (!v.isFloat && base_size(v.base) == 8);
                if (d[1] == '2' && !p.isrRuns)
                    continue;
                const int block = 2 * std::max(p.floats.size, p.floats.dsize);
                EXPECT_LE(part_bytes(p), d[1] == '0' ? 16 - block : 64 - 2 * block - 8)
                    << d << " " << size << "/" << dsize << " seed " << seed;
            }
    EXPECT_TRUE(eight);
    for (uint64_t seed = 1; seed <= 100; seed++) {
        Program p = generate(seed, "12x50", FLOAT_PART_WORDS);
        add_floats(p, seed);
        // (the first float, which the part cannot do without, aside)
        const FloatVar &first = p.floats.vars.at(0);
        const int rest = part_bytes(p) - (first.isDouble ? p.floats.dsize : p.floats.size);
        EXPECT_LE(ram_cost(p) + rest, profile_for("12x50").ramTotal - 8) << "seed " << seed;
    }
}

// cgzim covers every statement of the float programs on the mid-range (the
// only other line allowed is the advice that the function both levels call
// got a copy for the interrupt).
TEST(IrgenFloats, CgzimCompilesFloatPrograms)
{
    const std::string cgzim = std::string(WEX_STAGE_BIN) + "/cgzim";
    wextest::TempDir dir;
    for (uint64_t seed = 1; seed <= 8; seed++) {
        const std::string ir = dir.file("f" + std::to_string(seed) + ".ir1");
        wextest::write_file(ir, write_ir(float_program(seed, "16x100")));
        auto r = wextest::run({cgzim, "-PZIM16x100", "-A" + dir.file("out.as"), ir});
        EXPECT_EQ(r.status, 0) << "seed " << seed << ": " << r.err;
        std::istringstream lines(r.err + r.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE((line.size() > 10 && line.compare(line.size() - 10, 10, " (warning)") == 0) ||
                        line.find("\"ffn\" appears in multiple call graphs") != std::string::npos)
                << "seed " << seed << ": " << line;
    }
}

}  // namespace
