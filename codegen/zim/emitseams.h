// What the escapes and switch strategies ask of the psect writer and the
// final output beyond what their headers declare yet. Declared here as their
// owners declare them; emitseams.cpp holds weak stand-ins until those modules
// stand (psect_chooseKind and psect_emit have theirs in zim_seams.cpp).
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

// Final output: levels whose code calls through a table.
void final_addTableLevels(uint32_t levels);

#endif
