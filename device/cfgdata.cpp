// Configuration-word data.
#include "device/cfgdata.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "support/hash.h"
#include "support/memory.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// Longest record line the format allows; a longer one is reported, never
// read as several records.
const size_t CFG_LINE_MAX = 1023;

// Everything loaded hangs from this record: words leads to the registers, each word to its
// settings and each setting to its values, while the hash tables only point at the same records.
// free_all resets all of it except filename, enabled and ignore_cmsgs, which outlive a reload.
struct cfg_state {
    const char *filename = nullptr;
    bool enabled = true;
    bool ready = false;
    vector *words = nullptr;
    hash_table *by_address = nullptr;
    hash_table *by_name = nullptr;
    uint32_t nwords = 0;
    // Index into words of the next register cfg_next_register returns.
    uint32_t iter = 0;
    vector *cmsg_list = nullptr;
    // The CMSG rules are loaded but stay inert until cfg_set_ignore_cmsgs(0) is called.
    bool ignore_cmsgs = true;
};
cfg_state S;

// Position of the lowest set bit: mask 0x38 gives 3. Zero is handled apart because __builtin_ctz
// is undefined for it.
unsigned shift_of(uint32_t mask)
{
    return mask ? (unsigned)__builtin_ctz(mask) : 0;
}

// The address itself serves as the key pointer; it is not the location of any object and must not
// be dereferenced.
void *addr_key(uint32_t address)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(address));
}

const char *first_name(const vector *names)
{
    return vec_size(names) ? static_cast<const char *>(vec_get(names, 0)) : nullptr;
}

// Turns a number into text so that message 1389 can show either a number or a value name in the
// same argument.
const char *hex_text(unsigned long v)
{
    return sc_printf("0x%lX", v);
}

void free_value(cfg_value *v)
{
    vec_destroy(v->names);
    free(v);
}

// Values are freed through the list only. values_tab refers to the same records, once per name, so
// freeing through it as well would release them twice.
void free_setting(cfg_setting *s)
{
    for (uint32_t i = 0; i < vec_size(s->values); i++)
        free_value(static_cast<cfg_value *>(vec_get(s->values, i)));
    vec_destroy(s->values);
    hash_destroy(s->values_tab);
    vec_destroy(s->names);
    free(s);
}

void free_word(cfg_word *w)
{
    for (uint32_t i = 0; i < vec_size(w->settings); i++)
        free_setting(static_cast<cfg_setting *>(vec_get(w->settings, i)));
    vec_destroy(w->settings);
    hash_destroy(w->settings_tab);
    vec_destroy(w->names);
    free(w);
}

// Pointers to words, settings and values handed out earlier become invalid here. A CMSG rule owns
// just its two vectors; the settings and values in them belong to the words. It also runs before
// the first load, so the vector and hash calls must accept null.
void free_all(void)
{
    for (uint32_t i = 0; i < vec_size(S.words); i++)
        free_word(static_cast<cfg_word *>(vec_get(S.words, i)));
    for (uint32_t i = 0; i < vec_size(S.cmsg_list); i++) {
        cfg_msg *m = static_cast<cfg_msg *>(vec_get(S.cmsg_list, i));
        vec_destroy(m->settings);
        vec_destroy(m->values);
        free(m);
    }
    vec_destroy(S.words);
    vec_destroy(S.cmsg_list);
    hash_destroy(S.by_address);
    hash_destroy(S.by_name);
    S.words = S.cmsg_list = nullptr;
    S.by_address = S.by_name = nullptr;
    S.nwords = S.iter = 0;
    S.ready = false;
}

