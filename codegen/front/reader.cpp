// The intermediate-code reader: the byte step, tokens, source-position
// markers, encoded names, operator lookup, block levels and the record
// dispatch of one input and of all inputs.
#include "codegen/front/reader.h"
#include "codegen/front/lib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/alert.h"
#include "codegen/front/backend.h"
#include "codegen/front/inlasm.h"
#include "codegen/front/decl.h"
#include "support/hash.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader_seams.h"
#include "support/registry.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "support/vector.h"
#include "support/wexinstdir.h"
#include "codegen/front/wholeprog.h"

// Reads intermediate code from files, standard input or text in memory and turns it into symbols,
// functions and statements. Bytes pass through lex_getc into tokens, and lexParseFile picks a
// handler for each record by its first token. Position markers are consumed inside the token
// reader, so cur_file and cur_line change as a side effect of asking for a token. Braces drive
// block_level and the shadowing of symbols, and closing the outermost block of a body completes
// cur_function. The state is kept in globals, so inputs are read one after another, each starting
// and ending at the same block level. The last part writes file and line directives for the
// output.
const char *cur_file;
unsigned cur_line;
uint8_t in_function;
funcrec *cur_funcrec;
uint32_t file_number;
uint32_t string_base;
uint32_t string_max;
uint8_t in_library;
uint32_t lib_count;
// Holds for one switch only: takeSwitchKind reads and clears it, and the end of a function body
// clears it too.
uint32_t switch_type_pending;
uint8_t lex_in_initialiser;
// Functions whose bodies were closed by their own brace, in the order in which they were closed.
vector *lex_functions;
uint16_t lex_levelmask = 1;
int32_t libnum_group = -1;
uint32_t minvqm_subsets;
uint8_t quals_dump;

// The one token buffer, overwritten by the next lexReadToken; the extra byte holds the terminating
// NUL.
static char tokbuf[LEX_TOKEN_MAX + 1];
// At most one waiting token, stored as an interned string because the text handed in may be tokbuf
// itself.
static const char *pushedback;
static bool version32;
static vector *ext_refs;
static hash_table *ext_ref_set;
static hash_table *runtime_sources;
// Levels opened beyond LEX_LEVEL_MAX: reported once each and closed again by
// their "}" without touching the symbol table.
static unsigned excess_levels;

int lexOpLookup(const char *token) { return token ? treeopLookup(token) : -1; }

// ---- byte step and tokens -----------------------------------------------------------

static int lex_getc(lexstream *s)
{
    // A text stream ends at its NUL and gives its bytes unchanged: the length limit, the
    // descrambling and the dropping of carriage returns below apply to files only.
    if (!s->file) {
        if (!s->text || !*s->text)
            return EOF;
        return static_cast<unsigned char>(*s->text++);
    }
    for (;;) {
        // Zero means the allotted bytes are used up. Only a positive count is lowered, so a
        // negative one leaves the end of the file as the sole limit.
        if (s->remaining == 0)
            return EOF;
        int c = std::fgetc(s->file);
        if (c == EOF)
            return EOF;
        if (s->remaining > 0)
            s->remaining--;
        // Library module bodies are scrambled after their first line.
        if (s->descramble == 2) {
            // The position moves on before it is used and counts carriage returns that are dropped
            // further down, so the key stays in step with the bytes of the file.
            s->pos++;
            c = (c ^ s->pos ^ lib_scramble[s->pos & 31]) & 0xFF;
        } else if (s->descramble == 1 && c == '\n') {
            // The newline itself is returned as it was read; decoding starts with the byte after
            // it.
            s->descramble = 2;
        }
        // Tested after decoding, because a scrambled byte may look like a carriage return without
        // being one, or become one.
        if (c == '\r')
            continue;
        return c;
    }
}

// A NUL byte is taken as white space, so that no token is cut short by it.
static bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0;
}

static bool file_exists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static std::string join(const char *dir, const std::string &name)
{
    // No directory gives an empty path, which file_exists refuses, so a search simply moves on to
    // its next place.
    if (!dir)
        return std::string();
    std::string d = dir;
    if (!d.empty() && d.back() != '/' && d.back() != '\\')
        d += '/';
    return d + name;
}

