// Compound assignments and steps whose target is reached through a pointer
// whose reading has an effect: a call that returns the pointer ("*f() += b"),
// a pointer stepped after or before it is read ("*g++ *= b", "*(g -= 2) ^= b")
// and an element number stepped in the address ("(*pp[i++])++"). The pointer
// must be read once: the call counts its calls, and a pointer stepped twice
// would leave the later statements on another object. Every width and both
// float sizes, pointers that reach data only and pointers that reach a
// constant as well (whose stores do nothing), the value of a step used, on
// each kind of core and under each stack model.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/codegen/select/exec_program.h"
#include "tests/tools/rtlib/rtlib.h"

using execprog::Program;
using execprog::run_program;

namespace {

struct Type {
    const char *name;    // intermediate-code type
    int size;
    bool sign, flt;
};

const Type TYPES[] = {
    {"uc", 1, false, false}, {"ui", 2, false, false}, {"i", 2, true, false}, {"m", 3, true, false},
    {"ul", 4, false, false}, {"l", 4, true, false},  {"uo", 8, false, false}, {"o", 8, true, false},
    {"f", 3, true, true},    {"f", 4, true, true},
};

// An integer value in a type's width, sign-extended for a signed type.
int64_t wrap(const Type &t, int64_t v)
{
    if (t.size == 8)
        return v;
    const int bits = 8 * t.size;
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    uint64_t u = uint64_t(v) & mask;
    if (t.sign && (u >> (bits - 1)))
        u |= ~mask;
    return int64_t(u);
}

struct Step {
    const char *op;      // "=+" ... or "++"/"--" (a step of one)
    int64_t b;           // the right operand (floats: in sixteenths)
    int used;            // 0: a statement; 1: the old value used; 2: the new value used
};

// Integers: each operator once, the values chosen so that every byte moves.
const Step INT_STEPS[] = {
    {"=+", 1000003, 0}, {"=*", 7, 0}, {"=-", 77777, 0}, {"=^", 0x5A5A5A5A, 0}, {"++", 1, 0},
    {"=/", 3, 0},       {"=|", 0x1234, 0}, {"--", 1, 2}, {"=&", 0x7F3F1F0F, 0}, {"=%", 1000, 0},
    {"=<<", 3, 0},      {"++", 1, 2},   {"=>>", 2, 0}, {"--", 1, 0},
};
// Floats: sums, differences, products and quotients that are exact.
const Step FLOAT_STEPS[] = {
    {"=+", 36, 0}, {"=*", 32, 0}, {"++", 16, 0}, {"=-", 8, 0}, {"=/", 64, 0}, {"--", 16, 2}, {"++", 16, 2},
};

// How the pointer is read.
enum Form {
    CALL,     // *f(), f counting its calls into n and returning g
    POST,     // *g++, g stepped back after the statement
    PRE,      // *(g -= size), g stepped on after the statement
    INDEX,    // *pp[i++], i set back after the statement
};

struct Case {
    const Type *type;
    Form form;
    bool mixed;    // g (or pp's elements) may reach a constant too
};

std::string k(const Type &t, int64_t v)
{
    if (t.flt) {
        char b[40];
        std::snprintf(b, sizeof b, "-> .%.4f `f", double(v) / 16.0);
        return b;
    }
    return "-> " + std::to_string(v) + " `" + t.name;
}

std::string sz(int n) { return "-> " + std::to_string(n) + " `ui"; }

// The value of a float in sixteenths, as the type's bit pattern.
uint64_t fbits(const Type &t, int64_t v) { return rtlib::float_bits(double(v) / 16.0, t.size); }

// The value an operator leaves.
int64_t apply(const Type &t, const Step &s, int64_t v)
{
    const std::string op = s.op;
    if (t.flt) {
        if (op == "=+" || op == "++")
            return v + (op == "++" ? 16 : s.b);
        if (op == "=-" || op == "--")
            return v - (op == "--" ? 16 : s.b);
        if (op == "=*")
            return v * s.b / 16;
        return v * 16 / s.b;
    }
    const int64_t b = op == "++" || op == "--" ? 1 : wrap(t, s.b);
    const uint64_t u = uint64_t(v), ub = uint64_t(b);
    const uint64_t mask = t.size == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * t.size)) - 1;
    if (op == "=+" || op == "++")
        return wrap(t, int64_t(u + ub));
    if (op == "=-" || op == "--")
        return wrap(t, int64_t(u - ub));
    if (op == "=*")
        return wrap(t, int64_t(u * ub));
    if (op == "=/")
        return wrap(t, t.sign ? v / b : int64_t((u & mask) / (ub & mask)));
    if (op == "=%")
        return wrap(t, t.sign ? v % b : int64_t((u & mask) % (ub & mask)));
    if (op == "=&")
        return wrap(t, int64_t(u & ub));
    if (op == "=|")
        return wrap(t, int64_t(u | ub));
    if (op == "=^")
        return wrap(t, int64_t(u ^ ub));
    if (op == "=<<")
        return wrap(t, int64_t(u << b));
    return wrap(t, t.sign ? v >> b : int64_t((u & mask) >> b));
}

