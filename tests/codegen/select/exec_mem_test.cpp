// Statement forms around values, proved by execution: both operands of a
// returned byte operation computed into registers, returned sequences,
// statements that are left with nothing to do once a constant has taken a
// variable's place, call results narrowed from every width, operands wider
// than their target, choices of elements read narrower, wide sums in place,
// pointers that reach program and data memory, and pointers widened. Each
// case is a small intermediate-code program that cgzim compiles as the
// driver asks and the simulator runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/codegen/select/exec_program.h"

namespace {

using namespace execprog;

// A byte function returns an operation whose two operands each need W and a
// register of their own (a sum and a shift): neither operand may be forced
// to go first, or the second finds W taken.
TEST(ExecMem, ReturnedOperationsOfTwoComputedOperands)
{
    struct Case {
        const char *expr;
        int r;
    } cases[] = {
        {"^ + _a -> -6 `c << _b -> 1 `c", ((40 - 6) ^ (9 << 1)) & 0xFF},
        {"^ << _b -> 1 `c << _a -> 1 `c", ((9 << 1) ^ (40 << 1)) & 0xFF},
        {"| << _b -> 2 `c + _a -> 3 `c", ((9 << 2) | (40 + 3)) & 0xFF},
        {"& + _a -> 1 `c - _b -> 2 `c", ((40 + 1) & (9 - 2)) & 0xFF},
    };
    int i = 0;
    for (const Case &c : cases) {
        const std::string n = std::to_string(i++);
        Program p;
        p.what = c.expr;
        p.decls = var("a", "c", 40) + var("b", "c", 9) + var("r", "c");
        p.functions = "[v _f `(c 1 E0 ]\n{\n\"50\n[e ) " + std::string(c.expr) + " ]\n\"51\n[e :U 1 ]\n}\n";
        p.stmts = {"= _r ( _f .."};
        p.expect = {{"r", uint64_t(c.r)}};
        run_program(p);
    }
}

// A returned sequence: its first parts (a store, a volatile read) run as
// statements of their own, and the last part is the value returned.
TEST(ExecMem, ReturnedSequence)
{
    Program p;
    p.what = "returned sequence";
    p.decls = var("a", "c", 40) + var("g", "c") + var("v", "Vul", 7) + var("r", "c");
    p.functions = "[v _f `(c 1 E0 ]\n{\n\"50\n[e ) ; = _g -> 5 `c ; | _v -> 255 `ul + _a -> 2 `c ]\n"
                  "\"51\n[e :U 1 ]\n}\n";
    p.stmts = {"= _r ( _f .."};
    p.expect = {{"r", 42}, {"g", 5}};
    run_program(p);
}

// A compound assignment of the identity left by folding (a flag known to be
// 0 after constant replacement, a comparison that never holds) is only a
// read of its target: nothing is stored and the statements around it run.
TEST(ExecMem, StatementsLeftWithoutEffect)
{
    Program p;
    p.what = "statements left without effect";
    p.decls = var("w", "o", 0x0102030405060708) + var("l", "l", 70000) + var("c", "c", -5) + var("u", "us", 65535) +
              var("n", "i", 3) + var("r", "i");
    p.functions = "[v _f `(v 1 E0 ]\n{\n[v _v `i 1 A ]\n[v _q `*o 1 A ]\n[v _k `*l 1 A ]\n"
                  "\"50\n[e = _v -> 0 `i ]\n\"51\n[e = _q &U _w ]\n\"52\n[e = _k &U _l ]\n"
                  "\"53\n[e =^ *U _q -> -> && != _v -> 0 `i != _n -> 0 `i `i `o ]\n"
                  "\"54\n[e =| *U _k -> _v `l ]\n"
                  "\"55\n[e =+ _c -> -> > >> -> _u `ui -> 10 `i -> 511 `ui `i `c ]\n"
                  "\"56\n[e = _r + _n -> 1 `i ]\n\"57\n[e :U 1 ]\n}\n";
    p.stmts = {"( _f .."};
    p.expect = {{"w", 0x0102030405060708}, {"l", 70000}, {"c", uint64_t(-5)}, {"r", 4}};
    run_program(p);
}

// A call's result narrowed: each width has its own rule, so a result of
// three bytes is not taken as four (or the other way round) when only its
// low bytes are kept.
TEST(ExecMem, CallResultsNarrowed)
{
    Program p;
    p.what = "call results narrowed";
    p.decls = var("s3", "um", 0x123456) + var("s4", "ul", 0x789ABCDE) + var("a", "i") + var("b", "i") +
              var("c", "uc") + var("d", "um") +
              "[v _g3 `(um 1 E0 ]\n{\n\"60\n[e ) _s3 ]\n\"61\n[e :U 1 ]\n}\n"
              "[v _g4 `(ul 1 E0 ]\n{\n\"62\n[e ) _s4 ]\n\"63\n[e :U 2 ]\n}\n";
    p.stmts = {"= _a -> ( _g3 .. `i", "= _b -> ( _g4 .. `i", "= _c -> ( _g3 .. `uc", "= _d -> ( _g4 .. `um"};
    p.expect = {{"a", 0x3456}, {"b", 0xBCDE}, {"c", 0x56}, {"d", 0x9ABCDE}};
    run_program(p);
}

// A byte's compound assignment whose right operand is wider than the byte
// (folding drops the conversion that narrowed it, since the low byte
// depends only on low bytes): the operand's low byte is used, from memory
// and through a pointer.
TEST(ExecMem, OperandsWiderThanTheirTarget)
{
    Program p;
    p.what = "operands wider than their target";
    p.decls = var("s", "us", 0x1234) + var("l", "ul", 0x12345678) + var("t", "uc", 7) + var("u", "c", 100) +
              var("v", "uc", 3) + "[v _p `*ul 1 E ]\n";
    p.stmts = {"= _p &U _l", "=| _t *U _p", "=- _u _s", "=* _v *U _p"};
    p.expect = {{"t", 7 | 0x78}, {"u", 100 - 0x34}, {"v", (3 * 0x78) & 0xFF}};
    run_program(p);
}

// A choice between two elements read at a narrower size than the elements
// (the narrowing folded into both arms) reads the chosen element through
// the chosen address at that size.
TEST(ExecMem, ChoiceOfElementsReadNarrower)
{
    Program p;
    p.what = "choice of elements read narrower";
    p.decls = "[v _a `i -> 2 `ux E ]\n[i _a :U 0 -> 4660 `i -> 22136 `i .. ]\n" + var("k", "uc", 1) + var("i", "uc") +
              var("r", "c") + var("s", "c", 1);
    p.stmts = {"= _r | -> ? != _k -> 0 `uc : *U + &U _a * -> _i `ui -> 2 `ui *U + &U _a -> 2 `ui `c _s",
               "=+ _s & -> ? != _i -> 0 `uc : *U + &U _a * -> _k `ui -> 2 `ui *U + &U _a -> 2 `ui `c -> 127 `c"};
    p.expect = {{"r", 0x34 | 1}, {"s", 1 + (0x78 & 127)}};
    run_program(p);
}

// Sums and differences of three and four bytes in place, where an element
// at an index known only after constant replacement is named by its array:
// the carries cross every byte.
TEST(ExecMem, WideStepsOfAnElementAtAFoldedIndex)
{
    Program p;
    p.what = "wide steps of an element at a folded index";
    p.decls = "[v _a `um -> 2 `ux E ]\n[i _a :U 0 -> 16777215 `um -> 6404766 `um .. ]\n"
              "[v _b `ul -> 2 `ux E ]\n[i _b :U 0 -> 65536 `ul -> 6404766 `ul .. ]\n" +
              var("k", "um", 0x0100FF) + var("d", "ul", 0x00FFFF01);
    p.functions = "[v _f `(v 1 E0 ]\n{\n[v _i `uc 1 A ]\n\"50\n[e = _i -> 0 `uc ]\n"
                  "\"51\n[e =+ *U + &U _a * -> _i `ui -> 3 `ui -> 1 `um ]\n"
                  "\"52\n[e =- *U + &U _b * -> _i `ui -> 4 `ui -> 2 `ul ]\n"
                  "\"53\n[e =+ *U + &U _a * -> _i `ui -> 3 `ui _k ]\n"
                  "\"54\n[e =- *U + &U _b * -> _i `ui -> 4 `ui _d ]\n\"55\n[e :U 1 ]\n}\n";
    p.stmts = {"( _f .."};
    p.bytes = {{"a", {0xFF, 0x00, 0x01, 0x9E, 0xBA, 0x61}}, {"b", {0xFD, 0x00, 0x01, 0xFF, 0x9E, 0xBA, 0x61, 0x00}}};
    run_program(p);
}

// A pointer of two bytes that reaches constants in program memory and
// variables in data memory: the code address with bit 15 set or the data
// address, read at one and four bytes from both.
TEST(ExecMem, PointersToProgramAndDataMemory)
{
    Program p;
    p.what = "pointers to program and data memory";
    p.decls = "[v _t `Duc -> 4 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc -> 33 `uc -> 44 `uc .. ]\n"
              "[v _w `Dul -> 2 `ux E ]\n[i _w :U 0 -> 287454020 `ul -> 1432778632 `ul .. ]\n"
              "[v _r `uc -> 4 `ux E ]\n[i _r :U 0 -> 5 `uc -> 6 `uc -> 7 `uc -> 8 `uc .. ]\n"
              "[v _v `ul -> 2 `ux E ]\n[i _v :U 0 -> 16909060 `ul -> 9 `ul .. ]\n" +
              var("a", "uc") + var("b", "uc") + var("c", "ul") + var("d", "ul") +
              "[v _p `*Duc 1 E ]\n[v _pl `*Dul 1 E ]\n";
    p.stmts = {"= _p &U *U + &U _t -> 1 `ui", "= _a *U _p", "= _p &U *U + &U _r -> 2 `ui", "= _b *U _p",
               "= _pl &U *U + &U _w -> 4 `ui", "= _c *U _pl", "= _pl &U _v", "= _d *U _pl"};
    p.expect = {{"a", 22}, {"b", 7}, {"c", 0x55667788}, {"d", 0x01020304}};
    run_program(p);
}

// A pointer of one byte to bank 3 widened into a pointer of two bytes: the
// high byte takes the bank pair, so the read reaches bank 3.
TEST(ExecMem, PointerWidenedToTwoBytes)
{
    for (const char *device : {"16x100", "16x200"}) {
        Program p;
        p.device = device;
        p.what = std::string("pointer widened to two bytes on ") + device;
        p.decls = var("a", "uc", 7) + var("z", "Zuc", 9) + var("x", "uc") + var("y", "uc") +
                  "[v _p1 `*Zuc 1 E ]\n[v _p2 `*uc 1 E ]\n";
        p.stmts = {"= _p1 &U _z", "= _p2 &U _a", "= _x *U _p2", "= _p2 -> _p1 `*uc", "= _y *U _p2"};
        p.expect = {{"x", 7}, {"y", 9}};
        run_program(p);
    }
}

// A pointer of two bytes that reaches constants and variables, given its
// first value by its initialiser (a variable in bank 3, or a constant
// element), then a pointer of one byte to a constant widened into it (the
// null pointer staying null), then a variable's address.
TEST(ExecMem, MixedPointersInitialisedAndWidened)
{
    const std::string table = "[v _t `Duc -> 4 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc -> 33 `uc -> 44 `uc .. ]\n"
                              "[v _r `uc -> 4 `ux E ]\n[i _r :U 0 -> 5 `uc -> 6 `uc -> 7 `uc -> 8 `uc .. ]\n" +
                              var("z", "Zuc", 9) + "[v _p1 `*Duc 1 E ]\n[v _p2 `*Duc 1 E ]\n" + var("x", "uc") +
                              var("y", "uc") + var("w", "uc") + var("n", "uc");
    for (const char *device : {"16x100", "16x200"}) {
        Program p;
        p.device = device;
        p.what = std::string("mixed pointer set from a data address on ") + device;
        p.decls = table + "[i _p2 &U _z ]\n";
        p.stmts = {"= _x *U _p2", "= _p1 &U *U + &U _t -> 3 `ui", "= _p2 _p1", "= _y *U _p2",
                   "= _p2 &U *U + &U _r -> 2 `ui", "= _w *U _p2", "= _p1 -> 0 `*Duc", "= _p2 _p1",
                   "$ == _p2 -> 0 `*Duc 5", "= _n -> 1 `uc", ":U 5"};
        p.expect = {{"x", 9}, {"y", 44}, {"w", 7}, {"n", 0}};
        run_program(p);

        Program q;
        q.device = device;
        q.what = std::string("mixed pointer set from a constant address on ") + device;
        q.decls = table + "[i _p2 &U *U + &U _t -> 1 `ui ]\n";
        q.stmts = {"= _x *U _p2", "= _p2 &U _r", "= _y *U _p2", "= _p2 &U _z", "= _w *U _p2"};
        q.expect = {{"x", 22}, {"y", 5}, {"w", 9}};
        run_program(q);
    }
}

}    // namespace