static std::string base_name(const std::string &path)
{
    size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

// The file a position marker names, looked up as the marker's form asks.
static std::string resolve_source(const std::string &name, bool two_quotes)
{
    // The form with two quotes looks in one place only. An absolute name is taken as it stands,
    // and a relative one falls back to the bare name when the base directory lacks it. The caller
    // passes no empty name.
    if (two_quotes) {
        if (name[0] == '/')
            return name;
        std::string p = join(reg_instdir(PATH_KIND_BASE), name);
        return file_exists(p) ? p : name;
    }
    // The first hit wins: the name as given, then under the working directory, then under the
    // WEXINSTDIR_ZIM directory. If nothing matches, the name comes back unchanged, so a position
    // still has a file to show.
    if (file_exists(name))
        return name;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) {
        std::string p = join(cwd, name);
        if (file_exists(p))
            return p;
    }
    std::string p = join(wexinstdir(WEXINSTDIR_ZIM), name);
    if (file_exists(p))
        return p;
    // Only headers get the second search, which drops their directories: "../inc/foo.h" is then
    // sought as "foo.h" in the working directory and the two include directories.
    if (name.size() < 2 || name.compare(name.size() - 2, 2, ".h") != 0)
        return name;
    std::string base = base_name(name);
    if (getcwd(cwd, sizeof cwd) && file_exists(p = join(cwd, base)))
        return p;
    if (file_exists(p = join(reg_instdir(PATH_KIND_C_INCLUDE), base)))
        return p;
    if (file_exists(p = join(reg_instdir(PATH_KIND_INCLUDE), base)))
        return p;
    return name;
}

// Longest source file name a position marker may carry.
static const size_t MARKER_NAME_MAX = 4096;

// A token that begins with a double quote: the line number, and the file name
// that follows on the same line.
static void position_marker(lexstream *s, int end)
{
    // For the input "25 main.c with its leading quote, the token holds the quote and 25, cur_line
    // becomes 25, and "main.c" is read from the stream and resolved.
    const char *p = tokbuf + 1;
    bool two = false;
    if (*p == '"') {
        p++;
        two = true;
    }
    uint64_t v = 0;
    bool digits = false, over = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        digits = true;
        // The overflow flag is never cleared again, since v itself may wrap round on a long run of
        // digits and look small.
        v = v * 10 + uint64_t(*p - '0');
        if (v > UINT32_MAX)
            over = true;
    }
    // A bad number leaves cur_line as it was, but the file name after it is still read, so that
    // its words are not taken for records.
    if (!digits || over)
        alert_msg_once(714);
    else
        cur_line = unsigned(v);
    // The token ended its line or the input, or was cut at the length limit (-2), so no file name
    // is read and the current file stays.
    if (end == '\n' || end == EOF || end == -2)
        return;
    std::string name;
    bool too_long = false;
    for (;;) {
        int c = lex_getc(s);
        // A space belongs to the name, so paths with spaces survive; other white space ends it.
        if (c == EOF || (c != ' ' && is_space(c)))
            break;
        if (name.size() < MARKER_NAME_MAX)
            name += char(c);
        else
            too_long = true;
    }
    if (too_long) {
        alert_msg_once(714);
        return;
    }
    if (!name.empty())
        lexSetFile(resolve_source(name, two).c_str());
}

// Returns the next run of characters that are not white space, or null at the end. The white-space
// character that ends a run is consumed with it, so lexReadString called next starts just behind
// that character. The result lies in tokbuf and must be copied or interned before another token is
// read.
const char *lexReadToken(lexstream *s)
{
    for (;;) {
        int c;
        do
            c = lex_getc(s);
        while (c != EOF && is_space(c));
        if (c == EOF)
            return nullptr;
        unsigned n = 0;
        int end;
        for (;;) {
            tokbuf[n++] = char(c);
            if (n == LEX_TOKEN_MAX) {
                end = -2;   // cut: the run goes on in the next token
                break;
            }
            c = lex_getc(s);
            if (c == EOF || is_space(c)) {
                end = c;
                break;
            }
        }
        tokbuf[n] = 0;
        if (tokbuf[0] == '"') {
            // The marker reader needs to know what ended the token: after a newline, the following
            // text is already the next record and no file name.
            position_marker(s, end);
            continue;
        }
        return tokbuf;
    }
}

