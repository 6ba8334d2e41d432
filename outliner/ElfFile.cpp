/*
 * Reads ELF32 objects, plain or in an archive, through libelf and turns their symbols into
 * function records. An ElfFile opens the path and, for an archive, steps over members until one is
 * ELF32; its single ElfObject is then pointed at that handle, so the section, data, symbol and
 * relocation readers work on whichever object is current. Names, spans and section references
 * point into libelf's memory and end with the handle when an archive moves on.
 * createFunctionRecords walks the first symbol table and files records into a store that pools its
 * own copies of the names, so those outlast the handle. Failed libelf calls and malformed tables
 * raise exceptions.
 */
#include "outliner/ElfFile.h"

#include "outliner/tuk/Arch.h"
#include "outliner/PAException.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <type_traits>

namespace pa {

namespace {

// Raised by the layer's own checks: no libelf error belongs to them, so any
// stale one is cleared first.
[[noreturn]] void throwMalformed(const std::string &message, const char *function, int line)
{
    (void)elf_errno();
    throw ElfErrorExn(message, __FILE__, line, function);
}

// A text starting at `offset` of `data` that ends inside the buffer, or none
// when the buffer has no bytes. An unterminated text is a malformed table.
const char *boundedText(const Elf_Data *data, size_t offset, const char *function, int line)
{
    // An offset equal to the size is already outside, so at least one byte is left for the search
    // below.
    if (!data->d_buf || offset >= data->d_size)
        return nullptr;
    const char *start = static_cast<const char *>(data->d_buf) + offset;
    // The search is limited to the bytes from the offset to the buffer's end: with 10 bytes and
    // offset 7 it looks at bytes 7, 8 and 9. Callers can then treat the result as an ordinary C
    // string.
    if (!std::memchr(start, '\0', data->d_size - offset))
        throwMalformed("Unterminated name in string table", function, line);
    return start;
}

// The first data buffer of section `index`.
Elf_Data *firstData(Elf *handle, size_t index, const char *function, int line)
{
    Elf_Scn *scn = elf_getscn(handle, index);
    if (!scn)
        throw ElfErrorExn("elf_getscn", __FILE__, line, function);
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (!data)
        throw ElfErrorExn("elf_getdata", __FILE__, line, function);
    return data;
}

// Returned by value, so callers keep their own copy of the header instead of a pointer into
// libelf.
Elf32_Shdr sectionHeader(Elf_Scn *scn, const char *function, int line)
{
    const Elf32_Shdr *h = elf32_getshdr(scn);
    if (!h)
        throw ElfErrorExn("elf32_getshdr", __FILE__, line, function);
    return *h;
}

// The generic entry's fields; REL entries have no addend.
template <typename T>
void fillEntry(RelocationEntry &e, const T &r)
{
    e.offset = static_cast<uint32_t>(r.r_offset);
    // The generic form widens r_info to 64 bits, with the symbol in the upper half and the type in
    // the lower. An ELF32 value of 0x502 (symbol 5, type 2) arrives here as 0x500000002, so the
    // 8-bit shift of the ELF32 layout must not be used.
    e.type = static_cast<uint32_t>(r.r_info & 0xFFFFFFFFu);
    e.symbolIndex = static_cast<uint32_t>(r.r_info >> 32);
    // This must be decided at compile time, because GElf_Rel has no r_addend member to name.
    if constexpr (std::is_same_v<T, GElf_Rela>)
        e.addend = static_cast<int32_t>(r.r_addend);
}

}  // namespace

FileDescriptor::FileDescriptor(const std::string &path, int flags) : path_(path)
{
    // No newline translation exists on this host; descriptors are not
    // handed to children.
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
    // A throwing constructor never reaches the destructor; nothing was opened, so nothing is left
    // to close.
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), path);
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ > 0)
        ::close(fd_);
}

// ---- names ----

const char *ElfSectionRef::name() const
{
    // The lookup goes through the owner's current handle, not the one the reference was made from,
    // so ask for the name before the owning file moves to another member.
    return owner ? owner->GetSectionName(header.sh_name) : nullptr;
}

