// zimrun: a test-only assembler, linker and simulator for the assembly that
// the baseline and mid-range code generator writes. It reads the dialect,
// links the psects into the memories of one device (taken from its chip
// file), and runs the 12-bit baseline, 14-bit mid-range and 14-bit enhanced
// mid-range instruction sets exactly, so that tests can compare the globals a
// generated program leaves with known values.
#ifndef WEX_TESTS_TOOLS_ZIMRUN_ZIMRUN_H
#define WEX_TESTS_TOOLS_ZIMRUN_ZIMRUN_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct chipinfo;

namespace zimrun {

// Every failure (assembly, link or run) is reported as this exception; the
// text names the source line where there is one.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------------ device

enum class Core { Base12, Mid14, Enh14 };

struct Range {
    uint32_t lo = 0, hi = 0;   // inclusive
};

// What the data-memory map holds at one banked address.
enum class Cell : uint8_t {
    None,      // unimplemented
    Ram,       // plain byte (general-purpose RAM or a peripheral register)
    Indf,      // INDF / INDF0
    Indf1,
    Pcl,
    Status,
    Fsr,       // baseline and mid-range FSR
    Fsr0l, Fsr0h, Fsr1l, Fsr1h,
    Bsr,
    Wreg,
    Pclath,
};

struct Device {
    std::string name;
    int arch = 0;                 // family bits of the chip file
    Core core = Core::Mid14;
    bool enhancedBaseline = false;  // banks by BSR; return, retfie and movlb exist
    bool interrupts = false;
    uint32_t romSize = 0;         // words
    uint32_t pageSize = 0;        // words reachable by goto/call
    uint32_t pageBits = 0;        // page-select bits the program needs
    uint32_t stackDepth = 0;
    uint32_t banks = 1, bankSize = 0x80, bankBits = 0;
    uint32_t intVector = 0;
    uint32_t linearBase = 0;      // 0: no linear data memory
    uint32_t linearSize = 0;
    std::vector<uint32_t> linear; // linear offset -> banked address
    uint32_t osccal = 0;          // reserved program word (baseline), 0 when none
    std::vector<Range> ramBanks, common;
    Range eeprom;                 // program-image addresses of the data EEPROM
    std::map<std::string, uint32_t> sfrs;   // lower-case names -> address
    std::map<std::string, std::pair<uint32_t, uint32_t>> fields;   // field -> (address, bit)
    std::vector<Cell> cells;      // per banked address 0 .. banks*bankSize-1
    std::vector<int32_t> phys;    // per banked address: index into data memory, -1 for none
    uint32_t physSize = 0;

    uint32_t fieldMask() const { return core == Core::Base12 ? 0x1F : 0x7F; }
    uint32_t wordMask() const { return core == Core::Base12 ? 0xFFF : 0x3FFF; }
};

// Builds the device from its chip record.
Device device_from_chip(chipinfo *ci);
// Loads a device: from FILE when given, else from the installation.
Device device_load(const std::string &name, const std::string &file);

// ---------------------------------------------------------------- program

struct Expr;
using ExprP = std::shared_ptr<const Expr>;

struct SrcLoc {
    std::string file;
    int line = 0;
    std::string text() const { return file + ":" + std::to_string(line); }
};

// One item of a psect: a machine instruction (possibly chosen at link time,
// such as a page-bit set or clear), a data word or byte, or reserved space.
struct Item {
    enum Kind { Insn, Data, Space } kind = Insn;
    std::string op;               // machine mnemonic, or a link-time selector
    std::vector<ExprP> args;
    int dest = -1;                // -1 none written, 0 w, 1 f
    int fsr = -1;                 // FSR number of the enhanced indirect forms
    int mode = -1;                // moviw/movwi modes 0..3, 4 indexed
    uint32_t param = 0;           // selector parameter (bit position, register)
    uint32_t offset = 0;          // within the psect, in address units
    uint32_t size = 1;            // in address units
    SrcLoc loc;
};

struct Psect {
    std::string name;
    std::string cls;
    int space = -1;               // 0 program, 1 data, 3 eeprom, 6 note; -1 unset
    uint32_t delta = 0;           // address unit in bytes (2 for program words)
    uint32_t reloc = 1;           // alignment
    bool abs = false, ovrld = false, bit = false, note = false;
    std::vector<Item> items;
    uint32_t size = 0;            // address units
    bool placed = false;
    uint32_t base = 0;            // address of offset 0 (bits for a bit psect)
    SrcLoc first;

    bool isProgram() const { return space == 0; }
};

struct Symbol {
    std::string name;
    enum Kind { Undefined, Label, Value } kind = Undefined;
    int psect = -1;               // Label: psect index
    uint32_t offset = 0;          // Label: offset
    ExprP value;                  // Value: equ/set expression
    bool isSet = false;
    bool global = false;
    bool dabs = false;
    uint32_t dabsSize = 0;
    SrcLoc loc;
    bool resolving = false;
};

struct Reservation {              // DABS
    int space;
    uint32_t addr, size;
    std::string name;
    SrcLoc loc;
};

struct Program {
    std::vector<Psect> psects;
    std::map<std::string, Symbol> symbols;
    std::vector<Reservation> dabs;
    std::vector<std::pair<std::string, SrcLoc>> references;   // symbols used in expressions
    std::string processor;
    int floatBits = 24;

