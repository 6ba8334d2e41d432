// The grammar and the assembly-text writer as a user meets them: sources in,
// ".opt" text, messages and exit status out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::run;
using wextest::RunOptions;
using wextest::TempDir;
using wextest::write_file;

namespace {

const std::string ASM = std::string(WEX_STAGE_BIN) + "/aszim18";
const std::string FIXTURES = GRAMMAR_FIXTURES;

struct GrammarTest : ::testing::Test {
    TempDir dir;
    RunOptions opts;
    void SetUp() override
    {
        opts.cwd = dir.path();
        opts.unsetenv = {"KVT_ERR_FORMAT", "KVT_WARN_FORMAT", "KVT_MSG_FORMAT"};
    }
    wextest::RunResult as(std::vector<std::string> args)
    {
        args.insert(args.begin(), ASM);
        return run(args, opts);
    }
};

// Each fixture covers a family: the instruction forms (the extended set with
// its own device and option), the directives (psects, symbols, function
// information, data, conditionals, temporary labels, listing controls, line
// marks, every expression operator), and macros with the repetitions.
TEST_F(GrammarTest, GoldenAssemblyTextAndRoundTrip)
{
    struct Fixture {
        std::string name;
        std::vector<std::string> options;
    } fixtures[] = {
        {"instructions", {"-mcpu=18x400"}},
        {"instructions2", {"-mcpu=18x400"}},
        {"xinst", {"-mcpu=18x900", "--xinst"}},
        {"directives", {"-mcpu=18x400"}},
        {"directives2", {"-mcpu=18x400"}},
        {"macros", {"-mcpu=18x400"}},
    };
    write_file(dir.file("inc.inc"), read_file(FIXTURES + "/inc.inc"));
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        write_file(dir.file(f.name + ".as"), read_file(FIXTURES + "/" + f.name + ".as"));
        std::vector<std::string> args = f.options;
        args.insert(args.end(), {"-A", "-O" + f.name + ".opt", f.name + ".as"});
        auto r = as(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = read_file(dir.file(f.name + ".opt"));
        EXPECT_EQ(text, read_file(FIXTURES + "/" + f.name + ".opt"));

        // the text assembles again to the same text
        args = f.options;
        args.insert(args.end(), {"-A", "-Oagain.opt", f.name + ".opt"});
        r = as(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("again.opt")), text);
    }
}

