// The reading step of the outlining pass on real objects: which sections are
// accepted, the VMA layout across sections and files, and `tuk-pa -s -v` as a
// user runs it, with its block and skipping reports.
#include "tests/outliner/cfg/program.h"

#include "tests/outliner/elf/elf_builder.h"

#include "outliner/Application.h"
#include "outliner/PAException.h"

#include "tests/tools/run/run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>

namespace {

using namespace cfgtest;
using paelf::ElfBuilder;
using paelf::Sym;

const std::string kTukPa = std::string(WEX_STAGE_BIN) + "/tuk-pa";

// Sections: 1 .text, 2 .data, 3 .text.nosym, 4 .rela.text, then .symtab,
// .strtab and .shstrtab. In .text: main [LDI, RJMP helper] tail-calls
// helper; helper [RJMP into its CALL's second word, CALL, RET] cannot be
// followed; big claims 100 bytes of the 2 that are left.
ElfBuilder sample()
{
    ElfBuilder b;
    const uint32_t text = b.code(".text", {LDI, rjmp(0), rjmp(1), CALL, 0, RET, NOP, RET});
    b.section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {1, 2});
    const uint32_t nosym = b.code(".text.nosym", {NOP, RET});
    b.relocs(text, {{6, pa::R_TUK_CALL, 1, 0}});
    b.symbol({"", uint16_t(nosym), 0, 0, STT_SECTION, STB_LOCAL});
    b.symbol({"__prologue_saves__", uint16_t(nosym), 0, 0, STT_NOTYPE});
    b.symbol({"main", uint16_t(text), 0, 4});
    b.symbol({"helper", uint16_t(text), 4, 10});
    b.symbol({"big", uint16_t(text), 14, 100});
    return b;
}

// The working-copy directory is named after the process id.
std::string tempNamesOut(std::string text)
{
    const std::string stem = "__pa_temp_";
    for (size_t at = text.find(stem); at != std::string::npos; at = text.find(stem, at + 1)) {
        size_t end = at + stem.size();
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        text.replace(at + stem.size(), end - at - stem.size(), "N");
    }
    return text;
}

wextest::RunOptions in(const std::string &dir)
{
    wextest::RunOptions o;
    o.cwd = dir;
    return o;
}

const std::string kObj = "./__pa_temp_N/a.o";
const std::string kSkips = "Skipping " + kObj + "(.data) - not an instruction section\n" + "Skipping " + kObj +
                           "(.text.nosym) - does not have any function symbols\n" + "Skipping " + kObj +
                           "(.rela.text) - not an instruction section\n" + "Skipping " + kObj +
                           "(.symtab) - not an instruction section\n" + "Skipping " + kObj +
                           "(.strtab) - not an instruction section\n" + "Skipping " + kObj +
                           "(.shstrtab) - not an instruction section\n";
const std::string kBigIgnored =
    "Block (and remaining section contents) @ Address(file: 1, obj: 0, sec: 1, off: 14)in func big ending at "
    "Address(file: 1, obj: 0, sec: 1, off: 114) ignored as it extends past section: "
    "Address(file: 1, obj: 0, sec: 1, off: 16)\n\n";

TEST(TukPaStandalone, VerboseBlockAndSkippingReports)
{
    wextest::TempDir dir;
    sample().write(dir.file("a.o"));
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-s", "-v", "a.o"},
         kBigIgnored + "Jump from function main to function helper. Tailcall?\n" +
             "Skipping function: helper - 'VMA doesn't match an instruction address' at insn address "
             "Address(file: 1, obj: 0, sec: 1, off: 4)\n" +
             kSkips},
        // An ignored function gets no block, so nothing of it is built, and
        // a tail call into it cannot be followed.
        {{"-s", "-v", "-f", "helper", "a.o"},
         kBigIgnored +
             "Skipping function: main - 'VMA not found in VMemMap' at insn address "
             "Address(file: 1, obj: 0, sec: 1, off: 2)\n" +
             kSkips},
        {{"-s", "a.o"}, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {kTukPa};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = wextest::run(argv, in(dir.path()));
        EXPECT_EQ(r.status, 0);
        // Later steps of the pass report after these.
        if (c.out.empty())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_EQ(tempNamesOut(r.out).substr(0, c.out.size()), c.out);
    }
}