namespace {

// Assignments whose value the statement uses (x = (y += 1), a pointer
// stepped in the target's address, the comparison of an increment that
// optimising turns into the new value), postfix steps in a condition, whose
// old value is compared after the step, and a target whose address steps
// its pointer (*p++ *= 3), on each kind of core.
TEST(ExecMem, AssignmentsUsedAsValues)
{
    for (const char *device : {"16x100", "16x200", "12x50", "10x20"}) {
        Program p;
        p.device = device;
        p.what = std::string("assignments used as values on ") + device;
        p.decls = "[v _a `uc -> 4 `ux E ]\n[i _a :U 0 -> 1 `uc -> 2 `uc -> 3 `uc -> 4 `uc .. ]\n[v _pa `*uc 1 E ]\n" +
                  var("x", "uc") + var("y", "uc", 5) + var("c", "uc") + var("n", "uc");
        p.stmts = {"= _x = _y -> 3 `uc", "= _pa &U _a", "= _c *U =+ _pa -> 2 `ui", "=* *U =+ _pa -> 1 `ui -> 5 `uc",
                   "=- _pa -> 1 `ui", "=* *U ++ _pa -> 1 `ui -> 3 `uc",
                   // y is 3: y++ < 3 fails, then y++ == 4 holds (y ends at 5)
                   "$ < ++ _y -> 1 `uc -> 3 `uc 7", "=+ _n -> 1 `uc", ":U 7", "$ != ++ _y -> 1 `uc -> 4 `uc 8",
                   "=+ _n -> 2 `uc", ":U 8"};
        p.expect = {{"x", 3}, {"y", 5}, {"c", 3}, {"n", 3}};
        p.bytes = {{"a", {1, 2, 9, 20}}};
        run_program(p);

        Program a;    // an assignment as a call's argument: f(x = 3) + x
        a.device = device;
        a.what = std::string("assignment as an argument on ") + device;
        a.functions = "[v _f `(uc 1 E1`uc ]\n{\n[v _a `uc 1 P0 ]\n[e ) + _a -> 1 `uc ]\n[e :U 11 ]\n}\n";
        a.decls = var("x", "uc") + var("z", "uc");
        a.stmts = {"= _z ( _f = _x -> 3 `uc", "=+ _z _x"};
        a.expect = {{"x", 3}, {"z", 7}};
        run_program(a);

        Program w;    // while ((c = *p++) != 0) { n++; s += c; } over a constant table
        w.device = device;
        w.what = std::string("assignment in a loop's condition on ") + device;
        w.decls = "[v _t `Duc -> 4 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc -> 33 `uc -> 0 `uc .. ]\n"
                  "[v _p `*Duc 1 E ]\n" + var("c", "uc", 9) + var("n", "uc") + var("s", "ui");
        w.stmts = {"= _p &U _t", ":U 5", "$ == = _c *U ++ _p -> 1 `ui -> 0 `uc 6", "=+ _n -> 1 `uc",
                   "=+ _s -> _c `ui", "$U 5", ":U 6"};
        w.expect = {{"c", 0}, {"n", 3}, {"s", 66}};
        run_program(w);

        Program q;
        q.device = device;
        q.what = std::string("two-byte assignments used as values on ") + device;
        q.decls = var("w", "ui", 1000) + var("v", "ui") + var("x", "uc");
        q.stmts = {"= _v =+ _w -> 300 `ui", "= _x -> =- _w -> 44 `ui `uc",
                   "$ >= -- _w -> 1 `ui -> 1257 `ui 9", "=+ _v -> 9 `ui", ":U 9"};
        // 1000+300; 1256 is 4E8h; 1256 >= 1257 fails
        q.expect = {{"w", 1255}, {"v", 1309}, {"x", 0xE8}};
        run_program(q);
    }
}

// Bit-fields reached through a pointer that the target's address steps
// ((q += 1)->f |= 2): the step is made once, and the field changed by each
// kind of operator, its neighbours kept.
TEST(ExecMem, BitFieldsThroughSteppedPointers)
{
    for (const char *device : {"16x100", "16x200", "12x50", "10x20"}) {
        Program p;
        p.device = device;
        p.what = std::string("bit-fields through stepped pointers on ") + device;
        // S1: m0 int, m1 unsigned char, then f2 (bits 0..2, unsigned) and f3
        // (bits 3..6, signed) in one byte
        p.decls = "[s S1 `i 1 `uc 1 :3 `uc 1 :4 `c 1 ]\n[n S1 s1 _m0 _m1 _f2 _f3 ]\n[v _s `S1 -> 3 `ux E ]\n"
                  "[v _q `*S1 1 E ]\n";
        p.stmts = {"= _q &U _s", "= . *U + _q -> 4 `ui 2 -> 5 `uc", "= . *U + _q -> 4 `ui 3 -> -3 `c",
                   "= . *U + _q -> 4 `ui 1 -> 77 `uc", "= . *U + _q -> 8 `ui 3 -> -3 `c",
                   "=| . *U =+ _q -> 4 `ui 2 -> 2 `uc", "=* . *U =+ _q -> 4 `ui 3 -> 3 `c",
                   "=- . *U =- _q -> 8 `ui 2 -> 7 `uc"};
        // s[0].f2 = 0 - 7 = 1; s[1].f2 = 5 | 2, f3 = -3 (13); s[2].f3 = -9 (7)
        p.bytes = {{"s", {0, 0, 0, 1, 0, 0, 77, 7 | (13 << 3), 0, 0, 0, 7 << 3}}};
        run_program(p);

        // the pointer stepped after the target is taken: (q++)->f op= k
        Program q;
        q.device = device;
        q.what = std::string("bit-fields through pointers stepped after on ") + device;
        q.decls = "[s S1 `i 1 `uc 1 :3 `uc 1 :4 `c 1 ]\n[n S1 s1 _m0 _m1 _f2 _f3 ]\n[v _s `S1 -> 2 `ux E ]\n"
                  "[v _q `*S1 1 E ]\n";
        q.stmts = {"= _q &U _s", "= . *U _q 2 -> 5 `uc", "= . *U + _q -> 4 `ui 3 -> -3 `c",
                   "=| . *U ++ _q -> 4 `ui 2 -> 2 `uc", "=* . *U ++ _q -> 4 `ui 3 -> 2 `c"};
        // s[0].f2 = 5 | 2; s[1].f3 = -3 * 2 (10)
        q.bytes = {{"s", {0, 0, 0, 7, 0, 0, 0, 10 << 3}}};
        run_program(q);
    }
}

// Pointers to constants on the baseline cores. Where the constants fit the
// string table, a pointer of two bytes that reaches both memories holds a
// constant's entry as its offset from the table's base; where they do not
// (more than 10x20's string table holds), pointers to constants are two
// bytes, holding the entry's code address, and tables at a computed offset
// are read through the table head's code as well. Each with bit 15 set
// where data addresses may stand too, given by initialisers and stores.
TEST(ExecMem, BaselinePointersToConstants)
{
    const std::string small = "[v _t `Duc -> 4 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc -> 33 `uc -> 44 `uc .. ]\n";
    const std::string large = "[v _t `Duc -> 30 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc -> 33 `uc -> 44 `uc -> 55 `uc .. ]\n";
    // more than 12x50's string table holds: its head lies in the next page
    const std::string huge = "[v _t `Duc -> 250 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc -> 33 `uc -> 44 `uc -> 55 `uc .. ]\n";
    const std::string rest = "[v _r `uc -> 2 `ux E ]\n[i _r :U 0 -> 7 `uc -> 8 `uc .. ]\n[v _p `*Duc 1 E ]\n"
                             "[v _pw `*Dui 1 E ]\n" + var("x", "uc") + var("y", "uc") + var("w", "ui");
    for (const char *device : {"12x50", "10x20"}) {
        for (const std::string &table : {small, large, huge}) {
            if (table == huge && std::string(device) == "10x20")
                continue;
            Program p;
            p.device = device;
            p.what = std::string("mixed pointers on ") + device + (table == small ? "" : " with many constants");
            p.decls = table + rest + "[i _p &U *U + &U _t -> 3 `ui ]\n";
            // x = t[3]; y = r[1]; then pw = (unsigned *)&t[1] read as a word
            // (22 + 33 * 256), plus r read as a word (7 + 8 * 256)
            p.stmts = {"= _x *U _p", "= _p &U *U + &U _r -> 1 `ui", "= _y *U _p",
                       "= _pw -> &U *U + &U _t -> 1 `ui `*Dui", "= _w *U _pw", "= _pw -> &U _r `*Dui",
                       "=+ _w *U _pw"};
            p.expect = {{"x", 44}, {"y", 8}, {"w", 22 + 33 * 256 + 7 + 8 * 256}};
            run_program(p);
        }
        Program q;
        q.device = device;
        q.what = std::string("pointers to constants alone on ") + device + " with many constants";
        q.decls = large + "[v _p `*Duc 1 E ]\n[v _pw `*Dui 1 E ]\n" + var("x", "uc") + var("i", "uc", 4) +
                  var("w", "ui") + var("v", "ui");
        q.stmts = {"= _p &U *U + &U _t -> 2 `ui", "= _x *U _p", "= _pw -> _p `*Dui", "= _w *U _pw",
                   "= _v *U -> + &U _t -> _i `ui `*Dui", "=+ _x *U + &U _t -> _i `ui"};
        // 33 + t[4]; t[2..3]; t[4..5]
        q.expect = {{"x", 33 + 55}, {"w", 33 + 44 * 256}, {"v", 55}};
        run_program(q);
    }
}

// A pointer that reaches a constant (its const cast away) as well as
// variables: while it points to the constant, stores and compound
// assignments through it do nothing (the constant reads back unchanged);
// pointing to a variable (in bank 3 where the device has one, reached with
// the pointer's bank bit), they store. A byte pointer is also moved by a
// variable offset, and bit-fields and floats are stored through such a
// pointer.
TEST(ExecMem, StoresThroughPointersThatReachConstants)
{
    struct Width {
        const char *type;
        int size;
        uint64_t k, v;
    } widths[] = {{"uc", 1, 200, 100}, {"ui", 2, 40000, 1000}, {"um", 3, 0xABCDEF, 70000}, {"ul", 4, 3000000000u, 1000000},
                  {"uo", 8, 0x0123456789ABCDEFu, 5000000000u}};
    for (const char *device : {"16x100", "16x200", "12x50", "10x20"}) {
        const std::string bank = std::string(device) == "10x20" ? "" : "Z";
        const bool baseline = device[0] == '1' && device[1] != '6';
        for (const Width &w : widths) {
            // (the 16 bytes of 10x20 hold the byte and word forms only)
            if (std::string(device) == "10x20" && w.size > 2)
                continue;
            const std::string t = w.type;
            const uint64_t mask = w.size == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * w.size)) - 1;
            Program p;
            p.device = device;
            p.what = std::string("stores through a pointer reaching a constant on ") + device + ", " + t;
            p.decls = "[v _k `D" + t + " -> 1 `ux E ]\n[i _k :U 0 -> " + std::to_string(w.k) + " `" + t + " .. ]\n" +
                      "[v _r `" + bank + t + " -> 2 `ux E ]\n[v _p `*" + t + " 1 E ]\n" + var("x", t);
            const std::string set = "= *U _p " + k(int64_t(w.v), t), add = "=+ *U _p " + k(3, t),
                              com = "=^ *U _p " + k(-1, t), mul = "=* *U _p " + k(3, t), sub = "=- *U _p " + k(3, t),
                              ram = "= _p &U *U + &U _r -> " + std::to_string(w.size) + " `ui";
            // The baseline's page holds fewer reads and writes through such a
            // pointer, and no product in line of three bytes or more.
            uint64_t r1;
            if (!baseline) {
                p.stmts = {"= _p -> &U _k `*" + t, set, add, com, mul, "= _x *U _p", ram, set, "=+ *U _p _x", com, mul};
                r1 = (~(w.v + w.k)) * 3;
            } else if (w.size <= 4) {
                p.stmts = {"= _p -> &U _k `*" + t, set, add, "= _x *U _p", ram, set, "=+ *U _p _x", com, sub};
                r1 = ~(w.v + w.k) - 3;
            } else {
                p.stmts = {"= _p -> &U _k `*" + t, set, "= _x *U _p", ram, set, com};
                r1 = ~w.v;
            }
            r1 &= mask;
            p.expect = {{"x", w.k}};
            std::vector<int> bytes(2 * size_t(w.size), 0);
            for (int i = 0; i < w.size; i++)
                bytes[size_t(w.size + i)] = int((r1 >> (8 * i)) & 0xFF);
            p.bytes = {{"r", bytes}};
            run_program(p);
        }
        Program q;
        q.device = device;
        q.what = std::string("a byte pointer reaching a constant moved by a variable offset on ") + device;
        q.decls = "[v _k `Duc -> 2 `ux E ]\n[i _k :U 0 -> 11 `uc -> 22 `uc .. ]\n[v _r `" + bank +
                  "uc -> 2 `ux E ]\n[v _p `*uc 1 E ]\n" + var("i", "uc", 1) + var("x", "uc");
        q.stmts = {"= _p -> &U _k `*uc", "= *U + _p -> _i `ux -> 9 `uc", "=- *U + _p -> _i `ux _i",
                   "= _x *U + _p -> _i `ux", "= _p &U _r", "= *U + _p -> _i `ux + _x -> 1 `uc",
                   "=- *U + _p -> _i `ux _i"};
        q.expect = {{"x", 22}};
        q.bytes = {{"r", {0, 22}}};
        run_program(q);
        // Stores that reach nothing but constants: at a constant's address
        // (a fixed or a variable offset) or through a pointer to constants
        // alone; the value stored is still computed (the variable stepped).
        Program c;
        c.device = device;
        c.what = std::string("stores into constants alone on ") + device;
        c.decls = "[v _t `Duc -> 2 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc .. ]\n"
                  "[v _w `Dui -> 2 `ux E ]\n[i _w :U 0 -> 1000 `ui -> 2000 `ui .. ]\n[v _p `*uc 1 E ]\n" +
                  var("i", "uc", 1) + var("x", "uc") + var("y", "ui");
        c.stmts = {"= *U -> &U *U + &U _t -> 1 `ui `*uc -> 99 `uc", "=+ *U -> &U *U + &U _w -> 2 `ui `*ui -> 5 `ui",
                   "= *U + &U _t -> _i `ux =+ _i -> 1 `uc", "= _p -> &U _t `*uc", "= *U _p -> 7 `uc",
                   "=- *U _p _i", "= _x + *U + _p -> 1 `ux *U _p", "= _y *U + &U _w -> 2 `ui"};
        c.expect = {{"x", 33}, {"y", 2000}, {"i", 2}};
        run_program(c);
        // Bit-fields through such a pointer: stored and changed in place
        // while it points to a constant structure (which reads back
        // unchanged), then in a variable.
        Program b;
        b.device = device;
        b.what = std::string("bit-fields through a pointer reaching a constant on ") + device;
        // S1: m0 int, m1 unsigned char, then f2 (bits 0..2, unsigned) and f3
        // (bits 3..6, signed) in one byte
        b.decls = "[s S1 `i 1 `uc 1 :3 `uc 1 :4 `c 1 ]\n[n S1 s1 _m0 _m1 _f2 _f3 ]\n[v _k `DS1 1 E ]\n"
                  "[i _k :U 0 -> 258 `i -> 9 `uc -> 5 `uc -> -2 `c .. ]\n[v _s `S1 1 E ]\n[v _q `*S1 1 E ]\n" +
                  var("x", "uc") + var("y", "c");
        b.stmts = {"= _q -> &U _k `*S1", "= . *U _q 2 -> 3 `uc", "=+ . *U _q 3 -> 1 `c", "= _x . *U _q 2",
                   "= _y . *U _q 3", "= _q &U _s", "= . *U _q 2 -> 3 `uc", "=+ . *U _q 3 -> -1 `c"};
        b.expect = {{"x", 5}, {"y", uint64_t(-2)}};
        b.bytes = {{"s", {0, 0, 0, 3 | (15 << 3)}}};
        run_program(b);
        // Floats through such a pointer: a constant and a float variable
        // stored, the constant element read back unchanged; and through a
        // pointer into data memory alone (its value read into a temporary
        // where no registers are free, stored through FSR0 on the enhanced
        // mid-range).
        if (std::string(device) == "10x20")
            continue;
        Program f;
        f.device = device;
        f.what = std::string("floats through a pointer reaching a constant on ") + device;
        // 24-bit floats: 2.5 = 0x402000, -4.0 = 0xC08000, 1.5 = 0x3FC000, 6.25 = 0x40C800
        f.decls = "[v _tf `Df -> 2 `ux E ]\n[i _tf :U 0 -> .2.5 `f -> .-4.0 `f .. ]\n[v _rf `f -> 2 `ux E ]\n"
                  "[v _pf `*f 1 E ]\n[v _v `f 1 E ]\n[i _v -> .6.25 `f ]\n[v _a `f 1 E ]\n[v _b `f 1 E ]\n"
                  "[v _w `f 1 E ]\n[v _pw `*f 1 E ]\n[v _c `f 1 E ]\n";
        f.stmts = {"= _pf -> &U *U + &U _tf -> 3 `ui `*f", "= *U _pf -> .1.5 `f", "= *U _pf _v", "= _a *U _pf",
                   "= _pf &U *U + &U _rf -> 3 `ui", "= *U _pf -> .1.5 `f", "= _b *U _pf", "= *U _pf _v",
                   "= _pw &U _w", "= *U _pw -> .1.5 `f", "= _c *U _pw", "= *U _pw _v"};
        f.expect = {{"a", 0xC08000}, {"b", 0x3FC000}, {"c", 0x3FC000}, {"w", 0x40C800}};
        f.bytes = {{"rf", {0, 0, 0, 0x00, 0xC8, 0x40}}};
        run_program(f);
    }
}

