// The wide data forms of the mid-range rules proved by execution: eight-byte
// integers (with 64-bit long long enabled), copies of whole structures and
// signed bit-fields; with them constant tables in program memory and
// operands outside bank 0. Each case is a small intermediate-code program that
// cgzim compiles as the driver asks (start-up copy and clear included, so
// initial values of every width go through the data rules) and the simulator
// runs; the globals it leaves are compared with values computed by C's rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/codegen/select/exec_program.h"

namespace {

using namespace execprog;

// Binary operators at eight bytes, signed ("o") and unsigned ("uo"), with the
// right operand in memory and as a constant, and the constant on the left.
struct BinCase {
    const char *t;
    int64_t a, b;
    const char *op;
    uint64_t r;
};
const BinCase binary_cases[] = {
    {"uo", -1, 1, "+", 0},
    {"o", 0x00FFFFFFFFFFFFFF, 1, "+", 0x0100000000000000},
    {"o", -5000000000, 3000000001, "+", uint64_t(-1999999999)},
    {"uo", 0, 1, "-", ~0ull},
    {"o", 0x0100000000000000, 1, "-", 0x00FFFFFFFFFFFFFF},
    {"uo", 0x0123456789ABCDEF, 0x00FF00FF00FF00FF, "&", 0x0023006700AB00EF},
    {"o", 0x0123456789ABCDEF, -0x100000000, "|", 0xFFFFFFFF89ABCDEF},
    {"uo", 0x0123456789ABCDEF, -1, "^", 0xFEDCBA9876543210},
    {"uo", 0x00000001FFFFFFFF, 0x100000001, "*", 0x00000000FFFFFFFF},
    {"o", -3000000000, 7, "*", uint64_t(-21000000000)},
    {"o", 123456789, -987654321, "*", uint64_t(-121932631112635269)},
    {"uo", -1, 10, "/", 1844674407370955161},
    {"uo", -1, 10, "%", 5},
    {"o", -1000000000000, 7, "/", uint64_t(-142857142857)},
    {"o", -1000000000000, 7, "%", uint64_t(-1)},
    {"o", 1000000000000, -300000, "/", uint64_t(-3333333)},
    {"o", 1000000000000, -300000, "%", 100000},
    {"o", INT64_MIN, 1, "/", uint64_t(INT64_MIN)},
    {"uo", 5, -1, "/", 0},
};

TEST(ExecWide, LongLongBinaryOperators)
{
    std::vector<Program> rows;
    int i = 0;
    for (const BinCase &c : binary_cases) {
        const std::string n = std::to_string(i++), t = c.t;
        Program row;
        row.what = t + " " + std::to_string(c.a) + " " + c.op + " " + std::to_string(c.b);
        row.decls = var("a" + n, t, c.a) + var("b" + n, t, c.b) + var("r" + n, t) + var("s" + n, t) + var("q" + n, t);
        row.stmts = {"= _r" + n + " " + c.op + " _a" + n + " _b" + n,
                     "= _s" + n + " " + c.op + " _a" + n + " " + k(c.b, t),
                     "= _q" + n + " " + c.op + " " + k(c.a, t) + " _b" + n};
        row.expect = {{"r" + n, c.r}, {"s" + n, c.r}, {"q" + n, c.r}};
        rows.push_back(row);
    }
    run_rows(rows, 1);
}

// Negation, complement, shifts by a constant and by a variable count, and
// the bitwise compound assignments in place.
TEST(ExecWide, LongLongUnaryShiftsAndCompound)
{
    struct Un {
        const char *t, *op;
        int64_t a;
        uint64_t r;
    } unary[] = {
        {"o", "-U", 1, ~0ull},
        {"o", "-U", 0x0000000100000000, 0xFFFFFFFF00000000},
        {"uo", "~", 0x0F0F0F0F0F0F0F0F, 0xF0F0F0F0F0F0F0F0},
        {"o", "-U", INT64_MIN, uint64_t(INT64_MIN)},
    };
    std::vector<Program> rows;
    int i = 0;
    for (const Un &c : unary) {
        const std::string n = std::to_string(i++), t = c.t;
        rows.push_back({var("a" + n, t, c.a) + var("r" + n, t), {"= _r" + n + " " + c.op + " _a" + n},
                        {{"r" + n, c.r}}, std::string(c.op) + " " + std::to_string(c.a)});
    }
    struct Sh {
        const char *t, *op;
        int64_t a;
        int by;
        uint64_t r;
    } shifts[] = {
        {"uo", "<<", 1, 63, 0x8000000000000000},
        {"uo", ">>", INT64_MIN, 63, 1},
        {"o", ">>", INT64_MIN, 63, ~0ull},
        {"o", ">>", -0x10000000000, 36, uint64_t(-16)},
        {"o", "<<", 0x00ABCDEF, 40, 0xABCDEF0000000000},
        {"uo", ">>", 0x0123456789ABCDEF, 0, 0x0123456789ABCDEF},
    };
    for (const Sh &c : shifts) {
        const std::string n = std::to_string(i++), t = c.t;
        rows.push_back({var("a" + n, t, c.a) + var("c" + n, "uc", c.by) + var("r" + n, t) + var("s" + n, t),
                        {"= _r" + n + " " + c.op + " _a" + n + " " + k(c.by, "uc"),
                         "= _s" + n + " " + c.op + " _a" + n + " _c" + n},
                        {{"r" + n, c.r}, {"s" + n, c.r}},
                        std::string(c.t) + " " + std::to_string(c.a) + c.op + std::to_string(c.by)});
    }
    rows.push_back({var("x", "uo", 0x0123456789ABCDEF) + var("y", "uo", 0x00FF00FF00FF00FF) + var("z", "o", -2),
                    {"=& _x _y", "=| _z " + k(0x0101010101010101, "o"), "=^ _y " + k(-1, "uo")},
                    {{"x", 0x0023006700AB00EF}, {"z", ~0ull}, {"y", 0xFF00FF00FF00FF00}},
                    "bitwise compound assignments"});
    run_rows(rows, 2);
}

// Compound assignments and increments in place, by a variable and by a
// constant, with carries and borrows through every byte.
TEST(ExecWide, LongLongCompoundAssignments)
{
    struct Case {
        const char *t, *op;
        int64_t a, b;
        uint64_t r;
    } cases[] = {
        {"uo", "=+", 0x00FFFFFFFFFFFFFF, 1, 0x0100000000000000},
        {"o", "=+", -1, -1, uint64_t(-2)},
        {"uo", "=-", 0x0100000000000000, 1, 0x00FFFFFFFFFFFFFF},
        {"o", "=-", 5, 0x00000000FFFFFFFF, uint64_t(5 - 0xFFFFFFFFll)},
        {"uo", "=-", INT64_MIN, INT64_MIN + 1, ~0ull},
        {"o", "++", 0x00000000FFFFFFFF, 1, 0x0000000100000000},
        {"uo", "--", 0, 1, ~0ull},
        {"o", "=<<", 0x00ABCDEF, 36, 0x0ABCDEF000000000},
        {"o", "=>>", INT64_MIN + 1, 62, uint64_t(-2)},
        {"uo", "=>>", INT64_MIN + 1, 62, 2},
        {"o", "=*", -3000000000, 7, uint64_t(-21000000000)},
        {"uo", "=/", -1, 10, 1844674407370955161},
        {"o", "=%", -1000000000000, 7, uint64_t(-1)},
    };
    std::vector<Program> rows;
    int i = 0;
    for (const Case &c : cases) {
        const std::string n = std::to_string(i++), t = c.t, o = c.op;
        const bool shift = o == "=<<" || o == "=>>";
        const std::string by = shift ? "uc" : t;
        rows.push_back({var("x" + n, t, c.a) + var("y" + n, t, c.a) + var("b" + n, by, c.b),
                        {o + " _x" + n + " _b" + n, o + " _y" + n + " " + k(c.b, by)},
                        {{"x" + n, c.r}, {"y" + n, c.r}},
                        t + " " + std::to_string(c.a) + " " + o + " " + std::to_string(c.b)});
    }
    run_rows(rows, 2);
}

// Comparisons as branches (also negated) and as values, on both kinds, with
// operands that differ only in a low byte, only in the sign, or not at all.
TEST(ExecWide, LongLongComparisons)
{
    struct Rel {
        const char *t;
        int64_t a, b;
    } pairs[] = {
        {"o", -1, 0},
        {"o", 0x0100000000000000, 0x00FFFFFFFFFFFFFF},
        {"uo", -1, 1},
        {"uo", 0x0000000100000000, 0x00000000FFFFFFFF},
        {"o", 5, 5},
        {"o", INT64_MIN, INT64_MAX},
        {"uo", int64_t(0x8000000000000001), int64_t(0x8000000000000002)},
    };
    const char *ops[] = {"<", "<=", ">", ">=", "==", "!="};
    std::vector<Program> rows;
    int i = 0, label = 100;
    for (const Rel &p : pairs)
        for (const char *op : ops) {
            const std::string o = op, t = p.t;
            const bool u = t == "uo";
            const uint64_t ua = uint64_t(p.a), ub = uint64_t(p.b);
            const bool lt = u ? ua < ub : p.a < p.b, eq = p.a == p.b;
            const bool holds = o == "<" ? lt : o == "<=" ? lt || eq : o == ">" ? !lt && !eq : o == ">=" ? !lt
                               : o == "==" ? eq : !eq;
            const std::string n = std::to_string(i++), l1 = std::to_string(label++), l2 = std::to_string(label++);
            rows.push_back({var("a" + n, t, p.a) + var("b" + n, t, p.b) + var("r" + n, "uc") + var("s" + n, "uc") +
                                var("v" + n, "o"),
                            {"$ ! " + o + " _a" + n + " _b" + n + " " + l1, "= _r" + n + " " + k(1, "uc"),
                             ":U " + l1, "$ " + o + " _a" + n + " " + k(p.b, t) + " " + l2,
                             "= _s" + n + " " + k(2, "uc"), ":U " + l2,
                             "= _v" + n + " -> " + o + " _a" + n + " _b" + n + " `o"},
                            {{"r" + n, holds ? 1 : 0}, {"s" + n, holds ? 0 : 2}, {"v" + n, holds}},
                            t + " " + std::to_string(p.a) + " " + o + " " + std::to_string(p.b)});
        }
    run_rows(rows, 2);
}

// Conversions between eight bytes and every other width, both ways: a
// narrower value is extended by its own sign, a wider one cut to its low
// bytes.
TEST(ExecWide, LongLongConversions)
{
    struct Src {
        const char *t;
        int64_t v;
        int size;
        bool sign;
    } sources[] = {{"c", -2, 1, true},   {"uc", 254, 1, false},        {"i", -300, 2, true},
                   {"ui", 65236, 2, false}, {"m", -70000, 3, true},     {"um", 16707216, 3, false},
                   {"l", -20000001, 4, true}, {"ul", 4274967295, 4, false}};
    std::vector<Program> rows;
    int i = 0;
    for (const Src &s : sources)
        for (const char *t : {"o", "uo"}) {
            uint64_t v = uint64_t(s.v) & ((1ull << (8 * s.size)) - 1);
            if (s.sign && (v >> (8 * s.size - 1)) & 1)
                v |= ~0ull << (8 * s.size);
            const std::string n = std::to_string(i++);
            rows.push_back({var("a" + n, s.t, s.v) + var("r" + n, t), {"= _r" + n + " -> _a" + n + " `" + t},
                            {{"r" + n, v}}, std::string(s.t) + " to " + t});
        }
    const int64_t big = int64_t(0xFEDCBA9876543210);
    for (const Src &s : sources) {
        const std::string n = std::to_string(i++);
        rows.push_back({var("a" + n, "o", big) + var("r" + n, s.t), {"= _r" + n + " -> _a" + n + " `" + s.t},
                        {{"r" + n, uint64_t(big) & ((1ull << (8 * s.size)) - 1)}},
                        std::string("long long to ") + s.t});
    }
    run_rows(rows, 2);
}

// Through a pointer, as a parameter and as a result, and a choice between
// two values.
TEST(ExecWide, LongLongPointersCallsChoices)
{
    Program p;
    p.what = "pointers, calls, choices";
    p.decls = var("a", "o", 0x1122334455667788) + var("b", "o") + var("c", "uo", -3) + "[v _p `*o 1 E ]\n" +
              var("r", "o") + var("s", "uo") + var("t", "uo") + var("w", "uc", 1) + var("x", "uo") +
              "[v _f `(uo 1 E1`uo ]\n";
    p.stmts = {"= _p &U _a", "= _r *U _p", "= *U _p " + k(-7, "o"), "= _p &U _b", "= *U _p _c",
               "= _s ( _f _c", "= _t ? != _w " + k(0, "uc") + " : _c " + k(9, "uo"),
               "= _x ? == _w " + k(0, "uc") + " : _c " + k(9, "uo")};
    p.expect = {{"r", 0x1122334455667788}, {"a", uint64_t(-7)}, {"b", uint64_t(-3)}, {"s", uint64_t(-6)},
                {"t", uint64_t(-3)}, {"x", 9}};
    // f(v) = v - 3
    const std::string ir_f = "[v _f `(uo 1 E1`uo ]\n\"50\n{\n[v _v `uo 1 P0 ]\n\"51\n[e ) - _v -> 3 `uo ]\n\"52\n[e $U 1 ]\n"
                             "\"53\n[e :U 1 ]\n}\n";
    p.decls += ir_f;
    run_program(p);
}

// Whole structures of 6, 8 and 12 bytes copied between variables, initial
// values and cleared ones, and copied again.
TEST(ExecWide, StructureCopies)
{
    Program p;
    p.what = "structure copies";
    p.decls = "[s S1 `uc 1 `i 1 `l 1 `c 1 ]\n[n S1 s1 _m0 _m1 _m2 _m3 ]\n"
              "[s S2 `i 1 `l 1 ]\n[n S2 s2 _n0 _n1 ]\n"
              "[s S3 `l 1 `l 1 `l 1 ]\n[n S3 s3 _k0 _k1 _k2 ]\n"
              "[v _x `S1 1 E ]\n[i _x :U 0 -> 7 `uc -> -2 `i 100000 -> -3 `c .. ]\n[v _y `S1 1 E ]\n"
              "[v _g `S2 1 E ]\n[i _g :U 0 -> 4660 `i -1 .. ]\n[v _h `S2 1 E ]\n[v _e `S2 1 E ]\n"
              "[v _u `S3 1 E ]\n[i _u :U 0 1 -2 305419896 .. ]\n[v _v `S3 1 E ]\n[v _w `S3 1 E ]\n";
    p.stmts = {"= _y _x", "= _h _g", "= _g _e", "= _v _u", "= _w _v"};
    p.bytes = {{"y", {7, 0xFE, 0xFF, 0xA0, 0x86, 0x01, 0x00, 0xFD}},
               {"h", {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}},
               {"g", {0, 0, 0, 0, 0, 0}},
               {"w", {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}}};
    run_program(p);
}

// Structures of 12 bytes copied through pointers of one byte: into the
// object a pointer names, from it, and between two such objects.
TEST(ExecWide, StructureCopiesThroughPointers)
{
    Program p;
    p.what = "structure copies through pointers";
    p.decls = "[s S3 `l 1 `l 1 `l 1 ]\n[n S3 s3 _k0 _k1 _k2 ]\n"
              "[v _u `S3 1 E ]\n[i _u :U 0 1 -2 305419896 .. ]\n[v _v `S3 1 E ]\n[v _w `S3 1 E ]\n"
              "[v _x `S3 1 E ]\n[v _p `*S3 1 E ]\n[v _q `*S3 1 E ]\n";
    p.stmts = {"= _p &U _v", "= *U _p _u", "= _q &U _w", "= *U _q *U _p", "= _x *U _q"};
    const std::vector<int> u = {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12};
    p.bytes = {{"v", u}, {"w", u}, {"x", u}};
    run_program(p);
}

// Signed bit-fields: read with their sign (the lowest, the highest and a
// middle field of a byte), and stored without touching their neighbours.
TEST(ExecWide, SignedBitFields)
{
    Program p;
    p.what = "signed bit-fields";
    // byte 0: f0 bits 0..2, f1 bits 3..6; byte 1: f2 bits 0..4, f3 bits 5..6
    p.decls = "[s S1 :3 `c 1 :4 `c 1 :5 `c 1 :2 `c 1 ]\n[n S1 s1 _f0 _f1 _f2 _f3 ]\n"
              "[v _b `S1 1 E ]\n[i _b :U 0 -> -3 `c -> 5 `c -> -9 `c -> 1 `c .. ]\n"
              "[v _c `S1 1 E ]\n[i _c :U 0 -> 3 `c -> -8 `c -> 15 `c -> -2 `c .. ]\n" +
              var("m6", "c", -6) + var("m16", "c", -16) + var("r0", "c") + var("r1", "c") + var("r2", "c") +
              var("r3", "c") + var("q0", "c") + var("q1", "c") + var("q2", "c") + var("q3", "c");
    p.stmts = {"= _r0 . _b 0", "= _r1 . _b 1", "= _r2 . _b 2", "= _r3 . _b 3", "= . _c 1 _m6",
               "= . _c 2 _m16", "= _q0 . _c 0", "= _q1 . _c 1", "= _q2 . _c 2", "= _q3 . _c 3"};
    p.expect = {{"r0", 0xFD}, {"r1", 5}, {"r2", 0xF7}, {"r3", 1}, {"q0", 3}, {"q1", 0xFA}, {"q2", 0xF0},
                {"q3", 0xFE}};
    // -6 in bits 3..6 over 3, and -16 in bits 0..4 under -2 in bits 5..6
    p.bytes = {{"c", {0x53, 0x50}}};
    run_program(p);
}

// Compound assignments to bit-fields of both kinds: the result is cut to the
// field, its neighbours keep their bits, and a right shift of a signed field
// keeps the sign.
TEST(ExecWide, BitFieldCompoundAssignments)
{
    Program p;
    p.what = "bit-field compound assignments";
    // byte 0: s bits 0..3 (signed), u bits 4..6; byte 1: t bits 0..4 (signed), v bits 5..7
    p.decls = "[s S1 :4 `c 1 :3 `uc 1 :5 `c 1 :3 `uc 1 ]\n[n S1 s1 _s _u _t _v ]\n"
              "[v _a `S1 1 E ]\n[i _a :U 0 -> 7 `c -> 6 `uc -> -16 `c -> 5 `uc .. ]\n"
              "[v _b `S1 1 E ]\n[i _b :U 0 -> -8 `c -> 1 `uc -> 9 `c -> 7 `uc .. ]\n" +
              var("three", "c", 3) + var("r0", "c") + var("r2", "c") + var("q0", "c") + var("q2", "c");
    p.stmts = {"=+ . _a 0 " + k(2, "c"),  "=+ . _a 1 _three", "=- . _a 2 " + k(1, "c"), "++ . _a 3 " + k(1, "uc"),
               "=>> . _b 0 " + k(2, "uc"), "=<< . _b 1 " + k(2, "uc"), "=^ . _b 2 _three", "-- . _b 3 " + k(1, "uc"),
               "= _r0 . _a 0", "= _r2 . _a 2", "= _q0 . _b 0", "= _q2 . _b 2"};
    // 7+2 wraps to -7 in 4 bits; 6+3 is 1 in 3 bits; -16-1 wraps to 15; 5+1 is 6;
    // -8>>2 is -2; 1<<2 is 4; 9^3 is 10; 7-1 is 6
    p.expect = {{"r0", uint64_t(-7) & 0xFF}, {"r2", 15}, {"q0", uint64_t(-2) & 0xFF}, {"q2", 10}};
    p.bytes = {{"a", {0x19, 0xCF}}, {"b", {0x4E, 0xCA}}};
    run_program(p);
}

// A comparison stored without a conversion into an integer of 2 to 8
// bytes: 1 when it holds, 0 when not, over every byte.
TEST(ExecWide, TruthValuesStoredWide)
{
    struct Case {
        const char *t, *op;
        int64_t a, b;
        bool holds;
    } cases[] = {
        {"i", "!=", -300, 0, true},         {"i", "==", -300, 0, false}, {"ui", "<", 1, 65535, true},
        {"m", "!=", 0, 0, false},           {"um", ">", 0x800000, 1, true}, {"l", "<", -1, 0, true},
        {"ul", ">=", 1, 0x80000000, false}, {"o", "==", 70000, 70000, true},
    };
    std::vector<Program> rows;
    int i = 0;
    for (const Case &c : cases) {
        const std::string n = std::to_string(i++), t = c.t, o = c.op;
        rows.push_back({var("a" + n, t, c.a) + var("b" + n, t, c.b) + var("r" + n, t, -1),
                        {"= _r" + n + " " + o + " _a" + n + " _b" + n},
                        {{"r" + n, c.holds}},
                        t + " " + std::to_string(c.a) + " " + o + " " + std::to_string(c.b)});
    }
    run_rows(rows, 4);
}

// Compound assignments whose operand is computed into a temporary before
// the operation (a truth value of && and ||), and compound assignments to
// members of 1 to 4 bytes that the in-place forms do not cover.
TEST(ExecWide, CompoundAssignmentsRewritten)
{
    Program p;
    p.what = "rewritten compound assignments";
    p.decls = var("g", "l", 100) + var("h", "ul", 1000) + var("u", "um", 5) + var("z", "ul", 0) + var("w", "i", -9) +
              "[s S1 `uc 1 `i 1 `m 1 `l 1 ]\n[n S1 s1 _e0 _e1 _e2 _e3 ]\n[v _s `S1 1 E ]\n"
              "[i _s :U 0 -> 200 `uc -> -1000 `i -> 70000 `m 123456789 .. ]\n";
    const std::string both = "-> && != _h " + k(0, "ul") + " != _w " + k(0, "i") + " `i";
    const std::string either = "-> || != _z " + k(0, "ul") + " != _w " + k(0, "i") + " `i";
    // f's v = 3 reaches the product that reads v in place (a later block)
    p.decls += var("q", "ui") + "[v _f `(ui 1 E0 ]\n\"50\n{\n[v _v `ui 1 A ]\n\"51\n[e = _v " + k(3, "ui") +
               " ]\n\"52\n[e =* _v " + k(52917, "ui") + " ]\n\"53\n[e ) _v ]\n\"54\n[e $U 1 ]\n\"55\n[e :U 1 ]\n}\n";
    p.stmts = {"= _q ( _f ..", "=- _g -> " + both + " `l", "=/ _h -> " + either + " `ul", "=* _u -> " + both + " `um",
               "=/ . _s 0 " + k(7, "uc"), "=* . _s 1 " + k(-3, "i"), "=+ . _s 2 " + k(-70001, "m"),
               "=% . _s 3 " + k(1000, "l"), "=<< . _s 1 " + k(2, "uc")};
    p.expect = {{"q", (3u * 52917u) & 0xFFFF}, {"g", 99}, {"h", 1000}, {"u", 5}};
    // 200/7 = 28; -1000*-3 = 3000, <<2 = 12000; 70000-70001 = -1; 123456789 % 1000 = 789
    p.bytes = {{"s", {28, 0xE0, 0x2E, 0xFF, 0xFF, 0xFF, 0x15, 0x03, 0x00, 0x00}}};
    run_program(p);
}

// Constants in program memory: elements of tables of every width at a
// constant and at a computed index, and constant objects by name.
TEST(ExecWide, ProgramMemoryConstants)
{
    Program p;
    p.what = "program-memory constants";
    p.decls = "[v _tc `Duc -> 4 `ux E ]\n[i _tc :U 0 -> 1 `uc -> 2 `uc -> 250 `uc -> 4 `uc .. ]\n"
              "[v _ti `Ds -> 4 `ux E ]\n[i _ti :U 0 -> -7371 `s -> -28425 `s -> -3 `s -> 7 `s .. ]\n"
              "[v _tm `Dum -> 3 `ux E ]\n[i _tm :U 0 -> 1 `um -> 11259375 `um -> 2 `um .. ]\n"
              "[v _tl `Dl -> 2 `ux E ]\n[i _tl :U 0 -> 5 `l -> -123456789 `l .. ]\n"
              "[v _kw `Dui 1 E ]\n[i _kw -> 4660 `ui ]\n[v _kl `Dl 1 E ]\n[i _kl -> -2 `l ]\n"
              "[v _ts `Dc -> 2 `ux E ]\n[i _ts :U 0 -> -7 `c -> 1 `c .. ]\n" + var("rs", "l") +
              var("i1", "uc", 3) + var("i2", "uc", 1) + var("xc", "uc") + var("xi", "s") + var("xm", "um") +
              var("xl", "l") + var("xs", "i") +
              var("rc", "uc") + var("ri", "s") + var("rm", "um") + var("rl", "l") + var("x", "ul", 0x0F0F) +
              var("rw", "ui") + var("rk", "l");
    p.stmts = {"= _rc *U + &U _tc * -> 2 `ui -> 1 `ui", "= _ri *U + &U _ti * -> 1 `ui -> 2 `ui",
               "= _rm *U + &U _tm * -> 1 `ui -> 3 `ui", "= _rl *U + &U _tl * -> 1 `ui -> 4 `ui",
               "=^ _x -> *U + &U _ti * -> 3 `ui -> 2 `ui `ul", "= _rw _kw", "= _rk _kl",
               "= _rs -> *U + &U _ts -> 0 `ui `l", "= _xc *U + &U _tc _i1",
               "= _xi *U + &U _ti << _i1 -> 1 `uc", "= _xm *U + &U _tm * _i2 -> 3 `uc",
               "= _xl *U + &U _tl << _i2 -> 2 `uc", "= _xs -> *U + &U _ts _i2 `i"};
    p.expect = {{"rc", 250}, {"ri", uint64_t(-28425) & 0xFFFF}, {"rm", 11259375},
                {"rl", uint64_t(-123456789) & 0xFFFFFFFF}, {"x", 0x0F08}, {"rw", 4660}, {"rk", 0xFFFFFFFE},
                {"rs", 0xFFFFFFF9}, {"xc", 4}, {"xi", 7}, {"xm", 11259375},
                {"xl", uint64_t(-123456789) & 0xFFFFFFFF}, {"xs", 1}};
    run_program(p);
}

// Bit-fields as conditions: in a one-byte unit and in a two-byte unit that
// the field crosses, zero and not zero, with the neighbours' bits set.
TEST(ExecWide, BitFieldConditions)
{
    Program p;
    p.what = "bit-field conditions";
    // a: f0 bits 0..2, f1 bits 3..6 of a byte; b: g0 bits 0..5, g1 bits 6..11 of two bytes
    p.decls = "[s S1 :3 `uc 1 :4 `uc 1 ]\n[n S1 s1 _f0 _f1 ]\n[s S2 :6 `ui 1 :6 `ui 1 ]\n[n S2 s2 _g0 _g1 ]\n"
              "[v _a `S1 1 E ]\n[i _a :U 0 -> 0 `uc -> 9 `uc .. ]\n"
              "[v _b `S2 1 E ]\n[v _c `S2 1 E ]\n" +
              var("r0", "uc") + var("r1", "uc") + var("r2", "uc") + var("r3", "uc") + var("r4", "uc");
    // r is set only when the branch (taken when the field is not zero) is not taken
    const std::pair<std::string, std::string> tests[] = {
        {". _a 0", "r0"}, {". _a 1", "r1"}, {". _b 0", "r2"}, {". _b 1", "r3"}, {". _c 1", "r4"}};
    p.stmts = {"= . _b 0 " + k(62, "uc"), "= . _c 1 " + k(32, "uc")};
    int label = 20;
    for (const auto &[field, r] : tests) {
        const std::string l = std::to_string(label++);
        p.stmts.insert(p.stmts.end(), {"$ " + field + " " + l, "= _" + r + " " + k(1, "uc"), ":U " + l});
    }
    p.expect = {{"r0", 1}, {"r1", 0}, {"r2", 0}, {"r3", 1}, {"r4", 0}};
    run_program(p);
}

// Constant objects lie in program memory, one retlw per byte: read by name,
// at a constant offset, at an offset known only at run time, and through a
// pointer, at every width. Reading them as RAM gave the bytes of whatever
// data address their code address named.
TEST(ExecWide, ConstantTablesInProgramMemory)
{
    Program p;
    p.what = "constant tables";
    p.decls = "[v _tb `Duc -> 4 `ux E ]\n[i _tb :U 0 -> 9 `uc -> 3 `uc -> 200 `uc -> 77 `uc .. ]\n"
              "[v _tw `Dui -> 3 `ux E ]\n[i _tw :U 0 -> 4660 `ui -> 65535 `ui -> 22136 `ui .. ]\n"
              "[v _tm `Dum -> 2 `ux E ]\n[i _tm :U 0 -> 1193046 `um -> 15715755 `um .. ]\n"
              "[v _tl `Dul -> 2 `ux E ]\n[i _tl :U 0 -> 305419896 `ul -> 4275878552 `ul .. ]\n"
              "[v _cl `Dl 1 E ]\n[i _cl -> -123456789 `l ]\n[v _p `*Dul 1 E ]\n[v _q `*Duc 1 E ]\n" +
              var("i", "Vuc", 2) + var("j", "Vuc", 1) + var("n1", "uc") + var("n4", "l") + var("k1", "uc") +
              var("k2", "ui") + var("k3", "um") + var("k4", "ul") + var("x1", "uc") + var("x2", "ui") +
              var("x3", "um") + var("x4", "ul") + var("y1", "uc");
    p.stmts = {"= _n1 *U &U _tb",
               "= _n4 _cl",
               "= _k1 *U + &U _tb -> 3 `ui",
               "= _k2 *U + &U _tw -> 2 `ui",
               "= _k3 *U + &U _tm -> 3 `ui",
               "= _k4 *U + &U _tl -> 4 `ui",
               "= _x1 *U + &U _tb -> _i `ui",
               "= _x2 *U + &U _tw * -> _i `ui -> 2 `ui",
               "= _x3 *U + &U _tm * -> _j `ui -> 3 `ui",
               "= _p + &U _tl * -> _j `ui -> 4 `ui",
               "= _x4 *U _p",
               "= _q &U _tb",
               "= _y1 *U + _q -> _j `ui"};
    p.expect = {{"n1", 9},        {"n4", uint32_t(-123456789)}, {"k1", 77},       {"k2", 65535},
                {"k3", 15715755}, {"k4", 4275878552},           {"x1", 200},      {"x2", 22136},
                {"x3", 15715755}, {"x4", 4275878552},           {"y1", 3}};
    run_program(p);
}

// A constant object (or an element at an offset that folds to 0) taken
// straight as an operand of an operator is read through its retlw entries:
// reading it as RAM gave the bytes at whatever data address its code
// address named.
TEST(ExecWide, ConstantObjectsAsOperands)
{
    Program p;
    p.what = "constant objects as operands";
    p.decls = "[v _tb `Duc -> 4 `ux E ]\n[i _tb :U 0 -> 9 `uc -> 3 `uc -> 200 `uc -> 77 `uc .. ]\n"
              "[v _cm `Dum 1 E ]\n[i _cm -> 1193046 `um ]\n[v _cl `Dl 1 E ]\n[i _cl -> -123456789 `l ]\n" +
              var("v1", "uc", 250) + var("v3", "um", 100) + var("v4", "l", 1000) + var("r1", "uc") +
              var("r2", "uc") + var("r3", "um") + var("r4", "l");
    p.stmts = {"= _r1 - *U + &U _tb & -> 5 `ui -> 0 `ui _v1", "= _r2 - _v1 *U + &U _tb & -> 5 `ui -> 0 `ui",
               "= _r3 - _cm _v3", "= _r4 ^ _cl _v4"};
    p.expect = {{"r1", 15}, {"r2", 241}, {"r3", 1192946}, {"r4", uint32_t(-123456789 ^ 1000)}};
    run_program(p);
}

// Small constants stored into variables of bank 1 (absolute here, so that
// the bank is certain): every operand loses its bank bits.
TEST(ExecWide, ConstantStoresIntoBankOne)
{
    Program p;
    p.what = "constant stores into bank 1";
    p.decls = "[v _w `ui 1 E@160 ]\n[v _b `uc 1 E@162 ]\n[v _l `ul 1 E@164 ]\n";
    p.stmts = {"= _w -> 4 `ui", "= _b -> 7 `uc", "= _l -> 9 `ul"};
    p.expect = {{"w", 4}, {"b", 7}, {"l", 9}};
    run_program(p);
}

// A logical operator with one constant operand is its other operand's truth,
// still of the operator's type: (1 && b.f) != g compares two ints.
TEST(ExecWide, LogicalOperatorWithAConstantOperand)
{
    Program p;
    p.what = "logical operator with a constant operand";
    p.decls = "[s S1 `uc 1 :1 `uc 1 ]\n[n S1 s1 _m0 _m1 ]\n[v _b `S1 1 E ]\n[i _b :U 0 -> 5 `uc -> 1 `uc .. ]\n" +
              var("g", "i", 257) + var("one", "i", 1) + var("r0", "uc") + var("r1", "uc") + var("r2", "uc") +
              var("r3", "uc");
    const std::string one = "!= -> 1 `ui -> 0 `ui", zero = "!= -> 0 `ui -> 0 `ui", bit = "!= . _b 1 -> 0 `uc";
    p.stmts = {"= _r0 -> != -> && " + one + " " + bit + " `i _g `uc",
               "= _r1 -> != -> && " + one + " " + bit + " `i _one `uc",
               "= _r2 -> != -> && " + bit + " " + one + " `i _g `uc",
               "= _r3 -> != -> || " + zero + " " + bit + " `i _one `uc"};
    p.expect = {{"r0", 1}, {"r1", 0}, {"r2", 1}, {"r3", 0}};
    run_program(p);
}

// A switch in a function that both main and the interrupt function call: the
// interrupt level's copy has labels of its own, and its jumps reach them.
TEST(ExecWide, SwitchInAFunctionOfTwoLevels)
{
    Program p;
    p.what = "switch at two levels";
    p.decls = "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@11 ]\n" + var("ticks", "Vuc") +
              var("acc", "ui") + var("iacc", "ui");
    // pick(k): 0 -> 11, 1 -> 22, 2 -> 33, 5 -> 55, else 7
    p.functions = "[v _pick `(uc 1 E1`uc ]\n{\n[v _k `uc 1 P0 ]\n"
                  "[e [\\ _k , $ 0 2 , $ 1 3 , $ 2 4 , $ 5 5 6 ]\n"
                  "[e :U 2 ]\n[e ) -> 11 `uc ]\n[e $U 1 ]\n[e :U 3 ]\n[e ) -> 22 `uc ]\n[e $U 1 ]\n"
                  "[e :U 4 ]\n[e ) -> 33 `uc ]\n[e $U 1 ]\n[e :U 5 ]\n[e ) -> 55 `uc ]\n[e $U 1 ]\n"
                  "[e :U 6 ]\n[e ) -> 7 `uc ]\n[e $U 1 ]\n[e :U 1 ]\n}\n"
                  "[v _isr `(v ~T1 1 E0 ]\n{\n[e =& _INTCON -> 253 `uc ]\n[e =+ _iacc -> ( _pick _ticks `ui ]\n"
                  "[e ++ _ticks -> 1 `uc ]\n[e $ != _ticks -> 6 `uc 8 ]\n[e =& _INTCON -> 239 `uc ]\n"
                  "[e :U 8 ]\n[e :U 7 ]\n}\n";
    p.decls += "[v _i `uc 1 E ]\n";
    p.stmts = {"= _INTCON -> 144 `uc", "= _i -> 0 `uc", ":U 10", "=+ _acc -> ( _pick _i `ui", "++ _i -> 1 `uc",
               "$ < _i -> 7 `uc 10", ":U 11", "$ != _ticks -> 6 `uc 11"};
    p.sim = {"--irq-every", "200:INTF"};
    // main: pick(0..6); the interrupt: pick(0..5)
    p.expect = {{"acc", 142}, {"iacc", 135}, {"ticks", 6}};
    run_program(p);
}

// Members of two and more bytes, stored and read by name: each byte at the
// member's offset plus its own, whatever the size of the whole structure.
TEST(ExecWide, WideMembersByName)
{
    Program p;
    p.what = "wide members";
    p.decls = "[s S1 :7 `uc 1 `s 1 :4 `uc 1 :4 `uc 1 ]\n[n S1 s1 _m0 _m1 _m2 _m3 ]\n"
              "[s S2 `uc 1 `l 1 `um 1 ]\n[n S2 s2 _k0 _k1 _k2 ]\n"
              "[v _a `S1 1 E ]\n[i _a :U 0 -> 105 `uc -> 29015 `s -> 6 `uc -> 5 `uc .. ]\n"
              "[v _b `S2 1 E ]\n[i _b :U 0 -> 1 `uc -> 2 `l -> 3 `um .. ]\n" +
              var("w", "s", -2) + var("l", "l", 305419896) + var("rw", "s") + var("rl", "l") + var("rm", "um");
    p.stmts = {"= . _a 1 _w", "= . _b 1 _l", "= . _b 2 -> 11259375 `um", "= _rw . _a 1", "= _rl . _b 1",
               "= _rm . _b 2"};
    p.expect = {{"rw", 0xFFFE}, {"rl", 305419896}, {"rm", 11259375}};
    p.bytes = {{"a", {105, 0xFE, 0xFF, 0x56}}, {"b", {1, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}}};
    run_program(p);
}

// A byte parameter that arrives in W and is only stored to keeps a place of
// its own for those stores, apart from the other parameters.
TEST(ExecWide, ParameterInWOnlyStoredTo)
{
    Program p;
    p.what = "parameter in W only stored to";
    p.decls = var("g", "uc", 64) + var("vg", "Vuc", 5) + var("r", "uc") + var("s", "ui");
    p.functions = "[v _f `(v 1 E2`uc`ui ]\n{\n[v _p `uc 1 P0 ]\n[v _q `ui 1 P1 ]\n[e =| _p _g ]\n"
                  "[e = _s _q ]\n[e :U 1 ]\n}\n";
    p.decls += "[v _m `uc 1 E ]\n";
    p.stmts = {"= _m _vg", "( _f , -> 3 `uc -> 700 `ui", "= _r _m"};
    p.expect = {{"r", 5}, {"s", 700}};
    run_program(p);
}

// A store read back by the next statement's own right side (x = x + 1, the
// form wider increments are rewritten into) is live: the right side is read
// before the store.
TEST(ExecWide, StoreReadByTheNextAssignment)
{
    Program p;
    p.what = "store read by the next assignment";
    p.decls = var("g3", "i", 9) + var("r4", "l");
    p.functions = "[v _h `(v 1 E0 ]\n{\n[v _v `m 1 A ]\n[v _w `l 1 A ]\n[e = _v -> 5 `m ]\n[e ++ _v -> 1 `m ]\n"
                  "[e =^ _g3 -> _v `i ]\n[e = _w -> 70000 `l ]\n[e =+ _w -> 3 `l ]\n[e = _r4 _w ]\n[e :U 1 ]\n}\n";
    p.stmts = {"( _h .."};
    p.expect = {{"g3", 9 ^ 6}, {"r4", 70003}};
    run_program(p);
}

// A call's result widened: a call serves several widths, so a conversion to
// the wider type must extend the narrower result, not take it as wide.
TEST(ExecWide, CallResultWidened)
{
    Program p;
    p.what = "call result widened";
    p.decls = var("w", "ul", -1) + var("v", "uo", -1) + var("src", "ui", 4660) +
              "[v _g `(ui 1 E0 ]\n\"60\n{\n\"61\n[e ) _src ]\n\"62\n[e $U 1 ]\n\"63\n[e :U 1 ]\n}\n";
    p.stmts = {"= _w -> ( _g .. `ul", "= _v -> ( _g .. `uo"};
    p.expect = {{"w", 4660}, {"v", 4660}};
    run_program(p);
}

// Long long expressions whose subexpressions together need more temporary
// bytes than a bank holds: each value is read once, so the bytes of finished
// subexpressions serve the later ones; so do those of a choice's arms.
TEST(ExecWide, TemporariesSharedWithinAStatement)
{
    const int64_t s[12] = {-30000, 12345, -1, 32767, -32768, 77, 4096, -999, 255, -256, 31000, -7};
    std::string decls = var("c", "c", 1) + var("z", "c") + var("r1", "o") + var("r2", "o") + var("r3", "o");
    std::vector<std::string> a;
    for (int i = 0; i < 12; i++) {
        decls += var("s" + std::to_string(i), "s", s[i]);
        a.push_back("-> _s" + std::to_string(i) + " `o");
    }
    const std::string e1 = "+ ^ - + " + a[0] + " " + a[1] + " + " + a[2] + " " + a[3] + " + - " + a[4] + " " +
                           a[5] + " ^ " + a[6] + " " + a[7] + " - | " + a[8] + " " + a[9] + " & " + a[10] + " " + a[11];
    const uint64_t v1 = uint64_t((((s[0] + s[1]) - (s[2] + s[3])) ^ ((s[4] - s[5]) + (s[6] ^ s[7]))) +
                                 ((s[8] | s[9]) - (s[10] & s[11])));
    auto choice = [&](const std::string &cond) {
        return "^ ? != " + cond + " -> 0 `c : + " + a[0] + " " + a[1] + " - " + a[2] + " " + a[3] + " - " + a[4] +
               " + " + a[5] + " " + a[6];
    };
    const int64_t tail = s[4] - (s[5] + s[6]);
    // Products and quotients work on copies made by a chain level: the copy
    // may take the bytes of the operands it no longer needs.
    std::vector<std::string> w;
    for (int i = 0; i < 9; i++)
        w.push_back("-> _s" + std::to_string(i) + " `l");
    const std::string e4 = "+ / * + " + w[0] + " " + w[1] + " - " + w[2] + " " + w[3] + " | ^ " + w[4] + " " + w[5] +
                           " -> 1 `l % * " + w[6] + " " + w[7] + " | " + w[8] + " -> 3 `l";
    const int64_t v4 = ((s[0] + s[1]) * (s[2] - s[3])) / ((s[4] ^ s[5]) | 1) + (s[6] * s[7]) % (s[8] | 3);
    Program p;
    p.what = "temporaries shared within a statement";
    p.decls = decls;
    p.stmts = {"= _r1 " + e1, "= _r2 " + choice("_c"), "= _r3 " + choice("_z")};
    p.expect = {{"r1", v1}, {"r2", uint64_t((s[0] + s[1]) ^ tail)}, {"r3", uint64_t((s[2] - s[3]) ^ tail)}};
    run_program(p);
    p.what = "copies of a chain level in a shared area";
    p.decls = decls + var("r4", "l");
    p.stmts = {"= _r4 " + e4};
    p.expect = {{"r4", uint64_t(v4)}};
    run_program(p);
}

}    // namespace
