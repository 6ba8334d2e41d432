// Values that whole programs once computed wrongly, each reduced to the
// statements that show it: compiled by cgzim for the 16x100, run on the
// simulator and compared with C's results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codegen/select/exec_program.h"

namespace {

using execprog::k;
using execprog::Program;
using execprog::run_program;
using execprog::var;

// Comparisons of widened operands done in a narrower type: a signed byte
// widened to an unsigned type is huge when negative, and a sign-extended
// byte widened again from an unsigned type is no byte at all.
TEST(ExecValue, ComparisonsOfWidenedOperands)
{
    Program p;
    p.what = "comparisons of widened operands";
    p.decls = var("a", "c", -1) + var("b", "c", 1) + var("b2", "c", 100) + var("ib", "i", 1) +
              var("ic", "i", 4660) + var("r1", "uc") + var("r2", "uc") + var("r3", "uc") + var("r4", "uc") +
              var("r5", "uc") + var("r6", "uc");
    p.stmts = {
        "= _r1 -> < -> _a `ul -> _b `ul `uc",                  // 0xFFFFFFFF < 1
        "= _r2 -> < -> -> _a `ui `l -> _b `l `uc",             // 65535 < 1
        "= _r3 -> >= -> _a `ul -> _ib `ul `uc",                // 0xFFFFFFFF >= 1
        "= _r4 -> < -> & -> _a `i _ic `l -> _b2 `l `uc",       // 4660 < 100
        "= _r5 -> == -> _a `ul -> _ib `ul `uc",                // equality keeps its narrowing
        "= _r6 -> < -> _a `l -> _b `l `uc",                    // signed: -1 < 1
    };
    p.expect = {{"r1", 0}, {"r2", 0}, {"r3", 1}, {"r4", 0}, {"r5", 0}, {"r6", 1}};
    run_program(p);
    // optimising for space compares operands that fit a byte as bytes (the
    // results are kept as globals read from outside)
    p.cg = {"-OS"};
    for (const auto &e : p.expect)
        p.cg.push_back("-B_" + e.first);
    run_program(p);
}

// A wide result of a call through a pointer lies in the area of the
// functions the pointer reaches; its bank is selected before each byte is
// read, also when the copy goes to temporaries in another bank.
TEST(ExecValue, ResultOfCallThroughPointerInItsBank)
{
    Program p;
    p.what = "result of a call through a pointer";
    p.decls = var("w", "uo") + "[v _fill `uc -> 70 `ux E ]\n" + var("src", "ul", 305419896);
    p.functions = "[v _f `(ul 1 E0 ]\n{\n[e ) _src ]\n[e $U 1 ]\n[e :U 1 ]\n}\n";
    p.decls += "[v _fp `*(ul 1 E ]\n";
    // the array puts main's temporaries into bank 1
    p.stmts = {"= _fp &U _f", "= *U + &U _fill -> 69 `ux -> 1 `uc", "= _w -> ( *U _fp .. `uo"};
    p.expect = {{"w", 305419896}};
    run_program(p);
}

// A call's result of three bytes narrowed, widened and cut to a byte: each
// width has its own rule, so no conversion reads it as two or four bytes.
TEST(ExecValue, ThreeByteCallResultConverted)
{
    Program p;
    p.what = "three-byte call result converted";
    p.decls = var("w", "ul") + var("v", "s") + var("b", "uc") + var("src", "m", 1193046);
    p.functions = "[v _g `(m 1 E0 ]\n{\n[e ) _src ]\n[e $U 1 ]\n[e :U 1 ]\n}\n";
    p.stmts = {"= _w -> ( _g .. `ul", "= _v -> ( _g .. `s", "= _b -> ( _g .. `uc"};
    p.expect = {{"w", 0x123456}, {"v", 0x3456}, {"b", 0x56}};
    run_program(p);
}

// A constant minus a widened truth value: only 1 - b is the negation of b;
// 0 - b is its negative, all ones when b holds.
TEST(ExecValue, ConstantMinusTruthValue)
{
    Program p;
    p.what = "constant minus a truth value";
    p.decls = var("u", "ui", 5) + var("z", "ui") + var("r1", "ui") + var("r2", "ui") + var("r3", "i") +
              var("r4", "ui");
    const std::string truth = "-> != _u -> 0 `ui `ui";
    p.stmts = {"= _r1 - -> 0 `ui " + truth, "= _r2 - -> 1 `ui " + truth,
               "= _r3 -> != - -> 0 `ui -> != _z -> 0 `ui `ui -> 0 `ui `i",   // (0 - (z != 0)) != 0
               "= _r4 - -> 0 `ui -> != _z -> 0 `ui `ui"};
    p.expect = {{"r1", 0xFFFF}, {"r2", 0}, {"r3", 0}, {"r4", 0}};
    run_program(p);
}

// A bit-field converted to a type of the same size but the other
// signedness is read as its own type says, then converted.
TEST(ExecValue, BitFieldConvertedToOtherSignedness)
{
    Program p;
    p.what = "bit-field converted to the other signedness";
    p.decls = "[s S1 :1 `uc 1 :6 `uc 1 :3 `c 1 ]\n[n S1 s1 _m0 _m1 _m2 ]\n"
              "[v _s `S1 1 E ]\n[i _s :U 0 -> 1 `uc -> 32 `uc -> -1 `c .. ]\n" +
              var("r1", "c") + var("r2", "uc") + var("r3", "i");
    p.stmts = {"= _r1 -> . _s 1 `c", "= _r2 -> . _s 2 `uc", "= _r3 -> -> . _s 1 `c `i"};
    p.expect = {{"r1", 32}, {"r2", 255}, {"r3", 32}};
    run_program(p);
}

// An argument chosen by a condition is stored into the callee's parameter
// before the call, apart from the call: the callee reads that store.
TEST(ExecValue, ConditionalArguments)
{
    Program p;
    p.what = "conditional arguments";
    p.decls = var("c", "ui", 1) + var("g", "uc") + var("r", "ui");
    p.functions = "[v _f `(ui 1 E2`ui`uc ]\n{\n[v _a `ui 1 P0 ]\n[v _b `uc 1 P1 ]\n[e = _g _b ]\n"
                  "[e ) + _a -> _b `ui ]\n[e $U 1 ]\n[e :U 1 ]\n}\n";
    p.stmts = {"= _r ( _f , ? != _c -> 0 `ui : -> 1000 `ui -> 7 `ui -> ? != _c -> 0 `ui : -> 53358 `ui -> 7 `ui `uc"};
    p.expect = {{"g", 0x6E}, {"r", 1000 + 0x6E}};
    run_program(p);
}

// A bit-field of several bits widened is its value, not its truth (which
// is what the field is as a condition).
TEST(ExecValue, BitFieldWidenedKeepsItsValue)
{
    Program p;
    p.what = "bit-field widened";
    p.decls = "[s S1 :4 `uc 1 `us 1 :7 `uc 1 ]\n[n S1 s1 _m0 _m1 _m2 ]\n"
              "[v _s `S1 1 E ]\n[i _s :U 0 -> 9 `uc -> 0 `us -> 100 `uc .. ]\n" +
              var("w", "o", -1) + var("r1", "i") + var("r2", "ul") + var("r3", "uc");
    p.stmts = {"=- _w -> . _s 0 `o", "= _r1 -> . _s 0 `i", "= _r2 -> . _s 2 `ul",
               "= _r3 -> != . _s 0 -> 0 `uc `uc"};
    p.expect = {{"w", uint64_t(-10)}, {"r1", 9}, {"r2", 100}, {"r3", 1}};
    run_program(p);
}

// A signed bit-field's value has its sign in every bit: masking it to the
// field's width is no identity.
TEST(ExecValue, SignedBitFieldMasked)
{
    Program p;
    p.what = "signed bit-field masked";
    p.decls = "[s S1 :2 `uc 1 :1 `c 1 :3 `c 1 ]\n[n S1 s1 _m0 _m1 _m2 ]\n"
              "[v _s `S1 1 E ]\n[i _s :U 0 -> 1 `uc -> -1 `c -> -3 `c .. ]\n" +
              var("r1", "uc") + var("r2", "i") + "[v _a `i -> 2 `ux E ]\n[i _a :U 0 -> 5 `i -> -3 `i .. ]\n";
    p.stmts = {"= _r1 & -> . _s 1 `uc -> 1 `uc", "= _r2 -> & -> -> . _s 2 `uc `i -> 7 `i `i",
               "= *U + &U _a * -> -> & -> -> . _s 1 `uc `i -> 1 `i `uc `ui -> 2 `ui -> 0 `i"};
    p.expect = {{"r1", 1}, {"r2", 5}};
    p.bytes = {{"a", {5, 0, 0, 0}}};
    run_program(p);
}

// A one-bit field of a signed type holds 0 or -1, not 0 or 1: comparisons
// with constants and an exclusive or are not those of a flag. The long
// all-ones constant left by "-1 | x" is -1, not 2^32 - 1, when a comparison
// against a widened value is decided. Both under the reentrant model too,
// whose optimiser rewrites more.
TEST(ExecValue, SignedOneBitFieldAndFoldedAllOnesCompared)
{
    Program p;
    p.what = "signed one-bit field and folded all-ones compared";
    p.device = "16x200";
    p.decls = "[s S1 :1 `uc 1 :1 `c 1 ]\n[n S1 s1 _m0 _m1 ]\n"
              "[v _s `S1 1 E ]\n[i _s :U 0 -> 1 `uc -> -1 `c .. ]\n" +
              var("z", "i") + var("r1", "uc") + var("r2", "uc") + var("r3", "uc") + var("r4", "uc") +
              var("r5", "uc") + var("r6", "uc") + var("r7", "uc") + var("r8", "uc");
    p.stmts = {
        "= _r1 -> == . _s 1 -> 1 `c `uc",                       // -1 == 1
        "= _r2 -> != -> . _s 1 `i -> -1 `i `uc",                // -1 != -1
        "= _r3 -> ^ . _s 1 -> 1 `c `uc",                        // -1 ^ 1
        "= _r4 -> != ~ -> . _s 1 `i -> 0 `i `uc",               // ~-1 != 0
        "= _r5 -> == . _s 1 -> -1 `c `uc",                      // -1 == -1
        "= _r6 -> == . _s 0 -> 1 `uc `uc",                      // the unsigned field: 1 == 1
        "= _r7 -> < | -1 -> _z `l -> _z `l `uc",                // -1 < 0
        "= _r8 -> < | -1 -> _z `l -> -> _z `ui `l `uc",         // -1 < 0u
    };
    p.expect = {{"r1", 0}, {"r2", 0}, {"r3", 254}, {"r4", 0}, {"r5", 1}, {"r6", 1}, {"r7", 1}, {"r8", 1}};
    for (const char *model : {"compiled", "reentrant"}) {
        p.cg = {std::string("--stack=") + model};
        for (const auto &e : p.expect)
            p.cg.push_back("-B_" + e.first);
        run_program(p);
    }
}

// Truth values or-ed together once a propagated constant folded the rest of
// the operand away: "(int)!k | (int)(44 <= x)" stays an or, since the
// statements were lowered already and nothing would take a "||" out of the
// divisor of the three-byte remainder any more (712 or 1466 before).
TEST(ExecValue, TruthValuesOredAfterAConstantWasPropagated)
{
    Program p;
    p.what = "truth values or-ed after a constant was propagated";
    p.decls = "[s S1 `um 1 :5 `c 1 `m 1 :3 `uc 1 ]\n[n S1 s1 _m0 _m1 _m2 _m3 ]\n" + var("g4", "us") +
              var("g5", "us") + "[v _s7 `S1 1 E ]\n[v _s8 `S1 1 E ]\n[v _sink `Vul 1 E ]\n";
    p.functions = "[v _set `(v 1 E0 ]\n{\n[e = . _s7 2 -> 17 `m ]\n[e :U 5 ]\n}\n";
    // (the names and the closing labels give the layout that showed it)
    p.autos = "[v _v23 `ul 1 A ]\n[v _v24 `i 1 A ]\n";
    // v24 is -1, so the divisor is -6 | !sink | (44 <= (g5 & sink)) | 16, that is -5
    p.stmts = {"( _set ..", "= _v23 -> _g4 `ul", "= _v24 -> | -> 65535 `ul _v23 `i",
               "=% . _s7 2 -> | | | ^ -> 5 `i _v24 -> ! != _sink -> 0 `ul `i -> <= -> 44 `ul & -> _g5 `ul _sink "
               "`i -> 16 `i `m",
               ":U 3", ":U 4"};
    p.bytes = {{"s7", {0, 0, 0, 0, 2, 0, 0, 0}}};
    struct Target {
        const char *device, *model;
    };
    for (const Target &t : {Target{"16x100", nullptr}, Target{"12x50", nullptr}, Target{"16x200", "compiled"},
                            Target{"16x200", "hybrid"}, Target{"16x200", "reentrant"}}) {
        p.device = t.device;
        p.cg = {"-B_s7"};
        if (t.model)
            p.cg.push_back(std::string("--stack=") + t.model);
        run_program(p);
    }
}

// An operation with its identity (x ^ 0, x | 0, x & all ones) leaves the
// operand, converted to the operation's type: a signed int taken as
// unsigned int is zero-extended, not sign-extended, when widened after.
TEST(ExecValue, IdentityOperationKeepsItsType)
{
    Program p;
    p.what = "identity operation keeps its type";
    p.decls = var("sc", "c", -128) + var("r1", "m") + var("r2", "ul") + var("r3", "ul");
    const std::string neg = "-> >> -> _sc `i -> 12 `i `ui";   // (unsigned)((int)sc >> 12)
    p.stmts = {"= _r1 -> ^ -> 0 `ui " + neg + " `m", "= _r2 -> | -> 0 `ui " + neg + " `ul",
               "= _r3 -> & -> 65535 `ui " + neg + " `ul"};
    p.expect = {{"r1", 0xFFFF}, {"r2", 0xFFFF}, {"r3", 0xFFFF}};
    run_program(p);
}

// Signed bytes widened to unsigned int: the quotient, remainder and right
// shift are those of the unsigned values, not of the bytes.
TEST(ExecValue, UnsignedOperationsOfWidenedSignedBytes)
{
    Program p;
    p.what = "unsigned operations of widened signed bytes";
    p.decls = var("a", "c", -128) + var("b", "c", 3) + var("r1", "ui") + var("r2", "ui") + var("r3", "ui") +
              var("r4", "ui");
    p.stmts = {"= _r1 % -> _a `ui -> _b `ui", "= _r2 / -> _a `ui -> _b `ui", "= _r3 >> -> _a `ui -> 4 `i",
               "= _r4 & -> _a `ui -> _b `ui"};
    p.expect = {{"r1", 65408 % 3}, {"r2", 65408 / 3}, {"r3", 65408 >> 4}, {"r4", 0}};
    run_program(p);
}

// A truth value widened twice still ranges over 0 and 1: a comparison with
// a constant outside that range is decided by it, not by the range of the
// intermediate type.
TEST(ExecValue, TruthWidenedTwiceAgainstConstants)
{
    Program p;
    p.what = "truth value widened twice against constants";
    p.decls = var("a", "i", 7) + var("z", "i") + var("r1", "uc") + var("r2", "uc") + var("r3", "uc") +
              var("r4", "uc") + var("r5", "uc") + var("r6", "uc") + var("r7", "i");
    const std::string t = "-> -> != _a -> 0 `i `i `l";     // (long)(int)(a != 0), 1
    const std::string f = "-> -> != _z -> 0 `i `i `l";     // (long)(int)(z != 0), 0
    const std::string both = "-> & -> != _a -> 0 `i `i -> == _z -> 0 `i `i `l";
    p.stmts = {
        "= _r1 -> < " + t + " -> 0 `l `uc",
        "= _r2 -> <= " + t + " -> -1 `l `uc",
        "= _r3 -> > " + t + " -> -1 `l `uc",
        "= _r4 -> >= " + t + " -> 2 `l `uc",
        "= _r5 -> < " + f + " -> 2 `l `uc",
        "= _r6 -> > " + f + " -> 1 `l `uc",
        "= _r7 | -> >= -> -1 `l " + both + " `i -> 4 `i",
    };
    p.expect = {{"r1", 0}, {"r2", 0}, {"r3", 1}, {"r4", 0}, {"r5", 1}, {"r6", 0}, {"r7", 4}};
    run_program(p);
}

}    // namespace

