// The enhanced mid-range rules proved by execution: whole programs go through
// cgzim on 16x200 and 16x300 under the compiled, hybrid and reentrant stack
// models and run on the simulator; the globals they leave are compared with
// values computed by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
const std::string ZIMRUN = std::string(WEX_TEST_BIN_DIR) + "/zimrun";

struct Expect {
    std::string name;
    std::vector<int> bytes;
};

std::vector<int> le(int64_t v, int size)
{
    std::vector<int> b;
    for (int i = 0; i < size; i++)
        b.push_back(int((uint64_t(v) >> (8 * i)) & 0xFF));
    return b;
}

struct Run {
    int cg_status = 0;
    std::string cg_err, as, json, sim_err;
    int sim_status = 0;
};

// Compiles the program for the device and stack model, runs it and reads the
// globals (which are kept as assembly code would keep what it reads).
Run compile_and_run(const std::string &ir, const std::string &device, const std::string &model,
                    const std::vector<Expect> &globals, const std::vector<std::string> &options = {})
{
    wextest::TempDir d;
    wextest::write_file(d.file("p.ir1"), "Version 4.0\n\"1 p.c\n" + ir);
    std::vector<std::string> cg = {CGZIM, "-PZIM" + device, "--runtime=init", "--runtime=clear", "--stack=" + model};
    for (const Expect &g : globals)
        cg.push_back("-B" + g.name);
    cg.insert(cg.end(), options.begin(), options.end());
    cg.insert(cg.end(), {"-A" + d.file("p.as"), d.file("p.ir1")});
    Run r;
    wextest::RunResult c = wextest::run(cg);
    r.cg_status = c.status;
    r.cg_err = c.err + c.out;
    r.as = wextest::read_file(d.file("p.as"));
    if (c.status != 0)
        return r;
    std::vector<std::string> z = {ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", device};
    for (const Expect &g : globals)
        z.insert(z.end(), {"-g", g.name});
    z.push_back(d.file("p.as"));
    wextest::RunResult s = wextest::run(z);
    r.sim_status = s.status;
    r.sim_err = s.err;
    r.json = s.out;
    return r;
}

const char *const DEVICES[] = {"16x200", "16x300"};

void check(const std::string &what, const std::string &ir, const std::vector<std::string> &models,
           const std::vector<Expect> &globals, const std::vector<std::string> &options = {})
{
    for (const char *device : DEVICES)
        for (const std::string &model : models) {
            SCOPED_TRACE(what + " on " + device + ", " + model + " stack");
            Run r = compile_and_run(ir, device, model, globals, options);
            ASSERT_EQ(r.cg_status, 0) << r.cg_err;
            for (const std::string line : {"(712)", "(707)", "(748)"})
                EXPECT_EQ(r.cg_err.find(line), std::string::npos) << r.cg_err;
            ASSERT_EQ(r.sim_status, 0) << r.sim_err << r.as;
            for (const Expect &g : globals)
                EXPECT_EQ(wextest::global_bytes(r.json, g.name), g.bytes) << g.name << "\n" << r.as;
        }
}

const std::vector<std::string> STACK_MODELS = {"hybrid", "reentrant"};

// Reentrant functions of every width: the first byte parameter arrives in W
// and is stored into the frame, the others are pushed; autos are changed in
// place (a compound assignment of a frame variable); byte results come back
// in W, wider ones in registers.
TEST(ExecEmid, ReentrantParametersAutosAndResults)
{
    const std::string ir =
        "[v _rb `uc 1 E ]\n[v _rw `i 1 E ]\n[v _rl `l 1 E ]\n[v _rm `um 1 E ]\n"
        "[v _fb `R(uc 1 E2`uc`uc ]\n{\n[v _x `uc 1 P0 ]\n[v _y `uc 1 P1 ]\n[v _z `uc 1 A ]\n"
        "[e = _z - _x _y ]\n[e =+ _z -> 3 `uc ]\n[e ) _z ]\n[e :U 11 ]\n}\n"
        "[v _fw `R(i 1 E2`i`i ]\n{\n[v _x `i 1 P0 ]\n[v _y `i 1 P1 ]\n[v _z `i 1 A ]\n"
        "[e = _z * _x _y ]\n[e =- _z -> 7 `i ]\n[e ) _z ]\n[e :U 12 ]\n}\n"
        "[v _fl `R(l 1 E2`l`uc ]\n{\n[v _x `l 1 P0 ]\n[v _y `uc 1 P1 ]\n[v _z `l 1 A ]\n"
        "[e = _z + _x -> _y `l ]\n[e ++ _z -> 1 `l ]\n[e ) _z ]\n[e :U 13 ]\n}\n"
        "[v _fm `R(um 1 E1`um ]\n{\n[v _x `um 1 P0 ]\n[e ) ^ _x -> 16777215 `um ]\n[e :U 14 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = _rb ( _fb , -> 200 `uc -> 50 `uc ]\n"
        "[e = _rw ( _fw , -> -300 `i -> 7 `i ]\n"
        "[e = _rl ( _fl , -> 100000 `l -> 200 `uc ]\n"
        "[e = _rm ( _fm -> 1193046 `um ]\n"
        "[e :U 2 ]\n}\n";
    check("reentrant functions", ir, STACK_MODELS,
          {{"_rb", le(153, 1)}, {"_rw", le(-2107, 2)}, {"_rl", le(100201, 4)}, {"_rm", le(1193046 ^ 0xFFFFFF, 3)}});
}

// Floats in frames: parameters, autos (a compound assignment among them),
// pushed constant arguments, results of reentrant and plain functions.
TEST(ExecEmid, FloatsInFrames)
{
    const std::string ir =
        "[v _r1 `f 1 E ]\n[v _r2 `f 1 E ]\n[v _ri `i 1 E ]\n[v _s `f 1 E ]\n[i _s -> .2.5 `f ]\n"
        "[v _h `R(f 1 E2`f`i ]\n{\n[v _x `f 1 P0 ]\n[v _n `i 1 P1 ]\n[v _t `f 1 A ]\n"
        "[e = _t * _x _x ]\n[e =+ _t -> .0.5 `f ]\n[e = _t + _t -> _n `f ]\n[e ) + _t -> .1.0 `f ]\n[e :U 11 ]\n}\n"
        "[v _g `(i 1 E1`f ]\n{\n[v _y `f 1 P0 ]\n[e ) -> _y `i ]\n[e :U 12 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = _r1 ( _h , _s -> 2 `i ]\n"
        "[e = _r2 ( _h , -> .-1.5 `f -> -1 `i ]\n"
        "[e = _ri ( _g _r1 ]\n"
        "[e :U 2 ]\n}\n";
    // 2.5 * 2.5 + 0.5 + 2 + 1 = 9.75; 2.25 + 0.5 - 1 + 1 = 2.75
    check("floats in frames", ir, STACK_MODELS,
          {{"_r1", {0x00, 0x1C, 0x41}}, {"_r2", {0x00, 0x30, 0x40}}, {"_ri", le(9, 2)}});
}

// A byte parameter arrives in W; when the function's statements need W it
// is stored at the entry into a place of its own (not over the other
// parameter), on every stack model.
TEST(ExecEmid, ByteParameterArrivingInW)
{
    const std::string ir = "[v _r `uc 1 E ]\n[v _f `(uc 1 E2`uc`uc ]\n{\n[v _x `uc 1 P0 ]\n[v _y `uc 1 P1 ]\n"
                           "[v _z `uc 1 A ]\n[e = _z + _x _y ]\n[e ) - _z _x ]\n[e :U 1 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _r ( _f , -> 200 `uc -> 100 `uc ]\n[e :U 2 ]\n}\n";
    check("W parameter", ir, {"compiled", "hybrid", "reentrant"}, {{"_r", le(100, 1)}});

    // Used only after a label: the first block's code needs W, so the
    // parameter is stored at the entry all the same.
    const std::string later = "[v _g `i 1 E ]\n[i _g -> 300 `i ]\n[v _r2 `i 1 E ]\n[v _r3 `ul 1 E ]\n"
                              "[v _f `(v 1 E1`uc ]\n{\n[v _x `uc 1 P0 ]\n[e = _r2 + _g -> 5 `i ]\n[e :U 1 ]\n"
                              "[e = _r3 -> _x `ul ]\n[e :U 2 ]\n}\n"
                              "[v _main `(v 1 E0 ]\n{\n[e ( _f -> 255 `uc ]\n[e :U 3 ]\n}\n";
    check("W parameter used later", later, STACK_MODELS, {{"_r2", le(305, 2)}, {"_r3", le(255, 4)}});
    check("W parameter used later, reentrant", std::string(later).replace(later.find("`(v 1 E1"), 2, "`R("),
          {"hybrid", "reentrant"}, {{"_r3", le(255, 4)}});
}

// A parameter arriving in W is live on entry when the first statement reads
// it on its way to storing it ("x = x * y"): it is stored before W is used.
TEST(ExecEmid, ParameterInWReadBeforeItIsAssigned)
{
    const std::string ir = "[v _r `c 1 E ]\n[v _s `c 1 E ]\n"
                           "[v _f `(c 1 E2`c`c ]\n{\n[v _x `c 1 P0 ]\n[v _y `c 1 P1 ]\n"
                           "[e = _x * _x _y ]\n[e ) _x ]\n[e :U 1 ]\n}\n"
                           "[v _g `(c 1 E2`c`c ]\n{\n[v _x `c 1 P0 ]\n[v _y `c 1 P1 ]\n"
                           "[e =>> _x _y ]\n[e ) _x ]\n[e :U 2 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _r ( _f , -> 100 `c -> 3 `c ]\n"
                           "[e = _s ( _g , -> -100 `c -> 2 `c ]\n[e :U 3 ]\n}\n";
    check("W parameter read first", ir, {"compiled", "hybrid"}, {{"_r", le(44, 1)}, {"_s", le(-25, 1)}});
}

// Under the compiled model the rules keep to the two-byte temporary area:
// operators of every width on variables in bank 0 and in bank 3 assemble
// with their operands masked to the bank and compute the right values.
TEST(ExecEmid, CompiledModelKeepsToItsTemporaryArea)
{
    const std::string ir =
        "[v _a `uc 1 E ]\n[i _a -> 20 `uc ]\n[v _b `Zuc 1 E ]\n[i _b -> 13 `uc ]\n"
        "[v _w `i 1 E ]\n[i _w -> -300 `i ]\n[v _l `Zul 1 E ]\n[i _l -> 305419896 `ul ]\n"
        "[v _m `Zm 1 E ]\n[i _m -> -5000000 `m ]\n"
        "[v _r1 `uc 1 E ]\n[v _r2 `Zi 1 E ]\n[v _r3 `ul 1 E ]\n[v _r4 `Zuc 1 E ]\n[v _r5 `l 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = _r1 * _a _b ]\n"
        "[e = _r2 * _w -> 100 `i ]\n"
        "[e = _r3 ^ >> _l -> 4 `uc -> _w `ul ]\n"
        "[e = _r4 -> < _w -> _b `i `uc ]\n"
        "[e = _r5 - -> _m `l -> _w `l ]\n"
        "[e :U 1 ]\n}\n";
    check("compiled model", ir, {"compiled"},
          {{"_r1", le(4, 1)},
           {"_r2", le(-30000, 2)},
           {"_r3", le((305419896u >> 4) ^ uint32_t(-300), 4)},
           {"_r4", le(1, 1)},
           {"_r5", le(-5000000 + 300, 4)}});
}

// A function qualified reentrant needs the software stack, which only the
// hybrid and reentrant models set up: under the compiled model the qualifier
// is ignored (a warning) and the function computes its result in its
// compiled frame; recursion through it is then an error, not wrong code.
TEST(ExecEmid, ReentrantQualifierUnderTheCompiledModel)
{
    const std::string ir = "[v _r `i 1 E ]\n[v _f `R(i 1 E2`i`uc ]\n{\n[v _x `i 1 P0 ]\n[v _y `uc 1 P1 ]\n"
                           "[v _z `i 1 A ]\n[e = _z + _x -> _y `i ]\n[e ) _z ]\n[e :U 1 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _r ( _f , -> 1000 `i -> 200 `uc ]\n[e :U 2 ]\n}\n";
    check("reentrant qualifier", ir, {"compiled", "hybrid"}, {{"_r", le(1200, 2)}});
    const auto c = compile_and_run(ir, "16x200", "compiled", {{"_r", {}}});
    EXPECT_NE(c.cg_err.find("(1469) function specifier \"reentrant/software\" used with \"f\" ignored"),
              std::string::npos)
        << c.cg_err;

    const std::string rec = "[v _r `ui 1 E ]\n[v _fact `R(ui 1 E1`uc ]\n{\n[v _n `uc 1 P0 ]\n"
                            "[e $ ! < _n -> 2 `uc 2 ]\n[e ) -> 1 `ui ]\n[e $U 1 ]\n[e :U 2 ]\n"
                            "[e ) * -> _n `ui ( _fact - _n -> 1 `uc ]\n[e :U 1 ]\n}\n"
                            "[v _main `(v 1 E0 ]\n{\n[e = _r ( _fact -> 6 `uc ]\n[e :U 3 ]\n}\n";
    const auto r = compile_and_run(rec, "16x200", "compiled", {{"_r", {}}});
    EXPECT_NE(r.cg_status, 0);
    EXPECT_NE(r.cg_err.find("(1089) recursive function call to"), std::string::npos) << r.cg_err;
}

// Recursion: under the hybrid model the recursive function becomes
// reentrant; its parameter survives the inner calls in its frame.
TEST(ExecEmid, RecursionKeepsEachFrame)
{
    const std::string ir = "[v _r `ui 1 E ]\n[v _fact `R(ui 1 E1`uc ]\n{\n[v _n `uc 1 P0 ]\n"
                           "[e $ ! < _n -> 2 `uc 2 ]\n[e ) -> 1 `ui ]\n[e $U 1 ]\n[e :U 2 ]\n"
                           "[e ) * -> _n `ui ( _fact - _n -> 1 `uc ]\n[e :U 1 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _r ( _fact -> 6 `uc ]\n[e :U 3 ]\n}\n";
    check("factorial", ir, STACK_MODELS, {{"_r", le(720, 2)}});
}

// Elements of a frame array, and a pointer to a frame variable (the stack
// pointer plus the variable's offset, reached through FSR0).
TEST(ExecEmid, FrameArraysAndPointersToTheFrame)
{
    const std::string ir =
        "[v _r `i 1 E ]\n[v _g `R(i 1 E1`i ]\n{\n[v _k `i 1 P0 ]\n[v _arr `uc -> 3 `ux A ]\n[v _q `*i 1 A ]\n"
        "[e = *U + &U _arr -> 1 `i -> 7 `uc ]\n[e = *U + &U _arr -> 2 `i -> 9 `uc ]\n[e = _q &U _k ]\n"
        "[e = *U _q + *U _q -> *U + &U _arr -> 1 `i `i ]\n"
        "[e ) + _k -> *U + &U _arr -> 2 `i `i ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _r ( _g -> 1000 `i ]\n[e :U 2 ]\n}\n";
    check("frame arrays", ir, STACK_MODELS, {{"_r", le(1016, 2)}});
}

// Shifts of frame variables in place, by a constant and by a count in the
// frame, signed right shifts keeping the sign.
TEST(ExecEmid, FrameVariablesShiftInPlace)
{
    const std::string ir = "[v _r `i 1 E ]\n[v _s `l 1 E ]\n[v _f `R(i 1 E2`i`uc ]\n{\n[v _x `i 1 P0 ]\n"
                           "[v _n `uc 1 P1 ]\n[v _z `l 1 A ]\n[e = _z -> _x `l ]\n[e =<< _x -> 3 `uc ]\n"
                           "[e =>> _z _n ]\n[e = _s _z ]\n[e ) _x ]\n[e :U 1 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _r ( _f , -> -1000 `i -> 2 `uc ]\n[e :U 2 ]\n}\n";
    check("shifts", ir, STACK_MODELS, {{"_r", le(-8000, 2)}, {"_s", le(-250, 4)}});
}

// Pointers through FSR0 on every stack model: one- and two-byte pointers,
// targets in bank 0 and in bank 3 (FSR0H selects the pair of banks 2/3),
// read and written in place.
TEST(ExecEmid, PointersThroughFsr0)
{
    const std::string ir =
        "[v _a `ui 1 E ]\n[i _a -> 4660 `ui ]\n[v _b `Zul 1 E ]\n[i _b -> 305419896 `ul ]\n"
        "[v _r1 `ui 1 E ]\n[v _r2 `ul 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n[v _p `*ui 1 A ]\n[v _q `*Zul 1 A ]\n"
        "[e = _p &U _a ]\n[e = _q &U _b ]\n"
        "[e = _r1 + *U _p -> 1 `ui ]\n[e = *U _p -> 99 `ui ]\n"
        "[e = _r2 ^ *U _q -> 255 `ul ]\n[e = *U _q -> 7 `ul ]\n[e :U 1 ]\n}\n";
    check("pointers", ir, STACK_MODELS,
          {{"_r1", le(4661, 2)}, {"_a", le(99, 2)}, {"_r2", le(305419896 ^ 255, 4)}, {"_b", le(7, 4)}});
}

// A frame variable changed in place by another frame variable: the other
// operand is read into a register of the common area first; adding,
// masking and flipping take it straight from there, subtracting goes
// through a scratch register.
TEST(ExecEmid, FrameVariablesCombineWithFrameVariables)
{
    const std::string ir =
        "[v _rx `uc 1 E ]\n[v _ra `i 1 E ]\n[v _rb `i 1 E ]\n[v _rc `l 1 E ]\n[v _rd `l 1 E ]\n"
        "[v _f `R(v 1 E6`uc`uc`i`i`l`l ]\n{\n[v _x `uc 1 P0 ]\n[v _y `uc 1 P1 ]\n[v _a `i 1 P2 ]\n"
        "[v _b `i 1 P3 ]\n[v _c `l 1 P4 ]\n[v _d `l 1 P5 ]\n"
        "[e =+ _x _y ]\n[e =- _a _b ]\n[e =& _b _a ]\n[e =+ _c _d ]\n[e =^ _d _c ]\n"
        "[e = _rx _x ]\n[e = _ra _a ]\n[e = _rb _b ]\n[e = _rc _c ]\n[e = _rd _d ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e ( _f , , , , , -> 250 `uc -> 10 `uc -> 1000 `i -> 3000 `i -> 100000 `l -> -300000 `l ]\n"
        "[e :U 2 ]\n}\n";
    check("frame operands", ir, STACK_MODELS,
          {{"_rx", le(4, 1)},
           {"_ra", le(-2000, 2)},
           {"_rb", le(3000 & -2000, 2)},
           {"_rc", le(-200000, 4)},
           {"_rd", le(-300000 ^ -200000, 4)}});
}

// Division and remainder of every width, signed and unsigned, in a
// reentrant function (quotient and remainder in registers of the common
// area) and in main.
TEST(ExecEmid, DivisionOfEveryWidth)
{
    const std::string ir =
        "[v _q1 `c 1 E ]\n[v _q2 `i 1 E ]\n[v _q3 `m 1 E ]\n[v _q4 `ul 1 E ]\n"
        "[v _m1 `c 1 E ]\n[v _m2 `ui 1 E ]\n[v _m3 `m 1 E ]\n[v _m4 `ul 1 E ]\n[v _s4 `l 1 E ]\n"
        "[v _f `R(v 1 E4`i`i`m`m ]\n{\n[v _x `i 1 P0 ]\n[v _y `i 1 P1 ]\n[v _u `m 1 P2 ]\n[v _w `m 1 P3 ]\n"
        "[e = _q1 / -> _x `c -> _y `c ]\n[e = _m1 % -> _x `c -> _y `c ]\n"
        "[e = _q2 / _x _y ]\n[e = _m2 % -> _x `ui -> _y `ui ]\n"
        "[e = _q3 / _u _w ]\n[e = _m3 % _u _w ]\n[e :U 1 ]\n}\n"
        "[v _a `ul 1 E ]\n[i _a -> 4000000000 `ul ]\n[v _b `l 1 E ]\n[i _b -> -2147483647 `l ]\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e ( _f , , , -> -300 `i -> 7 `i -> -1000000 `m -> 999 `m ]\n"
        "[e = _q4 / _a -> 7 `ul ]\n[e = _m4 % _a -> 7 `ul ]\n[e = _s4 / _b -> -10 `l ]\n"
        "[e :U 2 ]\n}\n";
    // (signed char)-300 is -44; (unsigned)-300 is 65236
    check("division", ir, {"hybrid"},
          {{"_q1", le(-6, 1)},
           {"_m1", le(-2, 1)},
           {"_q2", le(-42, 2)},
           {"_m2", le(65236 % 7, 2)},
           {"_q3", le(-1001, 3)},
           {"_m3", le(-1, 3)},
           {"_q4", le(571428571, 4)},
           {"_m4", le(3, 4)},
           {"_s4", le(214748364, 4)}});
}

// Signed division of four bytes in a reentrant function, where the quotient,
// remainder and divisor take the whole common area; and the compound
// assignments of frame variables that have no in-place form (*=, /=, %=).
TEST(ExecEmid, ReentrantSignedLongDivisionAndCompoundFrameOperators)
{
    const std::string ir =
        "[v _q `l 1 E ]\n[v _m `l 1 E ]\n[v _q2 `l 1 E ]\n[v _m2 `l 1 E ]\n"
        "[v _rb `uc 1 E ]\n[v _ri `i 1 E ]\n[v _rm `m 1 E ]\n[v _rl `l 1 E ]\n"
        "[v _f `R(v 1 E2`l`l ]\n{\n[v _x `l 1 P0 ]\n[v _y `l 1 P1 ]\n"
        "[v _b `uc 1 A ]\n[v _i `i 1 A ]\n[v _n `m 1 A ]\n[v _k `l 1 A ]\n"
        "[e = _q / _x _y ]\n[e = _m % _x _y ]\n"
        "[e = _q2 / -> 123456789 `l -> -1000 `l ]\n[e = _m2 % -> 123456789 `l -> -1000 `l ]\n"
        "[e = _b -> 200 `uc ]\n[e =* _b -> 3 `uc ]\n[e =/ _b -> 5 `uc ]\n[e =% _b -> 5 `uc ]\n"
        "[e = _i -> -300 `i ]\n[e =* _i -> 7 `i ]\n[e =/ _i -> -8 `i ]\n[e =% _i -> 100 `i ]\n"
        "[e = _n -> -70000 `m ]\n[e =% _n -> 300 `m ]\n"
        "[e = _k -> 100000 `l ]\n[e =* _k -> 3 `l ]\n[e =/ _k _y ]\n[e =% _k -> 1000 `l ]\n"
        "[e = _rb _b ]\n[e = _ri _i ]\n[e = _rm _n ]\n[e = _rl _k ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _f , -> -1000000 `l -> 7 `l ]\n[e :U 2 ]\n}\n";
    check("signed long division and compound frame operators", ir, {"reentrant"},
          {{"_q", le(-142857, 4)},
           {"_m", le(-1, 4)},
           {"_q2", le(-123456, 4)},
           {"_m2", le(789, 4)},
           {"_rb", le(2, 1)},
           {"_ri", le(62, 2)},
           {"_rm", le(-100, 3)},
           {"_rl", le(857, 4)}});
}

// A frame variable named by itself is its value: two of them are compared
// by value (not by their addresses), and pushed as an argument by value.
TEST(ExecEmid, FrameVariablesComparedAndPushedByValue)
{
    const std::string ir =
        "[v _r1 `uc 1 E ]\n[v _r2 `uc 1 E ]\n[v _r3 `ui 1 E ]\n"
        "[v _id `R(ui 1 E1`ui ]\n{\n[v _v `ui 1 P0 ]\n[e ) _v ]\n[e :U 1 ]\n}\n"
        "[v _ne `R(uc 1 E2`ui`ui ]\n{\n[v _x `ui 1 P0 ]\n[v _y `ui 1 P1 ]\n[v _z `uc 1 A ]\n"
        "[e = _z -> != _x _y `uc ]\n[e ) _z ]\n[e :U 2 ]\n}\n"
        "[v _pass `R(ui 1 E2`ui`ui ]\n{\n[v _x `ui 1 P0 ]\n[v _y `ui 1 P1 ]\n[e ) + ( _id _x _y ]\n[e :U 3 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _r1 ( _ne , -> 7 `ui -> 7 `ui ]\n[e = _r2 ( _ne , -> 7 `ui -> 8 `ui ]\n"
        "[e = _r3 ( _pass , -> 1234 `ui -> 1 `ui ]\n[e :U 4 ]\n}\n";
    check("frame variables by value", ir, {"hybrid", "reentrant"},
          {{"_r1", le(0, 1)}, {"_r2", le(1, 1)}, {"_r3", le(1235, 2)}});
}

// Under the hybrid model a function that is not reentrant keeps its
// temporaries in the compiled stack: a remainder of four bytes whose
// operands are themselves computed needs more than the common area.
TEST(ExecEmid, HybridPlainFunctionUsesItsTemporaries)
{
    const std::string ir =
        "[v _a `ul 1 E ]\n[i _a -> 4000000000 `ul ]\n[v _b `l 1 E ]\n[i _b -> 1000 `l ]\n"
        "[v _c `ul 1 E ]\n[i _c -> 77 `ul ]\n[v _s `ul 1 E ]\n[i _s -> 5 `ul ]\n[v _r `ui 1 E ]\n"
        "[v _f `(v 1 E0 ]\n{\n[e = _r -> + % - _a -> _b `ul | _c -> 2 `ul _s `ui ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _f .. ]\n[e :U 2 ]\n}\n";
    check("hybrid temporaries", ir, {"hybrid"}, {{"_r", le((3999999000u % 79u) + 5u, 2)}});
}

// Objects in program memory are read through FSR0 with bit 15 of the
// address set, whether named by themselves, at a constant offset or
// through an address computed at run time.
TEST(ExecEmid, ConstantsInProgramMemory)
{
    const std::string ir =
        "[v _t `Duc -> 4 `ux E ]\n[i _t :U 0 -> 237 `uc -> 1 `uc -> 253 `uc -> 255 `uc .. ]\n"
        "[v _w `Di -> 2 `ux E ]\n[i _w :U 0 -> -300 `i -> 4660 `i .. ]\n"
        "[v _k `Dul 1 E ]\n[i _k -> 305419896 `ul ]\n"
        "[v _n `uc 1 E ]\n[i _n -> 2 `uc ]\n"
        "[v _r1 `ul 1 E ]\n[v _r2 `uc 1 E ]\n[v _r3 `i 1 E ]\n[v _r4 `ul 1 E ]\n[v _r5 `i 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = _r1 -> *U &U _t `ul ]\n"
        "[e = _r2 *U + &U _t -> -> _n `i `ui ]\n"
        "[e = _r3 *U &U _w ]\n"
        "[e = _r4 ^ _k -> *U + &U _t -> 3 `i `ul ]\n"
        "[e = _r5 *U + &U _w * - -> _n `ui -> 1 `ui -> 2 `ui ]\n"
        "[e :U 1 ]\n}\n";
    check("program memory", ir, {"hybrid", "reentrant"},
          {{"_r1", le(237, 4)}, {"_r2", le(253, 1)}, {"_r3", le(-300, 2)}, {"_r4", le(305419896 ^ 255, 4)},
           {"_r5", le(4660, 2)}});
}

// A pointer parameter that reaches a constant (its const cast away) as well
// as variables: stores through it (constant and computed values, a constant
// taken into the value in place, a compound sum, bit-fields, floats) do
// nothing while it points to the constant; a variable's address is pushed
// for it and stored into an auto of the frame.
TEST(ExecEmid, StoresThroughPointersThatReachConstants)
{
    const std::string ir =
        "[v _tw `Dui -> 2 `ux E ]\n[i _tw :U 0 -> 4660 `ui -> 22136 `ui .. ]\n"
        "[v _tc `Duc 1 E ]\n[i _tc -> 77 `uc ]\n"
        "[v _rw `ui -> 2 `ux E ]\n[v _rc `uc 1 E ]\n[v _a `ui 1 E ]\n[v _b `ui 1 E ]\n[v _c `uc 1 E ]\n"
        "[v _f `R(ui 1 E2`*ui`ui ]\n{\n[v _p `*ui 1 P0 ]\n[v _v `ui 1 P1 ]\n"
        "[e = *U _p _v ]\n[e =+ *U _p -> 3 `ui ]\n[e =^ *U _p -> 255 `ui ]\n[e ) *U _p ]\n[e :U 11 ]\n}\n"
        "[v _g `R(v 1 E1`uc ]\n{\n[v _n `uc 1 P0 ]\n[v _q `*uc 1 A ]\n"
        "[e = _q -> &U _tc `*uc ]\n[e = *U _q -> 9 `uc ]\n[e = _c *U _q ]\n"
        "[e = _q &U _rc ]\n[e = *U _q _n ]\n[e :U 12 ]\n}\n"
        "[s S1 `uc 1 :3 `uc 1 :4 `c 1 ]\n[n S1 s1 _m0 _f1 _f2 ]\n[v _ks `DS1 1 E ]\n"
        "[i _ks :U 0 -> 9 `uc -> 5 `uc -> -2 `c .. ]\n[v _s `S1 1 E ]\n"
        "[v _h `R(v 1 E2`*S1`uc ]\n{\n[v _p `*S1 1 P0 ]\n[v _n `uc 1 P1 ]\n"
        "[e = . *U _p 1 _n ]\n[e =+ . *U _p 2 -> 1 `c ]\n[e :U 13 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = _a ( _f , -> &U *U + &U _tw -> 2 `ui `*ui -> 1000 `ui ]\n"
        "[e = _b ( _f , &U *U + &U _rw -> 2 `ui -> 1000 `ui ]\n"
        "[v _tf `Df 1 E ]\n[i _tf -> .-4.0 `f ]\n[v _rf `f 1 E ]\n[v _pf `*f 1 E ]\n[v _af `f 1 E ]\n"
        "[e ( _g -> 5 `uc ]\n[e ( _h , -> &U _ks `*S1 -> 6 `uc ]\n[e ( _h , &U _s -> 6 `uc ]\n"
        "[e = _pf -> &U _tf `*f ]\n[e = *U _pf -> .1.5 `f ]\n[e = _af *U _pf ]\n"
        "[e = _pf &U _rf ]\n[e = *U _pf -> .1.5 `f ]\n[e :U 2 ]\n}\n";
    check("stores through pointers reaching constants", ir, {"compiled", "hybrid", "reentrant"},
          {{"_a", le(22136, 2)}, {"_b", le(1003 ^ 255, 2)}, {"_rw", {0, 0, (1003 ^ 255) & 0xFF, (1003 ^ 255) >> 8}},
           {"_c", le(77, 1)}, {"_rc", le(5, 1)}, {"_s", {0, 6 | (1 << 3)}},
           // 24-bit floats: -4.0 and 1.5
           {"_af", le(0xC08000, 3)}, {"_rf", le(0x3FC000, 3)}});
}

// Elements of two bytes or more of global arrays, at constant offsets, read
// in a reentrant function and widened (each byte taken from its own place).
TEST(ExecEmid, ElementsOfGlobalsInReentrantFunctions)
{
    const std::string ir =
        "[v _a3 `m -> 4 `ux E ]\n[i _a3 :U 0 -> 1 `m -> -2 `m -> 3 `m -> 4 `m .. ]\n"
        "[v _w `i -> 3 `ux E ]\n[i _w :U 0 -> 10 `i -> -1000 `i -> 30 `i .. ]\n"
        "[v _q `ul -> 2 `ux E ]\n[i _q :U 0 -> 5 `ul -> 305419896 `ul .. ]\n"
        "[v _r1 `l 1 E ]\n[v _r2 `l 1 E ]\n[v _r3 `ul 1 E ]\n"
        "[v _f `R(v 1 E1`uc ]\n{\n[v _x `uc 1 P0 ]\n"
        "[e = _r1 -> *U + &U _a3 * -> 1 `ui -> 3 `ui `l ]\n"
        "[e = _r2 -> *U + &U _w * -> 1 `ui -> 2 `ui `l ]\n"
        "[e = _r3 ^ *U + &U _q * -> 1 `ui -> 4 `ui -> _x `ul ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _f -> 255 `uc ]\n[e :U 2 ]\n}\n";
    check("elements", ir, STACK_MODELS,
          {{"_r1", le(-2, 4)}, {"_r2", le(-1000, 4)}, {"_r3", le(305419896 ^ 255, 4)}});
}

// Calls through function pointers: the pointer holds the function's address
// in program memory and the call goes through callw; arguments of every
// width go to the parameter area of the function reached, results come back
// in W or in that area, and a call may sit inside an expression.
TEST(ExecEmid, CallsThroughFunctionPointers)
{
    const std::string ir =
        "[v _g `ui 1 E ]\n"
        "[v _r1 `uc 1 E ]\n"
        "[v _r2 `uc 1 E ]\n"
        "[v _r3 `i 1 E ]\n"
        "[v _r5 `l 1 E ]\n"
        "[v _r6 `uc 1 E ]\n"
        "[v _r9 `uc 1 E ]\n"
        "[v _pb `*(uc 1 E ]\n"
        "[v _pi `*(i 1 E ]\n"
        "[v _pl `*(l 1 E ]\n"
        "[v _pv `*(v 1 E ]\n"
        "[v _add `(uc 1 E2`uc`ui ]\n"
        "{\n"
        "[v _add0 `uc 1 P0 ]\n"
        "[v _add1 `ui 1 P1 ]\n"
        "[e ) + _add0 -> _add1 `uc ]\n"
        "[e $U 1 ]\n"
        "[e :U 1 ]\n"
        "}\n"
        "[v _sub `(uc 1 E2`uc`ui ]\n"
        "{\n"
        "[v _sub0 `uc 1 P0 ]\n"
        "[v _sub1 `ui 1 P1 ]\n"
        "[e ) - _sub0 -> _sub1 `uc ]\n"
        "[e $U 2 ]\n"
        "[e :U 2 ]\n"
        "}\n"
        "[v _tri `(i 1 E1`i ]\n"
        "{\n"
        "[v _tri0 `i 1 P0 ]\n"
        "[e ) _tri0 ]\n"
        "[e $U 3 ]\n"
        "[e :U 3 ]\n"
        "}\n"
        "[v _mix `(l 1 E3`l`uc`l ]\n"
        "{\n"
        "[v _mix0 `l 1 P0 ]\n"
        "[v _mix1 `uc 1 P1 ]\n"
        "[v _mix2 `l 1 P2 ]\n"
        "[e = _r9 _mix1 ]\n"
        "[e ) _mix2 ]\n"
        "[e $U 4 ]\n"
        "[e :U 4 ]\n"
        "}\n"
        "[v _put `(v 1 E1`ui ]\n"
        "{\n"
        "[v _put0 `ui 1 P0 ]\n"
        "[e = _g _put0 ]\n"
        "[e :U 5 ]\n"
        "}\n"
        "[v _main `(v 1 E0 ]\n"
        "{\n"
        "[e = _pb &U _add ]\n"
        "[e = _r1 ( *U _pb , -> 40 `uc -> 4610 `ui ]\n"
        "[e = _pb &U _sub ]\n"
        "[e = _r2 ( *U _pb , -> 40 `uc -> 4610 `ui ]\n"
        "[e = _pi &U _tri ]\n"
        "[e = _r3 ( *U _pi -> -1234 `i ]\n"
        "[e = _pl &U _mix ]\n"
        "[e = _r5 ( *U _pl , , -> 305419896 `l -> 9 `uc -> -100000 `l ]\n"
        "[e = _pv &U _put ]\n"
        "[e ( *U _pv -> 48879 `ui ]\n"
        "[e = _r6 + -> 3 `uc ( *U _pb , -> 1 `uc -> 2 `ui ]\n"
        "}\n"
        ;
    check("function pointers", ir, {"compiled", "hybrid", "reentrant"},
          {{"_r1", le(42, 1)},
           {"_r2", le(38, 1)},
           {"_r3", le(-1234, 2)},
           {"_r5", le(-100000, 4)},
           {"_r6", le(2, 1)},
           {"_r9", le(9, 1)},
           {"_g", le(0xBEEF, 2)}});
}

// Switches by a table that these cores enter with brw where the table is
// short enough (a range, a spaced range, a located range, as asked for): the
// case taken for each selector value, the default above the last case and
// for values between spaced cases.
TEST(ExecEmid, SwitchTablesEnteredByBrw)
{
    struct Kind {
        const char *name;
        std::vector<int> cases;
    };
    const Kind kinds[] = {{"rangetable", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                          {"spacedrange", {0, 3, 6, 9, 12}},
                          {"locatedrange", {0, 1, 2, 3, 4, 5}}};
    const int probes[] = {0, 1, 3, 5, 6, 12, 13, 126, 255};
    for (const Kind &k : kinds) {
        std::string ir = "[v _s `uc 1 E ]\n";
        for (size_t i = 0; i < std::size(probes); i++)
            ir += "[v _r" + std::to_string(i) + " `uc 1 E ]\n";
        ir += "[v _pick `(uc 1 E0 ]\n{\n[p w " + std::string(k.name) + " ]\n";
        std::string chain = "2";
        for (size_t i = k.cases.size(); i-- > 0;)
            chain = ", $ " + std::to_string(k.cases[i]) + " " + std::to_string(10 + i) + " " + chain;
        ir += "[e [\\ _s " + chain + " ]\n";
        for (size_t i = 0; i < k.cases.size(); i++)
            ir += "[e :U " + std::to_string(10 + i) + " ]\n[e ) -> " + std::to_string(i + 1) + " `uc ]\n[e $U 1 ]\n";
        ir += "[e :U 2 ]\n[e ) -> 200 `uc ]\n[e :U 1 ]\n}\n[v _main `(v 1 E0 ]\n{\n";
        std::vector<Expect> want;
        for (size_t i = 0; i < std::size(probes); i++) {
            ir += "[e = _s -> " + std::to_string(probes[i]) + " `uc ]\n[e = _r" + std::to_string(i) + " ( _pick .. ]\n";
            int taken = 200;
            for (size_t j = 0; j < k.cases.size(); j++)
                if (k.cases[j] == probes[i])
                    taken = int(j) + 1;
            want.push_back({"_r" + std::to_string(i), le(taken, 1)});
        }
        ir += "}\n";
        // the strategy asked for is taken at optimisation level 2 for space
        for (const char *device : DEVICES)
            for (const std::string &model : STACK_MODELS) {
                SCOPED_TRACE(std::string(k.name) + " on " + device + ", " + model + " stack");
                const ::Run r = compile_and_run(ir, device, model, want, {"-OG2S"});
                ASSERT_EQ(r.cg_status, 0) << r.cg_err;
                ASSERT_EQ(r.sim_status, 0) << r.sim_err << r.as;
                EXPECT_NE(r.as.find("\tbrw\n"), std::string::npos) << r.as;
                for (const Expect &g : want)
                    EXPECT_EQ(wextest::global_bytes(r.json, g.name), g.bytes) << g.name << "\n" << r.as;
            }
    }
}

// Byte operators with an operand in the frame, on either side: the frame
// byte is read into W by the operator's own code, after the other operand.
TEST(ExecEmid, ByteOperatorsOnFrameVariables)
{
    const std::string ir =
        "[v _g `uc 1 E ]\n[i _g -> 60 `uc ]\n"
        "[v _r1 `uc 1 E ]\n[v _r2 `uc 1 E ]\n[v _r3 `uc 1 E ]\n[v _r4 `uc 1 E ]\n[v _r5 `uc 1 E ]\n"
        "[v _r6 `uc 1 E ]\n[v _r7 `uc 1 E ]\n"
        "[v _f `R(uc 1 E2`uc`ui ]\n{\n[v _x `uc 1 P0 ]\n[v _y `ui 1 P1 ]\n"
        "[e = _r1 - _x -> _y `uc ]\n[e = _r2 - -> 200 `uc _x ]\n[e = _r3 - -> _y `uc -> 7 `uc ]\n"
        "[e = _r4 & _g _x ]\n[e = _r5 ^ _x -> 15 `uc ]\n[e = _r6 - _g _x ]\n[e = _r7 | -> _y `uc _g ]\n"
        "[e ) + _x -> _y `uc ]\n[e :U 1 ]\n}\n"
        "[v _r `uc 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _r ( _f , -> 40 `uc -> 4610 `ui ]\n[e :U 2 ]\n}\n";
    // the low byte of y is 2
    check("frame bytes", ir, {"hybrid", "reentrant"},
          {{"_r", le(42, 1)},
           {"_r1", le(38, 1)},
           {"_r2", le(160, 1)},
           {"_r3", le(251, 1)},
           {"_r4", le(60 & 40, 1)},
           {"_r5", le(40 ^ 15, 1)},
           {"_r6", le(20, 1)},
           {"_r7", le(62, 1)}});
}

// A truth value returned as a wider value by a reentrant function: each
// branch returns a constant of its own (byte) width.
TEST(ExecEmid, TruthValueReturnedWider)
{
    const std::string ir = "[v _g `uc 1 E ]\n[v _r1 `ui 1 E ]\n[v _r2 `ul 1 E ]\n"
                           "[v _f `R(ui 1 E0 ]\n{\n"
                           "[e ) -> -> && != -> 8 `i -> 0 `i != -> _g `i -> 0 `i `i `ui ]\n[e :U 1 ]\n}\n"
                           "[v _h `R(ul 1 E0 ]\n{\n"
                           "[e ) -> -> || != -> _g `i -> 0 `i != -> 0 `i -> 0 `i `i `ul ]\n[e :U 2 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _g -> 3 `uc ]\n[e = _r1 ( _f .. ]\n"
                           "[e = _g -> 0 `uc ]\n[e = _r2 ( _h .. ]\n[e :U 3 ]\n}\n";
    check("truth values", ir, STACK_MODELS, {{"_r1", le(1, 2)}, {"_r2", le(0, 4)}});
}

// Bit-fields of globals read and changed in place by a reentrant function,
// whose frame has no temporaries at fixed addresses: a signed field read,
// an unsigned one increased and another shifted.
TEST(ExecEmid, BitFieldsInReentrantFunctions)
{
    const std::string ir = "[s S1 :2 `c 1 :4 `uc 1 :7 `uc 1 `c 1 ]\n[v _s8 `S1 1 E ]\n"
                           "[i _s8 :U 0 -> -2 `c -> 9 `uc -> 100 `uc -> -5 `c .. ]\n"
                           "[v _r1 `c 1 E ]\n[v _r2 `uc 1 E ]\n"
                           "[v _f `R(v 1 E0 ]\n{\n[e = _r1 . _s8 0 ]\n[e =+ . _s8 1 -> 3 `uc ]\n"
                           "[e =>> . _s8 2 -> 1 `uc ]\n[e = _r2 . _s8 1 ]\n[e :U 1 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e ( _f .. ]\n[e :U 2 ]\n}\n";
    // fields 0 and 1 share the first byte: -2 in two bits and 12 above them
    check("bit-fields", ir, STACK_MODELS, {{"_r1", le(-2, 1)}, {"_r2", le(12, 1)}, {"_s8", {2 | 12 << 2, 50, 251}}});
}

// Constants stored into byte and word variables of a reentrant function's
// frame (the stores of constants to named variables do not apply there).
TEST(ExecEmid, ConstantsStoredInTheFrame)
{
    const std::string ir = "[v _r `uc 1 E ]\n[v _q `i 1 E ]\n"
                           "[v _f `R(uc 1 E1`uc ]\n{\n[v _x `uc 1 P0 ]\n[v _v `uc 1 A ]\n[v _w `i 1 A ]\n"
                           "[e = _v -> 0 `uc ]\n[e = _w -> 1000 `i ]\n[e =+ _v _x ]\n[e = _q _w ]\n[e ) _v ]\n"
                           "[e :U 1 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _r ( _f -> 7 `uc ]\n[e :U 2 ]\n}\n";
    check("frame constants", ir, STACK_MODELS, {{"_r", le(7, 1)}, {"_q", le(1000, 2)}});
}

// A wider result comes back in the parameter block of the function called,
// which lies in bank 1 here (bank 0 is full): each width is read with the
// bank bits removed, and at its own width when widened or narrowed, for
// direct calls and calls through pointers.
TEST(ExecEmid, CallResultsInAnotherBank)
{
    const std::string ir =
        "[v _big `Puc -> 72 `ux E ]\n"
        "[v _r2 `i 1 E ]\n[v _r3 `um 1 E ]\n[v _r4 `l 1 E ]\n[v _r8 `o 1 E ]\n[v _rw `o 1 E ]\n[v _rn `i 1 E ]\n"
        "[v _rp `l 1 E ]\n[v _rpw `o 1 E ]\n[v _rp8 `o 1 E ]\n[v _p4 `*(l 1 E ]\n[v _p8 `*(o 1 E ]\n"
        "[v _f2 `(i 1 E1`i ]\n{\n[v _x `i 1 P0 ]\n[e ) * _x -> 3 `i ]\n[e :U 1 ]\n}\n"
        "[v _f3 `(um 1 E1`um ]\n{\n[v _x `um 1 P0 ]\n[e ) - _x -> 70000 `um ]\n[e :U 2 ]\n}\n"
        "[v _f4 `(l 1 E1`l ]\n{\n[v _x `l 1 P0 ]\n[e ) - -> 0 `l _x ]\n[e :U 3 ]\n}\n"
        "[v _f8 `(o 1 E1`o ]\n{\n[v _x `o 1 P0 ]\n[e ) + _x -> 4294967296 `o ]\n[e :U 4 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = *U + &U _big -> 71 `i -> 1 `uc ]\n"
        "[e = _r2 ( _f2 -> -1234 `i ]\n"
        "[e = _r3 ( _f3 -> 100000 `um ]\n"
        "[e = _r4 ( _f4 -> 305419896 `l ]\n"
        "[e = _r8 ( _f8 -> -5 `o ]\n"
        "[e = _rw -> ( _f4 -> 100000 `l `o ]\n"
        "[e = _rn -> ( _f4 -> 65538 `l `i ]\n"
        "[e = _p4 &U _f4 ]\n[e = _rp ( *U _p4 -> -7 `l ]\n[e = _rpw -> ( *U _p4 -> 9 `l `o ]\n"
        "[e = _p8 &U _f8 ]\n[e = _rp8 ( *U _p8 -> 1 `o ]\n"
        "[e :U 5 ]\n}\n";
    check("call results", ir, {"compiled", "hybrid"},
          {{"_r2", le(-3702, 2)},
           {"_r3", le(30000, 3)},
           {"_r4", le(-305419896, 4)},
           {"_r8", le(-5 + 4294967296LL, 8)},
           {"_rw", le(-100000, 8)},
           {"_rn", le(-65538, 2)},
           {"_rp", le(7, 4)},
           {"_rpw", le(-9, 8)},
           {"_rp8", le(4294967297LL, 8)}},
          {"--ll=1"});
}

// A call through a pointer loads PCLATH with the page of the function
// called: the caller's jumps after it stay in the caller's page. The second
// function fills the rest of page 0 and the third starts page 1; the loop
// around the call of the third jumps back after each return.
TEST(ExecEmid, CallsThroughPointersIntoAnotherPage)
{
    std::string ir = "[v _b `l 1 E ]\n[i _b -> 3 `l ]\n[v _n `uc 1 E ]\n[v _r `uc 1 E ]\n[v _pf `*(uc 1 E ]\n";
    std::string divs, mods;
    for (int i = 0; i < 14; i++) {
        const std::string a = "_a" + std::to_string(i);
        ir += "[v " + a + " `l 1 E ]\n[i " + a + " -> " + std::to_string(100 + i) + " `l ]\n";
        divs += "[e = " + a + " / " + a + " _b ]\n";
        mods += "[e = " + a + " % " + a + " _b ]\n";
    }
    ir += "[v _near `(uc 1 E1`uc ]\n{\n[v _x `uc 1 P0 ]\n" + mods + "[e ) + _x -> 2 `uc ]\n[e :U 1 ]\n}\n";
    ir += "[v _far `(uc 1 E1`uc ]\n{\n[v _x `uc 1 P0 ]\n" + divs + "[e ) + _x -> 1 `uc ]\n[e :U 2 ]\n}\n";
    ir += "[v _main `(v 1 E0 ]\n{\n[e = _pf &U _far ]\n[e :U 3 ]\n[e = _r ( *U _pf _r ]\n[e ++ _n -> 1 `uc ]\n"
          "[e $ < _n -> 3 `uc 3 ]\n[e = _pf &U _near ]\n[e = _r ( *U _pf _r ]\n[e :U 4 ]\n}\n";
    // _a0: 100 / 3 / 3 / 3 = 3, then 3 % 3 = 0
    check("calls into page 1", ir, {"compiled", "hybrid"}, {{"_r", le(5, 1)}, {"_n", le(3, 1)}, {"_a0", le(0, 4)}});
}

// long long under the compiled model: quotients and remainders (the signs
// kept in FSR0H), values read, written and changed in place through a
// pointer.
TEST(ExecEmid, LongLongUnderTheCompiledModel)
{
    const std::string ir =
        "[v _a `o 1 E ]\n[i _a -> -9000000000000 `o ]\n[v _b `o 1 E ]\n[i _b -> 7 `o ]\n"
        "[v _u `uo 1 E ]\n[i _u -> -8446744073709551616 `uo ]\n"
        "[v _q1 `o 1 E ]\n[v _m1 `o 1 E ]\n[v _q2 `uo 1 E ]\n[v _m2 `uo 1 E ]\n[v _r3 `o 1 E ]\n[v _r4 `o 1 E ]\n"
        "[v _c `uc 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n[v _p `*o 1 A ]\n"
        "[e = _q1 / _a _b ]\n[e = _m1 % _a _b ]\n[e = _q2 / _u -> 7 `uo ]\n[e = _m2 % _u -> 9 `uo ]\n"
        "[e = _p &U _b ]\n[e = _r3 * *U _p -> 3 `o ]\n[e =+ *U _p -> 4294967296 `o ]\n[e =/ *U _p -> 3 `o ]\n"
        "[e = _c -> > *U _p _a `uc ]\n[e = _p &U _r4 ]\n[e = *U _p _q1 ]\n"
        "[e :U 1 ]\n}\n";
    check("long long", ir, {"compiled"},
          {{"_q1", le(-1285714285714LL, 8)},
           {"_m1", le(-2, 8)},
           {"_q2", le(int64_t(10000000000000000000ULL / 7), 8)},
           {"_m2", le(int64_t(10000000000000000000ULL % 9), 8)},
           {"_r3", le(21, 8)},
           {"_b", le((7 + 4294967296LL) / 3, 8)},
           {"_c", le(1, 1)},
           {"_r4", le(-1285714285714LL, 8)}},
          {"--ll=1"});
}

// Sums and differences carried from byte to byte by addwfc and subwfb:
// every case carries or borrows through all its bytes, with operands in
// different banks, constants on either side, and two-byte compound
// assignments made in place.
TEST(ExecEmid, SumsAndDifferencesCarryThroughEveryByte)
{
    const std::string ir =
        "[v _a2 `ui 1 E ]\n[i _a2 -> 4863 `ui ]\n[v _one `Zui 1 E ]\n[i _one -> 1 `ui ]\n"
        "[v _w `Xi 1 E ]\n[i _w -> 1001 `i ]\n"
        "[v _a3 `Yum 1 E ]\n[i _a3 -> 16777215 `um ]\n[v _b3 `m 1 E ]\n[i _b3 -> 65536 `m ]\n"
        "[v _a4 `ul 1 E ]\n[i _a4 -> 2147483647 `ul ]\n[v _b4 `Zul 1 E ]\n[i _b4 -> 1 `ul ]\n"
        "[v _v `Xl 1 E ]\n[i _v -> 6 `l ]\n[v _c4 `l 1 E ]\n[i _c4 -> 16777216 `l ]\n"
        "[v _x2 `Yui 1 E ]\n[i _x2 -> 65535 `ui ]\n[v _w2 `ui 1 E ]\n[i _w2 -> 257 `ui ]\n"
        "[v _w3 `Zui 1 E ]\n[i _w3 -> 256 `ui ]\n[v _w4 `i 1 E ]\n[i _w4 -> 1 `i ]\n[v _w5 `Xi 1 E ]\n"
        "[v _p2 `ui 1 E ]\n[v _q2 `Yi 1 E ]\n[v _p3 `um 1 E ]\n[v _q3 `Zm 1 E ]\n"
        "[v _p4 `Xul 1 E ]\n[v _q4 `l 1 E ]\n[v _s4 `Yl 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = _p2 + _a2 _one ]\n"
        "[e = _q2 - -> 1000 `i _w ]\n"
        "[e = _p3 + _a3 -> 1 `um ]\n"
        "[e = _q3 - _b3 -> 1 `m ]\n"
        "[e = _p4 + _a4 _b4 ]\n"
        "[e = _q4 - -> 5 `l _v ]\n"
        "[e = _s4 - _c4 -> -> _one `ul `l ]\n"
        "[e =+ _w2 -> 255 `ui ]\n"
        "[e =- _w3 -> 2 `ui ]\n"
        "[e =+ _w4 -> _x2 `i ]\n"
        "[e = _w5 -> 0 `i ]\n[e =- _w5 -> _one `i ]\n"
        "[e ++ _a2 -> 257 `ui ]\n[e -- _one -> 2 `ui ]\n"
        "[e :U 1 ]\n}\n";
    check("carries", ir, {"compiled", "hybrid"},
          {{"_p2", le(0x1300, 2)},
           {"_q2", le(-1, 2)},
           {"_p3", le(0, 3)},
           {"_q3", le(0xFFFF, 3)},
           {"_p4", le(0x80000000LL, 4)},
           {"_q4", le(-1, 4)},
           {"_s4", le(0xFFFFFF, 4)},
           {"_w2", le(0x200, 2)},
           {"_w3", le(0xFE, 2)},
           {"_w4", le(0, 2)},
           {"_w5", le(-1, 2)},
           {"_a2", le(4863 + 257, 2)},
           {"_one", le(0xFFFF, 2)}});
}

// Members at constant offsets are named directly and changed in place, and
// so are three- and four-byte variables: each compound operator on members
// of every width in bank 1, carrying or borrowing through all bytes.
TEST(ExecEmid, MembersAndWideVariablesChangedInPlace)
{
    const std::string ir =
        "[s S1 `uc 1 `ui 1 `um 1 `ul 1 ]\n[n S1 s1 _m0 _m1 _m2 _m3 ]\n"
        "[v _s `XS1 1 E ]\n[i _s :U 0 -> 200 `uc -> 255 `ui -> 65535 `um -> 16777215 `ul .. ]\n"
        "[v _t `XS1 1 E ]\n[i _t :U 0 -> 15 `uc -> 65535 `ui -> 65536 `um -> 16777216 `ul .. ]\n"
        "[v _a `Zl 1 E ]\n[i _a -> -1 `l ]\n[v _b `um 1 E ]\n[i _b -> 0 `um ]\n[v _k `Yum 1 E ]\n[i _k -> 65536 `um ]\n"
        "[v _r `ul 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e =+ . _s 0 -> 100 `uc ]\n"
        "[e =+ . _s 1 -> 65281 `ui ]\n"
        "[e ++ . _s 2 -> 1 `um ]\n"
        "[e =+ . _s 3 -> . _s 3 `ul ]\n"
        "[e =- . _t 1 -> 65535 `ui ]\n"
        "[e -- . _t 2 -> 1 `um ]\n"
        "[e =- . _t 3 _r ]\n"
        "[e =^ . _t 0 -> 255 `uc ]\n"
        "[e =| . _t 1 -> 4660 `ui ]\n"
        "[e =& . _t 3 -> 65535 `ul ]\n"
        "[e ++ _a -> 1 `l ]\n[e =- _b _k ]\n[e =+ _k _k ]\n"
        "[e = _r + . _s 3 -> . _t 2 `ul ]\n"
        "[e :U 1 ]\n}\n";
    // s: 200+100=44 (mod 256), 255+65281=0x10000=0, 65535+1=0x10000, 2*16777215
    // t: 65535-65535=0 then |0x1234, 65536-1, 16777216-0 &0xFFFF=0; 15^255
    check("in place", ir, {"compiled", "hybrid"},
          {{"_s", {44, 0, 0, 0, 0, 1, 0xFE, 0xFF, 0xFF, 0x01}},
           {"_t", {240, 0x34, 0x12, 0xFF, 0xFF, 0, 0, 0, 0, 0}},
           {"_a", le(0, 4)},
           {"_b", le(-65536 & 0xFFFFFF, 3)},
           {"_k", le(131072, 3)},
           {"_r", le(2 * 16777215LL + 65535, 4)}});
}

// A signed bit-field seen through an unsigned byte and widened holds 0 to
// 255: compared with a negative constant the comparison is decided, not
// narrowed to the byte with the constant wrapped.
TEST(ExecEmid, SignedFieldThroughAnUnsignedByteAgainstANegativeConstant)
{
    const std::string ir = "[s S1 :3 `c 1 `s 1 ]\n[n S1 s1 _m0 _m1 ]\n[v _s `S1 1 E ]\n"
                           "[i _s :U 0 -> 1 `c -> 0 `s .. ]\n[v _r1 `i 1 E ]\n[v _r2 `i 1 E ]\n"
                           "[v _main `(v 1 E0 ]\n{\n"
                           "[e = _r1 -> >= -> -3 `m -> -> -> . _s 0 `i `uc `m `i ]\n"
                           "[e = _r2 -> < -> -3 `m -> -> -> . _s 0 `i `uc `m `i ]\n"
                           "[e :U 1 ]\n}\n";
    check("field through an unsigned byte", ir, {"compiled"}, {{"_r1", le(0, 2)}, {"_r2", le(1, 2)}});
}

// The parameter blocks of the floating-point helpers are placed by the
// compiled stack like any function's: with bank 0 full of data they go to
// another bank, every access selects it, and the results are right on the
// mid-range as well as under each stack model of the enhanced kinds.
TEST(ExecEmid, FloatHelperBlocksLieWhereTheCompiledStackPutsThem)
{
    const std::string ir = "[v _big `uc -> 80 `ux E ]\n"
                           "[v _a `f 1 E ]\n[i _a -> .1.5 `f ]\n[v _b `f 1 E ]\n[i _b -> .2.25 `f ]\n"
                           "[v _r `f 1 E ]\n[v _c `uc 1 E ]\n[v _n `i 1 E ]\n"
                           "[v _main `(v 1 E0 ]\n{\n"
                           "[e = _r * + _a _b _a ]\n"
                           "[e = _c -> < _a _b `uc ]\n"
                           "[e = _n -> / _r -U _a `i ]\n"
                           "[e :U 2 ]\n}\n";
    // (1.5 + 2.25) * 1.5 = 5.625; 5.625 / -1.5 = -3.75, truncated to -3
    const std::vector<Expect> globals = {
        {"_r", {0x00, 0xB4, 0x40}}, {"_c", {1}}, {"_n", le(-3, 2)}, {"_big", std::vector<int>(80, 0)}};
    check("helper blocks", ir, {"compiled", "hybrid", "reentrant"}, globals);
    const auto r = compile_and_run(ir, "16x100", "compiled", globals);
    ASSERT_EQ(r.cg_status, 0) << r.cg_err;
    ASSERT_EQ(r.sim_status, 0) << r.sim_err << r.as;
    for (const Expect &g : globals)
        EXPECT_EQ(wextest::global_bytes(r.json, g.name), g.bytes) << g.name << "\n" << r.as;
    // the blocks are the program's, out of the full bank
    const size_t at = r.as.find("?___ftmul:");
    ASSERT_NE(at, std::string::npos) << r.as;
    const size_t bank0 = r.as.rfind("psect\tcstackBANK0", at), bank1 = r.as.rfind("psect\tcstackBANK1", at);
    EXPECT_TRUE(bank1 != std::string::npos && (bank0 == std::string::npos || bank1 > bank0)) << r.as;
}

}  // namespace

// Statements of a reentrant function that need more registers at once than
// the common area holds: a quotient of three bytes stored narrowed into the
// frame, a remainder of a remainder of a quotient, and a sum of two
// products of four bytes, and a compound division by a remainder (its pieces
// take the rewrites of compound assignments). Parts of them are computed
// first into the frame.
TEST(ExecEmid, ReentrantStatementsSplitThroughTheFrame)
{
    const std::string ir =
        "[v _g5 `m 1 E ]\n[i _g5 -> -100000 `m ]\n[v _g11 `m 1 E ]\n[i _g11 -> 301 `m ]\n"
        "[v _A `ul 1 E ]\n[i _A -> 4000000000 `ul ]\n[v _B `ul 1 E ]\n[i _B -> 1000 `ul ]\n"
        "[v _C `ul 1 E ]\n[i _C -> 12345 `ul ]\n[v _D `ul 1 E ]\n[i _D -> 1000 `ul ]\n"
        "[v _a `ul 1 E ]\n[i _a -> 123457 `ul ]\n[v _b `ul 1 E ]\n[i _b -> 1001 `ul ]\n"
        "[v _c `ul 1 E ]\n[i _c -> 65539 `ul ]\n[v _d `ul 1 E ]\n[i _d -> 77 `ul ]\n"
        "[v _rv `ui 1 E ]\n[v _r1 `ul 1 E ]\n[v _r2 `ul 1 E ]\n[v _r3 `ul 1 E ]\n"
        "[v _g14 `i 1 E ]\n[i _g14 -> 30000 `i ]\n[v _g7 `i 1 E ]\n[i _g7 -> 1234 `i ]\n"
        "[v _fs `R(v 1 E0 ]\n{\n[v _v `ui 1 A ]\n"
        "[e = _v -> / -> _g5 `m | -> _g11 `m -> 4 `m `ui ]\n[e = _rv _v ]\n"
        "[e = _r1 % % / _A | _B -> 2 `ul | _C -> 2 `ul | _D -> 32 `ul ]\n"
        "[e = _r2 + * _a _b * _c _d ]\n"
        "[e = _r3 -> 5 `ul ]\n[e =+ _r3 * * _a _b / _A | _B -> 2 `ul ]\n"
        "[e =/ _g14 | -> % -> _g7 `ul -> 5 `ul `i -> 1 `i ]\n"
        "[e :U 11 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _fs .. ]\n[e :U 2 ]\n}\n";
    const uint32_t product = uint32_t(123457ull * 1001ull);
    check("statements split through the frame", ir, STACK_MODELS,
          {{"_rv", le(65204, 2)},
           {"_r1", le(934, 4)},
           {"_r2", le(128626960, 4)},
           {"_r3", le(int64_t(uint32_t(5u + product * 3992015u)), 4)},
           {"_g14", le(6000, 2)}});
}

// Eight-byte values in reentrant functions: parameters pushed, autos and
// results in the frame, the operators worked in the eight-byte registers,
// results returned in registers (the recursive factorial keeps each level's
// result in its own frame while the eight-byte registers serve the next), and
// globals of bank 0 widened into them (the registers' own bank stays
// selected for the store).
TEST(ExecEmid, ReentrantLongLong)
{
    const std::string ir =
        "[v _ra `o 1 E ]\n[v _rb `uo 1 E ]\n[v _rc `o 1 E ]\n[v _rd `uc 1 E ]\n[v _rf `uo 1 E ]\n[v _g `o 1 E ]\n"
        "[i _g -> -1234567890123 `o ]\n[v _fill `ul 1 E ]\n[i _fill -> 1 `ul ]\n[v _gb `ui 1 E ]\n[i _gb -> 200 `ui ]\n"
        "[v _gs `l 1 E ]\n[i _gs -> -3 `l ]\n"
        "[v _re `o 1 E ]\n"
        "[v _fe `R(o 1 E2`o ]\n{\n[v _x `o 1 P0 ]\n[e ) + * -> _gb `o _x -> _gs `o ]\n[e :U 15 ]\n}\n"
        "[v _fa `R(o 1 E2`o`o ]\n{\n[v _x `o 1 P0 ]\n[v _y `o 1 P1 ]\n[v _z `o 1 A ]\n"
        "[e = _z / * _x _y -> 7 `o ]\n[e =- _z % _x _y ]\n[e ++ _z -> 1 `o ]\n[e =<< _z -> 3 `uc ]\n"
        "[e ) _z ]\n[e :U 11 ]\n}\n"
        "[v _fb `R(uo 1 E2`uo`*o ]\n{\n[v _x `uo 1 P0 ]\n[v _p `*o 1 P1 ]\n[v _z `uo 1 A ]\n"
        "[e = _z >> _x -> 5 `uc ]\n[e =^ _z -> *U _p `uo ]\n[e =/ _z -> 3 `uo ]\n[e ) _z ]\n[e :U 12 ]\n}\n"
        "[v _fd `R(uc 1 E2`o`o ]\n{\n[v _x `o 1 P0 ]\n[v _y `o 1 P1 ]\n"
        "[e $ ! < _x _y 2 ]\n[e ) -> 1 `uc ]\n[e $U 13 ]\n[e :U 2 ]\n[e ) -> 0 `uc ]\n[e :U 13 ]\n}\n"
        "[v _fact `R(uo 1 E1`uc ]\n{\n[v _n `uc 1 P0 ]\n[v _z `uo 1 A ]\n"
        "[e $ ! < _n -> 2 `uc 3 ]\n[e ) -> -> 1 `i `uo ]\n[e $U 14 ]\n[e :U 3 ]\n"
        "[e = _z ( _fact - _n -> 1 `uc ]\n[e ) * _z -> _n `uo ]\n[e :U 14 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = _ra ( _fa , -> -3000000000 `o -> 5 `o ]\n"
        "[e = _rb ( _fb , -> -1 `uo &U _g ]\n"
        "[e = _rc ( _fa , _g -> 1000 `o ]\n"
        "[e = _rd ( _fd , -> -4294967296 `o -> -4294967295 `o ]\n"
        "[e = _rf ( _fact -> 13 `uc ]\n"
        "[e = _re ( _fe -> 1000000000000 `o ]\n"
        "[e :U 4 ]\n}\n";
    auto fa = [](int64_t x, int64_t y) {
        int64_t z = x * y / 7;
        z -= x % y;
        z += 1;
        return int64_t(uint64_t(z) << 3);
    };
    const uint64_t fb = ((~uint64_t(0) >> 5) ^ uint64_t(-1234567890123LL)) / 3;
    uint64_t fact = 1;
    for (uint64_t i = 2; i <= 13; i++)
        fact *= i;
    check("long long in reentrant functions", ir, STACK_MODELS,
          {{"_ra", le(fa(-3000000000LL, 5), 8)},
           {"_rb", le(int64_t(fb), 8)},
           {"_rc", le(fa(-1234567890123LL, 1000), 8)},
           {"_rd", le(1, 1)},
           {"_rf", le(int64_t(fact), 8)},
           {"_re", le(200 * 1000000000000LL - 3, 8)},
           {"_fill", le(1, 4)}},
          {"--ll=1"});
}

// A reentrant function with eight-byte values called from main and from the
// interrupt function: the handler saves the eight-byte registers it uses, so
// main's values in them survive interrupts at any point (and the registers
// keep out of bank 31, where the interrupt entry saves its context).
TEST(ExecEmid, ReentrantLongLongUnderInterrupts)
{
    const std::string ir =
        "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@11 ]\n"
        "[v _ticks `Vuc 1 E ]\n[v _n `uc 1 E ]\n[v _acc `uo 1 E ]\n[v _ia `uo 1 E ]\n"
        "[v _f `R(uo 1 E2`uo`uo ]\n{\n[v _x `uo 1 P0 ]\n[v _y `uo 1 P1 ]\n"
        "[e ) * + _x _y -> -> 3 `i `uo ]\n[e :U 9 ]\n}\n"
        "[v _isr `(v ~T1 1 E0 ]\n{\n[e =& _INTCON -> 253 `uc ]\n[e = _ia ( _f , _ia -> -> 1 `i `uo ]\n"
        "[e ++ _ticks -> 1 `uc ]\n[e $ != _ticks -> 10 `uc 5 ]\n[e =& _INTCON -> 239 `uc ]\n[e :U 5 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _INTCON -> 144 `uc ]\n[e = _n -> 0 `uc ]\n[e :U 2 ]\n"
        "[e = _acc ( _f , _acc -> -> 1 `i `uo ]\n[e ++ _n -> 1 `uc ]\n[e $ < _n -> 30 `uc 2 ]\n[e :U 3 ]\n"
        "[e $ != _ticks -> 10 `uc 3 ]\n[e :U 4 ]\n}\n";
    uint64_t acc = 0, ia = 0;
    for (int i = 0; i < 30; i++)
        acc = (acc + 1) * 3;
    for (int i = 0; i < 10; i++)
        ia = (ia + 1) * 3;
    for (const std::string device : DEVICES)
        for (const std::string &model : STACK_MODELS) {
            SCOPED_TRACE(device + " " + model);
            wextest::TempDir d;
            wextest::write_file(d.file("t.ir1"), "Version 4.0\n\"1 t.c\n" + ir);
            wextest::RunResult c = wextest::run({CGZIM, "-PZIM" + device, "--ll=1", "--runtime=init", "--runtime=clear",
                                                 "--stack=" + model, "-A" + d.file("t.as"), d.file("t.ir1")});
            ASSERT_EQ(c.status, 0) << c.err;
            for (const char *period : {"41", "53", "67", "79"}) {
                wextest::RunResult r = wextest::run({ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", device,
                                                     "--irq-every", std::string(period) + ":INTF", "-g", "_acc", "-g",
                                                     "_ia", d.file("t.as")});
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(wextest::global_bytes(r.out, "_acc"), le(int64_t(acc), 8)) << period;
                EXPECT_EQ(wextest::global_bytes(r.out, "_ia"), le(int64_t(ia), 8)) << period;
            }
        }
}

// The wider results of reentrant functions arrive in the registers from
// btemp+0 up; narrowed or widened at once (into registers the conversion
// takes first) they are read in place or copied out of them.
TEST(ExecEmid, ReentrantCallResultsConvertedAtOnce)
{
    const std::string ir =
        "[v _r3 `um 1 E ]\n[v _r2 `ui 1 E ]\n[v _r4 `l 1 E ]\n[v _q2 `ui 1 E ]\n[v _g3 `um 1 E ]\n[i _g3 -> -2 `um ]\n"
        "[v _f0 `R(ul 1 E0 ]\n{\n[e ) -> 305419896 `ul ]\n[e :U 10 ]\n}\n"
        "[v _f3 `R(m 1 E1`m ]\n{\n[v _x `m 1 P0 ]\n[e ) - _x -> 1 `m ]\n[e :U 12 ]\n}\n"
        "[v _f1 `R(v 1 E0 ]\n{\n"
        "[e = _r3 -> ( _f0 .. `um ]\n[e = _r2 -> ( _f0 .. `ui ]\n"
        "[e = _r4 -> ( _f3 -> _g3 `m `l ]\n[e = _q2 -> ( _f3 -> _g3 `m `ui ]\n[e :U 11 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _f1 .. ]\n[e :U 2 ]\n}\n";
    check("call results converted", ir, STACK_MODELS,
          {{"_r3", le(0x345678, 3)}, {"_r2", le(0x5678, 2)}, {"_r4", le(-3, 4)}, {"_q2", le(-3, 2)}});
}

// A constant taken into a value through a pointer, of every width (eight
// bytes too), in place: the complement (-1) too, which as "*p = *p ^ -1"
// would be read back as this same statement.
TEST(ExecEmid, ConstantTakenIntoAValueThroughAPointer)
{
    const std::string ir =
        "[v _b `uc 1 E ]\n[i _b -> 90 `uc ]\n[v _w `ui 1 E ]\n[i _w -> 4660 `ui ]\n"
        "[v _m `um 1 E ]\n[i _m -> 1193046 `um ]\n[v _l `ul 1 E ]\n[i _l -> 305419896 `ul ]\n"
        "[v _o `uo 1 E ]\n[i _o -> 81985529216486895 `uo ]\n"
        "[v _f `R(v 1 E0 ]\n{\n[v _pb `*uc 1 A ]\n[v _pw `*ui 1 A ]\n[v _pm `*um 1 A ]\n[v _pl `*ul 1 A ]\n"
        "[v _po `*uo 1 A ]\n[e = _pb &U _b ]\n[e = _pw &U _w ]\n[e = _pm &U _m ]\n[e = _pl &U _l ]\n[e = _po &U _o ]\n"
        "[e =^ *U _pb -> -1 `uc ]\n[e =^ *U _pw -> 65535 `ui ]\n[e =^ *U _pm -> 255 `um ]\n"
        "[e =^ *U _pl -> -1 `ul ]\n[e =^ *U _po -> -1 `uo ]\n[e :U 11 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _f .. ]\n[e :U 2 ]\n}\n";
    check("xor through a pointer", ir, {"compiled", "hybrid", "reentrant"},
          {{"_b", le(90 ^ 0xFF, 1)}, {"_w", le(4660 ^ 0xFFFF, 2)}, {"_m", le(1193046 ^ 0xFF, 3)},
           {"_l", le(305419896 ^ 0xFFFFFFFFu, 4)}, {"_o", le(~int64_t(81985529216486895), 8)}},
          {"--ll=1"});
}

// An argument of f that calls g, which f itself calls, is computed before
// the call into a temporary; two such calls whose values there differ in
// width take temporaries of their own (the byte one would cut the long one).
TEST(ExecEmid, ArgumentsCallingWhatTheCalleeCallsOfTwoWidths)
{
    const std::string ir =
        "[v _r `ul 1 E ]\n[v _f `(v 1 E2`uc`ul ]\n[v _g `(ul 1 E0 ]\n"
        "[v _f `(v 1 E2`uc`ul ]\n{\n[v _a `uc 1 P0 ]\n[v _b `ul 1 P1 ]\n[e =+ _r + -> _a `ul _b ]\n"
        "[e $ == _a -> 0 `uc 5 ]\n[e ( _g .. ]\n[e :U 5 ]\n[e :U 3 ]\n}\n"
        "[v _g `(ul 1 E0 ]\n{\n[e ) -> 100000 `ul ]\n[e :U 4 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _f , -> ( _g .. `uc -> 5 `ul ]\n[e ( _f , -> 1 `uc ( _g .. ]\n[e :U 2 ]\n}\n";
    check("arguments of two widths", ir, {"compiled", "hybrid", "reentrant"}, {{"_r", le(160 + 5 + 1 + 100000, 4)}});
}

// The temporaries the compiler makes for the statements of a reentrant
// function (here one value of "?:" per statement) share places in the frame
// when their statements do not meet: ten of four bytes and a parameter stay
// within the indexed instructions' reach of -32 to 31.
TEST(ExecEmid, FrameTemporariesOfSeparateStatementsShareTheirPlace)
{
    std::string ir = "[v _A `ul 1 E ]\n[i _A -> 100000 `ul ]\n[v _B `ul 1 E ]\n[i _B -> 7 `ul ]\n";
    std::string body;
    std::vector<Expect> globals;
    for (int k = 0; k < 10; k++) {
        const std::string r = "_r" + std::to_string(k), n = std::to_string(k);
        ir += "[v " + r + " `ul 1 E ]\n";
        body += "[e = " + r + " + ? > _x -> " + n + " `ul : _A _B -> " + n + " `ul ]\n";
        globals.push_back({r, le(k < 5 ? 100000 + k : 7 + k, 4)});
    }
    ir += "[v _f `R(v 1 E1`ul ]\n{\n[v _x `ul 1 P0 ]\n" + body + "[e :U 11 ]\n}\n"
          "[v _main `(v 1 E0 ]\n{\n[e ( _f -> 5 `ul ]\n[e :U 2 ]\n}\n";
    check("temporaries of separate statements", ir, STACK_MODELS, globals);
}

// A reentrant function whose frame reaches further below the stack pointer
// than moviw and movwi do (six eight-byte autos and two parameters): the
// far bytes are moved with the stack pointer stepped towards them.
TEST(ExecEmid, FrameBytesBeyondTheIndexedReach)
{
    const std::string ir =
        "[v _r `o 1 E ]\n[v _s `o 1 E ]\n"
        "[v _f `R(o 1 E2`o`o ]\n{\n[v _x `o 1 P0 ]\n[v _y `o 1 P1 ]\n"
        "[v _a `o 1 A ]\n[v _b `o 1 A ]\n[v _c `o 1 A ]\n[v _d `o 1 A ]\n[v _e `o 1 A ]\n[v _g `o 1 A ]\n"
        "[e = _a + _x -> -> 1 `i `o ]\n[e = _b + _a _y ]\n[e = _c - _b -> -> 2 `i `o ]\n[e = _d + _c _a ]\n"
        "[e = _e ^ _d _x ]\n[e = _g + _e _y ]\n[e =+ _a _g ]\n[e ) - _a _y ]\n[e :U 9 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _r ( _f , -> 5000000000 `o -> -7 `o ]\n"
        "[e = _s ( _f , -> -123456789012 `o -> 300 `o ]\n[e :U 2 ]\n}\n";
    auto f = [](int64_t x, int64_t y) {
        int64_t a = x + 1, b = a + y, c = b - 2, d = c + a, e = d ^ x, g = e + y;
        a += g;
        return a - y;
    };
    check("far frame bytes", ir, STACK_MODELS, {{"_r", le(f(5000000000LL, -7), 8)}, {"_s", le(f(-123456789012LL, 300), 8)}},
          {"--ll=1"});
}

// A temporary of the compiler is made again in every rebuild of the
// function: one whose stores nothing read in an early rebuild (the returned
// value folds to 0) serves another statement later, whose stores must stay.
TEST(ExecEmid, TemporaryMadeAgainKeepsItsStores)
{
    const std::string ir =
        "[v _g1 `uc 1 E ]\n[v _g3 `ui 1 E ]\n[v _g6 `c 1 E ]\n[v _g7 `ui 1 E ]\n[v _g13 `us 1 E ]\n"
        "[v _f0 `(l 1 E0 ]\n{\n[v _i `uc 1 A ]\n"
        "[e =^ _g1 -> -> || != >> -> _g13 `ui -> 3 `i -> 0 `ui != -> ? != _g7 -> 0 `ui : -> 9 `i -> _g6 `i `m "
        "-> 0 `m `i `uc ]\n"
        "[e = _i -> 0 `uc ]\n[e :U 2 ]\n[e ++ _i -> 1 `uc ]\n[e $ < _i -> 2 `uc 2 ]\n"
        "[e ) -> >> -> 0 `um ? != _g3 -> 0 `ui : -> 4294967292 `ul -> _i `ul `l ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _f0 .. ]\n[e :U 3 ]\n}\n";
    check("temporary made again", ir, STACK_MODELS, {{"_g1", le(0, 1)}});
}

// Splits of a reentrant function's statements that the target rewrites into
// a sequence ("t = a ^ b; t -= c"), each part taken on its own, and an
// element index with a division taken out of the address stored to.
TEST(ExecEmid, SplitSequencesAndIndexesOfTheStoredElement)
{
    const std::string ir =
        "[v _g0 `um 1 E ]\n[i _g0 -> 12107949 `um ]\n[v _t3 `Ds -> 4 `ux E ]\n"
        "[i _t3 :U 0 -> -32767 `s -> -5 `s -> 1 `s -> -32767 `s .. ]\n[v _sink `Vul 1 E ]\n"
        "[v _a2 `ui -> 4 `ux E ]\n[i _a2 :U 0 -> 6 `ui -> 881 `ui -> 65535 `ui -> 0 `ui .. ]\n"
        "[v _g1 `s 1 E ]\n[i _g1 -> -1 `s ]\n[v _r `c 1 E ]\n"
        "[v _f1 `R(c 1 E3`uc`c`l ]\n{\n[v _p8 `uc 1 P0 ]\n[v _p9 `c 1 P1 ]\n[v _p10 `l 1 P2 ]\n"
        "[v _c12 `*Ds 1 A ]\n[v _i11 `uc 1 A ]\n"
        "[e = _c12 &U *U + &U _t3 * -> 2 `ui -> 2 `ui ]\n"
        "[e =| _p9 -> % - ^ _sink -> _p9 `ul -> -> *U _c12 `us `ul -> | -> -> -> != -> 127 `um _g0 `i `c `i "
        "-> 16 `i `ul `c ]\n"
        "[e = _i11 _p8 ]\n"
        "[e =+ *U + &U _a2 * -> -> & -> -> / -> 3 `ul | _sink -> 2 `ul `uc `i -> 3 `i `uc `ui -> 2 `ui "
        "-> -> || != -> -> _g1 `ui `c -> 0 `c != + -> _i11 `um -> -> -32768 `i `um -> 0 `um `i `ui ]\n"
        "[e ) _p9 ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _r ( _f1 , , -> 1 `uc -> 34 `c -> 7 `l ]\n[e :U 2 ]\n}\n";
    // (34 ^ 0) - 1 = 33, 33 % 17 = 16, 34 | 16 = 50; the index is 3 / 2 & 3.
    check("split sequences and stored indexes", ir, STACK_MODELS,
          {{"_r", le(50, 1)}, {"_a2", {6, 0, 114, 3, 255, 255, 0, 0}}});
}

// An element stored through FSR0 whose value needs an in-line division that
// counts its loop in FSR0L: the element's address is loaded only after the
// value is ready (or kept elsewhere), so the store lands on the element.
TEST(ExecEmid, StoreThroughFsr0AroundInlineDivision)
{
    const std::string ir =
        "[v _g `l 1 E ]\n[i _g -> -1 `l ]\n[v _x `ui 1 E ]\n[i _x -> 1000 `ui ]\n"
        "[v _z `ui 1 E ]\n[i _z -> 5 `ui ]\n[v _a `ui -> 4 `ux E ]\n"
        "[v _main `(v 1 E0 ]\n{\n"
        "[e = *U + &U _a * -> -> & -> -> / -> 6 `l | _g -> 2 `l `uc `i -> 3 `i `uc `ui -> 2 `ui "
        "% _x | _z -> 2 `ui ]\n"
        "[e :U 1 ]\n}\n";
    // (unsigned char)(6 / -1) & 3 is 2; 1000 % 7 is 6
    check("store through FSR0 around a division", ir, {"compiled", "hybrid", "reentrant"},
          {{"_a", {0, 0, 0, 0, 6, 0, 0, 0}}});
}

// Calls whose values a reentrant function's statement computes with, at
// every width: the called function may change every register, so each value
// waits in the frame while the rest of the statement (another call among it)
// runs. A call in an argument of another goes first as well.
TEST(ExecEmid, CallValuesHeldAcrossAStatement)
{
    struct Width {
        const char *t, *name;
        int bytes;
        int64_t add;
    };
    const Width widths[] = {{"uc", "b", 1, 1}, {"ui", "w", 2, 1000}, {"um", "m", 3, 100000}, {"ul", "l", 4, 100000},
                            {"uo", "o", 8, 10000000000}};
    std::string ir = "[v _g `uc 1 E ]\n[i _g -> 7 `uc ]\n", body;
    std::vector<Expect> globals;
    int label = 20;
    for (const Width &w : widths) {
        const std::string t = w.t, n = w.name, f = "_f" + n;
        auto k = [&](int64_t v) { return "-> " + std::to_string(v) + " `" + t; };
        ir += "[v " + f + " `R(" + t + " 1 E1`" + t + " ]\n{\n[v _x `" + t + " 1 P0 ]\n[e ) + _x " + k(w.add) +
              " ]\n[e :U " + std::to_string(label++) + " ]\n}\n";
        for (const char *r : {"a", "p", "s", "n", "c"})
            ir += "[v _" + std::string(r) + n + " `" + t + " 1 E ]\n";
        ir += "[i _c" + n + " -> 5 `" + t + " ]\n";
        const std::string y = "-> _y `" + t, g = "-> _g `" + t;
        body += "[e = _a" + n + " - " + g + " ( " + f + " " + y + " ]\n";                   // g - f(y)
        body += "[e = _p" + n + " * ( " + f + " " + k(2) + " ( " + f + " " + k(3) + " ]\n";  // f(2) * f(3)
        body += "[e = _s" + n + " ^ + ( " + f + " " + y + " " + y + " " + g + " ]\n";      // (f(y) + y) ^ g
        body += "[e = _n" + n + " ( " + f + " ( " + f + " " + k(2) + " ]\n";               // f(f(2))
        body += "[e =+ _c" + n + " ( " + f + " " + y + " ]\n";                             // c += f(y)
        const uint64_t mask = w.bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * w.bytes)) - 1;
        const uint64_t a = uint64_t(w.add);
        globals.push_back({"_a" + n, le(int64_t((7 - (3 + a)) & mask), w.bytes)});
        globals.push_back({"_p" + n, le(int64_t(((2 + a) * (3 + a)) & mask), w.bytes)});
        globals.push_back({"_s" + n, le(int64_t(((3 + a + 3) ^ 7) & mask), w.bytes)});
        globals.push_back({"_n" + n, le(int64_t((2 + 2 * a) & mask), w.bytes)});
        globals.push_back({"_c" + n, le(int64_t((5 + 3 + a) & mask), w.bytes)});
    }
    // floats: (2 + 1.5) * (3 + 1.5) is 15.75, 7 - (3 + 1.5) is 2.5
    ir += "[v _ff `R(f 1 E1`f ]\n{\n[v _x `f 1 P0 ]\n[e ) + _x -> .1.5 `f ]\n[e :U 29 ]\n}\n"
          "[v _pf `f 1 E ]\n[v _af `f 1 E ]\n";
    body += "[e = _pf * ( _ff -> .2.0 `f ( _ff -> .3.0 `f ]\n[e = _af - -> _g `f ( _ff -> _y `f ]\n";
    globals.push_back({"_pf", le(0x417C00, 3)});
    globals.push_back({"_af", le(0x402000, 3)});
    ir += "[v _h `R(v 1 E0 ]\n{\n[v _y `uc 1 A ]\n[e = _y -> 3 `uc ]\n" + body + "[e :U 12 ]\n}\n"
          "[v _main `(v 1 E0 ]\n{\n[e ( _h .. ]\n[e :U 2 ]\n}\n";
    check("call values held across a statement", ir, {"compiled", "hybrid", "reentrant"}, globals, {"--ll=1"});
}

