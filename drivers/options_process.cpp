// The compiler driver's translation: device identification, tool choice, the
// option handlers of the build rows and the family defaults.
#include "drivers/options_process.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "support/alert.h"
#include "drivers/devices.h"
#include "drivers/machdep.h"
#include "drivers/selftest.h"

// Shared state of one translation. The handlers set it while options_handler walks the command
// line; options_add_defaults, options_zim_formats and options_process read it afterwards. Nothing
// here resets it, so a second options_process call in the same process would start with the flags,
// libraries and directories of the first.
translation_state g_translation;

namespace {

// A text shorter than the prefix fails at its terminating null, so the loop does not read past the
// end. The casts matter because tolower is undefined for negative char values.
bool starts_with_nocase(const char *text, const char *prefix)
{
    for (; *prefix; text++, prefix++)
        if (std::tolower((unsigned char)*text) != std::tolower((unsigned char)*prefix))
            return false;
    return true;
}

// Case matters here, unlike in starts_with_nocase. An empty prefix matches any text.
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
    // index is the position of the option itself, so an option that is the last element has no
    // following word and ends the run.
    if (index + 1 >= args.size()) {
        alert_msg(2041, option);
        cleanup(1);
    }
    // The reference points into args and lives no longer than args does; callers copy the text
    // when they append it to out.
    return args[index + 1];
}

// "-D"/"-U"/"-I" and the separate forms of "-o", "-l", "-L" for TUK: the
// joined word passes, the separate one becomes the option with the next word
// joined to it.
uint32_t joined_or_next(const char *word, argvec &out, const argvec &args, uint32_t index, const char *option)
{
    // Two characters is the bare option. "-DX=1" passes as it is and consumes nothing; "-D"
    // followed by "X=1" becomes "-DX=1" and reports one consumed word, so that "X=1" is not read
    // again as an argument.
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
    // consumed is set on both paths and is meant to be returned by the handler as it stands:
    // "-lfoo" gives "foo" and 0, "-l foo" gives "foo" and 1.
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

// These are macros rather than constants because options_zim_formats joins them to option names by
// literal concatenation. The same three texts also go to alert_set_formats and into the
// environment.
#define ZIM_FORMAT_ERR "%f:%l:%c: error: (%n) %s"
#define ZIM_FORMAT_WARN "%f:%l:%c: warning: (%n) %s"
#define ZIM_FORMAT_MSG "%f:%l:%c: advisory: (%n) %s"

}  // namespace

// Finds the family from the start of the device name, taken after "=" when there is one.
// "-mcpu=ZIM18F45" loses its "ZIM", begins with "18" and gives DEV_ZIM18; "16F87" gives DEV_ZIM.
// An unknown name gives DEV_NONE, which options_process turns into message 2043 when it came from
// a device option.
uint32_t option_DeviceType(const char *word)
{
    const char *eq = std::strchr(word, '=');
    const char *name = eq ? eq + 1 : word;
    if (starts_with_nocase(name, "qu") || starts_with_nocase(name, "tuk"))
        return DEV_TUK;
    if (starts_with_nocase(name, "rf") || starts_with_nocase(name, "dqp") || starts_with_nocase(name, "dqv"))
        return DEV_ZIM;
    // The family name is optional in front of the digits. It is stripped after the letter tests,
    // so what remains is judged by its first two digits.
    if (starts_with_nocase(name, "zim"))
        name += 3;
    if (starts_with(name, "18"))
        return DEV_ZIM18;
    if (starts_with(name, "10") || starts_with(name, "12") || starts_with(name, "14") || starts_with(name, "16"))
        return DEV_ZIM;
    return DEV_NONE;
}

bool option_HasPrefix(const char *word, const char *const *prefixes, size_t count)
{
    if (word[0] != '-')
        return false;
    // Empty entries are skipped, since an empty prefix would match each word that begins with "-".
    // The comparison is by prefix, so "-mcpu=x" matches "-mcpu".
    for (size_t i = 0; i < count; i++)
        if (prefixes[i][0] && starts_with(word, prefixes[i]))
            return true;
    return false;
}

// The file callback given to options_handler. It appends nothing and consumes nothing; its effect
// is the set of flags from which options_add_defaults later picks "-c", "--pass1" and "-P".
uint32_t classifyInputFile(uint32_t type, const char *word, argvec &, const argvec &, uint32_t)
{
    if (word[0] == '-' || !(type & DEV_ZIM_MASK))
        return 0;
    uint32_t kind = drv_file_kind(word);
    // C is tested first, so a kind carrying both bits counts as C. The preprocessed assembler bit
    // is looked at only inside the assembler branch, so asm_pre_seen implies asm_seen.
    if (kind & DRV_FILE_C) {
        g_translation.c_seen = true;
    } else if (kind & DRV_FILE_ASM) {
        g_translation.asm_seen = true;
        if (kind & DRV_FILE_ASM_PRE)
            g_translation.asm_pre_seen = true;
    }
    return 0;
}

// Looks a "-l" name up in the "-L" directories and returns the full path of the first file found.
// An absolute name, an empty directory list or a failed search gives the name back unchanged,
// leaving it to the back end.
std::string option_resolve_lib(const std::string &name)
{
    const translation_state &ts = g_translation;
    if (drv_path_is_absolute(name.c_str()) || ts.lib_dirs.empty())
        return name;
    argvec candidates = {name};
    // A dot in the base name means the extension was given, so "foo.a" is tried as "foo.a" and
    // "libfoo.a". Without a dot, "foo" is tried as typed and then in the six forms below, in their
    // order.
    if (std::strchr(drv_base_name(name).c_str(), '.')) {
        candidates.push_back("lib" + name);
    } else {
        for (const char *form : {"%s.a", "lib%s.a", "%s.lpp", "lib%s.lpp", "%s.lib", "lib%s.lib"}) {
            std::string c = form;
            // Each form holds exactly one "%s", so find always succeeds and a single replace is
            // enough.
            c.replace(c.find("%s"), 2, name);
            candidates.push_back(c);
        }
    }
    // Directories are the outer loop: any form found in an earlier directory wins over a
    // better-placed form in a later one. The empty entry put in by option_LibDir stands for the
    // name without a directory in front.
    for (const std::string &dir : ts.lib_dirs) {
        for (const std::string &c : candidates) {
            std::string path = drv_path_absolute(dir.empty() ? c : drv_path_join(dir, c));
            if (drv_file_exists(path.c_str()))
                return path;
        }
    }
    return name;
}

