// Option reading of the assembler.
#include "assembler/options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "support/alert.h"
#include "support/args.h"
#include "support/hash.h"
#include "support/html.h"
#include "assembler/sfrs.h"
#include "support/stringcache.h"
#include "assembler/util.h"
#include "support/wexdebug.h"

// Turns the command line into asm_opt, the one settings object that other modules read.
// asm_settings_reset must run first, because it wipes the fields and creates the table that -B
// fills. asm_read_options then passes each leading dash argument to long_option or short_option,
// and asm_settle_output_names fills in output names that are still null afterwards. Several
// options act at once besides being stored, such as redirecting messages or setting the warning
// level, so their place on the command line can matter.
asm_settings asm_opt;

namespace {

// The rest after a prefix (case ignored), or null.
const char *after(const char *arg, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return strncasecmp(arg, prefix, n) == 0 ? arg + n : nullptr;
}

void set_device(const char *name, bool replace)
{
    if (!name || !*name)
        return;
    // A plain device name only fills an empty slot, while -mcpu= passes replace and wins wherever
    // it stands: -p1 -mcpu=p2 -p3 leaves P2.
    if (replace || !asm_opt.device)
        asm_opt.device = sc_toUpper(name);
}

// "-E" followed by a file: messages are appended to it.
void redirect_stderr(const char *file)
{
    // Reopening closes the stream even when the open fails, so make sure the
    // file can be opened first; otherwise messages stay where they were.
    FILE *probe = std::fopen(file, "a");
    if (!probe) {
        alert_printf("%s: %s", file, std::strerror(errno));
        return;
    }
    std::fclose(probe);
    // Static because the stream keeps using the buffer after this function returns. Line buffering
    // writes each message out at its newline.
    static char buffer[512];
    if (std::freopen(file, "a", stderr))
        std::setvbuf(stderr, buffer, _IOLBF, sizeof buffer);
}

void long_option(const char *arg)
{
    const char *v;
    if ((v = after(arg, "--edf="))) {
        asm_opt.edf_file = sc_intern(v);
        if (!alert_load_msgfile(v))
            alert_printf("Could not open error description file %s", v);
    } else if ((v = after(arg, "--disl=")) || (v = after(arg, "--msgdisable="))) {
        alert_msgdisable(v);
    } else if ((v = after(arg, "--emax="))) {
        alert_set_error_limit((unsigned)std::atoi(v));
    } else if (strcasecmp(arg, "--ver") == 0) {
        version_banner();
        std::fflush(stdout);
        alert_exit(0);
    } else if ((v = after(arg, "--opt="))) {
        // A flag once set stays set, so repeated --opt options add up, and the substring search
        // lets --opt=speed,space set both. Mixed case such as Speed matches nothing.
        asm_opt.opt_debug = asm_opt.opt_debug || std::strstr(v, "debug") || std::strstr(v, "DEBUG");
        asm_opt.opt_speed = asm_opt.opt_speed || std::strstr(v, "speed") || std::strstr(v, "SPEED");
        asm_opt.opt_space = asm_opt.opt_space || std::strstr(v, "space") || std::strstr(v, "SPACE");
    } else if ((v = after(arg, "--errata="))) {
        // Read as decimal only: --errata=17 sets bits 0 and 4, the two that pa_wanted tests, while
        // 0x11 would read as 0.
        asm_opt.errata = (uint32_t)std::strtoul(v, nullptr, 10);
    } else if ((v = after(arg, "--cmode="))) {
        // an unknown mode would silently assemble with none selected
        asm_cmode_reset();
        asm_cmode_set(v);
        if (!asm_cmode_is(0xFF))
            alert_msg(923, v);
    } else if ((v = after(arg, "--udf="))) {
        asm_opt.udf_file = sc_intern(v);
        html_open(v, "Assembler information for ", v, "udf_styles.css");
        html_frameset(3);
    } else if (strcasecmp(arg, "--lib") == 0) {
        asm_opt.library = true;
        set_library_mode(true);
    } else if (strcasecmp(arg, "--maxizim") == 0) {
        asm_opt.maxizim = true;
    } else if ((v = after(arg, "--wexdebug="))) {
        db_parse(v);
    } else if (strcasecmp(arg, "--xinst") == 0) {
        asm_opt.xinst = true;
    } else if ((v = after(arg, "--cfgdata="))) {
        if (std::strcmp(v, "disabled") == 0)
            asm_opt.cfgdata_disabled = true;
        else
            asm_opt.cfgdata_file = sc_intern(v);
    } else {
        alert_msg(168, arg);
    }
}

void short_option(const char *arg)
{
    // For a lone dash this points past the terminator and must not be read; that case ends in the
    // default branch, where set_device ignores the empty name.
    const char *rest = arg + 2;
    // The word options are tested before the switch, which looks at one letter: -ver= would
    // otherwise set record_positions and -auto_inline would set assembly_output.
    if (std::strncmp(arg, "-ver=", 5) == 0) {
        asm_opt.version_text = sc_intern(arg + 5);
        return;
    }
    if (std::strncmp(arg, "-mcpu=", 6) == 0) {
        set_device(arg + 6, true);
        return;
    }
    if (arg[1] == 'm')
        return;
    if (strcasecmp(arg, "-auto_inline") == 0) {
        asm_opt.auto_inline = true;
        return;
    }
    if (arg[1] == 'B') {
        if (*rest) {
            const char *name = sc_intern(rest);
            if (!hash_haskey(asm_opt.exclusions, name))
                HASH_INSERT(asm_opt.exclusions, (void *)name, (void *)name);
        }
        return;
    }
    switch (std::toupper((unsigned char)arg[1])) {
    case 'A':
        asm_opt.assembly_output = true;
        return;
    case 'C':
        if (*rest)
            set_user_chipinfo(rest);
        else
            asm_opt.xref = true;
        return;
    case 'E':
        // -E2 selects layout 2, but -E12 is not a single digit and so appends messages to a file
        // called 12.
        if (!*rest)
            asm_opt.message_layout = 1;
        else if (std::isdigit((unsigned char)rest[0]) && !rest[1])
            asm_opt.message_layout = rest[0] - '0';
        else
            redirect_stderr(rest);
        alert_use_formats(asm_opt.message_layout);
        return;
    case 'F':
        // Zero and lengths from 15 up pass; 1 to 14 and negative numbers are reported. Text
        // without digits reads as 0.
        asm_opt.form_length = std::atoi(rest);
        if ((asm_opt.form_length >= 1 && asm_opt.form_length <= 14) || asm_opt.form_length < 0)
            alert_msg(835);
        return;
    case 'H':
        asm_opt.hex_output = true;
        return;
    case 'I':
        asm_opt.list_all = true;
        return;
    case 'L':
        asm_opt.listing = true;
        if (*rest)
            asm_opt.listing_file = sc_intern(rest);
        return;
    case 'N':
        if (after(arg, "-no_inline"))
            asm_opt.no_inline = true;
        else if (after(arg, "-no_trans"))
            asm_opt.no_trans = true;
        else if (after(arg, "-no_pa"))
            asm_opt.no_pa = true;
        return;
    case 'O':
        if (*rest)
            asm_opt.output_file = sc_intern(rest);
        else
            asm_opt.optimise = true;
        return;
    case 'R':
        return;   // read and ignored
    case 'T':
        asm_opt.page_width = std::atoi(rest);
        if (asm_opt.page_width < 60)
            alert_msg(834);
        return;
    case 'V':
        asm_opt.record_positions = true;
        return;
    case 'W':
        // atoi stops at the exclamation mark, so -W3! gives level 3 and also turns on the werror
        // setting.
        asm_opt.warning_level = std::atoi(rest);
        alert_set_warnlevel(asm_opt.warning_level);
        if (std::strchr(arg, '!'))
            alert_set_werror(1);
        return;
    case 'X':
        return;
    default:
        set_device(arg + 1, false);
        return;
    }
}

}  // namespace