const int64_t KONST = 0x0102030405060708;

// One program: the steps from a's value a0, after three through k when c.mixed.
void run_case(const Case &c, const std::string &device, const std::string &stack, const std::vector<Step> &steps,
              int64_t a0)
{
    const Type &t = *c.type;
    const std::string T = t.name;
    const int64_t konst = t.flt ? 112 : wrap(t, KONST);    // 7.0 for floats
    // 10x20 holds few values: one place for the values used, and no
    // products, quotients or shifts of three and four bytes
    const bool small = device == "10x20";
    Program p;
    p.device = device;
    p.cg = {"--stack=" + stack};
    if (t.flt && t.size == 4) {
        p.cg.insert(p.cg.end(), {"-MIEEE_FLT", "--std=c99"});
        p.sim = {"--float", "32"};
    }
    static const char *const forms[] = {"*f()", "*g++", "*(g -= n)", "*pp[i++]"};
    p.what = std::string(forms[c.form]) + (c.mixed ? " (constant too)" : "") + " of " + T + std::to_string(t.size) +
             " on " + device + " " + stack;
    p.decls = "[v _a `" + T + " 1 E ]\n[i _a " + k(t, a0) + " ]\n";
    if (c.form == INDEX)
        p.decls += execprog::var("i", "uc") + "[v _pp `*" + T + " -> 2 `ux E ]\n";
    else
        p.decls += "[v _g `*" + T + " 1 E ]\n";
    if (c.mixed)
        p.decls += "[v _k `D" + T + " -> 1 `ux E ]\n[i _k :U 0 " + k(t, konst) + " .. ]\n";
    std::string address, after;
    switch (c.form) {
    case CALL:
        p.decls += execprog::var("n", "Vuc");
        p.functions = "[v _f `(*" + T + " 1 E0 ]\n{\n[e =+ _n -> 1 `uc ]\n[e ) _g ]\n[e :U 1 ]\n}\n";
        address = "( _f ..";
        break;
    case POST:
        address = "++ _g " + sz(t.size);
        after = "=- _g " + sz(t.size);
        break;
    case PRE:
        address = "=- _g " + sz(t.size);
        after = "=+ _g " + sz(t.size);
        break;
    case INDEX:
        // pp[1] is the element read; i counts the reads
        address = "*U + &U _pp * -> ++ _i -> 1 `uc `ui # *U &U _pp";
        after = "=- _i -> 1 `uc";
        break;
    }
    // g (or pp[1]) at the object the statements change, a's place or k's.
    auto aim = [&](const std::string &target) {
        if (c.form == INDEX)
            p.stmts.insert(p.stmts.end(), {"= _i -> 1 `uc", "= *U + &U _pp # *U &U _pp " + target});
        else if (c.form == PRE)
            p.stmts.push_back("= _g + " + target + " " + sz(t.size));
        else
            p.stmts.push_back("= _g " + target);
    };
    int calls = 0, places = 0;
    auto pattern = [&](int64_t v) { return t.flt ? fbits(t, v) : uint64_t(v); };
    // A statement of the step; a value it uses goes to a place of its own
    // (the one place on 10x20, only the last value checked).
    auto statement = [&](const Step &s, int64_t used_value) {
        const std::string b = s.op[1] == s.op[0] ? k(t, t.flt ? 16 : 1) : k(t, s.b);
        std::string stmt = std::string(s.op) + " *U " + address + " " + b;
        if (s.used) {
            const std::string x = "x" + std::to_string(small ? 0 : places);
            if (small && places)
                p.expect.pop_back();
            else
                p.decls += "[v _" + x + " `V" + T + " 1 E ]\n";
            places++;
            p.expect.push_back({x, pattern(used_value)});
            const std::string op = s.used == 1 ? s.op : s.op[0] == '+' ? "=+" : "=-";
            stmt = "= _" + x + " " + op + " *U " + address + " " + b;
        }
        p.stmts.push_back(stmt);
        if (!after.empty())
            p.stmts.push_back(after);
        calls++;
    };
    if (c.mixed) {
        // through the constant: nothing is stored
        aim("-> &U _k `*" + T);
        statement({"=+", t.flt ? 16 : 5, 0}, 0);
        statement({"++", 1, 0}, 0);
        statement({"=*", t.flt ? 32 : 3, 0}, 0);
    }
    aim("&U _a");
    int64_t v = a0;
    for (const Step &s : steps) {
        const int64_t next = apply(t, s, v);
        statement(s, s.used == 1 ? v : next);
        v = next;
    }
    p.expect.push_back({"a", pattern(v)});
    if (c.mixed) {
        // k unchanged
        p.decls += "[v _y `V" + T + " 1 E ]\n";
        p.stmts.push_back("= _y *U &U _k");
        p.expect.push_back({"y", pattern(konst)});
    }
    if (c.form == CALL)
        p.expect.push_back({"n", uint64_t(calls)});
    if (c.form == INDEX)
        p.expect.push_back({"i", 1});
    run_program(p);
}

