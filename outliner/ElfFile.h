// Reading ELF32 relocatable objects, alone or as members of ar archives:
// sections, their names and data, symbols, relocation entries, and the
// function records the program model is built from.
#ifndef PA_ELFFILE_H
#define PA_ELFFILE_H

#include "outliner/Address.h"
#include "outliner/FunctionRecord.h"
#include "outliner/Relocation.h"

#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace pa {

// An open file descriptor. Opening failures raise std::system_error with the
// path and the operating system's message.
class FileDescriptor {
public:
    FileDescriptor(const std::string &path, int flags);
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

class ElfFile;
class ElfObject;

// One section of the current object. `header` is a copy.
struct ElfSectionRef {
    uint32_t index = 0;
    const ElfObject *owner = nullptr;
    Elf_Scn *scn = nullptr;
    Elf32_Shdr header{};

    // The section's name, or none.
    const char *name() const;
};

// Name of the section-header string table entry at `offset` of `handle`, or
// none. Follows the extra buffers the writer appends. The text is checked to
// end inside its buffer; an unterminated name raises ElfErrorExn.
const char *GetSectionNameInternal(Elf *handle, uint32_t offset);

// Relocation entries of the relocation sections that patch allocated
// sections, in section and entry order. Sections without entries are passed
// over; an entry size that does not match the section type is an error.
class RelocationIterator {
public:
    explicit RelocationIterator(const ElfObject &object);

    bool AtEnd() const { return data_ == nullptr; }
    const RelocationEntry &operator*() const { return current_; }
    const RelocationEntry *operator->() const { return &current_; }
    RelocationIterator &operator++();
    bool operator==(std::default_sentinel_t) const { return AtEnd(); }

private:
    void GetNextRelocationSection();
    bool GetCurrentRelocation();
    bool targetsRelevantSection(const Elf32_Shdr &header) const;

    Elf *handle_ = nullptr;
    uint32_t sectionIndex_ = 0;
    Elf32_Shdr header_{};
    Elf_Data *data_ = nullptr;
    uint32_t count_ = 0;
    uint32_t entry_ = 0;
    RelocationEntry current_;
};

struct RelocationRange {
    const ElfObject *object;
    RelocationIterator begin() const { return RelocationIterator(*object); }
    std::default_sentinel_t end() const { return {}; }
};

// Sections 1 .. NumSections - 1 in index order.
class SectionIterator {
public:
    SectionIterator(const ElfObject &object, uint32_t index);

    const ElfSectionRef &operator*() const { return current_; }
    const ElfSectionRef *operator->() const { return &current_; }
    SectionIterator &operator++();
    bool operator==(std::default_sentinel_t) const { return index_ == 0; }

private:
    const ElfObject *object_;
    uint32_t index_ = 0;  // 0: past the end
    uint32_t count_ = 0;
    ElfSectionRef current_;
};

struct SectionRange {
    const ElfObject *object;
    SectionIterator begin() const { return SectionIterator(*object, 1); }
    std::default_sentinel_t end() const { return {}; }
};

// The object the readers work on: a plain object file, or the current member
// of an archive. Lives inside its ElfFile.
class ElfObject {
public:
    explicit ElfObject(ElfFile &owner) : owner_(&owner) {}

    ElfFile &owner() const { return *owner_; }
    Elf *handle() const { return handle_; }
    uint32_t memberOffset() const { return memberOffset_; }
    uint32_t memberSize() const { return memberSize_; }
    // Path of a plain object, member name of an archive member, or none when
    // the file holds no (further) ELF32 object.
    const std::optional<std::string> &name() const { return name_; }
    uint32_t fileNumber() const;

    uint32_t NumSections() const;
    ElfSectionRef GetSection(uint32_t index) const;
    // The bytes of the section's first data buffer (empty for a section
    // without contents in the file).
    std::span<const uint8_t> GetData(const ElfSectionRef &section) const;
    const char *GetSectionName(uint32_t nameOffset) const { return GetSectionNameInternal(handle_, nameOffset); }
    // Text at `nameOffset` of string table section `stringTable`; none when
    // the offset lies outside its first buffer.
    const char *GetSymbolName(uint32_t stringTable, uint32_t nameOffset) const;

