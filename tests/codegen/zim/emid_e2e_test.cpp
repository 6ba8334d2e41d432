// The enhanced mid-range back end through cgzim: the temporary area of each
// stack model, bank selection with movlb in generated functions, and the
// start-up code that clears and initialises RAM by the cost rules, run on the
// simulator from RAM full of 0xA5.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/run/run.h"

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
const std::string ZIMRUN = std::string(WEX_TEST_BIN_DIR) + "/zimrun";

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        n++;
    return n;
}

std::string compile(const wextest::TempDir &d, const std::string &ir, const std::string &device,
                    const std::vector<std::string> &extra)
{
    wextest::write_file(d.file("p.ir1"), "Version 4.0\n\"1 p.c\n" + ir);
    std::vector<std::string> argv = {CGZIM, "-PZIM" + device, "--runtime=init", "--runtime=clear"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-A" + d.file("p.as"), d.file("p.ir1")});
    wextest::RunResult r = wextest::run(argv);
    EXPECT_EQ(r.status, 0) << device << r.err;
    return wextest::read_file(d.file("p.as"));
}

const char *const DEVICES[] = {"16x200", "16x300"};

// The compiled model keeps two bytes at the top of common RAM; the hybrid
// and reentrant models twelve.
TEST(EmidBackEnd, TemporaryAreaPerStackModel)
{
    const std::string ir = "[v _main `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n";
    for (const char *device : DEVICES) {
        wextest::TempDir d;
        std::string as = compile(d, ir, device, {"--stack=compiled"});
        EXPECT_NE(as.find("\tbtemp set 07Eh\n"), std::string::npos) << device;
        EXPECT_NE(as.find("\tDABS\t1,126,2\t;btemp\n"), std::string::npos) << device;
        for (const char *model : {"--stack=hybrid", "--stack=reentrant"}) {
            as = compile(d, ir, device, {model});
            EXPECT_NE(as.find("\tbtemp set 074h\n"), std::string::npos) << device << model;
            EXPECT_NE(as.find("\tDABS\t1,116,12\t;btemp\n"), std::string::npos) << device << model;
            // the software-stack pointer is set up before main
            EXPECT_LT(as.find("\tmovwf fsr1h\n"), as.find("ljmp _main")) << device << model;
        }
    }
}

// A function that stores into bank 2 and then bank 0 selects each bank once
// with movlb.
TEST(EmidBackEnd, GeneratedFunctionsSelectBanksWithMovlb)
{
    const std::string ir = "[v _k `Yuc 1 E ]\n[v _j `Puc 1 E ]\n[v _main `(v 1 E0 ]\n{\n"
                           "[e = _k -> 9 `uc ]\n[e = _j -> 8 `uc ]\n[e = _j -> 7 `uc ]\n[e :U 1 ]\n}\n";
    for (const char *device : DEVICES) {
        wextest::TempDir d;
        const std::string as = compile(d, ir, device, {"-B_k", "-B_j"});
        const std::string body = as.substr(as.find("\n_main:"));
        const size_t two = body.find("\tmovlb 2\t; select bank2\n"), zero = body.find("\tmovlb 0\t; select bank0\n");
        ASSERT_NE(two, std::string::npos) << device << body;
        ASSERT_NE(zero, std::string::npos) << device << body;
        EXPECT_LT(two, zero);
        EXPECT_EQ(count(body, "\tmovlb "), 2u) << device << body;
        EXPECT_EQ(count(as, "\tbanksel\t"), 0u) << device;
    }
}

// Initialised arrays in banks 0 and 1 (the second large enough for the
// copy routine, which the first then shares), a small uninitialised array in
// bank 2 (cleared in line) and a large one in bank 3 (cleared by the
// routine): after start-up every byte holds its value, the last initialised
// byte included, and the rest is zero.
TEST(EmidBackEnd, StartUpClearsAndInitialisesRam)
{
    std::string big;
    std::vector<int> big_bytes;
    for (int i = 0; i < 20; i++) {
        big += " -> " + std::to_string(i * 7 + 3) + " `uc";
        big_bytes.push_back(i * 7 + 3);
    }
    const std::string ir = "[v _small `Puc -> 3 `ux E ]\n[i _small :U 0 -> 11 `uc -> 22 `uc -> 33 `uc .. ]\n"
                           "[v _big `Xuc -> 20 `ux E ]\n[i _big :U 0" + big + " .. ]\n"
                           "[v _few `Yuc -> 5 `ux E ]\n[v _many `Zuc -> 30 `ux E ]\n[v _done `Puc 1 E ]\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _done -> 1 `uc ]\n[e :U 1 ]\n}\n";
    for (const char *device : DEVICES) {
        SCOPED_TRACE(device);
        wextest::TempDir d;
        const std::string as = compile(d, ir, device, {"-B_small", "-B_big", "-B_few", "-B_many", "-B_done"});
        EXPECT_EQ(count(as, "global init_ram,btemp\n"), 1u) << as;
        EXPECT_EQ(count(as, "\tfcall init_ram\n"), 2u);
        EXPECT_NE(as.find("\tmovlw 014h\n\tfcall init_ram\n"), std::string::npos);
        EXPECT_EQ(count(as, "\tclrf\t((__pbssBANK2)+"), 5u);
        EXPECT_EQ(count(as, "\tfcall\tclear_ram0\n"), 1u);
        wextest::RunResult r = wextest::run({ZIMRUN, "--instdir", WEX_STAGE_VERSION_DIR, "-p", device, "-g", "_small",
                                             "-g", "_big", "-g", "_few", "-g", "_many", d.file("p.as")});
        ASSERT_EQ(r.status, 0) << r.err;
        auto bytes = [&](const std::string &name) {
            const size_t at = r.out.find("\"name\":\"" + name + "\"");
            const size_t b = r.out.find("\"bytes\":[", at), e = r.out.find(']', b);
            std::vector<int> out;
            std::string list = r.out.substr(b + 9, e - b - 9);
            for (size_t p = 0; p < list.size();) {
                out.push_back(std::atoi(list.c_str() + p));
                const size_t c = list.find(',', p);
                if (c == std::string::npos)
                    break;
                p = c + 1;
            }
            return out;
        };
        EXPECT_EQ(bytes("_small"), std::vector<int>({11, 22, 33}));
        EXPECT_EQ(bytes("_big"), big_bytes);
        EXPECT_EQ(bytes("_few"), std::vector<int>(5, 0));
        EXPECT_EQ(bytes("_many"), std::vector<int>(30, 0));
    }
}

// Only the enhanced mid-range cores have a software stack: elsewhere the
// hybrid and reentrant models fall back to the compiled one with a warning,
// and the code is the compiled model's.
TEST(EmidBackEnd, SoftwareStackModelsFallBackElsewhere)
{
    const std::string ir = "[v _g `uc 1 E ]\n[v _f `(uc 1 E1`uc ]\n{\n[v _k `uc 1 P0 ]\n[v _t `uc 1 A ]\n"
                           "[e = _t + _k -> 3 `uc ]\n[e ) _t ]\n[e $U 1 ]\n[e :U 1 ]\n}\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = _g ( _f -> 4 `uc ]\n[e :U 2 ]\n}\n";
    for (const char *device : {"10x20", "12x50", "16x100"}) {
        wextest::TempDir d;
        std::string compiled = compile(d, ir, device, {"--stack=compiled"});
        for (const char *model : {"--stack=hybrid", "--stack=reentrant"}) {
            wextest::write_file(d.file("p.ir1"), "Version 4.0\n\"1 p.c\n" + ir);
            wextest::RunResult r = wextest::run({CGZIM, std::string("-PZIM") + device, "--runtime=init",
                                                 "--runtime=clear", model, "-A" + d.file("p.as"), d.file("p.ir1")});
            EXPECT_EQ(r.status, 0) << device << model << r.err;
            EXPECT_EQ(count(r.out + r.err, "(1463) reentrant data stack model not supported on this device; "
                                           "using compiled stack for data"),
                      1u)
                << device << model << r.out << r.err;
            EXPECT_EQ(wextest::read_file(d.file("p.as")), compiled) << device << model;
        }
    }
}

}  // namespace