// Runs after the last top-level argument, through the hook set in options_process. It relies on
// all handlers having run, because each default depends on what the command line did or did not
// contain.
void options_add_defaults(uint32_t type, argvec &out)
{
    translation_state &ts = g_translation;
    if (type & DEV_TUK) {
        // option_Cpu prepares this word from the processor name; an explicit device option seen by
        // option_Device takes its place.
        if (!ts.device_given && !ts.tuk_device_option.empty())
            out.push_back(ts.tuk_device_option);
        if (!ts.const_data_given)
            out.push_back("-mconst-data-in-progmem");
        // When no directory is found the option is left out, rather than passed with an empty
        // value.
        if (!ts.dfp_given) {
            std::string dfp = drv_dfp_directory();
            if (!dfp.empty())
                out.push_back("-mdfp=" + dfp);
        }
        return;
    }
    if (!(type & DEV_ZIM_MASK))
        return;
    // Picks the words for a compile-only run, held back by option_CompileOnly until the inputs are
    // known. C files alone give "--pass1", assembler files alone give "-c", and a mix gives both.
    // Without compile_only neither word is added.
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
    // option_NoWarnings has already appended "--msgdisable=0"; this second word waits until here
    // because an option selecting C90 may follow "-w" on the command line.
    if (ts.no_warnings && !ts.c90)
        out.push_back("-R-w");
    // Libraries are resolved last so that a "-L" typed after a "-l" still counts. They keep their
    // order on the command line and follow all other translated words.
    for (const std::string &lib : ts.libs)
        out.push_back(option_resolve_lib(lib));
}

// A first pass over the raw arguments, needed because the family must be known before any handler
// runs. The first device option decides; later ones do not change the type. A word beginning with
// "--version" stops the scan and gives DEV_ZIM, even after a device option for the other family.
uint32_t options_scan_device(const argvec &args, bool &deviceSeen, bool &version)
{
    // The call below passes the number of entries as a literal 3, so it has to change together
    // with this table.
    static const char *const device_options[] = {"-mmcu", "-mcpu", "-mprocessor"};
    uint32_t type = DEV_NONE;
    deviceSeen = version = false;
    for (const std::string &arg : args) {
        if (starts_with(arg.c_str(), "--version")) {
            version = true;
            return DEV_ZIM;
        }
        if (!deviceSeen && option_HasPrefix(arg.c_str(), device_options, 3)) {
            deviceSeen = true;
            type = option_DeviceType(arg.c_str());
        }
    }
    return type;
}

// Starts the ZIM child's argument list. The program path must stay the first element, and
// options_process appends the translated words after these.
argvec options_zim_child(bool version)
{
    argvec child;
    child.push_back(find_back_end("wex8", DRV_DIR_ZIM_BIN));
    child.push_back("--wex8cc");
    if (!version)
        child.push_back("-q");
    // The starting level. option_Optimize adds its "--opt=+..." words later in the list, and "-O0"
    // adds nothing, which leaves this one in force.
    child.push_back("--opt=none");
    alert_open_msgfile();
    // The driver's own messages and the environment get the same three formats, so that messages
    // from either side look alike. They do not depend on the user's words; options_zim_formats
    // handles those.
    alert_set_formats(ZIM_FORMAT_ERR, ZIM_FORMAT_WARN, ZIM_FORMAT_MSG);
    drv_setenv("KVT_ERR_FORMAT", ZIM_FORMAT_ERR);
    drv_setenv("KVT_WARN_FORMAT", ZIM_FORMAT_WARN);
    drv_setenv("KVT_MSG_FORMAT", ZIM_FORMAT_MSG);
    return child;
}

// Must run after options_handler, because the three flags are set by option_PassToLegacyDriver.
// They are independent: a user who passes only "--errformat" still gets the default warning and
// advisory formats.
void options_zim_formats(argvec &child)
{
    const translation_state &ts = g_translation;
    if (!ts.errformat_given)
        child.push_back("--errformat=" ZIM_FORMAT_ERR);
    if (!ts.warnformat_given)
        child.push_back("--warnformat=" ZIM_FORMAT_WARN);
    if (!ts.msgformat_given)
        child.push_back("--msgformat=" ZIM_FORMAT_MSG);
}

// Message 2043 is for a device option whose name matched no family, 2042 for a command line
// without a device option.
void options_no_device(bool deviceSeen)
{
    if (deviceSeen)
        alert_msg(2043);
    else
        alert_msg(2042);
    // Both are fatal; should the database ever demote them, still fail.
    cleanup(1);
}