std::string trim(const std::string &s)
{
    // The casts below are needed because isspace is undefined for a negative char.
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b]))
        b++;
    while (e > b && isspace((unsigned char)s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

// Splits at the first n - 1 colons; the last field is the rest of the line.
std::vector<std::string> split_fields(const std::string &s, size_t n)
{
    std::vector<std::string> out;
    size_t from = 0;
    // With n = 3, "1F:a:b:c" gives "1F", "a" and "b:c". A text with too few colons gives fewer
    // fields, so callers check the size before indexing.
    while (out.size() + 1 < n) {
        size_t c = s.find(':', from);
        if (c == std::string::npos)
            break;
        out.push_back(s.substr(from, c - from));
        from = c + 1;
    }
    out.push_back(s.substr(from));
    return out;
}

// Names separated by commas; empty names are skipped.
vector *parse_names(const std::string &text)
{
    // Stays null until a name turns up; named_fields takes null to mean that the record has no
    // usable name.
    vector *names = nullptr;
    size_t from = 0;
    // After the last name, from becomes size() + 1 and ends the loop. Equality must still enter
    // it, for an empty text or one ending in a comma.
    while (from <= text.size()) {
        size_t c = text.find(',', from);
        if (c == std::string::npos)
            c = text.size();
        std::string name = trim(text.substr(from, c - from));
        if (!name.empty()) {
            if (!names)
                names = VEC_CREATE();
            vec_append(names, const_cast<char *>(sc_intern(name.c_str())));
        }
        from = c + 1;
    }
    return names;
}

// A hexadecimal field as strtoul reads it; false when it does not fit the
// 32 bits of the record.
bool parse_hex(const std::string &text, uint32_t *out)
{
    // strtoul reports overflow through errno but never clears it. Where unsigned long has 64 bits,
    // 100000000 converts without ERANGE and only the comparison rejects it.
    errno = 0;
    unsigned long v = strtoul(text.c_str(), nullptr, 16);
    if (errno == ERANGE || v > 0xFFFFFFFFul)
        return false;
    *out = (uint32_t)v;
    return true;
}

// The table is created with the first name, so it stays null for a list without names; the lookups
// test for that before using it.
void enter_names(hash_table **table, uint32_t buckets, vector *names, void *record)
{
    for (uint32_t i = 0; i < vec_size(names); i++) {
        if (!*table)
            *table = HASH_CREATE(buckets, hash_string, hash_strcmp);
        HASH_INSERT(*table, vec_get(names, i), record);   // the first keeps the name
    }
}

// The words are searched in their current order and the first hit wins, so cfg_sort_registers can
// change which setting a name shared by two words finds. Unlike cfg_find_setting, it does not
// trigger a load.
cfg_setting *find_setting_loaded(const char *name)
{
    for (uint32_t i = 0; i < vec_size(S.words); i++) {
        cfg_word *w = static_cast<cfg_word *>(vec_get(S.words, i));
        if (w->settings_tab)
            if (void *s = hash_lookup(w->settings_tab, name))
                return static_cast<cfg_setting *>(s);
    }
    return nullptr;
}

// A setting programmed by name matches on the identity of the value record. One programmed by
// literal is shifted into place first: under mask 0x30, literal 2 becomes 0x20 and is compared
// with the value's bits. An unprogrammed setting matches nothing, even if its default bits agree.
bool setting_matches(const cfg_setting *s, const cfg_value *v)
{
    switch (s->how) {
    case CFG_NAME: return s->prog_value == v;
    case CFG_LITERAL: return cfg_literal_to_value(s, s->prog_literal) == v->value;
    default: return false;
    }
}

// Issues the message of each rule whose setting and value pairs all match. A rule without pairs
// holds at once. The issued flag keeps a rule from firing again until the data is reloaded.
void check_cmsgs(void)
{
    if (S.ignore_cmsgs)
        return;
    for (uint32_t i = 0; i < vec_size(S.cmsg_list); i++) {
        cfg_msg *m = static_cast<cfg_msg *>(vec_get(S.cmsg_list, i));
        if (m->issued)
            continue;
        bool holds = true;
        for (uint32_t k = 0; holds && k < vec_size(m->settings); k++)
            holds = setting_matches(static_cast<cfg_setting *>(vec_get(m->settings, k)),
                                    static_cast<cfg_value *>(vec_get(m->values, k)));
        if (holds) {
            if (debug_word & DB_ALERTS)
                db_alert_at(alert_vmsg_once, __FILE__, __LINE__, m->msgno);
            else
                alert_msg_once(m->msgno);
            m->issued = 1;
        }
    }
}

bool message_takes_no_arguments(unsigned number)
{
    alert_info info;
    if (!alert_lookup(number, &info) || !info.text)
        return false;
    // Stepping by two passes over a "%%" pair, so "%%" is accepted and "%% %s" fails at the second
    // find. A lone percent sign at the end fails too, since p[1] is then the terminator.
    for (const char *p = info.text; (p = strchr(p, '%')) != nullptr; p += 2)
        if (p[1] != '%')
            return false;
    return true;
}

// Parser state of one cfg_read. Records nest by order alone: a CSETTING joins the last accepted
// CWORD, and a CVALUE the last accepted CSETTING.
struct reader {
    const char *file;
    unsigned line = 0;
    cfg_word *word = nullptr;
    cfg_setting *setting = nullptr;

    void syntax_error() { alert_text("E", "Syntax error in \"%s\" line %u", file, line); }

    void cword(const std::string &rest)
    {
        std::vector<std::string> f = split_fields(rest, 4);
        uint32_t address, mask, defvalue;
        // Address, mask and default are required, while the names are optional; a word without
        // names can still be found by its address.
        if (f.size() < 3 || !parse_hex(f[0], &address) || !parse_hex(f[1], &mask) || !parse_hex(f[2], &defvalue))
            return syntax_error();
        // Only some fields are filled in below. Others, such as settings, settings_tab and
        // lastname, are later tested for null, so this relies on mem_alloc returning zeroed
        // memory.
        cfg_word *w = static_cast<cfg_word *>(mem_alloc(sizeof(cfg_word)));
        w->address = address;
        w->mask = mask;
        w->defvalue = defvalue;
        // The word starts from its default, so settings that are never programmed keep their
        // default bits.
        w->value = defvalue;
        w->state = CFG_WORD_UNPROG;
        if (f.size() == 4)
            w->names = parse_names(trim(f[3]));
        vec_append(S.words, w);
        S.nwords++;
        HASH_INSERT(S.by_address, addr_key(address), w);
        enter_names(&S.by_name, 23, w->names, w);
        word = w;
        // Without this, a CVALUE directly after a CWORD would be added to a setting of the
        // previous word.
        setting = nullptr;
    }

    // The fields "number:names:description" of a setting or a value record.
    // Settings and values are known by their names: one without is unusable.
    static bool named_fields(const std::string &rest, uint32_t *number, vector **names, const char **description)
    {
        std::vector<std::string> f = split_fields(rest, 3);
        *names = f.size() < 3 ? nullptr : parse_names(f[1]);
        // On failure the names are released here and the caller has nothing to free; on success
        // the vector belongs to the caller.
        if (!*names || !parse_hex(f[0], number)) {
            vec_destroy(*names);
            return false;
        }
        *description = sc_intern(trim(f[2]).c_str());
        return true;
    }

    static void append_created(vector **list, void *record)
    {
        if (!*list)
            *list = VEC_CREATE();
        vec_append(*list, record);
    }

    void csetting(const std::string &rest)
    {
        uint32_t mask;
        vector *names;
        const char *description;
        // A setting needs its word, and a mask to place its values.
        if (!word || !named_fields(rest, &mask, &names, &description))
            return syntax_error();
        if (mask == 0) {
            // named_fields has already handed the vector over and no setting owns it yet.
            vec_destroy(names);
            return syntax_error();
        }
        cfg_setting *s = static_cast<cfg_setting *>(mem_alloc(sizeof(cfg_setting)));
        s->names = names;
        s->description = description;
        s->mask = mask;
        s->how = CFG_UNPROG;
        s->word = word;
        enter_names(&word->settings_tab, 31, s->names, s);
        append_created(&word->settings, s);
        setting = s;
    }

    void cvalue(const std::string &rest)
    {
        uint32_t bits;
        vector *names;
        const char *description;
        if (!setting || !named_fields(rest, &bits, &names, &description))
            return syntax_error();
        cfg_value *v = static_cast<cfg_value *>(mem_alloc(sizeof(cfg_value)));
        v->names = names;
        v->description = description;
        // The bits are stored at their place in the word, not counted from zero: under mask 0x30,
        // choice 2 is recorded as 20. cfg_program and cfg_program_register use them unshifted.
        v->value = bits;
        v->setting = setting;
        enter_names(&setting->values_tab, 7, v->names, v);
        append_created(&setting->values, v);
    }

    // Reads "setting=value,setting=value:number". The settings and values must already have been
    // read, because the names are resolved at once to their records.
    void cmsg(const std::string &rest)
    {
        size_t c = rest.rfind(':');
        if (c == std::string::npos)
            return syntax_error();
        std::string number = trim(rest.substr(c + 1));
        char *end = nullptr;
        errno = 0;
        unsigned long msgno = strtoul(number.c_str(), &end, 10);
        // This number is decimal, unlike the hexadecimal fields of the other records, and the test
        // of *end allows nothing after the digits.
        if (number.empty() || *end || errno == ERANGE || msgno > 0xFFFFFFFFul)
            return syntax_error();
        // The message is issued without arguments: it must exist and take none.
        if (msgno != 0 && !message_takes_no_arguments((unsigned)msgno))
            return syntax_error();
        // Commas and equals signs both separate the tokens, taken two at a time.
        std::vector<std::string> tokens;
        std::string pairs = rest.substr(0, c), tok;
        // The extra pass at i == size() flushes the last token, which has no separator after it.
        for (size_t i = 0; i <= pairs.size(); i++) {
            if (i == pairs.size() || pairs[i] == ',' || pairs[i] == '=') {
                tok = trim(tok);
                if (!tok.empty())
                    tokens.push_back(tok);
                tok.clear();
            } else {
                tok += pairs[i];
            }
        }
        // An odd count leaves a setting without its value.
        if (tokens.size() % 2)
            return syntax_error();
        cfg_msg *m = static_cast<cfg_msg *>(mem_alloc(sizeof(cfg_msg)));
        m->msgno = (uint32_t)msgno;
        m->settings = VEC_CREATE();
        m->values = VEC_CREATE();
        // A failed lookup does not stop the loop, so one reading of the record reports its other
        // undefined names as well.
        bool resolved = true;
        for (size_t i = 0; i < tokens.size(); i += 2) {
            cfg_setting *s = find_setting_loaded(tokens[i].c_str());
            if (!s) {
                alert_text("E", "CMSG record (at %s:%u) references undefined CSETTING (%s)", file, line,
                           tokens[i].c_str());
                resolved = false;
                continue;
            }
            cfg_value *v = cfg_find_value(s, tokens[i + 1].c_str());
            if (!v) {
                alert_text("E", "CMSG record (at %s:%u) references undefined CVALUE (%s)", file, line,
                           tokens[i + 1].c_str());
                resolved = false;
                continue;
            }
            vec_append(m->settings, s);
            vec_append(m->values, v);
        }
        // A rule with number 0 has its names checked like any other but is then discarded, as is a
        // rule with an unresolved name.
        if (resolved && m->msgno != 0) {
            vec_append(S.cmsg_list, m);
        } else {
            vec_destroy(m->settings);
            vec_destroy(m->values);
            free(m);
        }
    }

    // The keyword must match exactly up to the first colon: cfg_read strips blanks before it, but
    // "CWORD :" is a syntax error.
    void record(const std::string &text)
    {
        size_t c = text.find(':');
        if (c == std::string::npos)
            return syntax_error();
        std::string key = text.substr(0, c), rest = text.substr(c + 1);
        if (key == "CWORD")
            cword(rest);
        else if (key == "CSETTING")
            csetting(rest);
        else if (key == "CVALUE")
            cvalue(rest);
        else if (key == "CMSG")
            cmsg(rest);
        else
            syntax_error();
    }
};

}  // namespace

// Dropping the data clears ready, so the next query that calls cfg_load reads the new file.
// Everything programmed so far is lost with it.
void cfg_set_filename(const char *name)
{
    free_all();
    S.filename = name ? sc_intern(name) : nullptr;
}

// Only stops cfg_load from reading; data already loaded stays usable, and a direct cfg_read still
// works.
void cfg_disable(void)
{
    S.enabled = false;
}

int cfg_is_enabled(void)
{
    return S.enabled;
}

void cfg_load(void)
{
    if (!S.enabled || S.ready || !S.filename)
        return;
    FILE *in = fopen(S.filename, "r");
    if (!in) {
        // ready stays false, so the next query that calls cfg_load tries the file again.
        alert_msg(141, "configuration registers data", S.filename);
        return;
    }
    cfg_read(in);
    fclose(in);
}

// Replaces all loaded data, programmed values included, with the records of an open stream, which
// the caller closes. The result counts the accepted CWORD records; a bad line is reported and
// reading goes on.
uint32_t cfg_read(FILE *in)
{
    free_all();
    S.words = VEC_CREATE();
    S.by_address = HASH_CREATE(23, nullptr, nullptr);
    S.cmsg_list = VEC_CREATE();
    // Lookups made while CMSG records are resolved must not start a second read.
    S.ready = true;
    reader r;
    r.file = S.filename ? S.filename : "";
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t len;
    while ((len = getline(&buf, &cap, in)) >= 0) {
        // Counted before any line is skipped, so messages give the position in the file, with
        // comments and blank lines included.
        r.line++;
        std::string line(buf, (size_t)len);
        // Removes CR as well as LF, so either line ending works and neither counts towards
        // CFG_LINE_MAX.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.size() > CFG_LINE_MAX) {
            r.syntax_error();
            continue;
        }
        size_t b = 0;
        while (b < line.size() && isspace((unsigned char)line[b]))
            b++;
        if (b == line.size() || line[b] == '#')
            continue;
        r.record(line.substr(b));
    }
    free(buf);
    return S.nwords;
}

