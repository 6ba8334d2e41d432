// The top of tuk-pa: command line, the two modes of work, exit status and
// the one place where failures are reported.
#ifndef PA_APPLICATION_H
#define PA_APPLICATION_H

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace pa {

// Diagnostic output of the pass ("-v", or any "-d").
extern bool verbose;

// The option values of the command line.
struct PAOptions {
    std::vector<std::string> ignoredFiles;      // -i, --pa-ignore
    std::vector<std::string> ignoredFunctions;  // -f, --pa-ignore-function
    bool standalone = false;                    // -s, --standalone
    bool verbose = false;                       // -v, --verbose
    std::vector<std::string> debugScopes;       // -d, --debug
    std::vector<std::string> archOptions;       // -a, --arch-option
    bool keep = false;                          // -k, --keep
    std::vector<std::string> linkerCommand;     // everything unlabeled / after "--"

    // Diagnostic output is on with "-v" and with any "-d" scope.
    bool diagnostics() const { return verbose || !debugScopes.empty(); }
};

enum Mode : int32_t { kStandaloneMode = 0, kLinkerMode = 1 };

// The settings record of the run.
struct PAConfig {
    int32_t mode = kStandaloneMode;
    // Linker mode: the linker command line, element 0 the linker program.
    // Standalone mode: the object and archive files.
    std::vector<std::string> linkerCommand;
    // Linker mode only.
    std::vector<std::string> analysisLinkCommand;
};

// The process-wide values of this run, set by Application::run after parsing.
const PAOptions &options();
const PAConfig &config();

class Application {
public:
    // Returns the process exit status.
    int run(int argc, const char *const *argv);

    // Parses the command line into `out`. Help, version and parse errors are
    // reported as the command-line parser does; the result is then their exit
    // status. -1 means the run goes on.
    static int parseCommandLine(int argc, const char *const *argv, PAOptions &out);

    // Runs `body`; any failure it raises becomes one line on `out` and
    // status 1, after the stack has unwound (so clean-ups run).
    static int guarded(const std::function<int()> &body, std::ostream &out = std::cout);
};

// The version text (four lines).
void printVersion(std::ostream &os);

// The steps of the two modes. Standalone mode: input list from the listed
// files minus the "-i" ones, working copies in the current directory, the
// outlining pass; its result is the exit status. Linker mode: analysis link,
// input list, working copies beside the output file, the outlining pass and
// the final link, whose status is the exit status.
int runStandaloneMode(const PAConfig &config, const PAOptions &options);
int runLinkerMode(const PAConfig &config, const PAOptions &options);
// True when the linker program is the GNU linker.
bool checkLinkerVersion(const std::vector<std::string> &linkerCommand);
std::vector<std::string> buildAnalysisLinkCommand(const std::vector<std::string> &linkerCommand);

}  // namespace pa

#endif
