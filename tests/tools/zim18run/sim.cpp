// The high-end core, one instruction at a time.
#include "tests/tools/zim18run/sim.h"

#include <algorithm>
#include <cstdio>

#include "tests/tools/zim18run/link.h"

namespace z18 {

namespace {

// Executes a loaded program image one step at a time against a device's register map and memory
// ranges. run() repeats step(), which either enters a due interrupt or fetches one word and hands
// it to the decoders by its top bits. Operand addresses become a Ref through file_ref() or ref(),
// and rd() and wr() then apply the side effects of special registers, while get() and set() touch
// raw bytes. Decoders change npc_ rather than pc, and step() commits it at the end, so pc still
// names the current instruction throughout. Core registers live in ram_, where programs reach them
// as data.
constexpr uint8_t ARITH = ST_C | ST_DC | ST_Z | ST_OV | ST_N;

uint8_t zn(unsigned r)
{
    r &= 0xFF;
    return (uint8_t)((r == 0 ? ST_Z : 0) | (r & 0x80 ? ST_N : 0));
}

// a + b + carry-in with every arithmetic flag.
uint8_t add(unsigned a, unsigned b, unsigned cin, uint8_t &fl)
{
    unsigned r = a + b + cin;
    // DC comes from adding the low nibbles alone, and OV is set when both operands share a sign
    // that the result lacks. For example 0x7F + 0x01 gives 0x80 with N, OV and DC set and C clear.
    fl = (uint8_t)(zn(r) | (r > 0xFF ? ST_C : 0) | (((a & 0xF) + (b & 0xF) + cin) > 0xF ? ST_DC : 0) |
                   ((~(a ^ b) & (a ^ r) & 0x80) ? ST_OV : 0));
    return (uint8_t)r;
}

// a - b - !borrow-in: C and DC are the inverted borrows.
uint8_t sub(unsigned a, unsigned b, unsigned cin, uint8_t &fl) { return add(a, ~b & 0xFF, cin, fl); }

// The buffer holds the longest 64-bit value: 2 characters of prefix, 16 digits and the terminator.
std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)v);
    return buf;
}

}  // namespace

// Keeps a reference to dev, so the DeviceMem must outlive the simulator. Data memory starts at 0
// and program memory at 0xFF. reset() is not called here, so the IVTBASE reset values appear only
// after load() or reset().
Sim::Sim(const DeviceMem &dev, bool xinst) : dev_(dev), xinst_(xinst), ram_(dev.data_size(), 0), rom_(dev.romsize, 0xFF)
{
    wreg_ = dev.reg("WREG");
    status_ = dev.reg("STATUS");
    bsr_ = dev.reg("BSR");
    pcl_ = dev.reg("PCL");
    pclath_ = dev.reg("PCLATH");
    pclatu_ = dev.reg("PCLATU");
    stkptr_ = dev.reg("STKPTR");
    tosl_ = dev.reg("TOSL");
    tosh_ = dev.reg("TOSH");
    tosu_ = dev.reg("TOSU");
    prodl_ = dev.reg("PRODL");
    prodh_ = dev.reg("PRODH");
    tablat_ = dev.reg("TABLAT");
    tblptrl_ = dev.reg("TBLPTRL");
    tblptrh_ = dev.reg("TBLPTRH");
    tblptru_ = dev.reg("TBLPTRU");
    static const char *const kinds[5] = {"INDF", "POSTINC", "POSTDEC", "PREINC", "PLUSW"};
    // The order of kinds fixes the second index of indirect_, and ref() switches on that same
    // index: 0 INDF, 1 POSTINC, 2 POSTDEC, 3 PREINC, 4 PLUSW.
    for (int n = 0; n < 3; ++n) {
        std::string d = std::to_string(n);
        fsrl_[n] = dev.reg(("FSR" + d + "L").c_str());
        fsrh_[n] = dev.reg(("FSR" + d + "H").c_str());
        for (int k = 0; k < 5; ++k)
            indirect_[n][k] = dev.reg((kinds[k] + d).c_str());
    }
}

void Sim::load(const Linked &image)
{
    std::fill(ram_.begin(), ram_.end(), 0);
    for (const auto &b : image.code) {
        // Bytes beyond the device's program memory go to the sparse map, where prog_byte() can
        // read them but step() refuses to execute them. Bytes left by an earlier load stay unless
        // this image overwrites them.
        if (b.first < rom_.size())
            rom_[b.first] = b.second;
        else
            rom_high_[b.first] = b.second;
    }
    for (const auto &b : image.data)
        if (b.first < ram_.size())
            ram_[b.first] = b.second;
    // Runs after the data bytes are placed, so initial data falling inside the SFR banks is
    // cleared again, while the rest of RAM keeps it.
    reset();
}

