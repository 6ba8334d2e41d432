// The pass driver: arguments, options into the pass settings, the device,
// the assembly header and the phases in order.
#include "codegen/front/main.h"

#include <csignal>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "support/alert.h"
#include "support/args.h"
#include "codegen/front/backend.h"
#include "device/cfgdata.h"
#include "device/chip.h"
#include "device/chipinfo.h"
#include "device/cmode.h"
#include "support/hash.h"
#include "support/html.h"
#include "device/lists.h"
#include "support/memory.h"
#include "codegen/front/passes.h"
#include "support/registry.h"
#include "support/stringcache.h"
#include "codegen/front/testopts.h"
#include "support/vector.h"
#include "support/wexdebug.h"
#include "codegen/front/wholeprog.h"

// Turns a command line into process-wide settings and runs the code generation pass with them.
// cg_main resets the settings, expands the arguments and lets options_parse fill the globals
// below, then looks up the chip and adjusts what depends on it. settings_reset has to come first,
// because the -B, -N and -Q handlers insert into tables it creates, and settings_normalise has to
// precede write_header, which prints the optimisation level. Input is read after that, and the
// whole-program phase and its output follow only if no error has been reported. Files named on the
// command line may replace stdin and stdout, so those streams must be redirected before anything
// is read or printed.
uint32_t mode_word;
int8_t globopt_level;
uint8_t stack_check;
// -1 has all bits set and stands until a V letter with a nonzero number replaces it.
int64_t optv_mask = -1;
uint8_t summary_mode;
uint8_t asm_comments;
uint8_t sdb_on;
const char *outfile_name;
const char *chip_file;
const char *chip_name;
chipinfo *cur_chip;
hash_table *asmref_tab;
hash_table *autosize_tab;
hash_table *extracall_tab;
hash_table *sfr_tab;
hash_table *intfunc_tab;
memrange *volsfr_ranges;
uint32_t addrqual_policy = 4;
uint32_t addrqual_max;
uint32_t data_stack_model;
uint32_t runtime_flags;
uint32_t pragmaconfigFlags;
const char *cfg_prefix;
uint8_t legacy_config;
uint32_t minvqm_mode;
uint8_t codecov_ram;
uint8_t duplicates_on;
uint32_t longlong_flags;
uint8_t debugflp;
uint8_t c90_mode = 1;
uint8_t c90_stdlib = 1;
int8_t warn_level;
FILE *funcdat_file;
FILE *udf_page;
const char *cgen_inc_dir;
uint8_t maxizim;
vector *memspec_list;
// printf formats for constants, hexadecimal by default; -RD switches both to decimal. The length
// modifiers must match the arguments they are used with: long long for the first, long for the
// second.
const char *const_fmt_ll = "0%llXh";
const char *const_fmt_l = "0%lXh";

namespace {
vector *popt_words;          // extra -P words for the back end
memspace *memspec_spaces;    // the spaces that -PMS specifications name
uint8_t stdlib_chosen;
uint8_t output_named;        // -A was given
const char *at_sign_arg;     // the "@file" argument the options came from

hash_table *name_table(uint32_t buckets) { return HASH_CREATE(buckets, hash_string, hash_strcmp); }
}  // namespace

// Sets the defaults that options_parse then overrides. The three name tables for -B, -N and -Q are
// created here, while sfr_tab and intfunc_tab stay null until addrfile_read makes them, so a null
// table there means that the option was not given.
void settings_reset(void)
{
    mode_word = 0;
    globopt_level = 0;
    stack_check = 0;
    optv_mask = -1;
    summary_mode = asm_comments = sdb_on = 0;
    outfile_name = chip_file = chip_name = nullptr;
    asmref_tab = name_table(128);
    autosize_tab = name_table(128);
    extracall_tab = name_table(128);
    sfr_tab = intfunc_tab = nullptr;
    volsfr_ranges = nullptr;
    addrqual_policy = 4;
    addrqual_max = 0;
    data_stack_model = runtime_flags = pragmaconfigFlags = 0;
    cfg_prefix = nullptr;
    legacy_config = 0;
    minvqm_mode = 0;
    codecov_ram = duplicates_on = debugflp = 0;
    longlong_flags = 0;
    c90_mode = c90_stdlib = 1;
    warn_level = 0;
    cgen_inc_dir = nullptr;
    maxizim = 0;
    memspec_list = VEC_CREATE();
    const_fmt_ll = "0%llXh";
    const_fmt_l = "0%lXh";
    popt_words = VEC_CREATE();
    stdlib_chosen = output_named = 0;
}

