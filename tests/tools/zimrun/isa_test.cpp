// One row per case of every instruction of the three instruction sets:
// registers and memory before, the instruction, and the registers, memory,
// flags, next PC and cycles after one step. The instruction is assembled and
// linked by zimrun itself, so the encoding is covered by the same rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support/wexinstdir.h"
#include "tests/tools/zimrun/zimrun.h"

namespace {

using namespace zimrun;

// Drives the assembler, linker and simulator together through tables of rows. run_rows takes each
// row through device, build, a new Sim, apply, one step and check, and turns a thrown Error into a
// failure of that row, so the remaining rows still run; StopTheStep has its own loop because there
// the Error is the expected outcome. The rows share only the device cache: a device is loaded on
// first use, and the reference handed out stays valid because a std::map does not move its
// entries.
const Device &device(const std::string &name)
{
    static std::map<std::string, Device> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        // A static initialiser runs once, on the first cache miss, so the directory is set before
        // any device_load. The comma expression only supplies a value to initialise with.
        static bool set = (wexinstdir_set(WEX_STAGE_VERSION_DIR), true);
        (void)set;
        it = cache.emplace(name, device_load(name, "")).first;
    }
    return it->second;
}

// Only the keys named in after are compared, so a row makes no claim about registers it leaves
// out.
struct Row {
    const char *dev;
    const char *before;   // "key=value ..." (see apply)
    const char *insn;     // assembled at address 0; more lines may follow
    const char *after;    // expected values, same keys
};

// Splits on white space and keeps order and repeats, which a row with several stack entries
// depends on. Each token needs an '='. Values are read with base 0, so 0x10 is sixteen and 10 is
// ten; "f:20=0x04" becomes the key "f:20" with the value 4.
std::vector<std::pair<std::string, uint32_t>> pairs(const std::string &text)
{
    std::vector<std::pair<std::string, uint32_t>> out;
    std::istringstream in(text);
    std::string kv;
    while (in >> kv) {
        size_t eq = kv.find('=');
        out.push_back({kv.substr(0, eq), (uint32_t)std::strtoul(kv.c_str() + eq + 1, nullptr, 0)});
    }
    return out;
}

void set_fsr(Sim &s, int n, uint32_t v)
{
    (n ? s.fsr1l : s.fsr0l) = (uint8_t)v;
    (n ? s.fsr1h : s.fsr0h) = (uint8_t)(v >> 8);
}

uint32_t fsr(const Sim &s, int n)
{
    return n ? (uint32_t)(s.fsr1h << 8 | s.fsr1l) : (uint32_t)(s.fsr0h << 8 | s.fsr0l);
}

// Sets the state in the order written, so a later key overrides an earlier one that touches the
// same register, and the last stack entry is the top. An unknown key fails the test without
// stopping the loop.
void apply(Sim &s, const std::string &text)
{
    for (auto [k, v] : pairs(text)) {
        // The key c replaces only bit 0 of STATUS, so its value has to be 0 or 1. The key fsr goes
        // through data address 4, while fsr0 and fsr1 load both halves of a 16-bit pointer
        // directly. After "f:" comes a full data address, always in hex and independent of the
        // selected bank: f:120 is 0x20 in bank 2 of a mid-range device.
        if (k == "w") s.w = (uint8_t)v;
        else if (k == "st") s.setStatus((uint8_t)v);
        else if (k == "c") s.setStatus((uint8_t)((s.status() & ~1) | v));
        else if (k == "pclath") s.pclath = (uint8_t)v;
        else if (k == "bsr") s.bsr = (uint8_t)v;
        else if (k == "fsr") s.writeData(4, (uint8_t)v);
        else if (k == "fsr0") set_fsr(s, 0, v);
        else if (k == "fsr1") set_fsr(s, 1, v);
        else if (k == "stack") s.stack.push_back(v);
        else if (k.rfind("f:", 0) == 0) s.writeData((uint32_t)std::strtoul(k.c_str() + 2, nullptr, 16), (uint8_t)v);
        else ADD_FAILURE() << "unknown key " << k;
    }
}

