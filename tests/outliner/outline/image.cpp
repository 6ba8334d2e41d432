/*
 * Reads 32-bit ELF objects through libelf, prints them as text, and links and interprets them in
 * memory. readObject copies sections, symbols and relocations into an Obj, which dump formats and
 * execute lays out in one flat byte image, patches and runs from main. Symbols and relocations
 * refer to sections by their ELF index, so the section list has to keep the file's numbering. An
 * object that cannot be read throws, while most link and run problems come back in
 * RunState::failure.
 */
#include "tests/outliner/outline/image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <stdexcept>

namespace outlinetest {

namespace {

// base is the section's address in the image that execute builds; it stays 0 for a section that is
// not placed.
struct Sec {
    std::string name;
    GElf_Shdr h{};
    std::vector<uint8_t> bytes;
    uint32_t base = 0;
};
// target is the index of the section to patch, offset a byte offset in it, and sym an index into
// syms and symNames.
struct Rel {
    uint32_t target = 0, offset = 0, type = 0, sym = 0;
    int64_t addend = 0;
};
struct Obj {
    std::vector<Sec> secs;
    std::vector<GElf_Sym> syms;
    std::vector<std::string> symNames;
    std::vector<Rel> rels;
};

Obj readObject(const std::string &path)
{
    // libelf needs this call before elf_begin, which fails without it.
    elf_version(EV_CURRENT);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    Elf *e = elf_begin(fd, ELF_C_READ, nullptr);
    size_t shstrndx = 0;
    if (!e || elf_getshdrstrndx(e, &shstrndx) != 0)
        throw std::runtime_error("not ELF: " + path);
    Obj o;
    // elf_nextscn starts behind the null section, so an empty entry takes index 0 and st_shndx and
    // sh_info can index secs directly.
    o.secs.resize(1);
    for (Elf_Scn *s = elf_nextscn(e, nullptr); s; s = elf_nextscn(e, s)) {
        Sec sec;
        gelf_getshdr(s, &sec.h);
        sec.name = elf_strptr(e, shstrndx, sec.h.sh_name);
        Elf_Data *d = elf_getdata(s, nullptr);
        if (d && d->d_buf)
            sec.bytes.assign(static_cast<uint8_t *>(d->d_buf), static_cast<uint8_t *>(d->d_buf) + d->d_size);
        if (sec.h.sh_type == SHT_SYMTAB && d) {
            for (size_t i = 0; i < d->d_size / sizeof(Elf32_Sym); ++i) {
                GElf_Sym sym;
                gelf_getsym(d, static_cast<int>(i), &sym);
                o.syms.push_back(sym);
                o.symNames.push_back(elf_strptr(e, sec.h.sh_link, sym.st_name));
            }
        }
        if ((sec.h.sh_type == SHT_RELA || sec.h.sh_type == SHT_REL) && d) {
            const bool rela = sec.h.sh_type == SHT_RELA;
            const size_t n = d->d_size / (rela ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel));
            for (size_t i = 0; i < n; ++i) {
                // A REL entry has no addend field, so the addend stays at this zero.
                GElf_Rela r{};
                if (rela) {
                    gelf_getrela(d, static_cast<int>(i), &r);
                } else {
                    GElf_Rel rl;
                    gelf_getrel(d, static_cast<int>(i), &rl);
                    r.r_offset = rl.r_offset;
                    r.r_info = rl.r_info;
                }
                o.rels.push_back({sec.h.sh_info, uint32_t(r.r_offset), uint32_t(GELF_R_TYPE(r.r_info)),
                                  uint32_t(GELF_R_SYM(r.r_info)), r.r_addend});
            }
        }
        o.secs.push_back(std::move(sec));
    }
    elf_end(e);
    close(fd);
    return o;
}

std::string hex(const std::vector<uint8_t> &b)
{
    std::ostringstream s;
    s << std::hex;
    // The cast to int is needed because a uint8_t would print as a character; the extra zero keeps
    // two digits a byte, so 14 gives "0e".
    for (uint8_t c : b)
        s << (c < 16 ? "0" : "") << int(c);
    return s.str();
}

// Reserved indexes such as SHN_ABS lie past the table and give "?"; an undefined symbol has index
// 0 and gives an empty name.
std::string secName(const Obj &o, uint32_t i) { return i < o.secs.size() ? o.secs[i].name : "?"; }

}  // namespace