const char *outfile_label(void) { return outfile_name ? outfile_name : ""; }

// ---- exit and interrupt ---------------------------------------------------------

void cg_exit(int status)
{
    // std::exit does not return to cg_main, so the debug shutdown that cg_main does at its own end
    // has to be done here first.
    db_at_exit();
    std::exit(status);
}

namespace {
// Fixed storage the interrupt handler reads: no allocation, no stdio.
constexpr unsigned SIGINT_SLOTS = 16;
constexpr unsigned SIGINT_NAME_MAX = 4096;
char sigint_names[SIGINT_SLOTS][SIGINT_NAME_MAX];
volatile sig_atomic_t sigint_count;
}  // namespace

// Registers a file for removal if the run is interrupted. A null or empty path, one of 4096 bytes
// or more, or a seventeenth name gives false, and that file is then not removed by the handler.
bool sigint_removeOnInterrupt(const char *path)
{
    size_t n = path ? std::strlen(path) : 0;
    if (n == 0 || n >= SIGINT_NAME_MAX || sigint_count >= sig_atomic_t(SIGINT_SLOTS))
        return false;
    // The slot is filled before it is counted, so the handler never sees a
    // half-written name.
    std::memcpy(sigint_names[sigint_count], path, n + 1);
    // Names are only added, never taken out, so a registered path stays subject to removal until
    // the process ends.
    sigint_count = sigint_count + 1;
    return true;
}

// Only async-signal-safe calls here: the signal may arrive inside malloc or
// stdio, so neither the at-exit handling nor buffered output may run.
void sigint_exit(int)
{
    for (sig_atomic_t i = 0; i < sigint_count; i++)
        unlink(sigint_names[i]);
    _exit(151);
}

// ---- small services ---------------------------------------------------------

void addrfile_read(const char *path, hash_table **slot, const char *kind)
{
    *slot = name_table(67);
    // Each line holds a name, a hexadecimal number and nothing else but blanks. The slot has
    // already received a fresh table, so giving the option twice keeps only the second file's
    // names.
    std::ifstream in(path);
    // Should the message return, getline on the failed stream yields no lines and the table stays
    // empty.
    if (!in)
        alert_msg(141, kind, path);
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line)) {
        number++;
        size_t p = line.find_first_not_of(" \t\r");
        if (p == std::string::npos)
            continue;
        // For "_PORTB 0xF81" the name starts at p = 0 and ends at 6, the number starts at 7, and
        // num_end is npos because the line ends there. Each later search depends on the earlier
        // one having found something, hence the npos checks.
        size_t name_end = line.find_first_of(" \t\r", p);
        size_t num_start = name_end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t\r", name_end);
        size_t num_end = num_start == std::string::npos ? std::string::npos : line.find_first_of(" \t\r", num_start);
        // If name_end is npos, the count is huge and substr cuts it at the end of the line, so a
        // line with only a name still gives that name.
        std::string name = line.substr(p, name_end - p);
        std::string digits = num_start == std::string::npos ? "" : line.substr(num_start, num_end - num_start);
        bool rest_blank = num_end == std::string::npos || line.find_first_not_of(" \t\r", num_end) == std::string::npos;
        // A bare "0x" keeps its prefix; strtoull then stops at the "x" and the line is refused
        // below.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.erase(0, 2);
        char *end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
        // make a good line look bad.
        errno = 0;
        unsigned long long value = digits.empty() ? 0 : std::strtoull(digits.c_str(), &end, 16);
        // The empty test comes first because end is still null in that case. The isxdigit test
        // refuses a leading sign, which strtoull would accept, turning "-1" into a huge address.
        if (digits.empty() || *end || errno == ERANGE || !rest_blank || !std::isxdigit(uint8_t(digits[0]))) {
            alert_msg(2101, number, kind, path);
            continue;
        }
        // A repeated name keeps its first address.
        if (hash_haskey(*slot, name.c_str()))
            continue;
        auto *addr = static_cast<uint64_t *>(mem_alloc(sizeof(uint64_t)));
        *addr = value;
        // The name is interned because the local string is gone after this pass of the loop.
        HASH_INSERT(*slot, const_cast<char *>(sc_intern(name.c_str())), addr);
    }
}

