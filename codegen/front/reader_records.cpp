// Records the reader reads itself besides the declarations: attribute
// definitions and named specifiers, sections, string literals with the
// merging of their tails, in-line assembly text, and the records kept whole
// for the modules that handle them (pragmas, initialisers).
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "codegen/front/decl.h"
#include "support/hash.h"
#include "codegen/front/main.h"
#include "support/memory.h"
#include "codegen/front/passes.h"
#include "codegen/front/wholeprog.h"
#include "codegen/front/reader.h"
#include "codegen/front/reader_seams.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "support/vector.h"

namespace {

// Reads the bodies of section, specifier and string records and keeps the results in tables that
// other modules query by number or key. Attribute definitions come first in the flow: a specifier
// is parsed by the parameter kinds its definition listed, so the definition must have been read
// before it. Strings gather in one list until lexMergeStrings splits it into kept strings and
// tails that share a container's bytes. Tokens arrive in a reused buffer, so text needed after the
// next read is interned or copied. A malformed record is reported as 714, and mostly skipped to
// its "]" so that reading can go on with the next record.
vector *strings;
vector *merged_strings;
// Numbers the kept string records from 1; suffix_before uses it to put the earlier of two equal
// strings first.
uint32_t string_serial;
hash_table *sections_by_name;
// Several numbers may lead to the same lex_section, since sections are shared by name.
hash_table *sections_by_number;
// Definitions survive lexClearFileTables, unlike the specifiers that use them.
hash_table *attr_defs;
hash_table *specifiers;

// False for null as well, so a loop that waits for the close must also test for the end of the
// input.
bool is_close(const char *t) { return t && t[0] == ']' && !t[1]; }

// Parameter definition of an attribute.
struct param_def {
    // An APT_ value taken from the definition's letter; read_value parses by it.
    uint32_t kind;
    uint8_t vararg;
};
// A kept definition has either positional or named parameters, not both, because
// read_specifier_args follows just one of the two forms.
struct attr_def {
    const char *name;
    std::vector<param_def> positional;
    hash_table *named;   // name -> param_def *
};

// Makes the table on first use and stores it through the reference, which is why callers may name
// the variable directly afterwards. The bucket count matters only on that first call.
hash_table *table(hash_table *&t, uint32_t buckets)
{
    if (!t)
        t = hash_create(buckets, hash_string, hash_strcmp, __FILE__, __LINE__);
    return t;
}

}  // namespace

// ---- kept records -----------------------------------------------------------------


// ---- sections ------------------------------------------------------------------------

void lexSectionRecord(lexstream *s)
{
    const char *t = lexNextToken(s);
    if (!t || t[0] != 'X' || is_close(t)) {
        alert_msg_once(714);
        // The remaining tokens are consumed so that they are not taken for new records; a record
        // that already ended must not be skipped further.
        if (t && !is_close(t))
            while ((t = lexNextToken(s)) && !is_close(t)) {
            }
        return;
    }
    // Interned before the name is read, because that read overwrites the token. "X12" gives the
    // number "12".
    const char *number = sc_intern(t + 1);
    const char *name = lexNextToken(s);
    if (!name || is_close(name) || !psectNameValid(name)) {
        alert_msg_once(714);
        if (name && !is_close(name))
            lexSkipTo(s, ']');
        return;
    }
    name = sc_intern(name);
    lex_section *sec = static_cast<lex_section *>(hash_lookup(table(sections_by_name, 57), name));
    if (!sec) {
        sec = static_cast<lex_section *>(mem_alloc(sizeof(lex_section)));
        sec->name = name;
        hash_insert(sections_by_name, const_cast<char *>(name), sec, __FILE__, __LINE__);
    }
    // A number seen before is pointed at the new section, while the section it meant earlier stays
    // reachable by name.
    if (!hash_replace(table(sections_by_number, 57), const_cast<char *>(number), sec))
        hash_insert(sections_by_number, const_cast<char *>(number), sec, __FILE__, __LINE__);
    lexSkipTo(s, ']');
}

lex_section *lexSectionByNumber(const char *number)
{
    if (!sections_by_number || !number)
        return nullptr;
    return static_cast<lex_section *>(hash_lookup(sections_by_number, sc_intern(number)));
}

// ---- attribute definitions and named specifiers -----------------------------------------

