// The outlining pass end to end: `tuk-pa -s` on objects made here, the
// report it prints, the bytes, sections, symbols and relocations of the
// rewritten copy, and the behaviour of the program before and after.
#include "tests/outliner/elf/elf_builder.h"
#include "tests/outliner/outline/image.h"
#include "tests/outliner/outline/tuk_words.h"

#include "tests/tools/run/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using paelf::ElfBuilder;
using paelf::Sym;
namespace fs = std::filesystem;

using namespace tukwords;
const std::string kTukPa = std::string(WEX_STAGE_BIN) + "/tuk-pa";

// Runs tuk-pa -s -k on the objects in `dir`; returns its result and the kept
// copies' directory.
wextest::RunResult outline(const std::string &dir, const std::vector<std::string> &objects,
                           std::vector<std::string> extra, std::string &kept)
{
    std::vector<std::string> argv{kTukPa, "-s", "-k"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), objects.begin(), objects.end());
    wextest::RunOptions o;
    o.cwd = dir;
    auto r = wextest::run(argv, o);
    kept.clear();
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("__pa_temp_", 0) == 0)
            kept = e.path().string();
    return r;
}

ElfBuilder fiveFunctions()
{
    ElfBuilder b;
    std::vector<uint16_t> w;
    for (int i = 0; i < 5; ++i)
        w.insert(w.end(), {ldi(16, 1), ldi(17, 0x12), add(16, 17), ldi(18, 3), RET});
    const uint32_t text = b.code(".text", w);
    for (int i = 0; i < 5; ++i)
        b.symbol({"f" + std::to_string(i), uint16_t(text), uint32_t(10 * i), 10});
    return b;
}

TEST(TukPaOutline, FiveIdenticalFunctions)
{
    wextest::TempDir dir;
    fiveFunctions().write(dir.path() + "/a.o");
    std::string kept;
    const auto r = outline(dir.path(), {"a.o"}, {"-v"}, kept);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tail = "In function: \"f0\", ofs from func beginning: 0x0, seqLen: 4, numOccs: 5\n\n"
                             "LDI Rd,K\nLDI Rd,K\nADD  Rd,Rr\nLDI Rd,K\n"
                             "insns: 20 (considered: 20, unique: 4), seqs: 1, occs: 5, gain: 10 of 40 bytes (25 %), "
                             "elapsed time: ";
    ASSERT_NE(r.out.find(tail), std::string::npos) << r.out;

    // Each function keeps a 4-byte call and its return; the sequence and a
    // return make the new function; every call is relocated against it.
    std::string want = "section .text 30 ";
    for (int i = 0; i < 5; ++i)
        want += "0e9400000895";
    want += " flags 6 align 2\n";
    want += "section .__pa__0 10 01e012e1010f23e00895 flags 6 align 2\n";
    for (int i = 0; i < 5; ++i)
        want += "symbol f" + std::to_string(i) + " .text " + std::to_string(6 * i) + " 6 2\n";
    want += "symbol .__pa__0 .__pa__0 0 0 0\n";
    for (int i = 0; i < 5; ++i)
        want += "reloc .text " + std::to_string(6 * i) + " 18 .__pa__0 0\n";
    EXPECT_EQ(outlinetest::dump(kept + "/a.o"), want);
}

TEST(TukPaOutline, ShortCallRaisesTheGain)
{
    wextest::TempDir dir;
    fiveFunctions().write(dir.path() + "/a.o");
    std::string kept;
    const auto r = outline(dir.path(), {"a.o"}, {"-v", "--arch-option", "shortcall"}, kept);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("seqs: 1, occs: 5, gain: 20 of 40 bytes (50 %)"), std::string::npos) << r.out;
    const std::string d = outlinetest::dump(kept + "/a.o");
    EXPECT_NE(d.find("section .text 20 00d0089500d00895"), std::string::npos) << d;
    EXPECT_NE(d.find("reloc .text 4 3 .__pa__0 0\n"), std::string::npos) << d;
}

