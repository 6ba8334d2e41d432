/*
 * Tests the ELF reader on files made on the spot: plain objects, archives, unreadable files and
 * deliberately damaged objects. The object tests start from one Fixture, whose section and symbol
 * numbers are repeated in the expected texts and in the edits that damage it, so adding or
 * reordering anything there means updating both. Whole reads go through walkElf(), which returns a
 * text listing to search, while other tests drive pa::ElfFile directly and step through its
 * objects. For damaged input, guardedWalk() turns the failure into a status and a printed line.
 * The last test covers the name pool alone.
 */
#include "tests/outliner/elf/elf_builder.h"
#include "tests/outliner/elf/elf_walk.h"

#include "outliner/Application.h"
#include "outliner/ElfFile.h"
#include "outliner/PAException.h"

#include "tests/tools/run/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <sstream>
#include <system_error>

using namespace paelf;

namespace {

// An object with code, data, debug info and relocations of every kind the
// reader must tell apart. Section indices:
// 1 .text  2 .data  3 .rela.text  4 .debug_info  5 .rela.debug_info
// 6 .text.empty  7 .text.b  8 .rela.text.b (no entries)  9 .symtab ...
struct Fixture {
    ElfBuilder b;
    uint32_t text, data, debug, empty, textB;
    Fixture()
    {
        // Six words, hence the 12 bytes that PlainObjectAccessors expects from GetData.
        text = b.code(".text", {0x0000, 0x940e, 0x0000, 0x9508, 0x0000, 0x9508});
        data = b.section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {1, 2, 3});
        // These entries name symbols 3 and 1 before they exist; the numbers hold only as long as
        // the symbol() calls below keep their order.
        b.relocs(text, {{2, 18, 3, 0}, {8, 4, 1, -2}});
        debug = b.section(".debug_info", SHT_PROGBITS, 0, {9, 9, 9, 9});
        // .debug_info lacks SHF_ALLOC, so this entry must not show up in the walk.
        b.relocs(debug, {{0, 1, 1, 0}});
        empty = b.code(".text.empty", {});
        textB = b.code(".text.b", {0x0000, 0x9508});
        b.relocs(textB, {});
        b.symbol({"", uint16_t(text), 0, 0, STT_SECTION, STB_LOCAL});            // 1
        b.symbol({"", uint16_t(empty), 0, 0, STT_SECTION, STB_LOCAL});           // 2
        // The odd value checks that bit 0 is dropped: 0x101 is 257 and the record is expected at
        // offset 256.
        b.symbol({"main", uint16_t(text), 0x101, 8});                             // 3
        b.symbol({"__prologue_saves__", uint16_t(text), 8, 4, STT_NOTYPE});       // 4
        b.symbol({"x", uint16_t(data), 0, 3, STT_OBJECT});                        // 5
        b.symbol({"skipme", uint16_t(textB), 0, 4});                              // 6
        // Expected to be excluded without being named to walkElf(), unlike skipme; it is the one
        // symbol here with a nonzero st_other.
        b.symbol({"pinned", uint16_t(textB), 2, 2, STT_FUNC, STB_GLOBAL, 0x04});  // 7
    }
};

// What a reading failure prints, through the program's one failure handler.
std::pair<int, std::string> guardedWalk(const std::string &path)
{
    std::ostringstream out;
    // An empty listing yields 2, so reading nothing cannot be mistaken for the status 1 that the
    // malformed cases expect.
    const int status = pa::Application::guarded([&] { return walkElf(path).empty() ? 2 : 0; }, out);
    return {status, out.str()};
}

std::string tinyObject(const wextest::TempDir &dir, const std::string &name, const std::string &fn)
{
    ElfBuilder b;
    // Two words make 4 bytes, which the function symbol below covers completely.
    const uint32_t t = b.code(".text", {0x0000, 0x9508});
    b.symbol({fn, uint16_t(t), 0, 4});
    b.write(dir.file(name));
    return dir.file(name);
}

}  // namespace

TEST(ElfReader, ObjectSectionsRecordsAndRelocations)
{
    wextest::TempDir dir;
    Fixture f;
    f.b.write(dir.file("a.o"));
    const std::string walk = walkElf(dir.file("a.o"), {"skipme"});

    // Only relocations of allocated sections; the entry-less section is
    // passed over instead of stopping the read.
    EXPECT_NE(walk.find("reloc sec 3 #0 -> 1 off 2 type 18 sym 3 add 0\n"
                        "reloc sec 3 #1 -> 1 off 8 type 4 sym 1 add -2\n"
                        "section 1"),
              std::string::npos)
        << walk;
    // Section 5 relocates .debug_info and section 8 has no entries, so neither may leave a line.
    EXPECT_EQ(walk.find("reloc sec 5"), std::string::npos) << walk;
    EXPECT_EQ(walk.find("reloc sec 8"), std::string::npos) << walk;

    // Records: STT_FUNC symbols (bit 0 of the value cleared), the section
    // symbol of non-empty code named after its section, the special routine;
    // not the data object nor the empty section's symbol.
    const std::string file = "Address(file: 1, obj: 0, sec: ";
    // The text runs over several lines on purpose: it pins the order of the records as well as
    // their contents.
    EXPECT_NE(walk.find("record .text " + file + "1, off: 0) size 0\n"
                        "record __prologue_saves__ " + file + "1, off: 8) size 4\n"
                        "record main " + file + "1, off: 256) size 8 func\n"
                        "record skipme " + file + "7, off: 0) size 4 func excluded\n"
                        "record pinned " + file + "7, off: 2) size 2 func excluded\n"),
              std::string::npos)
        << walk;
    EXPECT_EQ(walk.find("record x"), std::string::npos);
    EXPECT_EQ(walk.find("record .text.empty"), std::string::npos);
}

