// Linker mode: the analysis command, the parsing of the linker's reports,
// the final command, and tuk-pa run as the link step with a stand-in linker.
#include "tests/outliner/elf/elf_builder.h"

#include "outliner/Application.h"
#include "outliner/FileManager.h"
#include "outliner/LinkerDriver.h"

#include "tests/tools/run/run.h"

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <sstream>

using namespace pa;
using Args = std::vector<std::string>;

namespace {

const std::string kTukPa = std::string(WEX_STAGE_BIN) + "/tuk-pa";
const std::string kLd = std::string(WEX_TEST_BIN_DIR) + "/pa-stand-in-ld";

constexpr uint16_t NOP = 0x0000, RET = 0x9508;

// Five small functions with the same body.
void writeFive(const std::string &path)
{
    paelf::ElfBuilder b;
    std::vector<uint16_t> words;
    // Each function is five words, 10 bytes, so f3 starts at 30 and ends where f4 begins.
    for (int i = 0; i < 5; ++i)
        words.insert(words.end(), {NOP, NOP, NOP, NOP, RET});
    const uint32_t text = b.code(".text", words);
    for (int i = 0; i < 5; ++i)
        b.symbol({"f" + std::to_string(i), uint16_t(text), uint32_t(i * 10), 10});
    b.write(path);
}

// The runs the stand-in linker logged, each as its argument list.
std::vector<Args> loggedRuns(const std::string &log)
{
    std::vector<Args> runs;
    std::istringstream in(wextest::read_file(log));
    // A line reading run starts a new list, and a line with a leading tab is one argument, stored
    // without the tab. An argument that is itself run is therefore not taken for a new start, and
    // arguments before the first run are dropped.
    for (std::string line; std::getline(in, line);) {
        if (line == "run")
            runs.emplace_back();
        else if (!runs.empty() && !line.empty() && line[0] == '\t')
            runs.back().push_back(line.substr(1));
    }
    return runs;
}

std::vector<std::string> dirEntries(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(AnalysisLinkCommand, RemovesMapAndAddsReports)
{
    // The map option is dropped in each spelling: joined with =, followed by its file as a
    // separate word, or last with no file after it. Section garbage collection, with one dash or
    // two, adds the report of removed sections, and -plugin adds the two plugin options.
    struct Case {
        Args in, want;
    } cases[] = {
        {{"ld", "-o", "a", "-Map=m.map", "x.o"}, {"ld", "-o", "a", "x.o", "--cref", "--print-output-filename", "--no-demangle"}},
        {{"ld", "-Map", "m.map", "--gc-sections", "x.o"},
         {"ld", "--gc-sections", "x.o", "--cref", "--print-gc-sections", "--print-output-filename", "--no-demangle"}},
        {{"ld", "-gc-sections", "-plugin", "lto.so", "x.o", "-Map"},
         {"ld", "-gc-sections", "-plugin", "lto.so", "x.o", "--cref", "--print-gc-sections", "--print-output-filename",
          "-plugin-opt=-keep-output", "-plugin-opt=-print-claimed-input", "--no-demangle"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(buildAnalysisLinkCommand(c.in), c.want);
}

TEST(LinkerReports, CrossReferenceTable)
{
    XrefTable xref;
    // Without the header line the parse fails and the table stays empty, although the line itself
    // looks like an entry.
    EXPECT_FALSE(parseCrossReferenceTable("main a.o\n", xref));
    EXPECT_TRUE(xref.empty());

    // A line that starts in the first column names a symbol and its file; an indented one adds a
    // file to the symbol before it. A line with no second column, like lonely.o, counts as a
    // further file for main. The second dup replaces the first one's c.o. The entry marked as
    // coming from a plugin and the one without a file give nothing, and the last line counts
    // although no newline ends it.
    const std::string table = "Cross Reference Table\n"
                              "main a.o\n"  // before the header: ignored
                              "\n"
                              "Symbol            File\n"
                              "main              a.o\n"
                              "                  b.o\n"
                              "lonely.o\n"
                              "dup               c.o\n"
                              "dup               d.o\n"
                              "                  e.o\n"
                              "lto               x.o (symbol from plugin)\n"
                              "blank        \n"
                              "last              lib.a(m.o)";
    ASSERT_TRUE(parseCrossReferenceTable(table, xref));
    EXPECT_EQ(xref, (XrefTable{{"main", {"a.o", "b.o", "lonely.o"}}, {"dup", {"d.o", "e.o"}}, {"last", {"lib.a(m.o)"}}}));

    XrefTable empty;
    // A header with nothing below it is a valid, empty table, unlike text that has no header.
    EXPECT_TRUE(parseCrossReferenceTable("Symbol File\n", empty));
    EXPECT_TRUE(empty.empty());
}

TEST(LinkerReports, OutputFilename)
{
    // The name is everything between the first colon and the end of the line, so a leading space
    // and later colons belong to it. The text before it has to match in case and include the
    // colon.
    struct Case {
        std::string text;
        bool found;
        std::string name;
    } cases[] = {
        {"x\nLinker output filename:out/app.elf\n", true, "out/app.elf"},
        {"Linker output filename: a b:c\n", true, " a b:c"},
        {"Linker output filename\nlinker output filename:x\n", false, ""},
    };
    for (const Case &c : cases) {
        std::string name;
        EXPECT_EQ(parseOutputFilename(c.text, name), c.found) << c.text;
        EXPECT_EQ(name, c.name);
    }
}

TEST(LinkerReports, Messages)
{
    RemovedSections removed;
    PluginFiles plugin;
    std::string other;
    // Only a line that matches the whole pattern is taken as a report: the one with extra text
    // after the file name goes to other unchanged. Section names are not limited to .text, and a
    // member is keyed as lib.a(m.o), the form the cross-reference table uses.
    parseLinkerMessages("ld: Removing unused section '.text.a' in file 'x.o'\n"
                        "ld: Removing unused section '.text.b' in file 'x.o'\n"
                        "ld: Removing unused section '.data' in file 'lib.a(m.o)'\n"
                        "ld: Removing unused section 'odd' in file 'y.o' extra\n"
                        "\n"
                        "lto-plugin:claimed: c1.o\n"
                        "lto-plugin:added: /tmp/ltrans0.o\n"
                        "lto-plugin:claimed: c2.o\n"
                        "warning: something",
                        removed, plugin, other);
    EXPECT_EQ(removed, (RemovedSections{{"x.o", {".text.a", ".text.b"}}, {"lib.a(m.o)", {".data"}}}));
    EXPECT_EQ(plugin.claimed, (Args{"c1.o", "c2.o"}));
    EXPECT_EQ(plugin.added, (Args{"/tmp/ltrans0.o"}));
    EXPECT_EQ(other, "ld: Removing unused section 'odd' in file 'y.o' extra\nwarning: something\n");
}

TEST(FinalLinkCommand, CopiesReplaceTheirInputs)
{
    wextest::TempDir dir;
    const std::string a = dir.file("a.o"), added = dir.file("added.o");
    writeFive(a);
    writeFive(added);
    InputList inputs = buildInputsFromFileList({a, added});
    FileManager files(inputs, dir.file("app.elf"), "t");
    const std::string copyA = files.GetTempFile(a), copyAdded = files.GetTempFile(added);
    ASSERT_FALSE(copyA.empty());
    // The input a stands here twice, so replacing only its first mention would fail.
    const Args cmd{"ld", "-o", "app.elf", a, "c1.o", a, "c2.o"};

    // Nothing rewritten: unchanged, even with claimed inputs.
    EXPECT_EQ(buildFinalLinkCommand(cmd, {{"c1.o"}, {added}}, {}, files), cmd);
    // Without the plugin: every mention of the input becomes the copy, and
    // a copy with no input goes right after the program.
    EXPECT_EQ(buildFinalLinkCommand(cmd, {}, {copyA, "member.o"}, files),
              (Args{"ld", "member.o", "-o", "app.elf", copyA, "c1.o", copyA, "c2.o"}));
    // With claimed inputs: they go, the added objects (their copies where
    // made) lead in reverse report order, and the plugin is switched off.
    EXPECT_EQ(buildFinalLinkCommand(cmd, {{"c1.o", "c2.o"}, {added, "other.o"}}, {copyA}, files),
              (Args{"ld", "other.o", copyAdded, "-o", "app.elf", copyA, copyA, "-plugin-opt=-nop"}));
}

TEST(LinkerMode, ThreeRunsAndNoWorkingDirectoryLeft)
{
    wextest::TempDir dir;
    writeFive(dir.file("five.o"));
    std::filesystem::create_directory(dir.file("out"));
    const Args link{kLd, "-o", "out/app.elf", "-Map=m.map", "--gc-sections", "five.o"};
    // What follows -- is the linker command; options before it belong to tuk-pa.
    Args cmd{kTukPa, "--"};
    cmd.insert(cmd.end(), link.begin(), link.end());

    wextest::RunOptions opt;
    opt.cwd = dir.path();
    opt.setenv = {{"PA_LD_LOG", dir.file("log")}};
    const auto r = wextest::run(cmd, opt);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "linked out/app.elf\n\n");
    const auto runs = loggedRuns(dir.file("log"));
    // The runs are the version query, the analysis link and the final link. The count is asserted
    // because the lines below index them.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], (Args{"--version"}));
    // The log has the arguments without the program. Against the user's command, -Map=m.map is
    // gone and the report options stand at the end.
    EXPECT_EQ(runs[1], (Args{"-o", "out/app.elf", "--gc-sections", "five.o", "--cref", "--print-gc-sections",
                             "--print-output-filename", "--no-demangle"}));
    // The final link is the user's own command, the rewritten copies (which
    // existed while it ran) in place of their inputs.
    Args final = runs[2];
    // The directory name varies from run to run, so each copy's path is turned back into five.o
    // before the comparison.
    for (std::string &a : final)
        if (a.rfind("out/__pa_temp_", 0) == 0 && a.ends_with("/five.o"))
            a = "five.o";
    // begin() + 1 skips the linker program. The map option, taken out for the analysis, is back.
    EXPECT_EQ(final, Args(link.begin() + 1, link.end()));
    // The final link wrote this, not the analysis link, which used the same output name.
    EXPECT_EQ(wextest::read_file(dir.file("out/app.elf")).substr(0, 6), "final\n");
    EXPECT_EQ(dirEntries(dir.file("out")), (Args{"app.elf"}));
    EXPECT_EQ(dirEntries(dir.path()), (Args{"five.o", "log", "out"}));
}

TEST(LinkerMode, OutcomesAndFailures)
{
    // Each row steers the test linker through its environment. A linker's exit status is passed on
    // as it is, 5 or 4 here; death by signal 9 becomes 128 + 9 = 137; failures that tuk-pa finds
    // itself give 1.
    struct Case {
        const char *what;
        std::map<std::string, std::string> env;
        int status;
        std::string out, err;  // expected to be contained
        bool outputLeft;  // a failed run removes it where it knows the name
        bool brokenInput = false;  // five.o is not an object: the pass fails after the analysis link
    } cases[] = {
        {"final status passed on", {{"PA_LD_FINAL_STATUS", "5"}}, 5, "linked app.elf\n", "", false},
        {"final link killed", {{"PA_LD_FINAL_SIGNAL", "9"}}, 128 + 9, "", "", false},
        {"not the GNU linker", {{"PA_LD_VERSION", "some other linker"}}, 1, "Invalid linker command line", "", false},
        {"analysis fails", {{"PA_LD_ANALYSIS_FAIL", "4"}}, 4, "", "ld: analysis link failed\n", false},
        {"no cross reference", {{"PA_LD_NO_XREF", "1"}}, 1,
         "run: Cross-reference table could not be generated by the linker!\n", "", false},
        // Without the name tuk-pa does not know which file to remove.
        {"no output name", {{"PA_LD_NO_OUTNAME", "1"}}, 1, "run: Output filename was not printed by the linker!\n", "",
         true},
        {"outlining fails", {}, 1, "Not an ELF file", "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wextest::TempDir dir;
        writeFive(dir.file("five.o"));
        if (c.brokenInput)
            wextest::write_file(dir.file("five.o"), "not an object\n");
        wextest::RunOptions opt;
        opt.cwd = dir.path();
        opt.setenv = c.env;
        const auto r = wextest::run({kTukPa, "--", kLd, "-o", "app.elf", "five.o"}, opt);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // A failed run leaves no output that a build tool would take as linked.
        EXPECT_EQ(wextest::file_exists(dir.file("app.elf")), c.outputLeft);
        // The full listing also shows that no working directory was left.
        EXPECT_EQ(dirEntries(dir.path()), c.outputLeft ? (Args{"app.elf", "five.o"}) : (Args{"five.o"}));
    }
}

TEST(LinkerMode, VerboseLinkEchoesTheFinalCommandFirst)
{
    wextest::TempDir dir;
    writeFive(dir.file("five.o"));
    wextest::RunOptions opt;
    opt.cwd = dir.path();
    const auto r = wextest::run({kTukPa, "--", kLd, "-v", "-o", "app.elf", "five.o"}, opt);
    EXPECT_EQ(r.status, 0) << r.out;
    // Five identical functions are outlined, so the final link is given the
    // rewritten working copy in place of five.o.
    const std::string head = kLd + " -v -o app.elf ./__pa_temp_";
    // The echo puts a space after each argument, hence the one before the newline. Between head
    // and tail lies the part of the directory name that varies.
    const std::string tail = "/five.o \nlinked app.elf\n\n";
    // Head and tail must fit without overlapping, and a shorter output would make the start of the
    // last substr wrap.
    ASSERT_GE(r.out.size(), head.size() + tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
}

TEST(LinkerMode, LinkerThatCannotBeStarted)
{
    wextest::TempDir dir;
    writeFive(dir.file("five.o"));
    wextest::RunOptions opt;
    opt.cwd = dir.path();
    const auto r = wextest::run({kTukPa, "--", dir.file("no-such-ld"), "-o", "app.elf", "five.o"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("_spawnvp() failed, child process not started"), std::string::npos) << r.out;
    EXPECT_EQ(dirEntries(dir.path()), (Args{"five.o"}));
}

// An archive's rewritten members have no input file of their own: they go
// right after the linker program, ahead of the archive they came from.
TEST(LinkerMode, RewrittenArchiveMembersLeadTheFinalLink)
{
    wextest::TempDir dir;
    writeFive(dir.file("five.o"));
    paelf::writeArchive(dir.file("lib.a"), {{"five.o", paelf::readBytes(dir.file("five.o"))}});
    wextest::RunOptions opt;
    opt.cwd = dir.path();
    opt.setenv = {{"PA_LD_LOG", dir.file("log")}};
    const auto r = wextest::run({kTukPa, "--", kLd, "-o", "app.elf", "lib.a"}, opt);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto runs = loggedRuns(dir.file("log"));
    ASSERT_EQ(runs.size(), 3u);
    ASSERT_EQ(runs[2].size(), 4u);
    EXPECT_TRUE(runs[2][0].starts_with("./__pa_temp_") && runs[2][0].ends_with("/lib_a_five.o")) << runs[2][0];
    // The archive stays in the command. The copy ahead of it already defines f0 to f4, and a
    // linker takes an archive member only for symbols still undefined, so the unrewritten five.o
    // is not pulled in as well.
    EXPECT_EQ(Args(runs[2].begin() + 1, runs[2].end()), (Args{"-o", "app.elf", "lib.a"}));
    EXPECT_EQ(dirEntries(dir.path()), (Args{"app.elf", "five.o", "lib.a", "log"}));
}

TEST(LinkerMode, PluginOutputsGoOnlyWhenTheLinkMadeThemInTheTemporaryDirectory)
{
    // The plugin names three files: one it made in the temporary directory,
    // one it made elsewhere and one that was there before the link.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "-k" : "no -k");
        wextest::TempDir dir;
        writeFive(dir.file("five.o"));
        std::filesystem::create_directory(dir.file("tmp"));
        std::filesystem::create_directory(dir.file("user"));
        const std::string made = dir.file("tmp/ltrans0.o"), elsewhere = dir.file("user/ltrans1.o"),
                          old = dir.file("tmp/mine.o");
        wextest::write_file(old, "the user's own\n");
        // Set back one hour so that the time clearly lies before the link; a file written just now
        // could pass for one the link made.
        std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        wextest::RunOptions opt;
        opt.cwd = dir.path();
        // TMPDIR makes dir/tmp the temporary directory for the run. The test linker gets the three
        // paths joined by colons.
        opt.setenv = {{"TMPDIR", dir.file("tmp")}, {"PA_LD_PLUGIN_ADDED", made + ":" + elsewhere + ":" + old}};
        Args cmd{kTukPa};
        if (keep)
            cmd.push_back("-k");
        cmd.insert(cmd.end(), {"--", kLd, "-o", "app.elf", "five.o"});
        const auto r = wextest::run(cmd, opt);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The only file of the three that is both new and in the temporary directory, so it goes
        // unless -k is given.
        EXPECT_EQ(wextest::file_exists(made), keep);
        // New, but outside the temporary directory, so it stays; old is inside it but older than
        // the link.
        EXPECT_TRUE(wextest::file_exists(elsewhere));
        EXPECT_TRUE(wextest::file_exists(old));
    }
}