// A truth value decided at compile time but kept for the effects of its
// operands is a sequence; narrowed or widened, its constant value takes the
// new type too, so that a subtraction of it (made an addition of its
// negation) subtracts 1 rather than adding a one-bit -1 read as 1.
TEST(ExecValue, DecidedTruthValueInASequenceSubtracted)
{
    // g13 != -41 is always true for an unsigned char
    const std::string truth = "-> -> && != -> 225 `uc -> 0 `uc != -> _g13 `i -> -41 `i `i `ui";
    for (const std::string stack : {"", "--stack=compiled", "--stack=hybrid"}) {
        Program p;
        p.what = "decided truth value subtracted " + stack;
        p.device = "16x200";
        // the results are only stored: kept as assembly code reading them
        p.cg = {"-B_n", "-B_w", "-B_s"};
        if (!stack.empty())
            p.cg.push_back(stack);
        p.decls = var("g9", "ui", 12708) + var("g13", "uc") + var("n", "c") + var("w", "ui") + var("s", "c", -2);
        p.stmts = {"= _n -> - _g9 " + truth + " `c", "= _w - _g9 " + truth,
                   // s *= (signed char)(g9 - truth), twice
                   "=* _s -> - _g9 " + truth + " `c", "=* _s -> - _g9 " + truth + " `c"};
        // (signed char)12707 is -93; -2 * -93 * -93 is 0x...6e as a byte
        p.expect = {{"n", 0xA3}, {"w", 12707}, {"s", 0x6E}};
        run_program(p);
    }
}