void Sim::load_code(uint32_t address, const std::vector<uint8_t> &bytes)
{
    // Bytes past the end of program memory are dropped without a fault, and neither the pc nor the
    // registers change.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (address + i < rom_.size())
            rom_[address + i] = bytes[i];
}

// Clears only the SFR ranges and leaves other RAM alone, which the reset instruction relies on.
// The cycle counter, the queued requests and the table-write latches also carry over; only
// requests already pending are dropped.
void Sim::reset()
{
    for (const Range &r : dev_.sfrbanks)
        for (uint32_t a = r.lo; a <= r.hi && a < ram_.size(); ++a)
            ram_[a] = 0;
    // Must follow the clearing loop, which would otherwise wipe these values if the registers lie
    // in an SFR bank.
    if (dev_.ivt)
        for (int i = 0; i < 3; ++i)
            set(dev_.ivtbase_regs[i], dev_.ivtbase_reset[i]);
    std::fill(std::begin(stack_), std::end(stack_), 0);
    shadow = Shadow{};
    pc = 0;
    pending_high_ = pending_low_ = false;
}

void Sim::request_interrupt(uint64_t cycle, bool high, int irq)
{
    requests_.push_back(Request{cycle, high, irq});
    // Sorts only the part interrupt() has not consumed yet, so next_request_ stays valid. The
    // stable sort keeps requests for the same cycle in the order they were made.
    std::stable_sort(requests_.begin() + (long)next_request_, requests_.end(),
                     [](const Request &a, const Request &b) { return a.cycle < b.cycle; });
}

uint32_t Sim::fsr(int n) const
{
    return (get(fsrl_[n]) | (uint32_t)get(fsrh_[n]) << 8) & dev_.data_mask();
}

void Sim::set_fsr(int n, uint32_t v)
{
    // Wraps the pointer to the data address width, so stepping past either end comes round to the
    // other. The bytes are stored raw and do not pass through the masks in wr().
    v &= dev_.data_mask();
    set(fsrl_[n], (uint8_t)v);
    set(fsrh_[n], (uint8_t)(v >> 8));
}

uint32_t Sim::tblptr() const { return get(tblptrl_) | (uint32_t)get(tblptrh_) << 8 | (uint32_t)get(tblptru_) << 16; }

void Sim::set_tblptr(uint32_t v)
{
    set(tblptrl_, (uint8_t)v);
    set(tblptrh_, (uint8_t)(v >> 8));
    set(tblptru_, (uint8_t)((v >> 16) & 0x3F));
}

uint8_t Sim::prog_byte(uint32_t a) const
{
    if (a < rom_.size())
        return rom_[a];
    // An address that no load filled reads as 0 here, unlike the 0xFF of unfilled program memory.
    auto it = rom_high_.find(a);
    return it == rom_high_.end() ? 0 : it->second;
}

uint16_t Sim::prog_word(uint32_t a) const { return (uint16_t)(prog_byte(a) | prog_byte(a + 1) << 8); }

void Sim::set_fault(const std::string &what)
{
    // Keeps the first fault of a step, since later ones are often its consequences. step() sets
    // stop_ back to Running, so a fault in a later step replaces the text.
    if (stop_ != Stop::Fault) {
        fault = what + " at pc " + hex(pc);
        stop_ = Stop::Fault;
    }
}

// ---------------------------------------------------------------- data access

bool Sim::is_indirect(uint32_t a, int &n, int &kind) const
{
    // n and kind are meaningful only when this returns true; after a miss they hold the loop end
    // values.
    for (n = 0; n < 3; ++n)
        for (kind = 0; kind < 5; ++kind)
            if (indirect_[n][kind] == a)
                return true;
    return false;
}

// Resolves an address once per instruction: an indirect register becomes
// the address its FSR gives; pre-increment happens now, post-updates when
// the instruction ends.
Sim::Ref Sim::ref(uint32_t a)
{
    a &= dev_.data_mask();
    int n, kind;
    if (!is_indirect(a, n, kind))
        return Ref{a, false};
    uint32_t f = fsr(n), t = f;
    switch (kind) {
    case 1:
    case 2: {
        // Two slots are enough because an instruction resolves at most two operands, as in movff
        // POSTINC0, POSTINC1. The update waits for finish_indirect(), so the access itself uses
        // the old pointer.
        int slot = post_fsr_[0] < 0 ? 0 : 1;
        post_fsr_[slot] = n;
        post_delta_[slot] = kind == 1 ? 1 : -1;
        break;
    }
    case 3:
        t = f + 1;
        set_fsr(n, t);
        break;
    // W counts as signed: with the FSR at 0x200 and W at 0xFF the access goes to 0x1FF, and the
    // FSR keeps its value.
    case 4: t = f + (uint32_t)(int32_t)(int8_t)w(); break;
    default: break;
    }
    t &= dev_.data_mask();
    int n2, kind2;
    // A pointer aimed at an indirect register is not followed a second time. The null mark makes
    // rd() return 0 and wr() drop the value, but pre- and post-updates of the first FSR still
    // happen.
    if (is_indirect(t, n2, kind2))
        return Ref{t, true};
    return Ref{t, false};
}

