/*
 * Checks how a program finds its installation from the place it runs in, and how the directory for
 * each kind of file is derived from that. The first two tests copy a probe program into a chosen
 * directory, run it there and compare the paths it prints. The other two call the functions in
 * this process, where the version directory, the library name and the overrides persist between
 * calls, so both start by resetting the two modules.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "support/registry.h"
#include "tests/tools/run/run.h"
#include "support/wexinstdir.h"

namespace fs = std::filesystem;
using wextest::run;
using wextest::TempDir;

static const std::string probe = std::string(WEX_TEST_BIN_DIR) + "/wex-probe-drv";

// Makes a null result comparable, since a std::string must not be built from a null pointer. The
// probe's output shows the same "(null)" for a missing path.
static std::string str(const char *s) { return s ? s : "(null)"; }

// Runs the probe's "instdir" command from a copy of the probe at dest and
// returns its "key=value" lines.
static std::map<std::string, std::string> lookup_from(const fs::path &dest)
{
    fs::create_directories(dest.parent_path());
    fs::copy_file(probe, dest, fs::copy_options::overwrite_existing);
    fs::permissions(dest, fs::perms::owner_all);
    auto r = run({dest.string(), "instdir"});
    // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded and
    // the lines printed so far are still returned.
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> m;
    size_t pos = 0, nl;
    while ((nl = r.out.find('\n', pos)) != std::string::npos) {
        std::string line = r.out.substr(pos, nl - pos);
        // Only the first "=" splits the line, so a path may contain others.
        size_t eq = line.find('=');
        m[line.substr(0, eq)] = line.substr(eq + 1);
        pos = nl + 1;
    }
    return m;
}

TEST(InstallLookup, ProgramInBinFindsItsInstallation)
{
    struct Case {
        const char *bin;   // where the program sits, below the version directory
        bool zim;          // the version directory holds "zim"
        bool found;
    } cases[] = {
        {"bin", true, true},
        {"zim/bin", true, true},
        {"zim-as/bin", true, true},
        {"Bin", true, true},
        {"bin", false, false},      // not an installation: no "zim"
        {"tools", true, false},     // not running from a "bin" directory
        {"other/bin", true, false}, // "bin" of an unknown tool directory
    };
    for (const auto &c : cases) {
        TempDir t;
        // Links in the temporary path are resolved first, so that the expected strings also match
        // a location reported in resolved form.
        const fs::path root = fs::canonical(t.path()) / "R";
        const fs::path ver = root / "V";
        if (c.zim)
            fs::create_directories(ver / "zim");
        auto m = lookup_from(ver / c.bin / "wex-probe-drv");
        const std::string abs = "/elsewhere/zimc.ini";
        EXPECT_EQ(m["reg_mkpath abs"], abs) << c.bin;
        if (!c.found) {
            // A line the probe did not print would read as an empty string from the map, not as
            // "(null)", so it fails here too.
            for (int k = 0; k < 10; k++)
                EXPECT_EQ(m["wexinstdir " + std::to_string(k)], "(null)") << c.bin << " " << k;
            EXPECT_EQ(m["reg_instdir 5"], "(null)") << c.bin;
            EXPECT_EQ(m["reg_mkpath rel"], "(null)") << c.bin;
            continue;
        }
        // In the order of the directory numbers from 2 on: 2 is "bin" and 9 is "zim-as". The names
        // are fixed, so a program run from "Bin" still gets V/bin for number 2.
        const char *subs[] = {"bin", "docs", "include", "etc", "zim", "tuk", "treskx", "zim-as"};
        EXPECT_EQ(m["wexinstdir 0"], root.string()) << c.bin;
        EXPECT_EQ(m["wexinstdir 1"], ver.string()) << c.bin;
        for (int k = 2; k < 10; k++)
            EXPECT_EQ(m["wexinstdir " + std::to_string(k)], (ver / subs[k - 2]).string()) << c.bin;
        EXPECT_EQ(m["reg_instdir 0"], (ver / "zim").string()) << c.bin;
        // zim/dat was not created in this tree, so the path is given without the directory having
        // to exist.
        EXPECT_EQ(m["reg_instdir 5"], (ver / "zim/dat").string()) << c.bin;
        EXPECT_EQ(m["reg_mkpath rel"], (ver / "zim/dat/zimc.ini").string()) << c.bin;
    }
}

// The build's staged installation is laid out so that its programs find it.
TEST(InstallLookup, StagedTree)
{
    const fs::path stage_bin = fs::canonical(WEX_STAGE_BIN);
    const fs::path ver = fs::canonical(WEX_STAGE_VERSION_DIR);
    // The copy goes into the staged tree itself; the process number keeps test runs at the same
    // time from using one file.
    const fs::path dest = stage_bin / ("wexinstdir-probe-" + std::to_string(getpid()));
    auto m = lookup_from(dest);
    fs::remove(dest);
    EXPECT_EQ(m["wexinstdir 1"], ver.string());
    EXPECT_EQ(m["wexinstdir 0"], ver.parent_path().string());
    EXPECT_EQ(m["wexinstdir 2"], stage_bin.string());
    EXPECT_EQ(m["reg_instdir 5"], (ver / "zim/dat").string());
    // Here the data directory must really exist, which the temporary trees above do not require.
    EXPECT_TRUE(fs::is_directory(m["reg_instdir 5"]));
}

// This test program does not sit in a "bin" directory: nothing is found
// until a version directory is set.
TEST(InstallLookup, SetVersionDirectory)
{
    wexinstdir_reset();
    reg_reset();
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(wexinstdir(k), nullptr) << k;
    EXPECT_EQ(reg_mkpath(PATH_KIND_DAT, "x.ini"), nullptr);
    EXPECT_EQ(str(reg_mkpath(PATH_KIND_DAT, "/abs/x.ini")), "/abs/x.ini");

    TempDir t;
    const std::string ver = t.file("V");
    // Zero means success and 1 failure, the reverse of reg_set_path's results further down.
    EXPECT_EQ(wexinstdir_set(ver.c_str()), 1);   // missing
    fs::create_directories(ver);
    EXPECT_EQ(wexinstdir_set(ver.c_str()), 0);
    EXPECT_EQ(str(wexinstdir(WEXINSTDIR_ROOT)), t.path());
    EXPECT_EQ(str(wexinstdir(WEXINSTDIR_VERSION)), ver);
    EXPECT_EQ(str(wexinstdir(WEXINSTDIR_ZIMAS)), ver + "/zim-as");
    // Numbers just outside the range, on either side, must give null.
    EXPECT_EQ(wexinstdir(-1), nullptr);
    EXPECT_EQ(wexinstdir(WEXINSTDIR_LAST), nullptr);
    // Results are interned: asking twice gives the same text object.
    EXPECT_EQ(wexinstdir(WEXINSTDIR_BIN), wexinstdir(WEXINSTDIR_BIN));
    // A failed set leaves the directories as they were.
    EXPECT_EQ(wexinstdir_set(t.file("nope").c_str()), 1);
    EXPECT_EQ(str(wexinstdir(WEXINSTDIR_VERSION)), ver);
    // Without "zim" the base of the path kinds is the version directory.
    EXPECT_EQ(str(reg_instdir(PATH_KIND_BASE)), ver);
    // The directory appears after the version directory was set, and the next query must already
    // see it, so the answer may not be fixed at the time of the set.
    fs::create_directories(ver + "/zim");
    EXPECT_EQ(str(reg_instdir(PATH_KIND_BASE)), ver + "/zim");
}

TEST(Registry, KindsLibraryNameAndOverrides)
{
    wexinstdir_reset();
    reg_reset();
    TempDir t;
    const std::string ver = t.file("V"), zim = ver + "/zim";
    fs::create_directories(zim);
    ASSERT_EQ(wexinstdir_set(ver.c_str()), 0);

    // Without a library name both include kinds give the same directory. Kinds 9 and 11 have no
    // directory at all.
    const std::pair<int, std::string> plain[] = {
        {PATH_KIND_BIN, zim + "/bin"}, {PATH_KIND_LIB, zim + "/lib"},
        {PATH_KIND_HELP, zim + "/help"}, {PATH_KIND_INCLUDE, zim + "/include"},
        {PATH_KIND_DAT, zim + "/dat"}, {PATH_KIND_SOURCES, zim + "/sources"},
        {PATH_KIND_RESOURCES, zim + "/resources"}, {PATH_KIND_DOCS, zim + "/docs"},
        {PATH_KIND_C_INCLUDE, zim + "/include"}, {9, "(null)"}, {11, "(null)"}};
    for (const auto &[kind, dir] : plain)
        EXPECT_EQ(str(reg_instdir(kind)), dir) << kind;

    reg_set_c_stdlib("c99");
    EXPECT_EQ(str(reg_get_c_stdlib()), "c99");
    // The library name is appended for libraries, sources and C includes only; the plain include
    // and data directories stay as they were.
    const std::pair<int, std::string> withlib[] = {
        {PATH_KIND_LIB, zim + "/lib/c99"}, {PATH_KIND_SOURCES, zim + "/sources/c99"},
        {PATH_KIND_C_INCLUDE, zim + "/include/c99"}, {PATH_KIND_INCLUDE, zim + "/include"},
        {PATH_KIND_DAT, zim + "/dat"}};
    for (const auto &[kind, dir] : withlib)
        EXPECT_EQ(str(reg_instdir(kind)), dir) << kind;
    EXPECT_EQ(str(reg_mkpath(PATH_KIND_LIB, "libc.a")), zim + "/lib/c99/libc.a");

    // An override replaces the base; the kind's sub-directory still follows.
    const std::string d = t.file("D");
    // A result of 1 means the override was taken. The directory must exist, and the help kind is
    // refused even with an existing one, so clearing it later returns 0.
    EXPECT_EQ(reg_set_path(PATH_KIND_DAT, d.c_str()), 0);   // does not exist yet
    fs::create_directories(d);
    EXPECT_EQ(reg_set_path(PATH_KIND_DAT, d.c_str()), 1);
    EXPECT_EQ(reg_set_path(PATH_KIND_INCLUDE, d.c_str()), 1);
    EXPECT_EQ(reg_set_path(PATH_KIND_HELP, d.c_str()), 0);
    EXPECT_EQ(str(reg_instdir(PATH_KIND_DAT)), d + "/dat");
    EXPECT_EQ(str(reg_mkpath(PATH_KIND_DAT, "zimc.ini")), d + "/dat/zimc.ini");
    // The override set for the include kind also serves C includes, with the library name still
    // added: D, then include, then c99.
    EXPECT_EQ(str(reg_instdir(PATH_KIND_C_INCLUDE)), d + "/include/c99");
    EXPECT_EQ(str(reg_instdir(PATH_KIND_BASE)), zim);
    EXPECT_EQ(reg_clear_path(PATH_KIND_DAT), 1);
    EXPECT_EQ(reg_clear_path(PATH_KIND_HELP), 0);
    // Once its override is cleared, the kind falls back to the installation's directory.
    EXPECT_EQ(str(reg_instdir(PATH_KIND_DAT)), zim + "/dat");

    // Builds a path from any given base, whether or not it exists; a null base gives null.
    EXPECT_EQ(str(reg_create_path("/b", PATH_KIND_BASE)), "/b");
    EXPECT_EQ(str(reg_create_path("/b", PATH_KIND_SOURCES)), "/b/sources/c99");
    EXPECT_EQ(reg_create_path(nullptr, PATH_KIND_LIB), nullptr);
    // Null takes the library name away again, so "/b/" gives "/b/lib", without c99 and without a
    // doubled slash.
    reg_set_c_stdlib(nullptr);
    EXPECT_EQ(str(reg_create_path("/b/", PATH_KIND_LIB)), "/b/lib");
    // Leaves no override, library name or temporary directory behind for a test that runs later in
    // this process.
    reg_reset();
    wexinstdir_reset();
}