// Both ends of a range are inclusive. The walk stops at the first range that starts above the
// address, which is right only while the list is sorted by ascending lo.
bool volsfr_address(uint32_t address)
{
    for (const memrange *r = volsfr_ranges; r && r->lo <= address; r = r->next)
        if (address <= r->hi)
            return true;
    return false;
}

// Trees are only read here; the includes stay with the one function that
// needs them.
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"

// Tells whether a tree refers to a register inside one of the --volsfrs ranges. Without such
// ranges the answer is false at once.
bool volsfr_node(const tnode *node)
{
    if (!volsfr_ranges || !node)
        return false;
    // Bit-field, address-of, dereference and address-plus-offset wrappers
    // still address the register below them.
    while (node && (node->t_op == BITFIELD || node->t_op == ADDR || node->t_op == STAR || node->t_op == PLUS))
        node = node->t_left;
    // For PLUS only the left operand was followed, so the symbol has to be on that side. A
    // constant counts only if it still carries the symbol it came from.
    if (!node || (node->t_op != ID && node->t_op != CONST) || !node->t_sym)
        return false;
    const symbol *sym = node->t_sym;
    if (!sym->s_space || sym->s_space->v_space != 1 || !(sym->s_flags & (SF_ABSOLUTE | 0x400000)))
        return false;
    // A bit-typed symbol holds a bit address, eight to the byte: 0x7C3 is 1987, and 1987 / 8 gives
    // byte 248, or 0xF8.
    uint64_t address = sym->s_value;
    if (sym->s_type && typeIsBit(sym->s_type))
        address /= 8;
    // The limit is tested before the cast, since a larger value would lose its upper bits and
    // could match a range by accident.
    return address <= UINT32_MAX && volsfr_address(uint32_t(address));
}

// The last keyword given decides addrqual_policy, while addrqual_max keeps the largest value seen:
// "reject" followed by "request" leaves a policy of 2 and a maximum of 8. An unknown keyword
// changes neither.
void addrqual_set(const char *keyword)
{
    static const cg_keyword table[] = {{"ignore", 1}, {"request", 2}, {"require", 4}, {"reject", 8}};
    for (const cg_keyword &kw : table) {
        if (strcasecmp(keyword, kw.name) == 0) {
            addrqual_policy = kw.value;
            if (kw.value > addrqual_max)
                addrqual_max = kw.value;
            return;
        }
    }
    alert_msg(923, keyword);
}

// Rebuilds a short option text from the settings. With M_GLOBOPT, level 9, M_SPACEOPT and stack
// checking on, it is "Og9sk".
const char *optstring_make(void)
{
    return sc_printf("O%s%u%s%s%s", (mode_word & M_GLOBOPT) ? "g" : "", unsigned(uint8_t(globopt_level)),
                     (mode_word & M_SPACEOPT) ? "s" : "", (mode_word & M_SPEEDOPT) ? "f" : "",
                     stack_check ? "k" : "");
}

// ---- option parsing ---------------------------------------------------------

namespace {

// "name[:n[:m]]" split at the colons.
std::vector<std::string> colon_fields(const char *text)
{
    // "_f:3:2" gives "_f", "3" and "2", and "a::b" keeps an empty middle field. Even empty text
    // gives one empty field, so callers may use element 0 without a check.
    std::vector<std::string> out;
    std::string s = text;
    size_t start = 0;
    for (;;) {
        size_t c = s.find(':', start);
        out.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos)
            return out;
        start = c + 1;
    }
}

// Enters a -B, -N or -Q entry unless its name is there already (the first
// one stays), and names it for library scanning.
template <class Entry>
void table_enter(hash_table *table, const char *name, const Entry &entry)
{
    if (!hash_haskey(table, name)) {
        // The entry passed in is a temporary of the caller, so the table gets an allocated copy.
        auto *e = static_cast<Entry *>(mem_alloc(sizeof(Entry)));
        *e = entry;
        HASH_INSERT(table, const_cast<char *>(name), e);
    }
    // This runs for a repeated name too, although its new entry is dropped.
    extRefAdd(name);
}

