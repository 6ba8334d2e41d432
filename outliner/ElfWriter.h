// Editing a working copy in place: section contents, new sections, symbols
// and relocation entries; written back with one update. Relocation entries
// are never removed, so entry numbers stay valid for the whole edit.
#ifndef PA_ELFWRITER_H
#define PA_ELFWRITER_H

#include "outliner/Address.h"
#include "outliner/ElfFile.h"

#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace pa {

using SectionPredicate = std::function<bool(const Elf32_Shdr &)>;
using SymbolModifier = std::function<void(GElf_Sym &)>;

class ElfWriter {
public:
    // Opens `path` for update (the caller passes read-write flags).
    ElfWriter(const std::string &path, int flags);
    ~ElfWriter();
    ElfWriter(const ElfWriter &) = delete;
    ElfWriter &operator=(const ElfWriter &) = delete;

    Elf *handle() const { return elf_; }

    // Writes the file. Nothing reaches it before.
    void Save();

    // The first section, in index order, whose header the predicate accepts;
    // its index goes to `index`. None when no section matches.
    Elf32_Shdr *FindFirstSection(const SectionPredicate &predicate, uint32_t &index);

    // Replaces `oldLength` bytes at `offset` of the section's first buffer by
    // `newLength` bytes (none: keep what is there); the rest moves up.
    void ReplaceData(uint32_t section, uint32_t offset, uint32_t oldLength, const uint8_t *bytes, uint32_t newLength);
    // A new data buffer for the section holding a copy of `buffer`.
    Elf_Data *InitData(uint32_t section, const void *buffer, uint32_t size, uint64_t alignment, Elf_Type type);
    // Appends a copy of `buffer` to the section; returns the section offset
    // the bytes will have once written.
    uint32_t AppendData(uint32_t section, const void *buffer, uint32_t size);
    uint32_t CreateSection(const std::string &name, uint32_t type, uint32_t flags, uint32_t size, uint32_t entsize,
                           uint32_t alignment, uint32_t info, uint32_t link, const void *buffer, Elf_Type dataType);
    // A global symbol without type, value or size; returns its index.
    uint32_t CreateSymbol(const std::string &name, uint16_t section);
    // Applies `modify` to the symbol whose index is `symbol.offset`.
    void UpdateSymbol(const Address &symbol, const SymbolModifier &modify);
    // Appends a REL or RELA entry for `place` (its section and offset), making
    // the relocation section when the place's section has none of the kind.
    void CreateRelocInternal(uint8_t type, const Address &place, uint32_t symbolIndex);
    void CreateRelocInternal(uint8_t type, const Address &place, uint32_t symbolIndex, int32_t addend);
    // Entry Address: (relocation section, entry number).
    void SetRelocOffset(const Address &entry, uint32_t offset);
    void SetRelocType(const Address &entry, uint8_t type);
    void SetRelocAddend(const Address &entry, int32_t addend);

private:
    Elf_Scn *section(uint32_t index, const char *function, int line) const;
    Elf32_Shdr *header(Elf_Scn *scn, const char *function, int line) const;
    uint32_t symtabIndex(const char *function, int line);
    void appendReloc(uint32_t type, const Address &place, const void *entry, uint32_t entrySize);
    void editReloc(const Address &entry, const char *outer, const char *inner,
                   const std::function<void(GElf_Rel &)> &rel, const std::function<void(GElf_Rela &)> &rela);
    const void *keep(const void *buffer, size_t size);

    FileDescriptor descriptor_;
    Elf *elf_ = nullptr;
    // Everything handed to libelf is a copy owned here, so callers' buffers
    // need not outlive the edit.
    std::list<std::vector<uint8_t>> owned_;
};

}  // namespace pa

#endif
