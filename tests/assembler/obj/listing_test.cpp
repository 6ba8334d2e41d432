// The listing (-L), the relocatable listing beside it and the errata
// workarounds (--errata) as a user gets them.
#include <algorithm>
#include <cctype>

#include "tests/assembler/obj/asm_run.h"

using wextest::read_file;

namespace {

const std::string DUMP = std::string(WEX_TEST_BIN_DIR) + "/wex-objdump";

struct ListingTest : AsmRunTest {
    void SetUp() override
    {
        AsmRunTest::SetUp();
        opts.setenv["SOURCE_DATE_EPOCH"] = "1000000000";
    }
    // The listing with the build stamp of the version text masked.
    std::string listing(const std::string &name)
    {
        std::string text = read_file(dir.file(name + ".lst"));
        for (size_t at = text.find("build "); at != std::string::npos; at = text.find("build ", at + 1))
            if (text.size() >= at + 20 && std::all_of(text.begin() + (long)at + 6, text.begin() + (long)at + 20, ::isdigit))
                text.replace(at + 6, 14, "STAMP");
        return text;
    }
    std::vector<std::string> records(const std::string &file)
    {
        auto r = wextest::run({DUMP, dir.file(file)}, opts);
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<std::string> out;
        size_t from = 0;
        while (from < r.out.size()) {
            size_t nl = r.out.find('\n', from);
            out.push_back(r.out.substr(from, nl - from));
            from = nl == std::string::npos ? r.out.size() : nl + 1;
        }
        return out;
    }
    // The psect bodies of an -A run, without position and register lines.
    std::string body(const std::string &name)
    {
        std::string text = read_file(dir.file(name + ".opt")), out;
        size_t from = 0;
        while (from < text.size()) {
            size_t nl = text.find('\n', from);
            size_t to = nl == std::string::npos ? text.size() : nl + 1;
            std::string line = text.substr(from, to - from);
            from = to;
            bool position = line.rfind("\tline\t", 0) == 0 || line.rfind("\tfile\t", 0) == 0;
            bool sfr = line.find("\tequ\t0x") != std::string::npos;
            if (!position && !sfr)
                out += line;
        }
        return out;
    }
};

// Checked by hand: pages of 20 lines (a 5-line header, 11 lines, a form
// feed), a macro expansion listed as the statement it made, a ";;" line
// without code column, a data line whose bytes run past column 32 and whose
// text continues on "+" lines, relocatable addresses and words marked with a
// quote, and the symbol page.
TEST_F(ListingTest, GoldenPagedListing)
{
    auto r = as("paged", read_file(FIXTURES + "/paged.as"), {"-L", "-F20", "-T80", "-ver=T1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing("paged"), read_file(FIXTURES + "/paged.lst"));
}

TEST_F(ListingTest, UnpagedListingAndRelocatableListing)
{
    auto r = as("r", "\tpsect\ttext,class=CODE,reloc=2\n\tglobal\tentry\nentry:\tgoto\tentry\n;!summary line\n", {"-L"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string lst = listing("r");
    // one header without paging; the summary line loses its ";!"
    EXPECT_EQ(lst.find("Tarvell Brindle WEX8 Assembler  build STAMP \n"), 2u) << lst;
    EXPECT_EQ(lst.find("Tarvell Brindle", 3), std::string::npos);
    EXPECT_NE(lst.find("\nsummary line\n"), std::string::npos);
    EXPECT_NE(lst.find("     7  0000' EF00' F000'        \tgoto\tentry\n"), std::string::npos) << lst;
    EXPECT_NE(lst.find("Symbol Table"), std::string::npos);

    std::vector<std::string> recs = records("r.rlf");
    ASSERT_GE(recs.size(), 6u);
    EXPECT_EQ(recs[0], "[22] IDENT order=012301 machine=\"Tarvell ZIM18\" 3 11");
    EXPECT_EQ(recs[1].rfind("[406] LR_TEXT \"\\x0a\\x0aTarvell Brindle WEX8 Assembler  build ", 0), 0u) << recs[1];
    // the address of the goto is left to the linker
    EXPECT_EQ(recs[2], "[14] LR_RELOC base=0x0 zero=0 size='4' digits=6 code=psect:\"text\"");
    // text is cut into full records
    EXPECT_NE(std::find_if(recs.begin(), recs.end(), [](const std::string &s) { return s.rfind("[509] LR_TEXT", 0) == 0; }),
              recs.end());
    // a relocatable label in the symbol table: its name, then its field
    size_t n = recs.size();
    EXPECT_TRUE(recs[n - 4].ends_with("\\x0a\\x0a    entry \"")) << recs[n - 4];
    EXPECT_EQ(recs[n - 3], "[14] LR_RELOC base=0x0 zero=0 size='4' digits=4 code=psect:\"text\"");
    EXPECT_EQ(recs[n - 2], "[3] LR_TEXT \"  \\x0a\"");
    EXPECT_EQ(recs[n - 1], "[2] END 00 00");
}

// Calls, jumps into code after skips, returns, a hand-written NOP and a
// target in a psect the pass has already walked.
TEST_F(ListingTest, ErrataWorkarounds)
{
    const std::string source = "\tpsect\tatext,class=CODE,reloc=2\n"
                               "back:\tnop\n"
                               "\tpsect\ttext,class=CODE,reloc=2\n"
                               "\tglobal\tafter\n"
                               "\tcall\tfn\n"
                               "\tcall\tfn\n"
                               "\tgoto\tt1\n"
                               "\tgoto\tt2\n"
                               "\tbtfsc\t0x20,3,c\n"
                               "t1:\tincf\t0x20,f,c\n"
                               "\tmovlw\t1\n"
                               "\tcpfseq\t0x21,c\n"
                               "t2:\tincf\t0x21,f,c\n"
                               "\tmovlw\t2\n"
                               "\tgoto\tback\n"
                               "fn:\tdw\t0FFFFh\n"
                               "\treturn\n"
                               "after:\tmovlw\t3\n";
    auto r = as("e", source, {"--errata=1", "-A"});
    ASSERT_EQ(r.status, 0) << r.err;
    const char *NOP = "\tdw\t65535\t; assembler added errata NOP\n";
    EXPECT_EQ(body("e"), std::string("\tglobal\t__cntErrataNOP_e.opt\n"
                                     "__cntErrataNOP_e.opt\tequ\t5\n"
                                     "\tglobal\tafter\n"
                                     "\tprocessor\t18x400\n"
                                     "\tpsect\tatext,global,reloc=2,class=CODE\n"
                                     "\tpsect\ttext,global,reloc=2,class=CODE\n"
                                     "\n\tpsect\tatext\n"
                                     "back:\n") +
                         NOP +
                         "\tnop\t\n"
                         "\n\tpsect\ttext\n"
                         "\tcall\tfn\n"
                         "\tcall\tfn\n"
                         "\tgoto\tt1\n"
                         "\tgoto\tt2\n"
                         // the skip is inverted and branches past the target
                         "\tbtfss\t32,3,c\n"
                         "\tbra\tL1\n"
                         "t1:\n" +
                         NOP +
                         "\tincf\t32,f,c\n"
                         "L1:\n"
                         "\tmovlw\t1\n"
                         // a compare skip has no inverse: two branches
                         "\tcpfseq\t33,c\n"
                         "\tbra\tL3\n"
                         "\tbra\tL2\n"
                         "t2:\n" +
                         NOP +
                         "L3:\n"
                         "\tincf\t33,f,c\n"
                         "L2:\n"
                         "\tmovlw\t2\n"
                         "\tgoto\tback\n"
                         // two calls, one NOP: the hand-written one
                         "fn:\n"
                         "\tdw\t65535\n"
                         "\treturn\t\n"
                         "after:\n"
                         "\tcallstack 0\n" +
                         NOP + "\tmovlw\t3\n");
}

TEST_F(ListingTest, ErrataMaskBits)
{
    const std::string source = "\tpsect\ttext,class=CODE,reloc=2\n\treturn\n\tnop\n";
    for (auto [mask, nops] : {std::pair{"1", 1}, {"16384", 1}, {"16", 0}}) {
        SCOPED_TRACE(mask);
        auto r = as("m", source, {std::string("--errata=") + mask, "-A"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = read_file(dir.file("m.opt"));
        EXPECT_EQ(text.find("assembler added errata NOP") != std::string::npos, nops == 1);
        EXPECT_EQ(text.find("__cntErrataNOP_m.opt\tequ\t1\n") != std::string::npos, nops == 1);
    }
}

}  // namespace