// Reads back with the keys of apply plus some that are results only, such as pc, cyc, z and enc.
void check(const Sim &s, const Image &img, const std::string &text, const std::string &what)
{
    for (auto [k, v] : pairs(text)) {
        uint32_t got;
        // c, dc and z are bits 0, 1 and 2 of STATUS. An empty stack gives tos the value
        // 0xFFFFFFFF, which no return address equals, and enc is the linked word at address 0,
        // which ties the expected encoding to the same row as the behaviour.
        if (k == "w") got = s.w;
        else if (k == "st") got = s.status();
        else if (k == "c") got = s.status() & 1;
        else if (k == "dc") got = s.status() >> 1 & 1;
        else if (k == "z") got = s.status() >> 2 & 1;
        else if (k == "pc") got = s.pc;
        else if (k == "cyc") got = (uint32_t)s.cycles;
        else if (k == "pclath") got = s.pclath;
        else if (k == "bsr") got = s.bsr;
        else if (k == "fsr") got = s.readData(4);
        else if (k == "fsr0") got = fsr(s, 0);
        else if (k == "fsr1") got = fsr(s, 1);
        else if (k == "sp") got = (uint32_t)s.stack.size();
        else if (k == "tos") got = s.stack.empty() ? 0xFFFFFFFF : s.stack.back();
        else if (k == "enc") got = img.prog[0];
        else if (k.rfind("f:", 0) == 0) got = s.readData((uint32_t)std::strtoul(k.c_str() + 2, nullptr, 16));
        else {
            ADD_FAILURE() << "unknown key " << k;
            // got has no value for an unknown key, so the comparison has to be skipped.
            continue;
        }
        // EXPECT rather than ASSERT, so one run shows every mismatch of a row.
        EXPECT_EQ(got, v) << what << ": " << k;
    }
}

// Puts the instruction at address 0 with two nops behind it, so that both the next address and the
// target of a skip hold program words. Further lines in a row land from address 1 on, ahead of the
// nops. The caller passes in an empty Program, which is filled here and then linked.
Image build(const Device &dev, const std::string &insn, Program &prog)
{
    std::string text = "\tpsect\tt,class=CODE,delta=2\n\t" + insn + "\n\tnop\n\tnop\n";
    assemble_text(prog, dev, text, "row", {});
    return link_program(prog, dev);
}

void run_rows(const std::vector<Row> &rows)
{
    for (const Row &r : rows) {
        std::string what = std::string(r.dev) + " \"" + r.insn + "\" from {" + r.before + "}";
        try {
            const Device &dev = device(r.dev);
            Program prog;
            Image img = build(dev, r.insn, prog);
            Sim s(dev, img);
            // Filling comes before apply, so that the row's own values are written last and stand.
            s.fill(0);
            apply(s, r.before);
            // Only the instruction at address 0 is executed. A second line in a row is there as
            // data, like the retlw that moviw reads from program memory.
            s.step();
            check(s, img, r.after, what);
        } catch (const Error &e) {
            ADD_FAILURE() << what << ": " << e.what();
        }
    }
}

// ------------------------------------------------------------ mid-range

