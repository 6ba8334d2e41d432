// Every row of the option table through the real wex8-cc, once for a ZIM and
// once for a TUK device: the words the recording stand-in receives between
// the device and the input file, the defaults after it, and the messages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "drivers/cmdline.h"
#include "tests/drivers/wex8-cc/install.h"
#include "drivers/options.h"

namespace {

using Lines = std::vector<std::string>;

// Expected at the very end of the ZIM command file, after the defaults. A row whose own options
// set the three formats gives an empty formats list instead, since the driver then adds none of
// these.
const Lines kZimFormats = {
    "--errformat=%f:%l:%c: error: (%n) %s",
    "--warnformat=%f:%l:%c: warning: (%n) %s",
    "--msgformat=%f:%l:%c: advisory: (%n) %s",
};
// A default gives way to a matching option of the user's: the rows with -std or -ansi expect a
// tail without --std=c99, and the -mwarn=-5 row one without --warn=-3. The order inside the list
// counts, because whole command files are compared.
const Lines kZimDefaults = {"--std=c99", "--callgraph=none", "--warn=-3"};
// Both words follow the input file. The option_Device and option_ConstDataInProgmem rows expect a
// tail without the word that their own options already settle.
const Lines kTukDefaults = {"-mdevice=tukqx8", "-mconst-data-in-progmem"};
// These end the tuk-gcc command line. Unlike the two default lists they have no field in Row, so
// each row expects them unchanged.
const Lines kTukMacros = {"-D__WEX", "-D__WEX8", "-D__WEX__", "-D__WEX8__", "-D__WEX8_VERSION=2290"};
// A marker that no row uses as a real expectation. An empty list could not serve, because there it
// means that tuk-gcc gets nothing at all for the row's words.
const Lines kSame = {"="};   // the TUK words are the option words themselves

// The left side comes in by value, so a chain such as head + row.zim + tail keeps extending a
// temporary, and constants like kZimDefaults stay unchanged.
Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives one message for each word, quoted as the user typed it. For an option with a separate
// argument the rows name the option word alone, as with -Xparser p1.
Lines refused(const Lines &words)
{
    Lines msgs;
    for (const std::string &w : words)
        msgs.push_back("\"" + w + "\" is not supported; this feature will be ignored");
    return msgs;
}

// Filled by position, so a row that needs a late field spells out those before it, and one that
// stops early gets the defaults below. Writing {} is not the same as stopping early: for a tail or
// the formats it expects nothing there, while leaving the field out expects the standard list. A
// new field belongs at the end with a default, or the values in the existing rows shift.
struct Row {
    // Serves as a label in failure output and nothing is looked up by it, so a row may cover
    // several handlers or just a part of one.
    const char *handler;
    Lines args;                      // option words, fed between the device and "a.c"
    Lines zim;                       // what a ZIM build hands to wex8 for them
    Lines tuk;                       // what a TUK build hands to tuk-gcc (kSame: args)
    Lines zim_msgs = {};             // texts on standard error; none: it stays empty
    Lines tuk_msgs = {};
    // Options that add words behind the input file show up here too: -c puts --pass1 before the
    // defaults, -lm puts m after them, and -w puts -R-w there.
    Lines zim_tail = kZimDefaults;   // after "a.c", before the format options
    Lines tuk_tail = kTukDefaults;   // after "a.c", before the macros
    Lines formats = kZimFormats;
    // Used for both the -mcpu= word and the expected --chip= word, so the two cannot drift apart.
    const char *zim_device = "16x100";
};

// Built once, on the first call, and shared by the two translation tests and by EveryRowIsFed. A
// row is one driver run with its words in the order given, so what a word produces can depend on
// its neighbours in the row.
const std::vector<Row> &rows()
{
    // In the option_Optimize row -O0 adds nothing to the ZIM line, so eight words give seven; two
    // -Wpedantic give a single --strict. When -S follows --memorysummary it is not taken as a file
    // name: ZIM gets --summary=+xml without a --summarydir, and TUK gets memoryfile.xml. When
    // t.xml follows, it is consumed as the name. For -mreserve the colon in rom@0x100:0x1ff
    // becomes a dash and another dash precedes the range, giving --rom=-0x100-0x1ff.
    static const std::vector<Row> table = {
        {"option_Special", {"--pragmaconfig=on"}, {"--pragmaconfig=on"}, {}},
        {"option_CompileOnly", {"-c"}, {}, kSame, {}, {}, Lines{"--pass1"} + kZimDefaults},
        {"option_KeepComments", {"-C"}, {}, kSame, refused({"-C"})},
        {"noTranslation", {"-S", "--fill=0xff"}, {"-S", "--fill=0xff"}, kSame},
        {"option_Verbose", {"-v"}, {"-v"}, kSame},
        {"option_PreprocessOnly", {"-E"}, {"--pre"}, kSame},
        {"paths and names",
         {"-o", "out/x.hex", "-DX=1", "-U", "Y", "-I", "inc", "-lm", "-L", "lib"},
         {"-ox.hex", "--objdir=out", "--outdir=out", "-DX=1", "-UY", "-Iinc"},
         {"-oout/x.hex", "-DX=1", "-UY", "-Iinc", "-lm", "-Llib"},
         {}, {}, kZimDefaults + Lines{"m"}},
        {"option_ListHeaders", {"-H"}, {"-Z-H"}, kSame},
        {"option_DefinedMacros", {"-dM"}, {"--info=defvals"}, kSame},
        {"option_Linker and its group",
         {"-Wl,-Map=o.map,--gc-sections,--memorysummary,m.xml,--data-init,--no-data-init,-nostdlib,-nodefaultlibs,"
          "-nostartfiles",
          "-Xlinker", "-Map=x.map", "-Xlinker", "--memorysummary=s.xml", "-Xlinker", "-s", "-Wl,-a,b", "-Xlinker",
          "--memorysummary"},
         {"-Mo.map", "-L--gc-sections", "--summary=+xml", "--summarydir=m.xml", "--runtime=+clear",
          "--runtime=+init", "--runtime=-clear", "--runtime=-init", "--runtime=-clib", "--runtime=+no_startup",
          "--runtime=-clib", "--runtime=+no_startup", "-Mx.map", "--summary=+xml", "--summarydir=s.xml", "-L-s",
          "-L-a", "-Lb", "--summary=+xml"},
         {"-Wl,-Map=o.map", "-Wl,--gc-sections", "-Wl,--memorysummary,m.xml", "-Wl,--data-init",
          "-Wl,--no-data-init", "-nostdlib", "-nodefaultlibs", "-nostartfiles", "-Xlinker", "-Map=x.map",
          "-Xlinker", "--memorysummary=s.xml", "-Xlinker", "-s", "-Wl,-a,b", "-Xlinker", "--memorysummary"}},
        // A map name that looks like an option is not taken.
        {"option_Map", {"-Wl,-Map,out.map", "-Wl,-Map,-x"}, {"-Mout.map", "-M", "-L-x"},
         {"-Wl,-Map=out.map", "-Wl,-Map=", "-Wl,-x"}},
        {"option_MemorySummary",
         {"--memorysummary", "-S", "--memorysummary", "t.xml", "--memorysummary=u.xml"},
         {"--summary=+xml", "-S", "--summary=+xml", "--summarydir=t.xml", "--summary=+xml", "--summarydir=u.xml"},
         {"-Wl,--memorysummary,memoryfile.xml", "-S", "-Wl,--memorysummary,t.xml", "-Wl,--memorysummary,u.xml"}},
        {"option_Assembler and option_AsmList",
         {"-Wa,-a,-x", "-Xassembler", "-a", "-Xassembler", "-y"}, {"--asmlist", "-A-x", "--asmlist", "-A-y"}, kSame},
        // For TUK the refused options take their argument along.
        {"option_Parser and option_PassToLegacyDriver",
         {"-Xparser", "p1", "-Xir1", "p2", "-Xclang", "p3", "-Xwex8", "--opt=+x"}, {"-Rp1", "-Rp2", "-Rp3", "--opt=+x"},
         {}, {}, refused({"-Xparser", "-Xir1", "-Xclang", "-Xwex8"})},
        {"option_PassToLegacyDriver: formats",
         {"-Xwex8", "--errformat=E", "-Xwex8", "--warnformat=W", "-Xwex8", "--msgformat=M"},
         {"--errformat=E", "--warnformat=W", "--msgformat=M"}, {}, {},
         refused({"-Xwex8", "-Xwex8", "-Xwex8"}), kZimDefaults, kTukDefaults, {}},
        {"option_Language and option_AsmWithCpp",
         {"-x", "assembler-with-cpp", "-x", "c", "-x", "assembler", "-xc", "-x", "fortran", "-xassembler-with-cpp"},
         {"-P", "-P"}, kSame, refused({"-x"})},
        {"option_Preprocessor", {"-Wp,-DA,-MD", "-Xpreprocessor", "-C"}, {"-Z-DA", "-Z-MD", "-Z-C"}, kSame},
        {"option_NoExec", {"-###"}, {"--noexec"}, kSame},
        {"value options refused for TUK",
         {"-maddrqual=ignore", "-memi=wordwrite", "-mundefints=0x3fff", "-mstack=compiled", "-msummary=psect",
          "-mserial=1234@0x100", "-fcp=24", "-mdebugger=none", "-mchecksum=0-ff@100"},
         {"--addrqual=ignore", "--emi=wordwrite", "--undefints=0x3fff", "--stack=compiled", "--summary=psect",
          "--serial=1234@0x100", "--cp=24", "--debugger=none", "--checksum=0-ff@100"},
         {}, {},
         refused({"-maddrqual=ignore", "-memi=wordwrite", "-mundefints=0x3fff", "-mstack=compiled", "-msummary=psect",
                  "-mserial=1234@0x100", "-fcp=24", "-mdebugger=none", "-mchecksum=0-ff@100"})},
        {"value options passed for TUK", {"-mcodeoffset=0x200", "-fmax-errors=5", "-mcodecov=ram"},
         {"--codeoffset=0x200", "--errors=5", "--codecov=ram"}, kSame},
        {"option_Warn", {"-mwarn=-5"}, {"--warn=-5"}, {}, {}, refused({"-mwarn=-5"}), {"--std=c99", "--callgraph=none"}},
        // Rows of the assembler driver alone are unknown words here.
        {"assembler driver rows", {"-misa=std", "-mcallgraph=full"}, {"-misa=std", "-mcallgraph=full"}, kSame,
         {"unrecognized option \"-misa=std\"", "unrecognized option \"-mcallgraph=full\""}},
        {"option_Errata", {"-merrata=all"}, {"--errata=all"}, {"-mskip-bug"}},
        {"option_RomRam", {"-mrom=0-1ff", "-mram=default,-20-2f"}, {"--rom=0-1ff", "--ram=default,-20-2f"}, {}, {},
         refused({"-mrom=0-1ff", "-mram=default,-20-2f"})},
        {"option_Reserve", {"-mreserve=rom@0x100:0x1ff", "-mreserve=ram@0x20:0x2f"},
         {"--rom=-0x100-0x1ff", "--ram=-0x20-0x2f"}, {}, {},
         refused({"-mreserve=rom@0x100:0x1ff", "-mreserve=ram@0x20:0x2f"})},
        {"option_Dfp", {"-mdfp=/packs/x"}, {"--dfp=/packs/x"}, kSame},
        {"option_Std: -ansi", {"-ansi"}, {"--std=c90"}, kSame, {}, {}, {"--callgraph=none", "--warn=-3"}},
        {"option_Std: C99 names", {"-std=ISO9899:199X"}, {"--std=c99"}, kSame, {}, {},
         {"--callgraph=none", "--warn=-3"}},
        {"option_Std: other", {"-std=gnu99"}, {"--std=c99"}, kSame,
         {"the language standard \"gnu99\" is not supported; using C99"}, {}, {"--callgraph=none", "--warn=-3"}},
        // Without warnings the parser is told as well, except under C90.
        {"option_NoWarnings", {"-w"}, {"--msgdisable=0"}, kSame, {}, {}, kZimDefaults + Lines{"-R-w"}},
        {"option_NoWarnings under C90", {"-w", "-std=c89"}, {"--msgdisable=0", "--std=c90"}, kSame, {}, {},
         {"--callgraph=none", "--warn=-3"}},
        {"option_Optimize", {"-O0", "-O1", "-O2", "-O3", "-Os", "-Og", "-flocal", "-fasmfile"},
         {"--opt=+1", "--opt=+2", "--opt=+3", "--opt=+s", "--opt=+debug", "--opt=+local", "--opt=+asmfile"}, kSame},
        {"option_Pedantic", {"-Wpedantic", "-Wpedantic"}, {"--strict"}, kSame},
        {"option_SaveTemps and the library switches", {"-save-temps", "-nostdlib", "-nostdinc", "-nodefaultlibs",
                                                        "-nostartfiles"},
         {"--nodel", "--runtime=-clib", "--runtime=+no_startup", "--runtime=-cinc", "--runtime=-clib",
          "--runtime=+no_startup"},
         kSame},
        {"option_Ext", {"-mext=wex8", "-mext=QAR", "-mext=zcf", "-mzcf", "-mext=foo"},
         {"--ext=zcf", "--ext=zcf", "--ext=foo"}, {"-mext=zcf", "-mext=zcf", "-mext=foo"},
         {"C language extension \"QAR\" is not supported", "use of the -mzcf option is deprecated",
          "unrecognized option \"-mext=foo\""},
         {"C language extension \"QAR\" is not supported", "use of the -mzcf option is deprecated",
          "unrecognized option \"-mext=foo\""}},
        {"ZIM-only switches", {"-mmaxichip", "-mmaxizim", "-mc90lib", "-mshroud", "-ginhx32", "-ginhx032"},
         {"--maxizim", "--maxizim", "--runtime=+c90lib", "--shroud", "--output=+inhx32", "--output=+inhx032"}, {}, {},
         refused({"-mmaxichip", "-mmaxizim", "-mc90lib", "-mshroud", "-ginhx32", "-ginhx032"})},
        {"option_Dwarf3 and option_Coff", {"-gdwarf-3", "-gcoff"}, {"--output=+elf:multilocs", "--output=+mcoff"},
         kSame},
        {"runtime toggles refused for TUK",
         {"-mkeep-startup", "-mno-keep-startup", "-mdvlib", "-mno-dvlib", "-mclink", "-mno-clink", "-mcmacros",
          "-mno-cmacros", "-mresetbits", "-mno-resetbits", "-msave-resetbits", "-mno-save-resetbits"},
         {"--runtime=+keep", "--runtime=-keep", "--runtime=+dvlib", "--runtime=-dvlib", "--runtime=+clink",
          "--runtime=-clink", "--runtime=+cmacros", "--runtime=-cmacros", "--runtime=+resetbits",
          "--runtime=-resetbits", "--runtime=+resetbits", "--runtime=-resetbits"},
         {}, {},
         refused({"-mkeep-startup", "-mno-keep-startup", "-mdvlib", "-mno-dvlib", "-mclink", "-mno-clink",
                  "-mcmacros", "-mno-cmacros", "-mresetbits", "-mno-resetbits", "-msave-resetbits",
                  "-mno-save-resetbits"})},
        {"runtime toggles passed for TUK",
         {"-mivt=0x100", "-mno-ivt", "-muse-ivt", "-mno-use-ivt", "-moscval=0x3400", "-mno-oscval", "-mdownload-hex",
          "-mno-download-hex", "-mdownload", "-mno-download", "-mstackcall", "-mno-stackcall", "-mosccal",
          "-mno-osccal", "-mconfig", "-mno-config", "-mdefault-config-bits", "-mno-default-config-bits"},
         {"--runtime=+ivt:0x100", "--runtime=-ivt", "--runtime=+ivt", "--runtime=-ivt", "--runtime=+oscval:0x3400",
          "--runtime=-oscval", "--runtime=+download", "--runtime=-download", "--runtime=+download",
          "--runtime=-download", "--runtime=+stackcall", "--runtime=-stackcall", "--runtime=+osccal",
          "--runtime=-osccal", "--runtime=+config", "--runtime=-config", "--runtime=+config", "--runtime=-config"},
         kSame},
        {"option_InstrumentFunctions", {"-finstrument-functions", "-fno-instrument-functions"},
         {"--runtime=+flp", "--runtime=-flp"}, kSame},
        {"option_FloatSize", {"-fshort-double", "-fno-short-double", "-fshort-float", "-fno-short-float"},
         {"--double=24", "--double=32", "--float=24", "--float=32"}, {}, {},
         refused({"-fshort-double", "-fno-short-double", "-fshort-float", "-fno-short-float"})},
        {"option_CharSign", {"-funsigned-char", "-fno-unsigned-char", "-fno-signed-char", "-fsigned-char"},
         {"--char=unsigned", "--char=signed", "--char=unsigned", "--char=signed"}, kSame},
        {"option_ConstDataInProgmem", {"-mconst-data-in-progmem", "-mno-const-data-in-progmem"}, {}, kSame,
         refused({"-mno-const-data-in-progmem"}), {}, kZimDefaults, {"-mdevice=tukqx8"}},
        {"option_Device", {"-mdevice=tukqx16"}, {}, kSame, {}, {}, kZimDefaults, {"-mconst-data-in-progmem"}},
        {"option_Dependencies", {"-M", "-MD", "-MM", "-MMD", "-MF", "d.dep", "-MFe.dep"},
         {"--dep=+gcc,+stop", "--dep=+gcc,+sys,-stop", "--dep=+gcc,+stop,-sys", "--dep=+gcc,-sys,-stop",
          "--dep=+gcc", "--depfile=d.dep", "--dep=+gcc", "--depfile=e.dep"},
         kSame},
    };
    return table;
}

// The command-file lines the stand-in must have been given.
Lines as_lines(const Lines &words)
{
    // The recorded lines are compared raw, still quoted, so the expected words go through
    // cmdfile_quote as well. How the quoting itself must look is pinned by literal strings in
    // unit_test.cpp.
    Lines lines;
    for (const std::string &w : words)
        lines.push_back(cmdfile_quote(w));
    return lines;
}

// Whether the text holds every message, or is empty when none is expected.
void expect_messages(const std::string &err, const Lines &msgs, const std::string &what)
{
    // With no message expected the whole of standard error must be empty, so a stray warning fails
    // the row.
    if (msgs.empty()) {
        EXPECT_EQ(err, "") << what;
    }
    // Each text is searched for on its own, so order, extra output and repeats go unchecked. The
    // three equal -Xwex8 messages of the formats row are satisfied by one occurrence.
    for (const std::string &m : msgs)
        EXPECT_NE(err.find(m), std::string::npos) << what << ": " << m << "\n" << err;
}

}  // namespace

