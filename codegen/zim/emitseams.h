// What the escapes, the switch strategies and the delay code ask of the
// target modules beside them: the psect writer, interrupt levels, function
// entry and the final output. Declared here as their owners declare them;
// emitseams.cpp holds weak stand-ins until those modules stand.
#ifndef WEX_CODEGEN_ZIM_EMITSEAMS_H
#define WEX_CODEGEN_ZIM_EMITSEAMS_H

#include <cstdint>

struct symbol;
struct tnode;

// Psects: choose a row of the constant table for what is written next, write
// the pending directive now (forced: even when it is the current psect), and
// the kind (the id, with its flag bits) of the pending psect.
void psect_chooseKind(symbol *sym, uint32_t kind);
void psect_emit(const tnode *tree, bool force);
uint32_t psect_pendingKind(void);
// Strings are read through the string table / may lie beyond the first page.
extern uint8_t strtab_referenced;
extern uint8_t strtab_far;

// Interrupt levels: the name prefix of a level ("" for the main line, "i%u")
// and that of the current function copy's level.
const char *int_levelName(uint32_t mask);
const char *int_levelPrefix(void);
// Set by the string-access escape in interrupt code (btemp+1 must be saved).
extern uint8_t isr_readsStrings;

// Function entry: W into the function's parameter area; the function-pointer
// tables' record of a function whose address is taken; a ___BTEMP group is in
// use.
void emit_movwfSaved(symbol *fn);
void func_addrTaken(symbol *fn);
void btemp_clearUsed(unsigned n);
// Final output: levels whose code calls through a table.
void final_addTableLevels(uint32_t levels);

#endif
