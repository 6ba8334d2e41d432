/*
 * Builds strings by joining, trimming, case mapping, escaping, path handling and line reading, and
 * hands out shared interned copies. Most operations make their result in a local std::string, or
 * as a view into the argument, and pass it to intern, which looks it up through cached and copies
 * it to the heap only on a miss. cached creates the hash table, so it has to run before enter,
 * which inserts without a check. The table, its settings and the counter are file-wide and used
 * without locking, so calls must not overlap. Some operations return an argument untouched when
 * there is nothing to do, and such a result is only interned if the argument was.
 */
#include "support/stringcache.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/hash.h"

namespace {

const char *const MODULE = "support/stringcache";

hash_table *cache = nullptr;
// Read when the table is first created. While no table exists, 0 turns interning off: intern then
// returns a fresh heap copy each time, and equal strings no longer share a pointer.
uint32_t bucket_setting = 5077;
// 0 means no limit.
uint32_t entry_limit = 0;
uint32_t entered = 0;

char *heap_copy(std::string_view s)
{
    // The terminator is not written here: the extra byte has to come zeroed from mem_alloc.
    char *c = static_cast<char *>(mem_alloc(s.size() + 1));
    memcpy(c, s.data(), s.size());
    return c;
}

// The cached string equal to text, or null; creates the table on first use.
const char *cached(const char *text)
{
    // Both callers return early when the bucket setting is 0 and there is no table, so hash_create
    // never gets a count of 0 from here.
    if (!cache)
        cache = hash_create(bucket_setting, hash_string, hash_strcmp, MODULE, __LINE__);
    return static_cast<const char *>(hash_lookup(cache, text));
}

// Enters an owned heap text unless the entry limit is used up.
const char *enter(char *owned)
{
    // Past the limit the text is still returned, but it is not in the table, so a later equal text
    // gets a different pointer.
    if (entry_limit && entered > entry_limit)
        return owned;
    entered++;
    hash_insert(cache, owned, owned, MODULE, __LINE__);
    return owned;
}

// Interns a text built by an operation. Bytes after a NUL cannot be part of
// a C string and are not kept.
const char *intern(std::string_view s)
{
    s = s.substr(0, std::min(s.size(), strnlen(s.data(), s.size())));
    if (bucket_setting == 0 && !cache)
        return heap_copy(s);
    // The view may point into the middle of a longer text, while the lookup needs a terminated
    // string, hence this copy.
    std::string key(s);
    if (const char *c = cached(key.c_str()))
        return c;
    return enter(heap_copy(s));
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Maps ASCII letters only, whatever the locale; bytes from 0x80 up pass unchanged, so UTF-8
// sequences stay intact.
int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool equal_nocase(const char *a, const char *b, size_t n)
{
    // Does not stop at a NUL, so both sides must have n readable bytes.
    for (size_t i = 0; i < n; i++)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The separator that splits a path: the last backslash, else the last "/",
// else the last ":".
const char *separator_of(const char *path)
{
    // A backslash wins even if a "/" comes later: "a\b/c" is split after "a", not before "c".
    const char *p = strrchr(path, '\\');
    if (!p)
        p = strrchr(path, '/');
    if (!p)
        p = strrchr(path, ':');
    return p;
}

std::string_view without_dot(const char *ext) { return ext[0] == '.' ? ext + 1 : ext; }

}  // namespace

const char *sc_intern(const char *text) { return text ? intern(text) : nullptr; }

const char *sc_internOwned(char *text)
{
    if (!text)
        return nullptr;
    if (bucket_setting == 0 && !cache)
        return text;
    // On a hit the cached string is returned and text is neither kept nor freed. A result that
    // differs from the argument tells the caller that it still owns the argument.
    if (const char *c = cached(text))
        return c;
    return enter(text);
}

const char *sc_internN(const char *text, uint32_t n)
{
    if (!text)
        return nullptr;
    // strnlen looks at no more than n bytes, so text needs no terminator within that range.
    return intern(std::string_view(text, strnlen(text, n)));
}

const char *sc_vprintf(const char *fmt, va_list ap)
{
    // vsnprintf uses up the list it is given, so the measuring pass and the writing pass each work
    // on their own copy of ap.
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    if (n < 0) {
        fputs("vsnprintf failed in a mysterious way\n", stderr);
        abort();
    }
    // n leaves out the terminator, which vsnprintf also writes: for "abc" n is 3 and the buffer 4
    // bytes. The resize below drops that extra byte again.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    va_copy(ap2, ap);
    int m = vsnprintf(buf.data(), buf.size(), fmt, ap2);
    va_end(ap2);
    if (m != n) {
        fputs("vsnprintf failed in a mysterious way\n", stderr);
        abort();
    }
    buf.resize(static_cast<size_t>(n));
    return intern(buf);
}

const char *sc_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const char *r = sc_vprintf(fmt, ap);
    va_end(ap);
    return r;
}

const char *sc_concat(const char *a, const char *b)
{
    // With one side null the other pointer comes back as it is, not interned; two nulls give null.
    // sc_concatRaw has no such check and needs both texts.
    if (!a)
        return b;
    if (!b)
        return a;
    return sc_concatRaw(a, b);
}

const char *sc_concatRaw(const char *a, const char *b) { return intern(std::string(a) + b); }

const char *sc_fromChars(const vector *chars)
{
    if (!chars)
        return nullptr;
    std::string s;
    // Each slot carries a character code in the pointer value itself, not an address. Only the low
    // 8 bits count, so 0x141 becomes 0x41, "A".
    for (uint32_t i = 0; i < vec_size(chars); i++)
        s += static_cast<char>(reinterpret_cast<uintptr_t>(vec_get(chars, i)) & 0xFF);
    return intern(s);
}

const char *sc_pathJoin(const char *dir, const char *name)
{
    // An empty side yields the other argument itself, without interning it. This also ensures that
    // s.back() below never meets an empty string.
    if (!dir || !*dir)
        return name;
    if (!name || !*name)
        return dir;
    // Drops just one leading separator, so "a/" and "/b" join to "a/b" without a doubled slash.
    if (is_sep(name[0]))
        name++;
    std::string s(dir);
    if (!is_sep(s.back()))
        s += '/';
    return intern(s + name);
}

const char *sc_pathJoinNative(const char *dir, const char *name)
{
    if (dir && *dir)
        dir = sc_fixSeparators(dir);
    if (name && *name)
        name = sc_fixSeparators(name);
    return sc_pathJoin(dir, name);
}

const char *sc_toLower(const char *text)
{
    std::string s(text);
    // The cast to unsigned char keeps bytes above 0x7F from reaching lower as negative numbers.
    for (char &c : s)
        c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return intern(s);
}

const char *sc_toUpper(const char *text)
{
    std::string s(text);
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return intern(s);
}

const char *sc_setExt(const char *path, const char *ext)
{
    const char *dot = strrchr(path, '.');
    std::string s(path, dot ? static_cast<size_t>(dot - path) : strlen(path));
    s += '.';
    s += without_dot(ext);
    return intern(s);
}

const char *sc_stripExt(const char *path)
{
    // A dot counts only if no separator follows it: "dir/x.c" becomes "dir/x", but "a.b/c" keeps
    // its whole text, because that dot belongs to the directory.
    const char *dot = strrchr(path, '.');
    if (!dot || strpbrk(dot, "\\/"))
        return intern(path);
    return intern(std::string_view(path, static_cast<size_t>(dot - path)));
}

const char *sc_addExt(const char *path, const char *ext)
{
    // An extension already there stays: "a.c" with "o" or ".o" gives "a.c.o".
    std::string s(path);
    s += '.';
    s += without_dot(ext);
    return intern(s);
}

const char *sc_translate(const char *text, const char *from, const char *to)
{
    unsigned char map[256];
    for (int i = 0; i < 256; i++)
        map[i] = static_cast<unsigned char>(i);
    // Pairs end with the shorter list, and for a character repeated in from the last pair wins.
    // Since each byte of the text is looked up once, from "ab" to "ba" swaps the two letters
    // instead of merging them.
    for (; *from && *to; from++, to++)
        map[static_cast<unsigned char>(*from)] = static_cast<unsigned char>(*to);
    std::string s(text);
    for (char &c : s)
        c = static_cast<char>(map[static_cast<unsigned char>(c)]);
    return intern(s);
}

const char *sc_fixSeparators(const char *path)
{
    if (!path || !*path)
        return path;
    // This host's separator is already "/": nothing to turn round.
    return intern(path);
}

const char *sc_trimChars(const char *text, const char *chars)
{
    std::string_view s(text);
    size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos)
        return intern("");
    // Some character is known to be kept here, so e is valid and not before b. For "  ab " b is 2
    // and e is 3, giving a length of 2.
    size_t e = s.find_last_not_of(chars);
    return intern(s.substr(b, e - b + 1));
}

