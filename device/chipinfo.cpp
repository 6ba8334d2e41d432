// Chip-information reader and the device record.
#include "device/chipinfo.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "support/alert.h"
#include "support/hash.h"
#include "support/memory.h"
#include "support/registry.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Reads a chip-information text of default key lines followed by bracketed device sections and
// builds one chipinfo record from it. chipinfo_read drives the work: lines are split and entered
// into two key tables, c_defaults and c_section, then apply_tables rebuilds the family part from
// both and zim1x_chip_post checks the required keys and decodes the text ones. Lookups prefer the
// section's values over the defaults'. The current file, the current line and the family class are
// file-level state, so messages and isZIM/isZIM18 depend on the latest read. chip_maximize is a
// separate step for a finished record, widening its ranges to what its address bits can reach.
const chip_arch chip_archtab[11] = {
    {1, "ZIM12"},   {2, "ZIM12E"},  {4, "ZIM12IE"},  {8, "ZIM14"},    {16, "ZIM14E"}, {32, "ZIM14EX"},
    {128, "ZIM18"}, {256, "ZIM18X"}, {512, "ZIM18V"}, {768, "ZIM18XV"}, {-1, "ANY"},
};

// Longest line the files may hold; longer lines are reported, never split.
static const size_t CHIP_MAX_LINE = 3071;

namespace {

// The kind decides what apply_value does: numbers and ranges are stored in the family part as they
// are read, while text stays in the key tables until the post step looks it up.
enum key_kind { KEY_TEXT, KEY_NUMBER, KEY_RANGE };

struct key_row {
    const char *name;
    key_kind kind;
    // Used only for KEY_NUMBER and KEY_RANGE rows; the 0 in text rows has no meaning.
    int index;   // chip_number_key or chip_range_key
};

// ARCH has no row because defaults_line and section_line handle it before set_key is reached. Any
// other key without a row is reported and dropped.
const key_row key_table[] = {
    {"SFRFILE", KEY_TEXT, 0}, {"MODULE", KEY_TEXT, 0}, {"JARS", KEY_TEXT, 0}, {"MANUFACTURER", KEY_TEXT, 0},
    {"COMPILER", KEY_TEXT, 0}, {"DEBUGGER", KEY_TEXT, 0}, {"DEFAULTMEM", KEY_TEXT, 0},
    {"DEFAULTREG", KEY_TEXT, 0}, {"ARCHCLASS", KEY_TEXT, 0}, {"START", KEY_TEXT, 0}, {"LIB", KEY_TEXT, 0},
    {"PROGMEM", KEY_TEXT, 0}, {"MAKE", KEY_TEXT, 0}, {"ALIAS", KEY_TEXT, 0}, {"PROCID", KEY_TEXT, 0},
    {"ERRATA", KEY_TEXT, 0}, {"FAMILY", KEY_TEXT, 0}, {"FLASH_EW", KEY_TEXT, 0}, {"DVLIB", KEY_TEXT, 0},
    {"IVTBASE", KEY_TEXT, 0}, {"INTSTAT", KEY_TEXT, 0}, {"INTSRC", KEY_TEXT, 0}, {"IVTENABLE", KEY_TEXT, 0},
    {"SFR", KEY_TEXT, 0}, {"SFRFLD", KEY_TEXT, 0}, {"FLASHTYPE", KEY_TEXT, 0}, {"OSCHOW", KEY_TEXT, 0},
    {"EEPROMINT", KEY_TEXT, 0},
    {"RAMSIZE", KEY_NUMBER, CHIP_N_RAMSIZE}, {"ROMSIZE", KEY_NUMBER, CHIP_N_ROMSIZE},
    {"BANKS", KEY_NUMBER, CHIP_N_BANKS}, {"DATABANK", KEY_NUMBER, CHIP_N_DATABANK},
    {"SPAREBIT", KEY_NUMBER, CHIP_N_SPAREBIT}, {"OSCCAL", KEY_NUMBER, CHIP_N_OSCCAL},
    {"OSCCON", KEY_NUMBER, CHIP_N_OSCCON}, {"FLASH_READ", KEY_NUMBER, CHIP_N_FLASH_READ},
    {"FLASH_WRITE", KEY_NUMBER, CHIP_N_FLASH_WRITE}, {"FLASH_ERASE", KEY_NUMBER, CHIP_N_FLASH_ERASE},
    {"STACKDEPTH", KEY_NUMBER, CHIP_N_STACKDEPTH}, {"PCBITS", KEY_NUMBER, CHIP_N_PCBITS},
    {"EEADRBITS", KEY_NUMBER, CHIP_N_EEADRBITS}, {"PAGESIZE", KEY_NUMBER, CHIP_N_PAGESIZE},
    {"BANKSIZE", KEY_NUMBER, CHIP_N_BANKSIZE}, {"LINEARBASE", KEY_NUMBER, CHIP_N_LINEARBASE},
    {"BANKSELBITS", KEY_NUMBER, CHIP_N_BANKSELBITS}, {"BSRBITS", KEY_NUMBER, CHIP_N_BSRBITS},
    {"RAMBANK", KEY_RANGE, CHIP_R_RAMBANK}, {"COMMON", KEY_RANGE, CHIP_R_COMMON},
    {"GLX1RAM", KEY_RANGE, CHIP_R_GLX1RAM}, {"GLX1ROM", KEY_RANGE, CHIP_R_GLX1ROM},
    {"GLX2RAM", KEY_RANGE, CHIP_R_GLX2RAM}, {"GLX2ROM", KEY_RANGE, CHIP_R_GLX2ROM},
    {"GLX3RAM", KEY_RANGE, CHIP_R_GLX3RAM}, {"GLX3ROM", KEY_RANGE, CHIP_R_GLX3ROM},
    {"DORVEXROM", KEY_RANGE, CHIP_R_DORVEXROM}, {"DORVEXRAM", KEY_RANGE, CHIP_R_DORVEXRAM},
    {"FLASHDATA", KEY_RANGE, CHIP_R_FLASHDATA}, {"VOLSFRS", KEY_RANGE, CHIP_R_VOLSFRS},
    {"EEPROM", KEY_RANGE, CHIP_R_EEPROM}, {"CONFIG", KEY_RANGE, CHIP_R_CONFIG},
    {"IDLOC", KEY_RANGE, CHIP_R_IDLOC}, {"GPRBANKS", KEY_RANGE, CHIP_R_GPRBANKS},
    {"SFRBANKS", KEY_RANGE, CHIP_R_SFRBANKS}, {"EXTMEM", KEY_RANGE, CHIP_R_EXTMEM},
    {"CFGMEM", KEY_RANGE, CHIP_R_CFGMEM}, {"USERIDMEM", KEY_RANGE, CHIP_R_USERIDMEM},
    {"DEVIDMEM", KEY_RANGE, CHIP_R_DEVIDMEM}, {"SFRCOMMON", KEY_RANGE, CHIP_R_SFRCOMMON},
};
static_assert(sizeof key_table / sizeof key_table[0] == 68, "the chip files know 68 keys");

// Where messages point: the file being read and its current line.
const char *cur_file = "";
// Keeps its last value after a read ends, so messages from later calls such as chip_maximize still
// print it.
int cur_line = 0;

// Keys already reported as unknown, by (interned key, line).
std::set<std::pair<const char *, int>> &warned_keys()
{
    // The pairs compare the key by pointer, which works only because set_key interns it first.
    static std::set<std::pair<const char *, int>> s;
    return s;
}

// Family class: 0 undecided, 1 baseline/mid-range, 2 high-end.
int chip_class = 0;

// Linear search without regard to case, in step with the case-blind hash of the key tables. Null
// means an unknown key.
const key_row *find_key(const char *key)
{
    for (const key_row &row : key_table)
        if (strcasecmp(row.name, key) == 0)
            return &row;
    return nullptr;
}

// Callers rely on this not returning: they go on to use values that a failed check would leave
// unset or null. The arguments after the number must fit that message's format.
[[noreturn]] void chip_fatal(unsigned number, ...)
{
    va_list ap;
    va_start(ap, number);
    alert_vmsg(number, ap);
    va_end(ap);
    alert_exit(1);
}

// The copy belongs to the caller and is released with free, unlike the interned strings that the
// record also holds.
char *dup_text(const char *text)
{
    size_t n = strlen(text);
    char *copy = static_cast<char *>(mem_alloc(n + 1));
    memcpy(copy, text, n + 1);
    return copy;
}

bool is_sep(char c, const char *seps)
{
    // strchr also finds the terminating zero of seps, so without the first test the end of the
    // text would count as a separator and the skipping loops would run past it.
    return c != '\0' && strchr(seps, c) != nullptr;
}

// A hexadecimal token: optional 0x, then digits only, at most 32 bits.
bool parse_hex_token(const char *text, size_t len, uint32_t *out)
{
    // The prefix is removed before the length test, so a bare "0x" is refused like an empty token.
    if (len >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        len -= 2;
    }
    if (len == 0)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++) {
        int c = (unsigned char)text[i];
        if (!isxdigit(c))
            return false;
        v = v * 16 + (isdigit(c) ? c - '0' : tolower(c) - 'a' + 10);
        // Tested after each digit, so v cannot wrap however long the token is; leading zeros do no
        // harm. On failure *out is left untouched.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    *out = (uint32_t)v;
    return true;
}

// The decimal twin of parse_hex_token: digits only, no sign, no blanks, at most 32 bits, and *out
// is written only on success.
bool parse_dec_token(const char *text, size_t len, uint32_t *out)
{
    if (len == 0)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++) {
        if (!isdigit((unsigned char)text[i]))
            return false;
        v = v * 10 + (text[i] - '0');
        if (v > 0xFFFFFFFFu)
            return false;
    }
    *out = (uint32_t)v;
    return true;
}

