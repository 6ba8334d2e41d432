// Shared by the zim18run tests: sources assembled by the built aszim18 in a
// private directory, then linked and loaded in-process or run by the built
// zim18run.
#ifndef WEX_TESTS_TOOLS_ZIM18RUN_TESTS_HARNESS_H
#define WEX_TESTS_TOOLS_ZIM18RUN_TESTS_HARNESS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/run/run.h"
#include "tests/tools/zim18run/link.h"

namespace z18test {

const std::string ASM = std::string(WEX_STAGE_BIN) + "/aszim18";
const std::string RUN = std::string(WEX_TEST_BIN_DIR) + "/zim18run";

// The core registers by name, the same on every high-end device (the
// assembler predefines none).
const char *const CORE_REGISTERS = R"(
STATUS	equ	0xFD8
BSR	equ	0xFE0
WREG	equ	0xFE8
PCL	equ	0xFF9
PCLATH	equ	0xFFA
PCLATU	equ	0xFFB
STKPTR	equ	0xFFC
TOSL	equ	0xFFD
TOSH	equ	0xFFE
TOSU	equ	0xFFF
PRODL	equ	0xFF3
PRODH	equ	0xFF4
TABLAT	equ	0xFF5
TBLPTRL	equ	0xFF6
TBLPTRH	equ	0xFF7
TBLPTRU	equ	0xFF8
INDF0	equ	0xFEF
POSTINC0 equ	0xFEE
POSTDEC0 equ	0xFED
PREINC0	equ	0xFEC
PLUSW0	equ	0xFEB
FSR0L	equ	0xFE9
INDF1	equ	0xFE7
POSTINC1 equ	0xFE6
POSTDEC1 equ	0xFE5
PREINC1	equ	0xFE4
PLUSW1	equ	0xFE3
INDF2	equ	0xFDF
POSTINC2 equ	0xFDE
POSTDEC2 equ	0xFDD
PREINC2	equ	0xFDC
PLUSW2	equ	0xFDB
)";

struct Workdir {
    wextest::TempDir dir;
    wextest::RunOptions opts;

    Workdir() { opts.cwd = dir.path(); }
    // Assembles NAME.as; the object is NAME.obj. Fails the test on errors.
    void assemble(const std::string &name, const std::string &source, const std::string &device,
                  std::vector<std::string> extra = {})
    {
        wextest::write_file(dir.file(name + ".as"), CORE_REGISTERS + source);
        std::vector<std::string> args{ASM, "-mcpu=" + device};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(name + ".as");
        wextest::RunResult r = wextest::run(args, opts);
        ASSERT_EQ(r.status, 0) << source << "\n" << r.out << r.err;
    }
    wextest::RunResult run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {RUN, "--instdir", WEX_STAGE_VERSION_DIR});
        return wextest::run(args, opts);
    }
};

// The chip file of the staged installation.
inline std::string chip_file() { return std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc-18.ini"; }

}  // namespace z18test

#endif