// A program with main at the start of .text calling every function through a
// relocated CALL (so every target lies behind removed bytes), functions built
// from a few repeated motifs, loads relocated against a data section inside
// the motifs, and calls between functions. A call names its target through
// the callee's own symbol, through the section symbol plus the callee's
// offset, or through another function's symbol or untyped alias label plus
// the distance, which is negative when that symbol lies behind the target.
ElfBuilder generated(unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const std::vector<std::vector<uint16_t>> motifs{
        {ldi(16, 3), add(17, 16), ldi(18, 7), add(17, 18)},
        {add(19, 17), ldi(20, 1), add(19, 20), add(21, 19), ldi(22, 9)},
        {ldi(23, 0), add(23, 17), add(23, 23)},
    };
    const int functions = 3 + pick(4);
    ElfBuilder b;
    std::vector<uint16_t> w;
    std::vector<paelf::Reloc> relocs;
    std::vector<uint32_t> starts;
    struct Call {
        uint32_t offset;
        int callee, via;  // -1 the callee's symbol, -2 the section symbol, else that function's
        bool alias;       // via that function's alias label
    };
    std::vector<Call> calls;
    auto call = [&](int callee) {
        const int how = pick(4);
        w.insert(w.end(), {CALL, 0});
        calls.push_back({uint32_t(w.size() * 2 - 4), callee, how == 0 ? -1 : how == 1 ? -2 : pick(functions), how == 3});
    };
    // Symbols: 1 the data section, 2 the code section, 3 main, 4.. the
    // functions, then their aliases.
    constexpr uint32_t kDataSym = 1, kTextSym = 2, kFirstFunctionSym = 4;
    for (int f = 0; f < functions; ++f)
        call(f);
    w.push_back(RET);
    const uint32_t mainSize = uint32_t(w.size() * 2);
    for (int f = 0; f < functions; ++f) {
        starts.push_back(uint32_t(w.size() * 2));
        const int parts = 1 + pick(4);
        for (int p = 0; p < parts; ++p) {
            switch (pick(5)) {
            case 4: {
                // A counted loop whose resolved back branch spans a motif.
                const auto &m = motifs[size_t(pick(int(motifs.size())))];
                w.push_back(ldi(20, 2));
                w.insert(w.end(), m.begin(), m.end());
                w.push_back(0x954A);  // DEC r20
                w.push_back(uint16_t(0xF401 | ((-int(m.size()) - 2) & 0x7F) << 3));
                break;
            }
            case 0:
                w.push_back(add(24, uint16_t(16 + pick(8))));
                break;
            case 1:
                // A load of a data address inside the repeated bytes.
                w.push_back(ldi(25, 0));
                w.push_back(add(26, 25));
                relocs.push_back({uint32_t(w.size() * 2 - 4), 6, kDataSym, 2});
                break;
            case 2:
                if (f + 1 < functions) {
                    call(f + 1);
                    break;
                }
                [[fallthrough]];
            default: {
                const auto &m = motifs[size_t(pick(int(motifs.size())))];
                w.insert(w.end(), m.begin(), m.end());
            }
            }
        }
        w.push_back(RET);
    }
    for (const Call &c : calls) {
        const int32_t at = int32_t(starts[size_t(c.callee)]);
        if (c.via == -1)
            relocs.push_back({c.offset, 18, kFirstFunctionSym + uint32_t(c.callee), 0});
        else if (c.via == -2)
            relocs.push_back({c.offset, 18, kTextSym, at});
        else
            relocs.push_back({c.offset, 18, kFirstFunctionSym + uint32_t(c.via + (c.alias ? functions : 0)),
                              at - int32_t(starts[size_t(c.via)])});
    }
    const uint32_t text = b.code(".text", w);
    const uint32_t data = b.section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {0, 0, 0, 0});
    b.relocs(text, relocs);
    b.symbol({"", uint16_t(data), 0, 0, STT_SECTION, STB_LOCAL});
    b.symbol({"", uint16_t(text), 0, 0, STT_SECTION, STB_LOCAL});
    b.symbol({"main", uint16_t(text), 0, mainSize});
    for (int f = 0; f < functions; ++f) {
        const uint32_t end = f + 1 < functions ? starts[size_t(f + 1)] : uint32_t(w.size() * 2);
        b.symbol({"g" + std::to_string(f), uint16_t(text), starts[size_t(f)], end - starts[size_t(f)]});
    }
    for (int f = 0; f < functions; ++f)
        b.symbol({"a" + std::to_string(f), uint16_t(text), starts[size_t(f)], 0, STT_NOTYPE});
    return b;
}

