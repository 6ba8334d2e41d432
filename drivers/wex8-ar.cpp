// The librarian driver: an archiver-style command line run by the in-house
// librarian (ZIM objects and libraries, with its own operation letters) or by
// the TUK archiver (everything else, passed through).
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "support/alert.h"
#include "drivers/cmdline.h"
#include "support/fileutils.h"
#include "drivers/machdep.h"
#include "drivers/options.h"
#include "drivers/options_process.h"
#include "support/registry.h"

namespace {

// Raised by count_verbose for each "-v" and read by wex8ar_main once translation is over. The
// option itself never reaches the librarian, since count_verbose adds nothing to the output.
unsigned g_verbose;

// The in-house librarian's letter for an operation key; the TUK archiver
// takes the key as typed.
uint32_t translate_key(uint32_t type, const char *word, argvec &out, char letter)
{
    if (type & DEV_TUK)
        out.push_back(word);
    else
        out.push_back(std::string(1, letter));
    // Zero tells ar_options_handler that no following word was consumed.
    return 0;
}

// Defines one handler per operation. The table uses it for both spellings, so "-d" and "d" both
// become "d" for the in-house librarian, while the TUK archiver gets the dash exactly as the user
// typed it or left it out.
#define KEY_HANDLER(name, letter)                                                                     \
    uint32_t name(uint32_t type, const char *word, argvec &out, const argvec &, uint32_t)              \
    {                                                                                                 \
        return translate_key(type, word, out, letter);                                                \
    }

KEY_HANDLER(translateKey_d, 'd')   // delete
KEY_HANDLER(translateKey_m, 'o')   // move
KEY_HANDLER(translateKey_p, 'm')   // print
KEY_HANDLER(translateKey_r, 'r')   // replace
KEY_HANDLER(translateKey_t, 's')   // table
KEY_HANDLER(translateKey_x, 'x')   // extract

uint32_t drop_word(uint32_t, const char *, argvec &, const argvec &, uint32_t)
{
    return 0;
}

// Adds nothing to the output, so the word disappears from the child's command line and only the
// counter remembers it.
uint32_t count_verbose(uint32_t, const char *, argvec &, const argvec &, uint32_t)
{
    g_verbose++;
    return 0;
}

// "--target NAME" takes the next word; "--target=NAME" carries its value and
// takes nothing more. A missing value is a syntax error.
uint32_t skip_target(uint32_t, const char *word, argvec &, const argvec &args, uint32_t index)
{
    if (std::strncmp(word, "--target=", 9) == 0) {
        skipTo(word, '=');
        return 0;
    }
    // The name must still be in the list: with two words and "--target" at index 1, 2 >= 2 holds
    // and the option has no value.
    if (index + 1 >= args.size())
        option_SyntaxError(word);
    // One makes ar_options_handler step over the device name, which would otherwise be passed on
    // as if it were a file.
    return 1;
}

// Words without a row here are passed on unchanged by ar_options_handler. The all-null row ends
// the table, which is handed over as a bare pointer without a length.
option_row ar_table[] = {
    {0x540, "--wexdebug", nullptr, "turns on wex debug features", drop_word},
    {0x400, "-d", nullptr, "Help", translateKey_d},
    {0x400, "d", nullptr, "Help", translateKey_d},
    {0x400, "-m", nullptr, "Help", translateKey_m},
    {0x400, "m", nullptr, "Help", translateKey_m},
    {0x400, "-p", nullptr, "Help", translateKey_p},
    {0x400, "p", nullptr, "Help", translateKey_p},
    {0x400, "-r", nullptr, "Help", translateKey_r},
    {0x400, "r", nullptr, "Help", translateKey_r},
    {0x400, "-t", nullptr, "Help", translateKey_t},
    {0x400, "t", nullptr, "Help", translateKey_t},
    {0x400, "-x", nullptr, "Help", translateKey_x},
    {0x400, "x", nullptr, "Help", translateKey_x},
    {0x400, "-v", nullptr, "Help", count_verbose},
    {0x600, "--target", nullptr, "Help", skip_target},
    {0, nullptr, nullptr, nullptr, nullptr},
};

bool begins_nocase(const std::string &word, const char *prefix)
{
    return strncasecmp(word.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A device name after "--target": the family, or 0 when it names none.
uint32_t target_type(const std::string &name)
{
    if (begins_nocase(name, "qu") || begins_nocase(name, "tuk"))
        return DEV_TUK;
    if (begins_nocase(name, "rf") || begins_nocase(name, "dqp") || begins_nocase(name, "dqv"))
        return DEV_ZIM;
    // The "zim" prefix is optional: "zim18f4520" and "18F4520" both leave a rest starting with
    // "18" and give DEV_ZIM18, while "16f877" matches "16" in the loop and gives DEV_ZIM. A rest
    // shorter than two characters matches nothing.
    std::string rest = begins_nocase(name, "zim") ? name.substr(3) : name;
    if (rest.compare(0, 2, "18") == 0)
        return DEV_ZIM18;
    for (const char *core : {"10", "12", "14", "16"})
        if (rest.compare(0, 2, core) == 0)
            return DEV_ZIM;
    return DEV_NONE;
}

// The family of a named input file, or 0 when its kind tells none.
uint32_t file_type(const std::string &path)
{
    fileid_kind k = fileid(path.c_str());
    for (fileid_kind zim : {fileid_kind(0x40), fileid_kind(0x10020), fileid_kind(0x6010), fileid_kind(0x2010),
                            fileid_kind(0x4010)})
        if (fileid_is_kind(k, zim))
            return DEV_ZIM_ANY;
    if (fileid_is_kind(k, 0x8010))
        return DEV_TUK;
    return DEV_NONE;
}

// Scans from left to right and lets the first word that reveals a family decide, be it a target
// name or an input file. This has to happen before translation, because the key handlers choose
// their spelling by the family.
uint32_t choose_librarian(const argvec &words)
{
    bool after_target = false;
    for (const std::string &word : words) {
        uint32_t type = DEV_NONE;
        if (after_target)
            type = target_type(word);
        after_target = false;
        // Also reached when the word after "--target" named no known device; that word is then
        // examined like any other.
        if (!type) {
            if (word.compare(0, 9, "--target=") == 0)
                type = target_type(word.substr(9));
            else if (word.compare(0, 8, "--target") == 0)
                after_target = true;
            else if (word[0] != '-' && word.size() > 1)
                type = file_type(word);
        }
        if (type)
            return type;
    }
    // With no telling word at all, the TUK archiver is used.
    return DEV_TUK;
}

// Builds the librarian's arguments word by word. A handler writes its replacement into a fresh
// vector, which may stay empty to drop the word, and returns how many following words it has used
// up.
argvec ar_options_handler(const argvec &words, uint32_t type)
{
    argvec result;
    uint32_t skip = 0;
    for (uint32_t i = 0; i < words.size(); i++) {
        if (skip) {
            skip--;
            continue;
        }
        const option_row *row = option_lookup(words[i].c_str(), nullptr);
        if (!row || !row->handler) {
            result.push_back(words[i]);
            continue;
        }
        argvec out;
        skip = row->handler(type, words[i].c_str(), out, words, i);
        result.insert(result.end(), out.begin(), out.end());
    }
    return result;
}

// Returns the complete child command line: element 0 is the librarian's program, the rest the
// translated words.
argvec ar_options_process(const argvec &words)
{
    uint32_t type = choose_librarian(words);
    argvec result;
    if (type & DEV_TUK) {
        std::string dir = drv_dir_path(DRV_DIR_TUK_BIN);
        result.push_back(drv_path_join(dir, drv_program_name("tuk-ar")));
    } else {
        const char *path = reg_mkpath(PATH_KIND_BIN, drv_program_name("libwright").c_str());
        // Without a registered path the bare program name is used.
        result.push_back(path ? path : drv_program_name("libwright"));
    }
    // The table must be in place before ar_options_handler starts looking words up.
    options_use_table(ar_table);
    options_initialize(OPT_TOOL_CC, true, nullptr);
    argvec translated = ar_options_handler(words, type);
    result.insert(result.end(), translated.begin(), translated.end());
    return result;
}

}  // namespace

int wex8ar_main(int argc, char **argv)
{
    alert_set_appname("wex8-ar");
    alert_set_exit_hook(drv_trace_at_exit);
    drv_trace_set_app("wex8-ar");
    argvec args = cmdline_args(argc, argv);
    argvec result = ar_options_process(args);
    // Called directly here because the exit hook set above belongs to the alert module, while this
    // path goes on to start the child.
    drv_trace_at_exit();
    // Element 0 is the program, so a size of 1 means that nothing was left to do; "-v" alone ends
    // here, as its handler leaves no word behind.
    if (result.size() < 2) {
        alert_printf("%s: fatal error: no input files.", cmdline_progname());
        return 1;
    }
    if (g_verbose) {
        std::string line;
        for (const std::string &word : result)
            line += (line.empty() ? "" : " ") + word;
        // Printed through "%s" so that a percent sign in a file name is not taken as a format.
        alert_printf("%s", line.c_str());
    }
    return drv_spawn(result);
}

int main(int argc, char **argv)
{
    return wex8ar_main(argc, argv);
}
