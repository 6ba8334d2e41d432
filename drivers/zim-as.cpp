// The assembler driver: a GCC-style assembler command line for ZIM devices,
// translated through the compiler driver's option table (the rows of the
// assembler driver's tool mask) and handed to wex8 with the C run-time
// start-up, libraries, include files and macros switched off.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <unordered_map>

#include "support/alert.h"
#include "support/args.h"
#include "drivers/cmdline.h"
#include "drivers/machdep.h"
#include "drivers/options.h"
#include "drivers/options_process.h"

namespace {

bool starts_with(const std::string &text, const char *prefix)
{
    return text.compare(0, std::string(prefix).size(), prefix) == 0;
}

}  // namespace

// The banner goes to standard error, where the assembler driver's callers
// read its version; the run ends before wex8 is started.
uint32_t zimas_printVersion(uint32_t, const char *, argvec &, const argvec &, uint32_t)
{
    std::fflush(stdout);
    std::fflush(stderr);
    int saved = dup(STDOUT_FILENO);
    if (saved >= 0)
        dup2(STDERR_FILENO, STDOUT_FILENO);
    version_banner();
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    cleanup(0);
}

// Admits assembly-level inputs only: C sources and intermediate code belong
// to the compiler driver.
uint32_t fileHandler(uint32_t type, const char *word, argvec &out, const argvec &args, uint32_t index)
{
    if (word[0] == '-')
        return 0;
    if (type & DEV_ZIM_MASK) {
        uint32_t kind = drv_file_kind(word);
        if (!(kind & DRV_FILE_ASM) && (kind & (DRV_FILE_C | DRV_FILE_IR1))) {
            alert_msg(894, word);
            cleanup(1);
        }
    }
    return classifyInputFile(type, word, out, args, index);
}

argvec zimas_options_process(const argvec &args)
{
    bool device_seen, version;
    uint32_t type = options_scan_device(args, device_seen, version);
    bool callgraph_seen = false;
    for (const std::string &arg : args)
        callgraph_seen = callgraph_seen || starts_with(arg, "-mcallgraph");

    if (type & DEV_TUK) {
        alert_msg(2043);
        cleanup(1);
    }
    argvec child;
    // The driver's own call-graph style follows the user's words. It is
    // translated apart from them, so that an option left without its
    // argument at the end of the line cannot take it as that argument.
    argvec own;
    if (type & DEV_ZIM_MASK) {
        child = options_zim_child(version);
        if (!callgraph_seen)
            own.push_back("-mcallgraph=std");
    }

    const std::unordered_map<std::string, option_row> overrides = {
        {"--version", {0x18001, "--version", nullptr, "Display version and immediately exit", zimas_printVersion}},
        {"-c", {0x8001, "-c", nullptr, "Assemble to object file", option_CompileOnly}},
    };
    options_initialize(OPT_TOOL_AS, true, &overrides);
    options_set_defaults(options_add_defaults);
    argvec words = options_handler(args, type, nullptr, false, fileHandler);
    argvec rest = options_handler(own, type, nullptr, true, fileHandler);
    child.insert(child.end(), words.begin(), words.end());
    child.insert(child.end(), rest.begin(), rest.end());

    for (const char *off : {"--runtime=-clear", "--runtime=-init", "--runtime=-clib", "--runtime=+no_startup",
                            "--runtime=-cinc", "--runtime=-clink", "--runtime=-cmacros", "-D__ZIMAS"})
        child.push_back(off);
    char text[128];
    std::snprintf(text, sizeof text, "-D__ZIMAS_VERSION=%d", WEX8_VERSION_NUMBER);
    child.push_back(text);
    // The linker's version text, handed on by the family driver's "-L".
    std::snprintf(text, sizeof text, "-L-ver=WEX8^ZIM(R)^Assembler##%s#V%d.%d", "", 2, 29);
    child.push_back(text);

    if (!(type & DEV_ZIM_MASK))
        options_no_device(device_seen);
    options_zim_formats(child);
    return child;
}

int zimas_spawn(const argvec &args, bool forced)
{
    return cmdfile_spawn(args, forced, cmdfile_quote, g_translation.verbose != 0);
}

int zimas_main(int argc, char **argv)
{
    return driver_main(argc, argv, {"zim-as", zimas_options_process, zimas_spawn, false, "program terminated."});
}

int main(int argc, char **argv)
{
    return zimas_main(argc, argv);
}
