// The memory of a high-end device as the linker and the simulator need it,
// taken from the device's chip-information section.
#ifndef WEX_TESTS_TOOLS_ZIM18RUN_DEVMEM_H
#define WEX_TESTS_TOOLS_ZIM18RUN_DEVMEM_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace z18 {

struct Range {
    uint32_t lo = 0, hi = 0;   // inclusive
    bool contains(uint32_t a) const { return a >= lo && a <= hi; }
};

struct Bit {
    uint32_t addr = 0;
    unsigned bit = 0;
    bool present = false;
};

struct DeviceMem {
    std::string name;
    uint32_t arch = 0;
    bool data14 = false;              // 14-bit data addresses (else 12)
    uint32_t romsize = 0;
    unsigned bsrbits = 4;
    unsigned stackdepth = 31;
    Range common, sfrcommon;          // the two halves of the access bank
    std::vector<Range> gpr;           // one range per bank, in address order
    std::vector<Range> sfrbanks;
    Range cfgmem, useridmem, devidmem, eeprom;   // hi < lo when absent
    std::map<std::string, uint32_t> sfr;         // register addresses by name
    Bit ipen, gieh, giel;
    // Vectored interrupts: the registers that hold the table's base, and the
    // interrupt sources by name (IRQ numbers).
    bool ivt = false;
    uint32_t ivtbase_regs[3] = {0, 0, 0};   // low, high, upper byte
    uint8_t ivtbase_reset[3] = {0, 0, 0};  // their values after reset
    std::map<std::string, uint32_t> irq_sources;
    uint32_t max_irq = 0;

    uint32_t data_size() const { return data14 ? 0x4000 : 0x1000; }
    uint32_t data_mask() const { return data_size() - 1; }
    bool is_ram(uint32_t a) const;
    bool is_data(uint32_t a) const;   // RAM or a register bank
    // A core register's address; the chip files of every high-end device
    // name them.
    uint32_t reg(const char *name) const;
};

// Loads one of the high-end devices from the chip-information file `path`
// (empty: the installation's). False with a message when the device is
// unknown or not a high-end one.
bool load_device(const std::string &device, const std::string &path, DeviceMem &out, std::string &error);

}  // namespace z18

#endif