const char *GetSectionNameInternal(Elf *handle, uint32_t offset)
{
    size_t strndx = 0;
    // Asking libelf instead of reading e_shstrndx also covers files whose index is too large for
    // that header field and is kept in section 0.
    if (elf_getshdrstrndx(handle, &strndx) != 0)
        PA_THROW_ELF("elf_getshdrstrndx");
    Elf_Scn *scn = elf_getscn(handle, strndx);
    Elf_Data *data = firstData(handle, strndx, __func__, __LINE__);
    // Names the writer added lie in further buffers.
    size_t rest = offset;
    // The buffers count as one continuous table. With buffers of 100 and 20 bytes, offset 110
    // becomes offset 10 of the second; offset 120 runs past both and gives none.
    while (data && rest >= data->d_size) {
        rest -= data->d_size;
        data = elf_getdata(scn, data);
    }
    if (!data)
        return nullptr;
    return boundedText(data, rest, __func__, __LINE__);
}

const char *ElfObject::GetSymbolName(uint32_t stringTable, uint32_t nameOffset) const
{
    return boundedText(firstData(handle_, stringTable, __func__, __LINE__), nameOffset, __func__, __LINE__);
}

// ---- sections ----

uint32_t ElfObject::fileNumber() const { return owner_->fileNumber(); }

uint32_t ElfObject::NumSections() const
{
    size_t n = 0;
    // The count includes the null section 0, so the highest valid index is one less.
    if (elf_getshdrnum(handle_, &n) != 0)
        PA_THROW_ELF("elf_getshdrnum");
    if (n > UINT32_MAX)
        throwMalformed("Too many sections", __func__, __LINE__);
    return static_cast<uint32_t>(n);
}

ElfSectionRef ElfObject::GetSection(uint32_t index) const
{
    ElfSectionRef ref;
    ref.index = index;
    ref.owner = this;
    // No range check is needed first: libelf returns null for an index past the last section, and
    // that raises.
    ref.scn = elf_getscn(handle_, index);
    if (!ref.scn)
        PA_THROW_ELF("elf_getscn");
    ref.header = sectionHeader(ref.scn, __func__, __LINE__);
    return ref;
}

// The span is a view into libelf's buffer, not a copy. It must not be used after the object's
// handle has been ended.
std::span<const uint8_t> ElfObject::GetData(const ElfSectionRef &section) const
{
    Elf_Data *data = elf_getdata(section.scn, nullptr);
    if (!data)
        PA_THROW_ELF("elf_getdata");
    // A section without file contents (SHT_NOBITS) has a size but no bytes.
    if (!data->d_buf)
        return {};
    return {static_cast<const uint8_t *>(data->d_buf), data->d_size};
}

std::optional<ElfSectionRef> ElfObject::FindFirstSection(uint32_t type) const
{
    for (const ElfSectionRef &s : sections())
        if (s.header.sh_type == type)
            return s;
    return std::nullopt;
}

uint32_t ElfObject::NumSymbols(const ElfSectionRef &symtab) const
{
    // Checking the entry size first ties the division below to the real layout. An incomplete last
    // entry is not counted: 50 bytes of 16-byte symbols give 3. The null symbol 0 is part of the
    // count.
    if (symtab.header.sh_entsize != sizeof(Elf32_Sym))
        throwMalformed("Invalid symbol table entry size", __func__, __LINE__);
    return symtab.header.sh_size / sizeof(Elf32_Sym);
}

GElf_Sym ElfObject::GetSymbol(const ElfSectionRef &symtab, uint32_t index) const
{
    Elf_Data *data = elf_getdata(symtab.scn, nullptr);
    if (!data)
        PA_THROW_ELF("elf_getdata");
    GElf_Sym sym;
    // The limit is tested before the cast, as libelf takes an int and a larger index would turn
    // negative. An index past the table makes gelf_getsym fail, which raises too.
    if (index > INT32_MAX || !gelf_getsym(data, static_cast<int>(index), &sym))
        PA_THROW_ELF("gelf_getsym");
    return sym;
}