// Comma-separated numbers, 'x' hexadecimal and 'u' decimal by position;
// returns how many read before the first that does not.
int parse_number_list(const char *text, const char *kinds, uint32_t *out)
{
    // With kinds "xuu", the text "F9F,3,4" gives 0xF9F, 3, 4 and returns 3, while "F9F,3" returns
    // 2. Numbers beyond the length of kinds are not looked at.
    int n = 0;
    const char *p = text;
    for (; kinds[n]; n++) {
        const char *end = strchr(p, ',');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        bool ok = kinds[n] == 'x' ? parse_hex_token(p, len, &out[n]) : parse_dec_token(p, len, &out[n]);
        if (!ok)
            break;
        if (!end) {
            // The last number has no comma after it, so it is counted here before leaving; the
            // loop's own increment is skipped by the break.
            n++;
            break;
        }
        p = end + 1;
    }
    return n;
}

// Range pairs: "-", ",", "=", blank, tab and newline all separate numbers.
const char *const RANGE_SEPS = "-,= \t\n\r";

// -1 bad pair, 0 nothing left (cursor becomes null), 1 a pair.
int parse_pair(const char **cursor, uint32_t *lo, uint32_t *hi)
{
    // "20-7F,A0-EF" takes two calls: the first gives 0x20 and 0x7F and leaves the cursor at
    // "A0-EF", the second gives 0xA0 and 0xEF and makes the cursor null. As the separators are
    // interchangeable, "20,7F" reads as the same pair as "20-7F".
    const char *p = *cursor;
    if (!p)
        return 0;
    uint32_t v[2];
    for (int i = 0; i < 2; i++) {
        while (is_sep(*p, RANGE_SEPS))
            p++;
        if (*p == '\0') {
            // Running out before the first number is a normal end of the list; running out before
            // the second means half a pair, which is an error.
            if (i == 0) {
                *cursor = nullptr;
                return 0;
            }
            return -1;
        }
        const char *start = p;
        while (*p && !is_sep(*p, RANGE_SEPS))
            p++;
        if (!parse_hex_token(start, (size_t)(p - start), &v[i]))
            return -1;
    }
    // Bounds are inclusive, so equal ones describe a single address; a reversed pair is refused.
    if (v[0] > v[1])
        return -1;
    *lo = v[0];
    *hi = v[1];
    // Trailing separators are consumed here so that the cursor becomes null right after the last
    // pair.
    while (is_sep(*p, RANGE_SEPS))
        p++;
    *cursor = *p ? p : nullptr;
    return 1;
}

// Must fold case because hash_stricmp compares without case: two spellings of a key have to land
// in the same bucket to be found as one.
uint32_t key_hash(const void *key)
{
    uint32_t h = 0;
    for (const char *p = static_cast<const char *>(key); *p; p++)
        h = h * 16 + (uint32_t)tolower((unsigned char)*p);
    return h;
}

hash_table *new_key_table()
{
    return HASH_CREATE(13, key_hash, hash_stricmp);
}

// Frees one entry's strings, its value vector and its key. The table still points at them
// afterwards, so this may be used only when the entries are dropped next.
int free_key_entry(void *, void *key, void *value)
{
    vector *values = static_cast<vector *>(value);
    for (uint32_t i = 0; i < vec_size(values); i++)
        free(vec_get(values, i));
    vec_destroy(values);
    free(key);
    return 0;
}

void empty_key_table(hash_table *table)
{
    // The order matters: the entries are needed to reach the strings, and hash_clear then removes
    // the pointers that have just become stale. The table itself stays usable for the next
    // section.
    hash_foreach(table, nullptr, free_key_entry);
    hash_clear(table);
}

// For vectors whose elements are memrange blocks from chip_add_range; the elements are freed
// before the vector that leads to them.
void free_range_vector(vector *v)
{
    for (uint32_t i = 0; i < vec_size(v); i++)
        free(vec_get(v, i));
    vec_destroy(v);
}

// Empties the family part, freeing what it owns. The SFR table may be shared
// with an alias record that stays loaded, so it is only dropped.
void clear_family(chipinfo *ci)
{
    zim1x_chip &z = ci->c_chip.zim1x;
    // A slot that no key has filled is still null here, since the memset below is what initializes
    // a cleared family part.
    for (vector *v : {z.glx2ram, z.glx2rom, z.dorvexram, z.dorvexrom, z.gprbanks, z.sfrbanks, z.rambank, z.commonram})
        free_range_vector(v);
    range_free(z.volsfrs);
    if (z.intsrc) {
        vec_destroy(z.intsrc->sources);
        free(z.intsrc);
    }
    free(z.ivtbase);
    free(z.intstat);
    free(z.ivtenable);
    // Nulls every pointer just freed, which makes a second call harmless, and zeroes the numbers,
    // which later code reads as "not given". Interned strings such as procid are simply forgotten.
    memset(&z, 0, sizeof z);
}

// A range of 0-0 stands for "not given", so a range covering only address 0 cannot be told from an
// absent one.
bool range_set(const memrange &r)
{
    return r.lo != 0 || r.hi != 0;
}

// Two to the power n, for example 11 gives 0x800. From 32 on the result would not fit, so the
// largest 32-bit value is returned instead.
uint32_t pow2_clamped(uint64_t n)
{
    return n >= 32 ? 0xFFFFFFFFu : (uint32_t)(1ull << n);
}

}  // namespace

const char *chipinfo_current_file(void)
{
    return cur_file;
}

int chipinfo_current_line(void)
{
    return cur_line;
}

// ---------------------------------------------------------------- family class

static int class_of(const chipinfo *ci)
{
    // The class is decided once, by the first record with a usable architecture, and then answers
    // for all records until chip_class_reset. A caller that moves on to a device of the other
    // family has to reset it first.
    if (chip_class)
        return chip_class;
    if (!ci || !ci->c_arch)
        return 0;
    uint32_t bits = (uint32_t)ci->c_arch->bits;
    // The ANY row has bits -1, which becomes 0xFFFFFFFF and fits neither interval, so it leaves
    // the class undecided and the next call tries again.
    if (bits >= 1 && bits <= 64)
        chip_class = 1;
    else if (bits >= 128 && bits <= 1024)
        chip_class = 2;
    return chip_class;
}

int isZIM(const chipinfo *record)
{
    return class_of(record) == 1;
}

int isZIM18(const chipinfo *record)
{
    return class_of(record) == 2;
}

