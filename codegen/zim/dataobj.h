// Data objects of the baseline and mid-range target: each object's psect and
// storage, constant labels, strings and floating constants, padding, the
// start-up block around the clear and copy loops, and the global data spaces.
#ifndef WEX_CODEGEN_ZIM_DATAOBJ_H
#define WEX_CODEGEN_ZIM_DATAOBJ_H

#include <cstdint>

struct psect_kind;
struct symbol;
struct vector;

// The psect an object's storage goes to, or none (functions, and absolute
// objects that need none).
psect_kind *sym_dataPsect(const symbol *sym);
// The number of significant bits of v (0 for 0).
unsigned bits_highest(uint64_t v);

// Psect names of linear-memory data with the lowest address given to each:
// the initialised and the uninitialised objects of BIGRAM spaces.
struct data_range {
    const char *name;
    uint32_t lowest;
};
// Both lists are made empty by the linear placement; before it they are none.
vector *range_initList(void);
vector *range_uninitList(void);
void range_listsReset(void);
// Keeps the smaller address under the name, or adds the name.
void range_noteLowest(vector *list, const char *name, uint32_t address);

// The strings psect of the device (kind 13 on the baseline, 7 elsewhere).
psect_kind *strings_psect(void);
// Baseline families (ARCH 1, 2, 4), which write the start-up block as ENTRY.
bool arch_isBaseline(void);
bool arch_isEnhancedMid(void);

// Forgets the state of a previous pass (tests run several in one process).
void dataobj_reset(void);

#endif