// A pointer of two bytes (here one that reaches constants and variables)
// moved by an offset of one byte, unsigned or signed, read at the offset,
// stepped in place and copied with a constant offset. The offsets are
// volatile, so that no constant takes their place.
TEST(ExecMem, TwoBytePointersMovedByByteOffsets)
{
    for (const char *device : {"16x100", "16x200", "12x50", "10x20"}) {
        Program p;
        p.device = device;
        p.what = std::string("two-byte pointers moved by byte offsets on ") + device;
        p.decls = "[v _t `Duc -> 4 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc -> 33 `uc -> 44 `uc .. ]\n"
                  "[v _r `uc -> 4 `ux E ]\n[i _r :U 0 -> 7 `uc -> 8 `uc -> 9 `uc -> 10 `uc .. ]\n"
                  "[v _p `*Duc 1 E ]\n[v _q `*Duc 1 E ]\n[v _i `Vuc 1 E ]\n[v _j `Vc 1 E ]\n" +
                  var("x", "uc") + var("y", "uc") + var("u", "uc") + var("v", "uc") + var("w", "uc") +
                  var("n", "uc");
        p.stmts = {"= _p &U *U + &U _t -> 1 `ui", "= _i -> 2 `uc", "= _j -> -1 `c", "= _x *U + _p _i",
                   "= _y *U + _p _j", "= _p &U *U + &U _r -> 1 `ui", "= _u *U - _p _j", "=- _p _j", "= _v *U _p",
                   "=- _p _i", "= _w *U _p", "= _q + _p -> 3 `uc", "= _n *U _q"};
        p.expect = {{"x", 44}, {"y", 11}, {"u", 9}, {"v", 9}, {"w", 7}, {"n", 10}};
        run_program(p);
    }
}