const char *sc_trim(const char *text) { return sc_trimChars(text, " \t\n\v\f\r"); }

const char *sc_chomp(const char *text)
{
    std::string_view s(text);
    // Removes the whole run of line ends in any mix, so "x\r\n\n" becomes "x".
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return intern(s);
}

const char *sc_firstLine(const char *text)
{
    if (!text)
        return nullptr;
    return intern(std::string_view(text, strcspn(text, "\r\n")));
}

const char *sc_baseName(const char *path)
{
    if (!path)
        return nullptr;
    const char *sep = separator_of(path);
    // A path ending in its separator yields an empty string, not null.
    return intern(sep ? sep + 1 : path);
}

const char *sc_dirName(const char *path)
{
    if (!path)
        return nullptr;
    const char *sep = separator_of(path);
    if (!sep)
        return nullptr;
    // The separator itself is left out, so "/x" gives an empty string, while a path without a
    // separator gave null above.
    return intern(std::string_view(path, static_cast<size_t>(sep - path)));
}

const char *sc_absPath(const char *path)
{
    std::error_code ec;
    // The path is completed from the current directory and then normalised as text only, so
    // symbolic links are not resolved. In directory "/w", "a/../b/" becomes "/w/b". The size test
    // below keeps the root "/" whole.
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec)
        return nullptr;
    std::string s = p.lexically_normal().string();
    // A trailing separator (left by "dir/" or "dir/..") is not part of the name.
    if (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return intern(s);
}

