// zimrun: assemble, link and run the baseline/mid-range code generator's
// output on one device, then print the named globals, the cycle count and
// the program words of the input files.
//
//   zimrun -p DEVICE [--chipinfo FILE] [--instdir DIR] [-I DIR] [-D NAME=EXPR]... [-g NAME[:SIZE]]...
//          [--irq CYCLE[:FIELD]]... [--irq-every PERIOD:FLAG] [--max-cycles N] [--fill BYTE] [--float 24|32]
//          [--hex FILE] [--map FILE] [--no-run] FILE...
//
// "--name=value" and -mcpu=DEVICE may be written as well. --fill sets the
// RAM content at reset (default 0xA5, so that a missing clear shows).
// --irq raises an interrupt once at a cycle (taken when GIE allows);
// --irq-every sets FLAG every PERIOD cycles like a timer, and the interrupt
// is taken while GIE, FLAG and its enable bit (FLAG ending in E) are set.
// -D defines a symbol as if by equ (for what the run-time start-up of the
// tool chain would define, such as the software-stack pointers ___sp and
// ___int_sp, which default to the start of the stack psect). The
// floating-point run-time helpers that the program calls without defining
// them are supplied by the stand-in library (tests/tools/rtlib) and run
// natively.
//
// Exit status 0 on success, 1 on an assembly, link or run error (the message
// names the line or the address), 2 on a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "support/alert.h"
#include "support/wexinstdir.h"
#include "tests/tools/zimrun/zimrun.h"

namespace {

int usage(const char *why)
{
    std::fprintf(stderr, "zimrun: %s\n", why);
    std::fprintf(stderr,
                 "usage: zimrun -p DEVICE [--chipinfo FILE] [--instdir DIR] [-I DIR] [-D NAME=EXPR]... [-g NAME[:SIZE]]...\n"
                 "              [--irq CYCLE[:FIELD]]... [--irq-every PERIOD:FLAG] [--max-cycles N] [--fill BYTE] [--float 24|32]\n"
                 "              [--hex FILE] [--map FILE] [--no-run] FILE...\n");
    return 2;
}

bool number(const char *text, uint64_t &out)
{
    char *end;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (!*text || *end || errno)
        return false;
    out = v;
    return true;
}

struct Wanted {
    std::string name;
    uint32_t size = 0;   // 0: from the map
};

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw zimrun::Error("cannot write \"" + path + "\"");
}

}  // namespace

