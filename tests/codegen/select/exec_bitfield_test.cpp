// Bit-fields of a two-byte type (unsigned int, int) and of an eight-byte one
// (long long), whose unit is the one byte the layout gives them, compiled by cgzim for each kind of core and
// stack model and run on the simulator: reads (a signed field extended),
// stores, compound assignments, a postfix step whose old value is used, a
// field as a condition, through variables, through pointers of one byte and
// through a pointer that may reach program memory as well. The structure's
// last member guards its end: no store reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codegen/select/exec_program.h"

namespace {

using namespace execprog;

// a ui:3 and b i:5 in byte 0, c i:4 and d ui:4 in byte 1, e ui:8 in byte 2,
// then g, an unsigned char: 5, -3, 7, 9, 200, 85 (ED 97 C8 55); or the same
// of long long fields, which lie in the same bytes.
struct Units {
    std::string u, s;   // the unsigned and the signed type of the fields
};
const Units units[] = {{"ui", "i"}, {"uo", "o"}};

std::string structure(const Units &t)
{
    return "[s S2 :3 `" + t.u + " 1 :5 `" + t.s + " 1 :4 `" + t.s + " 1 :4 `" + t.u + " 1 :8 `" + t.u +
           " 1 `uc 1 ]\n[n S2 s2 _a _b _c _d _e _g ]\n";
}
std::string init(const Units &t)
{
    return ":U 0 -> 5 `" + t.u + " -> -3 `" + t.s + " -> 7 `" + t.s + " -> 9 `" + t.u + " -> 200 `" + t.u +
           " -> 85 `uc ..";
}

struct Target {
    const char *device;
    const char *model;   // none: the device's only model
};
const Target targets[] = {{"10x20", nullptr},        {"12x50", nullptr},        {"16x100", nullptr},
                          {"16x200", "compiled"},    {"16x200", "hybrid"},      {"16x200", "reentrant"}};

void run_on(Program p, const Target &t)
{
    // (The one bank of 10x20 cannot hold the helper's block that an
    // eight-byte product or quotient passes its operands in.)
    if (std::string(t.device) == "10x20" && p.decls.find("`uo") != std::string::npos)
        return;
    p.device = t.device;
    p.what += std::string(" on ") + t.device + (t.model ? std::string(", ") + t.model : std::string());
    if (t.model)
        p.cg.push_back(std::string("--stack=") + t.model);
    // (Under the reentrant model a global that the program never reads is
    // not kept: only the structure is looked at there.)
    if (t.model && std::string(t.model) == "reentrant")
        p.expect.clear();
    run_program(p);
}

Program common(const std::string &what, const Units &u)
{
    Program p;
    p.what = what + " (" + u.u + ", " + u.s + ")";
    p.decls = structure(u) + "[v _s `S2 1 E ]\n[i _s " + init(u) + " ]\n" + var("b", u.u, 300);
    return p;
}

// Through a pointer: a sum wrapping at the field's width, a signed quotient,
// a postfix step whose old value is kept, a constant or-ed in.
TEST(ExecBitField, ThroughPointers)
{
    for (const Units &u : units) {
        for (const Target &t : targets) {
            // (eight-byte fields: more code than a page of 12x50 holds)
            if (u.u == "uo" && std::string(t.device) == "12x50")
                continue;
            Program p = common("bit-fields through a pointer", u);
            p.decls += "[v _q `*S2 1 E ]\n" + var("v", u.s);
            p.stmts = {"= _q &U _s", "=+ . *U _q 4 _b", "=/ . *U _q 2 " + k(-2, u.s), "= _v ++ . *U _q 1 " + k(1, u.s),
                       "=| . *U _q 0 " + k(2, u.u)};
            // e 500 -> 244; c 7 / -2 = -3; b -3 -> -2 (v keeps -3); a 5 | 2 = 7
            p.bytes = {{"s", {0xF7, 0x9D, 0xF4, 0x55}}};
            p.expect = {{"v", uint64_t(int64_t(-3))}};
            run_on(p, t);
        }
    }
}

// Of a variable: the value of a store used (the field's bits of it), a field
// as a condition, a signed remainder by a divisor wider than a byte, a shift.
TEST(ExecBitField, OfVariables)
{
    for (const Units &u : units) {
        for (const Target &t : targets) {
            Program p = common("bit-fields of a variable", u);
            p.decls += var("r", u.u);
            p.stmts = {"= _r = . _s 3 _b", "$ ! != . _s 0 " + k(0, u.u) + " 2", "=+ _r " + k(1, u.u), ":U 2",
                       "=% . _s 1 _b", "=>> . _s 4 " + k(2, u.u)};
            // d = 300 & 15 = 12 (r 12, then 13 as a is not 0); b -3 % 300 = -3; e 200 >> 2 = 50
            p.bytes = {{"s", {0xED, 0xC7, 0x32, 0x55}}};
            p.expect = {{"r", 13}};
            run_on(p, t);
        }
    }
}

// Through a pointer of two bytes that reaches a constant first (the stores
// do nothing, the read gives the constant's field), then the variable.
TEST(ExecBitField, ThroughPointersToBothMemories)
{
    for (const Units &u : units) {
        for (const Target &t : targets) {
            // (eight-byte fields: more code than a page of 12x50 holds)
            if (u.u == "uo" && std::string(t.device) == "12x50")
                continue;
            Program p = common("bit-fields through a pointer to either memory", u);
            p.decls += "[v _k `DS2 1 E ]\n[i _k " + init(u) + " ]\n[v _m `*S2 1 E ]\n" + var("v", u.s);
            p.stmts = {"= _m -> &U _k `*S2", "= . *U _m 0 " + k(2, u.u), "=- . *U _m 4 _b", "= _v . *U _m 1",
                       "= _m &U _s",         "=| . *U _m 0 " + k(2, u.u), "=* . *U _m 2 _b"};
            // a 5 | 2 = 7; c 7 * 300 = 2100, 4 in four bits
            p.bytes = {{"s", {0xEF, 0x94, 0xC8, 0x55}}};
            p.expect = {{"v", uint64_t(int64_t(-3))}};
            run_on(p, t);
        }
    }
}

// Through a pointer parameter of a reentrant function.
TEST(ExecBitField, InReentrantFunctions)
{
    for (const Units &u : units) {
        for (const char *model : {"hybrid", "reentrant"}) {
            Program p = common("bit-fields in a reentrant function", u);
            p.functions = "[v _f `R(v 1 E2`*S2`" + u.u + " ]\n{\n[v _x `*S2 1 P0 ]\n[v _y `" + u.u + " 1 P1 ]\n"
                          "[e =+ . *U _x 4 _y ]\n[e = . *U _x 0 _y ]\n}\n";
            p.stmts = {"( _f , &U _s _b"};
            // e 200 + 300 = 244 in eight bits; a = 300 & 7 = 4
            p.bytes = {{"s", {0xEC, 0x97, 0xF4, 0x55}}};
            run_on(p, {"16x200", model});
        }
    }
}

// The old value of a postfix step through a pointer, kept while the step
// is made: of a bit-field, and of a float (both once took the new value).
TEST(ExecBitField, PostfixStepsKeepTheOldValue)
{
    Program p;
    p.what = "postfix steps through pointers";
    p.decls = structure(units[0]) + "[v _s `S2 1 E ]\n[i _s " + init(units[0]) + " ]\n[v _q `*S2 1 E ]\n" +
              var("r", "ui") + "[v _x `f 1 E ]\n[i _x -> .5.0 `f ]\n[v _y `f 1 E ]\n[v _p `*f 1 E ]\n";
    p.stmts = {"= _q &U _s", "= _r -- . *U _q 4 " + k(1, "ui"), "= _p &U _x", "= _y ++ *U _p -> .1.0 `f"};
    // e 200 -> 199, r 200; x 5.0 -> 6.0, y 5.0 (3-byte floats)
    p.bytes = {{"s", {0xED, 0x97, 0xC7, 0x55}}, {"x", {0x00, 0xC0, 0x40}}, {"y", {0x00, 0xA0, 0x40}}};
    p.expect = {{"r", 200}};
    run_program(p);
}

}    // namespace
