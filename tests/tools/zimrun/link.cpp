// The linker of zimrun: places psects by class into program memory and the
// data banks, honours absolute psects and DABS reservations, resolves the
// symbols and encodes every item. Undefined and doubly defined symbols,
// overlapping objects and operands out of range are errors: they are what
// a code-generator fault looks like at this stage.
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "tests/tools/zimrun/expr.h"
#include "tests/tools/zimrun/isa.h"
#include "tests/tools/zimrun/zimrun.h"

namespace zimrun {

namespace {

// Turns an assembled Program into an Image of encoded words, and derives the symbol map and Intel
// HEX text from the result. Linker::run gives each psect a space, reserves the DABS areas, fixes
// the psects whose address is given and places the rest first-fit; only then does it check
// references and encode items, since both need final bases. Owner tables for program words and
// physical data bytes catch overlaps on the way. Bases and spaces stay in the Program, so
// symbol_map must be called after link_program on the same Program.
const std::set<std::string> PROGRAM_CLASSES = {"CODE", "ENTRY", "STRING", "CONST", "STRCODE"};

std::string hex(uint64_t v)
{
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", (unsigned long long)v);
    return b;
}

// BANK must be followed by at least one digit and nothing else: "BANK1" passes, "BANK" and "BANKx"
// do not. class_ranges relies on this when it hands the rest of the name to std::stoul.
bool is_data_class(const std::string &c)
{
    if (c == "COMMON" || c == "BIGRAM" || c == "RAM")
        return true;
    return c.size() > 4 && c.compare(0, 4, "BANK") == 0 &&
           c.find_first_not_of("0123456789", 4) == std::string::npos;
}

// Rounds up to the next power of two: 0x800 gives 11, 5 gives 3, and 0 and 1 both give 0. The
// argument must not exceed 0x80000000, or the shift would reach the width of the type.
uint32_t log2u(uint32_t v)
{
    uint32_t b = 0;
    while ((1u << b) < v)
        b++;
    return b;
}

// Holds the state of a single link. The owner tables and names are filled as run() proceeds, so
// link_program makes a new Linker for each call.
class Linker {
public:
    Linker(Program &p, const Device &d) : prog(p), dev(d) {}
    Image run();

private:
    Program &prog;
    const Device &dev;
    Image img;
    std::vector<int> progOwner;          // psect index + 1, or -1 reserved, per program word
    std::map<uint32_t, int> eeOwner;
    std::vector<int> dataOwner;          // per physical data byte
    // The owner tables hold indices into this list, which is how an overlap message can name the
    // earlier object. Index 0 is a dummy because 0 in a table means free, and index 1 stands for
    // the reserved word; each DABS and each fixed psect then appends its own entry.
    std::vector<std::string> ownerNames;

