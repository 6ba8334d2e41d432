// The compiler driver's translation: device identification, tool choice, the
// option handlers of the build rows and the family defaults.
#include "options_process.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "alert.h"
#include "devices.h"
#include "machdep.h"

// Turns the driver's own argument list into the command line of one back end, wex8 for the ZIM
// families or tuk-gcc for TUK. options_process first fixes the family from the device option,
// because the handlers take it as their type argument, and then passes the words to
// options_handler. A handler pushes translated words to out or records facts in g_translation, and
// returns how many following words it used up. options_add_defaults turns the recorded facts into
// words, so it has to run after the arguments have been seen.
translation_state g_translation;

namespace {

bool starts_with_nocase(const char *text, const char *prefix)
{
    for (; *prefix; text++, prefix++)
        if (std::tolower((unsigned char)*text) != std::tolower((unsigned char)*prefix))
            return false;
    return true;
}

bool starts_with(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower((unsigned char)c));
    return text;
}

// The following word, or message 2041 naming the option.
const std::string &next_word(const argvec &args, uint32_t index, const char *option)
{
    // cleanup has to end the run here: the return below would otherwise index past the end of
    // args.
    if (index + 1 >= args.size()) {
        alert_msg(2041, option);
        cleanup(1);
    }
    return args[index + 1];
}

// "-D"/"-U"/"-I" and the separate forms of "-o", "-l", "-L" for TUK: the
// joined word passes, the separate one becomes the option with the next word
// joined to it.
uint32_t joined_or_next(const char *word, argvec &out, const argvec &args, uint32_t index, const char *option)
{
    // A word longer than two characters already carries its value. With "-D" followed by "FOO",
    // out gets "-DFOO" and the result 1 tells the caller to skip "FOO".
    if (std::strlen(word) > 2) {
        out.push_back(word);
        return 0;
    }
    out.push_back(option + next_word(args, index, option));
    return 1;
}

// The text after a two-character option ("-lfoo") or the next word ("-l foo").
std::string joined_value(const char *word, const argvec &args, uint32_t index, const char *option, uint32_t &consumed)
{
    // consumed is set on both paths, so callers may leave it uninitialised and return it as their
    // own result.
    if (std::strlen(word) > 2) {
        consumed = 0;
        return word + 2;
    }
    consumed = 1;
    return next_word(args, index, option);
}

std::string wex8_version_macro()
{
    char text[64];
    std::snprintf(text, sizeof text, "-D__WEX8_VERSION=%d", WEX8_VERSION_NUMBER);
    return text;
}

// The back end's path: its tool chain's directory first, then the version
// directory's "bin"; message 2045 when it is in neither.
std::string find_back_end(const char *program, drv_dir toolDir)
{
    std::string name = drv_program_name(program);
    std::string path = drv_find_program(name, toolDir, DRV_DIR_BIN);
    if (path.empty()) {
        alert_msg(2045, name.c_str());
        cleanup(1);
    }
    return path;
}

// These have to stay string literal macros: options_process joins them to "--errformat=" and its
// siblings by literal concatenation, and also uses them for the driver's own messages and the
// environment.
#define ZIM_FORMAT_ERR "%f:%l:%c: error: (%n) %s"
#define ZIM_FORMAT_WARN "%f:%l:%c: warning: (%n) %s"
#define ZIM_FORMAT_MSG "%f:%l:%c: advisory: (%n) %s"

}  // namespace

// Looks only at the start of the name after '='. "-mcpu=zim18f4520" fails the letter prefixes,
// loses "zim" and matches "18", giving DEV_ZIM18. The letter prefixes are tested before "zim" is
// removed, so they don't match behind it. A word without '=' is examined whole, so "-mcpu" alone
// gives DEV_NONE.
uint32_t option_DeviceType(const char *word)
{
    const char *eq = std::strchr(word, '=');
    const char *name = eq ? eq + 1 : word;
    if (starts_with_nocase(name, "qu") || starts_with_nocase(name, "tuk"))
        return DEV_TUK;
    if (starts_with_nocase(name, "rf") || starts_with_nocase(name, "dqp") || starts_with_nocase(name, "dqv"))
        return DEV_ZIM;
    if (starts_with_nocase(name, "zim"))
        name += 3;
    if (starts_with(name, "18"))
        return DEV_ZIM18;
    if (starts_with(name, "10") || starts_with(name, "12") || starts_with(name, "14") || starts_with(name, "16"))
        return DEV_ZIM;
    return DEV_NONE;
}