// A missing field and one that does not start with a number both give 0, which lets callers read
// optional fields without checking the count.
uint32_t field_number(const std::vector<std::string> &f, size_t i)
{
    return i < f.size() ? uint32_t(std::strtoul(f[i].c_str(), nullptr, 10)) : 0;
}

// Accepts a bit number or a mode name: "3" sets 1 << 3, or 8. Numbers above CG_MODE_MAXBIT, digits
// followed by other text, and empty text all end at the message.
void opt_mode(const char *text)
{
    if (std::isdigit(uint8_t(text[0]))) {
        char *end = nullptr;
        unsigned long n = std::strtoul(text, &end, 10);
        if (*end == 0 && n <= CG_MODE_MAXBIT) {
            mode_word |= 1u << n;
            return;
        }
    } else if (text[0]) {
        // Only the argument is put in upper case, so the names in mode_names must be upper case to
        // be found. Bits without a name are null there and are skipped.
        const char *upper = sc_toUpper(text);
        for (unsigned bit = 0; bit <= CG_MODE_MAXBIT; bit++) {
            if (mode_names[bit] && std::strcmp(mode_names[bit], upper) == 0) {
                mode_word |= 1u << bit;
                return;
            }
        }
    }
    alert_msg(716, text);
}

// Reads a run of letters, each with an optional number after it. "g9s" takes G with 9, setting
// M_GLOBOPT and level 9, and then S, setting M_SPACEOPT.
void opt_letters(const char *p)
{
    while (*p) {
        char letter = *p++;
        int have_num = 0;
        uint8_t n = 0;
        if (std::isdigit(uint8_t(*p))) {
            have_num = 1;
            const char *start = p;
            int base = 10;
            if (p[1] == 'x' || p[1] == 'X') {
                start = p + 2;
                base = 16;
            }
            char *end = nullptr;
            // The number is cut to eight bits, so 265 becomes 9.
            n = uint8_t(std::strtoull(start, &end, base));
            // If no digit follows the "x", parsing goes on after the prefix; p moves forward in
            // either case, so the loop ends.
            p = end == start ? start : end;
        }
        switch (std::toupper(uint8_t(letter))) {
        case 'A': mode_word |= M_AUTOSTATIC; break;
        case 'F': mode_word |= M_SPEEDOPT; break;
        case 'S': mode_word |= M_SPACEOPT; break;
        case 'G':
        case 'U':
            mode_word |= M_GLOBOPT;
            // The first usable level wins and later ones are ignored. The limit of 127 is the
            // largest value an int8_t holds.
            if (have_num && n >= 1 && n <= 127 && globopt_level == 0)
                globopt_level = int8_t(n);
            break;
        case 'K': stack_check = 1; break;
        case 'L': break;
        case 'V':
            // The cast through int8_t extends the sign: 255 becomes -1, the default mask with all
            // bits set, and 128 becomes -128.
            if (have_num && n)
                optv_mask = int8_t(n);
            break;
        default: alert_msg(747, letter); break;
        }
    }
}

// Takes the whole argument, because the redefinition message quotes it. The MS form is tested
// before the split, since its text goes to parse_A_spec uncut, commas included.
void opt_chip(const char *arg)
{
    const char *text = arg + 2;
    if (std::strncmp(text, "MS", 2) == 0) {
        vec_append(memspec_list, parse_A_spec(text + 2, &memspec_spaces));
        return;
    }
    vector *words = sc_split(text, ",");
    for (uint32_t i = 0; i < vec_size(words); i++) {
        const char *w = static_cast<const char *>(vec_get(words, i));
        // "-PZIM123,abc" sets chip_name to "123" and passes "abc" on to the back end.
        if (std::strncmp(w, "ZIM", 3) == 0) {
            if (chip_name)
                alert_text("F", "chip (%s) redefined by %s", chip_name, arg);
            chip_name = sc_intern(w + 3);
        } else if (*w) {
            // The list keeps the pointer itself, so the word must outlive the vector destroyed at
            // the end of this function; popt_parseDebugger reads it later.
            vec_append(popt_words, const_cast<char *>(w));
        }
    }
    vec_destroy(words);
}

