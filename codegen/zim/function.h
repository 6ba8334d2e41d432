// Function start, entry and exit of the baseline and mid-range cores: the
// label bookkeeping, trampolines and hardware-stack directive at the start,
// the context save and restore of interrupt functions, the returns of each
// calling method, the frame and argument helpers, and the ___BTEMP
// temporaries' bookkeeping.
#ifndef WEX_CODEGEN_ZIM_FUNCTION_H
#define WEX_CODEGEN_ZIM_FUNCTION_H

#include <cstdint>

struct symbol;
struct ctype;
struct tnode;

// Register numbers of the model that function entry and exit name.
enum : uint32_t {
    FREG_WREG = 1,
    FREG_BTEMP0 = 11,
    FREG_BTEMP1 = 12,
    FREG_BTEMP12 = 23,
    FREG_BTEMP43 = 54,
    FREG_PC = 55,
    FREG_PCLATH = 56,
    FREG_STATUS = 57,
    FREG_LLTEMP0 = 74,
    FREG_LLTEMP3 = 77,
    FREG_FSR0 = 78,
    FREG_FSR1 = 79,
};

// Everything between a function's label and its first statement.
void startfun(symbol *fn);
void emit_funcEntry(symbol *fn, bool isr, int adjust);
void emit_funcExit(symbol *fn);
void emit_intSave(uint32_t reg, symbol *fn);
void emit_intRestore(uint32_t reg, symbol *fn);
// W into the function's parameter area (the return index of a non-stack call).
void emit_movwfSaved(symbol *fn);
void emit_flpHooks(symbol *fn, bool entry);
void emit_addfsr1(int n);

// Bytes of the frame the software-stack pointer moves over.
uint32_t func_frameSize(symbol *fn, bool with_args);
// Set by the string-access escape in interrupt code: btemp+1 must be saved.
extern uint8_t isr_readsStrings;
// Whether an argument of the type goes to the function's parameter area.
bool arg_inMemory(ctype *type, symbol *fn);
// All ones for a reentrant variadic function without a stack return value.
uint32_t func_reentVariadic(symbol *fn);
// The stack flags of a function before its reentrant frame is laid out.
void func_stackNeeds(symbol *fn);

const char *reg_asmName(uint32_t reg);
const char *reg_rawName(uint32_t reg);

// The ___BTEMP table: the declared ___BTEMPn symbol (none when undeclared).
symbol *btemp_symbol(unsigned n);
// The bank of a ___BTEMP12..43 register or of an eight-byte register made of
// them; BANK_UNKNOWN for any other register.
int32_t btemp_bankOf(uint32_t reg);
void btemp_clearUsed(unsigned n);
int sym_btempCheck(symbol *sym);

// The byte-extraction macros of the assembly prelude.
void emit_byteMacros(void);

// The function-pointer tables' record of a function whose address is taken.
void func_addrTaken(symbol *fn);

#endif