TEST(ElfReader, PlainObjectAccessors)
{
    wextest::TempDir dir;
    Fixture f;
    f.b.write(dir.file("a.o"));
    pa::ElfFile file(dir.file("a.o"), O_RDONLY, 3);
    ASSERT_TRUE(file.object().name());
    EXPECT_EQ(*file.object().name(), dir.file("a.o"));
    // The null section, the eight sections of the fixture, and .symtab, .strtab and .shstrtab.
    EXPECT_EQ(file.NumSections(), 12u);
    const pa::ElfSectionRef text = file.GetSection(1);
    EXPECT_STREQ(text.name(), ".text");
    EXPECT_EQ(file.GetData(text).size(), 12u);
    EXPECT_EQ(file.GetSectionName(100000), nullptr);  // outside the table: no name

    // A plain object has no archive member header to take a size from, so the call must throw;
    // FAIL() is reached only if it returns.
    try {
        (void)file.currentObjectSize();
        FAIL();
    } catch (const pa::ElfErrorExn &e) {
        EXPECT_STREQ(e.what(), "Not an archive file");
        EXPECT_EQ(e.function(), "currentObjectSize");
    }
    // A plain file holds a single object, so one step leaves no name. The archive loop below
    // relies on the same end mark.
    file.NextObject();
    EXPECT_FALSE(file.object().name());
}

TEST(ElfReader, ArchiveMembersInOrderSkippingNonElf32)
{
    wextest::TempDir dir;
    const auto m1 = readBytes(tinyObject(dir, "m1.o", "f1"));
    const auto m2 = readBytes(tinyObject(dir, "m2.o", "f2"));
    const auto wide = readBytes("/bin/true");  // a 64-bit ELF file
    // The two members to be skipped come first, so the reader has to pass them to reach m1.o.
    // notes.txt has 3 bytes and is therefore padded, which makes the offset of m1.o depend on the
    // padding too.
    writeArchive(dir.file("lib.a"), {{"wide.o", wide}, {"notes.txt", {'h', 'i', '\n'}}, {"m1.o", m1}, {"m2.o", m2}});

    pa::ElfFile file(dir.file("lib.a"), O_RDONLY, 2);
    std::vector<std::string> names;
    const auto archive = readBytes(dir.file("lib.a"));
    for (; file.object().name(); file.NextObject()) {
        names.push_back(*file.object().name());
        const uint32_t at = file.currentObjectOffset(), size = file.currentObjectSize();
        // An assertion rather than an expectation, because the slice below would run past the
        // buffer if the range were wrong.
        ASSERT_LE(size_t(at) + size, archive.size());
        // The reported range must cover exactly the member's bytes, without its header or padding.
        EXPECT_EQ(std::vector<uint8_t>(archive.begin() + at, archive.begin() + at + size),
                  names.back() == "m1.o" ? m1 : m2);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"m1.o", "m2.o"}));

    // Neither a 64-bit object nor an archive without 32-bit members yields one.
    writeArchive(dir.file("wide.a"), {{"wide.o", wide}});
    EXPECT_FALSE(pa::ElfFile(dir.file("wide.a"), O_RDONLY, 1).object().name());
    EXPECT_FALSE(pa::ElfFile("/bin/true", O_RDONLY, 1).object().name());
}

TEST(ElfReader, ArchiveMadeByAr)
{
    wextest::TempDir dir;
    tinyObject(dir, "m1.o", "f1");
    tinyObject(dir, "m2.o", "f2");
    wextest::RunOptions o;
    // Running ar inside the directory lets the members be given, and stored, as bare file names.
    o.cwd = dir.path();
    ASSERT_EQ(wextest::run({"ar", "rc", "libx.a", "m1.o", "m2.o"}, o).status, 0);
    EXPECT_NE(walkElf(dir.file("libx.a")).find("object m2.o"), std::string::npos);
}

