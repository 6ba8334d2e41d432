/*
 * Builds a small program model in memory and prints the graphs made from it as text. The
 * constructor turns instruction words into bytes, function() and reloc() enter records and
 * relocations in the model's region map, and build() passes the model and the bytes to the section
 * layout. describe() then renders one function's graph in a fixed order, so a test can compare it
 * as a single string.
 */
#include "tests/outliner/cfg/program.h"

#include <algorithm>
#include <sstream>

namespace cfgtest {

Program::Program(std::vector<uint16_t> words)
{
    for (uint16_t w : words) {
        // Low byte first: 0x9508 is stored as 08 95.
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
}

pa::FunctionRecord &Program::function(const std::string &name, uint32_t offset, uint32_t size, bool isFunction,
                                      uint16_t section)
{
    auto r = std::make_unique<pa::FunctionRecord>();
    r->key = {1, 0, 9, ++symbols_};
    r->name = pa::internName(model.regionMap, name.c_str());
    r->size = size;
    r->section = section;
    r->value = offset;
    r->isFunction = isFunction;
    pa::FunctionRecord &made = *r;
    pa::RegionMap &m = model.regionMap;
    if (isFunction)
        m.functions.emplace(pa::codeAddress(made), &made);
    m.symbols.emplace(made.key, &made);
    // The records map takes ownership here, while the other maps keep bare pointers to the same
    // heap object. The move empties r, which is why the code goes through the reference taken
    // earlier.
    m.records.emplace(pa::codeAddress(made), std::move(r));
    return made;
}

void Program::reloc(uint32_t offset, uint8_t type, pa::FunctionRecord &symbol)
{
    model.regionMap.relocations.insert(std::make_unique<pa::RelaRelocation>(
        type, type, pa::Address{1, 0, 2, 0}, pa::Address{1, 0, 1, offset}, &symbol, symbol.key, 0));
}

pa::Section &Program::build()
{
    section_ = pa::layOutSection(model, bytes, 1, 0, 1);
    return *section_;
}

std::string describe(pa::Function &f)
{
    std::ostringstream os;
    std::vector<std::string> edges;
    for (const auto &e : f.edges())
        edges.push_back(std::to_string(e->from->number) + ">" + std::to_string(e->to->number) +
                        (e->flags & pa::Edge::kFallThrough ? "f" : ""));
    // Text order, so "10>2" comes before "2>3"; it makes the result independent of the order in
    // which edges were created.
    std::sort(edges.begin(), edges.end());
    // Nodes 0 and 1 get no line of their own, but edges that touch them are still listed.
    for (size_t i = 2; i < f.nodes().size(); ++i) {
        const pa::BasicBlock &n = *f.nodes()[i];
        os << n.number << "@" << n.address().offset << "+" << n.size() << " ";
        if (n.disabled)
            os << "-";
        for (uint32_t b = 0; b < n.insnBits.size(); ++b)
            os << (n.insnBits.test(b) ? '1' : '0');
        os << "\n";
    }
    for (const std::string &e : edges)
        os << e << " ";
    return os.str();
}

}  // namespace cfgtest
