// The simulator against tables of (state before, instruction, state after),
// one table per instruction class, every standard and extended form. The
// words come from aszim18, so encoder and simulator must agree.
#include "tests/tools/zim18run/tests/table.h"

#include <gtest/gtest.h>

#include "tests/tools/zim18run/sim.h"
#include "tests/tools/zim18run/tests/harness.h"

namespace z18test {
namespace {

// Subtractions report carry as "no borrow": 0 - 1 gives 0xFF with C=0, while 5 - 5 gives 0 with
// C=1. DC follows the same rule for the low four bits. OV marks a signed result out of range, as
// in 0x70 + 0x10 = 0x80 or 0x80 - 1 = 0x7F. The rows pick operands at these edges so that a flag
// computed from the wrong operand or bit width shows up.
TEST(Sim, ArithmeticFlags)
{
    // The daw rows correct each decimal digit by 6. From 0x9A the low digit A gives 0xA0, the high
    // digit is then above 9 as well, and adding 0x60 leaves 0 with C=1. A carry or DC set
    // beforehand forces the correction of its digit even if that digit looks valid, so 0x12
    // becomes 0x72. In the STATUS rows Z is 0x04 and N is 0x10: clrf ends as 0x04 rather than 0,
    // and 0 + 0x80 ends as 0x10 rather than 0x80.
    run_table({}, {
        {"addwf 0x20,f,c", "W=1 [0x20]=0xFF", "[0x20]=0 C=1 DC=1 Z=1 OV=0 N=0 cyc=1"},
        {"addwf 0x20,w,c", "W=0x70 [0x20]=0x10", "W=0x80 [0x20]=0x10 C=0 DC=0 Z=0 OV=1 N=1"},
        {"addwfc 0x20,f,c", "W=0x0F [0x20]=0 C=1", "[0x20]=0x10 C=0 DC=1 Z=0 OV=0 N=0"},
        {"addlw 0x80", "W=0x80", "W=0 C=1 DC=0 Z=1 OV=1 N=0"},
        {"subwf 0x20,f,c", "W=1 [0x20]=0", "[0x20]=0xFF C=0 DC=0 Z=0 OV=0 N=1"},
        {"subwf 0x20,w,c", "W=5 [0x20]=5", "W=0 C=1 DC=1 Z=1 OV=0 N=0"},
        {"subwf 0x20,f,c", "W=1 [0x20]=0x80", "[0x20]=0x7F C=1 DC=0 Z=0 OV=1 N=0"},
        {"subwfb 0x20,f,c", "W=1 [0x20]=3 C=0", "[0x20]=1 C=1 DC=1 Z=0 OV=0 N=0"},
        {"subwfb 0x20,f,c", "W=1 [0x20]=3 C=1", "[0x20]=2 C=1"},
        {"subfwb 0x20,f,c", "W=3 [0x20]=5 C=1", "[0x20]=0xFE C=0 DC=0 Z=0 OV=0 N=1"},
        {"subfwb 0x20,w,c", "W=3 [0x20]=2 C=0", "W=0 [0x20]=2 C=1 Z=1"},
        {"sublw 0x10", "W=1", "W=0x0F C=1 DC=0 Z=0 OV=0 N=0"},
        {"incf 0x20,f,c", "[0x20]=0x7F", "[0x20]=0x80 C=0 DC=1 Z=0 OV=1 N=1"},
        {"incf 0x20,w,c", "W=0x33 [0x20]=0xFF", "W=0 [0x20]=0xFF C=1 DC=1 Z=1 OV=0 N=0"},
        {"decf 0x20,f,c", "[0x20]=0", "[0x20]=0xFF C=0 DC=0 Z=0 OV=0 N=1"},
        {"decf 0x20,f,c", "[0x20]=1", "[0x20]=0 C=1 DC=1 Z=1 OV=0 N=0"},
        {"decf 0x20,f,c", "[0x20]=0x80", "[0x20]=0x7F C=1 DC=0 OV=1 N=0"},
        {"negf 0x20,c", "[0x20]=1", "[0x20]=0xFF C=0 DC=0 Z=0 OV=0 N=1"},
        {"negf 0x20,c", "[0x20]=0x80", "[0x20]=0x80 C=0 DC=1 Z=0 OV=1 N=1"},
        {"negf 0x20,c", "[0x20]=0", "[0x20]=0 C=1 DC=1 Z=1 OV=0 N=0"},
        {"mulwf 0x20,c", "W=0xFF [0x20]=0xFF STATUS=0x1F", "PROD=0xFE01 STATUS=0x1F W=0xFF"},
        {"mullw 0x10", "W=0x34", "PROD=0x0340 W=0x34 STATUS=0"},
        {"daw", "W=0x9A", "W=0 C=1"},
        {"daw", "W=0x0F", "W=0x15 C=0"},
        {"daw", "W=0x12 C=1", "W=0x72 C=1"},
        {"daw", "W=0x31 DC=1", "W=0x37 C=0"},
        {"daw", "W=0xFA", "W=0x60 C=1"},
        // a flag-writing instruction whose destination is STATUS: the flags win
        {"clrf STATUS,c", "STATUS=0x1F", "STATUS=0x04"},
        {"addwf STATUS,f,c", "STATUS=0 W=0x80", "STATUS=0x10"},
    });
}

// Many rows start with flags set that the instruction must not touch, and check that they survive.
// clrf and clrw change Z alone, so N=1 stays set although the result is zero; movwf and movlw keep
// a full STATUS of 0x1F. The rotates through carry use it as a ninth bit: 0x41 with C=1 becomes
// 0x83, and the old top bit, 0, goes to C.
TEST(Sim, LogicAndMoves)
{
    // With b the address is BSR * 256 plus the offset, so BSR=2 and 0x30 reach 0x230, and the row
    // also checks that 0x30 itself stays 0. With c BSR plays no part: low offsets are RAM and 0x80
    // is 0xF80. movff carries full addresses and needs no bank at all.
    run_table({}, {
        {"andwf 0x20,w,c", "W=0xF0 [0x20]=0x0F C=1", "W=0 Z=1 N=0 C=1"},
        {"iorwf 0x20,f,c", "W=0x80 [0x20]=1", "[0x20]=0x81 Z=0 N=1"},
        {"xorwf 0x20,f,c", "W=0xFF [0x20]=0xFF N=1", "[0x20]=0 Z=1 N=0"},
        {"comf 0x20,w,c", "[0x20]=0x0F", "W=0xF0 [0x20]=0x0F N=1 Z=0"},
        {"andlw 0x0F", "W=0x3C", "W=0x0C Z=0 N=0"},
        {"iorlw 0", "W=0", "W=0 Z=1"},
        {"xorlw 0xFF", "W=0x7F", "W=0x80 N=1"},
        {"movf 0x20,w,c", "W=5 [0x20]=0", "W=0 Z=1 N=0"},
        {"movf 0x20,f,c", "[0x20]=0x90 Z=1", "[0x20]=0x90 Z=0 N=1"},
        {"movwf 0x20,c", "W=0x42 STATUS=0x1F", "[0x20]=0x42 STATUS=0x1F"},
        {"movlw 0x99", "STATUS=0x1F", "W=0x99 STATUS=0x1F"},
        {"clrw", "W=0x99 N=1", "W=0 Z=1 N=1"},
        {"banksel 0x345", "", "BSR=3"},
        {"clrf 0x20,c", "[0x20]=0x55 N=1 C=1", "[0x20]=0 Z=1 N=1 C=1"},
        {"setf 0x20,c", "", "[0x20]=0xFF Z=0"},
        {"swapf 0x20,f,c", "[0x20]=0x12", "[0x20]=0x21"},
        {"swapf 0x20,w,c", "[0x20]=0xA5", "W=0x5A [0x20]=0xA5"},
        {"movff 0x20,0x130", "[0x20]=0x77", "[0x130]=0x77 cyc=2"},
        {"movff 0xF89,0x5FF", "[0xF89]=0x3C", "[0x5FF]=0x3C"},
        {"movlb 5", "", "BSR=5"},
        {"movwf 0x30,b", "W=0x66 BSR=2", "[0x230]=0x66 [0x30]=0"},
        {"movwf 0x80,c", "W=0x12", "[0xF80]=0x12"},   // upper half of the access bank: registers
        {"movf 0x89,w,c", "[0xF89]=0x34", "W=0x34"},
        {"movwf 0x94,b", "W=0x21 BSR=0xF", "[0xF94]=0x21"},
        {"rlcf 0x20,f,c", "[0x20]=0x80", "[0x20]=0 C=1 Z=1 N=0"},
        {"rlcf 0x20,w,c", "[0x20]=0x41 C=1", "W=0x83 [0x20]=0x41 C=0 N=1"},
        {"rrcf 0x20,f,c", "[0x20]=1 C=1", "[0x20]=0x80 C=1 Z=0 N=1"},
        {"rlncf 0x20,f,c", "[0x20]=0x81", "[0x20]=0x03 C=0 N=0"},
        {"rrncf 0x20,f,c", "[0x20]=0x01", "[0x20]=0x80 N=1 C=0"},
        {"bsf 0x20,7,c", "", "[0x20]=0x80"},
        {"bcf 0x20,0,c", "[0x20]=0xFF", "[0x20]=0xFE"},
        {"btg 0x20,4,c", "[0x20]=0x10", "[0x20]=0"},
        {"bsf 0x10,1,b", "BSR=3", "[0x310]=2"},
    });
}

// PC=+2 means the next word and PC=+4 that one word was skipped, counted from the instruction
// under test. The skips that count up or down leave the flags alone, which is why decfsz reaches
// zero with STATUS still 0. The comparisons are unsigned, so 0x80 is greater than 0x7F.
TEST(Sim, SkipsAndBranches)
{
    TableSpec spec;
    // The rows that expect a return address of +4 depend on this option, because a call shortened
    // to one word would push +2.
    spec.asm_options = {"-no_trans"};   // every call keeps its long form
    // Plain retfie has to work out which enable to set. With priorities on it sets GIEH if that
    // was clear, and GIEL if GIEH was already set, since a low-priority handler runs with GIEH on;
    // with priorities off it sets GIEH. Writes to PCL combine with PCLATH, so 0x40 and 1 jump to
    // 0x140, and a write to TOSL replaces just the low byte of the top entry. In the row with
    // steps=2 the skip takes 2 cycles and the leftover word 1, giving 3.
    run_table(spec, {
        {"cpfseq 0x20,c", "[0x20]=5 W=5", "PC=+4 cyc=2"},
        {"cpfseq 0x20,c", "[0x20]=5 W=6", "PC=+2 cyc=1"},
        {"cpfsgt 0x20,c", "[0x20]=0x80 W=0x7F", "PC=+4"},   // unsigned
        {"cpfsgt 0x20,c", "[0x20]=0x7F W=0x7F", "PC=+2"},
        {"cpfslt 0x20,c", "[0x20]=1 W=0xFF", "PC=+4"},
        {"tstfsz 0x20,c", "[0x20]=0", "PC=+4"},
        {"tstfsz 0x20,c", "[0x20]=1", "PC=+2"},
        {"decfsz 0x20,f,c", "[0x20]=1", "[0x20]=0 PC=+4 STATUS=0"},
        {"decfsz 0x20,f,c", "[0x20]=0", "[0x20]=0xFF PC=+2"},
        {"dcfsnz 0x20,f,c", "[0x20]=5", "[0x20]=4 PC=+4"},
        {"incfsz 0x20,w,c", "[0x20]=0xFF", "W=0 [0x20]=0xFF PC=+4 Z=0"},
        {"infsnz 0x20,f,c", "[0x20]=0xFF", "[0x20]=0 PC=+2"},
        {"btfsc 0x20,3,c", "[0x20]=0xF7", "PC=+4 cyc=2"},
        {"btfss 0x20,3,c", "[0x20]=0x08", "PC=+4"},
        {"btfss 0x20,3,c", "[0x20]=0xF7", "PC=+2"},
        // skipping a two-word instruction: its second word runs as a no-op
        {"tstfsz 0x20,c\n\tgoto tgt", "[0x20]=0 steps=2", "PC=+6 cyc=3"},
        {"bz tgt", "Z=1", "PC=tgt cyc=2"},
        {"bz tgt", "Z=0", "cyc=1"},
        {"bnz tgt", "Z=0", "PC=tgt"},
        {"bc tgt", "C=1", "PC=tgt"},
        {"bnc tgt", "C=1", "cyc=1"},
        {"bnc tgt", "C=0", "PC=tgt"},
        {"bov tgt", "OV=1", "PC=tgt"},
        {"bnov tgt", "OV=0", "PC=tgt"},
        {"bn tgt", "N=1", "PC=tgt"},
        {"bmi tgt", "N=1", "PC=tgt"},
        {"bnv tgt", "OV=1", "cyc=1"},
        {"bnn tgt", "N=1", "cyc=1"},
        {"bnn tgt", "N=0", "PC=tgt cyc=2"},
        {"bra tgt", "", "PC=tgt cyc=2"},
        {"bra $", "", "PC=+0"},
        {"rcall tgt", "", "PC=tgt SP=1 TOS=+2 cyc=2"},
        {"call tgt", "", "PC=tgt SP=1 TOS=+4 cyc=2"},
        {"call tgt,1", "W=0x11 STATUS=3 BSR=4", "PC=tgt SHW=0x11 SHS=3 SHB=4 TOS=+4"},
        {"goto tgt", "", "PC=tgt SP=0 cyc=2"},
        {"ljmp tgt", "", "PC=tgt cyc=2"},
        {"fcall tgt", "", "PC=tgt TOS=+4"},
        {"return", "push=0x100", "PC=0x100 SP=0 cyc=2"},
        {"return 1", "push=0x100 SHW=0x22 SHS=5 SHB=3 W=1", "PC=0x100 W=0x22 STATUS=5 BSR=3"},
        {"retlw 0x42", "push=0x200", "PC=0x200 W=0x42 SP=0"},
        {"retfie", "push=0x100 IPEN=1", "PC=0x100 GIEH=1 GIEL=0 cyc=2"},
        {"retfie", "push=0x100 IPEN=1 GIEH=1", "GIEL=1 PC=0x100"},
        {"retfie", "push=0x100", "GIEH=1 PC=0x100"},
        {"retfie 1", "push=0x100 SHW=7 SHS=0x10 SHB=1", "W=7 STATUS=0x10 BSR=1 PC=0x100 GIEH=1"},
        {"push", "", "SP=1 TOS=+2"},
        {"pop", "push=0x100 push=0x200", "SP=1 TOS=0x100"},
        {"nop", "", "cyc=1"},
        {"nop2", "", "cyc=2"},
        {"clrwdt", "", "cyc=1"},
        {"sleep", "", "cyc=1"},
        {"halt", "", "cyc=1"},
        {"reset", "push=0x100 W=5 BSR=3 [0x20]=7", "PC=0 SP=0 W=0 BSR=0 [0x20]=7"},   // RAM survives
        // PCL: reading latches PCLATH and PCLATU, writing jumps
        {"movf PCL,w,c", "", "W=+2 PCLATH=0"},
        {"movwf PCL,c", "W=0x40 PCLATH=1", "PC=0x140 cyc=2"},
        {"movwf TOSL,c", "push=0x100 W=0x44", "TOS=0x144"},
        {"movf STKPTR,w,c", "push=0x100", "W=1"},
    });
}

// The increment and decrement forms differ in when the pointer moves: POSTDEC1 stores at 0x100 and
// then steps to 0xFF, PREINC2 steps to 0x101 and then stores there. PLUSW0 adds W without moving
// the pointer; W=0xFE counts as -2, so 0x110 leads to 0x10E.
TEST(Sim, IndirectAndTables)
{
    TableSpec spec;
    // The table reads need known bytes in program memory. The label is global so that rows can
    // name it as a pointer value, and str+1 holds 0x69, which tells a pre-increment read from the
    // other three.
    spec.extra_source = "\tglobal\tstr\nstr:\tdb\t0x48,0x69,0\n";
    // The tblwt rows look at the write latch for the address, because the instruction by itself
    // fills a latch and does not program the memory. The INDF0 row starts with W=5 so that the 0
    // it reads is seen to have been loaded.
    run_table(spec, {
        {"lfsr 0,0x123", "", "FSR0=0x123 cyc=2"},
        {"lfsr 2,0x5FF", "", "FSR2=0x5FF"},
        {"movf INDF0,w,c", "FSR0=0x123 [0x123]=9", "W=9 FSR0=0x123"},
        {"movf POSTINC0,w,c", "FSR0=0x1FF [0x1FF]=7", "W=7 FSR0=0x200"},
        {"movwf POSTDEC1,c", "FSR1=0x100 W=3", "[0x100]=3 FSR1=0xFF"},
        {"movwf PREINC2,c", "FSR2=0x100 W=4", "[0x101]=4 FSR2=0x101"},
        {"movf PLUSW0,w,c", "FSR0=0x110 W=0xFE [0x10E]=0x31", "W=0x31 FSR0=0x110"},   // W is signed
        {"incf POSTINC0,f,c", "FSR0=0x40 [0x40]=1", "[0x40]=2 FSR0=0x41"},   // one access, one step
        {"movff POSTINC0,POSTINC1", "FSR0=0x40 FSR1=0x50 [0x40]=8", "[0x50]=8 FSR0=0x41 FSR1=0x51"},
        {"movf INDF0,w,c", "FSR0=0xFEF W=5", "W=0"},   // an indirect register read indirectly
        {"movf POSTDEC0,w,c", "FSR0=0", "FSR0=0xFFF"},   // 12 bits wrap
        {"tblrd*", "TBLPTR=str", "TABLAT=0x48 TBLPTR=str cyc=2"},
        {"tblrd*+", "TBLPTR=str", "TABLAT=0x48 TBLPTR=str+1"},
        {"tblrd*-", "TBLPTR=str", "TABLAT=0x48 TBLPTR=str-1"},
        {"tblrd+*", "TBLPTR=str", "TABLAT=0x69 TBLPTR=str+1"},
        {"tblwt*", "TBLPTR=0x300 TABLAT=5", "TBLPTR=0x300 latch[0x300]=5 cyc=2"},
        {"tblwt*+", "TBLPTR=0x300", "TBLPTR=0x301"},
        {"tblwt*-", "TBLPTR=0x300", "TBLPTR=0x2FF"},
        {"tblwt+*", "TBLPTR=0x300 TABLAT=6", "TBLPTR=0x301 latch[0x301]=6"},
    });
}

// The 14-bit data address devices: six BSR bits, 14-bit FSRs, movffl.
TEST(Sim, FourteenBitData)
{
    // Values are chosen beyond the 12-bit limits of the tables above. Bank 0x1F with offset 0x80
    // gives 0x1F80, which a four-bit BSR could not reach, and FSR1 steps from 0x1FFF to 0x2000
    // without wrapping.
    TableSpec spec;
    spec.device = "18x500";
    run_table(spec, {
        {"movlb 0x1F", "", "BSR=0x1F"},
        {"movwf 0x80,b", "BSR=0x1F W=9", "[0x1F80]=9"},
        {"lfsr 1,0x1ABC", "", "FSR1=0x1ABC"},
        {"movf POSTINC1,w,c", "FSR1=0x1FFF [0x1FFF]=6", "W=6 FSR1=0x2000"},
        {"movffl 0x1234,0x0567", "[0x1234]=0xAB", "[0x567]=0xAB cyc=3"},
    });
}

// These instructions treat FSR2 as a stack pointer in data memory. pushl stores at 0x100 and then
// steps down to 0xFF; movss [1],[3] copies from 0x101 to 0x103. addulnk and subulnk adjust FSR2
// and also return, hence the pushed address in their rows. Pointer arithmetic wraps at 14 bits on
// this device, so 0 - 1 is 0x3FFF.
TEST(Sim, ExtendedSet)
{
    TableSpec spec;
    spec.device = "18x500";
    // This mode changes the meaning of ordinary instructions as well: offset 3 with FSR2=0x200
    // writes 0x203 and leaves address 3 untouched, whereas the tables above use low access offsets
    // as plain RAM addresses. Those rows therefore cannot be moved here unchanged.
    spec.xinst = true;
    spec.asm_options = {"-no_trans"};
    // callw builds its target from PCLATH and W, so 1 and 0x20 give 0x120, and it pushes +2
    // because it is a single word.
    run_table(spec, {
        {"addfsr 0,63", "FSR0=0x100", "FSR0=0x13F cyc=1"},
        {"subfsr 1,1", "FSR1=0", "FSR1=0x3FFF"},
        {"addfsr 2,5", "FSR2=0x100", "FSR2=0x105"},
        {"addulnk 4", "FSR2=0x100 push=0x300", "FSR2=0x104 PC=0x300 SP=0 cyc=2"},
        {"subulnk 4", "FSR2=0x100 push=0x300", "FSR2=0xFC PC=0x300"},
        {"pushl 0x5A", "FSR2=0x100", "[0x100]=0x5A FSR2=0xFF"},
        {"movsf [2],0x300", "FSR2=0x100 [0x102]=0x11", "[0x300]=0x11 cyc=2"},
        {"movss [1],[3]", "FSR2=0x100 [0x101]=0x22", "[0x103]=0x22"},
        {"movsfl [5],0x1300", "FSR2=0x100 [0x105]=0x33", "[0x1300]=0x33 cyc=3"},
        {"callw", "W=0x20 PCLATH=1", "PC=0x120 SP=1 TOS=+2 cyc=2"},
        // literal-offset addressing: the access bank's RAM half is FSR2-relative
        {"movwf [3]", "FSR2=0x200 W=0x44", "[0x203]=0x44 [0x3]=0"},
        {"addwf [0x10],f", "FSR2=0x200 W=1 [0x210]=1", "[0x210]=2"},
        {"bsf [1],2", "FSR2=0x200", "[0x201]=4"},
        {"movwf 0x80,c", "W=0x12", "[0xF80]=0x12"},   // the register half is not
    });
}

// Interrupt entry: which enables let a request in, its vector, the return
// address, the shadow registers and the enable bit it clears.
TEST(Sim, InterruptEntry)
{
    // The fields are the three enables, the priority of the request, and the vector expected. With
    // priorities off both kinds of request share vector 0x08, and a low one additionally needs
    // giel, which then acts as the peripheral enable.
    struct Case {
        const char *what;
        bool ipen, gieh, giel, high;
        uint32_t vector;   // 0: not taken
    } cases[] = {
        {"high with priorities", true, true, false, true, 0x08},
        {"low with priorities", true, true, true, false, 0x18},
        {"low without GIEL", true, true, false, false, 0},
        {"low without GIEH", true, false, true, false, 0},
        {"high without GIEH", true, false, true, true, 0},
        {"high, priorities off: GIE", false, true, false, true, 0x08},
        {"low, priorities off: GIE and PEIE", false, true, true, false, 0x08},
        {"low, priorities off, no PEIE", false, true, false, false, 0},
    };
    for (const char *device : {"18x400", "18x800"}) {
        // The enable bits are taken from the loaded device description, so the same cases run on
        // both devices without fixed register addresses here.
        z18::DeviceMem dev;
        std::string err;
        ASSERT_TRUE(z18::load_device(device, chip_file(), dev, err)) << err;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(device) + ": " + c.what);
            // A new simulator per case keeps enables, pending requests and stack entries of one
            // case out of the next.
            z18::Sim sim(dev, false);
            // Changes one bit and keeps the others, because enables can share a register: a plain
            // store for giel would wipe out the gieh set just before.
            auto put = [&](const z18::Bit &b, bool on) {
                sim.set(b.addr, (uint8_t)(on ? sim.get(b.addr) | 1 << b.bit : sim.get(b.addr) & ~(1 << b.bit)));
            };
            auto bit = [&](const z18::Bit &b) { return (sim.get(b.addr) >> b.bit) & 1; };
            put(dev.ipen, c.ipen);
            put(dev.gieh, c.gieh);
            put(dev.giel, c.giel);
            // Three different values, so that a shadow register filled from the wrong source fails
            // its check. They are set after the enables and before the request, as entry copies
            // whatever is current at that moment.
            sim.set_w(0x12);
            sim.set("STATUS", 3);
            sim.set("BSR", 2);
            sim.pc = 0x100;   // erased program memory: no-ops
            sim.request_interrupt(0, c.high);
            // One step is enough to tell the outcomes apart: either the entry happens or the no-op
            // at 0x100 runs.
            ASSERT_EQ(sim.step(), z18::Stop::Running) << sim.fault;
            if (!c.vector) {
                // A refused request leaves ordinary execution: the two-byte no-op moves pc from
                // 0x100 to 0x102, and nothing is pushed. The shadow checks below do not apply, so
                // the case ends here.
                EXPECT_EQ(sim.pc, 0x102u);
                EXPECT_EQ(sim.sp(), 0u);
                continue;
            }
            // pc must equal the vector itself, so the step that enters the handler may not also
            // run its first instruction.
            EXPECT_EQ(sim.pc, c.vector);
            EXPECT_EQ(sim.sp(), 1u);
            // Stack entries count from 1. The saved address is 0x100, not 0x102, because the
            // instruction there has not run yet and must run after the return.
            EXPECT_EQ(sim.stack_at(1), 0x100u);
            EXPECT_EQ(sim.shadow.w, 0x12);
            EXPECT_EQ(sim.shadow.status, 3);
            EXPECT_EQ(sim.shadow.bsr, 2);
            // A low-priority entry clears giel and leaves gieh set, which is what lets a
            // high-priority request preempt the handler. In the other taken cases gieh is cleared
            // and giel keeps the value the case gave it. A retfie reverses this, as the branch
            // table checks.
            bool low_with_priorities = c.ipen && !c.high;
            EXPECT_EQ(bit(dev.gieh), low_with_priorities ? 1 : 0);
            EXPECT_EQ(bit(dev.giel), low_with_priorities ? 0 : (int)c.giel);
        }
    }
}

}  // namespace
}  // namespace z18test