// Reads numbers in pairs, each pair an inclusive range. Comma and dash separate alike, so
// "10-20,30-30" gives two ranges, and a single address must be written with both ends.
void opt_volsfrs(const char *value)
{
    std::vector<uint32_t> nums;
    const char *p = value;
    bool ok = *p != 0;
    while (ok && *p) {
        uint32_t n = 0;
        const char *before = p;
        // The p == before test refuses a parse that consumed nothing, which would otherwise repeat
        // at the same place for ever.
        if (parse_number(&p, &n) != 0 || p == before) {
            ok = false;
            break;
        }
        nums.push_back(n);
        if (*p == ',' || *p == '-')
            p++;
        else if (*p)
            ok = false;
    }
    // The list is checked as a whole before anything is added, so malformed text or an odd count
    // of numbers leaves volsfr_ranges alone.
    if (!ok || nums.size() % 2 != 0) {
        alert_msg(923, value);
        return;
    }
    for (size_t i = 0; i < nums.size(); i += 2) {
        if (nums[i] > nums[i + 1]) {
            alert_msg(923, value);
            return;
        }
        range_add_chunked(&volsfr_ranges, nums[i], nums[i + 1], 0, 0);
    }
}

// An exact, case-sensitive lookup. On failure *out is left untouched, so callers may use it only
// after a true result.
bool keyword_bit(const cg_keyword *table, unsigned count, const char *kw, uint32_t *out)
{
    for (unsigned i = 0; i < count; i++) {
        if (std::strcmp(table[i].name, kw) == 0) {
            *out = table[i].value;
            return true;
        }
    }
    return false;
}

