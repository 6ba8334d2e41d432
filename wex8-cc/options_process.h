// Device identification, the compiler driver's translation state, the option
// handlers and the family defaults.
#ifndef WEX8CC_OPTIONS_PROCESS_H
#define WEX8CC_OPTIONS_PROCESS_H

#include <cstdint>
#include <string>

#include "options.h"

// Device types; handlers test type & DEV_ZIM_MASK and type & DEV_TUK.
enum : uint32_t {
    DEV_NONE = 0,
    DEV_ZIM = 2,          // baseline, mid-range, enhanced mid-range
    DEV_ZIM18 = 4,        // high-end
    DEV_ZIM_ANY = 6,      // a ZIM core not told by the input
    DEV_TUK = 8,
    DEV_ZIM_MASK = 6,
};

struct translation_state {
    uint32_t verbose;
    bool compile_only;
    bool c_seen;
    bool asm_seen;
    bool asm_pre_seen;
    bool std_given;
    bool c90;
    bool callgraph_given;
    bool warn_given;
    bool no_warnings;
    bool strict_added;
    bool errformat_given, warnformat_given, msgformat_given;
    bool print_builtins;
    bool device_given;
    std::string tuk_device_option;
    bool const_data_given;
    bool dfp_given;
    bool lib_dirs_created;
    argvec lib_dirs;      // first entry "" (the current directory) once created
    argvec libs;
};

extern translation_state g_translation;

// The version number handed to TUK builds as __WEX8_VERSION (2.29).
#define WEX8_VERSION_NUMBER 2290

argvec options_process(const argvec &args);
uint32_t option_DeviceType(const char *word);
bool option_HasPrefix(const char *word, const char *const *prefixes, size_t count);
uint32_t classifyInputFile(uint32_t type, const char *word, argvec &out, const argvec &args, uint32_t index);
// The family defaults appended after the last top-level argument.
void options_add_defaults(uint32_t type, argvec &out);
// One "-l" name resolved against the "-L" directories (ZIM).
std::string option_resolve_lib(const std::string &name);

#define OPTION_HANDLER(name) \
    uint32_t name(uint32_t type, const char *word, argvec &out, const argvec &args, uint32_t index)

OPTION_HANDLER(option_Special);
OPTION_HANDLER(option_CompileOnly);
OPTION_HANDLER(option_Verbose);
OPTION_HANDLER(option_Output);
OPTION_HANDLER(option_Define);
OPTION_HANDLER(option_Undefine);
OPTION_HANDLER(option_Include);
OPTION_HANDLER(option_Lib);
OPTION_HANDLER(option_LibDir);
OPTION_HANDLER(option_TargetHelp);
OPTION_HANDLER(option_PrintDevices);
OPTION_HANDLER(option_PrintBuiltins);
OPTION_HANDLER(option_Version);
OPTION_HANDLER(option_Cpu);

#endif