// Makes the next isZIM or isZIM18 call decide the class afresh from the record it is given.
void chip_class_reset(void)
{
    chip_class = 0;
}

// ---------------------------------------------------------------- small helpers

const char *chipinfo_skip_0x(const char *text)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return text + 2;
    return text;
}

// Wants the exact bits of one table row, not a mask: 768 gives "ZIM18XV", although it is 256 and
// 512 combined, and a combination without a row gives null.
const char *chipinfo_arch_name(int32_t bits)
{
    for (const chip_arch &row : chip_archtab)
        if (row.bits == bits)
            return row.name;
    return nullptr;
}

int chipinfo_is_test(const chipinfo *record)
{
    return record->c_make && strcasecmp(record->c_make, "test") == 0;
}

int chipinfo_isArch(const chipinfo *record, uint32_t mask)
{
    // An ANY record has all bits set and so matches every nonzero mask. A null record, or one
    // without an architecture, matches none.
    return record && record->c_arch && ((uint32_t)record->c_arch->bits & mask) != 0;
}

int chipinfo_parse_hex(const char *text, unsigned long *out)
{
    // The number ends at "=", a blank or a line end, and what follows is ignored. A comma is not
    // such an end, so "10,20" fails as a whole.
    const char *end = text;
    while (*end && !is_sep(*end, "= \t\n\r"))
        end++;
    uint32_t v;
    if (!parse_hex_token(text, (size_t)(end - text), &v))
        return 0;
    *out = v;
    return 1;
}

int chipinfo_parse_range(const char **cursor, uint32_t *lo, uint32_t *hi)
{
    // Nonzero also covers a list with nothing left, in which case lo and hi are not written; only
    // a malformed or reversed pair gives 0.
    return parse_pair(cursor, lo, hi) >= 0;
}

int chipinfo_parse_range_list(const char *text, void *context, chipinfo_range_fn add, chipinfo_range_fn remove)
{
    const char *p = text;
    // The sign carries over to later ranges until another one appears: "-100-1FF,200-2FF,+180-18F"
    // removes the first two ranges and adds the third.
    bool adding = true;
    for (;;) {
        if (*p == '+' || *p == '-') {
            adding = *p == '+';
            p++;
        }
        uint32_t v[2];
        for (int i = 0; i < 2; i++) {
            if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
                p += 2;
            const char *start = p;
            while (isxdigit((unsigned char)*p))
                p++;
            // An empty digit run fails here, which catches a missing number, a doubled comma and a
            // trailing comma.
            if (!parse_hex_token(start, (size_t)(p - start), &v[i]))
                return 0;
            if (i == 0) {
                if (*p != '-')
                    return 0;
                p++;
            }
        }
        // Ranges are handed on as they are read, so when a later one is malformed the callbacks
        // have already run for those before it.
        if (v[0] > v[1])
            return 0;
        (adding ? add : remove)(context, v[0], v[1]);
        if (*p != ',')
            return *p == '\0';
        p++;
    }
}

// ---------------------------------------------------------------- key tables

vector *chipinfo_get_default_values(const chipinfo *record, const char *key)
{
    return static_cast<vector *>(hash_lookup(record->c_defaults, key));
}

vector *chipinfo_get_values(const chipinfo *record, const char *key)
{
    // The test is for the key, not for values: a key that the section gives without a value hides
    // the defaults' values instead of falling back to them.
    if (hash_haskey(record->c_section, key))
        return static_cast<vector *>(hash_lookup(record->c_section, key));
    return chipinfo_get_default_values(record, key);
}

const char *chipinfo_get_value(const chipinfo *record, const char *key)
{
    // Null can mean that the key is absent or that it has no value. Callers that must tell these
    // apart use chipinfo_get_values. The text stays owned by the key table.
    vector *values = chipinfo_get_values(record, key);
    return vec_size(values) ? static_cast<const char *>(vec_get(values, 0)) : nullptr;
}

static void enter_key(hash_table *table, const char *key, const char *value)
{
    // Repeated keys gather their values in file order under the spelling first seen. A key without
    // a value still gets an entry, with an empty vector, so that presence checks find it.
    vector *values = static_cast<vector *>(hash_lookup(table, key));
    if (!values) {
        values = VEC_CREATE();
        HASH_INSERT(table, dup_text(key), values);
    }
    if (value)
        vec_append(values, dup_text(value));
}

// Stores a number or range value into the record (the storing steps).
static void apply_value(chipinfo *ci, const key_row *row, const char *value)
{
    if (row->kind == KEY_NUMBER) {
        unsigned long v;
        // The class must be known before the value is stored, so in the file ARCH has to come
        // before the first number or range key.
        if (!chipinfo_parse_hex(value, &v))
            chip_fatal(1021, row->name, cur_file, cur_line);
        chip_set_value(ci, row->index, (uint32_t)v);
    } else if (row->kind == KEY_RANGE) {
        const char *cursor = value;
        uint32_t lo, hi;
        int r;
        // One value may hold several pairs joined by commas, and each is stored separately. A bad
        // pair is fatal even when good ones came before it.
        while ((r = parse_pair(&cursor, &lo, &hi)) > 0)
            chip_set_range(ci, row->index, lo, hi);
        if (r < 0)
            chip_fatal(1022, row->name, cur_file, cur_line);
    }
}

// Checks a key line and enters it into a key table.
static void set_key(chipinfo *ci, hash_table *table, const char *key, const char *value)
{
    const char *ikey = sc_intern(key);
    std::pair<const char *, int> mark(ikey, cur_line);
    if (warned_keys().count(mark))
        return;
    const key_row *row = find_key(key);
    if (!row) {
        warned_keys().insert(mark);
        alert_msg_nls(1020, key, cur_file, cur_line);
        return;
    }
    // Storing at this point lets a malformed value be reported with its own line number. The
    // stored result is provisional: apply_tables clears the family part and stores everything
    // again from the tables.
    if (value)
        apply_value(ci, row, value);
    enter_key(table, key, value);
}

// Carries the record through hash_foreach and tells which of the two tables is being walked.
struct apply_ctx {
    chipinfo *ci;
    bool defaults;
};

static int apply_table_entry(void *arg, void *key, void *value)
{
    apply_ctx *ctx = static_cast<apply_ctx *>(arg);
    // A defaults' key that the section gives too is replaced, as lookups see it.
    if (ctx->defaults && hash_haskey(ctx->ci->c_section, key))
        return 0;
    const key_row *row = find_key(static_cast<const char *>(key));
    vector *values = static_cast<vector *>(value);
    if (row)
        for (uint32_t i = 0; i < vec_size(values); i++)
            apply_value(ctx->ci, row, static_cast<const char *>(vec_get(values, i)));
    return 0;
}

// Stores the numbers and ranges of both key tables into a cleared family
// part, so that the record holds what the lookup rule gives: the defaults'
// values reach it unless the section gives the key itself.
static void apply_tables(chipinfo *ci)
{
    // Starting from empty keeps ranges stored during reading from being entered twice, which would
    // double the bank lists and trip the "Too many" errors for single ranges.
    clear_family(ci);
    apply_ctx d{ci, true}, sec{ci, false};
    hash_foreach(ci->c_defaults, &d, apply_table_entry);
    hash_foreach(ci->c_section, &sec, apply_table_entry);
}

// ---------------------------------------------------------------- messages and checks

void chipinfo_error(const chipinfo *record, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const char *text = sc_vprintf(fmt, ap);
    va_end(ap);
    // The record may still be unnamed, since defaults are read before any section header; the
    // message then goes out without a chip name.
    if (record && record->c_name)
        text = sc_printf("%s for chip %s", text, record->c_name);
    chip_fatal(919, text, cur_file, cur_line);
}