// Pointers of two bytes compared with pointers of one byte (to constants, or
// into data memory) in either order, for equality and for their order, and a
// null pointer that another function left copied and compared with null.
TEST(ExecMem, PointersOfBothSizesCompared)
{
    for (const std::string device : {"16x100", "16x200", "12x50", "10x20"}) {
        const bool banks = device[0] == '1' && device[1] == '6';
        Program p;
        p.device = device;
        p.what = "pointers of both sizes compared on " + device;
        p.decls = "[v _t `Duc -> 4 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc -> 33 `uc -> 44 `uc .. ]\n" +
                  var("r", banks ? "Zuc" : "uc", 7) +
                  "[v _p `*Duc 1 E ]\n[v _q `*Duc 1 E ]\n[v _s `*Duc 1 E ]\n[v _z `*Duc 1 E ]\n" +
                  var("a", "uc") + var("b", "uc") + var("c", "uc") + var("d", "uc") + var("e", "uc");
        // g leaves z null where main cannot see it
        p.functions = "[v _g `(v 1 E0 ]\n{\n[e = _z -> 0 `*Duc ]\n[e :U 11 ]\n}\n";
        p.stmts = {"= _q &U *U + &U _t -> 1 `ui", "= _s &U _r", "= _p _q", "= _a == _p _q", "= _b != _s _p",
                   "= _p &U _r", "= _c == _p _s", "= _d == _q _p", "= _z &U _r", "( _g ..", "= _p _z",
                   "= _e == _p -> 0 `*Duc"};
        p.expect = {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 0}, {"e", 1}};
        run_program(p);

        // their order: g leaves p one element past q, h one element past s
        Program o;
        o.device = device;
        o.what = "pointers of both sizes ordered on " + device;
        o.functions = "[v _g `(v 1 E0 ]\n{\n[e = _p &U *U + &U _t -> 2 `ui ]\n[e :U 11 ]\n}\n"
                      "[v _h `(v 1 E0 ]\n{\n[e = _p &U *U + &U _r -> 1 `ui ]\n[e :U 12 ]\n}\n";
        o.decls = "[v _t `Duc -> 4 `ux E ]\n[i _t :U 0 -> 11 `uc -> 22 `uc -> 33 `uc -> 44 `uc .. ]\n"
                  "[v _r `uc -> 2 `ux E ]\n[v _p `*Duc 1 E ]\n[v _q `*Duc 1 E ]\n[v _s `*Duc 1 E ]\n" +
                  var("a", "uc") + var("b", "uc") + var("c", "uc") + var("d", "uc");
        o.stmts = {"= _q &U *U + &U _t -> 1 `ui", "= _s &U _r", "( _g ..", "= _a -> < _q _p `uc",
                   "= _b -> <= _p _q `uc", "( _h ..", "= _c -> > _p _s `uc", "= _d -> >= _s _p `uc"};
        o.expect = {{"a", 1}, {"b", 0}, {"c", 1}, {"d", 0}};
        run_program(o);
    }
}

