// Configuration-word data: reading the data file, programming words and
// settings from configuration pragmas with their conflicts, and the installed
// data files of the ten devices.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/device/devdata/capture.h"
#include "device/cfgdata.h"
#include "device/chipinfo.h"
#include "tests/tools/run/run.h"
#include "support/vector.h"

using devdata2::captured;
using devdata2::captured_numbers;
using devdata2::captured_text;

namespace {

// CONFIG1 has settings; RAW has none; PLAIN has no names at all.
const char *const FIXTURE =
    "# test words\n"
    "CWORD:2007:3F:3F:CONFIG1,CFG1\n"
    "  CSETTING:30:FOSC,OSC:Oscillator : selection  \n"
    "CVALUE:0:LP:Low power\n"
    "CVALUE:10:XT:Crystal\n"
    "CVALUE:20:HS:High speed\n"
    "CVALUE:30:RC:RC\n"
    "CSETTING:3:WDT:Watchdog\n"
    "CVALUE:0:OFF:Off\n"
    "CVALUE:3:ON:On\n"
    "CSETTING:4:CP:Code protection\n"
    "CVALUE:0:ON:Protected\n"
    "CVALUE:4:OFF:Not protected\n"
    "\n"
    "CWORD:2008:FF:FF: RAW \n"
    "CWORD:2009:F:F\n"
    "CMSG:FOSC=HS,WDT=OFF:757\n";

std::vector<std::string> pair_log;

void log_pair(const char *name, const char *value)
{
    pair_log.push_back(std::string(name) + "=" + value);
}

// One pair of a configuration pragma: a word takes a number as a whole, a
// setting takes a value name or a number.
void apply_pair(const char *what, const char *with)
{
    cfg_word *w = cfg_find_register_by_name(what);
    unsigned long n;
    if (w && cfg_parse_literal(with, &n))
        cfg_program_register(w, n);
    else
        cfg_program_by_names(what, with);
}

void pragma(const std::vector<const char *> &tokens, cfg_pair_fn fn = apply_pair)
{
    static unsigned line = 0;
    line++;   // one source line per pragma, so once-per-position messages show again
    alert_set_position("t.c", &line, nullptr, nullptr);
    vector *v = VEC_CREATE();
    for (const char *t : tokens)
        vec_append(v, const_cast<char *>(t));
    cfg_parse_pragma(v, fn);
    vec_destroy(v);
}

class CfgData : public testing::Test {
protected:
    void SetUp() override
    {
        devdata2::capture_messages();
        path = dir.file("test.cfgdata");
        wextest::write_file(path, FIXTURE);
        cfg_set_filename(path.c_str());
        cfg_set_ignore_cmsgs(1);
    }
    void TearDown() override
    {
        cfg_set_filename(nullptr);
        alert_set_position(nullptr, nullptr, nullptr, nullptr);
    }
    uint32_t word_value(uint32_t address) { return cfg_find_register_by_address(address)->value; }
    wextest::TempDir dir;
    std::string path;
};

TEST_F(CfgData, ReadsWordsSettingsAndValues)
{
    ASSERT_EQ(cfg_num_registers(), 3u);
    EXPECT_TRUE(captured().empty()) << captured_text();
    cfg_word *w = cfg_find_register_by_name("CFG1");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w, cfg_find_register_by_address(0x2007));
    EXPECT_EQ(w->state, CFG_WORD_UNPROG);
    EXPECT_EQ(w->value, 0x3Fu);
    EXPECT_STREQ(cfg_get_register_name(w), "CFG1");   // the name last used
    EXPECT_EQ(cfg_num_settings(w), 3u);
    cfg_setting *s = cfg_find_setting("OSC");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->description, "Oscillator : selection");
    EXPECT_STREQ(cfg_get_setting_name(s), "FOSC");
    EXPECT_EQ(cfg_num_values(s), 4u);
    EXPECT_EQ(cfg_find_value_by_literal(s, 2), cfg_find_value(s, "HS"));
    EXPECT_EQ(cfg_get_setting_literal(s), 3u);
    EXPECT_EQ(cfg_find_register_by_name("RAW")->address, 0x2008u);   // names are trimmed
    // Lookup by address needs no names.
    cfg_word *plain = cfg_find_register_by_address(0x2009);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->names, nullptr);
    EXPECT_STREQ(cfg_get_register_name(plain), "0x2009");
    EXPECT_EQ(cfg_find_setting("NOPE"), nullptr);
}

