// wex8-ar in a private installation: which archiver runs, and with which
// words.
#include <gtest/gtest.h>

#include "tests/drivers/wex8/tree.h"

namespace {

using Lines = std::vector<std::string>;

std::string u16(unsigned v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string u32(unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); }

// A ZIM object: IDENT, TEXT and END records (length, type, data).
std::string object()
{
    std::string o;
    for (auto [type, len] : {std::pair{7u, 10u}, {1u, 40u}, {6u, 4u}})
        o += u16(len) + char(type) + std::string(len, 'r');
    return o;
}

// An in-house library holding one object module with one symbol.
std::string library()
{
    std::string body = object();
    std::string dir = u16(0) + u16(1) + u32(unsigned(body.size())) + u32(0) + "a.obj" + '\0' + '\0' + "_a" + '\0';
    return u16(unsigned(dir.size())) + u16(1) + dir + body;
}

class Ar : public ::testing::Test {
protected:
    Tree t;
    void SetUp() override
    {
        wextest::write_file(t.work() + "/x.obj", object());
        wextest::write_file(t.work() + "/lib.a", library());
        wextest::write_file(t.work() + "/m.ir1", "Version 4.0\nBrask Software Intermediate Code\n[v _x `i ]\n");
        wextest::write_file(t.work() + "/elf.o", std::string("\x7f" "ELF\x01\x01", 6) + std::string(46, '\0'));
    }
};

}  // namespace

TEST_F(Ar, ChoosesTheArchiverAndTranslatesTheKeys)
{
    struct Case {
        Lines args;
        const char *tool;
        Lines words;
    } cases[] = {
        // Input kinds decide: ZIM libraries (even a missing ".lpp"), objects
        // and intermediate code go to the librarian with its letters.
        {{"r", "lib.lpp", "x.obj"}, "libwright", {"r", "lib.lpp", "x.obj"}},
        {{"-t", "lib.a"}, "libwright", {"s", "lib.a"}},
        {{"-dv", "x.obj"}, "libwright", {"d", "x.obj"}},
        {{"r", "m.ir1"}, "libwright", {"r", "m.ir1"}},
        {{"--target", "16x100", "m", "p", "x", "-m", "-p", "-r", "-x", "d", "t", "lib.a"}, "libwright",
         {"o", "m", "x", "o", "m", "r", "x", "d", "s", "lib.a"}},
        {{"--target", "zim18x400", "rcs", "libx.a"}, "libwright", {"rcs", "libx.a"}},
        // The device after "--target" decides before any file.
        {{"--target", "tukqx8", "rcs", "libx.a", "x.o"}, "tuk-ar", {"rcs", "libx.a", "x.o"}},
        {{"--target", "qu5", "-t", "lib.a"}, "tuk-ar", {"-t", "lib.a"}},
        // An unknown device leaves the choice to the files (and is not passed
        // on); TUK archives, ELF objects and names nothing tells end with the
        // TUK archiver.
        {{"--target", "bogus", "-p", "lib.a"}, "libwright", {"m", "lib.a"}},
        {{"-dv", "libx.a"}, "tuk-ar", {"-dv", "libx.a"}},
        {{"rcs", "libx.a", "elf.o"}, "tuk-ar", {"rcs", "libx.a", "elf.o"}},
        {{"--wexdebug", "q", "archive"}, "tuk-ar", {"q", "archive"}},
        // "--target=" carries its device and takes no key with it.
        {{"--target=tukqx8", "rcs", "libx.a"}, "tuk-ar", {"rcs", "libx.a"}},
        {{"--target=16x100", "-t", "lib.a"}, "libwright", {"s", "lib.a"}},
        // The user's words reach the archiver as typed, backslashes and all.
        {{"rcs", "\\\\server\\libx.a", "a\\ b.o"}, "tuk-ar", {"rcs", "\\\\server\\libx.a", "a\\ b.o"}},
    };
    for (const Case &c : cases) {
        auto r = t.exec(t.ar(), c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
        EXPECT_EQ(t.argv_of(c.tool), c.words) << c.args[0] << " " << c.args[1];
        EXPECT_FALSE(t.ran(std::string(c.tool) == "tuk-ar" ? "libwright" : "tuk-ar")) << c.args[0];
    }
}

TEST_F(Ar, VerboseStatusAndNoInput)
{
    auto r = t.exec(t.ar(), {"-v", "-t", "lib.a"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, t.zim_bin() + "/libwright s lib.a\n");
    EXPECT_EQ(t.argv_of("libwright"), (Lines{"s", "lib.a"}));

    wextest::RunOptions opt;
    opt.setenv["WEX_STANDIN_STATUS"] = "4";
    EXPECT_EQ(t.exec(t.ar(), {"--target", "tukqx8", "t", "libx.a"}, opt).status, 4);

    for (const Lines &args : {Lines{}, Lines{"-v"}, Lines{"--target", "tukqx8"}}) {
        r = t.exec(t.ar(), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "wex8-ar: fatal error: no input files.\n");
        EXPECT_FALSE(t.ran("tuk-ar"));
    }
}

TEST_F(Ar, TargetWithoutItsValueIsASyntaxError)
{
    for (const Lines &args : {Lines{"t", "lib.a", "--target"}, Lines{"--target=", "t", "lib.a"}}) {
        auto r = t.exec(t.ar(), args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find("invalid syntax for \"--target"), std::string::npos) << r.err;
        EXPECT_FALSE(t.ran("tuk-ar"));
        EXPECT_FALSE(t.ran("libwright"));
    }
}
