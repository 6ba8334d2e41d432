// Device memory from the chip-information section.
#include "tests/tools/zim18run/devmem.h"

#include "device/chip.h"
#include "device/chipinfo.h"
#include "support/vector.h"

namespace z18 {

namespace {

// Fills a DeviceMem from the chip-information record of one device and answers address and name
// lookups on it. load_device settles the file, opens the record, copies ranges and sizes, then
// looks up registers and interrupt bits. It writes into `out` as it goes, so after a false return
// `out` may be half filled. is_ram, is_data and reg read only what was stored. The names listed
// here are required: if the chip file lacks one, the load fails.
const char *const CORE_REGS[] = {
    "STATUS", "WREG", "BSR", "PCL", "PCLATH", "PCLATU", "STKPTR", "TOSL", "TOSH", "TOSU", "PRODL", "PRODH",
    "TABLAT", "TBLPTRL", "TBLPTRH", "TBLPTRU", "FSR0L", "FSR0H", "FSR1L", "FSR1H", "FSR2L", "FSR2H",
    "INDF0", "POSTINC0", "POSTDEC0", "PREINC0", "PLUSW0", "INDF1", "POSTINC1", "POSTDEC1", "PREINC1", "PLUSW1",
    "INDF2", "POSTINC2", "POSTDEC2", "PREINC2", "PLUSW2",
};

Range range_of(const memrange &m)
{
    // Two zeros stand for an absent area. It becomes {1, 0}, which contains() refuses for every
    // address; {0, 0} is inclusive and would still hold address 0.
    if (!m.lo && !m.hi)
        return Range{1, 0};
    return Range{m.lo, m.hi};
}

std::vector<Range> ranges_of(vector *v)
{
    std::vector<Range> out;
    for (uint32_t i = 0; i < vec_size(v); ++i) {
        const memrange *r = static_cast<const memrange *>(vec_get(v, i));
        out.push_back(Range{r->lo, r->hi});
    }
    return out;
}

// A field by name; when the device has several of that name, the one in
// register `near` if any (the priority enable sits beside the global
// enables on the vectored cores, in RCON on the older ones).
Bit field(chipinfo *ci, const char *name, uint32_t near = 0)
{
    Bit b;
    vector *all = chip_findSFRFields(ci, name);
    for (uint32_t i = 0; i < vec_size(all); ++i) {
        const sfrfld *f = static_cast<const sfrfld *>(vec_get(all, i));
        // The first usable field is kept, and a later one replaces it only if its register lies at
        // `near`. With `near` 0x100 and fields in registers 0x200 and 0x100, the second wins.
        // Positions of 8 and up are skipped, so `bit` is an index within one byte.
        if (f->fld_bitpos < 8 && (!b.present || f->fld_owner->sfr_address == near)) {
            b.addr = f->fld_owner->sfr_address;
            b.bit = f->fld_bitpos;
            b.present = true;
        }
    }
    return b;
}

}  // namespace

bool DeviceMem::is_ram(uint32_t a) const
{
    if (common.contains(a))
        return true;
    for (const Range &r : gpr)
        if (r.contains(a))
            return true;
    return false;
}

bool DeviceMem::is_data(uint32_t a) const
{
    if (is_ram(a))
        return true;
    for (const Range &r : sfrbanks)
        if (r.contains(a))
            return true;
    return false;
}

uint32_t DeviceMem::reg(const char *n) const
{
    // An unknown name gives 0, which the caller can't tell from a register at address 0. After a
    // successful load the names in CORE_REGS are all present.
    auto it = sfr.find(n);
    return it == sfr.end() ? 0 : it->second;
}

bool load_device(const std::string &device, const std::string &path, DeviceMem &out, std::string &error)
{
    if (!chip_name_is_safe(device.c_str())) {
        error = "bad device name \"" + device + "\"";
        return false;
    }
    const char *file = path.empty() ? chip_INI_path(device.c_str()) : path.c_str();
    if (!file) {
        error = "no chip-information file for device " + device;
        return false;
    }
    chipinfo *ci = chipinfo_open(file, device.c_str());
    if (!ci) {
        error = "unknown device " + device;
        return false;
    }
    // The mask covers architecture bits 7, 8 and 9, and one of them is enough. Bit 8 (0x100) also
    // selects 14-bit data addresses below.
    if (!ci->c_arch || !(ci->c_arch->bits & 0x380)) {
        error = device + " is not a high-end device";
        return false;
    }
    const zim1x_chip &z = ci->c_chip.zim1x;
    out.name = device;
    out.arch = (uint32_t)ci->c_arch->bits;
    out.data14 = (out.arch & 0x100) != 0;
    // romend is the last address, so the size is one more: 0x7FFF gives 0x8000. romsize counts
    // only when romend is zero.
    out.romsize = z.romend ? z.romend + 1 : z.romsize;
    out.bsrbits = z.bsrbits && z.bsrbits <= 8 ? z.bsrbits : 4;
    out.stackdepth = z.stackdepth && z.stackdepth <= 31 ? z.stackdepth : 31;
    out.common = range_of(z.common);
    out.sfrcommon = range_of(z.sfrcommon);
    out.gpr = ranges_of(z.gprbanks);
    out.sfrbanks = ranges_of(z.sfrbanks);
    out.cfgmem = range_of(z.cfgmem);
    out.useridmem = range_of(z.useridmem);
    out.devidmem = range_of(z.devidmem);
    out.eeprom = range_of(z.eeprom);
    for (const char *name : CORE_REGS) {
        sfr *s = chip_findSFR(ci, name);
        if (!s) {
            error = device + ": the chip file names no register " + name;
            return false;
        }
        out.sfr[name] = s->sfr_address;
    }
    if (out.common.hi < out.common.lo || out.sfrcommon.hi < out.sfrcommon.lo || !out.romsize ||
        out.romsize > 0x200000) {
        error = device + ": the chip file gives no access bank or program memory";
        return false;
    }
    if (chip_supportsIVT(ci) && z.ivtbase) {
        out.ivt = true;
        out.ivtbase_regs[0] = z.ivtbase->low_addr;
        out.ivtbase_regs[1] = z.ivtbase->high_addr;
        out.ivtbase_regs[2] = z.ivtbase->upper_addr;
        out.ivtbase_reset[0] = (uint8_t)z.ivtbase->low_byte;
        out.ivtbase_reset[1] = (uint8_t)z.ivtbase->high_byte;
        out.ivtbase_reset[2] = (uint8_t)z.ivtbase->upper_byte;
        // All ones becomes 0, so the loop, whose bound is inclusive, then tries IRQ 0 alone.
        out.max_irq = chip_maxIRQ(ci) == 0xFFFFFFFFu ? 0 : chip_maxIRQ(ci);
        for (uint32_t irq = 0; irq <= out.max_irq && irq < 256; ++irq)
            if (chip_hasIntSrc(ci, irq))
                if (const char *n = chip_intSrcName(ci, irq))
                    out.irq_sources[n] = irq;
    }
    out.gieh = field(ci, "GIEH");
    out.giel = field(ci, "GIEL");
    // Needs gieh to be looked up first, as its register picks among several IPEN fields. A missing
    // IPEN is no error, unlike the two enables.
    out.ipen = field(ci, "IPEN", out.gieh.addr);
    if (!out.gieh.present || !out.giel.present) {
        error = device + ": the chip file names no interrupt enable bits";
        return false;
    }
    return true;
}

}  // namespace z18
