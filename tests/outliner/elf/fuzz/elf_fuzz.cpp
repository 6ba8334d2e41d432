// Feeds arbitrary bytes to the reader as an object or archive, and objects
// the reader accepts to the writer: every outcome must be a result or a
// reported failure, never a crash or a sanitizer report.
#include "tests/outliner/elf/elf_walk.h"

#include "outliner/ElfFile.h"
#include "outliner/ElfWriter.h"
#include "outliner/PAException.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

std::string scratch(const char *tag)
{
    static const std::string dir = [] {
        std::string t = "/tmp/pa_elf_fuzz_XXXXXX";
        if (!mkdtemp(t.data()))
            std::abort();
        return t;
    }();
    return dir + "/" + tag;
}

void store(const std::string &path, const uint8_t *data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
}

void edit(const std::string &path)
{
    pa::ElfWriter w(path, O_RDWR);
    const uint8_t call[4] = {0x0e, 0x94, 0x00, 0x00};
    const uint32_t body = w.CreateSection(".text.pa", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 4, 1, 2, 0, 0, call,
                                          ELF_T_BYTE);
    const uint32_t sym = w.CreateSymbol("pa_fn", static_cast<uint16_t>(body));
    w.UpdateSymbol({1, 0, 0, sym}, [](GElf_Sym &s) { s.st_size = 4; });
    w.CreateRelocInternal(18, {1, 0, body, 0}, sym, 0);
    w.ReplaceData(1, 0, 2, nullptr, 0);
    w.SetRelocType({1, 0, 2, 0}, 0);
    w.Save();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string in = scratch("in");
    store(in, data, size);
    try {
        paelf::walkElf(in, {"main"});
    } catch (const pa::PAException &) {
        return 0;
    } catch (const std::system_error &) {
        return 0;
    }
    // What was read without complaint is also edited and read again.
    try {
        edit(in);
        paelf::walkElf(in);
    } catch (const pa::PAException &) {
    } catch (const std::system_error &) {
    }
    return 0;
}