int main(int argc, char **argv)
{
    alert_set_appname("zimrun");
    std::string device, chipfile, hexfile, mapfile;
    std::vector<std::string> files, defines;
    std::vector<Wanted> globals;
    std::vector<zimrun::Irq> irqs;
    zimrun::AsmOptions aopt;
    uint64_t maxCycles = 10000000, fill = 0xA5;
    int floatBits = 24;
    bool run = true;
    std::string inlineValue;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // "--name=value" and "-mcpu=DEVICE" are the same as the two-word forms.
        inlineValue.clear();
        bool hasInline = false;
        if (a.rfind("--", 0) == 0 || a.rfind("-mcpu=", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                inlineValue = a.substr(eq + 1);
                a = a.substr(0, eq);
                hasInline = true;
            }
        }
        if (a == "-mcpu")
            a = "-p";
        auto value = [&](const char *what) -> const char * {
            if (hasInline)
                return inlineValue.c_str();
            if (i + 1 >= argc) {
                usage((std::string(what) + " needs a value").c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-p" || a == "--chip") {
            device = value("-p");
        } else if (a == "--chipinfo") {
            chipfile = value("--chipinfo");
        } else if (a == "--instdir") {
            const char *d = value("--instdir");
            if (wexinstdir_set(d) != 0) {
                std::fprintf(stderr, "zimrun: no installation at %s\n", d);
                return 2;
            }
        } else if (a == "-D" || a == "--define") {
            std::string d = value("-D");
            size_t eq = d.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == d.size())
                return usage("-D takes NAME=EXPRESSION");
            defines.push_back(d);
        } else if (a == "-I") {
            aopt.includeDirs.push_back(value("-I"));
        } else if (a == "-g") {
            std::string g = value("-g");
            Wanted w;
            size_t colon = g.find(':');
            w.name = g.substr(0, colon);
            if (colon != std::string::npos) {
                uint64_t n;
                if (!number(g.c_str() + colon + 1, n) || n == 0 || n > 0x10000)
                    return usage("bad size in -g");
                w.size = (uint32_t)n;
            }
            if (w.name.empty())
                return usage("-g needs a name");
            globals.push_back(w);
        } else if (a == "--irq") {
            std::string q = value("--irq");
            size_t colon = q.find(':');
            zimrun::Irq irq;
            if (!number(q.substr(0, colon).c_str(), irq.cycle))
                return usage("bad cycle in --irq");
            if (colon != std::string::npos)
                irq.flag = q.substr(colon + 1);
            irqs.push_back(irq);
        } else if (a == "--irq-every") {
            std::string q = value("--irq-every");
            size_t colon = q.find(':');
            zimrun::Irq irq;
            if (colon == std::string::npos || !number(q.substr(0, colon).c_str(), irq.period) || irq.period == 0)
                return usage("--irq-every takes PERIOD:FLAG");
            irq.cycle = irq.period;
            irq.flag = q.substr(colon + 1);
            irqs.push_back(irq);
        } else if (a == "--max-cycles") {
            if (!number(value("--max-cycles"), maxCycles) || maxCycles == 0)
                return usage("bad --max-cycles");
        } else if (a == "--fill") {
            if (!number(value("--fill"), fill) || fill > 255)
                return usage("bad --fill");
        } else if (a == "--float") {
            std::string f = value("--float");
            if (f != "24" && f != "32")
                return usage("--float takes 24 or 32");
            floatBits = std::stoi(f);
        } else if (a == "--hex") {
            hexfile = value("--hex");
        } else if (a == "--map") {
            mapfile = value("--map");
        } else if (a == "--no-run") {
            run = false;
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else {
            files.push_back(a);
        }
    }
    if (device.empty())
        return usage("no device (-p)");
    if (files.empty())
        return usage("no input file");
    try {
        zimrun::Device dev = zimrun::device_load(device, chipfile);
        zimrun::Program prog;
        prog.floatBits = floatBits;
        for (const std::string &f : files)
            zimrun::assemble_file(prog, dev, f, aopt);
        // The program's own size, before the start-up and helpers that stand
        // in for the tool chain's are added (its psects' spaces are known
        // once linked).
        std::vector<uint32_t> ownSize;
        for (const zimrun::Psect &ps : prog.psects)
            ownSize.push_back(ps.size);
        auto init = prog.symbols.find("start_initialization");
        bool hasInit = init != prog.symbols.end() && init->second.kind != zimrun::Symbol::Undefined;
        std::string startup = zimrun::startup_source(dev, hasInit);
        for (const std::string &d : defines)
            startup += d.substr(0, d.find('=')) + "\tequ\t" + d.substr(d.find('=') + 1) + "\n";
        // The software-stack pointers of the reentrant models start at the
        // stack psect's base unless the command line says otherwise. A
        // program without a stack psect of its own gets one in linear memory
        // (as the tool chain's start-up reserves it), with a separate area
        // for interrupt code so that an interrupt never writes over the
        // frames of the code it interrupted.
        auto defined_here = [&](const std::string &name) {
            auto s = prog.symbols.find(name);
            return s != prog.symbols.end() && s->second.kind != zimrun::Symbol::Undefined;
        };
        const bool ownStack = !defined_here("stackbase");
        bool stackNeeded = false;
        for (const char *sp : {"___sp", "___int_sp"}) {
            bool defined = defined_here(sp);
            bool used = false;
            for (const auto &r : prog.references)
                used = used || r.first == sp;
            for (const std::string &d : defines)
                defined = defined || d.substr(0, d.find('=')) == sp;
            if (used && !defined) {
                const bool interrupt = std::string(sp) == "___int_sp";
                startup += std::string(sp) + "\tequ\t" + (ownStack && interrupt ? "intstackbase" : "stackbase") + "\n";
                stackNeeded = true;
            }
        }
        if (stackNeeded && ownStack && dev.core == zimrun::Core::Enh14 && dev.linearSize)
            startup += "\tpsect\tstack,class=BIGRAM,space=1,noexec\nstackbase:\n\tds\t96\nintstackbase:\n\tds\t32\n";
        // the helpers' parameter blocks must lie in bank 0: placed before the
        // stack, which takes whatever linear memory it finds first
        zimrun::add_helpers(prog, dev, aopt);
        zimrun::assemble_text(prog, dev, startup, "<start-up>", aopt);
        zimrun::Image img = zimrun::link_program(prog, dev);
        std::vector<zimrun::MapEntry> map = zimrun::symbol_map(prog, img);
        uint64_t words = 0;
        for (size_t i = 0; i < ownSize.size(); i++)
            if (prog.psects[i].isProgram())
                words += ownSize[i];
        if (!hexfile.empty())
            write_file(hexfile, zimrun::intel_hex(img, dev));
        if (!mapfile.empty()) {
            std::ostringstream m;
            for (const zimrun::MapEntry &e : map) {
                char b[64];
                std::snprintf(b, sizeof b, " %06X %6u %s\n", e.address, e.size, e.space.c_str());
                m << e.name << b;
            }
            write_file(mapfile, m.str());
        }
        std::ostringstream out;
        out << "{\"device\":\"" << dev.name << "\",\"words\":" << words;
        if (run) {
            zimrun::Sim sim(dev, img);
            sim.fill((uint8_t)fill);
            zimrun::hook_helpers(sim, prog, img);
            if (!img.values.count("_main"))
                throw zimrun::Error("the program has no \"_main\"");
            sim.run(img.values.at("_main"), img.values.at("start"), maxCycles, irqs);
            out << ",\"cycles\":" << sim.cycles << ",\"instructions\":" << sim.steps << ",\"globals\":[";
            bool first = true;
            for (const Wanted &g : globals) {
                const zimrun::MapEntry *e = nullptr;
                for (const zimrun::MapEntry &m : map)
                    if (m.name == g.name)
                        e = &m;
                if (!e || e->space == "code")
                    throw zimrun::Error("no data object named \"" + g.name + "\"");
                bool bit = e->space == "bit";
                uint32_t size = g.size ? g.size : e->size;
                std::vector<uint8_t> bytes = zimrun::read_global(sim, dev, e->address, bit ? 1 : size, bit);
                out << (first ? "" : ",") << "{\"name\":\"" << g.name << "\",\"address\":" << e->address
                    << ",\"size\":" << (bit ? 1 : size) << (bit ? ",\"bit\":true" : "") << ",\"bytes\":[";
                for (size_t k = 0; k < bytes.size(); k++)
                    out << (k ? "," : "") << (unsigned)bytes[k];
                out << "]}";
                first = false;
            }
            out << "]";
        } else if (!globals.empty()) {
            throw zimrun::Error("-g needs a run");
        }
        out << "}\n";
        std::fputs(out.str().c_str(), stdout);
    } catch (const zimrun::Error &e) {
        std::fprintf(stderr, "zimrun: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zimrun: %s\n", e.what());
        return 1;
    }
    return 0;
}
