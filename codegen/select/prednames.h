// Names of the rule predicates of the baseline/mid-range code generator,
// indexed by predicate number. Rule files name predicates by these names; the
// predicate evaluator names an unknown number with them.
#ifndef WEX_CODEGEN_SELECT_PREDNAMES_H
#define WEX_CODEGEN_SELECT_PREDNAMES_H

#include <cstdint>

enum : uint32_t {
    PRED_COUNT = 226,        // numbers 1..225 (0 is unused)
    PRED_NOT = 0x2000,       // the test must fail
    PRED_LEFT = 0x4000,      // applied to the left operand (must fail)
    PRED_RIGHT = 0x8000,     // applied to the right operand (must fail)
    PRED_NUMBER = ~uint32_t(0xE000),
};

extern const char *const pred_names[PRED_COUNT];

// The number of a predicate name, or 0.
uint32_t pred_lookup(const char *name);

#endif