const char *sc_between(const char *text, char open, char close, const char **open_pos, const char **close_pos)
{
    // Both outputs are cleared first, so after a failure they are null, except that open_pos stays
    // set when only the closing character is missing.
    if (open_pos)
        *open_pos = nullptr;
    if (close_pos)
        *close_pos = nullptr;
    if (!text)
        return nullptr;
    // strchr finds the terminator when asked for NUL, and o + 1 would then lie past the end of the
    // text, so a NUL open is refused.
    const char *o = strchr(text, open);
    if (!o || open == '\0')
        return nullptr;
    if (open_pos)
        *open_pos = o;
    // Takes the first close after open and does not count nesting: "f(x)y" has o at 1 and c at 3,
    // leaving the one character "x".
    const char *c = close == '\0' ? nullptr : strchr(o + 1, close);
    if (!c)
        return nullptr;
    if (close_pos)
        *close_pos = c;
    return intern(std::string_view(o + 1, static_cast<size_t>(c - o - 1)));
}

const char *sc_escapeChars(const char *text, const char *chars, char escape)
{
    // strcspn stops at the terminator when nothing needs escaping, which saves building a copy.
    if (text[strcspn(text, chars)] == '\0')
        return intern(text);
    if (escape == '\0')
        escape = '\\';
    std::string s;
    for (const char *p = text; *p; p++) {
        // *p is never NUL inside this loop, so strchr cannot match the terminator of chars.
        if (strchr(chars, *p))
            s += escape;
        s += *p;
    }
    return intern(s);
}

const char *sc_quote(const char *text, char quote)
{
    const char list[2] = {quote, '\0'};
    std::string s(1, quote);
    // Only the quote character is escaped, with a backslash: a"b in double quotes becomes "a\"b".
    s += sc_escapeChars(text, list, '\\');
    s += quote;
    return intern(s);
}

