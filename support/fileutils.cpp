// File identification and object-record checks.
#include "support/fileutils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "support/stringcache.h"
#include "support/wexdebug.h"

namespace {

const uint32_t MAX_RECORD = 512;
const size_t MAX_STRING = 32000;   // including the NUL
const char IR_MARKER[] = "Brask Software Intermediate Code";

// getrec sets this as soon as it has read a header and leaves it set when the record is then
// rejected. fileid_is_obj_fp relies on it right after each successful getrec call.
uint8_t g_last_rec_type = 0;

// Names of the object record types 1-24, for trace lines.
const char *const rec_names[] = {"TEXT", "PSECT", "RELOC", "SYM", "START", "END", "IDENT", "XPSECT",
                                 "SEGMENT", "XSYM", "SIGNAT", "FNINFO", "FNCONF", "SEGSTART", "PSECTLIM",
                                 "LISTRELOC", "LR_TEXT", "LR_RELOC", "COND_EXPR", "DABS", "Unknown",
                                 "FNALIGN", "PSECTBOUND", "RECRANGE"};
const uint8_t REC_END = 6;

const char *rec_name(unsigned type) { return type >= 1 && type <= 24 ? rec_names[type - 1] : "?"; }

// Opens a file for binary reading; closed when the holder goes.
struct infile {
    FILE *f;
    explicit infile(const char *path) : f(path ? std::fopen(path, "rb") : nullptr) {}
    ~infile() { if (f) std::fclose(f); }
    infile(const infile &) = delete;
    infile &operator=(const infile &) = delete;
};

bool read_exact(FILE *f, void *buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

unsigned u16le(const unsigned char *p) { return p[0] | (unsigned)p[1] << 8; }
uint32_t u32le(const unsigned char *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// The extension of the base name after its last "."; one leading "." of the
// name does not start an extension.
std::string extension_of(const char *path)
{
    // Only the base name counts: "a.d/x" has no extension, ".c" has none once its leading dot is
    // skipped, and ".a.c" gives "c".
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    if (*base == '.')
        ++base;
    const char *dot = std::strrchr(base, '.');
    return dot ? std::string(dot + 1) : std::string();
}

bool ext_is(const char *path, std::initializer_list<const char *> exts)
{
    std::string e = extension_of(path);
    for (const char *x : exts)
        if (!strcasecmp(e.c_str(), x))
            return true;
    return false;
}

fileid_kind library_kind(int scan_result, fileid_kind both)
{
    switch (scan_result) {
    case 1: return 0x4010;
    case 2: return 0x2010;
    case 3: return both;
    default: return 0;
    }
}

// known stays true for each extension handled here, even when the kind comes out as 0, so fileid
// then does not fall back on scan. A file named "x.elf" without a 32-bit ELF header is such a
// case.
fileid_kind by_extension(const char *path, const std::string &ext, bool &known)
{
    known = true;
    // Assembly: ".s" and ".S" differ by case.
    if (ext == "s")
        return 0x800209;
    if (ext == "S")
        return 0x400000020d;
    struct row {
        const char *ext;
        fileid_kind kind;
    };
    // The kinds are sums of the header's flags: 0x100205 for "i" is FID_K_I, FID_TEXT,
    // FID_PREPROCESS and FID_SOURCE. "usb" carries FID_C and so counts as C, while "h" does not.
    static const row fixed[] = {
        {"as", 0x200209}, {"asm", 0x400209}, {"c", 0x203}, {"cfgdata", 0x40000600},
        {"cfgmap", 0x20000600}, {"cmf", 0x80000600}, {"cof", 0x4000180}, {"crf", 0x8000000500},
        {"dep", 0x400000600}, {"dmp", 0x40000000600}, {"h", 0x8000000000a00}, {"hex", 0x1000280},
        {"hxl", 0x2000000600}, {"i", 0x100205}, {"inc", 0x800000209}, {"ini", 0x10000600},
        {"lkr", 0x8000600}, {"lst", 0x10000000600}, {"map", 0x1000000600}, {"pre", 0x80205},
        {"rlf", 0x20000000500}, {"sdb", 0x200000600}, {"sx", 0x400000020d}, {"sym", 0x100000600},
        {"usb", 0x80000000203}, {"wex8app", 0x200000000180}, {"xml", 0x100000000200},
    };
    const char *e = ext.c_str();
    for (const row &r : fixed)
        if (!strcasecmp(e, r.ext))
            return r.kind;
    if (!strcasecmp(e, "a")) {
        fileid_kind k = library_kind(fileid_is_library(path), 0x6010);
        return k ? k : 0x8010;
    }
    // The extension settles what the content leaves open: with modules of both sorts, or none
    // recognised, "lib" counts as an object library and "lpp" as an intermediate-code library.
    if (!strcasecmp(e, "lib"))
        return fileid_is_library(path) == 2 ? 0x2010 : 0x4010;
    if (!strcasecmp(e, "lpp"))
        return fileid_is_library(path) == 1 ? 0x4010 : 0x2010;
    if (!strcasecmp(e, "elf"))
        return which_elf(path);
    if (!strcasecmp(e, "ir1"))
        return fileid_is_ir1(path) ? 0x40240 : scan(path);
    if (!strcasecmp(e, "o"))
        return fileid_is_ir1(path) ? 0x20060 : fileid_is_obj(path) ? 0x10020 : 0x20020;
    if (!strcasecmp(e, "obj"))
        return fileid_is_obj(path) ? 0x10020 : 0x20020;
    known = false;
    return 0;
}

}  // namespace

fileid_kind fileid(const char *path)
{
    if (!path)
        return FID_MISSING;
    DB_ENTER("fileid", "\"%s\"", path);
    struct stat st;
    // A path that stat rejects still gets a kind where the extension is enough: a missing "x.c"
    // gives 0x1203. The flag is joined at the end because k is assigned afresh below.
    fileid_kind missing = stat(path, &st) == 0 ? 0 : (fileid_kind)FID_MISSING;
    std::string ext = extension_of(path);
    bool known = false;
    fileid_kind k = ext.empty() ? 0 : by_extension(path, ext, known);
    if (!known)
        k = scan(path);
    k |= missing;
    DB_EXIT("fileid", "0x%llx", (unsigned long long)k);
    return k;
}

fileid_kind scan(const char *path)
{
    if (!path)
        return 0;
    DB_ENTER("scan", "\"%s\"", path);
    fileid_kind k = 0;
    // The order matters for "o", which passes both extension gates: intermediate code is tried
    // before object records. The ELF test has no gate, and a library is scanned only under a
    // lower-case "lib", "lpp" or "a".
    if (fileid_is_ir1(path))
        k = 0x40;
    else if (fileid_is_obj(path))
        k = 0x10020;
    else if (fileid_kind e = which_elf(path))
        k = e;
    else if (valid_ext(path, "lib:lpp:a")) {
        int l = fileid_library_scan(path);
        k = l == 2 ? 0x2010 : l == 3 ? 0x8010 : l == 1 ? 0x4010 : 0;
    }
    DB_EXIT("scan", "0x%llx", (unsigned long long)k);
    return k;
}

fileid_kind which_elf(const char *path)
{
    infile in(path);
    // A 32-bit ELF header takes 52 bytes, so a shorter file is rejected at once. Byte 4 must be 1,
    // the 32-bit class, and the machine number is the 16-bit word at offset 18.
    unsigned char h[52];
    if (!in.f || !read_exact(in.f, h, sizeof h))
        return 0;
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F' || h[4] != 1)
        return 0;
    fileid_kind family;
    switch (u16le(h + 18)) {
    case 204: family = FID_K_ELF_ZIM; break;
    case 83: family = FID_K_ELF_TUK; break;
    case 118: family = FID_K_ELF_VELDA; break;
    case 8: family = FID_K_ELF_MIPS; break;
    case 40: family = FID_K_ELF_ARM; break;
    default: family = 0; break;
    }
    if (debug_word & DB_TRACE)
        TRACEF("ELF machine %u", u16le(h + 18));
    // An unlisted machine still yields 0x2000180, so the result is non-zero for each accepted
    // header, which fileid_is_elf relies on.
    return 0x2000180 | family;
}

bool fileid_is_elf(const char *path) { return which_elf(path) != 0; }

bool fileid_is_ir1_fp(FILE *f)
{
    if (!f)
        return false;
    char buf[61];
    size_t n = std::fread(buf, 1, 60, f);
    if (n < 42)
        return false;
    buf[n] = 0;
    if (std::memcmp(buf, "Version", 7))
        return false;
    size_t i = 7;
    // Skips the version number and separators up to the first letter: after "Version 1.2 " i is
    // 12. As i never passes n, n - i cannot wrap, and the length test below keeps memcmp inside
    // the bytes read.
    while (i < n && !std::isalpha((unsigned char)buf[i]))
        ++i;
    size_t m = sizeof IR_MARKER - 1;
    return n - i >= m && !std::memcmp(buf + i, IR_MARKER, m);
}

bool fileid_is_ir1(const char *path)
{
    if (!path || !ext_is(path, {"ir1", "o"}))
        return false;
    infile in(path);
    bool r = fileid_is_ir1_fp(in.f);
    if (r && (debug_word & DB_TRACE))
        TRACEF("\"%s\" is intermediate code", path);
    return r;
}

int getrec(FILE *f)
{
    unsigned char h[3];
    if (!f || !read_exact(f, h, 3))
        return 0;
    unsigned len = u16le(h);
    g_last_rec_type = h[2];
    // The bound on len must be checked before the read, as data holds just MAX_RECORD bytes. The
    // length leaves out the 3-byte header: 05 00 01 starts a record of type 1 that takes 8 bytes
    // of the stream.
    if (g_last_rec_type < 1 || g_last_rec_type > 23 || len > MAX_RECORD)
        return 0;
    unsigned char data[MAX_RECORD];
    if (!read_exact(f, data, len))
        return 0;
    if (debug_word & DB_TRACE)
        TRACEF("record %s, %u bytes", rec_name(g_last_rec_type), len);
    return 1;
}

uint8_t getrec_last_type(void) { return g_last_rec_type; }

bool fileid_is_obj_fp(FILE *f)
{
    // Each accepted record moves the stream on by at least 3 bytes, so the loop ends at an END
    // record, a bad record or the end of the file. Whatever follows the END record is not looked
    // at, which lets this test run on a module inside a library.
    while (getrec(f))
        if (g_last_rec_type == REC_END)
            return true;
    return false;
}

bool fileid_is_obj(const char *path)
{
    if (!path || !ext_is(path, {"obj", "o"}))
        return false;
    infile in(path);
    return fileid_is_obj_fp(in.f);
}

int fileid_library_scan(const char *path)
{
    infile in(path);
    unsigned char h[12];
    if (!in.f || !read_exact(in.f, h, 4))
        return 0;
    unsigned modules = u16le(h + 2);
    std::vector<uint32_t> sizes;
    uint64_t dir_size = 0;
    for (unsigned m = 0; m < modules; ++m) {
        if (!read_exact(in.f, h, 12))
            return 0;
        unsigned symbols = u16le(h + 2);
        sizes.push_back(u32le(h + 4));
        const char *name = getString(in.f);
        if (!name || !*name)
            return 0;
        dir_size += 12 + std::strlen(name) + 1;
        for (unsigned s = 0; s < symbols; ++s) {
            int flag = std::fgetc(in.f);
            const char *sym = flag == EOF ? nullptr : getString(in.f);
            if (!sym || !*sym)
                return 0;
            // A symbol takes a flag byte, its name and a NUL. One module "a.obj" with the symbol
            // "_x" makes 18 + 4 = 22 bytes of directory, so its content starts at offset 26.
            dir_size += std::strlen(sym) + 2;
        }
    }
    bool obj = false, ir = false;
    uint64_t offset = 4 + dir_size;
    for (uint32_t size : sizes) {
        if (std::fseek(in.f, (long)offset, SEEK_SET) == 0 && fileid_is_obj_fp(in.f))
            obj = true;
        else if (std::fseek(in.f, (long)offset, SEEK_SET) == 0 && fileid_is_ir1_fp(in.f))
            ir = true;
        if (obj && ir)
            return 3;
        offset += size;
    }
    return ir ? 2 : obj ? 1 : 0;
}

int fileid_is_library(const char *path)
{
    if (!path || !ext_is(path, {"lib", "lpp", "a"}))
        return 0;
    return fileid_library_scan(path);
}

bool fileid_is_asm_fid(fileid_kind k)
{
    // The mask keeps just the assembly flags, so a missing "x.asm" with 0x401209 still matches
    // 0x400209. An "inc" file leaves 0x209, which has no exact-kind bit, and is not counted as
    // assembly.
    fileid_kind m = k & 0x4000e0020dULL;
    return m == 0x200209 || m == 0x400209 || m == 0x800209 || m == 0x400000020dULL;
}

bool fileid_is_asm(const char *path) { return fileid_is_asm_fid(fileid(path)); }
bool fileid_is_c_fid(fileid_kind k) { return (k & FID_C) != 0; }
bool fileid_is_c(const char *path) { return fileid_is_c_fid(fileid(path)); }
bool fileid_is_kind(fileid_kind k, fileid_kind kind) { return (k & kind) == kind; }

const char *valid_ext(const char *name, const char *list)
{
    if (!name || !list)
        return nullptr;
    const char *dot = std::strrchr(name, '.');
    if (!dot || !dot[1])
        return nullptr;
    const char *ext = dot + 1;
    size_t n = std::strlen(ext);
    for (const char *p = list; *p;) {
        // An entry ends at a separator rather than a NUL, so the lengths are compared first and a
        // match is interned by length. Empty entries never match, since ext has at least one
        // character.
        size_t len = std::strcspn(p, ",;:");
        if (len == n && !std::strncmp(p, ext, n))
            return sc_internN(p, (uint32_t)len);
        p += len;
        if (*p)
            ++p;
    }
    return nullptr;
}

const char *getString(FILE *f)
{
    if (!f)
        return nullptr;
    std::string s;
    s.reserve(1000);
    int c;
    // Tells an empty string, whose NUL was read, from a stream already at its end. Text cut off by
    // the end of the file is still returned.
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == 0)
            break;
        if (s.size() + 1 >= MAX_STRING)
            return nullptr;
        s.push_back((char)c);
    }
    return any ? sc_intern(s.c_str()) : nullptr;
}

int copyfile(const char *src, const char *dst)
{
    if (!src || !dst || !std::strcmp(src, dst))
        return 0;
    // Two names of one file: opening the destination for writing would
    // empty the source before it is read.
    struct stat a, b;
    if (stat(src, &a) == 0 && stat(dst, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return 0;
    DB_ENTER("copyfile", "\"%s\", \"%s\"", src, dst);
    infile in(src);
    // The destination is opened only once the source is open, so an unreadable source leaves an
    // existing destination untouched.
    FILE *out = in.f ? std::fopen(dst, "wb") : nullptr;
    int ok = out != nullptr;
    char buf[512];
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in.f)) > 0)
        if (std::fwrite(buf, 1, n, out) != n)
            ok = 0;
    // A read error or a failed final write is a failed copy too.
    if (ok && std::ferror(in.f))
        ok = 0;
    // The close runs after an earlier failure too. A partly written destination stays in place.
    if (out && std::fclose(out) != 0)
        ok = 0;
    DB_EXIT("copyfile", "%d", ok);
    return ok;
}