// Matches by prefix, so "-mcpu" also accepts "-mcpu=16f84". Empty table entries are skipped
// because an empty prefix would match every option.
bool option_HasPrefix(const char *word, const char *const *prefixes, size_t count)
{
    if (word[0] != '-')
        return false;
    for (size_t i = 0; i < count; i++)
        if (prefixes[i][0] && starts_with(word, prefixes[i]))
            return true;
    return false;
}

// Callback that options_process gives to options_handler. It adds no word and consumes none; it
// only notes for ZIM builds which kinds of source appear, which options_add_defaults needs to
// choose the passes.
uint32_t classifyInputFile(uint32_t type, const char *word, argvec &, const argvec &, uint32_t)
{
    if (word[0] == '-' || !(type & DEV_ZIM_MASK))
        return 0;
    uint32_t kind = drv_file_kind(word);
    if (kind & DRV_FILE_C) {
        g_translation.c_seen = true;
    } else if (kind & DRV_FILE_ASM) {
        g_translation.asm_seen = true;
        if (kind & DRV_FILE_ASM_PRE)
            g_translation.asm_pre_seen = true;
    }
    return 0;
}

// Tries every spelling in one directory before moving to the next, so directory order outranks
// spelling order. For "m" the candidates are m, m.a, libm.a, m.lpp, libm.lpp, m.lib and libm.lib.
// Absolute names, names without any "-L" directory and names found nowhere come back unchanged.
std::string option_resolve_lib(const std::string &name)
{
    const translation_state &ts = g_translation;
    if (drv_path_is_absolute(name.c_str()) || ts.lib_dirs.empty())
        return name;
    argvec candidates = {name};
    // A dot in the base name is taken as an extension already given, so "foo.a" is tried only as
    // foo.a and libfoo.a.
    if (std::strchr(drv_base_name(name).c_str(), '.')) {
        candidates.push_back("lib" + name);
    } else {
        for (const char *form : {"%s.a", "lib%s.a", "%s.lpp", "lib%s.lpp", "%s.lib", "lib%s.lib"}) {
            std::string c = form;
            // Each form in the list contains "%s"; one without it would make find return npos and
            // replace throw.
            c.replace(c.find("%s"), 2, name);
            candidates.push_back(c);
        }
    }
    for (const std::string &dir : ts.lib_dirs) {
        for (const std::string &c : candidates) {
            std::string path = drv_path_absolute(dir.empty() ? c : drv_path_join(dir, c));
            if (drv_file_exists(path.c_str()))
                return path;
        }
    }
    return name;
}

// Appends a default only where the matching flag shows that nothing was given. For DEV_NONE it
// adds nothing.
void options_add_defaults(uint32_t type, argvec &out)
{
    translation_state &ts = g_translation;
    if (type & DEV_TUK) {
        // The option prepared by option_Cpu is held back until here, so that device_given can
        // suppress it.
        if (!ts.device_given && !ts.tuk_device_option.empty())
            out.push_back(ts.tuk_device_option);
        if (!ts.const_data_given)
            out.push_back("-mconst-data-in-progmem");
        if (!ts.dfp_given) {
            std::string dfp = drv_dfp_directory();
            if (!dfp.empty())
                out.push_back("-mdfp=" + dfp);
        }
        return;
    }
    if (!(type & DEV_ZIM_MASK))
        return;
    // With compile_only set, C sources alone give "--pass1", assembler sources alone give "-c",
    // and a mix gives both. Without it neither word is added.
    if (!ts.asm_seen) {
        if (ts.c_seen && ts.compile_only)
            out.push_back("--pass1");
    } else if (ts.compile_only) {
        out.push_back("-c");
        if (ts.c_seen)
            out.push_back("--pass1");
    }
    if (ts.asm_pre_seen)
        out.push_back("-P");
    if (!ts.std_given)
        out.push_back("--std=c99");
    if (!ts.callgraph_given)
        out.push_back("--callgraph=none");
    if (!ts.warn_given)
        out.push_back("--warn=-3");
    if (ts.no_warnings && !ts.c90)
        out.push_back("-R-w");
    // Libraries are resolved this late so that a "-L" placed after a "-l" still counts. They keep
    // their command line order.
    for (const std::string &lib : ts.libs)
        out.push_back(option_resolve_lib(lib));
}