// Compound assignments of floats (of three and four bytes) through pointers:
// a variable through a pointer into data memory, an element at a constant
// offset from one, and a pointer that also reaches a constant, whose store
// into the constant is skipped. On every kind and stack model.
TEST(ExecMem, FloatCompoundAssignmentsThroughPointers)
{
    struct Kind {
        const char *device;
        std::vector<std::string> cg;
    } kinds[] = {{"16x100", {}},
                 {"16x200", {}},
                 {"16x200", {"--stack=hybrid"}},
                 {"16x200", {"--stack=reentrant"}},
                 {"16x300", {"--stack=reentrant"}},
                 {"12x50", {}}};
    for (const Kind &kind : kinds)
        for (int fsize : {3, 4}) {
            const auto bits = [fsize](float v) {
                uint32_t u;
                std::memcpy(&u, &v, 4);
                return uint64_t(fsize == 3 ? u >> 8 : u);
            };
            const auto fk = [](const char *v) { return std::string("-> .") + v + " `f"; };
            const std::string n = std::to_string(fsize);
            // each case on its own on the baseline, whose page holds one or
            // two of the float helpers
            struct Case {
                std::vector<std::string> stmts;
                std::vector<std::pair<std::string, uint64_t>> expect;
                std::vector<float> e;
            };
            const std::vector<Case> cases = {
                {{"= _r " + fk("2.5"), "= _p &U _r", "=+ *U _p " + fk("1.0"), "++ *U _p " + fk("1.0"),
                  "=- *U _p " + fk("0.5")},
                 {{"r", bits(4.0f)}},
                 {}},
                {{"= _t " + fk("2.5"), "= _x " + fk("4.0"), "= _p &U _t", "=* *U _p _x", "=/ *U _p " + fk("2.0")},
                 {{"t", bits(5.0f)}},
                 {}},
                {{"= _x " + fk("4.0"), "= *U &U _e " + fk("1.0"), "= *U + &U _e -> " + n + " `ui " + fk("10.0"),
                  "= _q &U _e", "=* *U + _q -> " + n + " `ux _x", "=- *U _q _x", "-- *U _q " + fk("1.0")},
                 {},
                 {-4.0f, 40.0f}},
                {{"= _x " + fk("4.0"), "= _m -> &U *U + &U _tf -> " + n + " `ui `*f", "=+ *U _m _x",
                  "= _c *U _m", "= _m &U _s", "= _s _c", "=- *U _m _x"},
                 {{"c", bits(-4.0f)}, {"s", bits(-8.0f)}},
                 {}}};
            const bool baseline = kind.device[1] == '2';
            Program p;
            for (size_t i = 0; i < cases.size(); i++) {
                const Case &c = cases[i];
                p.stmts.insert(p.stmts.end(), c.stmts.begin(), c.stmts.end());
                p.expect.insert(p.expect.end(), c.expect.begin(), c.expect.end());
                if (!c.e.empty()) {
                    std::vector<int> e;
                    for (float v : c.e)
                        for (int j = 0; j < fsize; j++)
                            e.push_back(int((bits(v) >> (8 * j)) & 0xFF));
                    p.bytes = {{"e", e}};
                }
                if (!baseline && i + 1 < cases.size())
                    continue;
                p.device = kind.device;
                p.cg = kind.cg;
                if (fsize == 4)
                    p.cg.push_back("-MIEEE_FLT");
                p.what = "float compound assignments through pointers on " + p.device + ", " + n + " bytes" +
                         (kind.cg.empty() ? "" : ", " + kind.cg[0]);
                p.decls = "[v _tf `Df -> 2 `ux E ]\n[i _tf :U 0 -> .2.5 `f -> .-4.0 `f .. ]\n[v _r `f 1 E ]\n"
                          "[v _e `f -> 2 `ux E ]\n[v _x `f 1 E ]\n[v _p `*f 1 E ]\n[v _q `*f 1 E ]\n"
                          "[v _m `*f 1 E ]\n[v _c `f 1 E ]\n[v _s `f 1 E ]\n[v _t `f 1 E ]\n";
                run_program(p);
                p = Program();
            }
        }
}

