// "[p" records: the pragma items of the intermediate code, and the psect
// renames they leave.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "codegen/front/backend.h"
#include "codegen/front/cfgpragma.h"
#include "codegen/front/lib.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/hash.h"
#include "support/memory.h"
#include "support/stringcache.h"
#include "support/vector.h"

uint8_t mainexit_flag;
const char *text_psect_name;

namespace {

// Per source file: old psect name -> new name.
std::map<std::string, std::map<std::string, std::string>> *renames;
// The user and system stack sizes may be given once in all.
bool stack_mode_given;

bool closes(const char *t) { return t && t[0] == ']' && !t[1]; }

// The next argument of an item; none at the end of the record (the "]"
// stays for the record) or of the input.
const char *argument(lexstream *s)
{
    const char *t = lexNextToken(s);
    if (!t || closes(t)) {
        if (t)
            lexPushBack(t);
        alert_msg_once(714);
        return nullptr;
    }
    return t;
}

// The whole token must be a decimal number: "12" passes, while "12x" and an empty token fail and
// leave *out untouched. A value too large for long long is accepted at the limit strtoll returns,
// so callers check or cap the range themselves.
bool number_of(const char *text, int64_t *out)
{
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (!end || end == text || *end)
        return false;
    *out = v;
    return true;
}

bool constant(lexstream *s, int64_t *out)
{
    ctype *type;
    bool is_const = false;
    if (!lexReadConst(s, out, &type, &is_const))
        return false;
    if (!is_const) {
        alert_msg_once(714);
        return false;
    }
    return true;
}

// A list of message numbers, one token split at the separators; it ends at
// the first piece that reads as 0. Numbers that name no message are passed
// over: they have no state to change.
void message_states(lexstream *s, unsigned state)
{
    // With "12,0,34" only message 12 changes state, because the 0 ends the list. A piece that
    // starts with no digits also reads as 0 and ends it, as does a negative number. Empty pieces,
    // as between the comma and blank of "12, 34", are skipped.
    const char *t = argument(s);
    if (!t)
        return;
    std::string list = t;
    size_t i = 0;
    while (i < list.size()) {
        const size_t end = list.find_first_of(" ,\r\t():", i);
        const std::string piece = list.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? list.size() : end + 1;
        if (piece.empty())
            continue;
        const long n = std::strtol(piece.c_str(), nullptr, 10);
        if (n <= 0)
            break;
        if (alert_is_msgnum(int(n)))
            alert_msgstate(unsigned(n), state);
    }
}

// Name and size come in one token, split at the first separator, and the size is read as
// hexadecimal. "USR_MODE,1f" gives "GLOBAL __USR_MODE" and "__USR_MODE EQU 01fh"; the leading 0
// keeps a size that begins with a letter from looking like a name to the assembler.
void stack_size(lexstream *s)
{
    const char *t = argument(s);
    if (!t)
        return;
    const std::string arg = t;
    const size_t sep = arg.find_first_of(" ,\r\t()");
    if (sep == std::string::npos) {
        alert_msg(735, arg.c_str());
        return;
    }
    const std::string mode = arg.substr(0, sep);
    const unsigned long long size = std::strtoull(arg.c_str() + sep + 1, nullptr, 16);
    if (mode == "USR_MODE" || mode == "SYS_MODE") {
        // Both modes share this flag, so SYS_MODE after USR_MODE is refused with message 736 and
        // writes nothing. Other names may be repeated.
        if (stack_mode_given) {
            alert_msg(736);
            return;
        }
        stack_mode_given = true;
    }
    out_printf("\tGLOBAL __%s\n", mode.c_str());
    out_printf("\t__%s\tEQU 0%llxh\n", mode.c_str(), size);
}

void psect_rename(lexstream *s)
{
    const char *t = argument(s);
    if (!t)
        return;
    const std::string arg = t;
    // "text=code;x" gives from "text" and to "code", since the new name is cut at the next
    // separator. Without a separator both stay empty, and the item is refused with message 733.
    const size_t eq = arg.find_first_of("=:");
    const std::string from = eq == std::string::npos ? "" : arg.substr(0, eq);
    std::string to = eq == std::string::npos ? "" : arg.substr(eq + 1);
    to = to.substr(0, to.find_first_of(":=;"));
    // The new name goes into the psect directives as it stands.
    if (from.empty() || to.empty() || !psectNameValid(to.c_str())) {
        alert_msg(733, arg.c_str());
        return;
    }
    if (!summary_mode)
        out_printf(";\tpragma psect %s=%s\n", from.c_str(), to.c_str());
    if (!renames)
        renames = new std::map<std::string, std::map<std::string, std::string>>;
    // psectMapName uses the same "" key when there is no current file; the two must agree or the
    // rename is not found.
    auto &table = (*renames)[cur_file ? cur_file : ""];
    table.emplace(from, to);
    if (from == "text")
        text_psect_name = sc_intern(to.c_str());
}

void switch_kind(lexstream *s)
{
    // The position in this table is the value stored, so "direct" sets switch_type_pending to 3.
    // Reordering or inserting names changes what readers of that variable see.
    static const char *const kinds[] = {"auto", "simple", "search", "direct", "speed", "space",
                                        "time", "jumptable", "rangetable", "spacedrange", "locatedrange"};
    const char *t = argument(s);
    if (!t)
        return;
    for (uint32_t k = 0; k < sizeof kinds / sizeof kinds[0]; k++)
        if (std::strcmp(t, kinds[k]) == 0) {
            switch_type_pending = k;
            return;
        }
    alert_msg(737, t);
}

void frame_sizes(lexstream *s)
{
    const char *name = lexGetName(s);
    if (!name || closes(name)) {
        if (name)
            lexPushBack(name);
        alert_msg_once(714);
        return;
    }
    // Interned before more tokens are read, because the pointer becomes both the hash key and the
    // entry's name and must outlive the token.
    name = sc_intern(name);
    int64_t autos = 0, params = 0;
    // Both sizes are read before the table is touched, so a bad item leaves no half-filled entry.
    if (!constant(s, &autos) || !constant(s, &params))
        return;
    auto *e = static_cast<autosize_entry *>(hash_lookup(autosize_tab, name));
    if (!e) {
        e = static_cast<autosize_entry *>(mem_alloc(sizeof(autosize_entry)));
        e->name = name;
        hash_insert(autosize_tab, const_cast<char *>(name), e, __FILE__, __LINE__);
        extRefAdd(name);
    }
    // Sizes only grow: after 8, an item giving 4 keeps 8. Comparing as int64_t means a negative
    // size never replaces the stored one, and larger values are capped at UINT32_MAX.
    if (autos > int64_t(e->auto_size))
        e->auto_size = uint32_t(std::min<int64_t>(autos, UINT32_MAX));
    if (params > int64_t(e->param_size))
        e->param_size = uint32_t(std::min<int64_t>(params, UINT32_MAX));
}

symbol *named_symbol(lexstream *s)
{
    const char *name = lexGetName(s);
    if (!name || closes(name)) {
        if (name)
            lexPushBack(name);
        alert_msg_once(714);
        return nullptr;
    }
    return symFindOrAdd(name);
}

void interrupt_level(const char *word, lexstream *s)
{
    const char *t = argument(s);
    if (!t)
        return;
    int64_t n = 0;
    if (!number_of(t, &n)) {
        alert_msg_once(714);
        return;
    }
    // The group number shares this handler with the levels, as both keywords begin with "l". A
    // negative one is ignored, so a group set earlier stays in force for lexLineNumber.
    if (strcasecmp(word, "libnum") == 0) {
        if (n >= 0)
            libnum_group = int32_t(std::min<int64_t>(n, INT32_MAX));
        return;
    }
    // Levels beyond the last would shift past the mask: refused, mask kept.
    if (n < 0 || n > 2) {
        alert_msg(1372, 2u);
        return;
    }
    // Levels accumulate over records: level 0 then level 2 adds bits 1 and 4, giving 5 if the mask
    // was empty.
    lex_levelmask = uint16_t(lex_levelmask | (1u << n));
}

// Every token up to the record's end, for the configuration pragma.
void config_item(lexstream *s)
{
    vector *tokens = VEC_CREATE();
    while (const char *t = lexNextToken(s)) {
        if (closes(t)) {
            lexPushBack(t);
            break;
        }
        vec_append(tokens, const_cast<char *>(sc_intern(t)));
    }
    config_pragma(tokens);
    vec_destroy(tokens);
}

void item(lexstream *s, const char *keyword)
{
    const std::string word = keyword;
    int64_t n = 0;
    // Only the first letter selects the case; the rest of the word matters just where a case
    // compares it, as for "addrqual", "libnum" and "mainexit". Other words in "a" and "m" fall to
    // the frame sizes and the switch kinds.
    switch (word[0]) {
    case 'a':
        if (strcasecmp(word.c_str(), "addrqual") == 0) {
            if (const char *t = argument(s))
                addrqual_set(t);
        } else {
            frame_sizes(s);
        }
        break;
    case 'b': stack_size(s); break;
    case 'c':
        if (symbol *sym = named_symbol(s))
            if (const char *t = argument(s))
                sym->s_callname = sc_intern(t);
        break;
    case 'd': {
        const char *what = argument(s);
        if (!what)
            break;
        // Copied because another token is read before this one is compared.
        const std::string w = what;
        const char *sw = argument(s);
        if (!sw)
            break;
        if (w != "quals")
            alert_msg(335, sc_printf("dump %s", w.c_str()));
        else if (std::strcmp(sw, "on") == 0 || std::strcmp(sw, "off") == 0)
            quals_dump = sw[1] == 'n';
        else
            alert_msg(335, sc_printf("dump %s %s", w.c_str(), sw));
        break;
    }
    case 'e': message_states(s, ALERT_S_PROMOTE); break;
    case 'g': message_states(s, ALERT_S_DEMOTE); break;
    case 'n': message_states(s, ALERT_S_DISABLED); break;
    case 'y': message_states(s, ALERT_S_NONE); break;
    case 'f':
        if (symbol *sym = named_symbol(s))
            if (constant(s, &n))
                sym->s_summary |= uint64_t(n);
        break;
    case 'i':
        if (symbol *sym = named_symbol(s)) {
            sym->s_track |= TR_EXCLUDED;
            bitset_clear(&sym->s_regs);
        }
        break;
    case 'k':
    case 'o': break;
    case 'l': interrupt_level(word.c_str(), s); break;
    case 'm':
        if (word == "mainexit") {
            mainexit_flag = 1;
        } else if (word == "minvqm_subsets") {
            if (const char *t = argument(s)) {
                if (number_of(t, &n) && n >= 0)
                    minvqm_subsets = uint32_t(std::min<int64_t>(n, UINT32_MAX));
                else
                    alert_msg_once(714);
            }
        } else {
            switch_kind(s);
        }
        break;
    case 'p':
        if (const char *t = argument(s))
            if (!number_of(t, &n))
                alert_msg_once(714);
        break;
    case 'r':
        if (const char *t = argument(s)) {
            if (!number_of(t, &n))
                alert_msg_once(714);
            else if (n > 255)
                alert_msg(738, int(std::min<int64_t>(n, INT32_MAX)));
        }
        break;
    case 's': psect_rename(s); break;
    case 'u':
        if (symbol *sym = named_symbol(s))
            if (const char *t = argument(s)) {
                // An empty register set clears the symbol's set instead of assigning to it.
                reg_set regs = rset_parse(t);
                if (regs)
                    bitset_assign(&sym->s_regs, regs);
                else
                    bitset_clear(&sym->s_regs);
            }
        break;
    case 'v':
        if (const char *t = argument(s))
            rset_parse(t);
        break;
    case 'w': switch_kind(s); break;
    case 'x': config_item(s); break;
    case 'z':
        if (const char *t = argument(s))
            pragma_stackcall(t);
        break;
    default: alert_msg(715, word[0]); break;
    }
}

}    // namespace

