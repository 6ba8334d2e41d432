#include "elf_builder.h"

#include "pa/Relocation.h"

#include "run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace {

using paelf::ElfBuilder;
using paelf::Sym;

const std::string kTukPa = std::string(WEX_STAGE_BIN) + "/tuk-pa";

TEST(Explore, FiveFunctions)
{
    wextest::TempDir dir;
    ElfBuilder b;
    std::vector<uint16_t> w;
    for (int i = 0; i < 5; ++i)
        w.insert(w.end(), {0xE001, 0xE012, 0xE023, 0xE034, 0x9508});
    const uint32_t text = b.code(".text", w);
    for (int i = 0; i < 5; ++i)
        b.symbol({"f" + std::to_string(i), uint16_t(text), uint32_t(10 * i), 10});
    b.write(dir.path() + "/a.o");
    wextest::RunOptions o;
    o.cwd = dir.path();
    auto r = wextest::run({kTukPa, "-s", "-v", "-k", "a.o"}, o);
    std::cout << r.status << "\n" << r.out << r.err;
}

}  // namespace