    // The first section of the given type, or none.
    std::optional<ElfSectionRef> FindFirstSection(uint32_t type) const;
    // Entries of a symbol table section; its entry size must be that of an
    // ELF32 symbol.
    uint32_t NumSymbols(const ElfSectionRef &symtab) const;
    GElf_Sym GetSymbol(const ElfSectionRef &symtab, uint32_t index) const;

    SectionRange sections() const { return {this}; }
    RelocationRange relocations() const { return {this}; }

private:
    friend class ElfFile;
    ElfFile *owner_;
    Elf *handle_ = nullptr;
    uint32_t memberOffset_ = 0;
    uint32_t memberSize_ = 0;
    std::optional<std::string> name_;
};

// One opened input file and the position on its ELF32 objects.
class ElfFile {
public:
    // Opens `path` with `flags` and positions on the first ELF32 object.
    ElfFile(const std::string &path, int flags, uint32_t fileNumber);
    ~ElfFile();
    ElfFile(const ElfFile &) = delete;
    ElfFile &operator=(const ElfFile &) = delete;

    const std::string &path() const { return path_; }
    uint32_t fileNumber() const { return fileNumber_; }
    ElfObject &object() { return object_; }
    const ElfObject &object() const { return object_; }

    // Positions on the next ELF32 archive member; the object's name is none
    // when there is none.
    void NextObject();
    // Where the current archive member starts in the archive, and its size.
    uint32_t currentObjectOffset() const;
    uint32_t currentObjectSize() const;

    uint32_t NumSections() const { return object_.NumSections(); }
    ElfSectionRef GetSection(uint32_t index) const { return object_.GetSection(index); }
    std::span<const uint8_t> GetData(const ElfSectionRef &s) const { return object_.GetData(s); }
    const char *GetSectionName(uint32_t nameOffset) const { return object_.GetSectionName(nameOffset); }

private:
    void nextMember();
    void FillObject(Elf *member);
    static bool is32BitElf(Elf *handle);
    static void checkHeaders(Elf *handle, uint64_t size);

    std::string path_;
    uint32_t fileNumber_;
    FileDescriptor descriptor_;
    Elf *file_ = nullptr;
    Elf *member_ = nullptr;
    ElfObject object_;
};

// Owned copies of names, each kept once.
class NamePool {
public:
    // The pooled copy of `text`; none for none.
    const char *intern(const char *text);
    size_t size() const { return names_.size(); }

private:
    std::set<std::string, std::less<>> names_;
};

// What the reader files function records into: every record (owned, by code
// Address, records at one Address in creation order), the STT_FUNC records
// by code Address, the records by symbol key, and the name pool. The pass's
// region map holds one of these.
struct FunctionRecordStore {
    std::multimap<Address, std::unique_ptr<FunctionRecord>> records;
    std::map<Address, FunctionRecord *> functions;
    SymbolMap symbols;
    NamePool names;
};

const char *internName(FunctionRecordStore &store, const char *text);

struct FunctionRecordContext {
    const ElfObject &object;
    FunctionRecordStore &store;
    const std::vector<std::string> &ignoredFunctions;
};

// One symbol as createFunctionRecord takes it.
struct SymbolEntry {
    GElf_Sym symbol{};
    Elf32_Shdr symtabHeader{};
    uint32_t index = 0;        // symbol index
    uint32_t symtabIndex = 0;  // section index of its symbol table
};

bool isIgnoredFunction(const FunctionRecordContext &context, const char *name, const GElf_Sym &symbol);
// Makes and files the record of one symbol; none when the symbol gets none.
FunctionRecord *createFunctionRecord(const FunctionRecordContext &context, const SymbolEntry &entry);
// createFunctionRecord for every symbol of the object's first symbol table,
// in index order. An object without one gets no records.
void createFunctionRecords(const FunctionRecordContext &context);

}  // namespace pa

#endif
