// A stand-in for the TUK family's GNU linker, as far as tuk-pa uses it:
// "--version", the analysis link's reports (cross-reference table, output
// file name, removed sections) and a final link that writes the output.
// Every run is appended to the file named by PA_LD_LOG: a line "run", then
// each argument on a line of its own after a tab.
//
// Test controls (environment):
//   PA_LD_VERSION        text printed for "--version" (default a GNU ld line)
//   PA_LD_ANALYSIS_FAIL  exit status of the analysis link (with a message)
//   PA_LD_NO_XREF        leave the cross-reference table out
//   PA_LD_NO_OUTNAME     leave the output-file line out
//   PA_LD_FINAL_STATUS   exit status of the final link
//   PA_LD_FINAL_SIGNAL   the final link kills itself with this signal
//   PA_LD_PLUGIN_ADDED   ":"-separated files the analysis link reports as
//                        the compiler plugin's added objects; those that do
//                        not exist yet it writes first, as the plugin would
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *env(const char *name) { return std::getenv(name); }

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool endsWith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const char *log = env("PA_LD_LOG")) {
        std::ofstream os(log, std::ios::app);
        os << "run\n";
        for (const std::string &a : args)
            os << '\t' << a << '\n';
    }

    if (args.size() == 1 && args[0] == "--version") {
        const char *v = env("PA_LD_VERSION");
        std::cout << (v ? v : "GNU ld (stand-in) 2.40") << "\n";
        return 0;
    }

    std::string output = "a.out";
    std::vector<std::string> inputs;
    bool cref = false, gc = false, outName = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (a == "-Map" && i + 1 < args.size())
            ++i;
        else if (a == "--cref")
            cref = true;
        else if (a == "--print-gc-sections")
            gc = true;
        else if (a == "--print-output-filename")
            outName = true;
        else if (endsWith(a, ".o") || endsWith(a, ".a"))
            inputs.push_back(a);
    }
    for (const std::string &in : inputs) {
        if (!exists(in)) {
            std::cerr << "ld: cannot find " << in << "\n";
            return 1;
        }
    }

    const bool analysis = cref;
    if (analysis) {
        if (const char *fail = env("PA_LD_ANALYSIS_FAIL")) {
            std::cerr << "ld: analysis link failed\n";
            return std::atoi(fail);
        }
        if (!env("PA_LD_NO_XREF")) {
            std::cout << "Cross Reference Table\n\nSymbol                File\n";
            int n = 0;
            for (const std::string &in : inputs)
                std::cout << "sym" << n++ << "                  " << in << "\n";
        }
        if (outName && !env("PA_LD_NO_OUTNAME"))
            std::cout << "Linker output filename:" << output << "\n";
        if (gc)
            std::cerr << "ld: Removing unused section '.text.unused' in file 'nowhere.o'\n";
        if (const char *added = env("PA_LD_PLUGIN_ADDED")) {
            std::string list = added;
            for (size_t at = 0; at <= list.size();) {
                size_t end = list.find(':', at);
                if (end == std::string::npos)
                    end = list.size();
                const std::string name = list.substr(at, end - at);
                at = end + 1;
                if (name.empty())
                    continue;
                if (!exists(name))
                    std::ofstream(name) << "plugin output\n";
                std::cerr << "lto-plugin:added: " << name << "\n";
            }
        }
    } else {
        if (const char *sig = env("PA_LD_FINAL_SIGNAL"))
            raise(std::atoi(sig));
        std::cout << "linked " << output << "\n";
    }

    std::ofstream out(output);
    if (!out) {
        std::cerr << "ld: cannot open output file " << output << "\n";
        return 1;
    }
    out << (analysis ? "analysis" : "final") << "\n";
    for (const std::string &in : inputs)
        out << in << "\n";
    if (!analysis) {
        if (const char *status = env("PA_LD_FINAL_STATUS"))
            return std::atoi(status);
    }
    return 0;
}