// Tries the load first, so 0 means there was nothing to read: loading disabled, no filename set,
// or the file could not be opened.
int cfg_is_ready(void)
{
    cfg_load();
    return S.ready;
}

void cfg_set_ignore_cmsgs(int flag)
{
    S.ignore_cmsgs = flag != 0;
}

uint32_t cfg_num_registers(void)
{
    cfg_load();
    return S.nwords;
}

void cfg_rewind(void)
{
    cfg_load();
    S.iter = 0;
}

cfg_word *cfg_next_register(void)
{
    // Does not load by itself, so a walk begins with cfg_rewind, which loads the data and resets
    // the index.
    if (S.iter >= vec_size(S.words))
        return nullptr;
    return static_cast<cfg_word *>(vec_get(S.words, S.iter++));
}

static int cmp_address(const void *a, const void *b)
{
    // The elements sorted are pointers, so each argument is the address of a pointer. The
    // addresses are compared rather than subtracted, because an unsigned 32-bit difference may not
    // fit an int.
    const cfg_word *x = *static_cast<cfg_word *const *>(a);
    const cfg_word *y = *static_cast<cfg_word *const *>(b);
    return x->address < y->address ? -1 : x->address > y->address;
}

// Reorders the vector that cfg_next_register walks and leaves its index alone. Sorting in mid-walk
// could repeat or skip words, so sort first and then rewind.
void cfg_sort_registers(void)
{
    cfg_load();
    if (S.words)
        vec_sort(S.words, cmp_address);
}