// The long options; returns false for an unknown one.
bool opt_long(const char *opt, char **argv, int argc)
{
    // Compares the option's start without regard to case and returns the text after it. An option
    // with nothing after the "=" gives a pointer to an empty string, not null, so its branch is
    // still taken.
    auto val = [opt](const char *name) -> const char * {
        size_t n = std::strlen(name);
        return strncasecmp(opt, name, n) == 0 ? opt + n : nullptr;
    };
    auto is = [opt](const char *name) { return strcasecmp(opt, name) == 0; };
    const char *v;
    uint32_t bit;
    if ((v = val("codecov="))) {
        codecov_ram = std::strcmp(v, "ram") == 0;
    } else if ((v = val("edf="))) {
        if (!alert_load_msgfile(v))
            alert_printf("Could not open error description file %s\n", v);
    } else if ((v = val("udf="))) {
        udf_page = html_open(v, "Code generator information for ", v, "udf_styles.css");
        html_frameset(3);
    } else if ((v = val("stdlib="))) {
        reg_set_c_stdlib(v);
        if (std::strcmp(v, "c99") == 0)
            c90_stdlib = 0;
        // Keeps cg_main from choosing the library by language mode, so an explicit --stdlib holds
        // wherever it stands relative to --std.
        stdlib_chosen = 1;
    } else if ((v = val("std="))) {
        if (std::strcmp(v, "c99") == 0)
            c90_mode = 0;
    } else if ((v = val("msgdisable="))) {
        alert_msgdisable(v);
    } else if ((v = val("addrqual="))) {
        addrqual_set(v);
    } else if ((v = val("emax="))) {
        alert_set_error_limit(unsigned(std::strtoul(v, nullptr, 10)));
    } else if ((v = val("cfgprefix="))) {
        cfg_prefix = sc_intern(v);
    } else if ((v = val("runtime="))) {
        if (keyword_bit(runtime_keywords, runtime_keyword_count, v, &bit))
            runtime_flags |= bit;
        else
            alert_printf("Unknown runtime option \"%s\"\n", v);
    } else if ((v = val("pragmaconfig="))) {
        static const cg_keyword table[] = {{"driver", PRAGMA_CONFIG_DRIVER}, {"as", PRAGMA_CONFIG_AS}};
        if (keyword_bit(table, 2, v, &bit))
            pragmaconfigFlags = bit;
        else
            alert_printf("Unknown --pragmaconfig option \"%s\"\n", v);
    } else if (is("ver")) {
        version_banner();
        cg_exit(0);
    } else if ((v = val("test="))) {
        testopts_parse(v);
    } else if ((v = val("sfrs="))) {
        addrfile_read(v, &sfr_tab, "sfr addresses file");
    } else if ((v = val("intfuncs="))) {
        addrfile_read(v, &intfunc_tab, "interrupt functions file");
    } else if ((v = val("funcdat="))) {
        // A repeated option closes the earlier file first, so that its handle is not lost.
        if (funcdat_file)
            std::fclose(funcdat_file);
        funcdat_file = std::fopen(v, "w");
        // The run goes on without the copy, but not silently.
        if (!funcdat_file)
            alert_typed(461, "0", "can't create %s file \"%s\"", "function data", v);
    } else if ((v = val("cfgdata="))) {
        if (std::strcmp(v, "disabled") == 0)
            cfg_disable();
        else
            cfg_set_filename(v);
    } else if ((v = val("cmode="))) {
        // The mode module only notes an unknown name; the run must not go on
        // without the mode that was asked for.
        if (cmode_set(v) == 0)
            alert_msg(923, v);
    } else if ((v = val("stack="))) {
        static const cg_keyword table[] = {{"compiled", STACK_COMPILED}, {"hybrid", STACK_HYBRID},
                                           {"reentrant", STACK_REENTRANT}, {"auto", STACK_AUTOHYBRID | STACK_HYBRID}};
        // "auto" sets the hybrid bit as well, so a test for STACK_HYBRID also covers it. An
        // unknown name leaves the model as it was.
        for (const cg_keyword &kw : table)
            if (strcasecmp(v, kw.name) == 0)
                data_stack_model = kw.value;
    } else if (is("debugflp")) {
        debugflp = 1;
    } else if ((v = val("volsfrs="))) {
        opt_volsfrs(v);
    } else if (val("minvqm")) {
        // The bits accumulate: "minvqm=all" adds 2 and other spellings add 1, so giving both forms
        // leaves 3.
        minvqm_mode |= strcasecmp(opt, "minvqm=all") == 0 ? 2 : 1;
    } else if (is("maxizim")) {
        maxizim = 1;
    } else if (is("duplicates")) {
        duplicates_on = 1;
    } else if (is("indir_calls")) {
        int_setIndirCalls();
    } else if ((v = val("interrupts="))) {
        if (!int_addLevels(v))
            alert_msg(1195, sc_printf("--%s", opt));
    } else if ((v = val("wexdebug="))) {
        // db_parse gets the whole option and not just the value. The command line can be echoed
        // only after it, since the test below reads debug_word.
        db_parse(opt);
        if (debug_word) {
            if (at_sign_arg)
                db_printf("%s\n", at_sign_arg);
            for (int i = 0; i < argc; i++)
                db_printf("%s\n", argv[i]);
        }
    } else if ((v = val("undefints="))) {
        if (!int_setUndefHandling(v))
            alert_msg(1195, sc_printf("--%s", opt));
    } else if ((v = val("ivtinit="))) {
        if (!int_setIvtBase(v))
            alert_msg(1195, sc_printf("--%s", opt));
    } else if ((v = val("ll="))) {
        // Only the first character counts: "12" gives 1, and anything that does not begin with a
        // digit gives 0.
        longlong_flags = std::isdigit(uint8_t(*v)) ? uint32_t(*v - '0') : 0;
    } else if ((v = val("legacy_config="))) {
        legacy_config = std::strcmp(v, "0") != 0;
    } else if ((v = val("cgen_inc="))) {
        cgen_inc_dir = sc_intern(v);
    } else {
        return false;
    }
    return true;
}

// Reopens stdout on the named file, so later standard output lands there, and keeps the name for
// outfile_label.
void opt_output(const char *name)
{
    if (!std::freopen(name, "w", stdout))
        alert_msg(378, "output", name);
    outfile_name = sc_intern(name);
}

}  // namespace