TEST(ZimrunMidRange, ArithmeticAndLogic)
{
    // Addition: 0x05 + 0xFF is 0x104, so the result is 0x04 with c = 1, and 5 + 0xF overflows the
    // low nibble, so dc = 1. subwf computes f - w, and its carry means no borrow: 3 - 5 gives 0xFE
    // with c = 0. The row starting from st=0x1D shows that rrf leaves Z alone, as z stays 1 beside
    // a result of 0x80. The destination f is bit 7 of the encoding: 0x0700 + 0x80 + 0x20 = 0x07A0.
    run_rows({
        {"16x100", "w=0x05 f:20=0xFF", "addwf 0x20,f", "f:20=0x04 w=5 c=1 dc=1 z=0 pc=1 cyc=1 enc=0x07A0"},
        {"16x100", "w=0x01 f:20=0xFF", "addwf 0x20,w", "w=0 f:20=0xFF c=1 dc=1 z=1"},
        {"16x100", "w=0x08 f:20=0x08", "addwf 0x20,w", "w=0x10 c=0 dc=1 z=0"},
        {"16x100", "w=0x05 f:20=0x03", "subwf 0x20,f", "f:20=0xFE c=0 dc=0 z=0 enc=0x02A0"},
        {"16x100", "w=0x03 f:20=0x03", "subwf 0x20,w", "w=0 c=1 dc=1 z=1"},
        {"16x100", "w=0x01 f:20=0x10", "subwf 0x20,w", "w=0x0F c=1 dc=0"},
        {"16x100", "w=0x0F f:20=0x3C c=1", "andwf 0x20,w", "w=0x0C z=0 c=1 enc=0x0520"},
        {"16x100", "w=0xF0 f:20=0x0F", "andwf 0x20,f", "f:20=0 z=1"},
        {"16x100", "w=0xF0 f:20=0x0F", "iorwf 0x20,w", "w=0xFF z=0 enc=0x0420"},
        {"16x100", "w=0xFF f:20=0xFF", "xorwf 0x20,f", "f:20=0 z=1 enc=0x06A0"},
        {"16x100", "f:20=0xFF", "comf 0x20,f", "f:20=0 z=1 enc=0x09A0"},
        {"16x100", "f:20=0x01", "decf 0x20,w", "w=0 f:20=1 z=1 enc=0x0320"},
        {"16x100", "f:20=0xFF c=1", "incf 0x20,f", "f:20=0 z=1 c=1 enc=0x0AA0"},
        {"16x100", "w=9 f:20=0", "movf 0x20,w", "w=0 z=1 enc=0x0820"},
        {"16x100", "f:20=0x81", "movf 0x20,f", "f:20=0x81 z=0"},
        {"16x100", "f:20=0x81 c=0", "rlf 0x20,f", "f:20=0x02 c=1 enc=0x0DA0"},
        {"16x100", "f:20=0x01 c=1", "rrf 0x20,f", "f:20=0x80 c=1 enc=0x0CA0"},
        {"16x100", "f:20=0x00 st=0x1D", "rrf 0x20,w", "w=0x80 c=0 z=1"},
        {"16x100", "f:20=0x12", "swapf 0x20,w", "w=0x21 f:20=0x12 enc=0x0E20"},
        {"16x100", "f:20=0x12 w=3", "clrf 0x20", "f:20=0 z=1 enc=0x01A0"},
        {"16x100", "w=3", "clrw", "w=0 z=1 enc=0x0103"},
        {"16x100", "w=0x5A", "movwf 0x70", "f:70=0x5A enc=0x00F0"},
    });
}

// A skip that is taken costs a second cycle and ends at address 2; one not taken ends at 1 after
// one cycle. incfsz to w still skips on the result, though the register keeps 0xFF. The bit number
// sits at bits 7 to 9: bcf 0x20,3 is 0x1000 + 0x180 + 0x20 = 0x11A0.
TEST(ZimrunMidRange, SkipsAndBits)
{
    run_rows({
        {"16x100", "f:20=1", "decfsz 0x20,f", "f:20=0 pc=2 cyc=2 enc=0x0BA0"},
        {"16x100", "f:20=2", "decfsz 0x20,f", "f:20=1 pc=1 cyc=1"},
        {"16x100", "f:20=0xFF", "incfsz 0x20,w", "w=0 f:20=0xFF pc=2 cyc=2 enc=0x0F20"},
        {"16x100", "f:20=0xFF", "bcf 0x20,3", "f:20=0xF7 enc=0x11A0"},
        {"16x100", "f:20=0x00", "bsf 0x20,7", "f:20=0x80 enc=0x17A0"},
        {"16x100", "f:20=0x00", "btfsc 0x20,0", "pc=2 cyc=2 enc=0x1820"},
        {"16x100", "f:20=0x01", "btfsc 0x20,0", "pc=1 cyc=1"},
        {"16x100", "f:20=0x04", "btfss 0x20,2", "pc=2 cyc=2 enc=0x1D20"},
        {"16x100", "f:20=0x00", "btfss 0x20,2", "pc=1"},
    });
}

