// The installation's ten devices, loaded by the dump tool as a user's run
// would, and malformed chip files ending in their numbered messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

namespace {

const std::string DUMP = std::string(WEX_TEST_BIN_DIR) + "/wex-chipdump";
const std::string VERSION_DIR = WEX_STAGE_VERSION_DIR;

wextest::RunResult dump(std::vector<std::string> args)
{
    args.insert(args.begin(), {DUMP, "--instdir", VERSION_DIR});
    return wextest::run(args);
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A mid-range section with every required key, SFRs included.
const std::string MID =
    "ARCH=ZIM14\nROMSIZE=800\nBANKS=2\nBANKSIZE=80\nPAGESIZE=800\nSTACKDEPTH=8\n"
    "RAMBANK=20-6F,A0-EF\nCOMMON=70-7F,F0-FF\nPCBITS=B\nBANKSELBITS=1\nSFR=STATUS,3,8\nSFRFLD=C,3,0,1\n";
const std::string HIGHV =
    "ARCH=ZIM18V\nROMSIZE=8000\nRAMSIZE=600\nCOMMON=0-5F\nSFRCOMMON=F60-FFF\nGPRBANKS=60-FF\n"
    "SFRBANKS=F00-FFF\nCFGMEM=300000-30000D\nPCBITS=14\nBSRBITS=4\nSFR=STATUS,FD8,8\nSFRFLD=C,FD8,0,1\n";
const std::string VEC = "INTSRC=A,1\nINTSTAT=FF1,6,7\nIVTBASE=E5D,8,E5E,0,E5F,0\nIVTENABLE=MVECEN,1\n";

struct DeviceCase {
    const char *name;
    const char *file;
    std::vector<std::string> lines;   // lines the dump must hold
};

TEST(InstalledDevices, EachLoadsWithItsFamilySizesAndRegisters)
{
    const DeviceCase cases[] = {
        {"10x20", "zimc.ini",
         {"arch: ZIM12 (1)", "romsize: 200", "banks: 1", "rambank: 10-1F", "common: 8-F", "config: FFF-FFF",
          "interrupts: no vector 0 ivt no base 0", "sfr STATUS: STATUS at 3, 8 bits", "sfr FSR: FSR at 4, 8 bits",
          "sfr OSCCAL: OSCCAL at 5, 8 bits"}},
        {"12x50", "zimc.ini",
         {"arch: ZIM12E (2)", "romsize: 400", "banks: 4", "bankmask: 3", "common: C-F", "maxcommonbank: 0",
          "interrupts: no vector 0 ivt no base 0"}},
        {"12x60", "zimc.ini",
         {"arch: ZIM12IE (4)", "romsize: 800", "interrupts: yes vector 4 ivt no base 0", "sfr INTCON: INTCON at A, 8 bits"}},
        {"16x100", "zimc.ini",
         {"arch: ZIM14 (8)", "romsize: 1000", "banks: 4", "bankmask: 0", "rambank: 20-6F A0-EF 120-16F 1A0-1EF",
          "common: 70-7F F0-FF 170-17F 1F0-1FF", "eeprom: 2100-21FF", "config: 2007-2007",
          "interrupts: yes vector 4 ivt no base 0", "sfr PCLATH: PCLATH at A, 8 bits", "sfr INTCON: INTCON at B, 8 bits"}},
        {"16x200", "zimc.ini",
         {"arch: ZIM14E (16)", "banks: 32", "bankmask: 1F", "linearbase: 2000", "linearbanksize: 50",
          "sfr FSR0: FSR0 at 4, 16 bits, joined of FSR0L FSR0H", "sfr FSR1L: FSR1L at 6, 8 bits, part of FSR1",
          "sfr BSR: BSR at 8, 8 bits", "sfr WREG: WREG at 9, 8 bits"}},
        {"16x300", "zimc.ini",
         {"arch: ZIM14EX (32)", "romsize: 8000", "banks: 64", "bankselbits: 6", "nrambanks: 32",
          "flashdata: 7F80-7FFF", "linearbanksize: 50"}},
        {"18x400", "zimc-18.ini",
         {"arch: ZIM18 (128)", "ramsize: 600", "romend: 7FFF", "bsrbits: 4", "common: 0-5F", "sfrcommon: F60-FFF",
          "interrupts: yes vector 8 ivt no base 0", "maxirq: FFFFFFFF", "flash: write 20 erase 40",
          "sfr TABLAT: TABLAT at FF5, 8 bits", "sfr FSR1L: FSR1L at FE1, 8 bits, part of FSR1",
          "sfr WREG: WREG at FE8, 8 bits", "sfr STATUS: STATUS at FD8, 8 bits", "sfr BSR: BSR at FE0, 8 bits",
          "sfr TBLPTRU: TBLPTRU at FF8, 8 bits, part of TBLPTR", "sfr INTCON: INTCON at FF2, 8 bits"}},
        {"18x500", "zimc-18.ini",
         {"arch: ZIM18X (256)", "ramsize: 2000", "bsrbits: 6", "romend: FFFF", "eeprom: F00000-F003FF",
          "sfr TABLAT: TABLAT at FF5, 8 bits", "sfr PLUSW2: PLUSW2 at FDB, 8 bits"}},
        {"18x800", "zimc-18.ini",
         {"arch: ZIM18V (512)", "interrupts: yes vector 8 ivt yes base 8", "maxirq: 17",
          "intsrc 20: TMR0 - Timer 0", "intstat: FF1 6 7", "ivtbase regs: E5D E5E E5F", "ivtenable: MVECEN 1",
          "sfr TABLAT: TABLAT at FF5, 8 bits", "sfr INTCON: INTCON0 at FF2, 8 bits, also INTCON"}},
        {"18x900", "zimc-18.ini",
         {"arch: ZIM18XV (768)", "ramsize: 4000", "bsrbits: 6", "interrupts: yes vector 8 ivt yes base 8",
          "sfr TOSU: TOSU at FFF, 8 bits, part of TOS"}},
    };
    for (const DeviceCase &c : cases) {
        wextest::RunResult r = dump({c.name});
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_TRUE(has(r.out, std::string("device: ") + c.name + "\n")) << r.out;
        EXPECT_TRUE(has(r.out, std::string("file: ") + c.file + "\n")) << r.out;
        for (const std::string &line : c.lines)
            EXPECT_TRUE(has(r.out, line + "\n")) << c.name << ": missing \"" << line << "\" in\n" << r.out;
    }
}

TEST(InstalledDevices, HighEndDevicesDefineEveryCoreRegister)
{
    // The assembler looks these up by name on every high-end device.
    const char *core[] = {"tosu", "tosh", "tosl", "stkptr", "pclatu", "pclath", "pcl", "tblptru", "tblptrh",
                          "tblptrl", "tablat", "prodh", "prodl", "indf0", "postinc0", "postdec0", "preinc0",
                          "plusw0", "fsr0h", "fsr0l", "wreg", "indf1", "postinc1", "postdec1", "preinc1", "plusw1",
                          "fsr1h", "fsr1l", "bsr", "indf2", "postinc2", "postdec2", "preinc2", "plusw2", "fsr2h",
                          "fsr2l", "status"};
    for (const char *dev : {"18x400", "18x500", "18x800", "18x900"}) {
        std::vector<std::string> args{dev};
        args.insert(args.end(), std::begin(core), std::end(core));
        wextest::RunResult r = dump(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(has(r.out, ": none")) << dev << "\n" << r.out;
        // The access bank holds every core register.
        EXPECT_TRUE(has(dump({dev, "addr:FE1"}).out, "addr FE1: access sfrcommon")) << dev;
    }
}

TEST(InstalledDevices, QueriesAndMaximize)
{
    wextest::RunResult r = dump({"16x200", "linear:2040,20", "addr:A0", "field:ON", "at:16", "at:1D"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "linear:2040,20: 60-6F A0-AF\n")) << r.out;
    EXPECT_TRUE(has(r.out, "addr A0: bank 1 linear 2050\n")) << r.out;
    EXPECT_TRUE(has(r.out, "field ON: T1CON bit 0 width 1 mask 1\nfield ON: T2CON bit 2 width 1 mask 4\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "at 16: TMR1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "at 1D: none\n")) << r.out;

    r = dump({"-m", "16x100"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "romsize: 2000\n")) << r.out;   // 13 program-counter bits
    r = dump({"-m", "18x400"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "ramsize: 1000\n")) << r.out;
    EXPECT_TRUE(has(r.out, "gprbanks: 60-FF 100-1FF 200-2FF 300-3FF 400-4FF 500-5FF 600-6FF 700-7FF 800-8FF "
                           "900-9FF A00-AFF B00-BFF C00-CFF D00-DFF F00-F5F\n"))
        << r.out;
}

TEST(InstalledDevices, FoundThroughTheProgramsOwnInstallation)
{
    // A copy of the tool in an installation's bin finds the data beside it.
    wextest::TempDir t;
    namespace fs = std::filesystem;
    fs::create_directories(t.file("wex8/v2.29/bin"));
    fs::create_directories(t.file("wex8/v2.29/zim/dat/ini"));
    for (const char *f : {"zimc.ini", "zimc-18.ini"})
        fs::create_symlink(VERSION_DIR + "/zim/dat/" + f, t.file("wex8/v2.29/zim/dat/") + f);
    std::string tool = t.file("wex8/v2.29/bin/wex-chipdump");
    fs::copy_file(DUMP, tool);
    fs::permissions(tool, fs::perms::owner_all);

    wextest::RunResult r = wextest::run({tool, "18x800", "TABLAT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "file: zimc-18.ini\n")) << r.out;
    EXPECT_TRUE(has(r.out, "sfr TABLAT: TABLAT at FF5, 8 bits\n")) << r.out;
    // Names compare without case; a name beginning with 18 (or zim and 18)
    // is looked up in the high-end family file.
    r = wextest::run({tool, "18X400", "STATUS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "device: 18x400\n")) << r.out;
    r = wextest::run({tool, "zim18x400"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "/zim/dat/zimc-18.ini\"\n")) << r.err;

    // Names never become paths outside the data directory.
    for (const char *bad : {"../zimc", "ini/../../x", "a b", "/etc/passwd"}) {
        r = wextest::run({tool, bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.err, "(2043) target device was not recognized\n") << bad;
        EXPECT_EQ(r.out, "") << bad;
    }
    // A device file of its own wins over the family file: first under ini/,
    // then in the data directory itself.
    wextest::write_file(t.file("wex8/v2.29/zim/dat/ini/16x100.ini"), "[16x100]\n" + MID);
    wextest::write_file(t.file("wex8/v2.29/zim/dat/16x100.ini"), "[16x100]\n" + MID);
    wextest::write_file(t.file("wex8/v2.29/zim/dat/12x50.ini"), "[12x50]\n" + MID);
    r = wextest::run({tool, "16x100"});
    EXPECT_TRUE(has(r.out, "file: 16x100.ini\n")) << r.out;
    EXPECT_TRUE(has(r.err, "") && has(r.out, "romsize: 800\n")) << r.out;
    EXPECT_EQ(wextest::run({tool, "16x100"}).out, wextest::run({DUMP, "-f", t.file("wex8/v2.29/zim/dat/ini/16x100.ini"), "16x100"}).out);
    r = wextest::run({tool, "12X50"});
    EXPECT_TRUE(has(r.out, "file: 12x50.ini\n")) << r.out;

    r = wextest::run({tool, "16x999"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "(922) chip \"16x999\" not present in chipinfo file \"")) << r.err;
    EXPECT_TRUE(has(r.err, "/zim/dat/zimc.ini\"\n")) << r.err;
}

struct BadFile {
    const char *what;
    std::string text;
    std::string message;   // the whole standard error, %F standing for the file
    int status;
};

std::string replace_file(std::string text, const std::string &file)
{
    for (size_t p; (p = text.find("%F")) != std::string::npos;)
        text.replace(p, 2, file);
    return text;
}

std::string without(std::string text, const std::string &line)
{
    size_t p = text.find(line);
    return p == std::string::npos ? text : text.erase(p, line.size());
}

TEST(BadChipFiles, EachEndsInItsMessage)
{
    const std::string long_line = "LIB=" + std::string(3100, 'x') + "\n";
    const BadFile cases[] = {
        {"1015 required key missing", "[d]\n" + without(MID, "ROMSIZE=800\n"),
         "(1015) missing \"ROMSIZE\" specification in chipinfo file \"%F\" at line 12\n", 1},
        {"1015 vectored device without IVTBASE", "[d]\n" + HIGHV + without(VEC, "IVTBASE=E5D,8,E5E,0,E5F,0\n"),
         "(1015) missing \"IVTBASE\" specification in chipinfo file \"%F\" at line 16\n", 1},
        {"1015 enhanced mid-range without LINEARBASE", "[d]\nARCH=ZIM14E\n" + MID.substr(11),
         "(1015) missing \"LINEARBASE\" specification in chipinfo file \"%F\" at line 13\n", 1},
        {"1016 key without its value", "[d]\n" + MID + "EEPROM\n",
         "(1016) missing argument to \"EEPROM\" specification in chipinfo file \"%F\" at line 14\n", 1},
        {"1016 interrupt source without a comma", "[d]\n" + HIGHV + VEC + "INTSRC=B\n",
         "(1016) missing argument(s) to \"INTSRC\" specification in chipinfo file \"%F\" at line 18\n", 1},
        {"1016 SFR with two parts", "[d]\n" + without(MID, "SFR=STATUS,3,8\n") + "SFR=STATUS,3\n",
         "(1016) missing argument(s) to \"SFR\" specification in chipinfo file \"%F\" at line 13\n", 1},
        {"1017 LINEARBASE on a plain mid-range device", "[d]\n" + MID + "LINEARBASE=2000\n",
         "(1017) extraneous argument to \"LINEARBASE\" specification in chipinfo file \"%F\" at line 14\n", 1},
        {"1018 three values where one is expected", "[d]\n" + MID + "PAGESIZE=800\nPAGESIZE=800\n",
         "(1018) illegal number of \"PAGESIZE\" specifications (3 found; 1 expected) in chipinfo file \"%F\" at "
         "line 15\n",
         1},
        {"1019 two values where one is expected", "[d]\n" + MID + "BANKS=2\n",
         "(1019) duplicate \"BANKS\" specification in chipinfo file \"%F\" at line 14\n", 1},
        {"1020 unknown key is a warning", "[d]\n" + MID + "COLOUR=red\n",
         "(1020) unknown attribute \"COLOUR\" in chipinfo file \"%F\" at line 14 (warning)\n", 0},
        {"1021 number that does not read", "[d]\n" + without(MID, "BANKS=2\n") + "BANKS=two\n",
         "(1021) syntax error reading \"BANKS\" value in chipinfo file \"%F\" at line 13\n", 1},
        {"1021 SFR address that does not read", "[d]\n" + without(MID, "SFR=STATUS,3,8\n") + "SFR=STATUS,3g,8\n",
         "(1021) syntax error reading \"SFR (STATUS) address (3g)\" value in chipinfo file \"%F\" at line 13\n",
         1},
        {"1022 range whose low bound is above its high bound", "[d]\n" + MID + "RAMBANK=120-16F,1F0-1A0\n",
         "(1022) syntax error reading \"RAMBANK\" range in chipinfo file \"%F\" at line 14\n", 1},
        {"1024 header without a name", "[]\n[d]\n" + MID,
         "(1024) syntax error in chipinfo file \"%F\" at line 1\n", 1},
        {"1024 ARCH without a value", "[d]\nARCH\n" + MID,
         "(1024) syntax error in chipinfo file \"%F\" at line 2\n", 1},
        {"1024 over-long line", "[d]\n" + MID + long_line,
         "(1024) syntax error in chipinfo file \"%F\" at line 14\n", 1},
        {"1025 unknown architecture", "[d]\nARCH=ZIM99\n" + MID.substr(11),
         "(1025) unknown architecture in chipinfo file \"%F\" at line 2\n", 1},
        {"1026 section without ARCH", "[d]\n" + MID.substr(11),
         "(1026) missing architecture in chipinfo file \"%F\" at line 12\n", 1},
        {"816 second ARCH in a section", "[d]\n" + MID + "ARCH=ZIM14\n",
         "(816) duplicate ARCH specification in chipinfo file \"%F\" at line 14\n", 1},
        {"919 unknown FLASHTYPE", "[d]\n" + MID + "FLASHTYPE=readwrite_b\n",
         "(919) Unknown FLASHTYPE for chip d in chipinfo file \"%F\" at line 14\n", 1},
        {"919 second CONFIG range", "[d]\n" + MID + "CONFIG=2007-2007\nCONFIG=2008-2008\n",
         "(919) Too many CONFIG ranges defined for chip d in chipinfo file \"%F\" at line 15\n", 1},
        {"919 conflicting field", "[d]\n" + MID + "SFRFLD=C,3,1,1\n",
         "(919) invalid duplicate SFRFLD (C) for chip d in chipinfo file \"%F\" at line 14\n", 1},
        {"920 empty file", "", "(920) empty chipinfo file\n", 1},
        {"922 device not in the file", "[other]\n" + MID,
         "(922) chip \"d\" not present in chipinfo file \"%F\"\n", 1},
    };
    wextest::TempDir t;
    std::string file = t.file("bad.ini");
    for (const BadFile &c : cases) {
        wextest::write_file(file, c.text);
        wextest::RunResult r = wextest::run({DUMP, "-f", file, "d"});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        if (c.status == 0)
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), replace_file(c.message, file)) << c.what;
        else
            EXPECT_EQ(r.err, replace_file(c.message, file)) << c.what;
    }
    // Devices that name each other as ALIAS end in a message, not in endless loading.
    wextest::write_file(t.file("a.ini"), "[a]\n" + MID + "ALIAS=b\n");
    wextest::write_file(t.file("b.ini"), "[b]\n" + MID + "ALIAS=A\n");
    wextest::RunResult r = wextest::run({DUMP, "-f", t.file("a.ini"), "a", "STATUS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "(919) ALIAS loop through ")) << r.err;

    r = wextest::run({DUMP, "-f", t.file("none.ini"), "d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "(141) can't open chip info file \"" + t.file("none.ini") + "\": No such file or directory\n");
}

}  // namespace
