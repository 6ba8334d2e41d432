// Every device of the installation starts a code-generator pass: the memory
// description made from its chip data gives spaces the pass can run on.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/run/run.h"

namespace {

TEST(CgzimDevices, EveryDeviceRunsThePassOnTheLeastProgram)
{
    const std::string bin = WEX_STAGE_BIN;
    struct Row {
        const char *program, *device, *version;
    } rows[] = {
        {"cgzim", "10x20", "4.0"},   {"cgzim", "12x50", "4.0"},   {"cgzim", "12x60", "4.0"},
        {"cgzim", "16x100", "4.0"},  {"cgzim", "16x200", "4.0"},  {"cgzim", "16x300", "4.0"},
        {"cgzim18", "18x400", "3.2"}, {"cgzim18", "18x500", "3.2"}, {"cgzim18", "18x800", "3.2"},
        {"cgzim18", "18x900", "3.2"},
    };
    for (const Row &r : rows) {
        wextest::TempDir d;
        wextest::write_file(d.file("empty.ir1"), std::string("Version ") + r.version +
                                                         "\n[v _main `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n");
        auto res = wextest::run({bin + "/" + r.program, std::string("-PZIM") + r.device, "-A" + d.file("out.as"),
                                 d.file("empty.ir1")});
        EXPECT_EQ(res.status, 0) << r.device << ": " << res.err;
        EXPECT_NE(wextest::read_file(d.file("out.as")).find(std::string("\tprocessor\t") + r.device), std::string::npos)
            << r.device;
    }
}

}  // namespace
