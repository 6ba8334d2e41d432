// aszim18: the macro assembler of the high-end cores.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "support/alert.h"
#include "support/args.h"
#include "device/cfgdata.h"
#include "device/chipinfo.h"
#include "support/hash.h"
#include "support/html.h"
#include "assembler/input.h"
#include "assembler/lexutil.h"
#include "assembler/options.h"
#include "assembler/passes.h"
#include "assembler/sfrs.h"
#include "support/stringcache.h"
#include "assembler/sym.h"
#include "assembler/util.h"
#include "support/vector.h"
#include "support/wexdebug.h"
#include "assembler/xref.h"

namespace {

// Runs one assembly from the argument list to the exit status. Options are settled first, then
// yyparse reads the sources as one program, and conditional assembly is resolved for the whole set
// of psects before the code psects are picked out, rewritten, optimised and patched. The result
// leaves either as assembly text or, once the psects are sized, as an object file with an optional
// listing. Listing and assembly text both go out through a reopened stdout. The steps share
// asm_opt and the psect vectors, so their order matters: output names, for instance, are settled
// before the cross-reference, listing and output files are opened.
const char *const PROGNAME = "ASZIM18";

// The operating system's reason for a failed open or create.
void print_reason(const char *file, int err) { alert_printf("%s: %s", file, std::strerror(err)); }

// Has static storage because position_hook hands out its address, which must stay valid after the
// hook returns.
unsigned message_line;

// Fetches file and line when a message is due, so the reader need not keep the alert module up to
// date. The 64-bit line is clamped to UINT_MAX, since a plain cast would wrap to a small,
// misleading number.
void position_hook(unsigned)
{
    uint64_t line = input_current_line();
    message_line = line > UINT_MAX ? UINT_MAX : (unsigned)line;
    alert_set_position(input_current_file(), &message_line, nullptr, nullptr);
}

// Arguments from a command file ("@file") or from standard input.
void gather_arguments(int *argc, char ***argv, const char **command_file)
{
    const char *arg0 = *argc > 0 ? (*argv)[0] : "";
    if (*argc == 2 && (*argv)[1][0] == '@') {
        *command_file = (*argv)[1];
        const char *name = (*argv)[1] + 1;
        int fd = open(name, O_RDONLY);
        if (fd < 0) {
            // Saved at once, because alert_msg may change errno before the reason is printed.
            int err = errno;
            alert_msg(1217, name);
            print_reason(name, err);
        } else {
            // The command file takes over descriptor 0, so make_argv below reads it just as it
            // would read arguments from standard input. clearerr drops an end-of-file or error
            // mark already set on stdin.
            dup2(fd, 0);
            close(fd);
            std::clearerr(stdin);
        }
    } else if (*argc > 1) {
        return;
    }
    char **v = make_argv(nullptr, PROGNAME, argc);
    // Slot 0 gets back the name the program was started with.
    v[0] = const_cast<char *>(arg0);
    *argv = v;
}

// Opens an output file; on failure reports it (reason before or after the
// message, as each message has it) and yields null.
FILE *create_output(const char *name, const char *mode, unsigned msg, bool reason_first)
{
    FILE *f = std::fopen(name, mode);
    if (!f) {
        // Kept in a local for the case where alert_msg runs before the reason is printed.
        int err = errno;
        if (reason_first)
            print_reason(name, err);
        alert_msg(msg, name);
        if (!reason_first)
            print_reason(name, err);
    }
    return f;
}

// The object file while it is being written. A run that ends inside the
// writer (the error limit, a fatal message) removes it rather than leave an
// object without its END record.
FILE *partial_object;
const char *partial_object_name;

void remove_partial_object()
{
    // Null when the object could not be created, or when an earlier call has already closed and
    // removed it.
    if (!partial_object)
        return;
    std::fclose(partial_object);
    partial_object = nullptr;
    std::remove(partial_object_name);
}

bool is_code_psect(const asm_sym *p)
{
    if (!p || (p->flags & SYM_NOTE) || !p->name || !*p->name)
        return false;
    // Tested first, because "swtext1" also contains "text" and would pass the last test.
    if (sc_hasPrefix(p->name, "swtext"))
        return false;
    // Needs its own test, since "intcode" does not contain "text". With these rules "text12" and
    // "mytext" count as code and "swtext1" does not.
    if (sc_hasPrefix(p->name, "intcode"))
        return true;
    return std::strstr(p->name, "text") != nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    // 1. loop guard and message formats
    asm_global_guard();
    alert_set_formats("%f: %l: (%n) %s (error)", "%f: %l: (%n) %s (warning)", "%f: %l: %s");
    alert_use_formats(1);
    asm_settings_reset();
    input_reset();

    // 2. arguments and message positions
    const char *command_file = nullptr;
    gather_arguments(&argc, &argv, &command_file);
    alert_set_pre_hook(position_hook);
    // Called once by hand so that a position is set before the options are read.
    position_hook(0);

    // 3. options and the device
    int first = asm_read_options(argc, argv);
    if (debug_word) {
        if (command_file)
            db_trace_argv(1, &command_file);
        db_trace_argv(argc, const_cast<const char *const *>(argv));
    }
    alert_use_formats(asm_opt.message_layout);
    input_set_follow_lines(asm_opt.record_positions);
    if (asm_opt.list_all)
        input_set_list_expansions(1);
    if (asm_opt.cfgdata_disabled)
        cfg_disable();
    else if (asm_opt.cfgdata_file)
        cfg_set_filename(asm_opt.cfgdata_file);
    if (!asm_opt.device)
        alert_msg(2042);
    chipinfo *chip = chip_lookup(asm_opt.device);
    asm_set_chip(chip);
    sfr_init(chip);
    if (asm_opt.maxizim)
        chip_maximize(chip);

    // 4. the information file's command-line section
    if (asm_opt.udf_file) {
        html_anchor("AS");
        html_cmdline_section(argv, argc, "Assembler");
    }

    // 5. sources and version text
    if (first >= argc)
        alert_msg(836);
    input_set_sources(argv + first, (size_t)(argc - first));
    asm_settle_output_names(argv[first]);
    asm_opt.version_text = sc_printf("%s build %s ", asm_opt.version_text, version_build_number());

    // 6. cross-reference file, written while reading
    if (asm_opt.xref && !xref_open(asm_opt.xref_file)) {
        print_reason(asm_opt.xref_file, errno);
        alert_msg(461, "cross reference", asm_opt.xref_file);
    }

    // 7. read every source as one program
    sym_init();
    lex_set_radix(10);
    tlab_init();
    yyparse();
    drop_pending_comments();

    // 8. after parsing
    if (asm_opt.xinst)
        asm_opt.optimise = false;
    cfg_make_psects();
    // Back to decimal, whatever radix the sources left in force.
    lex_set_radix(10);
    FILE *listing = nullptr;
    if (!asm_opt.assembly_output) {
        input_set_listing_state(asm_opt.listing);
        if (asm_opt.listing) {
            // The listing stream is stdout itself, which is why it is flushed later and not
            // closed.
            listing = std::freopen(asm_opt.listing_file, "w", stdout);
            if (!listing) {
                print_reason(asm_opt.listing_file, errno);
                alert_msg(1219, asm_opt.listing_file);
            }
        }
    }

    // 9. conditional assembly, psect by psect
    input_set_current_line(0);
    input_set_recorded_line(0);
    input_set_recorded_file("");
    vector *code_psects = VEC_CREATE();
    vector *pa_general = VEC_CREATE();
    vector *pa_groups = VEC_CREATE();
    // A complete pass of its own: every psect has its conditionals resolved before the next loop
    // sorts any of them.
    vector *psects = sym_psects();
    for (uint32_t i = 0; i < vec_size(psects); ++i)
        resolve_conditionals(static_cast<asm_sym *>(vec_get(psects, i)));

    // 10. code psects and the abstraction lists
    for (uint32_t i = 0; i < vec_size(psects); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(psects, i));
        note_coverage_psect(p);
        if (!is_code_psect(p))
            continue;
        vec_append(code_psects, p);
        // Code psects without this bit share one general list. The others are collected by group
        // number, and the list for a group is created when its first psect turns up.
        if (!(p->s_psect.optim & 0x100)) {
            vec_append(pa_general, p);
            continue;
        }
        uint32_t g = p->s_psect.group;
        vector *group = static_cast<vector *>(vec_get(pa_groups, g));
        if (!group) {
            group = VEC_CREATE();
            vec_set(pa_groups, group, g);
        }
        vec_append(group, p);
    }

