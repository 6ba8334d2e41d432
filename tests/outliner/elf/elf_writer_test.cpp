/*
 * Checks the ELF writer by editing a small object, saving it and reading the result back from
 * disk. writeFixture gives the tests a fixed section layout that they address by number, so a
 * change to that layout changes the expected values throughout. Edits go through an ElfWriter and
 * reach the file with Save; sectionBytes, walkElf and readelf then look at the saved file, and
 * failure turns an exception into text for comparison.
 */
#include "tests/outliner/elf/elf_builder.h"
#include "tests/outliner/elf/elf_walk.h"

#include "outliner/ElfFile.h"
#include "outliner/ElfWriter.h"
#include "outliner/PAException.h"

#include "tests/tools/run/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <numeric>

using namespace paelf;

namespace {

// 1 .text (0x40 bytes 0..63)  2 .rela.text  3 .text.b  4 .rel.text.b
// 5 .data  6 .symtab  7 .strtab  8 .shstrtab
std::string writeFixture(const wextest::TempDir &dir, bool symtab = true)
{
    ElfBuilder b;
    // Each byte holds its own offset, so after an edit the value found at a place tells where it
    // came from.
    std::vector<uint8_t> bytes(0x40);
    std::iota(bytes.begin(), bytes.end(), 0);
    const uint32_t text = b.section(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, bytes, 2);
    // An entry is offset, type, symbol index and addend; the second one, for example, is at 0x20
    // with type 4, symbol 1 and addend 6.
    b.relocs(text, {{0x10, 18, 1, 0}, {0x20, 4, 1, 6}});
    const uint32_t textB = b.code(".text.b", {0x0000, 0x9508});
    // The false asks for REL entries, which have no addend field, so the tests have both kinds of
    // table to edit.
    b.relocs(textB, {{0, 3, 1, 0}}, false);
    b.section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, std::vector<uint8_t>(10, 7));
    if (symtab)
        b.symbol({"main", uint16_t(text), 0, 0x40});
    else
        b.noSymbolTable();
    const std::string path = dir.file("a.o");
    b.write(path);
    return path;
}

std::vector<uint8_t> sectionBytes(const std::string &path, uint32_t index)
{
    // Opens the file afresh, so it sees what was saved and not what a writer still holds. The
    // bytes are copied into the result before the file object goes away.
    pa::ElfFile f(path, O_RDONLY, 1);
    const auto d = f.GetData(f.GetSection(index));
    return {d.begin(), d.end()};
}

template <typename F>
std::string failure(F body)
{
    // Only PAException is turned into text; another exception escapes and fails the test. A body
    // that returns normally gives a string that no expected message equals.
    try {
        body();
    } catch (const pa::PAException &e) {
        return e.function() + ": " + e.what();
    }
    return "no failure";
}

}  // namespace

TEST(ElfWriter, ReplaceData)
{
    struct Case {
        uint32_t offset, oldLength;
        std::vector<uint8_t> bytes;
        size_t size;      // section size afterwards
        uint32_t probe;   // this offset ...
        uint8_t value;    // ... then holds this byte
    };
    // In the first row 8 bytes at 0x10 become 4, so the size drops from 0x40 to 0x3C and the byte
    // from 0x18 is now at 0x14, still holding 0x18.
    const std::vector<Case> cases = {
        {0x10, 8, {0xA0, 0xA1, 0xA2, 0xA3}, 0x3C, 0x14, 0x18},  // later bytes move up
        {0x10, 8, {0xA0, 0xA1, 0xA2, 0xA3}, 0x3C, 0x13, 0xA3},
        {0x3C, 4, {0xB0, 0xB1}, 0x3E, 0x3D, 0xB1},              // the last bytes
        {0x08, 2, {0xC0, 0xC1}, 0x40, 0x09, 0xC1},              // same length: in place
        {0x00, 4, {}, 0x3C, 0x00, 0x04},                        // deletion
    };
    wextest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        const std::string path = writeFixture(dir);
        {
            pa::ElfWriter w(path, O_RDWR);
            w.ReplaceData(1, c.offset, c.oldLength, c.bytes.empty() ? nullptr : c.bytes.data(),
                          static_cast<uint32_t>(c.bytes.size()));
            w.Save();
        }
        const auto text = sectionBytes(path, 1);
        ASSERT_EQ(text.size(), c.size);
        EXPECT_EQ(text[c.probe], c.value);
        EXPECT_EQ(sectionBytes(path, 5), std::vector<uint8_t>(10, 7));  // other sections intact
    }

    const std::string path = writeFixture(dir);
    pa::ElfWriter w(path, O_RDWR);
    const uint8_t four[4] = {};
    // 0x3D + 4 is 0x41, one byte more than the section has.
    EXPECT_EQ(failure([&] { w.ReplaceData(1, 0x3D, 4, four, 4); }),
              "ReplaceData: Cannot replace contents past section length");
    // The sum 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so a bounds check that adds in that
    // width would let this through.
    EXPECT_EQ(failure([&] { w.ReplaceData(1, 0xFFFFFFF0u, 0x20, four, 4); }),
              "ReplaceData: Cannot replace contents past section length");
    EXPECT_EQ(failure([&] { w.ReplaceData(1, 0, 2, four, 4); }),
              "ReplaceData: Replacement cannot be longer than original sequence");
}

