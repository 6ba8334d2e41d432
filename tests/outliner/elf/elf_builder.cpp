/*
 * Writes test input files: ELF32 objects through libelf and ar archives by hand, plus direct edits
 * of section headers in a finished file. ElfBuilder only collects sections and symbols and hands
 * out their future indices; write() creates everything in one pass, in the order added, so those
 * indices come true. The symbol table's index depends on the number of sections, so relocation
 * sections merely note that they need it and get the link in write(). getShdr() and setShdr() work
 * on the raw bytes afterwards, without libelf.
 */
#include "tests/outliner/elf/elf_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace paelf {

std::vector<uint8_t> words(const std::vector<uint16_t> &w)
{
    std::vector<uint8_t> b;
    for (uint16_t x : w) {
        b.push_back(static_cast<uint8_t>(x & 0xFF));
        b.push_back(static_cast<uint8_t>(x >> 8));
    }
    return b;
}

uint32_t ElfBuilder::code(const std::string &name, const std::vector<uint16_t> &w)
{
    return section(name, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, words(w), 2);
}

uint32_t ElfBuilder::section(const std::string &name, uint32_t type, uint32_t flags, std::vector<uint8_t> bytes,
                             uint32_t align)
{
    sections_.push_back(Section{name, type, flags, align, 0, 0, false, std::move(bytes)});
    // The count after the push is the section's index, because ELF reserves index 0 for the null
    // section.
    return static_cast<uint32_t>(sections_.size());
}

uint32_t ElfBuilder::relocs(uint32_t target, const std::vector<Reloc> &entries, bool rela)
{
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t v) {
        // Least significant byte first, to match the ELFDATA2LSB objects that write() makes.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (const Reloc &r : entries) {
        put(r.offset);
        put(ELF32_R_INFO(r.symbol, r.type));
        // A REL entry ends after two words (8 bytes) and drops the addend; a RELA entry has a
        // third word (12 bytes).
        if (rela)
            put(static_cast<uint32_t>(r.addend));
    }
    // target counts from 1. For 0 the subtraction wraps around and at() throws.
    const std::string name = (rela ? ".rela" : ".rel") + sections_.at(target - 1).name;
    sections_.push_back(Section{name, rela ? uint32_t(SHT_RELA) : uint32_t(SHT_REL), SHF_INFO_LINK, 4, target,
                                rela ? 12u : 8u, true, std::move(bytes)});
    return static_cast<uint32_t>(sections_.size());
}

uint32_t ElfBuilder::symbol(const Sym &s)
{
    // Index 0 belongs to the null symbol that write() puts first, so the new count is this
    // symbol's index.
    symbols_.push_back(s);
    return static_cast<uint32_t>(symbols_.size());
}

void ElfBuilder::write(const std::string &path) const
{
    // libelf requires this version handshake before elf_begin.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw std::runtime_error("elf_version");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    Elf *e = elf_begin(fd, ELF_C_WRITE, nullptr);
    Elf32_Ehdr *eh = elf32_newehdr(e);
    eh->e_ident[EI_DATA] = ELFDATA2LSB;
    eh->e_type = ET_REL;
    eh->e_machine = EM_NONE;
    eh->e_version = EV_CURRENT;

    // Names of all sections, in one table.
    std::string shstr(1, '\0');
    auto addName = [&](const std::string &n) {
        const uint32_t off = static_cast<uint32_t>(shstr.size());
        shstr += n;
        shstr += '\0';
        return off;
    };
    std::vector<std::vector<uint8_t>> keep;  // buffers live until elf_update
    auto addSection = [&](const std::string &name, uint32_t type, uint32_t flags, uint32_t align, uint32_t link,
                          uint32_t info, uint32_t entsize, std::vector<uint8_t> bytes, Elf_Type dtype) {
        Elf_Scn *scn = elf_newscn(e);
        keep.push_back(std::move(bytes));
        Elf_Data *d = elf_newdata(scn);
        // libelf keeps this pointer rather than a copy, so it must point into keep and not at the
        // parameter. An empty section gets a null buffer of size 0.
        d->d_buf = keep.back().empty() ? nullptr : keep.back().data();
        d->d_size = keep.back().size();
        d->d_align = align;
        d->d_type = dtype;
        Elf32_Shdr *sh = elf32_getshdr(scn);
        sh->sh_name = addName(name);
        sh->sh_type = type;
        sh->sh_flags = flags;
        sh->sh_addralign = align;
        sh->sh_link = link;
        sh->sh_info = info;
        sh->sh_entsize = entsize;
    };
    keep.reserve(sections_.size() + 3);

    // Known before any section is created, so relocation sections can link forward to a table that
    // is added after them.
    const uint32_t symtab = symtabIndex();
    for (const Section &s : sections_) {
        // The data type tells libelf how to translate the buffer; ELF_T_BYTE contents go out
        // unchanged.
        const Elf_Type t = s.type == SHT_RELA ? ELF_T_RELA : s.type == SHT_REL ? ELF_T_REL : ELF_T_BYTE;
        addSection(s.name, s.type, s.flags, s.align, s.linkSymtab ? symtab : 0, s.info, s.entsize, s.bytes, t);
    }
    // Without a symbol table, .shstrtab takes the index .symtab would have had; otherwise it comes
    // two later, after .strtab.
    uint32_t shstrIndex = symtab;
    if (withSymtab_) {
        std::string str(1, '\0');
        std::vector<uint8_t> syms(sizeof(Elf32_Sym), 0);
        // Starts at 1 for the null symbol. The total becomes sh_info, which ELF defines as the
        // index of the first non-local symbol, so it is right only if locals were added first: two
        // locals give 3.
        uint32_t locals = 1;
        for (const Sym &s : symbols_) {
            Elf32_Sym y{};
            y.st_name = static_cast<uint32_t>(str.size());
            str += s.name;
            str += '\0';
            y.st_value = s.value;
            y.st_size = s.size;
            y.st_info = ELF32_ST_INFO(s.bind, s.type);
            y.st_other = s.other;
            y.st_shndx = s.section;
            if (s.bind == STB_LOCAL)
                ++locals;
            const auto *p = reinterpret_cast<const uint8_t *>(&y);
            syms.insert(syms.end(), p, p + sizeof y);
        }
        addSection(".symtab", SHT_SYMTAB, 0, 4, symtab + 1, locals, sizeof(Elf32_Sym), syms, ELF_T_SYM);
        addSection(".strtab", SHT_STRTAB, 0, 1, 0, 0, 0, std::vector<uint8_t>(str.begin(), str.end()), ELF_T_BYTE);
        shstrIndex = symtab + 2;
    }
    addName(".shstrtab");
    // Added empty to claim its place and name; the contents are attached below.
    addSection(".shstrtab", SHT_STRTAB, 0, 1, 0, 0, 0, {}, ELF_T_BYTE);
    // The name table is complete only now.
    Elf_Scn *shs = elf_getscn(e, shstrIndex);
    Elf_Data *d = elf_getdata(shs, nullptr);
    keep.emplace_back(shstr.begin(), shstr.end());
    d->d_buf = keep.back().data();
    d->d_size = keep.back().size();
    eh->e_shstrndx = static_cast<Elf32_Half>(shstrIndex);

    // The result is kept so that the ELF handle and the descriptor are released before a failure
    // is thrown.
    const bool ok = elf_update(e, ELF_C_WRITE) >= 0;
    elf_end(e);
    ::close(fd);
    if (!ok)
        throw std::runtime_error(std::string("elf_update: ") + elf_errmsg(-1));
}

