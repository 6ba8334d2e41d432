// Function entry and exit through cgzim: the framing of an empty function per
// family, and an interrupt function whose context save and restore let the
// interrupted main line compute its result on the simulator.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::run;
using wextest::TempDir;
using wextest::write_file;

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
const std::string ZIMRUN = std::string(WEX_TEST_BIN_DIR) + "/zimrun";

std::string compile(const TempDir &d, const std::string &device, const std::string &ir)
{
    write_file(d.file("t.ir1"), "Version 4.0\n\"1 t.c\n" + ir);
    auto r = run({CGZIM, "-PZIM" + device, "-A" + d.file("t.as"), d.file("t.ir1")});
    EXPECT_EQ(r.status, 0) << device << "\n" << r.err;
    return read_file(d.file("t.as"));
}

// The lines, each in order after the one before.
void in_order(const std::string &text, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &l : lines) {
        const size_t found = text.find(l, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << l << "\n" << text;
        at = found + l.size();
    }
}

// The bytes zimrun reports for a global, as "[...]" text.
std::string bytes_of(const std::string &json, const std::string &name)
{
    const size_t at = json.find("\"name\":\"" + name + "\"");
    const size_t open = at == std::string::npos ? at : json.find("\"bytes\":[", at);
    if (open == std::string::npos)
        return "";
    const size_t start = open + 8;
    return json.substr(start, json.find(']', start) + 1 - start);
}

TEST(CgzimFunctionOutput, EmptyVoidFunctionPerFamily)
{
    const std::string ir = "[v _f `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n[v _main `(v 1 E0 ]\n{\n[e ( _f .. ]\n[e :U 2 ]\n}\n";
    // The baseline's return writes W, which then counts as used.
    struct Case {
        const char *device;
        const char *regs;
        const char *ret;
    } cases[] = {{"16x100", "[]", "\treturn\n"},
                 {"16x200", "[]", "\treturn\n"},
                 {"10x20", "[wreg]", "\tretlw 0\n"},
                 {"12x50", "[wreg]", "\tretlw 0\n"}};
    for (const Case &c : cases) {
        TempDir d;
        const std::string as = compile(d, c.device, ir);
        const size_t f = as.find(";psect for function _f\n");
        ASSERT_NE(f, std::string::npos) << c.device << "\n" << as;
        in_order(as.substr(f), {";incstack = 0\n\tcallstack ", std::string("; Regs used in _f: ") + c.regs + "\n", c.ret,
                                "\tcallstack 0\n", "__end_of_f:\n"});
    }
}

// A chain of calls main -> _f1 -> ... -> _fN, each function empty but for
// its call.
std::string call_chain(int n, bool mainexit)
{
    std::string ir = mainexit ? "[p mainexit ]\n" : "";
    for (int i = n; i >= 1; i--) {
        ir += "[v _f" + std::to_string(i) + " `(v 1 E0 ]\n{\n";
        if (i < n)
            ir += "[e ( _f" + std::to_string(i + 1) + " .. ]\n";
        ir += "[e :U " + std::to_string(i) + " ]\n}\n";
    }
    return ir + "[v _main `(v 1 E0 ]\n{\n[e ( _f1 .. ]\n[e :U 99 ]\n}\n";
}

TEST(CgzimFunctionOutput, HardwareStackOverflowOfMainsCallTree)
{
    struct Case {
        const char *device;
        int depth;
        bool mainexit;
        const char *warning;    // empty: none
    } cases[] = {
        {"16x100", 8, true, ""},
        {"16x100", 9, true, "(1393) possible hardware stack overflow detected; estimated stack depth: 9"},
        {"16x100", 9, false, ""},
        {"16x200", 16, true, ""},
        {"16x200", 17, true, "(1393) possible hardware stack overflow detected; estimated stack depth: 17"},
    };
    for (const Case &c : cases) {
        TempDir d;
        write_file(d.file("t.ir1"), "Version 4.0\n\"1 t.c\n" + call_chain(c.depth, c.mainexit));
        auto r = run({CGZIM, "-PZIM" + std::string(c.device), "-A" + d.file("t.as"), d.file("t.ir1")});
        EXPECT_EQ(r.status, 0) << c.device << " " << c.depth << "\n" << r.err;
        if (*c.warning) {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.device << " " << c.depth << "\n" << r.err;
        } else {
            EXPECT_EQ(r.err.find("(1393)"), std::string::npos) << c.device << " " << c.depth << "\n" << r.err;
        }
    }
}

