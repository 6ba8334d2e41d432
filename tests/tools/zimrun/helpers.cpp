// The floating-point run-time helpers, from the stand-in library: linked in
// when the program refers to them without defining them, and run natively.
#include <algorithm>
#include <set>

#include "tests/tools/rtlib/rtlib.h"
#include "tests/tools/zimrun/zimrun.h"

namespace zimrun {

namespace {

bool defined(const Program &prog, const std::string &name)
{
    auto s = prog.symbols.find(name);
    return s != prog.symbols.end() && s->second.kind != Symbol::Undefined;
}

}  // namespace

void add_helpers(Program &prog, const Device &dev, const AsmOptions &opt)
{
    std::set<std::string> names;
    for (const auto &r : prog.references)
        if (rtlib::find_helper(r.first) && !defined(prog, r.first))
            names.insert(r.first);
    if (names.empty())
        return;
    assemble_text(prog, dev,
                  rtlib::helper_source(std::vector<std::string>(names.begin(), names.end()), dev.core == Core::Base12),
                  "<run-time helpers>", opt);
}

void hook_helpers(Sim &sim, const Program &prog, const Image &img)
{
    for (const auto &[name, sym] : prog.symbols) {
        const rtlib::Helper *h = rtlib::find_helper(name);
        if (!h || sym.kind != Symbol::Label || !img.values.count(name) || !img.values.count("?" + name))
            continue;
        // only the stand-ins: a program's own routine of that name runs as written
        const Psect &ps = prog.psects[size_t(sym.psect)];
        if (ps.name != "rtlib_text")
            continue;
        const uint32_t block = img.values.at("?" + name);
        sim.hooks[img.values.at(name)] = [h, block](Sim &s) {
            // room for two operands whatever the block holds
            std::vector<uint8_t> bytes(std::max<uint32_t>(h->block, 8));
            for (uint32_t i = 0; i < h->block; i++)
                bytes[i] = s.readData(block + i);
            uint8_t w = s.w;
            h->run(*h, bytes.data(), w);
            for (uint32_t i = 0; i < h->block; i++)
                s.writeData(block + i, bytes[i]);
            s.w = w;
        };
    }
}

}  // namespace zimrun
