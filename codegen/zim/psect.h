// Psect bookkeeping of the baseline and mid-range target: the names of the
// psects whose directive has been written, which the start-up code reads to
// know which spaces hold anything.
#ifndef WEX_CODEGEN_ZIM_PSECT_H
#define WEX_CODEGEN_ZIM_PSECT_H

struct psect_kind;

// Empties the set (made anew by the target set-up of each pass).
void psect_resetWritten(void);
void psect_noteWritten(const char *name);
bool psect_wasWritten(const char *name);
bool psect_kindWritten(const psect_kind *ps);

#endif
