// aszim18 run as a user runs it, in a fresh directory per test.
#ifndef WEX_TESTS_ASZIM18_OBJ_ASM_RUN_H
#define WEX_TESTS_ASZIM18_OBJ_ASM_RUN_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/run/run.h"

struct AsmRunTest : ::testing::Test {
    const std::string ASM = std::string(WEX_STAGE_BIN) + "/aszim18";
    const std::string FIXTURES = OBJ_FIXTURES;
    wextest::TempDir dir;
    wextest::RunOptions opts;

    void SetUp() override
    {
        opts.cwd = dir.path();
        opts.unsetenv = {"KVT_ERR_FORMAT", "KVT_WARN_FORMAT", "KVT_MSG_FORMAT"};
    }
    // Writes NAME.as and assembles it for the 18x400 with the extra options.
    wextest::RunResult as(const std::string &name, const std::string &source, std::vector<std::string> extra = {})
    {
        wextest::write_file(dir.file(name + ".as"), source);
        std::vector<std::string> args{ASM, "-mcpu=18x400"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(name + ".as");
        return wextest::run(args, opts);
    }
};

#endif