const char *lexNextToken(lexstream *s)
{
    if (pushedback) {
        const char *t = pushedback;
        pushedback = nullptr;
        return t;
    }
    return lexReadToken(s);
}

const char *lexGetName(lexstream *s)
{
    // A pushed-back token of one character is returned without encoding. On either path the result
    // is interned, so unlike that of lexReadToken it outlives the next read.
    if (pushedback && pushedback[0] && !pushedback[1])
        return lexNextToken(s);
    return lexEncodeToken(lexNextToken(s));
}

void lexPushBack(const char *token)
{
    // Pushing null while nothing waits is harmless, and pushing null over a waiting token empties
    // the slot.
    if (pushedback)
        alert_msg_once(714);   // only one token may wait; the newer one wins
    pushedback = token ? sc_intern(token) : nullptr;
}

const char *lexEncodeToken(const char *token) { return token ? nameEncode(token) : nullptr; }

// Consumes one character or the waiting token whether or not it matches, so a caller that gets
// false can't try again for another character. A waiting token matches only when it consists of
// exactly the wanted character.
bool lexSkipTo(lexstream *s, int want)
{
    // A pushed-back token stands before the characters still to be read.
    if (pushedback) {
        const char *t = pushedback;
        pushedback = nullptr;
        if (t[0] == want && !t[1])
            return true;
        alert_msg_once(714);
        return false;
    }
    int c;
    do
        c = lex_getc(s);
    while (c != EOF && is_space(c));
    if (c != want) {
        alert_msg_once(714);
        return false;
    }
    return true;
}

// Takes the rest of the line and its newline, leaving out NUL bytes. An empty line gives an empty
// string; null means that the input had already ended. A pushed-back token is not looked at.
const char *lexReadString(lexstream *s)
{
    std::string text;
    int c = lex_getc(s);
    if (c == EOF)
        return nullptr;
    while (c != EOF && c != '\n') {
        if (c)
            text += char(c);
        c = lex_getc(s);
    }
    return sc_intern(text.c_str());
}

// Keeps the newline when it fits, and a longer line continues in the next call. The result is the
// length, or -1 when the input had ended. A size of 1 also gives -1 with an empty buffer, because
// nothing is read and c keeps its starting value.
int lexReadLine(char *buf, int size, lexstream *s)
{
    if (!buf || size <= 0)
        return -1;
    int n = 0;
    int c = EOF;
    while (n < size - 1 && (c = lex_getc(s)) != EOF) {
        buf[n++] = char(c);
        if (c == '\n')
            break;
    }
    buf[n] = 0;
    return n == 0 && c == EOF ? -1 : n;
}

const char *lexstream::nextToken() { return lexGetName(this); }
const char *lexstream::restOfLine() { return lexReadString(this); }

uint64_t lexstream::takeSwitchKind()
{
    // The pending kind is used up even when the answer is 1. With none pending, globopt_level 2
    // and only M_SPACEOPT set, the result is 5; with M_SPEEDOPT it is 4; at globopt_level 1 it is
    // 1 whatever was pending.
    uint32_t kind = switch_type_pending;
    if (!kind)
        kind = (mode_word & M_SPEEDOPT) ? 4 : 5;
    switch_type_pending = 0;
    if (globopt_level > 1 && (mode_word & (M_SPEEDOPT | M_SPACEOPT)))
        return kind;
    return 1;
}

bool lexstream::atFileScope() { return !cur_function || block_level <= 1; }

bool lexIsVersion32(void) { return version32; }

