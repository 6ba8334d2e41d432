/*
 * Checks how inputs are copied into a private working directory and how that directory is cleared
 * away, first through FileManager itself and then by running the tuk-pa program. object builds
 * small files and returns their bytes, which the tests later compare with the copies; whole and
 * plain make the input descriptions. workDirs finds leftovers by the prefix of their name, which
 * has to match the one FileManager uses.
 */
#include "tests/outliner/elf/elf_builder.h"

#include "outliner/FileManager.h"
#include "outliner/PAException.h"

#include "tests/tools/run/run.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pa;
using namespace paelf;

namespace {

const std::string kTukPa = std::string(WEX_STAGE_BIN) + "/tuk-pa";

std::vector<std::string> listDir(const std::string &path)
{
    // A path that cannot be opened gives an empty list, just as an empty directory does.
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> object(const std::string &path, const std::string &fn)
{
    ElfBuilder b;
    // The code is the same in each object and only the symbol name differs, so swapped copies show
    // up in a byte comparison as long as fn differs.
    const uint32_t t = b.code(".text", {0x0000, 0x9508});
    b.symbol({fn, uint16_t(t), 0, 4});
    b.write(path);
    return readBytes(path);
}

InputSpec whole(const std::string &archive, std::set<std::string> excluded = {})
{
    InputSpec s;
    s.archive = archive;
    s.wholeArchive = true;
    s.excludedMembers = std::move(excluded);
    return s;
}

InputSpec plain(const std::string &path, std::set<std::string> removed = {})
{
    InputSpec s;
    s.objectPath = path;
    s.removedSections = std::move(removed);
    return s;
}

// The working directories a run left in `dir`.
std::vector<std::string> workDirs(const std::string &dir)
{
    std::vector<std::string> found;
    for (const std::string &n : listDir(dir))
        if (n.rfind("__pa_temp_", 0) == 0)
            found.push_back(dir + "/" + n);
    return found;
}

}  // namespace

TEST(FileManager, Paths)
{
    EXPECT_EQ(FileManager::GetDirectory("out/prog.elf"), "out");
    EXPECT_EQ(FileManager::GetDirectory("/prog.elf"), "");
    EXPECT_EQ(FileManager::GetDirectory("prog.elf"), ".");
    EXPECT_EQ(FileManager::GetDirectory("C:\\work\\prog.elf"), "C:\\work");
    try {
        FileManager::GetDirectory("");
        FAIL();
    } catch (const PAException &e) {
        EXPECT_STREQ(e.what(), "Empty filename given to find parent directory");
    }
}

// Objects and the wanted archive members become byte-identical copies,
// named after their inputs, in a fresh private directory beside the output.
TEST(FileManager, CopiesInputsAndRemovesThem)
{
    wextest::TempDir dir;
    mkdir(dir.file("bin").c_str(), 0755);
    mkdir(dir.file("other").c_str(), 0755);
    const auto a = object(dir.file("a.o"), "fa");
    const auto a2 = object(dir.file("other/a.o"), "fa2");  // same base name
    const auto m1 = object(dir.file("m1.o"), "f1");
    const auto m2 = object(dir.file("m2.o"), "f2");
    const auto m3 = object(dir.file("m3.o"), "f3");
    writeArchive(dir.file("libx.a"), {{"m1.o", m1}, {"m2.o", m2}, {"notes", {'n', '\n'}}});
    writeArchive(dir.file("liby.lib"), {{"m1.o", m1}, {"m2.o", m2}, {"m3.o", m3}});
    // Member names that try to leave the directory, or clash.
    writeArchive(dir.file("libz.a"), {{"..", m1}, {"m3.o", m3}});

    InputSpec libx;
    libx.archive = dir.file("libx.a");
    // absent.o is not in the archive; it gives neither an entry nor an error.
    libx.members = {"m2.o", "absent.o"};
    libx.memberRemovedSections = {{"m2.o", {".text.dead"}}};
    // The order here fixes the order of entries(): the members of an archive take the place of
    // that archive.
    const InputList inputs = {plain(dir.file("a.o"), {".text.x"}), libx, whole(dir.file("liby.lib"), {"m2.o"}),
                              plain(dir.file("other/a.o")), whole(dir.file("libz.a"))};

    std::string workDir;
    {
        FileManager fm(inputs, dir.file("bin/app.elf"), "");
        workDir = fm.directory();
        EXPECT_EQ(workDir, dir.file("bin/__pa_temp_") + std::to_string(getpid()));
        // lstat does not follow links, so a link standing in for the directory would fail the
        // S_ISDIR check.
        struct stat st {};
        ASSERT_EQ(lstat(workDir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // The ending .a in an archive's name turns into _a, while .lib stays as it is. The second
        // a.o clashes with the first, so it gets the prefix 2_. The member called .. becomes
        // libz_a_.., an ordinary file name that stays inside the directory.
        const std::vector<std::pair<std::string, std::vector<uint8_t>>> want = {
            {"a.o", a}, {"libx_a_m2.o", m2}, {"liby.lib_m1.o", m1}, {"liby.lib_m3.o", m3},
            {"2_a.o", a2}, {"libz_a_..", m1}, {"libz_a_m3.o", m3},
        };
        ASSERT_EQ(fm.entries().size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(want[i].first);
            EXPECT_EQ(fm.entries()[i].tempPath, workDir + "/" + want[i].first);
            EXPECT_EQ(readBytes(fm.entries()[i].tempPath), want[i].second);
        }
        EXPECT_EQ(listDir(workDir).size(), want.size());
        EXPECT_EQ(fm.entries()[0].inputPath, dir.file("a.o"));
        EXPECT_EQ(fm.entries()[0].removedSections, std::set<std::string>{".text.x"});
        EXPECT_EQ(fm.entries()[1].inputPath, "");
        EXPECT_EQ(fm.entries()[1].removedSections, std::set<std::string>{".text.dead"});
        // The lookup uses the full input path: both inputs are called a.o, and this one gives the
        // renamed copy.
        EXPECT_EQ(fm.GetTempFile(dir.file("other/a.o")), workDir + "/2_a.o");
        EXPECT_EQ(fm.GetTempFile("nothing.o"), "");
        EXPECT_EQ(fm.GetTempFile(""), "");
        EXPECT_EQ(fm.GetInputFile(workDir + "/a.o"), dir.file("a.o"));
        EXPECT_EQ(fm.GetInputFile(workDir + "/libx_a_m2.o"), "");
    }
    // The destructor has removed the directory along with its copies.
    EXPECT_TRUE(workDirs(dir.file("bin")).empty());

    {
        FileManager fm(inputs, dir.file("bin/app.elf"), "");
        // With keep set the destructor leaves the directory. It has the same name as before, as
        // the process is the same and the name was free again.
        fm.keep = true;
    }
    EXPECT_EQ(listDir(workDir).size(), 7u);
}

// A name that is already taken (here a planted link to another directory)
// is never used: the copies go to a new directory and nothing is written
// through the link.
TEST(FileManager, NeverReusesAnExistingDirectory)
{
    wextest::TempDir dir;
    object(dir.file("a.o"), "fa");
    mkdir(dir.file("victim").c_str(), 0755);
    // The tag t would give exactly this name, which now exists as a link to victim.
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("__pa_temp_t").c_str()), 0);
    {
        FileManager fm({plain(dir.file("a.o"))}, dir.file("app.elf"), "t");
        EXPECT_NE(fm.directory(), dir.file("__pa_temp_t"));
        // The replacement keeps the wanted name and adds an underscore and a further part.
        EXPECT_EQ(fm.directory().rfind(dir.file("__pa_temp_t_"), 0), 0u) << fm.directory();
        EXPECT_EQ(listDir(fm.directory()), std::vector<std::string>{"a.o"});
    }
    EXPECT_TRUE(listDir(dir.file("victim")).empty());
}

TEST(FileManager, FailuresLeaveNothingBehind)
{
    struct Case {
        const char *what;
        InputList inputs;
        const char *message;
    };
    wextest::TempDir dir;
    object(dir.file("a.o"), "fa");
    wextest::write_file(dir.file("empty.o"), "");
    auto m1 = object(dir.file("m1.o"), "f1");
    writeArchive(dir.file("libcut.a"), {{"m1.o", m1}});
    {
        auto b = readBytes(dir.file("libcut.a"));
        b.resize(b.size() - 40);  // the member's bytes run past the end
        writeBytes(dir.file("libcut.a"), b);
    }
    // Where a.o comes first, a good input is handled before the bad one, so a copy may already
    // exist and has to be removed too.
    const std::vector<Case> cases = {
        {"empty object", {plain(dir.file("a.o")), plain(dir.file("empty.o"))}, "encountered the zero size file"},
        {"directory", {plain(dir.path())}, "Input is not a regular file"},
        {"cut-off archive", {plain(dir.file("a.o")), whole(dir.file("libcut.a"))}, ""},
        {"object given as archive", {whole(dir.file("a.o"))}, "Not an archive file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            FileManager fm(c.inputs, dir.file("out.elf"), "fail");
            ADD_FAILURE() << "no failure";
        } catch (const PAException &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // fm was never fully constructed, so its destructor does not run and the clearing up
        // cannot be left to it.
        EXPECT_TRUE(workDirs(dir.path()).empty());
    }
}

TEST(TukPaStandalone, KeepsByteIdenticalCopies)
{
    wextest::TempDir dir;
    const auto a = object(dir.file("a.o"), "fa");
    const auto m1 = object(dir.file("m1.o"), "f1");
    const auto m2 = object(dir.file("m2.o"), "f2");
    wextest::RunOptions o;
    o.cwd = dir.path();
    // The system's ar makes this archive, not the writeArchive helper used above.
    ASSERT_EQ(wextest::run({"ar", "rc", "libx.a", "m1.o", "m2.o"}, o).status, 0);

    auto r = wextest::run({kTukPa, "-s", "-k", "a.o", "libx.a"}, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto dirs = workDirs(dir.path());
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(listDir(dirs[0]), (std::vector<std::string>{"a.o", "libx_a_m1.o", "libx_a_m2.o"}));
    EXPECT_EQ(readBytes(dirs[0] + "/a.o"), a);
    EXPECT_EQ(readBytes(dirs[0] + "/libx_a_m1.o"), m1);
    EXPECT_EQ(readBytes(dirs[0] + "/libx_a_m2.o"), m2);

    // Without -k nothing stays; "-i" leaves an input out.
    wextest::TempDir second;
    // The inputs stay in the first directory, so anything listed in the second was left by the
    // run.
    o.cwd = second.path();
    r = wextest::run({kTukPa, "-s", "-i", "a.o", dir.file("a.o"), dir.file("libx.a")}, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(listDir(second.path()).empty());
}

TEST(TukPaStandalone, BrokenInputsEndInOneLine)
{
    wextest::TempDir dir;
    wextest::write_file(dir.file("empty.o"), "");
    wextest::write_file(dir.file("libtext.a"), "just text\n");
    wextest::RunOptions o;
    o.cwd = dir.path();
    struct Case {
        std::string input, message;
    };
    for (const Case &c : std::vector<Case>{{"empty.o", ": createTempFiles: encountered the zero size file\n"},
                                           {"libtext.a", ": ElfFile: Not an ELF file (no libelf error)\n"},
                                           {"missing.a", "missing.a: No such file or directory\n"}}) {
        SCOPED_TRACE(c.input);
        const auto r = wextest::run({kTukPa, "-s", "-k", c.input}, o);
        EXPECT_EQ(r.status, 1);
        // The first newline has to be the last character, which means a single line.
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        // For empty output find() returns npos and size() - 1 wraps to that same value, so the
        // check above passes and this one has to fail.
        EXPECT_GE(r.out.size(), c.message.size());
        // std::min keeps the start from wrapping when the output is shorter than the message, as
        // EXPECT_GE does not end the test.
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.message.size())), c.message) << r.out;
        EXPECT_TRUE(workDirs(dir.path()).empty());
    }
}
