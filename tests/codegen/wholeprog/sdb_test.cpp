// The symbolic-debug writer in process: line records, type strings and
// structure descriptions written to a real file and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/alert.h"
#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::TempDir;
using wextest::write_file;

namespace {

// Takes each alert text and drops it, so messages raised in process do not clutter the test
// output.
void quiet(const char *) {}

// The writer, reader and symbol table keep their state in globals shared by the tests of one
// process, so each in-process test starts here.
void fresh_pass()
{
    // A failed ASSERT returns before written() runs, which can leave an earlier test's debug file
    // open.
    sdbClose();
    settings_reset();
    device_memspaces = nullptr;
    alert_set_output_hook(quiet);
    lexReset();
    symInit();
    cur_function = nullptr;
}

void read_ir(const TempDir &d, const std::string &body)
{
    std::string name = d.file("in.ir1");
    write_file(name, "Version 4.0\n\"1 t.c\n" + body);
    // The array holds inputs only, with no program name in front; the entries are mutable, hence
    // the non-const string above.
    char *argv[] = {name.data()};
    lexReadInputs(1, argv);
}

symbol *var(const char *name, ctype *t)
{
    symbol *s = symNew();
    s->s_basename = s->s_lexname = name;
    s->s_type = t;
    return s;
}

// What the writer wrote since the file was opened.
std::string written(const TempDir &d)
{
    // Closing comes before reading so that the whole output is on disk; a test therefore calls
    // this once, after its last write.
    sdbClose();
    return read_file(d.file("out.sdb"));
}

TEST(DebugFile, LineRecordsNameAFileOnceAndSkipRepeatedLines)
{
    fresh_pass();
    TempDir d;
    write_file(d.file("here.c"), "");
    sdbOpen(d.file("out.sdb").c_str());
    ASSERT_TRUE(sdbIsOpen());
    sdbLine("gone/away.c", 3);      // no such file: the name as given
    sdbLine("gone/away.c", 3);      // same line: nothing
    sdbLine("gone/away.c", 4);      // same file: the number only
    sdbLine("gone/away.c", 40000);  // beyond 16 bits: never equal to the last
    sdbLine("gone/away.c", 40000);
    sdbLine(d.file("here.c").c_str(), 7);
    cur_line = 8;
    sdbLineSync();    // one past the last line written steps back to it
    EXPECT_EQ(cur_line, 7u);
    // Two past the last written line, 7, is outside the one-step rule, so the value must stay 9.
    cur_line = 9;
    sdbLineSync();
    EXPECT_EQ(cur_line, 9u);
    // Six sdbLine calls give five records: the repeated 3 is dropped, both 40000s stay, and the
    // name returns only when the file changes. Neither sync adds a record.
    EXPECT_EQ(written(d), "\"3 gone/away.c\n\"4\n\"40000\n\"40000\n\"7 " + d.file("here.c") + "\n");
}

TEST(DebugFile, TypeStrings)
{
    fresh_pass();
    TempDir d;
    sdbOpen(d.file("out.sdb").c_str());
    // The class number follows each star in a pointer's string; asking for it here keeps the
    // expectation free of a fixed number.
    const std::string cls = std::to_string(pointPtrId(nullptr));
    ctype *arr = typeDerive(type_char, T_ARRAY);
    typeSetDim(arr, 3);
    ctype *ftn = typeDerive(type_int, T_FTN);
    // _r and _f share one function type, so the R expected for _r can come only from its symbol's
    // tracking flag. _q carries the mark on both type and symbol, and must still print a single R.
    symbol *reent = var("_r", ftn);
    reent->s_track |= TR_REENTRANT;
    symbol *qreent = var("_q", typeQualify(ftn, QUAL_REENTRANT));
    qreent->s_track |= TR_REENTRANT;
    struct Row {
        symbol *sym;
        std::string want;
    } rows[] = {
        {var("_pp", typeDerive(typeDerive(type_int, T_PTR), T_PTR)), "`*." + cls + "*." + cls + "i "},
        {var("_a", arr), "`[3]c "},
        // Both const rows of the qualifier table match, around volatile.
        {var("_cv", typeQualify(type_int, QUAL_CONST | QUAL_VOLATILE)), "`DVCi "},
        {reent, "`R(i "},
        {qreent, "`R(i "},
        {var("_f", ftn), "`(i "},
    };
    std::string want;
    for (const Row &r : rows) {
        sdbType(r.sym);
        sdbPrintf("\n");
        want += r.want + "\n";
    }
    EXPECT_EQ(written(d), want);
}

TEST(DebugFile, StructuresAreDescribedOncePerFunction)
{
    fresh_pass();
    TempDir d;
    read_ir(d, "\"3\n[s S1 `i 1 `c 1 ]\n[n S1 pt _x _y ]\n[v _s `S1 1 E ]\n");
    ctype *st = symLookup("_s")->s_type;
    // The tag hangs on the unqualified type. Its serial, not the 1 of the input's S1, is the
    // number the writer prints.
    symbol *tag = typeUnqual(st)->t_tag;
    ASSERT_NE(tag, nullptr);
    sdbOpen(d.file("out.sdb").c_str());
    symbol *f = var("_f", typeDerive(type_void, T_FTN));
    symbol *g = var("_g", typeDerive(type_void, T_FTN));
    symbol *v = var("_v", st);
    v->s_level = 2;
    cur_file = "t.c";
    cur_line = 10;
    cur_function = f;
    sdbStruct(st, v);
    sdbStruct(st, v);    // same function, same level: the line record only
    cur_function = g;
    cur_line = 20;
    sdbStruct(st, v);    // another function: described again
    cur_function = nullptr;
    const std::string text = written(d);
    // The int takes 2 bytes at offset 0 and the char 1 byte at offset 2, which makes the size 3.
    const std::string body = "[s S" + std::to_string(tag->s_serial) +
                             " pt 3 `i 1 _x 2 0 \n`c 1 _y 1 2 \n]\n";
    EXPECT_EQ(text, body + "\"10 t.c\n" + body + "\"20\n") << text;
}

TEST(DebugFile, HeaderComesFirstAndAnUnwritableFileIsAnError)
{
    const std::string cgzim = std::string(WEX_STAGE_BIN) + "/cgzim";
    TempDir d;
    write_file(d.file("p.ir1"), "Version 4.0\n\"1 p.c\n[c E1 0 7 .. ]\n[n E1 col _red _blue ]\n"
                                "[v _main `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n");
    auto r = wextest::run({cgzim, "-PZIM16x100", "-D" + d.file("out.sdb"), "-A" + d.file("out.as"),
                           d.file("p.ir1")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(d.file("out.sdb"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the frame pointer's value is left open.
    EXPECT_EQ(text.rfind("[d version 1.1 ]\n[d chip 16x100 ]\n[d frameptr ", 0), 0u) << text;
    // Names and values pair up by position: _red with 0, _blue with 7.
    EXPECT_NE(text.find("[e E1 col `uc\n_red 0\n_blue 7\n]\n"), std::string::npos) << text;

    // The parent directory does not exist, so the file cannot be created, and the run must end
    // with status 1.
    r = wextest::run({cgzim, "-PZIM16x100", "-D" + d.file("no/such/dir.sdb"), "-A" + d.file("out.as"),
                      d.file("p.ir1")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(461) can't create symbol (SDB) file \"" + d.file("no/such/dir.sdb") + "\""),
              std::string::npos)
        << r.err;
}

}    // namespace