TEST(TukPaOutline, GeneratedProgramsBehaveTheSameAfterOutlining)
{
    int outlined = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        for (const bool shortCall : {false, true}) {
            wextest::TempDir dir;
            generated(seed).write(dir.path() + "/a.o");
            const auto before = outlinetest::execute({dir.path() + "/a.o"});
            ASSERT_EQ(before.failure, "") << seed;
            std::string kept;
            std::vector<std::string> extra{"-v"};
            if (shortCall)
                extra.insert(extra.end(), {"-a", "shortcall"});
            const auto r = outline(dir.path(), {"a.o"}, extra, kept);
            ASSERT_EQ(r.status, 0) << seed << r.out << r.err;
            if (r.out.find("seqs: 0,") == std::string::npos)
                ++outlined;
            const auto after = outlinetest::execute({kept + "/a.o"});
            EXPECT_EQ(after.failure, "") << "seed " << seed << "\n" << r.out << outlinetest::dump(kept + "/a.o");
            EXPECT_EQ(after.regs, before.regs) << "seed " << seed << "\n" << r.out << outlinetest::dump(kept + "/a.o");
        }
    }
    EXPECT_GT(outlined, 20);
}

}  // namespace

namespace {

// main.o calls f0..f3, which it does not define, and its own m0; lib.o
// defines f0, f1 and f2, f3 in a second member when split. The bodies share
// motifs across the two objects.
const std::vector<uint16_t> kMotifA{ldi(16, 3), add(17, 16), ldi(18, 7), add(17, 18)};
const std::vector<uint16_t> kMotifB{add(19, 17), ldi(20, 1), add(19, 20), add(21, 19), ldi(22, 9)};

std::vector<uint8_t> objectBytes(const ElfBuilder &b)
{
    wextest::TempDir d;
    b.write(d.path() + "/x.o");
    return paelf::readBytes(d.path() + "/x.o");
}

ElfBuilder mainObject()
{
    ElfBuilder b;
    std::vector<uint16_t> w;
    std::vector<paelf::Reloc> relocs;
    // Symbols: 1 main, 2 m0, 3.. f0..f3 (undefined).
    for (uint32_t f = 0; f < 4; ++f) {
        w.insert(w.end(), {CALL, 0});
        relocs.push_back({uint32_t(w.size() * 2 - 4), 18, 3 + f, 0});
    }
    w.insert(w.end(), {CALL, 0});
    relocs.push_back({uint32_t(w.size() * 2 - 4), 18, 2, 0});
    w.push_back(RET);
    const uint32_t mainSize = uint32_t(w.size() * 2);
    w.insert(w.end(), kMotifB.begin(), kMotifB.end());
    w.insert(w.end(), kMotifA.begin(), kMotifA.end());
    w.push_back(RET);
    const uint32_t text = b.code(".text", w);
    b.relocs(text, relocs);
    b.symbol({"main", uint16_t(text), 0, mainSize});
    b.symbol({"m0", uint16_t(text), mainSize, uint32_t(w.size() * 2) - mainSize});
    for (int f = 0; f < 4; ++f)
        b.symbol({"f" + std::to_string(f), 0, 0, 0, STT_NOTYPE});
    return b;
}

ElfBuilder libObject(int first, int count)
{
    ElfBuilder b;
    std::vector<uint16_t> w;
    std::vector<uint32_t> starts;
    for (int f = first; f < first + count; ++f) {
        starts.push_back(uint32_t(w.size() * 2));
        w.insert(w.end(), kMotifA.begin(), kMotifA.end());
        w.push_back(add(24, uint16_t(16 + f)));
        w.insert(w.end(), kMotifB.begin(), kMotifB.end());
        w.push_back(RET);
    }
    const uint32_t text = b.code(".text", w);
    for (int i = 0; i < count; ++i) {
        const uint32_t end = i + 1 < count ? starts[size_t(i + 1)] : uint32_t(w.size() * 2);
        b.symbol({"f" + std::to_string(first + i), uint16_t(text), starts[size_t(i)], end - starts[size_t(i)]});
    }
    return b;
}

}  // namespace