static void read_attr_definition(lexstream *s)
{
    const char *name = lexNextToken(s);
    if (!name || is_close(name)) {
        alert_msg_once(714);
        return;
    }
    name = sc_intern(name);
    // The first definition of a name holds. A repeated one is still read to its "]" but nothing of
    // it is stored.
    bool known = hash_haskey(table(attr_defs, 101), name);
    // Built locally and copied to the heap only when the whole record proved good, so a bad
    // definition leaves no entry behind.
    attr_def def{name, {}, nullptr};
    bool bad = false, vararg_next = false;
    const char *named_next = nullptr;
    const char *t;
    while ((t = lexNextToken(s)) && !is_close(t)) {
        if (known)
            continue;
        uint32_t kind = 0;
        // Only the first letter selects the kind. "." and "p" are prefixes that change the kind
        // token after them: "pwidth" followed by "i" defines a named number parameter "width".
        switch (t[0]) {
        case 'i': kind = APT_NUMBER; break;
        case 's': kind = APT_STRING; break;
        case 'd': kind = APT_SYMBOL; break;
        case 'v': kind = APT_NUMBER2; break;
        case 'k': kind = APT_TOKEN; break;
        case '.': vararg_next = true; continue;
        case 'p':
            if (t[1]) {
                named_next = sc_intern(t + 1);
                continue;
            }
            bad = true;
            continue;
        default:
            bad = true;
            continue;
        }
        if (named_next) {
            param_def *pd = static_cast<param_def *>(mem_alloc(sizeof(param_def)));
            *pd = param_def{kind, uint8_t(vararg_next)};
            hash_table *nt = table(def.named, 5);
            // When a name is repeated within the definition, the first kind given for it stays.
            if (!hash_haskey(nt, named_next))
                hash_insert(nt, const_cast<char *>(named_next), pd, __FILE__, __LINE__);
            named_next = nullptr;
        } else {
            def.positional.push_back({kind, uint8_t(vararg_next)});
        }
        vararg_next = false;
    }
    if (!t)
        bad = true;
    if (known)
        return;
    // A variable-length parameter takes every value up to the "]", so it has to be the only
    // positional one.
    bool vararg_misplaced = false;
    for (size_t i = 0; i < def.positional.size(); i++)
        if (def.positional[i].vararg && def.positional.size() != 1)
            vararg_misplaced = true;
    // A prefix still pending here had no kind token after it.
    if (vararg_next || named_next || vararg_misplaced || (def.named && !def.positional.empty()))
        bad = true;
    if (bad) {
        alert_msg_once(714);
        hash_destroy(def.named);
        return;
    }
    attr_def *kept = new attr_def(def);
    hash_insert(attr_defs, const_cast<char *>(name), kept, __FILE__, __LINE__);
}

// One value of an argument by its kind; false (reported) when it does not
// read as that kind.
static bool read_value(uint32_t kind, const char *t, attrvalue *out)
{
    *out = attrvalue{0, nullptr, nullptr, nullptr};
    switch (kind) {
    case APT_NUMBER:
    case APT_NUMBER2: {
        char *end = nullptr;
        // strtoll reports overflow only through errno, which it does not clear on success.
        // Trailing characters also refuse the value, so "12x" is no number.
        errno = 0;
        long long v = std::strtoll(t, &end, 10);
        if (errno || !end || *end)
            return false;
        out->number = v;
        return true;
    }
    case APT_SYMBOL: {
        // The symbol must be known already; an unknown name makes the value unreadable instead of
        // declaring it.
        symbol *sym = symLookup(nameEncode(t));
        if (!sym)
            return false;
        out->sym = sym;
        return true;
    }
    default:
        out->text = sc_intern(t);
        return true;
    }
}

static attrvalue *new_value(const attrvalue &v)
{
    attrvalue *p = static_cast<attrvalue *>(mem_alloc(sizeof(attrvalue)));
    *p = v;
    return p;
}

static attrparam *new_param(const param_def &d)
{
    attrparam *p = static_cast<attrparam *>(mem_alloc(sizeof(attrparam)));
    *p = attrparam{d.kind, d.vararg, nullptr};
    return p;
}