cfg_word *cfg_find_register_by_address(uint32_t address)
{
    cfg_load();
    return S.by_address ? static_cast<cfg_word *>(hash_lookup(S.by_address, addr_key(address))) : nullptr;
}

cfg_word *cfg_find_register_by_name(const char *name)
{
    cfg_load();
    if (!S.by_name || !name)
        return nullptr;
    cfg_word *w = static_cast<cfg_word *>(hash_lookup(S.by_name, name));
    // Remembers which of the word's names was used, so that cfg_get_register_name and later
    // messages show that one.
    if (w)
        w->lastname = sc_intern(name);
    return w;
}

vector *cfg_get_settings(const cfg_word *word)
{
    return word->settings;
}

uint32_t cfg_num_settings(const cfg_word *word)
{
    return vec_size(word->settings);
}

const char *cfg_get_register_name(const cfg_word *word)
{
    if (word->lastname)
        return word->lastname;
    if (const char *n = first_name(word->names))
        return n;
    return sc_printf("0x%X", word->address);   // an unnamed word is known by its address
}

// Programs a whole word and then breaks it down into its settings. Bits that equal a listed value
// are programmed by name, other bits that differ from the default as a literal, and unlisted
// default bits leave the setting as it was.
int cfg_program_register(cfg_word *word, unsigned long literal)
{
    const char *wname = cfg_get_register_name(word);
    // Bits outside the mask are reported and dropped, and programming continues with the rest.
    if (literal & ~(unsigned long)word->mask)
        alert_msg(1388, wname, literal, (unsigned long)word->mask);
    uint32_t v = (uint32_t)(literal & word->mask);
    // A word without settings has no cfg_program call to detect a clash, so a second, different
    // whole value is refused here. With settings, the comparison is made for each of them below.
    if (word->state == CFG_WORD_WHOLE && word->value != v && !word->settings) {
        alert_msg(1389, "register", wname, hex_text(v), hex_text(word->value));
        return 0;
    }
    word->value = v;
    word->state = CFG_WORD_WHOLE;
    for (uint32_t i = 0; i < vec_size(word->settings); i++) {
        cfg_setting *s = static_cast<cfg_setting *>(vec_get(word->settings, i));
        uint32_t bits = v & s->mask;
        cfg_value *match = nullptr;
        for (uint32_t k = 0; !match && k < vec_size(s->values); k++) {
            cfg_value *cv = static_cast<cfg_value *>(vec_get(s->values, k));
            if (cv->value == bits)
                match = cv;
        }
        if (match) {
            cfg_program(s, CFG_NAME, match, 0);
        } else if (bits != (word->defvalue & s->mask)) {
            alert_msg(1386, cfg_get_setting_name(s), wname);
            // cfg_program expects a literal counted from zero: v = 0x2A under mask 0x38 gives bits
            // 0x28, passed as 5 and shifted back to 0x28 there.
            cfg_program(s, CFG_LITERAL, nullptr, cfg_value_to_literal(s, bits));
        }
    }
    return 1;
}