void Sim::finish_indirect()
{
    for (int i = 0; i < 2; ++i) {
        // Reads the FSR afresh for each slot, so two updates of one register add up: movff
        // POSTINC0, POSTINC0 moves FSR0 by 2. Clearing the slot keeps the update from repeating in
        // the next instruction.
        if (post_fsr_[i] >= 0)
            set_fsr(post_fsr_[i], fsr(post_fsr_[i]) + (uint32_t)post_delta_[i]);
        post_fsr_[i] = -1;
    }
}

// The file operand of a byte- or bit-oriented word: the access bank
// (indexed from FSR2 in the extended set's literal-offset mode) or the bank
// BSR selects.
Sim::Ref Sim::file_ref(uint16_t word)
{
    uint32_t f = word & 0xFF;
    bool banked = (word & 0x100) != 0;
    uint32_t low_part = dev_.common.hi - dev_.common.lo;   // the access bank's RAM half, 0..5F
    if (!banked) {
        // The FSR2 form goes through ref() as well, so an offset that lands on an indirect
        // register is still resolved through its FSR.
        if (xinst_ && f <= low_part)
            return ref(fsr(2) + f);
        if (f <= low_part)
            return ref(dev_.common.lo + f);
        // The upper part of the access bank continues at the start of the common SFR range: with
        // low_part 0x5F, operand 0x60 maps to sfrcommon.lo + 0.
        return ref(dev_.sfrcommon.lo + (f - low_part - 1));
    }
    uint32_t bank = get(bsr_) & ((1u << dev_.bsrbits) - 1);
    return ref(bank << 8 | f);
}

uint8_t Sim::rd(Ref r)
{
    if (r.null)
        return 0;
    uint32_t a = r.addr;
    if (a == pcl_) {
        // Reading PCL copies the upper bytes of the next instruction's address into PCLATH and
        // PCLATU, so a later write to PCL jumps relative to the same page. This is why
        // instructions that only write must not call rd() first.
        uint32_t next = pc + 2;
        set(pclath_, (uint8_t)(next >> 8));
        set(pclatu_, (uint8_t)((next >> 16) & 0x1F));
        return (uint8_t)next;
    }
    if (a == tosl_ || a == tosh_ || a == tosu_) {
        // The top-of-stack registers are a window on the entry STKPTR selects, so changing STKPTR
        // changes what they show.
        uint32_t top = stack_[sp()];
        return (uint8_t)(a == tosl_ ? top : a == tosh_ ? top >> 8 : top >> 16);
    }
    if (!dev_.is_data(a)) {
        set_fault("read of unimplemented data address " + hex(a));
        return 0;
    }
    return ram_[a];
}

void Sim::wr(Ref r, uint8_t v)
{
    if (r.null)
        return;
    uint32_t a = r.addr;
    if (!dev_.is_data(a)) {
        set_fault("write of unimplemented data address " + hex(a));
        return;
    }
    if (a == pcl_) {
        // A write to PCL is a jump: the latches supply the upper bits and bit 0 is cleared. With
        // PCLATU 0, PCLATH 0x12 and a value of 0x35 the next pc is 0x1234. The extra cycle pays
        // for the refetch.
        npc_ = (uint32_t)(get(pclatu_) & 0x1F) << 16 | (uint32_t)get(pclath_) << 8 | (v & 0xFE);
        ++cycles;
        ram_[a] = v;
        return;
    }
    if (a == tosl_ || a == tosh_ || a == tosu_) {
        uint32_t &top = stack_[sp()];
        int shift = a == tosl_ ? 0 : a == tosh_ ? 8 : 16;
        // Replaces one byte of the entry in place, then cuts it to the 21 bits of a program
        // address.
        top = (top & ~(0xFFu << shift)) | (uint32_t)v << shift;
        top &= 0x1FFFFF;
        return;
    }
    // Bits outside the mask are stored as 0, so they read back as 0. Raw set() calls bypass this
    // and must supply valid values themselves.
    uint8_t mask = 0xFF;
    if (a == status_)
        mask = 0x1F;
    else if (a == bsr_)
        mask = (uint8_t)((1u << dev_.bsrbits) - 1);
    else if (a == stkptr_)
        mask = 0xDF;
    else if (a == tblptru_)
        mask = 0x3F;
    else if (a == pclatu_)
        mask = 0x1F;
    else if (a == fsrh_[0] || a == fsrh_[1] || a == fsrh_[2])
        mask = dev_.data14 ? 0x3F : 0x0F;
    ram_[a] = v & mask;
}

