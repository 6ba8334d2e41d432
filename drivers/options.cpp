// Option table, its index and the translation loop shared by the drivers.
#include "drivers/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/alert.h"
#include "drivers/cmdline.h"
#include "drivers/machdep.h"
#include "drivers/options_process.h"

// Turns a driver's command line into translated words with a table of option rows, an index built
// from it and a loop that calls the handler of each row it finds. options_use_table may pick
// another table first; options_initialize then fits the rows to the tool and fills the index, and
// only after that can options_handler find an option. The index points into the rows, so the table
// must stay in place for the whole run. Group words such as "-Wl,..." are split and sent through
// the same loop under their group name. Help and syntax errors end the run through cleanup.
option_row wex8cc_option_table[] = {
    {0x18540, "--wexdebug", nullptr, "turns on wex debug features", option_Special},
    {0x10540, "--selfinit", nullptr, "generate hashes for compiler installation", option_Special},
    {0x10540, "--selftest", nullptr, "perform basic installation/integrity tests", option_Special},
    {0x540, "--pragmaconfig", nullptr, "select pragma config implementation", option_Special},
    {0x401, "-c", nullptr, "Compile/assemble to intermediate/object file", option_CompileOnly},
    {0x401, "-C", nullptr, "Tell the preprocessor not to discard comments", option_KeepComments},
    {0x401, "-S", nullptr, "Compile to assembly file", noTranslation},
    {0x19401, "-v", nullptr, "Verbose", option_Verbose},
    {0x8401, "-E", nullptr, "Preprocess only", option_PreprocessOnly},
    {0x8681, "-o", nullptr, "Specify output file", option_Output},
    {0x8681, "-D", nullptr, "Define preprocessor symbol", option_Define},
    {0x8681, "-U", nullptr, "Undefine preprocessor symbol", option_Undefine},
    {0x8681, "-I", nullptr, "Specify include path", option_Include},
    {0x8681, "-l", nullptr, "Specify library", option_Lib},
    {0x8481, "-L", nullptr, "Specify library search path", option_LibDir},
    {0x8401, "-H", nullptr, "List included header files", option_ListHeaders},
    {0x8401, "-dM", nullptr, "List all defined macros", option_DefinedMacros},
    {0xa401, "-Wl", "LKR:,", "Pass comma-separated options directly to the linker", option_Linker},
    {0xc480, "--memorysummary", "LKR", "Create an XML file containing a summary of program and data memory spaces", option_MemorySummary},
    {0x4400, "--data-init", "LKR", "Initialize data psects", option_DataInit},
    {0x4400, "--no-data-init", "LKR", "Don't initialize data psects", option_DataInit},
    {0xc500, "-Map", "LKR", "Generate linker map file", option_Map},
    {0x8601, "-Xlinker", nullptr, "Pass option directly to the linker", option_Linker},
    {0xa401, "-Wa", "ASM:,", "Pass comma-separated options on to the assembler", option_Assembler},
    {0xc480, "-a", "ASM", "Generate assembler listing", option_AsmList},
    {0x601, "-Xparser", nullptr, "Pass option directly to the parser", option_Parser},
    {0x8641, "-Xwex8", nullptr, "Pass option directly to the wex8 super-driver", option_PassToLegacyDriver},
    {0x601, "-Xir1", nullptr, "Pass option directly to the parser", option_Parser},
    {0x601, "-Xclang", nullptr, "Pass option directly to the parser", option_Parser},
    {0x8601, "-Xassembler", nullptr, "Pass option directly to the assembler", option_Assembler},
    {0x8401, "-x", nullptr, "Specify the language of the input files", option_Language},
    {0x8401, "-xassembler-with-cpp", nullptr, "Request that assembly source files be preprocessed", option_AsmWithCpp},
    {0x8401, "-Wp", nullptr, "Pass comma-separated options directly to the preprocessor", option_Preprocessor},
    {0x8601, "-Xpreprocessor", nullptr, "Pass option directly to the preprocessor", option_Preprocessor},
    {0x8401, "-###", nullptr, "Show command lines but do not execute", option_NoExec},
    {0x18501, "--help", nullptr, "Help", option_Help},
    {0x401, "--target-help", nullptr, "Target help", option_TargetHelp},
    {0x18401, "-mprint-devices", nullptr, "List supported devices", option_PrintDevices},
    {0x401, "-mprint-builtins", nullptr, "List built in functions", option_PrintBuiltins},
    {0x401, "--version", nullptr, "Show version information", option_Version},
    {0x8501, "-mcpu", nullptr, "Select device", option_Cpu},
    {0x509, "-maddrqual", nullptr, "Specify address space qualifier handling", option_AddrQual},
    {0x401, "-M", nullptr, "Generate make dependencies", option_Dependencies},
    {0x401, "-MD", nullptr, "Generate make dependencies", option_Dependencies},
    {0x601, "-MF", nullptr, "Generate make dependencies", option_Dependencies},
    {0x401, "-MM", nullptr, "Generate make dependencies", option_Dependencies},
    {0x401, "-MMD", nullptr, "Generate make dependencies", option_Dependencies},
    {0x509, "-memi", nullptr, "Specify external memory interface mode", option_Emi},
    {0x509, "-merrata", nullptr, "Apply errata work-arounds", option_Errata},
    {0x8501, "-fmax-errors", nullptr, "Specify the maximum number of errors to report", option_MaxErrors},
    {0x401, "-mzcf", nullptr, "Use ZCF Language extension", option_Ext},
    {0x509, "-mext", nullptr, "Use specified language extensions", option_Ext},
    {0x8509, "-mwarn", nullptr, "Set warning level", option_Warn},
    {0x8409, "-mmaxichip", nullptr, "Build for hyperthetical maximized-resource device", option_MaxiChip},
    {0x8409, "-mmaxizim", nullptr, "Build for hyperthetical maximized-resource device", option_MaxiChip},
    {0x409, "-mc90lib", nullptr, "Link in standard C90 libraries", option_C90Lib},
    {0x401, "-nostdlib", nullptr, "Do not link the standard system startup or C library", option_NoStdLib},
    {0x4400, "-nostdlib", "LKR", "Do not link the standard system startup or C library", option_NoStdLib},
    {0x401, "-nostdinc", nullptr, "Do not search the standard C library include directories for headers", option_NoStdInc},
    {0x401, "-nodefaultlibs", nullptr, "Do not link the standard C library", option_NoDefaultLibs},
    {0x4400, "-nodefaultlibs", "LKR", "Do not link the standard C library", option_NoDefaultLibs},
    {0x401, "-nostartfiles", nullptr, "Do not link the standard system startup module", option_NoStartFiles},
    {0x4400, "-nostartfiles", "LKR", "Do not link the standard system startup module", option_NoStartFiles},
    {0x8411, "-w", nullptr, "Suppress all warnings", option_NoWarnings},
    {0x8501, "-save-temps", nullptr, "Do not delete intermediate files", option_SaveTemps},
    {0x403, "-Og", nullptr, "Favor accurate debug over optimization", option_Optimize},
    {0x403, "-Os", nullptr, "Optimize for space rather than speed", option_Optimize},
    {0x403, "-O0", nullptr, "Optimize level 0 (default)", option_Optimize},
    {0x403, "-O1", nullptr, "Optimize level 1", option_Optimize},
    {0x403, "-O2", nullptr, "Optimize level 2", option_Optimize},
    {0x403, "-O3", nullptr, "Optimize level 3", option_Optimize},
    {0x40a, "-flocal", nullptr, "Localized optimizations", option_Optimize},
    {0x40a, "-fasmfile", nullptr, "Optimize assembler source files", option_Optimize},
    {0x509, "-mundefints", nullptr, "Program unassigned interrupt vectors", option_UndefInts},
    {0x401, "-ansi", nullptr, "Use the C90 language standard", option_Std},
    {0x501, "-std", nullptr, "Specify language standard", option_Std},
    {0x411, "-Wpedantic", nullptr, "Flag use of non-standard keywords", option_Pedantic},
    {0x509, "-mstack", nullptr, "Specify default stack model and size", option_Stack},
    {0x8509, "-msummary", nullptr, "Specify compilation summary information", option_Summary},
    {0x409, "-mshroud", nullptr, "Shroud (obfuscate) generated intermediate files", option_Shroud},
    {0x409, "-finstrument-functions", nullptr, "Instrument functions for profiling", option_InstrumentFunctions},
    {0x409, "-fno-instrument-functions", nullptr, "Instrument functions for profiling", option_InstrumentFunctions},
    {0x409, "-mdvlib", nullptr, "Link in Peripheral Libraries (18xxxx devices only)", option_Dvlib},
    {0x409, "-mno-dvlib", nullptr, "Don't link in Peripheral Libraries (18xxxx devices only)", option_Dvlib},
    {0x509, "-mivt", nullptr, "Select the initial IVT", option_Ivt},
    {0x509, "-mno-ivt", nullptr, "Select the initial IVT", option_Ivt},
    {0x509, "-muse-ivt", nullptr, "Select the initial IVT", option_Ivt},
    {0x509, "-mno-use-ivt", nullptr, "Select the initial IVT", option_Ivt},
    {0x8409, "-mdownload-hex", nullptr, "Make the HEX file compatible with bootloaders", option_Download},
    {0x8409, "-mno-download-hex", nullptr, "Don't make the HEX file compatible with bootloaders", option_Download},
    {0x8409, "-mdownload", nullptr, "Make the HEX file compatible with bootloaders", option_Download},
    {0x8409, "-mno-download", nullptr, "Don't make the HEX file compatible with bootloaders", option_Download},
    {0x409, "-mstackcall", nullptr, "Use non-stack calls where call depth exceeds hardware limitation", option_StackCall},
    {0x409, "-mno-stackcall", nullptr, "Don't use non-stack calls where call depth exceeds hardware limitation", option_StackCall},
    {0x409, "-mresetbits", nullptr, "Preserve Power-down & Time-out status bits at start up", option_ResetBits},
    {0x409, "-mno-resetbits", nullptr, "Don't preserve Power-down & Time-out status bits at start up", option_ResetBits},
    {0x409, "-msave-resetbits", nullptr, "Preserve Power-down & Time-out status bits at start up", option_ResetBits},
    {0x409, "-mno-save-resetbits", nullptr, "Don't preserve Power-down & Time-out status bits at start up", option_ResetBits},
    {0x409, "-mconfig", nullptr, "Program the device with default configuration bits", option_Config},
    {0x409, "-mno-config", nullptr, "Don't program the device with default configuration bits", option_Config},
    {0x409, "-mdefault-config-bits", nullptr, "Program the device with default configuration bits", option_Config},
    {0x409, "-mno-default-config-bits", nullptr, "Don't program the device with default configuration bits", option_Config},
    {0x409, "-mosccal", nullptr, "Initialize the oscillator with the calibration constant", option_OscCal},
    {0x409, "-mno-osccal", nullptr, "Don't initialize the oscillator with the calibration constant", option_OscCal},
    {0x409, "-moscval", nullptr, "Initialize the oscillator with the calibration constant", option_OscVal},
    {0x409, "-mno-oscval", nullptr, "Don't initialize the oscillator with the calibration constant", option_OscVal},
    {0x409, "-mno-keep-startup", nullptr, "Don't keep generated assembly runtime startup and program code", option_KeepStartup},
    {0x409, "-mkeep-startup", nullptr, "Keep generated assembly runtime startup and program code", option_KeepStartup},
    {0x8401, "-gdwarf-3", nullptr, "Produce ELF/Dwarf output", option_Dwarf3},
    {0x401, "-gcoff", nullptr, "Produce COFF output", option_Coff},
    {0x8401, "-ginhx32", nullptr, "Produce Intel Hex output", option_Inhx32},
    {0x8401, "-ginhx032", nullptr, "Produce Intel Hex extended address zero output", option_Inhx032},
    {0x409, "-funsigned-char", nullptr, "Specify the type for a plain char", option_CharSign},
    {0x409, "-fno-unsigned-char", nullptr, "Specify the type for a plain char", option_CharSign},
    {0x409, "-fno-signed-char", nullptr, "Specify the type for a plain char", option_CharSign},
    {0x409, "-fsigned-char", nullptr, "Specify the type for a plain char", option_CharSign},
    {0x8509, "-mchecksum", nullptr, "Calculate and store a checksum in program memory", option_Checksum},
    {0x509, "-mcodeoffset", nullptr, "Specify the offset applied to reset and interrupt vectors", option_CodeOffset},
    {0x509, "-fcp", nullptr, "Specify pointer size", option_Cp},
    {0x509, "-mdebugger", nullptr, "Set debugger environment", option_Debugger},
    {0x409, "-fshort-double", nullptr, "Set the size of double types to 24 bits", option_FloatSize},
    {0x409, "-fno-short-double", nullptr, "Set the size of double types to 32 bits", option_FloatSize},
    {0x409, "-fshort-float", nullptr, "Set the size of float types to 24 bits", option_FloatSize},
    {0x409, "-fno-short-float", nullptr, "Set the size of float types to 32 bits", option_FloatSize},
    {0x8509, "--fill", nullptr, "Specify a fill value for unused program memory", noTranslation},
    {0x8509, "-mserial", nullptr, "Insert a hexadecimal code or serial number", option_Serial},
    {0x8509, "-mreserve", nullptr, "Reserve memory range", option_Reserve},
    {0x8509, "-mrom", nullptr, "Adjust program memory ranges", option_RomRam},
    {0x8509, "-mram", nullptr, "Adjust data memory ranges", option_RomRam},
    {0x8509, "-mdfp", nullptr, "Select device family pack", option_Dfp},
    {0x8540, "-mdevice", nullptr, "Select device", option_Device},
    {0x481, "--memorysummary", nullptr, "Create an XML file containing a summary of program and data memory spaces", option_MemorySummary},
    {0x409, "-mconst-data-in-progmem", nullptr, "Keep constant data in progra memory, do not copy to RAM", option_ConstDataInProgmem},
    {0x409, "-mno-const-data-in-progmem", nullptr, "Copy constant data to RAM", option_ConstDataInProgmem},
    {0x509, "-mcodecov", nullptr, "Set code coverage instrumentation", option_CodeCov},
    {0x8109, "-misa", nullptr, "Set instruction set architecture", option_Isa},
    {0x8109, "-mcallgraph", nullptr, "Style of call graph listing in map file", option_CallGraph},
    {0x509, "-mclink", nullptr, "Generate and use linker options needed for C programs", option_Clink},
    {0x509, "-mno-clink", nullptr, "Don't generate and use linker options needed for C programs", option_Clink},
    {0x509, "-mcmacros", nullptr, "Predefine macros for C programs", option_Cmacros},
    {0x509, "-mno-cmacros", nullptr, "Don't predefine macros for C programs", option_Cmacros},
    {0, nullptr, nullptr, nullptr, nullptr},
};

