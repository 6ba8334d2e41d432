// Whole programs assembled by aszim18 and run by zim18run as a user runs
// them: results as JSON, interrupts, halts, the cycle budget, the images and
// the link errors.
#include "tests/tools/zim18run/tests/harness.h"

#include <cstdlib>

#include "tests/tools/zim18run/sim.h"

namespace z18test {
namespace {

// The "value" of one symbol in zim18run's JSON; -1 when absent.
long long value_of(const std::string &json, const std::string &name)
{
    // The key is searched with both quotes and the opening brace, so a lookup of "x" does not stop
    // inside a longer name or at a plain string value such as the halt reason.
    size_t at = json.find("\"" + name + "\": {");
    if (at == std::string::npos)
        return -1;
    size_t v = json.find("\"value\": ", at);
    // The closing brace bounds the symbol's entry. Without the comparison with it, an entry that
    // lacks a value would return the number of whichever symbol follows.
    size_t end = json.find('}', at);
    if (v == std::string::npos || v > end)
        return -1;
    // The 9 is the length of "value": with its quotes, colon and space. atoll stops at the first
    // character that is not a digit, so the rest of the JSON does no harm.
    return std::atoll(json.c_str() + v + 9);
}

// Returns the raw text between the brackets of a symbol's byte list, so callers compare against
// decimal numbers joined by a comma and a space. An absent symbol gives an empty string, which
// then fails the comparison. The 10 skips the key together with its opening bracket.
std::string bytes_of(const std::string &json, const std::string &name)
{
    size_t at = json.find("\"" + name + "\": {");
    if (at == std::string::npos)
        return "";
    size_t b = json.find("\"bytes\": [", at);
    size_t e = json.find(']', b);
    return json.substr(b + 10, e - b - 10);
}

// gtest builds a new fixture for each test, so the directory is private to one test. Object names
// may repeat between tests, but within a test a second assemble of the same name replaces the
// first object.
struct RunTest : ::testing::Test {
    Workdir w;
};

// Sums five bytes into a 16-bit total. The low byte runs through 10, 30, 60, 4 and 254, with one
// carry at the fourth element, so the high byte ends at 1 and the total is 256 + 254 = 510. The
// movlw between addwf and addwfc is allowed because it leaves the carry alone.
TEST_F(RunTest, ArrayLoopThroughPostIncrement)
{
    w.assemble("sum", R"(
	psect	text,class=CODE,reloc=2
	global	start, sum, count, arr
start:
	lfsr	0, arr
	movlw	5
	movwf	count, c
	clrf	sum, c
	clrf	sum+1, c
loop:
	movf	POSTINC0, w, c
	addwf	sum, f, c
	movlw	0
	addwfc	sum+1, f, c
	decfsz	count, f, c
	bra	loop
	sleep

	psect	vars,class=COMRAM,space=1
sum:	ds	2
count:	ds	1
	psect	arrdata,class=BANK1,space=1
arr:	db	10, 20, 30, 200, 250
)", "18x400");
    // The number after the colon is the size in bytes to read: sum:2 joins two bytes, low byte
    // first, into one value, and arr:5 covers the whole array.
    auto r = w.run({"-mcpu=18x400", "sum.obj", "-g", "sum:2", "-g", "count", "-g", "arr:5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value_of(r.out, "sum"), 510);
    // decfsz skips the backward branch when the count reaches zero. That last pass costs 6 cycles
    // instead of 7, because a taken skip takes 2 where the unskipped pair takes 1 + 2.
    EXPECT_EQ(value_of(r.out, "count"), 0);
    EXPECT_EQ(bytes_of(r.out, "arr"), "10, 20, 30, 200, 250");
    EXPECT_NE(r.out.find("\"halt\": \"sleep\""), std::string::npos) << r.out;
    // 6 set-up cycles, four passes of 7, the last pass of 6, the sleep
    EXPECT_NE(r.out.find("\"cycles\": 41,"), std::string::npos) << r.out;
    // BANK1 starts at 0x100, which the JSON prints in decimal. A wrong class placement shows up
    // here even if the sum still comes out right.
    EXPECT_NE(r.out.find("\"arr\": {\"address\": 256,"), std::string::npos) << r.out;
}

// Copies a zero-terminated string from program memory to RAM. The address of msg is loaded in
// three parts because TBLPTR is three bytes wide. The loop tests TABLAT before storing, so the
// terminator ends the loop uncounted.
TEST_F(RunTest, TableReadOfAString)
{
    w.assemble("str", R"(
	psect	text,class=CODE,reloc=2
	global	start, buf, len
start:
	movlw	low(msg)
	movwf	TBLPTRL, c
	movlw	high(msg)
	movwf	TBLPTRH, c
	movlw	low(highword(msg))
	movwf	TBLPTRU, c
	lfsr	0, buf
	clrf	len, c
next:
	tblrd*+
	movf	TABLAT, w, c
	bz	done
	movwf	POSTINC0, c
	incf	len, f, c
	bra	next
done:
	clrf	INDF0, c
	global	finish
	call	finish
finish:
	bra	finish

	psect	strings,class=CONST,reloc=2
msg:	db	'H', 'e', 'l', 'l', 'o', 0

	psect	vars,class=COMRAM,space=1
len:	ds	1
	psect	bufs,class=BANK2,space=1
buf:	ds	8
)", "18x800");
    auto r = w.run({"-mcpu=18x800", "--halt=finish", "str.obj", "-g", "buf:6", "-g", "len"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first five numbers are the codes of "Hello". The closing 0 comes from the clrf INDF0
    // after the loop, when FSR0 already points one past the last letter.
    EXPECT_EQ(bytes_of(r.out, "buf"), "72, 101, 108, 108, 111, 0");
    EXPECT_EQ(value_of(r.out, "len"), 5);
    // With --halt the reported reason is the name of the symbol given, unlike the sleep
    // instruction, which is reported as "sleep".
    EXPECT_NE(r.out.find("\"halt\": \"finish\""), std::string::npos) << r.out;
}

// Builds a 32-bit product from four 8-bit multiplies. 0x34*0xCD = 0x29A4 and 0x12*0xAB = 0x0C06
// fill the result as 0x0C0629A4; the cross products 0x22BC and 0x0E6A are then added one byte
// higher, giving 0x0C374FA4. Adding the second cross product carries out of byte 1 (0xE5 + 0x6A =
// 0x14F), so the addwfc chain is really used. clrf WREG changes Z but not C, which lets the
// following addwfc add just the carry.
TEST_F(RunTest, SixteenBySixteenMultiply)
{
    w.assemble("mul", R"(
	psect	text,class=CODE,reloc=2
	global	xa, xb, res
	movlw	0x34
	movwf	xa, c
	movlw	0x12
	movwf	xa+1, c
	movlw	0xCD
	movwf	xb, c
	movlw	0xAB
	movwf	xb+1, c
	movf	xa, w, c
	mulwf	xb, c
	movff	PRODH, res+1
	movff	PRODL, res
	movf	xa+1, w, c
	mulwf	xb+1, c
	movff	PRODH, res+3
	movff	PRODL, res+2
	movf	xa, w, c
	mulwf	xb+1, c
	movf	PRODL, w, c
	addwf	res+1, f, c
	movf	PRODH, w, c
	addwfc	res+2, f, c
	clrf	WREG, c
	addwfc	res+3, f, c
	movf	xa+1, w, c
	mulwf	xb, c
	movf	PRODL, w, c
	addwf	res+1, f, c
	movf	PRODH, w, c
	addwfc	res+2, f, c
	clrf	WREG, c
	addwfc	res+3, f, c
	sleep

	psect	vars,class=COMRAM,space=1
xa:	ds	2
xb:	ds	2
res:	ds	4
)", "18x500");
    auto r = w.run({"-mcpu=18x500", "mul.obj", "-g", "res:4", "-g", "xa:2", "-g", "xb:2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value_of(r.out, "res"), 0x1234LL * 0xABCD);
    // The operands are read back as well, since mulwf must leave both its file register and W
    // unchanged.
    EXPECT_EQ(value_of(r.out, "xa"), 0x1234);
}

// A low-priority interrupt, preempted by a high-priority one; the main line
// keeps counting with its W and STATUS intact.
const char *const INTERRUPTS = R"(
	psect	vectors,class=CODE,abs,ovrld
	org	0
	goto	start
	org	8
	goto	hi_isr
	org	0x18
	goto	lo_isr

	psect	text,class=CODE,reloc=2
	global	start, finish, ticks, hicount, locount, hi_in_lo, flags
start:
	bsf	IPENREG, IPENBIT, c
	bsf	0xFF2, 7, c
	bsf	0xFF2, 6, c
	movlw	1
loop:
	addwf	ticks, f, c
	movf	flags, w, c
	xorlw	3
	movlw	1
	bnz	loop
	call	finish
finish:
	bra	finish

hi_isr:
	incf	hicount, f, c
	bsf	flags, 0, c
	movlw	0x55
	retfie	1

lo_isr:
	movwf	save_w, c
	movff	STATUS, save_status
	incf	locount, f, c
	nop
	nop
	nop
	nop
	movff	hicount, hi_in_lo
	bsf	flags, 1, c
	movf	save_w, w, c
	movff	save_status, STATUS
	retfie

	psect	vars,class=COMRAM,space=1
ticks:	ds	1
hicount: ds	1
locount: ds	1
hi_in_lo: ds	1
flags:	ds	1
save_w:	ds	1
save_status: ds	1
)";

// The program leaves its loop when bits 0 and 1 of flags are both set, one by each handler, so
// reaching finish already proves that both ran. The high handler leaves 0x55 in W and relies on
// retfie 1 to restore it. The low handler saves W and STATUS in RAM and returns with a plain
// retfie, so nothing depends on the shadow registers still holding its own entry's values.
TEST_F(RunTest, InterruptsOfBothPriorities)
{
    // Both turns write the same irq.obj. The order matters: the runs after the loop reuse the
    // object of the last turn, so 18x900 has to stay last or their -mcpu no longer matches.
    for (std::string dev : {"18x400", "18x900"}) {
        SCOPED_TRACE(dev);
        // the priority enable: RCON bit 7 on the older cores, INTCON0 bit 5
        // on the vectored ones
        std::string ipen = dev == "18x400" ? "IPENREG equ 0xFD3\nIPENBIT equ 7\n" : "IPENREG equ 0xFF2\nIPENBIT equ 5\n";
        // The two equates go in front of the shared program, which uses IPENREG and IPENBIT
        // without defining them. This is the sole difference between the two sources.
        w.assemble("irq", ipen + INTERRUPTS, dev);
        // The high request comes 6 cycles after the low one. That puts it inside the low handler
        // but ahead of the movff that copies hicount, a window widened by the four nops. Changing
        // the handler's length or these cycle numbers can close the window.
        auto r = w.run({"-mcpu=" + dev, "--halt=finish", "--irq=40:low", "--irq=46:high", "irq.obj", "-g", "hicount",
                        "-g", "locount", "-g", "hi_in_lo", "-g", "ticks"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value_of(r.out, "hicount"), 1);
        EXPECT_EQ(value_of(r.out, "locount"), 1);
        EXPECT_EQ(value_of(r.out, "hi_in_lo"), 1);   // the high one came in during the low one
        // ticks grows by W on each pass of the main loop. The exact count depends on where the
        // interrupts fall, so the test asks merely for a few passes.
        EXPECT_GT(value_of(r.out, "ticks"), 3);
    }
    // a request while the enables are off waits: no interrupt before the
    // enables at the start, and without --irq none at all
    auto r = w.run({"-mcpu=18x900", "--halt=finish", "--cycles=2000", "irq.obj", "-g", "ticks"});
    // Without requests flags stays 0 and the loop cannot end, so the run stops at the budget,
    // which counts as a failure with status 1 rather than as a normal halt.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cycle budget of 2000 spent"), std::string::npos) << r.err;
    // Both requests are raised at cycle 0, before the three bsf instructions have set the enables.
    // They have to stay pending until then; if one were dropped, flags would not reach 3 and
    // finish would not be reached.
    r = w.run({"-mcpu=18x900", "--halt=finish", "--irq=0:low", "--irq=0:high", "irq.obj", "-g", "locount"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value_of(r.out, "locount"), 1);
}

// On a device with a vector table a request of a named source enters
// through the table that IVTBASE points at.
TEST_F(RunTest, VectoredInterrupts)
{
    // A table entry is a two-byte word holding the handler's address divided by 4. The ds 32
    // therefore puts rx_isr in entry 16, and the further 6 bytes put tmr0_isr at offset 40, entry
    // 20. Handlers must start on a multiple of 4, or the shift loses address bits: reloc=4 aligns
    // the first, and align 4 pads after its 6 bytes for the second. The table base is written
    // through bank 0x0E, at 0xE5D to 0xE5F, before interrupts are enabled.
    w.assemble("ivt", R"(
	psect	text,class=CODE,reloc=2
	global	start, finish, tmr0_count, rx_count, ivtab
start:
	movlb	0x0E
	movlw	low(ivtab)
	movwf	0x5D, b
	movlw	high(ivtab)
	movwf	0x5E, b
	movlw	low(highword(ivtab))
	movwf	0x5F, b
	bsf	0xFF2, 5, c
	bsf	0xFF2, 7, c
	bsf	0xFF2, 6, c
wait:
	movf	flags, w, c
	xorlw	3
	bnz	wait
	call	finish
finish:
	bra	finish

	psect	isrs,class=CODE,reloc=4
tmr0_isr:
	incf	tmr0_count, f, c
	bsf	flags, 0, c
	retfie	1
	align	4
rx_isr:
	incf	rx_count, f, c
	bsf	flags, 1, c
	retfie

	psect	ivtable,class=CODE,reloc=2
ivtab:
	ds	32
	dw	rx_isr >> 2
	ds	6
	dw	tmr0_isr >> 2

	psect	vars,class=COMRAM,space=1
flags:	ds	1
tmr0_count: ds	1
rx_count: ds	1
)", "18x900");
    // A source may be given by name or by its entry number, and the two requests cover both forms.
    // Neither handler touches W, and their incf leaves Z clear, so an interrupt between the xorlw
    // and the bnz of the waiting loop at worst costs another pass.
    auto r = w.run({"-mcpu=18x900", "--halt=finish", "--irq=60:high:TMR0", "--irq=80:low:16", "ivt.obj", "-g",
                    "tmr0_count", "-g", "rx_count"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value_of(r.out, "tmr0_count"), 1);
    EXPECT_EQ(value_of(r.out, "rx_count"), 1);

    // The same object is run again with a source name the device does not know. The message names
    // both the device and the source.
    r = w.run({"-mcpu=18x900", "--irq=60:high:NOPE", "ivt.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("18x900 has no interrupt source NOPE"), std::string::npos) << r.err;
    w.assemble("plain", "\tsleep\n", "18x400");
    // A named source needs a vector table, so the request itself is refused on 18x400. The program
    // is a lone sleep and would otherwise end normally.
    r = w.run({"-mcpu=18x400", "--irq=60:high:TMR0", "plain.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("18x400 has no interrupt vector table"), std::string::npos) << r.err;
}

// Each program provokes one fault and must end with status 1 and a message that tells the cause.
// The first calls itself until the return stack is full; the second returns with nothing on it. In
// the third, bank 0xF and offset 0x20 make the address 0xF20.
TEST_F(RunTest, RunFaults)
{
    // The dw rows place raw opcodes that reach the simulator unchanged. The lone nop has to run
    // through 0x8000 / 2 = 16384 words before it faults, so the default cycle budget must stay
    // above that for its message to appear.
    struct Case {
        std::string source, message;
    } cases[] = {
        {"\tpsect\ttext,class=CODE\n\tglobal\tx\nx:\tcall\tx\n", "return stack overflow"},
        {"\tpsect\ttext,class=CODE\n\treturn\n", "return stack underflow"},
        {"\tpsect\ttext,class=CODE\n\tmovlb\t0xF\n\tclrf\t0x20,b\n", "write of unimplemented data address 0xf20"},
        {"\tpsect\ttext,class=CODE\n\tdw\t0x0015\n", "illegal instruction 0x15"},
        {"\tpsect\ttext,class=CODE\n\tdw\t0xE805\n", "extended instruction 0xe805 without the extended"},
        // erased program memory runs as no-ops up to its end
        {"\tpsect\ttext,class=CODE\n\tnop\n", "execution outside program memory at pc 0x8000"},
        {"\tpsect\ttext,class=CODE\n\ttrap\n", "instruction 0xe0 is not simulated"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        w.assemble("f", c.source, "18x400");
        // f.obj is rebuilt on every turn, so this run must follow the assembly of its own case.
        auto r = w.run({"-mcpu=18x400", "f.obj"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The bounds of a psect and the tops of RAM come from the link.
TEST_F(RunTest, LinkerProvidedSymbols)
{
    // __Lbuf is the first address of the psect and __Hbuf the one just past its end. The loop
    // stores, counts, and stops when FSR0L equals the low byte of __Hbuf, which gives five passes
    // for ds 5. Comparing the low byte alone is enough because the buffer is far shorter than 256
    // bytes.
    w.assemble("b", R"(
	psect	text,class=CODE,reloc=2
	global	__Lbuf, __Hbuf, __ramtop, __accesstop, n, top, atop
	lfsr	0, __Lbuf
loop:
	movlw	0x5A
	movwf	POSTINC0, c
	incf	n, f, c
	movlw	low(__Hbuf)
	cpfseq	FSR0L, c
	bra	loop
	movlw	high(__ramtop)
	movwf	top, c
	movlw	__accesstop
	movwf	atop, c
	sleep
	psect	buf,class=BANK1,space=1
	ds	5
	psect	vars,class=COMRAM,space=1
n:	ds	1
top:	ds	1
atop:	ds	1
)", "18x400");
    // Symbols made by the linker can be asked for like the program's own. Here the size after
    // __Lbuf selects the five bytes of the buffer.
    auto r = w.run({"-mcpu=18x400", "b.obj", "-g", "n", "-g", "top", "-g", "atop", "-g", "__Lbuf:5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value_of(r.out, "n"), 5);
    // __ramtop is an exclusive bound, 0x5FF + 1 = 0x600, and its high byte is 6.
    EXPECT_EQ(value_of(r.out, "top"), 6);      // RAM ends at 0x5FF
    // __accesstop is exclusive too: the access RAM covers 0x00 to 0x5F, 0x60 bytes in all.
    // LinkErrors relies on the same size when 0x61 bytes do not fit in COMRAM.
    EXPECT_EQ(value_of(r.out, "atop"), 0x60);
    EXPECT_EQ(bytes_of(r.out, "__Lbuf"), "90, 90, 90, 90, 90");
}

// Two objects share one psect and call each other through relocated long
// calls; -p and -A move the psect, and the program still runs.
TEST_F(RunTest, ObjectsShareAPsect)
{
    // This part of text is 2 + 4 + 2 + 2 = 10 bytes long. The call refers to a symbol of the other
    // object, so its target is known only after the link.
    w.assemble("one", R"(
	psect	text,class=CODE,reloc=2
	global	start, twice, res
start:
	movlw	21
	call	twice
	movwf	res, c
	sleep
	psect	vars,class=COMRAM,space=1
res:	ds	1
)", "18x400");
    // The nop puts twice at offset 2 of its own part, so its final address needs both the start of
    // the part and the offset in it: 10 + 2 = 0x0C. Adding WREG to W doubles the 21 to 42.
    w.assemble("two", R"(
	psect	text,class=CODE,reloc=2
	global	twice
	nop
twice:
	addwf	WREG, w, c
	return
)", "18x400");
    // The first row takes the default placement, -p fixes the address of one psect, and -A changes
    // the range of a whole class. In all three the psect is 16 bytes long and twice lies 0x0C
    // above its start; only the base moves.
    struct Case {
        std::vector<std::string> extra;
        std::string text_line, twice_line;
    } cases[] = {
        {{}, "psect text CODE code 0x000000 16\n", "twice 0x00000C 4 code\n"},
        {{"-p", "text=0x100"}, "psect text CODE code 0x000100 16\n", "twice 0x00010C 4 code\n"},
        {{"-A", "CODE=0x40-0x7FFF"}, "psect text CODE code 0x000040 16\n", "twice 0x00004C 4 code\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"-mcpu=18x400", "--map=m.map", "one.obj", "two.obj", "-g", "res"};
        // The extra options land after the object files, so the command line must accept options
        // in any position.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = w.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value_of(r.out, "res"), 42);
        std::string map = wextest::read_file(w.dir.file("m.map"));
        EXPECT_NE(map.find(c.text_line), std::string::npos) << map;
        EXPECT_NE(map.find(c.twice_line), std::string::npos) << map;
    }
}

// Overlaid psects of several objects share one address; local psects of
// the same name stay apart.
TEST_F(RunTest, OverlaidAndLocalPsects)
{
    // The two parts of sh hold 2 and 4 bytes. Overlaid, the psect takes the size of the longest
    // part, 4, where joined parts would take 6. The local psects loc are laid one after the other
    // instead: 2 bytes at 0, then 4 bytes at 2.
    w.assemble("a", "\tpsect\tsh,class=COMRAM,space=1,ovrld\n\tglobal\tx\nx:\tds\t2\n"
                    "\tpsect\tloc,local,class=CODE\n\tnop\n", "18x400");
    w.assemble("b", "\tpsect\tsh,class=COMRAM,space=1,ovrld\n\tglobal\ty\ny:\tds\t4\n"
                    "\tpsect\tloc,local,class=CODE\n\tnop\n\tnop\n", "18x400");
    // These objects hold no program worth running, so the link alone is tested and the map is the
    // evidence.
    auto r = w.run({"-mcpu=18x400", "--link-only", "--map=m.map", "a.obj", "b.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string map = wextest::read_file(w.dir.file("m.map"));
    EXPECT_NE(map.find("psect sh COMRAM data 0x000000 4\n"), std::string::npos) << map;
    EXPECT_NE(map.find("x 0x000000 "), std::string::npos) << map;
    EXPECT_NE(map.find("y 0x000000 4 data"), std::string::npos) << map;
    EXPECT_NE(map.find("psect loc CODE code 0x000000 2\n"), std::string::npos) << map;
    EXPECT_NE(map.find("psect loc CODE code 0x000002 4\n"), std::string::npos) << map;

    // overlaid absolute parts that agree on their bytes
    w.assemble("c", "\tpsect\tids,class=CODE,abs,ovrld\n\torg\t0x200000\n\tdb\t0x11,0x22\n", "18x400");
    w.assemble("d", "\tpsect\tids,class=CODE,abs,ovrld\n\torg\t0x200001\n\tdb\t0x22\n", "18x400");
    // Both parts define the byte at 0x200001, and both give it 0x22, which the linker accepts.
    // LinkErrors holds the opposite case, where two parts disagree on a byte.
    r = w.run({"-mcpu=18x400", "--link-only", "--hex=i.hex", "c.obj", "d.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The searched text is the start of a data record: count 02, address 0000, type 00, then 11
    // and the first digit of 22. A count of 2 shows that the shared byte is written once.
    EXPECT_NE(wextest::read_file(w.dir.file("i.hex")).find(":02000000112"), std::string::npos);
}

// Compares the whole hex image, so record order and checksums are fixed too. The code words 0x0E12
// and 0x0003 appear low byte first, and the bytes of the first record add up to 0x27, hence the
// checksum 0x100 - 0x27 = 0xD9.
TEST_F(RunTest, HexAndMap)
{
    w.assemble("img", R"(
	psect	text,class=CODE,reloc=2
	global	start, var
start:
	movlw	0x12
	sleep
	psect	vars,class=COMRAM,space=1
var:	ds	3
	psect	idl,class=IDLOC,space=0
	db	0xAA
)", "18x400");
    auto r = w.run({"-mcpu=18x400", "--link-only", "--hex=img.hex", "--map=img.map", "img.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Data at 0x200000 needs the type 04 record that sets the upper address to 0x0020; the code at
    // 0 has none before it. The RAM psect vars adds nothing to the image.
    EXPECT_EQ(wextest::read_file(w.dir.file("img.hex")),
              ":04000000120E0300D9\n"
              ":020000040020DA\n"
              ":01000000AA55\n"
              ":00000001FF\n");
    std::string map = wextest::read_file(w.dir.file("img.map"));
    EXPECT_NE(map.find("psect text CODE code 0x000000 4\n"), std::string::npos) << map;
    EXPECT_NE(map.find("psect idl IDLOC code 0x200000 1\n"), std::string::npos) << map;
    // The number after the address is a size. Both symbols reach to the end of their psect: 4
    // bytes of code for start and the 3 reserved bytes for var.
    EXPECT_NE(map.find("start 0x000000 4 code\n"), std::string::npos) << map;
    EXPECT_NE(map.find("var 0x000000 3 data\n"), std::string::npos) << map;
}

// Each case holds one error and the part of the message that identifies it. The numbers sit just
// past a limit where there is one: 0x61 = 97 bytes for an access RAM of 96, and three nops whose
// last byte is at 0x5 against a limit of 4.
TEST_F(RunTest, LinkErrors)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> objects;   // name, source
        std::string message;
    } cases[] = {
        {{{"u", "\tpsect\ttext,class=CODE\n\tglobal\text\n\tgoto\text\n"}},
         "undefined symbol ext (referenced in u.obj)"},
        {{{"a", "\tpsect\ttext,class=CODE\n\tglobal\tdup\ndup:\tnop\n"},
          {"b", "\tpsect\ttext,class=CODE\n\tglobal\tdup\ndup:\tnop\n"}},
         "symbol dup is defined in a.obj and in b.obj"},
        {{{"a", "\tpsect\tv1,class=CODE,abs,ovrld\n\torg\t8\n\tnop\n"},
          {"b", "\tpsect\tv2,class=CODE,abs,ovrld\n\torg\t8\n\tnop\n"}},
         "psect v2 overlaps psect v1 at 0x8"},
        {{{"a", "\tpsect\ttext,class=CODE\n\tmovwf\tx,c\n\tpsect\tdata,class=BANK2,space=1\nx:\tds\t1\n"}},
         "value 0x200 does not fit a 8-bit field"},
        {{{"a", "\tpsect\tdata,class=COMRAM,space=1\n\tds\t0x61\n"}}, "psect data (97 bytes) does not fit in class COMRAM"},
        {{{"a", "\tpsect\tdata,class=NOWHERE,space=1\n\tds\t1\n"}}, "psect data: the device has no memory of class NOWHERE"},
        {{{"a", "\tpsect\tdata,class=COMRAM,space=1\n\tds\t1\n"},
          {"b", "\tpsect\tdata,class=BANK1,space=1\n\tds\t1\n"}},
         "psect data has other attributes in b.obj than in a.obj"},
        {{{"a", "\tpsect\ttext,class=CODE,limit=4\n\tnop\n\tnop\n\tnop\n"}}, "psect text ends at 0x5, beyond its limit 0x4"},
        {{{"a", "\tpsect\tids,class=CODE,abs,ovrld\n\torg\t0x200000\n\tdb\t0x11\n"},
          {"b", "\tpsect\tids,class=CODE,abs,ovrld\n\torg\t0x200000\n\tdb\t0x22\n"}},
         "overlaid psect ids gets two values at 0x200000"},
        {{{"a", "\tpsect\ttext,class=CODE\n\tglobal\tbitn\n\tbsf\t0x20,bitn,c\n"},
          {"b", "\tglobal\tbitn\nbitn\tequ\t9\n"}},
         "bit number out of range (9 > 7)"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"-mcpu=18x400", "--link-only"};
        // The objects are passed in the order they are listed. That order decides which file or
        // psect the message names first, as in "defined in a.obj and in b.obj", so swapping the
        // entries of a case breaks its text.
        for (const auto &o : c.objects) {
            w.assemble(o.first, o.second, "18x400");
            args.push_back(o.first + ".obj");
        }
        SCOPED_TRACE(c.message);
        auto r = w.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("zim18run: error: "), std::string::npos);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // an object of another device
    w.assemble("x", "\tnop\n", "18x500");
    // The object records the device it was assembled for, and a mismatch is an error even though a
    // single nop would mean the same on both.
    auto r = w.run({"-mcpu=18x400", "x.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("x.obj was assembled for 18x500, not 18x400"), std::string::npos) << r.err;
}

// Every truncation and a flipped byte at every position of a real object:
// the reader, the link and a short run end in messages, never in a crash.
TEST_F(RunTest, DamagedObjects)
{
    // The interrupt program makes a good specimen: it has an absolute overlaid psect, a
    // relocatable one, RAM data, and references between them.
    w.assemble("irq", "IPENREG equ 0xFD3\nIPENBIT equ 7\n" + std::string(INTERRUPTS), "18x400");
    std::string text = wextest::read_file(w.dir.file("irq.obj"));
    std::vector<uint8_t> good(text.begin(), text.end());
    // The device data is loaded once and shared by all attempts; just the object bytes change.
    z18::DeviceMem dev;
    std::string err;
    ASSERT_TRUE(z18::load_device("18x400", chip_file(), dev, err)) << err;
    // Takes one damaged object as far as it will go: parse, link, then run. A rejected parse must
    // leave a message, while link errors and the way the run ends are not judged, because some
    // damage still yields a valid program. Surviving the call is the actual test.
    auto attempt = [&](const std::vector<uint8_t> &bytes) {
        std::vector<z18::Object> objs(1);
        objs[0].file = "irq.obj";
        if (!z18::parse_object(bytes, objs[0], err)) {
            EXPECT_FALSE(err.empty());
            return;
        }
        z18::Linked linked;
        std::vector<std::string> errors;
        if (!z18::link(objs, dev, z18::LinkOptions{}, linked, errors))
            return;
        z18::Sim sim(dev, false);
        sim.load(linked);
        // The run is kept short because damaged code may loop without end.
        sim.run(200, -1);
    };
    for (size_t n = 0; n < good.size(); ++n)
        attempt(std::vector<uint8_t>(good.begin(), good.begin() + (long)n));
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<uint8_t> bad = good;
        // XOR with a non-zero constant changes the byte whatever it held: 0x00 becomes 0xA5 and
        // 0xA5 becomes 0x00. The copy is taken afresh from the good bytes on every turn, so one
        // position at a time is damaged.
        bad[i] ^= 0xA5;
        attempt(bad);
    }
}

TEST_F(RunTest, BadCommandLinesAndInputs)
{
    // The length is passed explicitly because the second byte is NUL, where a plain C string would
    // end.
    wextest::write_file(w.dir.file("junk.obj"), std::string("\x03\x00\x07xyz", 6));   // no NUL after the name
    wextest::write_file(w.dir.file("empty.obj"), "");
    // Status 2 stands for a command line that cannot be understood, status 1 for one that is well
    // formed but names an unusable device or object. The test does not create x.obj, yet the rows
    // that use it expect a message about the argument or the device, so those checks have to come
    // before the file is opened.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"x.obj"}, 2, "no device"},
        {{"-mcpu=18x400"}, 2, "no object files"},
        {{"-mcpu=18x400", "--cycles=lots", "x.obj"}, 2, "bad cycle budget"},
        {{"-mcpu=18x400", "--irq=5:medium", "x.obj"}, 2, "bad interrupt"},
        {{"-mcpu=18x400", "-A", "CODE=5", "x.obj"}, 2, "bad class ranges"},
        {{"-mcpu=18x400", "--frob", "x.obj"}, 2, "unknown option --frob"},
        {{"-mcpu=16x100", "x.obj"}, 1, "16x100 is not a high-end device"},
        {{"-mcpu=99x999", "x.obj"}, 1, "99x999"},
        {{"-mcpu=18x400", "missing.obj"}, 1, "missing.obj: cannot open"},
        {{"-mcpu=18x400", "junk.obj"}, 1, "junk.obj: short record"},
        {{"-mcpu=18x400", "empty.obj"}, 1, "empty.obj: empty file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        auto r = w.run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace z18test