void Sim::flags(uint8_t mask, uint8_t value)
{
    // Changes only the bits in mask, so an instruction leaves the flags it does not define as they
    // were.
    uint8_t &s = ram_[status_];
    s = (uint8_t)((s & ~mask) | (value & mask));
}

// ---------------------------------------------------------------- stack

void Sim::push(uint32_t a)
{
    uint8_t &sp_reg = ram_[stkptr_];
    unsigned level = sp_reg & 0x1F;
    // Levels run from 1 to at most 31 and slot 0 is never pushed to, so the limit of 31 also keeps
    // the index inside stack_. On overflow the address is not stored, and bit 7 of STKPTR records
    // it.
    if (level >= dev_.stackdepth || level >= 31) {
        sp_reg |= 0x80;
        set_fault("return stack overflow");
        return;
    }
    ++level;
    stack_[level] = a & 0x1FFFFF;
    sp_reg = (uint8_t)((sp_reg & 0xE0) | level);
}

uint32_t Sim::pop()
{
    uint8_t &sp_reg = ram_[stkptr_];
    unsigned level = sp_reg & 0x1F;
    if (level == 0) {
        // Underflow sets bit 6 of STKPTR and leaves the level at 0; the caller gets address 0, but
        // the fault stops step() from committing it.
        sp_reg |= 0x40;
        set_fault("return stack underflow");
        return 0;
    }
    uint32_t a = stack_[level];
    sp_reg = (uint8_t)((sp_reg & 0xE0) | (level - 1));
    return a;
}

// ---------------------------------------------------------------- interrupts

bool Sim::interrupt()
{
    // Moves the requests that have come due into one pending flag per priority. Two of the same
    // priority that wait together merge into one entry, which takes the later IRQ number.
    while (next_request_ < requests_.size() && requests_[next_request_].cycle <= cycles) {
        const Request &r = requests_[next_request_];
        (r.high ? pending_high_ : pending_low_) = true;
        pending_irq_[r.high] = r.irq;
        ++next_request_;
    }
    if (!pending_high_ && !pending_low_)
        return false;
    auto bit = [&](const Bit &b) { return b.present && ((ram_[b.addr] >> b.bit) & 1); };
    auto clear = [&](const Bit &b) { ram_[b.addr] &= (uint8_t)~(1u << b.bit); };
    bool priorities = bit(dev_.ipen);
    uint32_t vector = 0;
    int irq = -1;
    // High priority is tested first, and a pending low request stays pending meanwhile. Clearing
    // GIEH on entry also holds off low requests, which need that bit too, until it is set again.
    if (pending_high_ && bit(dev_.gieh)) {
        // with priorities off every source goes to the high vector under GIE
        pending_high_ = false;
        vector = 0x08;
        irq = pending_irq_[1];
        clear(dev_.gieh);
    } else if (pending_low_ && bit(dev_.gieh) && bit(dev_.giel)) {
        // a low-priority source needs both enables (GIE and PEIE when the
        // priorities are off)
        pending_low_ = false;
        vector = priorities ? 0x18 : 0x08;
        irq = pending_irq_[0];
        clear(priorities ? dev_.giel : dev_.gieh);
    } else {
        return false;
    }
    if (irq >= 0 && dev_.ivt) {
        uint32_t base = get(dev_.ivtbase_regs[0]) | (uint32_t)get(dev_.ivtbase_regs[1]) << 8 |
                        (uint32_t)(get(dev_.ivtbase_regs[2]) & 0x1F) << 16;
        // A table word holds the handler address shifted right by 2, so 0x0100 sends the pc to
        // 0x400.
        vector = (uint32_t)prog_word(base + 2 * (uint32_t)irq) << 2;
    }
    // The registers are saved on each interrupt entry, not only for handlers that return fast. The
    // single shadow set is shared with the fast form of call, so a nested entry replaces what was
    // saved before.
    shadow = Shadow{w(), status(), get(bsr_)};
    push(pc);
    pc = vector;
    cycles += 2;
    return true;
}

// ---------------------------------------------------------------- execution

Stop Sim::run(uint64_t budget, int64_t halt_at)
{
    for (;;) {
        // Tested before the step, so the instruction at the halt address does not run, and
        // reaching it wins over a spent budget. The budget is compared with the running total in
        // cycles, which is not reset between calls.
        if (halt_at >= 0 && pc == (uint64_t)halt_at)
            return Stop::Label;
        if (cycles >= budget)
            return Stop::Budget;
        Stop s = step();
        if (s != Stop::Running)
            return s;
    }
}