// sublw subtracts w from the literal, not the reverse: 1 - 2 gives 0xFF with c = 0 for the borrow.
// A negative literal is cut to eight bits, so addlw -1 adds 0xFF, and from w = 1 that yields 0
// with a carry.
TEST(ZimrunMidRange, Literals)
{
    run_rows({
        {"16x100", "w=0", "movlw 0x55", "w=0x55 enc=0x3055"},
        {"16x100", "w=0xF8", "addlw 0x08", "w=0 c=1 dc=1 z=1 enc=0x3E08"},
        {"16x100", "w=0x02", "sublw 0x01", "w=0xFF c=0 dc=0 z=0 enc=0x3C01"},
        {"16x100", "w=0x01", "sublw 1", "w=0 c=1 dc=1 z=1"},
        {"16x100", "w=0x0F", "andlw 0xF0", "w=0 z=1 enc=0x39F0"},
        {"16x100", "w=0x0F", "iorlw 0xF0", "w=0xFF z=0 enc=0x38F0"},
        {"16x100", "w=0x0F", "xorlw 0x0F", "w=0 z=1 enc=0x3A0F"},
        {"16x100", "w=1", "addlw -1", "w=0 c=1 z=1"},
    });
}

// goto and call carry eleven address bits, and the page comes from bit 3 of PCLATH upwards: 0x0B
// contributes 0x800 and its low three bits are ignored, giving 0x810. A write to PCL uses the low
// bits of PCLATH too. PCL already reads as the next address, so adding 5 to it at address 0 gives
// 6, and with PCLATH = 1 the jump goes to 0x106. retfie sets bit 7 of register 0x0B, hence 0x10
// turning into 0x90.
TEST(ZimrunMidRange, ControlAndStack)
{
    run_rows({
        {"16x100", "", "goto 0x10", "pc=0x10 cyc=2 enc=0x2810"},
        {"16x100", "pclath=0x08", "goto 0x10", "pc=0x810 cyc=2"},
        {"16x100", "pclath=0x0B", "call 0x10", "pc=0x810 sp=1 tos=1 cyc=2 enc=0x2010"},
        {"16x100", "pclath=0x18", "goto 0x10", "pc=0x810"},   // PCLATH bit 4 names no memory here
        {"16x100", "stack=0x123", "return", "pc=0x123 sp=0 cyc=2 enc=0x0008"},
        {"16x100", "stack=0x55", "retlw 0x42", "w=0x42 pc=0x55 sp=0 cyc=2 enc=0x3442"},
        {"16x100", "stack=0x55 f:0B=0x10", "retfie", "pc=0x55 f:0B=0x90 enc=0x0009"},
        {"16x100", "", "nop", "pc=1 cyc=1 enc=0"},
        {"16x100", "", "clrwdt", "pc=1 enc=0x0064"},
        // A write to PCL jumps within the 256-word block PCLATH names.
        {"16x100", "pclath=0x01 w=0x05", "addwf 2,f", "pc=0x106 cyc=2"},
        {"16x100", "pclath=0x02 w=0x40", "movwf 2", "pc=0x240 cyc=2"},
        {"16x100", "w=0", "movf 2,w", "w=1"},
    });
}