SectionIterator::SectionIterator(const ElfObject &object, uint32_t index) : object_(&object)
{
    count_ = object.NumSections();
    // Leaving index_ at 0 makes the iterator equal to the end at once, as for an object with no
    // section but the null one.
    if (index == 0 || index >= count_)
        return;
    index_ = index;
    current_ = object.GetSection(index);
}

SectionIterator &SectionIterator::operator++()
{
    // With a count of 4 the indices run 1, 2, 3 and then 0. The test for 0 keeps a finished
    // iterator finished; without it a further step would start again at section 1.
    if (index_ != 0 && index_ + 1 < count_) {
        ++index_;
        current_ = object_->GetSection(index_);
    } else {
        index_ = 0;
    }
    return *this;
}

// ---- relocations ----

RelocationIterator::RelocationIterator(const ElfObject &object) : handle_(object.handle())
{
    // Loads the first usable section and its entry 0, so that the iterator can be read right after
    // construction. From here on a null data_ is the sole mark of the end.
    GetNextRelocationSection();
    if (data_ && !GetCurrentRelocation())
        data_ = nullptr;
}

RelocationIterator &RelocationIterator::operator++()
{
    if (!data_)
        return *this;
    // With 3 entries, the step from entry 2 moves on to the next section, which sets entry_ back
    // to 0. If no section is left, data_ is null and the read below reports the end.
    if (++entry_ >= count_)
        GetNextRelocationSection();
    if (!GetCurrentRelocation())
        data_ = nullptr;
    return *this;
}

bool RelocationIterator::targetsRelevantSection(const Elf32_Shdr &header) const
{
    // For a relocation section, sh_info is the index of the section it patches. Relocations for
    // sections not loaded at run time, such as debug information, are left out this way; an index
    // that names no section raises.
    Elf_Scn *target = elf_getscn(handle_, header.sh_info);
    if (!target)
        PA_THROW_ELF("elf_getscn");
    return (sectionHeader(target, __func__, __LINE__).sh_flags & SHF_ALLOC) != 0;
}

void RelocationIterator::GetNextRelocationSection()
{
    // Cleared before the search, so that each return without a find leaves the iterator at its
    // end.
    data_ = nullptr;
    for (;;) {
        // Incremented before use: the search starts at section 1 and later goes on behind the
        // section just finished.
        ++sectionIndex_;
        if (sectionIndex_ == 0)  // wrapped: no more sections
            return;
        Elf_Scn *scn = elf_getscn(handle_, sectionIndex_);
        if (!scn) {
            (void)elf_errno();  // running off the end is not a failure
            return;
        }
        // Overwritten for skipped sections as well, so header_ describes the current entry's
        // section only while data_ is set.
        header_ = sectionHeader(scn, __func__, __LINE__);
        if (header_.sh_type != SHT_REL && header_.sh_type != SHT_RELA)
            continue;
        if (!targetsRelevantSection(header_))
            continue;
        // An ELF32 entry takes 8 bytes without an addend and 12 with one.
        const uint32_t entrySize = header_.sh_type == SHT_REL ? sizeof(Elf32_Rel) : sizeof(Elf32_Rela);
        if (header_.sh_entsize != entrySize)
            throwMalformed("Invalid relocation entry size", __func__, __LINE__);
        // A relocation section without entries patches nothing.
        if (header_.sh_size < entrySize)
            continue;
        data_ = elf_getdata(scn, nullptr);
        if (!data_)
            PA_THROW_ELF("elf_getdata");
        // At least 1, since shorter sections were passed over above; the caller may read entry 0
        // without another check. 40 bytes of 12-byte entries give 3.
        count_ = header_.sh_size / entrySize;
        entry_ = 0;
        return;
    }
}