Stop Sim::step()
{
    stop_ = Stop::Running;
    // Entering an interrupt uses up the whole step; the first handler instruction runs in the next
    // one.
    if (interrupt())
        return stop_;
    if (pc >= rom_.size() || (pc & 1)) {
        set_fault(pc & 1 ? "odd program address" : "execution outside program memory");
        return stop_;
    }
    uint16_t w = prog_word(pc);
    npc_ = pc + 2;
    // The base cost of one cycle is charged here, and the decoders add only what jumps, skips and
    // extra words cost beyond it.
    cycles += 1;
    execute(w);
    finish_indirect();
    // After a fault the pc stays on the instruction that caused it, while sleep and halt move past
    // theirs. The mask wraps the pc to 21 bits and keeps it even.
    if (stop_ != Stop::Fault)
        pc = npc_ & 0x1FFFFE;
    return stop_;
}

// The word `index` places after the instruction's first one; it advances
// the next pc over it.
uint16_t Sim::operand_word(unsigned index)
{
    uint32_t at = pc + 2 * index;
    // Taking the maximum lets the operand words be fetched in any order without moving the next pc
    // back.
    npc_ = std::max(npc_, at + 2);
    return prog_word(at);
}

bool Sim::need_xinst(uint16_t w)
{
    if (xinst_)
        return true;
    set_fault("extended instruction " + hex(w) + " without the extended instruction set");
    return false;
}

void Sim::execute(uint16_t w)
{
    switch (w >> 12) {
    case 0x0: exec_zero(w); break;
    case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: exec_file(w); break;
    case 0x7: case 0x8: case 0x9: case 0xA: case 0xB: exec_bit(w); break;
    case 0xC: {   // movff
        uint16_t w2 = operand_word(1);
        cycles += 1;
        // The source is resolved and read before the destination is resolved, so a PREINC source
        // has already moved its FSR when the destination uses that same FSR.
        Ref src = ref(w & 0xFFF);
        uint8_t v = rd(src);
        Ref dst = ref(w2 & 0xFFF);
        wr(dst, v);
        break;
    }
    case 0xD: {   // bra, rcall
        int32_t n = w & 0x7FF;
        // Sign-extends the 11-bit word offset: 0x7FF becomes -1, which gives pc + 2 - 2, a branch
        // to itself.
        if (n & 0x400)
            n -= 0x800;
        if (w & 0x800)
            push(pc + 2);
        npc_ = (uint32_t)((int32_t)pc + 2 + 2 * n);
        cycles += 1;
        break;
    }
    case 0xE: exec_e(w); break;
    // A skip moves over one word only, so skipping a longer instruction lands on its second word,
    // which passes here as a one-cycle no-operation.
    default: break;   // second words of long instructions: no operation
    }
}

