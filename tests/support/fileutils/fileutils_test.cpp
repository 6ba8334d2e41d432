/*
 * Checks how files are classified by name and content, and how the readers for records, strings
 * and libraries and the file copy treat limits and bad input. Small builders produce the bytes of
 * records, ELF headers and libraries, and the fixture writes them into a temporary directory under
 * names chosen for their extension. Case tables then call the library in process. The last test
 * instead runs a probe program and reads its output and trace file. A name is part of the input:
 * the same bytes can give another kind under another extension.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/fileutils.h"
#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::TempDir;
using wextest::write_file;

namespace {

using bytes = std::string;

// One object record: 16-bit little-endian length, type, data.
bytes rec(unsigned type, size_t len, char fill = 'r')
{
    // The length counts the data alone, not the three header bytes, and goes low byte first: 513
    // is written as 01 02.
    bytes b;
    b += (char)(len & 0xFF);
    b += (char)(len >> 8);
    b += (char)type;
    return b + bytes(len, fill);
}

// The data lengths 10, 40 and 4 plus three headers make 63 bytes. The closing type 6 record
// matters: "noend.obj" below lacks it and is not taken for an object.
const bytes OBJ = rec(7, 10) + rec(1, 40) + rec(6, 4);   // IDENT, TEXT, END
const bytes IR = "Version 4.0\nBrask Software Intermediate Code\n[v _x `i ]\n";

// A 52-byte ELF header of the given class and machine.
bytes elf(unsigned machine, char cls = 1)
{
    bytes h(52, '\0');
    // Bytes 0 to 3 are the ELF magic, byte 4 the class (1 for 32-bit, 2 for 64-bit) and byte 5 set
    // to 1 means little-endian data.
    h[0] = 0x7F, h[1] = 'E', h[2] = 'L', h[3] = 'F', h[4] = cls, h[5] = 1;
    // The machine number sits at offset 18, low byte first, to agree with the byte order declared
    // above; 204 becomes CC 00.
    h[18] = (char)(machine & 0xFF), h[19] = (char)(machine >> 8);
    return h;
}

// One library member as the tests describe it; library() turns the name and symbols into a
// directory entry and appends the body behind the directory.
struct module {
    std::string name;
    std::vector<std::string> symbols;
    bytes body;
};

// The braces select the list constructor, which gives exactly two characters. With parentheses the
// first value would be taken as a repeat count.
bytes u16(unsigned v) { return bytes{(char)(v & 0xFF), (char)(v >> 8)}; }
bytes u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

// An archive of the in-house library format.
bytes library(const std::vector<module> &mods)
{
    // Directory and bodies grow side by side because the file header needs the finished directory
    // size, and all bodies follow the whole directory in module order.
    bytes dir, bodies;
    for (const module &m : mods) {
        // The fixed part of an entry is 12 bytes: a zero, the symbol count, the body size and
        // another zero. The name follows with its NUL.
        dir += u16(0) + u16((unsigned)m.symbols.size()) + u32((uint32_t)m.body.size()) + u32(0);
        dir += m.name + '\0';
        // Each symbol costs its length plus two: a zero byte in front and a NUL behind, so "_a"
        // takes 4 bytes.
        for (const std::string &s : m.symbols)
            dir += bytes(1, '\0') + s + '\0';
        bodies += m.body;
    }
    // Both header fields are 16 bits wide, so the directory must stay below 65536 bytes or its
    // size would be cut. A module "a.obj" with symbols "_a" and "_b" gives 12 + 6 + 8 = 26.
    return u16((unsigned)dir.size()) + u16((unsigned)mods.size()) + dir + bodies;
}

class FileId : public ::testing::Test {
protected:
    TempDir dir;
    // Returns the full path, so that a call can be passed straight to the function under test.
    std::string put(const std::string &name, const bytes &content = "")
    {
        std::string p = dir.file(name);
        write_file(p, content);
        return p;
    }
};

}  // namespace

// Kinds by extension alone: an existing file, and the same name missing.
TEST_F(FileId, ExtensionTable)
{
    // Case matters for some extensions and not for others: ".asm" and ".ASM" agree, while ".s" and
    // ".S" differ. The last row group expects 0 where the only dot is in a directory name, where
    // the name starts with its only dot, and where the extension is unknown.
    struct {
        const char *name;
        fileid_kind kind;
    } cases[] = {
        {"a.as", 0x200209}, {"a.asm", 0x400209}, {"X.ASM", 0x400209}, {"a.c", 0x203}, {"a.C", 0x203},
        {"a.cfgdata", 0x40000600}, {"a.cfgmap", 0x20000600}, {"a.cmf", 0x80000600}, {"a.cof", 0x4000180},
        {"a.crf", 0x8000000500}, {"a.dep", 0x400000600}, {"a.dmp", 0x40000000600}, {"a.h", 0x8000000000a00},
        {"a.hex", 0x1000280}, {"a.hxl", 0x2000000600}, {"a.i", 0x100205}, {"a.inc", 0x800000209},
        {"a.ini", 0x10000600}, {"a.lkr", 0x8000600}, {"a.lst", 0x10000000600}, {"a.map", 0x1000000600},
        {"a.pre", 0x80205}, {"a.rlf", 0x20000000500}, {"x.s", 0x800209}, {"x.S", 0x400000020d},
        {"x.sx", 0x400000020d}, {"X.SX", 0x400000020d}, {"a.sdb", 0x200000600}, {"a.sym", 0x100000600},
        {"a.usb", 0x80000000203}, {"a.wex8app", 0x200000000180}, {"a.xml", 0x100000000200},
        {"dir.c/noext", 0}, {".c", 0}, {"a.unknown", 0},
    };
    // The "dir.c/noext" case needs this directory before its file can be written.
    ASSERT_EQ(mkdir(dir.file("dir.c").c_str(), 0700), 0);
    for (auto &c : cases) {
        std::string p = dir.file(c.name);
        // The missing case has to come before the write below. The kind still follows from the
        // name, with FID_MISSING added; an unknown name gives that flag alone.
        EXPECT_EQ(fileid(p.c_str()), c.kind | FID_MISSING) << c.name << " missing";
        write_file(p, "");
        EXPECT_EQ(fileid(p.c_str()), c.kind) << c.name;
    }
}

// Extensions whose kind depends on the content.
TEST_F(FileId, ContentDecides)
{
    // Names ending in "o" or "obj" fall back to 0x20020 when the content is not recognised,
    // whereas "ir1" and "elf" names fall back to 0. A recognised ELF file gets 0x2000180, plus one
    // more bit for the five machines listed first; machine 62 gets no such bit. "cut.elf" is one
    // byte short of the 52-byte header.
    struct {
        const char *name;
        bytes content;
        fileid_kind kind;
    } cases[] = {
        {"ir.o", IR, 0x20060},
        {"obj.o", OBJ, 0x10020},
        {"text.o", "neither of the two kinds, just some text here\n", 0x20020},
        {"obj.obj", OBJ, 0x10020},
        {"ir.obj", IR, 0x20020},
        {"noend.obj", rec(7, 10) + rec(1, 3), 0x20020},
        {"ok.ir1", IR, 0x40240},
        {"obj.ir1", OBJ, 0},   // the record scan wants an "o"/"obj" name
        {"short.ir1", "Version 4.0\nBrask Software", 0},
        {"wrong.ir1", "Version 4.0\nSome Other Software Intermediate Code\n", 0},
        {"zim.elf", elf(204), 0x400002000180},
        {"tuk.elf", elf(83), 0x800002000180},
        {"velda.elf", elf(118), 0x1000002000180},
        {"mips.elf", elf(8), 0x2000002000180},
        {"arm.elf", elf(40), 0x4000002000180},
        {"x86.elf", elf(62), 0x2000180},
        {"wide.elf", elf(40, 2), 0},
        {"cut.elf", elf(40).substr(0, 51), 0},
        {"noext", elf(83), 0x800002000180},
        {"objnoext", OBJ, 0},   // the record test wants an "o"/"obj" name
        {"irnoext", IR, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(fileid(put(c.name, c.content).c_str()), c.kind) << c.name;
    // These checks read the files that the loop has just written.
    EXPECT_TRUE(fileid_is_elf(dir.file("arm.elf").c_str()));
    EXPECT_FALSE(fileid_is_elf(dir.file("wide.elf").c_str()));
    // Without content the "o" name keeps its fallback kind, while the "ir1" name has none to keep.
    EXPECT_EQ(fileid(dir.file("gone.o").c_str()), 0x20020 | FID_MISSING);
    EXPECT_EQ(fileid(dir.file("gone.ir1").c_str()), FID_MISSING);
}

// Record headers: lengths up to 512 and types 1-23 only.
TEST(GetRec, RecordLimits)
{
    // The type column is what getrec_last_type() reports, and it is updated even when the record
    // is refused, as for length 513 or type 24. The case cut to 8 bytes holds the header and 5 of
    // its 10 data bytes. The value 0xFF marks the case with no type to check.
    struct {
        bytes data;
        int ok;
        unsigned type;
    } cases[] = {
        {rec(1, 512), 1, 1},  {rec(1, 513), 0, 1},  {rec(0, 4), 0, 0},    {rec(24, 4), 0, 24},
        {rec(23, 0), 1, 23},  {rec(2, 10).substr(0, 8), 0, 2},  {bytes("\x01\x00", 2), 0, 0xFF},
    };
    for (auto &c : cases) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        fwrite(c.data.data(), 1, c.data.size(), f);
        // Going back to the start is needed to read the data, and C also demands a repositioning
        // or flush between writing and reading one stream.
        rewind(f);
        EXPECT_EQ(getrec(f), c.ok) << c.data.size();
        if (c.type != 0xFF) {   // a cut header leaves the last type alone
            EXPECT_EQ(getrec_last_type(), c.type) << c.data.size();
        }
        fclose(f);
    }
}

// Libraries: what their module bodies hold, and malformed directories.
TEST_F(FileId, Libraries)
{
    module o1{"a.obj", {"_a", "_b"}, OBJ}, o2{"b.obj", {"_c"}, OBJ}, i1{"m.ir1", {"_m"}, IR};
    module junk{"j.obj", {"_j"}, "junk junk junk junk junk junk junk junk junk"};
    // The scan value is 1 for object modules, 2 for intermediate code, 3 for both and 0 for
    // neither or a malformed directory. The kind also depends on the extension: a mixed ".a" is
    // 0x6010, a mixed ".lib" 0x4010. An empty module or symbol name makes the directory malformed.
    // "cut.a" keeps 14 bytes, the 4-byte header and 10 of the 12 fixed entry bytes.
    struct {
        const char *name;
        bytes content;
        int scan;
        fileid_kind kind;
    } cases[] = {
        {"objs.a", library({o1, o2}), 1, 0x4010},
        {"irs.a", library({i1}), 2, 0x2010},
        {"both.a", library({o1, i1, o2}), 3, 0x6010},
        {"junk.a", library({junk}), 0, 0x8010},
        {"unix.a", "!<arch>\nfoo.o/          0           0     0     644     4         `\n", 0, 0x8010},
        {"noname.a", library({{"", {"_a"}, OBJ}}), 0, 0x8010},
        {"nosym.a", library({{"a.obj", {""}, OBJ}}), 0, 0x8010},
        {"cut.a", library({o1}).substr(0, 14), 0, 0x8010},
        {"objs.lib", library({o1}), 1, 0x4010},
        {"irs.lib", library({i1}), 2, 0x2010},
        {"both.lib", library({o1, i1}), 3, 0x4010},
        {"objs.lpp", library({o1}), 1, 0x4010},
        {"irs.lpp", library({i1}), 2, 0x2010},
        {"empty.lpp", "", 0, 0x2010},
    };
    for (auto &c : cases) {
        std::string p = put(c.name, c.content);
        EXPECT_EQ(fileid_is_library(p.c_str()), c.scan) << c.name;
        EXPECT_EQ(fileid(p.c_str()), c.kind) << c.name;
    }
    // The extension gates fileid_is_library, not the scan.
    std::string p = put("objs.dat", library({o1}));
    EXPECT_EQ(fileid_is_library(p.c_str()), 0);
    EXPECT_EQ(fileid_library_scan(p.c_str()), 1);
    EXPECT_EQ(scan(put("both.a", library({o1, i1})).c_str()), 0x8010u);
}

TEST(FileIdMasks, AsmAndCTests)
{
    EXPECT_TRUE(fileid_is_asm_fid(0x400000020d));
    // The missing flag must not disturb the test of the kind.
    EXPECT_TRUE(fileid_is_asm_fid(0x800209 | FID_MISSING));
    EXPECT_FALSE(fileid_is_asm_fid(0x800000209));   // an include file is not a source
    EXPECT_FALSE(fileid_is_asm_fid(0x203));
    EXPECT_TRUE(fileid_is_c_fid(0x203));
    // Every bit of the second value must be present: 0x6010 contains 0x4010, but 0x2010 shares
    // just 0x10 with it.
    EXPECT_TRUE(fileid_is_kind(0x6010, 0x4010));
    EXPECT_FALSE(fileid_is_kind(0x2010, 0x4010));
    // Neither file exists, so the name alone has to be enough here.
    EXPECT_TRUE(fileid_is_c("missing.c"));
    EXPECT_TRUE(fileid_is_asm("missing.S"));
}

TEST(ValidExt, CaseKeptAndSeparators)
{
    // The comparison keeps case, so "OBJ" does not match "obj".
    EXPECT_EQ(valid_ext("name.OBJ", "obj:o"), nullptr);
    EXPECT_STREQ(valid_ext("name.o", "obj;o"), "o");
    EXPECT_STREQ(valid_ext("dir/x.lpp", "lib,lpp:a"), "lpp");
    // The whole extension has to match; "ob" is merely the start of "obj".
    EXPECT_EQ(valid_ext("x.ob", "obj"), nullptr);
    // An empty extension must not match the empty entry behind the last separator.
    EXPECT_EQ(valid_ext("x.", "obj:"), nullptr);
    EXPECT_EQ(valid_ext("x", "obj"), nullptr);
}

TEST(GetString, EndsAtNulOrEndOfStream)
{
    struct {
        bytes data;
        // Null is expected when the stream has nothing left, as distinct from an empty string,
        // which is what a lone NUL gives.
        const char *expect;
    } cases[] = {
        {bytes("abc\0def", 7), "abc"}, {"no nul", "no nul"}, {bytes("\0", 1), ""}, {"", nullptr},
    };
    for (auto &c : cases) {
        FILE *f = tmpfile();
        fwrite(c.data.data(), 1, c.data.size(), f);
        rewind(f);
        const char *s = getString(f);
        if (c.expect)
            EXPECT_STREQ(s, c.expect);
        else
            EXPECT_EQ(s, nullptr);
        fclose(f);
    }
    // 31999 characters fit; one more does not.
    for (size_t len : {size_t(31999), size_t(32000)}) {
        FILE *f = tmpfile();
        bytes s(len, 'x');
        fwrite(s.data(), 1, s.size(), f);
        // Both lengths get a proper terminator, so the longer one fails for its length and not for
        // a missing end.
        fputc(0, f);
        rewind(f);
        const char *r = getString(f);
        // The test for null keeps a failed read from being turned into a std::string, which would
        // be undefined; the comparison then fails normally.
        if (len == 31999)
            EXPECT_EQ(r ? std::string(r) : "", s);
        else
            EXPECT_EQ(r, nullptr);
        fclose(f);
    }
}

// A copy is byte for byte; two names of one file never truncate it.
TEST_F(FileId, CopyFile)
{
    // As 7 is odd, i * 7 runs through all 256 byte values, including NUL and newline. The 1300
    // bytes are five such rounds and 20 bytes more.
    bytes data;
    for (int i = 0; i < 1300; ++i)
        data += (char)(i * 7);
    std::string src = put("src.bin", data);
    std::string dst = dir.file("dst.bin");
    EXPECT_EQ(copyfile(src.c_str(), dst.c_str()), 1);
    EXPECT_EQ(read_file(dst), data);

    std::string dot = dir.path() + "/./src.bin";
    std::string link = dir.file("hard.bin");
    // The leading "::" is required because the local string named link hides the function.
    ASSERT_EQ(::link(src.c_str(), link.c_str()), 0);
    std::string sym = dir.file("sym.bin");
    ASSERT_EQ(::symlink(src.c_str(), sym.c_str()), 0);
    // The four names are the same text, a different spelling, a hard link and a symbolic link, so
    // comparing path texts would catch the first alone. The content is read back each time because
    // opening the target for writing would already have emptied the source.
    for (const std::string &other : {src, dot, link, sym}) {
        EXPECT_EQ(copyfile(src.c_str(), other.c_str()), 0) << other;
        EXPECT_EQ(read_file(src), data) << other;
    }
    // A missing source must not leave an empty output file behind.
    EXPECT_EQ(copyfile(dir.file("none").c_str(), dir.file("out").c_str()), 0);
    EXPECT_FALSE(wextest::file_exists(dir.file("out")));
    EXPECT_EQ(copyfile(src.c_str(), dir.file("no/such/dir").c_str()), 0);
    EXPECT_EQ(copyfile(nullptr, dst.c_str()), 0);
    // Writes to /dev/full fail for lack of space; a host without that device skips the check.
    if (access("/dev/full", W_OK) == 0) {   // a write that fails is a failed copy
        EXPECT_EQ(copyfile(src.c_str(), "/dev/full"), 0);
    }
}

// End to end: the probe identifies files and, with the trace option, says
// what it found in the trace file.
TEST_F(FileId, ProbeWithTrace)
{
    put("obj.o", OBJ);
    put("arm.elf", elf(40));
    wextest::RunOptions o;
    // The relative names and the trace file both resolve against this directory.
    o.cwd = dir.path();
    auto r = wextest::run({std::string(WEX_TEST_BIN_DIR) + "/wex-probe-cg", "fileid", "--wexdebug=on", "obj.o",
                           "arm.elf", "gone.c"},
                          o);
    EXPECT_EQ(r.status, 0) << r.err;
    // "gone.c" was not created, so its line is 0x203 with the missing flag 0x1000 added.
    EXPECT_EQ(r.out, "0x10020\n0x4000002000180\n0x1203\n");
    std::string t = read_file(dir.file("code generator-1.out"));
    EXPECT_NE(t.find("ENTER fileid(\"obj.o\")"), std::string::npos) << t;
    // This is the last record of OBJ, built with a length of 4.
    EXPECT_NE(t.find("record END, 4 bytes"), std::string::npos) << t;
    EXPECT_NE(t.find("EXIT fileid() -> 0x10020"), std::string::npos) << t;
    EXPECT_NE(t.find("ELF machine 40"), std::string::npos) << t;
}
