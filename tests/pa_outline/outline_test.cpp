// The outlining pass end to end: `tuk-pa -s` on objects made here, the
// report it prints, the bytes, sections, symbols and relocations of the
// rewritten copy, and the behaviour of the program before and after.
#include "elf_builder.h"
#include "image.h"

#include "run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using paelf::ElfBuilder;
using paelf::Sym;
namespace fs = std::filesystem;

const std::string kTukPa = std::string(WEX_STAGE_BIN) + "/tuk-pa";
constexpr uint16_t RET = 0x9508, CALL = 0x940E;

uint16_t ldi(int r, int k) { return uint16_t(0xE000 | ((k & 0xF0) << 4) | ((r - 16) << 4) | (k & 0xF)); }
uint16_t add(int d, int r) { return uint16_t(0x0C00 | ((r & 0x10) << 5) | (d << 4) | (r & 0xF)); }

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
// relocated CALL against its symbol (so every target lies behind removed
// bytes), functions built from a few repeated motifs, loads relocated
// against a data section inside the motifs, and calls between functions.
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
    // Symbols: 1 the data section, 2 main, 3.. the functions.
    for (int f = 0; f < functions; ++f)
        w.insert(w.end(), {CALL, 0});
    w.push_back(RET);
    for (int f = 0; f < functions; ++f)
        relocs.push_back({uint32_t(4 * f), 18, uint32_t(3 + f), 0});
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
                relocs.push_back({uint32_t(w.size() * 2 - 4), 6, 1, 2});
                break;
            case 2:
                if (f + 1 < functions) {
                    // Called once the later function's place is known.
                    w.insert(w.end(), {CALL, 0});
                    relocs.push_back({uint32_t(w.size() * 2 - 4), 18, uint32_t(3 + f + 1), 0});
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
    const uint32_t text = b.code(".text", w);
    const uint32_t data = b.section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {0, 0, 0, 0});
    b.relocs(text, relocs);
    b.symbol({"", uint16_t(data), 0, 0, STT_SECTION, STB_LOCAL});
    b.symbol({"main", uint16_t(text), 0, mainSize});
    for (int f = 0; f < functions; ++f) {
        const uint32_t end = f + 1 < functions ? starts[size_t(f + 1)] : uint32_t(w.size() * 2);
        b.symbol({"g" + std::to_string(f), uint16_t(text), starts[size_t(f)], end - starts[size_t(f)]});
    }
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