void Sim::exec_zero(uint16_t w)
{
    if (w >= 0x0800) {   // literal operations
        uint8_t k = (uint8_t)w, fl = 0, W = w_reg();
        switch (w >> 8) {
        case 0x08: set_w(sub(k, W, 1, fl)); flags(ARITH, fl); break;          // sublw
        case 0x09: set_w(W | k); flags(ST_Z | ST_N, zn(W | k)); break;         // iorlw
        case 0x0A: set_w(W ^ k); flags(ST_Z | ST_N, zn(W ^ k)); break;         // xorlw
        case 0x0B: set_w(W & k); flags(ST_Z | ST_N, zn(W & k)); break;         // andlw
        case 0x0C: set_w(k); npc_ = pop(); cycles += 1; break;                 // retlw
        case 0x0D: {                                                          // mullw
            unsigned p = (unsigned)W * k;
            set(prodl_, (uint8_t)p);
            set(prodh_, (uint8_t)(p >> 8));
            break;
        }
        case 0x0E: set_w(k); break;                                            // movlw
        default: set_w(add(W, k, 0, fl)); flags(ARITH, fl); break;            // addlw
        }
        return;
    }
    // These words share the top nibble 0 but have the file-operand layout, so exec_file() decodes
    // them.
    if (w >= 0x0200) {   // mulwf, decf
        exec_file(w);
        return;
    }
    if ((w & 0xFF00) == 0x0100) {
        if (w < 0x0140) {   // movlb
            set(bsr_, (uint8_t)(w & ((1u << dev_.bsrbits) - 1)));
            return;
        }
        set_fault("instruction " + hex(w) + " is not simulated");
        return;
    }
    if (w >= 0x0060 && w <= 0x006F) {   // movffl
        uint16_t w2 = operand_word(1), w3 = operand_word(2);
        cycles += 2;
        // The 14-bit addresses straddle the words. For source 0x1234 and destination 0x2345 the
        // words are 0x0064, 0xF8D2 and 0xF345: 4 << 10 | 0x234 gives the source, 2 << 12 | 0x345
        // the destination.
        uint32_t src = (uint32_t)(w & 0xF) << 10 | ((w2 >> 2) & 0x3FF);
        uint32_t dst = (uint32_t)(w2 & 3) << 12 | (w3 & 0xFFF);
        Ref s = ref(src);
        uint8_t v = rd(s);
        wr(ref(dst), v);
        return;
    }
    switch (w) {
    case 0x0000: case 0x0004: return;   // nop, clrwdt
    case 0x0001: stop_ = Stop::Halt; return;
    case 0x0003: stop_ = Stop::Sleep; return;
    case 0x0002: {   // movsfl
        if (!need_xinst(w))
            return;
        uint16_t w2 = operand_word(1), w3 = operand_word(2);
        cycles += 2;
        uint32_t src = fsr(2) + ((w2 >> 2) & 0x7F);
        uint32_t dst = (uint32_t)(w2 & 3) << 12 | (w3 & 0xFFF);
        uint8_t v = rd(ref(src));
        wr(ref(dst), v);
        return;
    }
    case 0x0005: push(pc + 2); return;
    case 0x0006: pop(); return;
    case 0x0007: {   // daw
        unsigned W = w_reg(), st = status();
        unsigned lo = W & 0xF, hi = W >> 4, carry = 0;
        // Adjusts a binary sum of packed BCD digits. 0x35 + 0x48 leaves 0x7D in W: the low digit
        // 0xD becomes 0x13, so 3 with a carry, the high digit becomes 8, and W ends as 0x83. DC
        // covers sums such as 9 + 8, whose low digit 1 looks valid.
        if (lo > 9 || (st & ST_DC)) {
            lo += 6;
            if (lo > 0xF) {
                carry = 1;
                lo &= 0xF;
            }
        }
        hi += carry;
        bool c = (st & ST_C) != 0;
        if (hi > 9 || c) {
            hi += 6;
        }
        if (hi > 0xF)
            c = true;
        set_w((uint8_t)((hi & 0xF) << 4 | lo));
        // A carry already set on entry stays set, so multi-byte BCD additions can chain through C.
        flags(ST_C, c ? ST_C : 0);
        return;
    }
    case 0x0008: case 0x0009: case 0x000A: case 0x000B:
    case 0x000C: case 0x000D: case 0x000E: case 0x000F: {   // tblrd, tblwt
        cycles += 1;
        uint32_t p = tblptr();
        unsigned mode = w & 3;
        // Mode 3 steps the pointer before the access, modes 1 and 2 after it, and mode 0 leaves it
        // alone. Table writes only fill latches_; program memory is unchanged.
        if (mode == 3)
            p = (p + 1) & 0x3FFFFF;
        if (w & 4)
            latches_[p] = get(tablat_);
        else
            set(tablat_, prog_byte(p));
        if (mode == 1)
            p = (p + 1) & 0x3FFFFF;
        else if (mode == 2)
            p = (p - 1) & 0x3FFFFF;
        set_tblptr(p);
        return;
    }
    case 0x0010: case 0x0011:     // retfie
    case 0x0012: case 0x0013: {   // return
        npc_ = pop();
        cycles += 1;
        if (w & 1) {
            set_w(shadow.w);
            set(status_, shadow.status);
            set(bsr_, shadow.bsr);
        }
        if (w <= 0x0011) {
            auto bit = [&](const Bit &b) { return b.present && ((ram_[b.addr] >> b.bit) & 1); };
            // Sets again the enable that interrupt() cleared. With priorities on, a GIEH that is
            // still set means a low-priority handler is returning, because high entry clears it,
            // so GIEL is restored.
            const Bit &enable = bit(dev_.ipen) && bit(dev_.gieh) ? dev_.giel : dev_.gieh;
            ram_[enable.addr] |= (uint8_t)(1u << enable.bit);
        }
        return;
    }
    case 0x0014:   // callw
        if (!need_xinst(w))
            return;
        cycles += 1;
        push(pc + 2);
        npc_ = (uint32_t)(get(pclatu_) & 0x1F) << 16 | (uint32_t)get(pclath_) << 8 | w_reg();
        return;
    case 0x00FF:   // reset: registers as at power-on, RAM kept
        reset();
        // step() copies npc_ into pc after this returns, so the pc 0 set by reset() would be lost
        // without it.
        npc_ = 0;
        return;
    default:
        break;
    }
    if (w == 0x00C0 || w == 0x00E0 || w == 0x00E1 || (w >= 0x0070 && w <= 0x0073))
        set_fault("instruction " + hex(w) + " is not simulated");
    else
        set_fault("illegal instruction " + hex(w));
}

