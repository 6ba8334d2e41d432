/*
 * Builds, links and simulates instruction tables for the tests. run_table joins all rows into a
 * single module, so one assembler run and one link serve the whole table, then gives each row a
 * new Sim and a Runner. Runner turns the row's text items into simulator writes before the steps
 * and into comparisons after them, resolving labels through the linked image. Its field here must
 * be set first, since +N values are relative to it. Differences come back as text, and an empty
 * string means the row passed.
 */
#include "tests/tools/zim18run/tests/table.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "tests/tools/zim18run/sim.h"
#include "tests/tools/zim18run/tests/harness.h"

namespace z18test {

namespace {

struct Runner {
    const z18::DeviceMem &dev;
    const z18::Linked &linked;
    z18::Sim &sim;
    uint32_t here = 0;

    // Resolves text in a fixed order: +N relative to the row, a whole symbol name, a symbol plus
    // or minus a number, then a plain number. With here at 0x10, "+4" gives 0x14.
    uint64_t value(const std::string &v)
    {
        if (!v.empty() && v[0] == '+')
            return here + std::strtoull(v.c_str() + 1, nullptr, 0);
        if (const z18::LinkedSymbol *s = linked.find(v))
            return s->value;
        // The search starts at index 1 so that a leading sign is not taken as the separator.
        // "tgt+2" splits at index 3 into tgt and 2; an unknown symbol falls through to the number
        // parse and is reported there.
        size_t sign = v.find_first_of("+-", 1);
        if (sign != std::string::npos && !std::isdigit((unsigned char)v[0]))
            if (const z18::LinkedSymbol *s = linked.find(v.substr(0, sign))) {
                uint64_t n = std::strtoull(v.c_str() + sign + 1, nullptr, 0);
                return v[sign] == '+' ? s->value + n : s->value - n;
            }
        char *end = nullptr;
        uint64_t n = std::strtoull(v.c_str(), &end, 0);
        // This failure is not fatal: the row still runs with whatever prefix strtoull could read.
        EXPECT_TRUE(end && !*end && !v.empty()) << "bad value " << v;
        return n;
    }

    // Cuts at the first '=', so "[0x20]=5" yields the key "[0x20]" with its brackets still on; the
    // callers strip them.
    static bool split(const std::string &item, std::string &key, std::string &val)
    {
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            return false;
        key = item.substr(0, eq);
        val = item.substr(eq + 1);
        return true;
    }

    const z18::Bit *bit_named(const std::string &k)
    {
        return k == "GIEH" ? &dev.gieh : k == "GIEL" ? &dev.giel : k == "IPEN" ? &dev.ipen : nullptr;
    }

    // Returns the flag's mask in STATUS, or 0 for any other name, which lets callers test the
    // result directly in an if.
    static int flag_named(const std::string &k)
    {
        return k == "C" ? z18::ST_C : k == "DC" ? z18::ST_DC : k == "Z" ? z18::ST_Z : k == "OV" ? z18::ST_OV
                                                                                     : k == "N" ? z18::ST_N : 0;
    }

    bool is_reg(const std::string &k)
    {
        return k == "W" || k == "STATUS" || k == "BSR" || k == "PCLATH" || k == "PCLATU" || k == "TABLAT" ||
               k == "STKPTR";
    }
    std::string reg_name(const std::string &k) { return k == "W" ? "WREG" : k; }

    // Applies "before"; returns the step count.
    int apply(const std::string &items)
    {
        int steps = 1;
        std::istringstream in(items);
        std::string item, k, v;
        while (in >> item) {
            if (!split(item, k, v)) {
                ADD_FAILURE() << "bad item " << item;
                continue;
            }
            // Items take effect from left to right, so "STATUS=0 C=1" ends with the carry set.
            uint64_t x = value(v);
            if (is_reg(k))
                sim.set(reg_name(k).c_str(), (uint8_t)x);
            else if (int f = flag_named(k))
                sim.set("STATUS", (uint8_t)(x ? sim.status() | f : sim.status() & ~f));
            else if (k.size() == 4 && k.compare(0, 3, "FSR") == 0)
                sim.set_fsr(k[3] - '0', (uint32_t)x);
            else if (k == "TBLPTR")
                sim.set_tblptr((uint32_t)x);
            else if (k == "PROD")
                sim.set("PRODL", (uint8_t)x), sim.set("PRODH", (uint8_t)(x >> 8));
            else if (k[0] == '[')
                sim.set((uint32_t)value(k.substr(1, k.size() - 2)), (uint8_t)x);
            else if (k == "push")
                sim.push_address((uint32_t)x);
            else if (k == "SHW")
                sim.shadow.w = (uint8_t)x;
            else if (k == "SHS")
                sim.shadow.status = (uint8_t)x;
            else if (k == "SHB")
                sim.shadow.bsr = (uint8_t)x;
            else if (const z18::Bit *b = bit_named(k))
                sim.set(b->addr, (uint8_t)(x ? sim.get(b->addr) | 1 << b->bit : sim.get(b->addr) & ~(1 << b->bit)));
            else if (k == "steps")
                steps = (int)x;
            else
                ADD_FAILURE() << "unknown item " << item;
        }
        return steps;
    }