TEST(CgzimFunctionOutput, MainUnderTheExitPragmaKnowsBankZeroAtEntry)
{
    // At -O2 the knowledge carried into a function is kept: main under the
    // exit pragma does not select bank 0 again for its first store, and it
    // ends by jumping back to the start-up code.
    const std::string body = "[v _x `Vuc 1 E@32 ]\n[v _main `(v 1 E0 ]\n{\n[e = _x -> 5 `uc ]\n[e :U 1 ]\n}\n";
    for (bool mainexit : {false, true}) {
        TempDir d;
        write_file(d.file("t.ir1"), "Version 4.0\n\"1 t.c\n" + std::string(mainexit ? "[p mainexit ]\n" : "") + body);
        auto r = run({CGZIM, "-PZIM16x100", "-OG2", "-A" + d.file("t.as"), d.file("t.ir1")});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string as = read_file(d.file("t.as"));
        const size_t at = as.find("; Regs used in _main");
        ASSERT_NE(at, std::string::npos) << as;
        const std::string code = as.substr(at, as.find("\tcallstack 0", at) - at);
        EXPECT_EQ(code.find("status, 5") == std::string::npos, mainexit) << code;
        EXPECT_EQ(code.find("\tljmp\tstart\n") != std::string::npos, mainexit) << code;
    }
}

// The main line sums 80 threes while three interrupts, whose function
// changes W, STATUS and INTCON, come in between its instructions.
const std::string TICKS =
    "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@11 ]\n[v _sum `Vuc 1 E ]\n"
    "[v _ticks `Vuc 1 E ]\n[v _n `uc 1 E ]\n"
    "[v _isr `(v ~T1 1 E0 ]\n{\n[e ++ _ticks -> 1 `uc ]\n[e =& _INTCON -> 253 `uc ]\n[e :U 1 ]\n}\n"
    "[v _main `(v 1 E0 ]\n{\n[e = _sum -> 0 `uc ]\n[e = _ticks -> 0 `uc ]\n[e = _n -> 0 `uc ]\n"
    "[e = _INTCON -> 144 `uc ]\n[e :U 2 ]\n[e =+ _sum -> 3 `uc ]\n[e ++ _n -> 1 `uc ]\n"
    "[e $ < _n -> 80 `uc 2 ]\n[e = _INTCON -> 0 `uc ]\n[e :U 3 ]\n}\n";

TEST(CgzimFunctionOutput, InterruptContextKeepsTheMainLineRight)
{
    for (const char *device : {"16x100", "16x200"}) {
        TempDir d;
        const std::string as = compile(d, device, TICKS);
        if (std::string(device) == "16x100") {
            const size_t isr = as.find("interrupt_function:\n");
            ASSERT_NE(isr, std::string::npos) << as;
            in_order(as.substr(isr), {"\tmovwf\tsaved_w\n", "\tswapf\tstatus,w\n", "\tmovwf\t(??_isr+0)\n",
                                      "\tmovf\tpclath,w\n", "\tmovwf\t(??_isr+1)\n", "\tljmp\t_isr\n",
                                      "\tmovf\t(??_isr+1),w\n\tmovwf\tpclath\n",
                                      "\tswapf\t(??_isr+0),w\n\tmovwf\tstatus\n",
                                      "\tswapf\tsaved_w,f\n\tswapf\tsaved_w,w\n\tretfie\n"});
        }
        auto r = run({ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", device, "-g", "_sum", "-g", "_ticks", "--irq",
                      "50:INTF", "--irq", "400:INTF", "--irq", "777:INTF", d.file("t.as")});
        ASSERT_EQ(r.status, 0) << device << "\n" << r.err << "\n" << as;
        EXPECT_EQ(bytes_of(r.out, "_sum"), "[240]") << device << "\n" << r.out;
        EXPECT_EQ(bytes_of(r.out, "_ticks"), "[3]") << device << "\n" << r.out;
    }
}

// Main sums bytes and adds to a word while a timer-like source requests
// the interrupt every PERIOD cycles. The interrupt function changes W,
// STATUS (it ends with a carry from its last addition) and PCLATH, counts
// its runs and turns its own interrupt off after the tenth; main waits for
// that. Each period lets the interrupts fall between other instructions
// (without the STATUS restore, the carry of main's word addition or loop
// test goes wrong for several of them); every result is known.
const std::string PERIODIC =
    "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@11 ]\n"
    "[v _ticks `Vuc 1 E ]\n[v _ib `uc 1 E ]\n[v _iw `ui 1 E ]\n"
    "[v _sum `uc 1 E ]\n[v _w2 `ui 1 E ]\n[v _n `uc 1 E ]\n"
    "[v _isr `(v ~T1 1 E0 ]\n{\n[e =& _INTCON -> 253 `uc ]\n[e =+ _iw -> 61166 `ui ]\n[e ++ _ticks -> 1 `uc ]\n"
    "[e = _ib -> + _ticks -> 250 `uc `uc ]\n[e $ != _ticks -> 10 `uc 5 ]\n[e =& _INTCON -> 239 `uc ]\n[e :U 5 ]\n"
    "[e :U 6 ]\n}\n"
    "[v _main `(v 1 E0 ]\n{\n[e = _INTCON -> 144 `uc ]\n[e = _n -> 0 `uc ]\n[e :U 2 ]\n"
    "[e =+ _sum _n ]\n[e =+ _w2 -> 4369 `ui ]\n[e ++ _n -> 1 `uc ]\n"
    "[e $ < _n -> 80 `uc 2 ]\n[e :U 3 ]\n[e $ != _ticks -> 10 `uc 3 ]\n[e :U 4 ]\n}\n";