void Sim::exec_file(uint16_t w)
{
    unsigned op = w >> 10;   // six bits: the operation with its d bit folded out below
    bool to_f = (w & 0x200) != 0;
    Ref f = file_ref(w);
    uint8_t W = w_reg(), fl = 0;
    // Delivers a result to the file register or W and then sets the flags. This order makes the
    // computed flags win when the destination is STATUS itself.
    auto result = [&](uint8_t v, uint8_t mask, uint8_t fset) {
        if (to_f)
            wr(f, v);
        else
            set_w(v);
        flags(mask, fset);
    };
    auto skip = [&](bool yes) {
        if (yes) {
            npc_ += 2;
            cycles += 1;
        }
    };
    uint8_t C = status() & ST_C;
    // These operations use bit 9 as part of the opcode, not as a destination choice, so they are
    // matched on seven bits first. Handling movwf, setf and clrf before the common read also
    // spares them the side effects of rd().
    switch (w >> 9) {
    case 0x01: {   // mulwf
        unsigned p = (unsigned)W * rd(f);
        set(prodl_, (uint8_t)p);
        set(prodh_, (uint8_t)(p >> 8));
        return;
    }
    case 0x35: case 0x34: {   // setf, clrf
        bool clr = (w >> 9) == 0x35;
        wr(f, clr ? 0 : 0xFF);
        if (clr)
            flags(ST_Z, ST_Z);
        return;
    }
    case 0x36: {   // negf
        uint8_t r = sub(0, rd(f), 1, fl);
        wr(f, r);
        flags(ARITH, fl);
        return;
    }
    case 0x37: wr(f, W); return;                       // movwf
    case 0x30: skip(rd(f) < W); return;                // cpfslt
    case 0x31: skip(rd(f) == W); return;               // cpfseq
    case 0x32: skip(rd(f) > W); return;                // cpfsgt
    case 0x33: skip(rd(f) == 0); return;               // tstfsz
    default: break;
    }
    uint8_t v = rd(f);
    switch (op) {
    case 0x01: { uint8_t r = sub(v, 1, 1, fl); result(r, ARITH, fl); return; }            // decf
    case 0x04: result(W | v, ST_Z | ST_N, zn(W | v)); return;                              // iorwf
    case 0x05: result(W & v, ST_Z | ST_N, zn(W & v)); return;                              // andwf
    case 0x06: result(W ^ v, ST_Z | ST_N, zn(W ^ v)); return;                              // xorwf
    case 0x07: result((uint8_t)~v, ST_Z | ST_N, zn((uint8_t)~v)); return;                  // comf
    case 0x08: { uint8_t r = add(v, W, C, fl); result(r, ARITH, fl); return; }            // addwfc
    case 0x09: { uint8_t r = add(v, W, 0, fl); result(r, ARITH, fl); return; }            // addwf
    case 0x0A: { uint8_t r = add(v, 1, 0, fl); result(r, ARITH, fl); return; }            // incf
    case 0x0B: { uint8_t r = (uint8_t)(v - 1); result(r, 0, 0); skip(r == 0); return; }   // decfsz
    case 0x0C: {                                                                          // rrcf
        uint8_t r = (uint8_t)(v >> 1 | C << 7);
        // ST_C is bit 0, so the bit shifted out can be merged in directly: 0x81 with C clear gives
        // 0x40 and sets C.
        result(r, ST_C | ST_Z | ST_N, (uint8_t)(zn(r) | (v & 1)));
        return;
    }
    case 0x0D: {                                                                          // rlcf
        uint8_t r = (uint8_t)(v << 1 | C);
        result(r, ST_C | ST_Z | ST_N, (uint8_t)(zn(r) | (v >> 7)));
        return;
    }
    case 0x0E: result((uint8_t)(v << 4 | v >> 4), 0, 0); return;                          // swapf
    case 0x0F: { uint8_t r = (uint8_t)(v + 1); result(r, 0, 0); skip(r == 0); return; }   // incfsz
    case 0x10: { uint8_t r = (uint8_t)(v >> 1 | v << 7); result(r, ST_Z | ST_N, zn(r)); return; }   // rrncf
    case 0x11: { uint8_t r = (uint8_t)(v << 1 | v >> 7); result(r, ST_Z | ST_N, zn(r)); return; }   // rlncf
    case 0x12: { uint8_t r = (uint8_t)(v + 1); result(r, 0, 0); skip(r != 0); return; }   // infsnz
    case 0x13: { uint8_t r = (uint8_t)(v - 1); result(r, 0, 0); skip(r != 0); return; }   // dcfsnz
    case 0x14: result(v, ST_Z | ST_N, zn(v)); return;                                      // movf
    case 0x15: { uint8_t r = sub(W, v, C, fl); result(r, ARITH, fl); return; }            // subfwb
    case 0x16: { uint8_t r = sub(v, W, C, fl); result(r, ARITH, fl); return; }            // subwfb
    case 0x17: { uint8_t r = sub(v, W, 1, fl); result(r, ARITH, fl); return; }            // subwf
    default: break;
    }
    set_fault("illegal instruction " + hex(w));
}

