// The least form of what function output calls of the target hooks, until
// the target defines them. Each is weak, so the real definition takes its
// place without an edit.
#include "codegen/wholeprog/blocks.h"
#include "codegen/zim/banking.h"

__attribute__((weak)) void code_bankReset(void) { bank_reset(); }
// Bits 12 to 19 are never changed by in-line assembly.
__attribute__((weak)) void track_forgetAll(tnode *)
{
    track_forget(~uint64_t(0xFF000));
    bank_reset();
}
