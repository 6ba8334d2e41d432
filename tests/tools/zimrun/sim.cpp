// The simulator of zimrun: executes the 12-bit baseline, 14-bit mid-range
// and 14-bit enhanced mid-range instruction sets with their flags, banking,
// paging, hardware stacks and interrupt entry. Stack overflow, execution
// outside the program and accesses to unimplemented memory stop the run.
#include <cstdio>

#include "tests/tools/zimrun/isa.h"
#include "tests/tools/zimrun/zimrun.h"

namespace zimrun {

namespace {

std::string hex(uint64_t v)
{
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", (unsigned long long)v);
    return b;
}

// Masks for STATUS bits 0 to 2. Because C is bit 0, st_ & C is already 0 or 1 and can be used
// directly in sums and shifts.
enum : uint8_t { C = 1, DC = 2, Z = 4 };

}  // namespace

Sim::Sim(const Device &dev, const Image &img) : dev_(dev), img_(img)
{
    // One byte for each physical cell. Banked addresses reach it through dev_.phys, so registers
    // mirrored in several banks share one byte.
    mem_.assign(dev.physSize, 0);
    // The program counter has the bits that number the program memory;
    // higher page and PCLATH bits are not implemented.
    while (pcMask_ + 1 < dev.romSize)
        pcMask_ = pcMask_ << 1 | 1;
    // Each programmed word is decoded once here, and stepInsn then only indexes by pc. Addresses
    // the image does not program keep a default Decoded.
    dec_.resize(dev.romSize);
    for (uint32_t a = 0; a < dev.romSize; a++)
        dec_[a] = a < img.progSet.size() && img.progSet[a] ? decode(img.prog[a], dev) : Decoded{};
}

void Sim::fill(uint8_t value)
{
    // An address that is its own physical cell is the one place where that cell gets filled;
    // mirrors are passed over. The inner loop searches by address because sfrs is keyed by name.
    for (uint32_t a = 0; a < dev_.cells.size(); a++)
        if (dev_.cells[a] == Cell::Ram && dev_.phys[a] == (int32_t)a) {
            // Registers the chip file names keep their reset value 0.
            bool sfr = false;
            for (const auto &[n, addr] : dev_.sfrs)
                if (addr == a) {
                    sfr = true;
                    break;
                }
            if (!sfr)
                mem_[a] = value;
        }
}

// Reports lastPc_ rather than pc, because pc has already moved on while an instruction executes.
// It always throws, and the switches below depend on that: their faulting cases have no break or
// return.
void Sim::fault(const std::string &what) const
{
    throw Error("run error at " + hex(lastPc_) + " (cycle " + std::to_string(cycles) + "): " + what);
}

uint8_t Sim::status() const
{
    // The enhanced core keeps only bits 0 to 4 in STATUS, as its bank number lives in BSR. The
    // other cores use the upper three bits for banks or pages.
    return dev_.core == Core::Enh14 ? (uint8_t)(st_ & 0x1F) : st_;
}

void Sim::setStatus(uint8_t v)
{
    st_ = dev_.core == Core::Enh14 ? (uint8_t)(v & 0x1F) : v;
}

// Turns the offset f within a bank into a banked data address. The bank comes from FSR bits 5 and
// up or BSR on the baseline core, STATUS bits 5 and 6 on mid-range, and BSR on enhanced. On
// mid-range with STATUS bit 5 set and a bank size of 0x80, f = 0x20 gives 0xA0.
uint32_t Sim::directAddr(uint32_t f) const
{
    uint32_t bank;
    switch (dev_.core) {
    case Core::Base12:
        bank = dev_.enhancedBaseline ? bsr : (uint32_t)(fsr_ >> 5);
        break;
    case Core::Mid14:
        bank = (uint32_t)(st_ >> 5) & 3;
        break;
    default:
        bank = bsr;
        break;
    }
    // Drops bank bits the device does not have. The mask works only if the number of banks is a
    // power of two.
    bank &= dev_.banks - 1;
    return bank * dev_.bankSize + f;
}

uint8_t Sim::fsrRead() const
{
    if (dev_.core == Core::Base12) {
        // FSR bits above the data address width read as ones. With one bank of 32 bytes the mask
        // is 0x1F, so a stored 0x05 reads back as 0xE5.
        uint32_t mask = dev_.banks * dev_.bankSize - 1;
        return (uint8_t)(fsr_ | (~mask & 0xFF));
    }
    return fsr_;
}

uint32_t Sim::fsrValue(int n) const
{
    return n == 0 ? (uint32_t)(fsr0h << 8 | fsr0l) : (uint32_t)(fsr1h << 8 | fsr1l);
}

void Sim::setFsrValue(int n, uint32_t v)
{
    // FSR arithmetic wraps at 16 bits, so callers may pass a sum or difference unchecked: 0xFFFF +
    // 1 is stored as 0.
    v &= 0xFFFF;
    if (n == 0)
        fsr0l = (uint8_t)v, fsr0h = (uint8_t)(v >> 8);
    else
        fsr1l = (uint8_t)v, fsr1h = (uint8_t)(v >> 8);
}

// The banked address an indirect access reaches; progAddr is set for an
// enhanced FSR value that reads program memory.
int32_t Sim::indirectCell(uint32_t which, uint32_t &banked, bool &progRead, uint32_t &progAddr) const
{
    // On the enhanced core, which is the value held in the FSR, not its number; the other cores
    // ignore it and use fsr_. Callers must test progRead before the result, since a program read
    // returns 0 without setting banked. A result of -1 means nothing is mapped there, and banked
    // then holds the address for the message.
    progRead = false;
    uint32_t n = (uint32_t)dev_.cells.size();
    switch (dev_.core) {
    case Core::Base12:
        banked = fsr_ & (n - 1);
        return (int32_t)banked;
    case Core::Mid14:
        // STATUS bit 7 becomes address bit 8: with it set, FSR 0x20 reaches 0x120, cut to the size
        // of data memory.
        banked = ((uint32_t)(st_ & 0x80) << 1 | fsr_) & (n - 1);
        return (int32_t)banked;
    default: {
        uint32_t v = which;
        // Values with bit 15 set address program words: 0x8005 reads word 5.
        if (v >= 0x8000) {
            progRead = true;
            progAddr = v - 0x8000;
            return 0;
        }
        if (v < n) {
            banked = v;
            return (int32_t)v;
        }
        // The linear window joins bytes from separate banks, and the table gives the banked
        // address of each one. The base is tested first so that the unsigned subtraction cannot
        // wrap.
        if (dev_.linearSize && v >= dev_.linearBase && v - dev_.linearBase < dev_.linearSize) {
            banked = dev_.linear[v - dev_.linearBase];
            return (int32_t)banked;
        }
        banked = v;
        return -1;
    }
    }
}

uint8_t Sim::readData(uint32_t a) const
{
    // The cast is needed because rd is not declared const, though it changes no member.
    return const_cast<Sim *>(this)->rd(a);
}

void Sim::writeData(uint32_t a, uint8_t v)
{
    wr(a, v, false);
}

// Takes a banked address, not a physical one. Special registers are served from their own members,
// and plain RAM goes through phys to mem_.
uint8_t Sim::rd(uint32_t a)
{
    if (a >= dev_.cells.size())
        fault("read of unimplemented data address " + hex(a));
    switch (dev_.cells[a]) {
    case Cell::None:
        fault("read of unimplemented data address " + hex(a));
    case Cell::Ram:
        return mem_[(size_t)dev_.phys[a]];
    case Cell::Indf:
    case Cell::Indf1: {
        uint32_t t, pa;
        bool pr;
        int32_t c = indirectCell(dev_.cells[a] == Cell::Indf1 ? fsrValue(1) : fsrValue(0), t, pr, pa);
        if (pr) {
            if (pa >= dev_.romSize || !img_.progSet[pa])
                fault("indirect read of unprogrammed program memory at " + hex(pa));
            // A program word is wider than a byte; an indirect read delivers its low eight bits.
            return (uint8_t)(img_.prog[pa] & 0xFF);
        }
        if (c < 0)
            fault("indirect read of unimplemented data address " + hex(t));
        // An indirect access aimed at an INDF cell reads 0, which also keeps the recursion to a
        // single level. wr drops such a write for the same reason.
        Cell k = dev_.cells[(size_t)c];
        if (k == Cell::Indf || k == Cell::Indf1)
            return 0;
        return rd(t);
    }
    case Cell::Pcl:
        // During an instruction pc already points to the next word, so PCL reads as the low byte
        // of that address.
        return (uint8_t)(pc & 0xFF);
    case Cell::Status:
        return status();
    case Cell::Fsr:
        return fsrRead();
    case Cell::Fsr0l: return fsr0l;
    case Cell::Fsr0h: return fsr0h;
    case Cell::Fsr1l: return fsr1l;
    case Cell::Fsr1h: return fsr1h;
    case Cell::Bsr: return bsr;
    case Cell::Wreg: return w;
    case Cell::Pclath: return pclath;
    }
    return 0;
}

// flagsFromInsn matters only when the write lands in STATUS, directly or through INDF. It tells
// whether the instruction sets its own flags, which the caller applies with setFlags after the
// write.
void Sim::wr(uint32_t a, uint8_t v, bool flagsFromInsn)
{
    if (a >= dev_.cells.size())
        fault("write of unimplemented data address " + hex(a));
    switch (dev_.cells[a]) {
    case Cell::None:
        fault("write of unimplemented data address " + hex(a));
    case Cell::Ram:
        mem_[(size_t)dev_.phys[a]] = v;
        return;
    case Cell::Indf:
    case Cell::Indf1: {
        uint32_t t, pa;
        bool pr;
        int32_t c = indirectCell(dev_.cells[a] == Cell::Indf1 ? fsrValue(1) : fsrValue(0), t, pr, pa);
        if (pr)
            fault("indirect write to program memory at " + hex(pa));
        if (c < 0)
            fault("indirect write of unimplemented data address " + hex(t));
        Cell k = dev_.cells[(size_t)c];
        if (k == Cell::Indf || k == Cell::Indf1)
            return;
        wr(t, v, flagsFromInsn);
        return;
    }
    // The jump is only recorded here. stepInsn carries it out after the instruction, when it can
    // join the page bits to the value.
    case Cell::Pcl:
        pclWritten_ = true;
        pclValue_ = v;
        return;
    // A flag-setting instruction changes just bits 5 to 7 here, so clrf with STATUS at 0x3B leaves
    // 0x1B, and setFlags then adds Z for 0x1F. A plain move also writes the three flags and keeps
    // only bits 3 and 4.
    case Cell::Status:
        // TO and PD are read-only; an instruction that sets flags keeps its own.
        if (flagsFromInsn)
            st_ = (uint8_t)((st_ & 0x1F) | (v & 0xE0));
        else
            st_ = (uint8_t)((st_ & 0x18) | (v & ~0x18));
        if (dev_.core == Core::Enh14)
            st_ &= 0x1F;
        return;
    case Cell::Fsr: fsr_ = v; return;
    case Cell::Fsr0l: fsr0l = v; return;
    case Cell::Fsr0h: fsr0h = v; return;
    case Cell::Fsr1l: fsr1l = v; return;
    case Cell::Fsr1h: fsr1h = v; return;
    case Cell::Bsr: bsr = (uint8_t)(v & (dev_.banks - 1)); return;
    case Cell::Wreg: w = v; return;
    case Cell::Pclath: pclath = (uint8_t)(v & (dev_.core == Core::Enh14 ? 0x7F : 0x1F)); return;
    }
}

// A negative argument leaves that flag as it was. Call it after the result is stored, so that a
// result written to STATUS cannot replace the flags.
void Sim::setFlags(int z, int c, int dc)
{
    if (z >= 0)
        st_ = (uint8_t)(z ? st_ | Z : st_ & ~Z);
    if (c >= 0)
        st_ = (uint8_t)(c ? st_ | C : st_ & ~C);
    if (dc >= 0)
        st_ = (uint8_t)(dc ? st_ | DC : st_ & ~DC);
}

// Calls and interrupt entries share these levels. At depth 2, a third address pushed before any
// return stops the run.
void Sim::push(uint32_t addr)
{
    if (stack.size() >= dev_.stackDepth)
        fault("hardware stack overflow (depth " + std::to_string(dev_.stackDepth) + ")");
    stack.push_back(addr);
}

uint32_t Sim::pop()
{
    // Once main has been reached, a return with nothing on the stack is main's own return and ends
    // the run. Callers assign the result to pc, so the current pc is handed back to leave it
    // unchanged.
    if (stack.empty()) {
        if (inMain_) {
            finished = true;
            return pc;
        }
        fault("return with an empty hardware stack");
    }
    uint32_t a = stack.back();
    stack.pop_back();
    return a;
}

// A device without a GIE field, or with that register unimplemented, counts as having interrupts
// off.
bool Sim::gie() const
{
    auto it = dev_.fields.find("GIE");
    if (it == dev_.fields.end())
        return false;
    int32_t ph = dev_.phys[it->second.first];
    return ph >= 0 && (mem_[(size_t)ph] >> it->second.second & 1);
}

void Sim::setGie(bool on)
{
    auto it = dev_.fields.find("GIE");
    if (it == dev_.fields.end())
        return;
    int32_t ph = dev_.phys[it->second.first];
    uint8_t m = (uint8_t)(1u << it->second.second);
    mem_[(size_t)ph] = (uint8_t)(on ? mem_[(size_t)ph] | m : mem_[(size_t)ph] & ~m);
}

// Enters the handler in place of an instruction: pc is the address still to be executed, so it
// becomes the return address. GIE stays clear until retfie or the program sets it. The mid-range
// core saves no registers, so its handlers must preserve W and STATUS themselves.
void Sim::takeInterrupt()
{
    lastPc_ = pc;
    push(pc);
    setGie(false);
    if (dev_.core == Core::Enh14) {
        uint8_t s[8] = {status(), w, bsr, pclath, fsr0l, fsr0h, fsr1l, fsr1h};
        static const char *const names[8] = {"status_shad", "wreg_shad", "bsr_shad", "pclath_shad",
                                             "fsr0l_shad", "fsr0h_shad", "fsr1l_shad", "fsr1h_shad"};
        // The context is also copied to the shadow registers in data memory, where the handler can
        // inspect or change it; retfie reads those copies back.
        for (int i = 0; i < 8; i++) {
            shadow_[i] = s[i];
            auto it = dev_.sfrs.find(names[i]);
            if (it != dev_.sfrs.end() && dev_.phys[it->second] >= 0)
                mem_[(size_t)dev_.phys[it->second]] = s[i];
        }
    } else if (dev_.core == Core::Base12) {
        shadow_[0] = status();
        shadow_[1] = w;
        shadow_[2] = bsr;
        shadow_[3] = fsr_;
    }
    pc = dev_.intVector;
    cycles += 2;
}

bool Sim::fieldSet(const std::pair<uint32_t, uint32_t> &f) const
{
    int32_t ph = dev_.phys[f.first];
    return ph >= 0 && (mem_[(size_t)ph] >> f.second & 1);
}

// Periodic sources raise their flag on time; one whose flag and enable bit
// are both set asks for the interrupt.
bool Sim::sourceRequests()
{
    // The loop does not stop at the first request, because every source must still have its flag
    // raised on time.
    bool asks = false;
    for (Source &s : sources_) {
        if (cycles >= s.next) {
            int32_t ph = dev_.phys[s.flag.first];
            if (ph >= 0)
                mem_[(size_t)ph] |= (uint8_t)(1u << s.flag.second);
            // Moves to the first due time after the current cycle and keeps the phase. With next
            // 100, period 40 and cycle 185, 85 / 40 + 1 = 3 periods give 220, so missed periods
            // raise the flag once. The period must not be 0; run only creates sources with a
            // nonzero one.
            s.next += s.period * ((cycles - s.next) / s.period + 1);
        }
        asks = asks || (fieldSet(s.flag) && fieldSet(s.enable));
    }
    return asks;
}

// Does one thing per call: enters an interrupt or executes one instruction. sourceRequests comes
// first in its condition so that flags rise even while GIE is clear.
void Sim::step()
{
    if (sourceRequests() && dev_.interrupts && gie()) {
        takeInterrupt();
        return;
    }
    // One-shot requests need GIE but no enable bit. They stay pending while interrupts are masked,
    // and several that fall due in that time lead to a single entry.
    while (nextIrq_ < irqs_.size() && cycles >= irqs_[nextIrq_].cycle) {
        const Irq &q = irqs_[nextIrq_++];
        if (!q.flag.empty()) {
            auto it = dev_.fields.find(q.flag);
            if (it != dev_.fields.end() && dev_.phys[it->second.first] >= 0)
                mem_[(size_t)dev_.phys[it->second.first]] |= (uint8_t)(1u << it->second.second);
        }
        irqPending_ = true;
    }
    if (irqPending_ && dev_.interrupts && gie()) {
        irqPending_ = false;
        takeInterrupt();
        return;
    }
    stepInsn();
}

void Sim::stepInsn()
{
    lastPc_ = pc;
    // A hook runs before the instruction at its address is fetched. It may change pc, and
    // execution then continues at the new address, which is checked just below.
    if (!hooks.empty()) {
        auto hook = hooks.find(pc);
        if (hook != hooks.end())
            hook->second(*this);
    }
    if (pc >= dev_.romSize || dec_[pc].op == X_UNSET)
        fault("execution outside the program at " + hex(pc));
    const Decoded x = dec_[pc];
    // Advanced before execution because calls push this value, and relative branches and skips
    // count from it.
    pc++;
    cycles++;
    steps++;
    pclWritten_ = false;
    // Passes over one word at the cost of one more cycle; the skipped word is not executed.
    auto skip = [&]() {
        if (pc >= dev_.romSize)
            fault("skip past the end of program memory");
        pc++;
        cycles++;
    };
    auto store = [&](uint32_t a, uint8_t r, bool flags) {
        if (x.d)
            wr(a, r, flags);
        else
            w = r;
    };
    // Taken before the operation, since storing a result may overwrite STATUS.
    const uint8_t carry = st_ & C;
    switch (x.op) {
    case X_ILLEGAL:
        fault("illegal instruction word " + hex(img_.prog[lastPc_]));
    case X_NOP: case X_CLRWDT: case X_OPTION: case X_TRIS:
        break;
    case X_ADDWF: case X_ADDWFC: {
        uint32_t a = directAddr(x.f);
        // W is copied because store may replace it before the flags are computed. DC is the carry
        // out of the low four bits: 0x0F + 0x01 gives 0x10 with DC set and C clear.
        uint32_t v = rd(a), c = x.op == X_ADDWFC ? carry : 0, w0 = w;
        uint32_t r = v + w0 + c;
        store(a, (uint8_t)r, true);
        setFlags((r & 0xFF) == 0, r > 0xFF, ((v & 15) + (w0 & 15) + c) > 15);
        break;
    }
    case X_SUBWF: case X_SUBWFB: {
        uint32_t a = directAddr(x.f);
        int32_t v = rd(a), b = x.op == X_SUBWFB ? !carry : 0, w0 = w;
        // C and DC mean "no borrow" in subtractions. 5 - 6 gives -1, stored as 0xFF with both
        // clear; 5 - 5 gives 0 with C, DC and Z set. The borrow taken in by subwfb is the inverse
        // of C.
        int32_t r = v - w0 - b;
        store(a, (uint8_t)r, true);
        setFlags((r & 0xFF) == 0, r >= 0, ((v & 15) - (w0 & 15) - b) >= 0);
        break;
    }
    case X_ANDWF: case X_IORWF: case X_XORWF: {
        uint32_t a = directAddr(x.f);
        uint8_t v = rd(a);
        uint8_t r = x.op == X_ANDWF ? (uint8_t)(v & w) : x.op == X_IORWF ? (uint8_t)(v | w) : (uint8_t)(v ^ w);
        store(a, r, true);
        setFlags(r == 0, -1, -1);
        break;
    }
    case X_COMF: case X_DECF: case X_INCF: case X_MOVF: {
        uint32_t a = directAddr(x.f);
        uint8_t v = rd(a);
        uint8_t r = x.op == X_COMF ? (uint8_t)~v : x.op == X_DECF ? (uint8_t)(v - 1) : x.op == X_INCF ? (uint8_t)(v + 1) : v;
        store(a, r, true);
        setFlags(r == 0, -1, -1);
        break;
    }
    case X_DECFSZ: case X_INCFSZ: {
        uint32_t a = directAddr(x.f);
        // The count wraps at eight bits, so 0xFF incremented gives 0 and skips. STATUS flags are
        // not touched.
        uint8_t r = (uint8_t)(rd(a) + (x.op == X_INCFSZ ? 1 : -1));
        store(a, r, false);
        if (r == 0)
            skip();
        break;
    }
    case X_RLF: case X_RRF: case X_LSLF: case X_LSRF: case X_ASRF: {
        uint32_t a = directAddr(x.f);
        uint8_t v = rd(a), r;
        int c;
        // The bit shifted out becomes C. With carry 1, rlf turns 0x80 into 0x01 and sets C; asrf
        // repeats the sign bit, so 0x82 becomes 0xC1 with C clear. The two rotates leave Z alone,
        // while the shifts set it.
        switch (x.op) {
        case X_RLF: r = (uint8_t)(v << 1 | carry); c = v >> 7; break;
        case X_RRF: r = (uint8_t)(v >> 1 | carry << 7); c = v & 1; break;
        case X_LSLF: r = (uint8_t)(v << 1); c = v >> 7; break;
        case X_LSRF: r = (uint8_t)(v >> 1); c = v & 1; break;
        default: r = (uint8_t)(v >> 1 | (v & 0x80)); c = v & 1; break;
        }
        store(a, r, true);
        setFlags(x.op == X_RLF || x.op == X_RRF ? -1 : r == 0, c, -1);
        break;
    }
    case X_SWAPF: {
        uint32_t a = directAddr(x.f);
        uint8_t v = rd(a);
        store(a, (uint8_t)(v << 4 | v >> 4), false);
        break;
    }
    case X_CLRF:
        wr(directAddr(x.f), 0, true);
        setFlags(1, -1, -1);
        break;
    case X_CLRW:
        w = 0;
        setFlags(1, -1, -1);
        break;
    case X_MOVWF:
        wr(directAddr(x.f), w, false);
        break;
    // Reads and rewrites the whole byte. The write counts as a plain one, so bcf and bsf can
    // change the flags in STATUS.
    case X_BCF: case X_BSF: {
        uint32_t a = directAddr(x.f);
        uint8_t v = rd(a);
        v = x.op == X_BSF ? (uint8_t)(v | 1u << x.b) : (uint8_t)(v & ~(1u << x.b));
        wr(a, v, false);
        break;
    }
    case X_BTFSC: case X_BTFSS: {
        bool set = rd(directAddr(x.f)) >> x.b & 1;
        if (set == (x.op == X_BTFSS))
            skip();
        break;
    }
    case X_MOVLW:
        w = (uint8_t)x.k;
        break;
    case X_IORLW: w |= (uint8_t)x.k; setFlags(w == 0, -1, -1); break;
    case X_ANDLW: w &= (uint8_t)x.k; setFlags(w == 0, -1, -1); break;
    case X_XORLW: w ^= (uint8_t)x.k; setFlags(w == 0, -1, -1); break;
    case X_ADDLW: {
        uint32_t r = (uint32_t)w + (uint32_t)x.k;
        setFlags((r & 0xFF) == 0, r > 0xFF, ((w & 15) + (x.k & 15)) > 15);
        w = (uint8_t)r;
        break;
    }
    case X_SUBLW: {
        // The literal is the minuend: k = 5 with W = 3 leaves 2, not -2.
        int32_t r = x.k - w;
        setFlags((r & 0xFF) == 0, r >= 0, ((x.k & 15) - (w & 15)) >= 0);
        w = (uint8_t)r;
        break;
    }
    case X_RETLW:
        w = (uint8_t)x.k;
        pc = pop();
        cycles++;
        break;
    case X_RETURN:
        pc = pop();
        cycles++;
        break;
    case X_RETFIE:
        pc = pop();
        cycles++;
        // If pop ended the run there was no interrupt to return from, so neither GIE nor the saved
        // context is touched.
        if (finished)
            break;
        setGie(true);
        if (dev_.core == Core::Enh14) {
            // The shadow registers are readable and writable: they are what
            // comes back.
            static const char *const names[8] = {"status_shad", "wreg_shad", "bsr_shad", "pclath_shad",
                                                 "fsr0l_shad", "fsr0h_shad", "fsr1l_shad", "fsr1h_shad"};
            for (int i = 0; i < 8; i++) {
                auto it = dev_.sfrs.find(names[i]);
                if (it != dev_.sfrs.end() && dev_.phys[it->second] >= 0)
                    shadow_[i] = mem_[(size_t)dev_.phys[it->second]];
            }
            st_ = (uint8_t)(shadow_[0] & 0x1F);
            w = shadow_[1];
            bsr = shadow_[2];
            pclath = shadow_[3];
            fsr0l = shadow_[4], fsr0h = shadow_[5], fsr1l = shadow_[6], fsr1h = shadow_[7];
        } else if (dev_.core == Core::Base12) {
            st_ = shadow_[0];
            w = shadow_[1];
            bsr = shadow_[2];
            fsr_ = shadow_[3];
        }
        break;
    case X_CALL: case X_GOTO: {
        // The instruction holds only the low part of the target. Baseline takes bits 9 to 11 from
        // STATUS: 0x20 there with k = 0x10 gives 0x210. The others take bit 11 and up from PCLATH:
        // 0x08 with k = 5 gives 0x805.
        uint32_t target;
        if (dev_.core == Core::Base12)
            target = (uint32_t)((st_ >> 5) & 7) << 9 | (uint32_t)x.k;
        else
            target = (uint32_t)(pclath >> 3) << 11 | (uint32_t)x.k;
        if (x.op == X_CALL)
            push(pc);
        pc = target & pcMask_;
        cycles++;
        break;
    }
    case X_CALLW:
        push(pc);
        pc = ((uint32_t)pclath << 8 | w) & pcMask_;
        cycles++;
        break;
    case X_BRW:
        // Counts from the following word, so W = 0 simply goes on to the next instruction.
        pc = (pc + w) & pcMask_;
        cycles++;
        break;
    case X_BRA:
        pc = (uint32_t)((int32_t)pc + x.k) & pcMask_;
        cycles++;
        break;
    case X_MOVLB:
        bsr = (uint8_t)(x.k & (dev_.banks - 1));
        break;
    case X_MOVLP:
        pclath = (uint8_t)x.k;
        break;
    case X_ADDFSR:
        setFsrValue(x.n, fsrValue(x.n) + (uint32_t)x.k);
        break;
    // x.b selects the FSR update: 0 and 1 step up or down before the access, 2 and 3 after it.
    // From 0x20, mode 0 accesses 0x21 and mode 2 accesses 0x20; both leave 0x21.
    case X_MOVIW: case X_MOVWI: case X_MOVIWK: case X_MOVWIK: {
        uint32_t v = fsrValue(x.n), at = v;
        bool indexed = x.op == X_MOVIWK || x.op == X_MOVWIK;
        if (indexed) {
            at = (v + (uint32_t)x.k) & 0xFFFF;
        } else if (x.b == 0) {
            at = (v + 1) & 0xFFFF;
            setFsrValue(x.n, at);
        } else if (x.b == 1) {
            at = (v - 1) & 0xFFFF;
            setFsrValue(x.n, at);
        }
        // An access through the FSR itself, so the INDF cell does the mapping.
        uint32_t saved = fsrValue(0);
        // FSR0 is borrowed for the access even when FSR1 is named. Its value was saved after the
        // pre-step above, so restoring it does not undo a step of FSR0 itself.
        setFsrValue(0, at);
        if (x.op == X_MOVIW || x.op == X_MOVIWK) {
            uint8_t r = rd(0);
            setFsrValue(0, saved);
            w = r;
            setFlags(r == 0, -1, -1);
        } else {
            try {
                wr(0, w, false);
            } catch (...) {
                setFsrValue(0, saved);
                throw;
            }
            setFsrValue(0, saved);
        }
        if (!indexed && x.b == 2)
            setFsrValue(x.n, v + 1);
        else if (!indexed && x.b == 3)
            setFsrValue(x.n, v - 1);
        break;
    }
    case X_SLEEP:
        fault("sleep executed");
    case X_RESET:
        fault("reset instruction executed");
    default:
        fault("cannot execute " + std::string(op_name(x.op)));
    }
    // A computed jump uses the page bits as they stand after the instruction. PCLATH 0x01 with
    // 0x20 written gives 0x120. On baseline, bit 8 is always 0, so the jump lands in the lower
    // half of a page.
    if (pclWritten_) {
        if (dev_.core == Core::Base12)
            pc = ((uint32_t)((st_ >> 5) & 7) << 9 | pclValue_) & pcMask_;
        else
            pc = ((uint32_t)pclath << 8 | pclValue_) & pcMask_;
        cycles++;
    }
}

void Sim::run(uint32_t mainAddr, uint32_t startAddr, uint64_t maxCycles, std::vector<Irq> irqs)
{
    irqs_.clear();
    sources_.clear();
    for (Irq &q : irqs) {
        if (!q.period) {
            irqs_.push_back(std::move(q));
            continue;
        }
        // A periodic source finds its enable bit by name: the final F becomes E, so INTF pairs
        // with INTE. The run is refused if either field is absent.
        std::string enable = q.flag;
        const bool named = !enable.empty() && enable.back() == 'F';
        if (named)
            enable.back() = 'E';
        auto f = dev_.fields.find(q.flag), e = dev_.fields.find(enable);
        if (!named || f == dev_.fields.end() || e == dev_.fields.end())
            throw Error("run error: no interrupt flag \"" + q.flag + "\" with an enable bit \"" + enable + "\"");
        sources_.push_back({q.cycle, q.period, f->second, e->second});
    }
    // step looks only at the next entry, so the list must be in cycle order; requests for the same
    // cycle keep the order given.
    std::stable_sort(irqs_.begin(), irqs_.end(), [](const Irq &a, const Irq &b) { return a.cycle < b.cycle; });
    nextIrq_ = 0;
    // Execution begins at address 0. Registers, data memory and the cycle count are not reset
    // here, so values set before the call remain.
    pc = 0;
    finished = false;
    inMain_ = false;
    while (!finished) {
        // Start-up code may pass startAddr freely; only after main has been reached does arriving
        // there end the run.
        if (pc == mainAddr)
            inMain_ = true;
        else if (inMain_ && pc == startAddr) {
            finished = true;
            break;
        }
        // Checked between steps, so the last instruction may carry the count slightly past the
        // limit.
        if (cycles >= maxCycles)
            throw Error("run error: the cycle budget of " + std::to_string(maxCycles) + " cycles is spent (pc " +
                        hex(pc) + ")");
        step();
    }
}

// For a bit object, address counts bits and size is ignored: 0x131 is bit 1 of byte 0x26. The
// result is then a single 0 or 1.
std::vector<uint8_t> read_global(const Sim &sim, const Device &dev, uint32_t address, uint32_t size, bool bit)
{
    std::vector<uint8_t> out;
    if (bit) {
        out.push_back((uint8_t)(sim.readData(address / 8) >> (address % 8) & 1));
        return out;
    }
    for (uint32_t i = 0; i < size; i++) {
        uint32_t a = address + i;
        // rd knows only banked addresses, so each byte of an object in the linear window is
        // translated separately; its bytes may lie in different banks.
        if (dev.linearSize && a >= dev.linearBase && a - dev.linearBase < dev.linearSize)
            a = dev.linear[a - dev.linearBase];
        out.push_back(sim.readData(a));
    }
    return out;
}

}  // namespace zimrun
