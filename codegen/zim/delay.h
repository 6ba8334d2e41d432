// In-line delay code: a call of __delay or __delaywdt with a constant cycle
// count becomes straight-line code that takes exactly that many cycles.
#ifndef WEX_CODEGEN_ZIM_DELAY_H
#define WEX_CODEGEN_ZIM_DELAY_H

#include <cstdint>

struct tnode;

enum : uint64_t {
    DELAY_NOLOOP_MAX = 8,
    DELAY_ONELOOP_MAX = 1792,
    DELAY_TWOLOOP_MAX = 197126,
    DELAY_LIMIT = 50463240,
};

// Writes the delay code of the call node (its constant argument is its right
// operand, else its left); highend selects the high-end texts, wdt clears the
// watchdog in the loop and fills with clrwdt.
void emit_delay(tnode *call, int highend, int wdt);

#endif