int cfg_program_register_text(cfg_word *word, const char *text)
{
    cfg_load();
    unsigned long v;
    if (cfg_parse_literal(text, &v))
        return cfg_program_register(word, v);
    alert_msg_once(1363, cfg_get_register_name(word), text);
    return 0;
}

cfg_setting *cfg_find_setting(const char *name)
{
    cfg_load();
    return name ? find_setting_loaded(name) : nullptr;
}

cfg_value *cfg_find_value(const cfg_setting *setting, const char *name)
{
    if (!setting->values_tab || !name)
        return nullptr;
    return static_cast<cfg_value *>(hash_lookup(setting->values_tab, name));
}

// The literal is shifted but not masked, so a caller should cut it to the setting's width first,
// as cfg_program_by_names does.
cfg_value *cfg_find_value_by_literal(const cfg_setting *setting, unsigned long literal)
{
    unsigned long bits = cfg_literal_to_value(setting, literal);
    for (uint32_t i = 0; i < vec_size(setting->values); i++) {
        cfg_value *v = static_cast<cfg_value *>(vec_get(setting->values, i));
        if (v->value == bits)
            return v;
    }
    return nullptr;
}

uint32_t cfg_num_values(const cfg_setting *setting)
{
    return vec_size(setting->values);
}

// Literals count from zero while bits sit at their place in the word: under mask 0x70, bits 0x50
// are literal 5, and cfg_literal_to_value turns 5 back into 0x50.
unsigned long cfg_value_to_literal(const cfg_setting *setting, unsigned long bits)
{
    return bits >> shift_of(setting->mask);
}

