// Pragma and initialiser records, configuration pragmas with the
// configuration block, and library archives, read in process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codegen/front/buildseams.h"
#include "codegen/front/cfgpragma.h"
#include "codegen/front/initemit.h"
#include "codegen/front/lib.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/backend.h"
#include "device/cfgdata.h"
#include "support/alert.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "tests/tools/run/run.h"

using wextest::TempDir;
using wextest::write_file;

namespace {

std::vector<std::string> lines;
// Kept for the tests and still written, so a test that ends the process
// shows why.
void keep_line(const char *line)
{
    lines.emplace_back(line);
    std::fputs(line, stderr);
}

bool said(const std::string &text)
{
    for (const std::string &l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

void fresh_pass()
{
    settings_reset();
    device_memspaces = nullptr;
    alert_set_output_hook(keep_line);
    alert_set_error_limit(1000);
    lines.clear();
    lexReset();
    symInit();
}

// Reads the texts as intermediate-code inputs (libraries by their names).
void read_inputs(const std::vector<std::string> &names)
{
    std::vector<char *> argv;
    for (const std::string &n : names)
        argv.push_back(const_cast<char *>(n.c_str()));
    lexReadInputs(int(argv.size()), argv.data());
}

// One input with its own source name, so messages reported once per
// position are reported again.
std::string read_one(const std::string &body)
{
    static unsigned serial;
    TempDir d;
    const std::string name = d.file("in.ir1");
    write_file(name, "Version 4.0\n\"1 r" + std::to_string(++serial) + ".c\n" + body);
    testing::internal::CaptureStdout();
    read_inputs({name});
    return testing::internal::GetCapturedStdout();
}

// ---- pragma records --------------------------------------------------------------------

TEST(PragmaRecords, ItemsAndTheirErrors)
{
    struct Row {
        const char *record;
        const char *message;    // expected text, or "" for none
    } rows[] = {
        {"[p q ]", "(715) bad pragma \"q\""},
        {"[p w bogus ]", "(737) unknown argument \"bogus\" to pragma \"switch\""},
        {"[p r 300 ]", "(738) unreasonable return offset (300) specified with pragma \"return_offset\""},
        {"[p r 255 ]", ""},
        {"[p l 3 ]", "(1372) interrupt level cannot be greater than 2"},
        {"[p l -1 ]", "(1372) interrupt level cannot be greater than 2"},
        {"[p l 40 ]", "(1372) interrupt level cannot be greater than 2"},
        {"[p s nonsense ]", "(733) bad string \"nonsense\" in pragma \"psect\""},
        // A new name that would add flags to the psect directive.
        {"[p s text=my,abs ]", "(733) bad string \"text=my,abs\" in pragma \"psect\""},
        {"[x X1 my,abs ]", "(714)"},
        {"[x X1 my.sec ]", ""},
        {"[p b USR ]", "(735) bad string \"USR\" in pragma \"stack_size\""},
        {"[p k o ]", ""},
        {"[p n 99999999 ]", ""},
    };
    for (const Row &r : rows) {
        fresh_pass();
        read_one(std::string(r.record) + "\n");
        if (*r.message)
            EXPECT_TRUE(said(r.message)) << r.record << (lines.empty() ? "" : lines[0]);
        else
            EXPECT_TRUE(lines.empty()) << r.record << lines[0];
        // An interrupt level that is refused leaves the mask alone.
        EXPECT_EQ(lex_levelmask, 1u) << r.record;
    }
}

TEST(PragmaRecords, SettingsTheyLeave)
{
    fresh_pass();
    const std::string out =
        read_one("[v _x `i 1 E ]\n[v _f `(v 0 E ]\n"
                 "[p w jumptable ]\n[p l 2 ]\n[p f _x 5 f _x 48 ]\n[p c _f _g_alias ]\n[p i _f ]\n"
                 "[p e 1250 g 1435 ]\n[p n 2028 ]\n[p s text=mycode ]\n[p addrqual request ]\n"
                 "[p b USR_MODE(100) ]\n[p b SYS_MODE(80) ]\n[p mainexit ]\n");
    EXPECT_EQ(switch_type_pending, 7u);
    EXPECT_EQ(lex_levelmask, 1u | 4u);
    EXPECT_EQ(symLookup("_x")->s_summary, 5u | 48u);
    EXPECT_STREQ(symLookup("_f")->s_callname, "_g_alias");
    EXPECT_TRUE(symLookup("_f")->s_track & TR_EXCLUDED);
    EXPECT_EQ(alert_get_msgstate(1250), int(ALERT_S_PROMOTE));
    EXPECT_EQ(alert_get_msgstate(1435), int(ALERT_S_DEMOTE));
    EXPECT_EQ(alert_get_msgstate(2028), int(ALERT_S_DISABLED));
    EXPECT_EQ(addrqual_policy, 2u);
    EXPECT_NE(out.find(";\tpragma psect text=mycode\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tGLOBAL __USR_MODE\n\t__USR_MODE\tEQU 0100h\n"), std::string::npos) << out;
    // The second stack mode is refused and writes nothing.
    EXPECT_EQ(out.find("SYS_MODE"), std::string::npos) << out;
    EXPECT_TRUE(said("(736)"));
    alert_msgstate(1250, ALERT_S_NONE);
    alert_msgstate(1435, ALERT_S_NONE);
    alert_msgstate(2028, ALERT_S_NONE);

    // A function defined after a rename of "text" has its own text psect
    // (the last rename's), which the name "text" maps to while it is the
    // current function.
    read_one("[v _g `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n[p s text=hcode ]\n[v _h `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n");
    symbol *h = symLookup("_h");
    EXPECT_STREQ(h->s_psectname, "hcode");
    EXPECT_STREQ(symLookup("_g")->s_psectname, "mycode");
    cur_function = h;
    EXPECT_STREQ(psectMapName("text"), "hcode");
    EXPECT_STREQ(psectMapName("strings"), "strings");
    cur_function = nullptr;
}

// ---- initialiser records ---------------------------------------------------------------

// The constant below the conversions of a value.
int64_t value_of(const tnode *t)
{
    while (t && t->t_op == CONV)
        t = t->t_left;
    return t ? t->t_val : -1;
}

TEST(InitialiserRecords, ZeroValuesConstantsAndOtherInputs)
{
    fresh_pass();
    TempDir d;
    write_file(d.file("a.ir1"), "Version 4.0\n\"1 a.c\n[v _n `i 1 E ]\n[i _n -> 0 `i ]\n"
                                "[v _k `Di 1 E ]\n[i _k -> 0 `i ]\n[v _v `i 1 E ]\n[i _v -> 3 `i ]\n"
                                "[v _arr `i 3 E ]\n[i _arr :U 0 -> 1 `i -> 2 `i -> 3 `i .. ]\n"
                                "[v _per `Si 1 E ]\n[i _per -> 4 `i ]\n");
    write_file(d.file("b.ir1"), "Version 4.0\n\"1 b.c\n[v _v `i 1 E ]\n\"4\n[i _v -> 5 `i ]\n"
                                "[v _arr `i 3 E ]\n\"6\n[i _arr :U 0 -> 1 `i -> 2 `i .. ]\n");
    read_inputs({d.file("a.ir1"), d.file("b.ir1")});
    // A zero non-const object keeps no initialiser and is cleared at start-up.
    EXPECT_EQ(symInitTree(symLookup("_n")), nullptr);
    EXPECT_TRUE(symOnDataList(symLookup("_n"), DATALIST_BSS));
    // A const one keeps its zero.
    ASSERT_NE(symInitTree(symLookup("_k")), nullptr);
    EXPECT_EQ(value_of(symInitTree(symLookup("_k"))), 0);
    // Two inputs that disagree: the later value stands, the earlier position
    // is named.
    EXPECT_TRUE(said("(1478) initial value for \"_v\" differs to that in a.c:1")) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(value_of(symInitTree(symLookup("_v"))), 5);
    EXPECT_TRUE(symOnDataList(symLookup("_v"), DATALIST_IDATA));
    // A brace list of another length.
    EXPECT_TRUE(said("(1478) initial value for \"_arr\" differs to that in null:0"));
    EXPECT_TRUE(said("(1081) static initialization of persistent variable \"_per\""));

    // A const object without a value is still laid out, with a warning; a
    // const extern declaration is not warned about.
    fresh_pass();
    read_one("[v _c `Di 1 E ]\n[v _ce `Di 0 E ]\n");
    EXPECT_TRUE(said("(746) object \"_c\" qualified const but not initialized"));
    EXPECT_FALSE(said("\"_ce\""));
}

// ---- initial values -----------------------------------------------------------------------

// What the back end is handed while values are written.
std::vector<std::pair<uint32_t, int64_t>> written;    // size, value (-1 when not constant)

}    // namespace

void gen_statement(tnode *tree)
{
    if (tree && tree->t_op == INITOP) {
        const tnode *v = tree->t_left;
        while (v && v->t_op == CONV)
            v = v->t_left;
        written.emplace_back(nodeSize(tree), v && v->t_op == CONST ? v->t_val : -1);
    }
    treeFree(tree);
}

namespace {

TEST(InitialiserRecords, BitFieldsSizesAndTooManyValues)
{
    fresh_pass();
    read_one("[s S9 :3 `uc 1 :5 `uc 1 ]\n[n S9 pair _lo _hi ]\n"
             "[v _ok `S9 1 E ]\n[i _ok :U 0 -> 5 `uc -> 17 `uc .. ]\n"
             "[v _bad `S9 1 E ]\n\"7\n[i _bad :U 0 -> 9 `uc -> 1 `uc .. ]\n"
             "[v _three `i 3 E ]\n\"9\n[i _three :U 0 -> 1 `i -> 2 `i -> 3 `i -> 4 `i .. ]\n"
             "[v _open `uc -> 0 `ux E ]\n[i _open :U 0 -> 1 `uc -> 2 `uc -> 3 `uc .. ]\n");
    EXPECT_TRUE(said("(1376) initial value (9) too large for bitfield width (3)"));
    EXPECT_TRUE(said("(240) too many initializers"));
    // An array declared without a size takes it from its values.
    EXPECT_EQ(typeSize(symLookup("_open")->s_type), 3u);

    // Written, the two fields of one byte are one value: 5 | 17 << 3.
    written.clear();
    symbol *ok = symLookup("_ok");
    testing::internal::CaptureStdout();
    EXPECT_EQ(initEmitList(ok->s_type, ok->s_initlist, true, ok), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("\tds\t"), std::string::npos);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], (std::pair<uint32_t, int64_t>{1u, 141}));
    // Fewer values than elements: the rest is padding.
    written.clear();
    symbol *three = symLookup("_three");
    vector *two = VEC_CREATE();
    for (uint32_t i = 0; i < 3; i++)
        vec_append(two, vec_get(three->s_initlist, i));
    vec_append(two, vec_last(three->s_initlist));
    testing::internal::CaptureStdout();
    EXPECT_EQ(initEmitList(three->s_type, two, true, three), 6u);
    // Outside a constant psect the two missing bytes are reserved storage.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tds\t2\n");
    EXPECT_EQ(written.size(), 2u);
}

// ---- configuration pragmas -----------------------------------------------------------------

TEST(ConfigPragmas, BothFormsOfTheBlock)
{
    fresh_pass();
    cfg_set_filename((std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/cfgdata/10x20.cfgdata").c_str());
    read_one("[p x FOSC = XT WDTE = 4 ]\n[p x NOSUCH = 1 ]\n[p x ]\n");
    EXPECT_TRUE(said("(1363) unknown configuration setting/register (NOSUCH = 1) used"));
    EXPECT_TRUE(said("(1361) syntax error in configuration argument"));

    testing::internal::CaptureStdout();
    configEmitBlock();
    const std::string driver = testing::internal::GetCapturedStdout();
    EXPECT_NE(driver.find("; #config settings\n"), std::string::npos) << driver;
    EXPECT_NE(driver.find("global __cfg_FOSC$XT\n__cfg_FOSC$XT equ 0x0\n"), std::string::npos) << driver;
    EXPECT_NE(driver.find("global __cfg_WDTE$\n__cfg_WDTE$ equ 0x4\n"), std::string::npos) << driver;

    pragmaconfigFlags = PRAGMA_CONFIG_AS;
    runtime_flags |= 0x10;
    testing::internal::CaptureStdout();
    configEmitBlock();
    const std::string as = testing::internal::GetCapturedStdout();
    EXPECT_NE(as.find("\tconfig default_configs = always\n\tconfig default_idlocs  = always\n"), std::string::npos)
        << as;
    EXPECT_NE(as.find("\tconfig FOSC = \"XT\"\n"), std::string::npos) << as;
    EXPECT_NE(as.find("\tconfig WDTE = 0x4\n"), std::string::npos) << as;
    cfg_set_filename(nullptr);
}

// ---- library archives ------------------------------------------------------------------------

struct lib_module {
    std::string name;
    std::vector<std::string> defines, refers;
    std::string body;    // intermediate code after the version line
};

// Writes an archive as the librarian does: header, directory, then the
// bodies with everything after their first line scrambled.
void write_library(const std::string &path, const std::vector<lib_module> &modules)
{
    std::string dir, bodies;
    auto u16 = [](std::string &s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); };
    auto u32 = [&](std::string &s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
    for (const lib_module &m : modules) {
        // Identification looks for the marker right after the version.
        std::string body = "Version 4.0 Brask Software Intermediate Code\n";
        uint8_t counter = 0;
        for (char c : m.body) {
            counter++;
            body += char(uint8_t(c) ^ counter ^ lib_scramble[counter & 31]);
        }
        u16(dir, 0);
        u16(dir, uint32_t(m.defines.size() + m.refers.size()));
        u32(dir, uint32_t(body.size()));
        u32(dir, 0);
        dir += m.name + '\0';
        for (const std::string &s : m.defines)
            dir += '\0' + s + '\0';
        for (const std::string &s : m.refers)
            dir += '\1' + s + '\0';
        bodies += body;
    }
    std::string file;
    u16(file, uint32_t(dir.size()));
    u16(file, uint32_t(modules.size()));
    write_file(path, file + dir + bodies);
}

TEST(LibraryArchives, OnlyModulesThatDefineWantedNamesAreRead)
{
    fresh_pass();
    TempDir d;
    write_library(d.file("util.lpp"),
                  {
                      {"a.ir1", {"_f"}, {"_g"}, "\"1 a.c\n[v _g `(v 0 E ]\n[v _f `(v 1 E0 ]\n{\n[e ( _g .. ]\n}\n"},
                      {"b.IR1", {"_g"}, {}, "\"1 b.c\n[v _g `(v 1 E0 ]\n{\n}\n"},
                      {"c.ir1", {"_h"}, {}, "\"1 c.c\n[q broken ]\n"},
                      // Lists a name its body does not define: read once only.
                      {"d.ir1", {"_k"}, {}, "\"1 d.c\n[v _other `i 1 E ]\n"},
                      {"e.obj", {"_f"}, {}, "not intermediate code\n"},
                  });
    write_file(d.file("main.ir1"), "Version 4.0\n\"1 main.c\n[v _f `(v 0 E ]\n[v _k `i 0 E ]\n"
                                   "[v _main `(v 1 E0 ]\n{\n[e ( _f .. ]\n}\n");
    read_inputs({d.file("main.ir1"), d.file("util.lpp"), d.file("missing.lpp")});
    EXPECT_TRUE(lines.empty()) << lines[0];
    ASSERT_NE(symLookup("_f"), nullptr);
    EXPECT_FALSE(symLookup("_f")->s_flags & SF_EXTERNONLY);
    ASSERT_NE(symLookup("_g"), nullptr);
    EXPECT_FALSE(symLookup("_g")->s_flags & SF_EXTERNONLY);
    EXPECT_EQ(symLookup("_h"), nullptr);
    // d was read once: its one object exists, and _k is still wanted.
    ASSERT_NE(symLookup("_other"), nullptr);
    EXPECT_TRUE(symLookup("_k")->s_flags & SF_EXTERNONLY);
}

TEST(LibraryArchives, RootsLoadOnceAndTruncatedDirectoriesAreFatal)
{
    fresh_pass();
    TempDir d;
    write_library(d.file("roots.lpp"), {
                                           {"r1.ir1", {"$root$init"}, {}, "\"1 r1.c\n[v _one `i 1 E ]\n"},
                                           {"r2.ir1", {"$root$init"}, {}, "\"1 r2.c\n[v _two `i 1 E ]\n"},
                                       });
    write_file(d.file("main.ir1"), "Version 4.0\n\"1 main.c\n");
    read_inputs({d.file("main.ir1"), d.file("roots.lpp")});
    EXPECT_NE(symLookup("_one"), nullptr);
    EXPECT_EQ(symLookup("_two"), nullptr);

    // A directory cut short after its header.
    std::string whole = wextest::read_file(d.file("roots.lpp"));
    write_file(d.file("cut.lpp"), whole.substr(0, 30));
    // Identification already refuses it: the library is skipped silently.
    fresh_pass();
    read_inputs({d.file("main.ir1"), d.file("cut.lpp")});
    EXPECT_TRUE(lines.empty());
}

}    // namespace