const char *sc_endsWith(const char *text, const char *suffix)
{
    if (!text || !suffix)
        return nullptr;
    size_t lt = strlen(text), ls = strlen(suffix);
    // The length test comes first because text + lt - ls would otherwise point before the text. An
    // empty suffix always matches and gives an empty string, which is not null.
    if (lt < ls || memcmp(text + lt - ls, suffix, ls) != 0)
        return nullptr;
    return intern(text + lt - ls);
}

const char *sc_endsWithNoCase(const char *text, const char *suffix)
{
    if (!text || !suffix)
        return nullptr;
    size_t lt = strlen(text), ls = strlen(suffix);
    if (lt < ls || !equal_nocase(text + lt - ls, suffix, ls))
        return nullptr;
    return intern(text + lt - ls);
}

// Asks the interning function and tests for null, so a match also enters the suffix into the
// cache.
int sc_hasSuffix(const char *text, const char *suffix) { return sc_endsWith(text, suffix) != nullptr; }
int sc_hasSuffixNoCase(const char *text, const char *suffix) { return sc_endsWithNoCase(text, suffix) != nullptr; }

const char *sc_afterPrefix(const char *text, const char *prefix)
{
    if (!text || !prefix)
        return nullptr;
    size_t lp = strlen(prefix);
    if (strncmp(text, prefix, lp) != 0)
        return nullptr;
    return intern(text + lp);
}

const char *sc_afterPrefixNoCase(const char *text, const char *prefix)
{
    if (!text || !prefix)
        return nullptr;
    size_t lp = strlen(prefix);
    if (strnlen(text, lp) < lp || !equal_nocase(text, prefix, lp))
        return nullptr;
    return intern(text + lp);
}

int sc_hasPrefix(const char *text, const char *prefix) { return sc_afterPrefix(text, prefix) != nullptr; }
int sc_hasPrefixNoCase(const char *text, const char *prefix) { return sc_afterPrefixNoCase(text, prefix) != nullptr; }

vector *sc_split(const char *text, const char *delims)
{
    vector *v = vec_create(MODULE, __LINE__);
    const char *p = text;
    for (;;) {
        // Skipping the whole run of delimiters means no empty pieces: ",a,,b," gives "a" and "b",
        // and a text of delimiters alone gives an empty vector. The pieces belong to the cache.
        p += strspn(p, delims);
        if (!*p)
            break;
        size_t n = strcspn(p, delims);
        vec_append(v, const_cast<char *>(intern(std::string_view(p, n))));
        p += n;
    }
    return v;
}

const char *sc_readLine(FILE *in)
{
    // Read in pieces of up to 1023 bytes, each ending at a line feed; a
    // piece that ends with a line feed or carriage return ends the line. The
    // pieces gather in one private buffer and only the whole line is
    // interned, so a long line costs its own length, not a copy of every
    // prefix. NUL bytes cannot be held by a C string and are dropped.
    std::string line;
    bool any = false;
    for (;;) {
        size_t piece = 0;
        char last = '\0';
        int c = EOF;
        while (piece < 1023 && (c = getc(in)) != EOF) {
            // NUL bytes are counted although they are dropped, so piece measures input read, not
            // text kept.
            piece++;
            last = static_cast<char>(c);
            if (c != '\0')
                line += static_cast<char>(c);
            if (c == '\n')
                break;
        }
        // End of file before a further byte. Null is returned only if this call read nothing at
        // all.
        if (piece == 0)
            return any ? intern(line) : nullptr;
        // A short first piece ended at a line feed or at end of file, and both finish the line.
        // "ab\ncd" gives "ab\n", which keeps its line feed, then "cd", then null.
        if (!any && piece < 1023)
            return intern(line);
        any = true;
        if (last == '\n' || last == '\r')
            return intern(line);
    }
}

// Has no effect once the first lookup has created the table.
void sc_setBuckets(uint32_t buckets) { bucket_setting = buckets; }
void sc_setLimit(uint32_t limit) { entry_limit = limit; }
// Repeated texts, and texts turned away by the limit, are not counted.
uint32_t sc_entryCount(void) { return entered; }
