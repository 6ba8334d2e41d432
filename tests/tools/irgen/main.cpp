// wex-irgen: writes one random test program for a device.
//
//   wex-irgen -p DEVICE --seed N [--ir FILE] [--c FILE] [--expect FILE] [--floats | --floats-only] [--ieee-floats | --ieee-double]
//
// Without any output option the intermediate code goes to standard output.
// The expect file lists the observed globals: name, size and bytes (low
// first, hexadecimal). Exit status 0, 1 when no program could be made, 2 on
// a bad command line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/tools/irgen/irgen.h"

namespace {

int usage(const std::string &why)
{
    std::fprintf(stderr, "wex-irgen: %s\nusage: wex-irgen -p DEVICE --seed N [--ir FILE] [--c FILE] [--expect FILE] [--floats | --floats-only] [--ieee-floats | --ieee-double]\n",
                 why.c_str());
    return 2;
}

bool save(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        std::fprintf(stderr, "wex-irgen: cannot write \"%s\"\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string device, seedText, ir, c, expect;
    bool floats = false, only = false;
    int floatSize = 3, doubleSize = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--floats" || a == "--floats-only") {
            floats = true;
            only = a == "--floats-only";
            continue;
        }
        if (a == "--ieee-floats") {
            floatSize = 4;
            continue;
        }
        if (a == "--ieee-double") {
            doubleSize = 4;
            continue;
        }
        if (i + 1 >= argc)
            return usage("option " + a + " needs a value");
        std::string v = argv[++i];
        if (a == "-p")
            device = v;
        else if (a == "--seed")
            seedText = v;
        else if (a == "--ir")
            ir = v;
        else if (a == "--c")
            c = v;
        else if (a == "--expect")
            expect = v;
        else
            return usage("unknown option " + a);
    }
    if (device.empty() || seedText.empty())
        return usage("-p and --seed are required");
    char *end;
    unsigned long long seed = std::strtoull(seedText.c_str(), &end, 10);
    if (*end || seedText[0] == '-')
        return usage("bad seed \"" + seedText + "\"");
    try {
        irgen::Program p = only ? irgen::float_program(seed, device, floatSize, doubleSize)
                                 : irgen::generate(seed, device, floats ? irgen::FLOAT_PART_WORDS : 0);
        if (floats && !only)
            irgen::add_floats(p, seed, floatSize, doubleSize);
        std::string text = irgen::write_ir(p);
        if (ir.empty() && c.empty() && expect.empty())
            std::fputs(text.c_str(), stdout);
        if (!ir.empty() && !save(ir, text))
            return 1;
        if (!c.empty() && !save(c, irgen::write_c(p)))
            return 1;
        if (!expect.empty() && !save(expect, irgen::write_expect(irgen::evaluate(p))))
            return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
