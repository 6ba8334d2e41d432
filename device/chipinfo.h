// Chip information: the reader of the installation's chip-information files
// and the device record built from one device's section.
#ifndef WEX_C_COMMON_CHIPINFO_H
#define WEX_C_COMMON_CHIPINFO_H

#include <cstdint>

#include "device/lists.h"
#include "support/wexdebug.h"

struct vector;
struct hash_table;
struct sfrtab;

// Family kinds: {ARCH bits, name}.
struct chip_arch {
    int32_t bits;
    const char *name;
};
extern const chip_arch chip_archtab[11];

enum : uint32_t {
    CHIP_ARCH_BASELINE = 0x07,
    CHIP_ARCH_EBASELINE = 0x06,
    CHIP_ARCH_MIDRANGE = 0x38,
    CHIP_ARCH_EMIDRANGE = 0x30,
    CHIP_ARCH_IVT = 0x200,
};

// Interrupt data of a device (owned by the record).
struct chip_intsrc {
    const char *name;          // interned
    uint32_t irq;
    const char *description;   // interned, or null
};
struct chip_intsrc_table {
    uint32_t maxirq;           // highest IRQ number seen
    vector *sources;           // chip_intsrc * by IRQ number; null where none
};
struct chip_ivtbase {
    uint32_t low_addr, high_addr, upper_addr;   // base registers
    uint32_t low_byte, high_byte, upper_byte;   // default table base
};
struct chip_intstat {
    uint32_t address;
    uint32_t bitpos0, bitpos1;                  // in file order
};
struct chip_ivtenable {
    const char *name;          // interned configuration-setting name
    uint32_t number;
};

// The family part, shared by every kind of the ZIM line. A single range
// counts as set when its bounds are not both 0; range lists are vectors of
// memrange nodes in file order.
struct zim1x_chip {
    const char *procid;
    const char *errata;
    const char *family;
    uint32_t ramsize;
    uint32_t romend;
    memrange extmem;
    memrange common;
    memrange sfrcommon;
    memrange cfgmem;
    memrange useridmem;
    memrange devidmem;
    memrange eeprom;
    vector *glx2ram, *glx2rom, *dorvexram, *dorvexrom;
    vector *gprbanks;
    vector *sfrbanks;
    memrange *volsfrs;         // merged, sorted list
    uint32_t flash_read, flash_write, flash_erase;
    uint32_t stackdepth;
    uint8_t dvlib;
    uint32_t pcbits;
    uint32_t eeadrbits;
    uint32_t bsrbits;
    uint32_t flashtype;
    uint8_t banks;
    uint8_t nrambanks;
    uint32_t romsize;
    uint32_t databank;
    uint8_t sparebit;
    uint32_t osccal;
    uint32_t osccon;
    uint32_t oschow;
    uint32_t linearbase;
    uint32_t banksize;
    uint32_t pagesize;
    uint32_t eepromint;
    uint32_t bankselbits;
    vector *rambank;
    vector *commonram;
    memrange config;
    memrange idloc;
    memrange flashdata;
    chip_intsrc_table *intsrc;
    chip_ivtbase *ivtbase;
    chip_intstat *intstat;
    chip_ivtenable *ivtenable;
    sfrtab *sfrs;
};

struct chipinfo {
    char *c_name;              // section name as written
    char *c_alias;             // ALIAS value, or null
    const char *c_file;        // interned path of the file
    char *c_make;              // MAKE value, or null
    const chip_arch *c_arch;   // null until ARCH is read
    hash_table *c_defaults;    // key -> vector of value texts
    hash_table *c_section;
    union {
        zim1x_chip zim1x;
    } c_chip;
};

