#include "tests/drivers/wex8-cc/install.h"

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

Install::Install()
{
    // The directories come first because copy_file does not create them.
    for (const std::string &d : {bin(), zim_bin(), tuk_bin(), tmp(), work(), log()})
        fs::create_directories(d);
    fs::copy_file(std::string(WEX_STAGE_BIN) + "/wex8-cc", driver());
    fs::copy_file(std::string(WEX_STAGE_BIN) + "/zim-as", assembler());
    fs::copy_file(std::string(WEX_STAGE_BIN) + "/deviceSupport.xml", bin() + "/deviceSupport.xml");
    for (const char *name : {"wex8", "zimc", "zimc18"})
        add_standin(zim_bin(), name);
    add_standin(tuk_bin(), "tuk-gcc");
}

void Install::add_standin(const std::string &dir, const std::string &name) const
{
    fs::copy_file(std::string(WEX_TEST_BIN_DIR) + "/wex-standin", dir + "/" + name,
                  fs::copy_options::overwrite_existing);
}

wextest::RunResult Install::cc(const std::vector<std::string> &args, wextest::RunOptions opt) const
{
    return run(driver(), args, std::move(opt));
}

wextest::RunResult Install::as(const std::vector<std::string> &args, wextest::RunOptions opt) const
{
    return run(assembler(), args, std::move(opt));
}

wextest::RunResult Install::run(const std::string &program, const std::vector<std::string> &args,
                                wextest::RunOptions opt) const
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // The caller's settings win: the directory is filled in only when empty, and emplace keeps a
    // value already set.
    if (opt.cwd.empty())
        opt.cwd = work();
    opt.setenv.emplace("WEX_STANDIN_DIR", log());
    opt.setenv.emplace("TEMP", tmp());
    // Values inherited from the tester's shell would change the results, so they are dropped
    // unless the test sets them.
    for (const char *name : {"TMP", "KVT_ERR_FORMAT", "KVT_WARN_FORMAT", "KVT_MSG_FORMAT", "WEX_STANDIN_STATUS"})
        if (!opt.setenv.count(name))
            opt.unsetenv.push_back(name);
    for (const char *tool : {"wex8", "zimc", "zimc18", "tuk-gcc"})
        for (const char *ext : {".argv", ".cmd", ".runs"})
            fs::remove(log() + "/" + tool + ext);
    return wextest::run(argv, opt);
}

std::vector<std::string> Install::argv_of(const std::string &tool) const
{
    std::string text = wextest::read_file(log() + "/" + tool + ".argv");
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends with a NUL, so empty ones and those with line breaks survive.
    for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
        args.push_back(text.substr(start, nul - start));
    return args;
}

std::string Install::cmdfile_of(const std::string &tool) const
{
    return wextest::read_file(log() + "/" + tool + ".cmd");
}

std::vector<std::string> Install::cmdlines_of(const std::string &tool) const
{
    std::vector<std::string> lines;
    std::istringstream in(cmdfile_of(tool));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Install::ran(const std::string &tool) const
{
    return wextest::file_exists(log() + "/" + tool + ".runs");
}

void Install::remove(const std::string &path) const
{
    // Takes a file or a whole tree; a missing path is no error.
    fs::remove_all(path);
}

void Install::make_dir(const std::string &path) const
{
    fs::create_directories(path);
}