// Main stores through one pointer, the interrupt function through another:
// the pointer register (and, on the mid-range, its bank bit in STATUS) is
// the interrupt function's as well.
const std::string POINTERS =
    "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@11 ]\n"
    "[v _ticks `Vuc 1 E ]\n[v _ib `uc 1 E ]\n[v _ip `*uc 1 E ]\n[v _mp `*uc 1 E ]\n[v _mb `uc 1 E ]\n"
    "[v _n `uc 1 E ]\n[v _sum `uc 1 E ]\n"
    "[v _isr `(v ~T1 1 E0 ]\n{\n[e =& _INTCON -> 253 `uc ]\n[e = *U _ip _ticks ]\n[e ++ _ticks -> 1 `uc ]\n"
    "[e $ != _ticks -> 10 `uc 5 ]\n[e =& _INTCON -> 239 `uc ]\n[e :U 5 ]\n}\n"
    "[v _main `(v 1 E0 ]\n{\n[e = _ip &U _ib ]\n[e = _mp &U _mb ]\n[e = _INTCON -> 144 `uc ]\n"
    "[e = _n -> 0 `uc ]\n[e :U 2 ]\n[e = *U _mp _n ]\n[e =+ _sum _n ]\n[e ++ _n -> 1 `uc ]\n"
    "[e $ < _n -> 80 `uc 2 ]\n[e :U 3 ]\n[e $ != _ticks -> 10 `uc 3 ]\n[e :U 4 ]\n}\n";

// Main and the interrupt function each call a function of their own: the
// call from the interrupt sets PCLATH and takes a level of the hardware
// stack on top of main's.
const std::string CALLS =
    "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@11 ]\n"
    "[v _ticks `Vuc 1 E ]\n[v _ib `uc 1 E ]\n[v _n `uc 1 E ]\n[v _sum `uc 1 E ]\n"
    "[v _bump `(v 1 E0 ]\n{\n[e =+ _ib -> 7 `uc ]\n[e :U 9 ]\n}\n"
    "[v _add `(v 1 E0 ]\n{\n[e =+ _sum _n ]\n[e :U 8 ]\n}\n"
    "[v _isr `(v ~T1 1 E0 ]\n{\n[e =& _INTCON -> 253 `uc ]\n[e ( _bump .. ]\n[e ++ _ticks -> 1 `uc ]\n"
    "[e $ != _ticks -> 10 `uc 5 ]\n[e =& _INTCON -> 239 `uc ]\n[e :U 5 ]\n}\n"
    "[v _main `(v 1 E0 ]\n{\n[e = _INTCON -> 144 `uc ]\n[e = _n -> 0 `uc ]\n[e :U 2 ]\n[e ( _add .. ]\n"
    "[e ++ _n -> 1 `uc ]\n[e $ < _n -> 80 `uc 2 ]\n[e :U 3 ]\n[e $ != _ticks -> 10 `uc 3 ]\n[e :U 4 ]\n}\n";