// Handles the leading arguments that begin with "-" and returns the index of the first one left
// over, which cg_main treats as a file name.
int options_parse(int argc, char **argv)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        char *arg = argv[i];
        const char *rest = arg + 2;
        switch (arg[1]) {
        case 'A':
            output_named = 1;
            if (*rest)
                opt_output(rest);
            else if (i + 1 < argc && argv[i + 1][0] && argv[i + 1][0] != '-')
                opt_output(argv[++i]);
            // -A ends option parsing, and whatever follows is input, even if it begins with "-".
            // For the arguments "-A out a b", i moves from 1 to 2 and the result is 3, leaving "a"
            // and "b".
            return i + 1;
        case 'B': {
            if (!*rest)
                break;
            auto f = colon_fields(rest);
            const char *name = sc_intern(f[0].c_str());
            // A missing count and a count of 0 both become 1: "_f" and "_f:0" give 1, "_f:3" gives
            // 3.
            uint32_t n = f.size() > 1 ? field_number(f, 1) : 1;
            table_enter(asmref_tab, name, asmref_entry{name, n ? n : 1});
            break;
        }
        case 'C': chip_file = sc_intern(rest); break;
        case 'D':
            sdb_on = 1;
            sdbOpen(rest);
            break;
        case 'E':
            // An empty argument selects format 1 and a single digit selects that format; anything
            // longer is taken as the name of a file to receive the messages.
            if (!*rest) {
                alert_use_formats(1);
            } else if (std::isdigit(uint8_t(rest[0])) && !rest[1]) {
                alert_use_formats(rest[0] - '0');
            } else if (FILE *probe = std::fopen(rest, "a")) {
                // A failed reopen would close standard error and lose every
                // later message, so the file is tried first.
                std::fclose(probe);
                if (std::freopen(rest, "a", stderr)) {
                    // The buffer has to be static because stderr goes on using it after this block
                    // ends.
                    static char errbuf[512];
                    std::setvbuf(stderr, errbuf, _IOLBF, sizeof errbuf);
                }
            }
            break;
        case 'F': summary_mode = 1; break;
        case 'M': opt_mode(rest); break;
        case 'N': {
            auto f = colon_fields(rest);
            const char *name = sc_intern(f[0].c_str());
            table_enter(autosize_tab, name, autosize_entry{name, field_number(f, 1), field_number(f, 2)});
            break;
        }
        case 'O':
        case 'Z': opt_letters(rest); break;
        case 'P': opt_chip(arg); break;
        case 'Q': {
            const char *colon = std::strchr(rest, ':');
            // Both names are needed to add the call arc.
            if (!colon || colon == rest || !colon[1]) {
                alert_msg(717, 'Q');
                break;
            }
            const char *caller = sc_internN(rest, uint32_t(colon - rest));
            table_enter(extracall_tab, caller, extracall_entry{caller, sc_intern(colon + 1)});
            break;
        }
        case 'R':
            if (rest[0] == 'D') {
                const_fmt_ll = "%lld";
                const_fmt_l = "%ld";
            }
            break;
        case 'S': asm_comments = 1; break;
        case 'W':
            // atoi stops at the "!", so "-W2!" sets level 2 and also turns on the setting below.
            alert_set_warnlevel(warn_level = int8_t(std::atoi(rest)));
            if (std::strchr(arg, '!'))
                alert_set_werror(1);
            break;
        // Clears only what has been set so far; a later -O can set the bits again.
        case 'q': mode_word &= ~(M_SPEEDOPT | M_SPACEOPT); break;
        case '-':
            if (!opt_long(rest, argv, argc))
                alert_msg(717, '-');
            break;
        default: alert_msg(717, arg[1]); break;
        }
    }
    return i;
}

// Reduces the level to 1 or 9. Level 0 or 1 without speed or space optimisation becomes 1;
// everything else becomes 9, so both "-Og3" and a plain "-Os" end at 9.
void settings_normalise(void)
{
    if (globopt_level <= 1 && !(mode_word & (M_SPEEDOPT | M_SPACEOPT)))
        globopt_level = 1;
    else
        globopt_level = 9;
}

// ---- the pass -----------------------------------------------------------------

