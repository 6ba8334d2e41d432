// Helpers for end-to-end tests: run a program with an argument vector and
// collect its exit status, standard output and standard error.
#ifndef WEX_TESTS_SUPPORT_RUN_H
#define WEX_TESTS_SUPPORT_RUN_H

#include <map>
#include <string>
#include <vector>

namespace wextest {

struct RunResult {
    int status = -1;      // exit status; 128+signal when killed by a signal
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    std::string cwd;                             // working directory ("" = inherit)
    std::string input;                           // standard input text
    std::map<std::string, std::string> setenv;   // variables to set
    std::vector<std::string> unsetenv;           // variables to remove
};

RunResult run(const std::vector<std::string> &argv, const RunOptions &opt = {});

// A fresh private directory, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);

// A code generator's messages without those that say a statement is not
// covered by the code rules (712, 1466) or that its data do not fit the
// device's RAM (1358-1360): the rule set does not cover every statement yet,
// random programs may ask more than a small device holds, and tests of other
// work look past them.
std::string without_uncovered(const std::string &messages);
// Some statement was not covered, and nothing else but warnings was said.
bool only_uncovered(const std::string &messages);

// The bytes the simulator's JSON report gives for one global (empty when the
// global is not in the report).
std::vector<int> global_bytes(const std::string &json, const std::string &name);

}  // namespace wextest

#endif
