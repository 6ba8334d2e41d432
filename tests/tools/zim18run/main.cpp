// zim18run: links aszim18 objects for one high-end device and runs the
// program from reset. A test tool, never installed.
//
//   zim18run -mcpu=DEVICE [options] OBJECT...
//     --chipinfo=FILE       chip-information file (default: the installation's)
//     --instdir=DIR         the installation's version directory
//     --xinst               extended instruction set
//     --halt=LABEL          stop when the program reaches LABEL (a call of it);
//                           sleep and halt instructions always stop the run
//     --cycles=N            cycle budget (default 1000000); spending it is an error
//     -g NAME[:SIZE]        print this symbol's bytes (size defaults to the map's)
//     --irq=CYCLE:high|low[:SOURCE]
//                           raise an interrupt request of that priority; with
//                           a source (name or IRQ number) on a device with a
//                           vector table, it enters through the table at
//                           IVTBASE, else through 0x08 or 0x18
//     -A CLASS=LO-HI[,...]  memory of a class (replaces the device's)
//     -p PSECT=ADDR         place a psect at an address
//     --hex=FILE            write program memory as Intel HEX
//     --map=FILE            write the psect and symbol map
//     --link-only           link and write the images, do not run
//
// The run's result goes to standard output as JSON: the device, what stopped
// it ("sleep", "halt" or the halt label), the cycle count and each -g
// symbol's address, size, bytes and value.
// Exit status: 0 after a halt, 1 on link errors, faults or a spent budget,
// 2 on a bad command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "support/wexinstdir.h"
#include "tests/tools/zim18run/image.h"
#include "tests/tools/zim18run/link.h"
#include "tests/tools/zim18run/sim.h"

namespace {

// Turns a command line into one linked and simulated run, then into JSON on standard output. parse
// fills an Options with the help of number, ranges and valued, and main carries it through loading
// the device, reading the objects, linking, the optional image files and the simulation. Later
// stages use what earlier ones filled in, and a failing stage ends the process with a message on
// standard error. Halt labels, symbols and interrupt sources can be resolved only against the link
// result or the device, so parse keeps them as text.
struct Wanted {
    std::string name;
    // parse refuses an explicit size of 0, which leaves 0 free to mark a size that was not given.
    uint32_t size = 0;   // 0: the map's
};

struct Irq {
    uint64_t cycle;
    bool high;
    std::string source;   // interrupt source name or IRQ number; empty: none
};

// The values here are what a run gets when an option is absent. A single-valued option given twice
// keeps its last value, while globals, irqs and objects collect in command-line order.
struct Options {
    std::string device, chipinfo, halt, hex, map;
    bool xinst = false, link_only = false;
    uint64_t cycles = 1000000;
    std::vector<Wanted> globals;
    std::vector<Irq> irqs;
    z18::LinkOptions link;
    std::vector<std::string> objects;
};

// The return value is the exit status for a bad command line, so parse can end with "return
// usage(...)" and main passes it on.
int usage(const std::string &why)
{
    std::fprintf(stderr, "zim18run: %s\n", why.c_str());
    std::fprintf(stderr, "usage: zim18run -mcpu=DEVICE [--xinst] [--halt=LABEL] [--cycles=N] [-g NAME[:SIZE]]...\n"
                         "                [--irq=CYCLE:high|low[:SOURCE]]... [-A CLASS=LO-HI[,...]]...\n"
                         "                [-p PSECT=ADDR]...\n"
                         "                [--hex=FILE] [--map=FILE] [--link-only] [--chipinfo=FILE]\n"
                         "                [--instdir=DIR] OBJECT...\n");
    return 2;
}

// Base 0 lets the prefix choose the radix: "32", "0x20" and "040" all give 32. The whole string
// has to be used up, and `out` is untouched on failure, so a default already in it survives.
bool number(const std::string &s, uint64_t &out)
{
    // strtoull would read an empty string as 0 and wrap "-1" to the largest 64-bit value, both
    // without an error.
    if (s.empty() || s[0] == '-')
        return false;
    // Overflow shows only in errno, which strtoull does not clear on success, so a stale value
    // would reject a good number.
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end)
        return false;
    out = v;
    return true;
}