    // Compares "after"; returns the differences.
    std::string check(const std::string &items, uint64_t next, uint64_t cycles0)
    {
        std::ostringstream diff;
        bool pc_given = false;
        std::istringstream in(items);
        std::string item, k, v;
        auto cmp = [&](const std::string &what, uint64_t want, uint64_t got) {
            if (want != got)
                diff << " " << what << ": want 0x" << std::hex << want << " got 0x" << got << std::dec;
        };
        while (in >> item) {
            if (!split(item, k, v)) {
                diff << " bad item " << item;
                continue;
            }
            uint64_t x = value(v);
            // Only this branch masks the wanted value to a byte. The others compare it as given,
            // so a flag or bit must be written as 0 or 1.
            if (is_reg(k))
                cmp(k, x & 0xFF, sim.get(reg_name(k).c_str()));
            else if (int f = flag_named(k))
                cmp(k, x, (sim.status() & f) != 0);
            else if (k.size() == 4 && k.compare(0, 3, "FSR") == 0)
                cmp(k, x, sim.fsr(k[3] - '0'));
            else if (k == "TBLPTR")
                cmp(k, x, sim.tblptr());
            else if (k == "PROD")
                cmp(k, x, sim.get("PRODL") | sim.get("PRODH") << 8);
            else if (k[0] == '[')
                cmp(k, x, sim.get((uint32_t)value(k.substr(1, k.size() - 2))));
            else if (k.compare(0, 6, "latch[") == 0) {
                // A latch with no entry reads as 0x100, outside the range of a byte, so
                // latch[ADDR]=0x100 states that nothing was latched there.
                auto it = sim.write_latches().find((uint32_t)value(k.substr(6, k.size() - 7)));
                cmp(k, x, it == sim.write_latches().end() ? 0x100 : it->second);
            } else if (k == "SHW")
                cmp(k, x, sim.shadow.w);
            else if (k == "SHS")
                cmp(k, x, sim.shadow.status);
            else if (k == "SHB")
                cmp(k, x, sim.shadow.bsr);
            else if (const z18::Bit *b = bit_named(k))
                cmp(k, x, (sim.get(b->addr) >> b->bit) & 1);
            else if (k == "PC")
                pc_given = true, cmp(k, x, sim.pc);
            else if (k == "SP")
                cmp(k, x, sim.sp());
            else if (k == "TOS")
                cmp(k, x, sim.stack_at(sim.sp()));
            else if (k == "cyc")
                cmp(k, x, sim.cycles - cycles0);
            else
                diff << " unknown item " << item;
        }
        // Without a PC item the row must end at the next label, so an unexpected jump fails even
        // when the row lists nothing else.
        if (!pc_given)
            cmp("PC", next, sim.pc);
        return diff.str();
    }
};

}  // namespace

void run_table(const TableSpec &spec, const std::vector<Row> &rows)
{
    std::string src = "\tpsect\tt,class=CODE,reloc=2\n";
    // One label more than there are rows, so that the last row also has a following address to
    // check PC against.
    for (size_t i = 0; i <= rows.size(); ++i)
        src += "\tglobal\tr" + std::to_string(i) + "\n";
    src += "\tglobal\ttgt\n";
    for (size_t i = 0; i < rows.size(); ++i)
        src += "r" + std::to_string(i) + ":\n\t" + rows[i].insn + "\n";
    src += "r" + std::to_string(rows.size()) + ":\n\tnop\ntgt:\tnop\n\tnop\n" + spec.extra_source;

    Workdir w;
    std::vector<std::string> opts = spec.asm_options;
    if (spec.xinst)
        opts.push_back("--xinst");
    w.assemble("t", src, spec.device, opts);
    // A fatal assertion inside assemble only leaves that function, so it has to be tested for here
    // before the object file is read.
    if (::testing::Test::HasFatalFailure())
        return;
    z18::DeviceMem dev;
    std::string err;
    ASSERT_TRUE(z18::load_device(spec.device, chip_file(), dev, err)) << err;
    std::vector<z18::Object> objs(1);
    ASSERT_TRUE(z18::read_object(w.dir.file("t.obj"), objs[0], err)) << err;
    z18::Linked linked;
    std::vector<std::string> errors;
    ASSERT_TRUE(z18::link(objs, dev, z18::LinkOptions{}, linked, errors)) << (errors.empty() ? "" : errors[0]);

    for (size_t i = 0; i < rows.size(); ++i) {
        // A new simulator for each row keeps the state of one row from reaching the next.
        z18::Sim sim(dev, spec.xinst);
        sim.load(linked);
        Runner r{dev, linked, sim};
        r.here = linked.find("r" + std::to_string(i))->value;
        uint64_t next = linked.find("r" + std::to_string(i + 1))->value;
        int steps = r.apply(rows[i].before);
        sim.pc = r.here;
        // Taken after the setup, so cyc counts only the steps run below.
        uint64_t c0 = sim.cycles;
        z18::Stop stop = z18::Stop::Running;
        for (int s = 0; s < steps && stop == z18::Stop::Running; ++s)
            stop = sim.step();
        // After a fault the expected state is not compared; the fault text itself becomes the
        // difference.
        std::string diff = stop == z18::Stop::Fault ? " fault: " + sim.fault : r.check(rows[i].after, next, c0);
        EXPECT_EQ(diff, "") << "row " << i << ": " << rows[i].insn << " | " << rows[i].before;
    }
}

}  // namespace z18test