void chipinfo_check_keys(const chipinfo *record, int required, int expected, const char *key, ...)
{
    // The keys form one group of alternatives, ended by a null argument, and are reported together
    // as "A/B". Forgetting the null would make va_arg read past the arguments.
    std::string names;
    unsigned present = 0, total = 0;
    va_list ap;
    va_start(ap, key);
    for (const char *k = key; k; k = va_arg(ap, const char *)) {
        if (!names.empty())
            names += "/";
        names += k;
        // Presence counts either table, but the values counted are those a lookup would return, so
        // a section's single value is not added to the defaults' one.
        if (hash_haskey(record->c_section, k) || hash_haskey(record->c_defaults, k)) {
            present++;
            total += vec_size(chipinfo_get_values(record, k));
        }
    }
    va_end(ap);
    const char *text = sc_intern(names.c_str());
    if (required && present == 0)
        chip_fatal(1015, text, cur_file, cur_line);
    // With expected -1 only presence matters. An absent optional group also passes, whatever count
    // is expected.
    if (expected == -1 || present == 0 || total == (unsigned)expected)
        return;
    // From here on the count is known to be wrong, and the order of the tests picks the most
    // specific message: no value, an unwanted value, two instead of one, then the general
    // mismatch.
    if (total == 0)
        chip_fatal(1016, expected == 1 ? "" : "s", text, cur_file, cur_line);
    if (expected == 0)
        chip_fatal(1017, total == 1 ? "" : "s", text, cur_file, cur_line);
    if (expected == 1 && total == 2)
        chip_fatal(1019, text, cur_file, cur_line);
    chip_fatal(1018, text, total == 1 ? "" : "s", total, (unsigned)expected, cur_file, cur_line);
}

// ---------------------------------------------------------------- paths

int chip_name_is_safe(const char *device)
{
    // Letters, digits, "_" and "-" only, so neither a dot nor a path separator can enter the file
    // names built from the device name.
    for (const char *p = device; *p; p++)
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '-')
            return 0;
    return 1;
}