// Under the hybrid model a function with a compiled frame keeps its
// temporaries in registers of the common area: a value its caller holds in
// such a register across the call (a byte product's operand) waits elsewhere.
TEST(ExecEmid, CallChangesTheRegistersItsFunctionUses)
{
    const std::string ir =
        "[v _q `uc 1 E ]\n[v _fl `(ul 1 E1`ul ]\n{\n[v _x `ul 1 P0 ]\n[e ) + _x -> 100000 `ul ]\n[e :U 10 ]\n}\n"
        "[v _h `(v 1 E0 ]\n{\n[v _y `uc 1 A ]\n[e = _y -> 3 `uc ]\n"
        "[e = _q -> * ( _fl -> 2 `ul -> _y `ul `uc ]\n[e :U 11 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _h .. ]\n[e :U 2 ]\n}\n";
    // (unsigned char)(100002 * 3) is 230
    check("registers of the called function", ir, {"compiled", "hybrid", "reentrant"}, {{"_q", le(230, 1)}});
}

// A call in the element number of an element that a compound assignment
// changes: the call goes first (into a temporary of the frame), so the
// element's address is not held across it.
TEST(ExecEmid, CallInTheElementNumberOfACompoundAssignment)
{
    const std::string ir =
        "[v _a `i -> 4 `ux E ]\n[i _a :U 0 -> 1 `i -> 2 `i -> 3 `i -> 4 `i .. ]\n"
        "[v _f `R(uc 1 E1`uc ]\n{\n[v _x `uc 1 P0 ]\n[e ) + _x -> 1 `uc ]\n[e :U 10 ]\n}\n"
        "[v _h `R(v 1 E0 ]\n{\n"
        "[e =* *U + &U _a * -> & ( _f -> 2 `uc -> 3 `uc `ui -> 2 `ui -> 116 `i ]\n"
        "[e =+ *U + &U _a * -> & ( _f -> 0 `uc -> 3 `uc `ui -> 2 `ui -> 1000 `i ]\n[e :U 11 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _h .. ]\n[e :U 2 ]\n}\n";
    check("call in an element number", ir, {"compiled", "hybrid", "reentrant"}, {{"_a", {1, 0, 234, 3, 3, 0, 208, 1}}});
}