// Two calls in one expression: the first call's value, which lies in the
// called function's parameter area, waits elsewhere while the second call
// (of the same function, which overwrites that area) runs. At every width.
TEST(ExecValue, TwoCallsOfOneFunctionInAnExpression)
{
    Program p;
    p.what = "two calls of one function";
    struct Width {
        const char *t, *name;
        int bytes;
        int64_t add;
    };
    const Width widths[] = {{"uc", "b", 1, 1}, {"ui", "w", 2, 1000}, {"um", "m", 3, 100000}, {"ul", "l", 4, 100000},
                            {"uo", "o", 8, 10000000000}};
    int label = 10;
    for (const Width &w : widths) {
        const std::string t = w.t, n = w.name, f = "_f" + n;
        p.functions += "[v " + f + " `(" + t + " 1 E1`" + t + " ]\n{\n[v _x `" + t + " 1 P0 ]\n[e ) + _x " +
                       k(w.add, t) + " ]\n[e :U " + std::to_string(label++) + " ]\n}\n";
        p.decls += var("s" + n, t) + var("d" + n, t);
        p.stmts.push_back("= _s" + n + " + ( " + f + " " + k(2, t) + " ( " + f + " " + k(3, t));
        p.stmts.push_back("= _d" + n + " - ( " + f + " " + k(7, t) + " ( " + f + " " + k(3, t));
        const uint64_t mask = w.bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * w.bytes)) - 1;
        p.expect.push_back({"s" + n, uint64_t(2 * w.add + 5) & mask});
        p.expect.push_back({"d" + n, 4});
    }
    // floats: (2 + 1.5) * (3 + 1.5) is 15.75
    p.functions += "[v _ff `(f 1 E1`f ]\n{\n[v _x `f 1 P0 ]\n[e ) + _x -> .1.5 `f ]\n[e :U 19 ]\n}\n";
    p.decls += var("pf", "f");
    p.stmts.push_back("= _pf * ( _ff -> .2.0 `f ( _ff -> .3.0 `f");
    p.expect.push_back({"pf", 0x417C00});
    run_program(p);
}