// Builds the back end's full argument list, program first. The scan chooses the family, then the
// table is set up, then options_handler calls the handlers with that family as type. What depends
// on the whole command line is added at the end.
argvec options_process(const argvec &args)
{
    bool device_seen, version;
    uint32_t type = options_scan_device(args, device_seen, version);
    // Must be set before options_handler is called, since the defaults are appended during that
    // call.
    options_set_defaults(options_add_defaults);
    argvec child;
    if (type & DEV_ZIM_MASK) {
        child = options_zim_child(version);
        options_initialize(OPT_TOOL_CC, true, nullptr);
        argvec words = options_handler(args, type, nullptr, true, classifyInputFile);
        child.insert(child.end(), words.begin(), words.end());
        options_zim_formats(child);
        return child;
    }
    if (type & DEV_TUK) {
        child.push_back(find_back_end("tuk-gcc", DRV_DIR_TUK_BIN));
        options_initialize(OPT_TOOL_CC, true, nullptr);
        argvec words = options_handler(args, DEV_TUK, nullptr, true, classifyInputFile);
        child.insert(child.end(), words.begin(), words.end());
        // Added after the user's words and the defaults. The version macro follows with its
        // number.
        for (const char *macro : {"-D__WEX", "-D__WEX8", "-D__WEX__", "-D__WEX8__"})
            child.push_back(macro);
        child.push_back(wex8_version_macro());
        // option_PrintBuiltins only records the request for TUK; the printing waits until the
        // translation has got through without an error.
        if (g_translation.print_builtins)
            printBuiltins();
        return child;
    }
    // No family: options that end the run by themselves still work.
    options_initialize(OPT_TOOL_CC, true, nullptr);
    // The returned words are dropped, as there is no back end to give them to. The call is made
    // for handlers such as option_TargetHelp, which end the run before the error below.
    options_handler(args, DEV_NONE, nullptr, true, classifyInputFile);
    // Control does not come back from this call, because it ends in cleanup; that is why no return
    // follows.
    options_no_device(device_seen);
}

OPTION_HANDLER(option_Special)
{
    (void)args;
    (void)index;
    // The installation checks end the run for every family.
    if (starts_with(word, "--selfinit") || starts_with(word, "--selftest"))
        cleanup(selftest_option(word));
    if (!(type & DEV_ZIM_MASK))
        return 0;
    // The word itself is not passed on. What goes to the child is the text drv_trace_forward
    // returns, or nothing when that is empty.
    if (starts_with(word, "--wexdebug")) {
        std::string forward = drv_trace_forward();
        if (!forward.empty())
            out.push_back(forward);
    } else if (starts_with(word, "--pragmaconfig")) {
        out.push_back(word);
    }
    return 0;
}

// For ZIM the right word depends on input files that may come later, so only the flag is set and
// options_add_defaults appends the words.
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
    g_translation.verbose++;
    out.push_back(word);
    return 0;
}