struct PragmaCase {
    const char *what;
    std::vector<std::vector<const char *>> pragmas;
    std::map<uint32_t, uint32_t> values;   // address -> expected value
    std::vector<unsigned> messages;
    const char *text;                      // a part of the messages, or null
};

TEST_F(CfgData, PragmasProgramWordsAndReportConflicts)
{
    const PragmaCase cases[] = {
        {"named value", {{"FOSC", "=", "HS"}}, {{0x2007, 0x2F}}, {}, nullptr},
        {"same value by name and by number", {{"FOSC=HS"}, {"FOSC", "=2"}}, {{0x2007, 0x2F}}, {}, nullptr},
        {"other name of the setting", {{"OSC=XT", "WDT=OFF"}}, {{0x2007, 0x1C}}, {}, nullptr},
        {"conflicting names", {{"FOSC=HS"}, {"FOSC=XT"}}, {{0x2007, 0x2F}}, {1389},
         "attempt to reprogram configuration setting \"FOSC\" with XT (is HS)"},
        {"literal truncated to a named value", {{"FOSC=5"}}, {{0x2007, 0x1F}}, {1388},
         "of \"FOSC\" with 0x5 will be truncated by 0x3"},
        {"literal on a setting without a value for it", {{"WDT=1"}}, {{0x2007, 0x3D}}, {1386},
         "semantics of the configuration setting \"WDT\" for register \"CONFIG1\""},
        {"literal then a different literal", {{"WDT=1"}, {"WDT=2"}}, {{0x2007, 0x3D}}, {1386, 1389, 1386},
         "setting \"WDT\" with 0x2 (is 0x1)"},
        {"literal then a name", {{"WDT=1"}, {"WDT=ON"}}, {{0x2007, 0x3D}}, {1386, 1389},
         "setting \"WDT\" with ON (is 0x1)"},
        {"whole word truncated", {{"RAW=0x1FF"}}, {{0x2008, 0xFF}}, {1388},
         "of \"RAW\" with 0x1FF will be truncated by 0xFF"},
        {"word without settings reprogrammed", {{"RAW=1"}, {"RAW=1"}, {"RAW=2"}}, {{0x2008, 1}}, {1389},
         "configuration register \"RAW\" with 0x2 (is 0x1)"},
        {"whole word with settings", {{"CONFIG1=0x21"}}, {{0x2007, 0x21}}, {1386},
         "setting \"WDT\" for register \"CONFIG1\""},
        {"whole word conflicting with a setting", {{"FOSC=LP"}, {"CONFIG1=0x1F"}}, {{0x2007, 0x1F}}, {1389},
         "setting \"FOSC\" with XT (is LP)"},
        {"unknown setting", {{"NOPE=1"}}, {{0x2007, 0x3F}}, {1363}, "(NOPE = 1)"},
        {"unknown value", {{"FOSC=ZZ"}}, {{0x2007, 0x3F}}, {1363}, "(FOSC = ZZ)"},
        {"misplaced equals signs", {{"=", "FOSC", "=", "=", "HS"}}, {{0x2007, 0x2F}}, {1361, 1361}, nullptr},
        {"name without value", {{"FOSC"}}, {{0x2007, 0x3F}}, {1361}, nullptr},
    };
    for (const PragmaCase &c : cases) {
        devdata2::capture_messages();
        cfg_set_filename(path.c_str());
        for (const auto &p : c.pragmas)
            pragma(p);
        for (auto [address, value] : c.values)
            EXPECT_EQ(word_value(address), value) << c.what;
        EXPECT_EQ(captured_numbers(), c.messages) << c.what << "\n" << captured_text();
        if (c.text) {
            EXPECT_NE(captured_text().find(c.text), std::string::npos) << c.what << "\n" << captured_text();
        }
    }
}

TEST_F(CfgData, LiteralsAreKeptInPlaceAndMasked)
{
    cfg_setting *fosc = cfg_find_setting("FOSC");
    EXPECT_EQ(cfg_truncate_literal(fosc, 5), 1u);
    EXPECT_EQ(cfg_literal_to_value(fosc, 2), 0x20u);
    EXPECT_EQ(cfg_value_to_literal(fosc, 0x20), 2u);
    // A literal wider than its setting leaves the neighbouring settings alone.
    cfg_setting *cp = cfg_find_setting("CP");
    EXPECT_EQ(cfg_program_setting_literal(cp, 0xFF), 1);
    EXPECT_EQ(word_value(0x2007), 0x3Fu);
    EXPECT_EQ(cp->prog_literal, 0xFFu);
    EXPECT_EQ(cfg_program_setting_value(fosc, "nope"), 0);
    unsigned long n = 0;
    EXPECT_TRUE(cfg_parse_literal("017", &n));
    EXPECT_EQ(n, 15u);
    EXPECT_FALSE(cfg_parse_literal("x1", nullptr));
    EXPECT_FALSE(cfg_parse_literal("99999999999999999999999", nullptr));
}