// Reads the arguments of a named specifier up to its "]". False when the
// record was malformed (reported once).
static bool read_specifier_args(lexstream *s, const attr_def *def, attr_record *rec)
{
    // Remembers a bad value while reading goes on, so the rest of the record is still consumed.
    bool bad = false;
    if (!def->positional.empty()) {
        for (const param_def &pd : def->positional) {
            attrparam *ap = new_param(pd);
            vec_append(rec->params, ap);
            // Points at the link to fill next, which keeps the values in input order without a
            // special case for the first.
            attrvalue **tail = &ap->ap_values;
            for (;;) {
                const char *t = lexNextToken(s);
                if (!t)
                    return false;
                if (is_close(t)) {
                    if (!pd.vararg)
                        return false;   // a value is missing
                    return !bad;
                }
                attrvalue v;
                // Positional values are not separated by commas. After a bad token the next one is
                // tried for the same parameter, so a fixed parameter ends only with a readable
                // value or the close.
                if (std::strcmp(t, ",") == 0 || !read_value(pd.kind, t, &v)) {
                    bad = true;
                    continue;
                }
                *tail = new_value(v);
                // A variable-length parameter loops on: "1 2 ]" links 1 to 2 and returns at the
                // close, and an immediate "]" is accepted with no values.
                tail = &(*tail)->next;
                if (!pd.vararg)
                    break;
            }
        }
        const char *t = lexNextToken(s);
        if (is_close(t))
            return !bad;
        // Surplus values are dropped up to the close, leaving the stream at the next record.
        while (t && !is_close(t))
            t = lexNextToken(s);
        return false;
    }
    // Named arguments come as name, value and comma, and the last one needs its comma too: "a 1 ,
    // b 2 , ]" is well formed, while "a 1 ]" is refused.
    for (;;) {
        const char *t = lexNextToken(s);
        if (!t)
            return false;
        if (is_close(t))
            return !bad;
        const char *pname = sc_intern(t);
        param_def *pd = def->named ? static_cast<param_def *>(hash_lookup(def->named, pname)) : nullptr;
        const char *val = lexNextToken(s);
        if (!val)
            return false;
        if (is_close(val))
            return false;
        // Copied because reading the comma reuses the token buffer.
        std::string value = val;
        const char *comma = lexNextToken(s);
        if (!comma)
            return false;
        if (std::strcmp(comma, ",") != 0) {
            bad = true;
            if (is_close(comma))
                return false;
        }
        attrvalue v;
        if (!pd || !read_value(pd->kind, value.c_str(), &v)) {
            bad = true;
            continue;
        }
        if (!rec->named)
            rec->named = hash_create(5, hash_string, hash_strcmp, __FILE__, __LINE__);
        attrparam *ap = new_param(*pd);
        ap->ap_values = new_value(v);
        // The first value given for a parameter name stays.
        if (!hash_haskey(rec->named, pname))
            hash_insert(rec->named, const_cast<char *>(pname), ap, __FILE__, __LINE__);
    }
}

// A leading "~" introduces an attribute definition; otherwise the tokens are a key, the
// attribute's name and its arguments.
void lexSpecifierRecord(lexstream *s)
{
    const char *t = lexNextToken(s);
    if (!t || is_close(t)) {
        alert_msg_once(714);
        return;
    }
    if (std::strcmp(t, "~") == 0) {
        read_attr_definition(s);
        return;
    }
    const char *key = sc_intern(t);
    const char *aname = lexNextToken(s);
    if (!aname || is_close(aname)) {
        alert_msg_once(714);
        return;
    }
    aname = sc_intern(aname);
    const attr_def *def = static_cast<attr_def *>(hash_lookup(table(attr_defs, 101), aname));
    if (!def) {
        alert_msg_once(714);   // the rest is read as further records
        return;
    }
    attr_record *rec = static_cast<attr_record *>(mem_alloc(sizeof(attr_record)));
    *rec = attr_record{aname, VEC_CREATE(), nullptr};
    // A malformed record is reported but still stored below with the arguments read so far, so a
    // lookup of its key finds an entry.
    if (!read_specifier_args(s, def, rec))
        alert_msg_once(714);
    hash_table *sp = table(specifiers, 101);
    // A later specifier with the same key takes the place of the earlier one.
    if (!hash_replace(sp, const_cast<char *>(key), rec))
        hash_insert(sp, const_cast<char *>(key), rec, __FILE__, __LINE__);
}

// Null for a null or unknown key, and before the first specifier was stored.
attr_record *lexSpecifierByKey(const char *key)
{
    if (!specifiers || !key)
        return nullptr;
    return static_cast<attr_record *>(hash_lookup(specifiers, sc_intern(key)));
}

void lexClearFileTables(void)
{
    // Only specifiers are per input; sections, attribute definitions and strings carry over to the
    // next one.
    if (specifiers)
        hash_clear(specifiers);
}

// ---- string literals ------------------------------------------------------------------------

