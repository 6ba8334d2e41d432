// Test fixtures: ELF32 relocatable objects made through libelf, ar archives
// with any member names, and pokes that break a written object on purpose.
#ifndef PA_TESTS_ELF_BUILDER_H
#define PA_TESTS_ELF_BUILDER_H

#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace paelf {

struct Sym {
    std::string name;
    uint16_t section = 0;
    uint32_t value = 0;
    uint32_t size = 0;
    unsigned char type = STT_FUNC;
    unsigned char bind = STB_GLOBAL;
    unsigned char other = 0;
};

struct Reloc {
    uint32_t offset = 0;
    uint32_t type = 0;
    uint32_t symbol = 0;
    int32_t addend = 0;
};

// Sections get indices in the order they are added, from 1; the symbol
// table, its string table and the section-name table follow them.
class ElfBuilder {
public:
    // An executable code section from little-endian instruction words.
    uint32_t code(const std::string &name, const std::vector<uint16_t> &words);
    uint32_t section(const std::string &name, uint32_t type, uint32_t flags, std::vector<uint8_t> bytes,
                     uint32_t align = 1);
    // A REL or RELA section for `target` (named after it).
    uint32_t relocs(uint32_t target, const std::vector<Reloc> &entries, bool rela = true);
    // Symbols come after the null symbol: index 1, 2, ...; locals first.
    uint32_t symbol(const Sym &s);
    void noSymbolTable() { withSymtab_ = false; }

    uint32_t symtabIndex() const { return static_cast<uint32_t>(sections_.size()) + 1; }
    void write(const std::string &path) const;

private:
    struct Section {
        std::string name;
        uint32_t type, flags, align, info = 0, entsize = 0;
        bool linkSymtab = false;
        std::vector<uint8_t> bytes;
    };
    std::vector<Section> sections_;
    std::vector<Sym> symbols_;
    bool withSymtab_ = true;
};

std::vector<uint8_t> words(const std::vector<uint16_t> &w);

// GNU-format archive; names that are long or hold "/" go to the name table.
void writeArchive(const std::string &path, const std::vector<std::pair<std::string, std::vector<uint8_t>>> &members);

std::vector<uint8_t> readBytes(const std::string &path);
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes);

// Section header fields by byte offset inside an ELF32 header entry.
enum ShdrField : uint32_t { kShName = 0, kShType = 4, kShFlags = 8, kShOffset = 16, kShSize = 20, kShLink = 24,
                            kShInfo = 28, kShEntsize = 36 };
uint32_t getShdr(const std::string &path, uint32_t section, ShdrField field);
void setShdr(const std::string &path, uint32_t section, ShdrField field, uint32_t value);

}  // namespace paelf

#endif