bool lexIsStructFtn(const symbol *sym)
{
    if (!sym)
        return false;
    // Qualifiers are stripped from both the function type and its result, so a function returning
    // a const struct counts as well.
    const ctype *t = typeUnqual(sym->s_type);
    if (!t || t->t_item != T_FTN)
        return false;
    const ctype *r = typeUnqual(t->t_sub);
    return r && r->t_item == T_STRUCT;
}

void lexBadCode(void) { alert_msg(714); }

const char *nameEncode(const char *name)
{
    if (!name)
        return nullptr;
    std::string out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    while (*p) {
        if (*p < 128) {
            out += char(*p++);
            continue;
        }
        char buf[16];
        // High bytes are taken in pairs: C3 A9 becomes _0uC3A9, and E2 82 AC becomes _0uE282_0uAC.
        // At the end of the name p[1] is the terminating NUL, which selects the single-byte form.
        if (p[1] >= 128) {
            std::snprintf(buf, sizeof buf, "_0u%02X%02X", p[0], p[1]);
            p += 2;
        } else {
            std::snprintf(buf, sizeof buf, "_0u%02X", p[0]);
            p++;
        }
        out += buf;
    }
    return sc_intern(out.c_str());
}

// ---- external references ---------------------------------------------------------

void extRefAdd(const char *name)
{
    if (!name)
        return;
    if (!ext_refs) {
        ext_refs = VEC_CREATE();
        ext_ref_set = hash_create(128, hash_string, hash_strcmp, __FILE__, __LINE__);
    }
    // The vector keeps the order in which names were first seen, while the set drops repeats.
    const char *n = sc_intern(name);
    if (hash_haskey(ext_ref_set, n))
        return;
    hash_insert(ext_ref_set, const_cast<char *>(n), const_cast<char *>(n), __FILE__, __LINE__);
    vec_append(ext_refs, const_cast<char *>(n));
}

// Null until the first name has been added.
vector *lexExtRefs(void) { return ext_refs; }

// ---- files and block levels ------------------------------------------------------

static const char *const runtime_source_names[] = {
    "common/doprnt.c",
    "zim/__eeprom.c",
    "zim/__eeread.c",
    "zim/__eewrite.c",
    "zim/profile/__flp_zim14e_send_entry.as",
    "zim/profile/__flp_zim14e_send_exit.as",
    "zim/dorvex/__dc16.c",
    "zim/dorvex/__spi16.c",
    "zim/compiler_support.c",
};

