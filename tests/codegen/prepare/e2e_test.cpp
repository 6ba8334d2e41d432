// A whole program read by cgzim: each statement of a function body reaches
// the function's record prepared and lowered (the trace file shows the
// simple statements), and statements without effect are reported.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::run;
using wextest::TempDir;
using wextest::write_file;

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";

TEST(CgPrepareRun, StatementsReachTheFunctionLowered)
{
    TempDir d;
    write_file(d.file("prog.ir1"),
               "Version 4.0\n"
               "[v _a `i 1 E ]\n[v _b `i 1 E ]\n[v _c `i 1 E ]\n"
               "[v _main `(v 1 E0 ]\n{\n"
               "\"3 prog.c\n[e = _a ? _c : -> 1 `i -> 2 `i ]\n"
               "\"4 prog.c\n[e $ && < _a _b != _c -> 0 `i 7 ]\n"
               "\"5 prog.c\n[e + _a _b ]\n"
               "[e :U 7 ]\n"
               "}\n");
    auto r = run({CGZIM, "-PZIM16x100", "-W-2", "--wexdebug=on,out:" + d.file("trace"), "-A" + d.file("out.as"),
                  d.file("prog.ir1")});
    // The lowering is traced even where the code rules do not cover a
    // statement yet.
    EXPECT_TRUE(r.status == 0 || wextest::only_uncovered(r.err)) << r.err;
    const std::string t = read_file(d.file("trace"));
    // a = c ? 1 : 2 on two paths; the "&&" of the jump as two jumps (the
    // labels are the pass's own numbers)
    const char *const expected[] = {"lowered $ c ", "lowered = a 2\n", "lowered $U ", "lowered = a 1\n",
                                    "lowered $ >= a b ", "lowered $ != c 0 ", "lowered :U "};
    size_t at = 0;
    for (const char *e : expected) {
        const size_t next = t.find(e, at);
        ASSERT_NE(next, std::string::npos) << e << "\n" << t;
        at = next;
    }
    // a + b does nothing: reported with its line
    EXPECT_NE(r.err.find("prog.c: 5: (759) expression generates no code"), std::string::npos) << r.err;
}

}    // namespace
