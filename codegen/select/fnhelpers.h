// Small questions about functions, constants and delays that the predicates,
// the escapes and function entry share.
#ifndef WEX_CODEGEN_SELECT_FNHELPERS_H
#define WEX_CODEGEN_SELECT_FNHELPERS_H

#include <cstdint>

struct symbol;
struct tnode;

// The size of the function's return value when it is called through a
// pointer and the value is 5 bytes or more; else 0.
uint32_t func_stackRetSize(symbol *fn);
// Set bits of a 32-bit value (64-bit when long long is 64 bits); the sign bit
// alone counts 1; 0 and negative values count the full width. With pos, the
// lowest set bit's position (the sign bit's for 0 and negative values).
uint32_t const_bitCount(int64_t value, uint32_t *pos);
// The constant cycle count of a delay call's argument node: its right
// operand if a constant, else its left; otherwise message 1387 and 0.
uint64_t delay_cycles(tnode *node);
// The constant argument node of a delay call (as delay_cycles), or none.
tnode *delay_constArg(tnode *node);
// Whether constant data goes through the string table.
bool strtab_enabled(void);

#endif
