// The device model of zimrun: memories, core registers and the data-memory
// map of one baseline or mid-range device, built from its chip record.
#include <algorithm>
#include <cctype>

#include "device/chip.h"
#include "device/chipinfo.h"
#include "support/vector.h"
#include "tests/tools/zimrun/zimrun.h"

namespace zimrun {

namespace {

// Builds a Device from a chip record in ordered passes over two parallel tables: what kind of cell
// sits at an address, and which physical byte backs it. Named registers go in first, then common
// and banked RAM, then bank 0 mirrors in the higher banks. The passes after the first fill only
// addresses still marked None, so their order decides which description wins. device_load opens
// the record, runs device_from_chip and frees the record whether or not that throws.
std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

std::vector<Range> ranges_of(const vector *v)
{
    std::vector<Range> out;
    for (uint32_t i = 0; i < vec_size(v); i++) {
        const memrange *r = static_cast<const memrange *>(vec_get(v, i));
        out.push_back({r->lo, r->hi});
    }
    return out;
}

// Both ends of a range are inclusive, so lo equal to hi covers one address.
bool in_ranges(const std::vector<Range> &rs, uint32_t a)
{
    for (const Range &r : rs)
        if (a >= r.lo && a <= r.hi)
            return true;
    return false;
}

// Rounds up to whole bits: 3 and 4 both give 2, 5 gives 3, and 0 or 1 gives 0.
uint32_t bits_for(uint32_t n)   // bits needed to number 0 .. n-1
{
    uint32_t b = 0;
    while ((1u << b) < n)
        b++;
    return b;
}

// The name must already be lower case, as the table keys are. A name that is not in the core's
// table is treated as plain storage.
Cell cell_of(const std::string &name, Core core)
{
    static const std::map<std::string, Cell> common = {
        {"indf", Cell::Indf}, {"pcl", Cell::Pcl}, {"status", Cell::Status}, {"fsr", Cell::Fsr},
        {"pclath", Cell::Pclath}};
    static const std::map<std::string, Cell> enh = {
        {"indf0", Cell::Indf}, {"indf1", Cell::Indf1}, {"pcl", Cell::Pcl}, {"status", Cell::Status},
        {"fsr0l", Cell::Fsr0l}, {"fsr0h", Cell::Fsr0h}, {"fsr1l", Cell::Fsr1l}, {"fsr1h", Cell::Fsr1h},
        {"bsr", Cell::Bsr}, {"wreg", Cell::Wreg}, {"pclath", Cell::Pclath}};
    const auto &tab = core == Core::Enh14 ? enh : common;
    auto it = tab.find(name);
    if (it == tab.end())
        return Cell::Ram;
    // The baseline core has no PCLATH, so a register of that name gets no special behaviour there.
    if (core == Core::Base12 && it->second == Cell::Pclath)
        return Cell::Ram;
    return it->second;
}

}  // namespace

Device device_from_chip(chipinfo *ci)
{
    if (!ci->c_arch)
        throw Error("chip record has no ARCH");
    const zim1x_chip &z = ci->c_chip.zim1x;
    Device d;
    d.name = ci->c_name ? ci->c_name : "";
    d.arch = ci->c_arch->bits;
    // The architecture value must be exactly one of these single bits; zero or a combination ends
    // in the error.
    switch (d.arch) {
    case 1: case 2: case 4: d.core = Core::Base12; break;
    case 8: d.core = Core::Mid14; break;
    case 16: case 32: d.core = Core::Enh14; break;
    default: throw Error("device " + d.name + " is not a baseline or mid-range device");
    }
    // Mask 6 matches values 2 and 4, so this can be true only within the Base12 group.
    d.enhancedBaseline = (d.arch & 6) != 0;
    d.interrupts = chip_hasInterrupts(ci) != 0;
    d.intVector = d.interrupts ? chip_intVectorAddr(ci) : 0;
    d.romSize = z.romsize;
    d.pageSize = z.pagesize ? z.pagesize : (d.core == Core::Base12 ? 0x200 : 0x800);
    // A partly filled last page counts as a page: 0x1800 words in pages of 0x800 make 3 pages and
    // need 2 bits. A ROM that fits in one page needs none.
    d.pageBits = d.romSize > d.pageSize ? bits_for((d.romSize + d.pageSize - 1) / d.pageSize) : 0;
    d.stackDepth = z.stackdepth;
    d.banks = z.banks ? z.banks : 1;
    d.bankSize = z.banksize ? z.banksize : (d.core == Core::Base12 ? 0x20 : 0x80);
    d.bankBits = bits_for(d.banks);
    d.osccal = d.core == Core::Base12 ? z.osccal : 0;
    d.ramBanks = ranges_of(z.rambank);
    d.common = ranges_of(z.commonram);
    // A range of 0 to 0 means no EEPROM is described, and the default stays.
    if (z.eeprom.lo || z.eeprom.hi)
        d.eeprom = {z.eeprom.lo, z.eeprom.hi};
    if (d.romSize == 0 || d.stackDepth == 0)
        throw Error("device " + d.name + " has no program memory or no stack");

    const uint32_t n = d.banks * d.bankSize;
    // None with a physical index of -1 marks an address that nothing has claimed yet; the passes
    // below rely on that mark.
    d.cells.assign(n, Cell::None);
    d.phys.assign(n, -1);
    d.physSize = n;
    // Registers the chip file names at their own addresses.
    for (uint32_t a = 0; a < n; a++) {
        sfr *s = chip_findSFRAt(ci, a);
        if (!s)
            continue;
        for (sfr *r = s; r; r = nullptr) {
            // emplace does not overwrite, so a name met again keeps the address it was first
            // entered with.
            d.sfrs.emplace(lower(r->sfr_name), a);
            for (uint32_t i = 0; i < vec_size(r->sfr_names); i++)
                d.sfrs.emplace(lower(static_cast<const char *>(vec_get(r->sfr_names, i))), a);
        }
        // A joined register stands first at its address: its parts name the bytes.
        Cell c = Cell::Ram;
        if (s->sfr_kids) {
            for (uint32_t i = 0; i < vec_size(s->sfr_kids); i++) {
                sfr *k = static_cast<sfr *>(vec_get(s->sfr_kids, i));
                d.sfrs.emplace(lower(k->sfr_name), k->sfr_address);
                // Only the part at this very address sets the cell kind. Parts at other addresses
                // are just entered by name here, and the pass after this loop gives them cells if
                // they have none.
                if (k->sfr_address == a)
                    c = cell_of(lower(k->sfr_name), d.core);
            }
        } else {
            c = cell_of(lower(s->sfr_name), d.core);
        }
        d.cells[a] = c;
        d.phys[a] = (int32_t)a;
    }
    // Joined registers' second bytes that have no entry of their own.
    for (const auto &[nm, a] : d.sfrs)
        if (a < n && d.cells[a] == Cell::None) {
            // Once set, the cell is no longer None, so the first name visited for an address
            // decides its kind.
            d.cells[a] = cell_of(nm, d.core);
            d.phys[a] = (int32_t)a;
        }
    for (uint32_t a = 0; a < n; a++) {
        if (d.cells[a] != Cell::None)
            continue;
        uint32_t off = a % d.bankSize;
        if (in_ranges(d.common, a)) {
            // Common RAM is one memory seen from every bank.
            uint32_t home = a;
            // Finds the bank 0 range with the same offset. With banks of 0x80 and common ranges
            // 0x70-0x7F and 0xF0-0xFF, address 0xF5 has offset 0x75 and is backed by byte 0x75.
            // Without such a range the address backs itself.
            for (const Range &r : d.common)
                if (off >= r.lo % d.bankSize && off <= r.hi % d.bankSize && r.lo < d.bankSize) {
                    home = off;
                    break;
                }
            d.cells[a] = Cell::Ram;
            d.phys[a] = (int32_t)home;
            continue;
        }
        if (in_ranges(d.ramBanks, a)) {
            d.cells[a] = Cell::Ram;
            d.phys[a] = (int32_t)a;
            continue;
        }
    }
    // Core registers present in every bank.
    for (uint32_t a = d.bankSize; a < n; a++) {
        if (d.cells[a] != Cell::None)
            continue;
        uint32_t off = a % d.bankSize;
        bool mirrored = false;
        switch (d.core) {
        case Core::Base12: mirrored = off < 0x10; break;
        // Offset 1 is left out because mid-range parts keep different registers there in different
        // banks.
        case Core::Mid14: mirrored = off == 0 || off == 2 || off == 3 || off == 4 || off == 0xA || off == 0xB; break;
        case Core::Enh14: mirrored = off <= 0x0B; break;
        }
        // Common RAM is seen from every bank, also from banks whose
        // memory the chip file does not describe.
        if (d.core != Core::Base12)
            for (const Range &r : d.common)
                if (r.hi < d.bankSize && off >= r.lo && off <= r.hi)
                    mirrored = true;
        if (mirrored && d.cells[off] != Cell::None) {
            // Copying the physical index along with the kind makes both addresses reach the same
            // byte. An unclaimed 0x83 on a mid-range part thus shares the backing of address 3.
            d.cells[a] = d.cells[off];
            d.phys[a] = d.phys[off];
        }
    }
    for (const char *f : {"INTF", "GIE", "T0IF", "TMR0IF", "RBIF", "IOCIF", "ADIF", "INTE", "T0IE", "TMR0IE", "RBIE",
                          "IOCIE", "ADIE"}) {
        vector *v = chip_findSFRFields(ci, f);
        if (vec_size(v)) {
            // Only the first match is kept, and a name without a match gets no entry, so users of
            // the map must allow for absent fields.
            const sfrfld *fl = static_cast<const sfrfld *>(vec_get(v, 0));
            d.fields[f] = {fl->fld_address, fl->fld_bitpos};
        }
    }
    if (d.core == Core::Enh14 && z.linearbase) {
        d.linearBase = z.linearbase;
        uint32_t per = chip_linearBankSize(ci);
        // Entry i holds the banked address of linearBase + i; 0x50 bytes per bank in 32 banks give
        // 0xA00 entries.
        d.linearSize = per * d.banks;
        for (uint32_t i = 0; i < d.linearSize; i++)
            d.linear.push_back(chip_linearToBanked(ci, d.linearBase + i));
    }
    return d;
}

Device device_load(const std::string &name, const std::string &file)
{
    chipinfo *ci = chipinfo_open(file.empty() ? nullptr : file.c_str(), name.c_str());
    // Thrown before the try block, since there is no record to free yet.
    if (!ci)
        throw Error("unknown device \"" + name + "\"");
    try {
        Device d = device_from_chip(ci);
        chipinfo_free(ci);
        return d;
    } catch (...) {
        // A record that device_from_chip rejects must still be released; the bare throw then
        // passes the same exception on.
        chipinfo_free(ci);
        throw;
    }
}

}  // namespace zimrun