// An operation is computed in a narrower unsigned type only where the wide
// value is the narrow one zero-extended: a constant that does not fit it
// (-19), a complement, a signed quotient by a negative constant and a
// constant above the narrow operand's range (in a product of two bytes)
// keep the wide type; a remainder narrowed while its operand (a shift by
// zero) folds away takes the narrow type. g is 1000, b and c are 255, h 13.
TEST(ExecEmid, NarrowingKeepsTheUpperBits)
{
    const std::string ir = "[v _g `ui 1 E ]\n[i _g -> 1000 `ui ]\n[v _b `uc 1 E ]\n[i _b -> 255 `uc ]\n"
                           "[v _c `uc 1 E ]\n[i _c -> 255 `uc ]\n"
                           "[v _r1 `l 1 E ]\n[v _r2 `l 1 E ]\n[v _r3 `l 1 E ]\n[v _r4 `l 1 E ]\n"
                           "[v _r5 `l 1 E ]\n[v _r6 `ul 1 E ]\n[v _h `us 1 E ]\n[i _h -> 13 `us ]\n[v _r7 `ui 1 E ]\n"
                           "[v _main `(v 1 E0 ]\n{\n"
                           "[e = _r1 ^ -> -19 `l % -> _g `l 2147483647 ]\n"
                           "[e = _r2 ^ ~ -> _g `l -> 5 `l ]\n"
                           "[e = _r3 & ~ -> _g `l -> -65536 `l ]\n"
                           "[e = _r4 & / -> _g `l -> -5 `l -> -65536 `l ]\n"
                           "[e = _r5 ^ / -> _g `l -> -5 `l -> 3 `l ]\n"
                           "[e = _r6 * -> ^ -> _b `ui -> 256 `ui `ul -> _c `ul ]\n"
                           "[e = _r7 -> % -> >> _h -> 0 `i `um -> 8 `um `ui ]\n"
                           "[e :U 1 ]\n}\n";
    check("narrowed operations", ir, {"compiled", "hybrid", "reentrant"},
          {{"_r1", le(-19 ^ 1000, 4)},
           {"_r2", le(~1000 ^ 5, 4)},
           {"_r3", le(~1000 & -65536, 4)},
           {"_r4", le(-200 & -65536, 4)},
           {"_r5", le(-200 ^ 3, 4)},
           {"_r6", le(0x1FF * 255, 4)},
           {"_r7", le(5, 2)}});
}