bool RelocationIterator::GetCurrentRelocation()
{
    if (!data_)
        return false;
    // Starting from a fresh entry matters for REL sections: fillEntry sets no addend for them, and
    // one from an earlier RELA entry would otherwise remain.
    current_ = RelocationEntry{};
    current_.sectionType = header_.sh_type;
    current_.targetSection = header_.sh_info;
    current_.entryNumber = entry_;
    current_.relocationSection = sectionIndex_;
    current_.symbolTable = header_.sh_link;
    // libelf takes the entry number as an int, so larger numbers are refused before the cast.
    if (entry_ > INT32_MAX)
        throwMalformed("Too many relocation entries", __func__, __LINE__);
    const int ndx = static_cast<int>(entry_);
    if (header_.sh_type == SHT_REL) {
        GElf_Rel rel;
        if (!gelf_getrel(data_, ndx, &rel))
            PA_THROW_ELF("gelf_getrel");
        fillEntry(current_, rel);
    } else {
        GElf_Rela rela;
        if (!gelf_getrela(data_, ndx, &rela))
            PA_THROW_ELF("gelf_getrela");
        fillEntry(current_, rela);
    }
    return true;
}

// ---- files and archive members ----

ElfFile::ElfFile(const std::string &path, int flags, uint32_t fileNumber)
    : path_(path), fileNumber_(fileNumber), descriptor_(path, flags), object_(*this)
{
    // libelf requires this call before elf_begin, which fails otherwise.
    if (elf_version(EV_CURRENT) == EV_NONE)
        PA_THROW_ELF("elf_version");
    file_ = elf_begin(descriptor_.fd(), ELF_C_READ, nullptr);
    if (!file_)
        PA_THROW_ELF("elf_begin");
    // The destructor does not run when a constructor throws, so the libelf handles have to be
    // ended here. The descriptor is a finished member by then and closes itself.
    try {
        const Elf_Kind kind = elf_kind(file_);
        if (kind == ELF_K_NONE)
            throwMalformed("Not an ELF file", __func__, __LINE__);
        if (kind == ELF_K_ELF) {
            // member_ stays null for a plain object; NextObject and the two archive queries go by
            // that. An object of another class gets a handle but no name, which tells callers
            // there is no ELF32 object.
            object_.handle_ = file_;
            if (is32BitElf(file_)) {
                struct stat st {};
                if (::fstat(descriptor_.fd(), &st) != 0)
                    throw std::system_error(errno, std::generic_category(), path_);
                checkHeaders(file_, static_cast<uint64_t>(st.st_size));
                object_.name_ = path_;
            }
        } else {
            nextMember();
        }
    } catch (...) {
        if (member_)
            elf_end(member_);
        elf_end(file_);
        throw;
    }
}

ElfFile::~ElfFile()
{
    // The member's handle goes before the archive's. The descriptor under both closes last, as
    // members are destroyed after this body.
    if (member_)
        elf_end(member_);
    elf_end(file_);
}

bool ElfFile::is32BitElf(Elf *handle)
{
    // Members that are not ELF objects at all (the archive's own tables,
    // text files) have no identification and are simply not ELF32.
    if (elf_kind(handle) != ELF_K_ELF)
        return false;
    size_t size = 0;
    const char *ident = elf_getident(handle, &size);
    // The class byte may be read only if the identification reaches that far.
    if (!ident || size <= EI_CLASS)
        PA_THROW_ELF("elf_getident");
    return ident[EI_CLASS] == ELFCLASS32;
}

void ElfFile::checkHeaders(Elf *handle, uint64_t size)
{
    // libelf quietly shows a cut-off object as one without sections; a
    // section header table that does not fit is a broken file instead.
    const Elf32_Ehdr *eh = elf32_getehdr(handle);
    if (!eh)
        PA_THROW_ELF("elf32_getehdr");
    // An offset of 0 means the object has no section header table, so there is nothing to check.
    if (eh->e_shoff == 0)
        return;
    if (eh->e_shentsize != sizeof(Elf32_Shdr))
        throwMalformed("Invalid section header size", __func__, __LINE__);
    // With more than 0xff00 sections the count is kept in section 0.
    const uint64_t count = eh->e_shnum == 0 ? 1 : eh->e_shnum;
    // The offset is compared first so that the subtraction cannot wrap. In a 1000-byte object with
    // headers at 800, five 40-byte headers just fit, while six need 240 bytes and raise.
    if (eh->e_shoff > size || count * sizeof(Elf32_Shdr) > size - eh->e_shoff)
        throwMalformed("Truncated object: section headers lie past its end", __func__, __LINE__);
    // Sections without names could not be told apart, and a rewritten copy
    // would name them afresh: such an object is refused.
    size_t names = 0;
    // Stays null when the index is undefined or a lookup fails, so the single test below covers
    // those cases too.
    const Elf32_Shdr *h = nullptr;
    if (elf_getshdrstrndx(handle, &names) == 0 && names != SHN_UNDEF)
        if (Elf_Scn *scn = elf_getscn(handle, names))
            h = elf32_getshdr(scn);
    if (!h || h->sh_type != SHT_STRTAB || h->sh_size == 0)
        throwMalformed("Section-name string table is missing or empty", __func__, __LINE__);
}