// Constants of eight bytes in program memory, read by name, at a constant
// and at a computed offset, through a pointer to constants alone and through
// one that reaches data as well, and as the right operand of compound
// assignments; in a function of its own, so that the stack models place its
// variable. The baseline's page takes a group of statements at a time; the
// 16 bytes of 10x20 hold one eight-byte variable, read by name.
TEST(ExecMem, EightByteConstantsInProgramMemory)
{
    const uint64_t K[] = {7, 0x0123456789ABCDEFu, uint64_t(-2)}, U[] = {0xFEDCBA9876543210u, 3};
    const std::string tables = "[v _k `Do -> 3 `ux E ]\n[i _k :U 0 -> 7 `o -> 81985529216486895 `o -> -2 `o .. ]\n"
                               "[v _u `Duo -> 2 `ux E ]\n[i _u :U 0 -> -81985529216486896 `uo -> 3 `uo .. ]\n";
    struct Group {
        std::string decls;
        std::vector<std::string> stmts;
        std::vector<std::pair<std::string, uint64_t>> expect;
    };
    const std::vector<Group> groups = {
        {var("y", "o") + var("z", "uo"),
         {"= _l *U &U _k", "= _y _l", "= _z *U + &U _u -> 8 `ux"},
         {{"y", K[0]}, {"z", U[1]}}},
        {var("w", "o") + var("i", "uc", 1), {"= _w *U + &U _k * -> _i `ux -> 8 `ux"}, {{"w", K[1]}}},
        {var("v", "o") + "[v _p `*Do 1 E ]\n", {"= _p + &U _k -> 16 `ux", "= _v *U _p", "=+ _v *U _p"}, {{"v", K[2] * 2}}},
        {var("a", "o", 5) + var("e", "o", 10) + "[v _q `*o 1 E ]\n",
         {"= _q -> &U _k `*o", "=- _a *U _q", "= _q &U _e", "=+ _a *U _q"},
         {{"a", 5 - K[0] + 10}}},
        {var("b", "uo", 4369) + var("c", "uo", 100) + var("j", "uc", 1),
         {"=^ _b *U &U _u", "=- _c *U + &U _u * -> _j `ux -> 8 `ux"},
         {{"b", 4369 ^ U[0]}, {"c", 100 - U[1]}}},
        {var("d", "o", 3), {"=* _d *U + &U _k -> 8 `ux"}, {{"d", 3 * K[1]}}},
    };
    struct Kind {
        const char *device;
        std::vector<std::string> cg;
    } kinds[] = {{"10x20", {}}, {"12x50", {}}, {"12x60", {}}, {"16x100", {}},
                 {"16x200", {"--stack=compiled"}}, {"16x200", {"--stack=hybrid"}}, {"16x200", {"--stack=reentrant"}},
                 {"16x300", {"--stack=compiled"}}, {"16x300", {"--stack=reentrant"}}};
    for (const Kind &kind : kinds) {
        const std::string device = kind.device;
        const bool baseline = device[1] != '6', tiny = device == "10x20";
        Program p;
        for (size_t g = 0; g < groups.size(); g++) {
            if (tiny && g > 0)
                break;
            const Group &gr = groups[g];
            // the tiny part: just the read by name into its variable
            const std::vector<std::string> stmts =
                tiny ? std::vector<std::string>{"= _y *U &U _k"} : gr.stmts;
            p.decls += tiny ? var("y", "o") : gr.decls;
            for (const std::string &s : stmts)
                p.functions += "[e " + s + " ]\n";
            p.expect.insert(p.expect.end(), gr.expect.begin(), tiny ? gr.expect.begin() + 1 : gr.expect.end());
            if (!baseline && g + 1 < groups.size())
                continue;
            p.device = device;
            p.cg = kind.cg;
            for (const auto &e : p.expect)
                p.cg.push_back("-B_" + e.first);
            p.what = "eight-byte constants on " + device + (kind.cg.empty() ? "" : ", " + kind.cg[0]);
            p.decls = tables + p.decls;
            p.functions = "[v _f `(v 1 E0 ]\n{\n" + std::string(tiny ? "" : "[v _l `o 1 A ]\n") + p.functions +
                          "[e :U 1 ]\n}\n";
            p.stmts = {"( _f .."};
            run_program(p);
            p = Program();
        }
    }
}

