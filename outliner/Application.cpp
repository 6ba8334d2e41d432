/*
 * Turns a command line into one run of the tool and its exit status. Control enters at run, which
 * does all its work inside guarded, so a failure at any stage ends as a printed line and status 1.
 * Parsed values go into process-wide stores that other code can only read, through options() and
 * config(). Options are stored before the configuration, which is built from them, and both are in
 * place before either mode starts.
 */
#include "outliner/Application.h"

#include "outliner/PAException.h"

#include <tclap/CmdLine.h>

#include <system_error>

#ifndef PA_VERSION
#define PA_VERSION "unknown"
#endif
#ifndef PA_BUILD_REVISION
#define PA_BUILD_REVISION "unknown"
#endif
#ifndef PA_BUILD_DATE
#define PA_BUILD_DATE "unknown"
#endif

namespace pa {

bool verbose = false;

namespace {

// Built on first call, so it needs no particular order of static initialisation; until run stores
// parsed values, readers get the defaults.
PAOptions &optionsStore()
{
    static PAOptions values;
    return values;
}

PAConfig &configStore()
{
    static PAConfig values;
    return values;
}

// Replaces only the version text; usage and parse errors stay the parser's.
class PAOutput : public TCLAP::StdOutput {
public:
    void version(TCLAP::CmdLineInterface &) override { printVersion(std::cout); }
};

}  // namespace

const PAOptions &options() { return optionsStore(); }
const PAConfig &config() { return configStore(); }

void printVersion(std::ostream &os)
{
    os << "Tarvell WEX Procedural Abstraction Tool\n"
       << "Version: " << PA_VERSION << "\n"
       << "Build revision: " << PA_BUILD_REVISION << "\n"
       << "Build date: " << PA_BUILD_DATE << "\n";
}

int Application::parseCommandLine(int argc, const char *const *argv, PAOptions &out)
{
    TCLAP::CmdLine cmd("Tarvell WEX Procedural Abstraction Tool", ' ', PA_VERSION, true);
    // Passing cmd registers each argument with the parser as it is constructed, so these objects
    // must live until their values have been copied out.
    TCLAP::MultiArg<std::string> ignore("i", "pa-ignore", "Ignore the file from procedural abstraction", false,
                                        "ignored_file", cmd);
    TCLAP::MultiArg<std::string> ignoreFunction("f", "pa-ignore-function",
                                                "Ignore the function symbol from procedural abstraction", false,
                                                "ignored_function_sym", cmd);
    TCLAP::SwitchArg standalone("s", "standalone", "Run Procedural Abstraction as a standalone application", cmd,
                                false);
    TCLAP::SwitchArg verboseArg("v", "verbose", "Enable diagnostic output", cmd, false);
    TCLAP::MultiArg<std::string> debug("d", "debug", "Enable debugging output for given scope", false, "scope", cmd);
    TCLAP::MultiArg<std::string> archOption("a", "arch-option", "Arch specific options", false, "option", cmd);
    TCLAP::SwitchArg keep("k", "keep", "Keep the temporary files generated", cmd, false);
    // Takes all the unlabeled words and is required, so a successful parse leaves at least one
    // element; run relies on that when it calls front().
    TCLAP::UnlabeledMultiArg<std::string> linkerCommand(
        "linker_command",
        "The object/archive files to process (in standalone mode) or the full linker command line", true,
        "files or \"-- linker command\"");
    cmd.add(linkerCommand);

    PAOutput output;
    cmd.setOutput(&output);
    // Help, version and errors come back here instead of ending the process
    // inside the parser, so that the caller's stack unwinds normally.
    cmd.setExceptionHandling(false);
    // Two levels are needed because failure() throws from inside a handler, and handlers of the
    // same try block would not catch that.
    try {
        try {
            cmd.parse(argc, argv);
        } catch (TCLAP::ArgException &e) {
            output.failure(cmd, e);  // reports on standard error, then throws ExitException(1)
            return 1;
        }
    } catch (TCLAP::ExitException &e) {
        // Help and version arrive here with status 0, which run must treat as finished, hence -1
        // rather than 0 for going on.
        return e.getExitStatus();
    }

    // Reached only after a successful parse; on every earlier return the caller's record is
    // untouched.
    out.ignoredFiles = ignore.getValue();
    out.ignoredFunctions = ignoreFunction.getValue();
    out.standalone = standalone.getValue();
    out.verbose = verboseArg.getValue();
    out.debugScopes = debug.getValue();
    out.archOptions = archOption.getValue();
    out.keep = keep.getValue();
    out.linkerCommand = linkerCommand.getValue();
    return -1;
}

int Application::guarded(const std::function<int()> &body, std::ostream &out)
{
    // The first matching handler wins, so the specific types must stay ahead of std::exception,
    // from which system_error and ArgException derive.
    try {
        return body();
    } catch (const ElfErrorExn &e) {
        printElfErrorExn(out, e) << std::endl;
    } catch (const PAException &e) {
        printPAException(out, e) << std::endl;
    } catch (const std::system_error &e) {
        out << e.what() << std::endl;
    } catch (const TCLAP::ArgException &e) {
        out << "Argument error: " << e.error() << " " << e.argId() << std::endl;
    } catch (const std::exception &e) {
        // Anything else (out of memory, a range error) ends the same way
        // rather than aborting past the clean-ups.
        out << "Error: " << e.what() << std::endl;
    } catch (...) {
        out << "Error: unknown failure" << std::endl;
    }
    return 1;
}

int Application::run(int argc, const char *const *argv)
{
    return guarded([&]() -> int {
        PAOptions parsed;
        const int status = parseCommandLine(argc, argv, parsed);
        if (status >= 0)
            return status;

        // Must precede the move below, which leaves parsed with unspecified contents; from there
        // on the values are read through options().
        verbose = parsed.diagnostics();
        optionsStore() = std::move(parsed);

        PAConfig cfg;
        cfg.linkerCommand = options().linkerCommand;
        if (options().standalone) {
            cfg.mode = kStandaloneMode;
        } else {
            // A rejected command whose first word is foo is reported by guarded as "Argument
            // error: Invalid linker command line Argument: foo", with status 1.
            if (!checkLinkerVersion(cfg.linkerCommand))
                throw TCLAP::ArgException("Invalid linker command line", cfg.linkerCommand.front());
            cfg.analysisLinkCommand = buildAnalysisLinkCommand(cfg.linkerCommand);
            cfg.mode = kLinkerMode;
        }
        // Stored only once complete: if a step above throws, config() keeps its previous value
        // although options() is already updated.
        configStore() = std::move(cfg);

        if (config().mode == kStandaloneMode)
            return runStandaloneMode(config(), options());
        return runLinkerMode(config(), options());
    });
}

}  // namespace pa
