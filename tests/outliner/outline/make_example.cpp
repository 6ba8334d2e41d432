// Writes the bundled TUK example: app.o (main and two helpers) and
// libmotifs.a (members blend.o and scale.o), whose functions repeat a few
// instruction sequences that tuk-pa outlines.
//   pa-make-example DIRECTORY [--members]
// "--members" also leaves the members as blend.o and scale.o.
#include "tests/outliner/elf/elf_builder.h"
#include "tests/outliner/outline/tuk_words.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace tukwords;

namespace {

const std::vector<uint16_t> kSum{ldi(16, 3), add(17, 16), ldi(18, 7), add(17, 18)};
const std::vector<uint16_t> kMix{add(19, 17), ldi(20, 1), add(19, 20), add(21, 19), ldi(22, 9)};

struct Function {
    std::string name;
    std::vector<uint16_t> body;  // without the return
};

// One code section of the functions, each ended by a return; `calls` are
// CALLs at the start of the first function, against the functions' own
// symbols or against undefined ones after them.
paelf::ElfBuilder object(const std::vector<Function> &functions, const std::vector<std::string> &calls)
{
    paelf::ElfBuilder b;
    std::vector<uint16_t> w;
    std::vector<paelf::Reloc> relocs;
    std::vector<uint32_t> starts;
    std::vector<std::string> undefined;
    auto symbolOf = [&](const std::string &name) {
        for (size_t f = 0; f < functions.size(); ++f)
            if (functions[f].name == name)
                return uint32_t(f + 1);
        undefined.push_back(name);
        return uint32_t(functions.size() + undefined.size());
    };
    for (size_t f = 0; f < functions.size(); ++f) {
        starts.push_back(uint32_t(w.size() * 2));
        if (f == 0)
            for (const std::string &c : calls) {
                relocs.push_back({uint32_t(w.size() * 2), 18, symbolOf(c), 0});
                w.insert(w.end(), {CALL, 0});
            }
        w.insert(w.end(), functions[f].body.begin(), functions[f].body.end());
        w.push_back(RET);
    }
    starts.push_back(uint32_t(w.size() * 2));
    const uint32_t text = b.code(".text", w);
    if (!relocs.empty())
        b.relocs(text, relocs);
    for (size_t f = 0; f < functions.size(); ++f)
        b.symbol({functions[f].name, uint16_t(text), starts[f], starts[f + 1] - starts[f]});
    for (const std::string &u : undefined)
        b.symbol({u, 0, 0, 0, STT_NOTYPE});
    return b;
}

std::vector<uint16_t> join(std::initializer_list<std::vector<uint16_t>> parts)
{
    std::vector<uint16_t> w;
    for (const auto &p : parts)
        w.insert(w.end(), p.begin(), p.end());
    return w;
}

}  // namespace

int main(int argc, char **argv)
{
    const bool members = argc == 3 && std::string(argv[2]) == "--members";
    if (argc != 2 && !members) {
        std::fprintf(stderr, "usage: pa-make-example DIRECTORY [--members]\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        object({{"main", {}}, {"twice", join({kSum, kSum})}, {"mixed", join({kMix, {add(24, 17)}, kSum})}},
               {"twice", "mixed", "blend", "scale"})
            .write(dir + "/app.o");
        object({{"blend", join({kMix, {add(25, 19)}})}, {"blend2", join({kSum, {add(25, 21)}, kMix})}}, {})
            .write(dir + "/blend.o");
        object({{"scale", join({kSum, {add(26, 17)}, kMix})}}, {}).write(dir + "/scale.o");
        const auto blend = paelf::readBytes(dir + "/blend.o");
        const auto scale = paelf::readBytes(dir + "/scale.o");
        if (!members) {
            std::remove((dir + "/blend.o").c_str());
            std::remove((dir + "/scale.o").c_str());
        }
        paelf::writeArchive(dir + "/libmotifs.a", {{"blend.o", blend}, {"scale.o", scale}});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pa-make-example: %s\n", e.what());
        return 1;
    }
    return 0;
}