void writeArchive(const std::string &path, const std::vector<std::pair<std::string, std::vector<uint8_t>>> &members)
{
    std::string longNames;
    std::vector<std::string> headerNames;
    for (const auto &[name, bytes] : members) {
        // The name field has 16 characters and the closing "/" takes one, leaving 15. A slash
        // inside the name would end it early.
        if (name.size() > 15 || name.find('/') != std::string::npos) {
            // The header then holds the name's offset in the table. A first long name of 20
            // characters gets "/0" and fills 22 bytes with its "/" and newline, so the next one
            // gets "/22".
            headerNames.push_back("/" + std::to_string(longNames.size()));
            longNames += name + "/\n";
        } else {
            headerNames.push_back(name + "/");
        }
    }
    std::string out = "!<arch>\n";
    auto member = [&](const std::string &name, const std::string &data) {
        // Fixed-width ar header fields, blank-padded.
        auto field = [](std::string text, size_t width) {
            text.resize(width, ' ');
            return text;
        };
        // The fields and the two closing characters add up to a 60-byte header.
        out += field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
               field(std::to_string(data.size()), 10) + "`\n";
        out += data;
        // Members start at even offsets; the padding byte is not counted in the size field.
        if (data.size() % 2)
            out += '\n';
    };
    // The name table has to precede the members whose headers refer to it.
    if (!longNames.empty())
        member("//", longNames);
    for (size_t i = 0; i < members.size(); ++i)
        member(headerNames[i], std::string(members[i].second.begin(), members[i].second.end()));
    writeBytes(path, std::vector<uint8_t>(out.begin(), out.end()));
}

std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

namespace {

uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
    if (at + 4 > b.size())
        throw std::runtime_error("offset outside the file");
    // The top byte is widened to unsigned first, so that a value of 0x80 or more is not shifted
    // into the sign bit of an int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

size_t shdrAt(const std::vector<uint8_t> &b, uint32_t section, ShdrField field)
{
    // An ELF32 header keeps the section table's offset at 0x20 and its entry size at 0x2E. With a
    // table at 512 and 40-byte entries, kShInfo of section 3 is at 512 + 120 + 28 = 660.
    const uint32_t shoff = get32(b, 0x20);
    const uint32_t entsize = b.at(0x2E) | b.at(0x2F) << 8;
    return size_t(shoff) + size_t(section) * entsize + field;
}

}  // namespace

uint32_t getShdr(const std::string &path, uint32_t section, ShdrField field)
{
    const auto b = readBytes(path);
    return get32(b, shdrAt(b, section, field));
}

void setShdr(const std::string &path, uint32_t section, ShdrField field, uint32_t value)
{
    auto b = readBytes(path);
    const size_t at = shdrAt(b, section, field);
    // Called only for its range check, which throws before the loop could write past the end.
    get32(b, at);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    writeBytes(path, b);
}

}  // namespace paelf