// Bits 5 and 6 of STATUS pick a bank of 0x80 bytes for direct addresses: 0x58 has only bit 6 of
// the two, so 0x21 means 0x121. Indirect access ignores them and takes its ninth address bit from
// bit 7. For clrf 3 from 0x18, the kept bits 0x18 and the Z flag 0x04 give 0x1C. PCLATH holds five
// bits, so 0x42 is stored as 0x02.
TEST(ZimrunMidRange, BanksIndirectionAndStatus)
{
    run_rows({
        {"16x100", "st=0x38 f:A0=0x11", "movf 0x20,w", "w=0x11"},
        {"16x100", "st=0x78 f:1A0=0x07", "movf 0x20,w", "w=0x07"},
        {"16x100", "st=0x58 w=3", "movwf 0x21", "f:121=3 f:21=0"},
        {"16x100", "st=0x38 f:70=9", "movf 0x70,w", "w=9"},   // common RAM in every bank
        {"16x100", "st=0x38 w=0x42", "movwf 0x0A", "pclath=0x02"},   // PCLATH in every bank
        {"16x100", "fsr=0x20 f:20=0x33", "movf 0,w", "w=0x33"},
        {"16x100", "st=0x98 fsr=0x20 f:120=0x44", "movf 0,w", "w=0x44"},   // IRP
        {"16x100", "fsr=0xA1 w=6", "movwf 0", "f:A1=6"},
        {"16x100", "fsr=0x00", "movf 0,w", "w=0 z=1"},   // INDF through itself reads 0
        // STATUS as destination: TO and PD stay, the instruction's flags win.
        {"16x100", "st=0x18", "clrf 3", "st=0x1C"},
        {"16x100", "st=0x19 w=0xFE", "movwf 3", "st=0xFE"},
        {"16x100", "st=0x1B", "bcf 3,0", "st=0x1A"},
    });
}

// ------------------------------------------------------------- enhanced

TEST(ZimrunEnhanced, ArithmeticShiftsAndCarry)
{
    // The carry going in counts as one more for addwfc, 1 + 0xFF + 1 = 0x101, and as the absence
    // of a borrow for subwfb: with c = 0, 1 - 1 - 1 gives 0xFF. asrf copies the sign bit, so 0x81
    // becomes 0xC0 with the lost bit in C, whereas lsrf shifts in a zero.
    run_rows({
        {"16x200", "w=1 f:20=0xFF c=1", "addwfc 0x20,f", "f:20=1 c=1 dc=1 z=0 enc=0x3DA0"},
        {"16x200", "w=0 f:20=0xFF c=1", "addwfc 0x20,w", "w=0 c=1 z=1"},
        {"16x200", "w=1 f:20=0x01 c=0", "subwfb 0x20,w", "w=0xFF c=0 z=0 enc=0x3B20"},
        {"16x200", "w=1 f:20=0x03 c=1", "subwfb 0x20,w", "w=2 c=1"},
        {"16x200", "f:20=0x81", "lslf 0x20,f", "f:20=0x02 c=1 z=0 enc=0x35A0"},
        {"16x200", "f:20=0x01", "lsrf 0x20,w", "w=0 c=1 z=1 enc=0x3620"},
        {"16x200", "f:20=0x81", "asrf 0x20,w", "w=0xC0 c=1 z=0 enc=0x3720"},
        {"16x200", "w=3", "decfsz 9,f", "w=2 pc=1"},   // WREG is a register here
        {"16x200", "w=0x80", "lslf 9,w", "w=0 c=1 z=1"},
        {"16x200", "st=0x18", "bsf 3,5", "st=0x18"},   // no bank bits in STATUS
    });
}

