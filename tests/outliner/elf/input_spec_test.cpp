/*
 * Checks how input names become a list of objects and archives: parsing one name, merging repeated
 * mentions, building the list from a cross-reference table or from file names, and dropping
 * ignored inputs. describe turns a whole list into text, one line per input, so one comparison
 * covers order, members and removed sections together. A plain object enters a list through
 * addInputSpec only if the file exists, so the tests create such files first; archives are
 * accepted by name alone.
 */
#include "outliner/InputSpec.h"

#include "tests/tools/run/run.h"

#include <gtest/gtest.h>

using namespace pa;

namespace {

using Set = std::set<std::string>;

// "o:<path>" for a plain object, "a:<archive>:*" for a whole archive with
// "-member" exclusions, "a:<archive>:<member>,..." otherwise.
std::string describe(const InputList &inputs)
{
    std::string out;
    for (const InputSpec &s : inputs) {
        if (!s.isArchive()) {
            out += "o:" + s.objectPath;
            for (const auto &r : s.removedSections)
                out += " !" + r;
        } else {
            out += "a:" + s.archive + ":";
            if (s.wholeArchive) {
                out += "*";
                for (const auto &m : s.excludedMembers)
                    out += " -" + m;
            } else {
                // The separator starts out empty and is a comma after the first member, giving
                // exp.o,sqrt.o.
                std::string sep;
                for (const auto &m : s.members)
                    out += sep + m, sep = ",";
            }
            // Runs for both kinds of archive, as a whole one can have removed sections for single
            // members too.
            for (const auto &[m, removed] : s.memberRemovedSections)
                for (const auto &r : removed)
                    out += " " + m + "!" + r;
        }
        out += "\n";
    }
    return out;
}

}  // namespace

TEST(InputSpec, ParseForms)
{
    struct Case {
        std::string name;
        std::string archive, member, object;
        bool whole;
    };
    // A final .a alone means the whole archive, and a member needs the closing bracket too: lib.a(
    // is a plain object. The names x and a are shorter than the two characters of that ending.
    const std::vector<Case> cases = {
        {"libm.a(sqrt.o)", "libm.a", "sqrt.o", "", false},
        {"lib.a(x(1).o)", "lib.a(x", "1).o", "", false},  // split at the last "("
        {"libm.a", "libm.a", "", "", true},
        {"lib.a(", "", "", "lib.a(", false},
        {"lib.ax", "", "", "lib.ax", false},
        {"x", "", "", "x", false},
        {"a", "", "", "a", false},
        {"obj/main.o", "", "", "obj/main.o", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InputSpec s = parseInputSpec(c.name, {".text.unused"});
        EXPECT_EQ(s.archive, c.archive);
        EXPECT_EQ(s.objectPath, c.object);
        EXPECT_EQ(s.wholeArchive, c.whole);
        EXPECT_EQ(s.members, c.member.empty() ? Set{} : Set{c.member});
        if (!c.object.empty()) {
            EXPECT_EQ(s.removedSections, Set{".text.unused"});
        }
        if (!c.member.empty()) {
            EXPECT_EQ(s.memberRemovedSections.at(c.member), Set{".text.unused"});
        }
        // A whole archive names no member, so there is nothing to file the removed sections under.
        if (c.whole) {
            EXPECT_TRUE(s.memberRemovedSections.empty());
        }
    }
}

TEST(InputSpec, MergingRepeatsAndArchives)
{
    wextest::TempDir dir;
    const std::string a = dir.file("a.o");
    wextest::write_file(a, "x");
    InputList in;
    addInputSpec(in, a, {});
    addInputSpec(in, a, {".text.f"});             // first mention's record stays
    addInputSpec(in, dir.file("missing.o"), {});  // not a file: not an input
    addInputSpec(in, "libm.a(sqrt.o)", {".text.s"});
    addInputSpec(in, "libm.a(exp.o)", {});
    addInputSpec(in, "libm.a(sqrt.o)", {".text.other"});  // removed sections of a known member stay
    addInputSpec(in, "libc.a", {});
    addInputSpec(in, "libc.a(abort.o)", {".text.abort"});  // whole stays whole
    addInputSpec(in, "libk.a(k.o)", {});
    addInputSpec(in, "libk.a", {});  // becomes whole
    // Inputs stand in the order of their first mention, members within an archive in name order.
    EXPECT_EQ(describe(in), "o:" + a + "\n"
                            "a:libm.a:exp.o,sqrt.o sqrt.o!.text.s\n"
                            "a:libc.a:* abort.o!.text.abort\n"
                            "a:libk.a:*\n");
}

TEST(InputSpec, CrossReferenceOrderAndRemovedSections)
{
    wextest::TempDir dir;
    const std::string a = dir.file("a.o"), b = dir.file("b.o");
    wextest::write_file(a, "x");
    wextest::write_file(b, "x");
    // The table is walked by symbol name, not in the order written here: alpha brings b.o and
    // libm.a, beta adds a.o and exp.o, and zeta's a.o is a repeat.
    XrefTable xref = {
        {"zeta", {a}},
        {"alpha", {b, "libm.a(sqrt.o)"}},
        {"beta", {"libm.a(sqrt.o)", a, "libm.a(exp.o)"}},
    };
    // The keys are spelled like the table's file names, archive member included, which is how the
    // two are matched.
    RemovedSections removed = {{a, {".text.dead"}}, {"libm.a(exp.o)", {".text.e1", ".text.e2"}}};
    EXPECT_EQ(describe(buildInputsFromCrossReference(xref, removed)),
              "o:" + b + "\n"
              "a:libm.a:exp.o,sqrt.o exp.o!.text.e1 exp.o!.text.e2\n"
              "o:" + a + " !.text.dead\n");
}

TEST(InputSpec, IgnoreNames)
{
    wextest::TempDir dir;
    for (const char *f : {"foo.o", "barfoo.o", "keep.o", "app.elf"})
        wextest::write_file(dir.file(f), "x");
    InputList in = buildInputsFromFileList({dir.file("foo.o"), dir.file("barfoo.o"), dir.file("keep.o"),
                                            dir.file("app.elf"), "x/libc.a", "y/libc.a", "libz.a(z1.o)",
                                            "libz.a(z2.o)", "libfoo.o.a"});
    // The ends of names match, without a directory boundary; an object name
    // never removes an archive; an empty name removes nothing.
    removeIgnoredInputs(in, {"foo.o", "", "libc.a(abort.o)", "libz.a(z1.o)", "app.elf"});
    // For a whole archive an ignored member becomes an exclusion, and only the first libc.a gets
    // it; for listed members it is struck from the list, so libz.a keeps z2.o.
    EXPECT_EQ(describe(in), "o:" + dir.file("keep.o") + "\n"
                            "a:x/libc.a:* -abort.o\n"
                            "a:y/libc.a:*\n"
                            "a:libz.a:z2.o\n"
                            "a:libfoo.o.a:*\n");
    // Without a member the name removes every matching archive, so both libc.a inputs go.
    removeIgnoredInputs(in, {"libc.a"});
    EXPECT_EQ(describe(in), "o:" + dir.file("keep.o") + "\na:libz.a:z2.o\na:libfoo.o.a:*\n");
}
