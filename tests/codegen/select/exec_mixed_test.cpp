// Faults first seen in random programs with an interrupt function, whose
// globals fill common memory: objects other programs keep there move into
// the banks, and the extra rounds of the whole-program stage choose other
// lowerings. Each program is compiled by cgzim and run on the simulator.
#include "tests/codegen/select/exec_program.h"

#include <string>

using namespace execprog;

namespace {

// Fourteen byte globals that take all of the 16x100's common memory, with
// statements that set them so that they stay.
void fill_common(Program &p)
{
    for (int i = 0; i < 14; i++) {
        const std::string n = "c" + std::to_string(i);
        p.decls += var(n, "uc");
        p.stmts.push_back("= _" + n + " " + k(i + 1, "uc"));
        p.expect.push_back({n, uint64_t(i + 1)});
    }
}

// An array that takes the given part of bank 0, so that later objects land in
// bank 0 or bank 1 by its size.
void fill_bank0(Program &p, int bytes)
{
    p.decls += "[v _big `uc -> " + std::to_string(bytes) + " `ux E ]\n";
    p.stmts.push_back("= *U + &U _big -> " + std::to_string(bytes - 1) + " `ui -> 7 `uc");
}

const std::string interrupt_decls = "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@11 ]\n"
                                    "[v _ticks `Vuc 1 E ]\n";
// Counts three interrupts, then turns its own off.
const std::string counting_isr = "[v _isr `(v ~T1 1 E0 ]\n{\n[e =& _INTCON -> 253 `uc ]\n[e ++ _ticks -> 1 `uc ]\n"
                                 "[e $ != _ticks -> 3 `uc 5 ]\n[e =& _INTCON -> 239 `uc ]\n[e :U 5 ]\n[e :U 4 ]\n}\n";

}    // namespace

// The result of a call through a pointer lies in the area of the functions
// the pointer reaches; out of common memory it is read in that area's bank,
// whatever bank the copy's destination selected in between.
TEST(ExecMixed, ResultOfACallThroughAPointerInABank)
{
    for (int bytes : {74, 76, 78}) {
        Program p;
        p.what = "call through a pointer, bank 0 filled by " + std::to_string(bytes);
        fill_common(p);
        fill_bank0(p, bytes);
        p.decls += var("r", "ui") + var("g", "ui", 4660);
        p.functions = "[v _f `(ui 1 E0 ]\n{\n[e ) + _g -> 1 `ui ]\n[e $U 1 ]\n[e :U 1 ]\n}\n";
        p.decls += "[v _fp `*(ui 1 E ]\n";
        p.stmts.insert(p.stmts.begin(), {"= _fp &U _f", "= _r ( *U _fp .."});
        p.expect.push_back({"r", 4661});
        run_program(p);
    }
}

// Operations moved into a narrower type only where that is exact: an AND
// whose operand ORs in a constant wider than the inner widened byte, and a
// right shift whose constant count the narrower type does not have.
TEST(ExecMixed, NarrowingKeepsWideBits)
{
    Program p;
    p.what = "narrowing";
    p.decls = var("b", "uc", 85) + var("m", "um", 1133395) + var("x", "um") + var("y", "um", 657009) +
              var("z", "ul", 3554181547);
    p.stmts = {"=^ _x & -> | -> 63059 `ui -> _b `ui `um | _m -> 19819 `um",
               "=^ _z >> & _z -> _y `ul -> 30 `i"};
    // (63059 | 85) & (1133395 | 19819); (z & y) >> 30 is 0
    p.expect = {{"x", (63059u | 85u) & (1133395u | 19819u)}, {"z", 3554181547u}};
    run_program(p);
}

// An eight-byte shift by a count in memory that is 0: the loop does not run,
// and the bank the count's read selected is still selected after it.
TEST(ExecMixed, EightByteShiftByAZeroCountInAnotherBank)
{
    for (int bytes : {56, 60}) {
        Program p;
        p.what = "eight-byte shift, bank 0 filled by " + std::to_string(bytes);
        fill_common(p);
        fill_bank0(p, bytes);
        p.decls += var("w", "uo", 81985529216486895) + var("r", "uo");
        // (w << big[3]) >> 1 with big[3] == 0
        p.stmts.insert(p.stmts.begin(), "= _r >> << _w *U + &U _big -> 3 `ui -> 1 `i");
        p.expect.push_back({"r", 81985529216486895ull >> 1});
        run_program(p);
    }
}