TEST(ElfReader, FilesThatCannotBeRead)
{
    wextest::TempDir dir;
    wextest::write_file(dir.file("text.o"), "not an object\n");
    try {
        pa::ElfFile file(dir.file("text.o"), O_RDONLY, 1);
        FAIL();
    } catch (const pa::ElfErrorExn &e) {
        EXPECT_STREQ(e.what(), "Not an ELF file");
        EXPECT_EQ(e.function(), "ElfFile");
    }
    // A file that cannot be opened is reported as a system error, not as an ELF error.
    EXPECT_THROW(pa::ElfFile(dir.file("missing.o"), O_RDONLY, 1), std::system_error);
}

// Broken objects end as one failure line (status 1), never as a crash or an
// over-read.
TEST(ElfReader, MalformedObjects)
{
    // breakIt damages the freshly written object at the given path in place; message is a part of
    // the failure line that must then appear.
    struct Case {
        const char *what;
        std::function<void(const std::string &)> breakIt;
        const char *message;
    };
    // Section indices of the fixture: 1 .text, 3 .rela.text, 9 .symtab,
    // 10 .strtab, 11 .shstrtab.
    const std::vector<Case> cases = {
        {"truncated", [](const std::string &p) {
             auto b = readBytes(p);
             // libelf puts the section header table after the contents, so the first half keeps
             // the ELF header but loses the table it points to.
             b.resize(b.size() / 2);
             writeBytes(p, b);
         }, "Truncated object: section headers lie past its end"},
        {"symbol entry size 0", [](const std::string &p) { setShdr(p, 9, kShEntsize, 0); },
         "Invalid symbol table entry size"},
        {"symbol entry size 8", [](const std::string &p) { setShdr(p, 9, kShEntsize, 8); },
         "Invalid symbol table entry size"},
        {"relocation entry size 0", [](const std::string &p) { setShdr(p, 3, kShEntsize, 0); },
         "Invalid relocation entry size"},
        {"relocation entry size of REL in RELA", [](const std::string &p) { setShdr(p, 3, kShEntsize, 8); },
         "Invalid relocation entry size"},
        {"relocation target out of range", [](const std::string &p) { setShdr(p, 3, kShInfo, 4000); },
         "elf_getscn"},
        {"symbol names unterminated", [](const std::string &p) {
             auto b = readBytes(p);
             const uint32_t at = getShdr(p, 10, kShOffset), size = getShdr(p, 10, kShSize);
             // The table's last byte is the terminator of its last name, "pinned"; without it that
             // name would run on past the section.
             b[at + size - 1] = 'z';
             writeBytes(p, b);
         }, "Unterminated name in string table"},
        {"section names unterminated", [](const std::string &p) {
             auto b = readBytes(p);
             const uint32_t at = getShdr(p, 11, kShOffset), size = getShdr(p, 11, kShSize);
             // The same damage to the table of section names, whose final terminator is replaced.
             b[at + size - 1] = 'z';
             writeBytes(p, b);
         }, "Unterminated name in string table"},
        {"section names empty", [](const std::string &p) { setShdr(p, 11, kShSize, 0); },
         "Section-name string table is missing or empty"},
        {"section names not a string table", [](const std::string &p) { setShdr(p, 11, kShType, 1); },
         "Section-name string table is missing or empty"},
        {"section contents beyond the file", [](const std::string &p) { setShdr(p, 1, kShSize, 0x100000); },
         "elf_getdata"},
        {"symbol of a section that is not there", [](const std::string &p) {
             auto b = readBytes(p);
             // st_shndx of symbol 1 (the .text section symbol)
             const uint32_t at = getShdr(p, 9, kShOffset) + 16 + 14;
             // The 16 skips the null symbol and 14 is the place of st_shndx within an entry. The
             // two bytes make 0x0F00, or 3840, far beyond the 12 sections but still below the
             // reserved indices that start at 0xFF00.
             b[at] = 0x00;
             b[at + 1] = 0x0F;
             writeBytes(p, b);
         }, "elf_getscn"},
    };
    wextest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new object overwrites bad.o for each case, so damage from one case cannot reach the
        // next.
        Fixture f;
        const std::string path = dir.file("bad.o");
        f.b.write(path);
        c.breakIt(path);
        const auto [status, out] = guardedWalk(path);
        EXPECT_EQ(status, 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The first newline must also be the last character, which means exactly one line was
        // printed.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
}

TEST(NamePool, KeepsOneCopyPerText)
{
    pa::NamePool pool;
    std::string a = "main";
    const char *p = pool.intern(a.c_str());
    // Changing the source string shows that the pool holds its own copy and not the caller's
    // pointer.
    a = "other";
    EXPECT_STREQ(p, "main");
    EXPECT_EQ(pool.intern("main"), p);
    EXPECT_EQ(pool.intern(nullptr), nullptr);
    // "main" was interned twice and null once, yet one entry remains: the repeat is shared and
    // null is not stored.
    EXPECT_EQ(pool.size(), 1u);
}
