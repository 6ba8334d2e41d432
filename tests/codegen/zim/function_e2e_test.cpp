// Function entry and exit through cgzim: the framing of an empty function per
// family, and an interrupt function whose context save and restore let the
// interrupted main line compute its result on the simulator.
#include <gtest/gtest.h>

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

}    // namespace