unsigned long cfg_literal_to_value(const cfg_setting *setting, unsigned long literal)
{
    return literal << shift_of(setting->mask);
}

// Keeps the bits that fit the mask once it is shifted down: mask 0x70 allows 7, so 0xD becomes 5.
unsigned long cfg_truncate_literal(const cfg_setting *setting, unsigned long literal)
{
    return literal & (setting->mask >> shift_of(setting->mask));
}

// Reads the word itself rather than prog_literal, so it also answers for settings left at their
// default or programmed by name.
unsigned long cfg_get_setting_literal(const cfg_setting *setting)
{
    return (setting->word->value & setting->mask) >> shift_of(setting->mask);
}

const char *cfg_get_setting_name(const cfg_setting *setting)
{
    return setting->lastname ? setting->lastname : first_name(setting->names);
}

const char *cfg_get_value_name(const cfg_value *value)
{
    return value->lastname ? value->lastname : first_name(value->names);
}

int cfg_parse_literal(const char *text, unsigned long *out)
{
    cfg_load();
    if (!text)
        return 0;
    char *end = nullptr;
    errno = 0;
    // Base 0 lets the prefix decide: "0x10" is 16, "010" is 8 and "10" is 10. A text that does not
    // start with a number leaves end at text and is refused.
    unsigned long v = strtoul(text, &end, 0);
    if (errno != 0 || end == text)
        return 0;
    if (out)
        *out = v;
    return 1;
}

