// The assembly optimiser: the schedule over the code psects and the
// per-psect driver with the rules by instruction.
#ifndef WEX_ASSEMBLER_OPTIM_H
#define WEX_ASSEMBLER_OPTIM_H

struct asm_sym;
struct vector;

// One optimiser round over a psect; true when anything changed.
bool optimise_psect(asm_sym *psect);
// The whole schedule (also declared in passes.h for the driver).
void optimise_program(vector *code_psects, vector *pa_general, vector *pa_groups);

// The jump, skip and unreachable-code rules: one application over a psect,
// and the final sweep.
void jump_rules(asm_sym *psect);
void final_jump_sweep(asm_sym *psect);

// A rule outside this module changed the psect.
void optim_note_change(void);
// A label was deleted: counts as a change of the running round.
void optim_note_label_deleted(void);
// Set once the driver has begun cleaning up unused labels.
bool optim_labels_cleaned(void);
void optim_set_labels_cleaned(bool on);
void optim_reset(void);

#endif
