// Hand-written programs in the code generator's dialect, run by the zimrun
// program as a test would run generated code; link errors from small
// sources; the image and map outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/wexinstdir.h"
#include "tests/tools/run/run.h"
#include "tests/tools/zimrun/zimrun.h"

namespace {

const std::string ZIMRUN = std::string(WEX_TEST_BIN_DIR) + "/zimrun";
const std::string FIX = ZIMRUN_FIXTURES;

wextest::RunResult zimrun_run(std::vector<std::string> args)
{
    args.insert(args.begin(), {ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR});
    return wextest::run(args);
}

// The bytes printed for one global, as the text between the brackets.
std::string bytes_of(const std::string &json, const std::string &name)
{
    size_t at = json.find("\"name\":\"" + name + "\"");
    if (at == std::string::npos)
        return "(missing)";
    size_t b = json.find("\"bytes\":[", at);
    size_t e = json.find(']', b);
    return json.substr(b + 9, e - b - 9);
}

struct Program {
    const char *file;
    const char *device;
    std::vector<std::string> extra;                            // more options
    std::vector<std::pair<std::string, std::string>> expect;   // global, bytes
};

TEST(ZimrunPrograms, ComputeTheirKnownResults)
{
    const Program programs[] = {
        {"banked_loop.as", "16x100", {}, {{"_arr", "0,3,6,9,12,15,18,21,24,7"}, {"_sum", "135,0"}, {"_i", "10"}}},
        {"computed_goto.as", "16x200", {}, {{"_r0", "9"}, {"_r1", "20"}, {"_r2", "99"}, {"_r3", "33"}}},
        {"computed_goto_mid.as", "16x100", {}, {{"_r0", "16"}, {"_r1", "102"}, {"_init", "52,18"}}},
        {"baseline_calls.as", "12x50", {}, {{"_a", "42"}, {"_b", "100"}, {"_c", "51"}}},
        // Two interrupts while the main line sums: the context survives both.
        {"interrupt_mid.as", "16x100", {"--irq", "50:INTF", "--irq", "400:INTF"}, {{"_sum", "240"}, {"_ticks", "2"}}},
        {"interrupt_enh.as", "16x200", {"--irq", "50:INTF", "--irq", "400:INTF"}, {{"_sum", "240"}, {"_ticks", "2"}}},
        {"interrupt_mid.as", "16x100", {}, {{"_sum", "240"}, {"_ticks", "0"}}},
        // A periodic source asks only while its enable bit is set: this main
        // line sets GIE alone.
        {"interrupt_mid.as", "16x100", {"--irq-every", "40:INTF"}, {{"_sum", "240"}, {"_ticks", "0"}}},
        {"bench_loop.as", "16x100", {}, {{"_laps", "8"}}},
        {"interrupt_ebase.as", "12x60", {"--irq", "50:T0IF", "--irq", "300:T0IF"}, {{"_sum", "240"}, {"_ticks", "2"}}},
        {"dialect.as", "16x200", {"-g", "_big:40"},
         {{"_flag", "0"}, {"_flag2", "1"}, {"_r", "35"}, {"_f", "0,128,63"}, {"_r2", "7"}, {"stackbase", "90,165,165,165,165,165,165,165"},
          {"_big", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39"}}},
    };
    for (const Program &p : programs) {
        std::vector<std::string> args = {"-p", p.device, FIX + "/" + p.file};
        args.insert(args.end(), p.extra.begin(), p.extra.end());
        for (const auto &[g, v] : p.expect)
            if (std::find(p.extra.begin(), p.extra.end(), g + ":40") == p.extra.end())
                args.insert(args.end(), {"-g", g});
        wextest::RunResult r = zimrun_run(args);
        ASSERT_EQ(r.status, 0) << p.file << ": " << r.err;
        for (const auto &[g, v] : p.expect)
            EXPECT_EQ(bytes_of(r.out, g), v) << p.file << " " << g << "\n" << r.out;
    }
}

TEST(ZimrunPrograms, RunsAreDeterministic)
{
    std::vector<std::string> args = {"-p", "16x100", FIX + "/interrupt_mid.as", "--irq", "123:INTF", "-g", "_sum"};
    wextest::RunResult a = zimrun_run(args), b = zimrun_run(args);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    wextest::RunResult c = zimrun_run({"-mcpu=16x100", FIX + "/interrupt_mid.as", "--irq=123:INTF", "-g", "_sum"});
    EXPECT_EQ(a.out, c.out) << c.err;
    EXPECT_NE(a.out.find("\"cycles\":"), std::string::npos);
}

TEST(ZimrunPrograms, AMillionInstructions)
{
    wextest::RunResult r = zimrun_run({"-p", "16x100", FIX + "/bench_loop.as"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.out.find("\"instructions\":");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GT(std::stoull(r.out.substr(at + 15)), 1000000u);
    // the program's own words: twelve instructions and a long jump (a page
    // bit and a goto); the start-up zimrun adds is not counted
    EXPECT_NE(r.out.find("\"words\":14,"), std::string::npos) << r.out;
}

TEST(ZimrunPrograms, RunErrorsStopWithAMessage)
{
    struct E {
        std::vector<std::string> args;
        const char *message;
    } rows[] = {
        {{"-p", "10x20", FIX + "/baseline_overflow.as"}, "hardware stack overflow (depth 2)"},
        {{"-p", "16x100", FIX + "/bench_loop.as", "--max-cycles", "1000"}, "cycle budget of 1000 cycles is spent"},
        {{"-p", "16x100", FIX + "/bench_loop.as", "--irq-every", "40:GIE"}, "no interrupt flag \"GIE\""},
        {{"-p", "16x100", FIX + "/banked_loop.as", "-g", "_nothing"}, "no data object named \"_nothing\""},
        {{"-p", "16x200", FIX + "/banked_loop.as"}, "processor 16x100 conflicts with the device 16x200"},
        {{"-p", "16x100", FIX + "/missing.as"}, "cannot open"},
    };
    for (const E &e : rows) {
        wextest::RunResult r = zimrun_run(e.args);
        EXPECT_EQ(r.status, 1) << e.message;
        EXPECT_NE(r.err.find(e.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(zimrun_run({"-p", "16x100"}).status, 2);
    EXPECT_EQ(zimrun_run({"--bogus", FIX + "/bench_loop.as"}).status, 2);
}

// Intel HEX: every record's checksum holds, the program words are little
// endian at twice their address, and the map names objects with sizes.
TEST(ZimrunPrograms, HexAndMap)
{
    wextest::TempDir dir;
    wextest::RunResult r = zimrun_run({"-p", "16x100", FIX + "/computed_goto_mid.as", "--hex", dir.file("p.hex"),
                                       "--map", dir.file("p.map"), "--no-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream hex(wextest::read_file(dir.file("p.hex")));
    std::string line, last;
    std::map<uint32_t, uint8_t> bytes;
    while (std::getline(hex, line)) {
        ASSERT_EQ(line[0], ':');
        unsigned sum = 0;
        for (size_t i = 1; i + 1 < line.size(); i += 2)
            sum += (unsigned)std::stoul(line.substr(i, 2), nullptr, 16);
        EXPECT_EQ(sum & 0xFF, 0u) << line;
        unsigned n = (unsigned)std::stoul(line.substr(1, 2), nullptr, 16);
        unsigned addr = (unsigned)std::stoul(line.substr(3, 4), nullptr, 16);
        if (line.substr(7, 2) == "00")
            for (unsigned i = 0; i < n; i++)
                bytes[addr + i] = (uint8_t)std::stoul(line.substr(9 + 2 * i, 2), nullptr, 16);
        last = line;
    }
    EXPECT_EQ(last, ":00000001FF");
    // The reset vector jumps to "start": bcf pclath,3 then goto.
    EXPECT_EQ(bytes[0], 0x8A);
    EXPECT_EQ(bytes[1], 0x11);
    EXPECT_EQ(bytes[3] & 0x38, 0x28);
    std::string map = wextest::read_file(dir.file("p.map"));
    EXPECT_NE(map.find("\n_init 000020      2 data\n"), std::string::npos) << map;
    size_t m = map.find("\n_main ");
    ASSERT_NE(m, std::string::npos) << map;
    EXPECT_EQ(map.substr(map.find('\n', m + 1) - 5, 5), " code") << map;
}

// Data EEPROM contents go to the image at twice their word address, past
// 64K bytes through an extended address record; an absolute function lands
// at its address.
TEST(ZimrunPrograms, EepromAndAbsoluteCode)
{
    wextest::TempDir dir;
    wextest::RunResult r = zimrun_run({"-p", "16x200", FIX + "/dialect.as", "--hex", dir.file("p.hex"), "--map",
                                       dir.file("p.map"), "--no-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string hex = wextest::read_file(dir.file("p.hex"));
    EXPECT_NE(hex.find(":020000040001F9\n:06E0000001000200030014\n"), std::string::npos) << hex;
    EXPECT_NE(wextest::read_file(dir.file("p.map")).find("\n_abs 000300      1 code\n"), std::string::npos);
}

// ------------------------------------------------------------ link errors

const zimrun::Device &device(const std::string &name)
{
    static std::map<std::string, zimrun::Device> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        wexinstdir_set(WEX_STAGE_VERSION_DIR);
        it = cache.emplace(name, zimrun::device_load(name, "")).first;
    }
    return it->second;
}

TEST(ZimrunLink, ErrorsNameTheFault)
{
    const std::string CODE = "\tpsect\tt,class=CODE,delta=2\n";
    struct E {
        const char *dev;
        std::string source;
        const char *message;
    } rows[] = {
        {"16x100", CODE + "\tgoto\tnowhere\n", "src:2: undefined symbol \"nowhere\""},
        {"16x100", CODE + "a:\n\tnop\na:\n", "src:4: symbol \"a\" defined more than once (first at src:2)"},
        {"16x100", "x equ 1\nx equ 2\n", "src:2: symbol \"x\" defined more than once"},
        {"16x100", "\tDABS\t1,0x20,2,_p\n\tDABS\t1,0x21,1,_q\n", "src:2: DABS 0x21 (_q) overlaps DABS 0x20 (_p) at 0x21"},
        // Common RAM is one memory: a reservation through bank 1's view collides.
        {"16x100", "\tDABS\t1,0x70,1\n\tDABS\t1,0xF0,1\n", "overlaps DABS 0x70 at 0xF0"},
        {"16x100", "\tDABS\t1,0x70,16\n\tpsect\tb,class=COMMON,space=1\nx:\tds 1\n",
         "psect \"b\" (1 bytes) does not fit class COMMON"},
        {"16x100", "\tpsect\tb,class=BANK0,space=1\nx:\tds 81\n", "psect \"b\" (81 bytes) does not fit class BANK0"},
        {"16x100", "\tDABS\t1,0x08,1\n", "DABS 0x8 lies outside data memory at 0x8"},
        {"16x100", "\tpsect\tb,class=FOO\n\tnop\n", "psect \"b\" has the unknown class \"FOO\""},
        {"16x100", CODE + "\tmovwf\t0xA0\n", "src:2: file register operand 0xA0 out of range"},
        {"16x100", CODE + "\tmovlw\t300\n", "src:2: literal 300 does not fit 8 bits"},
        {"16x100", CODE + "\tbsf\t0x20,8\n", "src:2: bit number 8 out of range"},
        {"16x100", CODE + "\tgoto\t01000h\n", "goto target 0x1000 lies outside program memory"},
        {"10x20", CODE + "\tcall\t0150h\n", "call target 0x150 lies in the upper half of a page"},
        // A psect at a fixed address still keeps to its class.
        {"12x60", "\tpsect\tintentry,class=ENTRY,delta=2\n\tds\t0x100\n",
         "psect \"intentry\" (256 words at 0x4) does not fit class ENTRY"},
        {"16x100", CODE + "\tfrob\t1\n", "src:2: unknown instruction or directive \"frob\""},
        {"16x100", CODE + "\taddwfc\t0x20,f\n", "instruction \"addwfc\" does not exist on this device"},
        {"10x20", CODE + "\treturn\n", "src:2: instruction \"return\" does not exist on this device"},
        {"16x100", "\tnop\n", "src:1: code or data before the first psect directive"},
        {"16x100", "\tpsect\tt,class=CODE,delta=2,bogus\n", "unknown psect flag \"bogus\""},
        {"16x100", "\tpsect\tt,class=CODE\n\tpsect\tt,class=ENTRY\n", "can only be in one class"},
        {"16x100", "\tpsect\tr,class=BANK0,space=1\n\tnop\n", "instruction in the RAM psect \"r\""},
        {"16x100", "\tpsect\tr,class=BANK0,space=1\n\tdb\t1\n", "src:2: db in a RAM psect"},
        {"16x100", "\tpsect\ta,class=CODE,delta=2,abs\n\tnop\n\tpsect\treset_vec,class=CODE,delta=2\n\tnop\n",
         "psect reset_vec overlaps psect a at 0x0"},
        {"16x100", CODE + "\tds\tn\n", "src:2: ds argument must be a constant"},
        {"16x100", "\tif 1\n", "no endif"},
    };
    for (const E &e : rows) {
        try {
            zimrun::Program prog;
            zimrun::assemble_text(prog, device(e.dev), e.source, "src", {});
            zimrun::link_program(prog, device(e.dev));
            ADD_FAILURE() << e.message << ": no error";
        } catch (const zimrun::Error &x) {
            EXPECT_NE(std::string(x.what()).find(e.message), std::string::npos) << x.what();
        }
    }
}

// The dialect's syntax: strict left-to-right expressions, number forms,
// macros used as functions, low/high, equ and set.
TEST(ZimrunLink, ExpressionsAndMacros)
{
    const std::string src =
        "getbyte\tmacro\tval,pos\n\t(((val) >> (8 * pos)) and 0xff)\nendm\n"
        "byte1\tmacro\tval\n\t(getbyte(val,1))\nendm\n"
        "twice\tmacro\tr\n\tmovf\tr,w\n\taddwf\tr,w\n\tendm\n"
        "\tpsect\tt,class=CODE,delta=2\n"
        "\tmovlw\t1+2*3\n"              // 9: one precedence, left to right
        "\tmovlw\tbyte1(01234h)\n"      // 0x12
        "\tmovlw\thigh(lbl)\n"
        "\tmovlw\tlow lbl+1\n"
        "\tmovlw\t0A0h^080h\n"
        "\tmovlw\t101B\n"
        "\tmovlw\t17o\n"
        "\tmovlw\t$1F\n"
        "\tmovlw\t%101\n"
        "\tmovlw\t'A'\n"
        "\tmovlw\tv\n"
        "\ttwice\t0x20\n"
        "lbl:\tmovlw\t$-lbl\n"
        "v\tset\t3\n"
        "v\tset\tv+1\n"
        "k\tequ\tfwd-1\n"
        "\tmovlw\tk\n"
        "\tmovlw\t0B1h\n"               // hexadecimal, not binary 0b1
        "fwd\tequ\t10\n";
    const zimrun::Device &dev = device("16x100");
    zimrun::Program prog;
    zimrun::assemble_text(prog, dev, src, "src", {});
    zimrun::Image img = zimrun::link_program(prog, dev);
    const uint32_t lbl = img.values.at("lbl");
    std::vector<uint16_t> want = {0x3009, 0x3012, (uint16_t)(0x3000 | (lbl >> 8)), (uint16_t)(0x3000 | ((lbl & 0xFF) + 1)),
                                  0x3020, 0x3005, 0x300F, 0x301F, 0x3005, 0x3041, 0x3004, 0x0820, 0x0720, 0x3000, 0x3009, 0x30B1};
    ASSERT_EQ(lbl, 13u);
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(img.prog[i], want[i]) << "word " << i;
}

// The floating-point helpers a program calls without defining them run
// natively on the parameter blocks the program defines: 1.5 + 2.25 in the
// 3-byte format, and a comparison answering in W (its block shares the
// bytes, as the compiled stack overlays blocks of helpers never active
// together).
TEST(ZimrunPrograms, FloatHelpers)
{
    wextest::TempDir dir;
    wextest::write_file(dir.file("f.as"),
                        "\tpsect\tbssBANK0,class=BANK0,space=1,noexec\n\tglobal\t_r\n_r:\tds\t3\n_ge:\tds\t1\n"
                        "\tpsect\tcstackBANK1,class=BANK1,space=1,noexec\n?___ftadd:\n?___ftge:\n\tds\t6\n"
                        "\tpsect\tmaintext,class=CODE,delta=2\n\tglobal\t_main\n_main:\n"
                        "\tbsf\t3,5\n"
                        "\tmovlw\t0\n\tmovwf\t?___ftadd^080h\n\tmovlw\t0C0h\n\tmovwf\t(?___ftadd+1)^080h\n"
                        "\tmovlw\t03Fh\n\tmovwf\t(?___ftadd+2)^080h\n\tmovlw\t0\n\tmovwf\t(?___ftadd+3)^080h\n"
                        "\tmovlw\t010h\n\tmovwf\t(?___ftadd+4)^080h\n\tmovlw\t040h\n\tmovwf\t(?___ftadd+5)^080h\n"
                        "\tfcall\t___ftadd\n"
                        "\tmovf\t?___ftadd^080h,w\n\tbcf\t3,5\n\tmovwf\t_r\n\tbsf\t3,5\n"
                        "\tmovf\t(?___ftadd+1)^080h,w\n\tbcf\t3,5\n\tmovwf\t_r+1\n\tbsf\t3,5\n"
                        "\tmovf\t(?___ftadd+2)^080h,w\n\tbcf\t3,5\n\tmovwf\t_r+2\n"
                        "\tfcall\t___ftge\n\tmovwf\t_ge\n"
                        "\tglobal\tstart\n\tljmp\tstart\n");
    wextest::RunResult r = zimrun_run({"-p", "16x100", dir.file("f.as"), "-g", "_r", "-g", "_ge:1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes_of(r.out, "_r"), "0,112,64");   // 3.75
    EXPECT_EQ(bytes_of(r.out, "_ge"), "1");         // 3.75 >= 2.25
}

// Placement: psects by class in order of appearance, alignment, DABS
// holes, bit psects in bit addresses, and "__p" names of psects.
TEST(ZimrunLink, Placement)
{
    const std::string src =
        "\tDABS\t1,0x20,4,_held\n"
        "\tpsect\ta,class=CODE,delta=2\n\tnop\n\tnop\n\tnop\n"
        "\tpsect\tb,class=CODE,delta=2,reloc=256\nlb:\tnop\n"
        "\tpsect\td0,class=BANK0,space=1,ovrld\nx0:\tds 2\n"
        "\tpsect\td1,class=BANK1,space=1\nx1:\tds 1\n"
        "\tpsect\tbits,class=BANK0,bit,space=1\nb0:\tds 1\nb1:\tds 1\n"
        "\tpsect\tc,class=COMMON,space=1\ncc:\tds 1\n"
        "\tpsect\tt,class=CODE,delta=2\n\tmovlw\tlow(__pd0)\n\tmovlw\t__pbits/8\n";
    const zimrun::Device &dev = device("16x100");
    zimrun::Program prog;
    zimrun::assemble_text(prog, dev, src, "src", {});
    zimrun::Image img = zimrun::link_program(prog, dev);
    EXPECT_EQ(img.values.at("lb"), 0x100u);
    EXPECT_EQ(img.values.at("_held"), 0x20u);
    EXPECT_EQ(img.values.at("x0"), 0x24u);          // after the DABS hole
    EXPECT_EQ(img.values.at("x1"), 0xA0u);
    EXPECT_EQ(img.values.at("b0"), 0x26u * 8);      // bits, in the next free byte
    EXPECT_EQ(img.values.at("b1"), 0x26u * 8 + 1);
    EXPECT_EQ(img.values.at("cc"), 0x70u);
    EXPECT_EQ(img.prog[3], 0x3024);                 // t follows a in page 0
    EXPECT_EQ(img.prog[4], 0x3026);
}

// Psects confined to the first half of a page are placed before code, which
// may lie anywhere: code written first does not take their room.
TEST(ZimrunLink, ConfinedClassesBeforeCode)
{
    const std::string src = "\tpsect\tt,class=CODE,delta=2\nbig:\tds\t0x180\n"
                            "\tpsect\tjmp_tab,class=ENTRY,delta=2\nent:\tgoto\tbig\n";
    const zimrun::Device &dev = device("10x20");
    zimrun::Program prog;
    zimrun::assemble_text(prog, dev, src, "src", {});
    zimrun::Image img = zimrun::link_program(prog, dev);
    EXPECT_EQ(img.values.at("ent"), 0u);
    EXPECT_EQ(img.values.at("big"), 1u);
}

}  // namespace