static std::string slashes(const char *path)
{
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

static bool is_runtime_source(const char *name)
{
    // The table is built once, from the sources directory known at the first call. Without such a
    // directory it stays empty and no name matches. Both sides go through slashes, so
    // "zim\dorvex\__spi16.c" and its forward-slash form compare equal.
    if (!runtime_sources) {
        runtime_sources = hash_create(13, hash_string, hash_strcmp, __FILE__, __LINE__);
        if (const char *dir = reg_instdir(PATH_KIND_SOURCES))
            for (const char *rel : runtime_source_names) {
                const char *full = sc_intern(slashes(join(dir, rel).c_str()).c_str());
                hash_insert(runtime_sources, const_cast<char *>(full), const_cast<char *>(full), __FILE__, __LINE__);
            }
    }
    return name[0] && hash_haskey(runtime_sources, sc_intern(slashes(name).c_str()));
}

void lexSetFile(const char *name)
{
    if (!name)
        name = "";
    // Markers often repeat the current file, and the state below belongs to one file, so it is
    // reset only when the name really changes. Inside a function the pending comment is kept
    // across a change of file.
    if (!cur_file || std::strcmp(cur_file, name) != 0) {
        cur_file = sc_intern(name);
        if (!in_function)
            pending_comment = nullptr;
        libnum_group = -1;
        minvqm_subsets = 0;
        quals_dump = 0;
    }
    // The flag is only ever set here, never cleared, so an input stays marked once it has named a
    // runtime source; lexReadInputs clears it before the next ordinary input.
    if (is_runtime_source(cur_file))
        in_library = 1;
    alert_set_position(cur_file[0] ? cur_file : nullptr, &cur_line, nullptr, nullptr);
}

void lexScopeEnter(void)
{
    if (block_level >= LEX_LEVEL_MAX) {
        alert_msg_once(714);
        excess_levels++;
        return;
    }
    // Vector and level grow together, which keeps the size of block_numbers at block_level + 1;
    // lexScopeExit tests for this before it pops.
    vec_append(block_numbers, reinterpret_cast<void *>(uintptr_t(cur_line)));
    block_level++;
}

// One table change, noted during the walk over the symbols and carried out after it, so that the
// table is not altered while being walked.
struct scope_change {
    const char *name;
    symbol *restore;   // none: the name is removed
};

void lexScopeExit(void)
{
    if (excess_levels) {
        excess_levels--;
        return;
    }
    // block_numbers holds the entry of level 0 as well.
    if (block_level == 0 || vec_size(block_numbers) != uint32_t(block_level) + 1) {
        alert_msg_once(714);
        return;
    }
    vec_pop(block_numbers);
    // Lowered before the walk, so that "deeper than the current level" picks out exactly the
    // symbols of the closing block.
    block_level--;
    struct walk {
        uint8_t level;
        std::vector<scope_change> changes;
    } w{block_level, {}};
    hash_foreach(sym_table, &w, [](void *arg, void *key, void *value) -> int {
        walk *wk = static_cast<walk *>(arg);
        symbol *s = static_cast<symbol *>(value);
        if (s->s_level <= wk->level)
            return 0;
        // The chain is followed to the nearest declaration that is still visible. If x at level 3
        // shadows x at level 1, closing level 3 sets the level to 2 and puts the level 1 symbol
        // back; with no such symbol the name is removed.
        symbol *keep = s->s_shadow;
        while (keep && keep->s_level > wk->level)
            keep = keep->s_shadow;
        wk->changes.push_back({static_cast<const char *>(key), keep});
        return 0;
    });
    for (const scope_change &c : w.changes) {
        if (c.restore)
            hash_replace(sym_table, const_cast<char *>(c.name), c.restore);
        else
            hash_remove(sym_table, c.name);
    }
}

// ---- record dispatch ---------------------------------------------------------------

static void end_function_body(void)
{
    if (cur_function) {
        if (!lex_functions)
            lex_functions = VEC_CREATE();
        vec_append(lex_functions, cur_function);
        // Must come before cur_function is cleared; cur_line is the line given by the last
        // position marker before the closing brace.
        funcSetEndLine(cur_function, cur_line);
    }
    switch_type_pending = 0;
    regs_init();
    cur_function = nullptr;
    cur_funcrec = nullptr;
    in_function = 0;
    lex_levelmask = 1;
}

static void close_block(void)
{
    if (excess_levels) {
        excess_levels--;
        return;
    }
    // Level 1 is the input's own scope: a "}" there closes nothing.
    if (block_level <= 1) {
        alert_msg_once(714);
        return;
    }
    lexScopeExit();
    // A body opens at level 2, so being back at level 1 means that its outermost block has closed.
    // Inner blocks only restore their symbols.
    if (block_level == 1)
        end_function_body();
}

// Opens the record of the current function at its first statement.
static bool open_function_record(void)
{
    // Does nothing once the record is open, and gives false when there is no current function.
    if (!in_function && cur_function) {
        cur_funcrec = new_func(cur_function);
        in_function = 1;
    }
    return in_function;
}

static void read_statement(lexstream *s)
{
    vector *nodes = VEC_CREATE();
    if (!lexReadExpr(s, nodes)) {
        alert_msg_once(714);
        return;
    }
    if (!open_function_record()) {
        alert_msg_once(714);   // a statement outside any function
        // Nothing takes over these nodes here, so they are freed; on the other path they are
        // handed to addStatement.
        lexFreeNodes(nodes);
    } else {
        addStatement(cur_funcrec, nodes);
    }
    // Taken on both paths, so that the closing bracket is not read as the start of the next
    // record.
    lexSkipTo(s, ']');
}

static void read_asm(lexstream *s)
{
    tnode *tree = asmStatement(s);
    if (!tree)
        return;
    // Assembly inside a body belongs to the function even before its first
    // statement.
    if (block_level >= 2 && open_function_record()) {
        vector *one = VEC_CREATE();
        vec_append(one, tree);
        addStatement(cur_funcrec, one);
    } else if (!summary_mode) {
        gen_statement(tree);
    } else {
        treeFree(tree);
    }
}

// The version line of a file input: at most 79 characters are looked at;
// the rest of an overlong line is passed over with it.
static void read_version(lexstream *s)
{
    cur_line = 1;
    char line[80];
    unsigned n = 0;
    int c;
    while ((c = lex_getc(s)) != EOF && c != '\n')
        if (n < sizeof line - 1)
            line[n++] = char(c);
    line[n] = 0;
    unsigned major = 0, minor = 0;
    // "Version 3.2" sets version32 and "Version 4.0" clears it, both silently. Any other line
    // clears it too and raises alert 718, after which reading goes on.
    bool scanned = std::sscanf(line, "Version %u.%u", &major, &minor) == 2;
    version32 = scanned && major == 3 && minor == 2;
    if (!version32 && !(scanned && major == 4 && minor == 0))
        alert_msg(718, 4, 0);
    // The input starts with an empty file name, so alerts don't name the previous input's source
    // until a marker arrives.
    lexSetFile("");
}

void lexParseFile(lexstream *s)
{
    // Only file streams, standard input included, carry a version line; a text stream starts
    // directly with its records and leaves version32 as it was.
    if (s->file)
        read_version(s);
    regs_init();
    lex_levelmask = 1;
    lexClearFileTables();
    while (const char *tok = lexNextToken(s)) {
        int op = lexOpLookup(tok);
        switch (op) {
        case INASM:
            read_asm(s);
            break;
        case REC_A:
            lexStringRecord(s);
            break;
        case REC_C:
            recEnum(s);
            break;
        case REC_E:
            read_statement(s);
            break;
        case REC_F:
            lexSkipTo(s, ']');
            break;
        case REC_I:
            lexInitRecord(s);
            break;
        case REC_P:
            lexPragmaRecord(s);
            break;
        case REC_N:
            recNames(s);
            break;
        case REC_S:
        case REC_U:
            recStructUnion(s, op == REC_U);
            break;
        case REC_T:
            lexSpecifierRecord(s);
            break;
        case REC_V:
            recVariable(s);
            break;
        case REC_X:
            lexSectionRecord(s);
            break;
        case LBRACE:
            lexScopeEnter();
            break;
        case RBRACE:
            close_block();
            break;
        default:
            // Only this token is dropped, so the words that follow an unknown record are looked up
            // as records in their turn.
            alert_msg(714);
            break;
        }
    }
}

// Reads one input at block level 1 and leaves that level again. Blocks that
// the input left open are reported and closed; a function whose body was cut
// short is not counted as read.
static void read_at_level_one(lexstream *s)
{
    excess_levels = 0;
    lexScopeEnter();
    uint8_t input_level = block_level;
    lexParseFile(s);
    if (block_level > input_level || excess_levels) {
        alert_msg_once(714);
        // Cleared first, because lexScopeExit would otherwise count down the excess levels instead
        // of closing real ones. Calling it directly bypasses end_function_body, which is why the
        // unfinished function does not reach lex_functions.
        excess_levels = 0;
        while (block_level > input_level)
            lexScopeExit();
        cur_function = nullptr;
        cur_funcrec = nullptr;
        in_function = 0;
        lex_levelmask = 1;
    }
    if (block_level == input_level)
        lexScopeExit();
    // A function body never goes on in the next input.
    cur_function = nullptr;
    cur_funcrec = nullptr;
    in_function = 0;
    // A token still waiting would otherwise be read as the first token of the next input.
    pushedback = nullptr;
}

void lexReadStream(lexstream *s)
{
    cur_module++;
    file_number++;
    read_at_level_one(s);
    // Moves the base up to the highest string number so far, ready for the next input.
    string_base = string_max;
}

static bool is_library_name(const char *name)
{
    // Only the last extension counts, in either case: "x.LPP" and "x.a" are libraries, "x.a.o" is
    // not.
    const char *dot = std::strrchr(name, '.');
    return dot && (strcasecmp(dot + 1, "lpp") == 0 || strcasecmp(dot + 1, "a") == 0);
}

void lexReadInputs(int count, char **names)
{
    if (!lex_functions)
        lex_functions = VEC_CREATE();
    // Without names, standard input is read as the only module, with both numbers set to 1.
    if (count <= 0 || !names) {
        cur_module = 1;
        file_number = 1;
        lexstream s(stdin);
        read_at_level_one(&s);
    } else {
        vector *libraries = VEC_CREATE();
        // Counted in a pass of its own, so lib_count is already complete while the ordinary inputs
        // are read.
        for (int i = 0; i < count; i++)
            if (is_library_name(names[i]))
                lib_count++;
        for (int i = 0; i < count; i++) {
            if (is_library_name(names[i])) {
                // Libraries wait until the ordinary inputs are done, wherever they stand in the
                // list: for a.p, b.lpp, c.p the order is a.p, c.p, then b.lpp.
                vec_append(libraries, names[i]);
                continue;
            }
            // Raised even when the file can't be opened, so module numbers follow the list of
            // names, while file_number counts only opened files.
            cur_module++;
            in_library = 0;
            FILE *f = std::fopen(names[i], "r");
            if (!f) {
                alert_msg(140, "intermediate", names[i]);
                continue;
            }
            file_number++;
            lexstream s(f);
            read_at_level_one(&s);
            std::fclose(f);
            string_base = string_max;
        }
        if (vec_size(libraries)) {
            in_library = 1;
            libScanInputs(libraries);
        }
        in_library = 0;
        string_base = 0;
        file_number = 0;
        vec_destroy(libraries);
    }
    // Both steps need the strings and data of every input, so they run once, after the last one.
    lexMergeStrings();
    dataLayoutAll();
}

void lexReset(void)
{
    pushedback = nullptr;
    version32 = false;
    in_function = 0;
    cur_funcrec = nullptr;
    cur_function = nullptr;
    file_number = 0;
    string_base = string_max = 0;
    in_library = 0;
    lib_count = 0;
    switch_type_pending = 0;
    lex_in_initialiser = 0;
    lex_functions = nullptr;
    lex_levelmask = 1;
    libnum_group = -1;
    minvqm_subsets = 0;
    quals_dump = 0;
    excess_levels = 0;
    // With no current file, the next lexSetFile treats its name as a change, even an empty one.
    cur_file = nullptr;
    cur_line = 0;
    lexResetRecords();
    declReset();
}

// ---- line directives -----------------------------------------------------------------

static bool fileline_busy;
static const char *fileline_file;
static unsigned fileline_line;

void asmFileLine(unsigned line, const char *file, int force)
{
    // While this is set, asmFileLineIfActive returns at once, so output made along the way can't
    // start a directive inside another.
    fileline_busy = true;
    if (!file)
        file = "";
    // With no output name the label is the empty name, never a null text.
    const char *own = outfile_label();
    bool is_own = std::strcmp(file, own) == 0;
    if (!force && fileline_file && std::strcmp(file, fileline_file) == 0) {
        if (is_own) {
            out_printf("\tline\t#\n");
        } else if (line != fileline_line) {
            // Pending section output goes out before the new line number, so it stays under the
            // line it was produced for.
            psect_flushPending(0, 0);
            out_printf("\tline\t%u\n", line);
        }
    } else {
        out_printf("\tfile\t\"%s\"\n", file);
        if (is_own)
            out_printf("\tline\t#\n");
        else
            out_printf("\tline\t%u\n", line);
    }
    fileline_file = sc_intern(file);
    fileline_line = line;
    fileline_busy = false;
}

void asmFileLineIfActive(unsigned line, const char *file, int force)
{
    // The remembered file and line are left alone here, so the next active call still compares
    // with the last directive written.
    if (fileline_busy || suppress_output)
        return;
    asmFileLine(line, file, force);
}