// A call in the element number of an element that a compound assignment
// changes: the call goes first, into a temporary, and the element's address
// is worked out after it.
TEST(ExecValue, CallInTheElementNumberOfACompoundAssignment)
{
    Program p;
    p.what = "call in an element number";
    p.decls = "[v _a `i -> 4 `ux E ]\n[i _a :U 0 -> 1 `i -> 2 `i -> 3 `i -> 4 `i .. ]\n";
    p.functions = "[v _f `(uc 1 E1`uc ]\n{\n[v _x `uc 1 P0 ]\n[e ) + _x -> 1 `uc ]\n[e :U 10 ]\n}\n";
    p.stmts = {"=* *U + &U _a * -> & ( _f -> 2 `uc -> 3 `uc `ui -> 2 `ui -> 116 `i",
               "=+ *U + &U _a * -> & ( _f -> 0 `uc -> 3 `uc `ui -> 2 `ui -> 1000 `i"};
    p.bytes = {{"a", {1, 0, 234, 3, 3, 0, 208, 1}}};
    run_program(p);
}

namespace {

// The devices and stack models a flow case runs on.
struct Target {
    const char *device, *stack;
};
const Target flow_targets[] = {{"16x100", ""},           {"16x200", "--stack=compiled"},
                               {"16x200", "--stack=hybrid"}, {"16x200", "--stack=reentrant"},
                               {"10x20", ""},            {"12x50", ""}};

Program on(const Target &t, const std::string &what)
{
    Program p;
    p.what = what + " on " + t.device + " " + t.stack;
    p.device = t.device;
    if (*t.stack)
        p.cg.push_back(t.stack);
    return p;
}

// The results are only stored: kept as globals read from outside.
void run_flow(Program &p)
{
    for (const auto &e : p.expect)
        p.cg.push_back("-B_" + e.first);
    run_program(p);
}

}    // namespace