void asm_settings_reset(void)
{
    // Value initialisation sets pointers to null and flags to false; null is how set_device and
    // asm_settle_output_names tell that nothing was given.
    asm_opt = asm_settings();
    asm_opt.exclusions = HASH_CREATE(127, hash_string, hash_strcmp);
    asm_opt.message_layout = 1;
    asm_opt.version_text = sc_intern("");
    asm_opt.radix = 10;
}

int asm_read_options(int argc, char **argv)
{
    // Reading stops at the first argument without a dash, so later options are not seen here. With
    // no source the result equals argc.
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (argv[i][1] == '-')
            long_option(argv[i]);
        else
            short_option(argv[i]);
    }
    return i;
}

namespace {
// The path with its extension (if any) replaced; a dot in a directory name
// is not an extension.
const char *with_ext(const char *path, const char *ext) { return sc_addExt(sc_stripExt(path), ext); }
}  // namespace

void asm_settle_output_names(const char *first_source)
{
    if (!first_source)
        return;
    asm_opt.xref_file = with_ext(first_source, "crf");
    if (!asm_opt.listing_file)
        asm_opt.listing_file = with_ext(first_source, "lst");
    // Follows the listing name, not the source, so it must come after the default above: -Lout.lst
    // leads to out.rlf.
    asm_opt.rlf_file = with_ext(asm_opt.listing_file, "rlf");
    if (!asm_opt.output_file)
        asm_opt.output_file = with_ext(first_source, asm_opt.assembly_output ? "opt" : "obj");
}
