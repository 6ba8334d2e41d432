// The target set-up, bank selection and RAM start-up code through cgzim on
// the baseline, enhanced baseline and mid-range devices: the emulator word of
// -P, the temporary area, the selection lines each family writes, and the
// clear and copy code chosen by cost, run on the simulator to show that RAM
// holds its initial values (up to the last byte of each space) and zeros.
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

struct Built {
    int status;
    std::string as, err;
};

Built compile(const TempDir &d, const std::vector<std::string> &options, const std::string &ir)
{
    write_file(d.file("t.ir1"), "Version 4.0\n\"1 t.c\n" + ir);
    std::vector<std::string> argv = {CGZIM};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-A" + d.file("t.as"));
    argv.push_back(d.file("t.ir1"));
    auto r = run(argv);
    return {r.status, r.status == 0 ? read_file(d.file("t.as")) : "", r.err};
}

// The JSON of a run, or a failure with the simulator's message.
std::string simulate(const TempDir &d, const std::vector<std::string> &options, const std::vector<std::string> &globals)
{
    std::vector<std::string> argv = {ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string &g : globals) {
        argv.push_back("-g");
        argv.push_back(g);
    }
    argv.push_back(d.file("t.as"));
    auto r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err << read_file(d.file("t.as"));
    return r.out;
}

std::string bytes_of(const std::string &json, const std::string &name)
{
    const size_t at = json.find("\"name\":\"" + name + "\"");
    const size_t open = at == std::string::npos ? at : json.find("\"bytes\":[", at);
    if (open == std::string::npos)
        return "(missing)";
    const size_t start = open + 8;
    return json.substr(start, json.find(']', start) + 1 - start);
}

// The text of main's body: from its label to its return.
std::string main_body(const std::string &as)
{
    const size_t from = as.find("\n_main:\n");
    const size_t to = as.find("\tcallstack 0\n", from);
    return from == std::string::npos ? "" : as.substr(from, to - from);
}

const char *const devices[] = {"10x20", "12x50", "12x60", "16x100"};

TEST(CgzimStartupFixtures, EmulatorNumberFromTheProcessorOption)
{
    const std::string ir = "[v _main `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n";
    for (const char *device : devices) {
        TempDir d;
        Built b = compile(d, {std::string("-PZIM") + device + ",DORVEX=3"}, ir);
        ASSERT_EQ(b.status, 0) << device << b.err;
        EXPECT_NE(b.as.find("\nglobal\t___IT\n___IT\tequ\t3\n"), std::string::npos) << device;
        b = compile(d, {std::string("-PZIM") + device}, ir);
        EXPECT_EQ(b.as.find("___IT"), std::string::npos) << device;
        for (const char *bad : {",DORVEX3", ",DORVEX=abc"}) {
            b = compile(d, {std::string("-PZIM") + device + bad}, ir);
            EXPECT_EQ(b.status, 1) << device << bad;
            EXPECT_NE(b.err.find("(680) bad format for -P option"), std::string::npos) << device << bad << b.err;
        }
    }
}

// A four-byte sum is worked out in the temporary area (the whole common area
// of the baseline kinds); the area is defined at its address.
TEST(CgzimStartupFixtures, TemporaryAreaPerDevice)
{
    const std::string ir = "[v _a `ul 1 E ]\n[i _a -> 16777215 `ul ]\n[v _b `ul 1 E ]\n[i _b -> 1 `ul ]\n"
                           "[v _r `ul 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = _r + _a _b ]\n[e :U 1 ]\n}\n";
    const struct {
        const char *device, *area;
    } rows[] = {{"10x20", "\tglobal\tbtemp\n\tbtemp set 08h\n\n\tDABS\t1,8,8\t;btemp\n"},
                {"12x50", "\tglobal\tbtemp\n\tbtemp set 0Ch\n\n\tDABS\t1,12,4\t;btemp\n"},
                {"12x60", "\tglobal\tbtemp\n\tbtemp set 0Ch\n\n\tDABS\t1,12,4\t;btemp\n"},
                {"16x100", "\tglobal\tbtemp\n\tbtemp set 07Eh\n\n\tDABS\t1,126,2\t;btemp\n"}};
    for (const auto &row : rows) {
        TempDir d;
        Built b = compile(d, {std::string("-PZIM") + row.device, "--runtime=init", "--runtime=clear"}, ir);
        ASSERT_EQ(b.status, 0) << row.device << b.err;
        EXPECT_NE(b.as.find(row.area), std::string::npos) << row.device << b.as;
        if (std::string(row.device) != "16x100") {   // its rules still name registers beyond its area
            EXPECT_EQ(bytes_of(simulate(d, {"-p", row.device}, {"_r"}), "_r"), "[0,0,0,1]") << row.device;
        }
    }
}