// Compares the complete wex8 command file for each row: the fixed head, the row's words, the input
// file, the tail and the formats. An extra, missing or moved word fails the row.
TEST(Wex8ccOptionRows, ZimTranslation)
{
    Install inst;
    for (const Row &row : rows()) {
        std::string chip = std::string("-mcpu=") + row.zim_device;
        auto r = inst.cc(Lines{chip} + row.args + Lines{"a.c"});
        // A failed run leaves no recording worth comparing, so ASSERT ends the loop here, while
        // the EXPECT checks below let the remaining rows run.
        ASSERT_EQ(r.status, 0) << row.handler << r.err;
        // Traced for the row with -S --fill=0xff: --wex8cc, -q, --opt=none, --chip=16x100, -S,
        // --fill=0xff, a.c, --std=c99, --callgraph=none, --warn=-3, then the three formats. The
        // --opt=none stays in front even when a row adds --opt= words of its own.
        Lines expected = Lines{"--wex8cc", "-q", "--opt=none", std::string("--chip=") + row.zim_device} + row.zim +
                         Lines{"a.c"} + row.zim_tail + row.formats;
        EXPECT_EQ(inst.cmdlines_of("wex8"), as_lines(expected)) << row.handler;
        expect_messages(r.err, row.zim_msgs, row.handler);
    }
}