TEST_F(CfgData, MessagesOfCombinationsAreIssuedOnce)
{
    pragma({"FOSC=HS", "WDT=OFF"});   // ignored while CMSGs are off
    EXPECT_TRUE(captured().empty());
    cfg_set_filename(path.c_str());
    cfg_set_ignore_cmsgs(0);
    cfg_setting *fosc = cfg_find_setting("FOSC");
    cfg_program_setting_literal(fosc, 2);   // matches the named value HS by its bits
    EXPECT_TRUE(captured().empty());
    pragma({"WDT=OFF"});
    pragma({"CP=ON"});
    EXPECT_EQ(captured_numbers(), std::vector<unsigned>{757});
}

TEST_F(CfgData, PragmaTokensSplitAtEqualsSigns)
{
    struct SplitCase {
        std::vector<const char *> tokens;
        std::vector<std::string> pairs;
        std::vector<unsigned> messages;
    };
    const SplitCase cases[] = {
        {{"A", "=B"}, {"A=B"}, {}},
        {{"A=B", "C", "=", "D"}, {"A=B", "C=D"}, {}},
        {{"A=", "=B"}, {"A=B"}, {1361}},
        {{"A"}, {}, {1361}},
        {{"A", "="}, {}, {1361}},
        {{"A", "B", "=", "C"}, {"A=C"}, {1361}},
        {{}, {}, {}},
    };
    for (const SplitCase &c : cases) {
        devdata2::capture_messages();
        pair_log.clear();
        pragma(c.tokens, log_pair);
        EXPECT_EQ(pair_log, c.pairs);
        EXPECT_EQ(captured_numbers(), c.messages) << captured_text();
    }
}

struct BadFile {
    const char *what;
    std::string text;
    unsigned words;
    const char *message;
};

// Malformed records are reported with the file and line and skipped; reading
// goes on.
TEST_F(CfgData, MalformedRecordsAreErrors)
{
    const BadFile cases[] = {
        {"unknown keyword", "CWORD:1:FF:FF:A\nCWORDS:2:FF:FF\nCWORD:3:FF:FF:B\n", 2, "line 2"},
        {"lower-case keyword", "cword:1:FF:FF\n", 0, "line 1"},
        {"no colon", "CWORD\n", 0, "line 1"},
        {"setting before any word", "CSETTING:1:A:a\nCWORD:1:FF:FF\n", 1, "line 1"},
        {"value before any setting", "CWORD:1:FF:FF\nCVALUE:1:A:a\n", 1, "line 2"},
        {"word with two fields", "CWORD:1:FF\n", 0, "line 1"},
        {"setting without a name", "CWORD:1:FF:FF\nCSETTING:1: , :a\n", 1, "line 2"},
        {"value without a name", "CWORD:1:FF:FF\nCSETTING:1:A:a\nCVALUE:1::b\n", 1, "line 3"},
        {"setting with a zero mask", "CWORD:1:FF:FF\nCSETTING:0:A:a\n", 1, "line 2"},
        {"number beyond 32 bits", "CWORD:100000000:FF:FF\n", 0, "line 1"},
        {"message with an odd pair list", "CWORD:1:FF:FF\nCSETTING:1:A:a\nCVALUE:1:B:b\nCMSG:A=B,A:757\n", 1,
         "line 4"},
        {"message without its number", "CWORD:1:FF:FF\nCSETTING:1:A:a\nCVALUE:1:B:b\nCMSG:A=B\n", 1, "line 4"},
        {"message that takes arguments", "CWORD:1:FF:FF\nCSETTING:1:A:a\nCVALUE:1:B:b\nCMSG:A=B:1395\n", 1,
         "line 4"},
        {"message naming an unknown setting", "CMSG:Q=B:757\n", 0, "CMSG record (at "},
        {"message naming an unknown value", "CWORD:1:FF:FF\nCSETTING:1:A:a\nCMSG:A=Z:757\n", 1,
         "references undefined CVALUE (Z)"},
        // An over-long line is one error, never read as a second record.
        {"over-long line", "CWORD:1:FF:FF:" + std::string(1100, 'N') + "CWORD:2:FF:FF:X\nCWORD:3:FF:FF:Y\n", 1,
         "line 1"},
    };
    for (const BadFile &c : cases) {
        devdata2::capture_messages();
        std::string p = dir.file("bad.cfgdata");
        wextest::write_file(p, c.text);
        cfg_set_filename(p.c_str());
        EXPECT_EQ(cfg_num_registers(), c.words) << c.what;
        EXPECT_EQ(captured().size(), 1u) << c.what << "\n" << captured_text();
        EXPECT_NE(captured_text().find(c.message), std::string::npos) << c.what << "\n" << captured_text();
        EXPECT_TRUE(alert_has_errors()) << c.what;
    }
}