TEST(ElfWriter, AppendDataCountsEveryBuffer)
{
    wextest::TempDir dir;
    const std::string path = writeFixture(dir);
    pa::ElfWriter w(path, O_RDWR);
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    // AppendData returns the offset at which the new bytes begin. The second result is 10 + 6 =
    // 16, so bytes not yet saved count as well.
    EXPECT_EQ(w.AppendData(5, six, 6), 10u);
    EXPECT_EQ(w.AppendData(5, six, 2), 16u);
    w.Save();
    const auto data = sectionBytes(path, 5);
    ASSERT_EQ(data.size(), 18u);
    EXPECT_EQ(data[15], 6);
    EXPECT_EQ(data[17], 2);
}

// The edits the outline writer makes, read back through the reader and
// through readelf.
TEST(ElfWriter, NewSectionSymbolAndRelocationsReadBack)
{
    wextest::TempDir dir;
    const std::string path = writeFixture(dir);
    uint32_t body = 0, sym = 0;
    {
        pa::ElfWriter w(path, O_RDWR);
        const uint8_t code[4] = {0x00, 0x00, 0x08, 0x95};
        body = w.CreateSection(".text.pa_1", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 4, 1, 2, 0, 0, code,
                               ELF_T_BYTE);
        EXPECT_EQ(body, 9u);
        {
            const std::string name = "pa_outlined_1";  // gone before Save
            sym = w.CreateSymbol(name, static_cast<uint16_t>(body));
        }
        // Index 0 is the null symbol that every ELF symbol table starts with, and 1 is main.
        EXPECT_EQ(sym, 2u);
        // The address reads file 1, object 0, section 6 (.symtab), then the symbol's index.
        w.UpdateSymbol({1, 0, 6, sym}, [](GElf_Sym &s) { s.st_size = 4; });
        w.UpdateSymbol({1, 0, 6, 1}, [](GElf_Sym &s) { s.st_size = 0x3C; });

        // Two RELA entries for the new section make one ".rela" section.
        w.CreateRelocInternal(18, {1, 0, body, 0}, sym, 0);
        w.CreateRelocInternal(4, {1, 0, body, 2}, 1, -3);
        // A REL entry where only RELA exists makes a ".rel" section; a RELA
        // entry appends to the existing one.
        w.CreateRelocInternal(3, {1, 0, 1, 0x30}, sym);
        w.CreateRelocInternal(18, {1, 0, 1, 0x34}, sym, 5);

        // Neutralise entry 0 of .rela.text, move entry 1 and change its addend.
        w.SetRelocType({1, 0, 2, 0}, 0);
        // These edits name .rela.text, section 2, by entry number: 0 and 1 come from the fixture
        // and 2 is the entry added just above.
        w.SetRelocOffset({1, 0, 2, 0}, 0);
        w.SetRelocOffset({1, 0, 2, 1}, 0x1C);
        w.SetRelocAddend({1, 0, 2, 1}, -1);
        // The entry appended above can be edited as well.
        w.SetRelocAddend({1, 0, 2, 2}, 7);
        w.Save();
    }

    const std::string walk = walkElf(path);
    // The walk prints decimals: 0x1C is 28, 0x34 is 52, 0x3C is 60 and 0x95 is 149. Two 12-byte
    // RELA entries give size 24 and one REL entry 8.
    for (const char *line : {
             "reloc sec 2 #0 -> 1 off 0 type 0 sym 1 add 0\n",
             "reloc sec 2 #1 -> 1 off 28 type 4 sym 1 add -1\n",
             "reloc sec 2 #2 -> 1 off 52 type 18 sym 2 add 7\n",
             "reloc sec 10 #0 -> 9 off 0 type 18 sym 2 add 0\n",
             "reloc sec 10 #1 -> 9 off 2 type 4 sym 1 add -3\n",
             "reloc sec 11 #0 -> 1 off 48 type 3 sym 2 add 0\n",
             "section 9 .text.pa_1 type 1 size 4 first 0 last 149\n",
             "section 10 .rela.text.pa_1 type 4 size 24",
             "section 11 .rel.text type 9 size 8",
             "record main Address(file: 1, obj: 0, sec: 1, off: 0) size 60 func\n",
         })
        EXPECT_NE(walk.find(line), std::string::npos) << line << "\n" << walk;

    pa::ElfFile f(path, O_RDONLY, 1);
    const pa::ElfSectionRef rela = f.GetSection(10);
    // In a relocation section sh_info is the section it applies to and sh_link the symbol table it
    // indexes.
    EXPECT_EQ(rela.header.sh_info, 9u);
    EXPECT_EQ(rela.header.sh_link, 6u);
    EXPECT_EQ(rela.header.sh_entsize, 12u);
    const pa::ElfSectionRef symtab = f.GetSection(6);
    ASSERT_EQ(f.object().NumSymbols(symtab), 3u);
    const GElf_Sym s = f.object().GetSymbol(symtab, sym);
    EXPECT_STREQ(f.object().GetSymbolName(symtab.header.sh_link, s.st_name), "pa_outlined_1");
    EXPECT_EQ(s.st_shndx, body);
    EXPECT_EQ(s.st_size, 4u);
    EXPECT_EQ(GELF_ST_BIND(s.st_info), STB_GLOBAL);

    // readelf parses the file with code of its own. It prints warnings about bad structure on
    // stderr, so that has to be empty too.
    const auto r = wextest::run({"readelf", "-W", "-S", "-s", "-r", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char *text : {".text.pa_1", ".rela.text.pa_1", ".rel.text", "pa_outlined_1",
                             "Relocation section '.rela.text.pa_1' at offset"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST(ElfWriter, Refusals)
{
    wextest::TempDir dir;
    const std::string path = writeFixture(dir);
    pa::ElfWriter w(path, O_RDWR);
    // Section 4 is a REL table, whose entries have no addend to set.
    EXPECT_EQ(failure([&] { w.SetRelocAddend({1, 0, 4, 0}, 1); }),
              "SetRelocAddend: address is not in a reloca section");
    EXPECT_EQ(failure([&] { w.SetRelocType({1, 0, 1, 0}, 0); }), "SetRelocType: address is not in a reloc section");
    // Table 2 has entries 0 and 1, so 9 is out of range.
    EXPECT_EQ(failure([&] { w.SetRelocOffset({1, 0, 2, 9}, 0); }),
              "SetRelocOffsetInternal: elf_getrel/elf_getrela");
    EXPECT_EQ(failure([&] { w.UpdateSymbol({1, 0, 6, 40}, [](GElf_Sym &) {}); }), "UpdateSymbol: gelf_getsym");

    const std::string bare = writeFixture(dir, false);
    pa::ElfWriter noSymtab(bare, O_RDWR);
    EXPECT_EQ(failure([&] { noSymtab.CreateSymbol("f", 1); }), "CreateSymbol: Unable to find symtab section");

    wextest::write_file(dir.file("text.o"), "plain text\n");
    EXPECT_EQ(failure([&] { pa::ElfWriter(dir.file("text.o"), O_RDWR); }), "ElfWriter: Not an ELF file");
    // An archive where an object was expected (a plain input that is one).
    writeArchive(dir.file("lib.o"), {{"a.o", readBytes(path)}});
    EXPECT_EQ(failure([&] { pa::ElfWriter(dir.file("lib.o"), O_RDWR); }), "ElfWriter: Not an ELF32 object file");
    EXPECT_EQ(failure([&] { pa::ElfWriter("/bin/true", O_RDONLY); }), "ElfWriter: Not an ELF32 object file");
}

TEST(ElfWriter, NothingReachesTheFileWithoutSave)
{
    wextest::TempDir dir;
    const std::string path = writeFixture(dir);
    const auto before = readBytes(path);
    {
        // The block ends with no Save, so the writer has to drop both edits when it is destroyed.
        pa::ElfWriter w(path, O_RDWR);
        w.ReplaceData(1, 0, 4, nullptr, 0);
        w.CreateSymbol("f", 1);
    }
    EXPECT_EQ(readBytes(path), before);
}