    int findPsect(const std::string &name) const;
};

// Assembles one source (with its includes) into the program; the device
// decides how the page and bank pseudo-instructions expand.
struct AsmOptions {
    std::vector<std::string> includeDirs;
};
void assemble_file(Program &prog, const Device &dev, const std::string &path, const AsmOptions &opt);
void assemble_text(Program &prog, const Device &dev, const std::string &text, const std::string &name,
                   const AsmOptions &opt);

// The run-time start-up that zimrun supplies: the reset vector, the "start"
// label that main's exit jumps to, and the jump into the start-up code.
std::string startup_source(const Device &dev, bool hasInit);

// ------------------------------------------------------------------- link

struct Image {
    std::vector<uint16_t> prog;           // program words
    std::vector<uint8_t> progSet;         // 1 where a word was placed
    std::map<uint32_t, uint16_t> extra;   // words outside program memory (eeprom)
    std::map<std::string, uint32_t> values;   // every symbol's final value
};

struct MapEntry {
    std::string name;
    uint32_t address;
    uint32_t size;                // address units (bits in a bit psect)
    std::string space;            // "code", "data", "bit", "eeprom", "abs"
};

// Places the psects, resolves the symbols and encodes every item.
Image link_program(Program &prog, const Device &dev);
std::vector<MapEntry> symbol_map(const Program &prog, const Image &img);

// Encodes one instruction at a program address; exposed for the tests.
uint16_t encode_item(const Item &it, const Device &dev, uint32_t address,
                     const std::function<int64_t(const ExprP &)> &eval);

// -------------------------------------------------------------- simulator

// A program word decoded once, before the run.
struct Decoded {
    uint8_t op = 0xFF;   // unprogrammed
    uint8_t d = 0;      // destination: 1 file register
    uint8_t b = 0;      // bit
    uint8_t n = 0;      // FSR number; moviw/movwi mode
    uint16_t f = 0;     // file-register field
    int32_t k = 0;      // literal, address or offset
};


struct Irq {
    uint64_t cycle;
    std::string flag;             // SFR field set when raised, or empty
    // A periodic source: the flag is set every `period` cycles from `cycle`
    // on, and the interrupt is taken only while the flag's enable bit (the
    // field of the same name ending in E instead of F) is set as well, as a
    // timer of the device does.
    uint64_t period = 0;
};

class Sim {
public:
    Sim(const Device &dev, const Image &img);

    // Registers and memory, for the tests and the results.
    uint8_t w = 0;
    uint32_t pc = 0;
    uint64_t cycles = 0, steps = 0;
    uint8_t status() const;
    void setStatus(uint8_t v);
    uint8_t readData(uint32_t banked) const;      // no side effects; throws on unimplemented
    void writeData(uint32_t banked, uint8_t v);
    uint8_t pclath = 0, bsr = 0, fsr0l = 0, fsr0h = 0, fsr1l = 0, fsr1h = 0;
    std::vector<uint32_t> stack;

    void fill(uint8_t value);                     // every RAM byte
    void step();                                  // one instruction (or interrupt entry)
    // Runs from reset until main returns; throws Error on a fault or when the
    // cycle budget is spent.
    void run(uint32_t mainAddr, uint32_t startAddr, uint64_t maxCycles, std::vector<Irq> irqs);
    bool finished = false;
    // Native routines run when execution reaches their address (the
    // stand-ins of the run-time helpers), before the word found there.
    std::map<uint32_t, std::function<void(Sim &)>> hooks;

private:
    const Device &dev_;
    const Image &img_;
    std::vector<uint8_t> mem_;
    std::vector<Decoded> dec_;
    uint8_t st_ = 0x18;          // STATUS as stored
    uint8_t fsr_ = 0;            // baseline and mid-range FSR
    uint8_t shadow_[8] = {};
    bool inMain_ = false;
    uint32_t lastPc_ = 0;
    uint32_t pcMask_ = 0;
    bool pclWritten_ = false;
    uint8_t pclValue_ = 0;
    std::vector<Irq> irqs_;
    size_t nextIrq_ = 0;
    bool irqPending_ = false;
    struct Source {
        uint64_t next, period;
        std::pair<uint32_t, uint32_t> flag, enable;   // (address, bit)
    };
    std::vector<Source> sources_;
    bool fieldSet(const std::pair<uint32_t, uint32_t> &f) const;
    bool sourceRequests();

    uint32_t directAddr(uint32_t f) const;
    int32_t indirectCell(uint32_t which, uint32_t &banked, bool &progRead, uint32_t &progAddr) const;
    uint8_t rd(uint32_t banked);
    void wr(uint32_t banked, uint8_t v, bool flagsFromInsn);
    uint8_t fsrRead() const;
    void setFlags(int z, int c, int dc);
    void push(uint32_t addr);
    uint32_t pop();
    bool gie() const;
    void setGie(bool on);
    void takeInterrupt();
    void stepInsn();
    [[noreturn]] void fault(const std::string &what) const;
    uint32_t fsrValue(int n) const;
    void setFsrValue(int n, uint32_t v);
};

// The floating-point run-time helpers the program calls but does not define
// are supplied by the stand-in library: add_helpers assembles their labels
// and parameter blocks, hook_helpers makes the simulator run them.
void add_helpers(Program &prog, const Device &dev, const AsmOptions &opt);
void hook_helpers(Sim &sim, const Program &prog, const Image &img);

// Reads a global's bytes after a run: its address and size come from the map.
std::vector<uint8_t> read_global(const Sim &sim, const Device &dev, uint32_t address, uint32_t size, bool bit);

// Output formats.
std::string intel_hex(const Image &img, const Device &dev);

}  // namespace zimrun

#endif