// The bank comes from BSR here, in steps of 0x80: bank 31 starts at 0xF80, so 0x64 is 0xFE4. movlb
// is tested on two devices because its encoding changes above 32 banks.
TEST(ZimrunEnhanced, BanksAndControl)
{
    // bra stores the distance from the following instruction: from address 0, a target of 5 is
    // offset 4, and a target of 0 is offset -1, encoded as 0x1FF. brw likewise adds w to the next
    // address, 1 + 3 = 4, while callw joins PCLATH and w into 0x120.
    run_rows({
        {"16x200", "bsr=2 f:120=5", "movf 0x20,w", "w=5"},
        {"16x200", "", "movlb 5", "bsr=5 enc=0x0025"},
        {"16x300", "", "movlb 40", "bsr=40 enc=0x0168"},
        {"16x200", "bsr=3 w=0x42", "movwf 0x0A", "pclath=0x42"},
        {"16x200", "bsr=7 f:70=1", "movf 0x70,w", "w=1"},
        {"16x200", "bsr=31 f:70=2", "movf 0x70,w", "w=2"},
        {"16x200", "bsr=31 w=3", "movwf 0x64", "f:FE4=3"},   // the shadow of STATUS
        {"16x200", "", "movlp 0x15", "pclath=0x15 enc=0x3195"},
        {"16x200", "pclath=0x08", "goto 0x10", "pc=0x810"},
        {"16x200", "", "bra 5", "pc=5 cyc=2 enc=0x3204"},
        {"16x200", "", "bra 0", "pc=0 cyc=2 enc=0x33FF"},
        {"16x200", "w=3", "brw", "pc=4 cyc=2 enc=0x000B"},
        {"16x200", "pclath=1 w=0x20", "callw", "pc=0x120 sp=1 tos=1 cyc=2 enc=0x000A"},
        {"16x200", "stack=9", "return", "pc=9"},
        {"16x200", "pclath=0x10 w=4", "movwf 2", "pc=0x1004"},
        {"16x200", "", "movlw 0x81", "w=0x81 enc=0x3081"},
        {"16x200", "stack=4", "retlw 0x81", "w=0x81 pc=4 enc=0x3481"},
        {"16x200", "w=0xFF", "addlw 1", "w=0 c=1 dc=1 z=1 enc=0x3E01"},
        {"16x200", "w=1", "sublw 0", "w=0xFF c=0 enc=0x3C00"},
        {"16x200", "w=0xF0", "iorlw 0x0F", "w=0xFF enc=0x380F"},
        {"16x200", "w=0xF0", "andlw 0x0F", "w=0 z=1 enc=0x390F"},
        {"16x200", "w=0xF0", "xorlw 0xF0", "w=0 z=1 enc=0x3AF0"},
        {"16x200", "", "call 0x123", "pc=0x123 sp=1 enc=0x2123"},
        {"16x200", "stack=8 f:0B=0", "retfie", "pc=8 f:0B=0x80 enc=0x0009"},
        {"16x200", "", "clrwdt", "pc=1 enc=0x0064"},
    });
}

// The ++ and -- before the register change it ahead of the access, those after it once the access
// is done; the bracketed offset leaves it unchanged. From 0x2000 on, the 80-byte general areas of
// the banks are joined: offset 0x50 is the first byte past bank 0's area, which is 0xA0 in bank 1.
// From 0x8000 on, moviw reads the low byte of a program word, so 0x8001 finds the literal of the
// retlw on the row's second line.
TEST(ZimrunEnhanced, FsrForms)
{
    run_rows({
        {"16x200", "fsr0=0x20 f:20=1", "moviw fsr0++", "w=1 fsr0=0x21 z=0 enc=0x0012"},
        {"16x200", "fsr0=0x20 f:21=2", "moviw ++fsr0", "w=2 fsr0=0x21 enc=0x0010"},
        {"16x200", "fsr0=0x21 f:20=1", "moviw --fsr0", "w=1 fsr0=0x20 enc=0x0011"},
        {"16x200", "fsr0=0x21 f:21=0", "moviw fsr0--", "w=0 z=1 fsr0=0x20 enc=0x0013"},
        {"16x200", "fsr1=0x20 f:23=9", "moviw [3]fsr1", "w=9 fsr1=0x20 enc=0x3F43"},
        {"16x200", "fsr1=0x24 f:22=8", "moviw -2[fsr1]", "w=8 enc=0x3F7E"},
        {"16x200", "w=7 fsr1=0x20", "movwi fsr1++", "f:20=7 fsr1=0x21 enc=0x001E"},
        {"16x200", "w=7 fsr1=0x20", "movwi [1]fsr1", "f:21=7 fsr1=0x20 enc=0x3FC1"},
        {"16x200", "w=7 fsr0=0x22", "movwi --fsr0", "f:21=7 fsr0=0x21"},
        {"16x200", "fsr0=0x2050 f:A0=0x5A", "moviw fsr0++", "w=0x5A fsr0=0x2051"},   // linear memory
        {"16x200", "fsr0=0x8001", "moviw fsr0\n\tretlw 0x5A", "w=0x5A"},   // program memory
        {"16x200", "fsr0=0x120 f:120=3", "movf 0,w", "w=3"},   // INDF0
        {"16x200", "fsr1=0x21 w=4", "movwf 1", "f:21=4"},       // INDF1
        {"16x200", "fsr1=0x20", "addfsr fsr1,-3", "fsr1=0x1D enc=0x317D"},
        {"16x200", "fsr0=0x2000", "addfsr 0,31", "fsr0=0x201F enc=0x311F"},
    });
}

