/*
 * Edits a 32-bit ELF object in memory through one libelf handle until Save writes the result. The
 * editing methods go from a section number to libelf's section, then to its header or data
 * buffers. Added content goes into extra data buffers whose bytes live in `owned_`, so that list
 * has to last as long as the handle. New symbols and relocation entries are built on AppendData,
 * while changes to existing ones go through editEntry. Positions are passed around as section and
 * entry numbers, since header pointers can go stale when content is added.
 */
#include "outliner/ElfWriter.h"

#include "outliner/PAException.h"

#include <cstring>

namespace pa {

namespace {

[[noreturn]] void throwElf(const char *message, const char *function, int line)
{
    throw ElfErrorExn(message, __FILE__, line, function);
}

[[noreturn]] void throwOwn(const std::string &message, const char *function, int line)
{
    throw PAException(message, __FILE__, line, function);
}

// The buffer of `scn` that holds entry `index` of `entrySize` bytes, and the
// entry's number inside it. Entries added by this writer lie in later buffers.
bool locateEntry(Elf_Scn *scn, uint32_t index, size_t entrySize, Elf_Data *&data, int &local)
{
    // The index is counted down by the entries each buffer holds. With 16-byte entries and buffers
    // of 160 and 16 bytes, index 10 passes the first buffer's 10 entries, leaves 0 and is found as
    // entry 0 of the second.
    uint64_t rest = index;
    for (Elf_Data *d = elf_getdata(scn, nullptr); d; d = elf_getdata(scn, d)) {
        const uint64_t n = d->d_size / entrySize;
        if (rest < n) {
            data = d;
            local = static_cast<int>(rest);
            return true;
        }
        rest -= n;
    }
    return false;
}

// Reads entry `index` of a table section, lets `modify` change it and writes
// it back, with the failure texts of the caller.
template <typename T>
void editEntry(Elf_Scn *scn, uint32_t index, size_t entrySize, T *(*get)(Elf_Data *, int, T *),
               int (*put)(Elf_Data *, int, T *), const std::function<void(T &)> &modify, const char *getFailure,
               const char *putFailure, const char *function, int line)
{
    if (!elf_getdata(scn, nullptr))
        throwElf("elf_getdata", function, line);
    Elf_Data *data = nullptr;
    int local = 0;
    T e;
    // `get` may run only once locateEntry has set the buffer and the local number. It widens the
    // 32-bit entry into `T` and `put` narrows it again, so `entrySize` is the size of the Elf32
    // type, not of `T`.
    if (!locateEntry(scn, index, entrySize, data, local) || !get(data, local, &e))
        throwElf(getFailure, function, line);
    modify(e);
    if (!put(data, local, &e))
        throwElf(putFailure, function, line);
}

}  // namespace

ElfWriter::ElfWriter(const std::string &path, int flags) : descriptor_(path, flags)
{
    if (elf_version(EV_CURRENT) == EV_NONE)
        throwElf("elf_version", "ElfWriter", __LINE__);
    elf_ = elf_begin(descriptor_.fd(), ELF_C_RDWR, nullptr);
    if (!elf_)
        throwElf("elf_begin", "ElfWriter", __LINE__);
    const Elf_Kind kind = elf_kind(elf_);
    // libelf's editing calls assume an ELF object: on an archive handle they
    // crash instead of failing.
    if (kind != ELF_K_ELF || !elf32_getehdr(elf_)) {
        // The destructor does not run when a constructor throws, so the handle has to be ended by
        // hand here and in the loop below.
        elf_end(elf_);
        (void)elf_errno();
        throwElf(kind == ELF_K_NONE ? "Not an ELF file" : "Not an ELF32 object file", "ElfWriter", __LINE__);
    }
    // libelf reads the section headers on first use, counting the sections
    // it has then; once a section is added that count no longer matches the
    // file. Reading them all now keeps later edits working.
    for (Elf_Scn *scn = elf_nextscn(elf_, nullptr); scn; scn = elf_nextscn(elf_, scn)) {
        if (!elf32_getshdr(scn)) {
            elf_end(elf_);
            throwElf("elf32_getshdr", "ElfWriter", __LINE__);
        }
    }
}

// The body runs before the members are destroyed, so the handle is gone before the descriptor and
// the buffers it points to.
ElfWriter::~ElfWriter() { elf_end(elf_); }

// The copy's address stays valid until the writer is destroyed: the stored vectors are not resized
// and list nodes do not move. A null buffer gives an empty copy whatever `size` says.
const void *ElfWriter::keep(const void *buffer, size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    owned_.emplace_back(bytes, bytes + (bytes ? size : 0));
    return owned_.back().data();
}

Elf_Scn *ElfWriter::section(uint32_t index, const char *function, int line) const
{
    Elf_Scn *scn = elf_getscn(elf_, index);
    if (!scn)
        throwElf("elf_getscn", function, line);
    return scn;
}

Elf32_Shdr *ElfWriter::header(Elf_Scn *scn, const char *function, int line) const
{
    Elf32_Shdr *h = elf32_getshdr(scn);
    if (!h)
        throwElf("elf32_getshdr", function, line);
    return h;
}

// elf_update works out section sizes and file offsets from the data buffers before it writes,
// which is why ReplaceData and AppendData leave `sh_size` alone.
void ElfWriter::Save()
{
    if (elf_update(elf_, ELF_C_WRITE) == -1)
        PA_THROW_ELF("elf_update");
}

Elf32_Shdr *ElfWriter::FindFirstSection(const SectionPredicate &predicate, uint32_t &index)
{
    // elf_nextscn starts after the null section, so the count starts at 1.
    uint32_t i = 1;
    for (Elf_Scn *scn = elf_nextscn(elf_, nullptr); scn; scn = elf_nextscn(elf_, scn), ++i) {
        Elf32_Shdr *h = header(scn, __func__, __LINE__);
        if (predicate(*h)) {
            index = i;
            return h;
        }
    }
    return nullptr;
}

void ElfWriter::ReplaceData(uint32_t sectionIndex, uint32_t offset, uint32_t oldLength, const uint8_t *bytes,
                            uint32_t newLength)
{
    if (newLength > oldLength)
        PA_THROW("Replacement cannot be longer than original sequence");
    Elf_Scn *scn = section(sectionIndex, __func__, __LINE__);
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (!data)
        PA_THROW_ELF("elf_getdata");
    // Summed in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and
    // pass. The second test refuses a buffer that has a size but no bytes behind it.
    if (uint64_t(offset) + oldLength > data->d_size || (!data->d_buf && data->d_size != 0))
        PA_THROW("Cannot replace contents past section length");
    auto *buf = static_cast<uint8_t *>(data->d_buf);
    if (bytes && newLength != 0)
        std::memmove(buf + offset, bytes, newLength);
    // With 100 bytes, offset 20, old length 12 and new length 4, the tail is 68 bytes; it moves
    // from 32 to 24 and the size becomes 92. The ranges can overlap, hence memmove.
    const size_t tail = data->d_size - offset - oldLength;
    if (tail != 0 && newLength != oldLength)
        std::memmove(buf + offset + newLength, buf + offset + oldLength, tail);
    data->d_size -= oldLength - newLength;
    // libelf does not notice bytes changed directly in its buffer; the dirty flag makes elf_update
    // write them.
    if (elf_flagdata(data, ELF_C_SET, ELF_F_DIRTY) == 0)
        PA_THROW_ELF("elf_flagdata");
}

Elf_Data *ElfWriter::InitData(uint32_t sectionIndex, const void *buffer, uint32_t size, uint64_t alignment,
                              Elf_Type type)
{
    Elf_Scn *scn = section(sectionIndex, __func__, __LINE__);
    Elf_Data *data = elf_newdata(scn);
    if (!data)
        PA_THROW_ELF("elf_newdata");
    data->d_buf = const_cast<void *>(keep(buffer, size));
    data->d_size = size;
    data->d_align = alignment;
    data->d_type = type;
    return data;
}

uint32_t ElfWriter::AppendData(uint32_t sectionIndex, const void *buffer, uint32_t size)
{
    Elf_Scn *scn = section(sectionIndex, __func__, __LINE__);
    Elf_Data *first = elf_getdata(scn, nullptr);
    if (!first)
        PA_THROW_ELF("elf_getdata");
    // The new bytes start where all present buffers end, including ones appended earlier. In a
    // string table of 50 bytes, a first 4-byte name gets offset 50 and the next name 54.
    uint64_t offset = 0;
    for (Elf_Data *d = first; d; d = elf_getdata(scn, d))
        offset += d->d_size;
    if (offset + size > UINT32_MAX)
        PA_THROW("Section grows beyond 4 GiB");
    Elf_Data *data = elf_newdata(scn);
    if (!data)
        PA_THROW_ELF("elf_newdata");
    data->d_align = first->d_align;
    data->d_type = first->d_type;
    data->d_off = first->d_off;
    data->d_version = first->d_version;
    data->d_buf = const_cast<void *>(keep(buffer, size));
    data->d_size = size;
    return static_cast<uint32_t>(offset);
}

uint32_t ElfWriter::CreateSection(const std::string &name, uint32_t type, uint32_t flags, uint32_t size,
                                  uint32_t entsize, uint32_t alignment, uint32_t info, uint32_t link,
                                  const void *buffer, Elf_Type dataType)
{
    Elf_Scn *scn = elf_newscn(elf_);
    if (!scn)
        PA_THROW_ELF("elf_newscn");
    Elf32_Shdr *h = header(scn, __func__, __LINE__);
    h->sh_type = type;
    h->sh_flags = flags;
    h->sh_size = size;
    h->sh_addralign = alignment;
    h->sh_entsize = entsize;
    h->sh_info = info;
    h->sh_link = link;

    size_t strndx = 0;
    if (elf_getshdrstrndx(elf_, &strndx) != 0)
        PA_THROW_ELF("elf_getshdrstrndx");
    if (strndx > UINT32_MAX)
        PA_THROW("Section index out of range");
    (void)header(section(static_cast<uint32_t>(strndx), __func__, __LINE__), __func__, __LINE__);
    const uint32_t nameOffset = AppendData(static_cast<uint32_t>(strndx), name.c_str(), name.size() + 1);
    // AppendData may have moved libelf's header storage: look it up again.
    h = header(scn, __func__, __LINE__);
    h->sh_name = nameOffset;

    const size_t index = elf_ndxscn(scn);
    if (index == 0 || index > UINT32_MAX)
        PA_THROW_ELF("elf_ndxscn");
    InitData(static_cast<uint32_t>(index), buffer, size, alignment, dataType);
    return static_cast<uint32_t>(index);
}

// Finds the table anew on each call and takes the first one. The index stays good when sections
// are added, since libelf puts new ones at the end.
uint32_t ElfWriter::symtabIndex(const char *function, int line)
{
    uint32_t index = 0;
    if (!FindFirstSection([](const Elf32_Shdr &h) { return h.sh_type == SHT_SYMTAB; }, index))
        throwOwn("Unable to find symtab section", function, line);
    return index;
}

uint32_t ElfWriter::CreateSymbol(const std::string &name, uint16_t sectionIndex)
{
    const uint32_t symtab = symtabIndex(__func__, __LINE__);
    const uint32_t strtab = header(section(symtab, __func__, __LINE__), __func__, __LINE__)->sh_link;
    (void)header(section(strtab, __func__, __LINE__), __func__, __LINE__);
    const uint32_t nameOffset = AppendData(strtab, name.c_str(), name.size() + 1);

    Elf32_Sym sym{};
    sym.st_name = nameOffset;
    // ELF wants local symbols ahead of global ones, with the table's `sh_info` marking the border.
    // A global symbol at the end keeps both true without renumbering.
    sym.st_info = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE);
    sym.st_shndx = sectionIndex;
    // The byte offset becomes an entry number: offset 160 with 16-byte symbols is index 10.
    return AppendData(symtab, &sym, sizeof sym) / sizeof(Elf32_Sym);
}

