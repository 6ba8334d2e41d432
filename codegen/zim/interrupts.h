// Interrupt levels, interrupt functions and vector tables: which level each
// function runs at (bit masks, bit 0 the main line), the checks of interrupt
// function declarations, the pass options that concern interrupts, the
// interrupt-flag byte that tells a shared entry which level is active, and
// the vector tables of devices that have them.
#ifndef WEX_CODEGEN_ZIM_INTERRUPTS_H
#define WEX_CODEGEN_ZIM_INTERRUPTS_H

#include <cstdint>

#include "codegen/front/backend.h"

struct symbol;
struct vector;

typedef uint32_t levelmask;

// Codes of --undefints.
enum : uint32_t { UNDEF_UNKNOWN = 0, UNDEF_IGNORE = 1, UNDEF_RESET = 2, UNDEF_SWBP = 3, UNDEF_SELFJMP = 4 };
// --ivtinit values other than a base address.
enum : int64_t { IVT_NOTGIVEN = -3, IVT_NONE = -2, IVT_DEFAULT = -1 };

// Forgets every level, table and option (tests run several passes).
void int_reset(void);

bool int_isMain(const symbol *sym);
bool int_isLowPriority(const symbol *fn);
bool int_isHighPriority(const symbol *fn);
bool int_isMultiBit(levelmask mask);
levelmask int_isrLevelMask(const symbol *fn);
void int_checkLevelFuncs(symbol *fn, unsigned level);
unsigned int_levelOf(const symbol *fn);
vector *int_levelRecs(void);
unsigned int_levelNumber(levelmask mask);
const char *int_levelName(levelmask mask);
const char *int_levelPrefix(void);
// The same for a function written at a level.
const char *int_levelPrefixOf(const symbol *fn, levelmask level);
levelmask int_lowestLevel(const symbol *fn);
levelmask int_highestLevel(const symbol *fn);
uint32_t int_getUndefHandling(void);
const char *int_undefKeyword(void);
const char *int_undefText(void);
int64_t int_getIvtBase(void);
// Set by a function whose type is qualified __minvqm.
bool int_minvqmSeen(void);

// The interrupt-flag byte.
const char *int_flagsSym(void);
bool int_needFlagsSym(void);
unsigned int_flagBit(levelmask mask);
// "btfss" (kind 0), "btfsc" (1), "bcf" (2) or "bsf" (3) of a flag bit.
const char *int_flagInstr(unsigned kind, unsigned bit);
void emit_intFlag(levelmask mask, bool set);
void emit_intFlagSet(const symbol *fn);
void emit_intFlagClear(const symbol *fn);
void emit_intFlagsInit(void);

// Vector tables.
void ivt_collect(void);
const char *ivt_undefInstr(void);

// The final output of the target (function-pointer tables, btemp, end).
void emit_final(void);

#endif
