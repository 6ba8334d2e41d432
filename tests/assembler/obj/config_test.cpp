// CONFIG directives as a user writes them: configuration words and user-ID
// locations become the absolute "config" and "idloc" psects (seen in the
// assembly text, "-A"), with their comment lines and messages.
#include "tests/assembler/obj/asm_run.h"

using wextest::read_file;

namespace {

struct ConfigTest : AsmRunTest {
    const std::string CFGDATA = FIXTURES + "/ids.cfgdata";

    // Assembles the source to assembly text; returns the psect bodies
    // from the first "config"/"idloc" psect line on (empty when none).
    wextest::RunResult as(const std::string &source, std::string *text)
    {
        auto r = AsmRunTest::as("c", source, {"--cfgdata=" + CFGDATA, "-A"});
        std::string all = read_file(dir.file("c.opt"));
        size_t from = all.find("\tpsect\tidloc\n");
        if (from == std::string::npos)
            from = all.find("\tpsect\tconfig\n");
        size_t to = all.find("tosu\tequ");
        std::string body = from == std::string::npos ? "" : all.substr(from, to - from);
        // source positions are the assembly writer's business, not ours
        text->clear();
        for (size_t at = 0; at < body.size();) {
            size_t end = body.find('\n', at);
            end = end == std::string::npos ? body.size() : end + 1;
            std::string line = body.substr(at, end - at);
            if (line.rfind("\tfile\t", 0) != 0 && line.rfind("\tline\t", 0) != 0)
                *text += line;
            at = end;
        }
        return r;
    }
};

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(ConfigTest, SettingsWordsAndUserIdLocations)
{
    std::string text;
    auto r = as(" config CLKOUTEN = ON, FCMEN=ON\n config IDLOC0 = 5, IDLOC4 = 0x1234\n nop\n", &text);
    EXPECT_EQ(r.status, 0) << r.err;
    // the odd-address word takes its even neighbour along; configuration
    // memory is in use and default_configs is auto, so every other word
    // gets its defaults too. Unused user-ID locations stay out.
    EXPECT_EQ(text,
              "\tpsect\tidloc\n"
              "\n;Config register IDLOC0 @ 0x200000\n"
              ";\tusing specified literal value\n"
              "\torg\t2097152\n"
              "\tdb\t5\n"
              "\n;Config register IDLOC4 @ 0x200004\n"
              ";\tusing specified literal value\n"
              "\torg\t2097156\n"
              "\tdw\t4660\n"
              "\n\tpsect\tconfig\n"
              "\n;Config register CONFIG1L @ 0x300000\n"
              ";\tunspecified, using default values\n"
              ";\tFEXTOSC\n"
              ";\tFEXTOSC = 0x7, unprogrammed default\n"
              ";\tRSTOSC\n"
              ";\tRSTOSC = 0x7, unprogrammed default\n"
              "\torg\t3145728\n"
              "\tdb\t255\n"
              "\n;Config register CONFIG1H @ 0x300001\n"
              ";\tCLKOUTEN\n"
              ";\tCLKOUTEN = ON, Clock output on its pin\n"
              ";\tFCMEN\n"
              ";\tFCMEN = ON, Enabled\n"
              "\torg\t3145729\n"
              "\tdb\t254\n"
              "\n;Config register CONFIG2H @ 0x300003\n"
              ";\tunspecified, using default values\n"
              ";\tBORV\n"
              ";\tBORV = 0x3, unprogrammed default\n"
              "\torg\t3145731\n"
              "\tdb\t255\n"
              "\n;Config register CONFIG3L @ 0x300004\n"
              ";\tunspecified, using default values\n"
              "\torg\t3145732\n"
              "\tdb\t255\n");
    EXPECT_NE(text.find("\tpsect\tidloc"), std::string::npos);
    std::string all = read_file(dir.file("c.opt"));
    EXPECT_NE(all.find("psect\tidloc,global,abs,ovrld,class=IDLOC,space=5,delta=1,noexec"), std::string::npos);
    EXPECT_NE(all.find("psect\tconfig,global,abs,ovrld,class=CONFIG,space=4,delta=1,noexec"), std::string::npos);
    EXPECT_NE(r.err.find("(1311) missing configuration setting for config word 0x300000; using default (warning)"),
              std::string::npos)
        << r.err;
}

TEST_F(ConfigTest, DefaultsSkippingAndPadding)
{
    struct Case {
        const char *source;
        const char *present;      // a part of the psect text
        size_t orgs;              // words emitted
    } cases[] = {
        // no CONFIG at all: nothing is in use, nothing is emitted
        {" nop\n", "", 0},
        // every configuration word with its default (user-ID memory stays off)
        {" config default_configs = always\n", ";Config register CONFIG3L @ 0x300004\n;\tunspecified, using default values\n", 4},
        // defaults off: the unit's other word is described but skipped
        {" config default_configs=off, CLKOUTEN=OFF\n", ";Config register CONFIG1L @ 0x300000\n;\tunspecified, skipping\n", 1},
        // a unit address without a word is padded when asked
        {" config pad_punits = ON, default_configs = OFF, BORV = VBOR_190\n",
         "; Padding undefined space\n\torg\t3145730\n\tdb\t255\n", 2},
        // user-ID memory with defaults: every user-ID unit
        {" config default_idlocs = always\n", ";Config register IDLOC2 @ 0x200002\n;\tunspecified, using default values\n", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        std::string text;
        auto r = as(c.source, &text);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(text.find(c.present), std::string::npos) << text;
        EXPECT_EQ(count(text, "\torg\t"), c.orgs) << text;
    }
}

TEST_F(ConfigTest, MessagesForBadItems)
{
    std::string text;
    auto r = as(" config default_configs = maybe\n config FOO = BAR, FEXTOSC = NOPE, BAZ = 0x12, CONFIG1L = HS\n",
                &text);
    EXPECT_EQ(r.status, 1);
    for (const char *m : {"(1361) syntax error in configuration argument (error)",
                          "(1363) unknown configuration setting/register (FOO = BAR) used (error)",
                          "(1363) unknown configuration setting/register (FEXTOSC = NOPE) used (error)",
                          "(1363) unknown configuration setting/register (BAZ = 0x12) used (error)",
                          "(1363) unknown configuration setting/register (CONFIG1L = HS) used (error)"})
        EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
}

TEST_F(ConfigTest, EachItemIsReportedAtItsOwnLine)
{
    std::string text;
    auto r = as(" config default_configs = maybe\n nop\n nop\n config pad_punits = perhaps, FOO = BAR\n nop\n", &text);
    EXPECT_EQ(r.status, 1);
    for (const char *m : {"c.as: 1: (1361) syntax error in configuration argument (error)",
                          "c.as: 4: (1361) syntax error in configuration argument (error)",
                          "c.as: 4: (1363) unknown configuration setting/register (FOO = BAR) used (error)"})
        EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
}

TEST_F(ConfigTest, WithoutConfigurationDataNothingIsBuilt)
{
    auto r = AsmRunTest::as("c", " config FEXTOSC = HS\n nop\n", {"--cfgdata=disabled", "-A"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(1363) unknown configuration setting/register (FEXTOSC = HS) used"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("c.opt")).find("psect\tconfig"), std::string::npos);
}

}  // namespace