// Malformed objects end as one failure line and status 1, and the working
// copies are removed.
TEST(TukPaStandalone, MalformedObjects)
{
    const struct {
        const char *what;
        std::function<void(const std::string &)> make;
        std::string message;
    } cases[] = {
        {"odd-sized code section",
         [](const std::string &path) {
             ElfBuilder b;
             b.section(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, {0x01, 0xE0, 0x08, 0x95, 0x95});
             b.symbol({"main", 1, 0, 5});
             b.write(path);
         },
         "forwardCodeBlock: Instruction extends beyond end of region"},
        {"32-bit instruction cut off by the section end",
         [](const std::string &path) {
             ElfBuilder b;
             b.code(".text", {LDI, CALL});
             b.symbol({"main", 1, 0, 4});
             b.write(path);
         },
         "forwardCodeBlock: Instruction extends beyond end of region"},
        {"symbol table with entry size 0",
         [](const std::string &path) {
             ElfBuilder b = sample();
             b.write(path);
             paelf::setShdr(path, b.symtabIndex(), paelf::kShEntsize, 0);
         },
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        wextest::TempDir dir;
        c.make(dir.file("a.o"));
        const auto r = wextest::run({kTukPa, "-s", "-v", "a.o"}, in(dir.path()));
        EXPECT_EQ(r.status, 1);
        const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
        EXPECT_NE(last.find(c.message), std::string::npos) << r.out;
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find("__pa_temp_"), std::string::npos);
    }
}

// Accepted sections get adjacent VMA ranges in file, object and section
// order; skipped sections get none, and a section the linker removed is
// skipped even though it holds functions.
TEST(ReadProgram, LayoutAcrossSectionsAndFiles)
{
    wextest::TempDir dir;
    {
        ElfBuilder b;
        b.code(".text", {LDI, RET});
        b.section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {1, 2, 3, 4});
        b.code(".text.b", {NOP, NOP, RET});
        b.code(".text.gone", {NOP, RET});
        b.symbol({"f", 1, 0, 4});
        b.symbol({"g", 3, 0, 6});
        b.symbol({"h", 4, 0, 4});
        b.write(dir.file("a.o"));
    }
    {
        ElfBuilder b;
        b.section(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, {0x08, 0x95}, 4);
        b.symbol({"k", 1, 0, 2});
        b.write(dir.file("b.o"));
    }
    pa::ProgramModel model;
    pa::verbose = true;
    testing::internal::CaptureStdout();
    pa::readProgram(model, {{dir.file("a.o"), {".text.gone"}}, {dir.file("b.o"), {}}}, {});
    const std::string out = testing::internal::GetCapturedStdout();
    pa::verbose = false;
    EXPECT_NE(out.find("Skipping " + dir.file("a.o") + "(.text.gone) - section discarded by linker\n"),
              std::string::npos);

    std::vector<std::string> layout;
    for (const auto &[vma, b] : model.vmemMap)
        layout.push_back(std::to_string(vma) + ":" + std::to_string(b->address().file) + "/" +
                         std::to_string(b->address().section) + "+" + std::to_string(b->size()));
    EXPECT_EQ(layout, (std::vector<std::string>{"0:1/1+4", "4:1/3+6", "10:2/1+2"}));
    EXPECT_EQ(model.objects.size(), 2u);
    EXPECT_EQ(model.registry.functions.size(), 3u);
    // The template comes from the first accepted section.
    EXPECT_EQ(model.sectionTemplate.type, uint32_t(SHT_PROGBITS));
    EXPECT_EQ(model.sectionTemplate.flags, uint32_t(SHF_ALLOC | SHF_EXECINSTR));
    EXPECT_EQ(model.sectionTemplate.align, 2u);
    // Records of the removed section stay unplaced.
    for (const auto &[at, r] : model.regionMap.records)
        EXPECT_EQ(r->placed, at.section != 4) << r->name;
}

// Each 32-bit member of an archive is an object of its own, numbered by its
// place in the archive; its VMAs follow the previous member's.
TEST(ReadProgram, ArchiveMembers)
{
    wextest::TempDir dir;
    ElfBuilder b;
    b.code(".text", {LDI, RET});
    b.symbol({"f", 1, 0, 4});
    b.write(dir.file("m.o"));
    const std::vector<uint8_t> member = paelf::readBytes(dir.file("m.o"));
    paelf::writeArchive(dir.file("lib.a"), {{"m1.o", member}, {"m2.o", member}});

    pa::ProgramModel model;
    pa::readProgram(model, {{dir.file("lib.a"), {}}}, {});
    ASSERT_EQ(model.objects.size(), 2u);
    ASSERT_EQ(model.vmemMap.size(), 2u);
    const pa::Block &first = *model.vmemMap.begin()->second, &second = *std::next(model.vmemMap.begin())->second;
    EXPECT_EQ(second.vma(), 4u);
    EXPECT_EQ(first.address().file, 1u);
    EXPECT_EQ(second.address().file, 1u);
    EXPECT_LT(first.address().object, second.address().object);
}

}  // namespace