    // 11.-13. operand rewrite, optimisation, errata workarounds
    if (asm_cmode_is(CMODE_J71 | CMODE_J71E | CMODE_TRESK))
        rewrite_compat_operands(code_psects);
    if (asm_opt.optimise)
        optimise_program(code_psects, pa_general, pa_groups);
    if (asm_opt.errata & 0x4001) {
        unsigned long words = errata_insert(code_psects);
        asm_sym *count = sym_define_abs(sc_printf("__cntErrataNOP_%s", asm_opt.output_file), (int64_t)words);
        // a source may have named it already: it is defined here all the same
        count->value = asm_value{};
        count->value.v_offs = (int64_t)words;
        // Clearing SYM_UNDEFINED matters when a source merely referred to the name: it then
        // becomes a defined, global constant holding the word count.
        count->flags = (count->flags & ~(uint64_t)SYM_UNDEFINED) | SYM_DEFABS | SYM_GLOBAL | SYM_EQU;
        count->reserved = 0xFFFF;
    }

    if (asm_opt.assembly_output) {
        // 14. assembly text
        FILE *out = std::freopen(asm_opt.output_file, "w", stdout);
        if (!out) {
            int err = errno;
            alert_msg(1220, asm_opt.output_file);
            print_reason(asm_opt.output_file, err);
        }
        write_assembly_text(out);
        if (out)
            std::fflush(out);
    } else {
        // 15. layout, listing and object
        size_all_psects();
        if (asm_opt.listing) {
            if (asm_opt.page_width == 0)
                asm_opt.page_width = 132;
            // Lengths 1 to 15 are replaced by 66, while 0 is left as it is.
            if (asm_opt.form_length != 0 && asm_opt.form_length <= 15)
                asm_opt.form_length = 66;
            FILE *rlf = create_output(asm_opt.rlf_file, "wb", 1221, true);
            write_listing(listing, rlf);
            if (rlf)
                std::fclose(rlf);
            if (listing)
                std::fflush(listing);
        } else if (asm_opt.form_length != 0 && asm_opt.form_length <= 15) {
            asm_opt.form_length = 66;
        }
        FILE *obj = create_output(asm_opt.output_file, "wb", 1222, true);
        // Set together with the name before the hook is installed, so the hook finds both ready.
        // If the file could not be created this is null and the hook does nothing.
        partial_object = obj;
        partial_object_name = asm_opt.output_file;
        alert_set_exit_hook(remove_partial_object);
        write_object(obj);
        // From here the object is complete. The hook goes before the fclose below, so a later exit
        // neither closes the stream twice nor deletes the finished file.
        alert_set_exit_hook(nullptr);
        partial_object = nullptr;
        if (obj)
            std::fclose(obj);
    }

    // 16. end of run
    xref_close();
    if (asm_opt.udf_file)
        html_close();
    db_at_exit();
    alert_exit(alert_has_errors() ? 1 : 0);
}
