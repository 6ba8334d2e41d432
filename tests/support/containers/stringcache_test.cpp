/*
 * Checks the interned-string library: equal texts must come back as one shared pointer, and the
 * helpers for paths, trimming, splitting and line reading must return the right text. EXPECT_EQ on
 * two const char pointers compares addresses, which is how identity is tested; where only the text
 * matters, the result goes through s() or a std::string first. Null results are part of what is
 * checked, since many helpers use null for "no match" and an empty string for "matched, nothing
 * left". The cache is shared by the whole process, so entry counts are compared as differences.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/stringcache.h"

namespace {

// Makes a null result comparable and printable, and keeps it distinct from an empty string;
// building a std::string from null is undefined.
std::string s(const char *p) { return p ? p : "<none>"; }

// The brackets make an empty token visible: it would show as "[]".
std::string tokens(vector *v)
{
    std::string r;
    for (uint32_t i = 0; i < vec_size(v); i++)
        r += std::string("[") + static_cast<const char *>(vec_get(v, i)) + "]";
    return r;
}

}  // namespace

TEST(StringCache, InterningIsIdentity)
{
    // Two separate buffers with equal text, so equal pointers can't come from the inputs being the
    // same object.
    std::string a = "alpha", b = "alpha";
    EXPECT_EQ(sc_intern(a.c_str()), sc_intern(b.c_str()));
    EXPECT_NE(sc_intern(a.c_str()), a.c_str());
    EXPECT_EQ(sc_intern(nullptr), nullptr);
    EXPECT_EQ(sc_internN("alphabet", 5), sc_intern("alpha"));
    // The length is an upper limit: the text ends at its terminator after 2 characters, before the
    // limit of 5.
    EXPECT_EQ(sc_internN("al", 5), sc_intern("al"));

    // The cache enters this very buffer, so it must not be freed here. Only the second buffer,
    // whose text was already present, stays with the caller and is released.
    char *owned = strdup("owned-text");
    const char *o = sc_internOwned(owned);
    EXPECT_EQ(o, owned);   // entered as it is
    char *again = strdup("owned-text");
    EXPECT_EQ(sc_internOwned(again), o);   // the caller keeps the duplicate
    free(again);

    // Results stay valid across later operations.
    const char *p = sc_printf("%s-%d", "x", 1);
    // Formats 100 different texts of 5000 characters. If results lived in a reused or regrown
    // buffer, p would be overwritten or left dangling.
    for (int i = 0; i < 100; i++)
        sc_printf("%0*d", 5000, i);
    EXPECT_STREQ(p, "x-1");
    EXPECT_EQ(sc_printf("%s-%d", "x", 1), p);
}

TEST(StringCache, LongFormattedTextIsNotCut)
{
    std::string big(10000, 'q');
    EXPECT_EQ(std::string(sc_printf("<%s>", big.c_str())), "<" + big + ">");
    // The str_ functions return heap memory the caller must free, unlike the sc_ results, which
    // are never freed here.
    char *h = str_printf("%s%s", big.c_str(), "/tail");
    EXPECT_EQ(std::string(h), big + "/tail");
    free(h);
    // The inner result has no other holder, so str_concatFree has to release it; only the final
    // string is left to free.
    char *c = str_concatFree(str_concat("ab", "cd"), "ef");
    EXPECT_STREQ(c, "abcdef");
    free(c);
}

TEST(StringCache, ConcatPassesNoneThrough)
{
    const char *x = "plain";   // not interned: handed back itself
    // With one side null there is nothing to join, so the other pointer itself is returned without
    // being interned.
    EXPECT_EQ(sc_concat(x, nullptr), x);
    EXPECT_EQ(sc_concat(nullptr, x), x);
    EXPECT_EQ(sc_concat("ab", "cd"), sc_intern("abcd"));
    EXPECT_EQ(sc_concatRaw("ab", ""), sc_intern("ab"));
}

TEST(StringCache, PathHelpers)
{
    // Kept in a variable so that the checks below can show the same pointer coming back when one
    // side is empty or null.
    const char *name = "file";
    EXPECT_EQ(sc_pathJoin("", name), name);
    EXPECT_EQ(sc_pathJoin(nullptr, name), name);
    EXPECT_EQ(sc_pathJoin(name, ""), name);
    const struct { const char *dir, *name, *joined; } joins[] = {
        {"/dir", "file", "/dir/file"},
        {"/dir/", "/file", "/dir/file"},
        {"/dir", "//file", "/dir//file"},   // only one leading separator dropped
        {"c:\\dir\\", "\\file", "c:\\dir\\file"},
    };
    // Both join functions must agree on each row, including the backslash one.
    for (const auto &j : joins) {
        EXPECT_EQ(s(sc_pathJoin(j.dir, j.name)), j.joined);
        EXPECT_EQ(s(sc_pathJoinNative(j.dir, j.name)), j.joined);
    }

    // arg is used only by setExt and addExt. The dirName rows separate two outcomes: "/x" has a
    // directory part that is empty, while "name" has none and gives null.
    const struct { const char *op, *in, *arg, *out; } cases[] = {
        {"setExt", "a.b/c", "obj", "a.obj"},    // the last "." of the whole path
        {"setExt", "dir/x.c", ".o", "dir/x.o"},
        {"setExt", "x", "o", "x.o"},
        {"stripExt", "a.b/c", "", "a.b/c"},
        {"stripExt", "a.b\\c", "", "a.b\\c"},
        {"stripExt", "dir/x.tar.gz", "", "dir/x.tar"},
        {"addExt", "x.c", ".o", "x.c.o"},
        {"baseName", "a\\b/c", "", "b/c"},      // a backslash wins over a later "/"
        {"baseName", "c:name", "", "name"},
        {"baseName", "/usr/lib/x.a", "", "x.a"},
        {"baseName", "plain", "", "plain"},
        {"dirName", "/usr/lib/x.a", "", "/usr/lib"},
        {"dirName", "/x", "", ""},
        {"dirName", "name", "", "<none>"},
        {"fixSeparators", "a/b", "", "a/b"},
    };
    // The last branch takes whatever op is left, so a misspelled name in the table would silently
    // run sc_fixSeparators.
    for (const auto &c : cases) {
        std::string op = c.op;
        const char *r = op == "setExt" ? sc_setExt(c.in, c.arg)
                      : op == "stripExt" ? sc_stripExt(c.in)
                      : op == "addExt" ? sc_addExt(c.in, c.arg)
                      : op == "baseName" ? sc_baseName(c.in)
                      : op == "dirName" ? sc_dirName(c.in)
                      : sc_fixSeparators(c.in);
        EXPECT_EQ(s(r), c.out) << op << "(" << c.in << ")";
    }
    EXPECT_EQ(sc_baseName(nullptr), nullptr);
    const char *empty = "";
    EXPECT_EQ(sc_fixSeparators(empty), empty);
    EXPECT_EQ(sc_fixSeparators(nullptr), nullptr);

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // "." is dropped, "b/.." cancels out and the trailing slash goes, leaving a/c below the
    // current directory.
    EXPECT_EQ(s(sc_absPath("a/./b/../c/")), std::string(cwd) + "/a/c");
    EXPECT_EQ(s(sc_absPath("/x//y/..")), "/x");
}

TEST(StringCache, TextHelpers)
{
    // In the first translate row '-' is mapped to '_' and later to '.', and '.' holds. In the
    // short row only 'a' has a partner, so 'b' and 'c' stay. An escape byte of 0 selects the
    // backslash. out is a std::string, so rows compare by text and not by address.
    const struct { const char *op; std::string out, expect; } cases[] = {
        {"toLower", sc_toLower("MiXeD 1\xC9"), "mixed 1\xC9"},
        {"toUpper", sc_toUpper("MiXeD 1"), "MIXED 1"},
        {"translate", sc_translate("a-b_c", "-_-", "__."), "a.b_c"},   // the later pair wins
        {"translate short", sc_translate("abc", "abc", "X"), "Xbc"},
        {"trimChars", sc_trimChars("xxhixyx", "xy"), "hi"},
        {"trimChars all", sc_trimChars("xyx", "xy"), ""},
        {"trim", sc_trim(" \t\v\f\r\n a b \n"), "a b"},
        {"chomp", sc_chomp("line\r\n\n\r"), "line"},
        {"chomp none", sc_chomp("line"), "line"},
        {"firstLine", sc_firstLine("one\r\ntwo"), "one"},
        {"firstLine whole", sc_firstLine("one"), "one"},
        {"escape none", sc_escapeChars("abc", "$", 0), "abc"},
        {"escape", sc_escapeChars("a$b#", "$#", 0), "a\\$b\\#"},
        {"escape byte", sc_escapeChars("a$b", "$", '^'), "a^$b"},
        {"quote", sc_quote("a\"b", '"'), "\"a\\\"b\""},
        {"quote backslash kept single", sc_quote("a\\b", '\''), "'a\\b'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out, c.expect) << c.op;
    EXPECT_EQ(sc_firstLine(nullptr), nullptr);

    vector *chars = VEC_CREATE();
    // 0x168 is cut to 0x68, which is 'h'.
    for (uintptr_t c : {uintptr_t{0x168}, uintptr_t{'i'}, uintptr_t{'!'}})   // only the low byte counts
        vec_append(chars, reinterpret_cast<void *>(c));
    EXPECT_EQ(sc_fromChars(chars), sc_intern("hi!"));
    // An empty vector gives the interned empty string, a null vector gives null.
    EXPECT_EQ(sc_fromChars(VEC_CREATE()), sc_intern(""));
    EXPECT_EQ(sc_fromChars(nullptr), nullptr);
}

TEST(StringCache, PrefixesAndSuffixes)
{
    // A match returns the tail of the text itself; null means no match.
    EXPECT_EQ(s(sc_endsWith("file.C", ".C")), ".C");
    EXPECT_EQ(sc_endsWith("file.C", ".c"), nullptr);
    EXPECT_EQ(s(sc_endsWithNoCase("file.C", ".c")), ".C");   // as spelled in the text
    EXPECT_EQ(sc_endsWith("c", "abc"), nullptr);
    EXPECT_EQ(sc_endsWith(nullptr, "c"), nullptr);
    EXPECT_EQ(sc_endsWith("c", nullptr), nullptr);
    EXPECT_EQ(s(sc_afterPrefix("--opt=1", "--opt=")), "1");
    // Text that is exactly the prefix leaves an empty rest, not null, so a caller can tell
    // "--opt=" from a different option.
    EXPECT_EQ(s(sc_afterPrefix("--opt=", "--opt=")), "");
    EXPECT_EQ(sc_afterPrefix("--op", "--opt="), nullptr);
    EXPECT_EQ(s(sc_afterPrefixNoCase("--OPT=Val", "--opt=")), "Val");
    EXPECT_EQ(sc_afterPrefixNoCase("--O", "--opt="), nullptr);
    EXPECT_EQ(sc_afterPrefix(nullptr, "x"), nullptr);

    EXPECT_EQ(sc_hasSuffix("a.obj", ".obj"), 1);
    EXPECT_EQ(sc_hasSuffix("a.obj", ".OBJ"), 0);
    EXPECT_EQ(sc_hasSuffixNoCase("a.obj", ".OBJ"), 1);
    EXPECT_EQ(sc_hasPrefix("prefix", "pre"), 1);
    EXPECT_EQ(sc_hasPrefix("prefix", "PRE"), 0);
    EXPECT_EQ(sc_hasPrefixNoCase("prefix", "PRE"), 1);
    // Two nulls don't count as a match.
    EXPECT_EQ(sc_hasPrefix(nullptr, nullptr), 0);
}

TEST(StringCache, SplitAndBetween)
{
    // Separators at the start, at the end or in a row yield no empty tokens.
    EXPECT_EQ(tokens(sc_split(",,a,,b,", ",")), "[a][b]");
    EXPECT_EQ(tokens(sc_split("x y\tz", " \t")), "[x][y][z]");
    EXPECT_EQ(vec_size(sc_split("", ",")), 0u);
    EXPECT_EQ(vec_size(sc_split(",,,", ",")), 0u);
    // Tokens are interned, so two separate splits give the same pointer.
    EXPECT_EQ(vec_get(sc_split("a,a", ","), 0), vec_get(sc_split("a,a", ","), 1));

    const char *text = "f(x)";
    const char *o = text, *c = text;
    // On success o points at the opening character and c at the closing one, here offsets 1 and 3.
    EXPECT_EQ(s(sc_between(text, '(', ')', &o, &c)), "x");
    EXPECT_EQ(o, text + 1);
    EXPECT_EQ(c, text + 3);
    const char *t2 = "f(x";
    // Without a closing character the result is null, yet o still marks the opening one; c is
    // reset, not left from the call before.
    EXPECT_EQ(sc_between(t2, '(', ')', &o, &c), nullptr);
    EXPECT_EQ(o, t2 + 1);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(sc_between("fx", '(', ')', &o, &c), nullptr);
    EXPECT_EQ(o, nullptr);
    // The position outputs are optional, and adjacent delimiters give an empty string instead of
    // null.
    EXPECT_EQ(s(sc_between("()", '(', ')', nullptr, nullptr)), "");
    EXPECT_EQ(sc_between(nullptr, '(', ')', &o, nullptr), nullptr);
}

namespace {

// A stream holding exactly the given bytes.
FILE *stream_of(const std::string &bytes)
{
    // A temporary file disappears when closed, so tests need only fclose. The rewind is needed
    // because reading would otherwise start at the end of what was written.
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

}  // namespace

TEST(StringCache, ReadLine)
{
    std::string l3000(3000, 'x');
    FILE *f = stream_of("short\n" + l3000 + "\n" + "mid\r\nlast");
    EXPECT_EQ(s(sc_readLine(f)), "short\n");
    // 3000 bytes take several of the 1023-byte pieces, which must be joined again without loss.
    EXPECT_EQ(s(sc_readLine(f)), l3000 + "\n");
    EXPECT_EQ(s(sc_readLine(f)), "mid\r\n");
    EXPECT_EQ(s(sc_readLine(f)), "last");   // no final line feed
    EXPECT_EQ(sc_readLine(f), nullptr);
    fclose(f);

    // Exactly one 1023-byte piece without a line end, then end of input.
    std::string l1023(1023, 'y');
    f = stream_of(l1023);
    EXPECT_EQ(s(sc_readLine(f)), l1023);
    // End of input right after a full piece must not produce an extra empty line.
    EXPECT_EQ(sc_readLine(f), nullptr);
    fclose(f);

    // A NUL inside a line does not lose the rest of it.
    f = stream_of(std::string("a\0b\nc\n", 6));
    // The NUL itself is dropped and the bytes after it are kept: a, NUL, b, line feed becomes
    // "ab\n".
    EXPECT_EQ(s(sc_readLine(f)), "ab\n");
    EXPECT_EQ(s(sc_readLine(f)), "c\n");
    fclose(f);
}

TEST(StringCache, ReadLineOfOneMegabyteEntersOneString)
{
    // Interning every gathered prefix would enter about a thousand strings
    // (and hold some 500 MB); the line must be entered once.
    std::string line(1 << 20, 'm');
    // One differing byte makes the text non-uniform, so pieces joined in the wrong order would
    // show.
    line[12345] = 'n';
    FILE *f = stream_of(line + "\nnext\n");
    uint32_t before = sc_entryCount();
    const char *got = sc_readLine(f);
    // Checked before the next read, which may enter a string of its own.
    EXPECT_LE(sc_entryCount() - before, 1u);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), line + "\n");
    EXPECT_EQ(s(sc_readLine(f)), "next\n");
    fclose(f);
}
