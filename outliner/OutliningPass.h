// The outlining pass: reads the working copies into one program model laid
// out in a synthetic address space (VMA), then searches it for repeated
// instruction sequences and rewrites the copies.
#ifndef PA_OUTLININGPASS_H
#define PA_OUTLININGPASS_H

#include "outliner/Block.h"
#include "outliner/Function.h"
#include "outliner/RegionMap.h"
#include "outliner/Section.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace pa {

class CodeOutliner;
class FileManager;

// Type, flags and alignment of the first accepted section; every section
// that receives outlined functions gets them.
struct SectionTemplate {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t align = 0;
};

// Everything the pass knows of the program. Members are declared in the
// order they depend on each other.
struct ProgramModel {
    RegionMap regionMap;
    VMemMap vmemMap;
    FunctionRegistry registry{regionMap, vmemMap};
    // Per object read, its accepted sections in index order.
    std::vector<std::vector<std::unique_ptr<Section>>> objects;
    uint32_t vmaCounter = 0;
    SectionTemplate sectionTemplate;
    // Symbols defined in a section that get no function record (labels,
    // objects placed among the code): by code Address, and by symbol key.
    // They take no part in the search, but their values move with the
    // bytes removed before them like any function's.
    std::multimap<Address, std::unique_ptr<FunctionRecord>> labels;
    SymbolMap labelsBySymbol;
};

// One working copy as the reading step takes it.
struct PassInput {
    std::string path;
    std::set<std::string> removedSections;
};

// Reads the copies in order (file numbers from 1): function records,
// relocations, and every accepted section laid out, cut and built into
// functions.
void readProgram(ProgramModel &model, const std::vector<PassInput> &inputs,
                 const std::vector<std::string> &ignoredFunctions);

// Lays out one accepted section at the VMA counter: places its records and
// relocations, cuts it into blocks and builds the functions they belong to.
std::unique_ptr<Section> layOutSection(ProgramModel &model, std::span<const uint8_t> data, uint32_t file,
                                       uint32_t object, uint32_t section);

// The whole pass. `rewritten` receives the paths of the copies it rewrote.
int runOutliningPass(FileManager &files, std::vector<std::string> &rewritten);

// The steps after the model is built: feeding and running the search,
// recording the plan, the fixups and the rewriting of the copies.
int completeOutliningPass(ProgramModel &model, CodeOutliner &outliner, FileManager &files,
                          std::vector<std::string> &rewritten);

}  // namespace pa

#endif