std::string dump(const std::string &path)
{
    const Obj o = readObject(path);
    std::ostringstream s;
    for (const Sec &sec : o.secs)
        if (sec.h.sh_flags & SHF_EXECINSTR)
            s << "section " << sec.name << " " << sec.bytes.size() << " " << hex(sec.bytes) << " flags "
              << sec.h.sh_flags << " align " << sec.h.sh_addralign << "\n";
    for (size_t i = 1; i < o.syms.size(); ++i)
        s << "symbol " << o.symNames[i] << " " << secName(o, o.syms[i].st_shndx) << " " << o.syms[i].st_value << " "
          << o.syms[i].st_size << " " << int(GELF_ST_TYPE(o.syms[i].st_info)) << "\n";
    for (const Rel &r : o.rels)
        s << "reloc " << secName(o, r.target) << " " << r.offset << " " << r.type << " "
          << (r.sym < o.symNames.size() ? o.symNames[r.sym] : "?") << " " << r.addend << "\n";
    return s.str();
}

RunState execute(const std::vector<std::string> &paths)
{
    RunState st;
    std::vector<Obj> objs;
    for (const std::string &p : paths)
        objs.push_back(readObject(p));
    std::vector<uint8_t> mem;
    // Runs over the objects in argument order, so their order decides the addresses. Code must
    // start at an even address because calls and branches count in 16-bit words.
    auto place = [&](bool code) {
        for (Obj &o : objs)
            for (Sec &s : o.secs)
                if ((s.h.sh_flags & SHF_ALLOC) && bool(s.h.sh_flags & SHF_EXECINSTR) == code) {
                    if (mem.size() % 2)
                        mem.push_back(0);
                    s.base = uint32_t(mem.size());
                    mem.insert(mem.end(), s.bytes.begin(), s.bytes.end());
                }
    };
    // Data first, so its addresses do not depend on the code's size.
    place(false);
    place(true);
    // Filled only after both placements, since each address needs its section's final base. If a
    // name is defined twice, the last object wins.
    std::map<std::string, uint32_t> globals;
    for (Obj &o : objs)
        for (size_t i = 1; i < o.syms.size(); ++i)
            if (o.syms[i].st_shndx != 0 && o.syms[i].st_shndx < o.secs.size() &&
                GELF_ST_BIND(o.syms[i].st_info) == STB_GLOBAL)
                globals[o.symNames[i]] = o.secs[o.syms[i].st_shndx].base + uint32_t(o.syms[i].st_value);
    for (Obj &o : objs)
        for (const Rel &r : o.rels) {
            // Type 0 patches nothing; the outliner leaves such entries where it removed a
            // relocated instruction.
            if (r.type == 0)
                continue;
            const GElf_Sym &sym = o.syms.at(r.sym);
            uint32_t S = 0;
            // Only undefined symbols go through the global names; a defined one uses its own
            // object's section, so local and section symbols work too.
            if (sym.st_shndx == 0) {
                auto g = globals.find(o.symNames[r.sym]);
                if (g == globals.end())
                    return st.failure = "undefined " + o.symNames[r.sym], st;
                S = g->second;
            } else {
                S = o.secs.at(sym.st_shndx).base + uint32_t(sym.st_value);
            }
            const uint32_t P = o.secs.at(r.target).base + r.offset;
            const int64_t target = int64_t(S) + r.addend;
            if (P + 2 > mem.size())
                return st.failure = "relocation outside the image", st;
            uint16_t w = uint16_t(mem[P] | mem[P + 1] << 8);
            // Distance in words from the following instruction: a word at 10 with target 20 gives
            // (20 - 12) / 2 = 4.
            const int64_t k = (target - (P + 2)) / 2;
            switch (r.type) {
            case 18: // call: word address in the second word
                // The first word keeps its opcode, so this case skips the shared store below. Byte
                // address 0x24 is stored as 0x12, low byte first.
                w = uint16_t(target / 2);
                mem[P + 2] = uint8_t(w), mem[P + 3] = uint8_t(w >> 8);
                continue;
            // Keeping the top four bits lets one case serve both RJMP and RCALL.
            case 3: w = uint16_t((w & 0xF000) | (k & 0xFFF)); break;
            case 2: w = uint16_t((w & 0xFC07) | ((k & 0x7F) << 3)); break;
            // The low address byte is split over two nibbles: target 0x62 turns 0xE090 into
            // 0xE692.
            case 6: w = uint16_t((w & 0xF0F0) | (target & 0xF) | ((target & 0xF0) << 4)); break;
            default: return st.failure = "relocation type " + std::to_string(r.type), st;
            }
            mem[P] = uint8_t(w), mem[P + 1] = uint8_t(w >> 8);
        }
    auto m = globals.find("main");
    if (m == globals.end())
        return st.failure = "no main", st;
    uint32_t pc = m->second;
    // Return addresses are kept outside mem and the registers, so the extra calls of an outlined
    // program do not disturb the registers compared.
    std::vector<uint32_t> stack;
    bool z = false;
    for (;; ++st.steps) {
        // Turns an endless loop into a reported failure instead of a hanging test.
        if (st.steps > 1000000)
            return st.failure = "does not end", st;
        if (pc + 2 > mem.size())
            return st.failure = "pc outside the image", st;
        const uint16_t w = uint16_t(mem[pc] | mem[pc + 1] << 8);
        const uint32_t d5 = (w >> 4) & 0x1F;
        if ((w & 0xF000) == 0xE000) { // LDI
            // Four register bits reach only r16 to r31: 0xE112 loads 0x12 into r17. The zero flag
            // is left alone.
            st.regs[16 + ((w >> 4) & 0xF)] = uint8_t(((w >> 4) & 0xF0) | (w & 0xF));
            pc += 2;
        } else if ((w & 0xFC00) == 0x0C00) { // ADD
            // The source register's fifth bit sits apart, in bit 9: 0x0F01 adds r17 to r16.
            st.regs[d5] = uint8_t(st.regs[d5] + st.regs[((w >> 5) & 0x10) | (w & 0xF)]);
            z = st.regs[d5] == 0;
            pc += 2;
        } else if ((w & 0xFE0F) == 0x940A) { // DEC
            z = --st.regs[d5] == 0;
            pc += 2;
        } else if ((w & 0xE000) == 0xC000) { // RJMP, RCALL
            // Sign-extends 12 bits: 0xFFF becomes -1, which from the next instruction leads back
            // to this one. Bit 12 marks RCALL, which also saves the return address.
            int k = w & 0xFFF;
            if (k & 0x800)
                k -= 0x1000;
            if (w & 0x1000)
                stack.push_back(pc + 2);
            pc = uint32_t(int(pc) + 2 + 2 * k);
        } else if ((w & 0xFC07) == 0xF401) { // BRNE
            // Seven signed bits: 0x7A becomes -6, so a taken branch lands 10 bytes before this
            // instruction.
            int k = (w >> 3) & 0x7F;
            if (k & 0x40)
                k -= 0x80;
            pc = z ? pc + 2 : uint32_t(int(pc) + 2 + 2 * k);
        } else if ((w & 0xFE0E) == 0x940E) { // CALL
            if (pc + 4 > mem.size())
                return st.failure = "call outside the image", st;
            stack.push_back(pc + 4);
            pc = 2u * uint32_t(mem[pc + 2] | mem[pc + 3] << 8);
        } else if (w == 0x9508) { // RET
            // main is entered without a saved address, so a return on an empty stack is its own
            // and the only successful end.
            if (stack.empty())
                return st;
            pc = stack.back();
            stack.pop_back();
        } else if (w == 0) {
            pc += 2;
        } else {
            std::ostringstream s;
            // std::hex stays in force, so the address prints in hexadecimal too.
            s << "unknown instruction " << std::hex << w << " at " << pc;
            return st.failure = s.str(), st;
        }
    }
}

}  // namespace outlinetest