// Feeds the same rows with a TUK device. The head is a single word here, and the messages come
// from tuk_msgs, which can differ from the ZIM list of the same row.
TEST(Wex8ccOptionRows, TukTranslation)
{
    Install inst;
    for (const Row &row : rows()) {
        auto r = inst.cc(Lines{"-mcpu=tukqx8"} + row.args + Lines{"a.c"});
        ASSERT_EQ(r.status, 0) << row.handler << r.err;
        // kSame fits words that TUK passes through unaltered. Where the driver joins or rewrites
        // them, as with -o out/x.hex becoming -oout/x.hex, the row has to write the result out.
        const Lines &words = row.tuk == kSame ? row.args : row.tuk;
        // Traced for the -v row: -mmcu=tukqx8, -v, a.c, -mdevice=tukqx8, -mconst-data-in-progmem,
        // then the five -D words.
        Lines expected = Lines{"-mmcu=tukqx8"} + words + Lines{"a.c"} + row.tuk_tail + kTukMacros;
        EXPECT_EQ(inst.cmdlines_of("tuk-gcc"), as_lines(expected)) << row.handler;
        expect_messages(r.err, row.tuk_msgs, row.handler);
    }
}

// Every option word of the table is fed by some row above (the words that end
// the run or pick the device have their own tests).
TEST(Wex8ccOptionRows, EveryRowIsFed)
{
    // Names the search below skips. The translation tests pass -mcpu themselves and the trace test
    // passes --wexdebug. A name added here loses this check, so it needs a test of its own.
    const std::set<std::string> elsewhere = {"--wexdebug", "--selfinit",       "--selftest",       "--help",
                                             "--target-help", "-mprint-devices", "-mprint-builtins", "--version",
                                             "-mcpu"};
    std::vector<std::string> tokens;
    for (const Row &row : rows()) {
        for (const std::string &arg : row.args) {
            // The word is kept whole and also cut at its commas, so that group members count as
            // fed: -Wl,-a,b yields itself and then -Wl, -a and b. A word without a comma is
            // entered twice, which does no harm.
            tokens.push_back(arg);
            size_t start = 0;
            for (size_t comma; (comma = arg.find(',', start)) != std::string::npos; start = comma + 1)
                tokens.push_back(arg.substr(start, comma - start));
            tokens.push_back(arg.substr(start));
        }
    }
    // Walks the driver's real table, which ends with a row whose name is null. A new option there
    // fails this test until some row above uses it.
    for (const option_row *row = wex8cc_option_table; row->name; row++) {
        std::string name = row->name;
        if (elsewhere.count(name))
            continue;
        bool fed = false;
        // A token feeds a row when it equals the name or begins with it. After a name longer than
        // two characters the next one must be '=', so -mext=foo feeds -mext but -mdownload-hex
        // does not feed -mdownload. A two-character name may have its argument joined on, as in
        // -Iinc for -I. Equality is settled first, so t[name.size()] lies inside the token.
        for (const std::string &t : tokens)
            fed = fed || t == name || (t.rfind(name, 0) == 0 && (name.size() <= 2 || t[name.size()] == '='));
        EXPECT_TRUE(fed) << name;
    }
}

