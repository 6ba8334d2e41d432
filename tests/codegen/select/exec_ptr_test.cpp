// Compound assignments, increments and decrements whose target is reached
// through a pointer, proved by execution: through pointers of one byte (to
// bank 0 and to bank 3) and of two bytes, at every width and signedness,
// each operator with its right operand in memory and as a constant; members
// of structures, array elements by a computed index and bit-fields, each
// through a pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/codegen/select/exec_program.h"

namespace {

using namespace execprog;

struct Case {
    const char *t;
    int64_t a, b;
    const char *op;
    int64_t r;
};
// Values as C computes them on the target (char 8 bits, int 16, short long
// 24, long 32, long long 64); the carries cross every byte boundary.
const Case cases[] = {
    {"uc", 250, 10, "=+", 4},          {"c", 5, 100, "=-", -95},          {"uc", 0xF0, 0x3C, "=&", 0x30},
    {"uc", 0xF0, 0x0F, "=|", 0xFF},    {"uc", 0xFF, 0x0F, "=^", 0xF0},    {"c", 100, 3, "=*", 44},
    {"c", -7, 2, "=/", -3},            {"uc", 200, 7, "=%", 4},           {"uc", 3, 6, "=<<", 192},
    {"c", -100, 2, "=>>", -25},        {"uc", 255, 1, "++", 0},           {"c", -128, 1, "--", 127},
    {"uc", 10, 7, "++", 17},           {"uc", 10, 7, "--", 3},
    {"ui", 0x12FF, 0x0101, "=+", 0x1400}, {"i", 0, 1, "=-", -1},           {"ui", 0xF0F0, 0x0FF0, "=&", 0x00F0},
    {"i", 0x1234, 0x4321, "=|", 0x5335}, {"ui", 0x1234, 0xFFFF, "=^", 0xEDCB}, {"i", -300, 100, "=*", -30000},
    {"i", -30000, 7, "=/", -4285},     {"ui", 1000, 7, "=%", 6},          {"ui", 0x1234, 4, "=<<", 0x2340},
    {"i", -32768, 3, "=>>", -4096},    {"ui", 0x00FF, 1, "++", 0x0100},   {"i", 0, 1, "--", -1},
    {"ui", 0x01FF, 0x0102, "++", 0x0301}, {"ui", 0x0100, 0x0001, "--", 0x00FF},
    {"um", 0x00FFFF, 0x000001, "=+", 0x010000}, {"m", 0x100000, 1, "=-", 0x0FFFFF},
    {"um", 0xFFFF80, 0x0000FF, "=+", 0x00007F}, {"um", 11259375, 15790320, "=&", 10535136},
    {"m", -8388608, 1, "=|", -8388607}, {"um", 0x123456, 0xFFFFFF, "=^", 0xEDCBA9},
    {"um", 1193046, 16, "=*", 2311520}, {"m", -8388608, 2, "=/", -4194304}, {"um", 16777215, 1000, "=%", 215},
    {"m", 1, 22, "=<<", 4194304},      {"um", 0x800000, 23, "=>>", 1},    {"um", 0x00FFFF, 1, "++", 0x010000},
    {"m", 0, 1, "--", -1},             {"um", 0x01FFFF, 0x010001, "++", 0x030000},
    {"ul", 0x00FFFFFF, 1, "=+", 0x01000000}, {"l", 0, 1, "=-", -1},   {"ul", 0x10000000, 0x0FFFFFFF, "=-", 1},
    {"ul", 0xFFFF0000, 0x00FFFF00, "=&", 0x00FF0000}, {"l", 0x12000034, 0x00560000, "=|", 0x12560034},
    {"l", -1, 0x7FFFFFFF, "=^", INT32_MIN}, {"l", -100000, 20000, "=*", -2000000000},
    {"l", -2147483647, 10, "=/", -214748364}, {"ul", 4000000000, 7, "=%", 3}, {"l", 1, 30, "=<<", 1073741824},
    {"ul", 4294967295, 31, "=>>", 1}, {"l", -1, 1, "++", 0},             {"ul", 16777215, 1, "++", 16777216},
    {"ul", 0x01000000, 1, "--", 0x00FFFFFF}, {"ul", 0x00FFFFFF, 0x00FFFFFF, "--", 0},
    {"uo", -1, 1, "=+", 0},            {"o", 0x0100000000000000, 1, "=-", 0x00FFFFFFFFFFFFFF},
    {"uo", 0x0123456789ABCDEF, 0x00FF00FF00FF00FF, "=&", 0x0023006700AB00EF},
    {"o", 0x0123456789ABCDEF, -0x100000000, "=|", int64_t(0xFFFFFFFF89ABCDEF)},
    {"uo", 0x0123456789ABCDEF, -1, "=^", int64_t(0xFEDCBA9876543210)}, {"o", -3, 5000000000, "=*", -15000000000},
    {"o", -5000000000, 7, "=/", -714285714}, {"uo", 10000000000, 7, "=%", 4}, {"uo", 1, 63, "=<<", INT64_MIN},
    {"o", INT64_MIN, 62, "=>>", -2},   {"uo", 0x00000000FFFFFFFF, 1, "++", 0x0000000100000000},
    {"o", 0, 1, "--", -1},
};

// The right operand as a constant of the target's type, where the operator
// takes one (the shifts count in a byte).
std::string konst(const Case &c)
{
    const std::string op = c.op;
    return k(c.b, op == "=<<" || op == "=>>" ? "uc" : c.t);
}

std::string right_var(const Case &c, const std::string &name)
{
    const std::string op = c.op;
    return var(name, op == "=<<" || op == "=>>" ? "uc" : c.t, c.b);
}

// The operators through a one-byte pointer to bank 0, with the right operand
// in memory and as a constant.
TEST(ExecPtr, ThroughBytePointers)
{
    std::vector<Program> rows;
    int i = 0;
    for (const Case &c : cases) {
        const std::string n = std::to_string(i++), t = c.t;
        rows.push_back({var("a" + n, t, c.a) + var("c" + n, t, c.a) + right_var(c, "b" + n) +
                            "[v _p" + n + " `*" + t + " 1 E ]\n",
                        {"= _p" + n + " &U _a" + n, std::string(c.op) + " *U _p" + n + " _b" + n,
                         "= _p" + n + " &U _c" + n, std::string(c.op) + " *U _p" + n + " " + konst(c)},
                        {{"a" + n, uint64_t(c.r)}, {"c" + n, uint64_t(c.r)}},
                        std::string(c.t) + " " + c.op});
    }
    run_rows(rows, 3);   // in banks 0 and 1, which one-byte pointers reach
}

// The same through pointers to bank 3, whose bank pair the index register's
// bank bit selects (and clears again afterwards).
TEST(ExecPtr, ThroughPointersToBank3)
{
    std::vector<Program> rows;
    int i = 0;
    for (const Case &c : cases) {
        const std::string n = std::to_string(i++), t = c.t;
        rows.push_back({var("a" + n, "Z" + t, c.a) + var("c" + n, "Z" + t, c.a) + right_var(c, "b" + n) +
                            "[v _p" + n + " `*Z" + t + " 1 E ]\n",
                        {"= _p" + n + " &U _a" + n, std::string(c.op) + " *U _p" + n + " _b" + n,
                         "= _p" + n + " &U _c" + n, std::string(c.op) + " *U _p" + n + " " + konst(c)},
                        {{"a" + n, uint64_t(c.r)}, {"c" + n, uint64_t(c.r)}},
                        std::string(c.t) + " " + c.op + " (bank 3)"});
    }
    run_rows(rows, 4);   // bank 3 holds 80 bytes
}

// The same through pointers of two bytes: one pointer names a variable of
// bank 3 and one of bank 0, so it carries the bank pair in its high byte.
TEST(ExecPtr, ThroughTwoBytePointers)
{
    std::vector<Program> rows;
    int i = 0;
    for (const Case &c : cases) {
        const std::string n = std::to_string(i++), t = c.t;
        rows.push_back({var("a" + n, "Z" + t, c.a) + var("c" + n, t, c.a) + right_var(c, "b" + n) +
                            "[v _p" + n + " `*" + t + " 1 E ]\n",
                        {"= _p" + n + " &U _a" + n, std::string(c.op) + " *U _p" + n + " _b" + n,
                         "= _p" + n + " &U _c" + n, std::string(c.op) + " *U _p" + n + " " + konst(c)},
                        {{"a" + n, uint64_t(c.r)}, {"c" + n, uint64_t(c.r)}},
                        std::string(c.t) + " " + c.op + " (two-byte pointer)"});
    }
    run_rows(rows, 3);
}

// Members of a structure reached through a pointer, array elements by a
// computed index, and bit-fields through a pointer: stored into and changed
// by every kind of operator, their neighbours kept.
TEST(ExecPtr, MembersElementsAndBitFields)
{
    Program p;
    p.what = "members, elements and bit-fields through pointers";
    // s: m0 int, m1 unsigned char, then one byte of f2 (bits 0..2, unsigned)
    // and f3 (bits 3..6, signed)
    p.decls = "[s S1 `i 1 `uc 1 :3 `uc 1 :4 `c 1 ]\n[n S1 s1 _m0 _m1 _f2 _f3 ]\n"
              "[v _s `S1 1 E ]\n[i _s :U 0 -> 1000 `i -> 9 `uc -> 5 `uc -> 3 `c .. ]\n"
              "[v _t `S1 1 E ]\n[i _t :U 0 -> -1 `i -> 200 `uc -> 7 `uc -> -8 `c .. ]\n"
              "[v _arr `ui -> 4 `ux E ]\n[i _arr :U 0 -> 9 `ui -> 10 `ui -> 11 `ui -> 65535 `ui .. ]\n"
              "[v _q `*S1 1 E ]\n" +
              var("i", "uc", 2) + var("b", "uc", 7) + var("w", "ui", 300) + var("three", "c", 3);
    const std::string elem = "*U + &U _arr * -> _i `ui -> 2 `ui";
    const std::string next = "*U + &U _arr * -> + _i -> 1 `uc `ui -> 2 `ui";
    p.stmts = {"= _q &U _s",        "=+ . *U _q 0 _w",          "=* . *U _q 1 _b",
               "=+ . *U _q 2 _b",   "=- . *U _q 3 " + k(1, "c"), "=* " + elem + " _w",
               "++ " + elem + " " + k(1, "ui"), "++ " + next + " " + k(1, "ui"),
               "= _q &U _t",        "-- . *U _q 0 " + k(1, "i"),
               // a right operand whose code needs W and a temporary of its own
               "=<< . *U _q 0 -> && != _b " + k(0, "uc") + " != _w " + k(0, "ui") + " `uc", "=>> . *U _q 1 " + k(3, "uc"),
               "=% . *U _q 2 _three", "=>> . *U _q 3 " + k(1, "uc"), "= . *U _q 2 " + k(6, "uc"),
               "=^ . *U _q 3 _three"};
    // s: 1000+300; 9*7; (5+7)&7 = 4; 3-1 = 2.  arr[2] = 11*300+1; arr[3] wraps to 0.
    // t: (-1-1) << (b && w); 200>>3 = 25; 7%3 = 1, then 6; -8>>1 = -4, ^3 = -1 (4 bits: 15)
    p.bytes = {{"s", {0x14, 0x05, 63, 4 | (2 << 3)}},
               {"arr", {9, 0, 10, 0, 0xE5, 0x0C, 0, 0}},
               {"t", {0xFC, 0xFF, 25, 6 | (15 << 3)}}};
    run_program(p);
}

// Elements and members at a constant offset are named directly; a value of
// several bytes there is stored and read byte by byte at the element's own
// offset, whatever the size of the whole array or structure.
TEST(ExecPtr, ElementsAndMembersAtConstantOffsets)
{
    Program p;
    p.what = "elements and members at constant offsets";
    p.decls = "[s S2 `i 1 `l 1 ]\n[n S2 s2 _k0 _k1 ]\n[v _s `S2 1 E ]\n[v _arr `us -> 4 `ux E ]\n" +
              var("w", "ui", 0x1234) + var("v", "ul", 0x89ABCDEF) + var("r", "ui") + var("x", "ul");
    p.stmts = {"= *U + &U _arr * -> 3 `ui -> 2 `ui _w", "= *U + &U _arr * -> 1 `ui -> 2 `ui -> -2 `us",
               "= . _s 1 _v", "= . _s 0 _w", "= _r *U + &U _arr * -> 3 `ui -> 2 `ui", "= _x . _s 1",
               "=+ . _s 0 _w"};
    p.bytes = {{"arr", {0, 0, 0xFE, 0xFF, 0, 0, 0x34, 0x12}}, {"s", {0x68, 0x24, 0xEF, 0xCD, 0xAB, 0x89}}};
    p.expect = {{"r", 0x1234}, {"x", 0x89ABCDEF}};
    run_program(p);
}

}    // namespace