void ElfFile::nextMember()
{
    // Reset before the search, so that running out of members leaves an object without name or
    // handle, not a stale one.
    object_.name_.reset();
    object_.handle_ = nullptr;
    object_.memberOffset_ = 0;
    object_.memberSize_ = 0;
    while (Elf *m = elf_begin(descriptor_.fd(), ELF_C_READ, file_)) {
        bool is32 = false;
        try {
            is32 = is32BitElf(m);
        } catch (...) {
            // This handle is not in member_ yet, so nothing else would end it.
            elf_end(m);
            throw;
        }
        if (is32) {
            // Stored before FillObject, which can throw: the destructor, or the constructor's
            // handler, then finds the handle and ends it.
            member_ = m;
            FillObject(m);
            return;
        }
        // Moves the archive on to its next member, which the next elf_begin opens. It needs the
        // handle, so it comes before elf_end.
        elf_next(m);
        elf_end(m);
    }
    (void)elf_errno();  // the end of the archive leaves an error behind
}

void ElfFile::FillObject(Elf *member)
{
    object_.handle_ = member;
    const Elf_Arhdr *hdr = elf_getarhdr(member);
    if (!hdr || !hdr->ar_name)
        PA_THROW_ELF("elf_getarhdr");
    // The position of the member's first content byte in the archive, behind its ar header.
    const int64_t base = elf_getbase(member);
    if (base < 0)
        throwMalformed("elf_getbase offset was negative", __func__, __LINE__);
    // Offset and size are kept in 32 bits; larger values are refused, not cut off.
    if (static_cast<uint64_t>(base) > UINT32_MAX || static_cast<uint64_t>(hdr->ar_size) > UINT32_MAX)
        throwMalformed("Archive member lies beyond 4 GiB", __func__, __LINE__);
    // Offsets inside a member count from its own start, so they are checked against the member's
    // size and not the archive's.
    checkHeaders(member, static_cast<uint64_t>(hdr->ar_size));
    object_.name_ = hdr->ar_name;
    object_.memberSize_ = static_cast<uint32_t>(hdr->ar_size);
    object_.memberOffset_ = static_cast<uint32_t>(base);
}

void ElfFile::NextObject()
{
    // True for a plain object, which has no successor, and for an archive already at its end.
    // Dropping the name is what signals the end.
    if (!member_) {
        object_.name_.reset();
        return;
    }
    elf_next(member_);
    elf_end(member_);
    // Cleared before the search, because nextMember can throw and the destructor would then end
    // the same handle twice.
    member_ = nullptr;
    nextMember();
}

uint32_t ElfFile::currentObjectOffset() const
{
    // Also raised once an archive has run out of members, because member_ is null then too.
    if (!member_)
        throwMalformed("Not an archive file", __func__, __LINE__);
    return object_.memberOffset_;
}

uint32_t ElfFile::currentObjectSize() const
{
    if (!member_)
        throwMalformed("Not an archive file", __func__, __LINE__);
    return object_.memberSize_;
}

// ---- function records ----

const char *NamePool::intern(const char *text)
{
    if (!text)
        return nullptr;
    // The set's transparent comparison lets this lookup work without building a string. Its
    // elements do not move when others are added, so pointers handed out earlier stay valid as the
    // pool grows.
    auto it = names_.find(std::string_view(text));
    if (it == names_.end())
        it = names_.emplace(text).first;
    return it->c_str();
}

const char *internName(FunctionRecordStore &store, const char *text) { return store.names.intern(text); }

