// The end of the output of the baseline and mid-range target, the run-time
// feature flags of the summary, and the small hooks of the target.
#ifndef WEX_CODEGEN_ZIM_FINAL_H
#define WEX_CODEGEN_ZIM_FINAL_H

#include <cstdint>

#include "codegen/front/backend.h"

struct symbol;
struct tnode;

// Writes what only the whole program determines, and the closing "end".
void emit_final(void);
// A function whose address is taken gets an entry in the tables of the
// levels that call through pointers.
void func_addrTaken(symbol *fn);
// The head of the table of the level being generated (cur_intlevel).
void emit_fptable(void);
// Levels (bit 0 the main line) whose code calls through a table.
void final_addTableLevels(uint32_t levels);
// Forgets the state of a previous pass (tests run several in one process).
void final_reset(void);

// Hooks: known-bit tracking forgets all but bits 12 to 19 and the selected
// bank; whether two address ranges share an address. The push and pop hooks
// (message 687) and the eeprom marks are declared with the other hooks of
// statement code generation.
void track_forgetAll(tnode *tree);
void code_bankReset(void);
bool chip_isEMidrange3(void);
int range_overlaps(int32_t a, int32_t n, int32_t b, int32_t m);

#endif