    void classify(Psect &p);
    std::vector<Range> class_ranges(const Psect &p) const;
    void mark_program(uint32_t addr, uint32_t n, int owner, const std::string &what, const SrcLoc &loc);
    void mark_data(uint32_t addr, uint32_t n, bool linear, int owner, const std::string &what, const SrcLoc &loc);
    int32_t phys_of(uint32_t addr, bool linear) const;
    void place(Psect &p, int index);
    void fixInClass(Psect &p, int index, uint32_t base);
    void fix(Psect &p, int index, uint32_t base);
    int64_t value_of(const std::string &name, const SrcLoc &loc);
    int64_t eval(const ExprP &e);
};

// A space set in the source wins over the one implied by the class. A psect with neither is an
// error, unless it is a note, which goes to space 6 and is never placed.
void Linker::classify(Psect &p)
{
    if (p.space < 0) {
        if (PROGRAM_CLASSES.count(p.cls))
            p.space = 0;
        else if (p.cls == "EEDATA")
            p.space = 3;
        else if (is_data_class(p.cls))
            p.space = 1;
        else if (p.note)
            p.space = 6;
        else if (p.cls.empty())
            throw Error(p.first.text() + ": psect \"" + p.name + "\" has no class");
        else
            throw Error(p.first.text() + ": psect \"" + p.name + "\" has the unknown class \"" + p.cls + "\"");
    }
    if (p.delta == 0)
        p.delta = p.space == 1 ? 1 : 2;
}

// Returns the address ranges, with both bounds inclusive, in which a psect of this class may lie.
// A psect must fit wholly inside one of them, so cutting program memory into pages or blocks here
// is what keeps it from crossing such a border. An empty result means the device has no memory of
// that class, and place() then reports that the psect does not fit.
std::vector<Range> Linker::class_ranges(const Psect &p) const
{
    std::vector<Range> out;
    const std::string &c = p.cls;
    if (p.space == 0) {
        // A psect put in program space explicitly but without a class is treated like code.
        if (c == "CODE" || c.empty()) {
            for (uint32_t a = 0; a < dev.romSize; a += dev.pageSize)
                out.push_back({a, std::min(dev.romSize, a + dev.pageSize) - 1});
        } else if (PROGRAM_CLASSES.count(c)) {
            // Tables reached by writing PCL: within one 256-word block, on the
            // baseline within the first half of a page.
            uint32_t step = dev.core == Core::Base12 ? 0x200 : 0x100;
            for (uint32_t a = 0; a < dev.romSize; a += step)
                out.push_back({a, std::min(dev.romSize, a + 0x100) - 1});
        } else {
            throw Error(p.first.text() + ": psect \"" + p.name + "\" of class \"" + c + "\" in program memory");
        }
        return out;
    }
    if (p.space == 3) {
        if (dev.eeprom.hi > dev.eeprom.lo)
            out.push_back(dev.eeprom);
        return out;
    }
    if (c == "COMMON") {
        // Only the common ranges that lie within the first bank are offered.
        for (const Range &r : dev.common)
            if (r.hi < dev.bankSize)
                out.push_back(r);
    } else if (c == "BIGRAM") {
        // These are linear addresses, not banked ones, so the callers have to tell phys_of and
        // mark_data that the address is linear.
        if (dev.linearSize)
            out.push_back({dev.linearBase, dev.linearBase + dev.linearSize - 1});
    } else if (c == "RAM") {
        out = dev.ramBanks;
    } else if (is_data_class(c)) {
        uint32_t bank = (uint32_t)std::stoul(c.substr(4));
        for (const Range &r : dev.ramBanks)
            if (r.lo / dev.bankSize == bank)
                out.push_back(r);
    } else {
        throw Error(p.first.text() + ": psect \"" + p.name + "\" has the unknown class \"" + c + "\"");
    }
    return out;
}

// Maps a data address to the index of its physical cell, or to a negative value if there is none.
// A linear address is first translated to its banked address. Two addresses that reach the same
// cell yield the same index, so an overlap is found even when one object is addressed linearly and
// the other through a bank.
int32_t Linker::phys_of(uint32_t addr, bool linear) const
{
    if (linear) {
        if (addr < dev.linearBase || addr - dev.linearBase >= dev.linearSize)
            return -1;
        addr = dev.linear[addr - dev.linearBase];
    }
    if (addr >= dev.phys.size())
        return -1;
    return dev.phys[addr];
}

// Claims n words for an owner and throws at the first one that is taken or outside memory.
// Addresses past the program memory are accepted only within the EEPROM range, where a map
// replaces the table because those addresses lie beyond its end.
void Linker::mark_program(uint32_t addr, uint32_t n, int owner, const std::string &what, const SrcLoc &loc)
{
    for (uint32_t i = 0; i < n; i++) {
        uint32_t a = addr + i;
        if (a >= dev.romSize) {
            if (dev.eeprom.hi > dev.eeprom.lo && a >= dev.eeprom.lo && a <= dev.eeprom.hi) {
                if (eeOwner.count(a))
                    throw Error(loc.text() + ": " + what + " overlaps " + ownerNames[(size_t)eeOwner[a]] + " at " + hex(a));
                eeOwner[a] = owner;
                continue;
            }
            throw Error(loc.text() + ": " + what + " lies outside program memory at " + hex(a));
        }
        if (progOwner[a] != 0)
            throw Error(loc.text() + ": " + what + " overlaps " + ownerNames[(size_t)progOwner[a]] + " at " + hex(a));
        progOwner[a] = owner;
    }
}

void Linker::mark_data(uint32_t addr, uint32_t n, bool linear, int owner, const std::string &what, const SrcLoc &loc)
{
    for (uint32_t i = 0; i < n; i++) {
        int32_t ph = phys_of(addr + i, linear);
        if (ph < 0)
            throw Error(loc.text() + ": " + what + " lies outside data memory at " + hex(addr + i));
        if (dataOwner[(size_t)ph] != 0)
            throw Error(loc.text() + ": " + what + " overlaps " + ownerNames[(size_t)dataOwner[(size_t)ph]] + " at " +
                        hex(addr + i));
        dataOwner[(size_t)ph] = owner;
    }
}

// Commits a psect to its base and claims the memory it covers. All checks happen in the marking,
// so a psect that collides with an earlier one throws here.
void Linker::fix(Psect &p, int index, uint32_t base)
{
    p.placed = true;
    p.base = base;
    ownerNames.push_back("psect " + p.name);
    int owner = (int)ownerNames.size() - 1;
    (void)index;
    if (p.space == 0 || p.space == 3) {
        mark_program(base, p.size, owner, "psect " + p.name, p.first);
    } else if (p.space == 1) {
        // Bases and sizes of bit psects count bits, while ownership is kept per byte: a base of
        // 0x108 and a size of 9 claim two bytes from 0x21.
        uint32_t byte = p.bit ? base / 8 : base;
        uint32_t n = p.bit ? (p.size + 7) / 8 : p.size;
        mark_data(byte, n, p.cls == "BIGRAM", owner, "psect " + p.name, p.first);
    }
}

// A psect at a fixed address must still lie within one range of its class
// (the interrupt entry of the enhanced baseline within the first half of
// page 0, code within a page).
void Linker::fixInClass(Psect &p, int index, uint32_t base)
{
    // Empty psects are let through, since they occupy no word that could cross a border, as are
    // data psects and those without a class.
    if (p.space == 0 && !p.cls.empty() && p.size) {
        bool inside = false;
        // The sum is formed in 64 bits so that a base near the top of the 32-bit range cannot wrap
        // round and seem to fit.
        for (const Range &r : class_ranges(p))
            inside = inside || (base >= r.lo && (uint64_t)base + p.size - 1 <= r.hi);
        if (!inside)
            throw Error(p.first.text() + ": psect \"" + p.name + "\" (" + std::to_string(p.size) + " words at " +
                        hex(base) + ") does not fit class " + p.cls);
    }
    fix(p, index, base);
}

// First-fit search: tries each range of the class from its low end and takes the first aligned gap
// where every unit is free. Nothing is moved afterwards, so the order of the calls decides who
// gets the low addresses.
void Linker::place(Psect &p, int index)
{
    std::vector<Range> ranges = class_ranges(p);
    const bool linear = p.cls == "BIGRAM";
    const uint32_t units = p.bit ? (p.size + 7) / 8 : p.size;
    uint32_t align = p.reloc ? p.reloc : 1;
    for (const Range &r : ranges) {
        // Rounds up to the alignment, so a range from 0x21 with alignment 4 is first tried at
        // 0x24. For a bit psect the alignment counts bytes, because the conversion to a bit
        // address comes only after the search.
        uint32_t a = (r.lo + align - 1) / align * align;
        while ((uint64_t)a + units <= (uint64_t)r.hi + 1) {
            bool ok = true;
            uint32_t bad = 0;
            for (uint32_t i = 0; i < units && ok; i++) {
                uint32_t x = a + i;
                if (p.space == 1) {
                    int32_t ph = phys_of(x, linear);
                    ok = ph >= 0 && dataOwner[(size_t)ph] == 0;
                } else if (x < dev.romSize) {
                    ok = progOwner[x] == 0;
                } else {
                    ok = !eeOwner.count(x);
                }
                bad = x;
            }
            if (ok) {
                fix(p, index, p.bit ? a * 8 : a);
                return;
            }
            // The inner loop stopped at the occupied unit, so every start up to that address would
            // fail as well. With 0x25 taken and alignment 4 the next try is 0x28.
            a = (bad + 1 + align - 1) / align * align;
        }
    }
    // Reached by an empty psect only when rounding pushed the start beyond the end of every range.
    // It still needs a base, because labels in it may be referenced.
    if (units == 0 && !ranges.empty()) {
        p.placed = true;
        p.base = p.bit ? ranges[0].lo * 8 : ranges[0].lo;
        return;
    }
    throw Error(p.first.text() + ": psect \"" + p.name + "\" (" + std::to_string(units) +
                (p.space == 1 ? " bytes" : " words") + ") does not fit class " + (p.cls.empty() ? "?" : p.cls));
}

// Computes a symbol's value anew on each call, without a cache. A label is its psect's base plus
// its offset, so the result is final only once that psect has been placed.
int64_t Linker::value_of(const std::string &name, const SrcLoc &loc)
{
    auto it = prog.symbols.find(name);
    if (it == prog.symbols.end() || it->second.kind == Symbol::Undefined) {
        // "__p" followed by a psect name is that psect's start.
        if (name.compare(0, 3, "__p") == 0) {
            int i = prog.findPsect(name.substr(3));
            if (i >= 0 && prog.psects[(size_t)i].placed)
                return prog.psects[(size_t)i].base;
        }
        throw Error(loc.text() + ": undefined symbol \"" + name + "\"");
    }
    Symbol &s = it->second;
    if (s.kind == Symbol::Label) {
        const Psect &p = prog.psects[(size_t)s.psect];
        return (int64_t)p.base + s.offset;
    }
    // The flag is set while the symbol's expression is being evaluated, so meeting it again means
    // a cycle. With "a equ b" and "b equ a", asking for a leads to b and back to a, which throws
    // instead of recursing without end.
    if (s.resolving)
        throw Error(s.loc.text() + ": symbol \"" + name + "\" is defined in terms of itself");
    s.resolving = true;
    int64_t v;
    try {
        v = eval(s.value);
    } catch (...) {
        // The flag must be cleared on failure too, or a later lookup would report a cycle in place
        // of the real error.
        s.resolving = false;
        throw;
    }
    s.resolving = false;
    return v;
}

int64_t Linker::eval(const ExprP &e)
{
    auto v = expr_eval(e, [&](const Expr &leaf) -> std::optional<int64_t> {
        // A location leaf belongs to the psect it was written in, so it moves with that psect's
        // base.
        if (leaf.kind == Expr::Loc)
            return (int64_t)prog.psects[(size_t)leaf.psect].base + leaf.offset;
        return value_of(leaf.name, leaf.loc);
    });
    return *v;
}

// The order of the steps matters: spaces must be known before anything is marked, all fixed
// addresses must be claimed before the first-fit search runs, and all bases must be final before
// symbols are checked and items encoded.
Image Linker::run()
{
    progOwner.assign(dev.romSize, 0);
    dataOwner.assign(dev.physSize, 0);
    ownerNames.push_back("");
    ownerNames.push_back("a reserved word");
    if (dev.osccal && dev.osccal < dev.romSize)
        progOwner[dev.osccal] = 1;
    for (Psect &p : prog.psects)
        classify(p);
    // Reservations are claimed ahead of every psect, so that placement steers round them and a
    // fixed psect that hits one is reported with the DABS as the earlier owner.
    for (const Reservation &r : prog.dabs) {
        std::string what = "DABS " + hex(r.addr) + (r.name.empty() ? "" : " (" + r.name + ")");
        ownerNames.push_back(what);
        int owner = (int)ownerNames.size() - 1;
        if (r.space == 1)
            mark_data(r.addr, r.size, dev.linearSize && r.addr >= dev.linearBase, owner, what, r.loc);
        else if (r.space == 0)
            mark_program(r.addr, r.size, owner, what, r.loc);
        else if (r.space != 3)
            throw Error(r.loc.text() + ": DABS in unknown space " + std::to_string(r.space));
    }
    // Fixed places first: the reset vector, the interrupt entry, absolute psects.
    for (size_t i = 0; i < prog.psects.size(); i++) {
        Psect &p = prog.psects[i];
        if (p.space == 6 || p.note)
            continue;
        if (p.name == "reset_vec") {
            fixInClass(p, (int)i, 0);
            continue;
        }
        // An absolutely placed function or constant: "NAME_text" at the
        // address that "NAME_absaddr" holds.
        if (p.name.size() > 5 && p.name.compare(p.name.size() - 5, 5, "_text") == 0) {
            // For example, "foo_text" goes to the value of "foo_absaddr" if that symbol was
            // defined by an expression. The expression is evaluated while most psects have no
            // address yet, so it must not depend on labels in psects that are still to be placed.
            auto s = prog.symbols.find(p.name.substr(0, p.name.size() - 5) + "_absaddr");
            if (s != prog.symbols.end() && s->second.kind == Symbol::Value) {
                fixInClass(p, (int)i, (uint32_t)eval(s->second.value));
                continue;
            }
        }
        // An absolute psect gets base 0, which makes the offsets of its items their final
        // addresses.
        if (p.name == "intentry" && dev.interrupts)
            fixInClass(p, (int)i, dev.intVector);
        else if (p.abs)
            fix(p, (int)i, 0);
    }
    // Program psects that must lie in the first 256 words of a block go
    // first, so that code, which may lie anywhere in a page, does not take
    // the room they need.
    for (int pass = 0; pass < 2; pass++)
        for (size_t i = 0; i < prog.psects.size(); i++) {
            Psect &p = prog.psects[i];
            if (p.space == 6 || p.note || p.placed)
                continue;
            const bool confined = p.space == 0 && p.cls != "CODE" && !p.cls.empty();
            if (confined == (pass == 0))
                place(p, (int)i);
        }
    // The values are dropped; the call is made for its exception, so that a referenced but
    // undefined symbol fails the link even if no encoded item uses it.
    for (const auto &[name, loc] : prog.references)
        value_of(name, loc);
    // Values of every symbol, for the map and the results.
    for (auto &[name, s] : prog.symbols) {
        if (s.kind == Symbol::Undefined || name[0] == '\x01')
            continue;
        // Psects that are notes never receive an address, so their labels have no value to show.
        if (s.kind == Symbol::Label && prog.psects[(size_t)s.psect].note)
            continue;
        img.values[name] = (uint32_t)value_of(name, s.loc);
    }
    img.prog.assign(dev.romSize, 0);
    // Marks the words really written, because a 0 in img.prog may be either an encoded word or an
    // untouched one. intel_hex emits only the marked words.
    img.progSet.assign(dev.romSize, 0);
    auto evalf = [&](const ExprP &e) { return eval(e); };
    for (const Psect &p : prog.psects) {
        if (p.space != 0 && p.space != 3)
            continue;
        for (const Item &it : p.items) {
            // Reserved space takes up addresses, which the psect's size has already claimed, but
            // yields no word.
            if (it.kind == Item::Space)
                continue;
            uint32_t addr = p.base + it.offset;
            uint16_t w = encode_item(it, dev, addr, evalf);
            if (addr < dev.romSize) {
                img.prog[addr] = w;
                img.progSet[addr] = 1;
            } else {
                img.extra[addr] = w;
            }
        }
    }
    for (const Psect &p : prog.psects)
        if (p.space == 1)
            for (const Item &it : p.items)
                if (it.kind == Item::Insn)
                    throw Error(it.loc.text() + ": instruction in the RAM psect \"" + p.name + "\"");
    return img;
}

}  // namespace

// Encodes one item as a program word. The caller supplies the evaluation of operands, so this
// function needs no knowledge of symbols or placement; the item's own address matters only for
// relative branches. Operands out of range throw rather than being cut to the field.
uint16_t encode_item(const Item &it, const Device &dev, uint32_t address, const std::function<int64_t(const ExprP &)> &eval)
{
    auto err = [&](const std::string &what) -> Error { return Error(it.loc.text() + ": " + what); };
    // at() throws std::out_of_range if an operand is missing, so a malformed item cannot read past
    // the list.
    auto arg = [&](size_t i) { return eval(it.args.at(i)); };
    const bool b12 = dev.core == Core::Base12;
    if (it.kind == Item::Data) {
        int64_t v = arg(0);
        if (it.op == "db") {
            if (v < -128 || v > 255)
                throw err("byte value " + std::to_string(v) + " out of range");
            return (uint16_t)(v & 0xFF);
        }
        int64_t m = dev.wordMask();
        // Accepts both signed and unsigned readings of a word. With a mask of 0xFFF the range is
        // -2048 to 4095, and -1 becomes 0xFFF.
        if (v < -(m + 1) / 2 || v > m)
            throw err("word value " + std::to_string(v) + " out of range");
        return (uint16_t)(v & m);
    }
    auto file = [&](int64_t f) -> uint32_t {
        if (f < 0 || f > (int64_t)dev.fieldMask())
            throw err("file register operand " + hex((uint64_t)f) + " out of range (bank bits not removed?)");
        return (uint32_t)f;
    };
    // These pseudo-instructions become one bit-set or bit-clear instruction, chosen by one bit of
    // the page or bank number; the item's param tells which bit. The first takes a program
    // address, the second a bank number rather than an address.
    if (it.op == "@pagebit" || it.op == "@bankbit") {
        int64_t v = arg(0);
        uint32_t bit, reg, pos;
        if (it.op == "@pagebit") {
            if (v < 0 || v >= (int64_t)dev.romSize)
                throw err("page of an address outside program memory: " + hex((uint64_t)v));
            // With 0x800-word pages, address 0x900 and param 0, the shift is 11 and the bit is 1.
            // The result on a 14-bit core is 0x1400 | 3 << 7 | 0x0A = 0x158A, which sets bit 3 of
            // PCLATH.
            bit = (uint32_t)(v >> (log2u(dev.pageSize) + it.param)) & 1;
            reg = b12 ? 3 : 0x0A;
            pos = (b12 ? 5 : 3) + it.param;
        } else {
            if (v < 0 || v >= (int64_t)dev.banks)
                throw err("bank " + std::to_string(v) + " does not exist");
            bit = (uint32_t)(v >> it.param) & 1;
            reg = b12 ? 4 : 3;
            pos = 5 + it.param;
        }
        if (b12)
            return (uint16_t)((bit ? 0x500 : 0x400) | (pos << 5) | reg);
        return (uint16_t)((bit ? 0x1400 : 0x1000) | (pos << 7) | reg);
    }
    const OpInfo *op = op_lookup(it.op, dev);
    if (!op)
        throw err("instruction \"" + it.op + "\" does not exist on this device");
    const uint32_t base = (uint32_t)op_base(*op, dev);
    switch (op->fmt) {
    case F_NONE:
        return (uint16_t)base;
    case F_FD: {
        uint32_t f = file(arg(0));
        uint32_t d = it.dest == 0 ? 0 : 1;
        return (uint16_t)(base | (d << (b12 ? 5 : 7)) | f);
    }
    case F_F:
        return (uint16_t)(base | file(arg(0)));
    case F_B: {
        uint32_t f = file(arg(0));
        int64_t b = arg(1);
        if (b < 0 || b > 7)
            throw err("bit number " + std::to_string(b) + " out of range");
        return (uint16_t)(base | ((uint32_t)b << (b12 ? 5 : 7)) | f);
    }
    case F_K8: {
        int64_t k = arg(0);
        if (k < -255 || k > 255)
            throw err("literal " + std::to_string(k) + " does not fit 8 bits");
        return (uint16_t)(base | (uint32_t)(k & 0xFF));
    }
    case F_CALL:
    case F_GOTO: {
        int64_t k = arg(0);
        if (k < 0 || k >= (int64_t)dev.romSize)
            throw err(it.op + " target " + hex((uint64_t)k) + " lies outside program memory");
        if (b12) {
            // A 12-bit call has only eight address bits and the hardware clears the ninth, so a
            // target such as 0x134 cannot be reached. This is why psects can be confined to the
            // first half of a page.
            if (op->fmt == F_CALL && (k & 0x100))
                throw err("call target " + hex((uint64_t)k) + " lies in the upper half of a page");
            return (uint16_t)(base | (uint32_t)(k & (op->fmt == F_CALL ? 0xFF : 0x1FF)));
        }
        // Only the low 11 bits fit: target 0x0A34 is encoded as 0x234. The remaining bits must
        // already be in PCLATH when the instruction runs.
        return (uint16_t)(base | (uint32_t)(k & 0x7FF));
    }
    case F_TRIS: {
        int64_t f = arg(0);
        if (f < 5 || f > 7)
            throw err("tris register must be 5, 6 or 7");
        return (uint16_t)(base | (uint32_t)f);
    }
    case F_MOVLB: {
        int64_t k = arg(0);
        if (k < 0 || k >= (int64_t)dev.banks)
            throw err("bank " + std::to_string(k) + " does not exist");
        return (uint16_t)(base | (uint32_t)k);
    }
    case F_MOVLP: {
        int64_t k = arg(0);
        if (k < 0 || k > 0x7F)
            throw err("movlp literal " + std::to_string(k) + " out of range");
        return (uint16_t)(base | (uint32_t)k);
    }
    case F_BRA: {
        // The offset counts from the following word. A branch at 0x100 to 0x0FE gives -3, stored
        // as 0x1FD in nine bits; a branch to itself gives -1.
        int64_t k = arg(0) - (int64_t)address - 1;
        if (k < -256 || k > 255)
            throw err("bra target out of reach");
        return (uint16_t)(base | (uint32_t)(k & 0x1FF));
    }
    case F_ADDFSR: {
        int64_t k = arg(0);
        if (k < -32 || k > 31)
            throw err("addfsr offset " + std::to_string(k) + " out of range");
        return (uint16_t)(base | ((uint32_t)it.fsr << 6) | (uint32_t)(k & 0x3F));
    }
    case F_MOVIW:
    case F_MOVWI: {
        // Mode 4 is the indexed form, which has its own opcodes with a signed six-bit offset:
        // offset -1 on FSR 1 makes moviw 0x3F7F. The other modes go into the low bits of the base
        // opcode, below the FSR number.
        if (it.mode == 4) {
            int64_t k = arg(0);
            if (k < -32 || k > 31)
                throw err("indexed offset " + std::to_string(k) + " out of range");
            return (uint16_t)((op->fmt == F_MOVIW ? 0x3F00 : 0x3F80) | ((uint32_t)it.fsr << 6) | (uint32_t)(k & 0x3F));
        }
        return (uint16_t)(base | ((uint32_t)it.fsr << 2) | (uint32_t)it.mode);
    }
    }
    // Reached only for an instruction format that has no case above.
    throw err("cannot encode \"" + it.op + "\"");
}

Image link_program(Program &prog, const Device &dev)
{
    Linker l(prog, dev);
    return l.run();
}

// Lists the symbols that received a value in the link, sorted by space and then by address. The
// sort is stable, so symbols at the same address keep their order in the symbol table.
std::vector<MapEntry> symbol_map(const Program &prog, const Image &img)
{
    std::vector<MapEntry> out;
    for (const auto &[name, s] : prog.symbols) {
        auto v = img.values.find(name);
        if (v == img.values.end())
            continue;
        MapEntry m;
        m.name = name;
        m.address = v->second;
        m.size = 0;
        if (s.kind == Symbol::Label) {
            const Psect &p = prog.psects[(size_t)s.psect];
            m.space = p.space == 0 ? "code" : p.space == 3 ? "eeprom" : p.bit ? "bit" : "data";
            // The object runs to the next label of its psect, or the psect's end.
            uint32_t end = p.size;
            // Only labels at a strictly greater offset end an object, so aliases share one size.
            // Labels at 0, 2 and 2 in a psect of size 5 get sizes 2, 3 and 3. In a bit psect these
            // sizes count bits.
            for (const auto &[n2, s2] : prog.symbols)
                if (s2.kind == Symbol::Label && s2.psect == s.psect && s2.offset > s.offset && s2.offset < end)
                    end = s2.offset;
            m.size = end - s.offset;
        } else if (s.dabs) {
            m.space = "data";
            m.size = s.dabsSize;
        } else {
            m.space = "abs";
        }
        out.push_back(m);
    }
    std::stable_sort(out.begin(), out.end(), [](const MapEntry &a, const MapEntry &b) {
        if (a.space != b.space)
            return a.space < b.space;
        return a.address < b.address;
    });
    return out;
}

// Gathers all bytes in an ordered map first, so that program words and the extra words beyond them
// come out as one ascending sequence, which the record loop needs to detect gaps.
std::string intel_hex(const Image &img, const Device &dev)
{
    (void)dev;
    // Program words, low byte first, at twice their word address.
    std::map<uint32_t, uint8_t> bytes;
    for (uint32_t a = 0; a < img.prog.size(); a++)
        if (img.progSet[a]) {
            bytes[2 * a] = (uint8_t)(img.prog[a] & 0xFF);
            bytes[2 * a + 1] = (uint8_t)(img.prog[a] >> 8);
        }
    for (const auto &[a, w] : img.extra) {
        bytes[2 * a] = (uint8_t)(w & 0xFF);
        bytes[2 * a + 1] = (uint8_t)(w >> 8);
    }
    std::ostringstream out;
    auto record = [&](uint32_t addr, uint8_t type, const std::vector<uint8_t> &data) {
        uint32_t sum = (uint32_t)data.size() + ((addr >> 8) & 0xFF) + (addr & 0xFF) + type;
        char b[16];
        std::snprintf(b, sizeof b, ":%02X%04X%02X", (unsigned)data.size(), addr & 0xFFFF, type);
        out << b;
        for (uint8_t x : data) {
            std::snprintf(b, sizeof b, "%02X", x);
            out << b;
            sum += x;
        }
        // The checksum makes all bytes of the record add up to 0 modulo 256. The end record has
        // the sum 1 and so ends in FF; the outer mask turns 0x100 into 00 when the sum is already
        // 0.
        std::snprintf(b, sizeof b, "%02X\n", (unsigned)((0x100 - (sum & 0xFF)) & 0xFF));
        out << b;
    };
    uint32_t upper = 0;
    auto it = bytes.begin();
    while (it != bytes.end()) {
        uint32_t start = it->first;
        // Data records carry only 16 address bits, so a type 4 record gives the upper half
        // whenever it changes. Word 0x8000 lies at byte 0x10000 and is preceded by
        // :020000040001F9. Output that stays below 64 KB needs none, as upper starts at 0.
        if ((start >> 16) != upper) {
            upper = start >> 16;
            record(0, 4, {(uint8_t)(upper >> 8), (uint8_t)upper});
        }
        std::vector<uint8_t> data;
        uint32_t a = start;
        // A record ends at 16 bytes, at a gap in the addresses or at a 64 KB border, since the
        // address within a record must not run past 0xFFFF.
        while (it != bytes.end() && it->first == a && data.size() < 16 && (a >> 16) == upper) {
            data.push_back(it->second);
            ++it;
            a++;
        }
        record(start, 0, data);
    }
    record(0, 1, {});
    return out.str();
}

}  // namespace zimrun