void lexStringRecord(lexstream *s)
{
    int64_t n = 0;
    ctype *type;
    bool constant;
    if (!lexReadConst(s, &n, &type, &constant))
        return;
    // The upper limit keeps the addition of string_base from wrapping: with a base of 100 the
    // largest number accepted is UINT32_MAX - 100.
    if (!constant || n < 0 || uint64_t(n) > uint64_t(UINT32_MAX - string_base)) {
        alert_msg_once(714);
        while (const char *t = lexNextToken(s))
            if (is_close(t))
                break;
        return;
    }
    // Offset in the same way as the SADDR operands in lexReadExpr, so references and literals of
    // one input meet: number 3 with base 40 becomes 43.
    uint32_t number = uint32_t(n) + string_base;
    if (number > string_max)
        string_max = number;
    std::vector<unsigned char> bytes;
    bytes.reserve(256);
    bool ended = false;
    while (const char *t = lexNextToken(s)) {
        if (is_close(t)) {
            ended = true;
            break;
        }
        char *end = nullptr;
        errno = 0;
        // Base 0 accepts decimal, 0x and leading-zero octal forms, so "010" is 8.
        long long v = std::strtoll(t, &end, 0);
        if (errno || !end || *end || end == t) {
            alert_msg_once(714);
            continue;
        }
        // Only the low eight bits count: -1 and 255 both store 0xFF.
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
    }
    if (!ended)
        alert_msg_once(714);
    symbol *sym = symStringLiteral(number);
    // A literal's type turns into an array further down, so an array found here marks a number
    // already in use.
    ctype *st = typeUnqual(sym->s_type);
    if (st && st->t_item == T_ARRAY) {
        alert_msg_once(714);   // the number was given to another string already
        return;
    }
    lex_string *rec = static_cast<lex_string *>(mem_alloc(sizeof(lex_string)));
    rec->sym = sym;
    rec->container = nullptr;
    rec->length = uint32_t(bytes.size());
    // The spare byte keeps the request above zero for an empty string. It is not set, so users
    // must go by length, not by a terminator.
    rec->data = static_cast<unsigned char *>(mem_alloc(bytes.size() + 1));
    if (!bytes.empty())
        std::memcpy(rec->data, bytes.data(), bytes.size());
    rec->offset = 0;
    rec->number = number;
    rec->serial = ++string_serial;
    ctype *arr = typeDerive(sym->s_type, T_ARRAY);
    typeSetDim(arr, rec->length);
    sym->s_type = arr;
    if (!strings)
        strings = VEC_CREATE();
    vec_append(strings, rec);
}

// Tails compared from the last byte backwards, as signed bytes, the larger
// first; a string that is a tail of another comes after it.
static bool suffix_before(const lex_string *a, const lex_string *b)
{
    uint32_t i = a->length, j = b->length;
    while (i > 0 && j > 0) {
        // The signed view puts 0x80 and above (negative) after the plain characters.
        signed char ca = static_cast<signed char>(a->data[--i]);
        signed char cb = static_cast<signed char>(b->data[--j]);
        if (ca != cb)
            return ca > cb;
    }
    // One string is a tail of the other here: "abc" against "bc" agrees on two bytes, and the
    // longer goes first.
    if (a->length != b->length)
        return a->length > b->length;
    // Makes the order total, so equal strings sort the same way on each run although std::sort is
    // not stable.
    return a->serial < b->serial;
}

void lexMergeStrings(void)
{
    uint32_t n = vec_size(strings);
    if (n == 0)
        return;
    std::vector<lex_string *> sorted;
    for (uint32_t i = 0; i < n; i++)
        sorted.push_back(static_cast<lex_string *>(vec_get(strings, i)));
    // This order places a tail behind the strings that end with it, so the loop needs to compare
    // each string with the current container only. The kept list comes out in this order too, not
    // in input order.
    std::sort(sorted.begin(), sorted.end(), suffix_before);
    vector *kept = VEC_CREATE();
    if (!merged_strings)
        merged_strings = VEC_CREATE();
    lex_string *container = sorted[0];
    for (size_t i = 1; i < sorted.size(); i++) {
        lex_string *r = sorted[i];
        // An empty string never merges and stays a kept string of its own. With "abc" as
        // container, "bc" matches at offset 3 - 2 = 1; an equal string gets offset 0.
        if (r->length > 0 && r->length <= container->length &&
            std::memcmp(r->data, container->data + (container->length - r->length), r->length) == 0) {
            r->container = container;
            r->offset = container->length - r->length;
            vec_append(merged_strings, r);
        } else {
            // No later string can be a tail of the old container once this comparison fails, so it
            // is finished.
            vec_append(kept, container);
            container = r;
        }
    }
    vec_append(kept, container);
    // Destroys the old vector, so a pointer taken from lexStrings before merging must not be used
    // afterwards.
    vec_destroy(strings);
    strings = kept;
}

vector *lexStrings(void) { return strings; }
vector *lexMergedStrings(void) { return merged_strings; }

const unsigned char *lexStringByNumber(uint32_t number)
{
    // Merged strings keep their own data and number, so a number resolves the same way before and
    // after merging.
    vector *lists[] = {strings, merged_strings};
    for (vector *v : lists)
        for (uint32_t i = 0; i < vec_size(v); i++) {
            lex_string *r = static_cast<lex_string *>(vec_get(v, i));
            if (r->number == number)
                return r->data;
        }
    return nullptr;
}

// Only the pointers and the serial are reset here; the tables and lists are made anew on their
// next use.
void lexResetRecords(void)
{
    strings = nullptr;
    lexPragmaReset();
    merged_strings = nullptr;
    string_serial = 0;
    sections_by_name = nullptr;
    sections_by_number = nullptr;
    attr_defs = nullptr;
    specifiers = nullptr;
}