// A truth value stored into a variable that a call in the condition reads or
// writes: the variable takes its value only after the call, on each path.
TEST(ExecValue, TruthValueOfACallThatSeesTheTarget)
{
    for (const Target &t : flow_targets) {
        Program p = on(t, "truth value of a call that sees the target");
        p.decls = var("g", "i", 5) + var("h", "i", 1) + var("k", "i") + var("m", "i", 3) + var("z", "i");
        p.functions = "[v _fg `(i 1 E0 ]\n{\n[e ) _g ]\n[e :U 10 ]\n}\n"
                      "[v _fk `(i 1 E0 ]\n{\n[e ) _k ]\n[e :U 11 ]\n}\n"
                      // writes its caller's target, then answers false
                      "[v _fm `(i 1 E0 ]\n{\n[e = _m -> 7 `i ]\n[e ) -> 0 `i ]\n[e :U 12 ]\n}\n";
        p.stmts = {// g = (fg() != 0) && (h != 0): fg still sees 5
                   "= _g -> && != ( _fg .. -> 0 `i != _h -> 0 `i `i",
                   // k = (fk() != 0) || (z != 0): fk still sees 0
                   "= _k -> || != ( _fk .. -> 0 `i != _z -> 0 `i `i",
                   // m = (fm() != 0) && (h != 0): false after fm stored 7
                   "= _m -> && != ( _fm .. -> 0 `i != _h -> 0 `i `i"};
        p.expect = {{"g", 1}, {"k", 0}, {"m", 0}};
        run_flow(p);
    }
}

