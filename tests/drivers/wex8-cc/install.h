// A private installation tree for end-to-end runs of the drivers: copies of
// the built drivers, of the staged data and of the stand-in under each
// outside program's name.
#ifndef WEX_TESTS_WEX8CC_INSTALL_H
#define WEX_TESTS_WEX8CC_INSTALL_H

#include <string>
#include <vector>

#include "tests/tools/run/run.h"

class Install {
public:
    Install();
    std::string version() const { return root_.path() + "/wex8/v2.29"; }
    std::string bin() const { return version() + "/bin"; }
    std::string zim_bin() const { return version() + "/zim/bin"; }
    std::string tuk_bin() const { return version() + "/tuk/bin"; }
    std::string tmp() const { return root_.path() + "/tmp"; }
    std::string work() const { return root_.path() + "/work"; }
    std::string driver() const { return bin() + "/wex8-cc"; }
    std::string assembler() const { return bin() + "/zim-as"; }

    // Runs wex8-cc (or zim-as) in the work directory with the stand-ins
    // recording.
    wextest::RunResult cc(const std::vector<std::string> &args, wextest::RunOptions opt = {}) const;
    wextest::RunResult as(const std::vector<std::string> &args, wextest::RunOptions opt = {}) const;

    // What a stand-in recorded in its last run.
    std::vector<std::string> argv_of(const std::string &tool) const;
    std::string cmdfile_of(const std::string &tool) const;
    bool ran(const std::string &tool) const;
    // Lines of the command file, without their line ends.
    std::vector<std::string> cmdlines_of(const std::string &tool) const;

    void remove(const std::string &path) const;
    void make_dir(const std::string &path) const;
    void add_standin(const std::string &dir, const std::string &name) const;

private:
    wextest::TempDir root_;
    wextest::RunResult run(const std::string &program, const std::vector<std::string> &args,
                           wextest::RunOptions opt) const;
    std::string log() const { return root_.path() + "/log"; }
};

#endif