argvec options_process(const argvec &args)
{
    static const char *const device_options[] = {"-mmcu", "-mcpu", "-mprocessor"};
    uint32_t type = DEV_NONE;
    bool device_seen = false, version = false;
    // The first device option decides, even if its name is unknown and yields DEV_NONE. A word
    // starting with "--version" overrides it with DEV_ZIM and ends the scan, so no device is
    // needed for it.
    for (const std::string &arg : args) {
        if (starts_with(arg.c_str(), "--version")) {
            type = DEV_ZIM;
            version = true;
            break;
        }
        if (!device_seen && option_HasPrefix(arg.c_str(), device_options, 3)) {
            device_seen = true;
            type = option_DeviceType(arg.c_str());
        }
    }
    options_set_defaults(options_add_defaults);
    argvec child;
    if (type & DEV_ZIM_MASK) {
        // The program path must be the first element, since wex8cc_spawn takes args[0] as the
        // tool.
        child.push_back(find_back_end("wex8", DRV_DIR_ZIM_BIN));
        child.push_back("--wex8cc");
        if (!version)
            child.push_back("-q");
        child.push_back("--opt=none");
        alert_open_msgfile();
        // The same three formats go to the driver's own alerts, to the environment the child
        // inherits and, unless the flags below are set, to its command line.
        alert_set_formats(ZIM_FORMAT_ERR, ZIM_FORMAT_WARN, ZIM_FORMAT_MSG);
        drv_setenv("KVT_ERR_FORMAT", ZIM_FORMAT_ERR);
        drv_setenv("KVT_WARN_FORMAT", ZIM_FORMAT_WARN);
        drv_setenv("KVT_MSG_FORMAT", ZIM_FORMAT_MSG);
        options_initialize(OPT_TOOL_CC, true, nullptr);
        argvec words = options_handler(args, type, nullptr, true, classifyInputFile);
        child.insert(child.end(), words.begin(), words.end());
        const translation_state &ts = g_translation;
        if (!ts.errformat_given)
            child.push_back("--errformat=" ZIM_FORMAT_ERR);
        if (!ts.warnformat_given)
            child.push_back("--warnformat=" ZIM_FORMAT_WARN);
        if (!ts.msgformat_given)
            child.push_back("--msgformat=" ZIM_FORMAT_MSG);
        return child;
    }
    if (type & DEV_TUK) {
        child.push_back(find_back_end("tuk-gcc", DRV_DIR_TUK_BIN));
        options_initialize(OPT_TOOL_CC, true, nullptr);
        argvec words = options_handler(args, DEV_TUK, nullptr, true, classifyInputFile);
        child.insert(child.end(), words.begin(), words.end());
        for (const char *macro : {"-D__WEX", "-D__WEX8", "-D__WEX__", "-D__WEX8__"})
            child.push_back(macro);
        child.push_back(wex8_version_macro());
        // Done only now, after all words are handled, because option_PrintBuiltins merely sets the
        // flag for TUK.
        if (g_translation.print_builtins)
            printBuiltins();
        return child;
    }
    // No family: options that end the run by themselves still work.
    options_initialize(OPT_TOOL_CC, true, nullptr);
    // The translated words are dropped. The call matters for handlers such as option_TargetHelp,
    // which finish through cleanup(0) before a device message is raised.
    options_handler(args, DEV_NONE, nullptr, true, classifyInputFile);
    if (device_seen)
        alert_msg(2043);
    else
        alert_msg(2042);
    // Both are fatal; should the database ever demote them, still fail.
    cleanup(1);
}

// ZIM only; for other types the word is dropped. The debug option is replaced by the text from
// drv_trace_forward, or by nothing when that is empty.
OPTION_HANDLER(option_Special)
{
    (void)args;
    (void)index;
    if (!(type & DEV_ZIM_MASK))
        return 0;
    if (starts_with(word, "--wexdebug")) {
        std::string forward = drv_trace_forward();
        if (!forward.empty())
            out.push_back(forward);
    } else if (starts_with(word, "--pragmaconfig")) {
        out.push_back(word);
    }
    return 0;
}

// For ZIM the word is only recorded, because the right replacement depends on source files that
// may come later on the line.
OPTION_HANDLER(option_CompileOnly)
{
    (void)args;
    (void)index;
    if (type & DEV_ZIM_MASK)
        g_translation.compile_only = true;
    else
        out.push_back(word);
    return 0;
}

OPTION_HANDLER(option_Verbose)
{
    (void)type;
    (void)args;
    (void)index;
    // Besides being forwarded, the option makes wex8cc_spawn print the command it runs.
    g_translation.verbose++;
    out.push_back(word);
    return 0;
}