// Expects exit status 1, a message naming the option as typed, and no compiler started. For a
// group member the message names the member and not the whole word: -Wl,-Map= is reported as
// -Map=.
TEST(Wex8ccOptionRows, MalformedValuesAndMissingArgumentsFail)
{
    Install inst;
    struct Case {
        // Picks the translation that meets the error; -Xlinker and -MF are tried on both families.
        const char *device;
        Lines args;
        std::string message;
    } cases[] = {
        // A reservation that cannot be read fails the build rather than
        // being dropped.
        {"16x100", {"-mreserve=rom@0x100"}, "invalid syntax for \"-mreserve=rom@0x100\" option"},
        {"16x100", {"-mreserve=flash@1:2"}, "invalid syntax for \"-mreserve=flash@1:2\" option"},
        {"16x100", {"-mreserve=rom@:0x1ff"}, "invalid syntax for \"-mreserve=rom@:0x1ff\" option"},
        {"16x100", {"-mreserve"}, "invalid syntax for \"-mreserve\" option"},
        {"16x100", {"-std"}, "invalid syntax for \"-std\" option"},
        {"16x100", {"-mwarn"}, "invalid syntax for \"-mwarn\" option"},
        {"16x100", {"-Wl,-Map="}, "invalid syntax for \"-Map=\" option"},
        {"tukqx8", {"-mext"}, "invalid syntax for \"-mext\" option"},
        {"16x100", {"-Xlinker"}, "missing argument after \"-Xlinker\""},
        {"16x100", {"-Xassembler"}, "missing argument after \"-Xassembler\""},
        {"16x100", {"-Xparser"}, "missing argument after \"-Xparser\""},
        {"16x100", {"-Xwex8"}, "missing argument after \"-Xwex8\""},
        {"16x100", {"-x"}, "missing argument after \"-x\""},
        {"16x100", {"-Xpreprocessor"}, "missing argument after \"-Xpreprocessor\""},
        {"16x100", {"-MF"}, "missing argument after \"-MF\""},
        {"16x100", {"-Wl,-Map"}, "missing argument after \"-Map\""},
        {"16x100", {"--memorysummary"}, "missing argument after \"--memorysummary\""},
        {"tukqx8", {"-Xlinker"}, "missing argument after \"-Xlinker\""},
        {"tukqx8", {"-MF"}, "missing argument after \"-MF\""},
    };
    for (const Case &c : cases) {
        // The input file comes before the case's words, the reverse of the translation tests. An
        // option that lacks its argument must be the last word, or a.c would stand where the
        // argument belongs.
        auto r = inst.cc(Lines{std::string("-mcpu=") + c.device, "a.c"} + c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
        // The error has to surface while the options are being translated, before either compiler
        // is started.
        EXPECT_FALSE(inst.ran("wex8") || inst.ran("tuk-gcc")) << c.message;
    }
}

TEST(Wex8ccOptionRows, TraceOptionIsForwardedToWex8Only)
{
    Install inst;
    auto r = inst.cc({"--wexdebug=on", "-mcpu=16x100", "a.c"});
    ASSERT_EQ(r.status, 0) << r.err;
    Lines lines = inst.cmdlines_of("wex8");
    // Guards the indexes 3 and 4 below. Entries 0 to 2 are the fixed --wex8cc, -q and --opt=none,
    // so the trace word sits between that head and the device.
    ASSERT_GE(lines.size(), 5u);
    // Compares the start of the word; the value handed on is not pinned.
    EXPECT_EQ(lines[3].rfind("--wexdebug=", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "--chip=16x100");
    EXPECT_TRUE(wextest::file_exists(inst.work() + "/wex8-cc-1.out"));

    r = inst.cc({"--wexdebug=on", "-mcpu=tukqx8", "a.c"});
    ASSERT_EQ(r.status, 0) << r.err;
    // For TUK the device is still the first word, so no trace word was put in front of it. The
    // later lines are not examined.
    EXPECT_EQ(inst.cmdlines_of("tuk-gcc")[0], "-mmcu=tukqx8");
}