// Archives and inputs named more than once: every member and every distinct
// input gets its own copy, and the copies the final link would take still
// make the same program.
TEST(TukPaOutline, ArchivesAndRepeatedInputs)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> copies;  // in the kept directory
        std::vector<std::string> linked;  // copies that make the program
        std::vector<std::string> changed;  // copies that hold an occurrence
    } cases[] = {
        {"archive of two members", {"main.o", "lib2.a"}, {"lib2_a_lib0.o", "lib2_a_lib1.o", "main.o"},
         {"main.o", "lib2_a_lib0.o", "lib2_a_lib1.o"}, {"main.o", "lib2_a_lib0.o", "lib2_a_lib1.o"}},
        {"object given twice", {"main.o", "lib.o", "lib.o"}, {"lib.o", "main.o"}, {"main.o", "lib.o"},
         {"main.o", "lib.o"}},
        // Two copies of one object: their functions pair up with each other.
        {"object named two ways", {"main.o", "lib.o", "./lib.o"}, {"2_lib.o", "lib.o", "main.o"},
         {"main.o", "lib.o"}, {"lib.o", "2_lib.o"}},
        {"object and an archive holding it", {"main.o", "lib.o", "lib.a"}, {"lib.o", "lib_a_lib.o", "main.o"},
         {"main.o", "lib.o"}, {"lib.o", "lib_a_lib.o"}},
        {"archive given twice", {"main.o", "lib2.a", "lib2.a"}, {"lib2_a_lib0.o", "lib2_a_lib1.o", "main.o"},
         {"main.o", "lib2_a_lib0.o", "lib2_a_lib1.o"}, {"main.o", "lib2_a_lib0.o", "lib2_a_lib1.o"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wextest::TempDir dir;
        mainObject().write(dir.path() + "/main.o");
        libObject(0, 4).write(dir.path() + "/lib.o");
        paelf::writeArchive(dir.path() + "/lib.a", {{"lib.o", objectBytes(libObject(0, 4))}});
        paelf::writeArchive(dir.path() + "/lib2.a",
                            {{"lib0.o", objectBytes(libObject(0, 2))}, {"lib1.o", objectBytes(libObject(2, 2))}});
        const auto before = outlinetest::execute({dir.path() + "/main.o", dir.path() + "/lib.o"});
        ASSERT_EQ(before.failure, "");

        std::string kept;
        const auto r = outline(dir.path(), c.args, {"-v"}, kept);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(r.out.find("seqs: 0,"), std::string::npos) << r.out;
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(kept))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.copies);

        std::vector<std::string> linked;
        for (const std::string &n : c.linked)
            linked.push_back(kept + "/" + n);
        const auto after = outlinetest::execute(linked);
        EXPECT_EQ(after.failure, "") << r.out;
        EXPECT_EQ(after.regs, before.regs) << r.out;
        for (const std::string &n : c.changed)
            EXPECT_NE(outlinetest::dump(kept + "/" + n).find(" 18 .__pa__"), std::string::npos) << n;
    }
}

