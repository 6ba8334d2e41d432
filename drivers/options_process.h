// Device identification, the compiler driver's translation state, the option
// handlers and the family defaults.
#ifndef WEX8CC_OPTIONS_PROCESS_H
#define WEX8CC_OPTIONS_PROCESS_H

#include <cstdint>
#include <string>

#include "drivers/options.h"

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
// The type of the first device option; "--version" stops the scan with a ZIM
// type and the version flag.
uint32_t options_scan_device(const argvec &args, bool &deviceSeen, bool &version);
// The front driver's path and leading words, with the message formats of the
// ZIM chain set for this run and its children.
argvec options_zim_child(bool version);
// The three format options the user did not give through "-Xwex8".
void options_zim_formats(argvec &child);
// Message 2043 (a device option named no known device) or 2042; fatal.
[[noreturn]] void options_no_device(bool deviceSeen);
uint32_t option_DeviceType(const char *word);
bool option_HasPrefix(const char *word, const char *const *prefixes, size_t count);
uint32_t classifyInputFile(uint32_t type, const char *word, argvec &out, const argvec &args, uint32_t index);
// The family defaults appended after the last top-level argument.
void options_add_defaults(uint32_t type, argvec &out);
// One "-l" name resolved against the "-L" directories (ZIM).
std::string option_resolve_lib(const std::string &name);

#define OPTION_HANDLER(name)                                                                            \
    uint32_t name([[maybe_unused]] uint32_t type, [[maybe_unused]] const char *word,                   \
                  [[maybe_unused]] argvec &out, [[maybe_unused]] const argvec &args,                   \
                  [[maybe_unused]] uint32_t index)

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
OPTION_HANDLER(option_KeepComments);
OPTION_HANDLER(option_PreprocessOnly);
OPTION_HANDLER(option_ListHeaders);
OPTION_HANDLER(option_DefinedMacros);
OPTION_HANDLER(option_Linker);
OPTION_HANDLER(option_MemorySummary);
OPTION_HANDLER(option_DataInit);
OPTION_HANDLER(option_Map);
OPTION_HANDLER(option_Assembler);
OPTION_HANDLER(option_AsmList);
OPTION_HANDLER(option_Parser);
OPTION_HANDLER(option_PassToLegacyDriver);
OPTION_HANDLER(option_Language);
OPTION_HANDLER(option_AsmWithCpp);
OPTION_HANDLER(option_Preprocessor);
OPTION_HANDLER(option_NoExec);
OPTION_HANDLER(option_AddrQual);
OPTION_HANDLER(option_Emi);
OPTION_HANDLER(option_UndefInts);
OPTION_HANDLER(option_Stack);
OPTION_HANDLER(option_Summary);
OPTION_HANDLER(option_Serial);
OPTION_HANDLER(option_Cp);
OPTION_HANDLER(option_Debugger);
OPTION_HANDLER(option_Checksum);
OPTION_HANDLER(option_CodeOffset);
OPTION_HANDLER(option_MaxErrors);
OPTION_HANDLER(option_CodeCov);
OPTION_HANDLER(option_Warn);
OPTION_HANDLER(option_CallGraph);
OPTION_HANDLER(option_Isa);
OPTION_HANDLER(option_Errata);
OPTION_HANDLER(option_RomRam);
OPTION_HANDLER(option_Reserve);
OPTION_HANDLER(option_Dfp);
OPTION_HANDLER(option_Std);
OPTION_HANDLER(option_Optimize);
OPTION_HANDLER(option_Pedantic);
OPTION_HANDLER(option_NoWarnings);
OPTION_HANDLER(option_SaveTemps);
OPTION_HANDLER(option_NoStdLib);
OPTION_HANDLER(option_NoStdInc);
OPTION_HANDLER(option_NoDefaultLibs);
OPTION_HANDLER(option_NoStartFiles);
OPTION_HANDLER(option_Ext);
OPTION_HANDLER(option_MaxiChip);
OPTION_HANDLER(option_C90Lib);
OPTION_HANDLER(option_Shroud);
OPTION_HANDLER(option_Inhx32);
OPTION_HANDLER(option_Inhx032);
OPTION_HANDLER(option_Dwarf3);
OPTION_HANDLER(option_Coff);
OPTION_HANDLER(option_KeepStartup);
OPTION_HANDLER(option_Dvlib);
OPTION_HANDLER(option_Clink);
OPTION_HANDLER(option_Cmacros);
OPTION_HANDLER(option_ResetBits);
OPTION_HANDLER(option_Ivt);
OPTION_HANDLER(option_OscVal);
OPTION_HANDLER(option_Download);
OPTION_HANDLER(option_StackCall);
OPTION_HANDLER(option_OscCal);
OPTION_HANDLER(option_Config);
OPTION_HANDLER(option_InstrumentFunctions);
OPTION_HANDLER(option_FloatSize);
OPTION_HANDLER(option_CharSign);
OPTION_HANDLER(option_ConstDataInProgmem);
OPTION_HANDLER(option_Device);
OPTION_HANDLER(option_Dependencies);

#endif