const std::string PROBE = std::string(WEX_TEST_BIN_DIR) + "/wex-probe-cg";

TEST(CfgDataProcess, MissingFileIsFatalAndDisabledDataOpensNothing)
{
    wextest::RunResult r = wextest::run({PROBE, "cfg", "/nonexistent/x.cfgdata", "FOSC=HS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(141) can't open configuration registers data file \"/nonexistent/x.cfgdata\""),
              std::string::npos)
        << r.err;
    r = wextest::run({PROBE, "cfg", "disabled", "FOSC=HS"});
    EXPECT_EQ(r.status, 1);   // the setting is unknown without data
    EXPECT_NE(r.out.find("words 0\n"), std::string::npos);
    EXPECT_NE(r.err.find("(1363)"), std::string::npos) << r.err;
}

// The installed files: every device's words lie in its configuration memory,
// settings lie within their words, values within their settings, and the
// setting that enables a vector table exists where the device names one.
TEST(InstalledCfgData, EveryDeviceHasConsistentWords)
{
    const char *devices[] = {"10x20", "12x50", "12x60", "16x100", "16x200", "16x300",
                             "18x400", "18x500", "18x800", "18x900"};
    const std::string dat = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/";
    for (const char *dev : devices) {
        SCOPED_TRACE(dev);
        devdata2::capture_messages();
        chip_class_reset();
        bool high = dev[1] == '8';
        chipinfo *ci = chipinfo_open((dat + (high ? "zimc-18.ini" : "zimc.ini")).c_str(), dev);
        ASSERT_NE(ci, nullptr);
        const memrange &cfg = high ? ci->c_chip.zim1x.cfgmem : ci->c_chip.zim1x.config;
        cfg_set_filename((dat + "cfgdata/" + dev + ".cfgdata").c_str());
        ASSERT_GT(cfg_num_registers(), 0u);
        EXPECT_TRUE(captured().empty()) << captured_text();
        std::set<std::string> setting_names;
        cfg_rewind();
        while (cfg_word *w = cfg_next_register()) {
            EXPECT_GE(w->address, cfg.lo);
            EXPECT_LE(w->address, cfg.hi);
            EXPECT_NE(w->names, nullptr);
            for (uint32_t i = 0; i < cfg_num_settings(w); i++) {
                cfg_setting *s = static_cast<cfg_setting *>(vec_get(cfg_get_settings(w), i));
                EXPECT_EQ(s->mask & ~w->mask, 0u) << cfg_get_setting_name(s);
                EXPECT_TRUE(setting_names.insert(cfg_get_setting_name(s)).second) << cfg_get_setting_name(s);
                EXPECT_GE(cfg_num_values(s), 2u) << cfg_get_setting_name(s);
                for (uint32_t k = 0; k < cfg_num_values(s); k++) {
                    cfg_value *v = static_cast<cfg_value *>(vec_get(s->values, k));
                    EXPECT_EQ(v->value & ~s->mask, 0u) << cfg_get_setting_name(s);
                }
            }
        }
        if (ci->c_chip.zim1x.ivtenable) {
            cfg_setting *en = cfg_find_setting(ci->c_chip.zim1x.ivtenable->name);
            ASSERT_NE(en, nullptr);
            EXPECT_TRUE(cfg_program_by_names(cfg_get_setting_name(en), "ON"));
            EXPECT_EQ(cfg_get_setting_literal(en), ci->c_chip.zim1x.ivtenable->number);
        }
        cfg_set_filename(nullptr);
        chipinfo_free(ci);
    }
}

}  // namespace