void Sim::exec_bit(uint16_t w)
{
    Ref f = file_ref(w);
    // The operand is resolved once and the same Ref is used for reading and writing, so a bit
    // change through POSTINC moves the FSR by only one.
    unsigned b = (w >> 9) & 7;
    uint8_t v = rd(f), m = (uint8_t)(1u << b);
    switch (w >> 12) {
    case 0x7: wr(f, v ^ m); break;    // btg
    case 0x8: wr(f, v | m); break;    // bsf
    case 0x9: wr(f, v & ~m); break;   // bcf
    default:                          // btfss, btfsc
        if (((w >> 12) == 0xA) == ((v & m) != 0)) {
            npc_ += 2;
            cycles += 1;
        }
        break;
    }
}

void Sim::exec_e(uint16_t w)
{
    unsigned sub_op = (w >> 8) & 0xF;
    if (sub_op < 8) {   // conditional branches
        uint8_t st = status();
        static const uint8_t flag[4] = {ST_Z, ST_C, ST_OV, ST_N};
        // Each flag has a pair of branches: the even code branches when it is set, the odd one
        // when it is clear.
        bool set_bit = (st & flag[sub_op >> 1]) != 0;
        bool taken = (sub_op & 1) ? !set_bit : set_bit;
        if (taken) {
            // The offset is a signed count of words from the next instruction: 0xFE is -2, which
            // lands on pc - 2.
            npc_ = (uint32_t)((int32_t)pc + 2 + 2 * (int8_t)(w & 0xFF));
            cycles += 1;
        }
        return;
    }
    switch (sub_op) {
    case 0x8: case 0x9: {   // addfsr, subfsr, addulnk, subulnk
        if (!need_xinst(w))
            return;
        int n = (w >> 6) & 3;
        uint32_t k = w & 0x3F;
        bool minus = sub_op == 9;
        // The code 3 names no FSR here; it adjusts FSR2 and returns, so a function can release its
        // frame and leave in one instruction.
        if (n == 3) {
            set_fsr(2, minus ? fsr(2) - k : fsr(2) + k);
            npc_ = pop();
            cycles += 1;
        } else {
            set_fsr(n, minus ? fsr(n) - k : fsr(n) + k);
        }
        return;
    }
    case 0xA: {   // pushl
        if (!need_xinst(w))
            return;
        // Stores at FSR2 and then decrements it, so this software stack grows downward and FSR2
        // points at the next free byte.
        wr(ref(fsr(2)), (uint8_t)w);
        set_fsr(2, fsr(2) - 1);
        return;
    }
    case 0xB: {   // movsf, movss
        if (!need_xinst(w))
            return;
        uint16_t w2 = operand_word(1);
        cycles += 1;
        uint8_t v = rd(ref(fsr(2) + (w & 0x7F)));
        if (w & 0x80)
            wr(ref(fsr(2) + (w2 & 0x7F)), v);
        else
            wr(ref(w2 & 0xFFF), v);
        return;
    }
    case 0xC: case 0xD: {   // call
        uint16_t w2 = operand_word(1);
        cycles += 1;
        if (w & 0x100)
            shadow = Shadow{w_reg(), status(), get(bsr_)};
        push(pc + 4);
        // The operands hold a word address, low 8 bits in the first word and the upper 12 in the
        // second. For 0x1234 they are 0x1A and 0x009: 0x009 << 9 | 0x1A << 1.
        npc_ = (uint32_t)(w2 & 0xFFF) << 9 | (uint32_t)(w & 0xFF) << 1;
        return;
    }
    case 0xE: {   // lfsr
        uint16_t w2 = operand_word(1);
        cycles += 1;
        int n = (w >> 4) & 3;
        if (n == 3) {
            set_fault("lfsr of FSR3");
            return;
        }
        // The first word carries the top four bits and the second the remaining m. 0x123 splits
        // into 1 and 0x23 with m at 8, and 0x1234 into 4 and 0x234 with m at 10.
        unsigned m = dev_.data14 ? 10 : 8;
        set_fsr(n, (uint32_t)(w & 0xF) << m | (w2 & ((1u << m) - 1)));
        return;
    }
    default: {   // goto
        uint16_t w2 = operand_word(1);
        cycles += 1;
        npc_ = (uint32_t)(w2 & 0xFFF) << 9 | (uint32_t)(w & 0xFF) << 1;
        return;
    }
    }
}

}  // namespace z18
