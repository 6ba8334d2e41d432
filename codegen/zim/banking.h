// Bank tracking and bank selection of the baseline and mid-range cores: in
// which bank an operand lies, and the instructions that select it. The
// selection lines go straight to the output between complete lines; the
// tracked bits and the selected-bank record change even while output is
// suppressed.
#ifndef WEX_CODEGEN_ZIM_BANKING_H
#define WEX_CODEGEN_ZIM_BANKING_H

#include <cstdint>

#include "codegen/wholeprog/track.h"

struct tnode;
struct symbol;

enum : int32_t {
    BANK_COMMON = -1,
    BANK_UNKNOWN = -3,
    BANK_REQ_COMMONVIS = -5,
    BANK_REQ_OPERAND = -6,
    BANK_REQ_ZERO = -7,
    BANK_REQ_FRAME = -8,
};

// Tracked device bits (codegen/wholeprog/track.h): 0x100/0x200/0x400 bank
// bits (baseline FSR 5-7, mid-range RP0/RP1), 0x800 the mid-range IRP bit,
// the low bits BSR_BITS on the movlb families, 0xFFF00000 the symbol of the
// last banksel.
enum : uint32_t { TRK_BANK0 = 0x100, TRK_BANK1 = 0x200, TRK_BANK2 = 0x400, TRK_IRP = 0x800, TRK_BANKSEL = 0xFFF00000u };

extern uint32_t BSR_BITS;
// Bank-select register bits of the movlb families (0 elsewhere).
void bsr_bitsInit(void);

// The selected-bank record: what the bank was last selected for and the bank.
// The subject is a symbol or one of the two markers.
extern const symbol *const SEL_COMMON;
extern const symbol *const SEL_FRAME;
struct bank_state {
    const symbol *sel_sym;
    int32_t sel_bank;
};
extern bank_state bank_record;
extern int32_t func_frameBank;

int32_t bank_ofOperand(const tnode *node, const symbol **subject);
int32_t bank_ofAccess(const tnode *node);
int32_t bank_ofNode(const tnode *node);
int32_t bank_ofTemp(const tnode *node, unsigned level, const symbol **subject);
int32_t bank_ofAddr(const symbol *sym);
int32_t bank_current(void);
void bank_reset(void);
void bank_selectFor(const tnode *node, unsigned level, int32_t bank);
void bank_select(const tnode *node, unsigned level, int32_t bank, bool forced_tracking);

// The family modules.
void zim12_selectBank(const tnode *node, int32_t bank, bool forced);
void zim12e_selectBank(const tnode *node, int32_t bank, bool forced);
void zim14_selectBank(const tnode *node, int32_t bank, bool forced);
void zim14e_selectBank(const tnode *node, int32_t bank, bool forced);
int32_t zim12_currentBank(void);
int32_t zim12e_currentBank(void);
int32_t zim14_currentBank(void);
int32_t zim14e_currentBank(void);
void zim14_selectIrp(int32_t bank);
bool zim14_isUnbankedSfr(const tnode *node);
bool zim14e_isUnbankedSfr(const tnode *node);
// The FSR high byte of an indirect access: the pair value into W, then into
// the pointer's high byte. Both answer false (and write nothing) for a bank
// that is not known, which the caller must load from the pointer itself.
bool zim14e_selectBankPair(int32_t bank);
bool zim14e_setFsrHigh(const tnode *node, unsigned level, int32_t bank);

#endif
