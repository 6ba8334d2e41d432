/*
 * Tests the operating system layer: starting programs, temporary files, directories, paths, host
 * data and searching. Calls whose effect depends on the environment, the current directory or
 * process exit mostly run in a probe program, whose output and status are then compared; the
 * others are called directly. Spawned children are seen through a second program that prints each
 * argument with its length. Several tests change the environment or the current directory of the
 * test process, and these must be put back before the next test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/osdep.h"
#include "tests/tools/run/run.h"

using wextest::run;
using wextest::TempDir;

// The probe makes library calls in a process of its own, and echo is the child that shows which
// arguments arrived.
static const std::string probe = std::string(WEX_TEST_BIN_DIR) + "/wex-probe-drv";
static const std::string echo = std::string(WEX_TEST_BIN_DIR) + "/argv_echo";

// Takes a heap string from the library and frees it.
static std::string take(char *s)
{
    // Null becomes the text "(null)", so that tables can expect it like any other result; freeing
    // null does nothing.
    std::string r = s ? s : "(null)";
    std::free(s);
    return r;
}

// Returns the lines that end in a newline; text after the last newline is dropped.
static std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> r;
    size_t pos = 0, nl;
    while ((nl = text.find('\n', pos)) != std::string::npos) {
        r.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return r;
}

// Setting a variable to an empty value and removing it are separate cases, hence the two lists.
static wextest::RunOptions opts(std::map<std::string, std::string> set,
                                std::vector<std::string> unset = {}, std::string cwd = "")
{
    wextest::RunOptions o;
    o.setenv = std::move(set);
    o.unsetenv = std::move(unset);
    o.cwd = std::move(cwd);
    return o;
}

// What argv_echo prints for an argument vector.
static std::string echoed(const std::vector<std::string> &argv)
{
    // Follows the output format of the child, with the program itself as argument 0. The printed
    // length keeps an argument with a newline in it unambiguous: "line\nbreak" appears as 10 bytes
    // over two lines.
    std::string r;
    for (size_t i = 0; i < argv.size(); i++)
        r += std::to_string(i) + ":" + std::to_string(argv[i].size()) + ":" + argv[i] + "\n";
    return r;
}

// ---- Spawning ---------------------------------------------------------------

// Blanks, quotes, backslashes and empty arguments reach the child unchanged,
// and the caller's array is left as it was.
TEST(Spawn, ArgumentsArriveByteForByte)
{
    const std::vector<std::string> args = {
        echo, "plain", "with blank", "", "\"quoted\"", "back\\slash\\", "tab\there",
        "a \"b\" c", "\\\"", "'single'", "$HOME;*", "line\nbreak"};
    // All twelve elements are listed by hand, so an argument added to the table has to be added
    // here too.
    auto r = run({probe, "spawn", args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                  args[7], args[8], args[9], args[10], args[11]});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echoed(args) + "status=0\n");

    std::vector<const char *> argv;
    for (const auto &a : args)
        argv.push_back(a.c_str());
    // The copy is taken before the closing null is added and holds pointers, so the loop below
    // detects a replaced pointer as well as a shifted one.
    std::vector<const char *> before = argv;
    argv.push_back(nullptr);
    EXPECT_EQ(os_spawn(echo.c_str(), argv.data()), 0);
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(argv[i], before[i]) << i;
}

TEST(Spawn, ExitStatusAndSignals)
{
    // A status from 0 to 255 passes through unchanged, while a signal is reported as 128 plus its
    // number: 128 + 9 = 137 and 128 + 15 = 143.
    struct Case {
        const char *var, *value;
        const char *expect;
    } cases[] = {
        {"ARGV_ECHO_STATUS", "0", "status=0\n"},
        {"ARGV_ECHO_STATUS", "3", "status=3\n"},
        {"ARGV_ECHO_STATUS", "255", "status=255\n"},
        // A child killed by a signal is a failure, never status 0.
        {"ARGV_ECHO_SIGNAL", "9", "status=137\n"},
        {"ARGV_ECHO_SIGNAL", "15", "status=143\n"},
    };
    for (const auto &c : cases) {
        // The variable is set for the probe, and the child inherits it from there.
        auto r = run({probe, "spawn", echo}, opts({{c.var, c.value}}));
        EXPECT_EQ(r.out, echoed({echo}) + c.expect) << c.var << "=" << c.value;
    }
}

TEST(Spawn, ProgramThatCannotStart)
{
    TempDir t;
    wextest::write_file(t.file("not-executable"), "#!/bin/sh\n");
    for (std::string prog : {t.file("missing"), t.file("not-executable"), t.path()}) {
        const char *argv[] = {prog.c_str(), nullptr};
        // A start that fails gives -1, which no exit status from 0 to 255 can be mistaken for.
        EXPECT_EQ(os_spawn(prog.c_str(), argv), -1) << prog;
    }
    EXPECT_EQ(os_spawn(nullptr, nullptr), -1);
    // No search along PATH: a bare name is a path.
    const char *argv[] = {"true", nullptr};
    EXPECT_EQ(os_spawn("true", argv), -1);
}

TEST(Popen, CapturesOutputAndStatus)
{
    setenv("ARGV_ECHO_STATUS", "7", 1);
    // The argument list ends at the null pointer; the program path is supplied as argument 0
    // without being listed.
    FILE *f = os_popen(echo.c_str(), "one two", "\"three\"", nullptr);
    // The child received its own copy of the environment when it started, so the variable can go
    // at once and does not reach later tests.
    unsetenv("ARGV_ECHO_STATUS");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[256];
    // The output is read to its end before closing, so the child can finish writing and exit
    // normally. A read of zero bytes ends the loop.
    while (size_t n = std::fread(buf, 1, sizeof buf, f))
        text.append(buf, n);
    EXPECT_EQ(text, echoed({echo, "one two", "\"three\""}));
    // This is the plain exit status 7, not the encoded wait status, which would be 7 * 256 = 1792
    // on Linux.
    EXPECT_EQ(os_pclose(f), 7);
    // A program that cannot be started is reported here by a null stream rather than later by a
    // status.
    EXPECT_EQ(os_popen("/no/such/program", nullptr), nullptr);
    EXPECT_EQ(os_popen(nullptr, nullptr), nullptr);
}

TEST(Popen, ForeignStreamStaysOpen)
{
    TempDir t;
    FILE *f = std::fopen(t.file("x").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // A stream that os_popen() did not open is refused and left alone. The write and fclose()
    // below would fail if it had been closed.
    EXPECT_EQ(os_pclose(f), -1);
    EXPECT_EQ(os_pclose(nullptr), -1);
    EXPECT_GT(std::fputs("still open", f), 0);
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(wextest::read_file(t.file("x")), "still open");
}

// ---- Temporary files (as processes: removal happens at exit) ----------------

static bool exists(const std::string &p)
{
    // Uses the check from the test tools and not the library's own file_exists(), which is itself
    // under test here.
    return wextest::file_exists(p);
}

TEST(TempFiles, RemovedAtExitUnlessKept)
{
    // The extra words steer the probe: "fatal" ends it through an error message with status 1, and
    // "keep" leaves the files in place. Keeping wins over removal in both kinds of ending.
    struct Case {
        const char *name;
        std::vector<std::string> extra;
        int status;
        bool kept;
    } cases[] = {
        {"normal exit", {}, 0, false},
        {"fatal message", {"fatal"}, 1, false},
        {"keep setting", {"keep"}, 0, true},
        {"keep and fatal", {"keep", "fatal"}, 1, true},
    };
    for (const auto &c : cases) {
        TempDir t;
        std::string tmp = t.file("tmp"), outside = t.file("outside");
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        // This file lies outside the temporary directory and is reachable from the probe's tree
        // through a link, so a removal that follows links would delete it.
        wextest::write_file(outside + "/precious.txt", "keep me");
        std::vector<std::string> argv = {probe, "tmp", "link=" + outside};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        auto r = run(argv, opts({{"TEMP", tmp}}));
        EXPECT_EQ(r.status, c.status) << c.name << r.err;
        if (c.status) {
            EXPECT_NE(r.err.find("(296) out of memory"), std::string::npos) << c.name << r.err;
        }
        auto paths = lines(r.out);
        // The probe prints three paths: a file, a file ending in ".cmd" and a directory.
        ASSERT_EQ(paths.size(), 3u) << c.name << r.out;
        for (const auto &p : paths) {
            // Searching backwards from position 0 can match at the very start alone, so this is a
            // test for a prefix.
            EXPECT_EQ(p.rfind(tmp + "/", 0), 0u) << c.name << p;
            EXPECT_EQ(exists(p), c.kept) << c.name << p;
        }
        EXPECT_EQ(paths[1].substr(paths[1].size() - 4), ".cmd");
        // A file two levels down shows that the removal takes the whole tree and not just an empty
        // directory.
        EXPECT_EQ(exists(paths[2] + "/sub/inner.txt"), c.kept) << c.name;
        // Removal never reaches through a link out of the temporary tree.
        EXPECT_EQ(wextest::read_file(outside + "/precious.txt"), "keep me") << c.name;
    }
}

TEST(TempFiles, DirectoryFromEnvironment)
{
    TempDir t;
    ASSERT_EQ(mkdir(t.file("temp").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(t.file("tmp").c_str(), 0700), 0);
    // TEMP comes before TMP, an empty value counts as not set, and with neither the current
    // directory is used.
    struct Case {
        std::map<std::string, std::string> set;
        std::vector<std::string> unset;
        std::string prefix;
    } cases[] = {
        {{{"TEMP", t.file("temp")}, {"TMP", t.file("tmp")}}, {}, t.file("temp") + "/"},
        {{{"TEMP", ""}, {"TMP", t.file("tmp")}}, {}, t.file("tmp") + "/"},
        {{{"TMP", ""}}, {"TEMP"}, "./"},
        {{}, {"TEMP", "TMP"}, "./"},
    };
    for (const auto &c : cases) {
        // The probe runs inside the test's directory, so files made under "./" land there and not
        // in the directory of the test run.
        auto r = run({probe, "tmp", "keep"}, opts(c.set, c.unset, t.path()));
        ASSERT_EQ(r.status, 0) << r.err;
        for (const auto &p : lines(r.out))
            EXPECT_EQ(p.rfind(c.prefix, 0), 0u) << p;
    }
}

// Names made in a relative temporary directory are still removed when the
// program has changed its directory since.
TEST(TempFiles, RemovedAfterChangeOfDirectory)
{
    TempDir t;
    ASSERT_EQ(mkdir(t.file("work").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(t.file("elsewhere").c_str(), 0700), 0);
    // Without TEMP and TMP the names start with "./", and the probe then moves elsewhere before it
    // exits. A removal that used the relative names as they stand would look in the wrong
    // directory.
    auto r = run({probe, "tmp", "cd=" + t.file("elsewhere")}, opts({}, {"TEMP", "TMP"}, t.file("work")));
    ASSERT_EQ(r.status, 0) << r.err;
    auto paths = lines(r.out);
    ASSERT_EQ(paths.size(), 3u);
    for (const auto &p : paths) {
        EXPECT_EQ(p.rfind("./", 0), 0u) << p;
        // Drops the leading "./" and looks in the directory where the probe started.
        EXPECT_FALSE(exists(t.file("work/" + p.substr(2)))) << p;
    }
}

TEST(TempFiles, NamesAreFreshAndPrivate)
{
    TempDir t;
    setenv("TEMP", t.path().c_str(), 1);
    std::vector<std::string> seen;
    for (int i = 0; i < 50; i++) {
        std::string p = take(tmp_unique_name(".cmd"));
        struct stat st;
        // The file already exists when the name is returned, which reserves the name against other
        // processes.
        ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask leaves the permission bits: read and write for the owner and nothing for
        // others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        for (const auto &q : seen)
            EXPECT_NE(p, q);
        seen.push_back(p);
    }
    std::string d = take(tmp_make_dir());
    EXPECT_TRUE(is_directory(d.c_str()));
    // A temporary directory that cannot be made gives null.
    wextest::write_file(t.file("plainfile"), "");
    // A plain file cannot hold entries, so nothing can be created below this path.
    setenv("TEMP", t.file("plainfile").c_str(), 1);
    EXPECT_EQ(tmp_unique(), nullptr);
    EXPECT_EQ(tmp_make_dir(), nullptr);
    unsetenv("TEMP");
    // TEMP is gone by now, so the cleanup has to rely on the names recorded when the files were
    // made. "plainfile" was written by the test and not handed out as a temporary name, so it must
    // survive.
    tmp_cleanup();
    for (const auto &p : seen)
        EXPECT_FALSE(exists(p)) << p;
    EXPECT_FALSE(exists(d));
    EXPECT_TRUE(exists(t.file("plainfile")));
}

// ---- Directories ------------------------------------------------------------

TEST(Directories, MakeEnsureAndRemove)
{
    TempDir t;
    EXPECT_EQ(os_mkdir_parents(t.file("a/b/c").c_str()), 0);
    EXPECT_TRUE(is_directory(t.file("a/b/c").c_str()));
    // Unlike os_ensure_dir() below, this call treats an existing directory as a failure.
    EXPECT_NE(os_mkdir_parents(t.file("a/b/c").c_str()), 0);   // exists already
    wextest::write_file(t.file("a/file"), "x");
    EXPECT_NE(os_mkdir_parents(t.file("a/file/sub").c_str()), 0);

    EXPECT_EQ(os_ensure_dir(t.file("a/b").c_str()), 0);
    EXPECT_EQ(os_ensure_dir(t.file("new/dir/").c_str()), 0);
    EXPECT_TRUE(is_directory(t.file("new/dir").c_str()));
    // The results differ by cause: 0 when the directory is there or was made, 1 when a file is in
    // the way and -1 for null.
    EXPECT_EQ(os_ensure_dir(t.file("a/file").c_str()), 1);
    EXPECT_EQ(os_ensure_dir(nullptr), -1);

    // A tree holding a link to a directory outside it: the link goes, the
    // directory it points at stays whole.
    ASSERT_EQ(mkdir(t.file("outside").c_str(), 0700), 0);
    wextest::write_file(t.file("outside/precious"), "p");
    ASSERT_EQ(symlink(t.file("outside").c_str(), t.file("a/b/link").c_str()), 0);
    ASSERT_EQ(symlink(t.file("outside/precious").c_str(), t.file("a/filelink").c_str()), 0);
    // A plain file and a link to a directory are both refused, so the path given must itself be a
    // directory. Links found further down in the tree are removed as links.
    EXPECT_EQ(os_remove_dir(t.file("a/file").c_str()), -1);
    EXPECT_EQ(os_remove_dir(t.file("a/b/link").c_str()), -1);
    EXPECT_EQ(os_remove_dir(t.file("a").c_str()), 0);
    EXPECT_FALSE(exists(t.file("a")));
    EXPECT_EQ(wextest::read_file(t.file("outside/precious")), "p");
    EXPECT_NE(os_remove_tree(t.file("a").c_str()), 0);
}

TEST(Directories, ExistenceAndNameCase)
{
    TempDir t;
    wextest::write_file(t.file("Name.TXT"), "");
    EXPECT_TRUE(file_exists(t.file("Name.TXT").c_str()));
    EXPECT_TRUE(file_exists(t.path().c_str()));
    EXPECT_FALSE(file_exists(t.file("nope").c_str()));
    EXPECT_FALSE(file_exists(nullptr));
    EXPECT_TRUE(is_directory(t.path().c_str()));
    EXPECT_FALSE(is_directory(t.file("Name.TXT").c_str()));
    // The spelling must be the one stored in the directory. The lower-case name gives false
    // whether or not the file system would find the file under it.
    EXPECT_TRUE(os_name_case_matches(t.file("Name.TXT").c_str()));
    EXPECT_FALSE(os_name_case_matches(t.file("name.txt").c_str()));
    // An existing path comes back unchanged as a new heap string, and a missing one gives null.
    EXPECT_EQ(take(os_short_path(t.file("Name.TXT").c_str())), t.file("Name.TXT"));
    EXPECT_EQ(os_short_path(t.file("nope").c_str()), nullptr);
}

// ---- Paths ------------------------------------------------------------------

TEST(Paths, Normalise)
{
    // The work is done on the text, as none of these paths has to exist. A ".." removes the
    // component before it, stops at the root of an absolute path and is kept where a relative path
    // has nothing left to remove: in "a/b/../../../c" two of them cancel "b" and "a", and the
    // third stays, giving "../c". Names that merely begin with dots are ordinary components, and
    // either slash may separate.
    const std::pair<const char *, const char *> cases[] = {
        {"X:\\a\\\\b\\.\\c\\..\\d\\", "X:\\a\\b\\d"},
        {"X:\\", "X:\\"},
        {"/a//b/./c/../d/", "/a/b/d"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/a/..", "/"},
        {"/a/../../b", "/b"},
        {"a/.hidden/..name/x", "a/.hidden/..name/x"},
        {"./a", "./a"},
        {"../a/../b", "../b"},
        {"../../a", "../../a"},
        // Removing every component of a relative path must not make it absolute.
        {"a/../b", "b"},
        {"a/b/../..", "."},
        {"a/b/../../../c", "../c"},
        {"a/.", "a"},
        {"a/", "a/"},
        {"ab/", "ab"},
        {"mixed\\sep/x\\..", "mixed\\sep"},
        {"", ""},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(take(path_normalise(in)), out) << in;
    EXPECT_EQ(path_normalise(nullptr), nullptr);
}

TEST(Paths, SplittingAndJoining)
{
    // The extension runs from the last dot of the last component and includes the dot, so
    // "x.tar.gz" splits into "x.tar" and ".gz". A dot in a directory name does not count. A null
    // directory means that the path has none, which take() shows as "(null)".
    struct Case {
        const char *path, *base, *stem, *ext, *dir;
    } cases[] = {
        {"/a/b/file.c", "file.c", "file", ".c", "/a/b"},
        {"dir\\sub/x.tar.gz", "x.tar.gz", "x.tar", ".gz", "dir\\sub"},
        {"a/b\\c", "c", "c", "", "a/b"},
        {"noext", "noext", "noext", "", nullptr},
        {"/top", "top", "top", "", "/"},
        {".profile", ".profile", "", ".profile", nullptr},
        {"d.x/name", "name", "name", "", "d.x"},
    };
    for (const auto &c : cases) {
        // This result and the one of path_extension() are not freed, while the other three
        // functions return heap strings that take() releases.
        EXPECT_STREQ(path_basename(c.path), c.base) << c.path;
        EXPECT_EQ(take(path_basename_dup(c.path)), c.base) << c.path;
        EXPECT_EQ(take(path_stem(c.path)), c.stem) << c.path;
        EXPECT_STREQ(path_extension(c.path), c.ext) << c.path;
        EXPECT_EQ(take(path_dirname(c.path)), c.dir ? c.dir : "(null)") << c.path;
    }

    // Exactly one separator ends up between the parts, however many of the two sides bring one. An
    // empty or null directory gives null and not the bare name.
    struct Join {
        const char *dir, *name, *out;
    } joins[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"},
        {"a/", "/b", "a/b"}, {"", "b", "(null)"}, {nullptr, "b", "(null)"},
    };
    for (const auto &j : joins)
        EXPECT_EQ(take(os_path_join(j.dir, j.name)), j.out) << (j.dir ? j.dir : "null");
    EXPECT_EQ(take(os_path_join_sep("a\\", "b", '\\')), "a\\b");
    EXPECT_EQ(take(os_path_join_style(os_flags(), "a", "b")), "a/b");
    // The Windows flag wins when both are set, and no flags at all also give a backslash.
    EXPECT_EQ(take(os_path_join_style(OS_FLAG_WINDOWS | OS_FLAG_POSIX, "a", "b")), "a\\b");
    EXPECT_EQ(take(os_path_join_style(0, "a", "b")), "a\\b");

    EXPECT_TRUE(path_is_absolute("/x"));
    EXPECT_FALSE(path_is_absolute("x/y"));
    EXPECT_FALSE(path_is_absolute(nullptr));
    EXPECT_EQ(take(quote_if_spaces("a b")), "\"a b\"");
    EXPECT_EQ(take(quote_if_spaces("ab")), "ab");
}

TEST(Paths, AbsoluteAndRelativeToCwd)
{
    TempDir t;
    ASSERT_EQ(os_mkdir_parents(t.file("a/b").c_str()), 0);
    // Kept so that the test can return at the end; the other tests would otherwise start in a
    // directory that belongs to this one.
    char *saved = os_getcwd();
    ASSERT_EQ(chdir(t.file("a/b").c_str()), 0);
    std::string cwd = take(os_getcwd());   // the tree may sit behind a link
    // No "x" exists here, so the ".." is resolved in the text and not by asking the file system.
    EXPECT_EQ(take(path_absolute("x/../y")), cwd + "/y");
    EXPECT_EQ(take(path_absolute("/p/./q/")), "/p/q");
    // Two characters are cut, the slash and the "b".
    const std::string parent = cwd.substr(0, cwd.size() - 2);   // ".../a"
    // Paths below the current directory become relative, the directory itself becomes ".", and
    // paths outside come back unchanged. Relative input is resolved first, so "../b/c" seen from
    // ".../a/b" is ".../a/b/c" and gives "c".
    const std::pair<std::string, std::string> cases[] = {
        {cwd + "/c/d", "c/d"},
        {cwd, "."},
        {cwd + "/", "."},
        {"c", "c"},
        {"../b/c", "c"},
        // Only a whole directory matches: ".../a/bc" is not inside ".../a/b".
        {parent + "/bc/d", parent + "/bc/d"},
        {"/elsewhere", "/elsewhere"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(take(path_relative_to_cwd(in.c_str())), out) << in;
    // The root already ends in a slash, so here one character has to be removed and not a
    // separator beyond the directory name.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(take(path_relative_to_cwd("/usr/lib")), "usr/lib");
    ASSERT_EQ(chdir(saved), 0);
    std::free(saved);
}

TEST(Paths, CaseAndWideStrings)
{
    // Must be an array and not a pointer to a literal, because the text is changed in place.
    char text[] = "MiXed-1";
    EXPECT_STREQ(str_lower_inplace(text), "mixed-1");
    EXPECT_STREQ(str_upper_inplace(text), "MIXED-1");
    const uint16_t abc[] = {'A', 'b', 0xC0, 0};
    // Taken as signed, 0xFFFF would be -1 and sort before 0xC0; the checks below require the
    // opposite order.
    const uint16_t abd[] = {'A', 'b', 0xFFFF, 0};
    const uint16_t ab[] = {'A', 'b', 0};
    EXPECT_EQ(wstr_len(abc), 3u);
    uint16_t *d = wstr_dup(abc);
    EXPECT_EQ(wstr_compare(d, abc), 0);
    EXPECT_EQ(wstr_compare(abc, abd), -1);   // unsigned 16-bit order
    EXPECT_EQ(wstr_compare(abd, abc), 1);
    // A string that ends first sorts before a longer one with the same start.
    EXPECT_EQ(wstr_compare(ab, abc), -1);
    wstr_lower(d);
    EXPECT_EQ(d[0], 'a');
    // Lowering leaves units outside the ASCII letters as they are.
    EXPECT_EQ(d[2], 0xC0);
    // The copy needs three units, two letters and the terminator, and the caller must provide the
    // room.
    uint16_t buf[4];
    EXPECT_EQ(wstr_compare(wstr_copy(buf, ab), ab), 0);
    std::free(d);
}

// ---- Host ---------------------------------------------------------------------

TEST(Host, CpuCountOverride)
{
    unsetenv("bamboo_capability_Cores");
    // An argument of 0 ignores the override variable, which makes this the real count to compare
    // with.
    const int host = os_cpu_count(0);
    EXPECT_GE(host, 1);
    EXPECT_EQ(os_cpu_count(1), host);
    // The override must be a whole number: "2x", "many" and the empty text fall back to the host's
    // count, as does "0". A negative number is raised to 1.
    const std::pair<const char *, int> cases[] = {
        {"4", 4}, {"0", host}, {"many", host}, {"-3", 1}, {"", host}, {"2x", host}};
    for (auto [value, expect] : cases) {
        setenv("bamboo_capability_Cores", value, 1);
        EXPECT_EQ(os_cpu_count(1), expect) << value;
        EXPECT_EQ(os_cpu_count(0), host) << value;
    }
    unsetenv("bamboo_capability_Cores");
}

TEST(Host, FlagsAndEnvironment)
{
    uint32_t f = 0;
    // The flags are stored through the pointer, which may be null, as the call below shows.
    EXPECT_NE(os_describe(&f), nullptr);
    EXPECT_EQ(f, os_flags());
    EXPECT_FALSE(os_flags() & OS_FLAG_WINDOWS);
    EXPECT_TRUE(os_flags() & OS_FLAG_POSIX);
    EXPECT_EQ(os_max_cmdline(), 65535u);
    EXPECT_STREQ(os_name(), os_describe(nullptr));

    std::string self = take(os_progname());
    // Compares with the name of this test program, so renaming the program means changing the text
    // here.
    EXPECT_EQ(path_basename(self.c_str()), std::string("osdep_test"));

    os_setenv("WEX_OSDEP_T", "v 1");
    EXPECT_STREQ(std::getenv("WEX_OSDEP_T"), "v 1");
    // A null value removes the variable, and a null name below is ignored.
    os_setenv("WEX_OSDEP_T", nullptr);
    EXPECT_EQ(std::getenv("WEX_OSDEP_T"), nullptr);
    os_setenv(nullptr, "x");

    int64_t now = os_time();
    // A lower bound in seconds since 1970, enough to catch a zero or a wrong unit such as minutes.
    EXPECT_GT(now, 1600000000);
    // Nothing in this test sets TZ; the value is expected to come from the library calls above.
    EXPECT_STREQ(std::getenv("TZ"), "EST0EDT");
}

// ---- Searching ----------------------------------------------------------------

static int cmp_int(const void *a, const void *b)
{
    int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    // Comparing instead of subtracting avoids overflow when the two values lie far apart.
    return x < y ? -1 : x > y;
}

TEST(Search, BsearchRange)
{
    const int v[] = {2, 4, 6, 8, 10, 12, 14};
    // Finds each element in turn, so the first, the last and both halves are covered, and the
    // result must point into the array itself.
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(bsearch_range(&v[i], v, 7, sizeof v[0], cmp_int), &v[i]) << v[i];
    // The missing keys lie below the first element, between two elements and above the last.
    for (int k : {1, 3, 9, 15})
        EXPECT_EQ(bsearch_range(&k, v, 7, sizeof v[0], cmp_int), nullptr) << k;
    int k = 2;
    // The key equals the first element, so reading any element despite the count of 0 would give a
    // match and fail the check.
    EXPECT_EQ(bsearch_range(&k, v, 0, sizeof v[0], cmp_int), nullptr);
    EXPECT_EQ(bsearch_range(&k, v, 1, sizeof v[0], cmp_int), &v[0]);
}