// A variable's known value put in its place may simplify a statement of a
// reentrant function that the rules covered into one they do not cover
// (the comparison folds away and leaves a bare remainder to add to): that
// statement keeps the variable. -100 % 7 is -2.
TEST(ExecEmid, KnownValueKeepsAStatementCovered)
{
    const std::string ir = "[v _g3 `c 1 E ]\n[i _g3 -> 5 `c ]\n[v _g12 `c 1 E ]\n[i _g12 -> -100 `c ]\n"
                           "[v _g15 `s 1 E ]\n[v _main `(v 1 E0 ]\n{\n[v _v `uc 1 A ]\n"
                           "[e = _v -> 255 `uc ]\n"
                           "[e = _g15 -> + -> 7586 `ui -> + -> == -> _v `l 0 `i % -> _g12 `i | -> _g3 `i -> 2 `i `ui `s ]\n"
                           "[e :U 1 ]\n}\n";
    check("known value", ir, {"compiled", "hybrid", "reentrant"}, {{"_g15", le(7584, 2)}});
}

// A register tried for a variable of a reentrant function in a block whose
// statement then needs every register of the common area (a remainder of
// four bytes): the try only finds that the register will not do, and the
// statement is covered with the variable in the frame.
TEST(ExecEmid, RegisterTriedForAVariableWhereAStatementNeedsThemAll)
{
    const std::string ir =
        "[v _g5 `l 1 E ]\n[i _g5 -> 11 `l ]\n[v _r `s 1 E ]\n"
        "[v _f0 `R(v 1 E2`s`uc ]\n{\n[v _p8 `s 1 P0 ]\n[v _p9 `uc 1 P1 ]\n[v _v11 `s 1 A ]\n"
        "[e = _v11 -> -1 `s ]\n"
        "[e =^ _p8 -> - -> -U -> <= -> 0 `i -> _v11 `i `i `l % _g5 -> 4 `l `s ]\n[e = _r _p8 ]\n[e :U 1 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e ( _f0 , -> 100 `s -> 3 `uc ]\n[e :U 2 ]\n}\n";
    // 100 ^ (-(0 <= -1) - 11 % 4) is 100 ^ -3
    check("register tried for a variable", ir, STACK_MODELS, {{"_r", le(100 ^ -3, 2)}});
}