// A condition decided once a variable's constant value is known (an unsigned
// byte is never at most -3, always above it) still makes its call, and the
// branch it decided goes with the arm it no longer reaches.
TEST(ExecValue, DecidedConditionAroundACall)
{
    for (const Target &t : flow_targets) {
        Program p = on(t, "decided condition around a call");
        p.decls = var("s", "i", 0x0F0F) + var("cnt", "uc") + var("r", "i") + var("q", "i");
        p.functions = "[v _f `(uc 1 E0 ]\n{\n[e ++ _cnt -> 1 `uc ]\n[e ) -> 200 `uc ]\n[e :U 10 ]\n}\n"
                      "[v _t `(v 1 E0 ]\n{\n[v _v `i 1 A ]\n[v _w `i 1 A ]\n"
                      "[e = _v -> -3 `i ]\n[e = _w -> -3 `i ]\n"
                      // v &= ((int)f() <= v) ? v + 1 : s
                      "[e =& _v -> ? <= -> ( _f .. `i _v : + _v -> 1 `i _s `i ]\n"
                      // w &= ((int)f() > w) ? w + 1 : s
                      "[e =& _w -> ? > -> ( _f .. `i _w : + _w -> 1 `i _s `i ]\n"
                      "[e = _r _v ]\n[e = _q _w ]\n[e :U 11 ]\n}\n";
        p.stmts = {"( _t .."};
        p.expect = {{"r", 0x0F0D}, {"q", 0xFFFC}, {"cnt", 2}};
        run_flow(p);
    }
}