TEST_F(GrammarTest, SmallFormsOfTheText)
{
    struct Case {
        const char *source;
        const char *expected;     // a part of the text
    } cases[] = {
        {"\tmovwf\t0xFE8,c\n", "\tmovwf\twreg,c\n"},
        {"\tmovwf\tx,w\n", "\tmovf\tx,w,b\n"},
        {"\tcall\tx,1\n", "\tcall\tx,f\n"},
        {"\treturn\t1\n", "\treturn\t\tf\n"},
        {"\ttblrd\t+*\n", "\ttblrd\t\t+*\n"},
        {"\tdw\tlow(x)+16\n", "\tdw\t(low x+16)\n"},
        {"\tdw\thighword x\n", "\tdw\tx shr 16\n"},
        {"\tdw\t1+2*3\n", "\tdw\t9\n"},
        {"\tradix hex\n\tdw\t10\n", "\tdw\t16\n"},
        {"x:\ty:\tnop\n\tbra\ty\n", "y:\n\tnop"},
        {"\tdw\t-1.0\n", "\tdw\t3212836864\n"},
        {"\tpsect\tp,optim=remove\n\tnop\n", "\tpsect\tp,global,optim=remove\n"},
        {"K\tequ\t8\n\tpsect\tp,size=K\n\tnop\n", "\tpsect\tp,global,size=8\n"},
        // a name used before its equate prints the value in the node form
        {"\tmovlw\tx\nx\tequ\t5\n", "\tmovlw\t(0+5)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        write_file(dir.file("t.as"), c.source);
        auto r = as({"-mcpu=18x400", "-A", "t.as"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string text = read_file(dir.file("t.opt"));
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    // branches not taken are left out of the text
    struct Cond {
        const char *source;
        const char *kept;
        const char *dropped;
    } conds[] = {
        {"\tif 0\n\tmovlw 1\n\telse\n\tmovlw 2\n\tendif\n", "movlw\t2", "movlw\t1"},
        {"\tif 1\n\tif 0\n\tmovlw 1\n\telse\n\tmovlw 2\n\tendif\n\tendif\n", "movlw\t2", "movlw\t1"},
        {"\tif 0\n\tif 1\n\tmovlw 1\n\tendif\n\tendif\n\tmovlw 2\n", "movlw\t2", "movlw\t1"},
        // a condition the linker decides keeps its own level: its endif
        // does not close the constant block around it
        {"\tif 0\n\tif x\n\tmovlw 1\n\tendif\n\tmovlw 3\n\tendif\n\tmovlw 2\n", "movlw\t2", "movlw\t3"},
        {"\tif x\n\tmovlw 1\n\tendif\n\tif 0\n\tmovlw 3\n\tendif\n", "movlw\t1", "movlw\t3"},
    };
    for (const Cond &c : conds) {
        SCOPED_TRACE(c.source);
        write_file(dir.file("t.as"), c.source);
        auto r = as({"-mcpu=18x400", "-A", "t.as"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string text = read_file(dir.file("t.opt"));
        EXPECT_NE(text.find(c.kept), std::string::npos) << text;
        EXPECT_EQ(text.find(c.dropped), std::string::npos) << text;
    }
    // after a stray endif the walk stays at the top level
    write_file(dir.file("t.as"), "\tendif\n\tif 0\n\tmovlw 7\n\tendif\n\tmovlw 8\n");
    EXPECT_EQ(as({"-mcpu=18x400", "-A", "t.as"}).status, 1);
    EXPECT_EQ(read_file(dir.file("t.opt")).find("movlw\t7"), std::string::npos);
    EXPECT_NE(read_file(dir.file("t.opt")).find("movlw\t8"), std::string::npos);

    // an unreferenced label is left out, the statement after it stays
    write_file(dir.file("t.as"), "unused:\tnop\n");
    EXPECT_EQ(as({"-mcpu=18x400", "-A", "t.as"}).status, 0);
    std::string text = read_file(dir.file("t.opt"));
    EXPECT_EQ(text.find("unused"), std::string::npos) << text;
    EXPECT_NE(text.find("\tnop"), std::string::npos) << text;
}

// Messages with their positions; errors end the run with status 1, warnings
// alone with 0. The lines after a bad one are still read.
TEST_F(GrammarTest, MessagesWithTheirPositions)
{
    struct Case {
        const char *source;
        const char *message;
        int status;
    } cases[] = {
        {"\tnop\n\tlfsr\t4,0x100\n", "t.as: 2: (1225) LFSR instruction argument must be 0-3 (error)", 1},
        {"\taddfsr\t7,1\n", "t.as: 1: (1495) ADDFSR/SUBFSR instruction argument must be 0-3 (error)", 1},
        {"\tcall\tf,2\n", "t.as: 1: (876) syntax error (error)", 1},
        {"\tmovlw\t1 +\n\tnop\n", "t.as: 1: (876) syntax error (error)", 1},
        {"\tendm\n", "t.as: 1: (876) syntax error (error)", 1},
        {"\tend\n\tnop\n", "t.as: 2: (876) syntax error (error)", 1},
        {"x\tequ\t1\nx\tequ\t1\nx\tequ\t2\n", "t.as: 3: (845) symbol \"x\" defined more than once (error)", 1},
        {"l:\nl:\n", "t.as: 2: (845) symbol \"l\" defined more than once (error)", 1},
        {"\textrn\te\ne:\n", "t.as: 2: (848) label defined in this module has also been declared EXTRN (error)", 1},
        {"\tpsect\tp,local,global\n", "t.as: 1: (857) use of both local and global psect flags with same psect is illegal (error)", 1},
        {"\tpsect\tp,delta=1\n\tpsect\tp,delta=2\n", "t.as: 2: (869) psect flag \"delta\" redefined (error)", 1},
        {"\tpsect\tp,class=CODE\n\tpsect\tp,class=DATA\n", "t.as: 2: (873) a psect can only be in one class (error)", 1},
        {"\tpsect\tn,note,group=1\n", "t.as: 1: (1519) note-psects will ignore optimisation-related psect flags", 0},
        {"\tdb\t1/0\n", "t.as: 1: (743) divide by zero (error)", 1},
        {"\tdb\t5 mod 0\n", "t.as: 1: (743) divide by zero (error)", 1},
        {"\tdb\t'ab'\n", "t.as: 1: (875) bad character constant in expression (error)", 1},
        {"\tdb\tx = 1\n", "t.as: 1: (846) relocation error (error)", 1},
        {"\tds\t-1\n", "t.as: 1: (854) argument must be a positive constant (error)", 1},
        {"\torg\tx\n", "t.as: 1: (855) ORG argument must be a positive constant (error)", 1},
        {"\talign\t0\n", "t.as: 1: (856) ALIGN argument must be a positive constant (error)", 1},
        {"\tfnsize\tfn,-1,2\n", "t.as: 1: (853) invalid size for FNSIZE directive (error)", 1},
        {"\tpushl\t1\n", "t.as: 1: (2064) ZIM18 extended instruction cannot be used", 1},
        {"\tprocessor\t18x500\n", "t.as: 1: (2070) device specified by the PROCESSOR directive conflicts", 1},
        {"\tasmopt\tpop\n", "t.as: 1: (1507) asmopt state popped when there was no pushed state", 0},
        {"\tlist\tc=20\n", "t.as: 1: (860) page width must be >= 49 (error)", 1},
        {"\topt\tcond\n", "t.as: 1: (2068) use of the opt control \"cond\" is deprecated", 0},
        {"\tendif\n", "t.as: 1: (1490) ENDIF not inside an IF directive (error)", 1},
        {"\tpsect\tp\n\tif\t1\n", "(1489) unterminated IF directive at end of psect p (error)", 1},
        {"\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n\tif 1\n",
         "(1003) nested \"if\" directives too deep (error)", 1},
        {"e:\n\tpublic\te\n\textrn\te\n", "t.as: 3: (862) symbol is not external (error)", 1},
        {"\textrn\te\n\tpublic\te\n", "t.as: 2: (863) symbol can't be both extern and public (error)", 1},
        {"\tmovwf\tc:5,b\n", "t.as: 1: (1224) banked/common conflict (error)", 1},
        {"\tlist\tn=10\n", "t.as: 1: (835) form length must be >= 15 (error)", 1},
        {"\tlist\tn=lbl\n", "t.as: 1: (861) argument to N option must specify a positive constant (error)", 1},
        {"\tlist\tc=lbl\n", "t.as: 1: (859) argument to C option must specify a positive constant (error)", 1},
        {"\tlist\tr=hex\n", "t.as: 1: (2069) use of the radix option of the list control is deprecated", 0},
        {"\tpsect\tp,with=q1\n\tpsect\tp,with=q2\n", "t.as: 2: (874) a psect can only have one \"with\" option", 1},
        {"\tpsect\tp,size=4\n\tpsect\tp,size=8\n", "t.as: 2: (865) psect flag \"size\" redefined (warning)", 0},
        // a flag's value names ordinary symbols, never a psect made on the spot
        {"\tpsect\tp,size=x\n", "t.as: 1: (864) argument to \"size\" psect flag must specify a positive constant", 1},
        {"\tpsect\tp,group=x\n", "t.as: 1: (847) operand error (error)", 1},
        {"\tdb\tfloat24(x)\n", "t.as: 1: (786) invalid argument to float24 (error)", 1},
        {"\tdb\t3B\n", "t.as: 1: (223) digit out of range (error)", 1},
        {"\tdb\t\"abc\n", "t.as: 1: (968) unterminated string (error)", 1},
        {"x\tequ\t1/0\n", "t.as: 1: (743) divide by zero (error)", 1},
        // a line of the code generator is reported at the C position it records
        {"\tfile\t\"x.c\"\n\tline\t40\n\tbad line ;#\n\tbad\n", "x.c: 41: (876) syntax error (error)\nt.as: 4: (876)", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        write_file(dir.file("t.as"), c.source);
        auto r = as({"-mcpu=18x400", "t.as"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // an error is reported once and the rest of the file assembles
    write_file(dir.file("t.as"), "\tend\n\tbad line\n\tnop\n");
    auto r = as({"-mcpu=18x400", "-A", "t.as"});
    EXPECT_EQ(r.err, "t.as: 2: (876) syntax error (error)\n");
    EXPECT_NE(read_file(dir.file("t.opt")).find("\tnop"), std::string::npos);
}

// Macro errors with their positions, and what is assembled around them: a
// bad definition or expansion never takes the following lines with it.
TEST_F(GrammarTest, MacroMessagesAndRecovery)
{
    struct Case {
        const char *source;
        const char *message;
        const char *kept;         // a part of the text that must be there
        const char *dropped;      // and one that must not
    } cases[] = {
        // a macro that invokes itself stops at the nesting limit
        {"r\tmacro\n\tr\n\tendm\n\tr\n\tnop\n", "t.as: 4: (773) macro expansions nested too deep (error)",
         "\tnop", nullptr},
        {"m\tmacro\ta\n\tmovlw\ta\n\tm\ta+1\n\tendm\n\tm\t1\n",
         "t.as: 5: (773) macro expansions nested too deep (error)", "\tmovlw\t29\n", "\tmovlw\t30\n"},
        {"m\tmacro\n\tnop\n", "t.as: 2: (791) end of file inside macro definition (error)", nullptr, "\tnop"},
        // a definition begun in an expansion ends with that expansion's text
        {"\tirp\tq, 1, 2\n\trept\t3\n", "t.as: 2: (791) end of file inside macro definition (error)", nullptr,
         nullptr},
        {"\trept\t-1\n\tmovlw 4\n\tendm\n", "t.as: 1: (799) REPT argument must be >= 0 (error)", "\tmovlw\t4\n",
         nullptr},
        {"m\tmacro\ta\n\tdb\ta\n\tendm\n\tm\t<1,2\n", "t.as: 4: (793) unterminated macro argument (error)",
         "\tdb\t1,2\n", nullptr},
        {"m\tmacro\ta\n\tlocal\ta\n\tendm\n", "t.as: 2: (798) use of macro arguments in a LOCAL directive is illegal",
         nullptr, nullptr},
        {"m\tmacro\n\tlocal\t1x\n\tendm\n", "t.as: 2: (797) syntax error in LOCAL argument (error)", nullptr, nullptr},
        // a refused name or header still has its body read and dropped
        {"x:\nx\tmacro\n\tmovlw 8\n\tendm\n\tmovlw 1\n", "t.as: 2: (858) macro name already used (error)",
         "\tmovlw\t1\n", "movlw\t8"},
        {"m\tmacro\t1\n\tmovlw 8\n\tendm\n\tmovlw 1\n", "t.as: 1: (109) #include syntax error (error)",
         "\tmovlw\t1\n", "movlw\t8"},
        {"m\tmacro\n\tnop\n\tendm\nm\tequ\t3\n", "t.as: 4: (843) a macro name can't also be an EQU/SET symbol",
         nullptr, nullptr},
        {"\texitm\n\tmovlw 1\n", "t.as: 1: (876) syntax error (error)", "\tmovlw\t1\n", nullptr},
        {"m\tmacro\n\tnop\n\tendm\n\tendm\n", "t.as: 4: (876) syntax error (error)", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        write_file(dir.file("t.as"), c.source);
        auto r = as({"-mcpu=18x400", "-A", "t.as"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        std::string text = read_file(dir.file("t.opt"));
        if (c.kept) {
            EXPECT_NE(text.find(c.kept), std::string::npos) << text;
        }
        if (c.dropped) {
            EXPECT_EQ(text.find(c.dropped), std::string::npos) << text;
        }
    }
}

// Arguments and bodies far beyond any fixed token buffer are taken whole.
TEST_F(GrammarTest, LongMacroArgumentsAndBodies)
{
    std::string items, line;
    for (int i = 0; i < 3000; ++i)
        items += i ? ",7" : "7";
    for (int i = 0; i < 2000; ++i)
        line += "\tnop\n";
    write_file(dir.file("t.as"), "m\tmacro\ta\n\tdb\ta\n" + line + "\tendm\n\tm\t<" + items + ">\n");
    auto r = as({"-mcpu=18x400", "-A", "t.as"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir.file("t.opt"));
    EXPECT_NE(text.find("\tdb\t" + items + "\n"), std::string::npos);
    size_t nops = 0;
    for (size_t at = text.find("\tnop"); at != std::string::npos; at = text.find("\tnop", at + 1))
        ++nops;
    EXPECT_EQ(nops, 2000u);
}

// An unknown compatibility mode ends the run instead of assembling with none.
TEST_F(GrammarTest, UnknownCompatibilityModeIsAnError)
{
    write_file(dir.file("t.as"), "\tnop\n");
    auto r = as({"--cmode=bogus", "-mcpu=18x400", "-A", "t.as"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(923) unknown suboption \"bogus\""), std::string::npos) << r.err;
    EXPECT_EQ(as({"--cmode=tresk", "-mcpu=18x400", "-A", "t.as"}).status, 0);
}

// ";!" lines gather in a temporary file of their own and close the text,
// prefix kept; the file is gone when the run ends.
TEST_F(GrammarTest, SummaryCommentsCloseTheText)
{
    TempDir tmp;
    opts.setenv["TEMP"] = tmp.path();
    write_file(dir.file("t.as"), ";! summary one\n; plain\n\tnop\n;! summary two\n");
    auto r = as({"-mcpu=18x400", "-A", "t.as"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir.file("t.opt"));
    EXPECT_NE(text.find("\n; plain\n\tnop"), std::string::npos) << text;
    size_t tail = text.size() - std::string(";! summary one\n;! summary two\n").size();
    EXPECT_EQ(text.substr(tail), ";! summary one\n;! summary two\n");
    EXPECT_EQ(text.find(";! summary"), tail);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
