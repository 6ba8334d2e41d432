// File identification: what kind of file a path names, by its extension and,
// where that is ambiguous or unknown, by its content (intermediate-code
// marker, object records, ELF header, library directory). Also a file copy,
// an extension check against a list and a reader of NUL-terminated strings.
// Every question is answered by the result only; nothing is reported.
#ifndef WEX_COMMON_FILEUTILS_H
#define WEX_COMMON_FILEUTILS_H

#include <cstdint>
#include <cstdio>

// Low bits: properties; high bits: the exact kind.
typedef uint64_t fileid_kind;

enum : fileid_kind {
    FID_SOURCE = 0x1,
    FID_C = 0x2,
    FID_PREPROCESS = 0x4,
    FID_ASM = 0x8,
    FID_LIBRARY = 0x10,
    FID_OBJECT = 0x20,
    FID_IR = 0x40,
    FID_LOADABLE = 0x80,
    FID_DEBUG = 0x100,
    FID_TEXT = 0x200,
    FID_TOOL_OUTPUT = 0x400,
    FID_HEADER = 0x800,
    FID_MISSING = 0x1000,
    FID_IR_LIBRARY = 0x2000,
    FID_OBJ_LIBRARY = 0x4000,
    FID_OTHER_ARCHIVE = 0x8000,

    FID_K_OBJFILE = 0x10000,
    FID_K_O = 0x20000,
    FID_K_IR1 = 0x40000,
    FID_K_PRE = 0x80000,
    FID_K_I = 0x100000,
    FID_K_AS = 0x200000,
    FID_K_ASM = 0x400000,
    FID_K_S = 0x800000,
    FID_K_HEX = 0x1000000,
    FID_K_ELF = 0x2000000,
    FID_K_COF = 0x4000000,
    FID_K_LKR = 0x8000000,
    FID_K_INI = 0x10000000,
    FID_K_CFGMAP = 0x20000000,
    FID_K_CFGDATA = 0x40000000,
    FID_K_CMF = 0x80000000,
    FID_K_SYM = 0x100000000,
    FID_K_SDB = 0x200000000,
    FID_K_DEP = 0x400000000,
    FID_K_INC = 0x800000000,
    FID_K_MAP = 0x1000000000,
    FID_K_HXL = 0x2000000000,
    FID_K_SX = 0x4000000000,      // "S" and "sx": preprocessed assembly
    FID_K_CRF = 0x8000000000,
    FID_K_LST = 0x10000000000,
    FID_K_RLF = 0x20000000000,
    FID_K_DMP = 0x40000000000,
    FID_K_USB = 0x80000000000,
    FID_K_XML = 0x100000000000,
    FID_K_WEX8APP = 0x200000000000,
    FID_K_ELF_ZIM = 0x400000000000,
    FID_K_ELF_TUK = 0x800000000000,
    FID_K_ELF_VELDA = 0x1000000000000,
    FID_K_ELF_MIPS = 0x2000000000000,
    FID_K_ELF_ARM = 0x4000000000000,
    FID_K_H = 0x8000000000000,
};

fileid_kind fileid(const char *path);
fileid_kind scan(const char *path);          // content tests behind extension gates
fileid_kind which_elf(const char *path);     // ELF kind mask, or 0
bool fileid_is_elf(const char *path);
bool fileid_is_ir1(const char *path);        // extension "ir1" or "o" and intermediate code
bool fileid_is_ir1_fp(FILE *f);              // from the stream's position
bool fileid_is_obj(const char *path);        // extension "obj" or "o" and object records
bool fileid_is_obj_fp(FILE *f);
// 0 not a library, 1 object modules only, 2 intermediate-code modules only,
// 3 both. fileid_is_library wants the extension "lib", "lpp" or "a".
int fileid_is_library(const char *path);
int fileid_library_scan(const char *path);
bool fileid_is_asm_fid(fileid_kind k);
bool fileid_is_asm(const char *path);
bool fileid_is_c_fid(fileid_kind k);
bool fileid_is_c(const char *path);
bool fileid_is_kind(fileid_kind k, fileid_kind kind);

// Reads and drops one object record: 1 when it is valid, else 0.
int getrec(FILE *f);
uint8_t getrec_last_type(void);
// The list entry (separated by ",", ";" or ":") equal to the name's
// extension, case included; null when none.
const char *valid_ext(const char *name, const char *list);
// The NUL-terminated string at the stream's position, interned; null when
// the stream is at its end or the string is longer than 31999 characters.
const char *getString(FILE *f);
// Copies src to dst: 1 on success, 0 otherwise. Two names of one file are
// refused, so the source is never truncated by its own copy.
int copyfile(const char *src, const char *dst);

#endif