void lexPragmaRecord(lexstream *s)
{
    while (const char *t = lexNextToken(s)) {
        if (closes(t))
            return;
        // The keyword is interned because item goes on reading tokens from the same stream while
        // it still needs the word.
        item(s, sc_intern(t));
    }
    // Reached only when the input ends before the closing "]".
    alert_msg_once(714);
}

void lexPragmaReset(void)
{
    delete renames;
    // Must be null after the delete: psect_rename makes a new table only when it finds none, and
    // the lookups test the pointer.
    renames = nullptr;
    stack_mode_given = false;
    mainexit_flag = 0;
    text_psect_name = nullptr;
}

const char *psectMapName(const char *name)
{
    // The current function's own psect takes precedence over the file's rename, but only for
    // "text".
    if (name && cur_function && cur_function->s_psectname && std::strcmp(name, "text") == 0)
        return cur_function->s_psectname;
    if (!renames || !name)
        return name;
    auto f = renames->find(cur_file ? cur_file : "");
    if (f == renames->end())
        return name;
    // One step only: with a=b and b=c, "a" maps to "b", not "c". A name without an entry comes
    // back as the caller's own pointer.
    auto it = f->second.find(name);
    return it == f->second.end() ? name : sc_intern(it->second.c_str());
}

bool psectNameValid(const char *name)
{
    if (!name || !*name)
        return false;
    // The cast is needed because isalnum is undefined for negative char values.
    for (const char *c = name; *c; c++)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && !std::strchr("_$?.@", *c))
            return false;
    return true;
}

// True when the name maps to itself for the current file and function, whether or not a rename
// leads to it. The name must not be null, since strcmp reads it.
bool psectIsRenameTarget(const char *name) { return std::strcmp(psectMapName(name), name) == 0; }

// Looks through the renames of every source file, not just the current one, and ignores the
// function's own psect.
bool psectAnyRename(const char *name)
{
    if (!renames || !name)
        return false;
    for (const auto &f : *renames)
        if (f.second.count(name))
            return true;
    return false;
}

uint32_t lexLineNumber(void)
{
    // Functions of group subsets take the groups after the libraries' in
    // turn; a file without subsets starts the turn again.
    static uint32_t turn;
    if (libnum_group >= 0)
        return uint32_t(libnum_group);
    if (!minvqm_subsets) {
        turn = 0;
        return lib_current;
    }
    // With lib_count 4 and 3 subsets, successive calls give 5, 6, 7 and then 5 again. The
    // remainder is taken here too, because the subset count may have shrunk since turn was stored.
    const uint32_t group = lib_count + 1 + turn % minvqm_subsets;
    turn = (turn + 1) % minvqm_subsets;
    return group;
}
