// Library archives: directories, and the loop that loads the modules the
// program needs.
#include "codegen/front/lib.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "codegen/front/main.h"
#include "codegen/front/reader.h"
#include "codegen/front/sym.h"
#include "support/alert.h"
#include "support/fileutils.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/vector.h"

const uint8_t lib_scramble[32] = {0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x6B, 0xF0, 0x38, 0xA4, 0x0D, 0x7F,
                                  0xE2, 0x49, 0xB6, 0x25, 0xD8, 0x63, 0x1C, 0xAF, 0x74, 0x3B, 0xCE,
                                  0x87, 0x50, 0xE9, 0x06, 0x9D, 0x42, 0xFB, 0x2A, 0xB1, 0x68};
// The number of the library whose module is being loaded, counted from 1 in the order of the list;
// 0 outside a load.
uint32_t lib_current;

namespace {

struct module {
    // Holds only the symbols whose flag byte in the directory is 0.
    std::vector<const char *> defines;
    const char *library;
    const char *name;
    uint32_t number;
    // Counted from the first module body while the directory is being read, and from the start of
    // the file once read_directory returns.
    uint32_t offset;
    uint32_t size;
};

// Root names met so far. The list outlives a call of libScan, so a root met in one scan does not
// pull in a module in the next.
vector *lib_roots;
ptrset *loaded;

// Reads n bytes with the lowest first: 0x34, 0x12 gives 0x1234. At most 4 bytes fit the result.
uint32_t le(const unsigned char *p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

// Does not return, so callers go on as if their read had succeeded.
[[noreturn]] void truncated(FILE *f)
{
    std::fclose(f);
    alert_msg(300);
    alert_exit(1);
}

// The length test keeps the pointer to the last four characters inside the name.
bool is_ir1(const char *name)
{
    const size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".ir1") == 0;
}

// The directory of one library; its intermediate-code modules join the list.
void read_directory(const char *path, uint32_t number, std::vector<module *> &modules)
{
    if (fileid_is_library(path) < 2)
        return;
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        if (!summary_mode)
            alert_msg(140, "library", path);
        return;
    }
    unsigned char header[4];
    if (std::fread(header, 1, 4, f) != 4)
        truncated(f);
    const uint32_t count = le(header + 2, 2);
    // Two running totals: the directory's length in bytes, and the combined size of the module
    // bodies passed so far.
    uint32_t directory = 0, running = 0;
    const size_t first = modules.size();
    for (uint32_t k = 0; k < count; k++) {
        unsigned char entry[12];
        if (std::fread(entry, 1, 12, f) != 12)
            truncated(f);
        const uint32_t symbols = le(entry + 2, 2), size = le(entry + 4, 4);
        const char *name = libGetName(f);
        if (!name)
            truncated(f);
        // The 12 fixed bytes, the name and its closing zero byte.
        directory += 12 + uint32_t(std::strlen(name)) + 1;
        module *m = new module{{}, sc_intern(path), name, number, running, size};
        for (uint32_t i = 0; i < symbols; i++) {
            const int flag = std::fgetc(f);
            const char *sym = flag == EOF ? nullptr : libGetName(f);
            if (!sym) {
                delete m;
                truncated(f);
            }
            // Counted whatever the flag says, since the flag byte, the name and its zero byte take
            // up room in the directory either way.
            directory += 1 + uint32_t(std::strlen(sym)) + 1;
            if (flag == 0)
                m->defines.push_back(sym);
        }
        // Modules that are not kept count too, because their bodies still lie between the others.
        running += size;
        if (is_ir1(name))
            modules.push_back(m);
        else
            delete m;
    }
    std::fclose(f);
    // The bodies start after the 4-byte header and the directory, whose length is known only now.
    // One module "a.ir1" with one symbol "_f" gives 12 + 6 + 4 = 22, so its body is at 26.
    // Starting at first leaves the modules of earlier libraries alone.
    for (size_t i = first; i < modules.size(); i++)
        modules[i]->offset += 4 + directory;
}

bool is_root(const char *name) { return std::strncmp(name, "$root$", 6) == 0; }

}    // namespace

// The end of the file before the closing zero byte gives null, even when some characters were
// read; an empty name is a valid result.
const char *libGetName(FILE *f)
{
    std::string name;
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF)
            return nullptr;
        if (c == 0)
            return sc_intern(name.c_str());
        name += char(c);
    }
}

void libScan(vector *libraries, lib_wanted_fn wanted, lib_load_fn load)
{
    if (!lib_roots)
        lib_roots = VEC_CREATE();
    if (!loaded)
        loaded = ptrset_create(nullptr);
    std::vector<module *> modules;
    for (uint32_t i = 0; i < vec_size(libraries); i++)
        read_directory(static_cast<const char *>(vec_get(libraries, i)), i + 1, modules);

    FILE *open = nullptr;
    const char *open_path = nullptr;
    // Each load starts the search again from the first module, because the names it brings in may
    // make an earlier module wanted. The loop ends when a full pass loads nothing.
    for (bool again = true; again;) {
        again = false;
        for (module *m : modules) {
            bool take = false;
            for (const char *name : m->defines) {
                if (is_root(name)) {
                    bool met = false;
                    for (uint32_t r = 0; r < vec_size(lib_roots) && !met; r++)
                        met = std::strcmp(static_cast<const char *>(vec_get(lib_roots, r)), name) == 0;
                    // A root met before does not rule the module out; its other names can still
                    // make it wanted.
                    if (met)
                        continue;
                    vec_append(lib_roots, const_cast<char *>(name));
                    take = true;
                    break;
                }
                if (wanted(name)) {
                    take = true;
                    break;
                }
            }
            // A module loads once: one whose body leaves a listed name
            // undefined must not be read over and over.
            if (!take || ptrset_contains(loaded, reinterpret_cast<uintptr_t>(m)))
                continue;
            ptrset_add(loaded, reinterpret_cast<uintptr_t>(m));
            // Comparing pointers is enough, as the modules of one library share its interned path.
            // The file stays open while consecutive loads come from the same library.
            if (open_path != m->library) {
                if (open)
                    std::fclose(open);
                open = std::fopen(m->library, "rb");
                open_path = open ? m->library : nullptr;
            }
            if (!open) {
                if (!summary_mode)
                    alert_msg(140, "library", m->library);
                continue;
            }
            if (std::fseek(open, long(m->offset), SEEK_SET) != 0)
                continue;
            lexstream s(open);
            s.remaining = m->size;
            s.descramble = 1;
            s.pos = 0;
            // Set only around the load, so code that runs during it can tell which library the
            // records come from.
            lib_current = m->number;
            load(&s);
            lib_current = 0;
            again = true;
            break;
        }
    }
    if (open)
        std::fclose(open);
    for (module *m : modules)
        delete m;
}

// For a symbol the table knows, its flag alone decides and the reference list is not consulted.
// The symbol is marked SF_LIBSEEN even when the answer is no.
bool libSymWanted(const char *name)
{
    if (symbol *s = symLookup(name)) {
        s->s_flags |= SF_LIBSEEN;
        return (s->s_flags & SF_EXTERNONLY) != 0;
    }
    // A name without a symbol can still be wanted through the list of external references, which
    // is compared by text.
    vector *refs = lexExtRefs();
    for (uint32_t i = 0; i < vec_size(refs); i++)
        if (std::strcmp(static_cast<const char *>(vec_get(refs, i)), name) == 0)
            return true;
    return false;
}

void libParseModule(lexstream *s) { lexReadStream(s); }

void libScanInputs(vector *libraries) { libScan(libraries, libSymWanted, libParseModule); }
