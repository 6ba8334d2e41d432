// Per-function code-generation state shared by statement code generation,
// the matcher, the register model and the emitters. The whole-program stage
// sets it for each function and output mode.
#ifndef WEX_CODEGEN_SELECT_CGSTATE_H
#define WEX_CODEGEN_SELECT_CGSTATE_H

#include <cstdint>

#include "codegen/front/backend.h"

extern reg_set cg_availRegs;    // registers statement code may use
extern reg_set cg_targetRegs;   // registers the target leaves to code at all (none set: every register)
extern reg_set cg_usedRegs;     // registers the function's code has overwritten so far
extern reg_set cg_conflictSet;  // registers that failing register choices needed
extern uint16_t cg_tempBytes;   // temporary bytes of the statement being emitted
extern uint16_t cg_tempMax;     // the most cg_tempBytes reached in the function

#endif