// Main and the interrupt function both call two functions through pointers,
// each picking one by its count: every function reached from both levels
// has a copy per level, with its own parameter, result and temporaries for
// the eight-byte product, quotient and shift.
const std::string SHARED =
    "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@11 ]\n[v _ticks `Vuc 1 E ]\n"
    "[v _acc `uo 1 E ]\n[v _iacc `uo 1 E ]\n[v _i `uc 1 E ]\n[v _it `uo 1 E ]\n[v _mt `uo 1 E ]\n"
    "[v _g `(uo 1 E1`uc ]\n{\n[v _k `uc 1 P0 ]\n[e ) / * -> _k `uo -> 1234567890123 `uo -> 7 `uo ]\n[e $U 1 ]\n"
    "[e :U 1 ]\n}\n"
    "[v _h `(uo 1 E1`uc ]\n{\n[v _k `uc 1 P0 ]\n[e ) + << -> _k `uo -> 33 `i -> 5 `uo ]\n[e $U 2 ]\n[e :U 2 ]\n}\n"
    "[v _fp `*(uo 1 E ]\n"
    "[v _isr `(v ~T1 1 E0 ]\n{\n[v _q `*(uo 1 A ]\n[e =& _INTCON -> 253 `uc ]\n[e = _q &U _g ]\n"
    "[e $ == & _ticks -> 1 `uc -> 0 `uc 7 ]\n[e = _q &U _h ]\n[e :U 7 ]\n[e = _it ( *U _q _ticks ]\n"
    "[e =+ _iacc _it ]\n[e ++ _ticks -> 1 `uc ]\n[e $ != _ticks -> 12 `uc 5 ]\n[e =& _INTCON -> 239 `uc ]\n"
    "[e :U 5 ]\n[e :U 4 ]\n}\n"
    "[v _main `(v 1 E0 ]\n{\n[e = _INTCON -> 144 `uc ]\n[e = _i -> 0 `uc ]\n[e :U 10 ]\n[e = _fp &U _h ]\n"
    "[e $ != & _i -> 1 `uc -> 0 `uc 12 ]\n[e = _fp &U _g ]\n[e :U 12 ]\n[e = _mt ( *U _fp _i ]\n"
    "[e =+ _acc _mt ]\n[e ++ _i -> 1 `uc ]\n[e $ < _i -> 15 `uc 10 ]\n[e :U 11 ]\n"
    "[e $ != _ticks -> 12 `uc 11 ]\n}\n";

TEST(CgzimFunctionOutput, PeriodicInterruptsLeaveMainsWorkIntact)
{
    struct Program {
        const char *what;
        const std::string &ir;
        std::vector<const char *> devices;
        std::vector<std::pair<std::string, std::string>> globals;
        size_t periods = 10;   // how many of the periods below
    } programs[] = {
        // The enhanced mid-range's hybrid model saves the temporaries it
        // uses and points FSR1 at the interrupt's own stack.
        {"words and carries", PERIODIC, {"16x100", "16x200", "16x200/hybrid", "16x200/reentrant"},
         // 3160 & 0xFF, 80 * 0x1111, 260 & 0xFF, 10 * 0xEEEE
         {{"_sum", "[88]"}, {"_w2", "[80,85]"}, {"_ticks", "[10]"}, {"_ib", "[4]"}, {"_iw", "[76,85]"}}},
        {"pointers", POINTERS, {"16x100", "16x200", "16x200/hybrid", "16x200/reentrant"},
         {{"_sum", "[88]"}, {"_mb", "[79]"}, {"_ticks", "[10]"}, {"_ib", "[9]"}}},
        {"calls", CALLS, {"16x100", "16x200", "16x200/hybrid", "16x200/reentrant"},
         {{"_sum", "[88]"}, {"_ib", "[70]"}, {"_ticks", "[10]"}}},
        // the sums of g(i) = i * 1234567890123 / 7 and h(i) = (i << 33) + 5
        {"functions of both levels through pointers", SHARED, {"16x100", "16x200/hybrid"},
         {{"_acc", "[120,38,216,143,93,9,0,0]"}, {"_iacc", "[20,240,124,232,23,5,0,0]"}, {"_ticks", "[12]"}},
         3},
    };
    for (const Program &p : programs) {
        for (const char *config : p.devices) {
            const std::string device = std::string(config).substr(0, 6);
            const std::string stack = std::string(config).size() > 7 ? std::string(config).substr(7) : "compiled";
            TempDir d;
            write_file(d.file("t.ir1"), "Version 4.0\n\"1 t.c\n" + p.ir);
            // The globals are read from outside the program: kept even where
            // the stack model drops variables that are only stored to.
            std::vector<std::string> cargs = {CGZIM, "-PZIM" + device, "--stack=" + stack, "--ll=1", "--runtime=init",
                                              "--runtime=clear", "-A" + d.file("t.as"), d.file("t.ir1")};
            for (const auto &g : p.globals)
                cargs.insert(cargs.end() - 2, "-B" + g.first);
            auto c = run(cargs);
            ASSERT_EQ(c.status, 0) << p.what << " " << config << "\n" << c.err;
            static const char *const periods[] = {"41", "47", "53", "59", "61", "67", "71", "73", "79", "83"};
            for (size_t k = 0; k < p.periods && k < std::size(periods); k++) {
                const char *period = periods[k];
                std::vector<std::string> args = {ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", device,
                                                 "--irq-every", std::string(period) + ":INTF", d.file("t.as")};
                for (const auto &g : p.globals)
                    args.insert(args.end() - 1, {"-g", g.first});
                auto r = run(args);
                ASSERT_EQ(r.status, 0) << p.what << " " << config << " " << period << "\n" << r.err;
                for (const auto &g : p.globals)
                    EXPECT_EQ(bytes_of(r.out, g.first), g.second)
                        << p.what << " " << config << " every " << period << " cycles: " << g.first << "\n" << r.out;
            }
        }
    }
}

}    // namespace