// A function returns a pointer of two bytes (one that reaches a constant as
// well as data, or data in two banks): the caller takes both bytes of the
// result, and the function's return value has room for them.
TEST(ExecMem, PointersOfTwoBytesReturned)
{
    struct Kind {
        const char *device;
        std::vector<std::string> cg;
    } kinds[] = {{"10x20", {}}, {"12x50", {}}, {"12x60", {}}, {"16x100", {}},
                 {"16x200", {"--stack=compiled"}}, {"16x200", {"--stack=hybrid"}}, {"16x200", {"--stack=reentrant"}},
                 {"16x300", {"--stack=compiled"}}, {"16x300", {"--stack=reentrant"}}};
    struct Case {
        const char *what, *type;
        std::string decls, first, second;
        uint64_t r, s;
    };
    const std::vector<Case> cases = {
        {"a float pointer to a constant and a variable", "f",
         "[v _k `Df -> 2 `ux E ]\n[i _k :U 0 -> .2.5 `f -> .-4.0 `f .. ]\n" + var("a", "f") + "[i _a -> .1.5 `f ]\n",
         "-> &U _k `*f", "&U _a", 0x402000, 0x3FC000},
        {"a byte pointer to a constant and a variable", "uc",
         "[v _k `Duc -> 2 `ux E ]\n[i _k :U 0 -> 11 `uc -> 22 `uc .. ]\n" + var("a", "uc", 9), "-> + &U _k -> 1 `ux `*uc",
         "&U _a", 22, 9},
        {"a byte pointer to variables in two banks", "uc", var("a", "uc", 5) + "[v _b `Zuc 1 E ]\n[i _b -> 6 `uc ]\n",
         "&U _a", "&U _b", 5, 6},
    };
    for (const Kind &kind : kinds)
        for (const Case &c : cases) {
            const std::string device = kind.device, t = c.type;
            // (10x20 has one bank and no room for the float helpers' blocks)
            if (device == "10x20" && t == "f")
                continue;
            Program p;
            p.device = device;
            p.cg = kind.cg;
            p.cg.insert(p.cg.end(), {"-B_r", "-B_s"});
            p.what = std::string(c.what) + " returned on " + device + (kind.cg.empty() ? "" : ", " + kind.cg[0]);
            p.decls = c.decls + "[v _g `*" + t + " 1 E ]\n[v _h `*" + t + " 1 E ]\n" + var("r", t) + var("s", t);
            p.functions = "[v _f `(*" + t + " 1 E0 ]\n{\n[e ) _g ]\n[e :U 1 ]\n}\n";
            p.stmts = {"= _g " + c.first, "= _h ( _f ..", "= _r *U _h", "= _g " + c.second, "= _h ( _f ..",
                       "= _s *U _h"};
            p.expect = {{"r", c.r}, {"s", c.s}};
            run_program(p);
        }
}

