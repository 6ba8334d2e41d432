// Declaration records: "[v" declares variables, functions, parameters and
// typedefs; "[s" and "[u" define structures and unions, "[c" enumerations,
// "[n" gives their members their names. Repeated declarations are merged
// into the symbol already there, conflicts are reported.
#include "codegen/front/decl.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <set>
#include <unordered_map>
#include <vector>

#include "support/alert.h"
#include "codegen/front/backend.h"
#include "support/hash.h"
#include "codegen/front/exprread.h"
#include "device/intspec.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/reader_seams.h"
#include "codegen/front/optimise.h"
#include "codegen/front/prepare.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"

// Reads declaration records from the token stream and turns them into symbols and types.
// recVariable builds a fresh symbol, lets read_trailer decode what follows the storage letter, and
// installs it; merge_into or first_declaration then finishes the job. A function definition
// becomes cur_function, which later parameter, auto and static records take as their owner, so it
// must come before them. recStructUnion and recEnum create members without names, and recNames
// adds the names afterwards by position. Most malformed input is reported with message 714. The
// tables behind this last until declReset.
vector *pointer_structs;

namespace {

// Functions declared with the "?" marker and not yet settled, keyed by call name. read_trailer
// adds an entry and removes it again at a definition or at a record without "?"; declIsPending
// asks for it.
hash_table *pending_functions;
hash_table *tag_aliases;
// Names of enumeration constants, kept beside the symbols instead of in them. The map is null
// until recNames meets the first enumerator.
std::unordered_map<const symbol *, const char *> *enumerator_names;

hash_table *pending(void)
{
    if (!pending_functions)
        pending_functions = hash_create(101, hash_string, hash_strcmp, __FILE__, __LINE__);
    return pending_functions;
}

bool is_function_type(const ctype *t)
{
    const ctype *u = typeUnqual(const_cast<ctype *>(t));
    return u && u->t_item == T_FTN;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at *p as an unsigned number no larger than limit; false
// (and *p unchanged) when there are none or the number is too large.
bool read_number(const char *&p, uint64_t limit, uint64_t *out)
{
    const char *q = p;
    uint64_t v = 0;
    if (!is_digit(*q))
        return false;
    for (; is_digit(*q); q++) {
        // Stops before the multiplication could wrap: at this bound v * 10 + 9 still fits in 64
        // bits. With limit 255, "12v" gives 12 and leaves p on "v", while "300" fails and leaves p
        // on "3".
        if (v > (UINT64_MAX - 9) / 10)
            return false;
        v = v * 10 + uint64_t(*q - '0');
    }
    if (v > limit)
        return false;
    p = q;
    *out = v;
    return true;
}

// Passes over the rest of a malformed record, up to and including its "]".
void skip_record(lexstream *s)
{
    // Also stops when the stream ends. Don't call it once the closing "]" has been read, since it
    // would then swallow the next record.
    while (const char *t = lexNextToken(s))
        if (t[0] == ']' && !t[1])
            return;
}

// A count typed "x" or "ux", or of 2 and more, makes the declared type an
// array of that dimension (a negative count makes none).
ctype *array_of(ctype *declared, int64_t count, ctype *count_type)
{
    ctype *ct = typeUnqual(count_type);
    bool index_type = ct && (ct == typeUnqual(type_x) || ct == typeUnqual(type_ux));
    // A count of 1 in an ordinary type leaves the type as it is, and so does 0. The same 0 typed
    // "ux" gives an array of dimension 0, and 3 gives an array of dimension 3 whatever its type.
    if (!declared || count < 0 || !(index_type || count >= 2))
        return declared;
    if (count > int64_t(UINT32_MAX)) {
        alert_msg_once(714);
        count = UINT32_MAX;
    }
    // Qualifiers move from the element to the array: three const elements become a const-qualified
    // array of an unqualified element type.
    ctype *elem = typeUnqual(declared);
    ctype *arr = typeNew(T_ARRAY);
    arr->t_sub = elem;
    arr->t_flags = elem ? elem->t_flags & TF_INHERIT : 0;
    arr->t_align = declared->t_align;
    arr->t_dim = uint32_t(count);
    return typeQualify(arr, typeQualMask(declared));
}

// Pointer (through one qualified wrapper) to a function (through up to two).
bool is_pointer_to_function(ctype *t)
{
    t = typeStripFtnArray(t);
    if (t && t->t_item == T_QUALIFIED)
        t = t->t_sub;
    if (!t || t->t_item != T_PTR)
        return false;
    // Only one wrapper is looked through above the pointer but two below it; a function type under
    // more wrappers is not recognised.
    t = t->t_sub;
    for (int i = 0; i < 2 && t && t->t_item == T_QUALIFIED; i++)
        t = t->t_sub;
    return t && t->t_item == T_FTN;
}

// Struct type through up to two qualified wrappers.
ctype *struct_below(ctype *t)
{
    for (int i = 0; i < 2 && t && t->t_item == T_QUALIFIED; i++)
        t = t->t_sub;
    return t && t->t_item == T_STRUCT ? t : nullptr;
}

// Whether a structure, through the members of struct type (arrays looked
// through), holds the target structure: a structure that holds itself has
// no size and no end to its member instances.
bool holds_struct(ctype *t, const ctype *target)
{
    std::vector<ctype *> todo{t};
    // The worklist replaces recursion, and seen keeps a structure reached by several paths from
    // being expanded twice. A member that only points to a structure ends its path, because
    // struct_below gives null for a pointer, so a structure may hold a pointer to itself.
    std::set<ctype *> seen;
    while (!todo.empty()) {
        ctype *cur = struct_below(typeStripFtnArray(todo.back()));
        todo.pop_back();
        if (!cur)
            continue;
        // The test comes before any expansion, so a type that is itself the target counts as
        // holding it.
        if (cur == target)
            return true;
        if (!seen.insert(cur).second)
            continue;
        for (uint32_t i = 0; i < vec_size(cur->t_list); i++)
            todo.push_back(static_cast<symbol *>(vec_get(cur->t_list, i))->s_type);
    }
    return false;
}

uint32_t block_entry(uint32_t level)
{
    // A level without an entry in block_numbers gets block 0.
    if (level >= vec_size(block_numbers))
        return 0;
    return uint32_t(reinterpret_cast<uintptr_t>(vec_get(block_numbers, level)));
}

// The attribute list of a "~" token: items T<number> written one after
// another. A specifier that no "[t" record defined leaves the symbol without
// attributes.
hash_table *read_attributes(const char *list)
{
    // "T0" is the explicit form of an empty list and gives null without a message.
    if (std::strcmp(list, "T0") == 0)
        return nullptr;
    hash_table *table = hash_create(5, hash_string, hash_strcmp, __FILE__, __LINE__);
    const char *p = list;
    while (*p) {
        // For "T3T12" the first round takes "T3" and leaves p on the second "T", and the next
        // round takes "T12". An item without digits finds no record, and one such item discards
        // the whole table.
        const char *q = p + 1;
        while (is_digit(*q))
            q++;
        attr_record *rec = nullptr;
        if (*p == 'T' && q > p + 1)
            rec = lexSpecifierByKey(std::string(p, size_t(q - p)).c_str());
        if (!rec) {
            alert_msg_once(714);
            hash_destroy(table);
            return nullptr;
        }
        // When two items carry the same attribute name, the first record stays.
        if (!hash_haskey(table, rec->name))
            hash_insert(table, const_cast<char *>(rec->name), rec, __FILE__, __LINE__);
        p = q;
    }
    return table;
}

struct pending_trailer {
    bool ok = true;
};

// Markers, address and parameter types after the storage letter.
void read_trailer(symbol *sym, const char *p, bool defines)
{
    // Faults are collected here and reported once at the end, so reading goes on after a bad part
    // and the symbol still gets what could be understood.
    bool bad = false;
    if (is_function_type(sym->s_type)) {
        ctype *ft = typeUnqual(sym->s_type);
        sym->s_track |= TR_FUNCTION;
        // An interrupt function whose name is in intfunc_tab is placed at the address given there,
        // unless an address is set already.
        if (intfunc_tab && !(sym->s_flags & SF_ABSOLUTE) && int_isISR(sym))
            if (auto *addr = static_cast<uint64_t *>(hash_lookup(intfunc_tab, sym->s_basename))) {
                sym->s_flags |= SF_ABSOLUTE;
                sym->s_value = *addr;
            }
        sym->s_callname = sym->s_basename;
        // "?" marks a function without a prototype. A mere declaration is noted as pending, the
        // first symbol of that name being kept, while a definition settles the name.
        if (*p == '?') {
            if (!defines) {
                ft->t_flags |= TF_NOPROTO;
                if (!hash_haskey(pending(), sym->s_callname))
                    hash_insert(pending(), const_cast<char *>(sym->s_callname), sym, __FILE__, __LINE__);
            } else {
                hash_remove(pending(), sym->s_callname);
            }
            p++;
        } else {
            hash_remove(pending(), sym->s_callname);
            if (*p == 'f') {
                ft->t_flags |= TF_FMARK;
                p++;
            }
            // The parameter count must fit the low byte of t_dim. For "f2v" the mark sets
            // TF_FMARK, n becomes 2 and TF_VARIADIC is set. A count above 255 is passed over digit
            // by digit and n stays 0.
            uint64_t n = 0;
            if (is_digit(*p) && !read_number(p, 255, &n)) {
                bad = true;
                while (is_digit(*p))
                    p++;
            }
            // Only the low byte is replaced; the higher bits of t_dim keep their value.
            ft->t_dim = (ft->t_dim & ~uint32_t(0xFF)) | uint32_t(n);
            if (*p == 'v') {
                ft->t_flags |= TF_VARIADIC;
                p++;
            }
        }
    } else if (is_pointer_to_function(sym->s_type)) {
        sym->s_callname = sym->s_basename;
        if (!sym->s_paramlist)
            symBuildParamList(sym);
    }
    // This covers volatile objects of any storage and comes before the address part, which can add
    // TR_KEEP from a base symbol.
    if (typeQualMask(sym->s_type) & QUAL_VOLATILE)
        sym->s_track |= TR_KEEP;
    if (*p == '@') {
        p++;
        uint64_t addr = 0;
        // A leading digit means a plain address, which makes the symbol absolute. Anything else is
        // read as a base name, one separating character and an offset.
        if (is_digit(*p)) {
            if (read_number(p, UINT64_MAX - 9, &addr)) {
                sym->s_flags |= SF_ABSOLUTE;
                sym->s_value = addr;
            } else {
                bad = true;
            }
        } else {
            const char *q = p;
            while (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')
                q++;
            if (q == p || !*q) {
                bad = true;
            } else {
                std::string base(p, size_t(q - p));
                // The separator is passed over whatever it is. "@buf+4" gives base "buf" and
                // offset 4; s_value then holds the offset, and SF_ABSOLUTE is not set for it.
                p = q + 1;
                if (read_number(p, UINT64_MAX - 9, &addr)) {
                    symbol *b = symFindOrAdd(nameEncode(base.c_str()));
                    sym->s_addrbase = b;
                    // A symbol placed relative to a TR_KEEP symbol must be kept along with it.
                    sym->s_track |= b->s_track & TR_KEEP;
                    sym->s_value = addr;
                } else {
                    bad = true;
                }
            }
        }
        // What is left of the address is passed over so that the parameter types behind it are
        // still read.
        while (*p && *p != '`')
            p++;
    }
    if (*p == '`') {
        if (!is_function_type(sym->s_type)) {
            bad = true;
        } else {
            ctype *ft = typeUnqual(sym->s_type);
            std::string rest(p + 1);
            size_t start = 0;
            // Types are split at each backquote: "`i`l" appends the types of "i" and "l" in that
            // order. A piece that yields no type adds nothing to the list.
            for (;;) {
                size_t end = rest.find('`', start);
                std::string one = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
                if (ctype *pt = typeFromString(one.c_str())) {
                    if (!ft->t_list)
                        ft->t_list = VEC_CREATE();
                    vec_append(ft->t_list, pt);
                }
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        p += std::strlen(p);
    }
    // Text left over at this point belongs to no known part and counts as a fault too.
    if (bad || *p)
        alert_msg_once(714);
}

// Drops one leading underscore when a letter follows: "_main" gives "main", while "_1" stays as it
// is. A missing function or name gives the empty string.
const char *base_without_underscore(const symbol *fn)
{
    const char *name = fn && fn->s_basename ? fn->s_basename : "";
    if (name[0] == '_' && std::isalpha(static_cast<unsigned char>(name[1])))
        name++;
    return name;
}

// X is the symbol that survives and N the later record, which is freed here. Callers must go on
// with X alone. What N knows and X lacks has to be copied before symFree.
void merge_into(symbol *X, symbol *N, bool defines)
{
    // An address from the later record is taken only if X has none; an address X already has is
    // not overwritten.
    if ((N->s_flags & SF_ABSOLUTE) && !(X->s_flags & SF_ABSOLUTE)) {
        X->s_flags |= SF_ABSOLUTE;
        X->s_track |= TR_KEEP;
        X->s_value = N->s_value;
    }
    if ((N->s_flags & SF_LIBRARY) && defines)
        X->s_flags |= SF_LIBRARY;
    // The first section given stays. A different later one is reported but not applied.
    if (!X->s_section) {
        X->s_section = N->s_section;
    } else if (N->s_section && N->s_section != X->s_section) {
        alert_printf("mismatch in section specification for %s\n", X->s_basename);
    }
    // Attributes given only on the later record are kept rather than lost
    // with it.
    if (!X->s_attrs) {
        // Ownership of the table moves to X. Clearing N's pointer keeps the hash_destroy below
        // from destroying a table that X now uses. If X has attributes of its own, those stay and
        // N's table is destroyed.
        X->s_attrs = N->s_attrs;
        N->s_attrs = nullptr;
    }
    // A side that is only a declaration takes over const and volatile from the other before the
    // types are compared, so a difference in these alone is not reported as a conflict.
    const bool x_decl = X->s_flags & SF_EXTERNONLY;
    const bool n_decl = !defines;
    const uint64_t quals[] = {QUAL_CONST, QUAL_VOLATILE};
    for (uint64_t q : quals) {
        if (x_decl && !(typeQualMask(X->s_type) & q) && (typeQualMask(N->s_type) & q))
            X->s_type = typeQualify(N->s_type, q);
        if (n_decl && !(typeQualMask(N->s_type) & q) && (typeQualMask(X->s_type) & q))
            N->s_type = typeQualify(N->s_type, q);
    }
    // Unlike const and volatile, QUAL_MINVQM passes in both directions, whichever side is the
    // definition.
    if ((typeQualMask(N->s_type) & QUAL_MINVQM) && !(typeQualMask(X->s_type) & QUAL_MINVQM))
        X->s_type = typeQualify(X->s_type, QUAL_MINVQM);
    if ((typeQualMask(X->s_type) & QUAL_MINVQM) && !(typeQualMask(N->s_type) & QUAL_MINVQM))
        N->s_type = typeQualify(N->s_type, QUAL_MINVQM);
    // The message quotes the file and line of the earlier declaration, so it must come before a
    // definition overwrites them further down.
    if (!typeEqual(X->s_type, N->s_type) || ((X->s_flags ^ N->s_flags) & SF_REGPARAM))
        alert_msg(1098, N->s_lexname, X->s_filename ? X->s_filename : "", int(X->s_line));
    if (N->s_attrs)
        hash_destroy(N->s_attrs);
    symFree(N);
    if (defines) {
        X->s_flags &= ~uint64_t(SF_EXTERNONLY);
        X->s_filename = cur_file;
        X->s_line = cur_line;
        if (is_function_type(X->s_type)) {
            // The definition starts with an empty list, which the parameter records that follow
            // fill one by one. Parameters made up for an earlier declaration are dropped from it.
            X->s_paramlist = VEC_CREATE();
            typeUnqual(X->s_type)->t_flags &= ~uint64_t(TF_NOPROTO);
        }
    }
}

// Finishes a symbol that symInstall accepted as new; a repeated declaration goes through
// merge_into instead and skips this.
void first_declaration(symbol *X, bool defines, lexstream *s)
{
    if (ctype *st = struct_below(X->s_type))
        if (vec_size(st->t_list))
            symStructMembers(X, 0, st, X->s_level);
    if (is_function_type(X->s_type)) {
        X->s_paramlist = VEC_CREATE();
        if (typeQualMask(X->s_type) & 0x40)
            X->s_track |= TR_REENTRANT;
        // A mere declaration has no parameter records to follow, so its parameters are made from
        // the type. A definition gets them from its "P" and "R" records.
        if (!defines)
            symMakeParams(X);
    }
    symbol *fn = cur_function;
    switch (X->s_storage) {
    case STG_PARAM:
        X->s_owner = fn;
        if (fn) {
            if (!fn->s_paramlist)
                fn->s_paramlist = VEC_CREATE();
            vec_append(fn->s_paramlist, X);
            vec_append(X->s_usedby, fn);
        }
        symMakeLocalName(X);
        // The owner's attributes are applied again after each parameter, so symApplyAttrs must
        // stand being called many times for one symbol.
        if (fn)
            symApplyAttrs(fn);
        break;
    case STG_AUTO:
        if (fn)
            vec_addUnique(fn->s_autolist, X);
        if (s->rewrite)
            alert_printf("Don't declare autos in REWRITEs!\n");
        symMakeLocalName(X);
        break;
    case STG_EXTERN: {
        if (in_library || std::strncmp(X->s_lexname, "___wex8", 7) == 0)
            X->s_flags |= SF_LIBRARY;
        symDeclareAlloc(X);
        symbol *other = symLocalNameAdd(X, X->s_lexname);
        // When a global definition meets a static that already holds its name, the static is
        // renamed and the global keeps the name.
        if (other && other != X && other->s_storage == STG_STATIC && defines)
            other->s_basename = other->s_callname = symClashName(other);
        break;
    }
    case STG_STATIC: {
        if (in_library)
            X->s_flags |= SF_LIBRARY;
        symDeclareAlloc(X);
        symbol *other = symLocalNameAdd(X, X->s_lexname);
        // Here the static arrives second, so it is the one renamed. Either way the static gives
        // way.
        if (other && other != X) {
            X->s_basename = X->s_callname = symClashName(X);
        } else if (X->s_basename[0] == 'F' && X->s_level > 1) {
            const char *real = X->s_realname ? X->s_realname : "";
            X->s_basename = sc_printf("%s%s%s", fn && fn->s_basename ? fn->s_basename : "",
                                      real[0] == '_' ? "" : "_", real);
        }
        // Block-level static objects are named function@name: "_main" and "_count" give
        // "main@_count". If that is taken, the underscore is dropped and the serial added, as in
        // "main@count_17" for serial 17.
        if (!is_function_type(X->s_type) && X->s_level > 1) {
            const char *fname = base_without_underscore(fn);
            const char *real = X->s_realname ? X->s_realname : "";
            const char *name = sc_printf("%s@%s", fname, real);
            if (symLocalNameAdd(X, name))
                name = sc_printf("%s@%s_%u", fname, real[0] ? real + 1 : "", X->s_serial);
            X->s_basename = name;
            X->s_callname = X->s_basename;
            if (fn) {
                if (!fn->s_statics)
                    fn->s_statics = VEC_CREATE();
                vec_append(fn->s_statics, X);
            }
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

// ---- "[v" ------------------------------------------------------------------------

void recVariable(lexstream *s)
{
    const char *name = lexGetName(s);
    if (!name) {
        alert_msg_once(714);
        return;
    }
    symbol *N = symNew();
    N->s_class = VAR;
    // All three names start out equal; a real name at the end of the record or a clash may change
    // them later, while s_lexname stays what the record gave.
    N->s_basename = N->s_lexname = N->s_realname = sc_intern(name);
    if (in_library)
        N->s_flags |= SF_LIBRARY;

    const char *tok = lexNextToken(s);
    if (!tok || tok[0] != '`') {
        // A declaration without its type is no declaration.
        alert_msg_once(714);
        symFree(N);
        // If the offending token was the closing "]", the record is over and nothing more may be
        // skipped.
        if (tok && !(tok[0] == ']' && !tok[1]))
            skip_record(s);
        return;
    }
    N->s_type = typeFromString(tok + 1);
    if (!N->s_type)
        N->s_type = type_void;

    // Between the type and the count come up to three optional tokens, in this order: one starting
    // with a quote, which is passed over, then "~" with attributes, then "@X" with a section
    // number.
    tok = lexNextToken(s);
    if (tok && tok[0] == '\'')
        tok = lexNextToken(s);
    if (tok && tok[0] == '~') {
        N->s_attrs = read_attributes(tok + 1);
        tok = lexNextToken(s);
    }
    if (tok && tok[0] == '@') {
        if (tok[1] == 'X') {
            lex_section *sec = lexSectionByNumber(tok + 2);
            N->s_section = sec;
        } else {
            alert_msg_once(714);
        }
        // A section token has been used up. Any other token belongs to the count expression and
        // must go back before lexReadConst runs.
        tok = nullptr;
    }
    if (tok)
        lexPushBack(tok);

    int64_t count = 0;
    bool constant = false;
    ctype *count_type;
    if (!lexReadConst(s, &count, &count_type, &constant)) {
        symFree(N);
        return;
    }
    if (!constant)
        alert_msg(721);
    else if (count < 0)
        alert_msg(740);
    N->s_type = array_of(N->s_type, count, count_type);
    // The count tells a definition from a declaration: 0 only declares, and any other value
    // defines. A count of 3 thus gives both an array of three and a definition.
    const bool defines = count != 0;
    N->s_level = block_level;

    tok = lexNextToken(s);
    if (!tok) {
        alert_msg_once(714);
        symFree(N);
        return;
    }
    // trailer points into this copy, so the string has to live until read_trailer is done with it.
    std::string storage = tok;
    const char *trailer = storage.c_str() + 1;
    symbol *fn = cur_function;
    char letter = char(std::toupper(static_cast<unsigned char>(storage[0])));
    switch (letter) {
    case 'A':
        N->s_storage = STG_AUTO;
        N->s_owner = fn;
        if (fn)
            N->s_track |= fn->s_track & TR_REENTRANT;
        break;
    case 'E':
        N->s_storage = STG_EXTERN;
        // An extern object belongs to the outermost level, however deep the block that declares
        // it.
        N->s_level = 0;
        break;
    case 'P':
    case 'R': {
        N->s_storage = STG_PARAM;
        N->s_flags |= SF_PARAM;
        if (letter == 'R')
            N->s_flags |= SF_REGPARAM;
        N->s_owner = fn;
        if (fn)
            N->s_track |= fn->s_track & TR_REENTRANT;
        // The index must be taken off the trailer before read_trailer sees it, which would treat
        // the digits as something else. "P1" gives index 1 and an empty trailer. An index above
        // 255 is reported and becomes 0.
        uint64_t idx = 0;
        if (is_digit(*trailer) && !read_number(trailer, 255, &idx)) {
            alert_msg_once(714);
            while (is_digit(*trailer))
                trailer++;
        }
        N->s_paramidx = uint8_t(idx);
        break;
    }
    case 'S':
        N->s_storage = STG_STATIC;
        N->s_owner = fn;
        break;
    case 'T':
        N->s_class = TYPENAME;
        break;
    default:
        alert_msg(267);
        symFree(N);
        skip_record(s);
        return;
    }

    // An extern that is only declared and is listed in sfr_tab gets its address from there.
    // read_trailer runs later, so an address written in the record itself replaces this one.
    if (sfr_tab && N->s_storage == STG_EXTERN && !(N->s_flags & SF_ABSOLUTE) && !defines)
        if (auto *addr = static_cast<uint64_t *>(hash_lookup(sfr_tab, N->s_basename))) {
            N->s_flags |= SF_ABSOLUTE;
            N->s_track |= TR_KEEP;
            N->s_value = *addr;
        }
    N->s_smallsize = uint8_t(sym_smallSize(N));
    read_trailer(N, trailer, defines);
    if (!defines)
        N->s_flags |= SF_EXTERNONLY;
    if (letter != 'T')
        symSetSpace(N);

    // A typedef needs no storage, label or merging, so it ends here and does not reach
    // first_declaration or symApplyAttrs.
    if (letter == 'T') {
        lexSkipTo(s, ']');
        symbol *other = symLocalNameAdd(N, N->s_lexname);
        if (other && other != N)
            N->s_basename = N->s_callname = symClashName(N);
        symInstall(N);
        return;
    }

    if (N->s_storage == STG_EXTERN && !is_function_type(N->s_type) && asmref_tab &&
        hash_haskey(asmref_tab, N->s_basename))
        N->s_track |= TR_KEEP;
    // Parameters and autos get no label; the other storage kinds do.
    if (N->s_storage != STG_PARAM && N->s_storage != STG_AUTO)
        N->s_label = labelNew();

    tok = lexNextToken(s);
    if (!tok) {
        alert_msg_once(714);
    } else if (!(tok[0] == ']' && !tok[1])) {
        // The optional last token is the real name, expected for statics. On other storage it is
        // reported but still used. It must be read before first_declaration, which builds the
        // names of local statics from it.
        if (N->s_storage != STG_STATIC)
            alert_msg(722);
        N->s_realname = sc_intern(tok);
        lexSkipTo(s, ']');
    }

    // A returned symbol other than N is an earlier declaration of the same thing. After merge_into
    // N is freed, so the rest of the function uses X.
    symbol *X = symInstall(N);
    if (X != N)
        merge_into(X, N, defines);
    else
        first_declaration(X, defines, s);

    // The check waits for the merge because the address and the section may come from different
    // records. The address wins.
    if ((X->s_flags & SF_ABSOLUTE) && X->s_section) {
        alert_msg(1422);
        X->s_section = nullptr;
    }
    if (quals_dump && !summary_mode) {
        std::fprintf(stderr, "QUAL DUMP> %s:", symName(X));
        std::fprintf(stderr, "%s:%u: ", X->s_filename && X->s_filename[0] ? X->s_filename : "<no_file>", X->s_line);
        symQualDump(X);
        std::fputc('\n', stderr);
    }
    symApplyAttrs(X);
    if (defines && is_function_type(X->s_type)) {
        // s_func is set already when the function has been defined before, which makes this a
        // second definition.
        if (X->s_func)
            alert_msg(237, X->s_lexname);
        X->s_flags &= ~uint64_t(SF_EXTERNONLY);
        if (cur_function != X) {
            // Statements that follow belong to the new function.
            in_function = 0;
            cur_funcrec = nullptr;
        }
        // From here on the records for parameters, autos and statics attach to X, until another
        // function is defined.
        cur_function = X;
        if (text_psect_name)
            X->s_psectname = text_psect_name;
        X->s_filename = cur_file;
        X->s_line = cur_line;
        X->s_module = cur_module;
        X->s_group = lexLineNumber();
    } else {
        X->s_block = block_entry(X->s_level);
    }
}

// ---- completion and attributes ------------------------------------------------------

void symApplyAttrs(symbol *sym)
{
    if (!sym)
        return;
    if (typeIsBit(sym->s_type) && sym->s_storage == STG_PARAM && !(sym->s_flags & 0x8000))
        alert_msg_once(698);
    // Reentrancy is considered only for functions and for objects that are neither extern nor
    // static, and interrupt functions are left out. Either the stack model or the type's own
    // qualifier bit is enough to mark the symbol.
    if (!(sym->s_flags & 0x40000) && !int_isISR(sym)) {
        uint64_t q = typeQualMask(sym->s_type);
        if (!(q & 0x400) && (is_function_type(sym->s_type) ||
                             (sym->s_storage != STG_EXTERN && sym->s_storage != STG_STATIC)))
            if ((data_stack_model & STACK_REENTRANT) || (q & 0x40))
                markReentrant(sym, sym->s_type);
    }
    if (attr_record *rec = symGetAttr(sym, "__interrupt")) {
        intspec *isp = isp_create();
        if (vec_size(rec->params)) {
            attrparam *arg = attrArg(rec, 0);
            // Any other kind of argument is no specifier list.
            if (!arg || arg->ap_type != APT_TOKEN)
                alert_msg(1318, "__interrupt");
            // A missing or wrong argument is reported but not fatal: the loop runs over what
            // values there are, and the specifier is finished even if nothing was parsed.
            for (attrvalue *v = arg ? arg->ap_values : nullptr; v; v = v->next)
                if (isp_parse_token(isp, v->text ? v->text : "") == 2)
                    alert_msg(1318, "__interrupt");
        }
        isp_finish(isp);
        // The first specifier stays with the symbol, which then owns it. Later calls, for instance
        // one per parameter, merge their result into it and destroy the temporary.
        if (!sym->s_intspec) {
            sym->s_intspec = isp;
        } else {
            isp_merge(static_cast<intspec *>(sym->s_intspec), isp);
            isp_destroy(isp);
        }
    }
    target_declVar(sym);
}

attr_record *symGetAttr(const symbol *sym, const char *name)
{
    if (!sym || !name || !sym->s_attrs)
        return nullptr;
    // Interning gives the lookup the cached copy of the name, as symRemoveAttr also does.
    return static_cast<attr_record *>(hash_lookup(sym->s_attrs, sc_intern(name)));
}

bool symHasAttr(const symbol *sym, const char *name) { return symGetAttr(sym, name) != nullptr; }

attr_record *symRemoveAttr(symbol *sym, const char *name)
{
    if (!sym || !name || !sym->s_attrs)
        return nullptr;
    auto *rec = static_cast<attr_record *>(hash_remove(sym->s_attrs, sc_intern(name)));
    // An emptied table is destroyed and the pointer cleared, so s_attrs is null once the last
    // attribute is gone. The removed record is returned, or null if there was none.
    if (hash_count(sym->s_attrs) == 0) {
        hash_destroy(sym->s_attrs);
        sym->s_attrs = nullptr;
    }
    return rec;
}

attrparam *attrArg(const attr_record *rec, uint32_t index)
{
    // An index past the last parameter gives null, so callers can ask for an optional argument
    // without checking the count.
    if (!rec || index >= vec_size(rec->params))
        return nullptr;
    return static_cast<attrparam *>(vec_get(rec->params, index));
}

bool isBoolType(const ctype *t)
{
    const ctype *u = typeUnqual(const_cast<ctype *>(t));
    return u && u->t_item == T_BASIC && u->t_arith == ARITH_BIT && u->t_size != 0;
}

bool symHasMinvqmQual(const symbol *sym) { return sym && (typeQualMask(sym->s_type) & QUAL_MINVQM); }

// Level 1 does not count as local; blocks start at level 2 for this test, as for the naming in
// first_declaration.
bool symIsLocalStatic(const symbol *sym) { return sym && sym->s_storage == STG_STATIC && sym->s_level > 1; }

// Returns the symbol that already holds the name and leaves the table as it was, or adds sym and
// returns null. The holder may be sym itself, which is why callers compare the result with their
// own symbol.
symbol *symLocalNameAdd(symbol *sym, const char *name)
{
    hash_table *t = symLocalNameTable();
    const char *n = sc_intern(name);
    if (symbol *other = static_cast<symbol *>(hash_lookup(t, n)))
        return other;
    hash_insert(t, const_cast<char *>(n), sym, __FILE__, __LINE__);
    return nullptr;
}

// ---- "[s", "[u", "[c" ----------------------------------------------------------------

// The tag symbol a definition goes to. A tag known from an outer level is
// shadowed by a new one at the current level, which the definition goes to,
// as a tag declared in a block hides the outer one. None (reported) when the
// name is held by something that is not a tag of this kind.
static symbol *tag_for_definition(const char *name, uint8_t cls)
{
    symbol *found = symFindOrAdd(name);
    if (found->s_flags & SF_BASICNAME) {
        alert_msg_once(714);   // the name of a basic type is no tag
        return nullptr;
    }
    if (found->s_level != block_level) {
        symbol *fresh = symNew();
        fresh->s_basename = fresh->s_lexname = fresh->s_callname = sc_intern(name);
        fresh->s_level = block_level;
        fresh->s_block = block_entry(block_level);
        // The table now finds the new tag, and s_shadow keeps the outer one reachable from it.
        fresh->s_shadow = found;
        hash_replace(sym_table, const_cast<char *>(fresh->s_lexname), fresh);
        found = fresh;
    }
    // Class 0 is still free to become a tag; a name already used as another kind is refused.
    if (found->s_class != 0 && found->s_class != cls) {
        alert_msg_once(714);
        return nullptr;
    }
    found->s_class = cls;
    if (!found->s_line) {
        found->s_filename = cur_file;
        found->s_line = cur_line;
    }
    return found;
}

void recStructUnion(lexstream *s, bool is_union)
{
    const char *name = lexGetName(s);
    if (!name) {
        alert_msg_once(714);
        return;
    }
    symbol *tag = tag_for_definition(name, SDECL);
    if (!tag) {
        skip_record(s);
        return;
    }
    // The tag is known by its serial for now, as "S12" for serial 12, until recNames adds the real
    // name.
    tag->s_basename = tag->s_callname = sc_printf("S%u", tag->s_serial);
    // Only a tag without a type gets a new one. A structure type that is there already is filled
    // in place, so types that refer to it see the members.
    if (tag->s_type == type_void)
        tag->s_type = typeNew(T_STRUCT);
    ctype *st = typeUnqual(tag->s_type);
    if (!st || st->t_item != T_STRUCT || vec_size(st->t_list)) {
        // Not a structure, or one defined already at this level.
        alert_msg_once(714);
        skip_record(s);
        return;
    }
    st->t_tag = tag;
    st->t_name = tag->s_basename;
    tag->s_instances = VEC_CREATE();
    vec_append(tag->s_instances, tag);
    vec_append(tag->s_instances, VEC_CREATE());
    if (is_union) {
        tag->s_flags |= SF_UNIONTAG;
        st->t_flags |= TF_UNION;
    }
    bool holds_pointers = false, has_volatile = false;
    for (;;) {
        const char *tok = lexNextToken(s);
        if (!tok) {
            alert_msg_once(714);
            break;
        }
        if (tok[0] == ']' && !tok[1])
            break;
        uint64_t width = 0;
        bool bitfield = false;
        // An optional ":3" token before the type makes the member a bit-field of width 3. A
        // malformed width is reported and the member is still read.
        if (tok[0] == ':') {
            const char *p = tok + 1;
            bitfield = true;
            if (!read_number(p, UINT32_MAX, &width) || *p)
                alert_msg_once(714);
            tok = lexNextToken(s);
            if (!tok) {
                alert_msg_once(714);
                break;
            }
        }
        if (!tok[0] || !tok[1]) {
            alert_msg_once(714);
            continue;
        }
        // The first character of the token is a marker, and the type starts behind it.
        ctype *mt = typeFromString(tok + 1);
        if (!mt)
            mt = type_void;
        // Must be checked before the member is added. The member stays, as void, so that the later
        // ones keep their positions for recNames.
        if (holds_struct(mt, st)) {
            alert_msg_once(714);
            mt = type_void;
        }
        tok = lexNextToken(s);
        if (tok && tok[0] != '\'')
            lexPushBack(tok);
        int64_t count = 0;
        bool constant = false;
        ctype *count_type;
        // Only the loop ends here: the members read so far are still laid out below.
        if (!lexReadConst(s, &count, &count_type, &constant))
            break;
        symbol *m = symNew();
        m->s_ismemb = 1;
        m->s_owner = tag;
        m->s_struct = st;
        // The index is the member's position in t_list, which also gives its first name: "S12$0",
        // "S12$1" and so on.
        m->s_idx = vec_size(st->t_list);
        m->s_basename = m->s_callname = sc_printf("%s$%u", tag->s_basename, m->s_idx);
        m->s_type = array_of(mt, count, count_type);
        if (bitfield) {
            m->s_isbitfield = 1;
            m->s_bitwidth = uint32_t(width);
        }
        if (is_pointer_to_function(m->s_type) && !m->s_paramlist)
            symBuildParamList(m);
        if (!st->t_list)
            st->t_list = VEC_CREATE();
        vec_append(st->t_list, m);
        // Pointers are found directly or under one qualifier. TF_PTR covers indirect ones, since a
        // structure with pointer members gets that flag below.
        ctype *below = m->s_type && m->s_type->t_item == T_QUALIFIED ? m->s_type->t_sub : m->s_type;
        if ((below && below->t_item == T_PTR) || (m->s_type && (m->s_type->t_flags & TF_PTR)))
            holds_pointers = true;
        if (typeQualMask(m->s_type) & QUAL_VOLATILE)
            has_volatile = true;
    }
    if (holds_pointers) {
        tag->s_flags |= SF_PTRMEMBERS;
        st->t_flags = (st->t_flags | TF_PTR) & ~uint64_t(TF_VARIADIC);
        if (!pointer_structs)
            pointer_structs = VEC_CREATE();
        vec_append(pointer_structs, st);
    }
    if (has_volatile)
        tag->s_type = typeQualify(st, QUAL_VOLATILE);
    // Comes last because the whole member list must be in place before the structure can be laid
    // out.
    typeLayout(st);
}

void recEnum(lexstream *s)
{
    const char *name = lexGetName(s);
    if (!name) {
        alert_msg_once(714);
        return;
    }
    symbol *tag = tag_for_definition(name, EDECL);
    if (!tag) {
        skip_record(s);
        return;
    }
    ctype *et = typeNew(T_ENUM);
    et->t_list = VEC_CREATE();
    et->t_name = tag->s_basename;
    tag->s_type = et;
    // The bounds start at opposite ends so that values narrow them in: 5 followed by -1 gives the
    // range -1 to 5.
    int64_t smallest = 32767, largest = -32768;
    for (;;) {
        tnode *t = getexpr(s);
        if (!t)
            return;   // the input ended (reported by the expression reader)
        if (t->t_op == EMPTY) {
            treeFree(t);
            break;
        }
        t = treeOptimise(t);
        // Either pass may leave no tree, in which case the item is dropped.
        if (t)
            t = treePrepare(t);
        if (!t)
            continue;
        // Inline assembly between the constants is not part of the enumeration. It is added to the
        // current function or, outside one, handed on at once.
        if (t->t_op == INASM) {
            if (in_function)
                funcAddTree(cur_funcrec, t);
            else
                gen_statement(t);
            continue;
        }
        bool constant = t->t_op == CONST;
        // The value is copied out because the tree is freed before it is checked.
        int64_t v = t->t_val;
        treeFree(t);
        if (!constant || v < -32768 || v >= 65536) {
            alert_msg_once(714);
            continue;
        }
        symbol *c = symNew();
        c->s_ismemb = 1;
        c->s_owner = tag;
        // Signed and unsigned 16-bit values share one form: -1 is stored as 0xFFFF. The range
        // above uses the signed v, so it still tells -1 from 65535.
        c->s_value = uint64_t(v) & 0xFFFF;
        c->s_type = et;
        vec_append(et->t_list, c);
        if (v < smallest)
            smallest = v;
        if (v > largest)
            largest = v;
    }
    enum_setRange(et, smallest, largest);
    static const char *const align_names[] = {"c", "s", "i", "d", "l"};
    // The enumeration takes the alignment of the first listed basic type of its size, and that of
    // "l" if none matches. t_size must be known by now, hence the place after enum_setRange.
    uint32_t align = symFindOrAdd("l")->s_type->t_align;
    for (const char *n : align_names) {
        ctype *b = symFindOrAdd(n)->s_type;
        if (b && b->t_size == et->t_size) {
            align = b->t_align;
            break;
        }
    }
    et->t_align = align;
    lexSkipTo(s, ']');
}

// ---- "[n" ------------------------------------------------------------------------------

void recNames(lexstream *s)
{
    const char *name = lexGetName(s);
    if (!name) {
        alert_msg_once(714);
        return;
    }
    symbol *tag = symFindOrAdd(name);
    const char *real = lexNextToken(s);
    if (!real || (tag->s_class != SDECL && tag->s_class != EDECL)) {
        alert_msg_once(714);
        // If the closing "]" stood in place of the name, the record is already at its end.
        if (real && !(real[0] == ']' && !real[1]))
            skip_record(s);
        return;
    }
    tag->s_realname = sc_intern(real);
    // A single "." stands for a tag without a name. It is kept as s_realname, but the tag goes on
    // being called by its serial.
    bool named_tag = std::strcmp(real, ".") != 0;
    ctype *t = typeUnqual(tag->s_type);
    if (tag->s_class == SDECL && named_tag)
        tag->s_basename = tag->s_callname = sc_printf("S%u%s", tag->s_serial, tag->s_realname);
    uint32_t members = t ? vec_size(t->t_list) : 0;
    bool ended = false;
    // Names are matched to members by position alone. If the record ends early, the remaining
    // members keep their numbered names.
    for (uint32_t i = 0; i < members; i++) {
        const char *tok = lexGetName(s);
        if (!tok) {
            alert_msg_once(714);
            return;
        }
        if (tok[0] == ']' && !tok[1]) {
            ended = true;
            break;
        }
        symbol *m = static_cast<symbol *>(vec_get(t->t_list, i));
        if (tag->s_class == EDECL) {
            if (!enumerator_names)
                enumerator_names = new std::unordered_map<const symbol *, const char *>;
            (*enumerator_names)[m] = sc_intern(tok);
        } else {
            m->s_realname = sc_intern(tok);
            // With tag "S12_point" the member "_x" becomes "S12_point$_x", replacing the numbered
            // name from recStructUnion.
            m->s_basename = m->s_callname = sc_printf("%s$%s", tag->s_basename, m->s_realname);
        }
    }
    if (tag->s_class == EDECL) {
        sdbEnum(tag);
    } else {
        if (!tag_aliases)
            tag_aliases = hash_create(100, tagHash, tagCompare, __FILE__, __LINE__);
        if (tag->s_alias)
            alert_printf("alias redefined: %s!\n", tag->s_realname);
        // The first of several tags that tagCompare holds equal stays in the table, and later ones
        // point to it through s_alias.
        symbol *equal = static_cast<symbol *>(hash_lookup(tag_aliases, tag));
        if (equal && equal != tag)
            tag->s_alias = equal;
        else if (!equal)
            hash_insert(tag_aliases, tag, tag, __FILE__, __LINE__);
    }
    // If the loop met the closing "]", the record is finished and reading on would eat into the
    // next one.
    if (!ended && !lexSkipTo(s, ']'))
        skip_record(s);
}

// ---- queries -----------------------------------------------------------------------------

const char *symEnumeratorName(const symbol *constant)
{
    // Null means either that no enumerator has been named yet or that this one has no name.
    if (!enumerator_names)
        return nullptr;
    auto it = enumerator_names->find(constant);
    return it == enumerator_names->end() ? nullptr : it->second;
}

bool declIsPending(const char *callname)
{
    // Asks pending_functions directly instead of through pending(), so a query does not create the
    // table.
    return pending_functions && callname && hash_haskey(pending_functions, sc_intern(callname));
}

vector *declPointerStructs(void) { return pointer_structs; }

void declReset(void)
{
    // The tables refer to symbols of the pass that is ending, so they must go before new records
    // are read. Each is made again on first use.
    hash_destroy(pending_functions);
    pending_functions = nullptr;
    hash_destroy(tag_aliases);
    tag_aliases = nullptr;
    pointer_structs = nullptr;
    delete enumerator_names;
    enumerator_names = nullptr;
}