// Each width and float size through a call and through one of the other
// forms in turn (every second step), half of the steps and pointers with a
// pointer that reaches the constant too; the steps in programs of a few
// each, to fit a page of code (10x20 holds few values and has no room for
// products, quotients or shifts of three and four bytes, nor for floats).
void run_device(const std::string &device, const std::string &stack)
{
    const bool small = device == "10x20";
    const bool baseline = small || device == "12x50";
    int turn = 0;
    for (const Type &t : TYPES) {
        if ((t.size == 8 || t.flt) && small)
            continue;
        std::vector<Step> steps;
        for (const Step &s : t.flt ? std::vector<Step>(std::begin(FLOAT_STEPS), std::end(FLOAT_STEPS))
                                   : std::vector<Step>(std::begin(INT_STEPS), std::end(INT_STEPS))) {
            const std::string op = s.op;
            if (!(small && !t.flt && t.size >= 3 &&
                  (op == "=*" || op == "=/" || op == "=%" || op == "=<<" || op == "=>>")))
                steps.push_back(s);
        }
        const size_t per_program = baseline ? 2 : 4;
        const Form other = Form(1 + (turn++ + 1) % 3);
        // (an element of an array of pointers that reach both memories is
        // not assigned an address here: INDEX reaches data only; so do
        // eight-byte values and floats, and on the baseline kinds, whose
        // pages hold little code and 10x20 few values, values of one byte
        // and on 12x50 of two reach the constant)
        const bool mixed = other != INDEX && !t.flt && t.size <= (small ? 1 : baseline ? 2 : 4);
        for (const Case &c : {Case{&t, CALL, false}, Case{&t, other, mixed}}) {
            SCOPED_TRACE(device + " " + stack);
            int64_t a = t.flt ? 24 : wrap(t, int64_t(0x3CA5E17B6D2F4198));    // 1.5 for floats
            const size_t stride = c.form == CALL ? 1 : 2;
            for (size_t first = 0; first < steps.size(); first += per_program * stride) {
                std::vector<Step> part;
                for (size_t j = first; j < steps.size() && j < first + per_program * stride; j++)
                    if ((j - first) % stride == 0)
                        part.push_back(steps[j]);
                run_case(c, device, stack, part, a);
                for (const Step &s : part)
                    a = apply(t, s, a);
            }
        }
    }
}

TEST(ExecEffectPointer, Baseline) { run_device("10x20", "compiled"); }
TEST(ExecEffectPointer, EnhancedBaseline) { run_device("12x50", "compiled"); }
TEST(ExecEffectPointer, MidRange) { run_device("16x100", "compiled"); }
TEST(ExecEffectPointer, EnhancedMidRangeCompiled) { run_device("16x200", "compiled"); }
TEST(ExecEffectPointer, EnhancedMidRangeHybrid) { run_device("16x200", "hybrid"); }
TEST(ExecEffectPointer, EnhancedMidRangeReentrant) { run_device("16x200", "reentrant"); }

}    // namespace
