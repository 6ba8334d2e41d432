// wex8-cc run as a user runs it, in a private installation whose outside
// programs are stand-ins that record what they were given.
#include <csignal>

#include <gtest/gtest.h>

#include <filesystem>

#include "drivers/cmdline.h"
#include "tests/drivers/wex8-cc/install.h"

namespace {

using Lines = std::vector<std::string>;

// These lines end every command file of a plain ZIM build. The three format lines are spelled as
// the file holds them, in quotes and with a backslash before each blank. Their order matters,
// since the library case in TranslatesTheBuildRows picks them out by index 3 to 5.
const Lines kZimTail = {
    "--std=c99",
    "--callgraph=none",
    "--warn=-3",
    "\"--errformat=%f:%l:%c:\\ error:\\ (%n)\\ %s\"",
    "\"--warnformat=%f:%l:%c:\\ warning:\\ (%n)\\ %s\"",
    "\"--msgformat=%f:%l:%c:\\ advisory:\\ (%n)\\ %s\"",
};

// Expected text of a whole command file: a fixed head, the user's translated options, then the
// tail. "-q" stays in the head even when the user gives "-v", so a run that drops it can't be
// compared through this helper.
Lines zim_lines(const Lines &translated, const Lines &tail = kZimTail)
{
    Lines lines = {"--wex8cc", "-q", "--opt=none"};
    lines.insert(lines.end(), translated.begin(), translated.end());
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

bool contains(const Lines &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A missing directory makes is_empty throw, so a test can't pass because the directory itself has
// vanished.
bool dir_is_empty(const std::string &dir)
{
    return std::filesystem::is_empty(dir);
}

}  // namespace

TEST(Wex8ccZim, HandsOverThroughOneCommandFileAndEchoes)
{
    Install inst;
    auto r = inst.cc({"-v", "-mcpu=16x100", "main.c"});
    ASSERT_EQ(r.status, 0) << r.err;
    Lines argv = inst.argv_of("wex8");
    ASSERT_EQ(argv.size(), 1u);
    const std::string &at = argv[0];
    // rfind with position 0 can match only at the very start, so this is a prefix test: the sole
    // argument is "@" and a path below the private temporary directory.
    ASSERT_EQ(at.rfind("@" + inst.tmp() + "/", 0), 0u) << at;
    EXPECT_EQ(at.substr(at.size() - 4), ".cmd");
    EXPECT_EQ(inst.cmdlines_of("wex8"), zim_lines({"-v", "--chip=16x100", "main.c"}));

    std::string joined = "--wex8cc -q --opt=none -v --chip=16x100 main.c --std=c99 --callgraph=none --warn=-3 "
                         "--errformat=%f:%l:%c: error: (%n) %s --warnformat=%f:%l:%c: warning: (%n) %s "
                         "--msgformat=%f:%l:%c: advisory: (%n) %s";
    // Comparing the whole output also fixes the order: the echo must come out before the child's
    // own line, although two processes write them.
    EXPECT_EQ(r.out, inst.zim_bin() + "/wex8 " + at + " [ " + joined + " ]\nwex8: ran\n");
    // The command file is gone once the driver has ended.
    EXPECT_TRUE(dir_is_empty(inst.tmp()));
}

TEST(Wex8ccZim, EndsWithTheChildsStatusAndIsQuietWithoutV)
{
    Install inst;
    // One installation serves all three runs, because each call of cc() first deletes the records
    // of the run before.
    for (const char *status : {"0", "1", "2"}) {
        wextest::RunOptions opt;
        opt.setenv["WEX_STANDIN_STATUS"] = status;
        auto r = inst.cc({"-mcpu=16x100", "main.c"}, opt);
        EXPECT_EQ(r.status, std::atoi(status));
        EXPECT_EQ(r.out, "wex8: ran\n");
    }
}

TEST(Wex8ccZim, TranslatesTheBuildRows)
{
    Install inst;
    // Both "foo.a" and "libfoo.a" exist, so "-lfoo" shows which one is preferred. "libbar.lpp"
    // lies only in "libs", so "-lbar" can be found only through "-L".
    std::filesystem::create_directories(inst.work() + "/libs");
    wextest::write_file(inst.work() + "/foo.a", "");
    wextest::write_file(inst.work() + "/libfoo.a", "");
    wextest::write_file(inst.work() + "/libs/libbar.lpp", "");
    const std::string work = inst.work();
    // The tail is part of the case because libraries land inside it, after "--warn=-3" and before
    // the format lines, and not among the translated options.
    struct Case {
        Lines args;
        Lines translated;
        Lines tail;
    };
    // In the first row "ZIM16X200A" loses its family prefix and its capitals and becomes
    // "--chip=16x200a", and separated values are joined to their option. In the second,
    // "out/x.hex" is split: the name goes to "-o", the directory to both "--objdir" and
    // "--outdir". A bare name, as in the third, gives no directory options.
    const Case cases[] = {
        {{"-mcpu=ZIM16X200A", "-D", "X=1", "-DY", "-U", "Z", "-I", "inc", "-Iinc2", "a.c"},
         {"--chip=16x200a", "-DX=1", "-DY", "-UZ", "-Iinc", "-Iinc2", "a.c"}, kZimTail},
        {{"-mcpu=16x100", "-o", "out/x.hex", "a.c"},
         {"--chip=16x100", "-ox.hex", "--objdir=out", "--outdir=out", "a.c"}, kZimTail},
        {{"-mcpu=16x100", "-ox.hex", "a.c"}, {"--chip=16x100", "-ox.hex", "a.c"}, kZimTail},
        // A file in the root directory keeps "/" as its directory.
        {{"-mcpu=16x100", "-o/x.hex", "a.c"}, {"--chip=16x100", "-ox.hex", "--objdir=/", "--outdir=/", "a.c"}, kZimTail},
        // "-c": C only gives "--pass1", with assembly "-c" first.
        {{"-mcpu=16x100", "-c", "a.c"}, {"--chip=16x100", "a.c", "--pass1"}, kZimTail},
        {{"-mcpu=16x100", "-c", "a.c", "b.s"}, {"--chip=16x100", "a.c", "b.s", "-c", "--pass1"}, kZimTail},
        {{"-mcpu=16x100", "-c", "b.S"}, {"--chip=16x100", "b.S", "-c", "-P"}, kZimTail},
        // Libraries: the current directory first, "foo.a" before "libfoo.a";
        // a name found nowhere is passed as written.
        {{"-mcpu=18x400", "a.c", "-lfoo", "-L", "libs", "-lbar", "-lnone"},
         {"--chip=18x400", "a.c"},
         {"--std=c99", "--callgraph=none", "--warn=-3", work + "/foo.a", work + "/libs/libbar.lpp", "none",
          kZimTail[3], kZimTail[4], kZimTail[5]}},
        {{"-mcpu=16x100", "-mprint-builtins", "a.c"}, {"--chip=16x100", "--info=builtins", "a.c"}, kZimTail},
        // Only the first device option decides the family.
        {{"-mcpu=16x100", "-mcpu=tukqx8", "a.c"}, {"--chip=16x100", "--chip=tukqx8", "a.c"}, kZimTail},
    };
    // The second argument labels a failure, since the first is nearly always just the device.
    for (const Case &c : cases) {
        auto r = inst.cc(c.args);
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_EQ(inst.cmdlines_of("wex8"), zim_lines(c.translated, c.tail)) << c.args[1];
    }
}

// The device is a TUK one, yet "--version" is answered by wex8 and not by tuk-gcc.
TEST(Wex8ccZim, VersionRunsWex8WithoutQuiet)
{
    Install inst;
    auto r = inst.cc({"-mcpu=tukqx8", "--version"});
    EXPECT_EQ(r.status, 0);
    Lines lines = inst.cmdlines_of("wex8");
    // The check guards the iterator arithmetic below, which would run past the end of a shorter
    // list. Only the first four lines are compared; they show that "-q" is absent.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4), (Lines{"--wex8cc", "--opt=none", "--chip=tukqx8", "--ver"}));
}

TEST(Wex8ccZim, UnknownOptionsWarnAndPassOn)
{
    Install inst;
    // "-mmcu=16x100" is how a TUK compiler is told its device. In a ZIM build it is as unknown as
    // "-O5": both draw a warning, but the status stays 0.
    auto r = inst.cc({"-mcpu=16x100", "-O5", "-mmcu=16x100", "main.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("unrecognized option \"-O5\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unrecognized option \"-mmcu=16x100\""), std::string::npos) << r.err;
    EXPECT_TRUE(contains(inst.cmdlines_of("wex8"), "-O5"));

    // A TUK build passes them silently.
    r = inst.cc({"-mcpu=tukqx8", "-O5", "main.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(inst.cmdlines_of("tuk-gcc"), "-O5"));
}

TEST(Wex8ccTuk, RunsTukGccWithDeviceDefaultsAndMacros)
{
    Install inst;
    // "-mdfp=" is expected only while this directory exists, so the test creates it before the
    // first run and removes it before the second.
    inst.make_dir(inst.version() + "/dfp/wex8");
    auto r = inst.cc({"-mcpu=tukQX300", "-DX=1", "-o", "m.elf", "main.c"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(inst.argv_of("tuk-gcc").size(), 1u);
    // As with wex8, the real options travel in a command file and the command line holds only its
    // "@" name.
    EXPECT_EQ(inst.argv_of("tuk-gcc")[0][0], '@');
    // The device is lowered and named twice, as "-mmcu=" in the place of "-mcpu=" and as
    // "-mdevice=" among the defaults. The defaults and macros follow the user's own words.
    EXPECT_EQ(inst.cmdlines_of("tuk-gcc"),
              (Lines{"-mmcu=tukqx300", "-DX=1", "-om.elf", "main.c", "-mdevice=tukqx300", "-mconst-data-in-progmem",
                     "-mdfp=" + inst.version() + "/dfp/wex8", "-D__WEX", "-D__WEX8", "-D__WEX__", "-D__WEX8__",
                     "-D__WEX8_VERSION=2290"}));
    EXPECT_FALSE(inst.ran("wex8"));

    // Without the device-pack directory there is no "-mdfp=".
    inst.remove(inst.version() + "/dfp");
    r = inst.cc({"-mcpu=tukqx8", "main.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(inst.cmdlines_of("tuk-gcc"),
              (Lines{"-mmcu=tukqx8", "main.c", "-mdevice=tukqx8", "-mconst-data-in-progmem", "-D__WEX", "-D__WEX8",
                     "-D__WEX__", "-D__WEX8__", "-D__WEX8_VERSION=2290"}));
}

TEST(Wex8ccTuk, PrintBuiltinsListsSortedAndStillBuilds)
{
    Install inst;
    auto r = inst.cc({"-mcpu=tukqx8", "-mprint-builtins", "main.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("__builtin_software_breakpoint\n__builtin_tuk_cli\n__builtin_tuk_delay_cycles\n", 0), 0u);
    // The last name is followed directly by the child's line, so the whole list is out before the
    // build starts.
    EXPECT_NE(r.out.find("__builtin_tuk_wdr\ntuk-gcc: ran\n"), std::string::npos) << r.out;
    EXPECT_TRUE(inst.ran("tuk-gcc"));
}

TEST(Wex8ccErrors, FatalMessagesEndWithStatusOne)
{
    Install inst;
    // A bare "-mcpu" gives two different messages: as the first device option it leaves no known
    // device, while after a valid "-mcpu=tukqx8" it is a syntax error. "-o" and "-D" stand last in
    // their rows because otherwise the next word would be taken as their value.
    struct Case {
        Lines args;
        const char *message;
    } cases[] = {
        {{"main.c"}, "no target device specified"},
        {{"-mcpu=19x", "main.c"}, "target device was not recognized"},
        {{"-mcpu=16x100", "main.c", "-o"}, "missing argument after \"-o\""},
        {{"-mcpu=16x100", "-D"}, "missing argument after \"-D\""},
        {{"-mcpu", "main.c"}, "target device was not recognized"},
        {{"-mcpu=tukqx8", "-mcpu", "main.c"}, "invalid syntax for \"-mcpu\" option"},
        {{"--help="}, "invalid syntax for \"--help=\" option"},
    };
    for (const Case &c : cases) {
        auto r = inst.cc(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The message alone is not enough: the driver has to stop before it starts either back
        // end.
        EXPECT_FALSE(inst.ran("wex8") || inst.ran("tuk-gcc")) << c.message;
    }
}

TEST(Wex8ccErrors, MissingBackEndIsReported)
{
    Install inst;
    // The device is valid, so the run gets past the option checks and fails only when it looks for
    // the program.
    inst.remove(inst.zim_bin() + "/wex8");
    auto r = inst.cc({"-mcpu=16x100", "main.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not find executable \"wex8\""), std::string::npos) << r.err;
}

TEST(Wex8ccErrors, CommandFileThatCannotBeCreatedIsFatal)
{
    Install inst;
    wextest::RunOptions opt;
    // This directory is never created. The value set here wins over the default that Install::run
    // would give to TEMP.
    opt.setenv["TEMP"] = inst.tmp() + "/missing";
    auto r = inst.cc({"-mcpu=16x100", "main.c"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("can't open command file"), std::string::npos) << r.err;
    EXPECT_FALSE(inst.ran("wex8"));
}

TEST(Wex8ccHelp, HelpListsTheRowsAndEnds)
{
    Install inst;
    auto r = inst.cc({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: wex8-cc [options] file...\nOptions:\n  -c ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n  -mcpu                     Select device\n"), std::string::npos);
    EXPECT_EQ(r.out.find("--wexdebug"), std::string::npos);   // hidden row
    EXPECT_FALSE(inst.ran("wex8"));

    // No row of the asked category: only the usage lines.
    r = inst.cc({"--help=bogus"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Usage: wex8-cc [options] file...\nOptions:\n");
}

TEST(Wex8ccDevices, PrintDevicesListsTheInstallationsDevices)
{
    Install inst;
    auto r = inst.cc({"-mprint-devices"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10x20\n12x50\n12x60\n16x100\n16x200\n16x300\n18x400\n18x500\n18x800\n18x900\n"
                     "tukqx8\ntukqx16\ntukqx300\n");
    EXPECT_EQ(r.err, "");
}

TEST(Wex8ccDevices, FallsBackToTheToolChainsWithCleanNames)
{
    Install inst;
    wextest::RunOptions noisy;
    noisy.setenv["WEX_STANDIN_NOISE"] = "1";
    // "tukz2" is missing from the list that PrintDevicesListsTheInstallationsDevices expects, so
    // its presence shows that the names came from the tool chains and not from the XML file.
    const std::string fallback = "10x20\n12x50\n12x60\n16x100\n16x200\n16x300\n18x400\n18x500\n18x800\n18x900\n"
                                 "tukqx8\ntukqx16\ntukqx300\ntukz2\n";

    // "a" and "b" are still open when "devices" is closed, so the file is there but is not
    // well-formed XML. That draws the "could not be read" warning, while removing the file below
    // draws "missing".
    wextest::write_file(inst.bin() + "/deviceSupport.xml", "<?xml version=\"1.0\"?>\n<devices><a><b x=\"1\"></devices>\n");
    auto r = inst.cc({"-mprint-devices"}, noisy);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, fallback);
    EXPECT_EQ(r.err, "::: warning: deviceSupport.xml could not be read. Supported device list may be inaccurate\n");

    inst.remove(inst.bin() + "/deviceSupport.xml");
    r = inst.cc({"-mprint-devices"}, noisy);
    EXPECT_EQ(r.out, fallback);
    EXPECT_EQ(r.err, "::: warning: deviceSupport.xml missing. Supported device list may be inaccurate\n");
}

TEST(Wex8ccDevices, TargetHelpShowsBothFamiliesAndTheDevices)
{
    Install inst;
    auto r = inst.cc({"--target-help"});
    EXPECT_EQ(r.status, 0);
    const std::string &out = r.out;
    EXPECT_EQ(out.rfind("\nThe following options are ZIM10/12/14/16/18 target specific:\n\n", 0), 0u) << out;
    size_t tuk = out.find("\nThe following options are TUK target specific:\n\n  -mmcu=MCU");
    ASSERT_NE(tuk, std::string::npos) << out;
    EXPECT_NE(out.find("--pmem-wrap-around"), std::string::npos);   // a later section, copied
    EXPECT_EQ(out.find("-mall-opcodes"), std::string::npos);        // assembler section, skipped
    // Each name is set to the right in 20 columns and followed by a blank, four names to a line.
    // The 13 devices therefore fill three lines and leave "tukqx300" alone on the fourth.
    EXPECT_NE(out.find("Known device names:\n"
                       "               10x20                12x50                12x60               16x100 \n"),
              std::string::npos)
        << out;
    const std::string last = "\n            tukqx300 \n";   // one name on the last line, then its line end
    EXPECT_EQ(out.substr(out.size() - last.size()), last);

    // Without tuk-gcc and the device list, the warning still reaches the user.
    inst.remove(inst.tuk_bin() + "/tuk-gcc");
    inst.remove(inst.bin() + "/deviceSupport.xml");
    r = inst.cc({"--target-help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("TUK target specific"), std::string::npos);
    EXPECT_NE(r.err.find("deviceSupport.xml missing"), std::string::npos) << r.err;
}

TEST(Wex8ccCommandFile, AwkwardArgumentsReachTheChildUnchanged)
{
    // Written by the driver, then read back by the driver itself from "@file":
    // the second command file must hold the same lines.
    Install inst;
    // The C++ escapes hide the real contents: "trail\\" ends in one backslash, and "-DP=a\\\\b"
    // holds two in a row. Quotes, a tab and a blank cover the other characters that a command file
    // could split or swallow.
    const Lines awkward = {"-DS=say \"hi\" it's", "c:\\dir\\file.c", "-DP=a\\\\b", "trail\\", "q\"x", "it's",
                           "tab\there", "x y"};
    Lines lines;
    // The quoted forms serve both as the input file and as the expected result, so the driver must
    // undo the quoting and then redo it identically.
    for (const std::string &a : awkward)
        lines.push_back(cmdfile_quote(a));
    std::string file;
    for (const std::string &l : lines)
        file += l + "\n";
    wextest::write_file(inst.work() + "/args.cmd", file);
    // The relative name is found because runs start in the work directory unless a test sets
    // another.
    auto r = inst.cc({"-mcpu=tukqx8", "@args.cmd"});
    ASSERT_EQ(r.status, 0) << r.err;
    Lines got = inst.cmdlines_of("tuk-gcc");
    // The extra line is the leading "-mmcu=tukqx8", which the comparison below steps over.
    ASSERT_GE(got.size(), lines.size() + 1);
    EXPECT_EQ(Lines(got.begin() + 1, got.begin() + 1 + long(lines.size())), lines);
}

TEST(Wex8ccCommandFile, ATerminationSignalRemovesTheCommandFile)
{
    // The child interrupts the driver while it waits: the driver removes its
    // command file and ends with the signal.
    Install inst;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction current {};
        // A null new action only reads the current one. An ignored signal stays ignored across
        // exec, as SIGHUP does under nohup, so the driver would not end and the checks would fail
        // for no fault of its own.
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;   // ignored here, and so in the driver too
        wextest::RunOptions opt;
        opt.setenv["WEX_STANDIN_SIGNAL_PARENT"] = std::to_string(sig);
        auto r = inst.cc({"-mcpu=tukqx8", "main.c"}, opt);
        // The status is 128 plus the signal number, for example 143 for SIGTERM, which is 15.
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_EQ(inst.cmdlines_of("tuk-gcc").front(), "-mmcu=tukqx8");
        EXPECT_TRUE(dir_is_empty(inst.tmp())) << sig;
    }
}
