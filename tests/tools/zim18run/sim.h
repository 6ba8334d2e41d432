// Simulator of the high-end instruction set, standard and extended forms,
// for one device's memory: program memory, banked data memory with the
// access bank, the indirect registers of FSR0-FSR2, the table pointer, the
// return stack, fast-return shadow registers and the two interrupt
// priorities.
#ifndef WEX_TESTS_TOOLS_ZIM18RUN_SIM_H
#define WEX_TESTS_TOOLS_ZIM18RUN_SIM_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/zim18run/devmem.h"

namespace z18 {

struct Linked;

enum class Stop {
    Running,   // step: the instruction ran
    Sleep,     // a sleep instruction
    Halt,      // a halt instruction
    Label,     // the halt address was reached
    Budget,    // the cycle budget is spent
    Fault,     // the program did something the device cannot do (see fault)
};

// STATUS bits.
enum : uint8_t { ST_C = 0x01, ST_DC = 0x02, ST_Z = 0x04, ST_OV = 0x08, ST_N = 0x10 };

class Sim {
public:
    Sim(const DeviceMem &dev, bool xinst);

    // Program memory and the initial data bytes of a link; data memory is
    // cleared first, then reset().
    void load(const Linked &image);
    // Program memory from raw bytes at an address (tests).
    void load_code(uint32_t address, const std::vector<uint8_t> &bytes);
    // Power-on state of the core: PC 0, empty return stack, core registers 0.
    void reset();

    Stop step();
    // Runs until a stop; halt_at < 0 means no halt address.
    Stop run(uint64_t budget, int64_t halt_at);

    // An interrupt request of one priority at a cycle; it waits until the
    // enable bits let it in. With an IRQ number on a device with a vector
    // table, the entry address comes from the table at IVTBASE (each entry
    // a word holding the address shifted right by 2); without one, from the
    // fixed vectors 0x08 (high) and 0x18 (low).
    void request_interrupt(uint64_t cycle, bool high, int irq = -1);

    // State, raw (no side effects of the indirect or special registers).
    uint8_t get(uint32_t address) const { return ram_[address & dev_.data_mask()]; }
    void set(uint32_t address, uint8_t v) { ram_[address & dev_.data_mask()] = v; }
    uint8_t get(const char *reg) const { return get(dev_.reg(reg)); }
    void set(const char *reg, uint8_t v) { set(dev_.reg(reg), v); }
    uint8_t w() const { return get(wreg_); }
    void set_w(uint8_t v) { set(wreg_, v); }
    uint8_t status() const { return get(status_); }
    uint32_t fsr(int n) const;
    void set_fsr(int n, uint32_t v);
    uint32_t tblptr() const;
    void set_tblptr(uint32_t v);
    unsigned sp() const { return get(stkptr_) & 0x1F; }
    uint32_t stack_at(unsigned level) const { return level < 32 ? stack_[level] : 0; }
    void push_address(uint32_t a) { push(a); }
    uint8_t prog_byte(uint32_t address) const;
    uint16_t prog_word(uint32_t address) const;
    const std::map<uint32_t, uint8_t> &write_latches() const { return latches_; }

    struct Shadow {
        uint8_t w = 0, status = 0, bsr = 0;
    };
    Shadow shadow;
    uint32_t pc = 0;
    uint64_t cycles = 0;
    std::string fault;

private:
    struct Ref {
        uint32_t addr = 0;
        bool null = false;      // an indirect access of an indirect register
    };

    const DeviceMem &dev_;
    bool xinst_;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> rom_;
    std::map<uint32_t, uint8_t> rom_high_;       // configuration, user ID, EEPROM
    std::map<uint32_t, uint8_t> latches_;        // table-write holding registers
    uint32_t stack_[32] = {};
    struct Request {
        uint64_t cycle;
        bool high;
        int irq;
    };
    std::vector<Request> requests_;
    size_t next_request_ = 0;
    bool pending_high_ = false, pending_low_ = false;
    int pending_irq_[2] = {-1, -1};   // low, high

    // core register addresses
    uint32_t wreg_, status_, bsr_, pcl_, pclath_, pclatu_, stkptr_, tosl_, tosh_, tosu_, prodl_, prodh_,
        tablat_, tblptrl_, tblptrh_, tblptru_;
    uint32_t fsrl_[3], fsrh_[3];
    uint32_t indirect_[3][5];   // INDF, POSTINC, POSTDEC, PREINC, PLUSW

    // per instruction
    uint32_t npc_ = 0;
    int post_fsr_[2] = {-1, -1};
    int post_delta_[2] = {0, 0};
    Stop stop_ = Stop::Running;

    uint8_t w_reg() const { return get(wreg_); }
    bool is_indirect(uint32_t a, int &n, int &kind) const;
    Ref ref(uint32_t address);
    Ref file_ref(uint16_t word);
    uint8_t rd(Ref r);
    void wr(Ref r, uint8_t v);
    void finish_indirect();
    void flags(uint8_t mask, uint8_t value);
    void push(uint32_t a);
    uint32_t pop();
    void set_fault(const std::string &what);
    bool interrupt();
    void execute(uint16_t w);
    void exec_file(uint16_t w);
    void exec_bit(uint16_t w);
    void exec_zero(uint16_t w);
    void exec_e(uint16_t w);
    uint16_t operand_word(unsigned index);
    bool need_xinst(uint16_t w);
};

}  // namespace z18

#endif