// -------------------------------------------------------------- baseline

TEST(ZimrunBaseline, Instructions)
{
    // The 12-bit word has its fields elsewhere: the destination is bit 5, so addwf 0x10,f is 0x1C0
    // + 0x20 + 0x10 = 0x1F0, and the bit number begins at bit 5, so bsf 0x10,4 is 0x500 + 0x80 +
    // 0x10 = 0x590. In the rlf row the old carry enters at the bottom while bit 7 leaves into C,
    // turning 0x80 into 0x01 with c still 1.
    run_rows({
        {"10x20", "w=0x05 f:10=0xFF", "addwf 0x10,f", "f:10=0x04 c=1 dc=1 z=0 enc=0x1F0"},
        {"10x20", "w=0x05 f:10=0x03", "subwf 0x10,w", "w=0xFE c=0 enc=0x090"},
        {"10x20", "f:10=0x80 c=1", "rlf 0x10,f", "f:10=0x01 c=1 enc=0x370"},
        {"10x20", "f:10=1", "decfsz 0x10,f", "pc=2 cyc=2 enc=0x2F0"},
        {"10x20", "f:10=0", "btfss 0x10,4", "pc=1 enc=0x790"},
        {"10x20", "f:10=0", "bsf 0x10,4", "f:10=0x10 enc=0x590"},
        {"10x20", "", "movlw 0xAA", "w=0xAA enc=0xCAA"},
        {"10x20", "w=0xFF", "andlw 0x0F", "w=0x0F enc=0xE0F"},
        {"10x20", "w=0x0F", "iorlw 0xF0", "w=0xFF enc=0xDF0"},
        {"10x20", "w=0x0F", "xorlw 0x0F", "w=0 z=1 enc=0xF0F"},
        {"10x20", "", "call 0x20", "pc=0x20 sp=1 tos=1 cyc=2 enc=0x920"},
        {"10x20", "", "goto 0x1F0", "pc=0x1F0 cyc=2 enc=0xBF0"},
        {"10x20", "stack=0x33", "retlw 7", "w=7 pc=0x33 enc=0x807"},
        {"10x20", "w=1", "clrw", "w=0 z=1 enc=0x040"},
        {"10x20", "", "option", "pc=1 enc=0x002"},
        {"10x20", "", "tris 6", "pc=1 enc=0x006"},
        {"10x20", "fsr=0x05", "movf 4,w", "w=0xE5"},   // one bank: FSR bits 5 to 7 read as 1
        {"10x20", "fsr=0x10 f:10=0x77", "movf 0,w", "w=0x77"},
        {"10x20", "w=3", "addwf 2,f", "pc=4 cyc=2"},
        {"10x20", "f:08=1", "movf 8,w", "w=1"},
        {"10x20", "st=0x38", "goto 0x10", "pc=0x10"},   // one page: the page bits name no memory
        {"10x20", "w=0x0F f:10=0x3C", "andwf 0x10,f", "f:10=0x0C z=0 enc=0x170"},
        {"10x20", "w=0xF0 f:10=0x0F", "iorwf 0x10,w", "w=0xFF enc=0x110"},
        {"10x20", "w=0xFF f:10=0xFF", "xorwf 0x10,f", "f:10=0 z=1 enc=0x1B0"},
        {"10x20", "f:10=0xF0", "comf 0x10,w", "w=0x0F enc=0x250"},
        {"10x20", "f:10=1", "decf 0x10,f", "f:10=0 z=1 enc=0x0F0"},
        {"10x20", "f:10=0xFF", "incf 0x10,w", "w=0 z=1 enc=0x290"},
        {"10x20", "f:10=0xFF", "incfsz 0x10,f", "f:10=0 pc=2 cyc=2 enc=0x3F0"},
        {"10x20", "f:10=0x02 c=1", "rrf 0x10,w", "w=0x81 c=0 enc=0x310"},
        {"10x20", "f:10=0xA5", "swapf 0x10,f", "f:10=0x5A enc=0x3B0"},
        {"10x20", "w=0x42", "movwf 0x11", "f:11=0x42 enc=0x031"},
        {"10x20", "f:11=0x42", "clrf 0x11", "f:11=0 z=1 enc=0x071"},
        {"10x20", "f:10=0xFF", "bcf 0x10,7", "f:10=0x7F enc=0x4F0"},
        {"10x20", "f:10=0x80", "btfsc 0x10,7", "pc=1 enc=0x6F0"},
        {"10x20", "", "clrwdt", "pc=1 enc=0x004"},
        {"10x20", "", "nop", "pc=1 enc=0x000"},
    });
}

