#include "tests/drivers/wex8/tree.h"

#include <filesystem>

namespace fs = std::filesystem;

Tree::Tree()
{
    fs::copy_file(std::string(WEX_STAGE_BIN) + "/wex8", wex8(), fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(WEX_STAGE_BIN) + "/wex8-ar", ar());
    make_dir(zimas_bin());
    fs::copy_file(assembler(), zimas_bin() + "/zim-as");
    add_standin(zim_bin(), "libwright");
    add_standin(tuk_bin(), "tuk-ar");
    fs::copy(std::string(WEX_STAGE_VERSION_DIR) + "/docs", version() + "/docs");
    fs::copy(std::string(WEX_STAGE_VERSION_DIR) + "/zim", version() + "/zim",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
}

wextest::RunResult Tree::exec(const std::string &program, const std::vector<std::string> &args,
                              wextest::RunOptions opt) const
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    if (opt.cwd.empty())
        opt.cwd = work();
    // emplace leaves a value the test has set.
    opt.setenv.emplace("WEX_STANDIN_DIR", log_dir());
    opt.setenv.emplace("TEMP", tmp());
    for (const char *name : {"TMP", "KVT_ERR_FORMAT", "KVT_WARN_FORMAT", "KVT_MSG_FORMAT", "WEX_STANDIN_STATUS"})
        if (!opt.setenv.count(name))
            opt.unsetenv.push_back(name);
    // Old recordings go first, so a later look shows this run alone.
    for (const char *tool : {"wex8", "zimc", "zimc18", "zimcd", "zimc18d", "tuk-gcc", "tuk-ar", "libwright"})
        for (const char *ext : {".argv", ".cmd", ".runs"})
            fs::remove(log_dir() + "/" + tool + ext);
    return wextest::run(argv, opt);
}
