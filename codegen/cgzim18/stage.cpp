// The high-end build's answers to the whole-program stage. It has no basic
// blocks, known-bit tracking, per-function optimisation, function output,
// run-time helper calls, eight-byte registers or frame temporaries yet: a
// function is taken as it is and only the flags that tell which kinds of
// function were generated are set.
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "codegen/front/sym.h"
#include "codegen/wholeprog/reports.h"
#include "codegen/wholeprog/wholeprog_int.h"

void optimiseFunction(symbol *fn)
{
    if (!fn->s_calls)
        return;
    fn->s_calls->c_flags |= CN_OPTIMISED;
    (fn->s_track & TR_REENTRANT ? wp_reentOutput : wp_nonreentOutput) = 1;
}
void reoptStraightLine(symbol *) {}
void wp_trackRounds(void) {}

// No interrupt vector table is collected.
void ivt_collect(void) {}

// No blocks: no first statement to point at, no variable records.
tnode *blockFirstStatement(bblock *) { return nullptr; }
void blockEachVar(bblock *, blockvar_fn, void *) {}

bool funcTrackedBits(symbol *, funcinfo_bits *) { return false; }
void funcEmitCode(symbol *) {}

// No value reaches a function through its parameter area by its type alone.
bool arg_inMemory(ctype *, symbol *) { return false; }

void target_reserveLongTemps(void) {}
void func_stackNeeds(symbol *) {}
symbol *target_helperCallee(symbol *, uint32_t, const tnode *) { return nullptr; }
void frameTempSpans(symbol *, std::unordered_map<const symbol *, std::pair<uint32_t, uint32_t>> &) {}