// Banks are 0x20 bytes here, so 0x10 in bank 1 is address 0x30. Bit 5 of STATUS selects a page of
// 0x200 words, which takes goto 0x10 to 0x210. movlb, return and retfie exist in the 12-bit set
// only on devices like these.
TEST(ZimrunBaseline, EnhancedBanksAndPages)
{
    run_rows({
        {"12x50", "", "movlb 2", "bsr=2 enc=0x012"},
        {"12x50", "bsr=1 f:30=0x12", "movf 0x10,w", "w=0x12"},
        {"12x50", "bsr=2 f:0C=0x34", "movf 0x0C,w", "w=0x34"},   // the low half of a bank is bank 0's
        {"12x50", "bsr=1 w=9", "movwf 0x08", "f:28=9"},           // FLCON lies in bank 1
        {"12x50", "st=0x38", "goto 0x10", "pc=0x210"},           // PA0 names page 1
        {"12x50", "st=0x38", "call 0x10", "pc=0x210 tos=1"},
        {"12x50", "stack=0x33", "return", "pc=0x33 enc=0x01E"},
        {"12x50", "fsr=0x30 f:30=0x21", "movf 0,w", "w=0x21"},
        {"12x50", "fsr=0x30", "movf 4,w", "w=0xB0"},              // four banks: bit 7 reads 1
        {"12x60", "stack=3 f:0A=0", "retfie", "pc=3 f:0A=0x80 enc=0x01F"},
    });
}

// ----------------------------------------------------------------- faults

TEST(ZimrunFaults, StopTheStep)
{
    // message needs to be only a part of the Error's text, so a fault may add details around it.
    // The call row fills all eight stack levels first, so that its own push is the one too many.
    struct F {
        const char *dev, *before, *insn, *message;
    } rows[] = {
        {"16x100", "", "movf 0x08,w", "unimplemented data address 0x8"},
        {"16x100", "", "goto 0x10", "execution outside the program at 0x10"},
        {"16x100", "stack=1 stack=2 stack=3 stack=4 stack=5 stack=6 stack=7 stack=8", "call 0x10",
         "hardware stack overflow"},
        {"16x100", "", "return", "return with an empty hardware stack"},
        {"16x100", "", "sleep", "sleep executed"},
        {"16x200", "fsr0=0x1800", "moviw fsr0", "indirect read of unimplemented data address 0x1800"},
        {"16x200", "fsr0=0x8000", "movwi fsr0", "indirect write to program memory"},
        {"16x200", "fsr0=0x8100", "moviw fsr0", "unprogrammed program memory"},
        {"16x200", "", "reset", "reset instruction executed"},
    };
    for (const F &r : rows) {
        const Device &dev = device(r.dev);
        Program prog;
        Image img = build(dev, r.insn, prog);
        Sim s(dev, img);
        apply(s, r.before);
        try {
            s.step();
            // goto itself succeeds; the fault comes when the next step tries to execute at 0x10,
            // beyond the three words that build puts in place.
            if (std::string(r.insn).rfind("goto", 0) == 0)
                s.step();
            // Reached only if nothing was thrown, since an Error leaves for the handler below.
            ADD_FAILURE() << r.insn << ": no fault";
        } catch (const Error &e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << r.insn << ": " << e.what();
        }
    }
}

}  // namespace