// Fixes a setting the first time it is programmed. Repeating the same choice succeeds without a
// change; a different one reports 1389, returns 0 and leaves the word alone. A name and a literal
// clash even when their bits agree, so cfg_program_by_names and cfg_program_register look for a
// matching value before they pass a literal.
int cfg_program(cfg_setting *s, uint32_t how, cfg_value *value, unsigned long literal)
{
    cfg_word *w = s->word;
    const char *sname = cfg_get_setting_name(s);
    if (how == CFG_LITERAL) {
        if (s->how == CFG_LITERAL && s->prog_literal != literal) {
            alert_msg(1389, "setting", sname, hex_text(literal), hex_text(s->prog_literal));
            return 0;
        }
        if (s->how == CFG_NAME) {
            alert_msg(1389, "setting", sname, hex_text(literal), cfg_get_value_name(s->prog_value));
            return 0;
        }
        if (s->how == CFG_UNPROG) {
            s->how = CFG_LITERAL;
            s->prog_literal = literal;
            // Bits beyond the setting's mask would overwrite its neighbours.
            w->value = (uint32_t)((w->value & ~s->mask) | (cfg_literal_to_value(s, literal) & s->mask));
        }
    } else {
        if (s->how == CFG_NAME && s->prog_value != value) {
            alert_msg(1389, "setting", sname, cfg_get_value_name(value), cfg_get_value_name(s->prog_value));
            return 0;
        }
        if (s->how == CFG_LITERAL) {
            alert_msg(1389, "setting", sname, cfg_get_value_name(value), hex_text(s->prog_literal));
            return 0;
        }
        if (s->how == CFG_UNPROG) {
            s->how = CFG_NAME;
            s->prog_value = value;
            // Clears the setting's field and then fills it: word 0xFF, mask 0x30 and value 0x20
            // give 0xCF | 0x20 = 0xEF.
            w->value = (w->value & ~s->mask) | (value->value & s->mask);
        }
    }
    // Has to follow the updates above, because setting_matches reads how, prog_value and
    // prog_literal.
    check_cmsgs();
    return 1;
}

