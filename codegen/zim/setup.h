// Target set-up of the baseline and mid-range cores: the memory spaces'
// attributes, the compiler's temporary area (btemp) at the top of common RAM,
// the registers left to the allocator and the string-table parameters.
#ifndef WEX_CODEGEN_ZIM_SETUP_H
#define WEX_CODEGEN_ZIM_SETUP_H

#include <cstdint>

#include "codegen/front/backend.h"

struct varspace;

extern uint32_t btemp_size;        // bytes of the temporary area (0 to 12)
extern uint32_t btemp_address;     // its first address
extern uint8_t btemp_used;         // the area exists or code refers to it
extern reg_set btemp_excluded;     // registers the allocator must never use
extern uint32_t largest_spaceSize; // the largest data space
extern varspace *top_bankSpace;    // the data space of the highest bank
extern vector *eeprom_spaces;      // varspace *, made on first use
extern vector *bigram_spaces;      // varspace *, largest first
// The registers ___BTEMP12 to ___BTEMP43 (the eight-byte register class) in
// a RAM bank, on the enhanced mid-range under a software stack: reserved
// only when the program declares none of them and a reentrant function
// works with eight-byte values.
extern uint8_t ltemp_reserved;
extern uint32_t ltemp_address;     // the address of ___BTEMP12
extern int32_t ltemp_bank;

// The in-circuit emulator of the -P option's extra words: given, and its number.
extern uint8_t debugger_on;
extern uint32_t debugger_number;

// The family of the loaded device (its ARCH code: 1, 2, 4, 8, 16 or 32).
uint32_t chip_archCode(void);
uint32_t bank_countClass(void);
bool chip_isEMidrange2(void);
// Whether constant strings use a table of one-byte pointers (the string
// table), and its capacity in entries as the last answer found it.
bool strtab_setup(void);
extern uint32_t strtab_capacity;
// The table is in use: also not on the enhanced mid-range nor with placed
// constants.
bool strtab_enabled(void);
// The highest bank bit the in-line delay code must reckon with for the
// current function's compiled-stack variables.
uint32_t chip_topBankReent(void);
// Reserves the area of ___BTEMP12 to ___BTEMP43 at the top of the highest
// RAM bank with room for it, before data placement.
void target_reserveLongTemps(void);
// Forgets what a previous run of the set-up recorded (tests load several
// devices in one process).
void setup_reset(void);

#endif