// return g0 || p20 in a function whose result shares its area with the
// parameters: the result may not be set before the parameter is read.
TEST(ExecMixed, TruthValueReturnedOverAParameter)
{
    Program p;
    p.what = "truth value returned over a parameter";
    p.decls = interrupt_decls + "[s S1 :6 `uc 1 :7 `uc 1 `uc 1 ]\n[n S1 s1 _m0 _m1 _m2 ]\n[v F1 `l 1 S _g0 ]\n" +
              var("g1", "uc", 63) + var("g2", "uc") + var("g8", "m") + var("g9", "c") + var("v29", "c") +
              "[v _s17 `S1 1 E ]\n[i _s17 :U 0 -> 26 `uc -> 85 `uc -> 0 `uc .. ]\n";
    p.functions = "[v _f0 `(i 1 E2`m`m ]\n{\n[v _p20 `m 1 P0 ]\n[v _p21 `m 1 P1 ]\n[v F23 `s 1 S _st22 ]\n"
                  "[e $ ! != ^ -> >= -> . _s17 0 `i -> _g2 `i `i -> -> -5 `c `i -> 0 `i 2 ]\n"
                  "[e ) -> || != F1 0 != -> _p20 `ui -> 0 `ui `i ]\n[e $U 1 ]\n[e :U 2 ]\n"
                  "[e ) -> && != / _p21 -> | -> _g9 `i -> 2 `i `m -> 0 `m != -> -128 `i -> F23 `i `i ]\n"
                  "[e $U 1 ]\n[e :U 1 ]\n}\n" +
                  counting_isr;
    p.stmts = {"= _INTCON -> 144 `uc", "= _g1 -> ( _f0 , * -> _v29 `m _g8 -> 0 `m `uc", ":U 6", ":U 7",
               "$ != _ticks -> 3 `uc 7"};
    p.sim = {"--irq-every", "264:INTF"};
    p.expect = {{"g1", 0}, {"ticks", 3}};
    run_program(p);
}

// Two cases of a switch with the same code: the jumps to the case whose
// block went for its duplicate reach the duplicate.
TEST(ExecMixed, SwitchCasesWithTheSameCode)
{
    Program p;
    p.what = "switch cases with the same code";
    p.decls = "[s S1 `um 1 `c 1 `m 1 `ui 1 ]\n[n S1 s1 _m0 _m1 _m2 _m3 ]\n[v _s7 `S1 1 E ]\n"
              "[i _s7 :U 0 -> 16569537 `um -> 0 `c -> -1 `m -> 11758 `ui .. ]\n" +
              var("g6", "i") + var("g3", "l") + var("r", "um");
    p.functions = "[v _f0 `(um 1 E1`c ]\n{\n[v _p11 `c 1 P0 ]\n[v _v12 `us 1 A ]\n"
                  "[e [\\ & + -> . _s7 1 `m . _s7 2 -> 7 `m , $ 2 2 , $ 3 3 4 ]\n[e :U 2 ]\n"
                  "[e [\\ -> <= -> _v12 `m . _s7 2 `i , $ 24772 6 , $ 21639 7 , $ -30184 8 9 ]\n"
                  "[e :U 6 ]\n[e :U 7 ]\n[e $U 10 ]\n[e :U 8 ]\n[e -- _p11 -> 1 `c ]\n[e $U 10 ]\n[e :U 9 ]\n"
                  "[e -- _p11 -> 1 `c ]\n[e :U 10 ]\n[e $U 5 ]\n[e :U 3 ]\n[e $U 5 ]\n[e :U 4 ]\n[e :U 5 ]\n"
                  "[e ) -> - -> -32768 `m ? != -> 251 `uc -> 0 `uc : -> -8388608 `m -> _g6 `m `um ]\n"
                  "[e $U 1 ]\n[e :U 1 ]\n}\n";
    p.stmts = {"= _r ( _f0 -> _g3 `c"};
    // -32768 - -8388608
    p.expect = {{"r", 8355840}};
    run_program(p);
}

// A truth value passed as an argument is stored into the callee's parameter
// before the call, in statements of its own: the call reads it, so the
// stores stay.
TEST(ExecMixed, TruthValueArgumentStoredBeforeTheCall)
{
    Program p;
    p.what = "truth value argument";
    p.decls = "[s S1 `s 1 `s 1 ]\n[n S1 s1 _m0 _m1 ]\n[v _s9 `S1 1 E ]\n[i _s9 :U 0 -> 32767 `s -> -32768 `s .. ]\n" +
              var("g0", "ui") + var("g4", "m", -8388608) + var("g7", "uc");
    p.functions = "[v _f0 `(l 1 E2`i`um ]\n{\n[v _p11 `i 1 P0 ]\n[v _p12 `um 1 P1 ]\n[e ) -> -> _p11 `uc `l ]\n"
                  "[e $U 1 ]\n[e :U 1 ]\n}\n";
    // g4 = f0(!(g7 && s9.m0), g0)
    p.stmts = {"= _g4 -> ( _f0 , -> ! && != _g7 -> 0 `uc != . _s9 0 -> 0 `s `i -> _g0 `um `m"};
    p.expect = {{"g4", 1}};
    run_program(p);
}

// Signed operators folded on a long made all ones by an OR: the value is -1,
// not 2^32 - 1.
TEST(ExecMixed, SignedOperatorsOnAFoldedLong)
{
    Program p;
    p.what = "signed operators on a folded long";
    p.decls = var("g6", "s") + var("q", "l", 5) + var("m", "i", 5) + var("lt", "uc");
    const std::string ones = "| -> _g6 `l -> -1 `l";
    p.stmts = {"= _q / " + ones + " -> 8 `l", "= _m -> % " + ones + " -> 8 `l `i",
               "= _lt -> < " + ones + " -> 0 `l `uc"};
    // -1 / 8, -1 % 8, -1 < 0
    p.expect = {{"q", 0}, {"m", 0xFFFF}, {"lt", 1}};
    run_program(p);
}