// Parses "LO-HI,LO-HI": "0x60-0xFF,0x200-0x2FF" appends two ranges. Ranges before a bad one stay
// in `out` on failure, so a caller has to discard it then.
bool ranges(const std::string &text, std::vector<z18::Range> &out)
{
    size_t at = 0;
    // With <=, the empty piece after a trailing comma, or an empty text, is still examined and
    // then rejected for having no dash.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string one = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t dash = one.find('-');
        uint64_t lo, hi;
        // The order of the tests matters: lo and hi hold values only after both number calls
        // succeed. Checking hi against 32 bits also bounds lo, since lo is no greater by then.
        if (dash == std::string::npos || !number(one.substr(0, dash), lo) || !number(one.substr(dash + 1), hi) ||
            hi < lo || hi > 0xFFFFFFFFu)
            return false;
        out.push_back(z18::Range{(uint32_t)lo, (uint32_t)hi});
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return !out.empty();
}

// "--name=value" or "--name value"; true when `arg` is the option.
bool valued(const std::vector<std::string> &args, size_t &i, const char *name, std::string &value, bool &missing)
{
    const std::string &a = args[i];
    size_t n = std::strlen(name);
    // A matching prefix is not enough: "--hexdump" passes this test for "--hex" but has neither
    // "=" nor the end of the argument next, so it falls through to the final false.
    if (a.compare(0, n, name) != 0)
        return false;
    if (a.size() > n && a[n] == '=') {
        value = a.substr(n + 1);
        return true;
    }
    if (a.size() == n) {
        if (i + 1 >= args.size()) {
            // Returning true with `missing` set still claims the option; parse then skips the
            // value's checks and reports the missing value once, at the end of its loop body.
            missing = true;
            return true;
        }
        // Advancing the caller's index keeps the value from being read again as an object file.
        // The next argument is taken even when it starts with a dash.
        value = args[++i];
        return true;
    }
    return false;
}

int parse(const std::vector<std::string> &args, Options &o)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        std::string v;
        bool missing = false;
        if (a.compare(0, 6, "-mcpu=") == 0) {
            o.device = a.substr(6);
        } else if (a == "--xinst") {
            o.xinst = true;
        } else if (a == "--link-only") {
            o.link_only = true;
        } else if (valued(args, i, "--chipinfo", v, missing)) {
            o.chipinfo = v;
        } else if (valued(args, i, "--instdir", v, missing)) {
            if (!missing && wexinstdir_set(v.c_str()) != 0)
                return usage("no installation at " + v);
        } else if (valued(args, i, "--halt", v, missing)) {
            o.halt = v;
        } else if (valued(args, i, "--cycles", v, missing)) {
            if (!missing && !number(v, o.cycles))
                return usage("bad cycle budget \"" + v + "\"");
        } else if (valued(args, i, "--hex", v, missing)) {
            o.hex = v;
        } else if (valued(args, i, "--map", v, missing)) {
            o.map = v;
        } else if (valued(args, i, "--irq", v, missing)) {
            // "500:low:7" splits at the first colon into cycle 500 and "low:7", then at the second
            // into priority "low" and source "7". Without a second colon the source stays empty.
            size_t colon = v.find(':');
            uint64_t at;
            std::string prio = colon == std::string::npos ? "" : v.substr(colon + 1), source;
            size_t colon2 = prio.find(':');
            if (colon2 != std::string::npos) {
                source = prio.substr(colon2 + 1);
                prio.resize(colon2);
            }
            // An empty source after a second colon is refused, so an empty Irq::source can only
            // mean that none was named. `at` is set by the number call in this condition, which
            // has to succeed before the push below.
            if (!missing && (colon == std::string::npos || !number(v.substr(0, colon), at) ||
                             (prio != "high" && prio != "low") || (colon2 != std::string::npos && source.empty())))
                return usage("bad interrupt \"" + v + "\" (CYCLE:high or CYCLE:low, then :SOURCE)");
            if (!missing)
                o.irqs.push_back(Irq{at, prio == "high", source});
        } else if (a == "-g" || a.compare(0, 9, "--global=") == 0) {
            if (a == "-g") {
                if (i + 1 >= args.size())
                    return usage("-g needs a symbol name");
                v = args[++i];
            } else {
                v = a.substr(9);
            }
            Wanted w;
            size_t colon = v.find(':');
            // Without a colon, find gives npos and substr takes the whole text as the name.
            w.name = v.substr(0, colon);
            uint64_t size = 0;
            if (w.name.empty() ||
                (colon != std::string::npos && (!number(v.substr(colon + 1), size) || size == 0 || size > 4096)))
                return usage("bad symbol \"" + v + "\" (NAME or NAME:SIZE)");
            w.size = (uint32_t)size;
            o.globals.push_back(w);
        } else if (a.compare(0, 2, "-A") == 0 || a.compare(0, 2, "-p") == 0) {
            // Both options accept a joined value (-pNAME=ADDR) or a separate one (-p NAME=ADDR);
            // the second character tells them apart, and the rest of the parsing is shared up to
            // the "=".
            bool cls = a[1] == 'A';
            if (a.size() > 2) {
                v = a.substr(2);
            } else {
                if (i + 1 >= args.size())
                    return usage(a + " needs a value");
                v = args[++i];
            }
            size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                return usage("bad " + a.substr(0, 2) + " value \"" + v + "\"");
            std::string name = v.substr(0, eq), rest = v.substr(eq + 1);
            if (cls) {
                std::vector<z18::Range> r;
                if (!ranges(rest, r))
                    return usage("bad class ranges \"" + v + "\"");
                // Assignment, not appending: a second -A for the same class drops the ranges of
                // the first.
                o.link.classes[name] = r;
            } else {
                uint64_t at;
                if (!number(rest, at) || at > 0xFFFFFFFFu)
                    return usage("bad psect address \"" + v + "\"");
                o.link.placements[name] = (uint32_t)at;
            }
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            o.objects.push_back(a);
        }
        // `a` still names the option here, because valued does not advance the index when the
        // value is missing.
        if (missing)
            return usage(a + " needs a value");
    }
    if (o.device.empty())
        return usage("no device (-mcpu=DEVICE)");
    if (o.objects.empty())
        return usage("no object files");
    return 0;
}