void ElfWriter::UpdateSymbol(const Address &symbol, const SymbolModifier &modify)
{
    Elf_Scn *scn = section(symtabIndex(__func__, __LINE__), __func__, __LINE__);
    editEntry<GElf_Sym>(scn, symbol.offset, sizeof(Elf32_Sym), gelf_getsym, gelf_update_sym, modify, "gelf_getsym",
                        "gelf_update_sym", __func__, __LINE__);
}

void ElfWriter::appendReloc(uint32_t type, const Address &place, const void *entry, uint32_t entrySize)
{
    const char *fn = "CreateRelocInternal";
    uint32_t relIndex = 0;
    const uint32_t target = place.section;
    // An existing section is recognised by its type and by `sh_info`, the section its entries
    // apply to, not by its name.
    if (FindFirstSection([&](const Elf32_Shdr &h) { return h.sh_type == type && h.sh_info == target; }, relIndex)) {
        AppendData(relIndex, entry, entrySize);
        return;
    }
    const Elf32_Shdr *targetHeader = header(section(target, fn, __LINE__), fn, __LINE__);
    const char *targetName = GetSectionNameInternal(elf_, targetHeader->sh_name);
    const std::string name = std::string(type == SHT_REL ? ".rel" : ".rela") + (targetName ? targetName : "");
    const uint32_t symtab = symtabIndex(fn, __LINE__);
    // The entry is the section's whole first content, so it has number 0 there. SHF_INFO_LINK
    // states that `sh_info` holds a section number.
    CreateSection(name, type, SHF_INFO_LINK, entrySize, entrySize, 4, target, symtab, entry,
                  type == SHT_REL ? ELF_T_REL : ELF_T_RELA);
}