// Addresses stored into elements of an array of pointers that reach a
// constant as well as data: at a constant and at a computed index, a
// variable's address, a constant's and a pointer of one byte widened (a null
// one stays null), each read back through the element.
TEST(ExecMem, AddressesStoredIntoArraysOfMixedPointers)
{
    struct Kind {
        const char *device;
        std::vector<std::string> cg;
    } kinds[] = {{"10x20", {}}, {"12x50", {}}, {"12x60", {}}, {"16x100", {}},
                 {"16x200", {"--stack=compiled"}}, {"16x200", {"--stack=reentrant"}}, {"16x300", {"--stack=hybrid"}}};
    const std::string at1 = "*U + &U _pp -> 2 `ui", ati = "*U + &U _pp * -> _i `ux -> 2 `ux",
                      k1 = "-> + &U _k -> 1 `ux `*uc";
    for (const Kind &kind : kinds) {
        Program p;
        p.device = kind.device;
        p.cg = kind.cg;
        p.cg.insert(p.cg.end(), {"-B_r", "-B_s", "-B_t", "-B_u", "-B_v"});
        p.what = std::string("addresses stored into mixed pointer elements on ") + kind.device +
                 (kind.cg.empty() ? "" : ", " + kind.cg[0]);
        p.decls = "[v _k `Duc -> 2 `ux E ]\n[i _k :U 0 -> 11 `uc -> 22 `uc .. ]\n" + var("a", "uc", 9) +
                  "[v _pp `*uc -> 2 `ux E ]\n[v _q `*uc 1 E ]\n[v _z `*uc 1 E ]\n" + var("i", "uc", 1) + var("r", "uc") +
                  var("s", "uc") + var("t", "uc") + var("u", "uc") + var("v", "uc");
        p.stmts = {"= *U &U _pp " + k1, "= " + at1 + " &U _a", "= _r *U *U &U _pp", "= _s *U " + at1,
                   "= " + ati + " " + k1, "= _t *U " + ati, "= _q &U _a", "= " + ati + " _q",
                   "= _u *U " + ati, "= " + ati + " _z", "= _v != " + ati + " -> -> 0 `i `*uc"};
        p.expect = {{"r", 22}, {"s", 9}, {"t", 22}, {"u", 9}, {"v", 0}};
        run_program(p);
    }
}

// A structure wider than four bytes copied whole from program memory into
// a variable (one in another bank as well), the constant named by itself
// and as an element at a constant offset (a copy from its address in data
// memory read other bytes).
TEST(ExecMem, StructuresCopiedFromProgramMemory)
{
    struct Kind {
        const char *device;
        std::vector<std::string> cg;
    } kinds[] = {{"10x20", {}},
                 {"12x50", {}},
                 {"12x60", {}},
                 {"16x100", {}},
                 {"16x200", {"--stack=compiled"}},
                 {"16x200", {"--stack=hybrid"}},
                 {"16x300", {"--stack=reentrant"}}};
    for (const Kind &kind : kinds) {
        Program p;
        p.device = kind.device;
        p.cg = kind.cg;
        p.cg.insert(p.cg.end(), {"-B_s", "-B_t"});
        p.what = std::string("structures copied from program memory on ") + kind.device +
                 (kind.cg.empty() ? "" : ", " + kind.cg[0]);
        p.decls = "[s S1 `ul 1 `ui 1 ]\n[n S1 s1 _x _y ]\n[v _k `DS1 -> 2 `ux E ]\n"
                  "[i _k :U 0 :U .. -> 100000 `ul -> 7 `ui .. :U .. -> 5 `ul -> 300 `ui .. .. ]\n"
                  "[v _s `S1 1 E ]\n[v _t `" + std::string(p.device == "10x20" ? "" : "Z") + "S1 1 E ]\n";
        p.stmts = {"= _s *U &U _k", "= _t *U + &U _k -> 6 `ux"};
        p.bytes = {{"s", {0xA0, 0x86, 1, 0, 7, 0}}, {"t", {5, 0, 0, 0, 44, 1}}};
        run_program(p);
    }
}

// On the baselines, constants too many for the string table's block of
// one-byte pointers: a whole structure is read through the table's head by
// its code address (a table of 240 bytes and another besides). The
// destination lies in another bank as well where there is one.
TEST(ExecMem, StructuresCopiedFromProgramMemoryBeyondTheStringBlock)
{
    auto element = [](int first) {
        std::string e = ":U .. :U .. ";
        for (int i = 0; i < 6; i++)
            e += "-> " + std::to_string((first + i) % 256) + " `uc ";
        return e + ".. ..";
    };
    for (const char *device : {"10x20", "12x50", "12x60"}) {
        Program p;
        p.device = device;
        const bool banks = p.device != "10x20";
        // (the plain baseline's block is of 32 bytes; the others' of 256)
        const int n = banks ? 40 : 11;
        std::string table;
        for (int j = 0; j < n; j++)
            table += " " + element(10 * j + 1);
        p.cg = {"-B_r1", "-B_r2"};
        p.what = std::string("structures beyond the string block on ") + device;
        p.decls = "[s S1 `uc -> 6 `ux ]\n[n S1 s1 _a ]\n[v _ka `DS1 -> " + std::to_string(n) + " `ux E ]\n[i _ka :U 0" + table +
                  " .. ]\n[v _kb `DS1 -> 1 `ux E ]\n[i _kb :U 0 " + element(3) + " .. ]\n"
                  "[v _r1 `S1 1 E ]\n[v _r2 `S1 1 E ]\n";
        p.stmts = {"= _r1 *U + &U _ka -> 60 `ux", "= _r2 *U &U _ka"};
        p.bytes = {{"r1", {101, 102, 103, 104, 105, 106}}, {"r2", {1, 2, 3, 4, 5, 6}}};
        // (the 16 bytes of the plain baseline hold two such variables)
        if (banks) {
            p.cg.push_back("-B_r3");
            p.decls += "[v _r3 `ZS1 1 E ]\n";
            p.stmts.push_back("= _r3 _kb");
            p.bytes.push_back({"r3", {3, 4, 5, 6, 7, 8}});
        }
        run_program(p);
    }
}

}    // namespace
