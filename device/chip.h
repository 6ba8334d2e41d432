// Special-function registers of a device and the device queries that the
// code generators and the assembler ask of the chip record.
#ifndef WEX_C_COMMON_WEX8_KOR_CHIP_H
#define WEX_C_COMMON_WEX8_KOR_CHIP_H

#include <cstdint>

#include "device/chipinfo.h"

struct vector;
struct skiplist;
struct sfr;

struct sfrfld {
    sfr *fld_owner;
    const char *fld_name;      // interned
    uint32_t fld_bitpos;
    uint32_t fld_width;
    uint32_t fld_address;
    uint32_t fld_mask;
};

// A register's fields by name (compared with case).
struct sfr_fieldtab {
    skiplist *fields;
};

struct sfr {
    const char *sfr_name;      // interned first name
    uint32_t sfr_address;
    uint32_t sfr_width;        // bits
    vector *sfr_names;         // further names, or null
    vector *sfr_kids;          // parts of a joined register, or null
    sfr_fieldtab *sfr_fields;  // or null
    sfr *sfr_parent;           // the joined register this one is part of
};

struct sfrtab {
    skiplist *sfrsNameTab;     // name (any case) -> sfr
    skiplist *sfrsAddrTab;     // address -> first sfr entered there
    skiplist *fldsNameTab;     // field name -> vector of sfrfld
};

sfrtab *make_sfrtab(chipinfo *record);
sfr *chip_findSFR(chipinfo *record, const char *name);
vector *chip_findSFRFields(chipinfo *record, const char *field);
sfrfld *chip_findSFRField(chipinfo *record, const char *field);
sfr *chip_findSFRAt(chipinfo *record, uint32_t address);
sfrfld *sfr_findField(const sfr *reg, const char *field);
int sfr_isJoined(const sfr *reg);
int sfr_isJoinedPart(const sfr *reg);
int sfr_sameJoin(const sfr *a, const sfr *b);
void sfrtab_insert(sfrtab *table, sfr *reg);
void sfrtab_destroy(sfrtab *table);

// Family tests.
int chip_isZIM12(const chipinfo *ci);
int chip_isZIM12E(const chipinfo *ci);
int chip_isZIM12IE(const chipinfo *ci);
int chip_isZIM14(const chipinfo *ci);
int chip_isZIM14E(const chipinfo *ci);
int chip_isZIM14EX(const chipinfo *ci);
int chip_isBaseline(const chipinfo *ci);
int chip_isEBaseline(const chipinfo *ci);
int chip_isMidrange(const chipinfo *ci);
int chip_isEMidrange(const chipinfo *ci);
int chip_supportsIVT(const chipinfo *ci);

// Interrupts.
int chip_hasInterrupts(const chipinfo *ci);
int chip_supportsReset(const chipinfo *ci);
int chip_supportsTrap(const chipinfo *ci);
uint32_t chip_intVectorAddr(const chipinfo *ci);
uint32_t chip_ivtBase(const chipinfo *ci);
uint32_t chip_ivtEntryKind(const chipinfo *ci, uint32_t entry);
uint32_t chip_maxIRQ(const chipinfo *ci);                 // 0xFFFFFFFF without sources
const char *chip_intSrcName(const chipinfo *ci, uint32_t irq);
int chip_hasIntSrc(const chipinfo *ci, uint32_t irq);

// Banks and the linear data space (baseline/mid-range).
uint32_t chip_bankMask(const chipinfo *ci);
uint32_t chip_bankOf(const chipinfo *ci, uint32_t address);
uint32_t chip_bankAddr(const chipinfo *ci, uint32_t bank);
uint32_t chip_bankAddrOf(const chipinfo *ci, uint32_t address);
uint32_t chip_bankRangeLo(const chipinfo *ci, uint32_t i);
uint32_t chip_bankRangeEnd(const chipinfo *ci, uint32_t i);
uint32_t chip_maxCommonAddr(const chipinfo *ci);
uint32_t chip_maxCommonBank(const chipinfo *ci);
uint32_t chip_linearBankSize(const chipinfo *ci);
uint32_t chip_linearBank0Lo(const chipinfo *ci);
uint32_t chip_bankedToLinear(const chipinfo *ci, uint32_t address);
uint32_t chip_linearToBanked(const chipinfo *ci, uint32_t address);
vector *chip_linearRanges(const chipinfo *ci, uint32_t address, int32_t size);   // of memrange *

// Memory ranges.
int chip_hasEEPROM(const chipinfo *ci);
int chip_isEEPROMAddr(const chipinfo *ci, uint32_t address);
uint32_t chip_EEPROMSize(const chipinfo *ci);
int chip_hasCommonRAM(const chipinfo *ci);
int chip_hasUserID(const chipinfo *ci);
int chip_isUserIDAddr(const chipinfo *ci, uint32_t address);
int chip_hasConfigMem(const chipinfo *ci);
int chip_isConfigAddr(const chipinfo *ci, uint32_t address);
int chip_hasExtMem(const chipinfo *ci);
uint32_t chip_maxROMAddr(const chipinfo *ci);
int chip_isJPart(const chipinfo *ci);

// High-end access bank.
int chip_isCommonAddr(const chipinfo *ci, uint32_t address);
int chip_isSfrCommonAddr(const chipinfo *ci, uint32_t address);
int chip_isAccessAddr(const chipinfo *ci, uint32_t address);
uint32_t chip_commonBank(const chipinfo *ci);
uint32_t chip_sfrCommonBank(const chipinfo *ci);
int chip_isSfrCommonOffset(const chipinfo *ci, uint32_t offset);

#endif
