// Core special-function registers and device queries.
#include "assembler/sfrs.h"

#include <cstring>
#include <strings.h>

#include "support/alert.h"
#include "device/chipinfo.h"
#include "support/hash.h"
#include "assembler/ops.h"
#include "support/stringcache.h"
#include "device/chip.h"
#include "support/wexdebug.h"
#include "support/wexinstdir.h"

namespace {

// Resolves the core registers of a chip by name and indexes them by address, so that an operand
// can be recognised from the number it holds. sfr_init fills the table's addresses and the hash
// that points into its rows; the operand predicates then turn an address into a row and its code,
// which they compare with the header's enum. The chip given to sfr_init is separate from the one
// stored by asm_set_chip, which the device queries and the fallback in sfr_is_known consult.
// sfr_reset clears both, and sfr_init must run again before the next operand query.
struct sfr_row {
    uint32_t code;
    const char *name;
    uint32_t address;
};

// Row order must follow the codes, because lookups index with code - 1: SFR_WREG is 21 and its row
// is TABLE[20]. An address stays 0 until sfr_init finds the register on the chip.
sfr_row TABLE[SFR_COUNT] = {
    {1, "tosu", 0},     {2, "tosh", 0},      {3, "tosl", 0},      {4, "stkptr", 0},    {5, "pclatu", 0},
    {6, "pclath", 0},   {7, "pcl", 0},       {8, "tblptru", 0},   {9, "tblptrh", 0},   {10, "tblptrl", 0},
    {11, "tablat", 0},  {12, "prodh", 0},    {13, "prodl", 0},    {14, "indf0", 0},    {15, "postinc0", 0},
    {16, "postdec0", 0}, {17, "preinc0", 0}, {18, "plusw0", 0},   {19, "fsr0h", 0},    {20, "fsr0l", 0},
    {21, "wreg", 0},    {22, "indf1", 0},    {23, "postinc1", 0}, {24, "postdec1", 0}, {25, "preinc1", 0},
    {26, "plusw1", 0},  {27, "fsr1h", 0},    {28, "fsr1l", 0},    {29, "bsr", 0},      {30, "indf2", 0},
    {31, "postinc2", 0}, {32, "postdec2", 0}, {33, "preinc2", 0}, {34, "plusw2", 0},  {35, "fsr2h", 0},
    {36, "fsr2l", 0},   {37, "status", 0},
};

hash_table *by_address;
bool initialised;
chipinfo *current;
const char *user_file;
bool libmode;

// The register row of an operand, or null.
const sfr_row *row_of(const asm_value *v)
{
    DB_ASSERT(initialised);
    // Only a plain number can match; a symbol or expression is not evaluated here. Negative
    // offsets are refused before the cast, which would turn them into huge keys.
    if (!v || !by_address || (v->v_rtype != VK_ABS && v->v_rtype != VK_CONST) || v->v_offs < 0)
        return nullptr;
    return static_cast<const sfr_row *>(hash_lookup(by_address, (void *)(uintptr_t)v->v_offs));
}

// 0 is no register's code, so it can stand for "not a core register".
uint32_t code_of(const asm_value *v)
{
    const sfr_row *r = row_of(v);
    return r ? r->code : 0;
}

bool in(uint32_t code, uint32_t a, uint32_t b, uint32_t c) { return code && (code == a || code == b || code == c); }

bool have_device()
{
    if (current)
        return true;
    alert_msg_once(814);
    return false;
}

}  // namespace

// A second call does nothing, even with another chip, until sfr_reset. With a null chip the hash
// stays empty and no operand matches a row.
void sfr_init(chipinfo *chip)
{
    if (initialised)
        return;
    initialised = true;
    DB_ENTER("sfr_init");
    by_address = HASH_CREATE(43, nullptr, nullptr);
    for (sfr_row &r : TABLE) {
        sfr *reg = chip ? chip_findSFR(chip, r.name) : nullptr;
        if (!reg)
            continue;
        r.address = reg->sfr_address;
        TRACEF("%s = 0x%X", r.name, r.address);
        // two core registers at one address would be a broken description
        DB_ASSERT(!hash_haskey(by_address, (void *)(uintptr_t)r.address));
        // The first row in table order keeps an address; a later one with the same address is not
        // inserted.
        if (!hash_haskey(by_address, (void *)(uintptr_t)r.address))
            HASH_INSERT(by_address, (void *)(uintptr_t)r.address, &r);
    }
    // When the chip has no such register, the address ops already uses is left alone.
    if (TABLE[SFR_WREG - 1].address)
        ops_set_wreg_address(TABLE[SFR_WREG - 1].address);
    DB_EXIT("sfr_init");
}

void sfr_reset(void)
{
    for (sfr_row &r : TABLE)
        r.address = 0;
    hash_destroy(by_address);
    by_address = nullptr;
    initialised = false;
    current = nullptr;
    user_file = nullptr;
    libmode = false;
    ops_set_wreg_address(0xFE8);
}

uint32_t sfr_address(uint32_t code) { return code >= 1 && code <= SFR_COUNT ? TABLE[code - 1].address : 0; }