// Number keys and range keys, numbered as chip_set_value/chip_set_range take them.
enum chip_number_key {
    CHIP_N_RAMSIZE, CHIP_N_ROMSIZE, CHIP_N_BANKS, CHIP_N_DATABANK, CHIP_N_SPAREBIT, CHIP_N_OSCCAL,
    CHIP_N_OSCCON, CHIP_N_FLASH_READ, CHIP_N_FLASH_WRITE, CHIP_N_FLASH_ERASE, CHIP_N_STACKDEPTH,
    CHIP_N_PAGESIZE, CHIP_N_BANKSIZE, CHIP_N_LINEARBASE, CHIP_N_PCBITS, CHIP_N_EEADRBITS,
    CHIP_N_BANKSELBITS, CHIP_N_BSRBITS,
};
enum chip_range_key {
    CHIP_R_RAMBANK, CHIP_R_COMMON, CHIP_R_GLX1RAM, CHIP_R_GLX1ROM, CHIP_R_GLX2RAM, CHIP_R_GLX2ROM,
    CHIP_R_GLX3RAM, CHIP_R_GLX3ROM, CHIP_R_DORVEXROM, CHIP_R_DORVEXRAM, CHIP_R_FLASHDATA, CHIP_R_VOLSFRS,
    CHIP_R_EEPROM, CHIP_R_CONFIG, CHIP_R_IDLOC, CHIP_R_GPRBANKS, CHIP_R_SFRBANKS, CHIP_R_EXTMEM,
    CHIP_R_CFGMEM, CHIP_R_USERIDMEM, CHIP_R_DEVIDMEM, CHIP_R_SFRCOMMON,
};

// Reading. chipinfo_read with a null callback returns the named device's
// record (an empty name selects the first section), or null when the file has
// no such section; with a callback it enumerates every section, calling
// callback(context, record) until it returns nonzero, and returns null.
typedef int (*chipinfo_callback)(void *context, chipinfo *record);
chipinfo *chipinfo_read(const char *path, const char *device, void *context, chipinfo_callback callback);
chipinfo *chipinfo_get(const char *path, const char *device);    // fatal 922 when not found
chipinfo *chipinfo_open(const char *path, const char *device);   // null when not found
chipinfo *chipinfo_foreach(const char *path, void *context, chipinfo_callback callback);
void chipinfo_free(chipinfo *record);

// Where a device's file is found in the installation's data directory. Only
// names of letters, digits, "_" and "-" are looked up; others give null.
const char *chip_INI_path(const char *device);
const char *chip_alias_INI_path(const chipinfo *record);
int chip_name_is_safe(const char *device);

// Key values: the section's when it has the key at all, else the defaults'.
vector *chipinfo_get_values(const chipinfo *record, const char *key);
vector *chipinfo_get_default_values(const chipinfo *record, const char *key);
const char *chipinfo_get_value(const chipinfo *record, const char *key);

// Counting check over alternative keys; the list ends with a null key.
// expected -1 means any number of values.
void chipinfo_check_keys(const chipinfo *record, int required, int expected, const char *key, ...);
[[noreturn]] void chipinfo_error(const chipinfo *record, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

int chipinfo_parse_hex(const char *text, unsigned long *out);
int chipinfo_parse_range(const char **cursor, uint32_t *lo, uint32_t *hi);
typedef void (*chipinfo_range_fn)(void *context, uint32_t lo, uint32_t hi);
int chipinfo_parse_range_list(const char *text, void *context, chipinfo_range_fn add, chipinfo_range_fn remove);
const char *chipinfo_skip_0x(const char *text);
const char *chipinfo_arch_name(int32_t bits);
int chipinfo_is_test(const chipinfo *record);
int chipinfo_isArch(const chipinfo *record, uint32_t mask);

// The file and line that messages name: those of the last read.
const char *chipinfo_current_file(void);
int chipinfo_current_line(void);

// Family class: decided by the first record tested, then kept for the process.
int isZIM(const chipinfo *record);     // baseline and mid-range kinds
int isZIM18(const chipinfo *record);   // high-end kinds
void chip_class_reset(void);           // for tests that load both classes

// Device record.
void zim1x_chip_post(chipinfo *record);
void chip_set_value(chipinfo *record, int key, uint32_t value);
void chip_set_range(chipinfo *record, int key, uint32_t lo, uint32_t hi);
void chip_maximize(chipinfo *record);
void chip_fill_banks(vector *list, uint32_t max_banks, uint32_t bank_size);
void chip_add_range(vector *list, uint32_t lo, uint32_t hi);
void chip_add_range_vec(vector **slot, uint32_t lo, uint32_t hi);

// Drops what the device queries remember about a record that is freed.
void chip_queries_forget(const chipinfo *record);

// Internal consistency failures of the device data: they act only in the
// trace facility's assert mode, and the code goes on either way.
#define CHIP_CONSISTENCY(ok, condition) ((ok) ? (void)0 : db_assert((condition), __FILE__, __LINE__))

#endif