// Returns 1 once the name is known, even if cfg_program refuses it for a clash, which it reports
// itself.
int cfg_program_setting_value(cfg_setting *setting, const char *value_name)
{
    cfg_value *v = cfg_find_value(setting, value_name);
    if (!v)
        return 0;
    v->lastname = sc_intern(value_name);
    cfg_program(setting, CFG_NAME, v, 0);
    return 1;
}

int cfg_program_setting_literal(cfg_setting *setting, unsigned long literal)
{
    return cfg_program(setting, CFG_LITERAL, nullptr, literal);
}

// The text is tried as a value name first and as a number second, so a value named "1" wins over
// the number 1. Null means an unknown setting or unreadable text; a clash still returns the
// setting.
cfg_setting *cfg_program_by_names(const char *setting_name, const char *text)
{
    cfg_setting *s = cfg_find_setting(setting_name);
    if (!s) {
        alert_msg_once(1363, setting_name, text);
        return nullptr;
    }
    // Set before programming, so that a clash message shows the name the caller used.
    s->lastname = sc_intern(setting_name);
    if (cfg_value *v = cfg_find_value(s, text)) {
        v->lastname = sc_intern(text);
        cfg_program(s, CFG_NAME, v, 0);
        return s;
    }
    unsigned long n;
    if (!cfg_parse_literal(text, &n)) {
        alert_msg_once(1363, setting_name, text);
        return nullptr;
    }
    // Under mask 0x30 the largest literal is 3, so 5 is cut to 1, reported with the limit 3, and
    // then looked up as bits 0x10.
    unsigned long t = cfg_truncate_literal(s, n);
    if (t != n)
        alert_msg(1388, setting_name, n, (unsigned long)(s->mask >> shift_of(s->mask)));
    if (cfg_value *v = cfg_find_value_by_literal(s, t)) {
        cfg_program(s, CFG_NAME, v, 0);
    } else {
        cfg_program(s, CFG_LITERAL, nullptr, t);
        alert_msg(1386, setting_name, cfg_get_register_name(s->word));
    }
    return s;
}

void cfg_parse_pragma(vector *tokens, cfg_pair_fn callback)
{
    // Every token is cut at its equals signs, each of which becomes a token.
    std::vector<const char *> toks;
    for (uint32_t i = 0; i < vec_size(tokens); i++) {
        const char *t = static_cast<const char *>(vec_get(tokens, i));
        std::string part;
        // The terminator must pass through the body as well, to flush the last part, so the loop
        // ends by the break inside.
        for (const char *p = t; ; p++) {
            if (*p == '=' || !*p) {
                if (!part.empty())
                    toks.push_back(sc_intern(part.c_str()));
                part.clear();
                if (!*p)
                    break;
                toks.push_back(sc_intern("="));
            } else {
                part += *p;
            }
        }
    }
    // 0 expects a name, 1 an equals sign and 2 a value. An unexpected token is reported and
    // dropped without a change of state, so "A B = C" complains about B and still calls back with
    // A and C.
    int state = 0;
    const char *name = nullptr;
    for (const char *t : toks) {
        bool eq = strcmp(t, "=") == 0;
        if (state == 0) {
            if (eq) {
                alert_msg(1361);
            } else {
                name = t;
                state = 1;
            }
        } else if (state == 1) {
            if (eq)
                state = 2;
            else
                alert_msg(1361);
        } else {
            if (eq) {
                alert_msg(1361);
            } else {
                callback(name, t);
                state = 0;
            }
        }
    }
    // The tokens ended within a pair, after a name or an equals sign; no callback was made for
    // that pair.
    if (state != 0)
        alert_msg(1361);
}