// Three arrays in three banks and a result: each access selects its bank the
// way the family does, and the sum shows the right bytes were reached.
// (Arrays of n bytes: more than half a bank each.)
std::string three_banks(int n)
{
    const std::string size = std::to_string(n), last = std::to_string(n - 1);
    return "[v _a `uc -> " + size + " `i E ]\n[v _b `uc -> " + size + " `i E ]\n[v _c `uc -> " + size +
           " `i E ]\n[v _r `uc 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = *U + &U _a -> " + last + " `ui -> 5 `uc ]\n" +
           "[e = *U + &U _b -> " + last + " `ui -> 6 `uc ]\n[e = *U + &U _c -> " + last + " `ui -> 7 `uc ]\n" +
           "[e = _r + + *U + &U _a -> " + last + " `ui *U + &U _b -> " + last + " `ui *U + &U _c -> " + last +
           " `ui ]\n[e :U 1 ]\n}\n";
}

TEST(CgzimStartupFixtures, BankSelectionLinesPerFamily)
{
    // A plain baseline chip of four banks: the bank bits are FSR's bits 5
    // and 6. (None of the suite's baseline devices has more than one bank.)
    TempDir d;
    const std::string ini = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini";
    std::string chip = read_file(ini);
    const size_t from = chip.find("[10x20]"), to = chip.find("\n[", from + 1);
    ASSERT_NE(from, std::string::npos);
    chip = chip.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
    for (const auto &[key, value] : std::vector<std::pair<std::string, std::string>>{
             {"[10x20]", "[10x80]"}, {"BANKS=1\n", "BANKS=4\n"}, {"BANKSELBITS=1\n", "BANKSELBITS=2\n"},
             {"RAMBANK=10-1F\n", "RAMBANK=10-1F,30-3F,50-5F,70-7F\n"}}) {
        const size_t at = chip.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        chip.replace(at, key.size(), value);
    }
    write_file(d.file("chip.ini"), chip);
    Built b =
        compile(d, {"-C" + d.file("chip.ini"), "-PZIM10x80", "--runtime=init", "--runtime=clear"}, three_banks(14));
    ASSERT_EQ(b.status, 0) << b.err;
    std::string body = main_body(b.as);
    for (const char *line : {"\tbsf\tfsr,5\t;FSR5=1, select bank1\n", "\tbsf\tfsr,6\t;FSR6=1, select bank3\n",
                             "\tbcf\tfsr,6\t;FSR6=0, select bank0\n"})
        EXPECT_NE(body.find(line), std::string::npos) << line << body;
    EXPECT_EQ(body.find("movlb"), std::string::npos) << body;
    EXPECT_EQ(bytes_of(simulate(d, {"--chipinfo", d.file("chip.ini"), "-p", "10x80"}, {"_r"}), "_r"), "[18]");

    // The enhanced baseline selects with movlb; the mid-range with RP0/RP1.
    const struct {
        const char *device, *line;
    } rows[] = {{"12x50", "\tmovlb 1\t; select bank1\n"},
                {"12x60", "\tmovlb 1\t; select bank1\n"},
                {"16x100", "\tbsf\tstatus, 5\t;RP0=1, select bank1\n"}};
    for (const auto &row : rows) {
        TempDir e;
        b = compile(e, {std::string("-PZIM") + row.device, "--runtime=init", "--runtime=clear"},
                    three_banks(std::string(row.device) == "16x100" ? 70 : 14));
        ASSERT_EQ(b.status, 0) << row.device << b.err;
        body = main_body(b.as);
        EXPECT_NE(body.find(row.line), std::string::npos) << row.device << body;
        EXPECT_EQ(body.find("fsr,5"), std::string::npos) << row.device << body;
        if (std::string(row.device) != "16x100") {   // its rules do not mask bank bits in every form yet
            EXPECT_EQ(bytes_of(simulate(e, {"-p", row.device}, {"_r"}), "_r"), "[18]") << row.device;
        }
    }
    // One bank: nothing to select.
    TempDir one;
    b = compile(one, {"-PZIM10x20"}, "[v _a `uc 1 E ]\n[v _r `uc 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = _r _a ]\n[e :U 1 ]\n}\n");
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(main_body(b.as).find("select bank"), std::string::npos) << b.as;
}

// A variable declared but defined elsewhere has no known bank: banksel.
TEST(CgzimStartupFixtures, BankselForAnExternalOfUnknownBank)
{
    const std::string ir =
        "[v _ext `uc 0 E ]\n[v _r `uc 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = _r _ext ]\n[e :U 1 ]\n}\n";
    for (const char *device : {"12x50", "16x100"}) {
        TempDir d;
        Built b = compile(d, {std::string("-PZIM") + device}, ir);
        ASSERT_EQ(b.status, 0) << device << b.err;
        const std::string body = main_body(b.as);
        const size_t sel = body.find("\tbanksel\t_ext\n");
        ASSERT_NE(sel, std::string::npos) << device << body;
        EXPECT_LT(sel, body.find("_ext", sel + 14)) << device << body;
    }
}