static bool is_file(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

const char *chip_INI_path(const char *device)
{
    if (!device || !chip_name_is_safe(device))
        return nullptr;
    // File names are looked up in lower case, so the spelling of the device given by the caller
    // does not matter.
    const char *lc = sc_toLower(device);
    const char *own = sc_printf("%s.ini", lc);
    // The "ini" subdirectory wins over the data directory itself, and a file of the device's own
    // wins over the family files tried below.
    for (const char *name : {sc_printf("ini/%s", own), own}) {
        const char *path = reg_mkpath(PATH_KIND_DAT, name);
        if (is_file(path))
            return path;
    }
    // The prefix is optional: "ZIM18AB" and "18AB" both leave "18AB", which selects zimc-18.ini;
    // any other start selects zimc.ini.
    const char *rest = strncasecmp(device, "zim", 3) == 0 ? device + 3 : device;
    const char *family = strncmp(rest, "18", 2) == 0 ? "zimc-18.ini" : "zimc.ini";
    const char *path = reg_mkpath(PATH_KIND_DAT, family);
    return is_file(path) ? path : nullptr;
}

static const char *alias_path(const chipinfo *record)
{
    const char *path = chip_INI_path(record->c_alias);
    // A name with other characters was refused by the first search and must not be used for the
    // second one either, so null is returned as it is.
    if (path || !chip_name_is_safe(record->c_alias))
        return path;
    // Last resort: a file named after the alias in the directory of the file this record was read
    // from.
    const char *near = sc_pathJoin(sc_dirName(record->c_file), sc_printf("%s.ini", sc_toLower(record->c_alias)));
    return is_file(near) ? near : nullptr;
}

const char *chip_alias_INI_path(const chipinfo *record)
{
    if (!record->c_alias) {
        if (debug_word)
            TRACEF("%s has no alias", record->c_name ? record->c_name : "");
        return nullptr;
    }
    const char *path = alias_path(record);
    if (debug_word)
        TRACEF(path ? "%s" : "cannot find %s", path ? path : record->c_alias);
    return path;
}

// ---------------------------------------------------------------- reading

namespace {

// Owns the getline buffer but not the FILE, which chipinfo_read opens and closes itself.
struct reader {
    FILE *f;
    char *buf = nullptr;
    size_t cap = 0;
    std::string line;   // the current line, without its line end

    // Reads the next line; false at the end of the file.
    bool next()
    {
        ssize_t n = getline(&buf, &cap, f);
        if (n < 0)
            return false;
        // The line feed goes first and then a carriage return before it, so files with either kind
        // of line end give the same text.
        if (n > 0 && buf[n - 1] == '\n')
            n--;
        if (n > 0 && buf[n - 1] == '\r')
            n--;
        line.assign(buf, (size_t)n);
        // Counted before the length check, so the message names the line that is too long.
        cur_line++;
        if (line.size() > CHIP_MAX_LINE)
            chip_fatal(1024, cur_file, cur_line);
        return true;
    }
    ~reader()
    {
        free(buf);
    }
};

const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// Expects leading blanks to be skipped already. A "#" further along a line does not start a
// comment.
bool is_comment(const char *p)
{
    return *p == '\0' || *p == '#';
}

// Section name of a header line ("[" already seen at p), or empty for none.
std::string header_name(const char *p)
{
    p++;
    const char *end = p;
    while (*end && *end != ']' && *end != '[')
        end++;
    // A header without a closing bracket gives an empty name, as "[]" does; chipinfo_read treats
    // both as a fatal format error.
    if (*end == '\0')
        return std::string();
    return std::string(p, (size_t)(end - p));
}

// One object per part, so a section's ARCH may replace the defaults' one silently while a second
// ARCH within the same part is reported.
struct part_state {
    bool arch_seen = false;
};

void arch_step(chipinfo *ci, part_state &part, const char *value)
{
    // Only a message: reading goes on and the later ARCH takes effect.
    if (part.arch_seen)
        alert_msg(816, cur_file, cur_line);
    if (!value)
        chip_fatal(1024, cur_file, cur_line);
    const chip_arch *row = nullptr;
    for (const chip_arch &a : chip_archtab)
        if (strcasecmp(a.name, value) == 0)
            row = &a;
    if (!row)
        chip_fatal(1025, cur_file, cur_line);
    ci->c_arch = row;
    part.arch_seen = true;
}

// Splits a key line into key and value. The defaults' key also ends at ":".
void split_key_line(const char *p, bool defaults, std::string &key, std::string &value, bool &has_value)
{
    // "A:B=C" shows the difference: among the defaults it is key "A" with value "B", in a section
    // it is key "A:B" with value "C".
    const char *key_end_seps = defaults ? "=: \t" : "= \t";
    const char *end = p;
    while (*end && !is_sep(*end, key_end_seps))
        end++;
    key.assign(p, (size_t)(end - p));
    const char *v = end;
    while (is_sep(*v, ":= \t"))
        v++;
    // The value ends at the first blank, ":" or "=", and the rest of the line is dropped. Lists
    // inside one value therefore use commas.
    const char *vend = v;
    while (*vend && !is_sep(*vend, ":= \t"))
        vend++;
    value.assign(v, (size_t)(vend - v));
    has_value = vend > v;
}

void defaults_line(chipinfo *ci, part_state &part, const chip_arch *&defaults_arch, const char *p)
{
    std::string key, value;
    bool has_value;
    split_key_line(p, true, key, value, has_value);
    if (key.empty())
        return;
    if (strcasecmp(key.c_str(), "ARCH") == 0) {
        arch_step(ci, part, has_value ? value.c_str() : nullptr);
        // Remembered apart from the record because each section starts from it again, even after
        // an earlier section has set its own ARCH.
        defaults_arch = ci->c_arch;
        return;
    }
    set_key(ci, ci->c_defaults, key.c_str(), has_value ? value.c_str() : nullptr);
}

void section_line(chipinfo *ci, part_state &part, const char *p)
{
    std::string key, value;
    bool has_value;
    split_key_line(p, false, key, value, has_value);
    if (key.empty())
        return;
    const char *v = has_value ? value.c_str() : nullptr;
    if (strcasecmp(key.c_str(), "ARCH") == 0) {
        arch_step(ci, part, v);
        return;
    }
    if (strcasecmp(key.c_str(), "ALIAS") == 0) {
        // The alias lives only in c_alias and is not entered into c_section. A repeated ALIAS
        // replaces the earlier one, and one without a value removes it.
        free(ci->c_alias);
        ci->c_alias = v ? dup_text(v) : nullptr;
        return;
    }
    if (strcasecmp(key.c_str(), "MAKE") == 0) {
        // Unlike ALIAS, MAKE is kept in the field and also falls through to set_key, so key
        // lookups find it too.
        free(ci->c_make);
        ci->c_make = v ? dup_text(v) : nullptr;
    }
    set_key(ci, ci->c_section, key.c_str(), v);
}

// Reads the accepted section's lines; true when it ended at another header
// (left in r.line), false at the end of the file.
bool read_section(chipinfo *ci, reader &r, part_state &part)
{
    // The header that ends the section is left in r.line, because the caller needs it to go on
    // with the next section and the line cannot be read twice.
    while (r.next()) {
        const char *p = skip_blanks(r.line.c_str());
        if (*p == '[')
            return true;
        if (!is_comment(p))
            section_line(ci, part, p);
    }
    return false;
}

void start_section(chipinfo *ci, const std::string &name, const chip_arch *defaults_arch)
{
    // Drops what the defaults or the section before left in the family part, so that a single
    // range in this section does not clash with an older one. The defaults' values come back in
    // apply_tables.
    clear_family(ci);
    ci->c_arch = defaults_arch;
    free(ci->c_name);
    ci->c_name = dup_text(name.c_str());
    free(ci->c_alias);
    ci->c_alias = nullptr;
    free(ci->c_make);
    ci->c_make = nullptr;
}

}  // namespace

chipinfo *chipinfo_read(const char *path, const char *device, void *context, chipinfo_callback callback)
{
    // With neither a device nor a callback there is nothing to select. An empty device is
    // different: it accepts the first section.
    if (!device && !callback)
        return nullptr;
    if (!device)
        device = "";
    cur_file = path ? sc_intern(path) : "";
    cur_line = 0;
    if (!path)
        chip_fatal(2043);
    FILE *f = fopen(path, "r");
    if (!f)
        chip_fatal(141, "chip info", path);
    reader r;
    r.f = f;

    // c_arch, the names and the family part are read or freed before anything sets them, so this
    // relies on mem_alloc handing out zeroed memory.
    chipinfo *ci = static_cast<chipinfo *>(mem_alloc(sizeof(chipinfo)));
    ci->c_file = cur_file;
    ci->c_defaults = new_key_table();
    ci->c_section = new_key_table();

    // An empty file is fatal. The line read here is the first one the loop below handles, which is
    // why that loop tests its condition at the end.
    if (!r.next())
        chip_fatal(920);

    part_state defaults_part;
    const chip_arch *defaults_arch = nullptr;
    bool at_header = false;
    do {
        const char *p = skip_blanks(r.line.c_str());
        if (*p == '[') {
            at_header = true;
            break;
        }
        if (!is_comment(p))
            defaults_line(ci, defaults_part, defaults_arch, p);
    } while (r.next());

    size_t dev_len = strlen(device);
    std::string fallback_name;
    long fallback_pos = -1;
    int fallback_line = 0;
    chipinfo *result = nullptr;
    bool done = false;

    while (at_header && !done) {
        std::string name = header_name(skip_blanks(r.line.c_str()));
        if (name.empty())
            chip_fatal(1024, cur_file, cur_line);
        clear_family(ci);
        // A callback accepts every section; otherwise the name must match in full, without regard
        // to case.
        bool accept = callback || dev_len == 0 || strcasecmp(device, name.c_str()) == 0;
        // A device given without its prefix may match the end of a name: "12AB" fits "ZIM12AB",
        // with 4 characters compared from offset 3. It is only noted, since a full match further
        // on takes precedence.
        if (!accept && dev_len < name.size() && strcasecmp(device, name.c_str() + name.size() - dev_len) == 0) {
            if (fallback_pos >= 0) {
                // Setting done keeps the fallback below from running, so the search ends with no
                // record.
                done = true;   // two suffix matches: the name is ambiguous
                break;
            }
            fallback_name = name;
            // The position just after the header line, so that a later seek resumes at the
            // section's first key line. The line number is saved with it to keep messages right.
            fallback_pos = ftell(f);
            fallback_line = cur_line;
        }
        if (!accept) {
            // Stays false when the file ends before another header, which ends the outer loop.
            at_header = false;
            while (r.next()) {
                const char *p = skip_blanks(r.line.c_str());
                if (*p == '[') {
                    at_header = true;
                    break;
                }
            }
            continue;
        }
        start_section(ci, name, defaults_arch);
        part_state section_part;
        at_header = read_section(ci, r, section_part);
        // Neither the defaults nor the section gave an ARCH, so the family part could not be
        // interpreted.
        if (!ci->c_arch)
            chip_fatal(1026, cur_file, cur_line);
        // The tables go first because the post step tests stored values, such as the EEPROM bounds
        // and the stack depth.
        apply_tables(ci);
        zim1x_chip_post(ci);
        if (!callback) {
            result = ci;
            done = true;
            break;
        }
        // The same record is refilled for each section, so a callback must copy what it wants to
        // keep. A nonzero result stops the walk.
        if (callback(context, ci)) {
            done = true;
            break;
        }
        // Without this the next section would inherit this one's keys. The defaults' table stays
        // as it is.
        empty_key_table(ci->c_section);
    }

    if (!done && !callback && fallback_pos >= 0) {
        // Reached when no full match was found and exactly one name ended in the device text. The
        // seek also clears the end-of-file state, so reading can continue.
        if (fseek(f, fallback_pos, SEEK_SET) != 0)
            chip_fatal(141, "chip info", path);
        cur_line = fallback_line;
        start_section(ci, fallback_name, defaults_arch);
        part_state section_part;
        read_section(ci, r, section_part);
        if (!ci->c_arch)
            chip_fatal(1026, cur_file, cur_line);
        apply_tables(ci);
        zim1x_chip_post(ci);
        result = ci;
    }
    fclose(f);
    // True for every read with a callback as well as for a device not found; only a returned
    // record passes to the caller, who releases it with chipinfo_free.
    if (!result)
        chipinfo_free(ci);
    return result;
}

chipinfo *chipinfo_open(const char *path, const char *device)
{
    // When no file is found the path stays null, which chipinfo_read makes fatal for a given
    // device. A device missing from an existing file gives null instead.
    if (!path)
        path = chip_INI_path(device);
    return chipinfo_read(path, device, nullptr, nullptr);
}

chipinfo *chipinfo_get(const char *path, const char *device)
{
    if (!path)
        path = chip_INI_path(device);
    chipinfo *ci = chipinfo_read(path, device, nullptr, nullptr);
    // The difference from chipinfo_open: a device without a section ends the program, so callers
    // get a record without having to test for null.
    if (!ci)
        chip_fatal(922, device ? device : "", path ? path : "");
    return ci;
}

chipinfo *chipinfo_foreach(const char *path, void *context, chipinfo_callback callback)
{
    // The empty device matters only when the callback is null: the first section is then read and
    // its record returned. With a callback the result is null.
    return chipinfo_read(path, "", context, callback);
}

void chipinfo_free(chipinfo *record)
{
    if (!record)
        return;
    // Has to come while the record still exists, since it is identified by its address.
    chip_queries_forget(record);
    clear_family(record);
    empty_key_table(record->c_defaults);
    empty_key_table(record->c_section);
    hash_destroy(record->c_defaults);
    hash_destroy(record->c_section);
    // c_file is not freed because it is an interned string, as are procid, errata and family.
    free(record->c_name);
    free(record->c_alias);
    free(record->c_make);
    free(record);
}

// ---------------------------------------------------------------- device record

void chip_add_range(vector *list, uint32_t lo, uint32_t hi)
{
    // Each range is a block of its own, owned by the list and later released by free_range_vector.
    memrange *n = static_cast<memrange *>(mem_alloc(sizeof(memrange)));
    n->lo = lo;
    n->hi = hi;
    vec_append(list, n);
}

void chip_add_range_vec(vector **slot, uint32_t lo, uint32_t hi)
{
    // A null slot means that no such range was given, so the vector is made with the first one.
    if (!*slot)
        *slot = VEC_CREATE();
    chip_add_range(*slot, lo, hi);
}

void chip_set_value(chipinfo *record, int key, uint32_t value)
{
    zim1x_chip &z = record->c_chip.zim1x;
    if (isZIM(record)) {
        switch (key) {
        case CHIP_N_ROMSIZE: z.romsize = value; break;
        case CHIP_N_BANKS: z.banks = (uint8_t)value; break;
        case CHIP_N_DATABANK: z.databank = value; break;
        case CHIP_N_SPAREBIT: z.sparebit = (uint8_t)value; break;
        case CHIP_N_OSCCAL: z.osccal = value; break;
        case CHIP_N_OSCCON: z.osccon = value; break;
        case CHIP_N_FLASH_READ: z.flash_read = value; break;
        // A device that gives only FLASH_WRITE erases in the same unit. A nonzero FLASH_ERASE wins
        // in either order: coming later it overwrites this value, coming earlier it is not zero
        // and is kept. That matters because apply_tables stores in hash order.
        case CHIP_N_FLASH_WRITE:
            z.flash_write = value;
            if (z.flash_erase == 0)
                z.flash_erase = value;
            break;
        case CHIP_N_FLASH_ERASE: z.flash_erase = value; break;
        case CHIP_N_STACKDEPTH: z.stackdepth = value; break;
        case CHIP_N_PAGESIZE: z.pagesize = value; break;
        case CHIP_N_BANKSIZE: z.banksize = value; break;
        case CHIP_N_LINEARBASE: z.linearbase = value; break;
        case CHIP_N_PCBITS: z.pcbits = value; break;
        case CHIP_N_EEADRBITS: z.eeadrbits = value; break;
        case CHIP_N_BANKSELBITS: z.bankselbits = value; break;
        // Number keys that do not belong to the family are ignored without a message, whereas
        // chip_set_range treats a foreign range key as an inconsistency.
        default: break;   // RAMSIZE and BSRBITS belong to the high-end family
        }
    } else if (isZIM18(record)) {
        switch (key) {
        case CHIP_N_RAMSIZE: z.ramsize = value; break;
        // This family keeps the last address instead of the size: 0x8000 becomes 0x7FFF. Zero is
        // kept as zero, since subtracting would wrap to 0xFFFFFFFF.
        case CHIP_N_ROMSIZE: z.romend = value ? value - 1 : 0; break;
        case CHIP_N_STACKDEPTH: z.stackdepth = value; break;
        case CHIP_N_PCBITS: z.pcbits = value; break;
        case CHIP_N_EEADRBITS: z.eeadrbits = value; break;
        case CHIP_N_BSRBITS: z.bsrbits = value; break;
        default: break;
        }
    } else {
        CHIP_CONSISTENCY(0, "isZIM(ci) || isZIM18(ci)");
    }
}

// For ranges that exist once per device. With a message, a second range is an error; with null, it
// replaces the first.
static void set_single(const chipinfo *record, memrange &r, uint32_t lo, uint32_t hi, const char *too_many)
{
    if (too_many && range_set(r))
        chipinfo_error(record, "%s", too_many);
    r.lo = lo;
    r.hi = hi;
    r.next = nullptr;
}

void chip_set_range(chipinfo *record, int key, uint32_t lo, uint32_t hi)
{
    zim1x_chip &z = record->c_chip.zim1x;
    if (isZIM(record)) {
        // Both lists are made as soon as any range key arrives, so a record with RAMBANK but no
        // COMMON has an empty common list, not a null one.
        if (!z.rambank)
            z.rambank = VEC_CREATE();
        if (!z.commonram)
            z.commonram = VEC_CREATE();
        switch (key) {
        case CHIP_R_RAMBANK:
            chip_add_range(z.rambank, lo, hi);
            z.nrambanks = (uint8_t)vec_size(z.rambank);
            break;
        case CHIP_R_COMMON: chip_add_range(z.commonram, lo, hi); break;
        case CHIP_R_FLASHDATA: set_single(record, z.flashdata, lo, hi, nullptr); break;
        case CHIP_R_VOLSFRS: range_add_chunked(&z.volsfrs, lo, hi, 0, 1); break;
        case CHIP_R_EEPROM: set_single(record, z.eeprom, lo, hi, nullptr); break;
        case CHIP_R_CONFIG: set_single(record, z.config, lo, hi, "Too many CONFIG ranges defined"); break;
        case CHIP_R_IDLOC: set_single(record, z.idloc, lo, hi, "Too many IDLOC ranges defined"); break;
        case CHIP_R_GLX1RAM: case CHIP_R_GLX1ROM: case CHIP_R_GLX2RAM:
        case CHIP_R_GLX2ROM: case CHIP_R_GLX3RAM: case CHIP_R_GLX3ROM:
            // Accepted and dropped: these keys may appear for this family, but nothing of them is
            // stored in the record.
            break;
        default: CHIP_CONSISTENCY(0, "range key of the high-end family"); break;
        }
    } else if (isZIM18(record)) {
        switch (key) {
        case CHIP_R_COMMON: set_single(record, z.common, lo, hi, "Too many COMMON RAM ranges defined"); break;
        case CHIP_R_SFRCOMMON:
            set_single(record, z.sfrcommon, lo, hi, "Too many SFRCOMMON RAM ranges defined");
            break;
        case CHIP_R_GLX2RAM: chip_add_range_vec(&z.glx2ram, lo, hi); break;
        case CHIP_R_GLX2ROM: chip_add_range_vec(&z.glx2rom, lo, hi); break;
        case CHIP_R_DORVEXRAM: chip_add_range_vec(&z.dorvexram, lo, hi); break;
        case CHIP_R_DORVEXROM: chip_add_range_vec(&z.dorvexrom, lo, hi); break;
        case CHIP_R_VOLSFRS: range_add_chunked(&z.volsfrs, lo, hi, 0, 1); break;
        case CHIP_R_EEPROM: set_single(record, z.eeprom, lo, hi, nullptr); break;
        case CHIP_R_GPRBANKS:
            // Banks here have 256 addresses, so 100-1FF passes while 100-2FF spans two banks and
            // does not.
            CHIP_CONSISTENCY((lo >> 8) == (hi >> 8), "GPRBANKS range within one bank");
            chip_add_range_vec(&z.gprbanks, lo, hi);
            break;
        case CHIP_R_SFRBANKS: chip_add_range_vec(&z.sfrbanks, lo, hi); break;
        case CHIP_R_EXTMEM: set_single(record, z.extmem, lo, hi, nullptr); break;
        case CHIP_R_CFGMEM: set_single(record, z.cfgmem, lo, hi, nullptr); break;
        case CHIP_R_USERIDMEM: set_single(record, z.useridmem, lo, hi, nullptr); break;
        case CHIP_R_DEVIDMEM: set_single(record, z.devidmem, lo, hi, nullptr); break;
        case CHIP_R_GLX1RAM: case CHIP_R_GLX1ROM: case CHIP_R_GLX3RAM: case CHIP_R_GLX3ROM:
        default: CHIP_CONSISTENCY(0, "range key of the baseline/mid-range family"); break;
        }
    } else {
        CHIP_CONSISTENCY(0, "isZIM(ci) || isZIM18(ci)");
    }
}

// A text key's code: 0 (or absent_code) when absent, the index + 1 of an
// exact match, else the record's error.
static uint32_t text_code(const chipinfo *ci, const char *key, const char *const *words, uint32_t first,
                          uint32_t absent, const char *unknown)
{
    // The first word gets the code in first, and an absent or empty value gets absent. FLASHTYPE
    // counts from 0, so "READWRITE_A" is 2 and absence needs the distinct 240; OSCHOW counts from
    // 1, so "CALWORD" is 2 and absence can be 0. Words are compared with case, unlike keys.
    const char *v = chipinfo_get_value(ci, key);
    if (!v || !*v)
        return absent;
    for (uint32_t i = 0; words[i]; i++)
        if (strcmp(words[i], v) == 0)
            return first + i;
    chipinfo_error(ci, "%s", unknown);
}

// The numbers of a value made of several; too few is fatal.
static void key_numbers(const char *key, const char *value, const char *kinds, uint32_t *out)
{
    // A number that cannot be read also ends the count early, so malformed input is reported the
    // same way as too few numbers.
    if (!value || parse_number_list(value, kinds, out) < (int)strlen(kinds))
        chip_fatal(1016, "(s)", key, cur_file, cur_line);
}

// Whether an interrupt key is given (its first value in *value); a device
// with a vector table must give it.
static bool interrupt_key(const chipinfo *ci, const char *key, bool vectored, const char **value)
{
    // A key given without a value still returns true, with *value null, so each caller has to deal
    // with null before parsing.
    if (!chipinfo_get_values(ci, key)) {
        if (vectored)
            chip_fatal(1015, key, cur_file, cur_line);
        return false;
    }
    *value = chipinfo_get_value(ci, key);
    return true;
}

static const char *intern_or_null(const char *text)
{
    return text ? sc_intern(text) : nullptr;
}

static void post_zim1x(chipinfo *ci)
{
    zim1x_chip &z = ci->c_chip.zim1x;
    // Interned so that the record's text does not depend on the key table's strings, which are
    // freed with each section.
    z.procid = intern_or_null(chipinfo_get_value(ci, "PROCID"));
    static const char *const flash_words[] = {"READ", "READWRITE_1", "READWRITE_A", "READWRITE_B", nullptr};
    static const char *const osc_words[] = {"RETLW", "CALWORD", nullptr};
    static const char *const ee_words[] = {"EEREG_INT", "NVMREG_INT", nullptr};
    z.flashtype = text_code(ci, "FLASHTYPE", flash_words, 0, 240, "Unknown FLASHTYPE");
    z.oschow = text_code(ci, "OSCHOW", osc_words, 1, 0, "Unknown OSCHOW");
    z.eepromint = text_code(ci, "EEPROMINT", ee_words, 1, 0, "Unknown register interface");
    for (const char *k : {"ROMSIZE", "BANKS", "BANKSIZE", "PAGESIZE", "STACKDEPTH"})
        chipinfo_check_keys(ci, 1, 1, k, nullptr);
    // Any number of RAMBANK lines is allowed, as each adds to the bank list, but at least one is
    // needed.
    chipinfo_check_keys(ci, 1, -1, "RAMBANK", nullptr);
    chipinfo_check_keys(ci, 1, 1, "PCBITS", nullptr);
    chipinfo_check_keys(ci, 1, 1, "BANKSELBITS", nullptr);
    for (const char *k : {"COMMON", "EEPROM", "DATABANK", "SPAREBIT", "OSCCAL", "OSCCON", "EEADRBITS", "FLASH_READ",
                          "FLASH_WRITE", "FLASH_ERASE", "FLASHDATA"})
        chipinfo_check_keys(ci, 0, 1, k, nullptr);
    // Only these architectures have a linear data space, so elsewhere a LINEARBASE with a value is
    // an error.
    if (chipinfo_isArch(ci, CHIP_ARCH_EMIDRANGE))
        chipinfo_check_keys(ci, 1, 1, "LINEARBASE", nullptr);
    else
        chipinfo_check_keys(ci, 0, 0, "LINEARBASE", nullptr);
}

static void post_zim18(chipinfo *ci)
{
    zim1x_chip &z = ci->c_chip.zim1x;
    z.procid = intern_or_null(chipinfo_get_value(ci, "PROCID"));
    z.errata = intern_or_null(chipinfo_get_value(ci, "ERRATA"));
    z.family = intern_or_null(chipinfo_get_value(ci, "FAMILY"));
    const char *dv = chipinfo_get_value(ci, "DVLIB");
    // Any nonzero decimal number switches it on; text that is not a number reads as 0.
    z.dvlib = dv && strtoul(dv, nullptr, 10) != 0;
    // In this family both sizes come from FLASH_EW alone, erase first and write second: "40,20"
    // gives an erase size of 0x40 and a write size of 0x20.
    z.flash_write = 0;
    z.flash_erase = 0;
    if (const char *ew = chipinfo_get_value(ci, "FLASH_EW")) {
        uint32_t n[2];
        key_numbers("FLASH_EW", ew, "xx", n);
        z.flash_erase = n[0];
        z.flash_write = n[1];
    }
    for (const char *k : {"RAMSIZE", "ROMSIZE", "COMMON", "SFRCOMMON", "GPRBANKS", "SFRBANKS", "CFGMEM", "PCBITS",
                          "BSRBITS"})
        chipinfo_check_keys(ci, 1, 1, k, nullptr);
    for (const char *k : {"USERIDMEM", "DEVIDMEM", "EEPROM"})
        chipinfo_check_keys(ci, 0, 1, k, nullptr);
    // The address width becomes mandatory once an EEPROM range is given, because chip_maximize
    // computes the end of the range from it.
    chipinfo_check_keys(ci, z.eeprom.lo != 0 && z.eeprom.hi != 0, 1, "EEADRBITS", nullptr);
    chipinfo_check_keys(ci, 0, 1, "EXTMEM", nullptr);
    // Zero means that no STACKDEPTH was given, so this family falls back to 31 levels.
    if (z.stackdepth == 0)
        z.stackdepth = 31;
}

// Largest IRQ number accepted: a vector table never has more entries.
static const uint32_t CHIP_MAX_IRQ = 4095;

static void post_interrupts(chipinfo *ci)
{
    zim1x_chip &z = ci->c_chip.zim1x;
    bool vectored = chipinfo_isArch(ci, CHIP_ARCH_IVT);

    // A value has the form name,number or name,number,description. "AB,5,first*word" becomes
    // source 5 named "AB" with the description "first word".
    vector *srcs = chipinfo_get_values(ci, "INTSRC");
    if (!srcs) {
        if (vectored)
            chip_fatal(1015, "INTSRC", cur_file, cur_line);
    } else {
        z.intsrc = static_cast<chip_intsrc_table *>(mem_alloc(sizeof(chip_intsrc_table)));
        z.intsrc->sources = VEC_CREATE();
        for (uint32_t i = 0; i < vec_size(srcs); i++) {
            const char *v = static_cast<const char *>(vec_get(srcs, i));
            const char *c1 = strchr(v, ',');
            if (!c1)
                chip_fatal(1016, "(s)", "INTSRC", cur_file, cur_line);
            const char *c2 = strchr(c1 + 1, ',');
            const char *num_end = c2 ? c2 : c1 + 1 + strlen(c1 + 1);
            uint32_t irq;
            // A missing number is told apart from an unreadable one so that each gets its own
            // message.
            if (num_end == c1 + 1)
                chip_fatal(1016, "(s)", "INTSRC", cur_file, cur_line);
            // The number is used as an index into sources, so the limit also bounds how large that
            // vector can grow.
            if (!parse_dec_token(c1 + 1, (size_t)(num_end - c1 - 1), &irq) || irq > CHIP_MAX_IRQ)
                chip_fatal(1021, "INTSRC", cur_file, cur_line);
            chip_intsrc *e = static_cast<chip_intsrc *>(mem_alloc(sizeof(chip_intsrc)));
            e->name = sc_internN(v, (uint32_t)(c1 - v));
            e->irq = irq;
            if (c2 && c2[1]) {
                std::string d(c2 + 1);
                // A value ends at the first blank when the line is split, so descriptions write
                // "*" where a blank is meant.
                for (char &c : d)
                    if (c == '*')
                        c = ' ';
                e->description = sc_intern(d.c_str());
            }
            if (irq > z.intsrc->maxirq)
                z.intsrc->maxirq = irq;
            // Two sources with the same number: the later one takes the slot, and the earlier
            // entry is freed because nothing else refers to it.
            free(vec_get(z.intsrc->sources, irq));
            vec_set(z.intsrc->sources, e, irq);
        }
    }

    const char *v;
    if (interrupt_key(ci, "INTSTAT", vectored, &v)) {
        uint32_t n[3];
        key_numbers("INTSTAT", v, "xuu", n);
        z.intstat = static_cast<chip_intstat *>(mem_alloc(sizeof(chip_intstat)));
        *z.intstat = {n[0], n[1], n[2]};
    }
    if (interrupt_key(ci, "IVTBASE", vectored, &v)) {
        uint32_t n[6];
        // The value lists three pairs, while the record holds the first members of the pairs
        // followed by the second ones: 1,2,3,4,5,6 is stored as 1,3,5,2,4,6.
        key_numbers("IVTBASE", v, "xxxxxx", n);
        z.ivtbase = static_cast<chip_ivtbase *>(mem_alloc(sizeof(chip_ivtbase)));
        *z.ivtbase = {n[0], n[2], n[4], n[1], n[3], n[5]};
    }
    if (interrupt_key(ci, "IVTENABLE", vectored, &v)) {
        // The form is name,number with a decimal number. A null v, from a key without a value, is
        // handled like a missing comma.
        const char *comma = v ? strchr(v, ',') : nullptr;
        if (!comma)
            chip_fatal(1016, "(s)", "IVTENABLE", cur_file, cur_line);
        if (!comma[1])
            chip_fatal(1016, "", "IVTENABLE", cur_file, cur_line);
        uint32_t number;
        if (!parse_dec_token(comma + 1, strlen(comma + 1), &number))
            chip_fatal(1021, "IVTENABLE", cur_file, cur_line);
        z.ivtenable = static_cast<chip_ivtenable *>(mem_alloc(sizeof(chip_ivtenable)));
        z.ivtenable->name = sc_internN(v, (uint32_t)(comma - v));
        z.ivtenable->number = number;
    }
}

// Needs a record whose family part apply_tables has just filled. The interrupt keys are common to
// both families and are mandatory only for devices with a vector table.
void zim1x_chip_post(chipinfo *record)
{
    if (isZIM(record))
        post_zim1x(record);
    else if (isZIM18(record))
        post_zim18(record);
    post_interrupts(record);
}

void chip_fill_banks(vector *list, uint32_t max_banks, uint32_t bank_size)
{
    // With no range given there is no pattern to repeat, and a zero bank size would divide by zero
    // below.
    if (vec_size(list) == 0 || max_banks == 0 || bank_size == 0)
        return;
    // Builds the widest offset window used in any given bank and repeats it for the rest. With
    // banks of 0x80, the ranges 20-7F and A0-EF give offsets 0x20 to 0x7F and 2 described banks; a
    // maximum of 4 then adds 120-17F and 1A0-1FF.
    uint32_t chunk_lo = 0xFFFFFFFFu, chunk_hi = 0, described = vec_size(list);
    for (uint32_t i = 0; i < vec_size(list); i++) {
        const memrange *r = static_cast<const memrange *>(vec_get(list, i));
        uint32_t bank = r->lo / bank_size;
        uint32_t off = r->lo % bank_size;
        uint32_t end = r->hi - bank * bank_size;
        if (off < chunk_lo)
            chunk_lo = off;
        if (end > chunk_hi)
            chunk_hi = end;
        // The count starts at the number of ranges and rises to the highest bank mentioned, so new
        // banks go after the last given one and gaps before it stay as they are.
        if (bank + 1 > described)
            described = bank + 1;
    }
    if (described == max_banks)
        return;
    if (described > max_banks || chunk_hi <= chunk_lo) {
        CHIP_CONSISTENCY(0, "banks described < max_banks && chunk end > chunk start");
        return;
    }
    // 64-bit arithmetic, so a bank beyond the 32-bit address space is noticed and ends the filling
    // instead of wrapping to low addresses.
    for (uint64_t b = described; b < max_banks; b++) {
        uint64_t lo = b * bank_size + chunk_lo, hi = b * bank_size + chunk_hi;
        if (hi > 0xFFFFFFFFu)
            break;
        chip_add_range(list, (uint32_t)lo, (uint32_t)hi);
    }
}

// The EEPROM's high bound for the full address width; a width that reaches
// past the 32-bit address space makes no range.
static uint32_t widened_eeprom_end(const chipinfo *record)
{
    const zim1x_chip &z = record->c_chip.zim1x;
    // A start of 0x2100 with 8 address bits ends at 0x21FF. Widths from 32 up skip the shift,
    // which is undefined from 64 on, and go straight to the error.
    uint64_t hi = z.eeadrbits < 32 ? (uint64_t)z.eeprom.lo + (1ull << z.eeadrbits) - 1 : UINT64_MAX;
    if (hi > 0xFFFFFFFFu)
        chip_fatal(1022, "EEPROM", record->c_file ? record->c_file : cur_file, cur_line);
    return (uint32_t)hi;
}

// More banks than a bank number of 8 bits can name are not described.
static const uint32_t CHIP_MAX_FILL_BANKS = 256;

void chip_maximize(chipinfo *record)
{
    zim1x_chip &z = record->c_chip.zim1x;
    if (isZIM(record)) {
        z.romsize = pow2_clamped(z.pcbits);
        // Without a CONFIG range there is no limit below the program counter's reach.
        if (chipinfo_isArch(record, CHIP_ARCH_BASELINE) && z.config.lo != 0 && z.config.lo <= z.romsize)
            z.romsize = z.config.lo - 1;
        // Widened only if both bounds are nonzero, the test for a given EEPROM; otherwise a device
        // without one would acquire a range starting at 0.
        if (z.eeprom.lo && z.eeprom.hi)
            z.eeprom.hi = widened_eeprom_end(record);
        uint32_t banks = pow2_clamped(z.bankselbits);
        // Three select bits give 8 banks. Widths above 8 bits exceed the limit, and the bank lists
        // then stay as the file gave them.
        if (banks <= CHIP_MAX_FILL_BANKS) {
            // Architectures in the CHIP_ARCH_EBASELINE mask keep their common ranges as given; for
            // the others the common window repeats in each bank.
            if (!chipinfo_isArch(record, CHIP_ARCH_EBASELINE))
                chip_fill_banks(z.commonram, banks, z.banksize);
            chip_fill_banks(z.rambank, banks, z.banksize);
            z.nrambanks = (uint8_t)vec_size(z.rambank);
        }
        z.banks = (uint8_t)banks;
    } else if (isZIM18(record)) {
        z.romend = z.extmem.lo < z.extmem.hi ? z.extmem.hi : pow2_clamped((uint64_t)z.pcbits + 1);
        if (z.eeprom.lo && z.eeprom.hi)
            z.eeprom.hi = widened_eeprom_end(record);
        // 256 addresses per bank: 4 bits give 0x1000. From 24 bits on the shift would overflow 32
        // bits, so the value is clamped.
        z.ramsize = z.bsrbits >= 24 ? 0xFFFFFFFFu : 256u << z.bsrbits;
        // Keeps the bank walk below to at most 65536 rounds. The bounds widened so far stay in
        // effect and only the bank list is left alone.
        if (z.bsrbits > 16)
            return;
        // General-purpose banks are what remains: all banks the select bits can name, minus the
        // common range, the SFR common range and the SFR banks.
        memrange *all = nullptr, *taken = nullptr;
        for (uint32_t b = 0; b < (1u << z.bsrbits); b++)
            range_add_chunked(&all, b * 256, b * 256 + 255, 256, 0);
        if (range_set(z.common))
            range_add_chunked(&taken, z.common.lo, z.common.hi, 256, 0);
        if (range_set(z.sfrcommon))
            range_add_chunked(&taken, z.sfrcommon.lo, z.sfrcommon.hi, 256, 0);
        for (uint32_t i = 0; i < vec_size(z.sfrbanks); i++) {
            const memrange *r = static_cast<const memrange *>(vec_get(z.sfrbanks, i));
            range_add_chunked(&taken, r->lo, r->hi, 256, 0);
        }
        memrange *gpr = range_subtract(all, taken);
        uint32_t i = 0;
        for (const memrange *n = gpr; n; n = n->next, i++) {
            // Existing entries are overwritten in place and more are appended as needed, so the
            // vector and its blocks stay owned by the record.
            if (i < vec_size(z.gprbanks)) {
                memrange *e = static_cast<memrange *>(vec_get(z.gprbanks, i));
                e->lo = n->lo;
                e->hi = n->hi;
            } else {
                chip_add_range_vec(&z.gprbanks, n->lo, n->hi);
            }
        }
        // Only bounds were copied into gprbanks, so all three working lists can go.
        range_free(gpr);
        range_free(all);
        range_free(taken);
    }
}