// A postfix step whose value the statement uses yields the old value, also
// where its target is reached through an address (a pointer, a member, an
// element), and a call whose argument holds a step sees the step done.
TEST(ExecValue, PostfixStepValues)
{
    struct Kind {
        const char *device, *t;
        std::vector<std::string> cg;
    };
    const Kind kinds[] = {{"16x100", "i", {}},
                          {"16x200", "i", {}},
                          {"16x200", "i", {"--stack=reentrant"}},
                          {"16x300", "i", {"--stack=hybrid"}},
                          {"12x50", "i", {}},
                          {"10x20", "uc", {}}};
    for (const Kind &kd : kinds) {
        const std::string t = kd.t, T = "`" + t, sz = t == "i" ? "2" : "1";
        const bool wide = t == "i";
        Program p;
        p.device = kd.device;
        p.cg = kd.cg;
        p.what = std::string("postfix steps on ") + kd.device + (kd.cg.empty() ? "" : " " + kd.cg[0]);
        p.decls = "[s S1 `uc 1 " + T + " 1 ]\n[n S1 s1 _pad _m ]\n[v _s `S1 1 E ]\n[i _s :U 0 -> 1 `uc -> " +
                  std::string(wide ? "-5" : "250") + " " + T + " .. ]\n[v _a " + T + " -> 2 `ux E ]\n[i _a :U 0 -> 100 " +
                  T + " -> 7 " + T + " .. ]\n[v _p `*" + t + " 1 E ]\n" + var("j", "uc", 1) + var("c", "uc", 1) +
                  var("k1", t) + var("k2", t) + var("k3", t) + var("k4", t);
        p.stmts = {"= _p &U _a",
                   "= _k1 ++ *U _p " + k(1, t),
                   "= _k2 -- . _s 1 " + k(1, t),
                   "= _k3 ++ *U + &U _a * -> _j `ui -> " + sz + " `ui " + k(1, t),
                   "= _k4 ? != _c -> 0 `uc : ++ *U _p " + k(1, t) + " " + k(9, t)};
        p.expect = {{"k1", 100}, {"k2", wide ? uint64_t(-5) & 0xFFFF : 250}, {"k3", 7}, {"k4", 101}};
        p.bytes = {{"a", wide ? std::vector<int>{102, 0, 8, 0} : std::vector<int>{102, 8}},
                   {"s", wide ? std::vector<int>{1, 0xFA, 0xFF} : std::vector<int>{1, 249}}};
        for (const char *g : {"-B_k1", "-B_k2", "-B_k3", "-B_k4", "-B_a", "-B_s"})
            p.cg.push_back(g);
        run_program(p);

        // f(g++) with f reading g: 5 + 6
        Program q;
        q.device = kd.device;
        q.cg = kd.cg;
        q.what = "a step in an argument on " + std::string(kd.device);
        q.decls = var("g", "uc", 5) + var("r", "uc") + var("seen", "uc");
        q.functions = "[v _f `(uc 1 E1`uc ]\n{\n[v _x `uc 1 P0 ]\n\"50\n[e = _seen _g ]\n[e ) + _x _g ]\n[e :U 1 ]\n}\n";
        q.stmts = {"= _r ( _f ++ _g " + k(1, "uc")};
        q.expect = {{"r", 11}, {"seen", 6}, {"g", 6}};
        for (const char *g : {"-B_r", "-B_seen", "-B_g"})
            q.cg.push_back(g);
        run_program(q);
    }
}