void ElfWriter::CreateRelocInternal(uint8_t type, const Address &place, uint32_t symbolIndex)
{
    Elf32_Rel rel{};
    rel.r_offset = place.offset;
    // The 32-bit form packs the symbol above an 8-bit type: symbol 5 with type 10 gives 0x50A. A
    // REL entry has no addend field; the addend sits in the bytes at the place, which are not
    // touched here.
    rel.r_info = ELF32_R_INFO(symbolIndex, type);
    appendReloc(SHT_REL, place, &rel, sizeof rel);
}

void ElfWriter::CreateRelocInternal(uint8_t type, const Address &place, uint32_t symbolIndex, int32_t addend)
{
    Elf32_Rela rela{};
    rela.r_offset = place.offset;
    rela.r_info = ELF32_R_INFO(symbolIndex, type);
    rela.r_addend = addend;
    appendReloc(SHT_RELA, place, &rela, sizeof rela);
}

// Callers pass a change for each kind because only the section's type tells which applies; one of
// the two runs. `outer` names failures of the section lookup, `inner` those of the entry edit.
void ElfWriter::editReloc(const Address &entry, const char *outer, const char *inner,
                          const std::function<void(GElf_Rel &)> &rel, const std::function<void(GElf_Rela &)> &rela)
{
    Elf_Scn *scn = section(entry.section, outer, __LINE__);
    const Elf32_Shdr *h = header(scn, outer, __LINE__);
    if (h->sh_type != SHT_REL && h->sh_type != SHT_RELA)
        throwOwn("address is not in a reloc section", outer, __LINE__);
    if (h->sh_type == SHT_REL)
        editEntry<GElf_Rel>(scn, entry.offset, sizeof(Elf32_Rel), gelf_getrel, gelf_update_rel, rel,
                            "elf_getrel/elf_getrela", "elf_updaterel/elf_updaterela", inner, __LINE__);
    else
        editEntry<GElf_Rela>(scn, entry.offset, sizeof(Elf32_Rela), gelf_getrela, gelf_update_rela, rela,
                             "elf_getrel/elf_getrela", "elf_updaterel/elf_updaterela", inner, __LINE__);
}