OPTION_HANDLER(option_Output)
{
    if (type & DEV_TUK)
        return joined_or_next(word, out, args, index, "-o");
    // Without a family nothing is appended and no file name is required.
    if (!(type & DEV_ZIM_MASK))
        return 0;
    uint32_t consumed;
    std::string file = joined_value(word, args, index, "-o", consumed);
    // Splits the path at its last separator. "-o build/app.hex" becomes "-oapp.hex",
    // "--objdir=build" and "--outdir=build"; a plain "app.hex" has no separator and gives just
    // "-oapp.hex".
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

// For ZIM the name is stored rather than appended, because the search needs the complete list of
// "-L" directories. Without a family the name is still consumed but then dropped.
OPTION_HANDLER(option_Lib)
{
    if (type & DEV_TUK)
        return joined_or_next(word, out, args, index, "-l");
    uint32_t consumed;
    std::string name = joined_value(word, args, index, "-l", consumed);
    if (type & DEV_ZIM_MASK)
        g_translation.libs.push_back(name);
    return consumed;
}

// For ZIM this appends nothing; the directories serve option_resolve_lib alone.
OPTION_HANDLER(option_LibDir)
{
    if (type & DEV_TUK)
        return joined_or_next(word, out, args, index, "-L");
    uint32_t consumed;
    std::string dir = joined_value(word, args, index, "-L", consumed);
    if (type & DEV_ZIM_MASK) {
        translation_state &ts = g_translation;
        // The first "-L" also puts an empty entry at the front, so names are tried without a
        // directory before the listed ones. Without any "-L" the list stays empty and
        // option_resolve_lib returns names untouched.
        if (!ts.lib_dirs_created) {
            ts.lib_dirs_created = true;
            ts.lib_dirs.push_back("");
        }
        ts.lib_dirs.push_back(dir);
    }
    return consumed;
}

// Ends the run with status 0 whatever the family, so it also works without a device option. No
// return is needed because cleanup is declared noreturn.
OPTION_HANDLER(option_TargetHelp)
{
    (void)type;
    (void)word;
    (void)out;
    (void)args;
    (void)index;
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

// The TUK list is printed by options_process once translation is done, while the ZIM back end gets
// an option for it.
OPTION_HANDLER(option_PrintBuiltins)
{
    (void)args;
    (void)index;
    (void)word;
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

OPTION_HANDLER(option_Cpu)
{
    (void)args;
    (void)index;
    if (!(type & (DEV_ZIM_MASK | DEV_TUK)))
        return 0;
    // skipTo ends the run when nothing follows "=", so the value is not empty here. Lower case
    // comes first, so the "zim" test below also catches "ZIM".
    std::string value = lower(skipTo(word, '=') + 1);
    if (type & DEV_TUK) {
        out.push_back("-mmcu=" + value);
        // Kept for options_add_defaults, which appends it unless an explicit device option was
        // given. With several processor options the last value stays here.
        g_translation.tuk_device_option = "-mdevice=" + value;
    } else {
        // rfind with position 0 tests only the start of the text. "-mcpu=ZIM18F45" thus ends up as
        // "--chip=18f45".
        if (value.rfind("zim", 0) == 0)
            value.erase(0, 3);
        out.push_back("--chip=" + value);
    }
    return 0;
}

// The rows whose translation differs only in the words they give.

namespace {

// What a row becomes in a family that has no translation of its own for it.
enum family_form {
    FORM_PASS,      // the word unchanged
    FORM_REFUSE,    // warning 1428, nothing appended
    FORM_NOTHING,
};

bool is_zim(uint32_t type)
{
    return (type & DEV_ZIM_MASK) != 0;
}

bool is_tuk(uint32_t type)
{
    return (type & DEV_TUK) != 0;
}

// FORM_NOTHING meets neither test, so the word is dropped without a message.
void apply_form(family_form form, const char *word, argvec &out)
{
    if (form == FORM_PASS)
        out.push_back(word);
    else if (form == FORM_REFUSE)
        alert_msg(1428, word);
}

// Fixed ZIM words; the TUK form otherwise.
uint32_t fixed_words(uint32_t type, const char *word, argvec &out, std::initializer_list<const char *> zim,
                     family_form tuk)
{
    // A type without a family takes neither branch: nothing is appended and no warning appears.
    // valued and runtime_toggle keep to the same rule.
    if (is_zim(type))
        out.insert(out.end(), zim.begin(), zim.end());
    else if (is_tuk(type))
        apply_form(tuk, word, out);
    return 0;
}

// The value after "=" (required) behind the ZIM prefix; the TUK form
// otherwise.
uint32_t valued(uint32_t type, const char *word, argvec &out, const char *zimPrefix, family_form tuk)
{
    // skipTo is called on this branch alone, so a missing value ends the run for ZIM, while a TUK
    // word is passed or refused without being taken apart. With the prefix "--warn=", a word
    // ending in "=-3" gives "--warn=-3".
    if (is_zim(type))
        out.push_back(zimPrefix + std::string(skipTo(word, '=') + 1));
    else if (is_tuk(type))
        apply_form(tuk, word, out);
    return 0;
}

// "--runtime=+NAME", or "-NAME" for a word beginning with the negative
// prefix; with takesValue a value after "=" follows as ":value".
uint32_t runtime_toggle(uint32_t type, const char *word, argvec &out, const char *name, family_form tuk,
                        bool takesValue = false, const char *negPrefix = "-mno")
{
    if (is_tuk(type)) {
        apply_form(tuk, word, out);
        return 0;
    }
    if (!is_zim(type))
        return 0;
    // The name comes from the caller, not from the word; the word decides only the sign. For the
    // name "download", a word starting with "-mno" gives "--runtime=-download", any other
    // "--runtime=+download".
    std::string w = std::string("--runtime=") + (starts_with(word, negPrefix) ? '-' : '+') + name;
    // An "=" with nothing after it counts as no value. With the name "ivt", a word ending in
    // "=0x200" gives "--runtime=+ivt:0x200".
    const char *eq = takesValue ? std::strchr(word, '=') : nullptr;
    if (eq && eq[1])
        w += std::string(":") + (eq + 1);
    out.push_back(w);
    return 0;
}

// The following word when there is one: the TUK branches of the rows that
// refuse an option with a separate argument take that argument along, so
// that it is not read as an input file of its own.
uint32_t refuse_with_next(const char *word, const argvec &args, uint32_t index)
{
    alert_msg(1428, word);
    // At the end of the list 0 is returned, so the count never points past the last argument.
    return index + 1 < args.size() ? 1 : 0;
}

// "-Wl", "-Wa", "-Wp" as typed, alone or followed by a separator and a list:
// the whole word rather than one of its pieces.
bool whole_group_word(const char *word, const char *name)
{
    // For "-Wl", both "-Wl" and "-Wl,-x" match, but "-Wlx" does not. word[n] is read only after
    // the first n characters have matched, so it lies within the string or on its null.
    size_t n = std::strlen(name);
    return std::strncmp(word, name, n) == 0 && (word[n] == '\0' || word[n] == ',' || word[n] == '=');
}

// The pieces of such a word after the name and its separator.
argvec group_pieces(const char *word, const char *name)
{
    argvec pieces;
    std::string piece;
    size_t n = std::strlen(name);
    // Starts after the name and one separator, or on the null when the name stands alone, which
    // gives an empty list. Only commas split and empty pieces are dropped: "-Wl,-a,,b=c" gives
    // "-a" and "b=c".
    for (const char *p = word[n] ? word + n + 1 : word + n; *p; p++) {
        if (*p == ',') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += *p;
        }
    }
    // The last piece has no comma after it, so it is stored here.
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// Each piece of the word behind the prefix.
void prefixed_pieces(const char *word, const char *name, const char *prefix, argvec &out)
{
    // With the prefix "-L", "-Wl,-x,y" gives "-L-x" and "-Ly".
    for (const std::string &piece : group_pieces(word, name))
        out.push_back(prefix + piece);
}

// Whether a piece of a group's piece list has a member row of the group.
bool group_has_member(const argvec &pieces, const char *group)
{
    for (const std::string &piece : pieces) {
        const option_row *row = option_lookup(piece.c_str(), group);
        // A row with a null handler is not available in this tool, so it does not count as a
        // translation.
        if (row && row->handler)
            return true;
    }
    return false;
}

bool equals_nocase(const std::string &a, const char *b)
{
    // Equal length plus a matching prefix makes a full comparison, so "c99x" is not taken for
    // "c99".
    return a.size() == std::strlen(b) && starts_with_nocase(a.c_str(), b);
}

}  // namespace

// The reverse of the usual case: here ZIM refuses the word with warning 1428 and TUK accepts it.
OPTION_HANDLER(option_KeepComments)
{
    if (is_zim(type))
        alert_msg(1428, word);
    else if (is_tuk(type))
        out.push_back(word);
    return 0;
}

OPTION_HANDLER(option_PreprocessOnly)
{
    return fixed_words(type, word, out, {"--pre"}, FORM_PASS);
}

OPTION_HANDLER(option_ListHeaders)
{
    return fixed_words(type, word, out, {"-Z-H"}, FORM_PASS);
}

OPTION_HANDLER(option_DefinedMacros)
{
    return fixed_words(type, word, out, {"--info=defvals"}, FORM_PASS);
}

OPTION_HANDLER(option_NoExec)
{
    return fixed_words(type, word, out, {"--noexec"}, FORM_PASS);
}

OPTION_HANDLER(option_AsmWithCpp)
{
    return fixed_words(type, word, out, {"-P"}, FORM_PASS);
}

OPTION_HANDLER(option_AsmList)
{
    return fixed_words(type, word, out, {"--asmlist"}, FORM_NOTHING);
}

// Serves three kinds of word: "-Xlinker" with its argument in the next word, the whole "-Wl" word,
// and a single piece of the group. Only the first consumes a following word.
OPTION_HANDLER(option_Linker)
{
    if (!is_zim(type) && !is_tuk(type))
        return 0;
    if (starts_with(word, "-Xlinker")) {
        const std::string &next = next_word(args, index, "-Xlinker");
        if (is_tuk(type)) {
            out.push_back(word);
            out.push_back(next);
        } else if (starts_with(next.c_str(), "-Map")) {
            // "-Map=" is five characters long, so "-Map=out.map" gives "-Mout.map" and a bare
            // "-Map" gives "-M".
            out.push_back("-M" + (next.size() > 5 ? next.substr(5) : std::string()));
        } else if (starts_with(next.c_str(), "--memorysummary")) {
            // As for "--memorysummary" itself: no file named, no directory.
            out.push_back("--summary=+xml");
            // "--memorysummary" has 15 characters and the separator is the 16th, so a file name
            // can begin only at position 16.
            if (next.size() > 16)
                out.push_back("--summarydir=" + next.substr(16));
        } else {
            out.push_back("-L" + next);
        }
        return 1;
    }
    if (whole_group_word(word, "-Wl")) {
        if (is_tuk(type))
            out.push_back(word);
        else
            prefixed_pieces(word, "-Wl", "-L", out);
        return 0;
    }
    // A piece of the group without a row of its own. For TUK it is handed on
    // in the linker form when other pieces translate, so that none is lost;
    // when none does, the whole word is passed as typed.
    if (is_zim(type))
        out.push_back(std::string("-L") + word);
    else if (group_has_member(args, "LKR"))
        out.push_back(std::string("-Wl,") + word);
    return 0;
}

OPTION_HANDLER(option_MemorySummary)
{
    if (!is_zim(type) && !is_tuk(type))
        return 0;
    // Points just behind the option name: at a separator, at a joined file name, or at the null
    // when the name may be the next word.
    const char *rest = word + std::strlen("--memorysummary");
    std::string file;
    uint32_t consumed = 0;
    if (*rest == '=' || *rest == ',') {
        file = rest + 1;
    } else if (*rest) {
        file = rest;
    } else {
        const std::string &next = next_word(args, index, "--memorysummary");
        // A next word beginning with "-" is an option of its own, so it is left unconsumed and the
        // file stays empty. TUK then gets the default "memoryfile.xml", and ZIM gets no directory
        // word.
        if (next[0] != '-') {
            file = next;
            consumed = 1;
        }
    }
    if (is_tuk(type)) {
        out.push_back("-Wl,--memorysummary," + (file.empty() ? std::string("memoryfile.xml") : file));
    } else {
        out.push_back("--summary=+xml");
        if (!file.empty())
            out.push_back("--summarydir=" + file);
    }
    return consumed;
}

// Clearing and initialising are switched together, and a word beginning with "--no" switches both
// off. For TUK the word goes to the linker as typed.
OPTION_HANDLER(option_DataInit)
{
    if (is_tuk(type))
        out.push_back(std::string("-Wl,") + word);
    else if (is_zim(type) && starts_with(word, "--no"))
        out.insert(out.end(), {"--runtime=-clear", "--runtime=-init"});
    else if (is_zim(type))
        out.insert(out.end(), {"--runtime=+clear", "--runtime=+init"});
    return 0;
}

OPTION_HANDLER(option_Map)
{
    if (!is_zim(type) && !is_tuk(type))
        return 0;
    std::string file;
    uint32_t consumed = 0;
    // Anything longer than the bare option must have a value after "=", or skipTo ends the run.
    // "-Map=out.map" becomes "-Wl,-Map=out.map" for TUK and "-Mout.map" for ZIM.
    if (std::strlen(word) > std::strlen("-Map")) {
        file = skipTo(word, '=') + 1;
    } else {
        const std::string &next = next_word(args, index, "-Map");
        if (next[0] != '-') {
            file = next;
            consumed = 1;
        }
    }
    out.push_back((is_tuk(type) ? "-Wl,-Map=" : "-M") + file);
    return consumed;
}

OPTION_HANDLER(option_Assembler)
{
    if (!is_zim(type) && !is_tuk(type))
        return 0;
    if (starts_with(word, "-Xassembler")) {
        const std::string &next = next_word(args, index, "-Xassembler");
        if (is_tuk(type)) {
            out.push_back(word);
            out.push_back(next);
        } else {
            // Any argument beginning with "-a" asks for a listing, whatever letters follow; other
            // arguments go through behind "-A".
            out.push_back(starts_with(next.c_str(), "-a") ? "--asmlist" : "-A" + next);
        }
        return 1;
    }
    if (whole_group_word(word, "-Wa")) {
        if (is_tuk(type))
            out.push_back(word);
        else
            prefixed_pieces(word, "-Wa", "-A", out);
        return 0;
    }
    if (is_zim(type))
        out.push_back(std::string("-A") + word);
    return 0;
}

// TUK refuses the option but skips its argument too. Without a family the handler returns before
// next_word, so a missing argument is no error there.
OPTION_HANDLER(option_Parser)
{
    if (is_tuk(type))
        return refuse_with_next(word, args, index);
    if (!is_zim(type))
        return 0;
    out.push_back("-R" + next_word(args, index, word));
    return 1;
}

OPTION_HANDLER(option_PassToLegacyDriver)
{
    if (is_tuk(type))
        return refuse_with_next(word, args, index);
    if (!is_zim(type))
        return 0;
    const std::string &next = next_word(args, index, word);
    translation_state &ts = g_translation;
    // The argument itself is passed on unchanged. The flags keep options_zim_formats from
    // appending a second, conflicting format after it.
    if (starts_with(next.c_str(), "--errformat"))
        ts.errformat_given = true;
    else if (starts_with(next.c_str(), "--warnformat"))
        ts.warnformat_given = true;
    else if (starts_with(next.c_str(), "--msgformat"))
        ts.msgformat_given = true;
    out.push_back(next);
    return 1;
}

OPTION_HANDLER(option_Language)
{
    if (!is_zim(type) && !is_tuk(type))
        return 0;
    // "-xc" reaches this row through its first two characters: the language
    // is joined to the word and the next word is an argument of its own.
    bool joined = std::strlen(word) > 2;
    std::string language = joined ? std::string(word + 2) : next_word(args, index, "-x");
    uint32_t consumed = joined ? 0 : 1;
    // TUK gets the option in the form it was typed. For ZIM "c" and "assembler" need no word,
    // "assembler-with-cpp" becomes "-P", and any other language draws a warning and is dropped,
    // its argument still consumed.
    if (is_tuk(type)) {
        out.push_back(word);
        if (!joined)
            out.push_back(language);
    } else if (language == "assembler-with-cpp") {
        out.push_back("-P");
    } else if (language != "assembler" && language != "c") {
        alert_msg(1428, word);
    }
    return consumed;
}

OPTION_HANDLER(option_Preprocessor)
{
    if (!is_zim(type) && !is_tuk(type))
        return 0;
    if (starts_with(word, "-Xpreprocessor")) {
        const std::string &next = next_word(args, index, "-Xpreprocessor");
        if (is_tuk(type)) {
            out.push_back(word);
            out.push_back(next);
        } else {
            out.push_back("-Z" + next);
        }
        return 1;
    }
    if (is_tuk(type))
        out.push_back(word);
    else
        prefixed_pieces(word, "-Wp", "-Z", out);
    return 0;
}

// Like the other handlers built on valued, this one does not check the value itself; the text
// after "=" reaches the ZIM back end as typed.
OPTION_HANDLER(option_AddrQual)
{
    return valued(type, word, out, "--addrqual=", FORM_REFUSE);
}

OPTION_HANDLER(option_Emi)
{
    return valued(type, word, out, "--emi=", FORM_REFUSE);
}

OPTION_HANDLER(option_UndefInts)
{
    return valued(type, word, out, "--undefints=", FORM_REFUSE);
}

OPTION_HANDLER(option_Stack)
{
    return valued(type, word, out, "--stack=", FORM_REFUSE);
}

OPTION_HANDLER(option_Summary)
{
    return valued(type, word, out, "--summary=", FORM_REFUSE);
}

OPTION_HANDLER(option_Serial)
{
    return valued(type, word, out, "--serial=", FORM_REFUSE);
}

OPTION_HANDLER(option_Cp)
{
    return valued(type, word, out, "--cp=", FORM_REFUSE);
}

OPTION_HANDLER(option_Debugger)
{
    return valued(type, word, out, "--debugger=", FORM_REFUSE);
}

OPTION_HANDLER(option_Checksum)
{
    return valued(type, word, out, "--checksum=", FORM_REFUSE);
}

OPTION_HANDLER(option_CodeOffset)
{
    return valued(type, word, out, "--codeoffset=", FORM_PASS);
}

OPTION_HANDLER(option_MaxErrors)
{
    return valued(type, word, out, "--errors=", FORM_PASS);
}

OPTION_HANDLER(option_CodeCov)
{
    return valued(type, word, out, "--codecov=", FORM_PASS);
}

OPTION_HANDLER(option_Warn)
{
    // Keeps options_add_defaults from appending "--warn=-3" after the user's own level. TUK has no
    // such default, so the flag is set for ZIM alone.
    if (is_zim(type))
        g_translation.warn_given = true;
    return valued(type, word, out, "--warn=", FORM_REFUSE);
}

OPTION_HANDLER(option_CallGraph)
{
    if (is_zim(type))
        g_translation.callgraph_given = true;
    return valued(type, word, out, "--callgraph=", FORM_REFUSE);
}

OPTION_HANDLER(option_Isa)
{
    // Compares for equality, since only DEV_ZIM18 has this option. Other ZIM types are refused
    // just as TUK is.
    if (type == DEV_ZIM18)
        return valued(type, word, out, "--isa=", FORM_REFUSE);
    if (is_zim(type) || is_tuk(type))
        alert_msg(1428, word);
    return 0;
}

OPTION_HANDLER(option_Errata)
{
    // TUK gets one fixed word; the value typed after "=" is not looked at.
    if (is_tuk(type)) {
        out.push_back("-mskip-bug");
        return 0;
    }
    return valued(type, word, out, "--errata=", FORM_NOTHING);
}

OPTION_HANDLER(option_RomRam)
{
    // Whatever does not start with "-mrom" is treated as the RAM form, so the choice relies on the
    // table sending no other words here.
    return valued(type, word, out, starts_with(word, "-mrom") ? "--rom=" : "--ram=", FORM_REFUSE);
}

OPTION_HANDLER(option_Reserve)
{
    if (is_tuk(type))
        alert_msg(1428, word);
    if (!is_zim(type))
        return 0;
    // "-mreserve=ram@FIRST:LAST" or "rom@". A malformed value fails the run:
    // the reservation it asked for would otherwise be dropped unnoticed.
    const char *at = skipTo(word, '@');
    // The colon is looked for after the "@", so it separates the two addresses.
    // "-mreserve=ram@0x20:0x2F" gives first "0x20" and last "0x2F", and the result is
    // "--ram=-0x20-0x2F".
    const char *colon = std::strchr(at, ':');
    if (!colon)
        option_SyntaxError(word);
    std::string first(at + 1, colon);
    const char *value = skipTo(word, '=') + 1;
    bool ram = starts_with(value, "ram@"), rom = starts_with(value, "rom@");
    // strrchr cannot return null here, because a colon was found above.
    std::string last = std::strrchr(word, ':') + 1;
    if ((!ram && !rom) || first.empty() || last.empty())
        option_SyntaxError(word);
    out.push_back((ram ? "--ram=-" : "--rom=-") + first + "-" + last);
    return 0;
}

OPTION_HANDLER(option_Dfp)
{
    // Only the TUK defaults add a device pack directory, so only TUK needs the flag.
    if (is_tuk(type))
        g_translation.dfp_given = true;
    return valued(type, word, out, "--dfp=", FORM_PASS);
}

OPTION_HANDLER(option_Std)
{
    translation_state &ts = g_translation;
    ts.std_given = true;
    if (is_tuk(type))
        out.push_back(word);
    if (!is_zim(type))
        return 0;
    // Must come before skipTo, which would end the run because "-ansi" has no "=".
    if (!std::strcmp(word, "-ansi")) {
        out.push_back("--std=c90");
        ts.c90 = true;
        return 0;
    }
    std::string value = skipTo(word, '=') + 1;
    for (const char *c99 : {"c99", "c9x", "iso9899:1999", "iso9899:199x"}) {
        if (equals_nocase(value, c99)) {
            out.push_back("--std=c99");
            return 0;
        }
    }
    for (const char *c90 : {"c90", "c89", "iso9899:1990", "iso9899:199409"}) {
        if (equals_nocase(value, c90)) {
            out.push_back("--std=c90");
            // Also read by options_add_defaults, which leaves out "-R-w" for C90.
            ts.c90 = true;
            return 0;
        }
    }
    // An unknown standard is reported and replaced by C99 rather than failing the run: "gnu99"
    // gives message 2054 and "--std=c99". As std_given is already set, the default is not added a
    // second time.
    alert_msg(2054, value.c_str());
    out.push_back("--std=c99");
    return 0;
}

OPTION_HANDLER(option_Optimize)
{
    if (is_tuk(type))
        out.push_back(word);
    if (!is_zim(type))
        return 0;
    if (starts_with(word, "-flocal")) {
        out.push_back("--opt=+local");
    } else if (starts_with(word, "-fasmfile")) {
        out.push_back("--opt=+asmfile");
    } else {
        // Only the character after "-O" is examined. A bare "-O" has the null there and falls
        // through to level 1; "-O2" gives "--opt=+2".
        switch (word[2]) {
        case '\0':
        case '1': out.push_back("--opt=+1"); break;
        case '2': out.push_back("--opt=+2"); break;
        case '3': out.push_back("--opt=+3"); break;
        case 's': out.push_back("--opt=+s"); break;
        case 'g': out.push_back("--opt=+debug"); break;
        default: break;   // "-O0": the front driver's own level
        }
    }
    return 0;
}

OPTION_HANDLER(option_Pedantic)
{
    translation_state &ts = g_translation;
    // Several rows or repeated options may lead here, but ZIM gets "--strict" once. TUK gets each
    // word as typed.
    if (is_zim(type) && ts.strict_added)
        return 0;
    if (is_zim(type))
        ts.strict_added = true;
    return fixed_words(type, word, out, {"--strict"}, FORM_PASS);
}

OPTION_HANDLER(option_NoWarnings)
{
    // The flag lets options_add_defaults add "-R-w" later; the word below goes out at once.
    if (is_zim(type))
        g_translation.no_warnings = true;
    return fixed_words(type, word, out, {"--msgdisable=0"}, FORM_PASS);
}

OPTION_HANDLER(option_SaveTemps)
{
    return fixed_words(type, word, out, {"--nodel"}, FORM_PASS);
}

OPTION_HANDLER(option_NoStdLib)
{
    return fixed_words(type, word, out, {"--runtime=-clib", "--runtime=+no_startup"}, FORM_PASS);
}

OPTION_HANDLER(option_NoStdInc)
{
    return fixed_words(type, word, out, {"--runtime=-cinc"}, FORM_PASS);
}

OPTION_HANDLER(option_NoDefaultLibs)
{
    return fixed_words(type, word, out, {"--runtime=-clib"}, FORM_PASS);
}

OPTION_HANDLER(option_NoStartFiles)
{
    return fixed_words(type, word, out, {"--runtime=+no_startup"}, FORM_PASS);
}

OPTION_HANDLER(option_Ext)
{
    if (!is_zim(type) && !is_tuk(type))
        return 0;
    std::string w = word;
    // The short form is rewritten so that it has the "=" skipTo needs, and TUK then receives
    // "-mext=zcf" instead of the word typed.
    if (w == "-mzcf") {
        alert_msg(2050);
        w = "-mext=zcf";
    }
    std::string value = skipTo(w.c_str(), '=') + 1;
    // "wex8" adds no word, and "qar" is reported and dropped. Any other name than "zcf" is
    // reported with 2044 but still passed on, in the case the user typed.
    if (equals_nocase(value, "wex8"))
        return 0;
    if (equals_nocase(value, "qar")) {
        alert_msg(2048, value.c_str());
        return 0;
    }
    if (!equals_nocase(value, "zcf"))
        alert_msg(2044, word);
    out.push_back(is_tuk(type) ? w : "--ext=" + value);
    return 0;
}

OPTION_HANDLER(option_MaxiChip)
{
    return fixed_words(type, word, out, {"--maxizim"}, FORM_REFUSE);
}

OPTION_HANDLER(option_C90Lib)
{
    return fixed_words(type, word, out, {"--runtime=+c90lib"}, FORM_REFUSE);
}

OPTION_HANDLER(option_Shroud)
{
    return fixed_words(type, word, out, {"--shroud"}, FORM_REFUSE);
}

OPTION_HANDLER(option_Inhx32)
{
    return fixed_words(type, word, out, {"--output=+inhx32"}, FORM_REFUSE);
}

OPTION_HANDLER(option_Inhx032)
{
    return fixed_words(type, word, out, {"--output=+inhx032"}, FORM_REFUSE);
}

OPTION_HANDLER(option_Dwarf3)
{
    return fixed_words(type, word, out, {"--output=+elf:multilocs"}, FORM_PASS);
}

OPTION_HANDLER(option_Coff)
{
    return fixed_words(type, word, out, {"--output=+mcoff"}, FORM_PASS);
}

OPTION_HANDLER(option_KeepStartup)
{
    return runtime_toggle(type, word, out, "keep", FORM_REFUSE);
}

OPTION_HANDLER(option_Dvlib)
{
    return runtime_toggle(type, word, out, "dvlib", FORM_REFUSE);
}

OPTION_HANDLER(option_Clink)
{
    return runtime_toggle(type, word, out, "clink", FORM_REFUSE);
}

OPTION_HANDLER(option_Cmacros)
{
    return runtime_toggle(type, word, out, "cmacros", FORM_REFUSE);
}

OPTION_HANDLER(option_ResetBits)
{
    return runtime_toggle(type, word, out, "resetbits", FORM_REFUSE);
}

// Passing true lets a value after "=" follow the name, as in "--runtime=+ivt:0x200" for ZIM. TUK
// gets the word unchanged.
OPTION_HANDLER(option_Ivt)
{
    return runtime_toggle(type, word, out, "ivt", FORM_PASS, true);
}

OPTION_HANDLER(option_OscVal)
{
    return runtime_toggle(type, word, out, "oscval", FORM_PASS, true);
}

OPTION_HANDLER(option_Download)
{
    return runtime_toggle(type, word, out, "download", FORM_PASS);
}

OPTION_HANDLER(option_StackCall)
{
    return runtime_toggle(type, word, out, "stackcall", FORM_PASS);
}

OPTION_HANDLER(option_OscCal)
{
    return runtime_toggle(type, word, out, "osccal", FORM_PASS);
}

OPTION_HANDLER(option_Config)
{
    return runtime_toggle(type, word, out, "config", FORM_PASS);
}

// The negative form of this option starts with "-fno" instead of "-mno", hence the last argument;
// without it the negative word would be translated as "+flp".
OPTION_HANDLER(option_InstrumentFunctions)
{
    return runtime_toggle(type, word, out, "flp", FORM_PASS, false, "-fno");
}

OPTION_HANDLER(option_FloatSize)
{
    static const struct {
        const char *prefix;
        const char *zim;
    } sizes[] = {
        {"-fshort-double", "--double=24"},
        {"-fno-short-double", "--double=32"},
        {"-fshort-float", "--float=24"},
        {"-fno-short-float", "--float=32"},
    };
    if (is_tuk(type))
        alert_msg(1428, word);
    if (!is_zim(type))
        return 0;
    // No prefix in the table begins another one, so the order of the rows does not matter. A word
    // that matches none adds nothing.
    for (const auto &s : sizes) {
        if (starts_with(word, s.prefix)) {
            out.push_back(s.zim);
            break;
        }
    }
    return 0;
}

OPTION_HANDLER(option_CharSign)
{
    // Two spellings mean unsigned: "-funsigned-char" and the negated "-fno-signed-char".
    // "-fsigned-char" and "-fno-unsigned-char" match neither prefix and give signed.
    bool plain_unsigned = starts_with(word, "-fun") || starts_with(word, "-fno-sign");
    return fixed_words(type, word, out, {plain_unsigned ? "--char=unsigned" : "--char=signed"}, FORM_PASS);
}

OPTION_HANDLER(option_ConstDataInProgmem)
{
    if (is_tuk(type)) {
        // Set for the positive and the negative form alike, so a user's choice either way
        // suppresses the default "-mconst-data-in-progmem". For ZIM the positive form is accepted
        // without a word and the negative one is refused.
        g_translation.const_data_given = true;
        out.push_back(word);
    } else if (is_zim(type) && starts_with(word, "-mno-")) {
        alert_msg(1428, word);
    }
    return 0;
}

OPTION_HANDLER(option_Device)
{
    if (is_tuk(type)) {
        // Stops options_add_defaults from adding the device word that option_Cpu derived from the
        // processor name.
        g_translation.device_given = true;
        out.push_back(word);
    }
    return 0;
}

OPTION_HANDLER(option_Dependencies)
{
    static const struct {
        const char *word;
        const char *zim;
    } kinds[] = {
        {"-M", "--dep=+gcc,+stop"},
        {"-MD", "--dep=+gcc,+sys,-stop"},
        {"-MM", "--dep=+gcc,+stop,-sys"},
        {"-MMD", "--dep=+gcc,-sys,-stop"},
    };
    if (!is_zim(type) && !is_tuk(type))
        return 0;
    // Handled before the table because it can carry a file name. For ZIM "-MFa.d" gives
    // "--dep=+gcc" and "--depfile=a.d" and consumes nothing; "-MF a.d" gives the same words and
    // consumes one.
    if (starts_with(word, "-MF")) {
        bool joined = std::strlen(word) > 3;
        if (is_tuk(type) && joined) {
            out.push_back(word);
            return 0;
        }
        std::string file = joined ? std::string(word + 3) : next_word(args, index, "-MF");
        if (is_tuk(type)) {
            out.push_back(word);
            out.push_back(file);
        } else {
            out.push_back("--dep=+gcc");
            out.push_back("--depfile=" + file);
        }
        return joined ? 0 : 1;
    }
    if (is_tuk(type)) {
        out.push_back(word);
        return 0;
    }
    for (const auto &k : kinds) {
        // The whole word is compared, because "-M" is also the start of the other three.
        if (!std::strcmp(word, k.word)) {
            out.push_back(k.zim);
            return 0;
        }
    }
    // Another word that reaches this row through its first two characters
    // ("-MT", "-Map=x" outside "-Wl,"): not a dependency option of ours.
    alert_msg(2044, word);
    out.push_back(word);
    return 0;
}
