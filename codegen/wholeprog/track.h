// Known-bit tracking: which of 64 device bits (bank-select and status bits,
// the symbol of the last banksel) are known at the point of the generated
// code, and their values. The family code and the escapes set, forget and ask
// about bits; the state flows along a function's blocks and across calls
// through per-function entry and exit states. What each bit stands for is the
// family code's business.
#ifndef WEX_CODEGEN_WHOLEPROG_TRACK_H
#define WEX_CODEGEN_WHOLEPROG_TRACK_H

#include <cstdint>

struct symbol;
struct tnode;
struct funcrec;
struct vector;

// A known mask and the values of its bits (meaningful where known).
struct track_state {
    uint64_t known;
    uint64_t value;
    bool operator==(const track_state &o) const { return known == o.known && value == o.value; }
};

// The current state of the function being generated.
extern track_state track_bits;
extern uint64_t track_changed;     // set, forgotten or possibly changed since the block began
extern uint64_t track_interest;    // set, forgotten or asked about by any operation
extern uint8_t track_active;       // some operation has run: tracking passes are worth it
extern uint8_t track_roundChanged; // a block's exit state changed in track_function

// Per function symbol.
struct track_func {
    track_state entry;
    uint8_t entry_set;
    track_state saved;             // entry state after the function's start code
    track_state exit;
    uint64_t unchanged;            // bits known on entry that nothing changes
};
// The function's record (made on first use; lives for the whole run).
track_func *track_of(const symbol *fn);
// Forgets every function's record (a new pass).
void track_reset(void);

void track_set(uint64_t mask, uint64_t values);
void track_forget(uint64_t mask);
bool track_isKnown(uint64_t mask);
uint64_t track_knownOnes(uint64_t mask);
// Every bit of the mask known and holding the value's bits.
bool track_holds(uint64_t mask, uint64_t value);
// Meet of two states: known where both know the same value.
void track_merge(track_state *out, const track_state &a, const track_state &b);
void track_setFuncEntry(symbol *fn, uint64_t known, uint64_t values);
void track_setFuncExit(symbol *fn, uint64_t known, uint64_t values);
// Around the code of a CALL or CALLZAP node (other nodes are ignored).
void track_callEntry(tnode *call);
void track_callReturn(tnode *call);

// The entry and exit states of a function's blocks to a fixed point.
void track_function(funcrec *fr);
// A dry run of the function output for a function with a record.
void dryRunFunction(symbol *fn);
void track_functionIfUsed(symbol *fn);
// The rounds over the whole program: entries merged from every call site,
// then each function's blocks, until no block changes (at most 5 rounds).
void track_programRounds(vector *functions);

#endif
