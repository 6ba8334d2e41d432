// The core special-function registers of the selected device by address, and
// the device queries the assembler asks.
#ifndef WEX_ASSEMBLER_SFRS_H
#define WEX_ASSEMBLER_SFRS_H

#include <cstdint>

#include "assembler/value.h"

struct chipinfo;

// Codes of the 37 core registers.
enum sfr_code : uint32_t {
    SFR_TOSU = 1, SFR_TOSH, SFR_TOSL, SFR_STKPTR, SFR_PCLATU, SFR_PCLATH, SFR_PCL,
    SFR_TBLPTRU, SFR_TBLPTRH, SFR_TBLPTRL, SFR_TABLAT, SFR_PRODH, SFR_PRODL,
    SFR_INDF0, SFR_POSTINC0, SFR_POSTDEC0, SFR_PREINC0, SFR_PLUSW0, SFR_FSR0H, SFR_FSR0L,
    SFR_WREG, SFR_INDF1, SFR_POSTINC1, SFR_POSTDEC1, SFR_PREINC1, SFR_PLUSW1, SFR_FSR1H, SFR_FSR1L,
    SFR_BSR, SFR_INDF2, SFR_POSTINC2, SFR_POSTDEC2, SFR_PREINC2, SFR_PLUSW2, SFR_FSR2H, SFR_FSR2L,
    SFR_STATUS,
    SFR_COUNT = 37,
};

void sfr_init(chipinfo *chip);
void sfr_reset(void);                   // forgets the table and the device (tests)
uint32_t sfr_address(uint32_t code);
const char *sfr_name(uint32_t address);

// Operand queries: a constant value whose address is one of the registers.
bool sfr_is_known(const asm_value *operand);
int sfr_indirect_fsr(const asm_value *operand);
bool sfr_is_indirect(const asm_value *operand);
bool sfr_is_postdec(const asm_value *operand);
bool sfr_is_postinc(const asm_value *operand);
bool sfr_is_preinc(const asm_value *operand);
bool sfr_is_plusw(const asm_value *operand);
bool sfr_is_wreg(const asm_value *operand);
bool sfr_is_status(const asm_value *operand);
bool sfr_is_bsr(const asm_value *operand);
bool sfr_is_tos(const asm_value *operand);
bool sfr_is_pc(const asm_value *operand);

// The selected device (null until one is named).
void asm_set_chip(chipinfo *chip);
chipinfo *asm_chip(void);

// Device queries: without a device, message 814 once per position and a
// negative answer.
const char *chip_name(void);
bool chip_arch_is(uint32_t mask);
uint32_t chip_arch_bits(void);
bool is_useridmem(uint32_t address);
bool is_configmem(uint32_t address);
bool is_sfr_common(uint32_t address);
bool is_access_addr(uint32_t address);

chipinfo *chip_lookup(const char *device);
void set_user_chipinfo(const char *path);
const char *user_chipinfo(void);
void set_library_mode(bool on);
bool library_mode(void);
const char *source_path_for_debug(const char *path);

#endif