// Reads of a wide volatile object whose value is dropped: through a pointer,
// its upper half read directly (sink >> 16), and the same read left behind
// by a comparison that folds to a constant in an argument (pushed, and one
// passed in W). Each compiles on every model and the values read are right.
// sink is 0x12345678.
TEST(ExecEmid, DroppedWideVolatileReads)
{
    const std::string ir = "[v _sink `Vul 1 E ]\n[i _sink -> 305419896 `ul ]\n[v _r `c 1 E ]\n[i _r -> 7 `c ]\n"
                           "[v _r2 `ui 1 E ]\n[v _f `(v 1 E2`c`c ]\n{\n[v _x `c 1 P0 ]\n[v _y `c 1 P1 ]\n"
                           "[e = _r -> + _x _y `c ]\n[e :U 10 ]\n}\n"
                           "[v _r3 `c 1 E ]\n[i _r3 -> 7 `c ]\n"
                           "[v _g `(v 1 E1`c ]\n{\n[v _z `c 1 P0 ]\n[e = _r3 -> + _z -> 1 `c `c ]\n[e :U 12 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[v _vp `*Vul 1 A ]\n[e = _vp &U _sink ]\n"
                           "[e ( _f , -> 3 `c -> -> <= -> ~ -> 0 `i `ul >> _sink -> 16 `i `i `c ]\n"
                           "[e ( _g -> -> <= -> ~ -> 0 `i `ul >> _sink -> 16 `i `i `c ]\n"
                           "[e >> _sink -> 16 `i ]\n[e *U _vp ]\n[e = _r2 -> >> _sink -> 16 `i `ui ]\n[e :U 11 ]\n}\n";
    check("dropped volatile reads", ir, {"compiled", "hybrid", "reentrant"}, {{"_r", le(3, 1)}, {"_r2", le(0x1234, 2)}, {"_r3", le(1, 1)}});
}

