// Known-bit tracking: the current state, the meet of two states, the merges
// of call sites into their callees' entries and the state after a call. The
// rounds over a function's blocks run its output (codegen/wholeprog/funcout.cpp).
#include "codegen/wholeprog/track.h"

#include <unordered_map>
#include <vector>

#include "codegen/front/main.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/ptrset.h"
#include "support/vector.h"

// Working state shared by the operations below: they edit it in place as code is generated, and a
// bit in value means something only while the same bit in known is set.
track_state track_bits;
uint64_t track_changed;
uint64_t track_interest;
uint8_t track_active;
uint8_t track_roundChanged;

namespace {
// Records appear on first lookup with all fields zero, so a function nobody described knows
// nothing at exit and leaves no bit unchanged. Growth of the map does not move them.
std::unordered_map<const symbol *, track_func> funcs;

// Knowledge is passed into and kept across calls only where the callee's
// code is generated with its callers in view.
bool passes_state(const symbol *fn)
{
    return globopt_level >= 2 || (data_stack_model & STACK_REENTRANT) || (fn && (fn->s_track & TR_REENTRANT));
}

symbol *direct_callee(const tnode *call)
{
    const tnode *f = call->t_left;
    if (!f || f->t_op != ID || !f->t_sym)
        return nullptr;
    // Records are kept per level copy; outside an interrupt level (0) the lookup uses level 1.
    return symIntlevelCopy(f->t_sym, cur_intlevel ? cur_intlevel : 1);
}

// The targets of a call through a pointer, as stored.
std::vector<symbol *> pointer_targets(const tnode *call)
{
    std::vector<symbol *> out;
    const tnode *f = call->t_left;
    if (!f || f->t_op != STAR || !f->t_left || !f->t_left->t_point || !f->t_left->t_point->p_targets)
        return out;
    vector *v = ptrset_toVector(f->t_left->t_point->p_targets);
    for (uint32_t i = 0; i < vec_size(v); i++)
        if (symbol *s = static_cast<ptrnode *>(vec_get(v, i))->p_sym)
            out.push_back(s);
    vec_destroy(v);
    return out;
}

void entry_merge(symbol *fn, const track_state &s)
{
    if (!fn || wp_phase <= 4)
        return;
    // A callee that may not take state still counts as merged, with nothing known; later call
    // sites can then add nothing, since the merge only clears known bits.
    const track_state passed = passes_state(fn) ? s : track_state{0, 0};
    track_func &t = funcs[fn];
    if (!t.entry_set) {
        t.entry = passed;
        t.entry_set = 1;
        return;
    }
    // Example: entry known 0b11, value 0b01, meets known 0b11, value 0b11. The values differ in
    // bit 1, so known drops to 0b01.
    t.entry.known &= passed.known & ~(passed.value ^ t.entry.value);
}

bool is_call(const tnode *n) { return n && (n->t_op == CALL || n->t_op == CALLZAP); }
}    // namespace

// The pointer survives later insertions but not track_reset, which destroys the records.
track_func *track_of(const symbol *fn) { return &funcs[fn]; }

void track_reset(void)
{
    funcs.clear();
    track_bits = {0, 0};
    track_changed = track_interest = 0;
    track_active = track_roundChanged = 0;
}

void track_set(uint64_t mask, uint64_t values)
{
    track_active = 1;
    track_bits.known |= mask;
    // Bits of values outside the mask are dropped: mask 0x6 with values 0xF stores 0x6.
    track_bits.value = (track_bits.value & ~mask) | (values & mask);
    track_changed |= mask;
    track_interest |= mask;
}

void track_forget(uint64_t mask)
{
    // Value bits stay behind stale, so readers must mask them with known.
    track_active = 1;
    track_bits.known &= ~mask;
    track_changed |= mask;
    track_interest |= mask;
}

bool track_isKnown(uint64_t mask)
{
    track_active = 1;
    track_interest |= mask;
    return (track_bits.known & mask) == mask;
}

uint64_t track_knownOnes(uint64_t mask)
{
    track_active = 1;
    // A zero bit in the result means either known to be 0 or not known.
    return track_bits.known & track_bits.value & mask;
}

bool track_holds(uint64_t mask, uint64_t value)
{
    return track_isKnown(mask) && ((track_bits.value ^ value) & mask) == 0;
}

void track_merge(track_state *out, const track_state &a, const track_state &b)
{
    // Built in a local first, so out may be the same object as a or b.
    const track_state r{a.known & b.known & ~(a.value ^ b.value), a.value};
    *out = r;
}

void track_setFuncEntry(symbol *fn, uint64_t known, uint64_t values)
{
    track_active = 1;
    track_interest |= known;
    funcs[fn].entry = {known, values};
}

void track_setFuncExit(symbol *fn, uint64_t known, uint64_t values)
{
    track_active = 1;
    track_interest |= known;
    funcs[fn].exit = {known, values};
}

void track_callEntry(tnode *call)
{
    // Entries are gathered only while output is suppressed; the run that writes the code leaves
    // them as they are.
    if (!is_call(call) || !suppress_output || !track_active)
        return;
    if (symbol *fn = direct_callee(call)) {
        entry_merge(fn, track_bits);
        return;
    }
    for (symbol *t : pointer_targets(call))
        entry_merge(symIntlevelCopy(t, cur_intlevel ? cur_intlevel : 1), track_bits);
}

void track_callReturn(tnode *call)
{
    if (!is_call(call) || !track_active)
        return;
    if (symbol *fn = direct_callee(call)) {
        const track_func &f = funcs[fn];
        track_changed |= ~f.unchanged;
        // What the caller knew and the callee leaves alone wins over the exit state. With known
        // 0b0011, value 0b0001, unchanged 0b0001 and exit known 0b0110, value 0b0100, kept is
        // 0b0001, taken 0b0110, and the result is known 0b0111, value 0b0101.
        const uint64_t kept = track_bits.known & f.unchanged;
        const uint64_t taken = f.exit.known & ~kept;
        track_bits.known = kept | f.exit.known;
        track_bits.value = (track_bits.value & ~taken) | (f.exit.value & taken);
        return;
    }
    const std::vector<symbol *> targets = pointer_targets(call);
    if (targets.empty())
        return;
    const uint64_t reference = funcs[targets.front()].exit.value;
    uint64_t common = funcs[targets.front()].exit.known;
    for (symbol *t : targets) {
        const track_func &f = funcs[symIntlevelCopy(t, cur_intlevel ? cur_intlevel : 1)];
        track_bits.known &= f.unchanged;
        track_changed |= ~f.unchanged;
        // An exit bit survives only if each target knows it with the same value, as any of them
        // may have run.
        common &= f.exit.known & ~(f.exit.value ^ reference);
    }
    // Must be computed before common joins known, or taken would be empty and the exit values
    // would never be copied.
    const uint64_t taken = common & ~track_bits.known;
    track_bits.known |= common;
    track_bits.value = (track_bits.value & ~taken) | (reference & taken);
}