void ElfWriter::SetRelocOffset(const Address &entry, uint32_t offset)
{
    editReloc(
        entry, "SetRelocOffset", "SetRelocOffsetInternal", [&](GElf_Rel &r) { r.r_offset = offset; },
        [&](GElf_Rela &r) { r.r_offset = offset; });
}

void ElfWriter::SetRelocType(const Address &entry, uint8_t type)
{
    // The generic form keeps the symbol in the high half of r_info.
    editReloc(
        entry, "SetRelocType", "SetRelocTypeInternal",
        [&](GElf_Rel &r) { r.r_info = GELF_R_INFO(GELF_R_SYM(r.r_info), type); },
        [&](GElf_Rela &r) { r.r_info = GELF_R_INFO(GELF_R_SYM(r.r_info), type); });
}

void ElfWriter::SetRelocAddend(const Address &entry, int32_t addend)
{
    Elf_Scn *scn = section(entry.section, __func__, __LINE__);
    // REL entries have no addend field to set, so unlike the other setters this one takes RELA
    // sections alone.
    if (header(scn, __func__, __LINE__)->sh_type != SHT_RELA)
        PA_THROW("address is not in a reloca section");
    editEntry<GElf_Rela>(
        scn, entry.offset, sizeof(Elf32_Rela), gelf_getrela, gelf_update_rela,
        [&](GElf_Rela &r) { r.r_addend = addend; }, "elf_getrela", "elf_updaterela", __func__, __LINE__);
}

}  // namespace pa