// wex8 gets the file name and its directory separately: "-o build/out.hex" becomes "-oout.hex",
// "--objdir=build" and "--outdir=build", with 1 returned for the extra word. For "/out.hex" the
// cut is at 0 and the directory is "/".
OPTION_HANDLER(option_Output)
{
    if (type & DEV_TUK)
        return joined_or_next(word, out, args, index, "-o");
    if (!(type & DEV_ZIM_MASK))
        return 0;
    uint32_t consumed;
    std::string file = joined_value(word, args, index, "-o", consumed);
    size_t cut = file.find_last_of("\\/:");
    if (cut == std::string::npos) {
        out.push_back("-o" + file);
        return consumed;
    }
    // A file in the root directory keeps the root as its directory.
    std::string dir = cut == 0 ? file.substr(0, 1) : file.substr(0, cut);
    out.push_back("-o" + file.substr(cut + 1));
    out.push_back("--objdir=" + dir);
    out.push_back("--outdir=" + dir);
    return consumed;
}

OPTION_HANDLER(option_Define)
{
    (void)type;
    return joined_or_next(word, out, args, index, "-D");
}

OPTION_HANDLER(option_Undefine)
{
    (void)type;
    return joined_or_next(word, out, args, index, "-U");
}

OPTION_HANDLER(option_Include)
{
    (void)type;
    return joined_or_next(word, out, args, index, "-I");
}

OPTION_HANDLER(option_Lib)
{
    if (type & DEV_TUK)
        return joined_or_next(word, out, args, index, "-l");
    uint32_t consumed;
    std::string name = joined_value(word, args, index, "-l", consumed);
    // Only queued here; options_add_defaults emits it. The consumed count is returned for DEV_NONE
    // too, so the name isn't read as a separate argument.
    if (type & DEV_ZIM_MASK)
        g_translation.libs.push_back(name);
    return consumed;
}

OPTION_HANDLER(option_LibDir)
{
    if (type & DEV_TUK)
        return joined_or_next(word, out, args, index, "-L");
    uint32_t consumed;
    std::string dir = joined_value(word, args, index, "-L", consumed);
    if (type & DEV_ZIM_MASK) {
        translation_state &ts = g_translation;
        // The first "-L" also puts the current directory in front of the list. Until then the list
        // stays empty, which makes option_resolve_lib leave names alone.
        if (!ts.lib_dirs_created) {
            ts.lib_dirs_created = true;
            ts.lib_dirs.push_back("");
        }
        ts.lib_dirs.push_back(dir);
    }
    return consumed;
}

OPTION_HANDLER(option_TargetHelp)
{
    (void)type;
    (void)word;
    (void)out;
    (void)args;
    (void)index;
    // Works without a device too, since options_process runs the handlers even for DEV_NONE.
    // cleanup must not return, as no value follows it.
    printTargetHelp();
    cleanup(0);
}

OPTION_HANDLER(option_PrintDevices)
{
    (void)type;
    (void)word;
    (void)out;
    (void)args;
    (void)index;
    printDeviceList(true);
    cleanup(0);
}

OPTION_HANDLER(option_PrintBuiltins)
{
    (void)args;
    (void)index;
    (void)word;
    // TUK pushes no word, as the driver prints the list itself in options_process; wex8 is asked
    // to print its own.
    if (type & DEV_TUK)
        g_translation.print_builtins = true;
    else if (type & DEV_ZIM_MASK)
        out.push_back("--info=builtins");
    return 0;
}

OPTION_HANDLER(option_Version)
{
    (void)args;
    (void)index;
    if (type & DEV_TUK)
        out.push_back(word);
    else
        out.push_back("--ver");
    return 0;
}

// Lower-cases the device name and spells it for the back end: "-mcpu=ZIM18F4520" becomes
// "--chip=18f4520". For TUK it gives "-mmcu=" and also stores the "-mdevice=" form for
// options_add_defaults.
OPTION_HANDLER(option_Cpu)
{
    (void)args;
    (void)index;
    if (!(type & (DEV_ZIM_MASK | DEV_TUK)))
        return 0;
    std::string value = lower(skipTo(word, '=') + 1);
    if (type & DEV_TUK) {
        out.push_back("-mmcu=" + value);
        g_translation.tuk_device_option = "-mdevice=" + value;
    } else {
        // rfind with position 0 can match only at the start, so this is a prefix test. It is
        // case-sensitive and relies on the lower-casing above.
        if (value.rfind("zim", 0) == 0)
            value.erase(0, 3);
        out.push_back("--chip=" + value);
    }
    return 0;
}
