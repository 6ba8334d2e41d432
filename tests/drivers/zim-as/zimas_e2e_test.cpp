// zim-as in a private installation whose wex8 is the recording stand-in.
#include <gtest/gtest.h>

#include "tests/drivers/wex8-cc/install.h"

namespace {

using Lines = std::vector<std::string>;

// Standard vectors have no operator+, so this one lets an expected command line be written as its
// varying words followed by the fixed tails. The left side is taken by value and returned, which
// makes chains such as Lines{...} + kRuntimeOff + kFormats work.
Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Words expected straight after "--warn=-3". Vectors are compared element by element, so the order
// here is part of the check, and the version appears twice, as 2290 and as V2.29.
const Lines kRuntimeOff = {
    "--runtime=-clear", "--runtime=-init", "--runtime=-clib", "--runtime=+no_startup",   "--runtime=-cinc",
    "--runtime=-clink", "--runtime=-cmacros", "-D__ZIMAS",    "-D__ZIMAS_VERSION=2290",
    "-L-ver=WEX8^ZIM(R)^Assembler###V2.29",
};
// The last words of the line. The percent signs must reach wex8 unexpanded, and each format stays
// one word in spite of its blanks.
const Lines kFormats = {
    "--errformat=%f:%l:%c: error: (%n) %s",
    "--warnformat=%f:%l:%c: warning: (%n) %s",
    "--msgformat=%f:%l:%c: advisory: (%n) %s",
};

// A plain substring search, which lets the tests ignore whatever surrounds a message.
bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

// Compares the whole argument vector, so a word that is added, lost or moved fails the test. The
// device prefix is dropped ("-mcpu=zim16x100" gives "--chip=16x100"), and "-c" comes out behind
// the sources and the call-graph style even where the user wrote it first.
TEST(ZimAs, RunsWex8DirectlyWithTheAssemblerSettings)
{
    Install inst;
    struct Case {
        Lines args;
        Lines words;
    } cases[] = {
        {{"-mcpu=18x400", "-c", "x.s"},
         Lines{"--wex8cc", "-q", "--opt=none", "--chip=18x400", "x.s", "--callgraph=std", "-c", "--std=c99",
               "--warn=-3"} + kRuntimeOff + kFormats},
        // Preprocessed assembly adds "-P" after "-c"; a call-graph style of
        // the user's replaces the driver's own.
        {{"-mcpu=zim16x100", "-c", "x.S", "-mcallgraph=full"},
         Lines{"--wex8cc", "-q", "--opt=none", "--chip=16x100", "x.S", "--callgraph=full", "-c", "-P", "--std=c99",
               "--warn=-3"} + kRuntimeOff + kFormats},
        // Objects are accepted; the high-end instruction set option is a
        // high-end option.
        {{"-mcpu=18x400", "-misa=ext", "x.s", "y.o"},
         Lines{"--wex8cc", "-q", "--opt=none", "--chip=18x400", "--isa=ext", "x.s", "y.o", "--callgraph=std",
               "--std=c99", "--warn=-3"} + kRuntimeOff + kFormats},
    };
    for (const Case &c : cases) {
        auto r = inst.as(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // An empty error stream shows that none of the words drew a warning; "-misa=ext" passes
        // here because the device is 18x400, while OnlyItsOwnRows sees it rejected for 16x100.
        EXPECT_EQ(r.err, "");
        // The source or option in args[2] labels a failure, so a new case needs at least three
        // arguments.
        EXPECT_EQ(inst.argv_of("wex8"), c.words) << c.args[2];
    }
}

TEST(ZimAs, EchoesAndEndsWithTheChildsStatus)
{
    Install inst;
    wextest::RunOptions opt;
    opt.setenv["WEX_STANDIN_STATUS"] = "3";
    auto r = inst.as({"-v", "-mcpu=16x100", "x.s"}, opt);
    EXPECT_EQ(r.status, 3);
    // rfind with position 0 tests for a prefix: it gives 0 when the text starts with the command
    // line and npos otherwise.
    EXPECT_EQ(r.out.rfind(inst.zim_bin() + "/wex8 --wex8cc -q --opt=none -v --chip=16x100 x.s --callgraph=std "
                                           "--std=c99 --warn=-3 --runtime=-clear",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(has(r.out, " --msgformat=%f:%l:%c: advisory: (%n) %s\nwex8: ran\n")) << r.out;
}

TEST(ZimAs, LongLineGoesThroughACommandFile)
{
    Install inst;
    Lines args = {"-mcpu=16x100", "x.s"};
    // With 98 to 100 characters in each word, the 700 definitions come to about 70,000 characters,
    // enough to make the driver switch to a command file.
    for (int i = 0; i < 700; i++)
        args.push_back("-DSYMBOL_NUMBER_" + std::to_string(i) + "=" + std::string(80, 'v'));
    // After C++ escaping this word holds two backslashes and a blank, characters that need care
    // when written to a command file.
    args.push_back("-DP=a\\\\b c");
    auto r = inst.as(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Lines argv = inst.argv_of("wex8");
    // Stops here unless there is exactly one word, because argv[0] is read next.
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_EQ(argv[0].rfind("@" + inst.tmp() + "/", 0), 0u);
    Lines lines = inst.cmdlines_of("wex8");
    // Guards the fixed indexes below: the first six lines must exist before they are taken.
    ASSERT_GT(lines.size(), 700u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5), (Lines{"--wex8cc", "-q", "--opt=none", "--chip=16x100", "x.s"}));
    // The definitions follow the source in the order given, so number 0 comes right after "x.s".
    EXPECT_EQ(lines[5], "-DSYMBOL_NUMBER_0=" + std::string(80, 'v'));
}

// Each refusal must happen before wex8 is started, with status 1 and the message on the error
// stream.
TEST(ZimAs, RefusesWhatIsNotAssembly)
{
    Install inst;
    // The file is really present in the work directory, so its refusal is about its type and not
    // about a missing input.
    wextest::write_file(inst.work() + "/m.ir1",
                        "Version 3.2\nBrask Software Intermediate Code\n[v _main `(v ~T0 @X0 1 ef ]\n");
    struct Case {
        Lines args;
        const char *message;
    } cases[] = {
        {{"-mcpu=16x100", "main.c"}, "unknown source file type \"main.c\""},
        {{"-mcpu=16x100", "m.ir1"}, "unknown source file type \"m.ir1\""},
        {{"-mcpu=tukqx8", "x.s"}, "target device was not recognized"},
        {{"-mcpu=19x", "x.s"}, "target device was not recognized"},
        {{"x.s"}, "no target device specified"},
        {{"-mcpu=16x100", "x.s", "-mreserve=ram@0x20"}, "invalid syntax for \"-mreserve=ram@0x20\" option"},
        // The driver's own words after the user's are no argument of theirs.
        {{"-mcpu=16x100", "x.s", "-Xwex8"}, "missing argument after \"-Xwex8\""},
        {{"-mcpu=16x100", "x.s", "-o"}, "missing argument after \"-o\""},
    };
    for (const Case &c : cases) {
        auto r = inst.as(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        // Only the message text is looked for, so what the driver prints around it may change
        // freely.
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_FALSE(inst.ran("wex8")) << c.message;
    }
}

// Words the assembler driver does not know are passed on in place with a warning, while a known
// option that the device lacks is dropped with a warning. Neither changes the exit status.
TEST(ZimAs, OnlyItsOwnRows)
{
    Install inst;
    // Rows of the compiler driver alone are unknown words: warned and passed.
    auto r = inst.as({"-mcpu=16x100", "--target-help", "-O2", "-misa=ext", "x.s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.err, "unrecognized option \"--target-help\"")) << r.err;
    EXPECT_TRUE(has(r.err, "unrecognized option \"-O2\"")) << r.err;
    EXPECT_TRUE(has(r.err, "\"-misa=ext\" is not supported")) << r.err;   // a mid-range device
    Lines argv = inst.argv_of("wex8");
    // The range below ends at index 7, so at least seven words must be there.
    ASSERT_GE(argv.size(), 7u);
    // The first three words are the driver's own. Then "--target-help" and "-O2" stand between the
    // device and the source, and "-misa=ext" has left no trace.
    EXPECT_EQ(Lines(argv.begin() + 3, argv.begin() + 7), (Lines{"--chip=16x100", "--target-help", "-O2", "x.s"}));

    r = inst.as({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: zim-as [options] file...\nOptions:\n  -c                        Assemble to object file\n",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(has(r.out, "\n  --version                 Display version and immediately exit\n"));
    EXPECT_TRUE(has(r.out, "\n  -misa "));
    // An option that belongs to the compiler driver alone must not be offered in this help.
    EXPECT_FALSE(has(r.out, "-O2"));
    // The first run in this test did start wex8, so this holds only if the records of an earlier
    // run are gone by now.
    EXPECT_FALSE(inst.ran("wex8"));
}

// The banner goes to the error stream and standard output stays empty, which is the reverse of
// "--help". No device or source is needed.
TEST(ZimAs, VersionPrintsTheBannerAndEnds)
{
    Install inst;
    auto r = inst.as({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, "Component:\tzim-as\nVersion:\t2.29 \n")) << r.err;
    EXPECT_FALSE(inst.ran("wex8"));
}