// A relocation type the outliner does not know is warned about and written
// back exactly as it was: inside an outlined body, where it is neutralised in
// place, and outside the occurrences, where only its offset moves. Sequences
// that differ only in an unknown type are never merged.
TEST(TukPaOutline, UnknownRelocationTypesAreCopiedThrough)
{
    wextest::TempDir dir;
    ElfBuilder b;
    std::vector<uint16_t> w;
    std::vector<paelf::Reloc> relocs;
    // f0..f3 load through type 37, f4..f7 through type 38; h, after them,
    // carries type 40 on its only instruction.
    for (int i = 0; i < 8; ++i) {
        w.insert(w.end(), {ldi(16, 1), ldi(17, 0), add(16, 17), ldi(18, 3), RET});
        relocs.push_back({uint32_t(10 * i + 2), uint32_t(i < 4 ? 37 : 38), 1, 0});
    }
    w.insert(w.end(), {ldi(19, 0), RET});
    relocs.push_back({80, 40, 1, 0});
    const uint32_t text = b.code(".text", w);
    const uint32_t data = b.section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {0, 0});
    b.relocs(text, relocs);
    b.symbol({"", uint16_t(data), 0, 0, STT_SECTION, STB_LOCAL});
    for (int i = 0; i < 8; ++i)
        b.symbol({"f" + std::to_string(i), uint16_t(text), uint32_t(10 * i), 10});
    b.symbol({"h", uint16_t(text), 80, 4});
    b.write(dir.path() + "/a.o");

    std::string kept;
    const auto r = outline(dir.path(), {"a.o"}, {"-v"}, kept);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Warning: unrecognized relocation type: 37 in object"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("seqs: 2, occs: 8, gain: 12 "), std::string::npos) << r.out;
    const std::string d = outlinetest::dump(kept + "/a.o");
    std::string want;
    for (int i = 0; i < 8; ++i)
        want += "reloc .text 0 0  0\n";
    want += "reloc .text 48 40  0\n";
    for (int i = 0; i < 8; ++i)
        want += "reloc .text " + std::to_string(6 * i) + " 18 .__pa__" + (i < 4 ? "0" : "1") + " 0\n";
    want += "reloc .__pa__0 2 37  0\n";
    want += "reloc .__pa__1 2 38  0\n";
    EXPECT_EQ(d.substr(d.find("reloc ")), want) << d;
}

// The example the README's job outlines: the committed files are what the
// generator writes, and outlining them keeps the program's behaviour.
TEST(TukPaOutline, BundledExample)
{
    wextest::TempDir dir;
    const auto made = wextest::run({std::string(WEX_TEST_BIN_DIR) + "/pa-make-example", dir.path(), "--members"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string committed = std::string(WEX_SOURCE_DIR) + "/examples/tuk/";
    for (const char *name : {"app.o", "libmotifs.a"})
        EXPECT_EQ(paelf::readBytes(dir.path() + "/" + name), paelf::readBytes(committed + name)) << name;
    const auto before =
        outlinetest::execute({dir.path() + "/app.o", dir.path() + "/blend.o", dir.path() + "/scale.o"});
    ASSERT_EQ(before.failure, "");

    std::string kept;
    const auto r = outline(dir.path(), {"app.o", "libmotifs.a"}, {"-v"}, kept);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("seqs: 0,"), std::string::npos) << r.out;
    const auto after = outlinetest::execute(
        {kept + "/app.o", kept + "/libmotifs_a_blend.o", kept + "/libmotifs_a_scale.o"});
    EXPECT_EQ(after.failure, "") << r.out;
    EXPECT_EQ(after.regs, before.regs) << r.out;
}