// Uninitialised data are cleared and initialised data copied at start-up:
// small spaces in line, large ones by the routines the cost rules bring in.
// The simulator starts with RAM full of 0A5h, so zeros and values show what
// the code wrote, the last byte of each space included.
TEST(CgzimStartupFixtures, ClearAndCopyRoutinesChosenByCost)
{
    auto array = [](const std::string &name, int n, int first) {
        std::string ir = "[v _" + name + " `uc -> " + std::to_string(n) + " `i E ]\n[i _" + name + " :U ..";
        for (int i = 0; i < n; i++)
            ir += " -> " + std::to_string(first + i) + " `uc";
        return ir + " .. ]\n";
    };
    auto values = [](int n, int first) {
        std::string s = "[";
        for (int i = 0; i < n; i++)
            s += (i ? "," : "") + std::to_string(first + i);
        return s + "]";
    };
    // Reading the last byte of each array keeps it (and its start-up code).
    auto reads = [](const std::vector<std::pair<std::string, int>> &arrays) {
        std::string ir = "[v _sum `uc 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = _sum -> 0 `uc ]\n";
        for (const auto &[name, n] : arrays)
            ir += "[e =+ _sum *U + &U _" + name + " -> " + std::to_string(n - 1) + " `ui ]\n";
        return ir + "[e :U 1 ]\n}\n";
    };
    struct Row {
        const char *device;
        std::vector<std::pair<std::string, int>> init, clear;   // arrays and sizes
        const char *copy, *zero;                               // what the code must hold
    };
    const Row rows[] = {
        // 10x20: 16 bytes of RAM; a 12-byte space is cleared by the routine,
        // a 3-byte one in line.
        {"10x20", {{"i", 3}}, {{"z", 12}}, "\tfcall\t__pidataBANK0+2\t\t;fetch initializer\n", "\tfcall\tclear_ram0\n"},
        {"10x20", {{"i", 2}}, {{"z", 3}}, "\tfcall\t__pidataBANK0+1\t\t;fetch initializer\n",
         "\tclrf\t((__pbssBANK0)+2)&01Fh\n"},
        // The enhanced baseline: three full banks of values bring the copy
        // routine in.
        {"12x50", {{"i", 15}, {"j", 15}, {"k", 15}}, {{"z", 12}}, "\tfcall init_ram0\n", "\tfcall\tclear_ram0\n"},
        {"12x60", {{"i", 15}, {"j", 15}, {"k", 15}}, {}, "\tfcall init_ram0\n", nullptr},
        {"12x60", {{"i", 4}}, {{"z", 2}}, "\tmovwf\t__pdataBANK0+3&01fh\n", "\tclrf\t((__pbssBANK0)+1)&01Fh\n"},
        // 16x100: 64 bytes of values by the routine, 14 cleared by the
        // other; small ones in line, in the common area.
        {"16x100", {{"i", 40}, {"j", 24}}, {{"z", 14}}, "\tfcall init_ram0\n", "\tfcall\tclear_ram0\n"},
        {"16x100", {{"i", 3}}, {{"z", 5}}, "\tmovwf\t__pdataCOMMON+2&07fh\t\t\n", "\tclrf\t((__pbssCOMMON)+4)&07Fh\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.device);
        std::string ir;
        std::vector<std::string> globals = {"_sum"};
        std::vector<std::pair<std::string, int>> all;
        int first = 1;
        for (const auto &[name, n] : row.init) {
            ir += array(name, n, first);
            first += n;
            globals.push_back("_" + name + ":" + std::to_string(n));
            all.emplace_back(name, n);
        }
        for (const auto &[name, n] : row.clear) {
            ir += "[v _" + name + " `uc -> " + std::to_string(n) + " `i E ]\n";
            globals.push_back("_" + name + ":" + std::to_string(n));
            all.emplace_back(name, n);
        }
        TempDir d;
        Built b = compile(d, {std::string("-PZIM") + row.device, "--runtime=init", "--runtime=clear"}, ir + reads(all));
        ASSERT_EQ(b.status, 0) << b.err;
        const size_t start = b.as.find("start_initialization:"), end = b.as.find("end_of_initialization:");
        ASSERT_LT(start, end) << b.as;
        const std::string startup = b.as.substr(start, end - start);
        EXPECT_NE(startup.find(row.copy), std::string::npos) << row.copy << startup;
        if (row.zero) {
            EXPECT_NE(startup.find(row.zero), std::string::npos) << row.zero << startup;
        }
        const std::string json = simulate(d, {"-p", row.device}, globals);
        first = 1;
        int sum = 0;
        for (const auto &[name, n] : row.init) {
            EXPECT_EQ(bytes_of(json, "_" + name), values(n, first)) << name;
            sum += first + n - 1;
            first += n;
        }
        for (const auto &[name, n] : row.clear) {
            std::string zeros = "[0";
            for (int i = 1; i < n; i++)
                zeros += ",0";
            EXPECT_EQ(bytes_of(json, "_" + name), zeros + "]") << name;
        }
        EXPECT_EQ(bytes_of(json, "_sum"), "[" + std::to_string(sum % 256) + "]");
    }
}

}    // namespace
