// Pointer sizes and classes of the baseline/mid-range target, the dummy
// targets that stand for null pointers, program memory and integer
// addresses, and the check of __rom/__ram pointer targets.
#ifndef WEX_CODEGEN_ZIM_POINTERS_H
#define WEX_CODEGEN_ZIM_POINTERS_H

#include <cstdint>

struct ptrnode;
struct symbol;

// Recomputes the pointer's flag set and answers its size in bytes.
unsigned pointSizeCompute(ptrnode *p);
// The pointer-class id (a row of the pointer-class table).
uint32_t pointPtrId(ptrnode *p);
// Reports targets outside the memory space a __rom or __ram pointer names.
void check_romRam(ptrnode *p);

#endif