namespace {

// options_initialize changes the rows in place. Each scan of the table stops at the row whose name
// is null, so a replacement table needs that end row too.
option_row *g_table = wex8cc_option_table;
// Set by the first options_initialize and never cleared, so the choice of table and the index are
// fixed from then on.
bool g_initialized;
// Keys are the option word, or "<GROUP>word" for a group member.
std::unordered_map<std::string, option_row *> g_index;
// Every delimiter of every group leader of the tool, plus "=".
std::string g_delims;
option_defaults_fn g_defaults;

// Splits a group text "NAME:DELIMS"; false when there is no delimiter.
bool split_group(const char *group, std::string &name, std::string &delims)
{
    if (!group)
        return false;
    // Only the first colon separates: "LKR:," gives the name "LKR" and the delimiter ",". A null
    // text, "LKR" or "LKR:" fails and leaves name and delims untouched.
    const char *colon = std::strchr(group, ':');
    if (!colon || !colon[1])
        return false;
    name.assign(group, colon);
    delims = colon + 1;
    return true;
}

const option_row *index_find(const std::string &key)
{
    auto it = g_index.find(key);
    return it == g_index.end() ? nullptr : it->second;
}

std::string group_key(const char *groupName, const std::string &word)
{
    // A null group name means the top level, while an empty one still gives "<>word", the same key
    // that options_initialize builds for a member row without a group text.
    return groupName ? "<" + std::string(groupName) + ">" + word : word;
}

// Splits text at any of the delimiter characters; empty pieces are dropped.
argvec split_at(const std::string &text, const std::string &delims)
{
    argvec pieces;
    std::string piece;
    // Each character of delims separates by itself. With "," as delims, the text "-a,,-b" gives
    // "-a" and "-b", and an empty text gives no pieces.
    for (char c : text) {
        if (delims.find(c) != std::string::npos) {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

}  // namespace

void options_use_table(option_row *table)
{
    // After options_initialize the call is ignored, because g_index already points into the rows
    // of the earlier table.
    if (!g_initialized)
        g_table = table;
}

void options_set_defaults(option_defaults_fn fn)
{
    g_defaults = fn;
}

// Makes one pass over the table: an override replaces the row, the tool mask then keeps or drops
// it, and kept rows enter the index. The order matters because the mask test and the keys use the
// overriding row's flags, group and name. Later calls return at once, even with another mask.
void options_initialize(uint32_t toolMask, bool keepHandlers,
                        const std::unordered_map<std::string, option_row> *overrides)
{
    if (g_initialized)
        return;
    g_initialized = true;
    g_index.reserve(127);
    // The "=" is there from the start so that "-mcpu=x" can be cut to "-mcpu" even if the table
    // has no group leader.
    g_delims = "=";
    for (option_row *row = g_table; row->name; row++) {
        if (overrides) {
            // The override key is the bare name without the group, so both "-nostdlib" rows would
            // take the same replacement.
            auto it = overrides->find(row->name);
            if (it != overrides->end())
                *row = it->second;
        }
        // A row of another tool stays in the table but gets no key, and its null handler also
        // keeps it out of the help listing.
        if (!(row->flags & toolMask)) {
            row->handler = nullptr;
            continue;
        }
        std::string prefix;
        // Members are keyed apart from top-level words, so "--memorysummary" can have one row
        // inside "LKR" and another outside it.
        if (row->flags & OPT_GROUP_MEMBER)
            prefix = "<" + std::string(row->group ? row->group : "") + ">";
        if (row->flags & OPT_GROUP_LEADER) {
            std::string name, delims;
            if (!split_group(row->group, name, delims))
                option_SyntaxError(row->group);
            // Leaders with "LKR:," and "ASM:," add the comma only once, which leaves g_delims as
            // "=,".
            for (char c : delims)
                if (g_delims.find(c) == std::string::npos)
                    g_delims += c;
        }
        // The first row under a key wins.
        if (row->flags & OPT_BOTH_CASES) {
            // The row gets an all-lower and an all-upper key. A mixed-case spelling gets none, not
            // even when the row's own name is mixed.
            std::string lower = row->name, upper = row->name;
            for (char &c : lower)
                c = char(std::tolower((unsigned char)c));
            for (char &c : upper)
                c = char(std::toupper((unsigned char)c));
            g_index.emplace(prefix + lower, row);
            g_index.emplace(prefix + upper, row);
        } else {
            g_index.emplace(prefix + row->name, row);
        }
        // Without keepHandlers, kept options pass through as written, and only flagged rows still
        // run their own handler. Rows of other tools have left the loop body by now and keep their
        // null handler.
        if (!keepHandlers && !(row->flags & OPT_KEEP_HANDLER))
            row->handler = noTranslation;
    }
}

// Tries three keys from most to least exact: the whole word, the word up to its first delimiter,
// then its first two characters. So "-mcpu=x" is found as "-mcpu", while "-DX=1" misses as "-DX"
// and is found as "-D". The order keeps a longer name such as "-MD" from being taken for "-M".
const option_row *option_lookup(const char *word, const char *groupName)
{
    std::string w = word;
    if (const option_row *row = index_find(group_key(groupName, w)))
        return row;
    if (w.size() < 3)
        return nullptr;
    // The word up to its first delimiter, leading delimiters skipped.
    size_t start = w.find_first_not_of(g_delims);
    if (start != std::string::npos) {
        size_t end = w.find_first_of(g_delims, start);
        std::string token = w.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (const option_row *row = index_find(group_key(groupName, token)))
            return row;
    }
    // Serves options with a joined value: "-lm" contains no delimiter and reaches the "-l" row
    // here. Nothing in this function checks that the row takes a value.
    return index_find(group_key(groupName, w.substr(0, 2)));
}

// Translates args from left to right and calls itself for the pieces of a group word; groupRow is
// null at the top level. options_initialize has to run first, because with an empty index each
// word would count as unknown. For "-Wl,-Map=a.map" the top level finds the leader "-Wl", splits
// off "-Map=a.map" and the inner call looks that piece up as "<LKR>-Map".
argvec options_handler(const argvec &args, uint32_t type, const option_row *groupRow,
                       bool addDefaults, option_file_callback fileCallback)
{
    argvec result;
    std::string groupName;
    if (groupRow) {
        std::string delims;
        if (!split_group(groupRow->group, groupName, delims))
            option_SyntaxError(groupRow->group);
    }
    const char *gname = groupRow ? groupName.c_str() : nullptr;
    uint32_t skip = 0;
    for (uint32_t i = 0; i < args.size(); i++) {
        // A handler returns how many of the following words it has used up: a return of 1 at index
        // 3 makes the loop pass over index 4.
        if (skip) {
            skip--;
            continue;
        }
        const char *word = args[i].c_str();
        argvec out;
        const option_row *row = option_lookup(word, gname);
        if (!row || !row->handler) {
            // Words without a usable row are input files or unknown options. The callback sees
            // them first; inside a group, its skip count is then replaced by that of the leader's
            // handler.
            skip = fileCallback ? fileCallback(type, word, out, args, i) : 0;
            if (groupRow) {
                // An unknown piece goes to the leader's own handler with the pieces as its args,
                // so i and skip count pieces, not words of the outer command line.
                skip = groupRow->handler(type, word, out, args, i);
            } else {
                if ((type & 6) && word[0] == '-')
                    alert_msg(2044, word);
                out.push_back(word);
            }
        } else if (row->flags & OPT_GROUP_LEADER) {
            std::string name, delims;
            if (!split_group(row->group, name, delims))
                option_SyntaxError(row->group);
            size_t nlen = std::strlen(row->name);
            // Drops the name and the one delimiter after it: for "-Wl,-a,-b" nlen is 3 and rest
            // starts at index 4, giving "-a,-b". The size test leaves rest empty for a bare "-Wl",
            // where substr(4) would throw because the word has only 3 characters.
            std::string rest = args[i].size() > nlen + 1 ? args[i].substr(nlen + 1) : std::string();
            argvec pieces = split_at(rest, delims);
            argvec translated = options_handler(pieces, type, row, addDefaults, fileCallback);
            // With no output from the pieces, as for a bare "-Wl", the leader's handler gets the
            // whole word. Otherwise the output of the pieces replaces the word and skip stays 0.
            if (translated.empty())
                skip = row->handler(type, word, out, args, i);
            else
                out = std::move(translated);
        } else {
            skip = row->handler(type, word, out, args, i);
        }
        result.insert(result.end(), out.begin(), out.end());
    }
    // Defaults go in once, at the top level and after the last word, so the hook sees the complete
    // result. Inner calls receive addDefaults too, but their groupRow holds the hook back.
    if (!groupRow && addDefaults && g_defaults)
        g_defaults(type, result);
    return result;
}

// Ends the run through cleanup with status 1. skipTo relies on this not returning, since it has no
// return value after its call. A null word is reported as "unknown".
void option_SyntaxError(const char *word)
{
    alert_msg(1195, word ? word : "unknown");
    cleanup(1);
}

// Returns a pointer to ch itself inside word, so callers add 1: for "--help=common" and '=' the
// result plus 1 is "common". A missing ch, a ch at the very end as in "--help=", or a null word is
// a syntax error.
const char *skipTo(const char *word, char ch)
{
    if (word) {
        for (const char *p = std::strchr(word, ch); p; p = std::strchr(p + 1, ch))
            if (p[1])
                return p;
    }
    option_SyntaxError(word);
}

// Returns 0, so a value given in the next word is looked up as a word of its own.
uint32_t noTranslation(uint32_t, const char *word, argvec &out, const argvec &, uint32_t)
{
    out.push_back(word);
    return 0;
}

void cleanup(int status)
{
    // Flushed before the trace and alert_exit, so printed text such as the help is not still held
    // in the buffer when they run.
    std::fflush(stdout);
    drv_trace("EXIT cleanup(%d)", status);
    alert_exit(status);
}

uint32_t option_HelpCategories(const char *list)
{
    static const struct {
        const char *name;
        uint32_t bit;
    } categories[] = {
        {"common", OPT_HELP_COMMON},     {"optimizers", OPT_HELP_OPTIMIZERS},
        {"params", OPT_HELP_PARAMS},     {"target", OPT_HELP_TARGET},
        {"warnings", OPT_HELP_WARNINGS}, {"joined", OPT_HELP_JOINED},
        {"separate", OPT_HELP_SEPARATE}, {"undocumented", OPT_HELP_UNDOCUMENTED},
    };
    // Names must match exactly, and unknown ones add nothing: "common,bogus" gives OPT_HELP_COMMON
    // alone. A null or empty list gives 0.
    uint32_t mask = 0;
    for (const std::string &item : split_at(list ? list : "", ","))
        for (const auto &c : categories)
            if (item == c.name)
                mask |= c.bit;
    return mask;
}

// Walks the table instead of the index, so rows come out in table order. It depends on
// options_initialize having cleared the handlers of other tools' rows; rows set to noTranslation
// are still listed. A mask of 0 prints nothing.
void option_HelpRows(uint32_t mask)
{
    for (const option_row *row = g_table; row->name; row++) {
        if (!row->handler || (row->flags & (OPT_HIDDEN | OPT_GROUP_MEMBER)))
            continue;
        if (!(row->flags & (OPT_TOOL_CC | OPT_TOOL_AS)) || !(row->flags & mask))
            continue;
        // The help text starts after 28 characters in both forms: 2 spaces, 25 for the name and 1
        // space. "-fno-instrument-functions" has 25 characters and just fits, while
        // "-mno-const-data-in-progmem" has 26 and takes a line of its own.
        if (std::strlen(row->name) <= 25)
            std::printf("  %-25s %s\n", row->name, row->help);
        else
            std::printf("  %s\n  %-25s %s\n", row->name, "", row->help);
    }
}

uint32_t option_Help(uint32_t type, const char *word, argvec &out, const argvec &, uint32_t)
{
    // With the bit of value 8 set in type, the word is passed on and the run continues; otherwise
    // the listing is printed and cleanup ends the run with status 0.
    if (type & 8) {
        out.push_back(word);
        return 0;
    }
    uint32_t mask = OPT_HELP_DEFAULT_MASK;
    // Only a word longer than "--help" carries a list. "--help=target" selects that category,
    // "--help=" ends in skipTo's syntax error, and "--help=bogus" gives a mask of 0, so only the
    // usage lines are printed.
    if (std::strlen(word) > std::strlen("--help"))
        mask = option_HelpCategories(skipTo(word, '=') + 1);
    std::printf("Usage: %s [options] file...\nOptions:\n", cmdline_progname());
    option_HelpRows(mask);
    cleanup(0);
}