// "x = a - f()" is not turned into "x = a; x -= f()" when the value
// subtracted calls a function: the function reads x before the statement
// stores it. g17 is 65535 when f2 reads it; 200 >> 3 is 25.
TEST(ExecEmid, StoreWaitsForTheCallItsValueMakes)
{
    const std::string ir = "[v _g6 `uc 1 E ]\n[i _g6 -> 200 `uc ]\n[v _g9 `c 1 E ]\n[v _g17 `us 1 E ]\n"
                           "[i _g17 -> 65535 `us ]\n[v _f2 `(uc 1 E1`c ]\n{\n[v _x `c 1 P0 ]\n"
                           "[e = _g9 -> -> _g17 `i `c ]\n[e ) -> 1 `uc ]\n[e :U 10 ]\n}\n"
                           "[v _f3 `(v 1 E0 ]\n{\n[e = _g17 -> - >> -> _g6 `l -> 3 `i -> ( _f2 -> 5 `c `l `us ]\n"
                           "[e :U 11 ]\n}\n[v _main `(v 1 E0 ]\n{\n[e ( _f3 .. ]\n[e :U 12 ]\n}\n";
    check("store after the call", ir, {"compiled", "hybrid", "reentrant"}, {{"_g9", le(-1, 1)}, {"_g17", le(24, 2)}});
}

