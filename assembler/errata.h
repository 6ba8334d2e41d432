// Errata workarounds: no-operation words after jump targets, returns and
// global entry labels, with the skips before them rebuilt, and their count.
#ifndef WEX_ASSEMBLER_ERRATA_H
#define WEX_ASSEMBLER_ERRATA_H

#include <cstdint>

struct asm_stmt;
struct asm_sym;

// A one-word "dw 0FFFFh": an inserted workaround or one written by hand.
bool is_errata_nop(const asm_stmt *s);
// Inserts the workarounds into one psect.
void errata_nops(asm_sym *psect);
// Workaround words in the program: each inserted one once, and each one
// written in the source once.
uint64_t errata_count(void);
void errata_reset(void);

#endif
