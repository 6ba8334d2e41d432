#include <gtest/gtest.h>

#include "tests/tools/run/run.h"

using wextest::run;

// Each flavour of the library reports what it was built as.
TEST(Probe, FlavoursAreDistinct)
{
    const std::pair<const char *, const char *> cases[] = {
        {"cg", "cg\n"}, {"asm", "asm\n"}, {"drv", "drv\n"}};
    for (auto [flavour, expect] : cases) {
        auto r = run({std::string(WEX_TEST_BIN_DIR) + "/wex-probe-" + flavour, "flavour"});
        EXPECT_EQ(r.status, 0) << flavour;
        EXPECT_EQ(r.out, expect) << flavour;
    }
}