// A float read through a pointer and converted to an integer in a reentrant
// function: the float goes into registers of the common area and the result
// of every width (two and four bytes lie across both of the first two
// float registers) into others. Data pointers, a pointer that may reach the
// constants in program memory, pointers stepped by the read, one returned by
// a call; 3- and 4-byte floats.
TEST(ExecEmid, ReentrantFloatThroughPointerToInteger)
{
    for (int fsize : {3, 4}) {
        const std::string step = "-> " + std::to_string(fsize) + " `ui";
        const std::string ir =
            "[v _a `f -> 2 `ux E ]\n[i _a :U 0 -> .-300.75 `f -> .40000.0 `f .. ]\n"
            "[v _k `Df -> 2 `ux E ]\n[i _k :U 0 -> .-7.5 `f -> .70000.0 `f .. ]\n"
            "[v _p `*f 1 E ]\n[v _q `*f 1 E ]\n"
            "[v _rc `c 1 E ]\n[v _rui `ui 1 E ]\n[v _ri `i 1 E ]\n[v _rm `m 1 E ]\n[v _rl `l 1 E ]\n"
            "[v _rul `ul 1 E ]\n[v _ro `o 1 E ]\n[v _qi `i 1 E ]\n[v _ql `l 1 E ]\n[v _qui `ui 1 E ]\n"
            "[v _si `i 1 E ]\n[v _sl `l 1 E ]\n"
            "[v _rp `(*f 1 E0 ]\n{\n[e ) &U _a ]\n[e :U 10 ]\n}\n"
            "[v _w `R(v 1 E0 ]\n{\n"
            "[e = _ri -> *U _p `i ]\n[e = _rl -> *U _p `l ]\n[e = _rm -> *U _p `m ]\n[e = _ro -> *U _p `o ]\n"
            "[e = _si -> *U ++ _p " + step + " `i ]\n[e = _rui -> *U _p `ui ]\n[e = _rul -> *U _p `ul ]\n"
            "[e = _rc -> *U _q `c ]\n[e = _qi -> *U ++ _q " + step + " `i ]\n[e = _ql -> *U _q `l ]\n"
            "[e = _qui -> *U _q `ui ]\n[e = _sl -> *U ( _rp .. `l ]\n"
            "[e :U 11 ]\n}\n"
            "[v _main `(v 1 E0 ]\n{\n[e = _p &U _a ]\n[e = _q -> &U _k `*f ]\n[e ( _w .. ]\n[e :U 2 ]\n}\n";
        std::vector<std::string> opts = {"--ll=1"};
        if (fsize == 4)
            opts.insert(opts.end(), {"-MIEEE_FLT", "--std=c99"});
        check(std::to_string(fsize) + "-byte floats", ir, STACK_MODELS,
              {{"_ri", le(-300, 2)}, {"_rl", le(-300, 4)}, {"_rm", le(-300, 3)}, {"_ro", le(-300, 8)},
               {"_si", le(-300, 2)}, {"_rui", le(40000, 2)}, {"_rul", le(40000, 4)}, {"_rc", le(-7, 1)},
               {"_qi", le(-7, 2)}, {"_ql", le(70000, 4)}, {"_qui", le(70000 & 0xFFFF, 2)}, {"_sl", le(-300, 4)}},
              opts);
    }
}

