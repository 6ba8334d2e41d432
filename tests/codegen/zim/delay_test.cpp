// In-line delay code: the filler and loop texts, the two messages, and the
// exact cycle count of the written code measured on the simulator, over the
// bands' edges, on the plain and the W-counter forms, with and without the
// watchdog form.
#include <cctype>
#include <string>

#include "codegen/front/tree.h"
#include "codegen/zim/delay.h"
#include "tests/codegen/zim/emit_fixture.h"

namespace {

// The loop label "u<number>7" as "uL7".
std::string label_named(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        size_t j = i + 1;
        while (s[i] == 'u' && j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            j++;
        if (s[i] == 'u' && j > i + 2 && s[j - 1] == '7') {
            out += "uL7";
            i = j - 1;
        } else
            out += s[i];
    }
    return out;
}

struct Delay : emitfix::Emit {
    // A call node with the constant argument; its counters are btemp.
    tnode *call(int64_t cycles)
    {
        tnode *t = cgtree::parse("( f " + std::to_string(cycles));
        EXPECT_NE(t, nullptr) << cgtree::last_error;
        t->t_nrule = 1;
        t->t_reg[0] = reg_lookupRuleName("btemp+0");
        return t;
    }
    std::string delay(int64_t cycles, int wdt = 0)
    {
        tnode *t = call(cycles);
        start();
        emit_delay(t, 0, wdt);
        std::string s = text();
        treeFree(t);
        // the node's label number varies with the tests run before
        return label_named(s);
    }
    // Cycles the delay takes on the simulator: a run with it less a run
    // without it.
    uint64_t measured(const char *device, int64_t cycles, int wdt = 0)
    {
        const std::string code = delay(cycles, wdt);
        std::string with;
        EXPECT_TRUE(emitfix::simulate(device, emitfix::program(device, code), {}, with));
        if (base_device != device) {
            std::string without;
            EXPECT_TRUE(emitfix::simulate(device, emitfix::program(device, ""), {}, without));
            base_device = device;
            base_cycles = emitfix::cycles_of(without);
        }
        return emitfix::cycles_of(with) - base_cycles;
    }
    std::string base_device;
    uint64_t base_cycles = 0;
};

TEST_F(Delay, ShortDelaysAreFillers)
{
    load("16x100");
    EXPECT_EQ(delay(0), "\tasmopt push\n\tasmopt off\n\tasmopt pop\n");
    EXPECT_EQ(delay(1), "\tasmopt push\n\tasmopt off\n\tnop\n\tasmopt pop\n");
    EXPECT_EQ(delay(5), "\tasmopt push\n\tasmopt off\n\tnop2\t;2 cycle nop\n\tnop2\t;2 cycle nop\n\tnop\n"
                        "\tasmopt pop\n");
    EXPECT_EQ(delay(4, 1), "\tasmopt push\n\tasmopt off\n\tclrwdt\n\tnop\t;2 cycle nop\n\tclrwdt\n"
                           "\tnop\t;2 cycle nop\n\tasmopt pop\n");
}

TEST_F(Delay, LoopTexts)
{
    load("16x100");
    // B = 0 (common counters): L = 3, m = 8, c1 = 2, two cycles of filler
    EXPECT_EQ(delay(9), "asmopt push\nasmopt off\n\tmovlw\t2\nmovwf\t(btemp+0),f\n\tuL7:\n"
                        "decfsz\tbtemp+0,f\n\tgoto\tuL7\n\tnop2\nasmopt pop\n");
    // the one-loop body is padded above 770 and above 1279 cycles
    const std::string one = delay(771), two = delay(1280);
    EXPECT_NE(one.find("uL7:\n\tnop2\ndecfsz"), std::string::npos) << one;
    EXPECT_NE(two.find("uL7:\n\tnop2\n\tnop2\ndecfsz"), std::string::npos) << two;

    load("16x200");
    // W counts: L = 7, c1 = 256 is written as 0, no filler
    EXPECT_EQ(delay(1792), "asmopt push\nasmopt off\n\tmovlw\t0\nuL7:\n\tnop2\n\tnop2\n"
                           "decfsz\twreg\n\tgoto\tuL7\nasmopt pop\n");
    const std::string three = delay(197127);
    EXPECT_NE(three.find("movlw  "), std::string::npos) << three;
    EXPECT_NE(three.find("decfsz\t(btemp+0+1),f"), std::string::npos) << three;
}

TEST_F(Delay, LimitsAndNonConstantArguments)
{
    load("16x100");
    EXPECT_NE(delay(50463240), "");
    EXPECT_EQ(emitfix::message_count(1274), 0);
    EXPECT_EQ(delay(50463241), "");
    EXPECT_EQ(emitfix::message_count(1274), 1);
    EXPECT_NE(emitfix::messages().back().find("50463240"), std::string::npos);

    tnode *t = cgtree::parse("( f a");
    ASSERT_NE(t, nullptr);
    start();
    emit_delay(t, 0, 0);
    EXPECT_EQ(text(), "\tasmopt push\n\tasmopt off\n\tasmopt pop\n");
    EXPECT_EQ(emitfix::message_count(1387), 1);
    treeFree(t);

    // nothing at all while output is suppressed
    suppress_output = 1;
    EXPECT_EQ(delay(1000), "");
    suppress_output = 0;
}

TEST_F(Delay, CodeTakesExactlyTheCount)
{
    const int64_t counts[] = {0,    1,    8,     9,     10,    11,    12,     770,    771,   1279,
                              1280, 1791, 1792,  1793,  1794,  1795,  2000,   65000,  66563, 197125,
                              197126, 197127, 197128, 200000, 394000, 1000000};
    for (const char *device : {"12x50", "16x100", "16x200"}) {
        load(device);
        for (int64_t n : counts)
            EXPECT_EQ(measured(device, n), uint64_t(n)) << device << " " << n << "\n" << delay(n);
        for (int64_t n : {9, 13, 1500, 1792, 3000, 197126, 197127, 300000})
            EXPECT_EQ(measured(device, n, 1), uint64_t(n)) << device << " wdt " << n << "\n" << delay(n, 1);
    }
}

}    // namespace