bool write_text(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "zim18run: cannot create %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered text may reach the disk only at fclose, so a full disk can show up here first.
    // fclose stands left of && so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "zim18run: write error on %s\n", path.c_str());
    return ok;
}

std::string json_string(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Covers the two stops that have a fixed name; main prints the label itself for Stop::Label and
// returns before this point for Fault and Budget.
const char *stop_name(z18::Stop s)
{
    switch (s) {
    case z18::Stop::Sleep: return "sleep";
    case z18::Stop::Halt: return "halt";
    default: return "?";
    }
}

}  // namespace

int main(int argc, char **argv)
{
    alert_set_appname("zim18run");
    Options o;
    if (int rc = parse(std::vector<std::string>(argv + 1, argv + argc), o))
        return rc;

    z18::DeviceMem dev;
    std::string err;
    if (!z18::load_device(o.device, o.chipinfo, dev, err)) {
        std::fprintf(stderr, "zim18run: %s\n", err.c_str());
        return 1;
    }
    std::vector<z18::Object> objects(o.objects.size());
    for (size_t i = 0; i < o.objects.size(); ++i)
        if (!z18::read_object(o.objects[i], objects[i], err)) {
            std::fprintf(stderr, "zim18run: %s\n", err.c_str());
            return 1;
        }
    z18::Linked linked;
    std::vector<std::string> errors;
    if (!z18::link(objects, dev, o.link, linked, errors)) {
        for (const std::string &e : errors)
            std::fprintf(stderr, "zim18run: error: %s\n", e.c_str());
        return 1;
    }
    // The images are written before the run, so they are there to look at even when the program
    // later faults or spends its budget.
    if (!o.hex.empty() && !write_text(o.hex, z18::intel_hex(linked)))
        return 1;
    if (!o.map.empty() && !write_text(o.map, z18::symbol_map(linked)))
        return 1;
    if (o.link_only)
        return 0;

    // Addresses are 32-bit unsigned, so -1 in the wider signed type cannot match one and stands
    // for no halt label.
    int64_t halt_at = -1;
    if (!o.halt.empty()) {
        const z18::LinkedSymbol *s = linked.find(o.halt);
        if (!s || s->space != z18::SPACE_CODE) {
            std::fprintf(stderr, "zim18run: error: no code label %s to halt at\n", o.halt.c_str());
            return 1;
        }
        halt_at = s->value;
    }
    // Looked up before the run so that an unknown name fails at once. Each entry of o.globals adds
    // one pointer or ends the program, which keeps shown[i] paired with o.globals[i].
    std::vector<const z18::LinkedSymbol *> shown;
    for (const Wanted &w : o.globals) {
        const z18::LinkedSymbol *s = linked.find(w.name);
        if (!s) {
            std::fprintf(stderr, "zim18run: error: no symbol %s\n", w.name.c_str());
            return 1;
        }
        shown.push_back(s);
    }

    z18::Sim sim(dev, o.xinst);
    sim.load(linked);
    for (const Irq &r : o.irqs) {
        // -1 passes on that no source was named; the source is resolved only when there is one,
        // and naming one on a device without a vector table is an error.
        int irq = -1;
        if (!r.source.empty()) {
            uint64_t n;
            auto it = dev.irq_sources.find(r.source);
            if (!dev.ivt) {
                std::fprintf(stderr, "zim18run: error: %s has no interrupt vector table\n", dev.name.c_str());
                return 1;
            }
            // A name known to the device wins; only other text is tried as a number, with max_irq
            // itself still accepted.
            if (it != dev.irq_sources.end()) {
                irq = (int)it->second;
            } else if (number(r.source, n) && n <= dev.max_irq) {
                irq = (int)n;
            } else {
                std::fprintf(stderr, "zim18run: error: %s has no interrupt source %s\n", dev.name.c_str(),
                             r.source.c_str());
                return 1;
            }
        }
        sim.request_interrupt(r.cycle, r.high, irq);
    }
    z18::Stop stop = sim.run(o.cycles, halt_at);
    if (stop == z18::Stop::Fault || stop == z18::Stop::Budget) {
        if (stop == z18::Stop::Budget)
            std::fprintf(stderr, "zim18run: error: cycle budget of %llu spent at pc 0x%X\n",
                         (unsigned long long)o.cycles, sim.pc);
        else
            std::fprintf(stderr, "zim18run: error: %s after %llu cycles\n", sim.fault.c_str(),
                         (unsigned long long)sim.cycles);
        return 1;
    }

    // The JSON is collected in full and printed at the end, after the failing stops have returned,
    // so those leave no partial object on standard output.
    std::string out = "{\n  \"device\": " + json_string(dev.name) + ",\n  \"halt\": " +
                      json_string(stop == z18::Stop::Label ? o.halt : stop_name(stop)) + ",\n  \"cycles\": " + std::to_string(sim.cycles) + ",\n  \"globals\": {";
    for (size_t i = 0; i < shown.size(); ++i) {
        const z18::LinkedSymbol *s = shown[i];
        // The size asked for with -g comes first, then the one from the link, and 1 when that is
        // 0, so at least one byte is shown.
        uint32_t size = o.globals[i].size ? o.globals[i].size : (s->size ? s->size : 1);
        std::string bytes;
        unsigned long long value = 0;
        for (uint32_t k = 0; k < size; ++k) {
            uint32_t a = s->value + k;
            // Absolute symbols lie in no psect and are read from data space whatever their space
            // field says; other code symbols are read from program memory.
            uint8_t b = s->space == z18::SPACE_DATA || s->absolute ? sim.get(a) : sim.prog_byte(a);
            bytes += (k ? ", " : "") + std::to_string(b);
            // The first byte is the lowest: 0x34, 0x12 gives 0x1234, printed as 4660. The limit
            // also keeps the shift below 64 bits, beyond which it would be undefined. Longer
            // symbols get no "value" at all.
            if (k < 8)
                value |= (unsigned long long)b << (8 * k);
        }
        out += std::string(i ? "," : "") + "\n    " + json_string(s->name) + ": {\"address\": " +
               std::to_string(s->value) + ", \"size\": " + std::to_string(size) + ", \"bytes\": [" + bytes + "]";
        if (size <= 8)
            out += ", \"value\": " + std::to_string(value);
        out += "}";
    }
    out += shown.empty() ? "}\n}\n" : "\n  }\n}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