bool isIgnoredFunction(const FunctionRecordContext &context, const char *name, const GElf_Sym &symbol)
{
    // Names must match in full. A symbol without a name skips the list and is left to the
    // architecture's rule.
    if (name) {
        for (const std::string &ignored : context.ignoredFunctions)
            if (ignored == name)
                return true;
    }
    return arch().IsSymbolExcluded(symbol);
}

FunctionRecord *createFunctionRecord(const FunctionRecordContext &context, const SymbolEntry &entry)
{
    const ElfObject &object = context.object;
    const GElf_Sym &sym = entry.symbol;
    const unsigned type = GELF_ST_TYPE(sym.st_info);
    const char *name = object.GetSymbolName(entry.symtabHeader.sh_link, sym.st_name);

    // While this is true, a symbol that is not STT_FUNC needs the architecture's consent to get a
    // record. The section symbol of a code section with contents clears it and is accepted
    // directly; for an empty code section it stays true.
    bool take = true;
    // Only ordinary indices name a section; the reserved ones (absolute,
    // common) have none to read.
    const bool inSection = sym.st_shndx != SHN_UNDEF && sym.st_shndx < SHN_LORESERVE;
    if (type == STT_SECTION && inSection) {
        const ElfSectionRef s = object.GetSection(sym.st_shndx);
        if (s.header.sh_type == SHT_PROGBITS && (s.header.sh_flags & SHF_EXECINSTR))
            take = s.header.sh_size == 0;
    }
    // Section symbols usually have no name of their own and take their section's. This comes
    // before the checks below, so the ignore list can match a section name as well.
    if ((!name || !*name) && inSection)
        name = object.GetSection(sym.st_shndx).name();

    // An ignored function still gets a record; it is only marked as excluded.
    const bool excluded = isIgnoredFunction(context, name, sym);
    if (type != STT_FUNC && take && !arch().IsFunctionSymbol(sym, name))
        return nullptr;

    auto record = std::make_unique<FunctionRecord>();
    // The key identifies the symbol by table and symbol index, while the code Address further down
    // identifies its place by section and value. Two symbols at one place thus share a code
    // Address but have different keys.
    record->key = Address{object.fileNumber(), object.memberOffset(), entry.symtabIndex, entry.index};
    record->name = internName(context.store, name);
    record->size = static_cast<uint32_t>(sym.st_size);
    record->section = sym.st_shndx;
    // Bit 0 is dropped, so values 0x101 and 0x100 lead to the same code Address. The architecture
    // is given the unchanged symbol for its flags.
    record->value = static_cast<uint32_t>(sym.st_value) & ~1u;
    record->modeFlags = arch().FunctionSymbolFlags(sym, name);
    record->isFunction = type == STT_FUNC;
    record->excluded = excluded;

    const Address code{object.fileNumber(), object.memberOffset(), sym.st_shndx, record->value};
    FunctionRecordStore &store = context.store;
    // Taken before the move below empties the unique_ptr. The record itself stays where it is, so
    // the plain pointers in the other maps hold as long as records owns it.
    FunctionRecord *r = record.get();
    if (r->isFunction)
        store.functions.emplace(code, r);  // the first one at an Address stays
    store.symbols.emplace(r->key, r);
    store.records.emplace(code, std::move(record));  // after equal keys
    return r;
}

void createFunctionRecords(const FunctionRecordContext &context)
{
    const std::optional<ElfSectionRef> symtab = context.object.FindFirstSection(SHT_SYMTAB);
    if (!symtab)
        return;
    const uint32_t count = context.object.NumSymbols(*symtab);
    SymbolEntry entry;
    entry.symtabHeader = symtab->header;
    entry.symtabIndex = symtab->index;
    // Index order decides which function wins a shared Address: of STT_FUNC symbols 5 and 9 at one
    // place, functions keeps 5 and records lists both, 5 first.
    for (uint32_t i = 0; i < count; ++i) {
        entry.symbol = context.object.GetSymbol(*symtab, i);
        entry.index = i;
        // The result may be none and is not needed here, as the call has already filed the record.
        createFunctionRecord(context, entry);
    }
}

}  // namespace pa