const char *sfr_name(uint32_t address)
{
    if (!by_address)
        return nullptr;
    const sfr_row *r = static_cast<const sfr_row *>(hash_lookup(by_address, (void *)(uintptr_t)address));
    return r ? r->name : nullptr;
}

// Wider than the table: an address without a row still counts if the selected chip calls it a
// common SFR address. With no chip selected the answer is a silent false, without message 814.
bool sfr_is_known(const asm_value *operand)
{
    if (row_of(operand))
        return true;
    if (!operand || !current || (operand->v_rtype != VK_ABS && operand->v_rtype != VK_CONST) || operand->v_offs < 0)
        return false;
    return chip_isSfrCommonAddr(current, (uint32_t)operand->v_offs) != 0;
}

// Gives the FSR number plus one, so that 0 can mean "not indirect": postinc1 has code 23, lies
// between SFR_INDF1 (22) and SFR_PLUSW1 (26), and yields 2. The ranges depend on the five codes of
// each group staying adjacent in the enum.
int sfr_indirect_fsr(const asm_value *operand)
{
    uint32_t c = code_of(operand);
    if (c >= SFR_INDF0 && c <= SFR_PLUSW0)
        return 1;
    if (c >= SFR_INDF1 && c <= SFR_PLUSW1)
        return 2;
    if (c >= SFR_INDF2 && c <= SFR_PLUSW2)
        return 3;
    return 0;
}

bool sfr_is_indirect(const asm_value *operand) { return sfr_indirect_fsr(operand) != 0; }
bool sfr_is_postdec(const asm_value *o) { return in(code_of(o), SFR_POSTDEC0, SFR_POSTDEC1, SFR_POSTDEC2); }
bool sfr_is_postinc(const asm_value *o) { return in(code_of(o), SFR_POSTINC0, SFR_POSTINC1, SFR_POSTINC2); }
bool sfr_is_preinc(const asm_value *o) { return in(code_of(o), SFR_PREINC0, SFR_PREINC1, SFR_PREINC2); }
bool sfr_is_plusw(const asm_value *o) { return in(code_of(o), SFR_PLUSW0, SFR_PLUSW1, SFR_PLUSW2); }
bool sfr_is_wreg(const asm_value *o) { return code_of(o) == SFR_WREG; }
bool sfr_is_status(const asm_value *o) { return code_of(o) == SFR_STATUS; }
bool sfr_is_bsr(const asm_value *o) { return code_of(o) == SFR_BSR; }
bool sfr_is_tos(const asm_value *o) { return in(code_of(o), SFR_TOSU, SFR_TOSH, SFR_TOSL); }
bool sfr_is_pc(const asm_value *o) { return in(code_of(o), SFR_PCLATU, SFR_PCLATH, SFR_PCL); }

void asm_set_chip(chipinfo *chip) { current = chip; }
chipinfo *asm_chip(void) { return current; }

const char *chip_name(void) { return have_device() ? current->c_name : "none"; }
bool chip_arch_is(uint32_t mask) { return have_device() && chipinfo_isArch(current, mask) != 0; }
uint32_t chip_arch_bits(void)
{
    return have_device() && current->c_arch ? (uint32_t)current->c_arch->bits : 0;
}
bool is_useridmem(uint32_t a) { return have_device() && chip_isUserIDAddr(current, a) != 0; }
bool is_configmem(uint32_t a) { return have_device() && chip_isConfigAddr(current, a) != 0; }
bool is_sfr_common(uint32_t a) { return have_device() && chip_isSfrCommonAddr(current, a) != 0; }
bool is_access_addr(uint32_t a) { return have_device() && chip_isAccessAddr(current, a) != 0; }

chipinfo *chip_lookup(const char *device) { return chipinfo_get(user_file, device); }

// The first path given wins; later calls are ignored until sfr_reset.
void set_user_chipinfo(const char *path)
{
    if (!user_file)
        user_file = sc_intern(path);
}

const char *user_chipinfo(void) { return user_file; }
void set_library_mode(bool on) { libmode = on; }
bool library_mode(void) { return libmode; }

// In library mode, cuts the installation directory off an absolute path: with "/opt/wex"
// installed, "/opt/wex/lib/a.c" becomes "lib/a.c". The result points into the argument, so it
// lives only as long as that does.
const char *source_path_for_debug(const char *path)
{
    if (!libmode || !path || path[0] != '/')
        return path;
    static const char *dir = nullptr;
    static size_t len = 0;
    if (!dir) {
        dir = wexinstdir(WEXINSTDIR_ROOT);
        len = dir ? std::strlen(dir) : 0;
    }
    if (!dir || len == 0 || strncasecmp(path, dir, len) != 0)
        return path;
    const char *rest = path + len;
    // For "/opt/wex2/a.c" the rest is "2/a.c", so the path is returned whole. If the directory
    // itself ends in a slash, the separator is already consumed and the rest may start with a
    // name.
    if (*rest && *rest != '/' && *rest != '\\' && dir[len - 1] != '/')
        return path;   // a sibling directory that merely shares the prefix
    while (*rest == '/' || *rest == '\\')
        ++rest;
    return rest;
}