namespace {

void write_header(void)
{
    out_printf("\tsubtitle\t\"Tarvell Brindle WEX8 C Compiler v%s build %s %s \"\n\n", version_string(),
               version_build_number(), optstring_make());
    out_printf("pagewidth 120\n");
    if (cur_chip->c_name && cur_chip->c_name[0]) {
        out_printf("\tprocessor\t%s\n", cur_chip->c_name);
        const char *dev = cur_chip->c_alias ? cur_chip->c_alias : cur_chip->c_name;
        // --cgen_inc takes precedence over the installed "proc" directory. If there is no
        // directory at all, the bare file name is written.
        const char *dir = cgen_inc_dir ? cgen_inc_dir : reg_mkpath(PATH_KIND_INCLUDE, "proc");
        const char *file = sc_printf("%s.cgen.inc", sc_toLower(dev));
        out_printf("include \"%s\"\n", dir ? sc_pathJoin(dir, file) : file);
    }
    target_prelude();
    // sfr_tab is null unless --sfrs was given, so the loop and vec_destroy below must cope with a
    // null vector.
    vector *names = sfr_tab ? hash_keys(sfr_tab) : nullptr;
    for (uint32_t i = 0; i < vec_size(names); i++) {
        const char *name = static_cast<const char *>(vec_get(names, i));
        // The first character of the name is dropped in the output: "_PORTB" at 0xF81 becomes
        // "PORTB equ 0xF81". Names of two characters or fewer and names ending in "bits" get no
        // line.
        if (std::strlen(name) > 2 && !sc_hasSuffixNoCase(name, "bits"))
            out_printf("%s equ 0x%llX\n", name + 1,
                       static_cast<unsigned long long>(*static_cast<uint64_t *>(hash_lookup(sfr_tab, name))));
    }
    vec_destroy(names);
    sdbHeader();
}

// The first call only queries the current action. If the parent process started this one with
// interrupts ignored, as a shell may do for a background job, that choice is kept.
void route_sigint(void)
{
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        return;
    struct sigaction sa {};
    sa.sa_handler = sigint_exit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int cg_main(int argc, char **argv)
{
    // Set before anything can report an error, so that an exit from inside the message code also
    // runs the debug shutdown.
    alert_set_exit_hook(db_at_exit);
    settings_reset();
    alert_set_error_limit(10);
    // Noted before args_startup, which is given the addresses of argc and argv and can replace
    // both.
    if (argc == 2 && argv[1][0] == '@')
        at_sign_arg = argv[1];
    args_startup(&argc, &argv, CG_PROGNAME);

    int first = options_parse(argc, argv);

    if (!chip_name)
        alert_text("F", "no chip specified, use -P<chip> option");
    cur_chip = chipinfo_get(chip_file, chip_name);
    // Must come before spacesDescribeDevice, which reads the same chip record.
    if (maxizim)
        chip_maximize(cur_chip);
#ifndef CG_ZIM18
    // Only the enhanced mid-range cores can address a software stack (FSR1
    // with moviw/movwi); elsewhere every function keeps its data on the
    // compiled stack.
    if ((data_stack_model & (STACK_HYBRID | STACK_REENTRANT)) && !chip_isEMidrange(cur_chip)) {
        alert_msg(1463);
        data_stack_model = STACK_COMPILED;
    }
#endif
    spacesDescribeDevice(cur_chip, memspec_spaces);
    bsr_bitsInit();
    popt_parseDebugger(popt_words);
    ptrflags_init();
    vec_destroy(popt_words);
    popt_words = nullptr;
    // Left until all options are read, because c90_mode is not final before then.
    if (!stdlib_chosen)
        reg_set_c_stdlib(c90_mode ? "c90" : "c99");
    testopts_apply();
    if (summary_mode)
        asm_comments = 0;
    // Passes the address of cur_line and not its value, so messages can show the line reached at
    // the time they are issued.
    alert_set_position(nullptr, &cur_line, nullptr, nullptr);

    int remaining = argc - first;
    // Without -A the first remaining argument is the input and the second, if present, is the
    // output. With -A the output is already settled and all that remain are inputs.
    if (remaining > 0 && !output_named) {
        if (!std::freopen(argv[first], "r", stdin))
            alert_msg(141, "input", argv[first]);
        if (remaining > 1 && !std::freopen(argv[first + 1], "w", stdout))
            alert_msg(378, "output", argv[first + 1]);
    }
    if (udf_page) {
        html_anchor("CGEN");
        html_cmdline_section(argv, argc, "Code generator");
    }
    settings_normalise();
    if (!summary_mode)
        write_header();
    symInit();
    route_sigint();
    // With -A the remaining names are handed over as a list. Otherwise the count is 0, as the
    // input file, if one was named, has been put on stdin above.
    lexReadInputs(output_named ? remaining : 0, output_named ? argv + first : nullptr);

    if (!alert_has_errors()) {
        wholeProgram();
        if (summary_mode)
            pfDump();
        else
            emit_finish();
    }
    if (udf_page)
        html_close();
    // Buffered output may fail to reach the disk only at this point, for example when it is full,
    // so the close is checked before the exit status is worked out.
    if (std::fclose(stdout) != 0)
        alert_msg(739);
    if (funcdat_file)
        std::fclose(funcdat_file);
    db_at_exit();
    return alert_has_errors() ? 1 : 0;
}