// A postfix step through a pointer that the same argument steps, passed to a
// reentrant function ("u((*p++)++)"), from a reentrant caller and from one
// with a compiled frame: the front end keeps the pointer in a temporary of
// the caller, and the step through it is rewritten once that temporary has
// its place. Through a data pointer and one that may reach program memory.
TEST(ExecEmid, StepThroughAStepPointerAsAnArgument)
{
    for (const auto &[type, size] : std::vector<std::pair<std::string, int>>{{"i", 2}, {"m", 3}, {"l", 4}, {"o", 8}}) {
        const std::string T = "`" + type, step = "-> " + std::to_string(size) + " `ui";
        const std::string ir =
            "[v _a " + T + " -> 2 `ux E ]\n[i _a :U 0 -> 5 " + T + " -> 9 " + T + " .. ]\n" +
            "[v _b " + T + " -> 2 `ux E ]\n[i _b :U 0 -> 300 " + T + " -> -2 " + T + " .. ]\n" +
            "[v _k `D" + type + " -> 2 `ux E ]\n[i _k :U 0 -> 1 " + T + " -> 2 " + T + " .. ]\n" +
            "[v _p `*" + type + " 1 E ]\n[v _q `*" + type + " 1 E ]\n[v _h " + T + " 1 E ]\n" +
            "[v _u `R(v 1 E1" + T + " ]\n{\n[v _z " + T + " 1 P0 ]\n[e =+ _h _z ]\n[e :U 10 ]\n}\n" +
            "[v _w `(v 1 E0 ]\n{\n[e ( _u ++ *U ++ _p " + step + " -> 1 " + T + " ]\n[e ( _u ++ *U ++ _p " + step +
            " -> 1 " + T + " ]\n[e ( _u ++ *U ++ _q " + step + " -> 1 " + T + " ]\n[e ( _u ++ *U ++ _q " + step +
            " -> 1 " + T + " ]\n[e :U 11 ]\n}\n" +
            "[v _main `(v 1 E0 ]\n{\n[e = _p &U _a ]\n[e = _q -> &U _k `*" + type +
            " ]\n[e = _q &U _b ]\n[e ( _w .. ]\n[e :U 2 ]\n}\n";
        std::vector<int> a = le(6, size), b = le(301, size), a1 = le(10, size), b1 = le(-1, size);
        a.insert(a.end(), a1.begin(), a1.end());
        b.insert(b.end(), b1.begin(), b1.end());
        // 5 + 9 + 300 - 2
        check(type, ir, STACK_MODELS, {{"_h", le(312, size)}, {"_a", a}, {"_b", b}}, {"--ll=1"});
    }
}

// A pointer read only by its own steps, under a dereference whose value
// nobody reads: the reentrant model drops the stores to it, and what is
// left must still be an address ("*++p", "*(p += 2)").
TEST(ExecEmid, DroppedStepOfAPointerNothingReads)
{
    const std::string ir = "[v _a `i -> 2 `ux E ]\n[i _a :U 0 -> 5 `i -> 9 `i .. ]\n[v _p `*i 1 E ]\n[v _v `i 1 E ]\n"
                           "[v _r `i 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = _p &U _a ]\n"
                           "[e = _v *U ++ _p -> 2 `ui ]\n[e = _v *U =+ _p -> 2 `ui ]\n"
                           "[e = _r *U + &U _a -> 2 `ui ]\n[e :U 2 ]\n}\n";
    check("dropped steps", ir, {"compiled", "hybrid", "reentrant"}, {{"_r", le(9, 2)}});
}

// A step or compound assignment through the pointer a call returns, as the
// argument of a reentrant function: the call runs once, the argument is the
// old value of a postfix step and the new one of an assignment. One pointer
// may reach program memory as well (both classes in one pointer).
TEST(ExecEmid, StepThroughAReturnedPointerAsAnArgument)
{
    for (const auto &[type, size] :
         std::vector<std::pair<std::string, int>>{{"uc", 1}, {"i", 2}, {"m", 3}, {"l", 4}, {"o", 8}}) {
        const std::string T = "`" + type;
        const std::string ir =
            "[v _a " + T + " -> 2 `ux E ]\n[i _a :U 0 -> 5 " + T + " -> 9 " + T + " .. ]\n" +
            "[v _b " + T + " -> 2 `ux E ]\n[i _b :U 0 -> 100 " + T + " -> -2 " + T + " .. ]\n" +
            "[v _k `D" + type + " -> 2 `ux E ]\n[i _k :U 0 -> 1 " + T + " -> 2 " + T + " .. ]\n" +
            "[v _c `uc 1 E ]\n[v _n `uc 1 E ]\n[v _h " + T + " 1 E ]\n" +
            "[v _u `R(v 1 E1" + T + " ]\n{\n[v _z " + T + " 1 P0 ]\n[e =+ _h _z ]\n[e :U 10 ]\n}\n" +
            "[v _rp `(*" + type + " 1 E0 ]\n{\n[e ++ _n -> 1 `uc ]\n[e ) &U _a ]\n[e :U 11 ]\n}\n" +
            "[v _rq `(*" + type + " 1 E0 ]\n{\n[e ++ _n -> 1 `uc ]\n[e ) ? != _c -> 0 `uc : -> &U _k `*" + type +
            " &U _b ]\n[e :U 12 ]\n}\n" +
            "[v _w `(v 1 E0 ]\n{\n[e ( _u ++ *U ( _rp .. -> 1 " + T + " ]\n[e ( _u ++ *U ( _rp .. -> 1 " + T +
            " ]\n[e ( _u -- *U ( _rq .. -> 1 " + T + " ]\n[e ( _u =+ *U ( _rq .. -> 7 " + T + " ]\n[e :U 13 ]\n}\n" +
            "[v _main `(v 1 E0 ]\n{\n[e ( _w .. ]\n[e :U 2 ]\n}\n";
        std::vector<int> a = le(7, size), b = le(106, size), a1 = le(9, size), b1 = le(-2, size);
        a.insert(a.end(), a1.begin(), a1.end());
        b.insert(b.end(), b1.begin(), b1.end());
        // 5 + 6 + 100 + (99 + 7)
        check(type, ir, STACK_MODELS, {{"_h", le(217, size)}, {"_a", a}, {"_b", b}, {"_n", le(4, 1)}}, {"--ll=1"});
    }
}

// Structures wider than four bytes copied in a reentrant function: into its
// frame from a constant (by name, at a constant and a computed element,
// through a pointer), from data memory and from another frame variable, and
// out of the frame into data memory, directly and through a pointer. A
// structure of 40 bytes lies beyond the reach of an indexed move.
TEST(ExecEmid, StructuresCopiedIntoAndOutOfTheFrame)
{
    auto bytes = [](int first, int n) {
        std::vector<int> b;
        for (int i = 0; i < n; i++)
            b.push_back(first + i);
        return b;
    };
    auto init = [](int first, int n) {
        std::string e = ":U .. :U .. ";
        for (int i = 0; i < n; i++)
            e += "-> " + std::to_string(first + i) + " `uc ";
        return e + ".. ..";
    };
    const std::string ir =
        "[s S1 `uc -> 6 `ux ]\n[n S1 s1 _a ]\n[s S2 `uc -> 40 `ux ]\n[n S2 s2 _a ]\n"
        "[v _k `DS1 1 E ]\n[i _k " + init(1, 6) + " ]\n"
        "[v _ka `DS1 -> 2 `ux E ]\n[i _ka :U 0 " + init(11, 6) + " " + init(21, 6) + " .. ]\n"
        "[v _kl `DS2 1 E ]\n[i _kl " + init(101, 40) + " ]\n"
        "[v _pk `*DS1 1 E ]\n[v _p `*S1 1 E ]\n[v _i `uc 1 E ]\n[v _g `S1 1 E ]\n"
        "[v _r1 `S1 1 E ]\n[v _r2 `S1 1 E ]\n[v _r3 `S1 1 E ]\n[v _r4 `S1 1 E ]\n[v _r5 `S1 1 E ]\n"
        "[v _r6 `S1 1 E ]\n[v _rl `S2 1 E ]\n"
        "[v _w `R(v 1 E0 ]\n{\n[v _s `S1 1 A ]\n[v _t `S1 1 A ]\n[v _l `S2 1 A ]\n[v _m `S2 1 A ]\n"
        "[e = _s _k ]\n[e = _r1 _s ]\n"
        "[e = _s *U + &U _ka -> 6 `ux ]\n[e = _r2 _s ]\n"
        "[e = _s *U + &U _ka * -> _i `ux -> 6 `ux ]\n[e = _r3 _s ]\n"
        "[e = _s *U _pk ]\n[e = _t _s ]\n[e = _r4 _t ]\n"
        "[e = _s _g ]\n[e = *U _p _s ]\n"
        "[e = _p &U _r2 ]\n[e = _t *U _p ]\n[e = _r6 _t ]\n"
        "[e = _l _kl ]\n[e = _m _l ]\n[e = _rl _m ]\n[e :U 13 ]\n}\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _i -> 1 `uc ]\n[e = _pk -> &U _ka `*DS1 ]\n[e = _p &U _r5 ]\n"
        "[e = _g _k ]\n[e ( _w .. ]\n[e :U 2 ]\n}\n";
    check("structures", ir, STACK_MODELS,
          {{"_r1", bytes(1, 6)},
           {"_r2", bytes(21, 6)},
           {"_r3", bytes(21, 6)},
           {"_r4", bytes(11, 6)},
           {"_r5", bytes(1, 6)},
           {"_r6", bytes(21, 6)},
           {"_rl", bytes(101, 40)}});
}

// A constant structure read whole at a computed element and through a
// pointer of two bytes into a variable, in a function of every model.
TEST(ExecEmid, ConstantStructuresThroughAComputedAddress)
{
    const std::string ir =
        "[s S1 `uc -> 6 `ux ]\n[n S1 s1 _a ]\n[v _ka `DS1 -> 2 `ux E ]\n"
        "[i _ka :U 0 :U .. :U .. -> 11 `uc -> 12 `uc -> 13 `uc -> 14 `uc -> 15 `uc -> 16 `uc .. .. "
        ":U .. :U .. -> 21 `uc -> 22 `uc -> 23 `uc -> 24 `uc -> 25 `uc -> 26 `uc .. .. .. ]\n"
        "[v _pk `*DS1 1 E ]\n[v _i `uc 1 E ]\n[v _r1 `S1 1 E ]\n[v _r2 `S1 1 E ]\n"
        "[v _main `(v 1 E0 ]\n{\n[e = _i -> 1 `uc ]\n[e = _pk -> &U _ka `*DS1 ]\n"
        "[e = _r1 *U + &U _ka * -> _i `ux -> 6 `ux ]\n[e = _r2 *U _pk ]\n[e :U 2 ]\n}\n";
    check("constant structures", ir, {"compiled", "hybrid", "reentrant"},
          {{"_r1", {21, 22, 23, 24, 25, 26}}, {"_r2", {11, 12, 13, 14, 15, 16}}});
}
